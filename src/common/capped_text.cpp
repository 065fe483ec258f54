#include "common/capped_text.h"

namespace kc {

std::string cappedText(std::string_view text, std::size_t most) {
    if (text.size() <= most) return std::string(text);
    std::size_t cut = most;
    // Back to the start of a character: never half a UTF-8 sequence (at most three steps, as in UTF-8).
    for (int step = 0; step < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++step) --cut;
    return std::string(text.substr(0, cut)) + "\u2026 (" + std::to_string(text.size() - cut) + " more bytes)";
}

}  // namespace kc
