// The server's whole-request deadlines, on a clock the test moves.
#include "request_deadlines.h"

#include <gtest/gtest.h>

#include <vector>

namespace norra::server {
namespace {

using namespace std::chrono_literals;

TEST(RequestDeadlines, CutsOnlyConnectionsWhoseRequestIsLate) {
  std::vector<int> cut;
  RequestDeadlines deadlines(
      30s, [&](int socket) { cut.push_back(socket); }, false);
  const RequestDeadlines::Clock::time_point t0{};
  RequestDeadlines::Connection* answeredOne = deadlines.opened(3, t0);
  RequestDeadlines::Connection* silent = deadlines.opened(4, t0);
  RequestDeadlines::Connection* closedOne = deadlines.opened(5, t0);
  (void)silent;

  EXPECT_EQ(deadlines.cutExpired(t0 + 30s - 1ms), 0);
  deadlines.arrived(answeredOne);  // its request is in: no deadline while answered
  deadlines.closed(closedOne);     // gone: its socket number is never touched again
  EXPECT_EQ(deadlines.cutExpired(t0 + 30s), 1);
  EXPECT_EQ(cut, std::vector<int>{4});
  EXPECT_EQ(deadlines.cutExpired(t0 + 100s), 0) << "a connection is cut once";

  // After its answer, the next request on the connection is due in full.
  deadlines.answered(answeredOne, t0 + 100s);
  EXPECT_EQ(deadlines.cutExpired(t0 + 130s - 1ms), 0);
  EXPECT_EQ(deadlines.cutExpired(t0 + 130s), 1);
  EXPECT_EQ(cut, (std::vector<int>{4, 3}));
}

}  // namespace
}  // namespace norra::server
