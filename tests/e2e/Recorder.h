#pragma once
// Samples the colours at a few points of a window about every 2 ms, on a connection and in a
// thread of its own, so that a test can click and cover meanwhile. Its times are ms since an
// origin that the test may share with its own time stamps, so samples and actions compare
// directly.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Observer.h"
#include "Sampler.h"
#include "XServer.h"

namespace e2e {

using Clock = std::chrono::steady_clock;

inline double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

class Recorder {
public:
    Recorder(const XServer& server, Window window, std::vector<Point> points, Clock::time_point origin = Clock::now())
        : observer_(server), sampler_(observer_, origin) {
        // Read once: the window stays where it is, and the root is still there to be read after
        // the program has gone.
        const Rect client = observer_.clientRect(window);
        for (const Point& p : points) rootPoints_.push_back(Point{client.x + p.x, client.y + p.y});
        thread_ = std::thread([this] { run(); });
    }
    ~Recorder() { stop(); }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    double now() const { return sampler_.now(); }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        added_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    std::vector<Change> changesAt(std::size_t point) const {
        std::lock_guard lock(mutex_);
        return changes(samples_, point);
    }

    std::size_t countOf(std::size_t point, Rgb colour) const {
        const auto list = changesAt(point);
        return static_cast<std::size_t>(
            std::count_if(list.begin(), list.end(), [&](const Change& c) { return c.colour == colour; }));
    }

    // The first change of the point to the colour in a sample that arrived after afterMs.
    std::optional<Change> waitFor(std::size_t point, Rgb colour, double afterMs, std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        std::unique_lock lock(mutex_);
        // Samples arrive in order, so the search starts at the first one after afterMs.
        std::size_t from = static_cast<std::size_t>(
            std::partition_point(samples_.begin(), samples_.end(),
                                 [&](const Sample& s) { return s.replyMs <= afterMs; }) -
            samples_.begin());
        from = std::max<std::size_t>(from, 1);
        for (;;) {
            while (from < samples_.size() && samples_[from].replyMs <= afterMs) ++from;
            for (; from < samples_.size(); ++from)
                if (samples_[from].colours[point] == colour && samples_[from - 1].colours[point] != colour)
                    return Change{samples_[from].replyMs, samples_[from - 1].ms, colour};
            if (failure_ || stopping_) return std::nullopt;
            if (added_.wait_until(lock, deadline) == std::cv_status::timeout) return std::nullopt;
        }
    }

    // Until the recorder has sampled at least that long after its origin.
    void waitUntil(double ms) {
        std::unique_lock lock(mutex_);
        added_.wait(lock, [&] { return failure_ || stopping_ || (!samples_.empty() && samples_.back().ms >= ms); });
    }

    std::string failure() const {
        std::lock_guard lock(mutex_);
        return failure_.value_or("");
    }

    std::string describe(std::size_t point) const {
        std::string text;
        char line[80];
        for (const Change& c : changesAt(point)) {
            std::snprintf(line, sizeof line, "  %8.1f..%8.1f ms  %02x%02x%02x\n", c.previousMs, c.ms, c.colour.r,
                          c.colour.g, c.colour.b);
            text += line;
        }
        std::lock_guard lock(mutex_);
        if (failure_) text += "  sampler failed: " + *failure_ + "\n";
        return text.empty() ? "  (no change)\n" : text;
    }

private:
    void run() {
        try {
            sampler_.run(rootPoints_, std::chrono::milliseconds(2), [this](Sample&& sample) {
                {
                    std::lock_guard lock(mutex_);
                    if (stopping_) return false;
                    samples_.push_back(std::move(sample));
                }
                added_.notify_all();
                return true;
            });
        } catch (const std::exception& error) {
            std::lock_guard lock(mutex_);
            failure_ = error.what();
            added_.notify_all();
        }
    }

    Observer observer_;
    Sampler sampler_;
    std::vector<Point> rootPoints_;
    mutable std::mutex mutex_;
    std::condition_variable added_;
    std::vector<Sample> samples_;
    std::optional<std::string> failure_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace e2e
