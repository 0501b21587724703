// norra-update-server: serves a release folder to Norra updaters.
//   norra-update-server --release DIR [--port PORT] [--host ADDRESS]
//                       [--public-root URL] [--redirect-lists N] [--threads N]
//                       [--request-deadline SECONDS] [--log]
//                       [--sign-key FILE] [--statement-days N]
//   norra-update-server --release DIR --export OUT --public-root URL [--sign-key FILE]
//   norra-update-server --keygen DIR
//   norra-update-server --init-release BUILD_DIR --version V [--date YYYY-MM-DD] RELEASE_DIR
// It prints "listening on URL" once it serves, reads the release folder
// again on SIGHUP (keeping every connection), and stops on SIGINT or SIGTERM.
// With a signing key it publishes a signed release statement, signed anew at
// every load and before it expires.
#include <errno.h>
#include <signal.h>
#include <sys/resource.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text_encoding.h"
#include "init_release.h"
#include "protocol/release_statement.h"
#include "release_statement.h"
#include "signing_key.h"
#include "static_export.h"
#include "update_server.h"

namespace {

constexpr std::string_view kUsage =
    "usage: norra-update-server --release DIR [--port PORT] [--host ADDRESS]\n"
    "                           [--public-root URL] [--redirect-lists N] [--threads N]\n"
    "                           [--request-deadline SECONDS] [--log]\n"
    "                           [--sign-key FILE] [--statement-days N]\n"
    "       norra-update-server --release DIR --export OUT --public-root URL [--sign-key FILE]\n"
    "       norra-update-server --keygen DIR\n"
    "       norra-update-server --init-release BUILD_DIR --version V [--date YYYY-MM-DD] "
    "RELEASE_DIR\n";

struct Arguments {
  std::string release;
  std::string exportTo;
  std::string keygenDir;
  std::string signKey;
  int statementDays = 30;
  std::string initBuild, initVersion, initDate, initRelease;
  norra::server::ServerOptions options;
};

std::optional<Arguments> parse(int argc, char** argv) {
  Arguments arguments;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    bool hasValue = i + 1 < argc;
    if (arg == "--release" && hasValue) {
      arguments.release = argv[++i];
    } else if (arg == "--port" && hasValue) {
      arguments.options.port = std::atoi(argv[++i]);
    } else if (arg == "--host" && hasValue) {
      arguments.options.host = argv[++i];
    } else if (arg == "--public-root" && hasValue) {
      arguments.options.publicRoot = argv[++i];
    } else if (arg == "--redirect-lists" && hasValue) {
      arguments.options.redirectHops = std::atoi(argv[++i]);
    } else if (arg == "--threads" && hasValue) {
      arguments.options.workerThreads = std::atoi(argv[++i]);
    } else if (arg == "--request-deadline" && hasValue) {
      arguments.options.requestDeadline =
          std::chrono::milliseconds(static_cast<long long>(std::atof(argv[++i]) * 1000));
    } else if (arg == "--export" && hasValue) {
      arguments.exportTo = argv[++i];
    } else if (arg == "--keygen" && hasValue) {
      arguments.keygenDir = argv[++i];
    } else if (arg == "--sign-key" && hasValue) {
      arguments.signKey = argv[++i];
    } else if (arg == "--statement-days" && hasValue) {
      arguments.statementDays = std::atoi(argv[++i]);
    } else if (arg == "--log") {
      arguments.options.logRequests = true;
    } else if (arg == "--init-release" && hasValue) {
      arguments.initBuild = argv[++i];
    } else if (arg == "--version" && hasValue) {
      arguments.initVersion = argv[++i];
    } else if (arg == "--date" && hasValue) {
      arguments.initDate = argv[++i];
    } else if (!arguments.initBuild.empty() && arguments.initRelease.empty() &&
               !arg.starts_with("--")) {
      arguments.initRelease = arg;
    } else {
      return std::nullopt;
    }
  }
  if (!arguments.keygenDir.empty()) return argc == 3 ? std::optional(arguments) : std::nullopt;
  if (!arguments.initBuild.empty()) {
    bool whole = !arguments.initVersion.empty() && !arguments.initRelease.empty();
    return whole && arguments.release.empty() ? std::optional(arguments) : std::nullopt;
  }
  // Up to ten years: the expiry must stay a date the updater can read.
  if (arguments.statementDays < 1 || arguments.statementDays > 3650) return std::nullopt;
  if (arguments.release.empty() || arguments.options.port < 0 ||
      arguments.options.redirectHops < 0 || arguments.options.workerThreads < 0 ||
      arguments.options.requestDeadline.count() <= 0 ||
      (!arguments.exportTo.empty() && arguments.options.publicRoot.empty())) {
    return std::nullopt;
  }
  return arguments;
}

// Every connection is a descriptor: the soft limit (often 1,024) is raised
// to the hard one, so the server can hold the connections it is built for.
void raiseFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

std::int64_t secondsNow() { return static_cast<std::int64_t>(std::time(nullptr)); }

// --init-release: the files of a build become the newest release.
int initRelease(const Arguments& arguments) {
  std::string date = arguments.initDate.empty() ? norra::server::utcTime(secondsNow()).substr(0, 10)
                                                : arguments.initDate;
  bool isDate = date.size() == 10 && date[4] == '-' && date[7] == '-';
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    isDate = isDate && std::isdigit(static_cast<unsigned char>(date[i]));
  if (!isDate) {
    std::cerr << "norra-update-server: --date takes YYYY-MM-DD, not " << date << '\n';
    return 2;
  }
  norra::server::InitReport report;
  std::string error;
  if (!norra::server::initRelease(arguments.initBuild, arguments.initVersion, date,
                                  arguments.initRelease, error, report)) {
    std::cerr << "norra-update-server: " << error << '\n';
    return 1;
  }
  const std::string& version = arguments.initVersion;
  std::cout << "added " << version << " to " << arguments.initRelease << ": category "
            << report.categoryId << ", " << report.files << " files in file/lib/" << version
            << "/, dated " << date << '\n';
  if (report.previousLatest.empty()) {
    std::cout << "the newest release is now " << version << '\n';
    return 0;
  }
  std::cout << "the newest release is now " << version << " (was " << report.previousLatest
            << ")\nagainst " << report.previousLatest << ": " << report.added.size() << " new, "
            << report.changed.size() << " changed, " << report.unchanged << " unchanged, "
            << report.dropped.size() << " no longer listed\n";
  for (const auto& [label, names] :
       {std::pair{"new      ", &report.added}, std::pair{"changed  ", &report.changed},
        std::pair{"dropped  ", &report.dropped}}) {
    for (const std::string& name : *names) std::cout << "  " << label << name << '\n';
  }
  std::cout << "check manifest.json (descriptions are empty), then export or reload\n";
  return 0;
}

// When the served statement is signed anew: once half its time has passed,
// so that an updater never meets an expired one, however long the server
// runs without a reload.
std::int64_t renewalTime(const norra::server::ReleaseStatement& statement) {
  return statement.signedAt + (statement.expiresAt - statement.signedAt) / 2;
}

// What the publisher must know before uploading: the files left out and the
// names that only some hosts can serve.
void printExportReport(const norra::server::ExportReport& report, const std::string& out) {
  for (const std::string& name : report.missing)
    std::cerr << "norra-update-server: warning: not in the release folder, not exported: " << name
              << '\n';
  for (const std::string& name : report.unreachable)
    std::cerr << "norra-update-server: warning: no updater can download " << name
              << "; not exported\n";
  if (!report.notUtf8.empty()) {
    std::cerr << "norra-update-server: warning: " << report.notUtf8.size()
              << " file name(s) reach the web server as GBK bytes, which are not UTF-8; hosts\n"
                 "whose names must be UTF-8 (object stores such as S3, servers on Windows)\n"
                 "cannot serve them; nginx and lighttpd on Linux can (see \"Publishing\"\n"
                 "in server/README.md):\n";
    for (const std::string& name : report.notUtf8) {
      std::cerr << "  " << name << "  (requested as "
                << norra::protocol::encodeStatementPath(norra::platform::utf8ToGbk(name)) << ")\n";
    }
  }
  std::cout << "exported " << report.answers << " answer and configuration files and "
            << report.linked + report.copied << " release files (" << report.linked << " linked, "
            << report.copied << " copied, " << report.fileBytes << " bytes) to " << out << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Arguments> arguments = parse(argc, argv);
  if (!arguments) {
    std::cerr << kUsage;
    return 2;
  }
  if (!arguments->initBuild.empty()) return initRelease(*arguments);
  std::string error;
  if (!arguments->keygenDir.empty()) {
    if (!norra::server::generateSigningKey(arguments->keygenDir, error)) {
      std::cerr << "norra-update-server: " << error << '\n';
      return 1;
    }
    std::cout << "wrote " << arguments->keygenDir << "/release-signing.key and "
              << arguments->keygenDir << "/release-signing.pub\n";
    return 0;
  }
  // The key first: a key that does not load stops the server before the
  // release is read.
  std::unique_ptr<norra::server::SigningKey> key;
  if (!arguments->signKey.empty()) {
    key = norra::server::SigningKey::load(arguments->signKey, error);
    if (!key) {
      std::cerr << "norra-update-server: " << error << '\n';
      return 1;
    }
  }
  const norra::server::Digests digests =
      key ? norra::server::Digests::Md5AndSha256 : norra::server::Digests::Md5;
  std::optional<norra::server::Release> release =
      norra::server::loadRelease(arguments->release, error, digests);
  if (!release) {
    std::cerr << "norra-update-server: " << error << '\n';
    return 1;
  }
  std::optional<norra::server::ReleaseStatement> statement;
  if (key) {
    statement = norra::server::makeStatement(*release, *key, secondsNow(), arguments->statementDays,
                                             nullptr, error);
    if (!statement) {
      std::cerr << "norra-update-server: " << error << '\n';
      return 1;
    }
  }
  if (!arguments->exportTo.empty()) {
    std::string root = arguments->options.publicRoot;
    if (root.back() != '/') root += '/';
    norra::server::ExportReport report;
    if (!norra::server::exportStatic(*release, arguments->exportTo, root, error,
                                     statement ? &*statement : nullptr, &report)) {
      std::cerr << "norra-update-server: " << error << '\n';
      return 1;
    }
    printExportReport(report, arguments->exportTo);
    return 0;
  }

  // The signals are taken by sigwait below, not by a handler: they are
  // blocked before any thread starts, so every thread inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  raiseFileLimit();

  norra::server::UpdateServer server(std::move(*release), arguments->options, statement);
  int port = server.start();
  if (port < 0) {
    std::cerr << "norra-update-server: cannot listen on " << arguments->options.host << ":"
              << arguments->options.port << '\n';
    return 1;
  }
  std::cout << "listening on http://" << arguments->options.host << ":" << port << "/" << std::endl;
  for (;;) {
    int signal = 0;
    if (statement) {
      timespec wait{std::max<std::int64_t>(1, renewalTime(*statement) - secondsNow()), 0};
      signal = sigtimedwait(&signals, nullptr, &wait);
      if (signal < 0 && errno == EAGAIN) {
        // The same release, signed anew: its files are not read again.
        std::optional<norra::server::ReleaseStatement> renewed = norra::server::signStatement(
            statement->body, statement->fixedSerial, *key, secondsNow(), arguments->statementDays,
            &*statement, error);
        if (!renewed) {
          std::cerr << "norra-update-server: cannot sign the statement anew: " << error
                    << std::endl;
          continue;
        }
        statement = renewed;
        server.renewStatement(std::move(*renewed));
        std::cout << "signed the release statement anew, serial " << statement->serial << std::endl;
        continue;
      }
      if (signal < 0) continue;  // interrupted
    } else if (sigwait(&signals, &signal) != 0) {
      break;
    }
    if (signal != SIGHUP) break;
    // A release that does not load leaves the one being served in place.
    std::optional<norra::server::Release> next =
        norra::server::loadRelease(arguments->release, error, digests);
    std::optional<norra::server::ReleaseStatement> nextStatement;
    if (next && key) {
      nextStatement = norra::server::makeStatement(*next, *key, secondsNow(),
                                                   arguments->statementDays, &*statement, error);
      if (!nextStatement) next.reset();
    }
    if (!next) {
      std::cerr << "norra-update-server: reload refused, still serving the previous release: "
                << error << std::endl;
      continue;
    }
    if (nextStatement) statement = nextStatement;
    server.reload(std::move(*next), std::move(nextStatement));
    std::cout << "reloaded " << arguments->release;
    if (statement) std::cout << ", release statement serial " << statement->serial;
    std::cout << std::endl;
  }
  server.stop();
  return 0;
}
