// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the starting corpora of the two fuzz targets, built with the same builders as the
// tests, so every seed is a patch whose meaning a test spells out.
//
//   zqv_fuzz_seeds <opener corpus folder> <run corpus folder>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Inputs.h"
#include "fileio/FaultPlan.h"
#include "support/Fixtures.h"

namespace {

using namespace fuzzing;
using testing_support::Hex;
using testing_support::Join;
using testing_support::Patch0;
using testing_support::Patch1;
using testing_support::Text;

void WriteAll(const std::filesystem::path& folder, const std::vector<Bytes>& seeds) {
  std::filesystem::create_directories(folder);
  int n = 0;
  for (const Bytes& seed : seeds) {
    char name[32];
    std::snprintf(name, sizeof name, "seed-%03d", n++);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(seed.data()),
              static_cast<std::streamsize>(seed.size()));
  }
}

std::vector<Bytes> OpenerSeeds() {
  const Bytes full0 = Patch0(0x0020, 0x0004, Hex("00 01 00 00 01 AA"), {"N", "V", "A", "C"});
  std::vector<Bytes> files = {
      Patch1({}),
      Patch1(Hex("81 00 01 AA 00"), {"Name", "1.0", "Author", "Two\r\nlines\x00 end"}),
      Patch0(0x0010, 0x0020, {}),
      Patch0(0x7FFF, 0x7FFF, {}),
      Join({Hex("5A 51 56 00 80 00 00 00"), Text(""), Text(""), Text(""), Text("")}),
      Join({Hex("5A 51 56 00 00 10 80 00"), Text(""), Text(""), Text(""), Text("")}),
      Join({Hex("5A 51 56 02"), Text("N"), Text("V"), Text("A"), Text("C")}),
      Join({Hex("5A 51 56 FF"), Text("N"), Text("V"), Text("A"), Text("C")}),
      Hex("7A 71 76 01 FF FF FF FF"),
      Hex("5A 51 56"),
      Hex("5A 51"),
      {},
  };
  // The version-0 header cut short at every field.
  for (std::size_t cut : {4u, 5u, 7u, 9u, 11u, 13u, 15u}) {
    files.push_back(Bytes(full0.begin(), full0.begin() + static_cast<long>(cut)));
  }
  std::vector<Bytes> seeds;
  for (std::size_t i = 0; i < files.size(); ++i) {
    OpenerInput input;
    input.contents = files[i];
    input.romChosen = i % 2;
    input.earlierPatch = i % 3 == 0;
    seeds.push_back(input.Encode());
    if (files[i].size() > 3 && files[i][3] > 1) {
      input.answerNo = true;
      seeds.push_back(input.Encode());
    }
  }
  // Every name form and the files that are no files.
  for (auto name : {PatchName::Upper, PatchName::NoDot, PatchName::WrongExtension}) {
    OpenerInput input;
    input.name = name;
    input.contents = Patch1({});
    seeds.push_back(input.Encode());
  }
  for (auto kind : {PatchKind::Missing, PatchKind::Directory}) {
    OpenerInput input;
    input.kind = kind;
    seeds.push_back(input.Encode());
  }
  return seeds;
}

// One more than the steps of the two-span seed's write-back, and the step the long version-0
// seed is cut short at: about the middle of its writes.
constexpr std::uint64_t kSeedFaultSteps = 11;
constexpr std::uint64_t kLongCrashStep = 18;

Bytes Insert(std::string_view title = "Pick", std::string_view filter = "Data|*.dat") {
  return Join({Hex("00"), Text(title), Text(filter)});
}

std::vector<Bytes> RunSeeds() {
  std::vector<Bytes> seeds;
  const std::array<Pick, kPickCount> picks = {
      Pick::SmallFile, Pick::Cancel,    Pick::LargerFile, Pick::EmptyFile, Pick::MissingFile,
      Pick::TheRom,    Pick::Directory, Pick::ThePatch,   Pick::SmallFile, Pick::SmallFile};
  auto add = [&](RunInput input) {
    input.picks = picks;
    seeds.push_back(input.Encode());
  };

  // Version 1 bodies, as the tests write them.
  const std::vector<Bytes> bodies = {
      Hex("81 00 03 11 22 33 81 00 02 44 55 00"),
      Hex("40"),
      Hex("41 41 42"),
      Join({Hex("80 00 07 00 00 10 00 02 AA BB 81 00 03 01 02 03 F0 02 00 00 40"), Insert(),
            Hex("81 00 01 CC 00")}),
      Join({Hex("80 00 06 00 0F FF 00 01 EE 40"), Insert(), Hex("41 00")}),
      Join({Hex("81 00 08 01 02 03 04 05 06 07 08 40"), Insert(), Insert("T", "*.*"),
            Insert("", "Data|*.dat|*.*"), Hex("00")}),
      Join({Hex("40 41 42"), Insert(), Insert(), Insert(), Hex("F0 00 00 20 00")}),
      Hex("F1 00 01 00 00 01 02 00"),
      Hex("F2 00 00 04 00 00"),
      Hex("80 00 0E 00 00 04 00 03 11 22 33 00 00 05 01 00 44 00"),
      Hex("80 00 00 00 00 10 01 02 AA BB CC 81 00 01 EE 00"),
      Hex("80 00 01 FF 40 00"),
      Hex("80 80 00 81 00 01 BB 00"),
      Hex("81 FF FF 81 00 01 CC 00"),
      Hex("3F 50 7F 82 EF 01 81 00 01 AA 00"),
      Hex("81 00 05 AA BB 3F 3F"),
      Hex("80 00 20 00 00 10 00 01 11 00 00 20 00 02 AA"),
      Hex("80 00 07 01 00 00 01 01 AB CD 00"),
      Join({Hex("00"), Text("Second"), Hex("41 42")}),
      Hex("00 41 42"),
      Hex("00"),
      Hex("FF"),
      {},
  };
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    RunInput input;
    input.version = 1;
    input.address = 0x100 + static_cast<std::uint32_t>(i) * 0x10;
    input.romSize = 0x200;
    input.romSeed = static_cast<std::uint8_t>(i);
    input.body = bodies[i];
    add(input);
  }
  {
    // Seventeen inserts: the counter comes round to slot 1 again.
    RunInput input;
    input.body = Hex("40");
    for (int i = 0; i < 17; ++i) input.body = Join({input.body, Insert("", "")});
    input.body = Join({input.body, Hex("00")});
    input.romSize = 0x40;
    add(input);
  }
  Bytes table = Hex("FF");
  for (int i = 0; i < 16; ++i)
    table = Join({table, Hex("00 00"), {static_cast<std::uint8_t>(i * 4)}});
  {
    RunInput input;
    input.body = Join({table, Hex("3F 00")});
    input.romSize = 0x80;
    add(input);
  }

  // Version 0: two records, then the data block; a pointer record; a record area cut short.
  const Bytes v0 = Hex("00 01 00 00 03 A1 A2 A3  00 02 00 02 01 B1 B2 B3  D1 D2 D3 D4");
  for (std::uint16_t end : {std::uint16_t{30}, std::uint16_t{14}, std::uint16_t{0}}) {
    RunInput input;
    input.version = 0;
    input.recordAreaEnd = end;
    input.dataLength = 4;
    input.address = 0x300;
    input.romSize = 0x400;
    input.body = v0;
    add(input);
  }
  {
    RunInput input;
    input.version = 0;
    input.recordAreaEnd = 18;
    input.address = 0x1234;
    input.romSize = 0x100;
    input.body = Hex("FF 00 00 10");
    add(input);
    input.body = Hex("FF 00 01");
    input.recordAreaEnd = 100;
    add(input);
  }

  // The same bodies on a ROM of 0 bytes, a ROM that cannot be opened, with an address typed
  // by hand, with slots and a dialog left from earlier runs, and accepted as version 1.
  const Bytes mixed = Join({Hex("81 00 02 AA BB 40"), Insert("T", "*.*"), Hex("F0 00 00 08 00")});
  for (int variant = 0; variant < 6; ++variant) {
    RunInput input;
    input.body = mixed;
    input.romSize = 0x40;
    input.address = 0x20;
    if (variant == 0) input.rom = RomKind::Empty;
    if (variant == 1) input.rom = RomKind::Unopenable;
    if (variant == 2) input.rom = RomKind::Unopenable, input.romIsDirectory = true;
    if (variant == 3) input.typedAddress = true, input.typed = {1, 2, 22, 10, 15};
    if (variant == 4) input.staleSlots = input.keptDialog = true;
    if (variant == 5) input.unknownVersion = true;
    add(input);
  }
  {
    // A ROM of several pages: a data block across a page border, then a file of more than a
    // page inserted behind it.
    RunInput input;
    input.romSize = 5 * kLargeRomStep;
    input.address = 0xFFFA;
    input.body = Join({Hex("81 00 0C 01 02 03 04 05 06 07 08 09 0A 0B 0C 40"), Insert(),
                       Hex("80 00 06 01 FF FE 00 04 EE 00")});
    input.picks = picks;
    input.picks[0] = Pick::LargerFile;
    seeds.push_back(input.Encode());
  }
  {
    // A write-back of two spans, one inside a small ROM and one grown far past its end, with each
    // of its steps failing, then cut short there; the last step of each mode lies past the end
    // of the write-back, so that nothing fails.
    RunInput input;
    input.romSize = 0x200;
    input.address = 0x100;
    input.body = Hex("81 00 03 11 22 33 80 00 07 03 00 00 00 02 AA BB");
    for (auto mode : {fileio::FaultPlan::Mode::Fail, fileio::FaultPlan::Mode::Crash}) {
      for (std::uint64_t step = 1; step <= kSeedFaultSteps; ++step) {
        input.fault = fileio::FaultPlan{step, mode};
        add(input);
      }
    }
  }

  // Long write-backs: records on every other 64 KiB page of the largest ROM and far past its
  // end, so that each page is a span of its own, written on its own and, past the end, grown on
  // its own: the faults reach far into them.
  auto record = [](std::uint32_t at, std::uint8_t count, std::uint8_t fill) {
    Bytes bytes = {static_cast<std::uint8_t>(at >> 16), static_cast<std::uint8_t>(at >> 8),
                   static_cast<std::uint8_t>(at), count, 0};
    for (std::uint8_t j = 0; j < count; ++j) bytes.push_back(static_cast<std::uint8_t>(fill + j));
    return bytes;
  };
  const std::uint32_t largestRom = (0xFF - kLargeRomCode + 1) * kLargeRomStep;
  {
    // Version 1: a block of sixteen records for each of twelve pages.
    RunInput input;
    input.romSize = largestRom;
    input.romSeed = 0x5A;
    for (std::uint32_t page = 0; page < 24; page += 2) {
      Bytes records;
      for (std::uint32_t k = 0; k < 16; ++k) {
        records = Join({records, record(page * 0x10000 + 0x100 + k * 0xF00, 8,
                                        static_cast<std::uint8_t>(page * 16 + k))});
      }
      input.body = Join({input.body,
                         {0x80, static_cast<std::uint8_t>(records.size() >> 8),
                          static_cast<std::uint8_t>(records.size())},
                         records});
    }
    add(input);
  }
  {
    // Version 0: fifteen records on each of ten pages, then the data block on a page of its
    // own; cut short in the middle of the writes.
    RunInput input;
    input.version = 0;
    input.romSize = largestRom;
    input.romSeed = 0xA5;
    input.address = 0xF8000;
    Bytes records;
    for (std::uint32_t page = 0; page < 20; page += 2) {
      for (std::uint32_t k = 0; k < 15; ++k) {
        records = Join({records, record(page * 0x10000 + k * 0x1111, 16,
                                        static_cast<std::uint8_t>(page ^ (k << 4)))});
      }
    }
    Bytes data(512);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
    input.recordAreaEnd = static_cast<std::uint16_t>(records.size() + 14);
    input.dataLength = static_cast<std::uint16_t>(data.size());
    input.body = Join({records, data});
    input.fault = fileio::FaultPlan{kLongCrashStep, fileio::FaultPlan::Mode::Crash};
    add(input);
  }
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <opener corpus folder> <run corpus folder>\n", argv[0]);
    return 2;
  }
  WriteAll(argv[1], OpenerSeeds());
  WriteAll(argv[2], RunSeeds());
  return 0;
}
