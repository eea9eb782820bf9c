#pragma once
// The picture of one top-level surface in shared memory (wl_shm, memfd), drawn into with pixman.
// Drawing is immediate: each Commit hands what was drawn since the last one to the compositor
// (attach, damage_buffer, commit). The picture persists between commits: while the compositor
// still reads the buffer last committed, drawing goes on in another, brought up to date first
// by copying what changed since that one was last committed (each buffer keeps the area it is
// behind by).

#include <pixman.h>

#include <memory>
#include <vector>

#include "windowing/Region.h"

struct wl_shm;
struct wl_surface;
struct wl_buffer;

namespace platform::windowing::wayland {

class TSurfacePicture {
public:
    explicit TSurfacePicture(wl_shm* shm);
    ~TSurfacePicture();
    TSurfacePicture(const TSurfacePicture&) = delete;
    TSurfacePicture& operator=(const TSurfacePicture&) = delete;

    // A new size: what was drawn is kept where it fits, the rest is the background colour.
    void Resize(int width, int height, std::uint32_t background);
    int Width() const { return width_; }
    int Height() const { return height_; }

    // The image to draw into now: a buffer the compositor does not hold, up to date. nullptr
    // before the first Resize or where no memory could be had.
    pixman_image_t* Image();
    // What was drawn (surface coordinates), for the next commit.
    void Damage(const TRegion& area) { damage_.Add(area); }
    bool HasDamage() const { return !damage_.Empty(); }
    // Attaches the current buffer, damages what was drawn and commits; nothing without damage.
    void Commit(wl_surface* surface);

private:
    struct TBuffer;
    TBuffer* Free();
    std::unique_ptr<TBuffer> MakeBuffer();

    wl_shm* shm_;
    int width_ = 0, height_ = 0;
    std::vector<std::unique_ptr<TBuffer>> buffers_;
    TBuffer* current_ = nullptr;
    TRegion damage_;
};

}  // namespace platform::windowing::wayland
