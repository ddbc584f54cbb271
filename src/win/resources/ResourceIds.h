// SPDX-License-Identifier: GPL-3.0-or-later
// Resource IDs shared by zqv-patcher.rc and the window's C++ code. Plain #defines, no C++, since
// windres reads this file through the C preprocessor too.
#ifndef ZQV_WIN_RESOURCES_RESOURCEIDS_H_
#define ZQV_WIN_RESOURCES_RESOURCEIDS_H_

// The program's icon, in all its sizes. ID 1 as the lowest icon ID is also the one Explorer shows
// for the exe.
#define ZQV_IDI_APP 1

#endif  // ZQV_WIN_RESOURCES_RESOURCEIDS_H_
