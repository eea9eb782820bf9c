// Fonts on the fonts installed here (Liberation and DejaVu, as the test dependencies install
// them): the form font's metrics, shaping, fallbacks and rendered glyphs.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <tuple>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/Utf8.h"
#include "base/SysUtils.h"
#include "fonts/engine/Emoji.h"
#include "fonts/TextFont.h"
#include "fonts/engine/FontFaces.h"

using namespace platform;
using namespace platform::fonts;

namespace {

TFont FormFont(int height = -11) {
    TFont font;
    font.Height = height;
    return font;
}

const TTextFont& Form() {
    static const std::shared_ptr<TTextFont> font = OpenCached(FormFont());
    return *font;
}

const TFace* PrimaryFace(const TTextFont& font) { return font.Shape("A").glyphs.at(0).face; }

}  // namespace

TEST(FontRules, PixelSizeOfFormHeights) {
    struct Case {
        int height, pixels;
    };
    for (const Case& c : {Case{-11, 11}, Case{-20, 20}, Case{0, 11}, Case{13, 11}, Case{26, 22}}) {
        TFont font = FormFont(c.height);
        EXPECT_EQ(PixelSize(font), c.pixels) << "Height " << c.height;
    }
}

TEST(FontRules, SubstitutesAndKnownHeights) {
    EXPECT_EQ(SubstituteFamily("MS Sans Serif"), "Liberation Sans");
    EXPECT_EQ(SubstituteFamily("DejaVu Sans"), "DejaVu Sans");
    EXPECT_EQ(KnownTextHeight(FormFont()), 13);
    EXPECT_EQ(KnownTextHeight(FormFont(-12)), std::nullopt);
    TFont bold = FormFont();
    bold.Bold = true;
    EXPECT_EQ(KnownTextHeight(bold), std::nullopt);
    EXPECT_TRUE(SubstituteInstalled("Liberation Sans"));
    EXPECT_FALSE(SubstituteInstalled("No Such Family Anywhere"));
    EXPECT_TRUE(FontMachineryFits());
}

TEST(TextFont, FormFontIsLiberationSansThirteenHigh) {
    EXPECT_EQ(Form().Family(), "Liberation Sans");
    EXPECT_EQ(Form().Ascent(), 10);
    EXPECT_EQ(Form().Descent(), 3);
    EXPECT_EQ(Form().Height(), 13);
    // Where the table claims to know the height, the machinery agrees.
    EXPECT_EQ(Form().Height(), KnownTextHeight(FormFont()).value());
    EXPECT_EQ(OpenCached(FormFont()).get(), OpenCached(FormFont()).get());
    EXPECT_GT(TTextFont::Open(FormFont(-22))->Height(), 2 * 13 - 2);
}

TEST(TextFont, WidthsAreStableAndGrowWithText) {
    const int press = Form().Width("Press Here");
    EXPECT_GT(press, 40);
    EXPECT_LT(press, 80);
    EXPECT_EQ(Form().Width("Press Here"), press);
    EXPECT_EQ(TTextFont::Open(FormFont())->Width("Press Here"), press);
    EXPECT_LT(press, Form().Width("Press Here!"));
    EXPECT_EQ(Form().Width(""), 0);
    EXPECT_TRUE(Form().Shape("").glyphs.empty());
    EXPECT_LT(Form().Width("i"), Form().Width("W"));
    EXPECT_LT(Form().Width("Press Here"), TTextFont::Open(FormFont(-22))->Width("Press Here"));

    // Glyphs advance left to right, and the run's width is where the last one ends.
    const TGlyphRun run = Form().Shape("Press Here");
    ASSERT_EQ(run.glyphs.size(), 10u);
    for (std::size_t i = 1; i < run.glyphs.size(); ++i) {
        EXPECT_GE(run.glyphs[i].x, run.glyphs[i - 1].x);
        EXPECT_EQ(run.glyphs[i].cluster, i);
    }
    EXPECT_EQ(run.glyphs.back().x + Form().Width("e"), run.width);
}

TEST(TextFont, CombiningSequenceIsOneCluster) {
    // "x" then "e" with a combining acute accent: the accent belongs to the cluster of its "e".
    const TGlyphRun run = Form().Shape("xe\xCC\x81");
    ASSERT_GE(run.glyphs.size(), 2u);
    EXPECT_EQ(run.glyphs[0].cluster, 0u);
    for (std::size_t i = 1; i < run.glyphs.size(); ++i) {
        EXPECT_EQ(run.glyphs[i].cluster, 1u);
        EXPECT_NE(run.glyphs[i].index, 0u);
        EXPECT_EQ(run.glyphs[i].face, PrimaryFace(Form()));
    }
    EXPECT_EQ(run.width, Form().Width("x\xC3\xA9"));  // as wide as the precomposed letter
}

TEST(TextFont, CharacterThatNoFaceHasIsTheFirstFacesMissingGlyph) {
    const TGlyphRun run = Form().Shape("a\xF4\x8F\xBF\xBD" "b");  // U+10FFFD, private use
    ASSERT_EQ(run.glyphs.size(), 3u);
    EXPECT_EQ(run.glyphs[1].face, PrimaryFace(Form()));
    EXPECT_EQ(run.glyphs[1].index, 0u);
    EXPECT_EQ(run.glyphs[1].cluster, 1u);
    EXPECT_EQ(run.glyphs[2].cluster, 5u);
    EXPECT_GT(run.glyphs[2].x, run.glyphs[1].x);
}

TEST(TextFont, BrokenUtf8StillShapes) {
    const TGlyphRun run = Form().Shape("a\xFF" "b\xE2\x82");
    ASSERT_GE(run.glyphs.size(), 3u);
    EXPECT_EQ(run.glyphs.front().cluster, 0u);
    EXPECT_GT(run.width, Form().Width("ab"));
}

TEST(TextFont, ScriptsThatLiberationLacksTakeAFallback) {
    // Cyrillic is in Liberation Sans; Georgian only in DejaVu.
    for (const TGlyph& g : Form().Shape("\xD0\x9F\xD1\x80\xD0\xB8").glyphs) {  // "При"
        EXPECT_EQ(g.face, PrimaryFace(Form()));
        EXPECT_NE(g.index, 0u);
    }
    const TGlyphRun run = Form().Shape("A\xE1\x83\xA5\xE1\x83\x90 B");  // "A" + Georgian "ქა" + " B"
    ASSERT_EQ(run.glyphs.size(), 5u);
    EXPECT_EQ(run.glyphs[0].face, PrimaryFace(Form()));
    const TFace* georgian = run.glyphs[1].face;
    ASSERT_NE(georgian, PrimaryFace(Form()));
    EXPECT_EQ(georgian->Family().rfind("DejaVu", 0), 0u) << georgian->Family();
    EXPECT_EQ(run.glyphs[2].face, georgian);
    EXPECT_NE(TTextFont::FaceId(georgian), TTextFont::FaceId(PrimaryFace(Form())));
    for (int i : {1, 2}) EXPECT_NE(run.glyphs[i].index, 0u);
    EXPECT_EQ(run.glyphs[1].cluster, 1u);
    EXPECT_EQ(run.glyphs[2].cluster, 4u);
    EXPECT_EQ(run.glyphs[1].x, Form().Width("A"));
    EXPECT_EQ(run.glyphs[4].face, PrimaryFace(Form()));
    EXPECT_FALSE(Form().Render(run.glyphs[1]).coverage.empty());
}

TEST(TextFont, RenderedCapitalH) {
    const TGlyphRun run = Form().Shape("H");
    ASSERT_EQ(run.glyphs.size(), 1u);
    const TGlyphImage& image = Form().Render(run.glyphs[0]);
    // Liberation Sans' capitals are 0.73 em high: 8 pixels at 11.
    EXPECT_GE(image.height, 7);
    EXPECT_LE(image.height, 10);
    EXPECT_GE(image.width, 5);
    EXPECT_LE(image.width, 10);
    EXPECT_GE(image.top, 7);
    EXPECT_LE(image.top, 9);
    EXPECT_GE(image.left, 0);
    EXPECT_LE(image.left + image.width, run.width + 1);
    ASSERT_EQ(image.coverage.size(), static_cast<std::size_t>(image.width * image.height));
    EXPECT_EQ(*std::max_element(image.coverage.begin(), image.coverage.end()), 255);
    // Both stems run the whole height, in the outer two columns of each side (the light
    // hinting leaves them where the outline has them, between pixels).
    const auto at = [&](int x, int y) { return image.coverage[static_cast<std::size_t>(y * image.width + x)]; };
    for (int y = 0; y < image.height; ++y) {
        EXPECT_GT(std::max(at(0, y), at(1, y)), 128) << "row " << y;
        EXPECT_GT(std::max(at(image.width - 1, y), at(image.width - 2, y)), 128) << "row " << y;
    }
    // Between the stems the crossbar is the only ink.
    int inkRows = 0;
    for (int y = 0; y < image.height; ++y) inkRows += at(image.width / 2, y) > 128 ? 1 : 0;
    EXPECT_EQ(inkRows, 1);

    const TGlyphImage& space = Form().Render(Form().Shape(" ").glyphs.at(0));
    EXPECT_TRUE(space.coverage.empty());
}

// The face gives its file's pages back as it renders: a glyph rendered after thousands of others
// comes out the same.
TEST(TextFont, ManyGlyphsLaterTheSameImageOfAGlyph) {
    const TGlyph h = Form().Shape("H").glyphs.at(0);
    const TGlyphImage first = Form().Render(h);
    for (std::uint32_t index = 1; index <= 3000; ++index) Form().Render(TGlyph{h.face, index, 0, 0, 0});
    const TGlyphImage again = Form().Render(h);
    EXPECT_EQ(std::tie(again.width, again.height, again.left, again.top),
              std::tie(first.width, first.height, first.left, first.top));
    EXPECT_EQ(again.coverage, first.coverage);
}

namespace {
// Georgian "ქ", which only a fallback (DejaVu) has; at each size another face.
constexpr const char* kGeorgian = "\xE1\x83\xA5";
}  // namespace

// Fallbacks beyond the bound close, the longest unused first, and draw the same when used again;
// the fonts' first faces stay open.
TEST(TextFont, FallbacksBeyondTheBoundCloseAndOpenAgainAlike) {
    std::vector<std::shared_ptr<TTextFont>> fonts;
    std::vector<TGlyph> glyphs;
    for (int size = 12; size < 12 + static_cast<int>(TFace::kOpenFallbacks) + 4; ++size) {
        fonts.push_back(TTextFont::Open(FormFont(-size)));
        const TGlyph g = fonts.back()->Shape(kGeorgian).glyphs.at(0);
        ASSERT_NE(g.face, PrimaryFace(*fonts.back())) << size;
        ASSERT_FALSE(TTextFont::Render(g).coverage.empty()) << size;
        glyphs.push_back(g);
        EXPECT_LE(TFace::OpenFallbacks(), TFace::kOpenFallbacks);
    }
    EXPECT_EQ(TFace::OpenFallbacks(), TFace::kOpenFallbacks);
    for (std::size_t i = 0; i < glyphs.size(); ++i)
        EXPECT_EQ(glyphs[i].face->IsOpen(), i + TFace::kOpenFallbacks >= glyphs.size()) << i;
    for (const auto& font : fonts) EXPECT_TRUE(PrimaryFace(*font)->IsOpen());

    const TFace* first = glyphs.front().face;
    const std::uint64_t id = TTextFont::FaceId(first);
    const TGlyphImage image = TTextFont::Render(glyphs.front());
    EXPECT_TRUE(first->IsOpen());
    EXPECT_FALSE(glyphs[1].face->IsOpen()) << "the next oldest made room";
    EXPECT_EQ(TFace::OpenFallbacks(), TFace::kOpenFallbacks);
    // Closed and opened again: the same image, the same shaping, the same id.
    for (std::size_t i = 1; i < glyphs.size(); ++i) TTextFont::Render(glyphs[i]);
    ASSERT_FALSE(first->IsOpen());
    const TGlyphImage again = TTextFont::Render(glyphs.front());
    EXPECT_EQ(std::tie(again.width, again.height, again.left, again.top),
              std::tie(image.width, image.height, image.left, image.top));
    EXPECT_EQ(again.coverage, image.coverage);
    for (std::size_t i = 1; i < glyphs.size(); ++i) TTextFont::Render(glyphs[i]);
    ASSERT_FALSE(first->IsOpen());
    const TGlyphRun run = fonts.front()->Shape(std::string("a") + kGeorgian);
    ASSERT_EQ(run.glyphs.size(), 2u);
    EXPECT_EQ(run.glyphs[1].face, first);
    EXPECT_EQ(run.glyphs[1].index, glyphs.front().index);
    EXPECT_EQ(run.glyphs[1].x, fonts.front()->Width("a"));
    EXPECT_GT(run.width, fonts.front()->Width("a"));
    EXPECT_EQ(TTextFont::FaceId(first), id);

    // A font that goes leaves its first face among the fallbacks, which the bound then closes.
    const TFace* primary = PrimaryFace(*fonts.back());
    fonts.back().reset();
    EXPECT_EQ(TFace::OpenFallbacks(), TFace::kOpenFallbacks);
    for (std::size_t i = 0; i + 1 < glyphs.size(); ++i) TTextFont::Render(glyphs[i]);
    EXPECT_FALSE(primary->IsOpen());
}

namespace {
// What of the file is resident in this process's mappings of it.
long ResidentKibOf(const std::string& file) {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inFile = false;
    long kib = 0;
    while (std::getline(smaps, line)) {
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find(' ') != std::string::npos &&
            line.find('-') < line.find(' '))
            inFile = line.size() >= file.size() && line.compare(line.size() - file.size(), file.size(), file) == 0;
        else if (inFile && line.rfind("Rss:", 0) == 0)
            kib += std::stol(line.substr(4));
    }
    return kib;
}

long FileKibOf(const std::string& file) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    return static_cast<long>(in.tellg()) / 1024;
}
}  // namespace

// A face that rendered every glyph it has keeps little of its file resident: the pages go back
// as it goes.
TEST(TextFont, AFaceThatRenderedAllItsGlyphsKeepsLittleOfItsFile) {
    const TGlyph g = Form().Shape(kGeorgian).glyphs.at(0);
    const std::string file = g.face->File();
    const long fileKib = FileKibOf(file);
    ASSERT_GT(fileKib, 200) << file;
    // Other faces of the file (at other sizes) may be open too, and render nothing here.
    TTextFont::Render(g);
    const long before = ResidentKibOf(file);
    std::size_t inked = 0;
    for (std::uint32_t index = 1; index < 5000; ++index)
        inked += TTextFont::Render(TGlyph{g.face, index, 0, 0, 0}).coverage.empty() ? 0 : 1;
    EXPECT_GT(inked, 2000u);
    ASSERT_TRUE(g.face->IsOpen());
    // Kept, the glyphs' pages would be half the file; each fault maps up to 64 KiB around it, so
    // the last few glyphs still bring in some.
    EXPECT_LT(ResidentKibOf(file) - before, fileKib / 4) << file << " of " << fileKib << " KiB";
}

// A big face shown glyph by glyph all over its file never holds more than some hundred KiB of it:
// each glyph's read faults in up to 64 KiB, and the face gives the pages back every few renders
// (every 64 held up to 5 MB of a 19 MB face here).
TEST(TextFont, ABigFaceRenderingAllOverItsFileHoldsLittleOfItAtAnyTime) {
    const TGlyph g = Form().Shape("\xE4\xB8\x80").glyphs.at(0);  // U+4E00, a CJK ideograph
    const std::string file = g.face->File();
    const long fileKib = FileKibOf(file);
    if (fileKib < 8 * 1024) GTEST_SKIP() << "no face over 8 MiB for CJK here: " << file;
    TTextFont::Render(g);
    const long before = ResidentKibOf(file);
    long highest = 0;
    for (std::uint32_t i = 1; i <= 400; ++i) {
        // Glyphs far apart in the file, as a text of random ideographs asks for them.
        TTextFont::Render(TGlyph{g.face, 1 + (i * 7919) % 30000, 0, 0, 0});
        if (i % 4 == 0) highest = std::max(highest, ResidentKibOf(file) - before);
    }
    EXPECT_LT(highest, 1536) << file << " of " << fileKib << " KiB";
}

// Given back, no page of a font file that shaping or rendering read stays resident, however much
// of the file a long text read: a CJK face's character map and metrics alone are 500 KiB.
TEST(TextFont, FontPagesGivenBackLeaveNoneOfTheFilesResident) {
    const std::shared_ptr<TTextFont> font = TTextFont::Open(FormFont(-15));
    std::string text = "Latin, ";
    for (char32_t c = 0x4E00; c < 0x9F00; c += 13) AppendUtf8(text, c);  // ideographs all over the face
    const TGlyphRun run = font->Shape(text);
    const TFace* primary = PrimaryFace(*font);
    const TFace* ideographs = run.glyphs.back().face;
    if (ideographs == primary) GTEST_SKIP() << "no face for CJK here";
    // A few renders, fewer than those after which a face gives its pages back by itself.
    for (std::size_t i = 0; i < run.glyphs.size(); i += run.glyphs.size() / 4) TTextFont::Render(run.glyphs[i]);
    ASSERT_GT(ResidentKibOf(ideographs->File()), 128) << "shaping read the face's tables";
    ASSERT_GT(ResidentKibOf(primary->File()), 0);

    GiveBackFontPages();
    EXPECT_EQ(ResidentKibOf(ideographs->File()), 0) << ideographs->File();
    EXPECT_EQ(ResidentKibOf(primary->File()), 0) << primary->File();
    // Read again, the pages come back from the page cache: the same text, the same glyphs.
    const TGlyphRun again = font->Shape(text);
    ASSERT_EQ(again.glyphs.size(), run.glyphs.size());
    EXPECT_EQ(again.glyphs.back().index, run.glyphs.back().index);
    EXPECT_EQ(again.width, run.width);
}

// The characters a font remembers the face of are bounded; one forgotten finds the same face.
TEST(TextFont, CharactersRememberedAreBounded) {
    const std::shared_ptr<TTextFont> font = TTextFont::Open(FormFont(-14));
    const std::size_t bound = TTextFont::TImpl::kChosenCharacters;
    // Latin, Greek, Cyrillic, Georgian and so on (some in the first face, some in fallbacks), then
    // ideographs, which no face here may have.
    std::string text;
    for (char32_t c = 0x100; c < 0x2000; ++c) AppendUtf8(text, c);
    for (char32_t c = 0x4E00; c < 0x4E00 + bound; ++c) AppendUtf8(text, c);
    const TGlyphRun run = font->Shape(text);
    EXPECT_LE(ImplOf(*font).chosen.size(), bound);
    EXPECT_GT(ImplOf(*font).chosen.size(), 0u);
    const TGlyphRun again = font->Shape(text);
    ASSERT_EQ(again.glyphs.size(), run.glyphs.size());
    std::size_t fallbacks = 0;
    for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
        EXPECT_EQ(again.glyphs[i].face, run.glyphs[i].face) << i;
        EXPECT_EQ(again.glyphs[i].index, run.glyphs[i].index) << i;
        fallbacks += run.glyphs[i].face != PrimaryFace(*font) ? 1 : 0;
    }
    EXPECT_GT(fallbacks, 0u);
    EXPECT_EQ(again.width, run.width);
    EXPECT_LE(TFace::OpenFallbacks(), TFace::kOpenFallbacks);
}

// Each of these runs in a child of its own, started afresh (the death-test machinery runs the
// binary again), so that fontconfig starts there under the conditions the test makes.
class FontStartTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

public:
    // Opens the form font and writes what came out, between brackets; then removes what the
    // child made (the death-test child ends here, past every destructor).
    [[noreturn]] static void OpenAndTell(const std::function<void()>& removeWhatWasMade = {}) {
        try {
            TTextFont::Open(FormFont());
            std::fprintf(stderr, "[opened]\n");
        } catch (const Exception& e) {
            std::fprintf(stderr, "[%s: %s]\n", e.ClassName(), e.what());
        }
        if (removeWhatWasMade) removeWhatWasMade();
        std::_Exit(0);
    }
};

TEST_F(FontStartTest, NoFontsAtAllIsAFontError) {
    // Made and removed inside the child, which runs this body afresh and ends in OpenAndTell.
    EXPECT_EXIT(
        {
            const char* tmp = std::getenv("TMPDIR");
            std::string dir = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/empty-fonts-XXXXXX";
            const std::string config = (mkdtemp(dir.data()) != nullptr ? dir : "/nonexistent") + "/fonts.conf";
            std::ofstream out(config);
            out << "<fontconfig></fontconfig>\n";
            out.close();
            if (!out) {
                std::perror(("font test: " + config).c_str());
                std::_Exit(100);
            }
            setenv("FONTCONFIG_FILE", config.c_str(), 1);
            OpenAndTell([&] {
                unlink(config.c_str());
                rmdir(dir.c_str());
            });
        },
        testing::ExitedWithCode(0), "\\[EFontError: No font available\\]");
}

namespace {
[[noreturn]] void OpenWithoutDescriptors() {
    // A low limit, so that filling it up is quick.
    rlimit limit{64, 64};
    setrlimit(RLIMIT_NOFILE, &limit);
    while (open("/dev/null", O_RDONLY) >= 0) {
    }
    FontStartTest::OpenAndTell();
}

[[noreturn]] void OpenWithoutAddressSpace() {
    // Room for what is mapped now and a little more, not for fontconfig's start.
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    std::size_t mapped = 0;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx", &from, &to) == 2) mapped += to - from;
    }
    limit.rlim_cur = mapped + (std::size_t{8} << 20);
    setrlimit(RLIMIT_AS, &limit);
    FontStartTest::OpenAndTell();
}
}  // namespace

TEST_F(FontStartTest, NoFileDescriptorLeftIsSaid) {
    EXPECT_EXIT(OpenWithoutDescriptors(), testing::ExitedWithCode(0),
                "\\[EFontError: No font available: no file descriptor left \\(Too many open files\\)\\]");
}

TEST_F(FontStartTest, NoAddressSpaceIsOutOfMemory) {
    EXPECT_EXIT(OpenWithoutAddressSpace(), testing::ExitedWithCode(0), "\\[EOutOfMemory: Out of memory\\]");
}

TEST_F(FontStartTest, BackgroundStartGivesTheSameAnswers) {
    EXPECT_EXIT(
        {
            StartFontsInBackground();
            const bool installed = SubstituteInstalled("Liberation Sans");
            const bool other = SubstituteInstalled("No Such Family Anywhere");
            std::fprintf(stderr, "[%d %d %d]\n", installed, other, TTextFont::Open(FormFont())->Height());
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "\\[1 0 13\\]");
}

// A line's advance is added up in 64 bits: at 26.6 in an int it overflowed past 33 million pixels.
TEST(Shaping, ALongLineDoesNotOverflow) {
    const std::shared_ptr<TTextFont> big = OpenCached(FormFont(-1000));
    const std::string line(40000, 'W');
    const long long one = big->Width("W");
    ASSERT_GT(one, 800);
    EXPECT_GT(static_cast<long long>(big->Width(line)), 40000 * (one - 1));
    std::vector<std::int32_t> advances;
    big->Advances(line, TDirection::LeftToRight, advances);
    ASSERT_EQ(advances.size(), line.size());
    long long sum = 0;
    for (const std::int32_t a : advances) sum += a;
    EXPECT_EQ((sum + 32) / 64, big->Width(line));
}

// Advances count at each cluster's first byte; a text shaped right to left comes out left to right
// on the line, its first character rightmost.
TEST(Shaping, AdvancesAndDirection) {
    const std::string hebrew = "\u05E9\u05DC\u05D5\u05DD";
    std::vector<std::int32_t> advances;
    Form().Advances(hebrew, TDirection::RightToLeft, advances);
    ASSERT_EQ(advances.size(), hebrew.size());
    for (std::size_t i = 0; i < hebrew.size(); ++i) EXPECT_EQ(advances[i] > 0, i % 2 == 0) << "byte " << i;
    const TGlyphRun rtl = Form().Shape(hebrew, TDirection::RightToLeft);
    ASSERT_EQ(rtl.glyphs.size(), 4u);
    EXPECT_EQ(rtl.glyphs.front().cluster, 6u);
    EXPECT_EQ(rtl.glyphs.back().cluster, 0u);
    EXPECT_LT(rtl.glyphs.front().x, rtl.glyphs.back().x);
    // Digits forced left to right stay in their order, whatever runs around them.
    const TGlyphRun digits = Form().Shape("123", TDirection::LeftToRight);
    ASSERT_EQ(digits.glyphs.size(), 3u);
    EXPECT_EQ(digits.glyphs[0].cluster, 0u);
    EXPECT_EQ(digits.glyphs[2].cluster, 2u);
}

// A glyph's place is its pen position rounded once, the pen adding the unhinted advances in 1/64
// pixel: a line of one letter steps by the advance's floor or ceiling, never a pixel more or less
// (a per-glyph rounding opened a pixel's gap every few letters), and its penX is exact.
TEST(Shaping, GlyphPlacesAreThePenRoundedOnce) {
    for (const int size : {11, 14, 22}) {
        for (const char letter : {'i', 'm', 'l'}) {
            SCOPED_TRACE(std::to_string(size) + " px, " + letter);
            const std::shared_ptr<TTextFont> font = OpenCached(FormFont(-size));
            const std::string line(60, letter);
            std::vector<std::int32_t> advances;
            font->Advances(line, TDirection::LeftToRight, advances);
            const TGlyphRun run = font->Shape(line, TDirection::LeftToRight);
            ASSERT_EQ(run.glyphs.size(), line.size());
            std::int64_t pen = 0;
            for (std::size_t k = 0; k < run.glyphs.size(); ++k) {
                EXPECT_EQ(run.glyphs[k].penX, pen) << k;
                EXPECT_EQ(run.glyphs[k].x, static_cast<int>((pen + 32) >> 6)) << k;
                pen += advances[k];
            }
            // Unhinted: the advance is not a whole pixel at every size, and the steps follow it.
            const std::int32_t advance = advances[0];
            for (std::size_t k = 1; k < run.glyphs.size(); ++k) {
                const int step = run.glyphs[k].x - run.glyphs[k - 1].x;
                EXPECT_GE(step, advance / 64) << k;
                EXPECT_LE(step, (advance + 63) / 64) << k;
            }
            EXPECT_EQ(run.width, static_cast<int>((pen + 32) >> 6));
        }
    }
}

// A glyph drawn at a quarter pixel: its ink moves right by that much, so that a line placed in
// quarter pixels keeps its letters evenly spaced.
TEST(Shaping, PhasesMoveTheInkByQuarterPixels) {
    const TGlyphRun run = Form().Shape("l");
    ASSERT_EQ(run.glyphs.size(), 1u);
    const auto centre = [](const TGlyphImage& image) {
        double sum = 0, weighted = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const double c = image.coverage[static_cast<std::size_t>(y) * image.width + x];
                sum += c;
                weighted += c * (image.left + x + 0.5);
            }
        return sum > 0 ? weighted / sum : -1000.0;
    };
    TGlyph glyph = run.glyphs[0];
    const double at0 = centre(TTextFont::Render(glyph));
    for (int phase = 1; phase < kGlyphPhases; ++phase) {
        glyph.phase = static_cast<std::uint8_t>(phase);
        EXPECT_NEAR(centre(TTextFont::Render(glyph)) - at0, phase / 4.0, 0.08) << phase;
    }
}

// Unhinted advances: a text's width follows the size, so a layout scaled with it wraps alike.
TEST(Shaping, WidthFollowsTheSize) {
    const std::string text = "This program demonstrates usage of timers and form paint";
    const double at11 = OpenCached(FormFont(-11))->Width(text);
    for (const int size : {14, 22}) {
        const double scaled = OpenCached(FormFont(-size))->Width(text);
        EXPECT_NEAR(scaled / at11, size / 11.0, 0.02) << size << " px";
    }
}

namespace platform::fonts {
namespace {
// Emoji come from the colour face, in colour, scaled from its 109-pixel strike to the text; a
// sequence the face has a glyph for shapes as that one glyph.
TEST(TextFont, EmojiAreColourGlyphsAtTheTextsSize) {
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"grinning face", "\U0001F600"},
        {"check mark", "\u2705"},
        {"heart as emoji", "\u2764\uFE0F"},
        {"family", "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"},
        {"flag", "\U0001F1E9\U0001F1EA"},
        {"skin tone", "\U0001F44D\U0001F3FD"},
        {"keycap", "1\uFE0F\u20E3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TGlyphRun run = Form().Shape(c.text);
        ASSERT_EQ(run.glyphs.size(), 1u);
        EXPECT_TRUE(TTextFont::HasColour(run.glyphs[0].face));
        const TGlyphImage image = TTextFont::Render(run.glyphs[0]);
        EXPECT_TRUE(image.colour);
        ASSERT_EQ(image.coverage.size(), static_cast<std::size_t>(image.width) * image.height * 4);
        EXPECT_GE(image.height, Form().Height() - 2);
        EXPECT_LE(image.height, Form().Height() + 2);
        EXPECT_LE(run.width, Form().Height() + 4);
        EXPECT_GE(run.width, image.width - 1);
        // Premultiplied: no channel above its alpha; some pixel fully opaque.
        std::uint8_t most = 0;
        for (std::size_t i = 0; i < image.coverage.size(); i += 4) {
            const std::uint8_t alpha = image.coverage[i + 3];
            most = std::max(most, alpha);
            EXPECT_LE(std::max({image.coverage[i], image.coverage[i + 1], image.coverage[i + 2]}), alpha);
        }
        EXPECT_GE(most, 250);
    }
    // Text stays text: a letter before an emoji keeps its face and its coverage.
    const TGlyphRun mixed = Form().Shape("H\U0001F600");
    ASSERT_EQ(mixed.glyphs.size(), 2u);
    EXPECT_FALSE(TTextFont::HasColour(mixed.glyphs[0].face));
    EXPECT_FALSE(TTextFont::Render(mixed.glyphs[0]).colour);
}

// The presentation comes from Unicode's emoji data: a character that is text by default shows as
// emoji only with U+FE0F after it, and one that is emoji by default as text only with U+FE0E.
TEST(TextFont, EmojiPresentationFollowsUnicodesData) {
    const struct {
        char32_t c, next;
        bool emoji;
    } cases[] = {
        {0x2764, 0, false},       {0x2764, 0xFE0F, true},   {0x2764, 0xFE0E, false},  // heavy black heart
        {0x1F600, 0, true},       {0x1F600, 0xFE0E, false}, {0x1F600, 'a', true},     // grinning face
        {0x231A, 0, true},        {0x231C, 0, false},                                 // watch; a corner beside it
        {0x00A9, 0, false},       {0x00A9, 0xFE0F, true},                             // copyright sign
        {0x1F1E6, 0, true},       {0x1F1FF, 0, true},       {0x1F200, 0, false},      // the regional indicators' ends
        {0x1FAF8, 0, true},       {'A', 0, false},          {0x05D0, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShownAsEmoji(c.c, c.next), c.emoji) << std::hex << "U+" << static_cast<unsigned>(c.c) << " before U+"
                                                      << static_cast<unsigned>(c.next);
    // And the shaper picks its face by it: the heart alone from a text face, with U+FE0F from the colour one.
    const TGlyphRun text = Form().Shape("\u2764"), emoji = Form().Shape("\u2764\uFE0F");
    ASSERT_FALSE(text.glyphs.empty());
    ASSERT_EQ(emoji.glyphs.size(), 1u);
    EXPECT_FALSE(TTextFont::HasColour(text.glyphs[0].face));
    EXPECT_TRUE(TTextFont::HasColour(emoji.glyphs[0].face));
}
}  // namespace
}  // namespace platform::fonts
