#pragma once
// The timers of the message loop.
//
// Each enabled timer holds one system timer, which the loop asks whether its interval has passed.
// A tick is served only when the loop is free, and a timer whose interval passed several times
// while the thread was busy ticks once.

#include <functional>
#include <memory>
#include <vector>

namespace platform {

class TTimer;

// The system's timers, as the queue uses them.
class TSystemTimers {
public:
    virtual ~TSystemTimers() = default;
    // Starts a periodic system timer; a handle, or -1 when the system has no timer to give.
    virtual int Start(unsigned intervalMs) = 0;
    virtual void Stop(int handle) = 0;
    // Whether the interval has passed (once or more) since the last call; clears it.
    virtual bool TakeExpiry(int handle) = 0;
};

class TTimerQueue {
public:
    explicit TTimerQueue(std::unique_ptr<TSystemTimers> system);
    ~TTimerQueue();
    TTimerQueue(const TTimerQueue&) = delete;
    TTimerQueue& operator=(const TTimerQueue&) = delete;

    // The queue of the application's loop, which timers built without a queue of their own use.
    // The application object owns it and installs it for its lifetime; there is none before
    // that or after, and asking then raises EInvalidOperation.
    static TTimerQueue& Main();
    static void InstallMain(TTimerQueue* queue);

    // For tests: replaces the system timers. Armed timers hold system timers of the old kind,
    // so while one is armed this raises EInvalidOperation and changes nothing.
    void SetSystemTimers(std::unique_ptr<TSystemTimers> system);

    // False when the system has no timer to give.
    bool Arm(TTimer& timer, unsigned intervalMs);
    void Disarm(TTimer& timer);
    bool IsArmed(const TTimer& timer) const;

    // Raises one tick for each armed timer whose interval has passed, in the order they were
    // armed. A handler may enable, disable or destroy any timer meanwhile. Each tick runs through
    // `run`, which the loop uses to catch what a handler raises; without one, an exception ends
    // the round and goes on to the caller (the remaining timers tick in the next round).
    using TTickRunner = std::function<void(TTimer&)>;
    void Serve(const TTickRunner& run = {});

private:
    struct TEntry {
        TTimer* timer;
        int handle;
    };
    std::unique_ptr<TSystemTimers> system_;
    std::vector<TEntry> entries_;
};

}  // namespace platform
