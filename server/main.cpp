// norra-update-server: serves a release folder to Norra updaters.
//   norra-update-server --release DIR [--port PORT] [--host ADDRESS]
//                       [--public-root URL] [--redirect-lists N] [--threads N]
//                       [--request-deadline SECONDS] [--log]
//   norra-update-server --release DIR --export OUT --public-root URL
// It prints "listening on URL" once it serves, reads the release folder
// again on SIGHUP (keeping every connection), and stops on SIGINT or SIGTERM.
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "update_server.h"

namespace {

constexpr std::string_view kUsage =
    "usage: norra-update-server --release DIR [--port PORT] [--host ADDRESS]\n"
    "                           [--public-root URL] [--redirect-lists N] [--threads N]\n"
    "                           [--request-deadline SECONDS] [--log]\n"
    "       norra-update-server --release DIR --export OUT --public-root URL\n";

struct Arguments {
  std::string release;
  std::string exportTo;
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
    } else if (arg == "--log") {
      arguments.options.logRequests = true;
    } else {
      return std::nullopt;
    }
  }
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

}  // namespace

int main(int argc, char** argv) {
  std::optional<Arguments> arguments = parse(argc, argv);
  if (!arguments) {
    std::cerr << kUsage;
    return 2;
  }
  std::string error;
  std::optional<norra::server::Release> release =
      norra::server::loadRelease(arguments->release, error);
  if (!release) {
    std::cerr << "norra-update-server: " << error << '\n';
    return 1;
  }
  if (!arguments->exportTo.empty()) {
    std::string root = arguments->options.publicRoot;
    if (root.back() != '/') root += '/';
    if (!norra::server::exportStatic(*release, arguments->exportTo, root, error)) {
      std::cerr << "norra-update-server: " << error << '\n';
      return 1;
    }
    std::cout << "exported answers to " << arguments->exportTo << '\n';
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

  norra::server::UpdateServer server(std::move(*release), arguments->options);
  int port = server.start();
  if (port < 0) {
    std::cerr << "norra-update-server: cannot listen on " << arguments->options.host << ":"
              << arguments->options.port << '\n';
    return 1;
  }
  std::cout << "listening on http://" << arguments->options.host << ":" << port << "/" << std::endl;
  for (int signal = 0; sigwait(&signals, &signal) == 0 && signal == SIGHUP;) {
    // A release that does not load leaves the one being served in place.
    std::optional<norra::server::Release> next =
        norra::server::loadRelease(arguments->release, error);
    if (!next) {
      std::cerr << "norra-update-server: reload refused, still serving the previous release: "
                << error << std::endl;
      continue;
    }
    server.reload(std::move(*next));
    std::cout << "reloaded " << arguments->release << std::endl;
  }
  server.stop();
  return 0;
}
