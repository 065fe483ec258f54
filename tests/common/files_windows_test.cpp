// What other programs on Windows do to a file the app keeps: hold it open,
// mark it read-only, or put a pipe or a device where a file should be.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/files_fixture.h"

namespace kc {
namespace {

namespace fs = std::filesystem;
using testing::entriesIn;
using testing::FilesTest;
using testing::writeText;

struct OwnedHandle {
    HANDLE value = INVALID_HANDLE_VALUE;
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE h) : value(h) {}
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() { close(); }
    void close() {
        if (value != INVALID_HANDLE_VALUE) (void)CloseHandle(value);
        value = INVALID_HANDLE_VALUE;
    }
};

// An editor or a backup tool that opened the file without letting others
// delete or rename it.
HANDLE holdOpen(const fs::path& path) {
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST_F(FilesTest, AFileAnotherProgramLocksKeepsItsContentUntilReleased) {
    OwnedHandle held;
    struct Case {
        const char* name;
        std::function<void()> lock;
        std::function<void()> release;
    };
    const std::vector<Case> cases = {
        {"held open", [&] { held.value = holdOpen(file); }, [&] { held.close(); }},
        {"read-only attribute", [&] { ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY)); },
         [&] { ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL)); }},
    };
    for (const Case& c : cases) {
        writeText(file, "old");
        c.lock();
        Status written = replaceFileContent(file, "new");
        EXPECT_FALSE(written) << c.name;
        EXPECT_EQ(readWholeFile(file).value(), "old") << c.name;
        EXPECT_EQ(entriesIn(file.parent_path()), 1) << c.name << ": the temporary file stayed";
        c.release();
        EXPECT_TRUE(replaceFileContent(file, "new")) << c.name;
        EXPECT_EQ(readWholeFile(file).value(), "new") << c.name;
    }
}

// The Windows forms of a FIFO and of /dev/null: neither may block a read or
// take the log's lines.
TEST(OpenRegularFile, RefusesAPipeAndADevice) {
    for (FileUse use : {FileUse::Read, FileUse::ReadFollowingLinks}) {
        // A pipe instance takes one client: each case gets its own.
        const std::wstring pipe = L"\\\\.\\pipe\\kestrov-test-" + std::to_wstring(std::random_device{}());
        OwnedHandle server{
            CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr)};
        ASSERT_NE(server.value, INVALID_HANDLE_VALUE);
        testing::expectOpens({{fs::path(pipe), use, std::string(kNotARegularFile)}});
    }
    testing::expectOpens({
        {"NUL", FileUse::ReadFollowingLinks, std::string(kNotARegularFile)},
        {"NUL", FileUse::AppendOwnPrivate, std::string(kNotARegularFile)},
    });
}

}  // namespace
}  // namespace kc
