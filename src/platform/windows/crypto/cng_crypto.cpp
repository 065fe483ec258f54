// Windows' own CNG, so the Windows program carries no crypto library; the
// verdicts match the OpenSSL build's.
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>
#include <vector>

#include "common/crypto.h"

namespace kc::crypto {

namespace {

// NTSTATUS is signed: errors and warnings are negative, success and informational codes are not.
bool succeeded(NTSTATUS status) { return status >= 0; }

struct Algorithm {
    BCRYPT_ALG_HANDLE handle = nullptr;
    // A failed open leaves the handle null, which the destructor and the users of this type test
    // for.
    Algorithm(const wchar_t* name, ULONG flags) {
        if (!succeeded(BCryptOpenAlgorithmProvider(&handle, name, nullptr, flags))) handle = nullptr;
    }
    ~Algorithm() {
        if (handle) (void)BCryptCloseAlgorithmProvider(handle, 0);  // nothing to report at close
    }
    // A copy would close the same provider twice.
    Algorithm(const Algorithm&) = delete;
    Algorithm& operator=(const Algorithm&) = delete;
};

// One provider for the process: opening one per hash costs more than hashing a block.
const Algorithm& sha256Provider() {
    // Initialised once even when threads race here. A failed open is kept as well, so each later
    // Sha256 then starts with ok_ false. The flag lets a hash object take a new message after it
    // has been finished.
    static const Algorithm provider(BCRYPT_SHA256_ALGORITHM, BCRYPT_HASH_REUSABLE_FLAG);
    return provider;
}

struct HashHandle {
    BCRYPT_HASH_HANDLE handle = nullptr;
    ~HashHandle() {
        if (handle) (void)BCryptDestroyHash(handle);  // nothing to report at close
    }
};

struct KeyHandle {
    BCRYPT_KEY_HANDLE handle = nullptr;
    ~KeyHandle() {
        if (handle) (void)BCryptDestroyKey(handle);  // nothing to report at close
    }
};

}  // namespace

struct Sha256::State {
    HashHandle hash;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    BCRYPT_ALG_HANDLE provider = sha256Provider().handle;
    // The null buffer makes CNG allocate the hash object itself; the null secret makes it a plain
    // hash, not a keyed one.
    ok_ = provider && succeeded(BCryptCreateHash(provider, &state_->hash.handle, nullptr, 0, nullptr, 0, 0));
}
// Defaulted here because unique_ptr needs the complete State to delete it.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
    // CNG takes at most a ULONG per call.
    std::size_t at = 0;
    while (ok_ && at < bytes.size()) {
        // Pieces of at most 1 GiB fit a ULONG: 2.5 GiB goes in as 1, 1 and 0.5. After a failure
        // ok_ stays false, so the loop ends and later calls add nothing.
        auto chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - at, 1u << 30));
        if (!succeeded(BCryptHashData(state_->hash.handle, const_cast<PUCHAR>(bytes.data() + at), chunk, 0)))
            ok_ = false;
        at += chunk;
    }
}

// Finishing ends a hash, so this finishes a duplicate and the running one can still take more
// bytes. A failure gives an all-zero digest.
Digest Sha256::peek() const {
    Digest out{};
    HashHandle copy;
    if (!ok_ || !succeeded(BCryptDuplicateHash(state_->hash.handle, &copy.handle, nullptr, 0, 0)) ||
        !succeeded(BCryptFinishHash(copy.handle, out.data(), static_cast<ULONG>(out.size()), 0)))
        return Digest{};
    return out;
}

Digest Sha256::finish() {
    Digest out{};
    if (!ok_ || !succeeded(BCryptFinishHash(state_->hash.handle, out.data(), static_cast<ULONG>(out.size()), 0)))
        ok_ = false;
    return out;
}

bool verifyRsaPss(std::span<const std::uint8_t> modulusLe, std::uint32_t exponent,
                  std::span<const std::uint8_t> signatureLe, const Digest& messageHash) {
    // CNG wants big-endian numbers without leading zeros.
    std::vector<std::uint8_t> modulus(modulusLe.rbegin(), modulusLe.rend());
    // Reversed first, so the little-endian padding is now in front: 01 02 00 became 00 02 01 and
    // is cut to 02 01.
    modulus.erase(modulus.begin(), std::find_if(modulus.begin(), modulus.end(), [](auto b) { return b != 0; }));
    std::vector<std::uint8_t> exponentBytes;
    // Takes the low byte first and inserts each next one in front: 65537 gives 01 00 01. Zero
    // gives no bytes and is refused below.
    for (std::uint32_t e = exponent; e != 0; e >>= 8) exponentBytes.insert(exponentBytes.begin(), e & 0xFF);
    // The signature must be as long as the stripped modulus; its own leading zeros count and stay.
    if (modulus.empty() || exponentBytes.empty() || signatureLe.size() != modulus.size()) return false;

    // CNG reads the blob as header, exponent, modulus, without gaps.
    std::vector<std::uint8_t> blob(sizeof(BCRYPT_RSAKEY_BLOB) + exponentBytes.size() + modulus.size());
    BCRYPT_RSAKEY_BLOB header{};
    header.Magic = BCRYPT_RSAPUBLIC_MAGIC;
    header.BitLength = static_cast<ULONG>(modulus.size() * 8);
    header.cbPublicExp = static_cast<ULONG>(exponentBytes.size());
    header.cbModulus = static_cast<ULONG>(modulus.size());
    std::copy_n(reinterpret_cast<const std::uint8_t*>(&header), sizeof header, blob.begin());
    std::copy(exponentBytes.begin(), exponentBytes.end(), blob.begin() + sizeof header);
    std::copy(modulus.begin(), modulus.end(),
              blob.begin() + static_cast<std::ptrdiff_t>(sizeof header + exponentBytes.size()));

    // Declared before the key, so the key is destroyed before its provider closes.
    Algorithm rsa(BCRYPT_RSA_ALGORITHM, 0);
    KeyHandle key;
    if (!rsa.handle || !succeeded(BCryptImportKeyPair(rsa.handle, nullptr, BCRYPT_RSAPUBLIC_BLOB, &key.handle,
                                                      blob.data(), static_cast<ULONG>(blob.size()), 0)))
        return false;
    std::vector<std::uint8_t> signature(signatureLe.rbegin(), signatureLe.rend());
    // The salt length is fixed at 32 bytes, so a signature made with another length fails. The
    // message hash is used as given and must already be SHA-256.
    BCRYPT_PSS_PADDING_INFO padding{BCRYPT_SHA256_ALGORITHM, 32};
    return succeeded(BCryptVerifySignature(key.handle, &padding, const_cast<PUCHAR>(messageHash.data()),
                                           static_cast<ULONG>(messageHash.size()), signature.data(),
                                           static_cast<ULONG>(signature.size()), BCRYPT_PAD_PSS));
}

}  // namespace kc::crypto
