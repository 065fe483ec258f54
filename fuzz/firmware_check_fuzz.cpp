// Any bytes through the firmware file checks, trusting the development key
// that signs the seed image, so the fuzzer reaches the checks behind the
// signature too.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "firmware/firmware_check.h"

namespace {

kc::firmware::FirmwareTrust developmentTrust() {
    const char* hex = "63b1e874dd445be534c42d322e7f3c6fa9c5212619fc1edf9ff9f5af7fe62d4e";
    auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    kc::firmware::FirmwareTrust trust;
    for (std::size_t i = 0; i < trust.makerKeyHash.size(); ++i)
        trust.makerKeyHash[i] = static_cast<std::uint8_t>(nibble(hex[2 * i]) * 16 + nibble(hex[2 * i + 1]));
    trust.makerSite = "kestrov.example";
    return trust;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const kc::firmware::FirmwareTrust trust = developmentTrust();
    auto result = kc::firmware::checkFirmwareBytes(std::vector<std::uint8_t>(data, data + size), trust);
    (void)result;
    return 0;
}
