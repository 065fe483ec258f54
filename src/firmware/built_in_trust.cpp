/*
 * Turns the build's key hashes into the trust for a peer. The hashes are checked while compiling,
 * so a malformed one stops the build; parseHash() relies on that and doesn't check digits itself.
 */
#include "firmware/firmware_check.h"

// All three come from the build: the maker's key hash (empty when the build
// names none), the development key's, and the maker's web site.
#ifndef KESTROV_MAKER_KEY_HASH_HEX
#error "KESTROV_MAKER_KEY_HASH_HEX must be defined by the build"
#endif
#ifndef KESTROV_DEVELOPMENT_KEY_HASH_HEX
#error "KESTROV_DEVELOPMENT_KEY_HASH_HEX must be defined by the build"
#endif
#ifndef KESTROV_MAKER_SITE_NAME
#error "KESTROV_MAKER_SITE_NAME must be defined by the build"
#endif

namespace kc::firmware {

namespace {

constexpr int hexValue(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

template <std::size_t N>
constexpr bool validHash(const char (&hex)[N]) {
    // 64 digits plus the literal's terminating null.
    if (N != 65) return false;
    for (std::size_t i = 0; i + 1 < N; ++i)
        if (hexValue(hex[i]) < 0) return false;
    return true;
}

template <std::size_t N>
constexpr Digest parseHash(const char (&hex)[N]) {
    Digest out{};
    // Two digits make a byte: "1f" gives 1 * 16 + 15 = 31. The bound keeps both digits before the
    // terminating null, and an empty literal gives no rounds.
    for (std::size_t i = 0; i < out.size() && 2 * i + 2 < N; ++i)
        out[i] = static_cast<std::uint8_t>(hexValue(hex[2 * i]) * 16 + hexValue(hex[2 * i + 1]));
    return out;
}

// An empty literal still has size 1, for its null.
constexpr bool kHasMakerKey = sizeof(KESTROV_MAKER_KEY_HASH_HEX) > 1;
static_assert(!kHasMakerKey || validHash(KESTROV_MAKER_KEY_HASH_HEX),
              "KESTROV_MAKER_KEY_HASH must be empty or 64 hexadecimal digits");
static_assert(validHash(KESTROV_DEVELOPMENT_KEY_HASH_HEX), "the development key hash must be 64 hexadecimal digits");

}  // namespace

FirmwareTrust builtInTrust(Peer peer) {
    FirmwareTrust trust{{}, KESTROV_MAKER_SITE_NAME};
    // Without a maker key a real device gets an empty list, and the firmware checks then refuse
    // before looking at the file.
    if constexpr (kHasMakerKey) trust.keyHashes.push_back(parseHash(KESTROV_MAKER_KEY_HASH_HEX));
    if (peer == Peer::Simulated) trust.keyHashes.push_back(parseHash(KESTROV_DEVELOPMENT_KEY_HASH_HEX));
    return trust;
}

}  // namespace kc::firmware
