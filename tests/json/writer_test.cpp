/*
 * Pins down the exact text compact() gives for objects: key order, no spaces, and bytes that are
 * not UTF-8.
 */
#include <gtest/gtest.h>

#include "json/write.h"

namespace kc::json {
namespace {

TEST(JsonWriter, KeepsPayloadOrderOrSortsOnRequest) {
    Ordered payload;
    payload["zeta"] = 1;
    payload["alpha"] = true;
    EXPECT_EQ(compact(payload), R"({"zeta":1,"alpha":true})");

    Sorted message;
    message["v"] = 3;
    message["k"] = "speed";
    message["cmd"] = "set";
    EXPECT_EQ(compact(message), R"({"cmd":"set","k":"speed","v":3})");
}

TEST(JsonWriter, ReplacesInvalidUtf8InsteadOfThrowing) {
    Ordered payload;
    payload["name"] = std::string("a\xff");
    // The lone byte FF comes out as EF BF BD, the UTF-8 form of U+FFFD.
    EXPECT_EQ(compact(payload), "{\"name\":\"a\xef\xbf\xbd\"}");
}

}  // namespace
}  // namespace kc::json
