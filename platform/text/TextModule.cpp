// The text part's entry in the program's module: its own segmentation and layout as the table
// that the program's side calls through (TextEngine.h). Linked into the module and into the
// tests that link the machinery itself.

#include "text/TextEngine.h"

namespace platform::text {
namespace {
const TTextEngine kEngine{
    sizeof(TTextEngine),
    [](TTextDocument& document, TTextLayout::TMeasure measure, int width) {
        return new TTextLayout(document, std::move(measure), width);
    },
    [](TTextLayout* layout) { delete layout; },
#define SIMPLEDEMO_ENGINE_FUNCTION(name) &name,
#define SIMPLEDEMO_ENGINE_MEMBER(name) &TTextLayout::name,
    SIMPLEDEMO_SEGMENTATION_FUNCTIONS(SIMPLEDEMO_ENGINE_FUNCTION)
    SIMPLEDEMO_TEXT_LAYOUT_MEMBERS(SIMPLEDEMO_ENGINE_MEMBER)
#undef SIMPLEDEMO_ENGINE_FUNCTION
#undef SIMPLEDEMO_ENGINE_MEMBER
};
}  // namespace

void TTextLayoutDelete::operator()(TTextLayout* layout) const { kEngine.deleteLayout(layout); }

TTextLayoutPtr NewTextLayout(TTextDocument& document, TTextLayout::TMeasure measure, int width) {
    return TTextLayoutPtr(kEngine.newLayout(document, std::move(measure), width));
}

}  // namespace platform::text

extern "C" const platform::text::TTextEngine* simpledemo_text_engine() { return &platform::text::kEngine; }
