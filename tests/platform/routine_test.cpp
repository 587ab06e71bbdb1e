/*
 * Checks when routines run relative to their caller and to frames, and what happens to them when
 * their owner is destroyed. Time moves only as the tests run frames, so each step can be checked
 * exactly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/runtime.h"

namespace fw {
namespace {

struct Recorder : Component {
  std::vector<std::string>* log = nullptr;
};

Routine Inner(std::vector<std::string>& log) {
  log.push_back("inner-1");
  co_await NextFrame();
  log.push_back("inner-2");
}

// The log is held by reference across the waits, so it must outlive the routine.
Routine Outer(Object& owner, std::vector<std::string>& log) {
  log.push_back("outer-1");
  owner.StartRoutine(Inner(log));
  log.push_back("outer-2");
  co_await WaitSeconds(1);
  log.push_back("outer-3");
}

TEST(Routine, FirstStretchRunsAtOnceAndNestedStartsRunBeforeTheStarterContinues) {
  Runtime rt;
  std::vector<std::string> log;
  auto& owner = rt.ScreenRoot().AddChild("a").AddComponent<Recorder>();
  owner.StartRoutine(Outer(owner, log));
  log.push_back("caller");
  EXPECT_EQ(log, (std::vector<std::string>{"outer-1", "inner-1", "outer-2", "caller"}));
  rt.RunFrame();
  EXPECT_EQ(log.back(), "inner-2");
  // The inner routine needed one frame, but the outer one waits a full second: 0.9 falls short of
  // it and another 0.2 passes it.
  rt.RunSeconds(0.9);
  EXPECT_EQ(log.back(), "inner-2");
  rt.RunSeconds(0.2);
  EXPECT_EQ(log.back(), "outer-3");
}

TEST(Routine, DestroyedOwnerIsNeverResumed) {
  Runtime rt;
  int resumed = 0;
  auto& e = rt.ScreenRoot().AddChild("a");
  auto& owner = e.AddComponent<Recorder>();
  // The counter is a parameter, not a capture: parameters live in the coroutine's own frame,
  // captures in the lambda object.
  auto body = [](int& n) -> Routine {
    co_await WaitSeconds(0.5);
    ++n;
  };
  owner.StartRoutine(body(resumed));
  Destroy(&e);
  rt.RunSeconds(2);
  EXPECT_EQ(resumed, 0);
  EXPECT_EQ(rt.scheduler().Count(), 0u);
}

}  // namespace
TEST(Routine, TimedWaitPendingUntilTheWaitingRoutineResumes) {
  Runtime rt;
  auto& owner = rt.ScreenRoot().AddChild("a").AddComponent<Recorder>();
  bool go = false;
  auto timed = [](bool& flag) -> Routine {
    co_await WaitUntil([&flag] { return flag; });  // a condition, not time
    // A wait of zero still suspends: it is pending after the second frame, and the third frame
    // moves on to NextFrame, which does not count as timed.
    co_await WaitSeconds(0);                       // time, even none
    co_await NextFrame();
  };
  owner.StartRoutine(timed(go));
  EXPECT_FALSE(rt.scheduler().TimedWaitPending());
  rt.RunFrame();
  EXPECT_FALSE(rt.scheduler().TimedWaitPending());
  go = true;
  rt.RunFrame();
  EXPECT_TRUE(rt.scheduler().TimedWaitPending());
  rt.RunFrame();
  EXPECT_FALSE(rt.scheduler().TimedWaitPending());
  EXPECT_EQ(rt.scheduler().Count(), 1u);
  rt.RunFrame();
  EXPECT_EQ(rt.scheduler().Count(), 0u);
}

}  // namespace fw
