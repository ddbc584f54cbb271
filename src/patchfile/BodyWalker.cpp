// SPDX-License-Identifier: GPL-3.0-or-later
#include "patchfile/BodyWalker.h"

namespace patchfile {

// Names BodyVisitor as the template argument, so every visitor call here is virtual.
void WalkBody(fileio::ReadStream& patch, const BodyShape& shape, BodyVisitor& visitor) {
  BodyWalker<BodyVisitor>(patch, visitor).Walk(shape);
}

}  // namespace patchfile
