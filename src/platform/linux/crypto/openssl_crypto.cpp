/*
 * Hashes data with SHA-256 and checks RSA-PSS signatures through OpenSSL's EVP calls. A hash runs
 * from the constructor through update() to finish(), and peek() reads the digest so far along the
 * way; once a step fails, ok_ goes false and later calls do no more hashing. verifyRsaPss() takes
 * its numbers in little-endian order, builds a key from them with publicKey() and turns the
 * signature round before OpenSSL sees it.
 */
#include "common/crypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <vector>

namespace kc::crypto {

namespace {

// The free function is part of the type, so the deleter holds no state and each alias below frees
// with its own OpenSSL call.
template <auto Free>
struct Deleter {
    template <class T>
    void operator()(T* p) const {
        Free(p);
    }
};
using BigNum = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
using ParamBuilder = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM_free>>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using MdContext = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;

// Gives null when any OpenSSL step fails, which verifyRsaPss() treats as a failed check.
Key publicKey(std::span<const std::uint8_t> modulusLe, std::uint32_t exponent) {
    BigNum n(BN_lebin2bn(modulusLe.data(), static_cast<int>(modulusLe.size()), nullptr));
    BigNum e(BN_new());
    if (!n || !e || !BN_set_word(e.get(), exponent)) return nullptr;
    ParamBuilder builder(OSSL_PARAM_BLD_new());
    if (!builder || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
        !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get()))
        return nullptr;
    // The builder only refers to n and e; their values are copied here, so both must live until
    // this call.
    Params params(OSSL_PARAM_BLD_to_param(builder.get()));
    KeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) <= 0) return nullptr;
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) return nullptr;
    return Key(key);
}

}  // namespace

struct Sha256::State {
    MdContext context{EVP_MD_CTX_new()};
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    ok_ = state_->context && EVP_DigestInit_ex(state_->context.get(), EVP_sha256(), nullptr) == 1;
}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
    if (ok_ && EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size()) != 1) ok_ = false;
}

// Finalizing ends a context, so it is done on a copy and update() can go on afterwards. A failure
// gives an all-zero digest and leaves ok_ as it was.
Digest Sha256::peek() const {
    Digest out{};
    MdContext copy(EVP_MD_CTX_new());
    unsigned length = 0;
    if (!ok_ || !copy || EVP_MD_CTX_copy_ex(copy.get(), state_->context.get()) != 1 ||
        EVP_DigestFinal_ex(copy.get(), out.data(), &length) != 1)
        return Digest{};
    return out;
}

Digest Sha256::finish() {
    Digest out{};
    unsigned length = 0;
    if (!ok_ || EVP_DigestFinal_ex(state_->context.get(), out.data(), &length) != 1) ok_ = false;
    return out;
}

bool verifyRsaPss(std::span<const std::uint8_t> modulusLe, std::uint32_t exponent,
                  std::span<const std::uint8_t> signatureLe, const Digest& messageHash) {
    Key key = publicKey(modulusLe, exponent);
    if (!key) return false;
    // An RSA signature is as long as the modulus: a 2048-bit key takes exactly 256 bytes.
    if (EVP_PKEY_get_size(key.get()) != static_cast<int>(signatureLe.size())) return false;
    // OpenSSL reads the signature big-endian, so the bytes 01 02 03 go in as 03 02 01.
    std::vector<std::uint8_t> signature(signatureLe.rbegin(), signatureLe.rend());
    KeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!context || EVP_PKEY_verify_init(context.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PSS_PADDING) <= 0 ||
        EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(context.get(), EVP_sha256()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_pss_saltlen(context.get(), 32) <= 0)
        return false;
    // The result is 1 for a match, 0 for a mismatch and negative for an error; comparing with 1
    // keeps an error from passing as true.
    return EVP_PKEY_verify(context.get(), signature.data(), signature.size(), messageHash.data(), messageHash.size()) ==
           1;
}

}  // namespace kc::crypto
