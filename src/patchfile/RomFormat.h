// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fileio/File.h"

// The two layouts Mega Drive images come in: the plain image a cartridge holds, which patches
// are made for, and the interleaved one of old copier devices (usually named .smd).
namespace patchfile {

// The names zqv-patch takes for a plain image: the window's .BIN, and .md and .gen, which the
// large catalogues of dumps use, in any case.
bool IsPlainImageName(std::string_view path);

// The interleaved layout: a 512-byte header with 0xAA 0xBB at offsets 8 and 9, then blocks of
// 16 KiB, each holding the bytes at odd offsets of 16 KiB of the plain image in its first half
// and those at even offsets in its second half.
inline constexpr std::size_t kInterleavedHeaderSize = 512;
inline constexpr std::size_t kInterleavedBlockSize = 16 * 1024;

// Whether the file is an interleaved image: the header's two bytes, a length of the header and
// whole blocks, and "SEGA" at 0x100 of the plain image once its first block is put back.
bool IsInterleavedImage(fileio::File& file);
bool IsInterleavedImage(const std::string& path);

// One block of an interleaved image in plain order; `plain` takes kInterleavedBlockSize bytes.
void Deinterleave(const std::uint8_t* block, std::uint8_t* plain);

}  // namespace patchfile
