/*
 * Builds firmware files signed with a development key, along with a trust that lists that key's
 * hash and not the other key's. Each key is loaded once, on first use, and then shared.
 */
#pragma once
// Signed test images and the trust that accepts them.
#include <fstream>

#include "firmware/firmware_check.h"
#include "image_builder.h"

namespace kc::firmware::testfiles {

inline const tools::SigningKey& devKey() {
    static tools::SigningKey key = tools::SigningKey::load(tools::keyFile("dev-signing-key.pem")).value();
    return key;
}
inline const tools::SigningKey& otherKey() {
    static tools::SigningKey key = tools::SigningKey::load(tools::keyFile("other-signing-key.pem")).value();
    return key;
}

inline FirmwareTrust trust() { return {{devKey().keyHash()}, "kestrov.example"}; }

// slot picks one of three places for the signature and must be 0 to 2. The sector follows the
// image, so the file is longer than imageSize.
inline tools::Bytes signedFile(const tools::ImageFields& fields = {}, std::size_t slot = 0) {
    tools::Bytes image = tools::buildImage(fields);
    std::array<std::optional<tools::Bytes>, 3> slots;
    slots[slot] = devKey().signatureBlock(image);
    return tools::join(image, tools::signatureSector(slots));
}

inline void writeFile(const std::filesystem::path& path, const tools::Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace kc::firmware::testfiles
