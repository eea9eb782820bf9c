#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Geometry.h"
#include "Image.h"

namespace e2e {

// The screen as Xvfb keeps it in its -fbdir XWD file, mapped read-only so that every read sees
// the live contents. Unlike XGetImage it holds the software-drawn pointer.
class Framebuffer {
 public:
  // Throws std::runtime_error when the file is missing or not an XWD image this can decode.
  explicit Framebuffer(const std::string& path);
  ~Framebuffer();
  Framebuffer(const Framebuffer&) = delete;
  Framebuffer& operator=(const Framebuffer&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  Rgb at(int x, int y) const;
  // The part of rect inside the screen is copied; throws when rect reaches outside.
  Image grab(Rect rect) const;

 private:
  std::uint32_t pixelValue(int x, int y) const;
  static std::uint8_t channel(std::uint32_t value, std::uint32_t mask);

  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  const unsigned char* pixels_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int bytesPerPixel_ = 0;
  std::size_t bytesPerLine_ = 0;
  bool msbFirst_ = false;
  std::uint32_t redMask_ = 0;
  std::uint32_t greenMask_ = 0;
  std::uint32_t blueMask_ = 0;
};

}  // namespace e2e
