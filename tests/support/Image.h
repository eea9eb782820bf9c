#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "Geometry.h"

namespace e2e {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;

  // 0xRRGGBB, as colours are usually written down.
  static constexpr Rgb hex(std::uint32_t value) {
    return Rgb{static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
               static_cast<std::uint8_t>(value)};
  }
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Prints #rrggbb so that failed comparisons read like colour literals.
std::ostream& operator<<(std::ostream& out, const Rgb& colour);

// Pixels copied off the screen, row by row.
class Image {
 public:
  Image() = default;
  Image(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  Rgb at(int x, int y) const;
  void set(int x, int y, Rgb colour);
  const std::vector<Rgb>& pixels() const { return pixels_; }

  std::size_t count(Rgb colour) const;
  // Smallest rectangle holding every pixel of that colour; empty when there is none.
  Rect boundsOf(Rgb colour) const;
  // Binary PPM, for looking at a failed test's screen afterwards.
  void savePpm(const std::string& path) const;
  // A binary PPM with 8-bit channels, as ImageMagick writes it (a compositor's screenshot,
  // converted); throws std::runtime_error where the file is not one.
  static Image readPpm(const std::string& path);
  // The same from its bytes (grim -t ppm's output).
  static Image parsePpm(const std::string& bytes);

  friend bool operator==(const Image&, const Image&) = default;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<Rgb> pixels_;
};

}  // namespace e2e
