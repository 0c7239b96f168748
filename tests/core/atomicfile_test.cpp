// SPDX-License-Identifier: MIT
#include "core/atomicfile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

using namespace metrilo;
namespace fs = std::filesystem;

namespace {

// A file that can't be opened reads as an empty string, so comparing the result with non-empty
// expected bytes also catches a missing file.
std::string readAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// The stream is a temporary that dies at the end of the statement, which flushes and closes it.
// The bytes are therefore in the file before the caller's next step looks at it.
void writeAll(const fs::path &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The old file's bytes: long enough that a partial new file could not pass for it.
std::string oldBytes()
{
    std::string bytes;
    // Capital letters here and digits in newBytes() mean the two contents share no byte value, so
    // a mixture of old and new can't compare equal to either.
    for (int i = 0; i < 5000; ++i)
        bytes += static_cast<char>('A' + i % 26);
    return bytes;
}

// The default size is chosen against the limits used below: it is above the 100000-byte file
// limit, so that write has to stop part way. The full-disk test asks for more still.
std::string newBytes(std::size_t size = 300000)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('0' + i % 10);
    return bytes;
}

// Gives each test a fresh folder of its own, which is what lets names() be compared with an exact
// list.
class AtomicFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string, and afterwards it holds the real folder name.
        std::string pattern = (fs::temp_directory_path() / "atomicfileXXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override
    {
        // The overload taking an error_code reports through it instead of throwing, so a folder
        // that can't be removed does not fail the test.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // Every name in the folder, for "nothing else was left behind".
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto &entry : fs::directory_iterator(folder))
            found.push_back(entry.path().filename().string());
        // A directory iterator gives entries in no promised order; sorting makes the list
        // comparable and fixes which name comes first.
        std::sort(found.begin(), found.end());
        return found;
    }
    fs::path folder;
};

// ---- where the bytes end up ----

struct Destination
{
    const char *name;
    bool oldFile; // "target.wav" exists with the old bytes
    // The link text is relative, so the system resolves it against the folder the link lies in,
    // not the working directory.
    const char *link; // "link.wav" points here ("" for no link); the write goes through it
};

// GoogleTest finds this overload through the argument's type and prints the row's name in place of
// its raw bytes.
void PrintTo(const Destination &row, std::ostream *out)
{
    *out << row.name;
}

class AtomicFileDestination : public AtomicFileTest,
                              public ::testing::WithParamInterface<Destination>
{
};

// Runs one full write per row: open, write, commit, then the destructor at the end of the inner
// block. The checks come after that block, so a destructor that undid a committed file would be
// seen.
TEST_P(AtomicFileDestination, writesTheTargetAndLeavesOnlyIt)
{
    const Destination &row = GetParam();
    const fs::path target = folder / "target.wav";
    if (row.oldFile)
        writeAll(target, oldBytes());
    fs::path written = target;
    if (*row.link) {
        written = folder / "link.wav";
        fs::create_symlink(row.link, written);
    }
    const std::string bytes = newBytes();
    {
        AtomicFile file(written.string());
        ASSERT_TRUE(file.open()) << file.error();
        // For a dangling link this must be false: the link itself exists, but the file it names
        // does not, so nothing is being replaced.
        EXPECT_EQ(file.replacesFile(), row.oldFile);
        ASSERT_TRUE(file.write(bytes.data(), bytes.size())) << file.error();
        ASSERT_TRUE(file.commit()) << file.error();
    }
    EXPECT_EQ(readAll(target), bytes);
    std::vector<std::string> expected { "target.wav" };
    if (*row.link) {
        // is_symlink looks at the entry itself and does not follow it. Renaming a finished file
        // onto the link's own path, instead of the path it points to, would fail here.
        EXPECT_TRUE(fs::is_symlink(written)) << "the link was replaced by a file";
        expected.push_back("link.wav");
    }
    // "link.wav" was appended after "target.wav" but sorts before it, and names() is sorted.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(), expected);
}

// The two link rows differ in whether the target already exists. The last argument builds the test
// names from the rows, which is why these hold letters only.
INSTANTIATE_TEST_SUITE_P(Writer, AtomicFileDestination,
    ::testing::Values(Destination { "newFile", false, "" },
        Destination { "replacedFile", true, "" }, Destination { "linkToFile", true, "target.wav" },
        Destination { "danglingLink", false, "target.wav" }),
    [](const auto &info) { return std::string(info.param.name); });

// ---- what it refuses, before anything is made ----

struct Refusal
{
    // Serves twice: as the test's name and as the key by which the test picks what to put in the
    // target's place. A new row needs a matching branch there.
    const char *name;
    const char *error;
};

void PrintTo(const Refusal &row, std::ostream *out)
{
    *out << row.name;
}

class AtomicFileRefusal : public AtomicFileTest, public ::testing::WithParamInterface<Refusal>
{
};

TEST_P(AtomicFileRefusal, refusesWithoutTouchingAnything)
{
    const std::string name = GetParam().name;
    fs::path target = folder / "target";
    if (name == "folder") {
        fs::create_directory(target);
    } else if (name == "fifo") {
        // Opening a FIFO for writing normally waits for a reader, and there is none here, so a
        // writer that opened it first and asked its type later could hang.
        ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
    } else if (name == "device") {
        // Through a link, so the device is reached as a user's name would reach it.
        fs::create_symlink("/dev/null", target);
    } else if (name == "linkLoop") {
        // The two links point at each other, target to other and other to target, so resolving
        // either never reaches a file.
        fs::create_symlink("other", target);
        fs::create_symlink("target", folder / "other");
    } else if (name == "missingFolder") {
        // Here the parent folder is missing and nothing is created, so the list of names taken
        // next is empty.
        target = folder / "nowhere" / "target.wav";
    }
    // Taken after the obstacle is set up, so the comparison at the end shows what open() and
    // commit() changed and nothing else.
    const std::vector<std::string> before = names();
    AtomicFile file(target.string());
    EXPECT_FALSE(file.open());
    EXPECT_EQ(file.error(), GetParam().error);
    // A refused open leaves no descriptor behind, and a commit that follows it has to fail rather
    // than publish something.
    EXPECT_EQ(file.descriptor(), -1);
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(names(), before);
}

INSTANTIATE_TEST_SUITE_P(Writer, AtomicFileRefusal,
    ::testing::Values(Refusal { "folder", "it is a folder, not a file" },
        Refusal { "fifo", "it is a named pipe (FIFO), not a file" },
        Refusal { "device", "it is a device, not a file" },
        Refusal { "linkLoop", "it is a chain of symbolic links that never ends" },
        Refusal { "missingFolder", "the folder does not exist" }),
    [](const auto &info) { return std::string(info.param.name); });

// ---- failures keep the old file ----

enum class Failure { Abort, Destructor, FailedWrite, CommitAfterFailure };

struct FailureRow
{
    const char *name;
    Failure failure;
};

void PrintTo(const FailureRow &row, std::ostream *out)
{
    *out << row.name;
}

class AtomicFileFailure : public AtomicFileTest, public ::testing::WithParamInterface<FailureRow>
{
};

// Stops a write after half of the new bytes (150000) in four ways. Each must end with the old
// content intact and the temporary gone once the writer is destroyed.
TEST_P(AtomicFileFailure, leavesTheOldFileByteForByte)
{
    const fs::path target = folder / "track.wav";
    writeAll(target, oldBytes());
    const std::string bytes = newBytes();
    {
        AtomicFile file(target.string());
        ASSERT_TRUE(file.open());
        ASSERT_TRUE(file.write(bytes.data(), bytes.size() / 2));
        // Shows that the half-written bytes are in a separate file by now; without this the final
        // check for leftovers would prove little.
        EXPECT_TRUE(fs::exists(file.temporaryPath()));
        switch (GetParam().failure) {
        case Failure::Abort:
            file.abort();
            EXPECT_FALSE(file.commit());
            break;
        // Nothing is called on purpose: leaving the block without a commit has to clean up by
        // itself.
        case Failure::Destructor:
            break;
        case Failure::FailedWrite:
            // Hands the writer an errno value as if a system call had failed. The failure sticks:
            // the later write and commit are refused, and error() still gives the text of that
            // first cause.
            file.fail(ENOSPC);
            EXPECT_FALSE(file.write(bytes.data(), bytes.size()));
            EXPECT_FALSE(file.commit());
            EXPECT_EQ(file.error(), "the disk is full");
            break;
        // Goes straight from the failure to commit, with no refused write between them.
        case Failure::CommitAfterFailure:
            file.fail(EIO);
            EXPECT_FALSE(file.commit());
            EXPECT_EQ(file.error(), "the disk reported an input/output error");
            break;
        }
    }
    EXPECT_EQ(readAll(target), oldBytes());
    EXPECT_EQ(names(), std::vector<std::string> { "track.wav" });
}

INSTANTIATE_TEST_SUITE_P(Writer, AtomicFileFailure,
    ::testing::Values(FailureRow { "abort", Failure::Abort },
        FailureRow { "destructorWithoutCommit", Failure::Destructor },
        FailureRow { "failedWrite", Failure::FailedWrite },
        FailureRow { "commitAfterFailure", Failure::CommitAfterFailure }),
    [](const auto &info) { return std::string(info.param.name); });

// A file-size limit makes the system refuse the write half-way, as a full disk does.
TEST_F(AtomicFileTest, refusedWriteHalfWayKeepsTheOldFile)
{
    const fs::path target = folder / "track.wav";
    writeAll(target, oldBytes());
    // The limit holds for a whole process and a lowered hard limit can't normally be raised again,
    // so it is set in a child. Assertions made there would not reach this process, so the outcome
    // travels in the exit status: 0 for the expected refusal, 3 for anything else.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The default action of SIGXFSZ ends the process. With the signal ignored, the write fails
        // with EFBIG instead, which is the path under test.
        std::signal(SIGXFSZ, SIG_IGN);
        // The limit lies between the 5000 old bytes and the 300000 new ones, so a part of the
        // write fits before the refusal.
        const rlimit limit { 100000, 100000 };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        bool refused = false;
        {
            // The block ends before _exit, which runs no destructors; without it the temporary
            // would stay and the parent's list of names would show it.
            AtomicFile file(target.string());
            const std::string bytes = newBytes();
            refused = file.open() && !file.write(bytes.data(), bytes.size()) && !file.commit()
                && file.error() == SystemErrorText(EFBIG);
        }
        ::_exit(refused ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WIFEXITED comes first because the exit code has a meaning only when the child was not ended
    // by a signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(readAll(target), oldBytes());
    EXPECT_EQ(names(), std::vector<std::string> { "track.wav" });
}

// A really full disk, where a small tmpfs can be mounted (as root); skipped elsewhere.
TEST_F(AtomicFileTest, fullDiskKeepsTheOldFile)
{
    const fs::path disk = folder / "disk";
    fs::create_directory(disk);
    // 256k is 262144 bytes: room for the 5000 old bytes, but not for the 400000 new ones.
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const fs::path target = disk / "track.wav";
    writeAll(target, oldBytes());
    const std::string bytes = newBytes(400000);
    // Starts as true so that the expectation below passes only if write() itself reported the
    // failure.
    bool written = true;
    {
        // The writer must be gone before the unmount, since an open file keeps a file system busy.
        AtomicFile file(target.string());
        ASSERT_TRUE(file.open());
        written = file.write(bytes.data(), bytes.size());
        EXPECT_EQ(file.error(), "the disk is full");
        EXPECT_FALSE(file.commit());
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(readAll(target), oldBytes());
    // names() lists the outer folder, so the disk is listed here, and before the unmount takes its
    // contents away.
    std::vector<std::string> left;
    for (const auto &entry : fs::directory_iterator(disk))
        left.push_back(entry.path().filename().string());
    ::umount(disk.c_str());
    EXPECT_EQ(left, std::vector<std::string> { "track.wav" });
}

// ---- what it keeps of the replaced file ----

TEST_F(AtomicFileTest, replacedFileKeepsItsPermissions)
{
    const fs::path target = folder / "track.wav";
    writeAll(target, oldBytes());
    // chmod sets the mode exactly, whereas a mode given at creation would first be cut by the
    // umask.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    AtomicFile file(target.string());
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.write("new", 3));
    ASSERT_TRUE(file.commit());
    struct stat status
    {
    };
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    // The mask drops the file-type bits and keeps the permissions together with the setuid, setgid
    // and sticky bits.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(AtomicFileTest, newFileFollowsTheUmask)
{
    // The umask belongs to the whole process, so it is put back right after open(), before an
    // assertion can leave the test. The result of open() waits in a variable for that reason.
    const mode_t old = ::umask(027);
    AtomicFile file((folder / "track.wav").string());
    const bool opened = file.open();
    ::umask(old);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(file.commit());
    struct stat status
    {
    };
    ASSERT_EQ(::stat((folder / "track.wav").c_str(), &status), 0);
    // 0666 without the bits of 027 is 0640. The old umask is back by the time of the commit, so
    // the mode has to follow the one in force at open().
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// ---- what a killed writer leaves, and who clears it ----

TEST_F(AtomicFileTest, killedWritersTemporaryIsClearedByTheNextWrite)
{
    const fs::path target = folder / "track.wav";
    writeAll(target, oldBytes());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        AtomicFile file(target.string());
        const std::string bytes = newBytes();
        // SIGKILL can't be caught, so no destructor runs and the temporary stays behind. If open
        // or write fails, the child exits normally and the WIFSIGNALED check in the parent reports
        // it.
        if (file.open() && file.write(bytes.data(), bytes.size() / 2))
            ::raise(SIGKILL);
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(readAll(target), oldBytes());
    std::vector<std::string> left = names();
    ASSERT_EQ(left.size(), 2u);
    // The temporary's name starts with a dot, which sorts before the "t" of "track.wav", so it is
    // the first of the two.
    EXPECT_TRUE(IsAtomicFileTemporary(left.front(), "track.wav")) << left.front();

    AtomicFile next(target.string());
    ASSERT_TRUE(next.open());
    // Still two names: the dead writer's temporary went and the new writer's own one came. Were
    // the old one kept, there would be three.
    EXPECT_EQ(names().size(), 2u) << "only the next writer's own temporary is there";
    next.abort();
    EXPECT_EQ(names(), std::vector<std::string> { "track.wav" });
}

// The counterpart of the killed writer: a second open on the same target must not clear a
// temporary whose writer is still at work.
TEST_F(AtomicFileTest, livingWritersTemporaryIsKept)
{
    const fs::path target = folder / "track.wav";
    AtomicFile first(target.string());
    ASSERT_TRUE(first.open());
    AtomicFile second(target.string());
    ASSERT_TRUE(second.open());
    EXPECT_TRUE(fs::exists(first.temporaryPath()));
    ASSERT_TRUE(first.write("first", 5));
    ASSERT_TRUE(first.commit());
    // The second writer gives up after the first has committed, so its abort must remove its own
    // temporary and leave the new target alone.
    second.abort();
    EXPECT_EQ(readAll(target), "first");
    EXPECT_EQ(names(), std::vector<std::string> { "track.wav" });
}

// ---- the temporaries' naming ----

struct NameRow
{
    const char *name;
    // A bare name as found in a directory listing, tested against the bare name of the target.
    const char *entry;
    const char *target;
    bool temporary;
};

void PrintTo(const NameRow &row, std::ostream *out)
{
    *out << row.name;
}

class AtomicFileNaming : public ::testing::TestWithParam<NameRow>
{
};

TEST_P(AtomicFileNaming, recognisesOnlyItsOwnTemporaries)
{
    EXPECT_EQ(IsAtomicFileTemporary(GetParam().entry, GetParam().target), GetParam().temporary);
}

// The accepted form is a dot, the target's name, a dot, two numbers joined by a hyphen, and the
// suffix. The refused rows each break one part of it. "prefixOfLongerName" would belong to a
// target called "a.wav.x", so matching only the start and the end of the name is not enough.
INSTANTIATE_TEST_SUITE_P(Writer, AtomicFileNaming,
    ::testing::Values(NameRow { "own", ".a.wav.123-4.metrilo-part", "a.wav", true },
        NameRow { "otherTarget", ".b.wav.123-4.metrilo-part", "a.wav", false },
        NameRow { "targetItself", "a.wav", "a.wav", false },
        NameRow { "prefixOfLongerName", ".a.wav.x.123-4.metrilo-part", "a.wav", false },
        NameRow { "noCounter", ".a.wav.123.metrilo-part", "a.wav", false },
        NameRow { "otherSuffix", ".a.wav.123-4.part", "a.wav", false },
        NameRow { "usersHiddenFile", ".a.wav.metrilo-part", "a.wav", false }),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
