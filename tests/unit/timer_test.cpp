// The timer rules, on system timers whose clock the test drives: when ticks come, what enabling,
// disabling and changing the interval do, what handlers may do meanwhile, and what happens when
// the system has no timer to give.

#include "timers/Timer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "forms/Application.h"
#include "base/SysUtils.h"
#include "timers/TimerQueue.h"

namespace {

using namespace platform;

// Periodic system timers on a clock in milliseconds that the test advances. A timer started at
// s with interval i expires at s + k*i; taking the expiry clears however many have passed.
class TFakeSystemTimers : public TSystemTimers {
public:
    // One record for each accepted Start. Records are kept after Stop with running cleared, so a
    // handle stays a valid index and a later start gets a new one.
    struct TKernelTimer {
        unsigned interval;
        long long start;
        // The count of whole intervals since start when an expiry was last taken, not the number
        // of ticks given: a late take at 550 with interval 100 moves it from 0 straight to 5.
        long long expiriesTaken;
        bool running;
    };

    int Start(unsigned intervalMs) override {
        if (intervalMs == 0) ADD_FAILURE() << "a system timer started with interval 0";
        // A refusal adds no record, so the size of timers counts the accepted starts only.
        if (refuse) return -1;
        timers.push_back({intervalMs, now, 0, true});
        return static_cast<int>(timers.size()) - 1;
    }

    void Stop(int handle) override {
        // Stopping twice or with a stale handle fails the test here, so each case also checks that
        // the queue pairs its starts and stops.
        if (!IsRunning(handle)) {
            ADD_FAILURE() << "Stop of handle " << handle << ", which is not running";
            return;
        }
        timers[static_cast<std::size_t>(handle)].running = false;
        stopped.push_back(handle);
    }

    bool TakeExpiry(int handle) override {
        if (!IsRunning(handle)) {
            ADD_FAILURE() << "TakeExpiry of handle " << handle << ", which is not running";
            return false;
        }
        TKernelTimer& timer = timers[static_cast<std::size_t>(handle)];
        // Without this the division below would divide by zero.
        if (timer.interval == 0) return false;  // reported by Start
        // Integer division counts the whole intervals that have passed. With start 0 and interval
        // 100, 599 still gives 5 and 600 gives 6, so expiries stay on multiples of the interval
        // however late one is taken.
        const long long expiries = (now - timer.start) / timer.interval;
        if (expiries == timer.expiriesTaken) return false;
        timer.expiriesTaken = expiries;
        return true;
    }

    // Accepts any number: the -1 of a refused start and handles beyond the last record answer
    // false.
    bool IsRunning(int handle) const {
        return handle >= 0 && handle < static_cast<int>(timers.size()) &&
               timers[static_cast<std::size_t>(handle)].running;
    }
    int Running() const {
        int count = 0;
        for (const TKernelTimer& timer : timers) count += timer.running ? 1 : 0;
        return count;
    }

    long long now = 0;
    bool refuse = false;
    std::vector<TKernelTimer> timers;  // indexed by handle
    std::vector<int> stopped;
};

using TTick = std::pair<std::string, long long>;  // timer name, time
using TTicks = std::vector<TTick>;

class TimerRules : public ::testing::Test {
protected:
    // fake_ is declared before queue_ and so is set first; the queue then takes ownership of the
    // object while the raw pointer stays behind for driving the clock.
    TimerRules() : fake_(new TFakeSystemTimers), queue_(std::unique_ptr<TSystemTimers>(fake_)) {}

    // A disabled timer that logs its ticks.
    TTimer* MakeTimer(const std::string& name, unsigned interval) {
        auto* timer = new TTimer(&owner_, queue_);
        timer->Name = name;
        // A new timer starts out enabled. Switching it off before it has an interval and a handler
        // keeps it from being armed here, so the test chooses the moment its interval begins.
        timer->Enabled = false;
        timer->Interval = interval;
        timer->OnTimer = [this](TObject* sender) { Log(sender); };
        return timer;
    }

    // The cast to a reference throws std::bad_cast if the sender is not a TTimer, so a wrong
    // sender cannot be logged unnoticed.
    void Log(TObject* sender) { ticks_.push_back({dynamic_cast<TTimer&>(*sender).Name, fake_->now}); }

    // A loop that is never busy: it serves the queue at every millisecond up to `until`.
    void RunUntil(long long until) {
        // The clock moves before the queue is served, so the current millisecond is not served
        // again and `until` itself is. A time already reached does nothing.
        while (fake_->now < until) {
            ++fake_->now;
            queue_.Serve();
        }
    }

    std::vector<long long> TickTimes() const {
        std::vector<long long> times;
        for (const TTick& tick : ticks_) times.push_back(tick.second);
        return times;
    }

    TFakeSystemTimers* fake_;  // owned by queue_
    TTimerQueue queue_;
    TComponent owner_{nullptr};  // declared after queue_: its timers go first
    TTicks ticks_;
};

TEST_F(TimerRules, TicksOncePerIntervalWhileEnabled) {
    TTimer* timer = MakeTimer("A", 100);
    RunUntil(300);
    EXPECT_TRUE(ticks_.empty());
    timer->Enabled = true;  // at 300
    // One millisecond short of the tenth tick at 1300, which leaves nine.
    RunUntil(1299);
    EXPECT_EQ(TickTimes(), (std::vector<long long>{400, 500, 600, 700, 800, 900, 1000, 1100, 1200}));
    // A single system timer gave all the ticks; it was not started anew for each.
    EXPECT_EQ(fake_->timers.size(), 1u);
}

// A restart would show in the times: one at +50 would move the first tick from +100 to +150.
TEST_F(TimerRules, RepeatingTheSameSettingDoesNotRestartTheInterval) {
    const struct {
        const char* what;
        void (*repeat)(TTimer&);
    } cases[] = {
        {"Enabled = true", [](TTimer& t) { t.Enabled = true; }},
        {"Interval = the same", [](TTimer& t) { t.Interval = 100; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ticks_.clear();
        // The clock runs on from the previous case, so the expected times are relative to this
        // start.
        const long long start = fake_->now;
        TTimer* timer = MakeTimer("A", 100);
        timer->Enabled = true;
        RunUntil(start + 50);
        c.repeat(*timer);
        RunUntil(start + 150);
        c.repeat(*timer);
        RunUntil(start + 250);
        EXPECT_EQ(TickTimes(), (std::vector<long long>{start + 100, start + 200}));
        delete timer;
    }
}

TEST_F(TimerRules, DisablingStopsTicksAndEnablingRestartsTheInterval) {
    TTimer* timer = MakeTimer("A", 100);
    timer->Enabled = true;
    RunUntil(250);
    timer->Enabled = false;
    EXPECT_FALSE(timer->GetEnabled());
    EXPECT_EQ(fake_->Running(), 0);
    EXPECT_FALSE(queue_.IsArmed(*timer));
    RunUntil(430);
    // The 50 ms already waited since the tick at 200 are not carried over: a full interval counts
    // from 430, giving 530 and 630.
    timer->Enabled = true;
    RunUntil(700);
    EXPECT_EQ(TickTimes(), (std::vector<long long>{100, 200, 530, 630}));
}

TEST_F(TimerRules, ALateServeGivesOneTick) {
    TTimer* timer = MakeTimer("A", 100);
    timer->Enabled = true;
    fake_->now = 550;  // the loop was busy for five and a half intervals
    queue_.Serve();
    // The first call took all five expiries at once, so this one finds nothing due.
    queue_.Serve();
    EXPECT_EQ(TickTimes(), (std::vector<long long>{550}));
    fake_->now = 599;
    queue_.Serve();
    EXPECT_EQ(ticks_.size(), 1u);
    // The next tick keeps to the original schedule and comes at 600, not 100 ms after the late one
    // at 550.
    fake_->now = 600;
    queue_.Serve();
    EXPECT_EQ(TickTimes(), (std::vector<long long>{550, 600}));
}

TEST_F(TimerRules, SeveralTimersTickIndependentlyInTheOrderTheyWereArmed) {
    TTimer* a = MakeTimer("A", 150);
    TTimer* b = MakeTimer("B", 100);
    b->Enabled = true;
    a->Enabled = true;
    RunUntil(600);
    // Both are due at 300 and 600, where B goes first because it was enabled first, although A was
    // created first.
    EXPECT_EQ(ticks_, (TTicks{{"B", 100}, {"A", 150}, {"B", 200}, {"B", 300}, {"A", 300}, {"B", 400},
                              {"A", 450}, {"B", 500}, {"B", 600}, {"A", 600}}));
}

TEST_F(TimerRules, HandlerMayDisableItsOwnTimer) {
    TTimer* a = MakeTimer("A", 100);
    TTimer* b = MakeTimer("B", 100);
    a->OnTimer = [&](TObject* sender) {
        Log(sender);
        a->Enabled = false;
    };
    a->Enabled = true;
    b->Enabled = true;
    RunUntil(300);
    // A disarms itself in the middle of the round at 100, and B, due in that same round, still
    // gets its tick.
    EXPECT_EQ(ticks_, (TTicks{{"A", 100}, {"B", 100}, {"B", 200}, {"B", 300}}));
}

TEST_F(TimerRules, HandlerMayDestroyAnotherTimerThatIsDueInTheSameRound) {
    TTimer* a = MakeTimer("A", 100);
    TTimer* b = MakeTimer("B", 100);
    a->OnTimer = [&](TObject* sender) {
        Log(sender);
        delete b;  // B is due too, after A
        b = nullptr;
    };
    a->Enabled = true;
    b->Enabled = true;
    // Handles count up from 0 in the order of starting, and A was enabled first.
    const int bHandle = 1;
    ASSERT_TRUE(fake_->IsRunning(bHandle));
    RunUntil(100);
    // Exchanging the handler while the timer is armed leaves its schedule alone: A goes on at 200
    // and 300.
    a->OnTimer = [this](TObject* sender) { Log(sender); };
    RunUntil(300);
    EXPECT_EQ(ticks_, (TTicks{{"A", 100}, {"A", 200}, {"A", 300}}));
    EXPECT_EQ(b, nullptr);
    EXPECT_FALSE(fake_->IsRunning(bHandle));
}

TEST_F(TimerRules, HandlerMayDestroyItsOwnTimer) {
    TTimer* a = MakeTimer("A", 100);
    TTimer* b = MakeTimer("B", 100);
    a->OnTimer = [&](TObject* sender) {
        Log(sender);
        // The deletion comes last because the sender and the handler being run belong to the timer
        // that goes away; nothing of either may be touched afterwards.
        delete a;
    };
    a->Enabled = true;
    b->Enabled = true;
    RunUntil(200);
    EXPECT_EQ(ticks_, (TTicks{{"A", 100}, {"B", 100}, {"B", 200}}));
    EXPECT_EQ(owner_.Components(), (std::vector<TComponent*>{b}));
    EXPECT_EQ(fake_->Running(), 1);
}

TEST_F(TimerRules, TimerEnabledByAHandlerStartsItsIntervalThen) {
    TTimer* a = MakeTimer("A", 100);
    TTimer* c = MakeTimer("C", 100);
    a->OnTimer = [&](TObject* sender) {
        Log(sender);
        c->Enabled = true;
    };
    a->Enabled = true;
    RunUntil(250);
    // C is enabled at 100, so it first ticks at 200. A's second tick enables it again just before
    // that, which changes nothing.
    EXPECT_EQ(ticks_, (TTicks{{"A", 100}, {"A", 200}, {"C", 200}}));
}

TEST_F(TimerRules, NeverArmedWithoutHandlerOrWithIntervalZero) {
    auto* silent = new TTimer(&owner_, queue_);  // enabled, 1000 ms, no handler
    silent->Interval = 100;
    silent->Enabled = false;
    silent->Enabled = true;
    TTimer* zero = MakeTimer("Z", 0);
    zero->Enabled = true;
    // Enabled reports what was set, not whether a system timer runs; IsArmed below tells the two
    // apart.
    EXPECT_TRUE(silent->GetEnabled());
    EXPECT_TRUE(zero->GetEnabled());
    RunUntil(1000);
    EXPECT_TRUE(ticks_.empty());
    EXPECT_TRUE(fake_->timers.empty());
    EXPECT_FALSE(queue_.IsArmed(*silent));
    EXPECT_FALSE(queue_.IsArmed(*zero));
}

TEST_F(TimerRules, IntervalZeroStopsARunningTimer) {
    TTimer* timer = MakeTimer("A", 100);
    timer->Enabled = true;
    RunUntil(150);
    timer->Interval = 0;
    EXPECT_EQ(fake_->Running(), 0);
    RunUntil(1000);
    EXPECT_EQ(TickTimes(), (std::vector<long long>{100}));
}

TEST_F(TimerRules, ChangingTheIntervalWhileEnabledRestartsIt) {
    TTimer* timer = MakeTimer("A", 100);
    timer->Enabled = true;
    RunUntil(50);
    timer->Interval = 200;
    RunUntil(700);
    // The interval starts over at the change: 50 + 200 gives 250, and the 50 ms already waited are
    // lost.
    EXPECT_EQ(TickTimes(), (std::vector<long long>{250, 450, 650}));
    EXPECT_EQ(timer->GetInterval(), 200u);
}

TEST_F(TimerRules, RefusedSystemTimerRaisesOutOfResourcesAndNeverTicks) {
    TTimer* timer = MakeTimer("A", 100);
    fake_->refuse = true;
    try {
        timer->Enabled = true;
        ADD_FAILURE() << "no EOutOfResources";
    } catch (const EOutOfResources& error) {
        EXPECT_STREQ(error.what(), "Not enough timers available");
        EXPECT_STREQ(error.ClassName(), "EOutOfResources");
    }
    // The setting stays true although arming failed. Assigning true again is therefore no change
    // and no new attempt, which is why it does not throw while the system still refuses.
    EXPECT_TRUE(timer->GetEnabled());
    EXPECT_NO_THROW(timer->Enabled = true);
    fake_->refuse = false;
    RunUntil(1000);
    EXPECT_TRUE(ticks_.empty());
    EXPECT_FALSE(queue_.IsArmed(*timer));

    // Once the system has timers again, enabling anew arms it.
    timer->Enabled = false;
    // Only going through false makes this a change that arms the timer, at 1000, so the tick comes
    // at 1100.
    timer->Enabled = true;
    RunUntil(1100);
    EXPECT_EQ(TickTimes(), (std::vector<long long>{1100}));
}

TEST_F(TimerRules, DestroyingAnArmedTimerReleasesItsSystemTimer) {
    TTimer* timer = MakeTimer("A", 100);
    timer->Enabled = true;
    ASSERT_EQ(fake_->Running(), 1);
    delete timer;
    EXPECT_EQ(fake_->stopped, (std::vector<int>{0}));
    EXPECT_EQ(fake_->Running(), 0);

    // The same when the owner goes, taking its timers with it.
    auto* holder = new TComponent(&owner_);
    for (const char* name : {"B", "C"}) {
        auto* t = new TTimer(holder, queue_);
        t->Name = name;
        t->Interval = 100;
        // Enabled is not set here: a new timer is enabled already and is armed once it has its
        // handler.
        t->OnTimer = [this](TObject* s) { Log(s); };
    }
    ASSERT_EQ(fake_->Running(), 2);
    delete holder;
    EXPECT_EQ(fake_->Running(), 0);
    RunUntil(500);
    EXPECT_TRUE(ticks_.empty());
}

TEST_F(TimerRules, ReplacingTheSystemTimersWhileOneIsArmedRaisesAndChangesNothing) {
    TTimer* timer = MakeTimer("A", 100);
    timer->Enabled = true;
    EXPECT_THROW(queue_.SetSystemTimers(std::make_unique<TFakeSystemTimers>()), EInvalidOperation);
    RunUntil(200);
    EXPECT_EQ(TickTimes(), (std::vector<long long>{100, 200}));

    // Once nothing is armed, the replacement is taken and serves the next arming.
    timer->Enabled = false;
    auto fresh = std::make_unique<TFakeSystemTimers>();
    // Taken before the move, which leaves `fresh` empty; the object itself stays where it is.
    TFakeSystemTimers& next = *fresh;
    queue_.SetSystemTimers(std::move(fresh));
    timer->Enabled = true;
    EXPECT_EQ(next.Running(), 1);
}

// The application's own queue serves timers that the application's components own, to the very
// end: a process that exits from inside the loop with such a timer armed destroys the application
// (and with it the timer, which disarms itself) while the queue still stands.
TEST(ApplicationTimers, ExitWhileAnOwnedTimerIsArmedEndsCleanly) {
    // In this style the child process runs the test binary again from the start, so it has an
    // application of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The body runs in the child. std::_Exit(3) skips all cleanup and marks a timer that was not
    // armed, while std::exit(0) runs the static destructors; a crash in them would not give exit
    // code 0.
    EXPECT_EXIT(
        {
            auto* timer = new TTimer(Application);
            timer->Interval = 1000;
            timer->OnTimer = [](TObject*) {};
            timer->Enabled = true;
            if (!TTimerQueue::Main().IsArmed(*timer)) std::_Exit(3);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
