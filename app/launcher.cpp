// The program's front door, a static executable: it checks and raises the limits that the
// dynamic loader and the libraries need, then runs the program in its place (the same process,
// arguments and environment). The loader itself has no word for a tight limit but a crash or a
// line of its own, exit 127: with only the 3 standard descriptors it cannot open a library, under
// about 18 MB of address space it cannot map them, and in 16 KiB of stack it now and then overruns it.

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "base/ResourceLimits.h"
#include "base/SysUtils.h"

#ifndef SIMPLEDEMO_PROGRAM
#error "SIMPLEDEMO_PROGRAM: the program's path relative to the launcher's folder"
#endif

namespace {
void Say(const std::string& what) {
    const int error = errno;
    const std::string line = platform::ModuleFileName() + ": " + what + ": " + std::strerror(error) + "\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
}
}  // namespace

int main(int, char** argv) {
    using namespace platform;
    RaiseDescriptorLimit();
    std::unique_ptr<Exception> shortage = StackShortage();
    if (!shortage) shortage = LoadShortage();
    if (shortage) {
        PrintStartupError(*shortage);
        return 1;
    }
    std::string program(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", program.data(), program.size() - 1);
    if (length <= 0) {
        Say("cannot find the program beside /proc/self/exe");
        return 1;
    }
    program.resize(static_cast<std::size_t>(length));
    program = program.substr(0, program.rfind('/') + 1) + SIMPLEDEMO_PROGRAM;
    execv(program.c_str(), argv);
    Say("cannot run " + program);
    return 1;
}
