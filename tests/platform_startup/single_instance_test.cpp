// The single-instance guard, within this process and across processes: the
// second process is the start-up child program, which claims a name and
// answers with its exit code (0 claimed, 1 another instance runs).
#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "child_program.h"
#include "instance_sandbox.h"
#include "platform/file_system.h"
#include "registry_sandbox.h"
#include "run_program.h"
#include "support/temp_dir.h"

namespace norra::platform {
namespace {

std::string uniqueName() { return "norra-test-instance-" + testing::uniqueNumber(); }

class SingleInstance : public ::testing::Test {
 private:
  testing::InstanceSandbox sandbox_;
};

TEST_F(SingleInstance, SecondClaimFailsUntilTheFirstGuardIsReleased) {
  std::string name = uniqueName();
  InstanceClaim first = claimSingleInstance(name);
  ASSERT_EQ(first.result, InstanceClaimResult::kClaimed) << first.failure;
  ASSERT_NE(first.guard, nullptr);

  InstanceClaim second = claimSingleInstance(name);
  EXPECT_EQ(second.result, InstanceClaimResult::kAnotherInstanceRuns);
  EXPECT_EQ(second.guard, nullptr);

  // Another name is not affected.
  InstanceClaim unrelated = claimSingleInstance(uniqueName());
  EXPECT_EQ(unrelated.result, InstanceClaimResult::kClaimed) << unrelated.failure;

  first.guard.reset();
  InstanceClaim third = claimSingleInstance(name);
  EXPECT_EQ(third.result, InstanceClaimResult::kClaimed) << third.failure;
  EXPECT_NE(third.guard, nullptr);
}

TEST_F(SingleInstance, NamesThatDifferOnlyInNonLetterBytesAreDistinct) {
  // The Linux lock file spells unusual bytes out; two names must never share
  // a file.
  std::string base = uniqueName();
  InstanceClaim plain = claimSingleInstance(base + "-a-b");
  ASSERT_EQ(plain.result, InstanceClaimResult::kClaimed) << plain.failure;
  for (const std::string& other : {base + "-a%2Db", base + "-a_b", base + "-中文", base + "-a.b"}) {
    InstanceClaim claim = claimSingleInstance(other);
    EXPECT_EQ(claim.result, InstanceClaimResult::kClaimed) << other << ": " << claim.failure;
  }
}

TEST_F(SingleInstance, EmptyNameIsRefused) {
  InstanceClaim claim = claimSingleInstance("");
  EXPECT_EQ(claim.result, InstanceClaimResult::kGuardUnavailable);
  EXPECT_EQ(claim.guard, nullptr);
  EXPECT_FALSE(claim.failure.empty());
}

TEST_F(SingleInstance, AnotherProcessSeesTheHeldName) {
  std::string name = uniqueName();
  std::string child = testing::childProgramPath();
  {
    InstanceClaim held = claimSingleInstance(name);
    ASSERT_EQ(held.result, InstanceClaimResult::kClaimed) << held.failure;
    EXPECT_EQ(testing::runProgram(child, {"claim", name}), testing::kChildAnotherInstance);
  }
  EXPECT_EQ(testing::runProgram(child, {"claim", name}), testing::kChildClaimed);
}

TEST_F(SingleInstance, TheNameIsFreedWhenTheHolderDiesWithoutReleasing) {
  std::string name = uniqueName();
  // The child claims the name and ends at once without running a destructor.
  ASSERT_EQ(testing::runProgram(testing::childProgramPath(), {"claim-and-exit", name}),
            testing::kChildClaimed);
  InstanceClaim claim = claimSingleInstance(name);
  EXPECT_EQ(claim.result, InstanceClaimResult::kClaimed) << claim.failure;
}

TEST_F(SingleInstance, AProgramStartedByTheHolderDoesNotKeepTheName) {
  // The updater starts other programs (a browser, the replacement batch) that
  // may outlive it; they must not hold the name on its behalf.
  std::string name = uniqueName();
  testing::TempDir dir;
  std::string release = dir.local("release");
  InstanceClaim first = claimSingleInstance(name);
  ASSERT_EQ(first.result, InstanceClaimResult::kClaimed) << first.failure;
  std::unique_ptr<testing::RunningProgram> started =
      testing::startProgram(testing::childProgramPath(), {"wait-for", release});
  ASSERT_NE(started, nullptr);
  // Until the child has replaced itself with the new program it is a copy of
  // us, lock included; wait until the new program runs.
  auto files = makeSystemFileSystem();
  for (int i = 0; i < 600 && !files->exists(release + ".started"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(files->exists(release + ".started"));

  first.guard.reset();
  InstanceClaim second = claimSingleInstance(name);
  EXPECT_EQ(second.result, InstanceClaimResult::kClaimed) << second.failure;

  ASSERT_TRUE(files->writeFile(release, "go"));
  EXPECT_EQ(started->wait(), 0) << "the started program still ran";
}

// The lock in the program folder: one holder whatever its user or session,
// in this process or another; freed when the holder ends, a crash included.
TEST_F(SingleInstance, ALockFileHasOneHolderAcrossProcessesUntilItEnds) {
  testing::TempDir run;
  const std::string lock = run.local("norra-updater.lock");
  const std::string child = testing::childProgramPath();
  {
    InstanceClaim held = claimLockFile(lock);
    ASSERT_EQ(held.result, InstanceClaimResult::kClaimed) << held.failure;
    ASSERT_NE(held.guard, nullptr);
    EXPECT_EQ(claimLockFile(lock).result, InstanceClaimResult::kAnotherInstanceRuns);
    EXPECT_EQ(testing::runProgram(child, {"lock", lock}), testing::kChildAnotherInstance);
    // Another folder's lock is another lock.
    testing::TempDir other;
    EXPECT_EQ(claimLockFile(other.local("norra-updater.lock")).result,
              InstanceClaimResult::kClaimed);
  }
  EXPECT_EQ(testing::runProgram(child, {"lock", lock}), testing::kChildClaimed);
  ASSERT_EQ(testing::runProgram(child, {"lock-and-exit", lock}), testing::kChildClaimed);
  InstanceClaim after = claimLockFile(lock);
  EXPECT_EQ(after.result, InstanceClaimResult::kClaimed) << after.failure;
  // A folder that does not exist cannot hold the lock: the system could not
  // set it up, which is not another instance.
  EXPECT_EQ(claimLockFile(run.local("missing\\norra-updater.lock")).result,
            InstanceClaimResult::kGuardUnavailable);
}

}  // namespace
}  // namespace norra::platform
