/*
 * Translates between the Update characteristic's bytes and the types the transfer works with.
 * Incoming JSON becomes an UpdateTarget or UpdateNote through a table of fields, and a failure
 * comes back as an error Result. Outgoing control messages are JSON text, while data packets are
 * binary with a head of kPacketHeader bytes.
 */
#include "firmware/update_messages.h"

#include "json/write.h"

namespace kc::firmware {

namespace {

std::string_view asText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::vector<std::uint8_t> toBytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

kc::Status decode(const json::Value& value, UpdateTarget& out) {
    // Each entry ties a JSON name to a member, so a new member needs an entry here to be read.
    static const json::Field<UpdateTarget> fields[] = {
        json::field<&UpdateTarget::state>("state"),   json::field<&UpdateTarget::slot>("slot"),
        json::field<&UpdateTarget::trial>("trial"),   json::field<&UpdateTarget::max>("max"),
        json::field<&UpdateTarget::window>("window"),
    };
    return json::decodeRecord(value, "struct UpdateTarget", fields, out);
}

kc::Status decode(const json::Value& value, UpdateNote& out) {
    static const json::Field<UpdateNote> fields[] = {
        json::field<&UpdateNote::state>("state"),
        json::field<&UpdateNote::done>("done"),
        json::field<&UpdateNote::from>("from"),
        json::field<&UpdateNote::error>("error"),
    };
    return json::decodeRecord(value, "struct UpdateNote", fields, out);
}

Result<UpdateTarget> parseUpdateTarget(std::span<const std::uint8_t> bytes) {
    return json::read<UpdateTarget>(asText(bytes));
}

Result<UpdateNote> parseUpdateNote(std::span<const std::uint8_t> bytes) {
    return json::read<UpdateNote>(asText(bytes));
}

std::vector<std::uint8_t> beginMessage(const std::string& sha256, std::uint64_t size, const std::string& version) {
    json::Sorted message = {{"op", "begin"}, {"sha256", sha256}, {"size", size}, {"version", version}};
    return toBytes(json::compact(message));
}

std::vector<std::uint8_t> endMessage() { return toBytes(R"({"op":"end"})"); }
std::vector<std::uint8_t> abortMessage() { return toBytes(R"({"op":"abort"})"); }

std::vector<std::uint8_t> dataPacket(std::uint32_t offset, std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> packet(kPacketHeader + data.size());
    packet[0] = 0x00;
    // The offset goes into bytes 1 to 4, lowest byte first: 1000 is 0x3E8 and becomes E8 03 00 00.
    for (int i = 0; i < 4; ++i) packet[1 + i] = static_cast<std::uint8_t>(offset >> (8 * i));
    std::copy(data.begin(), data.end(), packet.begin() + kPacketHeader);
    return packet;
}

std::uint64_t packetDataSize(std::uint32_t mtu) {
    // The 8 bytes taken off are the 3-byte ATT write header and the 5-byte kPacketHeader: an MTU
    // of 23 leaves 15, one of 247 leaves 239, and from 256 up the cap of 248 holds. Below 9 the
    // subtraction would give zero or wrap around, so one byte is the floor.
    if (mtu < 9) return 1;
    return std::min<std::uint64_t>(mtu - 8, 248);
}

std::string failureSentence(const std::string& code) {
    if (code == "timeout") return "Kestrov stopped receiving. Try again.";
    if (code == "aborted") return "The update was cancelled.";
    if (code == "trial") return "Kestrov is still checking its current firmware. Try again in a few seconds.";
    if (code == "image") return "Kestrov refused the file: it isn't a firmware signed for this Kestrov.";
    if (code == "size") return "The file has the wrong size for Kestrov.";
    if (code == "hash") return "The firmware got damaged on the way to Kestrov. Try again.";
    // Any other code, an empty one included, lands here.
    return "Kestrov couldn't write the new firmware. Try again; if it keeps failing, contact support.";
}

}  // namespace kc::firmware
