/*
 * Exercises the Linux keyboard code without touching real keyboards: ordinary files, folders and
 * links in a temporary directory stand for /dev/input, sysfs and uinput. The first tests cover
 * opening and grabbing, with the system's reason kept in the error. The next ones cover what
 * `wait` reports, whether a wake-up, events or a change worth another try, which depends on
 * whether the keyboards are grabbed at that moment. The last ones run KeyClicks on top and read
 * the outcome from the log.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "keyclicks/key_clicks.h"
#include "platform/linux/keyboard/evdev_keyboards.h"
#include "platform/linux/keyboard/linux_keyboards.h"
#include "platform/linux/keyboard/uinput_keyboard.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace kc::platform::linux_desktop {
namespace {

using ::testing::Contains;
using ::testing::IsEmpty;

TEST(UinputKeyboard, FailsWithTheSystemsReason) {
    testing::TempDir dir;
    // An ordinary file can be opened but refuses uinput's ioctl, so it gets past the first step
    // and fails at the second.
    std::ofstream(dir / "not-uinput") << "";
    struct Case {
        std::filesystem::path device;
        std::string error;
        ports::KeyboardProblem problem;
    } cases[] = {
        // No uinput module loaded: the page tells how to load it.
        {dir / "missing", "can't open " + (dir / "missing").string() + ": No such file or directory",
         ports::KeyboardProblem::NoVirtualKeyboard},
        {dir / "not-uinput", "can't create a virtual keyboard: Inappropriate ioctl for device",
         ports::KeyboardProblem::System},
    };
    for (const Case& c : cases) {
        UinputKeyboard keyboard(c.device);
        ports::KeyboardStatus opened = keyboard.open();
        ASSERT_FALSE(opened) << c.device;
        EXPECT_EQ(opened.error().message, c.error);
        EXPECT_EQ(opened.error().problem, c.problem) << c.device;
        // A keyboard whose `open` failed must refuse key events, not appear to have typed them.
        EXPECT_FALSE(keyboard.write({1, 30, 1}));
    }
}

TEST(EvdevKeyboards, MissingInputFolderIsAnError) {
    testing::TempDir dir;
    EvdevKeyboards keyboards(dir / "input", dir / "sys");
    ports::KeyboardStatus grabbed = keyboards.grab();
    ASSERT_FALSE(grabbed);
    EXPECT_EQ(grabbed.error().message, "can't open " + (dir / "input").string() + ": No such file or directory");
}

TEST(EvdevKeyboards, NodeThatCannotBeOpenedIsReportedWhenNoKeyboardIsTaken) {
    testing::TempDir dir;
    std::filesystem::create_directory(dir / "input");
    // A dangling link makes opening fail for root too, which taking away rights would not.
    std::filesystem::create_symlink(dir / "gone", dir / "input" / "event2");
    EvdevKeyboards keyboards(dir / "input", dir / "sys");
    ports::KeyboardStatus grabbed = keyboards.grab();
    ASSERT_FALSE(grabbed);
    EXPECT_EQ(grabbed.error().message,
              "can't open " + (dir / "input" / "event2").string() + ": No such file or directory");
}

TEST(EvdevKeyboards, NoKeyboardYetStillWaitsAndWakes) {
    testing::TempDir dir;
    std::filesystem::create_directory(dir / "input");
    // This node opens but is no input device, so it is passed over and the grab still succeeds
    // with no keyboards. That differs from a node that can't be opened, which is an error.
    std::ofstream(dir / "input" / "event0") << "not a device";
    std::ofstream(dir / "input" / "mice") << "";
    EvdevKeyboards keyboards(dir / "input", dir / "sys");
    ASSERT_TRUE(keyboards.grab());
    EXPECT_EQ(keyboards.keyboardCount(), 0u);

    // A deadline of now makes `wait` look once and return without blocking.
    ports::KeyboardInput input = keyboards.wait(Clock_::now());
    EXPECT_FALSE(input.woken);
    EXPECT_THAT(input.events, IsEmpty());

    keyboards.wake();
    // With no deadline, only something to report ends the wait. The wake-up was given before the
    // wait began, so it has to be remembered, or this line would hang.
    input = keyboards.wait(std::nullopt);
    EXPECT_TRUE(input.woken);

    // A node that appears later is looked at and, not being a keyboard, left alone.
    std::ofstream(dir / "input" / "event7") << "";
    input = keyboards.wait(Clock_::now() + std::chrono::seconds(5));
    EXPECT_THAT(input.events, IsEmpty());
    EXPECT_EQ(keyboards.keyboardCount(), 0u);
    keyboards.release();
}

// While nothing is taken over, a keyboard node that comes or a change of
// rights is a new chance; the nodes our own virtual keyboard makes are not.
TEST(EvdevKeyboards, ChangesAreReportedWhileNothingIsTaken) {
    testing::TempDir dir;
    std::filesystem::create_directories(dir / "input");
    std::filesystem::create_directories(dir / "sys");
    std::ofstream(dir / "uinput") << "";
    // The class folder links each node to its device, as sysfs does.
    auto device = [&](const std::string& node, const std::string& where) {
        // `where` becomes part of the path the class link resolves to, and that path is what tells
        // hardware from software. Each case calls this before `makeNode`, so the link is there
        // when the node's arrival is looked at.
        auto path = dir / "devices" / where / node;
        std::filesystem::create_directories(path);
        std::filesystem::create_directory_symlink(path, dir / "sys" / node);
    };
    auto makeNode = [&](const std::string& node) { std::ofstream(dir / "input" / node) << ""; };
    auto chmodNode = [&](const std::filesystem::path& path) {
        std::filesystem::permissions(path, std::filesystem::perms::others_read, std::filesystem::perm_options::add);
    };
    EvdevOptions options;
    options.inputDir = dir / "input";
    options.sysfsClassDir = dir / "sys";
    options.accessPaths = {dir / "uinput"};
    // No grab comes before the cases, so changes have to be watched for from construction on.
    EvdevKeyboards keyboards(options);

    // The cases share one watcher and their order matters: the second changes the rights of the
    // node that the first one made.
    struct Case {
        const char* what;
        std::function<void()> act;
        bool changed;
    } cases[] = {
        {"a keyboard plugged in",
         [&] {
             device("event5", "platform/i8042/serio0/input/input2");
             makeNode("event5");
         },
         true},
        {"its rights changed", [&] { chmodNode(dir / "input" / "event5"); }, true},
        {"the virtual keyboard's node's rights", [&] { chmodNode(dir / "uinput"); }, true},
        {"a software device",
         [&] {
             device("event6", "virtual/input/input9");
             makeNode("event6");
         },
         false},
        {"a node already gone from the system", [&] { makeNode("event7"); }, false},
        {"not an event node", [&] { makeNode("mouse0"); }, false},
    };
    for (const Case& c : cases) {
        c.act();
        // The kernel queues the notice before the call that caused it returns.
        EXPECT_EQ(keyboards.wait(Clock_::now()).changed, c.changed) << c.what;
    }

    ASSERT_TRUE(keyboards.grab());
    device("event8", "platform/i8042/serio1/input/input3");
    // The hardware-like path would have counted as a change a moment ago; after the grab the same
    // kind of arrival is not told.
    makeNode("event8");
    EXPECT_FALSE(keyboards.wait(Clock_::now()).changed) << "taken over instead, when it is a keyboard";
    // Releasing turns the reporting back on, which the next node shows.
    keyboards.release();

    device("event9", "platform/i8042/serio2/input/input4");
    makeNode("event9");
    EXPECT_TRUE(keyboards.wait(Clock_::now()).changed) << "told again once nothing is taken";
}

// Whether a change of the node's rights or its coming is told, waited for
// within a bound; the node itself needs no right of the watcher's.
bool changeTold(EvdevKeyboards& keyboards) {
    const auto bound = Clock_::now() + std::chrono::seconds(30);
    while (Clock_::now() < bound)
        if (keyboards.wait(bound).changed) return true;
    return false;
}

EvdevOptions watching(const testing::TempDir& dir) {
    // Only the input folder is made here. The folder of the uinput node is left to each test,
    // since when it and the node appear is part of what is tested.
    std::filesystem::create_directories(dir / "input");
    EvdevOptions options;
    options.inputDir = dir / "input";
    options.sysfsClassDir = dir / "sys";
    options.accessPaths = {dir / "dev" / "uinput"};
    return options;
}

// The uinput module loaded after the app started (as the access steps do).
TEST(EvdevKeyboards, AVirtualKeyboardNodeThatAppearsIsAChange) {
    testing::TempDir dir;
    std::filesystem::create_directories(dir / "dev");
    // The watcher exists before the node does, so the change can be noticed only through the
    // folder.
    EvdevKeyboards keyboards(watching(dir));
    std::ofstream(dir / "dev" / "uinput") << "";
    EXPECT_TRUE(changeTold(keyboards));
    // The name begins like the watched one, so comparing only the beginning would wrongly report
    // it.
    std::ofstream(dir / "dev" / "uinput-other") << "";
    EXPECT_FALSE(keyboards.wait(Clock_::now()).changed) << "another node of the folder";
}

// "chmod 666 /dev/uinput" by an administrator, for a user who can't read the
// node yet: a watch on the node itself is refused to that user.
TEST(EvdevKeyboards, RightsGivenOnAVirtualKeyboardNodeTheUserCantReadAreAChange) {
    testing::TempDir dir;
    std::filesystem::create_directories(dir / "dev");
    std::filesystem::create_directories(dir / "input");
    std::ofstream(dir / "dev" / "uinput") << "";
    std::filesystem::permissions(dir / "dev" / "uinput", std::filesystem::perms::none);
    // The whole way down to the node is opened to everybody, so the node's own rights are all that
    // keeps the other account out.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    std::filesystem::permissions(dir / "dev", std::filesystem::perms::all);
    std::filesystem::permissions(dir / "input", std::filesystem::perms::all);
    // Replaces the node's mode with 0606. The owner's bits matter when the test runs as an
    // ordinary user, the others' bits when the watcher is the child with another account. Changing
    // the mode needs ownership, not read access, so it works from a mode of 0.
    const auto giveRights = [&] {
        std::filesystem::permissions(dir / "dev" / "uinput",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                         std::filesystem::perms::others_read | std::filesystem::perms::others_write);
    };
    if (geteuid() != 0) {
        EvdevKeyboards keyboards(watching(dir));
        giveRights();
        EXPECT_TRUE(changeTold(keyboards));
        return;
    }
    // Root may read any node: the user is played by another account.
    int ready[2];
    // The pipe orders the two processes: the child writes a byte once its watcher exists, and the
    // parent changes the rights only after that. Without it the change could come before there was
    // anything to notice it.
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        (void)close(ready[0]);
        // The group goes first, because after giving up root the process may no longer change it.
        // The child leaves through `_exit`, so it doesn't run the exit handlers and buffered
        // output it inherited from the test process.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        EvdevKeyboards keyboards(watching(dir));
        const char one = '1';
        if (write(ready[1], &one, 1) != 1) _exit(4);
        _exit(changeTold(keyboards) ? 0 : 1);
    }
    (void)close(ready[1]);
    char got = 0;
    // If the child ends before writing, this read returns 0 instead of blocking, because the
    // parent has closed its own copy of the write end.
    EXPECT_EQ(read(ready[0], &got, 1), 1);
    (void)close(ready[0]);
    giveRights();
    int status = 0;
    // The child's wait has its own bound, so this one ends as well.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no change told, 3: couldn't become another user";
}

TEST(EvdevKeyboards, SoftwareDevicesAreNotTakenOver) {
    struct Case {
        const char* path;
        bool software;
    } cases[] = {
        {"/sys/devices/virtual/input/input12/event7", true},
        {"/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:046D:C31C.0001/input/input3/event3", false},
        {"/sys/devices/platform/i8042/serio0/input/input2/event2", false},
        // Bluetooth keyboards come through uhid, which is virtual but not injected.
        {"/sys/devices/virtual/misc/uhid/0005:046D:B342.0001/input/input20/event9", false},
    };
    // "virtual" in the path is not enough to decide: the uhid keyboard's path has it too, but
    // under virtual/misc/uhid and not directly under virtual/input.
    for (const Case& c : cases) EXPECT_EQ(isSoftwareInputDevice(c.path), c.software) << c.path;
}

// A connected device that takes commands and reports itself ready, so that the Kestrov's state is
// not what keeps the key clicks from starting.
device::DeviceState readyState() {
    device::DeviceState state;
    state.connection = device::ConnectionState::Connected;
    state.commands = true;
    state.status = device::Status{};
    state.status->state = "ready";
    return state;
}

class NoFeedback final : public feedback::FeedbackShower {
public:
    void showFeedback(feedback::FeedbackKind, std::string) override {}
};

TEST(LinuxKeyClicks, WithoutAVirtualKeyboardKeysTypeAsUsualAndTheErrorIsLogged) {
    testing::TempDir dir;
    testing::LogCapture log;
    NoFeedback feedback;
    {
        // Neither path exists, yet the expected message names uinput: the missing virtual keyboard
        // is what gets reported, not the missing input folder. Declared before `keyClicks`, the
        // keyboards and the clock also outlive it.
        LinuxKeyboards keyboards({dir / "input", dir / "uinput", {}});
        SteadyClock clock;
        keyclicks::KeyClicks keyClicks({keyboards.source(), keyboards.virtualKeyboard(), clock}, feedback, nullptr);
        // Readiness is given before the settings are applied, so the first application already
        // gets as far as opening the keyboard.
        keyClicks.clickActions().updateReadiness(readyState());
        keyClicks.applyKeyClicks(50, true);
        const std::string expected =
            "[ERROR][kestrov_companion_lib::keyclicks::hook] key clicks: can't install the "
            "keyboard hook: can't open " +
            (dir / "uinput").string() + ": No such file or directory";
        // Waits for the thread's first pass, not for any timer.
        for (int i = 0; i < 500 && log.lines().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_THAT(log.lines(), Contains(expected));
        // The same values are applied again on purpose: after a failure, unchanged settings must
        // not be taken as nothing to do.
        keyClicks.applyKeyClicks(50, true);
        // At most 500 pauses of 2 ms, about a second, and it ends as soon as the second line is
        // there.
        for (int i = 0; i < 500 && log.lines().size() < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(log.lines().size(), 2u) << "the next application tries again";
    }
}

TEST(LinuxKeyClicks, OnAMachineWithoutUinputTheDefaultsFailGracefully) {
    // Where the device exists this would take over the real keyboards.
    if (std::filesystem::exists("/dev/uinput")) GTEST_SKIP() << "/dev/uinput exists";
    testing::LogCapture log;
    NoFeedback feedback;
    // Built without paths, so the message below also checks the default location of the uinput
    // device.
    LinuxKeyboards keyboards;
    SteadyClock clock;
    keyclicks::KeyClicks keyClicks({keyboards.source(), keyboards.virtualKeyboard(), clock}, feedback, nullptr);
    keyClicks.clickActions().updateReadiness(readyState());
    keyClicks.applyKeyClicks(50, true);
    for (int i = 0; i < 500 && log.lines().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_THAT(log.lines(), Contains("[ERROR][kestrov_companion_lib::keyclicks::hook] key clicks: can't install the "
                                      "keyboard hook: can't open /dev/uinput: No such file or directory"));
}

}  // namespace
}  // namespace kc::platform::linux_desktop
