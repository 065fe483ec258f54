// The file check of an 8 MiB signed image against one SHA-256 pass over the
// same bytes in memory: the check should cost little beyond the hash.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "firmware/firmware_check.h"
#include "image_builder.h"

namespace {

// What both benchmarks share: the file to check, the same bytes in memory, and the trust that goes
// with the signing key.
struct SignedImage {
    std::filesystem::path path;
    kc::tools::Bytes bytes;
    kc::firmware::FirmwareTrust trust;
};

// Builds, signs and writes the image on the first call and returns the same one afterwards. The
// benchmarks call it ahead of their loops, so none of this work is timed.
const SignedImage& eightMiB() {
    static SignedImage image = [] {
        auto key = kc::tools::SigningKey::load(kc::tools::keyFile("dev-signing-key.pem")).value();
        kc::tools::ImageFields fields;
        // Leaves room for the signature sector joined on below, so that the whole file does not
        // exceed kMaxFirmwareSize.
        fields.imageSize = kc::firmware::kMaxFirmwareSize - kc::tools::kSectorSize;
        kc::tools::Bytes body = kc::tools::buildImage(fields);
        SignedImage out;
        // The signature is made over the body alone and fills the first of three places; the other
        // two stay empty.
        out.bytes =
            kc::tools::join(body, kc::tools::signatureSector({key.signatureBlock(body), std::nullopt, std::nullopt}));
        out.path = std::filesystem::temp_directory_path() / "kestrov-bench-8mib.bin";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a check opens it.
        std::ofstream(out.path, std::ios::binary)
            .write(reinterpret_cast<const char*>(out.bytes.data()), static_cast<std::streamsize>(out.bytes.size()));
        // Lists the hash of the key that signed the body just above.
        out.trust = {{key.keyHash()}, "kestrov.example"};
        return out;
    }();
    return image;
}

void BM_FirmwareCheck8MiB(benchmark::State& state) {
    const SignedImage& image = eightMiB();
    for (auto _ : state) {
        auto result = kc::firmware::checkFirmwareFile(image.path, image.trust);
        if (!result) state.SkipWithError(result.error().message.c_str());
        benchmark::DoNotOptimize(result);
    }
    // Iterations times image size gives bytes per second, the figure to hold against the plain
    // hash below.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.bytes.size()));
}
// Rates use wall-clock time, so time spent waiting on the file counts too.
BENCHMARK(BM_FirmwareCheck8MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sha256InMemory8MiB(benchmark::State& state) {
    const SignedImage& image = eightMiB();
    for (auto _ : state) benchmark::DoNotOptimize(kc::firmware::sha256(image.bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.bytes.size()));
}
BENCHMARK(BM_Sha256InMemory8MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
