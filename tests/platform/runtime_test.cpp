/*
 * Steps a Runtime frame by frame and checks what its components, routines, screens, handles and
 * pollers do, and in which frame. On the default manual clock a frame is 1/60 s, so the expected
 * frame numbers can be worked out from the waits. The usual pattern is a small component or
 * routine that writes to a list or counter, a number of frames, and then a comparison of the whole
 * record, which catches extra calls as well as absent ones. The last tests exercise the dropdown,
 * animator, element lookup, button and keyboard.
 */
#include "platform/runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/http.h"
#include "platform/log.h"

namespace fw {
namespace {

using Events = std::vector<std::string>;

// Writes every lifecycle call, tagged with its element's name, to a shared list.
struct Probe : Component {
  explicit Probe(Events& events) : events(events) {}
  Events& events;
  void Note(const std::string& what) { events.push_back(element().name() + ":" + what); }
  void Awake() override { Note("Awake"); }
  void OnEnable() override { Note("OnEnable"); }
  void Start() override { Note("Start"); }
  void Update(float) override { Note("Update"); }
  void OnDisable() override { Note("OnDisable"); }
  void OnDestroy() override { Note("OnDestroy"); }
  void OnApplicationFocus(bool focused) override { Note(focused ? "Focus" : "Blur"); }
  void OnApplicationPause(bool paused) override { Note(paused ? "Pause" : "Resume"); }
};

bool Has(const Events& events, const std::string& event) {
  return std::find(events.begin(), events.end(), event) != events.end();
}

TEST(Lifecycle, RunsInOrderAndStartsOnTheNextFrame) {
  Events events;  // outlives the runtime, whose teardown still reports
  Runtime rt;
  auto& e = rt.ScreenRoot().AddChild("a");
  e.AddComponent<Probe>(events);
  EXPECT_EQ(events, (Events{"a:Awake", "a:OnEnable"}));
  rt.RunFrame();
  rt.RunFrame();
  e.SetActive(false);
  rt.RunFrame();  // no Update while inactive
  Destroy(&e);
  rt.RunFrame();
  // Awake and OnEnable come from AddComponent itself. Frame 1 brings Start and the first Update,
  // frame 2 the second Update. OnDisable comes from SetActive and is not repeated by the
  // destruction that follows.
  EXPECT_EQ(events, (Events{"a:Awake", "a:OnEnable", "a:Start", "a:Update", "a:Update", "a:OnDisable", "a:OnDestroy"}));
}

TEST(Lifecycle, FocusAndPauseReachOnlyLiveComponents) {
  Events events;  // outlives the runtime, whose teardown still reports
  Runtime rt;
  rt.ScreenRoot().AddChild("on").AddComponent<Probe>(events);
  auto& off = rt.ScreenRoot().AddChild("off");
  off.AddComponent<Probe>(events);
  off.SetActive(false);
  auto& disabled = rt.ScreenRoot().AddChild("disabled").AddComponent<Probe>(events);
  disabled.SetEnabled(false);
  rt.RunFrame();
  // Drops what the set-up and the first frame noted. The two silent probes cover both ways to be
  // off: an inactive element and a disabled component.
  events.clear();
  rt.SetFocus(false);
  rt.SetPause(true);
  rt.SetPause(false);
  rt.SetFocus(true);
  EXPECT_EQ(events, (Events{"on:Blur", "on:Pause", "on:Resume", "on:Focus"}));
}

// --- routines ---------------------------------------------------------------------

struct Owner : Component {};

// A wait begun in frame N is first checked in frame N+1, even when it holds at once.
struct WaitsInUpdate : Component {
  std::vector<uint64_t> resumedAt;
  bool started = false;
  Routine Body() {
    co_await WaitUntil([] { return true; });
    resumedAt.push_back(Runtime::Current().FrameCount());
    co_await NextFrame();
    resumedAt.push_back(Runtime::Current().FrameCount());
  }
  void Update(float) override {
    // Update comes every frame; without the flag each one would start another Body and add its
    // frames to resumedAt.
    if (started) return;
    started = true;
    StartRoutine(Body());
  }
};

TEST(Routine, AWaitBegunInAFrameIsCheckedFromTheNextFrame) {
  Runtime rt;
  auto& c = rt.ScreenRoot().AddChild("a").AddComponent<WaitsInUpdate>();
  rt.RunFrames(4);  // Start in frame 1, Update (routine begins) in frame 1
  // Frame 1 begins the wait, frame 2 finds the condition true, and frame 3 follows from NextFrame.
  // The fourth frame must add nothing.
  EXPECT_EQ(c.resumedAt, (std::vector<uint64_t>{2, 3}));
}

TEST(Routine, WaitSecondsOnTheManualClockResumesOnTheFrameThatReachesTheTime) {
  struct Case {
    double seconds;
    uint64_t frame;  // at 60 frames a second, started before frame 1
  };
  // 3 s x 60 is frame 180 and 0.5 s is frame 30. Waits of 0 s and of exactly one frame both end on
  // frame 1: a wait does not end before the next frame, and rounding must not push 1/60 s to frame
  // 2.
  for (Case c : {Case{3, 180}, Case{0.5, 30}, Case{0, 1}, Case{1.0 / 60, 1}}) {
    Runtime rt;
    auto& owner = rt.ScreenRoot().AddChild("a").AddComponent<Owner>();
    uint64_t resumed = 0;
    // The lambda captures nothing and takes its data as parameters, which a coroutine copies into
    // its own frame; captures would stay in the lambda object. out is still a reference, so
    // resumed must live until the routine has ended.
    auto body = [](double s, uint64_t& out) -> Routine {
      co_await WaitSeconds(s);
      out = Runtime::Current().FrameCount();
    };
    owner.StartRoutine(body(c.seconds, resumed));
    rt.RunFrames(200);
    EXPECT_EQ(resumed, c.frame) << c.seconds << " s";
  }
}

// A loop at rest sleeps until the earliest of: a frame asked for in this frame, and a routine's
// timed wait. Requests last one frame; +infinity when nothing waits on time.
TEST(Routine, SecondsToWakeIsTheEarliestTimedWaitOrRequest) {
  Runtime rt;
  rt.RunFrame();
  EXPECT_TRUE(std::isinf(rt.SecondsToWake()));
  auto& owner = rt.ScreenRoot().AddChild("a").AddComponent<Owner>();
  auto body = []() -> Routine { co_await WaitSeconds(2); };
  owner.StartRoutine(body());
  rt.RunFrame();
  // The wait began after frame 1 and one frame has passed since, so 2 s less 1/60 remain. After
  // the next frame the two requests below are gone and 2 - 2/60 is left.
  EXPECT_NEAR(rt.SecondsToWake(), 2 - 1.0 / 60, 1e-6);
  rt.WakeIn(0.5);
  EXPECT_NEAR(rt.SecondsToWake(), 0.5, 1e-6);
  rt.WakeIn(-3);  // the past means now
  EXPECT_NEAR(rt.SecondsToWake(), 0, 1e-6);
  rt.RunFrame();  // asked for by the last frame only
  EXPECT_NEAR(rt.SecondsToWake(), 2 - 2.0 / 60, 1e-6);
  rt.RunSeconds(2);
  EXPECT_TRUE(std::isinf(rt.SecondsToWake())) << "the routine has resumed";
}

// The routines of a small timeline: timed waits, a wait with a time limit, a fade played frame by
// frame, a settled fade, and a routine started on a wake frame. Each event is noted with the frame
// it happened on, and the fades with the time their deltas added up to.
struct Timeline : Component {
  Events events;
  bool flag = false;
  void Note(const std::string& what) { events.push_back(what + "@" + std::to_string(Runtime::Current().FrameCount())); }
  Routine Fade(double seconds) {
    float elapsed = 0;
    float first = Runtime::Current().DeltaTime();
    // The current frame's delta is added before the first yield. Started on frame 30, the 0.3 s
    // fade adds 18 deltas on frames 30 to 47 and leaves the loop on frame 48. A wake frame whose
    // delta held the whole slept time would end it early, and the noted first delta would show it:
    // normally 1/60 s x 600 = 10.
    while (elapsed <= seconds) {
      elapsed += Runtime::Current().DeltaTime();
      co_await NextFrame();
    }
    Note("fade first delta " + std::to_string(std::lround(first * 600)));
  }
  Routine Settled(double seconds) {
    double elapsed = 0;
    co_await NextFrame();
    // The tolerance keeps a sum of 180 deltas that lands just under 3 s from costing a 181st
    // frame. The wait says for how long nothing will change, so the clock may skip frames
    // meanwhile, and the skipped time comes back in a later delta.
    while (elapsed < seconds - 1e-6) {
      elapsed += Runtime::Current().DeltaTime();
      co_await NextFrameSettledFor(seconds - elapsed);
    }
    Note("settled " + std::to_string(std::lround(elapsed * 60)));
  }
  Routine Main() {
    co_await WaitSeconds(0.5);
    Note("waited");
    co_await StartRoutine(Fade(0.3));
    co_await WaitUntilOrSeconds([this] { return flag; }, 1.2);
    Note("limit");
    // Not awaited, so it runs beside Main. The 2 s wait ends first, on frame 121 + 120 = 241. The
    // settled fade adds its first delta on frame 122 and its 180th on 301, and notes its end on
    // 302.
    StartRoutine(Settled(3));
    co_await WaitSeconds(2);
    Note("second wait");
  }
};

TEST(Routine, AnIdleManualClockSkipsToEachWakeAndEverythingHappensOnTheFramesSteppingReaches) {
  auto play = [](bool skip, int& framesRun) {
    Runtime rt;
    auto& t = rt.ScreenRoot().AddChild("t").AddComponent<Timeline>();
    t.StartRoutine(t.Main());
    framesRun = 0;
    while (rt.Time() < 6) {
      rt.RunFrame();
      ++framesRun;
      // The skip is capped by the time left, so both plays cover the same 6 s.
      if (skip) rt.SkipToWake(6 - rt.Time());
    }
    return t.events;
  };
  int stepped = 0, skipped = 0;
  const Events byFrame = play(false, stepped);
  EXPECT_EQ(play(true, skipped), byFrame);
  EXPECT_EQ(byFrame,
            (Events{"waited@30", "fade first delta 10@48", "limit@121", "second wait@241", "settled 180@302"}));
  // Stepping takes about 360 frames, so the skipping play has to stay under about 90. Running the
  // 180 frames of the settled fade one by one would already break that.
  EXPECT_LT(skipped, stepped / 4) << "the waits were stepped through frame by frame";
}

TEST(Routine, TheClockDoesNotSkipWhileAnythingMovesOrIsUnderWay) {
  struct BusyHttp : Http {
    Async<HttpResponse> Send(HttpRequest) override { return {}; }
    void Poll() override {}
    std::size_t InFlight() const override { return 1; }
  };
  struct Case {
    const char* what;
    std::function<void(Runtime&, Element&)> make;
  };
  BusyHttp http;
  const Case cases[] = {
      {"nothing but the wait", [](Runtime&, Element&) {}},
      {"an animator plays",
       [](Runtime&, Element& e) {
         e.EnsureAnimator().clips["Show"] = AnimationClip{{Tween{TweenProperty::Alpha, 0, 1, 5.0f}}};
         e.animator->SetTrigger("Show");
       }},
      {"a routine runs frame by frame",
       [](Runtime&, Element& e) {
         auto loop = []() -> Routine {
           for (;;) co_await NextFrame();
         };
         e.GetComponent<Owner>()->StartRoutine(loop());
       }},
      {"a transfer is under way", [&http](Runtime& rt, Element&) { rt.services.http = &http; }},
      {"a component starts next frame",
       [](Runtime&, Element& e) {
         auto& child = e.AddChild("later");
         // Added while inactive and activated between frames, the component still has its Start to
         // come when the clock is asked to skip.
         child.SetActive(false);
         child.AddComponent<Owner>();
         child.SetActive(true);
       }},
  };
  for (const Case& c : cases) {
    Runtime rt;
    auto& e = rt.ScreenRoot().AddChild("e");
    auto& owner = e.AddComponent<Owner>();
    auto wait = []() -> Routine { co_await WaitSeconds(10); };
    owner.StartRoutine(wait());
    rt.RunFrame();
    c.make(rt, e);
    // Checked before another frame runs, because that frame would call the pending Start and leave
    // nothing to hold the clock back.
    if (std::string(c.what) == "a component starts next frame") {
      EXPECT_EQ(rt.SkipToWake(60), 0u) << c.what;
      continue;
    }
    rt.RunFrame();
    // The cap of 60 s lies beyond the 10 s wait, so the wait decides how far the first case skips.
    // The other cases add one source of activity each and must not skip a single frame.
    const uint64_t skipped = rt.SkipToWake(60);
    if (std::string(c.what) == "nothing but the wait")
      EXPECT_EQ(skipped, 600u - 2 - 2) << "frames 3 to 598; 599 carries their time, 600 resumes the wait";
    else
      EXPECT_EQ(skipped, 0u) << c.what;
  }
}

TEST(Routine, AwaitingAnotherRoutineAndAnAsyncOperation) {
  Runtime rt;
  auto& owner = rt.ScreenRoot().AddChild("a").AddComponent<Owner>();
  Async<int> op;
  Events log;
  auto child = [](Events& log) -> Routine {
    co_await WaitSeconds(1);
    log.push_back("child done");
  };
  // child is passed by value so that the lambda object lives in the parent's own coroutine frame.
  // op is a copy too, yet it shares its state with the test's op, which is how Complete(7) below
  // reaches the waiting routine.
  auto parent = [](Object& owner, Async<int> op, Events& log, decltype(child) child) -> Routine {
    co_await owner.StartRoutine(child(log));
    int value = co_await op;
    log.push_back("got " + std::to_string(value));
  };
  owner.StartRoutine(parent(owner, op, log, child));
  rt.RunSeconds(2);
  EXPECT_EQ(log, (Events{"child done"}));
  op.State()->Complete(7);
  rt.RunFrame();
  EXPECT_EQ(log, (Events{"child done", "got 7"}));
  EXPECT_EQ(rt.scheduler().Count(), 0u);
}

TEST(Routine, AnOwnerMarkedInUpdateIsNotResumedInThatFramesRoutinePass) {
  Runtime rt;
  int resumed = 0;
  auto& e = rt.ScreenRoot().AddChild("a");
  auto& owner = e.AddComponent<Owner>();
  auto body = [](int& n) -> Routine {
    co_await NextFrame();
    ++n;
  };
  owner.StartRoutine(body(resumed));
  // Marked in this frame's Update, its routine is not resumed in the same frame's routine pass.
  struct Killer : Component {
    Element* target = nullptr;
    // exchange clears target as it destroys, so later Updates do not pass on a pointer to a freed
    // element.
    void Update(float) override { Destroy(std::exchange(target, nullptr)); }
  };
  rt.ScreenRoot().AddChild("k").AddComponent<Killer>().target = &e;
  rt.RunFrames(1);  // Killer starts in frame 1 and destroys in its first Update
  rt.RunSeconds(1);
  // The routine was started before frame 1, so its NextFrame would have resumed it in that frame
  // had its owner not been marked.
  EXPECT_EQ(resumed, 0);
  EXPECT_EQ(rt.scheduler().Count(), 0u);
}

TEST(Routine, ARoutineThatDestroysItsOwnOwnerEndsCleanly) {
  Runtime rt;
  auto& e = rt.ScreenRoot().AddChild("a");
  auto& owner = e.AddComponent<Owner>();
  int after = 0;
  auto body = [](Element* self, int& after) -> Routine {
    co_await NextFrame();
    DestroyImmediate(self);  // frees the owner while this routine is running
    // The routine runs on as far as this wait and is dropped here. Until then it may use its own
    // parameters, but no longer what self points to.
    co_await NextFrame();
    ++after;
  };
  owner.StartRoutine(body(&e, after));
  rt.RunSeconds(1);
  EXPECT_EQ(after, 0);
  EXPECT_EQ(rt.scheduler().Count(), 0u);
  EXPECT_EQ(rt.ScreenRoot().ChildCount(), 0u);
}

// --- screens ---------------------------------------------------------------------

struct Ticker : Component {
  int* ticks = nullptr;
  Routine Count() {
    for (;;) {
      // The wait comes before the count, so the frame that runs Start is not counted: 3 frames
      // give 2 ticks.
      co_await NextFrame();
      ++*ticks;
    }
  }
  void Start() override { StartRoutine(Count()); }
};

struct ScreenFixture : ::testing::Test {
  Events events;  // outlives the runtime, whose teardown still reports
  Runtime rt;
  int keptTicks = 0, lostTicks = 0;
  void SetUp() override {
    rt.RegisterScreen(0, "library", [this](Element& root) {
      // Storage is marked as a survivor but its parent Holder is not, so a screen change has to
      // take it out of a tree that is being destroyed.
      auto& kept = root.AddChild("Holder").AddChild("Storage");
      kept.surviveScreenChange = true;
      kept.AddComponent<Probe>(events);
      kept.AddComponent<Ticker>().ticks = &keptTicks;
      auto& lost = root.AddChild("Panel");
      lost.AddComponent<Probe>(events);
      lost.AddComponent<Ticker>().ticks = &lostTicks;
    });
    rt.RegisterScreen(1, "reader", [this](Element& root) { root.AddChild("Reader").AddComponent<Probe>(events); });
  }
};

TEST_F(ScreenFixture, AScreenChangeKeepsSurvivorsAndDestroysTheRestWithTheirRoutines) {
  rt.LoadScreen(0);
  rt.RunFrames(3);
  ASSERT_EQ(lostTicks, 2);
  events.clear();
  rt.LoadScreen(1);
  EXPECT_EQ(rt.CurrentScreenIndex(), 1);
  EXPECT_EQ(rt.CurrentScreenName(), "reader");
  // There is no Storage entry: the survivor is moved without being disabled. The order also shows
  // that the old screen is torn down before the new one's builder runs.
  EXPECT_EQ(events, (Events{"Panel:OnDisable", "Panel:OnDestroy", "Reader:Awake", "Reader:OnEnable"}));
  EXPECT_EQ(rt.FindElement("Panel"), nullptr);
  EXPECT_EQ(rt.FindElement("Storage")->parent(), &rt.PersistentRoot());
  rt.RunFrames(3);
  EXPECT_EQ(lostTicks, 2);
  // 2 ticks before the change and 3 after it: the survivor's routine missed no frame. It is also
  // the one routine left in the scheduler.
  EXPECT_EQ(keptTicks, 5);
  EXPECT_EQ(rt.scheduler().Count(), 1u);
}

// Asks for a screen from Update, then keeps using its own element: the walk must survive.
struct Switcher : Component {
  bool* stillHere = nullptr;
  void Update(float) override {
    Runtime::Current().LoadScreen(1);
    *stillHere = element().name() == "Switch";
  }
};

// Outside a frame LoadScreen acts at once, as the test before shows. Called from Update, that
// would destroy elements under the walk that is calling them, so the load has to be put off.
TEST_F(ScreenFixture, LoadScreenInsideAFrameWaitsForTheFrameToEnd) {
  rt.LoadScreen(0);
  bool stillHere = false;
  rt.ScreenRoot().AddChild("Switch").AddComponent<Switcher>().stillHere = &stillHere;
  auto& later = rt.ScreenRoot().AddChild("Later");
  later.AddComponent<Probe>(events);
  events.clear();
  rt.RunFrame();  // starts everything
  rt.RunFrame();  // Switcher asks for screen 1 in its first Update
  EXPECT_TRUE(stillHere);
  EXPECT_TRUE(Has(events, "Later:Update"));  // the rest of the walk ran before the load
  EXPECT_EQ(rt.CurrentScreenIndex(), 1);
  EXPECT_TRUE(Has(events, "Reader:Awake"));
}

TEST_F(ScreenFixture, LoadScreenFromARoutineWaitsForTheFrameToEnd) {
  rt.LoadScreen(0);
  auto& owner = rt.ScreenRoot().AddChild("Loader").AddComponent<Owner>();
  int after = 0;
  auto body = [](int& after) -> Routine {
    co_await WaitSeconds(0.5);
    Runtime::Current().LoadScreen(1);
    // Still the old screen right after the call. The load at the frame's end destroys the owner,
    // and with it this routine, which is by then waiting in NextFrame.
    EXPECT_EQ(Runtime::Current().CurrentScreenIndex(), 0);
    co_await NextFrame();
    ++after;  // the owner went with the old screen: never reached
  };
  owner.StartRoutine(body(after));
  rt.RunSeconds(1);
  EXPECT_EQ(rt.CurrentScreenIndex(), 1);
  EXPECT_EQ(after, 0);
}

TEST_F(ScreenFixture, ABackgroundLoadCompletesOnALaterFrame) {
  rt.LoadScreen(0);
  rt.RunFrame();
  auto op = rt.LoadScreenAsync(1);
  EXPECT_EQ(rt.CurrentScreenIndex(), 0);
  EXPECT_FALSE(op.Done());
  rt.RunFrame();
  EXPECT_TRUE(op.Done());
  EXPECT_TRUE(op.Result());
  EXPECT_EQ(rt.CurrentScreenIndex(), 1);
  EXPECT_NE(rt.FindElement("Storage"), nullptr);
  EXPECT_EQ(rt.FindElement("Panel"), nullptr);

  LogCapture logs;
  // An index with no screen behind it is settled at once: the operation is already done, with
  // false, before any frame runs.
  auto bad = rt.LoadScreenAsync(5);
  EXPECT_TRUE(bad.Done());
  EXPECT_FALSE(bad.Result());
  EXPECT_TRUE(logs.Contains("No screen with index 5"));
}

// --- element handles -------------------------------------------------------------

TEST(ElementHandle, AFreedElementsHandleStaysNullWhenANewElementTakesItsAddress) {
  // Raw storage with placement new makes the reuse of the address certain, where two heap
  // allocations would leave it to chance. In return the destructors have to be called by hand.
  alignas(Element) unsigned char place[sizeof(Element)];
  auto* first = new (place) Element("first");
  ElementHandle old = first->handle();
  EXPECT_EQ(old.Get(), first);
  first->~Element();
  EXPECT_EQ(old.Get(), nullptr);
  auto* second = new (place) Element("second");  // same address, and the slot the first one left
  EXPECT_EQ(static_cast<void*>(second), static_cast<void*>(first));
  // Address and slot are the same again, so the handle must tell the two elements apart by
  // something more than either, and must not resolve to the newcomer.
  EXPECT_EQ(old.Get(), nullptr);
  EXPECT_FALSE(old == second->handle());
  EXPECT_EQ(second->handle().Get(), second);
  second->~Element();
  EXPECT_EQ(ElementHandle().Get(), nullptr);
  EXPECT_EQ(ElementHandle(nullptr).Get(), nullptr);
}

TEST(ElementHandle, AMarkedElementResolvesUntilTheFramesEndAndItsChildrenGoWithIt) {
  Runtime rt;
  Element& panel = rt.ScreenRoot().AddChild("Panel");
  // Both handles are taken before Destroy. The child is never passed to Destroy itself, yet it
  // must be gone once its parent is freed.
  ElementHandle parent = panel.handle(), child = panel.AddChild("Label").handle();
  Destroy(&panel);
  ASSERT_EQ(parent.Get(), &panel);  // still there for the rest of the frame, marked
  EXPECT_TRUE(parent.Get()->IsBeingDestroyed());
  rt.RunFrame();
  EXPECT_EQ(parent.Get(), nullptr);
  EXPECT_EQ(child.Get(), nullptr);
}

// Holds handles across waits, as a download holds the element it fills.
struct HandleKeeper : Component {
  ElementHandle target;
  std::vector<bool> seen;  // whether the target resolved, once a frame
  Routine Watch() {
    for (int i = 0; i < 3; ++i) {
      co_await NextFrame();
      seen.push_back(target.Get() != nullptr);
    }
  }
};

TEST_F(ScreenFixture, AHandleHeldByARoutineAcrossAScreenChangeResolvesOnlyForSurvivors) {
  rt.LoadScreen(0);
  Element* storage = rt.FindElement("Storage");
  // Both keepers sit on Storage, which survives, so their routines go on after the change and the
  // targets alone make the difference.
  auto& toLost = storage->AddComponent<HandleKeeper>();
  toLost.target = rt.FindElement("Panel")->handle();
  auto& toKept = storage->AddComponent<HandleKeeper>();
  toKept.target = storage->handle();
  toLost.StartRoutine(toLost.Watch());
  toKept.StartRoutine(toKept.Watch());
  rt.RunFrame();
  rt.LoadScreen(1);
  rt.RunFrames(3);
  // The look in the frame before the change finds Panel, the two after it do not. Watch looks
  // three times in all, so the last frame adds nothing.
  EXPECT_EQ(toLost.seen, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(toKept.seen, (std::vector<bool>{true, true, true}));
}

// --- misuse ----------------------------------------------------------------------

// Calls from inside a frame, to run another frame.
struct FrameRunner : Component {
  // Were the call not refused, each inner frame would call this Update again, without end.
  void Update(float) override { Runtime::Current().RunFrame(); }
};

TEST(Misuse, IsRefusedWithALogLineThatNamesTheFix) {
  // A row holds the wrong call itself, a check that the runtime still works after it, and a piece
  // of the log line that must come with it.
  struct Case {
    const char* what;
    std::function<void(Runtime&)> misuse;
    std::function<bool(Runtime&)> stillSound;
    const char* fix;
  };
  const Case cases[] = {
      {"destroying the screen root", [](Runtime& rt) { Destroy(&rt.ScreenRoot()); },
       [](Runtime& rt) {
         rt.RunFrame();
         return !rt.ScreenRoot().pendingDestroy && rt.FindElement("Kept") != nullptr;
       },
       "Runtime::LoadScreen"},
      {"moving an element under its own child",
       [](Runtime& rt) {
         Element& kept = *rt.FindElement("Kept");
         // AddChild returns the new child, which then becomes the requested parent: Kept would
         // hang below itself and drop out of the root's tree.
         kept.SetParent(kept.AddChild("Inner"));
       },
       [](Runtime& rt) { return rt.FindElement("Kept")->parent() == &rt.ScreenRoot(); },
       "move the descendant out first"},
      {"running a frame inside a frame",
       [](Runtime& rt) {
         rt.FindElement("Kept")->AddComponent<FrameRunner>();
         rt.RunFrames(2);
       },
       [](Runtime& rt) { return rt.FrameCount() == 2; }, "co_await NextFrame()"},
      {"loading a screen from a screen builder",
       [](Runtime& rt) {
         rt.RegisterScreen(1, "first", [&rt](Element& root) {
           root.AddChild("First");
           rt.LoadScreen(2);
         });
         rt.RegisterScreen(2, "second", [](Element& root) { root.AddChild("Second"); });
         rt.LoadScreen(1);
       },
       [](Runtime& rt) {
         // Looked up before any frame runs, while the first screen is still there. The load
         // requested inside its builder is carried out in the frames that follow.
         bool first = rt.FindElement("First") != nullptr;
         rt.RunFrames(2);
         return first && rt.FindElement("Second") != nullptr;
       },
       "from a component's Start or a routine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Runtime rt;
    rt.ScreenRoot().AddChild("Kept");
    LogCapture log;
    c.misuse(rt);
    EXPECT_TRUE(log.Contains(c.fix));
    EXPECT_TRUE(c.stillSound(rt));
  }
}

// --- pollers -------------------------------------------------------------------

TEST(Poller, RunsEachFrameUntilItsTokenRemovesIt) {
  std::vector<std::string> calls;
  PollerToken outlived;
  {
    Runtime rt;
    PollerToken a = rt.AddPoller([&] { calls.push_back("a"); });
    PollerToken b;
    // b is declared first and assigned here so that the callback can capture the token that
    // removes it. The callback first runs in a frame, when b is already set.
    b = rt.AddPoller([&] {
      calls.push_back("b");
      b.Remove();  // from inside the pass: once, and the rest of the pass still runs
    });
    rt.AddPoller([&] { calls.push_back("c"); });  // the token dropped: polled for the runtime's life
    rt.RunFrames(2);
    EXPECT_TRUE(a.Registered());
    EXPECT_FALSE(b.Registered());
    a.Remove();
    a.Remove();  // twice is harmless
    rt.RunFrame();
    outlived = rt.AddPoller([] {});
  }
  // Frame 1 runs a, b and c; frame 2 runs a and c; once a is removed, frame 3 runs c.
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "c", "a", "c", "c"}));
  EXPECT_FALSE(outlived.Registered());
  outlived.Remove();  // after the runtime: nothing to do
}

// --- one live instance -------------------------------------------------------------

struct Single : Probe {
  using Probe::Probe;
  bool live = false;
  void Awake() override {
    Probe::Awake();
    live = LiveInstance<Single>::Claim(this);
  }
};

TEST(LiveInstance, TheFirstCopyStaysAndLaterCopiesRemoveThemselves) {
  Events events;  // outlives the runtime, whose teardown still reports
  Runtime rt;
  auto& first = rt.ScreenRoot().AddChild("first").AddComponent<Single>(events);
  auto& second = rt.ScreenRoot().AddChild("second").AddComponent<Single>(events);
  EXPECT_TRUE(first.live);
  EXPECT_FALSE(second.live);
  // The second copy is out of the search as soon as Claim has turned it away, before a frame has
  // run.
  EXPECT_EQ(rt.FindObjectsOfType<Single>().size(), 1u);
  rt.RunFrames(2);
  EXPECT_EQ(LiveInstance<Single>::Get(), &first);
  EXPECT_EQ(rt.FindElement("second"), nullptr);
  // The removed copy never came alive: only its Awake and OnDestroy ran.
  Events ofSecond;
  for (const auto& e : events)
    if (e.rfind("second:", 0) == 0) ofSecond.push_back(e);
  EXPECT_EQ(ofSecond, (Events{"second:Awake", "second:OnDestroy"}));

  // A copy made while the registered one is already going takes its place.
  Destroy(&first.element());
  auto& third = rt.ScreenRoot().AddChild("third").AddComponent<Single>(events);
  EXPECT_TRUE(third.live);
  // This frame frees the first instance, whose going must not clear the registration that the
  // third has taken over in the meantime.
  rt.RunFrame();
  EXPECT_EQ(LiveInstance<Single>::Get(), &third);
}

TEST(LiveInstance, ACopyOnANewScreenReplacesTheOneDestroyedWithTheOldScreen) {
  Events events;  // outlives the runtime, whose teardown still reports
  Runtime rt;
  auto make = [&](Element& root, const char* name, bool survive) {
    auto& e = root.AddChild(name);
    e.surviveScreenChange = survive;
    e.AddComponent<Single>(events);
  };
  rt.RegisterScreen(0, "a", [&](Element& root) { make(root, "one", false); });
  rt.RegisterScreen(1, "b", [&](Element& root) { make(root, "two", false); });
  rt.LoadScreen(0);
  Single* one = LiveInstance<Single>::Get();
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(&one->element(), rt.FindElement("one"));
  // The old screen goes before the new one is built, so the place is free when the second copy
  // claims it. The pointer one must not be followed after this.
  rt.LoadScreen(1);
  Single* two = LiveInstance<Single>::Get();
  ASSERT_NE(two, nullptr);
  EXPECT_TRUE(two->live);
  EXPECT_EQ(&two->element(), rt.FindElement("two"));

  // A surviving instance keeps its place; the new screen's copy removes itself.
  rt.RegisterScreen(2, "c", [&](Element& root) { make(root, "kept", true); });
  rt.RegisterScreen(3, "d", [&](Element& root) { make(root, "extra", false); });
  rt.LoadScreen(2);
  Single* kept = LiveInstance<Single>::Get();
  rt.LoadScreen(3);
  // The extra copy lost its claim in Awake, while the screen was being built; a frame has to pass
  // before its element is gone.
  rt.RunFrame();
  EXPECT_EQ(LiveInstance<Single>::Get(), kept);
  EXPECT_EQ(rt.FindElement("extra"), nullptr);
  EXPECT_NE(rt.FindElement("kept"), nullptr);
}

// A one-live-instance class that lower code reaches through an interface also registers under it.
struct Port {
  virtual ~Port() = default;
};
struct Ported : Component, Port {
  void Awake() override {
    // Registered under the interface only after winning the class's own place, so a copy that is
    // turned away cannot take Port from the live one.
    if (LiveInstance<Ported>::Claim(this)) Runtime::Current().ClaimInstance(typeid(Port), this);
  }
};

TEST(LiveInstance, EveryRegistrationOfAComponentGoesWithIt) {
  Runtime rt;
  Element& e = rt.ScreenRoot().AddChild("ported");
  Ported& ported = e.AddComponent<Ported>();
  EXPECT_EQ(rt.InstanceOf(typeid(Port)), &ported);
  Destroy(&e);
  rt.RunFrame();
  EXPECT_EQ(rt.InstanceOf(typeid(Ported)), nullptr);
  EXPECT_EQ(rt.InstanceOf(typeid(Port)), nullptr);
  // A later copy takes both places.
  Ported& next = rt.ScreenRoot().AddChild("next").AddComponent<Ported>();
  EXPECT_EQ(rt.InstanceOf(typeid(Port)), &next);
}

// --- parts ---------------------------------------------------------------------

TEST(Dropdown, ClearingResetsAndSettingClampsAndNotifiesOnlyOnChange) {
  // Clamping comes before the comparison with the current value. In a list of three, 7 becomes 2,
  // and with 2 already selected the handler stays silent; 9 from 0 becomes 2 and is reported as 2,
  // not as 9.
  struct Case {
    const char* what;
    std::vector<std::string> options;
    int start;
    int set;
    int expectValue;
    std::vector<int> expectCalls;
  };
  const Case cases[] = {
      {"new value runs the handler", {"1", "2", "3"}, 0, 2, 2, {2}},
      {"unchanged value is silent", {"1", "2", "3"}, 1, 1, 1, {}},
      {"above the list clamps to the last", {"1", "2", "3"}, 0, 9, 2, {2}},
      {"below the list clamps to the first", {"1", "2", "3"}, 2, -4, 0, {0}},
      {"clamped to the current value is silent", {"1", "2", "3"}, 2, 7, 2, {}},
      {"empty list ignores the value", {}, 0, 3, 0, {}},
  };
  for (const Case& c : cases) {
    Dropdown d;
    d.AddOptions(c.options);
    d.SetValueWithoutNotify(c.start);
    std::vector<int> calls;
    d.onValueChanged = [&](int v) { calls.push_back(v); };
    d.SetValue(c.set);
    EXPECT_EQ(d.Value(), c.expectValue) << c.what;
    EXPECT_EQ(calls, c.expectCalls) << c.what;
  }
}

TEST(Dropdown, ClearingTheOptionsResetsTheSelectionWithoutTheHandler) {
  Dropdown d;
  int calls = 0;
  d.onValueChanged = [&](int) { ++calls; };
  d.AddOptions({"1", "2", "3"});
  d.SetValue(2);
  d.ClearOptions();
  EXPECT_EQ(d.Value(), 0);
  EXPECT_EQ(calls, 1);
  // The series picker: clear, refill, select the last series; the handler runs again.
  d.AddOptions({"1", "2", "3"});
  // This counts as a change because ClearOptions put the value back to 0. Had 2 been kept,
  // selecting 2 would be silent and the handler would not run for the refilled list.
  d.SetValue(2);
  EXPECT_EQ(calls, 2);

  Dropdown withPlaceholder;
  withPlaceholder.placeholder = true;
  withPlaceholder.AddOptions({"1"});
  withPlaceholder.ClearOptions();
  EXPECT_EQ(withPlaceholder.Value(), -1);
}

TEST(Animator, PlaysANamedClipTweeningItsPropertiesThenReportsTheEnd) {
  Runtime rt;
  auto& e = rt.ScreenRoot().AddChild("panel");
  auto& anim = e.EnsureAnimator();
  // Alpha runs over the whole second, while the position waits half a second and then moves for
  // half a second, so both tweens end at 1 s and the clip with them.
  anim.clips["FadeOut"] =
      AnimationClip{{Tween{TweenProperty::Alpha, 1, 0, 1.0f}, Tween{TweenProperty::PositionX, 0, 100, 0.5f, 0.5f}}};
  std::vector<std::string> ended;
  anim.onClipEnd = [&](const std::string& name) { ended.push_back(name); };
  {
    LogCapture logs;
    anim.SetTrigger("Missing");
    EXPECT_TRUE(logs.Contains("Missing"));
    EXPECT_FALSE(anim.IsPlaying());
  }
  anim.Play("FadeOut");
  rt.RunSeconds(0.5);
  EXPECT_NEAR(e.alpha, 0.5f, 1e-3);
  EXPECT_NEAR(e.position.x, 0.0f, 1e-3);
  rt.RunSeconds(0.25);
  // At 0.75 s the position is 0.25 s into its half second of movement: 0.25 / 0.5 x 100 = 50.
  EXPECT_NEAR(e.position.x, 50.0f, 1e-2);
  EXPECT_TRUE(ended.empty());
  rt.RunSeconds(0.5);
  // The run has gone on to 1.25 s, past the end. The values must be those of the tweens' ends and
  // not carried beyond them.
  EXPECT_FLOAT_EQ(e.alpha, 0.0f);
  EXPECT_FLOAT_EQ(e.position.x, 100.0f);
  EXPECT_EQ(ended, (std::vector<std::string>{"FadeOut"}));
  EXPECT_FALSE(anim.IsPlaying());
}

TEST(Element, FindsByNameByPathAndByChildIndex) {
  Runtime rt;
  auto& menu = rt.ScreenRoot().AddChild("Menu");
  menu.AddChild("Title");
  auto& list = menu.AddChild("List");
  list.AddChild("Item");
  auto& second = list.AddChild("Item");
  second.AddChild("Label");
  EXPECT_EQ(rt.FindElement("Label"), second.Child(0));
  EXPECT_EQ(rt.FindElement("Menu/List/1"), &second);
  // The first name is looked for at any depth, so a path may begin at List; the index tells the
  // two children called Item apart.
  EXPECT_EQ(rt.FindElement("List/1/Label"), second.Child(0));
  // A number is a child index: 0 is Menu under the screen root, 1 is List, and the last 0 is its
  // first Item.
  EXPECT_EQ(rt.FindElement("0/1/0"), list.Child(0));
  EXPECT_EQ(rt.FindElement("Menu/Label"), nullptr);  // after the first name, direct children only
  EXPECT_EQ(rt.FindElement("Menu/List/7"), nullptr);
  // An index beyond any number once threw out of the search.
  EXPECT_EQ(rt.FindElement("Menu/List/99999999999999999999999"), nullptr);
  EXPECT_EQ(rt.FindElement("99999999999999999999999"), nullptr);
}

TEST(Button, RunsClickActionsInOrderOnlyWhileInteractable) {
  Button b;
  std::vector<int> ran;
  b.AddListener([&] { ran.push_back(1); });
  b.AddListener([&] {
    ran.push_back(2);
    // This empties the list while Click is still going through it. Click has to come through that,
    // and the second Click finds no action left to run.
    b.RemoveAllListeners();  // an action may rewire the button
  });
  b.Click();
  b.Click();
  b.AddListener([&] { ran.push_back(3); });
  b.interactable = false;
  b.Click();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace fw

namespace fw {
namespace {

TEST(Keyboard, APressIsSeenDownForOneFrameAndHeldUntilReleased) {
  Runtime rt;
  struct Watch : Component {
    std::vector<std::string> seen;
    void Update(float) override {
      auto& k = Runtime::Current().keyboard;
      // A press gives down and held together in its first frame, and a release gives up with held
      // already false, so the entries run downheld, held, up and then nothing.
      seen.push_back(std::string(k.GetKeyDown("q") ? "down" : "") + (k.GetKey("q") ? "held" : "") +
                     (k.GetKeyUp("q") ? "up" : ""));
    }
  };
  auto& w = rt.ScreenRoot().AddChild("w").AddComponent<Watch>();
  rt.RunFrame();  // Start
  rt.keyboard.Press("q");
  rt.RunFrame();
  rt.keyboard.Press("q");  // a repeat while held is no new press
  rt.RunFrame();
  rt.keyboard.Release("q");
  rt.RunFrame();
  rt.RunFrame();
  EXPECT_EQ(w.seen, (std::vector<std::string>{"", "downheld", "held", "up", ""}));
}

}  // namespace
}  // namespace fw
