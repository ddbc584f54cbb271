// SPDX-License-Identifier: GPL-3.0-or-later
// The target address box, the EOF button, Go and the messages that end a run.
#include <filesystem>
#include <optional>
#include <ostream>

#include "WindowDriver.h"

namespace {

using namespace testing_support;
using ui_testing::WindowTest;
using Kind = ScriptedPrompts::Kind;

// 256 bytes, the ROM size ChooseBoth uses unless told otherwise; the pointer at 0x10 to 0x13 lies
// well inside it, so a run with kPointerAt0x10 never changes the ROM's length.
constexpr std::size_t kRomSize = 0x100;
// A patch that writes the target address as a pointer at ROM offset 0x10 and nothing else, so a
// run shows the address it used without growing the ROM to reach it.
const Bytes kPointerAt0x10 = Hex("F0 00 00 10");

// Each test gets a fresh ROM and patch through ChooseBoth, and checks the ROM through the stored
// `rom` path.
class AddressTest : public WindowTest {
 protected:
  // Rewrites game.bin from scratch on every call, so a loop that calls it again starts each case
  // from the same pattern ROM. The ROM is chosen before the patch, and Go must be enabled once
  // both are chosen.
  void ChooseBoth(const Bytes& body = kPointerAt0x10, std::size_t romSize = kRomSize) {
    rom = dir.Write("game.bin", PatternRom(romSize));
    ChooseRom(rom);
    ChoosePatch(dir.Write("patch.zqv", Patch1(body)));
    ASSERT_TRUE(Enabled("Go"));
  }

  // The four bytes at 0x10 to 0x13, where kPointerAt0x10 puts the target address with its most
  // significant byte first: address 0x20 reads back as 00 00 00 20. The ROM must be at least 0x14
  // bytes long.
  Bytes PointerBytes() {
    Bytes bytes = ReadFile(rom);
    return Bytes(bytes.begin() + 0x10, bytes.begin() + 0x14);
  }

  // Holds after a finished run, a refused address and a failed EOF alike: no outcome disables
  // either button.
  void ExpectBothButtonsStillEnabled() {
    EXPECT_TRUE(Enabled("Go"));
    EXPECT_TRUE(Enabled("Offset_EOF"));
  }

  std::string rom;
};

// The model follows each keystroke, not only Go. Ctrl+Z reverts just the last Backspace, so the
// model has to return to "123x", which shows that undo in the box reaches the model too.
TEST_F(AddressTest, TypingUpdatesTheModelAtOnce) {
  TypeAddress("12");
  EXPECT_EQ(window.Model().OffsetT, "12");
  QTest::keyClicks(Box("OffsetT"), "3x");
  EXPECT_EQ(window.Model().OffsetT, "123x");
  QTest::keyClick(Box("OffsetT"), Qt::Key_Backspace);
  EXPECT_EQ(window.Model().OffsetT, "123");
  QTest::keyClick(Box("OffsetT"), Qt::Key_Z, Qt::ControlModifier);  // undo
  EXPECT_EQ(window.Model().OffsetT, Shown("OffsetT"));
  EXPECT_EQ(window.Model().OffsetT, "123x");
  TypeAddress("");
  EXPECT_EQ(window.Model().OffsetT, "");
}

// With nothing chosen, both buttons are disabled: no prompt appears, and the box keeps "16" as
// typed rather than the "0x00000010" a run would show.
TEST_F(AddressTest, DisabledButtonsIgnoreClicks) {
  TypeAddress("16");
  Click("Go");
  Click("Offset_EOF");
  EXPECT_TRUE(prompts.shown.empty());
  EXPECT_EQ(Shown("OffsetT"), "16");
}

// One row of the table: the text typed, and the address the box and model must show after Go, or
// nullopt when Go refuses it.
struct Normalisation {
  const char* typed;
  std::optional<const char*> address;  // nothing: refused
};

// Lets gtest name each parameter in its failure output, for example "16" -> 0x00000010.
void PrintTo(const Normalisation& c, std::ostream* out) {
  *out << '"' << c.typed << "\" -> " << (c.address ? *c.address : "refused");
}

class GoNormalisesTest : public AddressTest, public ::testing::WithParamInterface<Normalisation> {};

// Snapshots the ROM before typing, so a refused address can be checked to leave every byte as it
// was.
TEST_P(GoNormalisesTest, AddressIsNormalisedOrRefused) {
  const Normalisation& c = GetParam();
  ChooseBoth();
  const Bytes untouched = ReadFile(rom);
  TypeAddress(c.typed);
  // Counts the prompts left from choosing the files, so exactly one new message must follow Go.
  const std::size_t promptsBefore = prompts.shown.size();

  std::string boxWhileShown;
  // Reads the box while the message is up. This proves the normalised text is already shown before
  // the message appears, not only after it closes.
  prompts.onShow = [&](const ScriptedPrompts::Shown&) { boxWhileShown = Shown("OffsetT"); };
  Click("Go");

  ASSERT_EQ(prompts.shown.size(), promptsBefore + 1);
  const auto& message = prompts.shown.back();
  EXPECT_EQ(message.kind, Kind::Message);
  if (c.address) {
    EXPECT_EQ(message.text, "Patching complete!");
    EXPECT_EQ(message.title, "Information");
    EXPECT_EQ(message.icon, engine::Icon::Information);
    EXPECT_EQ(Shown("OffsetT"), *c.address);
    EXPECT_EQ(window.Model().OffsetT, *c.address);
    EXPECT_EQ(boxWhileShown, *c.address);
    // Drops the "0x": "0x0001E240" leaves "0001E240", which Hex turns into 00 01 E2 40, the bytes
    // the pointer must hold.
    const std::string hex = std::string(*c.address).substr(2);
    EXPECT_EQ(PointerBytes(), Hex(hex));
  } else {
    EXPECT_EQ(message.text, "Invalid address! Type it again.");
    EXPECT_EQ(message.title, "Error");
    EXPECT_EQ(message.icon, engine::Icon::Warning);
    EXPECT_EQ(Shown("OffsetT"), c.typed);
    EXPECT_EQ(window.Model().OffsetT, c.typed);
    EXPECT_EQ(boxWhileShown, c.typed);
    EXPECT_EQ(ReadFile(rom), untouched);
  }
  ExpectBothButtonsStillEnabled();
}

// The cases fix the rules. Hex text is at most 32 bits, leading zeros included, so "0x0012345678"
// passes while "0x123456789" does not. Decimal text runs up to 4294967295. Halves round to even,
// so 2.5 gives 2 and 3.5 gives 4. Exponents count, so "1e3" is 1000, which is 0x3E8.
INSTANTIATE_TEST_SUITE_P(
    Window, GoNormalisesTest,
    ::testing::Values(
        // The hexadecimal form behind "0x" or "0X".
        Normalisation{"0x", "0x00000000"}, Normalisation{"0X", "0x00000000"},
        Normalisation{"0Xabc", "0x00000ABC"}, Normalisation{"0x1E240", "0x0001E240"},
        Normalisation{"0xdeadBEEF", "0xDEADBEEF"}, Normalisation{"0x0012345678", "0x12345678"},
        Normalisation{"0x12g", std::nullopt}, Normalisation{"0x1 2", std::nullopt},
        Normalisation{"0x123456789", std::nullopt}, Normalisation{"0x-1", std::nullopt},
        // A blank in front of the prefix makes it decimal text, which is no number.
        Normalisation{" 0x10", std::nullopt},
        // Decimal text, read the same in every locale and rounded half to even.
        Normalisation{"16", "0x00000010"}, Normalisation{"123456", "0x0001E240"},
        Normalisation{" +16 ", "0x00000010"}, Normalisation{"1e3", "0x000003E8"},
        Normalisation{"2.5", "0x00000002"}, Normalisation{"3.5", "0x00000004"},
        Normalisation{"4294967295", "0xFFFFFFFF"}, Normalisation{"4294967296", std::nullopt},
        Normalisation{"1e10", std::nullopt}, Normalisation{"-1", std::nullopt},
        Normalisation{"", std::nullopt}, Normalisation{"   ", std::nullopt},
        Normalisation{"1,000", std::nullopt}, Normalisation{"2,5", std::nullopt},
        Normalisation{"inf", std::nullopt}, Normalisation{"nan", std::nullopt},
        Normalisation{"abc", std::nullopt}));

// The body writes AB CD at the target. At 255 that is bytes 0xFF and 0x100, inside the 0x200 ROM,
// so the size stays 0x200. The second Go reads back the normalised "0x000000FF" and must reach the
// same address.
TEST_F(AddressTest, GoTwiceWithTheSameAddressRunsTwiceAtIt) {
  ChooseBoth(Hex("81 00 02 AB CD"), 0x200);
  TypeAddress("255");
  Click("Go");
  EXPECT_EQ(Shown("OffsetT"), "0x000000FF");
  Click("Go");
  EXPECT_EQ(Shown("OffsetT"), "0x000000FF");

  const auto messages = prompts.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].text, "Patching complete!");
  EXPECT_EQ(messages[1].text, "Patching complete!");
  const Bytes bytes = ReadFile(rom);
  EXPECT_EQ(bytes[0xFF], 0xAB);
  EXPECT_EQ(bytes[0x100], 0xCD);
  EXPECT_EQ(bytes.size(), 0x200u);
}

// The refused Go left "0x12g" as typed. One Backspace makes it "0x12", which the next Go accepts
// and normalises.
TEST_F(AddressTest, RefusedAddressCanBeMendedAndGoPressedAgain) {
  ChooseBoth();
  TypeAddress("0x12g");
  Click("Go");
  QTest::keyClick(Box("OffsetT"), Qt::Key_Backspace);
  EXPECT_EQ(window.Model().OffsetT, "0x12");
  Click("Go");
  EXPECT_EQ(Shown("OffsetT"), "0x00000012");
  EXPECT_EQ(PointerBytes(), Hex("00 00 00 12"));
  ASSERT_EQ(prompts.Messages().size(), 2u);
  EXPECT_EQ(prompts.Messages()[1].text, "Patching complete!");
}

// Each case ends with the pointer table, so every run writes 0x20 at 0x10. This shows that neither
// the failure nor the unknown instruction stops the rest of the patch.
TEST_F(AddressTest, FinalMessageTellsWhetherTheRunHadFailures) {
  struct Case {
    const char* body;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"F0 00 00 10", {"Patching complete!"}},
      // An out-of-range block length is a failure; the pointer table after it still runs.
      {"81 80 00 F0 00 00 10", {"Patching complete. There were errors."}},
      // An unknown instruction is reported on its own and is no failure.
      {"3F F0 00 00 10", {"Unknown instruction: 0x3F at 0x00000008", "Patching complete!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    prompts.shown.clear();
    ChooseBoth(Hex(c.body));
    TypeAddress("0x20");
    // Cleared again after typing, so only the messages Go itself raises are compared.
    prompts.shown.clear();
    Click("Go");
    std::vector<std::string> texts;
    for (const auto& m : prompts.Messages()) texts.push_back(m.text);
    EXPECT_EQ(texts, c.messages);
    EXPECT_EQ(prompts.Messages().back().title, "Information");
    EXPECT_EQ(prompts.Messages().back().icon, engine::Icon::Information);
    // The failures' reasons go with the final message, as its details.
    EXPECT_EQ(prompts.Messages().back().details,
              c.messages.back() == "Patching complete!"
                  ? std::vector<std::string>{}
                  : std::vector<std::string>{"data block at patch offset 0x00000008: its length "
                                             "0x8000 is out of range"});
    EXPECT_EQ(PointerBytes(), Hex("00 00 00 20"));
    ExpectBothButtonsStillEnabled();
  }
}

// The ROM vanishes after it was chosen. Go still runs and ends with the error message, and the
// session is left with ErrorPending set.
TEST_F(AddressTest, RunWithAMissingRomEndsWithTheErrorMessage) {
  ChooseBoth();
  std::filesystem::remove(rom);
  TypeAddress("16");
  Click("Go");
  ASSERT_EQ(prompts.Messages().size(), 1u);
  EXPECT_EQ(prompts.Messages()[0].text, "Patching complete. There were errors.");
  EXPECT_EQ(window.Session().ErrorPending, true);
}

// EOF replaces whatever the box holds with the ROM's length in bytes, from 0 up to 4 MiB. Only a
// ROM is chosen, so no message appears and Go stays disabled.
TEST_F(AddressTest, EofWritesTheLengthOfTheRom) {
  struct Case {
    std::uintmax_t size;
    const char* address;
  };
  for (const Case& c : {Case{0, "0x00000000"}, Case{0x100, "0x00000100"},
                        Case{1'048'576, "0x00100000"}, Case{4'194'304, "0x00400000"}}) {
    SCOPED_TRACE(c.size);
    // The same path is reused for every case, truncated to empty, set to the case's size and
    // chosen again.
    const std::string path = dir.Write("size.bin", {});
    std::filesystem::resize_file(path, c.size);
    ChooseRom(path);
    TypeAddress("some text");
    Click("Offset_EOF");
    EXPECT_EQ(Shown("OffsetT"), c.address);
    EXPECT_EQ(window.Model().OffsetT, c.address);
  }
  EXPECT_TRUE(prompts.Messages().empty());
  EXPECT_FALSE(Enabled("Go"));  // EOF enables nothing
}

// EOF gives 0x100 first. Go then appends four bytes there, and the second EOF gives 0x104, so the
// length is read at each click rather than kept from when the ROM was chosen.
TEST_F(AddressTest, EofAfterARunThatAppendedDataGivesTheNewLength) {
  ChooseBoth(Hex("81 00 04 DE AD BE EF"));
  Click("Offset_EOF");
  EXPECT_EQ(Shown("OffsetT"), "0x00000100");
  Click("Go");
  const Bytes bytes = ReadFile(rom);
  ASSERT_EQ(bytes.size(), 0x104u);
  EXPECT_EQ(Bytes(bytes.begin() + 0x100, bytes.end()), Hex("DE AD BE EF"));
  Click("Offset_EOF");
  EXPECT_EQ(Shown("OffsetT"), "0x00000104");
  ExpectBothButtonsStillEnabled();
}

// The ROM is removed after it was chosen. EOF reports the error and leaves "0x10" in the box, both
// while the message is shown and after it.
TEST_F(AddressTest, EofOnARomThatIsGoneKeepsTheBoxAndSaysSo) {
  ChooseBoth();
  TypeAddress("0x10");
  std::filesystem::remove(rom);
  std::string boxWhileShown;
  prompts.onShow = [&](const ScriptedPrompts::Shown&) { boxWhileShown = Shown("OffsetT"); };
  Click("Offset_EOF");
  ASSERT_EQ(prompts.Messages().size(), 1u);
  EXPECT_EQ(prompts.Messages()[0].text, "Could not read the length of the ROM.");
  EXPECT_EQ(prompts.Messages()[0].title, "Error");
  EXPECT_EQ(prompts.Messages()[0].icon, engine::Icon::Warning);
  EXPECT_EQ(Shown("OffsetT"), "0x10");
  EXPECT_EQ(boxWhileShown, "0x10");
  EXPECT_EQ(window.Model().OffsetT, "0x10");
  ExpectBothButtonsStillEnabled();
}

}  // namespace
