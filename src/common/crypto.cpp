/*
 * One-call helpers over byte spans for SHA-256, CRC-32 and lower-case hex.
 */
#include "common/crypto.h"

#include <zlib.h>

#include <algorithm>

namespace kc::crypto {

Digest sha256(std::span<const std::uint8_t> bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.finish();
}

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    // A null buffer makes zlib return its starting value, which is also the result for empty
    // input.
    uLong crc = ::crc32(0L, Z_NULL, 0);
    // zlib takes at most a uInt per call.
    std::size_t at = 0;
    while (at < bytes.size()) {
        // 1.5 GiB goes in as 1 GiB and then 512 MiB, each call continuing from the previous crc.
        uInt chunk = static_cast<uInt>(std::min<std::size_t>(bytes.size() - at, 1u << 30));
        crc = ::crc32(crc, bytes.data() + at, chunk);
        at += chunk;
    }
    return static_cast<std::uint32_t>(crc);
}

std::string toHex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        // High half first: 0xA5 gives "a5".
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

}  // namespace kc::crypto
