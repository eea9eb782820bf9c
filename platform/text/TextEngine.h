#pragma once
// The text part's machinery, segmentation (utf8proc) and the layout with its bidirectional
// lines (fribidi), is built into the program's module (fonts/FontEngine.h), not into the program:
// none of it, nor either library, is loaded or relocated before the first picture. The program's
// side (TextLoader.cpp) defines the functions of Segmentation.h and the members of TTextLayout as
// calls through this table; the module fills it with its own. Both sides are built from the
// same headers, so a layout that the module made is the program's TTextLayout.

#include <cstddef>
#include <memory>

#include "text/Segmentation.h"
#include "text/TextLayout.h"

namespace platform::text {

#define SIMPLEDEMO_SEGMENTATION_FUNCTIONS(F)                                                             \
    F(NextGraphemeBoundary) F(PreviousGraphemeBoundary) F(GraphemeBoundaryAtOrBefore) F(ClassOf) F(ClassAt) \
    F(NextWordStart) F(PreviousWordStart) F(WordAround)
#define SIMPLEDEMO_TEXT_LAYOUT_MEMBERS(F)                                                                \
    F(SetWidth) F(SetMeasure) F(SetTabInterval) F(SetBidiPiece) F(LineCount) F(IsLastLine) F(LineRange) \
    F(LineOf) F(NextLine) F(PreviousLine) F(LinesBetween) F(RightToLeft) F(Visual) F(XOf) F(PosAtX)       \
    F(MoveVisually) F(MoveLines) F(LineStart) F(LineEnd) F(Top) F(ScrollToShow) F(HitTest) F(LaidStarts) \
    F(EmbeddingLevels)

struct TTextEngine {
    std::size_t size;  // sizeof(TTextEngine) where the module was built
    TTextLayout* (*newLayout)(TTextDocument& document, TTextLayout::TMeasure measure, int width);
    void (*deleteLayout)(TTextLayout* layout);
#define SIMPLEDEMO_ENGINE_FUNCTION(name) decltype(&::platform::text::name) name;
#define SIMPLEDEMO_ENGINE_MEMBER(name) decltype(&TTextLayout::name) name;
    SIMPLEDEMO_SEGMENTATION_FUNCTIONS(SIMPLEDEMO_ENGINE_FUNCTION)
    SIMPLEDEMO_TEXT_LAYOUT_MEMBERS(SIMPLEDEMO_ENGINE_MEMBER)
#undef SIMPLEDEMO_ENGINE_FUNCTION
#undef SIMPLEDEMO_ENGINE_MEMBER
};

// The one symbol of the module that gives the table.
inline constexpr const char* kTextEngineSymbol = "simpledemo_text_engine";

// A layout is made and destroyed where its code is: in the module in the program, in place where
// a test links the machinery itself.
struct TTextLayoutDelete {
    void operator()(TTextLayout* layout) const;
};
using TTextLayoutPtr = std::unique_ptr<TTextLayout, TTextLayoutDelete>;
TTextLayoutPtr NewTextLayout(TTextDocument& document, TTextLayout::TMeasure measure, int width);

}  // namespace platform::text

extern "C" const platform::text::TTextEngine* simpledemo_text_engine();
