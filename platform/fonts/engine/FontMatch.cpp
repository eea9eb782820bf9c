// What fontconfig chooses: the substitutes for the forms' font names, the start of fontconfig
// (on a thread where the caller asks), and the faces for a request with their fallbacks.

#include <fcntl.h>
#include <pthread.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "base/SysUtils.h"
#include "fonts/KnownFonts.h"
#include "fonts/engine/FontFaces.h"

namespace platform::fonts {

namespace {
// Main thread only.
bool started = false;
// fontconfig read its configuration while the process had no descriptor left, so it may hold an
// empty one: read it again at the next request.
bool reread = false;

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

// The families with known metrics that fontconfig gives as themselves. Runs on the background
// thread: fontconfig's own start is safe to race, the first to finish sets the configuration.
std::vector<std::string_view> InstalledKnownFamilies() {
    std::vector<std::string_view> installed;
    if (!FcInit()) return installed;
    for (const TKnownHeight& known : KnownHeights())
        if (FontconfigGivesFamily(known.family)) installed.push_back(known.family);
    return installed;
}

std::shared_future<std::vector<std::string_view>>& KnownFamiliesAnswer() {
    static std::shared_future<std::vector<std::string_view>> answer;
    return answer;
}

// fontconfig holds a folder and a file of its configuration open at once (measured: it met EMFILE
// on dozens of files with one descriptor free, none with two), and reads on with what it could
// open: a configuration cut short, silently.
constexpr int kFontconfigDescriptors = 2;

// How many more descriptors the process can open, up to `wanted`.
int FreeDescriptors(int wanted) {
    std::vector<int> opened;
    while (static_cast<int>(opened.size()) < wanted) {
        const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) break;
        opened.push_back(fd);
    }
    for (const int fd : opened) close(fd);
    return static_cast<int>(opened.size());
}

// Makes room for fontconfig's descriptors, raising the soft limit where the hard one allows; throws
// EFontError naming the want of descriptors where there is none to be had.
void EnsureFontconfigDescriptors() {
    const int missing = kFontconfigDescriptors - FreeDescriptors(kFontconfigDescriptors);
    if (missing <= 0) return;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        (limit.rlim_max == RLIM_INFINITY || limit.rlim_cur + missing <= limit.rlim_max)) {
        const rlimit raised{limit.rlim_cur + static_cast<rlim_t>(missing), limit.rlim_max};
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0 &&
            FreeDescriptors(kFontconfigDescriptors) >= kFontconfigDescriptors)
            return;
    }
    const int shortage = NoFileDescriptorLeft();
    const int error = shortage != 0 ? shortage : EMFILE;
    throw EFontError(std::string("No font available: no file descriptor left (") + std::strerror(error) + ")");
}

void EnsureFontconfig() {
    if (!started) {
        if (!FontMachineryFits()) throw EOutOfMemory("Out of memory");
        EnsureFontconfigDescriptors();
        if (!FcInit()) ThrowNoFont();
        started = true;
    }
    if (reread) {
        reread = false;
        FcInitReinitialize();
    }
}

TFaceSpec SpecOf(FcPattern* pattern, int pixelSize) {
    TFaceSpec spec;
    spec.pixelSize = pixelSize;
    FcChar8* text = nullptr;
    if (FcPatternGetString(pattern, FC_FILE, 0, &text) == FcResultMatch && text != nullptr)
        spec.file = reinterpret_cast<const char*>(text);
    if (FcPatternGetString(pattern, FC_FAMILY, 0, &text) == FcResultMatch && text != nullptr)
        spec.family = reinterpret_cast<const char*>(text);
    int number = 0;
    if (FcPatternGetInteger(pattern, FC_INDEX, 0, &number) == FcResultMatch) spec.index = number;
    FcCharSet* charset = nullptr;
    if (FcPatternGetCharSet(pattern, FC_CHARSET, 0, &charset) == FcResultMatch && charset != nullptr)
        spec.charset.reset(FcCharSetCopy(charset), FcCharSetDestroy);

    const auto flag = [pattern](const char* name, bool otherwise) {
        FcBool value = FcFalse;
        return FcPatternGetBool(pattern, name, 0, &value) == FcResultMatch ? value != FcFalse : otherwise;
    };
    spec.antialias = flag(FC_ANTIALIAS, true);
    const bool hinting = flag(FC_HINTING, true);
    int style = FC_HINT_SLIGHT;
    FcPatternGetInteger(pattern, FC_HINT_STYLE, 0, &style);
    FT_Int32 flags = FT_LOAD_DEFAULT;
    if (!hinting || style == FC_HINT_NONE)
        flags |= FT_LOAD_NO_HINTING;
    else if (!spec.antialias)
        flags |= FT_LOAD_TARGET_MONO;
    else if (style == FC_HINT_SLIGHT)
        flags |= FT_LOAD_TARGET_LIGHT;
    else
        flags |= FT_LOAD_TARGET_NORMAL;
    if (flag(FC_AUTOHINT, false)) flags |= FT_LOAD_FORCE_AUTOHINT;
    if (!flag(FC_EMBEDDED_BITMAP, true)) flags |= FT_LOAD_NO_BITMAP;
    spec.loadFlags = flags;
    spec.embolden = flag(FC_EMBOLDEN, false);
    spec.colour = flag(FC_COLOR, false);

    FcMatrix* matrix = nullptr;
    if (FcPatternGetMatrix(pattern, FC_MATRIX, 0, &matrix) == FcResultMatch && matrix != nullptr &&
        (matrix->xx != 1 || matrix->xy != 0 || matrix->yx != 0 || matrix->yy != 1)) {
        const auto fixed = [](double v) { return static_cast<FT_Fixed>(v * 65536.0); };
        spec.matrix = FT_Matrix{fixed(matrix->xx), fixed(matrix->xy), fixed(matrix->yx), fixed(matrix->yy)};
    }
    return spec;
}
}  // namespace

void StartFontsInBackground() {
    if (started) return;
    if (!FontMachineryFits()) throw EOutOfMemory("Out of memory");
    EnsureFontconfigDescriptors();
    started = true;
    auto* task = new std::packaged_task<std::vector<std::string_view>()>(InstalledKnownFamilies);
    std::shared_future<std::vector<std::string_view>> answer = task->get_future().share();
    // A small stack: the default one would take 8 MB of address space for a short task.
    pthread_attr_t attributes;
    bool running = pthread_attr_init(&attributes) == 0;
    if (running) {
        pthread_attr_setstacksize(&attributes, 1024 * 1024);
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        pthread_t thread;
        running = pthread_create(
                      &thread, &attributes,
                      [](void* data) -> void* {
                          auto* work = static_cast<std::packaged_task<std::vector<std::string_view>()>*>(data);
                          (*work)();
                          delete work;
                          return nullptr;
                      },
                      task) == 0;
        pthread_attr_destroy(&attributes);
    }
    if (running) {
        KnownFamiliesAnswer() = std::move(answer);
    } else {
        // Started on the main thread at the first font instead.
        delete task;
        started = false;
    }
}

bool SubstituteInstalled(std::string_view family) {
    const auto& answer = KnownFamiliesAnswer();
    if (answer.valid())
        for (const TKnownHeight& known : KnownHeights())
            if (known.family == family) {
                for (std::string_view installed : answer.get())
                    if (installed == family) return true;
                return false;
            }
    try {
        EnsureFontconfig();
    } catch (const Exception&) {
        return false;
    }
    return FontconfigGivesFamily(family);
}

void ThrowNoFont() {
    if (const int error = NoFileDescriptorLeft()) {
        reread = true;
        throw EFontError(std::string("No font available: no file descriptor left (") + std::strerror(error) + ")");
    }
    throw EFontError("No font available");
}

TFontRequest::TFontRequest(const TFont& font, int pixelSize, int dpi) : pixelSize_(pixelSize) {
    EnsureFontconfig();
    pattern_ = FcPatternCreate();
    if (pattern_ == nullptr) throw EOutOfMemory("Out of memory");
    const std::string family(SubstituteFamily(font.Name));
    if (!family.empty()) FcPatternAddString(pattern_, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern_, FC_WEIGHT, font.Bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern_, FC_SLANT, font.Italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddDouble(pattern_, FC_PIXEL_SIZE, pixelSize);
    FcPatternAddDouble(pattern_, FC_DPI, dpi);
    FcConfigSubstitute(nullptr, pattern_, FcMatchPattern);
    FcDefaultSubstitute(pattern_);
}

TFontRequest::~TFontRequest() {
    if (pattern_ != nullptr) FcPatternDestroy(pattern_);
}

std::optional<TFaceSpec> TFontRequest::Match() const {
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern_, &result);
    if (match == nullptr) return std::nullopt;
    TFaceSpec spec = SpecOf(match, pixelSize_);
    FcPatternDestroy(match);
    if (spec.file.empty()) return std::nullopt;
    return spec;
}

std::vector<TFaceSpec> TFontRequest::Sort() const {
    std::vector<TFaceSpec> specs;
    FcResult result = FcResultNoMatch;
    FcFontSet* set = FcFontSort(nullptr, pattern_, FcTrue, nullptr, &result);
    if (set == nullptr) return specs;
    for (int i = 0; i < set->nfont; ++i) {
        FcPattern* prepared = FcFontRenderPrepare(nullptr, pattern_, set->fonts[i]);
        if (prepared == nullptr) continue;
        TFaceSpec spec = SpecOf(prepared, pixelSize_);
        FcPatternDestroy(prepared);
        if (!spec.file.empty()) specs.push_back(std::move(spec));
    }
    FcFontSetDestroy(set);
    return specs;
}

}  // namespace platform::fonts
