#pragma once
// Fonts for text on the screen: fontconfig picks the face (with fallbacks for characters the face
// lacks, from fontconfig's sort list), FreeType renders glyphs as 8-bit coverage, HarfBuzz shapes
// (so that scripts other than Latin come out right). No display: the window system uploads the
// rendered glyphs itself.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/Font.h"

namespace platform::fonts {

// The installed family that stands in for a named font ("MS Sans Serif" -> "Liberation Sans",
// whose metrics match at the sizes forms use); other names unchanged.
std::string_view SubstituteFamily(std::string_view name);

// The pixel size of a form font: a negative Height is the pixel size; a positive one the cell
// height, about 13/11 of it; 0 is 11.
int PixelSize(const TFont& font);

// The text height of a form font where the substitute's metrics are known, without starting the
// font machinery; empty otherwise. Holds only where SubstituteInstalled(SubstituteFamily(name)).
std::optional<int> KnownTextHeight(const TFont& font);

// Whether fontconfig gives the family itself rather than another in its place.
bool SubstituteInstalled(std::string_view family);

// Whether the font machinery can start (fontconfig crashes in its own clean-up where the
// address space runs out while it reads its configuration).
bool FontMachineryFits();

// Why fontconfig's configuration can give no face at all, where that is certain from its files
// and the folders they name, read without the font machinery (a few files and folders on a
// desktop that has fonts); empty where a face may be found, which the machinery's own start
// then decides. CheckFontFilesPresent throws EFontError "No font available: <why>" instead.
std::optional<std::string> NoFontFiles();
void CheckFontFilesPresent();

// Starts fontconfig on a thread of its own, so that the first text finds it ready; optional (the
// first font starts it otherwise). Where no thread can be made, nothing happens. Throws
// EOutOfMemory where the machinery does not fit.
void StartFontsInBackground();

// The pages of the font files that faces touched since the last call go back to the page cache,
// from where the next read takes them again. Until then a face that shaped a long text holds
// those of every table it read: a CJK face's character map, metrics and layout tables are some
// 900 KiB. Cheap where nothing was touched; starts nothing.
void GiveBackFontPages();

class TFace;  // one FreeType face at one pixel size

// One shaped glyph: (x, y) is where its origin goes, in pixels from the run's origin (y downwards,
// as on the screen); cluster is the byte offset in the shaped text of the character it comes from.
struct TGlyph {
    const TFace* face;
    std::uint32_t index;
    int x;  // the pen position, rounded once from penX
    int y;
    std::uint32_t cluster;
    // The pen position in 1/64 pixel, unrounded: a caller that scales the line scales this and
    // rounds once, so that no glyph lands a pixel off its neighbours.
    std::int64_t penX = 0;
    // Quarter pixels to the right of x at which the glyph is drawn (0 to 3): a line placed in
    // quarter pixels keeps its letters evenly spaced where the advance is not a whole pixel.
    std::uint8_t phase = 0;
};
inline constexpr int kGlyphPhases = 4;

struct TGlyphRun {
    std::vector<TGlyph> glyphs;
    int width = 0;  // the advance of the whole run
};

// The direction a run is shaped in: guessed from its script, or as the bidirectional algorithm
// resolved it (a run of digits inside Hebrew is left to right; neutrals take their run's).
enum class TDirection { Auto, LeftToRight, RightToLeft };

// A rendered glyph: coverage rows of `width` bytes each (stride == width), or for a colour glyph
// rows of `width` pixels of 4 bytes, premultiplied blue, green, red, alpha (ARGB32 as a
// little-endian machine stores it); left and top are the offsets of the bitmap's top-left corner
// from the pen position on the baseline (top upwards, as FreeType has it).
struct TGlyphImage {
    int width = 0, height = 0, left = 0, top = 0;
    bool colour = false;
    std::vector<std::uint8_t> coverage;
};

// A font at one size: the first face fontconfig gives for the request, plus its fallbacks.
// Throws EFontError where no font at all can be found (an empty configuration), with the text
// "No font available"; EOutOfMemory where the machinery does not fit.
class TTextFont {
public:
    static std::shared_ptr<TTextFont> Open(const TFont& font, int dpi = 96);
    ~TTextFont();

    std::string Family() const;  // of the first face
    int Ascent() const;
    int Descent() const;
    int Height() const { return Ascent() + Descent(); }  // the text height the layout scales by

    // Shapes one line (no line breaks inside); characters that no face has come out as the
    // first face's missing-glyph box. Given a direction, the whole text is one visual run in it.
    // Advances are the faces' unhinted ones, so that a text's width is proportional to the size.
    TGlyphRun Shape(std::string_view utf8, TDirection direction = TDirection::Auto) const;
    int Width(std::string_view utf8) const { return Shape(utf8).width; }
    // The advance of each byte's glyphs in 1/64 pixel, one entry a byte: the glyphs of a cluster
    // count at its first byte, every other byte has 0. The sum of a line's never overflows: it
    // is 64-bit where it is added up.
    void Advances(std::string_view utf8, TDirection direction, std::vector<std::int32_t>& out) const;

    // The rendered glyph (the face is the glyph's own, so any font renders it). Not kept: the
    // window system keeps what it uploads.
    static TGlyphImage Render(const TGlyph& glyph);
    // A number that tells the face apart from every other for the program's life, for caches of
    // glyphs uploaded elsewhere.
    static std::uint64_t FaceId(const TFace* face);
    // Whether the face has colour glyphs (emoji), whose images may come in colour.
    static bool HasColour(const TFace* face);

    struct TImpl;

private:
    friend const TImpl& ImplOf(const TTextFont& font);
    explicit TTextFont(std::unique_ptr<TImpl> impl);
    std::unique_ptr<TImpl> impl_;
};

// A font that has been asked for before at that size is given again from a cache.
std::shared_ptr<TTextFont> OpenCached(const TFont& font, int dpi = 96);

}  // namespace platform::fonts
