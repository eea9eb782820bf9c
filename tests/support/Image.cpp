/*
 * Holds an RGB picture in memory, row by row from the top left, and moves it to and from binary
 * PPM. Reading a file goes through parsePpm, which checks the header and the length before it
 * fills an image through set(). Bad coordinates, sizes and data are reported by exceptions.
 */
#include "Image.h"

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace e2e {

std::ostream& operator<<(std::ostream& out, const Rgb& colour) {
  // Room for '#', six hex digits and the terminating null.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.r, colour.g, colour.b);
  return out << text;
}

// The pixels are allocated before the body can throw, so negative sizes are clamped to 0 there;
// otherwise the cast to size_t would ask for a huge block.
Image::Image(int width, int height)
    : width_(width), height_(height),
      pixels_(static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0))) {
  if (width < 0 || height < 0) throw std::invalid_argument("Image: negative size");
}

Rgb Image::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_)
    throw std::out_of_range("Image::at(" + std::to_string(x) + "," + std::to_string(y) + ") outside " +
                            std::to_string(width_) + "x" + std::to_string(height_));
  return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
}

void Image::set(int x, int y, Rgb colour) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) throw std::out_of_range("Image::set outside the image");
  pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] = colour;
}

std::size_t Image::count(Rgb colour) const {
  return static_cast<std::size_t>(std::count(pixels_.begin(), pixels_.end(), colour));
}

// Starts from inverted bounds that the first match replaces; right stays -1 when nothing matches,
// which gives the default Rect. Matches at (2,1) and (5,3) give left 2, top 1, width 5 - 2 + 1 = 4
// and height 3.
Rect Image::boundsOf(Rgb colour) const {
  int left = width_, top = height_, right = -1, bottom = -1;
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x)
      if (at(x, y) == colour) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  if (right < 0) return Rect{};
  return Rect{left, top, right - left + 1, bottom - top + 1};
}

void Image::savePpm(const std::string& path) const {
  std::ofstream out(path, std::ios::binary);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << "P6\n" << width_ << ' ' << height_ << "\n255\n";
  for (const Rgb& p : pixels_) {
    const char bytes[3] = {static_cast<char>(p.r), static_cast<char>(p.g), static_cast<char>(p.b)};
    out.write(bytes, 3);
  }
}

// A file that cannot be opened reads as no bytes, so it fails in parsePpm like a malformed one,
// and the path is added to the message here.
Image Image::readPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  try {
    return parsePpm(bytes.str());
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(std::string(error.what()) + ": " + path);
  }
}

Image Image::parsePpm(const std::string& bytes) {
  // Header: P6, width, height, maximum, each after white space, then one white-space byte.
  std::size_t at = 0;
  auto field = [&]() -> std::string {
    while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
    const std::size_t start = at;
    while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
    return bytes.substr(start, at - start);
  };
  const std::string magic = field();
  const std::string width = field(), height = field(), maximum = field();
  // Skips exactly one byte, since the first pixel's value may itself look like white space.
  ++at;
  // Takes at most five digits, which keeps stoi within int; anything else, such as a '#' comment
  // in the header, becomes 0 and is rejected below.
  const auto number = [](const std::string& text) {
    return !text.empty() && text.size() < 6 && text.find_first_not_of("0123456789") == std::string::npos ? std::stoi(text)
                                                                                                        : 0;
  };
  const int w = number(width), h = number(height);
  if (magic != "P6" || maximum != "255" || w <= 0 || h <= 0) throw std::runtime_error("not an 8-bit binary PPM");
  // For the header "P6\n3 2\n255\n" the pixels start at 11, so at least 11 + 3 * 2 * 3 = 29 bytes
  // are needed. Extra bytes at the end are ignored.
  if (bytes.size() < at + static_cast<std::size_t>(w) * h * 3) throw std::runtime_error("short PPM");
  Image image(w, h);
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x, p += 3) image.set(x, y, Rgb{p[0], p[1], p[2]});
  return image;
}

}  // namespace e2e
