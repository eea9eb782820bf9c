/*
 * Reads several points of the root window from one grab of their bounding box, and repeats that at
 * a steady pace. run() calls take() for each round and hands the sample to the callback, whose
 * false return ends the loop.
 */
#include "Sampler.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace e2e {

double Sampler::now() const { return std::chrono::duration<double, std::milli>(Clock::now() - origin_).count(); }

Sample Sampler::take(const std::vector<Point>& rootPoints) {
  if (rootPoints.empty()) throw std::invalid_argument("Sampler: no points");
  int left = rootPoints.front().x, top = rootPoints.front().y, right = left, bottom = top;
  for (const Point& p : rootPoints) {
    left = std::min(left, p.x);
    top = std::min(top, p.y);
    right = std::max(right, p.x);
    bottom = std::max(bottom, p.y);
  }
  Sample sample;
  sample.ms = now();
  // The + 1 makes the far edges inclusive: points at x 5 and 9 give a width of 5, and the second
  // reads column 4 of the image.
  const Image image = observer_.grabRoot(Rect{left, top, right - left + 1, bottom - top + 1});
  sample.replyMs = now();
  sample.colours.reserve(rootPoints.size());
  for (const Point& p : rootPoints) sample.colours.push_back(image.at(p.x - left, p.y - top));
  return sample;
}

void Sampler::run(const std::vector<Point>& rootPoints, std::chrono::microseconds interval,
                  const std::function<bool(Sample&&)>& keep) {
  auto next = Clock::now();
  while (keep(take(rootPoints))) {
    next += interval;
    if (next > Clock::now())
      std::this_thread::sleep_until(next);
    else
      next = Clock::now();
  }
}

}  // namespace e2e
