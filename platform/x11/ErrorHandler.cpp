#include "x11/ErrorHandler.h"

#include <array>
#include <cstdio>

#include "base/SysUtils.h"

namespace platform::x11 {

namespace {
// One line for each kind of error (error code and request), and no more than a few lines in a
// run: a peer that keeps failing must not flood standard error.
constexpr std::size_t kMaxReported = 8;

struct TErrorKind {
    unsigned char code;
    unsigned char request;
};

std::array<TErrorKind, kMaxReported> reported{};
std::size_t reportedCount = 0;
bool toldSilence = false;
TErrorTrap* innermostTrap = nullptr;

bool AlreadyReported(const XErrorEvent& error) {
    for (std::size_t i = 0; i < reportedCount; ++i)
        if (reported[i].code == error.error_code && reported[i].request == error.request_code) return true;
    return false;
}
}  // namespace

std::string DescribeError(Display* display, const XErrorEvent& error) {
    // Both texts come from Xlib's own tables: no request goes to the server from here.
    char what[128] = "";
    XGetErrorText(display, error.error_code, what, sizeof what);
    char request[128] = "";
    if (error.request_code < 128) {
        const std::string number = std::to_string(error.request_code);
        XGetErrorDatabaseText(display, "XRequest", number.c_str(), number.c_str(), request, sizeof request);
    } else {
        std::snprintf(request, sizeof request, "extension request %u.%u", error.request_code, error.minor_code);
    }
    char line[400];
    std::snprintf(line, sizeof line, "X error %s in %s on resource 0x%lx; going on", what, request,
                  error.resourceid);
    return line;
}

int HandleError(Display* display, XErrorEvent* error) {
    for (TErrorTrap* trap = innermostTrap; trap != nullptr; trap = trap->outer_) {
        if (trap->display_ == display && error->serial >= trap->firstSerial_) {
            trap->failed_ = true;
            return 0;
        }
    }
    if (AlreadyReported(*error)) return 0;
    if (reportedCount == kMaxReported) {
        if (!toldSilence)
            std::fprintf(stderr, "%s: further X errors are not reported\n", ModuleFileName().c_str());
        toldSilence = true;
        return 0;
    }
    reported[reportedCount++] = {error->error_code, error->request_code};
    std::fprintf(stderr, "%s: %s\n", ModuleFileName().c_str(), DescribeError(display, *error).c_str());
    return 0;
}

void InstallErrorHandler() { XSetErrorHandler(HandleError); }

TErrorTrap::TErrorTrap(Display* display)
    : display_(display), firstSerial_(NextRequest(display)), outer_(innermostTrap) {
    innermostTrap = this;
}

TErrorTrap::~TErrorTrap() {
    // Errors of the trapped requests that the server has not answered yet must still find it.
    if (LastKnownRequestProcessed(display_) + 1 < NextRequest(display_)) XSync(display_, False);
    innermostTrap = outer_;
}

bool TErrorTrap::Failed() {
    XSync(display_, False);
    return failed_;
}

}  // namespace platform::x11
