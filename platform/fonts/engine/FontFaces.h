#pragma once
// The text part's own view of its faces: what fontconfig chose (FontMatch.cpp) and the FreeType
// faces made from it (Font.cpp), shared by the shaper (Shaper.cpp). Not for other parts.

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "fonts/TextFont.h"

namespace platform::fonts {

// One face as fontconfig describes it, at the requested pixel size.
struct TFaceSpec {
    std::string file;
    int index = 0;
    std::string family;
    int pixelSize = 11;
    FT_Int32 loadFlags = FT_LOAD_DEFAULT;
    bool antialias = true;  // false: one-bit coverage, given as 0 or 255
    bool embolden = false;
    bool colour = false;  // fontconfig says the face has colour glyphs (emoji)
    std::optional<FT_Matrix> matrix;
    std::shared_ptr<FcCharSet> charset;  // may be empty: then the face's own character map counts
};

// A request after fontconfig's substitutions. The constructor starts fontconfig where it has not
// started yet and throws EOutOfMemory where it does not fit, EFontError where it cannot start.
class TFontRequest {
public:
    TFontRequest(const TFont& font, int pixelSize, int dpi);
    ~TFontRequest();
    TFontRequest(const TFontRequest&) = delete;
    TFontRequest& operator=(const TFontRequest&) = delete;

    std::optional<TFaceSpec> Match() const;
    // The fallbacks in fontconfig's order, the match usually first.
    std::vector<TFaceSpec> Sort() const;

private:
    FcPattern* pattern_ = nullptr;
    int pixelSize_;
};

// Throws EFontError "No font available", naming the want of file descriptors where that is why.
[[noreturn]] void ThrowNoFont();

// A face keeps what it is (spec, id, metrics) for the program's life, so that glyphs may point to
// it; what it draws with (the FreeType face, its file mapped, the shaper's copies of its tables)
// is open only while it is among the few fallbacks used last, or while a font has it first.
// Opened again, it draws the same glyphs.
class TFace {
public:
    // The face for the spec, shared by every font that uses it; nullptr where FreeType cannot open it.
    static std::shared_ptr<TFace> Get(const TFaceSpec& spec);
    ~TFace();
    TFace(const TFace&) = delete;
    TFace& operator=(const TFace&) = delete;

    // Faces that no font has first and that stay open at once.
    static constexpr std::size_t kOpenFallbacks = 8;
    static std::size_t OpenFallbacks();

    bool Covers(char32_t c) const;
    // These open the face where it is closed (and may close the fallback used longest ago): what
    // they give holds until a call on another face. A face that cannot open again shapes with
    // HarfBuzz's empty font and renders nothing.
    hb_font_t* Shaper() const;
    // The glyph's image drawn `phase` quarter pixels to the right (outlines; bitmaps as they are).
    TGlyphImage Render(std::uint32_t index, int phase = 0) const;
    bool IsOpen() const { return face_ != nullptr; }
    std::uint64_t Id() const { return id_; }
    const std::string& Family() const { return spec_.family; }
    const std::string& File() const { return spec_.file; }
    int Ascent() const { return ascent_; }
    int Descent() const { return descent_; }
    bool Colour() const { return spec_.colour; }

    // A font's first face stays open for as long as the font lives.
    void Pin() const;
    void Unpin() const;

private:
    explicit TFace(const TFaceSpec& spec);
    bool Use() const;  // opens where needed; false where it cannot
    bool Open() const;
    void Close() const;
    void ReleasePages() const;  // of the mapped file, which opening, shaping and rendering touched
    friend void GiveBackFontPages();
    void Enlist() const;  // among the open fallbacks, closing the one used longest ago where full
    void RenderInto(std::uint32_t index, int phase, TGlyphImage& image) const;

    TFaceSpec spec_;
    std::uint64_t id_ = 0;
    int ascent_ = 0, descent_ = 0;
    mutable void* file_ = nullptr;  // the font file, mapped
    mutable std::size_t fileSize_ = 0;
    mutable unsigned rendered_ = 0;  // glyphs rendered since its pages were last given back
    mutable bool touched_ = false;   // used since its pages were last given back
    mutable FT_Face face_ = nullptr;
    mutable hb_font_t* shaper_ = nullptr;
    // A bitmap face's strike is drawn at the asked size: its bitmaps and metrics scaled by this.
    mutable double strikeScale_ = 1.0;
    mutable bool hasColour_ = false;  // FreeType found colour tables
    mutable int pins_ = 0;
    mutable std::uint64_t lastUse_ = 0;
};

struct TTextFont::TImpl {
    std::unique_ptr<TFontRequest> request;
    std::shared_ptr<TFace> primary;
    // The sort list, asked for at the first character the primary face lacks; faces opened as
    // they are needed.
    mutable bool sorted = false;
    mutable std::vector<TFaceSpec> fallbackSpecs;
    mutable std::vector<std::shared_ptr<TFace>> fallbacks;
    mutable std::vector<bool> unusable;
    // Bounded: the character sets answer a character afresh in about a microsecond.
    static constexpr std::size_t kChosenCharacters = 1024;
    mutable std::unordered_map<char32_t, const TFace*> chosen;
    mutable std::unordered_map<char32_t, const TFace*> chosenColour;

    // The face that draws the character: the primary where it has it, else the first fallback
    // that has it, else the primary (whose missing-glyph box then shows).
    const TFace* FaceFor(char32_t c) const;
    // For a character shown as emoji: the first face with colour glyphs that has it, else FaceFor.
    const TFace* ColourFaceFor(char32_t c) const;
    void SortFallbacks() const;

    ~TImpl();
};

// The font's own state, for the tests of its bounds.
const TTextFont::TImpl& ImplOf(const TTextFont& font);

}  // namespace platform::fonts
