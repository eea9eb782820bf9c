#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "Geometry.h"
#include "Observer.h"

namespace e2e {

// Reads the colours at a few points of the screen on an observer's connection. All points of a
// sample come from one image of their bounding box, so they show one moment; its times are ms
// since an origin that the caller chooses, so that samples, input and window events can share
// one clock: ms when the image was asked for, replyMs when it had arrived.
class Sampler {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Sampler(Observer& observer, Clock::time_point origin = Clock::now())
      : observer_(observer), origin_(origin) {}

  Clock::time_point origin() const { return origin_; }
  double now() const;

  // Points in root coordinates.
  Sample take(const std::vector<Point>& rootPoints);

  // Takes a sample every interval and hands it to `keep` until that returns false. One that comes
  // late sets the next one back, so that a busy machine gets no burst of samples.
  void run(const std::vector<Point>& rootPoints, std::chrono::microseconds interval,
           const std::function<bool(Sample&&)>& keep);

 private:
  Observer& observer_;
  Clock::time_point origin_;
};

}  // namespace e2e
