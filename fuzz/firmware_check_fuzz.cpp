// Any bytes through the firmware file checks, trusting the development key
// that signs the seed image, so the fuzzer reaches the checks behind the
// signature too.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "firmware/firmware_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const kc::firmware::FirmwareTrust trust = kc::firmware::builtInTrust(kc::firmware::Peer::Simulated);
    auto result = kc::firmware::checkFirmwareBytes(std::vector<std::uint8_t>(data, data + size), trust);
    (void)result;
    return 0;
}
