/*
 * Pins the wire format between the app and the device's update side: the status and notes it
 * reads, the control messages and data packets it writes, and the sentence shown for a failure
 * code. The parsers take an object or a positional array, and malformed input gives an empty
 * result instead of defaults.
 */
#include <gtest/gtest.h>

#include "firmware/update_messages.h"

namespace kc::firmware {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }
std::string text(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

// Array elements fill the fields in order, and missing ones keep their defaults, so max and window
// become 0 here. Unknown keys are skipped; a repeated key or a negative number rejects the whole
// text.
TEST(UpdateMessages, TargetReadsObjectsAndArraysWithDefaults) {
    auto full = parseUpdateTarget(bytes(R"({"state":"idle","slot":"app0","trial":true,"max":100,"window":512,"x":1})"));
    ASSERT_TRUE(full);
    EXPECT_EQ(*full, (UpdateTarget{"idle", "app0", true, 100, 512}));
    auto array = parseUpdateTarget(bytes(R"(["receiving","app1",false])"));
    ASSERT_TRUE(array);
    EXPECT_EQ(*array, (UpdateTarget{"receiving", "app1", false, 0, 0}));
    EXPECT_EQ(*parseUpdateTarget(bytes("{}")), UpdateTarget{});
    EXPECT_FALSE(parseUpdateTarget(bytes(R"({"slot":"a","slot":"b"})")));
    EXPECT_FALSE(parseUpdateTarget(bytes(R"({"max":-1})")));
    EXPECT_FALSE(parseUpdateTarget(bytes("not json")));
}

// The array order is state, done, from, error. A fifth element is refused.
TEST(UpdateMessages, NoteReadsObjectsAndArrays) {
    EXPECT_EQ(*parseUpdateNote(bytes(R"({"state":"resend","from":4096})")), (UpdateNote{"resend", 0, 4096, ""}));
    EXPECT_EQ(*parseUpdateNote(bytes(R"(["failed",10,0,"hash"])")), (UpdateNote{"failed", 10, 0, "hash"}));
    EXPECT_FALSE(parseUpdateNote(bytes(R"({"done":"ten"})")));
    EXPECT_FALSE(parseUpdateNote(bytes(R"(["a",1,2,"b","c"])")));
}

TEST(UpdateMessages, ControlMessagesHaveSortedKeys) {
    EXPECT_EQ(text(beginMessage(std::string(64, 'a'), 8192, "0.11")),
              R"({"op":"begin","sha256":")" + std::string(64, 'a') + R"(","size":8192,"version":"0.11"})");
    EXPECT_EQ(text(endMessage()), R"({"op":"end"})");
    EXPECT_EQ(text(abortMessage()), R"({"op":"abort"})");
}

// A 0 byte comes first, then four offset bytes, lowest first: 5 bytes ahead of the data.
TEST(UpdateMessages, DataPacketCarriesTheOffsetLittleEndian) {
    std::vector<std::uint8_t> data{1, 2, 3};
    EXPECT_EQ(dataPacket(0x01020304, data), (std::vector<std::uint8_t>{0, 4, 3, 2, 1, 1, 2, 3}));
}

// The data size is the MTU less 8: the 5-byte packet header and 3 bytes of ATT write header. It
// stays between 1 and 248, so 247 gives 239 and 517 gives 248.
TEST(UpdateMessages, PacketDataSizeFollowsTheMtu) {
    const std::pair<std::uint32_t, std::uint64_t> cases[] = {{0, 1},     {8, 1},     {9, 1},     {23, 15},
                                                             {247, 239}, {255, 247}, {256, 248}, {517, 248}};
    for (auto [mtu, size] : cases) EXPECT_EQ(packetDataSize(mtu), size) << mtu;
}

// Codes are matched exactly: HASH isn't hash and gets the general sentence.
TEST(UpdateMessages, EachFailureCodeHasItsSentence) {
    const std::pair<const char*, const char*> cases[] = {
        {"timeout", "Kestrov stopped receiving. Try again."},
        {"aborted", "The update was cancelled."},
        {"trial", "Kestrov is still checking its current firmware. Try again in a few seconds."},
        {"image", "Kestrov refused the file: it isn't a firmware signed for this Kestrov."},
        {"size", "The file has the wrong size for Kestrov."},
        {"hash", "The firmware got damaged on the way to Kestrov. Try again."},
        {"", "Kestrov couldn't write the new firmware. Try again; if it keeps failing, contact support."},
        {"HASH", "Kestrov couldn't write the new firmware. Try again; if it keeps failing, contact support."},
    };
    for (auto [code, sentence] : cases) EXPECT_EQ(failureSentence(code), sentence) << code;
}

}  // namespace
}  // namespace kc::firmware
