/*
 * Holds one unowned observer pointer, null until installed; a later install replaces it.
 */
#include "forms/Accessibility.h"

namespace platform {

namespace {
TAccessibilityObserver* installed = nullptr;
}

void InstallAccessibilityObserver(TAccessibilityObserver* observer) { installed = observer; }
TAccessibilityObserver* AccessibilityObserver() { return installed; }

}  // namespace platform
