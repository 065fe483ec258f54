#include <windows.h>
// after windows.h
#include <bcrypt.h>
#include <wincrypt.h>

#include <algorithm>
#include <optional>
#include <string>

#include "common/files.h"
#include "rsa_key.h"

namespace kc::tools {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Just enough DER to take a PKCS#8 RSA key apart.
class DerReader {
public:
    explicit DerReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // The content of the next element if it has `tag`.
    std::optional<std::span<const std::uint8_t>> next(std::uint8_t tag) {
        if (at_ + 2 > bytes_.size() || bytes_[at_] != tag) return std::nullopt;
        std::size_t length = bytes_[at_ + 1];
        at_ += 2;
        if (length & 0x80) {
            std::size_t count = length & 0x7F;
            if (count == 0 || count > 4 || at_ + count > bytes_.size()) return std::nullopt;
            length = 0;
            for (std::size_t i = 0; i < count; ++i) length = (length << 8) | bytes_[at_++];
        }
        if (at_ + length > bytes_.size()) return std::nullopt;
        auto content = bytes_.subspan(at_, length);
        at_ += length;
        return content;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// An unsigned big-endian number in exactly `size` bytes.
Bytes fit(std::span<const std::uint8_t> integer, std::size_t size) {
    while (!integer.empty() && integer.front() == 0) integer = integer.subspan(1);
    Bytes out(size, 0);
    if (integer.size() <= size)
        std::copy(integer.begin(), integer.end(), out.end() - static_cast<long>(integer.size()));
    return out;
}

std::optional<Bytes> derFromPem(const std::string& pem) {
    constexpr std::string_view begin = "-----BEGIN PRIVATE KEY-----", end = "-----END PRIVATE KEY-----";
    auto from = pem.find(begin), to = pem.find(end);
    if (from == std::string::npos || to == std::string::npos || to < from) return std::nullopt;
    std::string base64 = pem.substr(from + begin.size(), to - from - begin.size());
    DWORD size = 0;
    if (!CryptStringToBinaryA(base64.c_str(), static_cast<DWORD>(base64.size()), CRYPT_STRING_BASE64, nullptr, &size,
                              nullptr, nullptr))
        return std::nullopt;
    Bytes der(size);
    if (!CryptStringToBinaryA(base64.c_str(), static_cast<DWORD>(base64.size()), CRYPT_STRING_BASE64, der.data(), &size,
                              nullptr, nullptr))
        return std::nullopt;
    der.resize(size);
    return der;
}

// n, e, d, p, q, dp, dq, qinv of PKCS#8 { version, algorithm, OCTET STRING { RSAPrivateKey } }.
std::optional<std::vector<std::span<const std::uint8_t>>> rsaNumbers(std::span<const std::uint8_t> der) {
    DerReader outer(der);
    auto info = outer.next(0x30);
    if (!info) return std::nullopt;
    DerReader fields(*info);
    auto key = fields.next(0x02) && fields.next(0x30) ? fields.next(0x04) : std::nullopt;
    if (!key) return std::nullopt;
    DerReader rsa(*key);
    auto sequence = rsa.next(0x30);
    if (!sequence) return std::nullopt;
    DerReader numbers(*sequence);
    if (!numbers.next(0x02)) return std::nullopt;  // version
    std::vector<std::span<const std::uint8_t>> out;
    for (int i = 0; i < 8; ++i) {
        auto number = numbers.next(0x02);
        if (!number) return std::nullopt;
        out.push_back(*number);
    }
    return out;
}

class CngKey final : public RsaKey {
public:
    CngKey(BCRYPT_ALG_HANDLE algorithm, BCRYPT_KEY_HANDLE key, Bytes modulus, std::uint32_t exponent)
        : algorithm_(algorithm), key_(key), modulus_(std::move(modulus)), exponent_(exponent) {}
    ~CngKey() override {
        (void)BCryptDestroyKey(key_);  // nothing to report at close
        (void)BCryptCloseAlgorithmProvider(algorithm_, 0);
    }
    CngKey(const CngKey&) = delete;
    CngKey& operator=(const CngKey&) = delete;

    Bytes modulusLe() const override { return {modulus_.rbegin(), modulus_.rend()}; }
    std::uint32_t exponent() const override { return exponent_; }
    Bytes signPss(const crypto::Digest& digest) const override {
        BCRYPT_PSS_PADDING_INFO padding{BCRYPT_SHA256_ALGORITHM, 32};
        Bytes signature(modulus_.size());
        ULONG length = 0;
        if (BCryptSignHash(key_, &padding, const_cast<PUCHAR>(digest.data()), static_cast<ULONG>(digest.size()),
                           signature.data(), static_cast<ULONG>(signature.size()), &length, BCRYPT_PAD_PSS) < 0)
            return {};
        signature.resize(length);
        return signature;
    }

private:
    BCRYPT_ALG_HANDLE algorithm_;
    BCRYPT_KEY_HANDLE key_;
    Bytes modulus_;  // most significant byte first
    std::uint32_t exponent_;
};

}  // namespace

Result<std::unique_ptr<RsaKey>> loadRsaKey(const std::filesystem::path& pemFile) {
    Result<std::string> pem = readWholeFile(pemFile);
    if (!pem) return Error{"can't open " + pathText(pemFile)};
    std::optional<Bytes> der = derFromPem(*pem);
    auto numbers = der ? rsaNumbers(*der) : std::nullopt;
    if (!numbers) return Error{"no private key in " + pathText(pemFile)};
    const auto& v = *numbers;
    Bytes modulus = fit(v[0], v[0].size());
    modulus.erase(modulus.begin(), std::find_if(modulus.begin(), modulus.end(), [](auto b) { return b != 0; }));
    Bytes exponent = fit(v[1], v[1].size());
    exponent.erase(exponent.begin(), std::find_if(exponent.begin(), exponent.end(), [](auto b) { return b != 0; }));
    std::size_t half = (modulus.size() + 1) / 2;

    // BCRYPT_RSAFULLPRIVATE_BLOB: e, n, p, q, dp, dq, qinv, d.
    BCRYPT_RSAKEY_BLOB header{BCRYPT_RSAFULLPRIVATE_MAGIC,
                              static_cast<ULONG>(modulus.size() * 8),
                              static_cast<ULONG>(exponent.size()),
                              static_cast<ULONG>(modulus.size()),
                              static_cast<ULONG>(half),
                              static_cast<ULONG>(half)};
    Bytes blob(reinterpret_cast<const std::uint8_t*>(&header), reinterpret_cast<const std::uint8_t*>(&header + 1));
    for (const Bytes& part : {exponent, modulus, fit(v[3], half), fit(v[4], half), fit(v[5], half), fit(v[6], half),
                              fit(v[7], half), fit(v[2], modulus.size())})
        blob.insert(blob.end(), part.begin(), part.end());

    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_KEY_HANDLE key = nullptr;
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_RSA_ALGORITHM, nullptr, 0) < 0)
        return Error{"no RSA in this system"};
    if (BCryptImportKeyPair(algorithm, nullptr, BCRYPT_RSAFULLPRIVATE_BLOB, &key, blob.data(),
                            static_cast<ULONG>(blob.size()), 0) < 0) {
        (void)BCryptCloseAlgorithmProvider(algorithm, 0);
        return Error{"no private key in " + pathText(pemFile)};
    }
    std::uint32_t e = 0;
    for (std::uint8_t byte : exponent) e = (e << 8) | byte;
    return std::unique_ptr<RsaKey>(std::make_unique<CngKey>(algorithm, key, std::move(modulus), e));
}

}  // namespace kc::tools
