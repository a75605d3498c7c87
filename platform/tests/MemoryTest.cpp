#include "platform/Memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

// Small and large pictures, the latter past a multiple of the huge page size, are whole: every
// byte can be written and read back (the sanitizer sees any byte short), and freeing takes them.
TEST(LargePicture, EveryByteIsUsableAtEverySize)
{
    for (const size_t bytes : {size_t{1}, size_t{4096}, size_t{2} << 20, (size_t{2} << 20) * 3 + 1920 * 4 * 7}) {
        auto* p = static_cast<uint8_t*>(platform::AllocateLargePicture(bytes));
        ASSERT_NE(p, nullptr) << bytes;
        std::memset(p, 0x5a, bytes);
        EXPECT_EQ(p[0], 0x5a) << bytes;
        EXPECT_EQ(p[bytes - 1], 0x5a) << bytes;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << "lines of whole pixels, vector aligned";
        platform::FreeLargePicture(p);
    }
}
