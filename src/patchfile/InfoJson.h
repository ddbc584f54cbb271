// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/Json.h"

// The listing and the ROM summary write their JSON with the program's one writer, under the
// names they have always used here.
namespace patchfile {

using base::IsValidUtf8;
using base::JsonString;
using base::JsonWriter;

}  // namespace patchfile
