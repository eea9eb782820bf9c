// The rules that turn the module name into the default title and exceptions into the texts of
// the error boxes, and the class names the platform's exceptions report.

#include "base/SysUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "forms/Application.h"

namespace {

using namespace platform;

TEST(DefaultTitle, FileNameCutAtTheFirstFullStopWithTheRestLowerCase) {
    // The directory goes first, so the full stop in "/a.b/" does not count. "PROG.X.Y" is then cut
    // to "PROG", whose first letter stays as it is and whose rest is lowered, giving "Prog". A
    // name that starts with a full stop, or a path that ends in a slash, leaves an empty title.
    const struct {
        const char* path;
        const char* title;
    } cases[] = {
        {"/usr/bin/simpledemo", "simpledemo"},
        {"SimpleDemo.exe", "Simpledemo"},
        {"/a.b/PROG.X.Y", "Prog"},
        {"", ""},
        {"simpledemo", "simpledemo"},
        {"x", "x"},
        {"ABC", "Abc"},
        {"lowerUPPER", "lowerupper"},
        {"/opt/My App/Run.sh", "Run"},
        {".hidden", ""},
        {"/usr/bin/", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DefaultTitle(c.path), c.title) << "path: " << c.path;
}

TEST(DefaultTitle, ApplicationTitleDefaultsToTheModulesName) {
    // This ties the test to the executable's name; renaming the program breaks it, and the
    // expected lines of the RunProgram test too. The second check needs a title that no earlier
    // test in the process has changed.
    EXPECT_EQ(ModuleFileName(), "unit_tests");
    EXPECT_EQ(Application->Title, DefaultTitle(ModuleFileName()));
}

TEST(ErrorBoxText, FullStopAppendedUnlessTheLastCharacterIsAtMostAFullStop) {
    // The rule compares character codes and does not look for punctuation, which is why '?' and
    // '/' get a full stop and ',' and '-' do not. The bytes of the last two texts lie above 0x7F:
    // read as signed chars they would be negative, would sort before '.', and would wrongly get
    // none.
    const struct {
        const char* message;
        const char* text;
    } cases[] = {
        {"Not enough timers available", "Not enough timers available."},
        {"done.", "done."},
        {"", ""},
        {"why?", "why?."},   // '?' comes after '.'
        {"a,", "a,"},        // ',' comes before '.'
        {"a-", "a-"},
        {"a/", "a/."},       // '/' comes right after '.'
        {"a ", "a "},
        {"a\n", "a\n"},
        {"Line 3: unknown class 'TPanel'", "Line 3: unknown class 'TPanel'"},  // '\'' comes before '.'
        {"Line 3: unknown class TPanel", "Line 3: unknown class TPanel."},
        {"Gr\xC3\xBC\xC3\x9F", "Gr\xC3\xBC\xC3\x9F."},      // ends in a two-byte character
        {"wait \xE2\x80\xA6", "wait \xE2\x80\xA6."},        // ends in a three-byte character
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorBoxText(c.message), c.text) << "message: " << c.message;
}

TEST(StartupErrorText, NamesClassModuleAddressAndMessage) {
    // The address is padded to eight upper-case digits, so 0x1A2B becomes 00001A2B. The message
    // follows the same full stop rule as ErrorBoxText, and an empty one leaves nothing after the
    // line break.
    const struct {
        const char* className;
        const char* module;
        std::uintptr_t address;
        const char* message;
        const char* text;
    } cases[] = {
        {"EReadError", "simpledemo", 0x1A2B, "Line 3: unknown class 'TPanel'",
         "Exception EReadError in module simpledemo at 00001A2B.\nLine 3: unknown class 'TPanel'"},
        {"EOutOfResources", "simpledemo", 0xdeadbeef, "Not enough timers available",
         "Exception EOutOfResources in module simpledemo at DEADBEEF.\nNot enough timers available."},
        {"EResNotFound", "a.out", 0, "done.", "Exception EResNotFound in module a.out at 00000000.\ndone."},
        {"Exception", "simpledemo", 0x00400000, "", "Exception Exception in module simpledemo at 00400000.\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StartupErrorText(c.className, c.module, c.address, c.message), c.text) << c.className;
}

TEST(PlatformExceptions, ReportTheirClassNameAndMessage) {
    const struct {
        const char* className;
        std::function<void()> raise;
    } cases[] = {
        {"Exception", [] { throw Exception("m"); }},
        {"EOutOfResources", [] { throw EOutOfResources("m"); }},
        {"EReadError", [] { throw EReadError("m"); }},
        {"EResNotFound", [] { throw EResNotFound("m"); }},
        {"EDisplayError", [] { throw EDisplayError("m"); }},
        {"EInvalidOperation", [] { throw EInvalidOperation("m"); }},
    };
    for (const auto& c : cases) {
        try {
            c.raise();
            // Reached only if the callable returns normally; without it such a case would pass
            // unnoticed.
            ADD_FAILURE() << "nothing raised for " << c.className;
        } catch (const Exception& error) {
            // The handler catches the base class by reference, so the object is not sliced and
            // ClassName has to report the class that was really thrown.
            EXPECT_STREQ(error.ClassName(), c.className);
            EXPECT_STREQ(error.what(), "m");
            EXPECT_EQ(error.Message(), "m");
        }
    }
}

// The exceptions are only constructed, not thrown, so the address is fixed at construction.
// Neither function may be inlined: a copy at each call would give the two calls of
// AddressRaisedHere different addresses.
[[gnu::noinline]] std::uintptr_t AddressRaisedHere() { return EReadError("here").Address(); }
[[gnu::noinline]] std::uintptr_t AddressRaisedThere() { return EReadError("there").Address(); }

// The start-up box shows where the exception was raised, as an offset inside the executable.
TEST(PlatformExceptions, AddressIsTheRaisingPlaceInsideTheModule) {
    const std::uintptr_t here = AddressRaisedHere();
    EXPECT_EQ(AddressRaisedHere(), here);
    EXPECT_NE(AddressRaisedThere(), here);
    EXPECT_NE(here, 0u);
    // An offset inside the module is smaller than the executable file. An absolute address in a
    // position-independent program would be far above that limit.
    EXPECT_LT(here, std::filesystem::file_size("/proc/self/exe"));
}

}  // namespace

namespace {
// Has no exception base class, so a handler for std::exception does not catch it.
struct TPlainValue {
    int code;
};
}  // namespace

TEST(DescribeException, EveryTypeOfExceptionGetsAClassAndAText) {
    // The last row is a null pointer. Rethrowing that is undefined behaviour, so it has to be
    // recognised before any rethrow.
    const struct {
        const char* what;
        std::exception_ptr error;
        std::string className;
        std::string message;
    } cases[] = {
        {"platform exception", std::make_exception_ptr(EReadError("Line 3: bad")), "EReadError", "Line 3: bad"},
        {"standard exception", std::make_exception_ptr(std::runtime_error("disk full")), "Exception", "disk full"},
        {"no exception class at all", std::make_exception_ptr(TPlainValue{7}), "Exception", "Unknown exception"},
        {"an int", std::make_exception_ptr(42), "Exception", "Unknown exception"},
        {"nothing", std::exception_ptr(), "Exception", "Unknown exception"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TExceptionReport report = DescribeException(c.error);
        EXPECT_EQ(report.className, c.className);
        EXPECT_EQ(report.message, c.message);
        // The shorter function must agree with the full report for the same error.
        EXPECT_EQ(ExceptionMessage(c.error), c.message);
    }
    try {
        throw EOutOfResources("x");
    } catch (const EOutOfResources& e) {
        // The report has to carry the address stored in the exception itself, not one taken while
        // describing it. The check for zero keeps two missing addresses from passing as equal.
        EXPECT_EQ(DescribeException(std::current_exception()).address, e.Address());
        EXPECT_NE(e.Address(), 0u);
    }
}

// Whatever escapes the main block, of any type, ends in the start-up error (here on standard
// error, as there is no display) and exit code 1, not in std::terminate.
TEST(RunProgram, AnEscapingExceptionOfAnyTypeEndsWithOneAndOneLine) {
    // In this style the child process starts the test program afresh and runs this test up to the
    // statement, instead of continuing from a fork of a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* what;
        std::function<void()> main;
        // A regular expression, hence the escaped full stops. The address is zero because these
        // exceptions do not record one, and the line break after it in StartupErrorText shows up
        // here as a space.
        const char* line;
    } cases[] = {
        {"no exception class", [] { throw TPlainValue{1}; },
         "Application Error: Exception Exception in module unit_tests at 00000000\\. Unknown exception\\.\n"},
        {"a standard exception", [] { throw std::logic_error("broken"); },
         "Application Error: Exception Exception in module unit_tests at 00000000\\. broken\\.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The statement runs in the child, so the parent keeps its DISPLAY. std::exit turns the
        // returned value into the exit code; std::terminate would end the child by a signal and
        // fail the match. The ^ requires the line to be the first thing on standard error.
        EXPECT_EXIT(
            {
                unsetenv("DISPLAY");
                std::exit(RunProgram(c.main));
            },
            ::testing::ExitedWithCode(1), std::string("^unit_tests: ") + c.line);
    }
}
