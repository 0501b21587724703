#include "update_server.h"

#include <fcntl.h>
#include <microhttpd.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "byte_range.h"
#include "protocol/path_mapping.h"
#include "protocol/scramble.h"
#include "protocol/server_addresses.h"
#include "release_answers.h"
#include "request_deadlines.h"

namespace norra::server {

namespace {

// The marker a request's state takes once it has been answered; the library
// may still call with body bytes, which are read and dropped.
char answeredMarker;
// The marker of a request whose headers are in and which is answered next.
char headersMarker;

// A text answer; its bytes are copied, so the response may outlive them.
MHD_Response* textResponse(std::string_view bytes) {
  MHD_Response* response = MHD_create_response_from_buffer(
      bytes.size(), const_cast<char*>(bytes.data()), MHD_RESPMEM_MUST_COPY);
  MHD_add_response_header(response, "Content-Type", "text/plain");
  return response;
}

std::string byteRange(std::uint64_t first, std::uint64_t last, std::uint64_t size) {
  return "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size);
}

unsigned queue(MHD_Connection* connection, unsigned status, MHD_Response* response) {
  MHD_queue_response(connection, status, response);
  MHD_destroy_response(response);  // the queue holds it now
  return status;
}

unsigned queueEmpty(MHD_Connection* connection, unsigned status) {
  return queue(connection, status,
               MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT));
}

unsigned queueUnsatisfiable(MHD_Connection* connection, std::uint64_t size, bool file) {
  MHD_Response* response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
  if (file) MHD_add_response_header(response, "Accept-Ranges", "bytes");
  MHD_add_response_header(response, "Content-Range", ("bytes */" + std::to_string(size)).c_str());
  return queue(connection, MHD_HTTP_RANGE_NOT_SATISFIABLE, response);
}

const char* rangeHeader(MHD_Connection* connection) {
  const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Range");
  return value ? value : "";
}

// An answer held in memory (a list, the version file, a hand-over), with the
// range the request asks for. `whole` is its prepared response, if any.
unsigned queueText(MHD_Connection* connection, const std::string& body, MHD_Response* whole) {
  RangeDecision range = decideRange(rangeHeader(connection), body.size());
  if (range.kind == RangeDecision::Kind::Unsatisfiable)
    return queueUnsatisfiable(connection, body.size(), false);
  if (range.kind == RangeDecision::Kind::Whole) {
    if (whole) {
      MHD_queue_response(connection, MHD_HTTP_OK, whole);
      return MHD_HTTP_OK;
    }
    return queue(connection, MHD_HTTP_OK, textResponse(body));
  }
  MHD_Response* response =
      textResponse(std::string_view(body).substr(range.first, range.last - range.first + 1));
  MHD_add_response_header(response, "Content-Range",
                          byteRange(range.first, range.last, body.size()).c_str());
  return queue(connection, MHD_HTTP_PARTIAL_CONTENT, response);
}

// The whole-file answers of a release's files, made when the release is
// loaded and queued to every request for the whole file: the file stays
// open, so a request costs no open, stat or close, the kernel sends the bytes
// (sendfile, each connection at its own offset), and until the next reload
// the server sends the very files whose digests its lists carry, even when
// they are replaced on disk. At most kMaxOpen files are kept open, so that a
// release of many thousands of files leaves descriptors for the connections;
// the others (and empty files) are opened per request. Immutable once made:
// serving threads only read it.
class OpenFiles {
 public:
  struct Whole {
    MHD_Response* response = nullptr;
    std::uint64_t size = 0;
  };

  explicit OpenFiles(const std::vector<const ServedFile*>& files) : wholes_(files.size()) {
    for (std::size_t i = 0; i < files.size() && i < kMaxOpen; ++i) wholes_[i] = open(*files[i]);
  }
  ~OpenFiles() {
    // A response still being sent lives on until its last connection is
    // done; its descriptor is closed then.
    for (const Whole& whole : wholes_) {
      if (whole.response) MHD_destroy_response(whole.response);
    }
  }
  OpenFiles(const OpenFiles&) = delete;
  OpenFiles& operator=(const OpenFiles&) = delete;

  /// The whole-file answer of `file`, or null when it is not held open.
  const Whole* whole(const ServedFile& file) const {
    if (file.index >= wholes_.size() || !wholes_[file.index].response) return nullptr;
    return &wholes_[file.index];
  }

 private:
  static constexpr std::size_t kMaxOpen = 1024;

  static Whole open(const ServedFile& file) {
    int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    MHD_Response* response = nullptr;
    if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
      response = MHD_create_response_from_fd64(static_cast<std::uint64_t>(info.st_size), fd);
    if (!response) {
      if (fd >= 0) ::close(fd);
      return {};
    }
    MHD_add_response_header(response, "Accept-Ranges", "bytes");
    MHD_add_response_header(response, "Content-Type", "application/octet-stream");
    return {response, static_cast<std::uint64_t>(info.st_size)};
  }

  std::vector<Whole> wholes_;  // by file number
};

// One file of the release with the range the request asks for; the kernel
// sends its bytes (sendfile), the descriptor is closed with the response.
unsigned queueFile(MHD_Connection* connection, const ServedFile& file, const OpenFiles& open) {
  if (const OpenFiles::Whole* whole = open.whole(file)) {
    if (decideRange(rangeHeader(connection), whole->size).kind == RangeDecision::Kind::Whole) {
      MHD_queue_response(connection, MHD_HTTP_OK, whole->response);
      return MHD_HTTP_OK;
    }
  }
  int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (fd >= 0) ::close(fd);
    return queueEmpty(connection, MHD_HTTP_NOT_FOUND);
  }
  auto size = static_cast<std::uint64_t>(info.st_size);
  RangeDecision range = decideRange(rangeHeader(connection), size);
  if (range.kind == RangeDecision::Kind::Unsatisfiable) {
    ::close(fd);
    return queueUnsatisfiable(connection, size, true);
  }
  std::uint64_t length = size == 0 ? 0 : range.last - range.first + 1;
  MHD_Response* response;
  if (length == 0) {
    ::close(fd);
    response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
  } else {
    response = MHD_create_response_from_fd_at_offset64(length, fd, range.first);
  }
  if (!response) {
    ::close(fd);
    return queueEmpty(connection, MHD_HTTP_INTERNAL_SERVER_ERROR);
  }
  MHD_add_response_header(response, "Accept-Ranges", "bytes");
  MHD_add_response_header(response, "Content-Type", "application/octet-stream");
  if (range.kind == RangeDecision::Kind::Partial) {
    MHD_add_response_header(response, "Content-Range",
                            byteRange(range.first, range.last, size).c_str());
    return queue(connection, MHD_HTTP_PARTIAL_CONTENT, response);
  }
  return queue(connection, MHD_HTTP_OK, response);
}

QueryParams queryOf(MHD_Connection* connection) {
  QueryParams query;
  MHD_get_connection_values(
      connection, MHD_GET_ARGUMENT_KIND,
      [](void* into, MHD_ValueKind, const char* name, const char* value) {
        // The first of a repeated name wins.
        static_cast<QueryParams*>(into)->emplace(name, value ? value : "");
        return MHD_YES;
      },
      &query);
  return query;
}

// The listening socket, bound here rather than by the library so that the
// port is known (and the answers made with it) before the first request.
int listenOn(const std::string& host, int port, int& boundPort) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo* address = found; address && fd < 0; address = address->ai_next) {
    fd = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
    if (fd < 0) continue;
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // A deep queue: a release day brings many connections at once.
    if (::bind(fd, address->ai_addr, address->ai_addrlen) != 0 || ::listen(fd, 4096) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) return -1;
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
  boundPort = bound.ss_family == AF_INET6
                  ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                  : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  return fd;
}

}  // namespace

// One release as it is served: its answers, and for each body a response
// made once and queued to every request that takes it whole (the library
// counts its users, so one response serves any number of connections).
struct UpdateServer::Generation {
  explicit Generation(ReleaseAnswers made) : answers(std::move(made)), files(answers.files()) {
    for (const std::string* body : answers.bodies()) whole[body] = textResponse(*body);
  }
  ~Generation() {
    // Responses still queued live on until their last connection is done:
    // their bytes are copies, owned by the library.
    for (const auto& [body, response] : whole) MHD_destroy_response(response);
  }
  Generation(const Generation&) = delete;
  Generation& operator=(const Generation&) = delete;

  ReleaseAnswers answers;
  std::unordered_map<const std::string*, MHD_Response*> whole;
  OpenFiles files;
};

// The signed release statement and its signature, each with a response made
// once, like the lists'.
struct UpdateServer::StatementAnswers {
  explicit StatementAnswers(ReleaseStatement made)
      : statement(std::move(made)),
        text(textResponse(statement.text)),
        signature(textResponse(statement.signature)) {}
  ~StatementAnswers() {
    MHD_destroy_response(text);
    MHD_destroy_response(signature);
  }
  StatementAnswers(const StatementAnswers&) = delete;
  StatementAnswers& operator=(const StatementAnswers&) = delete;

  ReleaseStatement statement;
  MHD_Response* text;
  MHD_Response* signature;
};

// The library's callbacks, which reach the server's private parts.
struct ServingCallbacks {
  static MHD_Result onRequest(void* self, MHD_Connection* connection, const char* url,
                              const char* method, const char*, const char*, std::size_t* uploadSize,
                              void** state) {
    auto* server = static_cast<UpdateServer*>(self);
    if (*state == &answeredMarker) {
      *uploadSize = 0;  // a body after the answer: read and dropped
      return MHD_YES;
    }
    if (*state == nullptr) {
      // The headers are in. The library keeps a connection open only when
      // the answer is queued after the whole request has been read, so a
      // request without a body is answered on the next call. One with a
      // body is answered now, and its connection closed after the answer:
      // nothing here takes a body, and none is read into memory.
      server->deadlines_->arrived(connectionDeadline(connection));
      bool hasBody = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Length") ||
                     MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Transfer-Encoding");
      if (!hasBody) {
        *state = &headersMarker;
        return MHD_YES;
      }
    }
    unsigned status = server->answer(connection, method, url);
    *state = &answeredMarker;
    *uploadSize = 0;
    if (server->options_.logRequests) std::cerr << status << " " << method << " " << url << '\n';
    return MHD_YES;
  }

  static void onConnection(void* self, MHD_Connection* connection, void** socketState,
                           MHD_ConnectionNotificationCode event) {
    auto* server = static_cast<UpdateServer*>(self);
    if (event == MHD_CONNECTION_NOTIFY_STARTED) {
      const MHD_ConnectionInfo* info =
          MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
      if (info) *socketState = server->deadlines_->opened(info->connect_fd);
    } else {
      server->deadlines_->closed(static_cast<RequestDeadlines::Connection*>(*socketState));
      *socketState = nullptr;
    }
  }

  static void onCompleted(void* self, MHD_Connection* connection, void**,
                          MHD_RequestTerminationCode) {
    static_cast<UpdateServer*>(self)->deadlines_->answered(connectionDeadline(connection));
  }

  static RequestDeadlines::Connection* connectionDeadline(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<RequestDeadlines::Connection*>(info->socket_context) : nullptr;
  }
};

UpdateServer::UpdateServer(Release release, ServerOptions options,
                           std::optional<ReleaseStatement> statement)
    : options_(std::move(options)), pending_(std::move(release)) {
  if (statement) statement_ = std::make_shared<const StatementAnswers>(std::move(*statement));
}

UpdateServer::~UpdateServer() { stop(); }

std::shared_ptr<const UpdateServer::Generation> UpdateServer::current() {
  std::lock_guard<std::mutex> lock(generationMutex_);
  return generation_;
}

std::shared_ptr<const UpdateServer::StatementAnswers> UpdateServer::currentStatement() {
  std::lock_guard<std::mutex> lock(generationMutex_);
  return statement_;
}

void UpdateServer::reload(Release release, std::optional<ReleaseStatement> statement) {
  std::shared_ptr<const StatementAnswers> nextStatement;
  if (statement) nextStatement = std::make_shared<const StatementAnswers>(std::move(*statement));
  if (!daemon_ && !generation_) {
    // Not serving yet: the answers are made at start(), with the root.
    pending_ = std::move(release);
    statement_ = std::move(nextStatement);
    return;
  }
  auto next = std::make_shared<const Generation>(ReleaseAnswers(std::move(release), root_));
  // One lock for both: no request sees the new lists with the old statement.
  std::lock_guard<std::mutex> lock(generationMutex_);
  generation_ = std::move(next);
  statement_ = std::move(nextStatement);
}

void UpdateServer::renewStatement(ReleaseStatement statement) {
  auto next = std::make_shared<const StatementAnswers>(std::move(statement));
  std::lock_guard<std::mutex> lock(generationMutex_);
  statement_ = std::move(next);
}

std::string UpdateServer::handOver(const std::string& scrambledAnswer) {
  // Each hand-over answers with the address of the next, the last one with
  // the real answer.
  std::string body = scrambledAnswer;
  for (int hop = 0; hop < options_.redirectHops; ++hop) {
    std::lock_guard<std::mutex> lock(handOverMutex_);
    // A bounded store: old hand-overs are forgotten first.
    if (handOvers_.size() >= 4096) handOvers_.erase(handOvers_.begin());
    std::string path = "/answers/h" + std::to_string(nextHandOver_++);
    handOvers_[path] = body;
    body = protocol::scrambleBytes(root_ + path.substr(1));
  }
  return body;
}

std::optional<std::string> UpdateServer::storedHandOver(const std::string& path) {
  std::lock_guard<std::mutex> lock(handOverMutex_);
  auto it = handOvers_.find(path);
  if (it == handOvers_.end()) return std::nullopt;
  return it->second;
}

unsigned UpdateServer::answer(MHD_Connection* connection, const char* method, const char* path) {
  // Only GET and HEAD are served (the library leaves out the body of a HEAD
  // answer); any other method gets 404, as an unknown path does.
  if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0)
    return queueEmpty(connection, MHD_HTTP_NOT_FOUND);
  std::shared_ptr<const Generation> generation = current();
  std::string_view target = path;
  if (target == kStatementPath || target == kStatementSignaturePath) {
    // Without a statement these paths are looked up like any other, as they
    // were before there were statements.
    if (std::shared_ptr<const StatementAnswers> statement = currentStatement()) {
      bool text = target == kStatementPath;
      return queueText(connection,
                       text ? statement->statement.text : statement->statement.signature,
                       text ? statement->text : statement->signature);
    }
  }
  if (target.rfind("/answers/", 0) == 0) {
    std::optional<std::string> body = storedHandOver(std::string(target));
    if (!body) return queueEmpty(connection, MHD_HTTP_NOT_FOUND);
    return queueText(connection, *body, nullptr);
  }
  Route route = generation->answers.route(target, queryOf(connection));
  switch (route.kind) {
    case Route::Kind::Answer:
    case Route::Kind::HandOver: {
      if (route.kind == Route::Kind::HandOver && options_.redirectHops > 0)
        return queueText(connection, handOver(route.bytes()), nullptr);
      auto whole = route.body ? generation->whole.find(route.body) : generation->whole.end();
      return queueText(connection, route.bytes(),
                       whole != generation->whole.end() ? whole->second : nullptr);
    }
    case Route::Kind::File:
      return queueFile(connection, *route.file, generation->files);
    case Route::Kind::NotFound:
      break;
  }
  return queueEmpty(connection, MHD_HTTP_NOT_FOUND);
}

int UpdateServer::start() {
  int port = 0;
  int fd = listenOn(options_.host, options_.port, port);
  if (fd < 0) return -1;
  root_ = options_.publicRoot.empty() ? "http://" + options_.host + ":" + std::to_string(port) + "/"
                                      : options_.publicRoot;
  if (root_.back() != '/') root_ += '/';
  {
    std::lock_guard<std::mutex> lock(generationMutex_);
    generation_ = std::make_shared<const Generation>(ReleaseAnswers(std::move(*pending_), root_));
  }
  pending_.reset();
  deadlines_ = std::make_unique<RequestDeadlines>(options_.requestDeadline);

  unsigned threads = options_.workerThreads > 0 ? static_cast<unsigned>(options_.workerThreads)
                                                : std::max(1u, std::thread::hardware_concurrency());
  daemon_ = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_TURBO |
                                 (options_.logRequests ? MHD_USE_ERROR_LOG : 0),
                             0, nullptr, nullptr, &ServingCallbacks::onRequest, this,  //
                             MHD_OPTION_LISTEN_SOCKET, fd,                             //
                             MHD_OPTION_THREAD_POOL_SIZE, threads > 1 ? threads : 0u,  //
                             MHD_OPTION_CONNECTION_LIMIT, options_.maxConnections,     //
                             MHD_OPTION_CONNECTION_MEMORY_LIMIT, options_.connectionMemory,
                             MHD_OPTION_CONNECTION_TIMEOUT,
                             static_cast<unsigned>(options_.idleTimeout.count()),
                             MHD_OPTION_NOTIFY_CONNECTION, &ServingCallbacks::onConnection, this,
                             MHD_OPTION_NOTIFY_COMPLETED, &ServingCallbacks::onCompleted, this,  //
                             MHD_OPTION_END);
  if (!daemon_) {
    ::close(fd);
    return -1;
  }
  return port;
}

void UpdateServer::stop() {
  // The library closes every connection and the listening socket, and joins
  // its threads; the deadlines' watcher goes after it.
  if (daemon_) MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
  deadlines_.reset();
}

}  // namespace norra::server
