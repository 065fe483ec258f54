#!/usr/bin/env bash
# Builds the tests with ThreadSanitizer in build-tsan/ and runs the threaded
# ones: the device link, its queue and slots, the simulated Kestrov, the Key
# clicks and feedback threads, the log, a firmware update over the link, and
# all of them with the worker pool at once.
# Quiet when all is well; on a failure it shows the build's errors, or each
# failing test with its messages and ThreadSanitizer's report.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/need-packages.sh
need_packages "${linux_build_packages[@]}"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROV_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
if ! cmake --build build-tsan -j2 --target kestrov_core_tests >build-tsan/build.log 2>&1; then
  echo "ThreadSanitizer stage: the build failed" >&2
  tail -n 60 build-tsan/build.log >&2
  exit 1
fi
filter="${1:-LinkTest.*:LinkQueue.*:UpdateTransferTest.*:Cases/UpdateStartTest.*:WriteKindsTest.*:EachCharacteristic/WriteKindRefused.*:EveryRecord/MalformedRecordTest.*:NotificationFloodTest.*:EveryTransferStep/UpdateFaultMatrix.*:SenderSlots.*:SimulatedKestrovTest.*:SimulatedCentral.*:KestrovTest.*:UpdateSeamTest.*:KeyClicksThreadTest.*:JudgedInPlaceTest.*:FeedbackTest.*:LogFileTest.LinesFromManyThreadsStayWhole:UpdateOverLinkTest.*:FirmwareCommandsTest.ConcurrentInstallsStartOneTransfer:KeyClicksOnTheLinkTest.*:AllThreadsTest.*:ExitTest.*:PageOutbox.*}"
log=build-tsan/tests.log
if TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" build-tsan/tests/kestrov_core_tests \
     --gtest_filter="$filter" --gtest_brief=1 >"$log" 2>&1; then
  echo "ThreadSanitizer: $(grep -o '[0-9]* tests\? from [0-9]* test suites\? ran' "$log" || echo 'the threaded tests ran'), no problem"
else
  status=$?
  echo "ThreadSanitizer stage failed (exit $status). Failing tests, their messages and any report:" >&2
  cat "$log" >&2
  exit 1
fi
