#include "platform/posix/profile_text.h"

#include <vector>

#include "platform/gbk_text.h"

namespace norra::platform::profile_text {
namespace {

// White space as the profile functions trim it; ^Z (0x1A) is an old
// end-of-file mark that they treat as space too.
bool isProfileSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '\x1A';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && isProfileSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isProfileSpace(text.back())) text.remove_suffix(1);
  return text;
}

// ASCII letters match regardless of case; the two bytes of a GBK character
// match exactly, so a trail byte that happens to be a letter is not folded.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (gbkCharacterWidth(a, i) == 2) {
      if (x != y || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// One line of the file: where it starts and its bytes without the line break.
struct Line {
  std::size_t begin;
  std::string_view text;
};

std::vector<Line> splitLines(std::string_view content) {
  std::vector<Line> lines;
  std::size_t begin = 0;
  while (begin < content.size()) {
    std::size_t end = content.find('\n', begin);
    if (end == std::string_view::npos) end = content.size();
    std::string_view text = content.substr(begin, end - begin);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    lines.push_back({begin, text});
    begin = end + 1;
  }
  return lines;
}

// The name of a "[name]" line (up to the last "]"), or nothing for other lines.
std::optional<std::string_view> sectionName(std::string_view line) {
  line = trim(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  std::size_t close = line.rfind(']');
  if (close == std::string_view::npos || close == 0) return std::nullopt;
  return trim(line.substr(1, close - 1));
}

struct KeyLine {
  std::string_view name;
  std::optional<std::string_view> value;
};

KeyLine keyLine(std::string_view line) {
  std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return {trim(line), std::nullopt};
  return {trim(line.substr(0, equals)), trim(line.substr(equals + 1))};
}

// Where a key lives: the index of its section's header line and of its own
// line (or the last non-blank line of the section when the key is absent).
struct Place {
  std::optional<std::size_t> sectionLine;
  std::optional<std::size_t> keyLine;
  std::size_t lastLineOfSection = 0;
};

Place locate(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
  Place place;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::optional<std::string_view> name = sectionName(lines[i].text);
    if (place.sectionLine) {
      if (name) break;  // The next section: only the first of a name counts.
      if (trim(lines[i].text).empty()) continue;
      place.lastLineOfSection = i;
      if (!place.keyLine && sameName(keyLine(lines[i].text).name, key)) place.keyLine = i;
    } else if (name && sameName(*name, section)) {
      place.sectionLine = i;
      place.lastLineOfSection = i;
    }
  }
  return place;
}

std::string_view unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace

std::optional<std::string> findValue(std::string_view content, std::string_view section,
                                     std::string_view key) {
  std::vector<Line> lines = splitLines(content);
  Place place = locate(lines, section, key);
  if (!place.keyLine) return std::nullopt;
  std::optional<std::string_view> value = keyLine(lines[*place.keyLine].text).value;
  if (!value) return std::nullopt;
  std::string_view text = unquote(*value);
  return std::string(text.substr(0, text.find('\0')));
}

std::string withValue(std::string_view content, std::string_view section, std::string_view key,
                      std::string_view value) {
  std::vector<Line> lines = splitLines(content);
  Place place = locate(lines, section, key);
  std::string out;
  if (place.keyLine) {
    // Rewrite the key's line, keeping the name as the file spells it.
    const Line& line = lines[*place.keyLine];
    std::string_view name = keyLine(line.text).name;
    out.append(content.substr(0, line.begin));
    out.append(name).append("=").append(value);
    out.append(content.substr(line.begin + line.text.size()));
    return out;
  }
  if (place.sectionLine) {
    // A new key goes after the section's last line, before any blank lines
    // that separate it from the next section.
    const Line& last = lines[place.lastLineOfSection];
    std::size_t after = last.begin + last.text.size();
    std::size_t lineEnd = content.find('\n', after);
    std::string newLine = std::string(key) + "=" + std::string(value) + "\r\n";
    if (lineEnd == std::string_view::npos) {
      out.append(content).append("\r\n").append(newLine);
    } else {
      out.append(content.substr(0, lineEnd + 1))
          .append(newLine)
          .append(content.substr(lineEnd + 1));
    }
    return out;
  }
  out.append(content);
  if (!out.empty() && out.back() != '\n') out.append("\r\n");
  out.append("[").append(section).append("]\r\n");
  out.append(key).append("=").append(value).append("\r\n");
  return out;
}

}  // namespace norra::platform::profile_text
