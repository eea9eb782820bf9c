// The pointer's images from the desktop's cursor theme, through libwayland-cursor (which has
// images of its own where no theme is installed), on one surface of the program's.

#include <wayland-client.h>
#include <wayland-cursor.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "windowing/Connection.h"
#include "windowing/Input.h"

namespace platform::windowing::wayland {

namespace {

struct TCursors {
    bool tried = false;
    wl_cursor_theme* theme = nullptr;
    wl_surface* surface = nullptr;
    std::map<TPointerShape, wl_cursor*> loaded;
    int scale = 1;  // the theme's images are this many pixels to the compositor's unit
};

TCursors& Cursors() {
    static TCursors cursors;
    return cursors;
}

int ThemeSize() {
    const char* size = std::getenv("XCURSOR_SIZE");
    const int asked = size != nullptr ? std::atoi(size) : 0;
    return asked >= 8 && asked <= 256 ? asked : 24;
}

wl_cursor* CursorOf(TPointerShape shape) {
    TCursors& c = Cursors();
    if (!c.tried) {
        c.tried = true;
        c.scale = std::max(1, TConnection::Instance().PrimaryScale());
        c.theme = wl_cursor_theme_load(std::getenv("XCURSOR_THEME"), ThemeSize() * c.scale, TConnection::Instance().Shm());
        if (c.theme != nullptr) c.surface = wl_compositor_create_surface(TConnection::Instance().Compositor());
    }
    if (c.theme == nullptr || c.surface == nullptr) return nullptr;
    if (const auto it = c.loaded.find(shape); it != c.loaded.end()) return it->second;
    wl_cursor* cursor = nullptr;
    const char* const names[2][2] = {{"default", "left_ptr"}, {"text", "xterm"}};
    for (const char* name : names[shape == TPointerShape::Text ? 1 : 0])
        if ((cursor = wl_cursor_theme_get_cursor(c.theme, name)) != nullptr) break;
    c.loaded.emplace(shape, cursor);
    return cursor;
}

}  // namespace

void SetCursorImage(wl_pointer* pointer, std::uint32_t serial, TPointerShape shape) {
    wl_cursor* cursor = CursorOf(shape);
    if (cursor == nullptr || cursor->image_count == 0) return;
    // The first image: an animated cursor would need a timer of its own for little gain.
    wl_cursor_image* image = cursor->images[0];
    wl_buffer* buffer = wl_cursor_image_get_buffer(image);
    if (buffer == nullptr) return;
    wl_surface* surface = Cursors().surface;
    const int scale = Cursors().scale;
    wl_pointer_set_cursor(pointer, serial, surface, static_cast<std::int32_t>(image->hotspot_x) / scale,
                          static_cast<std::int32_t>(image->hotspot_y) / scale);
    if (scale > 1 && wl_surface_get_version(surface) >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION)
        wl_surface_set_buffer_scale(surface, scale);
    wl_surface_attach(surface, buffer, 0, 0);
    wl_surface_damage_buffer(surface, 0, 0, static_cast<std::int32_t>(image->width), static_cast<std::int32_t>(image->height));
    wl_surface_commit(surface);
}

}  // namespace platform::windowing::wayland
