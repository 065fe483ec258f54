/*
 * Checks both directions of the text between page and shell: parseCall() turns a JSON message into
 * id, command and arguments or refuses it, and settleScript() and eventScript() build the script
 * that carries an answer or an event back.
 */
#include <gtest/gtest.h>

#include "platform/linux/shell/bridge_protocol.h"

namespace kc::platform::linux_desktop {
namespace {

TEST(BridgeProtocol, ReadsCalls) {
    auto call = parseCall(R"({"id":7,"command":"set_chord_window","args":{"ms":5}})");
    ASSERT_TRUE(call);
    EXPECT_EQ(json::compact(call->id), "7");
    EXPECT_EQ(call->command, "set_chord_window");
    EXPECT_EQ(call->argsJson, R"({"ms":5})");

    // Missing arguments become an empty object, and an id may be a fraction, kept as it came.
    auto noArgs = parseCall(R"({"id":1.5,"command":"get_settings"})");
    ASSERT_TRUE(noArgs);
    EXPECT_EQ(noArgs->argsJson, "{}");
    EXPECT_EQ(json::compact(noArgs->id), "1.5");
}

TEST(BridgeProtocol, RefusesWhatIsNotACall) {
    // Refused are broken JSON, non-objects, a missing or non-numeric id, a missing or non-string
    // command, and args that aren't an object.
    for (const char* message : {
             "",
             "null",
             "[1,\"get_settings\"]",
             R"({"command":"get_settings"})",
             R"({"id":"1","command":"get_settings"})",
             R"({"id":1})",
             R"({"id":1,"command":5})",
             R"({"id":1,"command":"x","args":[1]})",
             R"({"id":1,"command":"x","args":"{}"})",
             "{\"id\":1,",
         })
        EXPECT_FALSE(parseCall(message)) << message;
}

TEST(BridgeProtocol, ScriptsCarryValuesAsLiterals) {
    // The quote that would end the literal early comes out escaped, so the rest stays inside the
    // string.
    json::Ordered hostile = std::string("\");alert(1);//</script>\u2028");
    EXPECT_EQ(settleScript(json::Sorted(3), false, hostile),
              "window.__KESTROV__&&window.__KESTROV__.settle(3,false,\"\\\");alert(1);//</script>\u2028\");");
    EXPECT_EQ(settleScript(json::Sorted(4), true, json::Ordered(nullptr)),
              "window.__KESTROV__&&window.__KESTROV__.settle(4,true,null);");
    EXPECT_EQ(eventScript("settings:changed", json::Ordered{{"keyClicks", true}}),
              "window.__KESTROV__&&window.__KESTROV__.event(\"settings:changed\",{\"keyClicks\":true});");
}

TEST(BridgeProtocol, BadUtf8InAValueDoesNotBreakTheScript) {
    // The byte 0xFF can't occur in UTF-8; U+FFFD, the bytes EF BF BD, takes its place.
    std::string script = eventScript("kestrov:event", json::Ordered(std::string("bad \xff byte")));
    EXPECT_NE(script.find("bad \xEF\xBF\xBD byte"), std::string::npos);
}

}  // namespace
}  // namespace kc::platform::linux_desktop
