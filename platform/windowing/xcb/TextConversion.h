#pragma once
// Text between the encodings of selections; no display needed (TextFromUtf8 and TextFromLatin1
// are declared with the selections).

#include <string>
#include <string_view>

namespace platform::windowing {

// The text as STRING carries it: Latin-1 where it can, '?' for each character it cannot.
std::string Latin1FromUtf8(std::string_view utf8);

}  // namespace platform::windowing
