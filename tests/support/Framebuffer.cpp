/*
 * Opens an XWD image file through a shared read-only mapping and turns its pixels into 8-bit RGB
 * on demand. The constructor checks the header and works out once where the rows begin and how a
 * pixel is laid out. at() then assembles the bytes of one pixel, cuts the channels out by mask and
 * scales them, and grab() repeats that over a rectangle. No pixel is cached, so two reads of the
 * same place can differ while another process writes to the file.
 */
#include "Framebuffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace e2e {
namespace {

// The XWD header is 25 big-endian 32-bit words; these are the ones that matter here.
enum Field : std::size_t {
  kHeaderSize = 0,
  kFileVersion = 1,
  kPixmapFormat = 2,
  kPixmapWidth = 4,
  kPixmapHeight = 5,
  kByteOrder = 7,
  kBitsPerPixel = 11,
  kBytesPerLine = 12,
  kVisualClass = 13,
  kRedMask = 14,
  kGreenMask = 15,
  kBlueMask = 16,
  kColorCount = 19,
  kFieldCount = 25,
};
constexpr std::uint32_t kXwdVersion = 7;
constexpr std::uint32_t kZPixmap = 2;
constexpr std::uint32_t kTrueColor = 4;
constexpr std::size_t kColorEntrySize = 12;

std::uint32_t bigEndian(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}

}  // namespace

Framebuffer::Framebuffer(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open framebuffer " + path + ": " + std::strerror(errno));
  struct stat info {};
  // All 25 header words have to lie inside the mapping before field() may read them.
  if (fstat(fd, &info) != 0 || info.st_size < static_cast<off_t>(kFieldCount * 4)) {
    close(fd);
    throw std::runtime_error("framebuffer " + path + " is too short for an XWD header");
  }
  size_ = static_cast<std::size_t>(info.st_size);
  void* mapped = mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd, 0);
  // A mapping stays valid after its descriptor is closed, so only the mapping is left for the
  // destructor to release.
  close(fd);
  if (mapped == MAP_FAILED) throw std::runtime_error("cannot map framebuffer " + path + ": " + std::strerror(errno));
  data_ = static_cast<const unsigned char*>(mapped);

  auto field = [this](Field f) { return bigEndian(data_ + 4 * f); };
  // The destructor does not run for an object whose constructor throws, so the mapping is released
  // here first.
  auto fail = [&](const std::string& why) {
    munmap(const_cast<unsigned char*>(data_), size_);
    data_ = nullptr;
    throw std::runtime_error("framebuffer " + path + ": " + why);
  };
  if (field(kFileVersion) != kXwdVersion) fail("not an XWD version 7 file");
  if (field(kPixmapFormat) != kZPixmap) fail("not a ZPixmap");
  if (field(kVisualClass) != kTrueColor) fail("not TrueColor");
  const std::uint32_t bits = field(kBitsPerPixel);
  if (bits != 24 && bits != 32) fail("unsupported " + std::to_string(bits) + " bits per pixel");

  width_ = static_cast<int>(field(kPixmapWidth));
  height_ = static_cast<int>(field(kPixmapHeight));
  bytesPerPixel_ = static_cast<int>(bits / 8);
  bytesPerLine_ = field(kBytesPerLine);
  msbFirst_ = field(kByteOrder) != 0;
  redMask_ = field(kRedMask);
  greenMask_ = field(kGreenMask);
  blueMask_ = field(kBlueMask);
  // The colour table lies between header and pixels: a header of 160 bytes with 256 entries of 12
  // puts the first row at 160 + 3072 = 3232.
  const std::size_t offset = std::size_t{field(kHeaderSize)} + std::size_t{field(kColorCount)} * kColorEntrySize;
  if (offset + bytesPerLine_ * static_cast<std::size_t>(height_) > size_) fail("pixel data is cut short");
  if (bytesPerLine_ < static_cast<std::size_t>(width_ * bytesPerPixel_)) fail("rows shorter than the width");
  pixels_ = data_ + offset;
}

Framebuffer::~Framebuffer() {
  if (data_) munmap(const_cast<unsigned char*>(data_), size_);
}

std::uint32_t Framebuffer::pixelValue(int x, int y) const {
  const unsigned char* p =
      pixels_ + static_cast<std::size_t>(y) * bytesPerLine_ + static_cast<std::size_t>(x * bytesPerPixel_);
  std::uint32_t value = 0;
  for (int i = 0; i < bytesPerPixel_; ++i) {
    // The highest byte goes in first whichever order the file uses: with 4 bytes, lowest first, i
    // = 0 reads p[3].
    const std::uint32_t byte = p[msbFirst_ ? i : bytesPerPixel_ - 1 - i];
    value = value << 8 | byte;
  }
  return value;
}

std::uint8_t Framebuffer::channel(std::uint32_t value, std::uint32_t mask) {
  if (mask == 0) return 0;
  const std::uint32_t shifted = (value & mask) >> std::countr_zero(mask);
  // The largest value the mask can hold, which scales to 255. A 5-bit channel holding 16 gives 16
  // * 255 / 31 = 131, rounded down.
  const std::uint32_t max = mask >> std::countr_zero(mask);
  return static_cast<std::uint8_t>(shifted * 255 / max);
}

Rgb Framebuffer::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_)
    throw std::out_of_range("Framebuffer::at(" + std::to_string(x) + "," + std::to_string(y) + ") outside the screen");
  const std::uint32_t value = pixelValue(x, y);
  return Rgb{channel(value, redMask_), channel(value, greenMask_), channel(value, blueMask_)};
}

Image Framebuffer::grab(Rect rect) const {
  if (rect.empty() || rect.x < 0 || rect.y < 0 || rect.right() > width_ || rect.bottom() > height_)
    throw std::out_of_range("Framebuffer::grab: rectangle outside the screen");
  Image image(rect.width, rect.height);
  for (int y = 0; y < rect.height; ++y)
    for (int x = 0; x < rect.width; ++x) image.set(x, y, at(rect.x + x, rect.y + y));
  return image;
}

}  // namespace e2e
