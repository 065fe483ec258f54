#include "image_builder.h"

#include <algorithm>

#include "common/files.h"
#include "rsa_key.h"

namespace kc::tools {

namespace {

constexpr std::size_t kModulusBytes = 384;

void putLe(Bytes& out, std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void putText(Bytes& out, std::size_t at, const std::string& text, std::size_t width) {
    std::copy_n(text.begin(), std::min(text.size(), width), out.begin() + static_cast<std::ptrdiff_t>(at));
}

// (2^bits)^2 mod n, least significant byte first: the Montgomery value a
// device's verifier expects next to the key. Doubling and subtracting is
// slow but needs no big-number library, and runs once per key.
Bytes montgomerySquare(const Bytes& nLe, int bits) {
    std::vector<std::uint32_t> n(nLe.size() / 4 + 1, 0), r(n.size(), 0);
    for (std::size_t i = 0; i < nLe.size(); ++i) n[i / 4] |= static_cast<std::uint32_t>(nLe[i]) << (8 * (i % 4));
    r[0] = 1;
    auto notBelowN = [&] {
        for (std::size_t i = r.size(); i-- > 0;)
            if (r[i] != n[i]) return r[i] > n[i];
        return true;
    };
    for (int step = 0; step < 2 * bits; ++step) {
        std::uint32_t carry = 0;
        for (auto& word : r) {
            std::uint32_t next = word >> 31;
            word = (word << 1) | carry;
            carry = next;
        }
        if (notBelowN()) {
            std::uint64_t borrow = 0;
            for (std::size_t i = 0; i < r.size(); ++i) {
                std::uint64_t difference = std::uint64_t{r[i]} - n[i] - borrow;
                r[i] = static_cast<std::uint32_t>(difference);
                borrow = (difference >> 32) & 1;
            }
        }
    }
    Bytes out(nLe.size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(r[i / 4] >> (8 * (i % 4)));
    return out;
}

}  // namespace

Bytes buildImage(const ImageFields& fields) {
    Bytes image(std::max<std::size_t>(fields.imageSize, 144));
    // Deterministic filler, so the image body is not all zeros.
    std::uint32_t x = 0x12345678;
    for (std::size_t i = 144; i < image.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        image[i] = static_cast<std::uint8_t>(x >> 24);
    }
    image[0] = fields.magic;
    image[1] = 1;  // one segment
    putLe(image, 12, fields.chip, 2);
    putLe(image, 32, fields.descriptorMagic, 4);
    putText(image, 48, fields.version, 32);
    putText(image, 80, fields.project, 32);
    putText(image, 112, fields.buildTime, 16);
    putText(image, 128, fields.buildDate, 16);
    return image;
}

struct SigningKey::Impl {
    std::unique_ptr<RsaKey> key;
};

SigningKey::SigningKey(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SigningKey::~SigningKey() = default;
SigningKey::SigningKey(SigningKey&&) noexcept = default;
SigningKey& SigningKey::operator=(SigningKey&&) noexcept = default;

Result<SigningKey> SigningKey::load(const std::filesystem::path& pemFile) {
    Result<std::unique_ptr<RsaKey>> key = loadRsaKey(pemFile);
    if (!key) return key.error();
    if ((*key)->modulusLe().size() != kModulusBytes) return Error{"the key must be RSA 3072: " + pathText(pemFile)};
    return SigningKey(std::make_unique<Impl>(Impl{std::move(*key)}));
}

static Bytes keyMaterial(const RsaKey& key) {
    Bytes nLe = key.modulusLe(), rrLe = montgomerySquare(nLe, 3072);
    // m' = -n^-1 mod 2^32, by Newton's iteration.
    std::uint32_t n0 = nLe[0] | (nLe[1] << 8) | (nLe[2] << 16) | (static_cast<std::uint32_t>(nLe[3]) << 24);
    std::uint32_t inverse = 1;
    for (int i = 0; i < 5; ++i) inverse *= 2 - n0 * inverse;
    std::uint32_t mPrime = 0u - inverse;

    Bytes material(776);
    std::copy(nLe.begin(), nLe.end(), material.begin());
    putLe(material, 384, key.exponent(), 4);
    std::copy(rrLe.begin(), rrLe.end(), material.begin() + 388);
    putLe(material, 772, mPrime, 4);
    return material;
}

firmware::Digest SigningKey::keyHash() const { return firmware::sha256(keyMaterial(*impl_->key)); }

Bytes SigningKey::signatureBlock(std::span<const std::uint8_t> image) const {
    Bytes block(kBlockSize, 0);
    block[0] = 0xE7;
    block[1] = 0x02;
    firmware::Digest digest = firmware::sha256(image);
    std::copy(digest.begin(), digest.end(), block.begin() + 4);
    Bytes material = keyMaterial(*impl_->key);
    std::copy(material.begin(), material.end(), block.begin() + 36);

    Bytes signature = impl_->key->signPss(digest);
    std::reverse_copy(signature.begin(), signature.end(), block.begin() + 812);
    fixBlockCrc(block);
    return block;
}

void fixBlockCrc(Bytes& block) { putLe(block, 1196, firmware::crc32(std::span(block).first(1196)), 4); }

Bytes signatureSector(const std::array<std::optional<Bytes>, 3>& slots, std::uint8_t fill) {
    Bytes sector(kSectorSize, fill);
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (slots[i])
            std::copy_n(slots[i]->begin(), std::min(kBlockSize, slots[i]->size()),
                        sector.begin() + static_cast<std::ptrdiff_t>(i * kBlockSize));
    return sector;
}

Bytes join(const Bytes& image, const Bytes& sector) {
    Bytes out(image);
    out.insert(out.end(), sector.begin(), sector.end());
    return out;
}

std::filesystem::path keyFile(const std::string& name) { return std::filesystem::path(KESTROV_TOOLS_KEYS_DIR) / name; }

}  // namespace kc::tools
