// Links and FIFOs named like a log, where the report reads its sections.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <vector>

#include "diagnostics/diagnostics_command.h"
#include "diagnostics/log_sections_fixture.h"

namespace kc::diagnostics {
namespace {

namespace fs = std::filesystem;
using testing::LogSectionsTest;

// The report goes to support: only what the app itself wrote may go in it,
// and nothing named like a log may block or exhaust the worker.
TEST_F(LogSectionsTest, ReadsOnlyRegularFilesNeverThroughALink) {
    fs::create_directories(folder);
    std::ofstream(dir / "id_ed25519") << "PRIVATE KEY";
    const std::string link = std::make_error_code(std::errc::too_many_symbolic_link_levels).message();
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"kestrov-companion_key.log", [&](const fs::path& p) { fs::create_symlink(dir / "id_ed25519", p); }, link},
        {"kestrov-companion_zero.log", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, link},
        {"kestrov-companion_dangling.log", [&](const fs::path& p) { fs::create_symlink(dir / "gone", p); }, link},
        {"kestrov-companion_fifo.log", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         "not a regular file"},
    };
    for (const Case& c : cases) {
        c.make(folder / c.name);
        auto sections = logSections(folder);
        ASSERT_TRUE(sections) << c.name;
        EXPECT_EQ(*sections, std::string("\n===== ") + c.name + " =====\n(can't read: " + c.reason + ")\n");
        fs::remove(folder / c.name);
    }
}

}  // namespace
}  // namespace kc::diagnostics
