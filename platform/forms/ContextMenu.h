#pragma once
// A popup menu of the library's own: an override-redirect window at a point of the screen, drawn
// here, that holds the keyboard and the pointer while it is open. Up and Down move over the
// items that can be chosen, Return or an item's underlined letter chooses, Escape or a press
// outside closes; the pointer highlights, and a release over an item chooses it. An item that
// does not apply shows greyed and cannot be chosen.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graphics/Font.h"
#include "graphics/Geometry.h"
#include "fonts/TextFont.h"
#include "windowing/Window.h"

namespace platform {

struct TMenuEntry {
    std::string caption;  // "&" marks the letter that chooses it; empty: a separator
    bool enabled = true;
    std::function<void(std::uint32_t time)> action;  // given the time of the choice's event
};

class TContextMenu : private windowing::TWindowClient {
public:
    TContextMenu(const TFont& font, int dpi);
    ~TContextMenu() override;
    TContextMenu(const TContextMenu&) = delete;
    TContextMenu& operator=(const TContextMenu&) = delete;

    // Opens with its top-left corner at the point of the root (moved to stay on the screen);
    // from the keyboard the first item that can be chosen is highlighted.
    // `from` is the window the menu opens from (a window system that places popups relative to a
    // window of the program's needs it).
    void Popup(std::vector<TMenuEntry> entries, const windowing::TNativeWindow& from, int rootX, int rootY,
               std::uint32_t time, bool byKeyboard);
    void Close(std::uint32_t time = 0);
    bool IsOpen() const { return open_; }
    // After a choice or a close; the action, if any, runs after this.
    std::function<void()> OnClose;

    // What the menu shows, for tests of its layout.
    TBounds Place() const { return place_; }
    std::optional<std::size_t> Highlighted() const { return highlighted_; }

private:
    void Exposed() override;
    void Key(const windowing::TKeyInput& key) override;
    void Pointer(const windowing::TPointerInput& input) override;

    void Layout();
    void Paint();
    void Choose(std::size_t index, std::uint32_t time);
    void Step(int direction);
    std::optional<std::size_t> EntryAt(int x, int y) const;
    TBounds EntryBounds(std::size_t index) const;

    std::vector<TMenuEntry> entries_;
    TFont font_;
    int dpi_;
    std::shared_ptr<fonts::TTextFont> textFont_;
    std::unique_ptr<windowing::TNativeWindow> window_;
    TBounds place_{0, 0, 1, 1};
    std::vector<int> tops_;  // of each entry, in the window
    int itemHeight_ = 0, separatorHeight_ = 0, textLeft_ = 0;
    std::optional<std::size_t> highlighted_;
    bool open_ = false;
};

}  // namespace platform
