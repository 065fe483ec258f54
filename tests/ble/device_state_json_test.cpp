/*
 * Fixes the JSON the page gets for a fresh state and for a bare event, and the defaults a status
 * takes for fields its text leaves out.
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

TEST(DeviceStateJson, InitialPayload) {
    EXPECT_EQ(json::compact(toJson(DeviceState{})),
              R"({"connection":"searching","name":null,"info":null,"status":null,"lastEvent":null,)"
              R"("commands":false,"updates":false,"slot":null})");
}

TEST(DeviceStateJson, EventWithoutTextOrNameLeavesTheKeysOut) {
    // An event omits its empty optionals, while the state above writes them as null.
    EXPECT_EQ(json::compact(toJson(DeviceEvent{7, "gesture", {}, {}})), R"({"n":7,"type":"gesture"})");
}

TEST(DeviceRecords, StatusWithoutBatteryReadsMinusOne) {
    auto status = json::read<device::Status>(R"({"state": "ready", "drag": true})");
    ASSERT_TRUE(status);
    // -1 stands for an unreported battery, which keeps it apart from a real 0.
    EXPECT_EQ(status->battery, -1);
    EXPECT_TRUE(status->drag);
    // The array fills battery, charging and state in that order and then ends; the fields after
    // it, such as `pointer`, keep their defaults.
    auto array = json::read<device::Status>(R"([80, true, "ready"])");
    ASSERT_TRUE(array);
    EXPECT_EQ(array->battery, 80);
    EXPECT_EQ(array->pointer, "");
}

}  // namespace
}  // namespace kc::ble
