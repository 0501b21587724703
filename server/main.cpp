// norra-update-server: serves a release folder to Norra updaters.
//   norra-update-server --release DIR [--port PORT] [--host ADDRESS]
//                       [--public-root URL] [--redirect-lists N] [--log]
//   norra-update-server --release DIR --export OUT --public-root URL
// It prints "listening on URL" once it serves and stops on SIGINT or SIGTERM.
#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "update_server.h"

namespace {

constexpr std::string_view kUsage =
    "usage: norra-update-server --release DIR [--port PORT] [--host ADDRESS]\n"
    "                           [--public-root URL] [--redirect-lists N] [--log]\n"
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
    } else if (arg == "--export" && hasValue) {
      arguments.exportTo = argv[++i];
    } else if (arg == "--log") {
      arguments.options.logRequests = true;
    } else {
      return std::nullopt;
    }
  }
  if (arguments.release.empty() || arguments.options.port < 0 ||
      arguments.options.redirectHops < 0 ||
      (!arguments.exportTo.empty() && arguments.options.publicRoot.empty())) {
    return std::nullopt;
  }
  return arguments;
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

  // The stop signals are taken by sigwait below, not by a handler: they are
  // blocked before any thread starts, so every thread inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  norra::server::UpdateServer server(std::move(*release), arguments->options);
  int port = server.start();
  if (port < 0) {
    std::cerr << "norra-update-server: cannot listen on " << arguments->options.host << ":"
              << arguments->options.port << '\n';
    return 1;
  }
  std::cout << "listening on http://" << arguments->options.host << ":" << port << "/" << std::endl;
  int signal = 0;
  sigwait(&stopSignals, &signal);
  server.stop();
  return 0;
}
