/*
 * Turns raw bytes into trimmed text: readTextField() cuts at the first zero and repairs the UTF-8
 * before it trims, because codePointAt() takes the length from the lead byte and checks neither
 * the continuation bytes nor the end of the text.
 */
#include "firmware/text_field.h"

#include <algorithm>

#include "common/utf8.h"

namespace kc::firmware {

namespace {

char32_t codePointAt(std::string_view text, std::size_t at, std::size_t& length) {
    // Goes through unsigned char, since a plain char may be signed and 0xE3 would widen to a huge
    // value.
    auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[at + i])); };
    char32_t lead = b(0);
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    if (lead < 0xE0) {
        length = 2;
        return ((lead & 0x1F) << 6) | (b(1) & 0x3F);
    }
    // Bytes E3 80 80 give 0x3000, a space that isWhiteSpace() knows.
    if (lead < 0xF0) {
        length = 3;
        return ((lead & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    }
    length = 4;
    return ((lead & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
}

bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string trimUnicodeSpace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t length = 0;
        if (!isWhiteSpace(codePointAt(text, begin, length))) break;
        begin += length;
    }
    // The end moves only past a character that isn't space, so inner spaces stay: " ab c " gives
    // begin 1, end 5 and "ab c". Text of nothing but space leaves both at its size and gives an
    // empty string.
    std::size_t end = begin;
    for (std::size_t at = begin; at < text.size();) {
        std::size_t length = 0;
        bool space = isWhiteSpace(codePointAt(text, at, length));
        at += length;
        if (!space) end = at;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string readTextField(std::span<const std::uint8_t> field) {
    auto zero = std::find(field.begin(), field.end(), std::uint8_t{0});
    std::span<const std::uint8_t> text = field.first(static_cast<std::size_t>(zero - field.begin()));
    return trimUnicodeSpace(toValidUtf8({reinterpret_cast<const char*>(text.data()), text.size()}));
}

}  // namespace kc::firmware
