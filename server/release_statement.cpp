#include "release_statement.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>

#include "platform/text_encoding.h"
#include "protocol/release_statement.h"
#include "signing_key.h"

namespace norra::server {
namespace {

constexpr std::int64_t kSecondsPerDay = 24 * 60 * 60;

}  // namespace

std::string utcTime(std::int64_t seconds) {
  using namespace std::chrono;
  sys_seconds time{std::chrono::seconds(seconds)};
  sys_days day = floor<days>(time);
  year_month_day date{day};
  hh_mm_ss clock{time - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

std::optional<std::string> statementBody(const Release& release, std::string& error) {
  // Sorted by the written path, the form the updater compares.
  std::map<std::string, std::string> lines;
  for (const auto& [name, file] : release.published) {
    // The name as the updater asks for it ("＋" as "+"): that is what it
    // looks the listed address up by. Every published name has one.
    std::string reason;
    std::string gbk = platform::utf8ToGbk(name);
    std::string path = protocol::encodeStatementPath(requestName(gbk, reason).value_or(gbk));
    if ("/" + path == kStatementPath || "/" + path == kStatementSignaturePath) {
      error = "the release publishes a file named " + path +
              ", the name of the release statement; rename it";
      return std::nullopt;
    }
    if (file.digests.sha256.empty()) {
      error = "no SHA-256 was taken of " + name;
      return std::nullopt;
    }
    lines[path] = "file " + path + " " + std::to_string(file.digests.size) + " " +
                  file.digests.md5 + " " + file.digests.sha256 + "\n";
  }
  std::string body;
  // The updater's package, when this release publishes it: an updater can
  // then check the package it downloads against its file line. A package on
  // another host, or one not uploaded yet, gets no line.
  if (release.updater && release.updater->package.find("://") == std::string::npos) {
    std::string package = release.updater->package;
    if (!package.empty() && package.front() == '/') package.erase(0, 1);
    if (release.published.count(platform::gbkToUtf8(package)))
      body += "updater " + protocol::encodeStatementPath(release.updater->version) + " " +
              protocol::encodeStatementPath(package) + "\n";
  }
  for (const auto& [path, line] : lines) body += line;
  return body;
}

std::optional<ReleaseStatement> signStatement(std::string body,
                                              std::optional<std::uint64_t> fixedSerial,
                                              const SigningKey& key, std::int64_t now, int days,
                                              const ReleaseStatement* previous,
                                              std::string& error) {
  ReleaseStatement statement;
  if (fixedSerial) {
    statement.serial = *fixedSerial;
    // Updaters keep the highest serial they have seen and refuse a lower
    // one; two different statements under one serial would make the first
    // one seen win on every machine.
    if (previous && statement.serial < previous->serial) {
      error = "the manifest's serial " + std::to_string(statement.serial) +
              " is below the served statement's " + std::to_string(previous->serial);
      return std::nullopt;
    }
    if (previous && statement.serial == previous->serial && body != previous->body) {
      error = "the manifest's serial " + std::to_string(statement.serial) +
              " is already published with other files; raise \"serial\"";
      return std::nullopt;
    }
  } else {
    statement.serial = static_cast<std::uint64_t>(std::max<std::int64_t>(now, 0));
    // Two publications within a second still get rising serials.
    if (previous) statement.serial = std::max(statement.serial, previous->serial + 1);
  }
  statement.fixedSerial = fixedSerial;
  statement.signedAt = now;
  statement.expiresAt = now + static_cast<std::int64_t>(days) * kSecondsPerDay;
  statement.body = std::move(body);
  statement.text = "norra-release-statement 1\nserial " + std::to_string(statement.serial) +
                   "\nsigned " + utcTime(statement.signedAt) + "\nexpires " +
                   utcTime(statement.expiresAt) + "\n" + statement.body;
  std::optional<std::string> signature = key.signatureFile(statement.text, error);
  if (!signature) return std::nullopt;
  statement.signature = std::move(*signature);
  return statement;
}

std::optional<ReleaseStatement> makeStatement(const Release& release, const SigningKey& key,
                                              std::int64_t now, int days,
                                              const ReleaseStatement* previous,
                                              std::string& error) {
  std::optional<std::string> body = statementBody(release, error);
  if (!body) return std::nullopt;
  return signStatement(std::move(*body), release.serial, key, now, days, previous, error);
}

}  // namespace norra::server
