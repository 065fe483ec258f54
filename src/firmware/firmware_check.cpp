/*
 * Decides whether a file is an installable firmware and returns its bytes with version, build time
 * and hash, or else one sentence for the user. The file entry point checks the size, reads with a
 * cap and hashes the image part on the way; the in-memory one starts with the bytes. Both end in
 * checkBytes, which tests the header, then the length, then the signature blocks in the last
 * sector, so the refusal names the first of these to fail.
 */
#include "firmware/firmware_check.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "common/errno_text.h"
#include "common/files.h"
#include "firmware/text_field.h"

namespace kc::firmware {

namespace {

namespace fs = std::filesystem;
using Bytes = std::span<const std::uint8_t>;

// The header fields read below end at byte 144, so a file of this length can be indexed without
// further bounds checks.
constexpr std::size_t kMinHeader = 288;
constexpr std::size_t kSectorSize = 4096;
constexpr std::size_t kBlockSize = 1216;
// Three blocks of 1216 bytes take 3648 of the sector's 4096, so each slot lies inside it.
constexpr std::size_t kSlots = 3;

std::uint32_t le16(Bytes b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
// Each byte is widened before its shift: a top byte of 0x80 or more, shifted as an int, would
// reach the sign bit.
std::uint32_t le32(Bytes b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

Error cannotRead(const std::string& reason) { return Error{"Couldn't read the file: " + reason}; }

Result<FirmwareImage> checkBytes(std::vector<std::uint8_t> bytes, const FirmwareTrust& trust,
                                 std::optional<Sha256> imageHash);

struct FileCloser {
    // Only reads: a failed close loses nothing.
    void operator()(std::FILE* file) const { (void)std::fclose(file); }
};

struct ReadFile {
    std::vector<std::uint8_t> bytes;
    // The image hashed while it was read, when the file kept its expected size.
    std::optional<Sha256> imageHash;
};

// Reads to the end, but never keeps more than the size gate allows, in case
// the file grew after its size was asked. The image part is hashed chunk by
// chunk as it arrives, while the chunk is still in the cache.
Result<ReadFile> readFile(const fs::path& path, std::uintmax_t expected) {
    // The name was measured before: what is opened now may be a FIFO put in its place.
    Result<std::FILE*> opened = openRegularFile(path, FileUse::ReadFollowingLinks);
    if (!opened) return cannotRead(opened.error().message);
    std::unique_ptr<std::FILE, FileCloser> file(*opened);
    constexpr std::size_t kChunk = std::size_t{256} * 1024;
    // A file shorter than one sector would wrap the subtraction, so its image part counts as 0
    // bytes.
    const std::size_t imageLength = expected >= kSectorSize ? static_cast<std::size_t>(expected) - kSectorSize : 0;
    ReadFile out;
    out.imageHash.emplace();
    std::vector<std::uint8_t>& bytes = out.bytes;
    // The extra byte reveals growth: a file still 8192 bytes long fills 8192 of 8193 and the next
    // read returns 0, while a longer one fills the buffer. The caller has already held `expected`
    // to the size limit.
    bytes.resize(static_cast<std::size_t>(expected) + 1);
    std::size_t length = 0;
    while (length < bytes.size()) {
        std::size_t got = std::fread(bytes.data() + length, 1, std::min(kChunk, bytes.size() - length), file.get());
        if (length < imageLength)
            out.imageHash->update(std::span(bytes).subspan(length, std::min(got, imageLength - length)));
        length += got;
        if (got == 0) break;
    }
    // The image's end was computed from the expected length, so after growth or shrinkage this
    // hash covers the wrong bytes; checkBytes then hashes afresh.
    if (length != expected) out.imageHash.reset();
    // Entered only when the file grew. The buffer doubles up to one byte over the limit, enough to
    // prove the file too large without reading the rest.
    while (length == bytes.size() && length <= kMaxFirmwareSize) {
        bytes.resize(std::min<std::size_t>(bytes.size() * 2, kMaxFirmwareSize + 1));
        length += std::fread(bytes.data() + length, 1, bytes.size() - length, file.get());
    }
    // A short fread can mean the end or an error, so the stream is asked before the length is
    // believed.
    if (std::ferror(file.get())) return cannotRead(errnoText(errno ? errno : EIO));
    if (length > kMaxFirmwareSize) return Error{notAKestrovFirmwareMessage()};
    bytes.resize(length);
    return out;
}

enum class BlockVerdict { Absent, OtherKey, MakerKeyBad, Accepted };

// A block holds the image digest at offset 4, the key data from 36 to 812, the signature from 812
// to 1196 and the CRC at 1196. The costly signature check comes last.
BlockVerdict examineBlock(Bytes block, const Digest& imageDigest, const FirmwareTrust& trust) {
    // A block with a wrong CRC counts as absent, so its key and digest have no say in the refusal
    // message.
    if (block[0] != 0xE7 || block[1] != 0x02 || le32(block, 1196) != crc32(block.first(1196)))
        return BlockVerdict::Absent;
    // The hash covers all 776 bytes of key data, including those handed to verifyRsaPss below, so
    // a trusted hash can't be paired with another key.
    if (!trust.trusts(sha256(block.subspan(36, 776)))) return BlockVerdict::OtherKey;
    if (!std::equal(imageDigest.begin(), imageDigest.end(), block.begin() + 4)) return BlockVerdict::MakerKeyBad;
    bool valid = verifyRsaPss(block.subspan(36, 384), le32(block, 420), block.subspan(812, 384), imageDigest);
    return valid ? BlockVerdict::Accepted : BlockVerdict::MakerKeyBad;
}

}  // namespace

std::string notAKestrovFirmwareMessage() {
    return "This file isn't a Kestrov firmware. Choose a firmware file made for Kestrov.";
}
std::string unsignedMessage(const FirmwareTrust& trust) {
    return "This firmware isn't signed, so Kestrov won't install it. Choose a firmware from " + trust.makerSite +
           " or Kestrov support.";
}
std::string wrongKeyMessage(const FirmwareTrust& trust) {
    return "This firmware isn't signed for this Kestrov, so Kestrov won't install it. Choose a firmware from " +
           trust.makerSite + " or Kestrov support.";
}
std::string damagedMessage() { return "This firmware file is damaged. Download it again."; }
std::string noTrustedKeyMessage() { return "This build of Kestrov Companion can't install firmware."; }

bool FirmwareTrust::trusts(const Digest& keyHash) const {
    return std::find(keyHashes.begin(), keyHashes.end(), keyHash) != keyHashes.end();
}

Result<FirmwareImage> checkFirmwareFile(const fs::path& path, const FirmwareTrust& trust) {
    if (trust.keyHashes.empty()) return Error{noTrustedKeyMessage()};
    std::error_code ec;
    std::uintmax_t size = fs::file_size(path, ec);
    if (ec) return cannotRead(ec.message());
    if (size > kMaxFirmwareSize) return Error{notAKestrovFirmwareMessage()};
    Result<ReadFile> read = readFile(path, size);
    if (!read) return read.error();
    return checkBytes(std::move(read->bytes), trust, std::move(read->imageHash));
}

Result<FirmwareImage> checkFirmwareBytes(std::vector<std::uint8_t> bytes, const FirmwareTrust& trust) {
    if (trust.keyHashes.empty()) return Error{noTrustedKeyMessage()};
    return checkBytes(std::move(bytes), trust, std::nullopt);
}

namespace {

// `imageHash`, when given, already holds every byte but the last 4096.
Result<FirmwareImage> checkBytes(std::vector<std::uint8_t> bytes, const FirmwareTrust& trust,
                                 std::optional<Sha256> imageHash) {
    const Bytes file(bytes);
    const std::size_t length = file.size();
    // The length test must stay first, because the others index the header.
    if (length < kMinHeader || file[0] != 0xE9 || le16(file, 12) != 9 || le32(file, 32) != 0xABCD5432)
        return Error{notAKestrovFirmwareMessage()};
    if (readTextField(file.subspan(80, 32)) != "Kestrov") return Error{notAKestrovFirmwareMessage()};

    FirmwareImage image;
    image.version = readTextField(file.subspan(48, 32));
    std::string time = readTextField(file.subspan(112, 16));
    std::string date = readTextField(file.subspan(128, 16));

    // One image sector and the signature sector make 8192 bytes the least; any other length that
    // isn't whole sectors can't end in a signature sector.
    if (length % kSectorSize != 0 || length < 2 * kSectorSize) return Error{unsignedMessage(trust)};

    const Bytes signedPart = file.first(length - kSectorSize);
    const Bytes sector = file.last(kSectorSize);
    // Moving the hash out leaves the optional engaged, so the next line can still tell whether the
    // image was hashed.
    Sha256 hash = imageHash ? std::move(*imageHash) : Sha256();
    if (!imageHash) hash.update(signedPart);
    // The hash keeps running after peek, so adding the sector below yields the whole file's digest
    // without hashing the image twice.
    const Digest imageDigest = hash.peek();
    image.built = trimUnicodeSpace(date + " " + time);

    bool makerKeySeen = false, otherKeySeen = false, accepted = false;
    // One accepted block is enough, whatever the slots before it held.
    for (std::size_t slot = 0; slot < kSlots && !accepted; ++slot) {
        switch (examineBlock(sector.subspan(slot * kBlockSize, kBlockSize), imageDigest, trust)) {
            case BlockVerdict::Absent: break;
            case BlockVerdict::OtherKey: otherKeySeen = true; break;
            case BlockVerdict::MakerKeyBad: makerKeySeen = true; break;
            case BlockVerdict::Accepted: accepted = true; break;
        }
    }
    if (!accepted) {
        // A trusted key whose digest or signature doesn't fit outranks a foreign key in another
        // slot: the file was meant for this build, but its content changed.
        if (makerKeySeen) return Error{damagedMessage()};
        if (otherKeySeen) return Error{wrongKeyMessage(trust)};
        return Error{unsignedMessage(trust)};
    }

    hash.update(sector);
    const Digest whole = hash.finish();
    if (!hash.ok()) return Error{damagedMessage()};
    image.sha256 = toHex(whole);
    // Moved last, because `file`, `signedPart` and `sector` are views into this buffer.
    image.bytes = std::move(bytes);
    return image;
}

}  // namespace

}  // namespace kc::firmware
