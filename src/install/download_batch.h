#pragma once
// The download batch: the chosen published files downloaded one at a time
// through the transfer engine, five connections each, every file checked
// against its published digest, with pause and continue, and a worker that
// copies files already present into the storage folder meanwhile.
//
// A service without a view: jobs in, BatchEvents out. The page that shows a
// batch turns its events into controls.
//
// Threading contract:
// - Every member is called on the user-interface thread, and every event is
//   raised there.
// - The engine raises its events on its task thread. The batch's engine
//   callback only hands them to the user-interface thread with
//   UiThread::post() and answers at once; it holds no lock. Events of a
//   transfer object that is no longer the current one are dropped there.
// - A large file's digest is computed on a thread of its own while the
//   user-interface thread pumps its events and waits for it; the digest's
//   thread posts an empty piece of work when done, so the pump wakes at once.
//   A small file's (kDigestInPlaceBytes) is computed on the user-interface
//   thread.
// - The local-copy worker runs on a thread of its own, uses only the file
//   system, and sets an atomic flag when done; the batch joins it when the
//   downloads end, on the next start, or in its destructor.
// - The destructor stops a running transfer and joins every thread; work
//   already handed over then finds the batch gone and does nothing.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "platform/md5.h"
#include "platform/ui_thread.h"
#include "protocol/published_file.h"
#include "transfer/connection_pool.h"
#include "transfer/transfer.h"

namespace norra::install {

/// One file of a batch.
struct DownloadJob {
  protocol::PublishedFile file;
  /// The folder it is written to: the storage folder at the start of the
  /// batch followed by the file's own folder, ending in "\".
  std::string folder;
  /// Where it is written: folder + the file's stored name; "" when the file
  /// cannot be downloaded (its address or digest was refused at the list).
  std::string localFile;
  /// The address as requested: "+" sent as "%2B".
  std::string requestUrl;
};

/// A file the local-copy worker copies: both full local paths.
struct LocalCopy {
  std::string source;
  std::string destination;
};

/// Why a file of the batch failed.
enum class DownloadFailure {
  Refused,         ///< its address or digest cannot be used; nothing was fetched
  StaleCopyKept,   ///< an old file at its place could not be deleted
  Transfer,        ///< the engine could not start it, or a connection failed
  DigestMismatch,  ///< the bytes that arrived are not what was published
  /// its place in the storage folder lies through a link (or junction) to
  /// somewhere else; nothing was deleted, made or written there
  ThroughLink,
  /// the site refused or sent nothing for kSiteGoneAfterMs across files:
  /// the rest of the batch is not tried
  SiteUnreachable,
};

/// How long the site may refuse or send nothing, across the batch's files,
/// before the file at work is given up (at its next retry) and the files not
/// yet tried fail at once. A short outage is ridden out; a site that has
/// gone for good, or accepts and never answers, costs about this long, not
/// every file's retries (about 100 s of refused connects, or 8 minutes of
/// time-outs, a file).
inline constexpr std::int64_t kSiteGoneAfterMs = 60000;

/// Beside a partial download, the file that lets a later batch continue it
/// from the bytes already there: the published MD5 it was fetched for (32
/// digits and a line feed), then the engine's snapshot. A file whose own
/// name ends so is no concern of it: it never has a published digest here.
inline constexpr const char* kResumeSuffix = ".resume";

/// The resume file of a job's local file.
std::string resumeFileOf(const std::string& localFile);

/// The snapshot a resume file holds for a file published with `md5`;
/// nothing when its text is not that digest, a line feed and a sound
/// snapshot of a file of `size` bytes.
std::optional<std::string> resumableSnapshot(const std::string& resumeFileBytes,
                                             const std::string& md5, long long size);

/// Files published as up to this size are digested on the user-interface
/// thread; larger ones on a thread of their own while events go on.
inline constexpr long long kDigestInPlaceBytes = 1LL << 20;

/// What a batch tells as it goes, on the user-interface thread. Jobs are
/// named by their index in the batch.
class BatchEvents {
 public:
  virtual ~BatchEvents() = default;
  /// The batch comes to this job (whatever happens to it next).
  virtual void jobReached(std::size_t job) = 0;
  /// The file was found stored already with its published digest.
  virtual void jobPresent(std::size_t job) = 0;
  /// The engine began the download.
  virtual void jobStarted(std::size_t job) = 0;
  /// Bytes received so far by the current download.
  virtual void jobProgress(std::size_t job, long long bytes) = 0;
  /// The file failed. Told once per job.
  virtual void jobFailed(std::size_t job, DownloadFailure why) = 0;
  /// The download ended, before its bytes are checked.
  virtual void jobEnded(std::size_t job) = 0;
  /// The download ended and its bytes are the published file.
  virtual void jobVerified(std::size_t job) = 0;
  /// The job is over (present, verified or failed): one step of the batch.
  virtual void jobDone(std::size_t job) = 0;
  /// The download was stopped by a pause; its partial file is deleted.
  virtual void jobStopped(std::size_t job) = 0;
  /// The current download's connection failed and waits to try again.
  virtual void jobRetrying(std::size_t job) = 0;
  /// The site is taken for gone: the files not yet tried fail with
  /// SiteUnreachable right after this. Told once per batch.
  virtual void siteUnreachable() = 0;
  /// A digest is being read (true) or has been read (false).
  virtual void digesting(bool running) = 0;
  /// Nothing was left to start: every remaining job was present or failed
  /// without a download. The batch is idle.
  virtual void ranOut() = 0;
  /// The last download ended; the batch waits for the local copies next.
  virtual void lastDownloadEnded() = 0;
  /// Still waiting for the local copies; `dots` counts 1 to 6 and again.
  virtual void waitingForCopies(int dots) = 0;
  /// The copies are done after the last download. The batch is idle.
  virtual void finished() = 0;
};

/// What one batch downloads.
struct BatchPlan {
  std::vector<DownloadJob> jobs;
  /// Files already present, copied by the worker.
  std::vector<LocalCopy> localCopies;
  std::string storeFolder;  ///< ending in "\"; made before the first file
  std::string proxy;        ///< "server:port" of the HTTP proxy, "" for none
};

/// The DownloadJob of a published file stored below `storeFolder`.
DownloadJob jobFor(const protocol::PublishedFile& file, const std::string& storeFolder);

class DownloadBatch {
 public:
  /// `ui`, `files` and `events` are borrowed and must outlive the batch.
  /// Unless `engine` names a connection pool, the batch keeps its own: the
  /// files of the batch reuse the connections of the files before them.
  DownloadBatch(platform::UiThread& ui, platform::FileSystem& files, BatchEvents& events,
                platform::FileDigest digest, transfer::EngineSettings engine = {});
  ~DownloadBatch();
  DownloadBatch(const DownloadBatch&) = delete;
  DownloadBatch& operator=(const DownloadBatch&) = delete;

  /// Starts a batch: stale files at the jobs' places are deleted first (so
  /// no old copy is taken for a new one), the local copies begin on their
  /// worker, and the first file that needs a download starts. Returns once
  /// the first file runs or the batch ran out.
  void start(BatchPlan plan);

  /// Pause: the next event of the running download stops it and deletes its
  /// partial file. Continue: downloads that file again from its first byte.
  ///
  /// Otherwise a download that fails, or a batch that ends before its
  /// download does (the program quit, or killed), leaves its partial file
  /// and a resume file beside it (kResumeSuffix), which the download keeps
  /// up to date as it goes; the next batch that downloads the same
  /// published file continues from the bytes already there. The digest
  /// check at the end is the same as for any download; a continued file that
  /// fails it is fetched once more from its first byte.
  void togglePause();

  /// Bytes received by the current download since the previous call; -1
  /// when no file was started.
  int takeReceivedSinceLastQuery();

  /// True from start() until the downloads and copies are done.
  bool busy() const { return busy_; }
  bool paused() const { return paused_; }
  /// The current job number, from 1; 0 before any start.
  int current() const { return current_; }
  const std::vector<DownloadJob>& jobs() const { return plan_.jobs; }

 private:
  void startNextFile(int job);
  /// Writes the running download's resume file when enough has arrived
  /// since the last one (or `now` is set).
  enum class Save { WhenDue, Now };
  void saveResumeState(Save when);
  void dropResumeState(std::size_t job);
  void handleEvent(std::uint64_t object, const transfer::EventArgs& event);
  void onTransferEvent(const transfer::EventArgs& event);
  void stopCurrent();
  void failJob(std::size_t job, DownloadFailure why);
  void finishJobs();
  /// Fails every job after `failedJob` as SiteUnreachable and ends the batch.
  void giveUpOnSite(std::size_t failedJob);
  /// Stops the current file, which has had nothing for kSiteGoneAfterMs,
  /// fails it, and gives up on the site.
  void abandonStalledFile();
  void waitForCopies();
  /// Whether a file holds the published bytes (published_check.h), read on
  /// another thread while events go on.
  bool verifyResponsively(const protocol::PublishedFile& file, const std::string& localPath);
  void runLocalCopies(std::vector<LocalCopy> copies, const std::string& storeFolder);

  platform::UiThread& ui_;
  platform::FileSystem& files_;
  BatchEvents& events_;
  platform::FileDigest digest_;
  /// Declared before the transfer objects: their connections give their
  /// sockets back to it until they are joined.
  transfer::ConnectionPool pool_;
  transfer::EngineSettings engine_;

  BatchPlan plan_;
  /// Per job: it failed already (a connection failed before its end).
  std::vector<bool> failed_;
  /// Per job: its place lies through a link below the storage folder.
  std::vector<bool> throughLink_;
  /// Per job: the snapshot its partial file is continued from; empty for a
  /// download from the first byte.
  std::vector<std::string> resumeFrom_;
  /// Per job: fetched once more from its first byte after a continued
  /// download failed its digest check.
  std::vector<bool> restarted_;
  /// When the running download's resume file was last written (engine
  /// clock) and the bytes it counted then.
  std::int64_t savedAtMs_ = 0;
  long long savedBytes_ = 0;
  /// One per file started; the current file's object is the last.
  std::vector<std::unique_ptr<transfer::Transfer>> transfers_;
  /// Every object started gets the next serial number, never reused; its
  /// events carry it, and only those of the current object are handled.
  std::uint64_t serial_ = 0;
  std::uint64_t currentSerial_ = 0;
  /// The engine clock's time of the batch's start or of its last received
  /// bytes, whichever is later.
  std::int64_t lastProgressMs_ = 0;
  /// The current file's connections have waited to retry: it failed for a
  /// site that did not answer, not for an answer (a 404 fails at once).
  bool currentRetried_ = false;
  int current_ = 0;  ///< the current job number, from 1
  bool busy_ = false;
  /// Set by Pause; the next event of the running download stops it.
  std::atomic<bool> paused_{false};

  std::thread copier_;
  std::atomic<bool> copiesFinished_{true};

  /// Work handed to the user-interface thread holds a weak reference: after
  /// the batch is gone it finds nothing and does nothing.
  std::shared_ptr<DownloadBatch*> self_;
};

}  // namespace norra::install
