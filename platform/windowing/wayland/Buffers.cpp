#include "windowing/Buffers.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform::windowing::wayland {

struct TSurfacePicture::TBuffer {
    wl_buffer* buffer = nullptr;
    void* memory = MAP_FAILED;
    std::size_t bytes = 0;
    pixman_image_t* image = nullptr;
    bool busy = false;     // committed, not yet released by the compositor
    TRegion behind;        // what this buffer lacks of the picture
    bool retired = false;  // of an older size: destroyed once released

    ~TBuffer() {
        if (image != nullptr) pixman_image_unref(image);
        if (buffer != nullptr) wl_buffer_destroy(buffer);
        if (memory != MAP_FAILED) munmap(memory, bytes);
    }
};

namespace {
// Buffers beyond two are made only while the compositor holds both others.
constexpr std::size_t kMostBuffers = 3;
constexpr std::size_t kMostDamageRectangles = 16;

void Released(void* data, wl_buffer* /*buffer*/) { static_cast<bool*>(data)[0] = false; }
const wl_buffer_listener kBufferListener{Released};
}  // namespace

TSurfacePicture::TSurfacePicture(wl_shm* shm) : shm_(shm) {}

TSurfacePicture::~TSurfacePicture() = default;

std::unique_ptr<TSurfacePicture::TBuffer> TSurfacePicture::MakeBuffer() {
    auto b = std::make_unique<TBuffer>();
    const int stride = width_ * 4;
    b->bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height_);
    const int fd = memfd_create("simpledemo-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return nullptr;
    int result;
    do result = ftruncate(fd, static_cast<off_t>(b->bytes));
    while (result < 0 && errno == EINTR);
    if (result < 0) {
        close(fd);
        return nullptr;
    }
    b->memory = mmap(nullptr, b->bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (b->memory == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    // The compositor may rely on the size staying as it is.
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL);
    wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<std::int32_t>(b->bytes));
    b->buffer = wl_shm_pool_create_buffer(pool, 0, width_, height_, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_buffer_add_listener(b->buffer, &kBufferListener, &b->busy);
    b->image = pixman_image_create_bits(PIXMAN_x8r8g8b8, width_, height_, static_cast<std::uint32_t*>(b->memory), stride);
    if (b->image == nullptr) return nullptr;
    return b;
}

void TSurfacePicture::Resize(int width, int height, std::uint32_t background) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (width == width_ && height == height_ && current_ != nullptr) return;
    const int oldWidth = width_, oldHeight = height_;
    pixman_image_t* old = current_ != nullptr ? pixman_image_ref(current_->image) : nullptr;
    width_ = width;
    height_ = height;
    std::vector<std::unique_ptr<TBuffer>> kept;
    for (auto& b : buffers_) {
        // A buffer the compositor still reads lives until it is given back.
        if (b->busy) {
            b->retired = true;
            kept.push_back(std::move(b));
        }
    }
    buffers_ = std::move(kept);
    auto fresh = MakeBuffer();
    current_ = fresh.get();
    if (fresh) buffers_.push_back(std::move(fresh));
    if (current_ != nullptr) {
        const std::uint8_t r = (background >> 16) & 0xFF, g = (background >> 8) & 0xFF, bl = background & 0xFF;
        const pixman_color_t colour{static_cast<std::uint16_t>(r * 257), static_cast<std::uint16_t>(g * 257),
                                    static_cast<std::uint16_t>(bl * 257), 0xFFFF};
        const pixman_box32_t whole{0, 0, width_, height_};
        pixman_image_fill_boxes(PIXMAN_OP_SRC, current_->image, &colour, 1, &whole);
        if (old != nullptr)
            pixman_image_composite32(PIXMAN_OP_SRC, old, nullptr, current_->image, 0, 0, 0, 0, 0, 0,
                                     std::min(oldWidth, width_), std::min(oldHeight, height_));
    }
    if (old != nullptr) pixman_image_unref(old);
    // The new buffer has never been shown: all of it goes with the next commit.
    damage_ = TRegion(TBounds{0, 0, width_, height_});
}

TSurfacePicture::TBuffer* TSurfacePicture::Free() {
    std::erase_if(buffers_, [](const auto& b) { return b->retired && !b->busy; });
    for (auto& b : buffers_)
        if (!b->busy && !b->retired) return b.get();
    if (buffers_.size() >= kMostBuffers + 2) return nullptr;
    std::size_t live = 0;
    for (auto& b : buffers_) live += b->retired ? 0 : 1;
    if (live >= kMostBuffers) return nullptr;
    auto made = MakeBuffer();
    if (!made) return nullptr;
    made->behind = TRegion(TBounds{0, 0, width_, height_});
    buffers_.push_back(std::move(made));
    return buffers_.back().get();
}

pixman_image_t* TSurfacePicture::Image() {
    if (current_ == nullptr) return nullptr;
    if (!current_->busy) return current_->image;
    TBuffer* next = Free();
    // Every buffer held: draw on in the one shown, as the compositor may read it meanwhile;
    // what it shows is then a moment ahead, never wrong once committed.
    if (next == nullptr) return current_->image;
    // What the next buffer lacks: the steps committed since it was last shown, and what was drawn
    // since the last commit (into a buffer the compositor held, when every one was held).
    TRegion lacking = next->behind;
    lacking.Add(damage_);
    pixman_image_set_clip_region32(next->image, lacking.Raw());
    pixman_image_composite32(PIXMAN_OP_SRC, current_->image, nullptr, next->image, 0, 0, 0, 0, 0, 0, width_, height_);
    pixman_image_set_clip_region32(next->image, nullptr);
    next->behind.Clear();
    current_ = next;
    return current_->image;
}

void TSurfacePicture::Commit(wl_surface* surface) {
    if (current_ == nullptr || damage_.Empty()) return;
    wl_surface_attach(surface, current_->buffer, 0, 0);
    // A shape's runs are a rectangle a row: past a few, their extent says as much in one request.
    const std::vector<TBounds> rects = damage_.Rectangles();
    if (rects.size() > kMostDamageRectangles) {
        const TBounds e = damage_.Extents();
        wl_surface_damage_buffer(surface, e.left, e.top, e.width, e.height);
    } else {
        for (const TBounds& r : rects) wl_surface_damage_buffer(surface, r.left, r.top, r.width, r.height);
    }
    wl_surface_commit(surface);
    current_->busy = true;
    for (auto& b : buffers_)
        if (b.get() != current_ && !b->retired) b->behind.Add(damage_);
    damage_.Clear();
}

}  // namespace platform::windowing::wayland
