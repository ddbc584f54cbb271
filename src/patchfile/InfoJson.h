// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Json.h"

// The listing and the ROM summary write their JSON with the program's one writer, under the
// names they have always used here.
namespace patchfile {

using core::IsValidUtf8;
using core::JsonString;
using core::JsonWriter;

}  // namespace patchfile
