// The faces that FreeType opens for fontconfig's choices, their glyph images, and the fonts made
// of a first face and its fallbacks.

#include "fonts/TextFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include <hb-ft.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "base/SysUtils.h"
#include "fonts/engine/FontFaces.h"

namespace platform::fonts {

namespace {
// Main thread only. Never destroyed: fonts that static caches hold may go after it at exit.
struct TMachinery {
    FT_Library library = nullptr;
    std::map<std::string, std::shared_ptr<TFace>> faces;
    std::vector<const TFace*> openFallbacks;  // open, and first in no font
    std::uint64_t nextId = 1;
    std::uint64_t uses = 0;
};

TMachinery* started = nullptr;  // by the first call of Machinery()

TMachinery& Machinery() {
    if (started == nullptr) {
        auto* m = new TMachinery;
        const FT_Error error = FT_Init_FreeType(&m->library);
        if (error != 0) {
            delete m;
            if (error == FT_Err_Out_Of_Memory) throw EOutOfMemory("Out of memory");
            ThrowNoFont();
        }
        started = m;
    }
    return *started;
}

void Forget(const TFace* face) {
    std::vector<const TFace*>& open = Machinery().openFallbacks;
    open.erase(std::remove(open.begin(), open.end(), face), open.end());
}

int Ceil26(FT_Pos v) { return static_cast<int>((v + 63) >> 6); }
int Floor26(FT_Pos v) { return static_cast<int>(v >> 6); }

std::string KeyOf(const TFaceSpec& spec) {
    std::string key = spec.file;
    key += '\n' + std::to_string(spec.index) + ' ' + std::to_string(spec.pixelSize) + ' ' +
           std::to_string(spec.loadFlags) + ' ' + (spec.antialias ? 'a' : '-') + (spec.embolden ? 'b' : '-');
    if (spec.matrix)
        key += ' ' + std::to_string(spec.matrix->xx) + ' ' + std::to_string(spec.matrix->xy) + ' ' +
               std::to_string(spec.matrix->yx) + ' ' + std::to_string(spec.matrix->yy);
    return key;
}

// No glyph of a form's font comes near this; a broken font might claim one.
constexpr unsigned kLargestGlyphSide = 2048;
}  // namespace

// The font file, mapped read-only, so that the face can give back the pages it touched.
struct TFileMapping {
    void* base = nullptr;
    std::size_t size = 0;
};

TFileMapping MapFile(const std::string& file) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat status {};
    void* base = MAP_FAILED;
    if (fstat(fd, &status) == 0 && status.st_size > 0)
        base = mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (base == MAP_FAILED) return {};
    return {base, static_cast<std::size_t>(status.st_size)};
}

// The FreeType face at the spec's size over the mapped file, or nullptr. A bitmap face gets the
// strike nearest the size, and strikeScale says how much its bitmaps are to be scaled to it.
FT_Face OpenFreeTypeFace(const TFaceSpec& spec, const TFileMapping& file, double& strikeScale) {
    FT_Face face = nullptr;
    strikeScale = 1.0;
    if (FT_New_Memory_Face(Machinery().library, static_cast<const FT_Byte*>(file.base), static_cast<FT_Long>(file.size),
                           spec.index, &face) != 0)
        return nullptr;
    bool sized = false;
    if (FT_IS_SCALABLE(face)) {
        sized = FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(spec.pixelSize)) == 0;
    } else if (face->num_fixed_sizes > 0) {
        // A bitmap font: the strike nearest the size.
        int best = 0;
        for (int i = 1; i < face->num_fixed_sizes; ++i)
            if (std::abs(face->available_sizes[i].y_ppem / 64 - spec.pixelSize) <
                std::abs(face->available_sizes[best].y_ppem / 64 - spec.pixelSize))
                best = i;
        sized = FT_Select_Size(face, best) == 0;
        // A colour strike (emoji fonts have one, at 109 pixels) is scaled to the text; a
        // monochrome bitmap font is drawn at its own size, as ever.
        const FT_Pos ppem = face->available_sizes[best].y_ppem;
        if (sized && FT_HAS_COLOR(face) && ppem > 0) strikeScale = spec.pixelSize * 64.0 / static_cast<double>(ppem);
    }
    if (!sized) {
        FT_Done_Face(face);
        return nullptr;
    }
    if (spec.matrix) {
        FT_Matrix matrix = *spec.matrix;
        FT_Set_Transform(face, &matrix, nullptr);
    }
    return face;
}

// One axis of a box filter over premultiplied pixels of 4 channels: each new sample is the
// area-weighted mean of the old ones it covers.
std::vector<float> ResampleAxis(const std::vector<float>& in, int length, int lines, int newLength, bool alongRows) {
    std::vector<float> out(static_cast<std::size_t>(newLength) * lines * 4, 0.0f);
    const double step = static_cast<double>(length) / newLength;
    for (int n = 0; n < newLength; ++n) {
        const double from = n * step, to = from + step;
        for (int o = static_cast<int>(from); o < length && o < to; ++o) {
            const double weight = (std::min<double>(o + 1, to) - std::max<double>(o, from)) / step;
            if (weight <= 0) continue;
            for (int line = 0; line < lines; ++line) {
                const std::size_t src = alongRows ? (static_cast<std::size_t>(line) * length + o) * 4
                                                  : (static_cast<std::size_t>(o) * lines + line) * 4;
                const std::size_t dst = alongRows ? (static_cast<std::size_t>(line) * newLength + n) * 4
                                                  : (static_cast<std::size_t>(n) * lines + line) * 4;
                for (int c = 0; c < 4; ++c) out[dst + c] += static_cast<float>(in[src + c] * weight);
            }
        }
    }
    return out;
}

// The colour bitmap scaled by the factor (both sides at least one pixel).
void ScaleColourImage(TGlyphImage& image, double scale, unsigned largestSide) {
    const int width = std::clamp(static_cast<int>(std::lround(image.width * scale)), 1, static_cast<int>(largestSide));
    const int height = std::clamp(static_cast<int>(std::lround(image.height * scale)), 1, static_cast<int>(largestSide));
    std::vector<float> pixels(image.coverage.begin(), image.coverage.end());
    pixels = ResampleAxis(pixels, image.width, image.height, width, true);
    pixels = ResampleAxis(pixels, image.height, width, height, false);
    image.coverage.resize(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i)
        image.coverage[i] = static_cast<std::uint8_t>(std::clamp(std::lround(pixels[i]), 0L, 255L));
    image.left = static_cast<int>(std::lround(image.left * scale));
    image.top = static_cast<int>(std::lround(image.top * scale));
    image.width = width;
    image.height = height;
}

std::shared_ptr<TFace> TFace::Get(const TFaceSpec& spec) {
    TMachinery& machinery = Machinery();
    const std::string key = KeyOf(spec);
    if (auto it = machinery.faces.find(key); it != machinery.faces.end()) return it->second;
    std::shared_ptr<TFace> made(new TFace(spec));
    if (!made->Use()) return nullptr;
    // FreeType rounds a scalable face's metrics outwards; applied here too, so that a face whose
    // driver leaves them unrounded measures the same.
    made->ascent_ = Ceil26(static_cast<FT_Pos>(static_cast<double>(made->face_->size->metrics.ascender) * made->strikeScale_));
    made->descent_ = -Floor26(static_cast<FT_Pos>(static_cast<double>(made->face_->size->metrics.descender) * made->strikeScale_));
    made->id_ = machinery.nextId++;
    machinery.faces.emplace(key, made);
    return made;
}

TFace::TFace(const TFaceSpec& spec) : spec_(spec) {}

TFace::~TFace() {
    Close();
    Forget(this);
}

std::size_t TFace::OpenFallbacks() { return Machinery().openFallbacks.size(); }

bool TFace::Open() const {
    const TFileMapping file = MapFile(spec_.file);
    if (file.base == nullptr) return false;
    file_ = file.base;
    fileSize_ = file.size;
    face_ = OpenFreeTypeFace(spec_, file, strikeScale_);
    if (face_ != nullptr) {
        hasColour_ = FT_HAS_COLOR(face_);
        if (strikeScale_ != 1.0) {
            // FreeType measures a strike at its own size; HarfBuzz's own functions read the
            // advances from the font's tables at the asked size.
            hb_face_t* tables = hb_ft_face_create_referenced(face_);
            shaper_ = hb_font_create(tables);
            hb_face_destroy(tables);
            hb_font_set_scale(shaper_, spec_.pixelSize * 64, spec_.pixelSize * 64);
        } else {
            shaper_ = hb_ft_font_create_referenced(face_);
        }
    }
    if (shaper_ == nullptr || shaper_ == hb_font_get_empty()) {
        Close();
        return false;
    }
    // Unhinted advances: hinting rounds each advance to the pixel grid, differently at each size,
    // so a line's width would not follow the size (a form scaled for 120 dpi wrapped its text
    // earlier than at 96). The glyphs are still rendered with the face's hinting.
    hb_ft_font_set_load_flags(shaper_, spec_.loadFlags | FT_LOAD_NO_HINTING);
    ReleasePages();
    return true;
}

void GiveBackFontPages() {
    if (started == nullptr) return;
    for (const auto& [key, face] : started->faces)
        if (face->touched_) face->ReleasePages();
}

void TFace::ReleasePages() const {
    // The pages go back to the page cache, from where the next read takes them again.
    rendered_ = 0;
    touched_ = false;
    if (file_ != nullptr) madvise(file_, fileSize_, MADV_DONTNEED);
}

void TFace::Close() const {
    if (shaper_ != nullptr) hb_font_destroy(shaper_);
    if (face_ != nullptr) FT_Done_Face(face_);
    if (file_ != nullptr) munmap(file_, fileSize_);
    shaper_ = nullptr;
    face_ = nullptr;
    file_ = nullptr;
    fileSize_ = 0;
    rendered_ = 0;
    touched_ = false;
}

bool TFace::Use() const {
    lastUse_ = ++Machinery().uses;
    touched_ = true;
    if (face_ != nullptr) return true;
    if (!Open()) return false;
    if (pins_ == 0) Enlist();
    return true;
}

void TFace::Enlist() const {
    std::vector<const TFace*>& open = Machinery().openFallbacks;
    if (open.size() >= kOpenFallbacks) {
        const auto oldest = std::min_element(open.begin(), open.end(),
                                             [](const TFace* a, const TFace* b) { return a->lastUse_ < b->lastUse_; });
        (*oldest)->Close();
        open.erase(oldest);
    }
    open.push_back(this);
}

void TFace::Pin() const {
    if (pins_++ == 0) Forget(this);
    Use();
}

void TFace::Unpin() const {
    // Back among the fallbacks, as the one used last.
    if (--pins_ == 0 && face_ != nullptr) Enlist();
}

bool TFace::Covers(char32_t c) const {
    if (spec_.charset) return FcCharSetHasChar(spec_.charset.get(), c) != FcFalse;
    return Use() && FT_Get_Char_Index(face_, c) != 0;
}

hb_font_t* TFace::Shaper() const { return Use() ? shaper_ : hb_font_get_empty(); }

TGlyphImage TFace::Render(std::uint32_t index, int phase) const {
    TGlyphImage image;
    if (!Use()) return image;
    // Nothing is kept: callers copy the image at once, into the server's glyph set, which keeps
    // it. A face that shows thousands of characters keeps no more of its file resident than its
    // last few glyphs and the tables it reads: each glyph read from a big file (CJK faces are
    // 20 MB) faults in up to 64 KiB around it, so that 8 renders hold at most 512 KiB.
    RenderInto(index, phase, image);
    constexpr unsigned kRendersBetweenReleases = 8;
    if (++rendered_ >= kRendersBetweenReleases) ReleasePages();
    return image;
}

void TFace::RenderInto(std::uint32_t index, int phase, TGlyphImage& image) const {
    const FT_Int32 flags = spec_.loadFlags | (hasColour_ ? FT_LOAD_COLOR : 0);
    if (FT_Load_Glyph(face_, index, flags) != 0) return;
    FT_GlyphSlot slot = face_->glyph;
    if (spec_.embolden && slot->format == FT_GLYPH_FORMAT_OUTLINE) FT_GlyphSlot_Embolden(slot);
    if (phase > 0 && slot->format == FT_GLYPH_FORMAT_OUTLINE) FT_Outline_Translate(&slot->outline, phase * (64 / kGlyphPhases), 0);
    if (slot->format != FT_GLYPH_FORMAT_BITMAP) {
        const FT_Render_Mode mode = !spec_.antialias ? FT_RENDER_MODE_MONO
                                    : FT_LOAD_TARGET_MODE(spec_.loadFlags) == FT_RENDER_MODE_LIGHT ? FT_RENDER_MODE_LIGHT
                                                                                                   : FT_RENDER_MODE_NORMAL;
        if (FT_Render_Glyph(slot, mode) != 0) return;
    }
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.width == 0 || bitmap.rows == 0 || bitmap.width > kLargestGlyphSide || bitmap.rows > kLargestGlyphSide)
        return;
    const int width = static_cast<int>(bitmap.width);
    const int height = static_cast<int>(bitmap.rows);
    if (bitmap.pixel_mode == FT_PIXEL_MODE_BGRA && hasColour_) {
        // Colour: FreeType's BGRA is premultiplied, as XRender's ARGB32 is.
        image.coverage.resize(static_cast<std::size_t>(width) * height * 4);
        for (int y = 0; y < height; ++y)
            std::memcpy(image.coverage.data() + static_cast<std::size_t>(y) * width * 4,
                        bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch, static_cast<std::size_t>(width) * 4);
        image.width = width;
        image.height = height;
        image.left = slot->bitmap_left;
        image.top = slot->bitmap_top;
        image.colour = true;
        if (strikeScale_ != 1.0) ScaleColourImage(image, strikeScale_, kLargestGlyphSide);
        return;
    }
    std::vector<std::uint8_t> coverage(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
        std::uint8_t* out = coverage.data() + static_cast<std::size_t>(y) * width;
        switch (bitmap.pixel_mode) {
            case FT_PIXEL_MODE_GRAY: {
                const int levels = std::max(2, static_cast<int>(bitmap.num_grays)) - 1;
                for (int x = 0; x < width; ++x) out[x] = static_cast<std::uint8_t>(row[x] * 255 / levels);
                break;
            }
            case FT_PIXEL_MODE_MONO:
                for (int x = 0; x < width; ++x) out[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
                break;
            case FT_PIXEL_MODE_BGRA:
                for (int x = 0; x < width; ++x) out[x] = row[x * 4 + 3];
                break;
            default:
                return;  // modes that only LCD rendering gives, which is never asked for
        }
    }
    image.width = width;
    image.height = height;
    image.left = slot->bitmap_left;
    image.top = slot->bitmap_top;
    image.coverage = std::move(coverage);
}

void TTextFont::TImpl::SortFallbacks() const {
    if (sorted) return;
    sorted = true;
    fallbackSpecs = request->Sort();
    fallbacks.assign(fallbackSpecs.size(), nullptr);
    unusable.assign(fallbackSpecs.size(), false);
}

const TFace* TTextFont::TImpl::FaceFor(char32_t c) const {
    if (primary->Covers(c)) return primary.get();
    if (auto it = chosen.find(c); it != chosen.end()) return it->second;
    if (chosen.size() >= kChosenCharacters) chosen = {};
    SortFallbacks();
    const TFace* face = primary.get();
    for (std::size_t i = 0; i < fallbackSpecs.size(); ++i) {
        if (unusable[i]) continue;
        const TFaceSpec& spec = fallbackSpecs[i];
        // The character set says it without opening the file.
        if (spec.charset && !FcCharSetHasChar(spec.charset.get(), c)) continue;
        if (!fallbacks[i]) {
            fallbacks[i] = TFace::Get(spec);
            if (!fallbacks[i]) {
                unusable[i] = true;
                continue;
            }
        }
        if (fallbacks[i]->Covers(c)) {
            face = fallbacks[i].get();
            break;
        }
    }
    chosen.emplace(c, face);
    return face;
}

const TFace* TTextFont::TImpl::ColourFaceFor(char32_t c) const {
    if (primary->Colour() && primary->Covers(c)) return primary.get();
    if (auto it = chosenColour.find(c); it != chosenColour.end()) return it->second;
    if (chosenColour.size() >= kChosenCharacters) chosenColour = {};
    SortFallbacks();
    const TFace* face = nullptr;
    for (std::size_t i = 0; i < fallbackSpecs.size() && face == nullptr; ++i) {
        const TFaceSpec& spec = fallbackSpecs[i];
        if (unusable[i] || !spec.colour || (spec.charset && !FcCharSetHasChar(spec.charset.get(), c))) continue;
        if (!fallbacks[i] && !(fallbacks[i] = TFace::Get(spec))) {
            unusable[i] = true;
            continue;
        }
        if (fallbacks[i]->Covers(c)) face = fallbacks[i].get();
    }
    if (face == nullptr) face = FaceFor(c);
    chosenColour.emplace(c, face);
    return face;
}

TTextFont::TImpl::~TImpl() {
    if (primary) primary->Unpin();
}

TTextFont::TTextFont(std::unique_ptr<TImpl> impl) : impl_(std::move(impl)) {}
TTextFont::~TTextFont() = default;

const TTextFont::TImpl& ImplOf(const TTextFont& font) { return *font.impl_; }

std::shared_ptr<TTextFont> TTextFont::Open(const TFont& font, int dpi) {
    // Sizes beyond any screen's text would only make FreeType allocate in vain.
    const int pixelSize = std::clamp(PixelSize(font), 1, 1000);
    auto impl = std::make_unique<TImpl>();
    impl->request = std::make_unique<TFontRequest>(font, pixelSize, std::clamp(dpi, 1, 10000));
    if (std::optional<TFaceSpec> spec = impl->request->Match()) impl->primary = TFace::Get(*spec);
    if (!impl->primary) {
        // The match cannot be opened: the first in fontconfig's order that can.
        for (const TFaceSpec& spec : impl->request->Sort())
            if ((impl->primary = TFace::Get(spec))) break;
    }
    if (!impl->primary) ThrowNoFont();
    impl->primary->Pin();
    return std::shared_ptr<TTextFont>(new TTextFont(std::move(impl)));
}

std::string TTextFont::Family() const { return impl_->primary->Family(); }
int TTextFont::Ascent() const { return impl_->primary->Ascent(); }
int TTextFont::Descent() const { return impl_->primary->Descent(); }

TGlyphImage TTextFont::Render(const TGlyph& glyph) {
    return glyph.face != nullptr ? glyph.face->Render(glyph.index, glyph.phase % kGlyphPhases) : TGlyphImage{};
}

std::uint64_t TTextFont::FaceId(const TFace* face) { return face != nullptr ? face->Id() : 0; }

bool TTextFont::HasColour(const TFace* face) { return face != nullptr && face->Colour(); }

}  // namespace platform::fonts
