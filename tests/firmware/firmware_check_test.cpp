/*
 * Checks which firmware files are accepted and which message each refusal gives. Tests build an
 * image, add a 4096-byte signature sector with up to three blocks, damage one thing, and pass the
 * bytes through a file or straight from memory. The expected messages fix the order of the steps:
 * a trusted key must exist, then the file must be readable and of an allowed size, then the image
 * must be a Kestrov one, then a block must be intact, come from a trusted key and match the image.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>

#include "firmware/firmware_check.h"
#include "firmware/firmware_files.h"
#include "firmware/text_field.h"
#include "image_builder.h"
#include "support/temp_dir.h"

namespace kc::firmware {
namespace {

using tools::Bytes;
using tools::SigningKey;

using testfiles::devKey;
using testfiles::otherKey;
using testfiles::signedFile;
using testfiles::trust;

// Puts the sector behind the image; a slot given as nullopt gets no signature block.
Bytes withSector(const Bytes& image, const std::array<std::optional<Bytes>, 3>& slots, std::uint8_t fill = 0xFF) {
    return tools::join(image, tools::signatureSector(slots, fill));
}

class FirmwareCheck : public ::testing::Test {
protected:
    // Calls that keep the default name share one path, so each replaces the file before it. Check
    // a file before writing the next.
    std::filesystem::path write(const Bytes& bytes, const std::string& name = "kestrov.bin") {
        auto path = dir / name;
        testfiles::writeFile(path, bytes);
        return path;
    }
    Result<FirmwareImage> check(const Bytes& bytes) { return checkFirmwareFile(write(bytes), trust()); }

    testing::TempDir dir;
};

TEST_F(FirmwareCheck, AcceptsASignedImageAndDescribesIt) {
    Bytes file = signedFile({.version = "1.2.3", .buildTime = "09:30:00", .buildDate = "Jan  5 2027"});
    auto result = check(file);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->version, "1.2.3");
    // The date comes first although the fields are stored apart, and the two spaces inside "Jan
    // 5" stay: only the ends of a field are trimmed.
    EXPECT_EQ(result->built, "Jan  5 2027 09:30:00");
    EXPECT_EQ(result->bytes, file);
    EXPECT_EQ(result->sha256, toHex(sha256(file)));
    // The whole-file hash covers the sector, so it is not the signed digest.
    EXPECT_NE(result->sha256, toHex(sha256(std::span(file).first(file.size() - 4096))));

    // Both entry points must agree on the same bytes, whole-file hash included.
    auto inMemory = checkFirmwareBytes(file, trust());
    ASSERT_TRUE(inMemory);
    EXPECT_EQ(inMemory->sha256, result->sha256);
}

// The file is a function, so its bytes are built only when the case runs.
struct RefusalCase {
    std::string name;
    std::function<Bytes()> file;
    std::string message;
};

std::string notKestrov() { return notAKestrovFirmwareMessage(); }

std::vector<RefusalCase> refusalCases() {
    // Cuts a good image down to its first bytes. 288 are enough to recognise the project, so that
    // case gets as far as the missing signature; 287 are one too few.
    auto header = [](std::size_t size) {
        Bytes b = tools::buildImage({});
        b.resize(size);
        return b;
    };
    // Flips one bit in a copy of the block. With the CRC left stale the block no longer counts as
    // one; with the CRC redone it looks intact, and the damage is found by a later step.
    auto corruptBlock = [](Bytes block, std::size_t at, bool fixCrc) {
        block[at] ^= 0x01;
        if (fixCrc) tools::fixBlockCrc(block);
        return block;
    };
    return {
        {"empty", [] { return Bytes{}; }, notKestrov()},
        {"287 bytes", [=] { return header(287); }, notKestrov()},
        {"288 bytes, good header", [=] { return header(288); }, unsignedMessage(trust())},
        {"wrong image magic", [] { return signedFile({.magic = 0xE8}); }, notKestrov()},
        {"another chip", [] { return signedFile({.chip = 5}); }, notKestrov()},
        {"wrong descriptor magic", [] { return signedFile({.descriptorMagic = 0xABCD5433}); }, notKestrov()},
        {"another project", [] { return signedFile({.project = "Falcon"}); }, notKestrov()},
        {"project in lower case", [] { return signedFile({.project = "kestrov"}); }, notKestrov()},
        {"project of 32 bytes", [] { return signedFile({.project = "KestrovKestrovKestrovKestrovKest"}); },
         notKestrov()},
        {"one byte past a sector",
         [] {
             // A signed file is 8192 bytes, two sectors; at 8193 the length is no longer a whole
             // number of sectors, so no signature is found.
             Bytes f = signedFile();
             f.push_back(0);
             return f;
         },
         unsignedMessage(trust())},
        {"only a sector", [] { return tools::join(tools::buildImage({}), {}); }, unsignedMessage(trust())},
        {"empty slots", [] { return withSector(tools::buildImage({}), {}); }, unsignedMessage(trust())},
        {"random sector",
         [] {
             // The fixed seed gives the same bytes on each run, so a failure can be repeated.
             Bytes sector(4096);
             std::mt19937 random(7);
             for (auto& b : sector) b = static_cast<std::uint8_t>(random());
             return tools::join(tools::buildImage({}), sector);
         },
         unsignedMessage(trust())},
        {"every block with a bad CRC",
         [=] {
             // All three slots are filled, but no CRC holds. The answer is therefore "unsigned",
             // not "damaged", even though the maker's key is in each block.
             Bytes image = tools::buildImage({});
             Bytes block = corruptBlock(devKey().signatureBlock(image), 900, false);
             return withSector(image, {block, block, block});
         },
         unsignedMessage(trust())},
        {"signed with another key",
         [] {
             // The block is intact and fits the image; only its key isn't trusted, which has a
             // message of its own.
             Bytes image = tools::buildImage({});
             return withSector(image, {otherKey().signatureBlock(image), std::nullopt, std::nullopt});
         },
         wrongKeyMessage(trust())},
        {"another key, then a maker block with a wrong digest",
         [=] {
             // Byte 4 is the first byte of the digest in the block. The trusted key in the second
             // slot outweighs the foreign one before it, so the message speaks of damage and not
             // of a wrong key.
             Bytes image = tools::buildImage({});
             Bytes maker = corruptBlock(devKey().signatureBlock(image), 4, true);
             return withSector(image, {otherKey().signatureBlock(image), maker, std::nullopt});
         },
         damagedMessage()},
        {"maker block with a bad signature",
         [=] {
             // Byte 1000 lies in the signature, and the digest before it still matches. Here the
             // foreign block comes last, and the answer stays the same.
             Bytes image = tools::buildImage({});
             return withSector(image, {corruptBlock(devKey().signatureBlock(image), 1000, true), std::nullopt,
                                       otherKey().signatureBlock(image)});
         },
         damagedMessage()},
        {"image changed after signing",
         [] {
             // Byte 2000 is in the image and not in the sector, so the block stays intact but its
             // digest no longer matches.
             Bytes file = signedFile();
             file[2000] ^= 0xFF;
             return file;
         },
         damagedMessage()},
    };
}

TEST_F(FirmwareCheck, RefusesWithTheMessageForTheFirstFailingStep) {
    for (const RefusalCase& c : refusalCases()) {
        auto result = check(c.file());
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().message, c.message) << c.name;
    }
}

TEST_F(FirmwareCheck, OneMakerBlockDecidesWhateverTheOtherSlotsHold) {
    Bytes image = tools::buildImage({});
    // Filling the sector with 0x00 in place of 0xFF shows that empty slots are passed over
    // whatever they hold, and that the search goes on to the last slot.
    Bytes inSlot2 = withSector(image, {std::nullopt, std::nullopt, devKey().signatureBlock(image)}, 0x00);
    EXPECT_TRUE(check(inSlot2));
    Bytes afterForeign =
        withSector(image, {otherKey().signatureBlock(image), devKey().signatureBlock(image), std::nullopt});
    EXPECT_TRUE(check(afterForeign));
}

TEST_F(FirmwareCheck, AKeyTheLibraryRefusesIsSkipped) {
    Bytes image = tools::buildImage({});
    Bytes block = devKey().signatureBlock(image);
    // Zeroes bytes 36 to 419. This must come before the CRC and the key hash are worked out, or
    // the block would be dropped early and the library would never see the key.
    std::fill(block.begin() + 36, block.begin() + 36 + 384, 0);  // modulus 0
    tools::fixBlockCrc(block);
    // The key hash covers bytes 36 to 811 of the block, 776 in all. Trusting the hash of this
    // broken key carries the block past the trust test, to the point where the library refuses it.
    FirmwareTrust trustsZeroKey{{sha256(std::span(block).subspan(36, 776))}, "kestrov.example"};
    auto result = checkFirmwareFile(write(withSector(image, {block, std::nullopt, std::nullopt})), trustsZeroKey);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, damagedMessage());
}

TEST_F(FirmwareCheck, SizeGateLetsExactly8MiBThroughAndRefusesOneByteMoreUnread) {
    // The limit counts the sector too: 8388608 - 4096 = 8384512 bytes are left for the image.
    Bytes exact = signedFile({.imageSize = kMaxFirmwareSize - 4096});
    ASSERT_EQ(exact.size(), kMaxFirmwareSize);
    EXPECT_TRUE(check(exact));

    // A sparse file that is never read: only its size is asked.
    auto tooBig = dir / "big.bin";
    std::ofstream(tooBig).close();
    std::filesystem::resize_file(tooBig, kMaxFirmwareSize + 1);
    auto result = checkFirmwareFile(tooBig, trust());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, notKestrov());
}

TEST_F(FirmwareCheck, UnreadableFilesGiveTheSystemsReason) {
    auto missing = checkFirmwareFile(dir / "none.bin", trust());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "Couldn't read the file: No such file or directory");

    // On Linux a folder can be opened for reading and fails only at the read, so this takes
    // another path than the missing file.
    auto folder = checkFirmwareFile(dir.path(), trust());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message, "Couldn't read the file: Is a directory");
}

TEST_F(FirmwareCheck, TextFieldsAreDecodedLossilyAndTrimmed) {
    struct Case {
        tools::ImageFields fields;
        std::string version, built;
    };
    // Literals are split after "\xFF" because a hex escape would swallow the digits that follow.
    // The rows also show that a no-break space (C2 A0) is trimmed, that the project name is
    // trimmed before it is compared, and that an empty date leaves no space before the time.
    const Case cases[] = {
        {{.version = "\xFF"
                     "0.10"},
         "\xEF\xBF\xBD"
         "0.10",
         "Dec 14 2026 12:00:00"},
        {{.version = " \t0.11\xC2\xA0", .project = "  Kestrov \n"}, "0.11", "Dec 14 2026 12:00:00"},
        {{.version = "0.12", .buildTime = "08:00", .buildDate = ""}, "0.12", "08:00"},
        {{.version = "", .buildTime = "", .buildDate = ""}, "", ""},
    };
    for (const Case& c : cases) {
        auto result = check(signedFile(c.fields));
        ASSERT_TRUE(result) << c.version;
        EXPECT_EQ(result->version, c.version);
        EXPECT_EQ(result->built, c.built);
    }
}

// The development key's private half ships with the sources: only the
// simulated Kestrov takes what it signs.
TEST_F(FirmwareCheck, TheDevelopmentKeyIsTrustedOnlyWithTheSimulatedKestrov) {
    auto path = write(signedFile({.version = "0.12"}));
    auto simulated = checkFirmwareFile(path, builtInTrust(Peer::Simulated));
    ASSERT_TRUE(simulated) << simulated.error().message;
    EXPECT_EQ(simulated->version, "0.12");

    const FirmwareTrust device = builtInTrust(Peer::Device);
    // Asks the trust list directly, so the test holds for builds with or without a configured
    // maker key.
    EXPECT_FALSE(device.trusts(devKey().keyHash()));
    auto refused = checkFirmwareFile(path, device);
    ASSERT_FALSE(refused);
    // This build names no maker key unless it was configured with one.
    EXPECT_EQ(refused.error().message, device.keyHashes.empty() ? noTrustedKeyMessage() : wrongKeyMessage(device));
}

// A build without the maker's key hash refuses every file before reading it,
// in the user's words.
TEST_F(FirmwareCheck, ABuildWithoutTheMakersKeyRefusesEveryImage) {
    const FirmwareTrust none{{}, "kestrov.example"};
    EXPECT_EQ(noTrustedKeyMessage(), "This build of Kestrov Companion can't install firmware.");
    // One signed and one unsigned image get the same answer, so the signature plays no part in it.
    for (const Bytes& file : {signedFile(), tools::buildImage({})}) {
        auto fromFile = checkFirmwareFile(write(file), none);
        ASSERT_FALSE(fromFile);
        EXPECT_EQ(fromFile.error().message, noTrustedKeyMessage());
        auto inMemory = checkFirmwareBytes(file, none);
        ASSERT_FALSE(inMemory);
        EXPECT_EQ(inMemory.error().message, noTrustedKeyMessage());
    }
    // Even a missing file gets the key message: had the file been opened first, this would be
    // "Couldn't read the file".
    auto missing = checkFirmwareFile(dir / "none.bin", none);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, noTrustedKeyMessage());
}

// With the maker's key and the development key both trusted, each one's
// images pass; another key's still fail.
TEST_F(FirmwareCheck, EveryTrustedKeyIsAccepted) {
    // otherKey stands for the maker here, while in the tests above it is the foreign key.
    const FirmwareTrust both{{otherKey().keyHash(), devKey().keyHash()}, "kestrov.example"};
    EXPECT_TRUE(checkFirmwareFile(write(signedFile()), both));
    Bytes image = tools::buildImage({});
    EXPECT_TRUE(checkFirmwareFile(
        write(withSector(image, {otherKey().signatureBlock(image), std::nullopt, std::nullopt})), both));
    const FirmwareTrust makerOnly{{otherKey().keyHash()}, "kestrov.example"};
    auto refused = checkFirmwareFile(write(signedFile()), makerOnly);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, wrongKeyMessage(makerOnly));
}

TEST(TextField, ReplacesEachMaximalInvalidSequenceOnce) {
    struct Case {
        std::string in, out;
    };
    const std::string r = "\xEF\xBF\xBD";
    // Each lead byte limits what may follow. E0 needs A0 to BF next, so E0 80 gives two marks; E2
    // 82 is a correct start cut short, so it gives one. ED allows up to 9F and F4 up to 8F, so
    // every byte in those rows is replaced alone. The last row needs its length of 7, or the
    // string would end at the zero byte being tested.
    const Case cases[] = {
        {"ok", "ok"},
        {"a\x80"
         "b",
         "a" + r + "b"},
        {"\xE0\x80", r + r},          // overlong lead: lead and trail each replaced
        {"\xE2\x82", r},              // cut short: one replacement
        {"\xED\xA0\x80", r + r + r},  // surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},
        {std::string("v1\0junk", 7), "v1"},
    };
    for (const Case& c : cases) {
        Bytes bytes(c.in.begin(), c.in.end());
        EXPECT_EQ(readTextField(bytes), c.out) << c.in;
    }
}

}  // namespace
}  // namespace kc::firmware
