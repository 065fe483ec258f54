#include "platform/windows/keyboard/send_input_keyboard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/windows/keyboard/observer_hook.h"

namespace kc::testing {
namespace {

using platform::windows_desktop::SendInputKeyboard;
using platform::windows_desktop::TypedKeys;
using ::testing::ElementsAre;
namespace input = ports::input;

constexpr std::uint16_t kCodeA = 30, kCodeLeft = 105;
constexpr bool kDown = true, kUp = false;
constexpr Origin kOurs = Origin::Ours;

class SendInputKeyboardTest : public ::testing::Test {
protected:
    ObserverHook observer;
    TypedKeys typed;
    SendInputKeyboard keyboard{typed};

    void SetUp() override {
        ASSERT_TRUE(observer.installed());
        ASSERT_TRUE(keyboard.open());
    }
    void write(std::uint16_t code, std::int32_t value) { ASSERT_TRUE(keyboard.write({input::kKey, code, value})); }
};

TEST_F(SendInputKeyboardTest, KeysGoToWindowsMarkedAsOursWithTheirScanCodes) {
    // Only the arrow's virtual key is remembered. A is not, yet it is expected with the right
    // virtual key below.
    typed.remember(kCodeLeft, VK_LEFT);
    ASSERT_TRUE(keyboard.write({input::kMsc, input::kMscScan, 0x70004}));  // means nothing to Windows
    write(kCodeA, input::kPress);
    write(kCodeA, input::kRepeat);
    write(kCodeA, input::kRelease);
    ASSERT_TRUE(keyboard.write({input::kSyn, input::kSynReport, 0}));
    write(kCodeLeft, input::kPress);
    write(kCodeLeft, input::kRelease);
    // Seven writes give five keys: the scan and sync events send nothing, and the repeat shows up
    // as a second press of A.
    EXPECT_THAT(observer.waitFor(5),
                ElementsAre(kKeyA.seen(kDown, kOurs), kKeyA.seen(kDown, kOurs), kKeyA.seen(kUp, kOurs),
                            kLeftArrow.seen(kDown, kOurs), kLeftArrow.seen(kUp, kOurs)));
}

// Windows has one state per key: a key given back as pressed stays down
// until the user's own release comes through, with or without Key clicks.
TEST_F(SendInputKeyboardTest, ClosingLeavesTheKeysItGaveBackDownAndRefusesMore) {
    write(kCodeA, input::kPress);
    keyboard.close();
    EXPECT_THAT(observer.waitFor(1), ElementsAre(kKeyA.seen(kDown, kOurs)));
    EXPECT_FALSE(keyboard.write({input::kKey, kCodeA, input::kPress}));
    EXPECT_LT(GetAsyncKeyState('A'), 0);
    ASSERT_TRUE(inject(kKeyA, kUp));
    EXPECT_THAT(observer.waitFor(2), ElementsAre(kKeyA.seen(kDown, kOurs), kKeyA.seen(kUp, Origin::Injected)));
}

}  // namespace
}  // namespace kc::testing
