#include "image_builder.h"

#include "common/files.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstdio>

namespace kc::tools {

namespace {

constexpr std::size_t kModulusBytes = 384;

void putLe(Bytes& out, std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void putText(Bytes& out, std::size_t at, const std::string& text, std::size_t width) {
    std::copy_n(text.begin(), std::min(text.size(), width), out.begin() + static_cast<std::ptrdiff_t>(at));
}

struct BnDeleter {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
struct CtxDeleter {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using BigNum = std::unique_ptr<BIGNUM, BnDeleter>;

Bytes toLe(const BIGNUM* value) {
    Bytes out(kModulusBytes);
    BN_bn2lebinpad(value, out.data(), static_cast<int>(out.size()));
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
    EVP_PKEY* key = nullptr;
    ~Impl() { EVP_PKEY_free(key); }
};

SigningKey::SigningKey(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SigningKey::~SigningKey() = default;
SigningKey::SigningKey(SigningKey&&) noexcept = default;
SigningKey& SigningKey::operator=(SigningKey&&) noexcept = default;

Result<SigningKey> SigningKey::load(const std::filesystem::path& pemFile) {
    std::FILE* file = openFile(pemFile, "r");
    if (!file) return Error{"can't open " + pathText(pemFile)};
    auto impl = std::make_unique<Impl>();
    impl->key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
    (void)std::fclose(file);  // only read
    if (!impl->key) return Error{"no private key in " + pathText(pemFile)};
    if (EVP_PKEY_get_bits(impl->key) != 3072) return Error{"the key must be RSA 3072: " + pathText(pemFile)};
    return SigningKey(std::move(impl));
}

static Bytes keyMaterial(EVP_PKEY* key) {
    BIGNUM* nRaw = nullptr;
    BIGNUM* eRaw = nullptr;
    EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &nRaw);
    EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &eRaw);
    BigNum n(nRaw), e(eRaw);
    std::unique_ptr<BN_CTX, CtxDeleter> ctx(BN_CTX_new());

    // rr = (2^3072)^2 mod n, and m' = -n^-1 mod 2^32: the Montgomery values a
    // device's verifier expects next to the key.
    BigNum rr(BN_new());
    BN_one(rr.get());
    BN_lshift(rr.get(), rr.get(), 2 * 3072);
    BN_mod(rr.get(), rr.get(), n.get(), ctx.get());
    Bytes nLe = toLe(n.get()), rrLe = toLe(rr.get());
    std::uint32_t n0 = nLe[0] | (nLe[1] << 8) | (nLe[2] << 16) | (static_cast<std::uint32_t>(nLe[3]) << 24);
    std::uint32_t inverse = 1;
    for (int i = 0; i < 5; ++i) inverse *= 2 - n0 * inverse;
    std::uint32_t mPrime = 0u - inverse;

    Bytes material(776);
    std::copy(nLe.begin(), nLe.end(), material.begin());
    putLe(material, 384, BN_get_word(e.get()), 4);
    std::copy(rrLe.begin(), rrLe.end(), material.begin() + 388);
    putLe(material, 772, mPrime, 4);
    return material;
}

firmware::Digest SigningKey::keyHash() const { return firmware::sha256(keyMaterial(impl_->key)); }

Bytes SigningKey::signatureBlock(std::span<const std::uint8_t> image) const {
    Bytes block(kBlockSize, 0);
    block[0] = 0xE7;
    block[1] = 0x02;
    firmware::Digest digest = firmware::sha256(image);
    std::copy(digest.begin(), digest.end(), block.begin() + 4);
    Bytes material = keyMaterial(impl_->key);
    std::copy(material.begin(), material.end(), block.begin() + 36);

    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, impl_->key, nullptr);
    Bytes signature(kModulusBytes);
    std::size_t length = signature.size();
    EVP_PKEY_sign_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PSS_PADDING);
    EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256());
    EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256());
    EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, 32);
    EVP_PKEY_sign(ctx, signature.data(), &length, digest.data(), digest.size());
    EVP_PKEY_CTX_free(ctx);
    std::reverse_copy(signature.begin(), signature.begin() + static_cast<std::ptrdiff_t>(length), block.begin() + 812);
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
