#pragma once
// The reference update server: answers the four list requests of the
// updater (scrambled, signed queries checked), serves the updater's version
// file, and serves the release's files over HTTP/1.1 with byte ranges.
//
// It is event-driven: a few serving threads (one per core by default) each
// wait on many connections at once, so slow or idle clients cost a little
// memory each, never a thread. Every connection has a fixed memory budget for
// its request, every request a deadline to arrive whole, and the number of
// connections is capped: the server's memory stays bounded whatever clients
// send (see ServerOptions). Answers are computed once per release and files
// are sent by the kernel (sendfile).
//
// With a release statement (release_statement.h) it also serves
// /norra-release.txt and /norra-release.txt.sig; without one both are 404.
//
// Threads: start(), reload(), renewStatement() and stop() may be called from
// any one thread; the serving threads are the library's. stop() returns once
// serving has ended and every thread is joined; the destructor stops too.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "release.h"
#include "release_statement.h"

struct MHD_Daemon;
struct MHD_Connection;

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
  /// Serving threads; 0: one per core.
  int workerThreads = 0;
  /// Connections held at once; more are refused at accept. With the memory
  /// budget below this bounds the request memory: 12,000 x 16 KiB (188 MiB)
  /// however hostile the clients are.
  unsigned maxConnections = 12000;
  /// The memory a connection may use for its request line and headers; a
  /// request that needs more is answered 431 or 414 and closed.
  std::size_t connectionMemory = 16 * 1024;
  /// A request must arrive whole within this time of the connection's
  /// opening or of the previous answer's end, or the connection is cut.
  std::chrono::milliseconds requestDeadline{30000};
  /// A connection on which nothing moves for this long is closed (a stalled
  /// download, say).
  std::chrono::seconds idleTimeout{60};
  bool logRequests = false;
};

class RequestDeadlines;

class UpdateServer {
 public:
  /// `statement`: the signed statement of `release`, when there is one.
  UpdateServer(Release release, ServerOptions options,
               std::optional<ReleaseStatement> statement = std::nullopt);
  ~UpdateServer();
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  /// Binds and starts serving in the background; returns the bound port, or
  /// -1 when the address cannot be bound or serving cannot start.
  int start();
  /// Serves `release` and its `statement` from now on, both switched at
  /// once. Requests being answered finish with the release they started
  /// with; no connection is dropped. Before start(), it replaces the release
  /// given to the constructor.
  void reload(Release release, std::optional<ReleaseStatement> statement = std::nullopt);
  /// Serves `statement` from now on in place of the one served, leaving the
  /// release (its answers and its open files) as it is: a statement of the
  /// same release signed anew before it expires.
  void renewStatement(ReleaseStatement statement);
  /// Ends serving and joins the serving threads.
  void stop();
  /// The root address as answers show it, ending in "/".
  const std::string& root() const { return root_; }

 private:
  struct Generation;
  struct StatementAnswers;
  friend struct ServingCallbacks;  // the library's callbacks, in the source
  /// Queues the answer to one request; returns its status.
  unsigned answer(MHD_Connection* connection, const char* method, const char* path);
  std::string handOver(const std::string& scrambledAnswer);
  std::optional<std::string> storedHandOver(const std::string& path);
  std::shared_ptr<const Generation> current();
  std::shared_ptr<const StatementAnswers> currentStatement();

  ServerOptions options_;
  std::optional<Release> pending_;  // the release given before start()
  std::string root_;
  std::unique_ptr<RequestDeadlines> deadlines_;
  MHD_Daemon* daemon_ = nullptr;
  // Shared: each request holds the release it started with, so a reload
  // frees the old one only when its last request has been answered.
  std::mutex generationMutex_;
  std::shared_ptr<const Generation> generation_;
  std::shared_ptr<const StatementAnswers> statement_;  // null: none served
  std::mutex handOverMutex_;
  std::map<std::string, std::string> handOvers_;  // path -> scrambled body
  std::uint64_t nextHandOver_ = 0;
};

}  // namespace norra::server
