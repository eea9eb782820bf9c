#pragma once
// What the XCB backend's parts call of each other on the server's events: the event table's
// handlers of the keyboard and the drops, the window's notices to the pointer and the startup
// notification, and the glyph sets the painter draws with. None of it is part of the interface.

#include <xcb/xcb.h>
#include <xcb/render.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "fonts/TextFont.h"
#include "graphics/Colors.h"
#include "windowing/Window.h"

namespace platform::windowing {

// The modifiers of a core event's state field.
unsigned ModifiersOf(std::uint16_t state);

// For tests only: texts longer than `bytes` go by INCR, as if the server's requests were that
// small; 0 returns to the server's limit.
void SetAtOnceLimitForTests(std::size_t bytes);

// XKB events (state, map, new keyboard) keep the decoding up to date; true when the event was one.
// The event table (EventTable.cpp) hands it every event of a kind without a row of its own, as
// the extension's kinds are numbered at run time.
bool OnKeyboardEvent(const xcb_generic_event_t& event);

// Decodes a KeyPress or KeyRelease of the core protocol. Empty for a key that does nothing (a
// modifier alone, an unknown keycode, a key swallowed by a Compose sequence still going on).
std::optional<TKeyInput> DecodeKey(const xcb_key_press_event_t& event, bool press);

// A ClientMessage, from the event table (EventTable.cpp); true when it was an Xdnd message.
bool OnDropMessage(const xcb_generic_event_t& event);

// A top-level window of the program was mapped (called by the window on MapNotify).
void TopLevelMapped(xcb_window_t window);

// Before a top-level window's first mapping: the first one to map carries the launch's ID.
void NameStartupOn(xcb_window_t window);
// On a top-level window's MapNotify: when it is the one that carries the ID, the launch is over,
// and the "remove" message goes to the root (once).
void StartupWindowMapped(xcb_window_t window);

bool IsFrameExtentsProperty(xcb_atom_t property);
bool IsWmStateProperty(xcb_atom_t property);

// XRender glyph sets, one per face, with each glyph uploaded once (Glyphs.cpp).
class TGlyphCache {
public:
    static TGlyphCache& Instance();
    // Uploads what is missing and draws the run onto the picture (the clip set on the picture).
    void Draw(xcb_render_picture_t destination, int x, int baseline, const fonts::TGlyphRun& run, TRgb colour);
};

}  // namespace platform::windowing
