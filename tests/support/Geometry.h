/*
 * Integer points and rectangles in pixels, with the edge arithmetic, the hit test and the text
 * form used in messages.
 */
#pragma once

#include <ostream>

namespace e2e {

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  // One past the last column: x = 10 with width 5 covers 10 to 14 and gives 15.
  int right() const { return x + width; }
  int bottom() const { return y + height; }
  bool empty() const { return width <= 0 || height <= 0; }
  bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < right() && p.y < bottom(); }
  friend bool operator==(const Rect&, const Rect&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const Point& p) {
  return out << '(' << p.x << ',' << p.y << ')';
}

inline std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << r.width << 'x' << r.height << '+' << r.x << '+' << r.y;
}

}  // namespace e2e
