#pragma once
// The exception classes of the platform and the rules that turn them into text for the user.

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

// Base of every exception the platform raises. It remembers where it was raised, for the
// start-up error box that names the address.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message);
    virtual const char* ClassName() const { return "Exception"; }
    std::string Message() const { return what(); }
    // Offset of the raising code inside the executable, as the start-up error box shows it.
    std::uintptr_t Address() const { return address_; }

private:
    std::uintptr_t address_;
};

// The constructor is inlined into the raising code, so that Address() is the raise's own.
#define PLATFORM_EXCEPTION_CLASS(Name, Base)                          \
    class Name : public Base {                                        \
    public:                                                           \
        [[gnu::always_inline]] explicit Name(const std::string& message) : Base(message) {} \
        const char* ClassName() const override { return #Name; }     \
    }

PLATFORM_EXCEPTION_CLASS(EOutOfMemory, Exception);
PLATFORM_EXCEPTION_CLASS(EOutOfResources, Exception);
PLATFORM_EXCEPTION_CLASS(EReadError, Exception);       // a broken form description
PLATFORM_EXCEPTION_CLASS(EResNotFound, Exception);     // a resource that the executable lacks
PLATFORM_EXCEPTION_CLASS(EDisplayError, Exception);    // no X display could be opened
PLATFORM_EXCEPTION_CLASS(EInvalidOperation, Exception);
PLATFORM_EXCEPTION_CLASS(EFontError, Exception);      // no font could be found

// The executable's file name, without its folder.
std::string ModuleFileName();

// The application title that applies when the program sets none: the file name without its
// folder, cut at the first full stop, every character after the first in lower case.
std::string DefaultTitle(std::string_view path);

// What the error boxes say about an exception of any type: its class (for the platform's own
// exceptions; "Exception" for others), where it was raised, and its text.
struct TExceptionReport {
    std::string className;
    std::uintptr_t address = 0;
    std::string message;
};
TExceptionReport DescribeException(std::exception_ptr error);
// The text of an exception of any type; "Unknown exception" for one that carries none.
std::string ExceptionMessage(std::exception_ptr error);

// EMFILE or ENFILE when the process could not open one more file right now; 0 when it could.
int NoFileDescriptorLeft();

// The text on one line, each line break a space: how error texts go out on standard error.
std::string SingleLine(std::string_view text);

// Text of the standard error box: the message with a full stop appended, unless it is empty or
// already ends in a character whose code is at most that of the full stop.
std::string ErrorBoxText(std::string_view message);

// Text of the start-up error box, which names the exception's class, the module and the address.
std::string StartupErrorText(std::string_view className, std::string_view module,
                             std::uintptr_t address, std::string_view message);

// Writes the start-up error text as one line on standard error, "MODULE: Application Error: ...",
// for where no box can be shown. Written whole, without stdio, whose unbuffered stderr takes 8 KiB
// of a stack that may be all but gone.
void PrintStartupError(const std::string& text);
// The same for an exception that was made but not thrown.
void PrintStartupError(const Exception& error);

}  // namespace platform
