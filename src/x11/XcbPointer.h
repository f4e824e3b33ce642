#pragma once

#include <cstdlib>
#include <memory>

namespace x11 {

// xcb hands out replies, errors and lists allocated with malloc.
struct XcbFree {
    void operator()(void* pointer) const { std::free(pointer); }
};

template <class T>
using XcbPointer = std::unique_ptr<T, XcbFree>;

} // namespace x11
