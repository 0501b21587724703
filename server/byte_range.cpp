/*
 * Reads a single "bytes=" range from a Range header value and clamps it to the file size. Blanks
 * and tabs are trimmed around the whole value and each piece. Anything that cannot be read falls
 * back to sending the whole file.
 */
#include "byte_range.h"

#include <optional>

namespace norra::server {
namespace {

// Digits only, at most 18 of them so the value fits without overflow.
std::optional<std::uint64_t> number(std::string_view text) {
  // Eighteen digits stay below 10^18, well under the uint64 maximum, so value * 10 + digit cannot
  // wrap.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

RangeDecision decideRange(std::string_view header, std::uint64_t size) {
  using Kind = RangeDecision::Kind;
  // For an empty file, last is 0 too, since size - 1 would wrap.
  RangeDecision whole{Kind::Whole, 0, size == 0 ? 0 : size - 1};
  header = trim(header);
  if (header.substr(0, 6) != "bytes=") return whole;
  std::string_view rangeSet = trim(header.substr(6));
  if (rangeSet.find(',') != std::string_view::npos) return whole;
  std::size_t dash = rangeSet.find('-');
  if (dash == std::string_view::npos) return whole;
  std::string_view from = trim(rangeSet.substr(0, dash));
  std::string_view to = trim(rangeSet.substr(dash + 1));

  if (from.empty()) {  // "-n": the last n bytes
    std::optional<std::uint64_t> count = number(to);
    if (!count) return whole;
    if (*count == 0 || size == 0) return {Kind::Unsatisfiable, 0, 0};
    // A suffix longer than the file starts at 0: "-500" on a 100-byte file sends bytes 0 to 99.
    std::uint64_t first = *count >= size ? 0 : size - *count;
    return {Kind::Partial, first, size - 1};
  }
  std::optional<std::uint64_t> first = number(from);
  if (!first) return whole;
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!to.empty()) {
    std::optional<std::uint64_t> end = number(to);
    if (!end || *end < *first) return whole;
    // An end past the file is cut to the last byte: "10-999" on a 100-byte file gives 10 to 99.
    if (*end < last) last = *end;
  }
  // A start at or past the end, including any start on an empty file, cannot be met.
  if (*first >= size) return {Kind::Unsatisfiable, 0, 0};
  return {Kind::Partial, *first, last};
}

}  // namespace norra::server
