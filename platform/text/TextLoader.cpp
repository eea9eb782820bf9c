// The program's side of the text part's machinery: each function of Segmentation.h and each
// member of TTextLayout calls the module's own through its table (TextEngine.h). The module is
// the fonts' (fonts::ModuleSymbol), loaded by then in practice, since text is first drawn before
// it is first laid out or edited.

#include <string>

#include "fonts/FontEngine.h"
#include "text/TextEngine.h"

namespace platform::text {

namespace {
// The lookup runs at the first call that needs the table, and the static keeps the pointer for
// later ones; concurrent first calls wait for a single lookup. If the initializer throws, the
// static stays unset and the next call looks again.
const TTextEngine& Engine() {
    static const TTextEngine* const engine = [] {
        using TEntry = const TTextEngine* (*)();
        // The cast checks nothing, so TEntry must match the signature of the module's entry
        // (simpledemo_text_engine in TextModule.cpp): no arguments, returning a pointer to the
        // constant table.
        const auto entry = reinterpret_cast<TEntry>(fonts::ModuleSymbol(kTextEngineSymbol));
        const TTextEngine* table = entry != nullptr ? entry() : nullptr;
        // The module writes its own sizeof(TTextEngine) into size, so a table with, say, one entry
        // more than this side expects is refused before any of its pointers is called. The null
        // test comes first because size is read through the pointer.
        if (table == nullptr || table->size != sizeof(TTextEngine)) fonts::ThrowOtherBuild();
        return table;
    }();
    return *engine;
}
}  // namespace

// The module's newLayout made the object with new, so the module's deleteLayout ends it, keeping
// both on the same side.
void TTextLayoutDelete::operator()(TTextLayout* layout) const { Engine().deleteLayout(layout); }

// newLayout returns a bare owning pointer; wrapping it at once ties it to the deleter above.
TTextLayoutPtr NewTextLayout(TTextDocument& document, TTextLayout::TMeasure measure, int width) {
    return TTextLayoutPtr(Engine().newLayout(document, std::move(measure), width));
}

// Engine().NextGraphemeBoundary is a function pointer in the table, not this function, so the
// shared name causes no recursion. The same holds for the functions below.
std::size_t NextGraphemeBoundary(std::string_view text, std::size_t offset) { return Engine().NextGraphemeBoundary(text, offset); }
std::size_t PreviousGraphemeBoundary(std::string_view text, std::size_t offset) {
    return Engine().PreviousGraphemeBoundary(text, offset);
}
std::size_t GraphemeBoundaryAtOrBefore(std::string_view text, std::size_t offset) {
    return Engine().GraphemeBoundaryAtOrBefore(text, offset);
}
TCharClass ClassOf(char32_t code) { return Engine().ClassOf(code); }
TCharClass ClassAt(std::string_view text, std::size_t offset) { return Engine().ClassAt(text, offset); }
std::size_t NextWordStart(std::string_view text, std::size_t offset) { return Engine().NextWordStart(text, offset); }
std::size_t PreviousWordStart(std::string_view text, std::size_t offset) { return Engine().PreviousWordStart(text, offset); }
std::pair<std::size_t, std::size_t> WordAround(std::string_view text, std::size_t offset) { return Engine().WordAround(text, offset); }

// The table holds pointers to members, which are called on this object; the parentheses are needed
// because a call binds tighter than ->*. The module fills these entries from
// SIMPLEDEMO_TEXT_LAYOUT_MEMBERS, so a new forwarder needs its name in that list.
void TTextLayout::SetWidth(int width) { (this->*Engine().SetWidth)(width); }
void TTextLayout::SetMeasure(TMeasure measure) { (this->*Engine().SetMeasure)(std::move(measure)); }
void TTextLayout::SetTabInterval(std::int64_t interval) { (this->*Engine().SetTabInterval)(interval); }
void TTextLayout::SetBidiPiece(std::size_t bytes) { (this->*Engine().SetBidiPiece)(bytes); }
std::size_t TTextLayout::LineCount(std::size_t paragraph) { return (this->*Engine().LineCount)(paragraph); }
bool TTextLayout::IsLastLine(TLinePos line) { return (this->*Engine().IsLastLine)(line); }
std::pair<std::size_t, std::size_t> TTextLayout::LineRange(TLinePos line) { return (this->*Engine().LineRange)(line); }
TLinePos TTextLayout::LineOf(TTextPos pos) { return (this->*Engine().LineOf)(pos); }
std::optional<TLinePos> TTextLayout::NextLine(TLinePos line) { return (this->*Engine().NextLine)(line); }
std::optional<TLinePos> TTextLayout::PreviousLine(TLinePos line) { return (this->*Engine().PreviousLine)(line); }
std::optional<std::size_t> TTextLayout::LinesBetween(TLinePos a, TLinePos b, std::size_t limit) {
    return (this->*Engine().LinesBetween)(a, b, limit);
}
bool TTextLayout::RightToLeft(std::size_t paragraph) { return (this->*Engine().RightToLeft)(paragraph); }
TVisualLine TTextLayout::Visual(TLinePos line) { return (this->*Engine().Visual)(line); }
int TTextLayout::XOf(TTextPos pos) { return (this->*Engine().XOf)(pos); }
TTextPos TTextLayout::PosAtX(TLinePos line, int x) { return (this->*Engine().PosAtX)(line, x); }
TTextPos TTextLayout::MoveVisually(TTextPos from, bool right) { return (this->*Engine().MoveVisually)(from, right); }
TTextPos TTextLayout::MoveLines(TTextPos from, int count, int goalX) { return (this->*Engine().MoveLines)(from, count, goalX); }
TTextPos TTextLayout::LineStart(TTextPos pos) { return (this->*Engine().LineStart)(pos); }
TTextPos TTextLayout::LineEnd(TTextPos pos) { return (this->*Engine().LineEnd)(pos); }
TLinePos TTextLayout::Top() { return (this->*Engine().Top)(); }
void TTextLayout::ScrollToShow(TTextPos pos, std::size_t visibleLines) { (this->*Engine().ScrollToShow)(pos, visibleLines); }
TTextPos TTextLayout::HitTest(int x, int y, int lineHeight) { return (this->*Engine().HitTest)(x, y, lineHeight); }
// The reference is handed on without a copy, so the caller sees the vector the module's member
// refers to.
const std::vector<std::size_t>& TTextLayout::LaidStarts(std::size_t paragraph) { return (this->*Engine().LaidStarts)(paragraph); }
std::vector<std::uint8_t> TTextLayout::EmbeddingLevels(std::size_t paragraph, std::size_t from, std::size_t to) {
    return (this->*Engine().EmbeddingLevels)(paragraph, from, to);
}

}  // namespace platform::text
