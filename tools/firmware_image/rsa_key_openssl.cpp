/*
 * Reads a private key from a PEM file and exposes it through the RsaKey interface, with OpenSSL's
 * EVP layer doing the work. loadRsaKey opens and parses the file, then hands the parsed key to an
 * OpenSslKey, which keeps it for its lifetime. The accessors and the signer all query that one
 * handle and leave it unchanged.
 */
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>

#include "common/files.h"
#include "rsa_key.h"

namespace kc::tools {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BnFree {
    void operator()(BIGNUM* number) const { BN_free(number); }
};
struct ContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};

class OpenSslKey final : public RsaKey {
public:
    // Takes ownership of the key, so the caller must not free it.
    explicit OpenSslKey(EVP_PKEY* key) : key_(key) {}

    std::vector<std::uint8_t> modulusLe() const override {
        // Starting from null makes OpenSSL allocate the number, which is why it is ours to free.
        BIGNUM* raw = nullptr;
        EVP_PKEY_get_bn_param(key_.get(), OSSL_PKEY_PARAM_RSA_N, &raw);
        std::unique_ptr<BIGNUM, BnFree> n(raw);
        // BN_num_bytes counts no leading zeros, so a 2048-bit modulus gives exactly 256 bytes,
        // least significant first.
        std::vector<std::uint8_t> out(static_cast<std::size_t>(BN_num_bytes(n.get())));
        BN_bn2lebinpad(n.get(), out.data(), static_cast<int>(out.size()));
        return out;
    }

    std::uint32_t exponent() const override {
        BIGNUM* raw = nullptr;
        EVP_PKEY_get_bn_param(key_.get(), OSSL_PKEY_PARAM_RSA_E, &raw);
        std::unique_ptr<BIGNUM, BnFree> e(raw);
        return static_cast<std::uint32_t>(BN_get_word(e.get()));
    }

    // Signs the digest as given, without hashing it again, so it must already be a SHA-256 result.
    std::vector<std::uint8_t> signPss(const crypto::Digest& digest) const override {
        std::unique_ptr<EVP_PKEY_CTX, ContextFree> context(EVP_PKEY_CTX_new_from_pkey(nullptr, key_.get(), nullptr));
        std::vector<std::uint8_t> signature(static_cast<std::size_t>(EVP_PKEY_get_size(key_.get())));
        std::size_t length = signature.size();
        // Init has to precede the settings below, and PSS padding has to be chosen before the MGF1
        // digest and salt length, which depend on it.
        EVP_PKEY_sign_init(context.get());
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PSS_PADDING);
        EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256());
        EVP_PKEY_CTX_set_rsa_mgf1_md(context.get(), EVP_sha256());
        // 32 bytes equals the SHA-256 output size; a verifier that expects a fixed salt length
        // must use the same.
        EVP_PKEY_CTX_set_rsa_pss_saltlen(context.get(), 32);
        // length goes in as the buffer's capacity and comes back as the bytes written.
        EVP_PKEY_sign(context.get(), signature.data(), &length, digest.data(), digest.size());
        signature.resize(length);
        return signature;
    }

private:
    std::unique_ptr<EVP_PKEY, KeyFree> key_;
};

}  // namespace

Result<std::unique_ptr<RsaKey>> loadRsaKey(const std::filesystem::path& pemFile) {
    std::FILE* file = openFile(pemFile, "r");
    if (!file) return Error{"can't open " + pathText(pemFile)};
    // With no callback given, an encrypted PEM makes OpenSSL ask for the passphrase on the
    // terminal.
    EVP_PKEY* key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
    (void)std::fclose(file);  // only read
    if (!key) return Error{"no private key in " + pathText(pemFile)};
    return std::unique_ptr<RsaKey>(std::make_unique<OpenSslKey>(key));
}

}  // namespace kc::tools
