/*
 * Builds the four server request URLs and runs each request on a worker thread, handing the
 * unscrambled answer to the user-interface thread. Each URL builder scrambles its values with
 * encodeParameter, escapes them via queryPair and appends "jm", the digest of the scrambled
 * values. RequestChannel::start joins the previous worker, clears networkIdle_ and launches run.
 * run fetches, unscrambles, follows at most one redirect for the file and library lists, and
 * stores the answer and records before setting networkIdle_. The user-interface thread reads
 * lastAnswer_ or takes the records only after seeing that flag.
 */
#include "protocol/requests.h"

#include <algorithm>
#include <vector>

#include "protocol/scramble.h"

namespace norra::protocol {
namespace {

constexpr std::size_t kBlockBytes = 10000;
constexpr std::chrono::milliseconds kBlockPause{1};
constexpr std::chrono::milliseconds kRequestPause{30};

// "name=" + escaped scrambled value; the scrambled value itself is what the
// digest covers.
std::string queryPair(std::string_view name, const std::string& encoded) {
  return std::string(name) + "=" + escapeParameter(encoded);
}

// Only the scheme at the very start counts; an answer shorter than seven bytes never matches.
bool isRedirectAnswer(std::string_view answer) { return answer.substr(0, 7) == "http://"; }

}  // namespace

void sleepPause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

std::string siteListUrl(const ServerAddresses& addresses, int siteListId) {
  std::string id = encodeParameter(std::to_string(siteListId));
  // The digest covers the scrambled id before escaping, the same bytes queryPair then escapes.
  return addresses.siteList + "?" + queryPair("id", id) + "&jm=" + parameterDigest(id);
}

std::string categoryListUrl(const ServerAddresses& addresses, int categoryListId) {
  std::string id = encodeParameter(std::to_string(categoryListId));
  std::string work = encodeParameter(kCategoryWork);
  // With two values, the digest covers the scrambled id and work concatenated in that order.
  return addresses.categoryList + "?" + queryPair("id", id) + "&" + queryPair("work", work) +
         "&jm=" + parameterDigest(id + work);
}

std::string fileListUrl(const ServerAddresses& addresses, int categoryId) {
  std::string id = encodeParameter(std::to_string(categoryId));
  return addresses.fileList + "?" + queryPair("sortid", id) + "&jm=" + parameterDigest(id);
}

std::string libraryListUrl(const ServerAddresses& addresses) {
  std::string mark = encodeParameter(kLibraryMark);
  return addresses.libraryList + "?" + queryPair("biaoshi", mark) + "&jm=" + parameterDigest(mark);
}

std::string descrambleAnswer(std::string_view body, const std::atomic<bool>& exitRequested,
                             const Pause& pause) {
  struct Piece {
    std::size_t start;
    std::string bytes;
  };
  std::vector<Piece> pieces;
  // A 25,000-byte body gives blocks at 0, 10,000 and 20,000, the last one 5,000 bytes long, with a
  // 1 ms pause before each.
  for (std::size_t start = 0; start < body.size(); start += kBlockBytes) {
    pause(kBlockPause);
    // Each block on its own short-lived thread, awaited before the next, so
    // at most one runs at a time.
    std::thread block([&pieces, &body, start] {
      // The captured references stay valid because join returns before the loop moves on.
      pieces.push_back({start, scrambleBytes(body.substr(start, kBlockBytes))});
    });
    block.join();
    // Checked after each finished block, so an exit request keeps the blocks done and skips the
    // rest.
    if (exitRequested.load(std::memory_order_relaxed)) break;
  }
  // Orders the pieces by offset before joining them, so the text follows the body's order.
  std::sort(pieces.begin(), pieces.end(),
            [](const Piece& a, const Piece& b) { return a.start < b.start; });
  std::string text;
  text.reserve(body.size());
  for (const Piece& piece : pieces) text += piece.bytes;
  // Everything from the first NUL on is dropped, including bytes from later blocks.
  std::size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

RequestChannel::RequestChannel(platform::HttpFetcher& fetcher, ServerAddresses addresses,
                               const std::atomic<bool>& exitRequested, Pause pause,
                               InitiallyIdle initially)
    : fetcher_(fetcher),
      addresses_(std::move(addresses)),
      exitRequested_(exitRequested),
      pause_(std::move(pause)),
      networkIdle_(initially == InitiallyIdle::Yes ? 1 : 0) {}

// Joining here stops the worker from touching members after the channel is gone.
RequestChannel::~RequestChannel() { joinWorker(); }

void RequestChannel::joinWorker() {
  if (worker_.joinable()) worker_.join();
}

void RequestChannel::start(RequestKind kind, int categoryId) {
  joinWorker();  // The previous request has set NetworkIdle; this returns at once.
  // Cleared before the thread starts, so networkIdle() reports busy from the moment start returns.
  networkIdle_.store(0, std::memory_order_release);
  worker_ = std::thread([this, kind, categoryId] { run(kind, categoryId); });
}

void RequestChannel::run(RequestKind kind, int categoryId) {
  std::string url;
  // Site and category lists pause 30 ms and never follow a redirect; the file list pauses before
  // both fetches; the library list fetches at once and follows a redirect without a pause.
  bool pauseFirst = true;
  bool followRedirect = false;
  bool pauseBeforeRedirect = false;
  switch (kind) {
    case RequestKind::SiteList:
      url = siteListUrl(addresses_, kSiteListId);
      break;
    case RequestKind::CategoryList:
      url = categoryListUrl(addresses_, kCategoryListId);
      break;
    case RequestKind::FileList:
      url = fileListUrl(addresses_, categoryId);
      followRedirect = pauseBeforeRedirect = true;
      break;
    case RequestKind::LibraryList:
      url = libraryListUrl(addresses_);
      pauseFirst = false;
      followRedirect = true;
      break;
  }
  if (pauseFirst) pause_(kRequestPause);
  std::string answer = descrambleAnswer(fetcher_.fetch(url), exitRequested_, pause_);
  if (followRedirect && isRedirectAnswer(answer)) {
    if (pauseBeforeRedirect) pause_(kRequestPause);
    // The redirected answer is not tested again, so at most one redirect is followed.
    answer = descrambleAnswer(fetcher_.fetch(answer), exitRequested_, pause_);
  }
  // Splitting here keeps that work on the worker. Both members are written before the release
  // store below, which publishes them to a reader that sees 1 through the acquire load.
  lastRecords_ = splitAnswer(answer);
  lastAnswer_ = std::move(answer);
  networkIdle_.store(1, std::memory_order_release);
}

std::string RequestChannel::waitForAnswer(const std::function<void()>& pumpEvents) {
  while (!networkIdle()) pumpEvents();
  return lastAnswer_;
}

std::string RequestChannel::lastAnswer() const { return lastAnswer_; }

// Moving the set out hands it over without copying a list that may be large.
ServerRecordSet RequestChannel::takeRecords() { return std::move(lastRecords_); }

}  // namespace norra::protocol
