#include "firmware/firmware_check.h"

// Both come from the build: KESTROV_MAKER_KEY_HASH and KESTROV_MAKER_SITE.
#ifndef KESTROV_MAKER_KEY_HASH_HEX
#error "KESTROV_MAKER_KEY_HASH_HEX must be defined by the build"
#endif
#ifndef KESTROV_MAKER_SITE_NAME
#error "KESTROV_MAKER_SITE_NAME must be defined by the build"
#endif

namespace kc::firmware {

namespace {

constexpr int hexValue(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

constexpr Digest parseHash(const char (&hex)[65]) {
    Digest out{};
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(hexValue(hex[2 * i]) * 16 + hexValue(hex[2 * i + 1]));
    return out;
}

constexpr bool validHash(const char (&hex)[65]) {
    for (int i = 0; i < 64; ++i)
        if (hexValue(hex[i]) < 0) return false;
    return true;
}

static_assert(validHash(KESTROV_MAKER_KEY_HASH_HEX), "KESTROV_MAKER_KEY_HASH must be 64 hexadecimal digits");

}  // namespace

FirmwareTrust builtInTrust() { return {parseHash(KESTROV_MAKER_KEY_HASH_HEX), KESTROV_MAKER_SITE_NAME}; }

}  // namespace kc::firmware
