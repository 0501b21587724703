#pragma once
// The reference update server: answers the four list requests of the
// updater (scrambled, signed queries checked), serves the updater's version
// file, and serves the release's files over HTTP/1.1 with byte ranges.
//
// Threads: start() binds and serves on a pool of worker threads (enough for
// many simultaneous downloads); stop() may be called from any thread and
// returns once serving has ended. Every thread is joined by stop() or the
// destructor.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "release.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace norra::server {

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 0;  ///< 0: any free port
  /// The root address written into answers ("{root}" in site addresses, the
  /// version file's package); empty: "http://HOST:PORT/".
  std::string publicRoot;
  /// File-list and library-list answers are given as this many "http://"
  /// hand-overs before the real answer (0: answered directly).
  int redirectHops = 0;
  /// Simultaneous connections served at once.
  int workerThreads = 64;
  bool logRequests = false;
};

class UpdateServer {
 public:
  UpdateServer(Release release, ServerOptions options);
  ~UpdateServer();
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  /// Binds and starts serving in the background; returns the bound port, or
  /// -1 when the address cannot be bound.
  int start();
  /// Ends serving and joins the serving thread.
  void stop();
  /// The root address as answers show it, ending in "/".
  const std::string& root() const { return root_; }

 private:
  void installRoutes();
  /// Answers one GET or HEAD request: a list, the version file, a hand-over
  /// or a published file, each with the range the request asks for.
  void answer(const httplib::Request& request, httplib::Response& response);
  std::string handOver(std::string answer);

  Release release_;
  ServerOptions options_;
  std::string root_;
  std::unique_ptr<httplib::Server> http_;
  std::thread serving_;
  std::mutex handOverMutex_;
  std::map<std::string, std::string> handOvers_;  // path -> scrambled body
  std::uint64_t nextHandOver_ = 0;
};

/// Writes the answers of a release as files, so that an ordinary web server
/// can host it (see server/README.md): sitelist.asp, sortlist.asp,
/// liblist.asp, answers/filelist-ID.txt for every category,
/// update/update.txt, and nginx-norra.conf mapping each file-list query to
/// its answer file. `root` is the public root address, ending in "/".
/// Returns false and sets `error` when a file cannot be written.
bool exportStatic(const Release& release, const std::filesystem::path& out, const std::string& root,
                  std::string& error);

}  // namespace norra::server
