#pragma once
// What passes over the Update characteristic: the device's status and notes
// in, control messages and data packets out.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "json/decode.h"

namespace kc::firmware {

struct UpdateTarget {
    std::string state;
    std::string slot;
    bool trial = false;
    std::uint64_t max = 0;
    std::uint64_t window = 0;
    bool operator==(const UpdateTarget&) const = default;
};

struct UpdateNote {
    std::string state;
    std::uint64_t done = 0;
    std::uint64_t from = 0;
    std::string error;
    bool operator==(const UpdateNote&) const = default;
};

kc::Status decode(const json::Value& value, UpdateTarget& out);
kc::Status decode(const json::Value& value, UpdateNote& out);

Result<UpdateTarget> parseUpdateTarget(std::span<const std::uint8_t> bytes);
Result<UpdateNote> parseUpdateNote(std::span<const std::uint8_t> bytes);

std::vector<std::uint8_t> beginMessage(const std::string& sha256, std::uint64_t size, const std::string& version);
std::vector<std::uint8_t> endMessage();
std::vector<std::uint8_t> abortMessage();

inline constexpr std::size_t kPacketHeader = 5;
std::vector<std::uint8_t> dataPacket(std::uint32_t offset, std::span<const std::uint8_t> data);

// File bytes per data packet for a link MTU: one ATT write without response.
std::uint64_t packetDataSize(std::uint32_t mtu);

// The sentence for a device's failure code.
std::string failureSentence(const std::string& code);

}  // namespace kc::firmware
