// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/Fixtures.h"

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testing_support {

// high holds the first digit of a pair and is -1 while no digit is pending. Blanks are skipped
// even inside a pair, so "A B" gives the single byte 0xAB.
Bytes Hex(std::string_view text) {
  Bytes out;
  int high = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else if (c == ' ')
      continue;
    else
      throw std::invalid_argument("bad hex text");
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  // A digit left over at the end has no partner, so it is an error rather than being dropped.
  if (high >= 0) throw std::invalid_argument("odd hex digit count");
  return out;
}

Bytes Text(std::string_view s) {
  Bytes out(s.begin(), s.end());
  // 0xFF marks the end of the text, so Text("Hi") is 48 69 FF.
  out.push_back(0xFF);
  return out;
}

Bytes Join(std::initializer_list<Bytes> pieces) {
  Bytes out;
  for (const auto& piece : pieces) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

namespace {
Bytes Header(std::uint8_t version) {
  return {'Z', 'Q', 'V', version};
}
Bytes Texts(std::initializer_list<std::string_view> texts) {
  Bytes out;
  for (auto t : texts) {
    Bytes piece = Text(t);
    out.insert(out.end(), piece.begin(), piece.end());
  }
  return out;
}
}  // namespace

Bytes Patch0(std::uint16_t recordAreaEnd, std::uint16_t dataLength, const Bytes& body,
             std::initializer_list<std::string_view> texts) {
  // Both values are stored high byte first, so recordAreaEnd 26 becomes 00 1A.
  Bytes values = {
      static_cast<std::uint8_t>(recordAreaEnd >> 8), static_cast<std::uint8_t>(recordAreaEnd),
      static_cast<std::uint8_t>(dataLength >> 8), static_cast<std::uint8_t>(dataLength)};
  return Join({Header(0), values, Texts(texts), body});
}

Bytes Patch1(const Bytes& body, std::initializer_list<std::string_view> texts) {
  return Join({Header(1), Texts(texts), body});
}

namespace {
int ProcessId() {
#if defined(_WIN32)
  return _getpid();
#else
  return ::getpid();
#endif
}
}  // namespace

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  auto base = std::filesystem::temp_directory_path();
  for (;;) {
    // The process id keeps separate test processes apart and the shared counter keeps folders
    // within one process apart. create_directory returns false when the name already exists, and
    // the loop then tries the next number.
    path_ = base / ("zqv-test-" + std::to_string(ProcessId()) + "-" + std::to_string(counter++));
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload is used so that a folder which cannot be removed does not make the
  // destructor throw.
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(std::string_view name, const Bytes& bytes) const {
  std::string path = File(name);
  WriteFile(path, bytes);
  return path;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // The stream is checked once after the write, so failing to open the file and failing to write
  // to it both end in the same exception.
  if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // Stream-buffer iterators read the raw bytes without skipping whitespace. For example, a 3-byte
  // file gives exactly 3 bytes.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes PatternRom(std::size_t n) {
  Bytes rom(n);
  // For example, byte 0 is 3, byte 1 is 10 and byte 37 is (259 + 3) & 0xFF = 6.
  for (std::size_t i = 0; i < n; ++i) rom[i] = static_cast<std::uint8_t>((i * 7 + 3) & 0xFF);
  return rom;
}

}  // namespace testing_support
