// 32-bit values stored least significant byte first, as the saves hold
// them: for the save generator and for the tests, which build and check
// save files byte by byte.
#pragma once

#include <cstdint>

namespace qvn {

inline void store_le32(void* at, uint32_t value) {
    auto* bytes = static_cast<unsigned char*>(at);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

inline uint32_t load_le32(const void* at) {
    const auto* bytes = static_cast<const unsigned char*>(at);
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

}  // namespace qvn
