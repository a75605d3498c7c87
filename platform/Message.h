#pragma once
#include <cstdint>

namespace platform {

// A numbered message with two parameters, as posted to a window or a worker thread.
struct Message {
    uint32_t msg = 0;
    intptr_t wParam = 0;
    intptr_t lParam = 0;
};

} // namespace platform
