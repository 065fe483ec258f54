#pragma once
// Builds ESP32-S3-shaped application images with a signature sector, for
// tests, benchmarks and demos. Not part of the product.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "firmware/crypto.h"

namespace kc::tools {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kSectorSize = 4096;
inline constexpr std::size_t kBlockSize = 1216;

struct ImageFields {
    std::uint8_t magic = 0xE9;
    std::uint16_t chip = 9;
    std::uint32_t descriptorMagic = 0xABCD5432;
    // Written as raw bytes, cut to the field's width, zero-padded.
    std::string version = "0.10";
    std::string project = "Kestrov";
    std::string buildTime = "12:00:00";
    std::string buildDate = "Dec 14 2026";
    // Bytes before the signature sector; a multiple of 4096 for a signable image.
    std::size_t imageSize = 4096;
};

Bytes buildImage(const ImageFields& fields);

class SigningKey {
public:
    static Result<SigningKey> load(const std::filesystem::path& pemFile);
    ~SigningKey();
    SigningKey(SigningKey&&) noexcept;
    SigningKey& operator=(SigningKey&&) noexcept;

    // The key hash a build trusts: SHA-256 over n, e, rr and m' as a block stores them.
    firmware::Digest keyHash() const;
    // A well-formed signature block over `image` (valid CRC).
    Bytes signatureBlock(std::span<const std::uint8_t> image) const;

private:
    struct Impl;
    explicit SigningKey(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The 4096-byte sector; a slot without a block is filled with `fill`.
Bytes signatureSector(const std::array<std::optional<Bytes>, 3>& slots, std::uint8_t fill = 0xFF);

// Recomputes the CRC of a block after a test has changed it.
void fixBlockCrc(Bytes& block);

// Image followed by the sector.
Bytes join(const Bytes& image, const Bytes& sector);

// The keys kept beside the builder: "dev-signing-key.pem" (the default trusted
// key of development builds) and "other-signing-key.pem" (trusted by none).
std::filesystem::path keyFile(const std::string& name);

}  // namespace kc::tools
