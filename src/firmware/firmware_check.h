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

inline constexpr std::uint64_t kMaxFirmwareSize = std::uint64_t{8} * 1024 * 1024;

// Whom a build trusts: the key hashes of the signing keys it accepts (none
// when it was built without the maker's), and the name of the maker's web
// site that the refusal messages point to.
struct FirmwareTrust {
    std::vector<Digest> keyHashes;
    std::string makerSite;

    bool trusts(const Digest& keyHash) const;
};

// Who the app talks to: the development key, whose private half ships with
// the sources, is trusted only when the peer is the simulated Kestrov.
enum class Peer { Device, Simulated };

// The trust compiled into this build, for that peer.
FirmwareTrust builtInTrust(Peer peer);

// The error is one sentence for the user.
Result<FirmwareImage> checkFirmwareFile(const std::filesystem::path& path, const FirmwareTrust& trust);

// The checks that follow the read, on bytes already in memory.
Result<FirmwareImage> checkFirmwareBytes(std::vector<std::uint8_t> bytes, const FirmwareTrust& trust);

std::string notAKestrovFirmwareMessage();
std::string unsignedMessage(const FirmwareTrust& trust);
std::string wrongKeyMessage(const FirmwareTrust& trust);
std::string damagedMessage();
std::string noTrustedKeyMessage();

}  // namespace kc::firmware
