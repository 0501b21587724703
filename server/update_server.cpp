#include "update_server.h"

#include <httplib.h>

#include <fstream>
#include <iostream>

#include "answers.h"
#include "byte_range.h"
#include "platform/text_encoding.h"
#include "protocol/path_mapping.h"
#include "protocol/requests.h"
#include "protocol/scramble.h"
#include "protocol/server_addresses.h"

namespace norra::server {
namespace {

// The request paths are those of the updater's compiled addresses, below the
// root of the server in use.
std::string pathOf(const std::string& address) { return address.empty() ? "/" : address; }

QueryParams paramsOf(const httplib::Request& request) {
  QueryParams query;
  for (const auto& [name, value] : request.params) query.emplace(name, value);  // first one wins
  return query;
}

// Every answer goes out through answerContent() or serveFile(), so that the
// Range header of every request is decided by decideRange() alone. The
// library would apply the header once more on top of ours, and mishandles
// ranges past the end: its own list of ranges is dropped.
void dropLibraryRanges(const httplib::Request& request) {
  const_cast<httplib::Request&>(request).ranges.clear();
}

// An answer held in memory (a list, the version file, a hand-over), with the
// range the request asks for.
void answerContent(const httplib::Request& request, httplib::Response& response,
                   const std::string& body, const char* contentType) {
  dropLibraryRanges(request);
  RangeDecision range = decideRange(request.get_header_value("Range"), body.size());
  if (range.kind == RangeDecision::Kind::Unsatisfiable) {
    response.status = 416;
    response.set_header("Content-Range", "bytes */" + std::to_string(body.size()));
    return;
  }
  if (range.kind == RangeDecision::Kind::Whole) return response.set_content(body, contentType);
  response.status = 206;
  response.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                           std::to_string(range.last) + "/" +
                                           std::to_string(body.size()));
  response.set_content(body.substr(range.first, range.last - range.first + 1), contentType);
}

void answerScrambled(const httplib::Request& request, httplib::Response& response,
                     const std::string& text) {
  answerContent(request, response, protocol::scrambleBytes(text), "text/plain");
}

// Serves one file of the release with the range the request asks for.
void serveFile(const Release& release, const httplib::Request& request,
               httplib::Response& response) {
  std::string relative = request.path.substr(1);  // without the leading "/"
  // The path is decoded already: "%2e%2e" arrives as "..". Only the files
  // the release publishes are served, nothing else of its folder.
  // Updaters ask in GBK, the release folder's names are UTF-8; a path that
  // is not found that way is tried as sent (UTF-8 from a browser or curl).
  std::error_code error;
  std::filesystem::path root = std::filesystem::canonical(release.folder, error);
  std::filesystem::path file;
  for (const std::string& name : {platform::gbkToUtf8(relative), relative}) {
    if (release.served.count(name) == 0) continue;
    std::error_code missing;
    std::filesystem::path candidate = std::filesystem::canonical(root / name, missing);
    // canonical() resolves links too: what it names must still lie inside.
    if (!missing && candidate.string().rfind(root.string() + "/", 0) == 0 &&
        std::filesystem::is_regular_file(candidate, missing)) {
      file = candidate;
      break;
    }
  }
  if (error || file.empty()) {
    response.status = 404;
    return;
  }
  auto stream = std::make_shared<std::ifstream>(file, std::ios::binary);
  std::uint64_t size = std::filesystem::file_size(file, error);
  if (!*stream || error) {
    response.status = 404;
    return;
  }
  dropLibraryRanges(request);
  RangeDecision range = decideRange(request.get_header_value("Range"), size);
  response.set_header("Accept-Ranges", "bytes");
  if (range.kind == RangeDecision::Kind::Unsatisfiable) {
    response.status = 416;
    response.set_header("Content-Range", "bytes */" + std::to_string(size));
    return;
  }
  std::uint64_t length = size == 0 ? 0 : range.last - range.first + 1;
  if (range.kind == RangeDecision::Kind::Partial) {
    response.status = 206;
    response.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                             std::to_string(range.last) + "/" +
                                             std::to_string(size));
  }
  std::uint64_t first = range.first;
  response.set_content_provider(
      static_cast<std::size_t>(length), "application/octet-stream",
      [stream, first](std::size_t offset, std::size_t wanted, httplib::DataSink& sink) {
        char buffer[64 * 1024];
        std::size_t count = wanted < sizeof buffer ? wanted : sizeof buffer;
        stream->seekg(static_cast<std::streamoff>(first + offset));
        stream->read(buffer, static_cast<std::streamsize>(count));
        std::streamsize got = stream->gcount();
        if (got <= 0) return false;
        return sink.write(buffer, static_cast<std::size_t>(got));
      });
}

bool writeBytes(const std::filesystem::path& path, const std::string& bytes, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

}  // namespace

UpdateServer::UpdateServer(Release release, ServerOptions options)
    : release_(std::move(release)),
      options_(std::move(options)),
      http_(std::make_unique<httplib::Server>()) {}

UpdateServer::~UpdateServer() { stop(); }

std::string UpdateServer::handOver(std::string answer) {
  // Each hand-over answers with the address of the next, the last one with
  // the real answer.
  std::string body = protocol::scrambleBytes(answer);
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

void UpdateServer::answer(const httplib::Request& request, httplib::Response& response) {
  // The request paths are exactly those of the updater's compiled
  // addresses; everything else is a file or a hand-over.
  static const protocol::ServerAddresses paths = protocol::serverAddressesFor("");
  const std::string& path = request.path;
  if (path == pathOf(paths.siteList)) {
    if (!checkSiteListQuery(paramsOf(request)))
      return answerScrambled(request, response, std::string(kSiteListFailure));
    return answerScrambled(request, response, siteListAnswer(release_, root_));
  }
  if (path == pathOf(paths.categoryList)) {
    if (!checkCategoryListQuery(paramsOf(request)))
      return answerScrambled(request, response, std::string(kCategoryListFailure));
    return answerScrambled(request, response, categoryListAnswer(release_));
  }
  if (path == pathOf(paths.fileList)) {
    std::optional<int> category = checkFileListQuery(paramsOf(request));
    if (!category) return answerScrambled(request, response, std::string(kFileListFailure));
    return answerContent(request, response, handOver(fileListAnswer(release_, *category)),
                         "text/plain");
  }
  if (path == pathOf(paths.libraryList)) {
    if (!checkLibraryListQuery(paramsOf(request)))
      return answerScrambled(request, response, std::string(kLibraryListFailure));
    return answerContent(request, response, handOver(libraryListAnswer(release_)), "text/plain");
  }
  if (path == "/update/update.txt" && release_.updater) {
    return answerContent(request, response, updaterVersionText(*release_.updater, root_),
                         "text/plain");
  }
  if (path.rfind("/answers/", 0) == 0) {
    std::string body;
    {
      std::lock_guard<std::mutex> lock(handOverMutex_);
      auto it = handOvers_.find(path);
      if (it != handOvers_.end()) body = it->second;
    }
    if (body.empty()) {
      response.status = 404;
      return;
    }
    return answerContent(request, response, body, "text/plain");
  }
  serveFile(release_, request, response);
}

void UpdateServer::installRoutes() {
  http_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    answer(request, response);
  });
  // The library answers 416 by itself, before any route runs, to a Range
  // value it cannot parse ("bytes=5-2", "bytes=x"). Its error handler is the
  // one place that sees that answer: it is replaced by ours, so the Range of
  // every request is decided by decideRange(), which ignores an unparsable
  // value and answers the whole file. A 416 of ours always carries
  // "Content-Range: bytes */SIZE"; one without it is the library's.
  httplib::Server::HandlerWithResponse replaceLibraryRangeRefusal =
      [this](const httplib::Request& request, httplib::Response& response) {
        if (response.status != 416 || response.has_header("Content-Range"))
          return httplib::Server::HandlerResponse::Unhandled;
        response = httplib::Response();
        // Only GET (and HEAD, answered by the same routes) is served; other
        // methods get what they get without a Range: 404.
        if (request.method == "GET" || request.method == "HEAD") {
          answer(request, response);
        } else {
          dropLibraryRanges(request);
          response.status = 404;
        }
        // A route that sets no status answers 200, as a routed request would:
        // the library's ranges are dropped, so it is never its 206.
        if (response.status == -1) response.status = 200;
        return httplib::Server::HandlerResponse::Handled;
      };
  http_->set_error_handler(std::move(replaceLibraryRangeRefusal));
  if (options_.logRequests) {
    http_->set_logger([](const httplib::Request& request, const httplib::Response& response) {
      std::cerr << response.status << " " << request.method << " " << request.target << '\n';
    });
  }
}

int UpdateServer::start() {
  int threads = options_.workerThreads;
  http_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  int port = options_.port == 0
                 ? http_->bind_to_any_port(options_.host)
                 : (http_->bind_to_port(options_.host, options_.port) ? options_.port : -1);
  if (port < 0) return -1;
  root_ = options_.publicRoot.empty() ? "http://" + options_.host + ":" + std::to_string(port) + "/"
                                      : options_.publicRoot;
  if (root_.back() != '/') root_ += '/';
  installRoutes();
  // The socket listens from the bind on, so early connections wait in its
  // queue until the serving thread accepts them.
  serving_ = std::thread([this] { http_->listen_after_bind(); });
  return port;
}

void UpdateServer::stop() {
  if (http_) http_->stop();
  if (serving_.joinable()) serving_.join();
}

bool exportStatic(const Release& release, const std::filesystem::path& out, const std::string& root,
                  std::string& error) {
  protocol::ServerAddresses paths = protocol::serverAddressesFor("");
  auto scrambled = [](const std::string& text) { return protocol::scrambleBytes(text); };
  if (!writeBytes(out / paths.siteList.substr(1), scrambled(siteListAnswer(release, root)),
                  error) ||
      !writeBytes(out / paths.categoryList.substr(1), scrambled(categoryListAnswer(release)),
                  error) ||
      !writeBytes(out / paths.libraryList.substr(1), scrambled(libraryListAnswer(release)),
                  error)) {
    return false;
  }
  // nginx sees the query value as sent: the scrambled id, URL-escaped.
  std::string map = "map $arg_sortid $norra_sortid {\n    default none;\n";
  for (const CategoryEntry& category : release.categories) {
    std::string name = "answers/filelist-" + std::to_string(category.id) + ".txt";
    if (!writeBytes(out / name, scrambled(fileListAnswer(release, category.id)), error))
      return false;
    std::string value =
        protocol::escapeParameter(protocol::encodeParameter(std::to_string(category.id)));
    map += "    \"" + value + "\" " + std::to_string(category.id) + ";\n";
  }
  map += "}\n";
  if (!writeBytes(out / "answers/filelist-none.txt", scrambled(std::string(kFileListFailure)),
                  error)) {
    return false;
  }
  if (release.updater &&
      !writeBytes(out / "update/update.txt", updaterVersionText(*release.updater, root), error)) {
    return false;
  }
  std::string conf =
      "# Include in the http block; serve the release folder and this folder.\n" + map +
      "# In the server block:\n#   location = " + paths.fileList +
      " { default_type text/plain; try_files /answers/filelist-$norra_sortid.txt =404; }\n";
  return writeBytes(out / "nginx-norra.conf", conf, error);
}

}  // namespace norra::server
