#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kc::firmware {

// A firmware file that passed every check, with the facts the commands show.
struct FirmwareImage {
    std::vector<std::uint8_t> bytes;  // the whole file, exactly as read
    std::string version;
    std::string built;   // build date and time
    std::string sha256;  // of the whole file, lowercase hex
};

}  // namespace kc::firmware
