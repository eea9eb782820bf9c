#include "forms/FontMapping.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <fontconfig/fontconfig.h>

#include <pthread.h>
#include <strings.h>

#include <array>
#include <cstdlib>
#include <future>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "system/AddressSpace.h"
#include "base/SysUtils.h"

namespace platform {

namespace {
constexpr std::array<std::pair<std::string_view, std::string_view>, 1> kSubstitutes{{
    {"MS Sans Serif", "Liberation Sans"},
}};
struct TKnownHeight {
    std::string_view family;
    int height;  // the form font's Height
    int textHeight;
};
constexpr std::array<TKnownHeight, 1> kKnownHeights{{
    {"Liberation Sans", -11, 13},
}};
}  // namespace

std::optional<int> KnownTextHeight(const TFont& font) {
    if (font.Bold || font.Italic) return std::nullopt;
    const std::string_view family = SubstituteFamily(font.Name);
    for (const TKnownHeight& known : kKnownHeights)
        if (known.family == family && known.height == font.Height) return known.textHeight;
    return std::nullopt;
}

namespace {

bool FontconfigGivesFamily(std::string_view family) {
    const std::string name(family);
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return false;
    FcChar8* given = nullptr;
    const bool same = FcPatternGetString(match, FC_FAMILY, 0, &given) == FcResultMatch && given != nullptr &&
                      strcasecmp(reinterpret_cast<const char*>(given), name.c_str()) == 0;
    FcPatternDestroy(match);
    return same;
}

// The families with known metrics that fontconfig gives as themselves.
std::vector<std::string_view> InstalledKnownFamilies() {
    FcInit();
    std::vector<std::string_view> installed;
    for (const TKnownHeight& known : kKnownHeights)
        if (FontconfigGivesFamily(known.family)) installed.push_back(known.family);
    return installed;
}

std::shared_future<std::vector<std::string_view>>& KnownFamiliesAnswer() {
    static std::shared_future<std::vector<std::string_view>> answer;
    return answer;
}

}  // namespace

bool FontMachineryFits() {
    // Debian's font configuration takes about 28 MB of address space while fontconfig starts;
    // more fonts and rules take more.
    constexpr std::size_t kFontMachineryBytes = std::size_t{32} << 20;
    return AddressSpaceLeft(kFontMachineryBytes);
}

void PrepareFontsInBackground() {
    // Asked only before the machinery starts; once it runs, it has what it needs.
    static bool checked = false;
    if (!checked && !FontMachineryFits()) throw EOutOfMemory("Out of memory");
    checked = true;
    static const bool started = [] {
        // Initialisation is safe to race: should drawing need fonts first, the first one to
        // finish sets the configuration up.
        auto* task = new std::packaged_task<std::vector<std::string_view>()>(InstalledKnownFamilies);
        std::shared_future<std::vector<std::string_view>> answer = task->get_future().share();
        // A small stack: the default one would take 8 MB of address space for a short task.
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, 1024 * 1024);
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        pthread_t thread;
        const bool running = pthread_create(
                                 &thread, &attributes,
                                 [](void* data) -> void* {
                                     auto* work = static_cast<std::packaged_task<std::vector<std::string_view>()>*>(data);
                                     (*work)();
                                     delete work;
                                     return nullptr;
                                 },
                                 task) == 0;
        pthread_attr_destroy(&attributes);
        if (running)
            KnownFamiliesAnswer() = std::move(answer);
        else
            delete task;  // answered on the calling thread when asked
        return running;
    }();
    (void)started;
}

bool SubstituteInstalled(std::string_view family) {
    const auto& answer = KnownFamiliesAnswer();
    if (answer.valid())
        for (const TKnownHeight& known : kKnownHeights)
            if (known.family == family) {
                for (std::string_view installed : answer.get())
                    if (installed == family) return true;
                return false;
            }
    FcInit();
    return FontconfigGivesFamily(family);
}

std::string_view SubstituteFamily(std::string_view name) {
    for (const auto& [from, to] : kSubstitutes)
        if (from == name) return to;
    return name;
}

TWidgetFont WidgetFont(const TFont& font) {
    // FLTK keeps the name pointer, so each distinct name lives for the whole run.
    static std::map<std::string, int> faces;
    static int nextFace = FL_FREE_FONT;
    const char style = font.Bold && font.Italic ? 'P' : font.Bold ? 'B' : font.Italic ? 'I' : ' ';
    const std::string key = style + std::string(SubstituteFamily(font.Name));
    auto it = faces.find(key);
    if (it == faces.end()) {
        it = faces.emplace(key, nextFace).first;
        Fl::set_font(static_cast<Fl_Font>(nextFace++), it->first.c_str());
    }
    // A negative height is the character height without internal leading, which is the pixel
    // size of the font; a positive one is the cell height, about 13/11 of it.
    const int size = font.Height < 0 ? -font.Height : font.Height > 0 ? (font.Height * 11 + 6) / 13 : 11;
    return {it->second, size};
}

int TextHeightOf(const TWidgetFont& font) {
    fl_font(static_cast<Fl_Font>(font.face), static_cast<Fl_Fontsize>(font.size));
    return fl_height();
}

}  // namespace platform
