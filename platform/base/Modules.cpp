/*
 * Locates a module from the running executable's own path, trying the installed folder first and
 * then modules/ beside the program.
 */
#include "base/Modules.h"

#include <unistd.h>

#ifndef SIMPLEDEMO_MODULE_DIR_FROM_PROGRAM
#error "SIMPLEDEMO_MODULE_DIR_FROM_PROGRAM: the modules' folder relative to the installed program's"
#endif

namespace platform {

std::string ModuleBesideProgram(const char* fileName) {
    std::string folder(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", folder.data(), folder.size() - 1);
    if (length <= 0) return {};
    folder.resize(static_cast<std::size_t>(length));
    // The slash stays, so /opt/bin/app becomes /opt/bin/ and the relative folders append directly.
    folder.resize(folder.rfind('/') + 1);
    for (const std::string& path : {folder + SIMPLEDEMO_MODULE_DIR_FROM_PROGRAM + "/" + fileName, folder + "modules/" + fileName})
        if (access(path.c_str(), F_OK) == 0) return path;
    return {};
}

}  // namespace platform
