// Fuzz target: the private-profile (ini) text rules of the Linux realisation.
// Any bytes are a file; a section, key and value taken from the input are
// written into it and must read back, and every other key must keep the
// value it had.
//
// Input: "section\nkey\nvalue\nother section\nother key\n" and then the
// file's bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/posix/profile_text.h"

using namespace norra::platform;

namespace {

// Everything up to the next "\n" (all of it when there is none).
std::string_view takeLine(std::string_view& input) {
  std::size_t end = input.find('\n');
  std::string_view line = input.substr(0, end);
  input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  return line;
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '\x1A';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// What a read gives for a written value: white space around it and one pair
// of matching quotes removed.
std::string readBack(std::string_view value) {
  value = trimmed(value);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

// A name the round trip can hold: what writeString accepts (not empty, no
// line break or NUL), already trimmed as a read trims it, and for a key
// neither "=" (which would end the name) nor a leading "[" (which would make
// the line a section).
bool usableName(std::string_view name, bool isKey) {
  if (name.empty() || trimmed(name) != name) return false;
  if (name.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return false;
  if (isKey && (name.find('=') != std::string_view::npos || name.front() == '[')) return false;
  if (!isKey && name.find(']') != std::string_view::npos) return false;
  return true;
}

bool sameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view section = takeLine(input);
  std::string_view key = takeLine(input);
  std::string_view value = takeLine(input);
  std::string_view otherSection = takeLine(input);
  std::string_view otherKey = takeLine(input);
  std::string_view content = input;

  // Reading never fails, whatever the file holds; a value has no NUL.
  std::optional<std::string> before = profile_text::findValue(content, otherSection, otherKey);
  if (before) FUZZ_CHECK(before->find('\0') == std::string::npos);

  if (!usableName(section, false) || !usableName(key, true)) return 0;
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return 0;

  std::string written = profile_text::withValue(content, section, key, value);
  std::optional<std::string> read = profile_text::findValue(written, section, key);
  FUZZ_CHECK(read && *read == readBack(value));

  // Writing a key touches no other key. The same names in another letter
  // case are the same key (GBK names that only look alike are left out).
  bool sameKey = sameAscii(otherSection, section) && sameAscii(otherKey, key);
  if (!sameKey) {
    FUZZ_CHECK(profile_text::findValue(written, otherSection, otherKey) == before);
  }
  // Written twice, the second value wins and the file grows no second line.
  std::string again = profile_text::withValue(written, section, key, "x");
  FUZZ_CHECK(profile_text::findValue(again, section, key) == std::string("x"));
  FUZZ_CHECK(again.size() + value.size() == written.size() + 1);
  return 0;
}
