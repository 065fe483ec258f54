#!/usr/bin/env bash
# Builds the tests with ThreadSanitizer in build-tsan/ and runs the threaded
# ones: the device link, its queue and slots, the simulated Kestrov, the Key
# clicks and feedback threads, the log, a firmware update over the link, and
# all of them with the worker pool at once.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROV_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build build-tsan -j2 --target kestrov_tests
filter="${1:-LinkTest.*:LinkQueue.*:SenderSlots.*:SimulatedKestrovTest.*:SimulatedCentral.*:KestrovTest.*:UpdateSeamTest.*:KeyClicksThreadTest.*:FeedbackTest.*:LogFileTest.LinesFromManyThreadsStayWhole:UpdateOverLinkTest.*:FirmwareCommandsTest.ConcurrentInstallsStartOneTransfer:KeyClicksOnTheLinkTest.*:AllThreadsTest.*}"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" build-tsan/tests/kestrov_tests --gtest_filter="$filter"
