/*
 * Turns exceptions into the text a user sees. Constructing an Exception records the offset of the
 * raising code; DescribeException reads it back with the class and message, and StartupErrorText
 * lays these out with the module's name. PrintStartupError flattens that text and writes it
 * straight to the descriptor.
 */
#include "base/SysUtils.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>

namespace platform {

// The executable's own ELF header, placed by the linker.
extern "C" [[gnu::weak]] const char __ehdr_start[];

namespace {
// Subtracting the load base gives an offset that is the same wherever the loader places the
// module: code at 0x5001234 in a module based at 0x5000000 gives 0x1234.
std::uintptr_t ModuleOffset(const void* code) {
    const auto at = reinterpret_cast<std::uintptr_t>(code);
    Dl_info info{};
    if (code != nullptr && dladdr(code, &info) != 0 && info.dli_fbase != nullptr)
        return at - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    // A static executable has no loader to ask, and all its code is its own.
    const auto base = reinterpret_cast<std::uintptr_t>(__ehdr_start);
    // The header symbol is weak, so its address is null where nothing defines it; the absolute
    // address then stands.
    return base != 0 && at >= base ? at - base : at;
}
}  // namespace

// noinline keeps the return address that of the code constructing the exception.
[[gnu::noinline]] Exception::Exception(const std::string& message)
    : std::runtime_error(message), address_(ModuleOffset(__builtin_return_address(0))) {}

std::string ModuleFileName() {
    // On the heap: this runs before main, where a tight stack limit leaves a few KiB at most.
    std::string buffer(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) return "simpledemo";
    std::string_view path(buffer.data(), static_cast<std::size_t>(length));
    if (auto slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
    return std::string(path);
}

std::string DefaultTitle(std::string_view path) {
    if (auto slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
    // The folder is gone by now, so a dot in its name cuts nothing: /opt/v1.2/MyApp.bin gives
    // Myapp.
    if (auto dot = path.find('.'); dot != std::string_view::npos) path = path.substr(0, dot);
    std::string title(path);
    for (std::size_t i = 1; i < title.size(); ++i)
        title[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(title[i])));
    return title;
}

int NoFileDescriptorLeft() {
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        return 0;
    }
    // Other failures, such as a missing /dev/null, say nothing about descriptors and count as 0.
    return errno == EMFILE || errno == ENFILE ? errno : 0;
}

TExceptionReport DescribeException(std::exception_ptr error) {
    TExceptionReport report{"Exception", 0, "Unknown exception"};
    if (!error) return report;
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        // This handler must precede the one for std::exception, which would also catch the type
        // and lose its class and address.
        report = {e.ClassName(), e.Address(), e.what()};
    } catch (const std::exception& e) {
        report.message = e.what();
    } catch (...) {
    }
    return report;
}

std::string ExceptionMessage(std::exception_ptr error) { return DescribeException(error).message; }

std::string SingleLine(std::string_view text) {
    std::string line(text);
    for (char& c : line)
        if (c == '\n') c = ' ';
    return line;
}

std::string ErrorBoxText(std::string_view message) {
    std::string text(message);
    // The full stop is 0x2E, so a final '!' (0x21) stays alone while '?' (0x3F) gains one;
    // compared unsigned, UTF-8 bytes count as above it.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.'))
        text += '.';
    return text;
}

std::string StartupErrorText(std::string_view className, std::string_view module,
                             std::uintptr_t address, std::string_view message) {
    std::array<char, 32> hex{};
    // Pads to at least eight digits: 0x1234 shows as 00001234, a longer offset in full.
    std::snprintf(hex.data(), hex.size(), "%08lX", static_cast<unsigned long>(address));
    std::string text = "Exception ";
    text += className;
    text += " in module ";
    text += module;
    text += " at ";
    text += hex.data();
    text += ".\n";
    text += ErrorBoxText(message);
    return text;
}

void PrintStartupError(const std::string& text) {
    const std::string line = ModuleFileName() + ": Application Error: " + SingleLine(text) + "\n";
    // One write may take only part of the line, so each pass resumes after the bytes already out;
    // an interrupted call is retried, another failure ends the loop.
    for (std::size_t written = 0; written < line.size();) {
        const ssize_t n = write(STDERR_FILENO, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
}

void PrintStartupError(const Exception& error) {
    PrintStartupError(StartupErrorText(error.ClassName(), ModuleFileName(), error.Address(), error.Message()));
}

}  // namespace platform
