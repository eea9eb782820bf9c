#pragma once
// The rule by which the edit control's text, its paragraph index and its layout give back memory:
// a container that shrank to a quarter of its room gives the room back, once that room is more
// than a small text would ever need. Not for other parts.

#include <cstddef>

namespace platform::text {

template <class Container>
void GiveBackRoom(Container& container) {
    constexpr std::size_t kKeptRoom = std::size_t{64} << 10;  // bytes kept however little is used
    if (container.capacity() * sizeof(typename Container::value_type) > kKeptRoom &&
        container.size() < container.capacity() / 4)
        container.shrink_to_fit();
}

}  // namespace platform::text
