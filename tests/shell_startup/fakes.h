#pragma once
// Stand-ins for the start-up's services: a registry in memory, a fetcher
// that answers from a table (or hands over to a real one), an opener that
// remembers what it was asked to open.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/http_fetch.h"
#include "platform/registry.h"
#include "platform/shell_open.h"

namespace norra::testing {

class MemoryRegistry final : public platform::UserRegistry {
 public:
  std::string readText(const std::string& key, const std::string& value) override {
    auto it = values.find({key, value});
    return it == values.end() ? std::string() : it->second;
  }
  bool writeText(const std::string& key, const std::string& value,
                 const std::string& text) override {
    writes.push_back(text);
    values[{key, value}] = text;
    return true;
  }
  std::map<std::pair<std::string, std::string>, std::string> values;
  std::vector<std::string> writes;
};

class TableFetcher final : public platform::HttpFetcher {
 public:
  /// Answers `bodies[url]`, or the real fetcher's answer for URLs not in the
  /// table when one is given, else nothing. `beforeAnswer` runs first.
  std::string fetch(const std::string& url) override {
    if (beforeAnswer) beforeAnswer(url);
    {
      std::lock_guard<std::mutex> lock(mutex);
      fetched.push_back(url);
      auto it = bodies.find(url);
      if (it != bodies.end()) return it->second;
    }
    return real ? real->fetch(url) : std::string();
  }
  void useProxy(const platform::ProxyConfig& proxy) override { proxies.push_back(proxy); }

  std::mutex mutex;
  std::map<std::string, std::string> bodies;
  std::vector<std::string> fetched;
  std::vector<platform::ProxyConfig> proxies;
  std::function<void(const std::string&)> beforeAnswer;
  platform::HttpFetcher* real = nullptr;
};

class RecordingOpener final : public platform::ShellOpener {
 public:
  bool openAddress(const std::string& address) override {
    opened.push_back(address);
    return true;
  }
  std::vector<std::string> opened;
};

}  // namespace norra::testing
