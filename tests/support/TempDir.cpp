/*
 * Builds a mkdtemp template from the temporary directory and a prefix, and returns the path of the
 * directory created from it.
 */
#include "TempDir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace e2e {

std::string makeTempDir(const std::string& prefix) {
  const char* dir = std::getenv("TMPDIR");
  const std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/" + prefix + "XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable, terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
  return buffer.data();
}

}  // namespace e2e
