#pragma once
// The digests and the signature scheme firmware files use. Each OS brings
// its own implementation (OpenSSL on Linux, CNG on Windows) with the same verdicts.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace kc::crypto {

using Digest = std::array<std::uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    // False when the hash could not be set up or fed; the digest is then unusable.
    bool ok() const { return ok_; }
    void update(std::span<const std::uint8_t> bytes);
    // The digest so far; the state carries on, so more bytes may follow.
    Digest peek() const;
    Digest finish();

private:
    struct State;
    std::unique_ptr<State> state_;
    bool ok_ = false;
};

Digest sha256(std::span<const std::uint8_t> bytes);
std::uint32_t crc32(std::span<const std::uint8_t> bytes);
std::string toHex(std::span<const std::uint8_t> bytes);

// RSASSA-PSS with SHA-256, MGF1-SHA-256 and a 32-byte salt over a message
// whose SHA-256 is `messageHash`. Modulus and signature are stored least
// significant byte first. False also when the key cannot be built.
bool verifyRsaPss(std::span<const std::uint8_t> modulusLe, std::uint32_t exponent,
                  std::span<const std::uint8_t> signatureLe, const Digest& messageHash);

}  // namespace kc::crypto
