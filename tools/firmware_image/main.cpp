// kestrov-firmware-image: writes a test firmware image, signed into any
// slot with any key.
//   kestrov-firmware-image --out FILE [--version V] [--project P] [--date D]
//       [--time T] [--image-size BYTES] [--sign SLOT=KEY.pem]...
//   kestrov-firmware-image --key-hash KEY.pem
// Without --sign, slot 0 is signed with the development key.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "image_builder.h"

using namespace kc::tools;

namespace {

int usage() {
    std::cerr << "usage: kestrov-firmware-image --out FILE [--version V] [--project P] [--date D] [--time T]\n"
                 "           [--image-size BYTES] [--sign SLOT=KEY.pem]... [--unsigned]\n"
                 "       kestrov-firmware-image --key-hash KEY.pem\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    ImageFields fields;
    std::string out;
    std::array<std::string, 3> keys;
    bool anySign = false, unsignedImage = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--out")
            out = next();
        else if (arg == "--version")
            fields.version = next();
        else if (arg == "--project")
            fields.project = next();
        else if (arg == "--date")
            fields.buildDate = next();
        else if (arg == "--time")
            fields.buildTime = next();
        else if (arg == "--image-size")
            fields.imageSize = std::stoul(next());
        else if (arg == "--unsigned")
            unsignedImage = true;
        else if (arg == "--sign") {
            std::string slotAndKey = next();
            auto eq = slotAndKey.find('=');
            if (eq != 1 || slotAndKey[0] < '0' || slotAndKey[0] > '2') return usage();
            keys[static_cast<std::size_t>(slotAndKey[0] - '0')] = slotAndKey.substr(2);
            anySign = true;
        } else if (arg == "--key-hash") {
            auto key = SigningKey::load(next());
            if (!key) return std::cerr << key.error().message << "\n", 1;
            std::cout << kc::firmware::toHex(key->keyHash()) << "\n";
            return 0;
        } else {
            return usage();
        }
    }
    if (out.empty()) return usage();
    if (!anySign && !unsignedImage) keys[0] = keyFile("dev-signing-key.pem").string();

    Bytes image = buildImage(fields);
    std::array<std::optional<Bytes>, 3> slots;
    for (std::size_t slot = 0; slot < keys.size(); ++slot) {
        if (keys[slot].empty() || unsignedImage) continue;
        auto key = SigningKey::load(keys[slot]);
        if (!key) return std::cerr << key.error().message << "\n", 1;
        slots[slot] = key->signatureBlock(image);
    }
    Bytes file = join(image, signatureSector(slots));
    std::ofstream stream(out, std::ios::binary);
    stream.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!stream) return std::cerr << "can't write " << out << "\n", 1;
    std::cout << out << ": " << file.size() << " bytes\n";
    return 0;
}
