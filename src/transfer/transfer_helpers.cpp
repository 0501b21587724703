// The engine's small helpers: the real clock, the checksum of snapshots, the
// time text of status messages and the automatic new name of a file. Their
// contracts are in transfer.h.
#include "transfer/transfer.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/gbk_text.h"

namespace norra::transfer {
namespace {

class SystemClock final : public Clock {
 public:
  std::int64_t nowMs() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void sleepMs(int milliseconds) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
  std::tm localTime() override {
    // std::localtime shares one buffer between threads.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    std::time_t now = std::time(nullptr);
    return *std::localtime(&now);
  }
};

// The position of the last "\" of a GBK path, skipping trail bytes; npos
// when there is none.
std::size_t lastBackslash(const std::string& path) {
  std::size_t found = std::string::npos;
  for (std::size_t i = 0; i < path.size(); i += platform::gbkCharacterWidth(path, i)) {
    if (path[i] == '\\') found = i;
  }
  return found;
}

}  // namespace

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

std::uint16_t crc16Arc(std::string_view bytes) {
  std::uint16_t crc = 0;
  for (char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

std::string statusTimeText(const std::tm& time) {
  std::string text = std::to_string(time.tm_year + 1900) + "年" + std::to_string(time.tm_mon + 1) +
                     "月" + std::to_string(time.tm_mday) + "日";
  std::string hour = std::to_string(time.tm_hour) + "时";
  if (time.tm_sec != 0) {
    text += hour + std::to_string(time.tm_min) + "分" + std::to_string(time.tm_sec) + "秒";
  } else if (time.tm_min != 0) {
    text += hour + std::to_string(time.tm_min) + "分";
  } else if (time.tm_hour != 0) {
    text += hour;
  }
  return text;
}

std::optional<std::string> automaticNewName(const std::string& path,
                                            const std::function<bool(const std::string&)>& exists) {
  std::string current = path;
  for (int attempt = 0; attempt < 99; ++attempt) {
    std::size_t slash = lastBackslash(current);
    std::string folder = slash == std::string::npos ? "" : current.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? current : current.substr(slash + 1);
    std::size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    // "(n)" with n of one or two digits from 1 to 98 is raised to n + 1.
    // Any other ending, "(99)", "(0)" and "(x)" included, gets "(1)" added:
    // a name we can always make is better than giving the download up.
    int number = 0;
    std::size_t open = base.rfind('(');
    if (!base.empty() && base.back() == ')' && open != std::string::npos) {
      std::string digits = base.substr(open + 1, base.size() - open - 2);
      if (!digits.empty() && digits.size() <= 2 &&
          digits.find_first_not_of("0123456789") == std::string::npos && digits[0] != '0') {
        number = std::stoi(digits);
        if (number > 98) number = 0;
      }
    }
    if (number > 0) {
      base = base.substr(0, open) + "(" + std::to_string(number + 1) + ")";
    } else {
      base += "(1)";
    }
    current = folder + base + extension;
    if (current.size() >= 260) return std::nullopt;
    if (!exists(current)) return current;
  }
  return std::nullopt;
}

}  // namespace norra::transfer
