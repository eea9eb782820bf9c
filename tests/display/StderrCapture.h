#pragma once
// Standard error of the test process, caught in a file while a capture lives.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace display_tests {

// Standard error of this process goes to a file while one of these lives.
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        saved_ = dup(2);
        // In memory: nothing is written to the file system, and nothing is left behind.
        file_ = memfd_create("x-errors", MFD_CLOEXEC);
        if (file_ < 0) {
            std::perror("StderrCapture: memfd_create");
            std::abort();
        }
        dup2(file_, 2);
    }
    ~StderrCapture() {
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        close(file_);
    }
    std::vector<std::string> lines() const {
        std::fflush(stderr);
        std::string text;
        char buffer[4096];
        for (off_t at = 0;;) {
            const ssize_t got = pread(file_, buffer, sizeof buffer, at);
            if (got <= 0) break;
            text.append(buffer, static_cast<std::size_t>(got));
            at += got;
        }
        std::vector<std::string> result;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) result.push_back(line);
        return result;
    }

private:
    int saved_ = -1;
    int file_ = -1;
};

}  // namespace display_tests
