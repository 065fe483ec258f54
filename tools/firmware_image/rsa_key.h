#pragma once
// The signing half of the image builder, from each OS's own crypto library.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "common/crypto.h"
#include "common/result.h"

namespace kc::tools {

class RsaKey {
public:
    virtual ~RsaKey() = default;
    // Least significant byte first, as a signature block stores it.
    virtual std::vector<std::uint8_t> modulusLe() const = 0;
    virtual std::uint32_t exponent() const = 0;
    // RSASSA-PSS, SHA-256, MGF1-SHA-256, 32-byte salt; most significant byte first.
    virtual std::vector<std::uint8_t> signPss(const crypto::Digest& digest) const = 0;
};

// An RSA-3072 private key from a PEM file.
Result<std::unique_ptr<RsaKey>> loadRsaKey(const std::filesystem::path& pemFile);

}  // namespace kc::tools
