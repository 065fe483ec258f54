/*
 * Copies text while checking it against the UTF-8 encoding rules, so the result can be passed on
 * as valid UTF-8 whatever the input holds. Well-formed sequences come through byte for byte; an
 * empty input gives an empty string.
 */
#include "common/utf8.h"

namespace kc {

std::string toValidUtf8(std::string_view bytes) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
        unsigned char lead = byte(i);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        std::size_t length = 0;
        // The narrowed ranges below shut out encodings that a plain 80 to BF check would let
        // through: overlong forms after E0 and F0, surrogates after ED, and code points above
        // U+10FFFF after F4.
        unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }
        // No sequence starts with a stray continuation byte (80 to BF), C0, C1 or F5 to FF, so
        // each such byte is replaced by itself.
        if (length == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        std::size_t valid = 1;
        while (valid < length && i + valid < bytes.size()) {
            unsigned char next = byte(i + valid);
            unsigned char min = valid == 1 ? low : 0x80, max = valid == 1 ? high : 0xBF;
            if (next < min || next > max) break;
            ++valid;
        }
        if (valid == length)
            out.append(bytes.substr(i, length));
        else
            out += kReplacement;
        // Only the bytes that matched are skipped, and valid is at least 1, so the loop moves on.
        // For E2 82 41, valid stops at 2: one replacement is written and 41 is read again as the
        // letter A.
        i += valid;
    }
    return out;
}

}  // namespace kc
