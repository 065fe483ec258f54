/*
 * Checks how the device's status, event and info records read from JSON text, written either as an
 * object with named fields or as an array in field order. A table pairs each status text with the
 * whole record it should give, or with nullopt, and the later checks probe the edges of the number
 * ranges. No state is shared; each text is read by itself.
 */
#include <gtest/gtest.h>

#include "device/device_state.h"

namespace kc::ble {

using device::ConnectionState;
using device::DeviceEvent;
using device::DeviceState;
using device::DeviceStateListener;
using device::Info;
namespace {

TEST(DeviceRecordReading, StatusFormsAndRefusals) {
    struct Case {
        const char* text = nullptr;
        std::optional<device::Status> status;  // nullopt: refused
    };
    // Battery must be a whole number within 32 signed bits, and 2147483648 is one too many. Field
    // names match by case, so `Battery` is an unknown key, skipped like the nested `mode`, and
    // that record keeps its defaults.
    const Case cases[] = {
        {" \n{\"battery\":55}\t", device::Status{55, false, "", "", "", false, false}},
        {R"([40,true,"ready","head","on",true,false])", device::Status{40, true, "ready", "head", "on", true, false}},
        {"[70]", device::Status{70, false, "", "", "", false, false}},
        {R"({"battery":null})", std::nullopt},
        {R"({"state":"ready","state":"sleeping"})", std::nullopt},
        {"{} {}", std::nullopt},
        {R"({"battery":12.5})", std::nullopt},
        {R"({"battery":2147483648})", std::nullopt},
        {R"({"Battery":5,"mode":{"deep":[1,2,3]}})", device::Status{}},
    };
    for (const Case& c : cases) {
        auto status = json::read<device::Status>(c.text);
        EXPECT_EQ(status.ok(), c.status.has_value()) << c.text;
        // Both sides are tested so that a mismatch reported above doesn't go on to dereference an
        // empty value.
        if (status && c.status) {
            EXPECT_EQ(*status, *c.status) << c.text;
        }
    }
    auto duplicate = json::read<device::Status>(R"({"state":"a","state":"b"})");
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error().message.rfind("duplicate field `state`", 0), 0u);
}

TEST(DeviceRecordReading, EventAndInfo) {
    // 4294967295 is the largest 32-bit unsigned number; the next check refuses the one after it. A
    // null text reads as no text.
    auto event = json::read<DeviceEvent>(R"({"type":"voice","text":null,"name":"x","n":4294967295})");
    ASSERT_TRUE(event);
    EXPECT_EQ(*event, (DeviceEvent{4294967295u, "voice", std::nullopt, "x"}));
    EXPECT_FALSE(json::read<DeviceEvent>(R"({"n":4294967296})"));
    EXPECT_FALSE(json::read<DeviceEvent>(R"({"text":5})"));

    auto info = json::read<Info>(R"([1,"1.4.2","KV-1"])");
    ASSERT_TRUE(info);
    EXPECT_EQ(*info, (Info{1, "1.4.2", "KV-1"}));
    EXPECT_FALSE(json::read<Info>(R"([1,"1.4.2","KV-1",4])"));
    EXPECT_FALSE(json::read<Info>(R"({"protocol":-1})"));
}

}  // namespace
}  // namespace kc::ble
