// The engine's front: one Transfer runs at most one task at a time. The task
// is in task.cpp, its connections in connection.cpp, the speed limit in
// token_bucket.cpp, the snapshot format in snapshot.cpp and the small
// helpers (clock, checksum, time text, automatic names) in
// transfer_helpers.cpp.
#include "transfer/transfer.h"

#include "transfer/task.h"

namespace norra::transfer {

Transfer::Transfer(EngineSettings settings) : settings_(settings) {}

Transfer::~Transfer() {
  if (task_) {
    if (!task_->ended()) task_->stop();
    task_->join();
  }
}

void Transfer::reap() {
  if (task_ && task_->ended()) {
    task_->join();
    task_.reset();
  }
}

bool Transfer::launch(std::unique_ptr<Task> task) {
  if (!task->launch()) return false;
  task_ = std::move(task);
  return true;
}

bool Transfer::start(const TransferParams& params) {
  reap();
  if (task_) return false;
  auto task = std::make_unique<Task>(settings_, params);
  if (!task->prepare()) return false;
  return launch(std::move(task));
}

bool Transfer::resume(const TransferParams& params, const std::string& snapshot) {
  reap();
  if (task_) return false;
  auto task = std::make_unique<Task>(settings_, params);
  if (!task->prepareResume(snapshot)) return false;
  return launch(std::move(task));
}

std::string Transfer::stopAndSnapshot() {
  if (!task_ || task_->ended()) return {};
  task_->stop();
  return task_->snapshot();
}

void Transfer::stop() {
  if (task_ && !task_->ended()) task_->stop();
}

int Transfer::takeReceivedSinceLastQuery() {
  return task_ ? clampToInt(task_->takeSinceQuery()) : 0;
}

int Transfer::downloadedBytes() {
  return task_ && !task_->ended() ? clampToInt(task_->received()) : 0;
}

std::string Transfer::snapshot() {
  return task_ && !task_->ended() ? task_->snapshot() : std::string();
}

int Transfer::taskHandle() { return task_ && !task_->ended() ? task_->id() : -1; }

std::string Transfer::finalSnapshot() { return task_ ? task_->finalSnapshot() : std::string(); }

void Transfer::wait() {
  if (!task_) return;
  task_->waitEnded();
  task_->join();
}

}  // namespace norra::transfer
