/*
 * Covers the path of a device setting: the descriptor read from the device, the values message,
 * the compact messages sent back, and the commands through which the page reads and changes
 * settings. The record tests work on plain text and need no fixture. The command tests call a
 * dispatcher bound to a Kestrov, whose records they change directly to set the scene. A set
 * command ends as a message on a link queue, which the last test reads back.
 */
#include <gtest/gtest.h>

#include "ble/device_commands.h"
#include "ble/device_settings.h"
#include "commands/dispatcher.h"

namespace kc::ble {
namespace {

TEST(SettingInfoRecord, ReadsEveryFieldAndWritesThePagePayload) {
    // The text fills every known field and adds `future`, a key the record doesn't know, to show
    // that such keys are skipped whatever they hold.
    auto info = json::read<SettingInfo>(
        R"({"n":12,"i":5,"key":"dwellTime","group":"Clicks","title":"Dwell time","kind":"number","default":800,)"
        R"("min":200,"max":3000,"step":100,"decimals":3,"unit":"s","zero":"off","format":"hm","choices":["a"],)"
        R"("shownIf":{"k":"dwell","v":1},"detail":"Rests.","future":[1,{"x":2}]})");
    ASSERT_TRUE(info) << info.error().message;
    EXPECT_EQ(info->n, 12u);
    EXPECT_EQ(info->shownIf, (ShownIf{"dwell", 1}));
    // `n` was read as 12 but is left out here: the payload for the page starts with `i`. The other
    // fields keep a fixed order, so the comparison is on the exact text.
    EXPECT_EQ(json::compact(toJson(*info)),
              R"({"i":5,"key":"dwellTime","group":"Clicks","title":"Dwell time","kind":"number","default":800,)"
              R"("min":200,"max":3000,"step":100,"decimals":3,"unit":"s","zero":"off","format":"hm","choices":["a"],)"
              R"("shownIf":{"k":"dwell","v":1},"detail":"Rests."})");

    // A missing field falls back to zero, an empty text or an empty list, and a null `shownIf`
    // counts as absent. The payload still writes each of those keys, unlike an event, which drops
    // its empty ones.
    auto bare = json::read<SettingInfo>(R"({"i":0,"shownIf":null})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(json::compact(toJson(*bare)),
              R"({"i":0,"key":"","group":"","title":"","kind":"","default":0,"min":0,"max":0,"step":0,)"
              R"("decimals":0,"unit":"","zero":"","format":"","choices":[],"shownIf":null,"detail":""})");
}

TEST(SettingInfoRecord, RefusesWhatIsNotASettingInfo) {
    // Duplicates are refused inside the nested `shownIf` as well as at the top level. The default
    // must fit a signed 32-bit number, and `i` can't be negative.
    const char* bad[] = {
        R"({"i":-1})",
        R"({"key":1})",
        R"({"choices":"a"})",
        R"({"shownIf":{"k":"a","k":"b"}})",
        R"({"default":2147483648})",
        R"({"i":1,"i":1})",
        R"("text")",
    };
    for (const char* text : bad) EXPECT_FALSE(json::read<SettingInfo>(text)) << text;
    auto duplicate = json::read<SettingInfo>(R"({"key":"a","key":"b"})");
    ASSERT_FALSE(duplicate);
    EXPECT_NE(duplicate.error().message.find("duplicate field `key`"), std::string::npos);
}

TEST(SettingValuesMessage, LaterRepeatsWinAndOnlyObjectsOfIntegersCount) {
    // Unlike the records above, this message accepts a repeated key and the last value stands: `b`
    // is first 1, then 3.
    auto values = readSettingValues(R"({"b":1,"a":-2,"b":3})");
    ASSERT_TRUE(values);
    EXPECT_EQ(*values, (SettingValues{{"a", -2}, {"b", 3}}));
    EXPECT_EQ(describeValues(*values), "a=-2, b=3");
    // The last text holds a valid object followed by more characters, which is enough to refuse
    // the whole message.
    for (const char* text : {R"([1,2])", R"({"a":true})", R"({"a":2147483648})", R"({"a":1} x)"})
        EXPECT_FALSE(readSettingValues(text)) << text;
}

TEST(DeviceMessages, AreCompactWithSortedKeys) {
    EXPECT_EQ(setSettingMessage("speed", -3), R"({"k":"speed","v":-3})");
    EXPECT_EQ(descriptorRequestMessage(7), R"({"i":7})");
    EXPECT_EQ(commandMessage("switchApp"), R"({"cmd":"switchApp"})");
}

TEST(DeviceSettingsPayload, ValuesInByteOrder) {
    DeviceSettings settings;
    settings.state = SettingsLoadState::Failed;
    // Byte order puts capitals first: `B` is 66, `a` is 97 and `b` is 98, whatever order the
    // values were added in.
    settings.values = {{"b", 1}, {"B", 2}, {"a", 3}};
    EXPECT_EQ(json::compact(toJson(settings)), R"({"state":"failed","items":[],"values":{"B":2,"a":3,"b":1}})");
}

class DeviceCommandsTest : public ::testing::Test {
protected:
    // Declared before the dispatcher, which is constructed with it.
    ports::InlineTaskRunner runner;
    commands::Dispatcher dispatcher{runner};
    Kestrov kestrov;
    void SetUp() override { addDeviceCommands(dispatcher, kestrov); }
};

TEST_F(DeviceCommandsTest, ReadCommandsReturnTheCurrentRecords) {
    auto state = dispatcher.call("kestrov_state");
    ASSERT_TRUE(state);
    EXPECT_EQ(json::compact(*state),
              R"({"connection":"searching","name":null,"info":null,"status":null,"lastEvent":null,)"
              R"("commands":false,"updates":false,"slot":null})");
    auto settings = dispatcher.call("kestrov_settings");
    ASSERT_TRUE(settings);
    EXPECT_EQ(json::compact(*settings), R"({"state":"unavailable","items":[],"values":{}})");
}

TEST_F(DeviceCommandsTest, SetSettingChecksTheKeyThenTheLink) {
    // The key check looks in the loaded items, so one descriptor with just a key is enough to make
    // `speed` known.
    kestrov.modifySettings([](DeviceSettings& s) {
        SettingInfo speed;
        speed.key = "speed";
        s.items = {speed};
    });
    struct Case {
        const char* args;
        const char* error;
    };
    // The first row has neither a known key nor a link, and the error names the key, so that check
    // comes first. A null error marks a value of the wrong type or range, for which the test below
    // compares just the start of the message.
    const Case cases[] = {
        {R"({"key":"volume","value":1})", "Kestrov has no setting volume"},
        {R"({"key":"speed","value":1})", "Kestrov isn't connected"},
        {R"({"value":1})", "command kestrov_set_setting missing required key key"},
        {R"({"key":"speed"})", "command kestrov_set_setting missing required key value"},
        {R"({"key":"speed","value":1.5})", nullptr},
        {R"({"key":"speed","value":2147483648})", nullptr},
        {R"({"key":7,"value":1})", nullptr},
    };
    for (const Case& c : cases) {
        auto result = dispatcher.call("kestrov_set_setting", c.args);
        ASSERT_FALSE(result) << c.args;
        if (c.error)
            EXPECT_EQ(result.error(), c.error);
        else
            EXPECT_EQ(result.error().rfind("invalid args `", 0), 0u) << result.error();
    }

    LinkReceiver link;
    // Filling the slot is what lets the command through; the connection in the state record is
    // still `searching` at this point.
    kestrov.settingsChanges().set(SettingsSink(link.sender()));
    auto result = dispatcher.call("kestrov_set_setting", R"({"key":"speed","value":-4})");
    ASSERT_TRUE(result);
    // Success carries no data: the result is a JSON null, not an empty result.
    EXPECT_TRUE(result->is_null());
    auto message = link.tryReceive();
    ASSERT_TRUE(message);
    EXPECT_EQ(std::get<SetSetting>(*message).key, "speed");
    EXPECT_EQ(std::get<SetSetting>(*message).value, -4);
    // The command queues a message and leaves the record alone, so the new value doesn't show up
    // in the settings just because it was sent.
    EXPECT_TRUE(kestrov.settings().values.empty());
}

}  // namespace
}  // namespace kc::ble
