// Fuzz target: the server's decision on a Range header. A Partial range lies
// inside the file with its first byte no later than its last; Unsatisfiable
// comes only from a value that reads as one byte range; anything else is the
// whole file.
//
// Input: the file size in decimal, "\n", then the header value. Without a
// "\n" the whole input is the value and the size is 1000.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "fuzz_check.h"
#include "server/byte_range.h"

using norra::server::decideRange;
using norra::server::RangeDecision;

namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool digits(std::string_view text) {
  if (text.empty() || text.size() > 18) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// True when the value is one "bytes=" range of numbers a server could
// answer with 416: "a-", "a-b" or "-n", white space allowed around each part.
bool readsAsOneRange(std::string_view value) {
  value = trimmed(value);
  if (!value.starts_with("bytes=")) return false;
  std::string_view set = trimmed(value.substr(6));
  std::size_t dash = set.find('-');
  if (dash == std::string_view::npos || set.find(',') != std::string_view::npos) return false;
  std::string_view from = trimmed(set.substr(0, dash));
  std::string_view to = trimmed(set.substr(dash + 1));
  if (from.empty()) return digits(to);
  return digits(from) && (to.empty() || digits(to));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::uint64_t fileSize = 1000;
  std::size_t newline = input.find('\n');
  if (newline != std::string_view::npos) {
    fileSize = 0;
    // Sizes wrap at 2^64 on purpose: the decision must hold for every size.
    for (char c : input.substr(0, newline)) {
      if (c >= '0' && c <= '9') fileSize = fileSize * 10 + static_cast<std::uint64_t>(c - '0');
    }
    input.remove_prefix(newline + 1);
  }

  RangeDecision decision = decideRange(input, fileSize);
  switch (decision.kind) {
    case RangeDecision::Kind::Partial:
      FUZZ_CHECK(readsAsOneRange(input));
      FUZZ_CHECK(decision.first <= decision.last && decision.last < fileSize);
      break;
    case RangeDecision::Kind::Unsatisfiable:
      FUZZ_CHECK(readsAsOneRange(input));
      break;
    case RangeDecision::Kind::Whole:
      FUZZ_CHECK(decision.first == 0 && decision.last == (fileSize == 0 ? 0 : fileSize - 1));
      break;
  }
  return 0;
}
