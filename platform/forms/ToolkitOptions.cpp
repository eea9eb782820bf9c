#include "forms/ToolkitOptions.h"

#include <FL/Fl.H>

namespace platform {
namespace {

// FLTK offers no way to set its options without reading the files first: Fl::option(opt, value)
// reads them too. Its store and the flag that says it was read are private members of Fl, so
// they are reached here by the one route the language leaves open to them: an explicit
// instantiation may name private members, and the friend it defines keeps their addresses.
void SetOptions(bool arrowFocus, bool visibleFocus, bool dndText, bool showTooltips, bool fileChooserUsesGtk);

template <unsigned char (*Options)[Fl::OPTION_LAST], unsigned char* OptionsRead>
struct OptionStore {
    friend void SetOptions(bool arrowFocus, bool visibleFocus, bool dndText, bool showTooltips,
                           bool fileChooserUsesGtk) {
        (*Options)[Fl::OPTION_ARROW_FOCUS] = arrowFocus;
        (*Options)[Fl::OPTION_VISIBLE_FOCUS] = visibleFocus;
        (*Options)[Fl::OPTION_DND_TEXT] = dndText;
        (*Options)[Fl::OPTION_SHOW_TOOLTIPS] = showTooltips;
        (*Options)[Fl::OPTION_FNFC_USES_GTK] = fileChooserUsesGtk;
        *OptionsRead = 1;
    }
};

template struct OptionStore<&Fl::options_, &Fl::options_read_>;

}  // namespace

void UseBuiltInToolkitOptions() {
    // FLTK's own defaults, which apply where no preference file says otherwise.
    SetOptions(/*arrowFocus=*/false, /*visibleFocus=*/true, /*dndText=*/true, /*showTooltips=*/true,
               /*fileChooserUsesGtk=*/true);
}

}  // namespace platform
