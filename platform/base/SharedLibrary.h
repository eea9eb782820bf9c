#pragma once
// A system library opened at first need rather than by the dynamic loader at exec, so that what
// the first picture does not need is neither mapped nor relocated before it: the library by its
// SONAME, then each function the caller lists. Where either is missing, the reason, and the
// caller goes on without the library.

#include <dlfcn.h>

#include <string>

namespace platform {

class TSharedLibrary {
public:
    // Opens the library (RTLD_NOW, its symbols kept to itself); false with the reason otherwise.
    bool Open(const char* soname) {
        handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            const char* why = dlerror();
            error_ = why != nullptr ? why : soname;
        }
        name_ = soname;
        return handle_ != nullptr;
    }

    // Sets `function` to the library's `name`; false, and the reason kept, where it lacks it.
    template <typename F>
    bool Bind(F& function, const char* name) {
        function = handle_ != nullptr ? reinterpret_cast<F>(dlsym(handle_, name)) : nullptr;
        if (function == nullptr && error_.empty()) error_ = Short(name_) + " lacks " + name;
        return function != nullptr;
    }

    const std::string& Error() const { return error_; }

private:
    // "libsystemd.so.0" -> "libsystemd"
    static std::string Short(const std::string& soname) { return soname.substr(0, soname.find('.')); }

    void* handle_ = nullptr;
    std::string name_;
    std::string error_;
};

}  // namespace platform
