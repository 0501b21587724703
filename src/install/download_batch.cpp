#include "install/download_batch.h"

#include <chrono>
#include <future>
#include <thread>

#include "install/installation.h"
#include "install/published_check.h"
#include "protocol/gbk_split.h"

namespace norra::install {
namespace {

constexpr int kConnections = 5;

}  // namespace

std::string resumeFileOf(const std::string& localFile) { return localFile + kResumeSuffix; }

std::optional<std::string> resumableSnapshot(const std::string& resumeFileBytes,
                                             const std::string& md5, long long size) {
  // The digest says which published file the bytes were fetched for: a new
  // release of the file (even of the same size) starts over.
  if (!platform::isMd5Hex(md5) || resumeFileBytes.size() < 33 ||
      resumeFileBytes.compare(0, 32, md5) != 0 || resumeFileBytes[32] != '\n') {
    return std::nullopt;
  }
  std::string snapshot = resumeFileBytes.substr(33);
  std::optional<transfer::SnapshotSummary> summary = transfer::readSnapshot(snapshot);
  if (!summary || summary->fileSize != size) return std::nullopt;
  return snapshot;
}

DownloadJob jobFor(const protocol::PublishedFile& file, const std::string& storeFolder) {
  DownloadJob job;
  job.file = file;
  // The server decodes "%2B" in a request path as "+", and some take a bare
  // "+" for a space: a listed "+" is sent encoded.
  job.requestUrl = protocol::replaceAllGbk(file.url, "+", "%2B");
  job.folder = file.storeFolder.empty() ? std::string() : storeFolder + file.storeFolder;
  if (file.downloadable()) job.localFile = file.storedPath(storeFolder);
  return job;
}

DownloadBatch::DownloadBatch(platform::UiThread& ui, platform::FileSystem& files,
                             BatchEvents& events, platform::FileDigest digest,
                             transfer::EngineSettings engine)
    : ui_(ui),
      files_(files),
      events_(events),
      digest_(std::move(digest)),
      engine_(engine),
      self_(std::make_shared<DownloadBatch*>(this)) {
  if (!engine_.pool) engine_.pool = &pool_;
}

DownloadBatch::~DownloadBatch() {
  self_.reset();
  // A batch that ends before its download does (the program quits) keeps
  // what it has for the next one.
  if (!transfers_.empty() && transfers_.back()->taskHandle() != -1 && !paused_ && current_ >= 1) {
    transfers_.back()->stop();
    transfers_.back()->wait();
    saveResumeState(Save::Now);
  }
  // Each Transfer stops its task and joins its threads as it goes.
  transfers_.clear();
  if (copier_.joinable()) copier_.join();
}

void DownloadBatch::start(BatchPlan plan) {
  // A previous batch's worker and objects go before the new batch begins.
  if (copier_.joinable()) copier_.join();
  transfers_.clear();
  plan_ = std::move(plan);
  failed_.assign(plan_.jobs.size(), false);
  busy_ = true;
  paused_ = false;
  lastProgressMs_ = engine_.clock->nowMs();

  // The storage folder is the updater's own: a link in it (planted, or left
  // by someone) would have downloads, and the deletions below, reach files
  // elsewhere. Such a file fails when its turn comes; nothing is done there.
  throughLink_.assign(plan_.jobs.size(), false);
  for (std::size_t i = 0; i < plan_.jobs.size(); ++i) {
    const DownloadJob& job = plan_.jobs[i];
    if (!job.localFile.empty()) {
      throughLink_[i] = files_.passesThroughLink(plan_.storeFolder, job.localFile);
    }
  }
  // The files' places in the storage folder are cleared first, so that no
  // stale copy is taken for a new one; a partial download of the same
  // published file, with its resume file, stays to be continued.
  resumeFrom_.assign(plan_.jobs.size(), std::string());
  restarted_.assign(plan_.jobs.size(), false);
  for (std::size_t i = 0; i < plan_.jobs.size(); ++i) {
    const DownloadJob& job = plan_.jobs[i];
    if (job.localFile.empty() || throughLink_[i]) continue;
    const std::string resumeFile = resumeFileOf(job.localFile);
    if (files_.exists(job.localFile) && !files_.passesThroughLink(plan_.storeFolder, resumeFile)) {
      if (std::optional<std::string> bytes = files_.readFile(resumeFile)) {
        if (auto snapshot = resumableSnapshot(*bytes, job.file.md5, job.file.size)) {
          resumeFrom_[i] = std::move(*snapshot);
          continue;
        }
      }
    }
    files_.deleteFile(job.localFile);
    files_.deleteFile(resumeFile);
  }
  files_.createDirectoryPath(plan_.storeFolder);

  // The worker starts before the first file: a file that ends during the
  // pump below already waits for it.
  copiesFinished_ = false;
  copier_ = std::thread([this, copies = plan_.localCopies, store = plan_.storeFolder] {
    runLocalCopies(copies, store);
  });

  startNextFile(1);
  ui_.pumpEvents();
}

void DownloadBatch::runLocalCopies(std::vector<LocalCopy> copies, const std::string& storeFolder) {
  for (const LocalCopy& copy : copies) {
    // Copies go into the storage folder, never through a link out of it.
    if (files_.passesThroughLink(storeFolder, copy.destination)) continue;
    files_.createDirectoryPath(parentFolder(copy.destination));
    files_.copyFile(copy.source, copy.destination);
  }
  copiesFinished_ = true;
}

void DownloadBatch::failJob(std::size_t job, DownloadFailure why) {
  failed_[job] = true;
  events_.jobFailed(job, why);
  events_.jobDone(job);
}

void DownloadBatch::startNextFile(int from) {
  for (int number = from; number <= static_cast<int>(plan_.jobs.size()); ++number) {
    const std::size_t index = static_cast<std::size_t>(number - 1);
    const DownloadJob& job = plan_.jobs[index];
    current_ = number;
    events_.jobReached(index);

    if (job.localFile.empty()) {
      failJob(index, DownloadFailure::Refused);
      continue;
    }
    if (throughLink_[index]) {
      failJob(index, DownloadFailure::ThroughLink);
      continue;
    }
    // The same file listed twice: once its first download has ended, there
    // is nothing to continue.
    if (!resumeFrom_[index].empty() && !files_.exists(resumeFileOf(job.localFile))) {
      resumeFrom_[index].clear();
    }
    if (resumeFrom_[index].empty() && files_.exists(job.localFile)) {
      // The same file listed twice: the first download serves both.
      if (verifyResponsively(job.file, job.localFile)) {
        events_.jobPresent(index);
        events_.jobDone(index);
        continue;
      }
      if (!files_.deleteFile(job.localFile)) {
        failJob(index, DownloadFailure::StaleCopyKept);
        continue;
      }
    }

    // The list made this folder when it was built; a storage folder that
    // was removed or changed since would otherwise fail every file.
    files_.createDirectoryPath(job.folder);
    transfers_.push_back(std::make_unique<transfer::Transfer>(engine_));
    const std::uint64_t object = ++serial_;
    currentSerial_ = object;
    currentRetried_ = false;
    transfer::TransferParams params;
    params.url = job.requestUrl;
    params.threadCount = kConnections;
    params.proxy = plan_.proxy;
    // The whole path, not the folder: the file lands where the batch looks
    // for it whatever name the server suggests.
    params.localPath = job.localFile;
    std::weak_ptr<DownloadBatch*> alive = self_;
    platform::UiThread& ui = ui_;
    // Shared by the engine's task thread, which sets it, and the window
    // thread, which clears it; either may outlive the other.
    auto progressPending = std::make_shared<std::atomic<bool>>(false);
    // Runs on the engine's task thread: hand the event over, answer at once.
    params.eventCallback = [alive, &ui, object,
                            progressPending](transfer::EventArgs& event) -> transfer::EventAnswer {
      using transfer::TransferEvent;
      if (event.code == TransferEvent::kSameName) {
        return transfer::EventAnswer::kGiveUp;  // the batch cleared the place before
      }
      const transfer::EventAnswer answer = transfer::EventAnswer::kContinue;
      // Received-data events come by the thousand a second and only move the
      // bar to the object's count at the time the window thread handles one:
      // one of them waiting there stands for all that follow until it runs.
      if (event.code == TransferEvent::kDataReceived && progressPending->exchange(true)) {
        return answer;
      }
      ui.post([alive, object, event, progressPending] {
        if (event.code == TransferEvent::kDataReceived) progressPending->store(false);
        if (auto self = alive.lock()) (*self)->handleEvent(object, event);
      });
      return answer;
    };
    // A connection waiting to retry is told, so that the window says the
    // site does not answer instead of showing a speed of 0.
    params.statusCallback = [alive, &ui, object](int, const std::string&, const std::string&,
                                                 transfer::StatusLevel level, int) {
      if (level != transfer::StatusLevel::RetryWait) return;
      ui.post([alive, object] {
        auto self = alive.lock();
        if (!self) return;
        DownloadBatch& batch = **self;
        if (object == batch.currentSerial_ && batch.current_ >= 1) {
          batch.currentRetried_ = true;
          batch.events_.jobRetrying(static_cast<std::size_t>(batch.current_ - 1));
          // A server that accepts and never answers costs each attempt its
          // whole time-out: after the bound without a byte the file is given
          // up too, not only the ones after it.
          // A pause stops the file at its next event anyway.
          if (!batch.paused_ &&
              batch.engine_.clock->nowMs() - batch.lastProgressMs_ >= kSiteGoneAfterMs) {
            batch.abandonStalledFile();
          }
        }
      });
    };
    savedAtMs_ = engine_.clock->nowMs();
    savedBytes_ = 0;
    if (!resumeFrom_[index].empty()) {
      if (transfers_.back()->resume(params, resumeFrom_[index])) return;
      // A snapshot the engine will not continue (the address changed
      // meanwhile): from the first byte, like any file.
      resumeFrom_[index].clear();
      dropResumeState(index);
      files_.deleteFile(job.localFile);
    }
    if (!transfers_.back()->start(params)) {
      // An address the engine cannot use: the file fails, the batch goes on.
      failJob(index, DownloadFailure::Transfer);
      continue;
    }
    return;
  }
  // Nothing left to start.
  current_ = static_cast<int>(plan_.jobs.size());
  busy_ = false;
  events_.ranOut();
}

void DownloadBatch::togglePause() {
  if (!paused_) {
    paused_ = true;
    return;
  }
  paused_ = false;
  if (plan_.jobs.empty() || current_ < 1) return;
  // Continued before the running download saw the pause: stop it here, or
  // it would go on writing beside the new one.
  if (!transfers_.empty() && transfers_.back()->taskHandle() != -1) stopCurrent();
  startNextFile(current_);
}

int DownloadBatch::takeReceivedSinceLastQuery() {
  return transfers_.empty() ? -1 : transfers_.back()->takeReceivedSinceLastQuery();
}

void DownloadBatch::stopCurrent() {
  if (transfers_.empty()) return;
  transfer::Transfer& object = *transfers_.back();
  object.stopAndSnapshot();  // the snapshot is not kept: a continue starts over
  // The task closes its file mapping as it ends; only then can the partial
  // file be deleted on every system.
  object.wait();
  const std::size_t index = static_cast<std::size_t>(current_ - 1);
  files_.deleteFile(plan_.jobs[index].localFile);
  dropResumeState(index);
  resumeFrom_[index].clear();
  events_.jobStopped(index);
}

void DownloadBatch::handleEvent(std::uint64_t object, const transfer::EventArgs& event) {
  // A stopped object's late events (its end after a pause) are not the
  // current file's.
  if (transfers_.empty() || object != currentSerial_) return;
  onTransferEvent(event);
}

void DownloadBatch::onTransferEvent(const transfer::EventArgs& event) {
  if (current_ < 1 || current_ > static_cast<int>(plan_.jobs.size())) return;
  const std::size_t index = static_cast<std::size_t>(current_ - 1);
  const DownloadJob& job = plan_.jobs[index];

  if (paused_) {
    stopCurrent();
    return;
  }

  switch (event.code) {
    case transfer::TransferEvent::kStart:
      events_.jobStarted(index);
      break;
    case transfer::TransferEvent::kDataReceived:
      lastProgressMs_ = engine_.clock->nowMs();
      events_.jobProgress(index, transfers_.back()->downloadedBytes());
      saveResumeState(Save::WhenDue);
      break;
    case transfer::TransferEvent::kConnectionFailed:
      // Several connections may fail; the file fails once.
      if (!failed_[index]) {
        failed_[index] = true;
        events_.jobFailed(index, DownloadFailure::Transfer);
      }
      break;
    case transfer::TransferEvent::kEnd: {
      transfers_.back()->wait();  // its file is closed
      events_.jobEnded(index);
      if (!failed_[index]) {
        // Only a file with the published digest counts as downloaded: a
        // corrupt mirror, a rewriting proxy or a short answer fails here.
        if (verifyResponsively(job.file, job.localFile)) {
          events_.jobVerified(index);
          dropResumeState(index);
        } else if (!resumeFrom_[index].empty() && !restarted_[index]) {
          // Bytes kept from before did not hold (the machine stopped before
          // they reached the disk, or the file was touched meanwhile): once
          // more, from the first byte.
          restarted_[index] = true;
          resumeFrom_[index].clear();
          dropResumeState(index);
          files_.deleteFile(job.localFile);
          startNextFile(current_);
          break;
        } else {
          failed_[index] = true;
          events_.jobFailed(index, DownloadFailure::DigestMismatch);
          // Wrong bytes are no start for a later download.
          dropResumeState(index);
        }
      } else {
        // A transfer that failed keeps the bytes it has, to be continued by
        // the next batch; the resume file says which they are.
        saveResumeState(Save::Now);
      }
      // A failed file's bytes are incomplete or wrong; they must never be
      // taken for the file later (installed, or counted as already there):
      // only the digest check at the end of a continued download lets them
      // count, as for any download. Without a resume file they go.
      if (failed_[index] && !files_.exists(resumeFileOf(job.localFile))) {
        files_.deleteFile(job.localFile);
      }
      events_.jobDone(index);
      if (current_ == static_cast<int>(plan_.jobs.size())) {
        finishJobs();
      } else if (failed_[index] && currentRetried_ &&
                 engine_.clock->nowMs() - lastProgressMs_ >= kSiteGoneAfterMs) {
        // This file used up its retries and nothing arrived for a long
        // while: the site is gone, and every further file would wait as
        // long for nothing.
        giveUpOnSite(index);
      } else {
        startNextFile(current_ + 1);
      }
      break;
    }
    default:
      break;
  }
}

void DownloadBatch::giveUpOnSite(std::size_t failedJob) {
  events_.siteUnreachable();
  for (std::size_t rest = failedJob + 1; rest < plan_.jobs.size(); ++rest) {
    current_ = static_cast<int>(rest + 1);
    events_.jobReached(rest);
    failJob(rest, DownloadFailure::SiteUnreachable);
  }
  finishJobs();
}

void DownloadBatch::abandonStalledFile() {
  const std::size_t index = static_cast<std::size_t>(current_ - 1);
  transfer::Transfer& object = *transfers_.back();
  object.stop();
  object.wait();
  // What did arrive stays beside its resume file, for the next batch to
  // continue and check, as after any failed download.
  saveResumeState(Save::Now);
  currentSerial_ = 0;  // the stopped object's late events are not the file's
  failed_[index] = true;
  events_.jobEnded(index);
  events_.jobFailed(index, DownloadFailure::Transfer);
  events_.jobDone(index);
  giveUpOnSite(index);
}

void DownloadBatch::saveResumeState(Save when) {
  if (transfers_.empty() || current_ < 1 || current_ > static_cast<int>(plan_.jobs.size())) return;
  const std::size_t index = static_cast<std::size_t>(current_ - 1);
  const DownloadJob& job = plan_.jobs[index];
  if (!platform::isMd5Hex(job.file.md5)) return;
  transfer::Transfer& object = *transfers_.back();
  if (when == Save::WhenDue) {
    // Often enough that a kill loses little (at most 4 MiB or a quarter of
    // a second of bytes, fetched again), seldom enough to cost nothing: a
    // few hundred bytes written beside the file.
    const std::int64_t now = engine_.clock->nowMs();
    const long long bytes = object.downloadedBytes();
    if (now - savedAtMs_ < 250 && bytes - savedBytes_ < (4LL << 20)) return;
    savedAtMs_ = now;
    savedBytes_ = bytes;
  }
  // A running task's snapshot counts only bytes already in the file (each
  // range's done count grows after its bytes are written), so a resume file
  // never claims a byte the file lacks; an ended task's counts them all.
  std::string snapshot = object.taskHandle() != -1 ? object.snapshot() : object.finalSnapshot();
  if (snapshot.empty()) return;
  files_.writeFile(resumeFileOf(job.localFile), job.file.md5 + "\n" + snapshot);
}

void DownloadBatch::dropResumeState(std::size_t job) {
  files_.deleteFile(resumeFileOf(plan_.jobs[job].localFile));
}

void DownloadBatch::finishJobs() {
  events_.lastDownloadEnded();
  waitForCopies();
  busy_ = false;
  events_.finished();
}

void DownloadBatch::waitForCopies() {
  // Every 500 ms one more dot, one to six, while window events run.
  int dots = 0;
  while (!copiesFinished_) {
    dots = dots % 6 + 1;
    events_.waitingForCopies(dots);
    auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (!copiesFinished_ && std::chrono::steady_clock::now() < due) ui_.pumpEvents();
  }
  if (copier_.joinable()) copier_.join();
}

bool DownloadBatch::verifyResponsively(const protocol::PublishedFile& file,
                                       const std::string& localPath) {
  // A file published as up to 1 MiB is read here: its digests take about
  // 2 ms, less than a thread's start and the hand-overs back to this
  // thread, which a busy machine makes far dearer, across a batch of many
  // small files. A size the list misstates only costs the window's
  // responsiveness, never the check.
  if (file.size >= 0 && file.size <= kDigestInPlaceBytes) {
    return holdsPublishedBytes(file, localPath, digest_);
  }
  // A 100 MiB file takes the better part of a second to read; on this
  // thread the window would neither repaint nor answer meanwhile.
  events_.digesting(true);
  std::promise<bool> result;
  std::future<bool> verified = result.get_future();
  // The pump below blocks briefly when it has nothing to do; the empty work
  // posted after the result is set wakes it at once, instead of after its
  // full wait for every file of the batch.
  std::thread reader([&result, &file, &localPath, &ui = ui_, digest = digest_] {
    result.set_value(holdsPublishedBytes(file, localPath, digest));
    ui.post([] {});
  });
  while (verified.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    ui_.pumpEvents();
  }
  reader.join();
  events_.digesting(false);
  return verified.get();
}

}  // namespace norra::install
