// Any bytes as one of the device's records, chosen at build time by
// KESTROV_FUZZ_RECORD: a record or an error, never a crash; a record that
// reads goes out to the pages as JSON that reads back as the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "ble/device_settings.h"
#include "device/device_state.h"
#include "firmware/update_messages.h"
#include "json/parse.h"

namespace {

template <class Record>
void roundTrip(std::string_view text) {
    auto record = kc::json::read<Record>(text);
    if (!record) return;
    auto again = kc::json::read<Record>(kc::json::compact(toJson(*record)));
    if (!again) std::abort();
    Record expected = *record;
    if constexpr (std::is_same_v<Record, kc::ble::SettingInfo>) expected.n = 0;  // not shown to the pages
    if (!(*again == expected)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::span<const std::uint8_t> bytes(data, size);
    std::string_view record = KESTROV_FUZZ_RECORD;
    if (record == "info") {
        roundTrip<kc::device::Info>(text);
    } else if (record == "status") {
        roundTrip<kc::device::Status>(text);
    } else if (record == "event") {
        roundTrip<kc::device::DeviceEvent>(text);
    } else if (record == "descriptor") {
        roundTrip<kc::ble::SettingInfo>(text);
    } else if (record == "values") {
        auto values = kc::ble::readSettingValues(text);
        if (values) kc::ble::describeValues(*values);
    } else if (record == "update_target") {
        (void)kc::firmware::parseUpdateTarget(bytes);
    } else if (record == "update_note") {
        auto note = kc::firmware::parseUpdateNote(bytes);
        if (note) kc::firmware::failureSentence(note->error);
    } else {
        std::abort();
    }
    return 0;
}
