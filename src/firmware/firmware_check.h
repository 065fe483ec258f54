#pragma once
// Whether a file is a Kestrov firmware signed with the maker's key, and
// intact. A pure function of the file's content: no state, no log.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"
#include "firmware/crypto.h"
#include "firmware/firmware_image.h"

namespace kc::firmware {

inline constexpr std::uint64_t kMaxFirmwareSize = 8u * 1024 * 1024;

// Whom a build trusts: the key hash of the maker's signing key, and the name
// of the maker's web site that the refusal messages point to.
struct FirmwareTrust {
    Digest makerKeyHash{};
    std::string makerSite;
};

// The trust compiled into this build.
FirmwareTrust builtInTrust();

// The error is one sentence for the user.
Result<FirmwareImage> checkFirmwareFile(const std::filesystem::path& path, const FirmwareTrust& trust);
Result<FirmwareImage> checkFirmwareFile(const std::filesystem::path& path);

// The checks that follow the read, on bytes already in memory.
Result<FirmwareImage> checkFirmwareBytes(std::vector<std::uint8_t> bytes, const FirmwareTrust& trust);

std::string notAKestrovFirmwareMessage();
std::string unsignedMessage(const FirmwareTrust& trust);
std::string wrongKeyMessage(const FirmwareTrust& trust);
std::string damagedMessage();

}  // namespace kc::firmware
