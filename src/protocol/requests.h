#pragma once
// The four questions the updater asks the update server, and the hand-over
// of their answers to the user-interface thread.
//
// Each request is one GET whose query values are scrambled (encodeParameter),
// escaped, and signed with "jm", the digest of the unescaped scrambled
// values. Answers come back scrambled and are unscrambled in 10,000-byte
// blocks. A file-list or library-list answer that begins with "http://" is
// the address of the real answer, fetched once more (only once).
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/http_fetch.h"
#include "protocol/answer.h"
#include "protocol/server_addresses.h"

namespace norra::protocol {

/// The numbers sent with the site-list and category-list requests. The
/// server may keep several lists; these are the ones this updater asks for.
inline constexpr int kSiteListId = 1;
inline constexpr int kCategoryListId = 1;

/// The value the category-list request sends as "work", and the library-list
/// request as "biaoshi".
inline constexpr std::string_view kCategoryWork = "kehuduan";
inline constexpr std::string_view kLibraryMark = "nuolayu";

/// Request URLs, built exactly as the server checks them.
std::string siteListUrl(const ServerAddresses& addresses, int siteListId);
std::string categoryListUrl(const ServerAddresses& addresses, int categoryListId);
std::string fileListUrl(const ServerAddresses& addresses, int categoryId);
std::string libraryListUrl(const ServerAddresses& addresses);

/// A pause of the request worker. Real runs sleep; tests record.
using Pause = std::function<void(std::chrono::milliseconds)>;
void sleepPause(std::chrono::milliseconds duration);

/// Unscrambles an answer body in blocks of 10,000 bytes, one after another,
/// each on a short-lived thread, with a 1 ms pause before each block so a
/// large answer never hogs the machine. Stops taking blocks once
/// `exitRequested` is set (the answer then holds the blocks done so far).
/// The text ends at the first NUL byte.
std::string descrambleAnswer(std::string_view body, const std::atomic<bool>& exitRequested,
                             const Pause& pause = sleepPause);

/// The four kinds of request.
enum class RequestKind { SiteList, CategoryList, FileList, LibraryList };

/// Runs one request at a time on a worker thread and hands its answer over.
///
/// Threads: start() and answer() are called from the user-interface thread
/// only; the worker writes LastAnswer, then sets NetworkIdle to 1 with
/// release order; the user-interface thread reads LastAnswer only after it
/// has seen 1 with acquire order. The worker is joined by the next start()
/// and by the destructor, so no thread outlives the channel.
class RequestChannel {
 public:
  /// `fetcher` and `exitRequested` are borrowed and must outlive the channel.
  /// Whether the channel counts as idle before its first request: the
  /// updater's start-up counts as busy until its first fetch has finished.
  enum class InitiallyIdle { Yes, No };

  RequestChannel(platform::HttpFetcher& fetcher, ServerAddresses addresses,
                 const std::atomic<bool>& exitRequested, Pause pause = sleepPause,
                 InitiallyIdle initially = InitiallyIdle::Yes);
  ~RequestChannel();
  RequestChannel(const RequestChannel&) = delete;
  RequestChannel& operator=(const RequestChannel&) = delete;

  /// Sets NetworkIdle to 0 and starts the request on a worker thread.
  /// `categoryId` is used by FileList only.
  void start(RequestKind kind, int categoryId = 0);

  /// True when no request runs (the flag the exit confirmation reads).
  bool networkIdle() const { return networkIdle_.load(std::memory_order_acquire) == 1; }

  /// Calls `pumpEvents` until the running request has finished, then returns
  /// a copy of its answer. `pumpEvents` should process pending window events
  /// and block briefly so the wait does not spin a core.
  std::string waitForAnswer(const std::function<void()>& pumpEvents);

  /// The last finished request's answer. Only meaningful while networkIdle().
  std::string lastAnswer() const;

  /// The answer waitForAnswer returned, split into its records on the
  /// worker, so that a list of a hundred thousand files costs the window
  /// nothing. Moved out: the second call for one answer gives an empty set.
  ServerRecordSet takeRecords();

  const ServerAddresses& addresses() const { return addresses_; }

 private:
  void run(RequestKind kind, int categoryId);
  void joinWorker();

  platform::HttpFetcher& fetcher_;
  ServerAddresses addresses_;
  const std::atomic<bool>& exitRequested_;
  Pause pause_;
  std::string lastAnswer_;  // written by the worker before NetworkIdle becomes 1
  ServerRecordSet lastRecords_;  // lastAnswer_ split, likewise
  std::atomic<int> networkIdle_;
  std::thread worker_;
};

}  // namespace norra::protocol
