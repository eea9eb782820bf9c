// The program's side of the fonts: TextFont.h over the font module's table. The module is loaded
// at the first call that needs the machinery (base/Modules.h says where it is looked for).

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/Modules.h"
#include "base/SysUtils.h"
#include "fonts/FontEngine.h"


namespace platform::fonts {

namespace {
const TFontEngine* loaded = nullptr;

// Where the module cannot be loaded, text cannot be drawn: the same errors as the machinery's own
// start gives, the want of a descriptor or of room named as such.
[[noreturn]] void ThrowNotLoaded(const std::string& why) {
    if (const int error = NoFileDescriptorLeft())
        throw EFontError(std::string("No font available: no file descriptor left (") + std::strerror(error) + ")");
    if (why.find("Cannot allocate memory") != std::string::npos || why.find("failed to map segment") != std::string::npos)
        throw EOutOfMemory("Out of memory");
    throw EFontError("No font available: " + why);
}

void* Module() {
    static void* module = nullptr;
    if (module != nullptr) return module;
    if (!FontMachineryFits()) throw EOutOfMemory("Out of memory");
    const std::string beside = ModuleBesideProgram(kFontModuleName);
    module = dlopen(beside.empty() ? kFontModuleName : beside.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* why = dlerror();
        ThrowNotLoaded(why != nullptr ? why : kFontModuleName);
    }
    return module;
}

const TFontEngine& Engine() {
    if (loaded != nullptr) return *loaded;
    using TEntry = const TFontEngine* (*)();
    const auto entry = reinterpret_cast<TEntry>(ModuleSymbol(kFontEngineSymbol));
    const TFontEngine* engine = entry != nullptr ? entry() : nullptr;
    if (engine == nullptr || engine->size != sizeof(TFontEngine)) ThrowOtherBuild();
    loaded = engine;
    return *loaded;
}
}  // namespace

void* ModuleSymbol(const char* name) { return dlsym(Module(), name); }

void ThrowOtherBuild() { ThrowNotLoaded(std::string(kFontModuleName) + " is of another build"); }

struct TTextFont::TImpl {
    std::shared_ptr<const void> font;  // the module's
};

bool SubstituteInstalled(std::string_view family) {
    try {
        return Engine().substituteInstalled(family);
    } catch (const Exception&) {
        return false;
    }
}

void StartFontsInBackground() { Engine().startInBackground(); }

void GiveBackFontPages() {
    if (loaded != nullptr) loaded->giveBackPages();
}

TTextFont::TTextFont(std::unique_ptr<TImpl> impl) : impl_(std::move(impl)) {}
TTextFont::~TTextFont() = default;

std::shared_ptr<TTextFont> TTextFont::Open(const TFont& font, int dpi) {
    auto impl = std::make_unique<TImpl>();
    impl->font = Engine().open(font, dpi);
    return std::shared_ptr<TTextFont>(new TTextFont(std::move(impl)));
}

// A font exists only once the module is loaded.
std::string TTextFont::Family() const { return loaded->family(impl_->font.get()); }
int TTextFont::Ascent() const { return loaded->ascent(impl_->font.get()); }
int TTextFont::Descent() const { return loaded->descent(impl_->font.get()); }
TGlyphRun TTextFont::Shape(std::string_view utf8, TDirection direction) const {
    return loaded->shape(impl_->font.get(), utf8, direction);
}
void TTextFont::Advances(std::string_view utf8, TDirection direction, std::vector<std::int32_t>& out) const {
    loaded->advances(impl_->font.get(), utf8, direction, out);
}
TGlyphImage TTextFont::Render(const TGlyph& glyph) { return loaded != nullptr ? loaded->render(glyph) : TGlyphImage{}; }
std::uint64_t TTextFont::FaceId(const TFace* face) { return loaded != nullptr ? loaded->faceId(face) : 0; }
bool TTextFont::HasColour(const TFace* face) { return loaded != nullptr && loaded->hasColour(face); }

}  // namespace platform::fonts
