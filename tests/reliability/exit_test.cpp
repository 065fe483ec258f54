// Quitting while every thread of ours still works, as the tray's Quit and the
// quit signals do: the quit line is the log's last, nothing is written after
// the log closes, and the process ends without running a destructor under a
// running thread. Run under ThreadSanitizer too, where a race at exit shows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cstdio>
#include <cstdlib>

#include "../firmware/update_link_fixture.h"
#include "log/log.h"

namespace kc::firmware::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

class ExitTest : public UpdateLinkTest {};

TEST_F(ExitTest, QuittingMidUpdateWritesNothingAfterTheQuitLine) {
    // The child starts its own threads: a forked copy of this one would have none.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            log::addSink(std::make_shared<spdlog::sinks::stderr_sink_mt>());
            startWithUpdates();
            device->startDemo();
            install(makeImage(std::size_t{64} * 1024));
            if (!driveToStage(UpdateStage::Sending)) std::_Exit(3);
            log::info(log::target::tray, "quit from the tray menu");
            log::close();
            // The link, the simulator and the transfer go on working (and
            // logging) until the process ends.
            for (int round = 0; round < 40; ++round) {
                clock.advance(250ms);
                device->runTimers();
                if (round == 20) device->disconnect();
            }
            std::fflush(nullptr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), AllOf(EndsWith("quit from the tray menu\n"), Not(HasSubstr("ThreadSanitizer"))));
}

}  // namespace
}  // namespace kc::firmware::testing
