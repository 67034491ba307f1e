// State files under faults a user's machine can have: a crash during a save, a very large file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/Classes.h"
#include "base/Files.h"
#include "support/ScratchFolder.h"

namespace {

class FaultFolder : public ::testing::Test {
protected:
    testsupport::ScratchFolder scratch_;
};

}  // namespace

// A process killed at any moment of a save leaves the old content or the new one, never a mix
// or a truncated file, and no new file of its own for good.
TEST_F(FaultFolder, KilledDuringASaveLeavesAWholeFile) {
    const std::string path = scratch_.Path("mode2.dat");
    const std::string oldContent(3 << 20, 'o');
    const std::string newContent(5 << 20, 'n');
    base::ReplaceFile(path, oldContent);
    for (int round = 0; round < 12; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;) {
                base::ReplaceFile(path, newContent);
                base::ReplaceFile(path, oldContent);
            }
        }
        ::usleep(static_cast<useconds_t>(3000 + round * 4000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        const std::string now = testsupport::ReadBytes(path);
        EXPECT_TRUE(now == oldContent || now == newContent)
            << "round " << round << ": " << now.size() << " bytes";
    }
    // What the killed saves left behind goes with the next save of the file.
    base::ReplaceFile(path, newContent);
    EXPECT_EQ(scratch_.Entries(), std::vector<std::string>{"mode2.dat"});
}

TEST_F(FaultFolder, AStateFileOverAHundredMebibytesIsReadAndWrittenWhole) {
    const std::string path = scratch_.Path("cb2.dat");
    std::string content;
    content.reserve(110u << 20);
    for (int i = 0; content.size() < (105u << 20); ++i)
        content +=
            "http://site" + std::to_string(i) + ".example/a/fairly/long/path/of/some/sort\r\n";
    base::ReplaceFile(path, content);

    base::TStringList lines;
    lines.LoadFromFile(path);
    ASSERT_GT(lines.Count(), 1000000);
    EXPECT_EQ(lines[0], "http://site0.example/a/fairly/long/path/of/some/sort");
    lines.SaveToFileDurable(path);
    EXPECT_EQ(testsupport::ReadBytes(path), content);
}
