/*
 * Checks that toValidUtf8 leaves valid UTF-8 as it is and puts U+FFFD, the bytes EF BF BD, in
 * place of invalid parts.
 */
#include <gtest/gtest.h>

#include "common/utf8.h"

namespace kc {
namespace {

TEST(ValidUtf8, ReplacesEachMaximalInvalidSubsequence) {
    // Some literals are split before "b" because a hex escape swallows every hex digit after it.
    // The explicit length 2 keeps the zero byte, at which a plain C string would end.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xE2\x82", "\xEF\xBF\xBD"},  // truncated three-byte sequence: one replacement
        {"\xE2\x82x", "\xEF\xBF\xBDx"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong form: each byte
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
        {std::string("\0z", 2), std::string("\0z", 2)},
    };
    for (const auto& c : cases) EXPECT_EQ(toValidUtf8(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace kc
