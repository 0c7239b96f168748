// SPDX-License-Identifier: MIT
// The sample library's parts: what a list of names gives, what a file's identity catches, what
// the result cache keeps and sets aside, and how names fall into shares.
#include "library/fileidentity.h"
#include "library/namelistreader.h"
#include "library/reportrecord.h"
#include "library/resultcache.h"
#include "library/shard.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using metrilo::NameListReader;

namespace {

// A fresh folder per test, removed afterwards.
class Folder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X's in place with letters that make a new folder, so it needs a
        // writable string and not a literal. m_folder takes the name only after the assertion and
        // stays empty when no folder was made.
        std::string pattern = (fs::temp_directory_path() / "metrilo-library-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override
    {
        // The overload with an error code does not throw, so a folder that can't be removed does
        // not fail a test that passed.
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }
    // Only joins the names; nothing is created, so tests also use it for files that must not exist
    // yet.
    std::string path(const std::string &name) const { return (m_folder / name).string(); }
    std::string write(const std::string &name, const std::string &bytes) const
    {
        // The stream is a temporary that ends with this statement, so the bytes are flushed and
        // the file closed before its path is returned. An existing file is emptied and written
        // again in place, so it keeps its inode; isCaughtWhenTheTimeIsKept needs that.
        std::ofstream(path(name), std::ios::binary) << bytes;
        return path(name);
    }

    fs::path m_folder;
};

// Everything the reader gives from `fd` until its end or error.
struct Reading
{
    std::vector<std::string> names;
    // Name is only the starting value: readAll() overwrites it with the first status that is not
    // Name.
    NameListReader::Status end = NameListReader::Status::Name;
    std::string error;
};

// The descriptor stays open here; the caller opened it and closes it after the reading.
Reading readAll(int fd, bool nulSeparated)
{
    NameListReader reader(fd, nulSeparated);
    Reading reading;
    std::string name;
    // The status that stops the loop stays in `end`, so End and Error can be told apart, and names
    // given before an error are kept.
    while ((reading.end = reader.next(name)) == NameListReader::Status::Name)
        reading.names.push_back(name);
    reading.error = reader.error();
    return reading;
}

struct ListCase
{
    // Also becomes the last part of the test's name through the lambda at the end of the list, so
    // it may hold only letters, digits and underscores and must differ from case to case.
    const char *name;
    // A std::string and not a C string, because some lists contain NUL bytes.
    std::string bytes;
    bool nulSeparated;
    std::vector<std::string> names; // given before the end or the error
    const char *error; // "" for a good list; else a part of the reason
};

// GoogleTest finds this by the argument's type and prints the case's name in its messages in place
// of the raw bytes of the struct.
void PrintTo(const ListCase &c, std::ostream *out)
{
    *out << c.name;
}

class NameList : public Folder, public ::testing::WithParamInterface<ListCase>
{
};

// The longest name the reader takes. One byte more must end the list, as
// nameBeyondPathMaxEndsTheList checks by adding an 'a'.
const std::string kLongest(NameListReader::kMaxNameBytes - 1, 'a');

} // namespace

TEST_P(NameList, givesTheNamesThenItsEndOrWhyNot)
{
    const ListCase &c = GetParam();
    const int fd = ::open(write("list", c.bytes).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const Reading reading = readAll(fd, c.nulSeparated);
    ::close(fd);
    // Compared for lists that fail as well: the names ahead of the bad one must still come out,
    // and nothing after it.
    EXPECT_EQ(reading.names, c.names);
    if (*c.error == '\0') {
        EXPECT_EQ(reading.end, NameListReader::Status::End) << reading.error;
    } else {
        EXPECT_EQ(reading.end, NameListReader::Status::Error);
        // Only a part of the reason is looked for, so the wording around it may change without
        // touching the cases.
        EXPECT_NE(reading.error.find(c.error), std::string::npos) << reading.error;
    }
}

// Texts with a NUL inside give their length, as a plain literal would end at the first NUL:
// "two\nlines.wav" is 13 bytes, its NUL makes 14, "plain.wav" 23 and the last NUL 24. The 23 long
// names make 23 * 3001 = 69023 bytes. The first separator after "a.wav" only ends that name, so
// kMaxEmptyNames + 2 NULs give kMaxEmptyNames + 1 empty names, one too many, while kMaxEmptyNames
// newlines give one fewer than the limit. A last name without a separator, such as "last.flac",
// still counts.
INSTANTIATE_TEST_SUITE_P(Lists, NameList,
    ::testing::Values(
        ListCase { "oneNameALineWithBlanksSkipped", "a b.wav\n\ncaf\xe9.wav\nlast.flac", false,
            { "a b.wav", "caf\xe9.wav", "last.flac" }, "" },
        ListCase { "nulSeparatedKeepsNewlinesInNames",
            std::string("two\nlines.wav\0plain.wav\0", 24), true, { "two\nlines.wav", "plain.wav" },
            "" },
        ListCase { "namesAcrossTheReadBlocks",
            std::string(3000, 'b') + "\n" + std::string(3000, 'c') + "\n" + std::string(3000, 'd')
                + "\n" + std::string(3000, 'e') + "\n" + std::string(3000, 'f') + "\n"
                + std::string(3000, 'g') + "\n" + std::string(3000, 'h') + "\n"
                + std::string(3000, 'i') + "\n" + std::string(3000, 'j') + "\n"
                + std::string(3000, 'k') + "\n" + std::string(3000, 'l') + "\n"
                + std::string(3000, 'm') + "\n" + std::string(3000, 'n') + "\n"
                + std::string(3000, 'o') + "\n" + std::string(3000, 'p') + "\n"
                + std::string(3000, 'q') + "\n" + std::string(3000, 'r') + "\n"
                + std::string(3000, 's') + "\n" + std::string(3000, 't') + "\n"
                + std::string(3000, 'u') + "\n" + std::string(3000, 'v') + "\n"
                + std::string(3000, 'w') + "\n" + std::string(3000, 'y') + "\n",
            false,
            { std::string(3000, 'b'), std::string(3000, 'c'), std::string(3000, 'd'),
                std::string(3000, 'e'), std::string(3000, 'f'), std::string(3000, 'g'),
                std::string(3000, 'h'), std::string(3000, 'i'), std::string(3000, 'j'),
                std::string(3000, 'k'), std::string(3000, 'l'), std::string(3000, 'm'),
                std::string(3000, 'n'), std::string(3000, 'o'), std::string(3000, 'p'),
                std::string(3000, 'q'), std::string(3000, 'r'), std::string(3000, 's'),
                std::string(3000, 't'), std::string(3000, 'u'), std::string(3000, 'v'),
                std::string(3000, 'w'), std::string(3000, 'y') },
            "" },
        ListCase { "longestPathIsTaken", kLongest + "\nnext\n", false, { kLongest, "next" }, "" },
        ListCase { "nameBeyondPathMaxEndsTheList", "first\n" + kLongest + "a\nnever\n", false,
            { "first" }, "name 2 is longer than 4095 bytes" },
        ListCase { "nulByteInALineListAsksForMinusZero", std::string("a.wav\nb\0.wav\n", 13), false,
            { "a.wav" }, "needs -0" },
        ListCase { "endlessEmptyNamesEndTheList",
            "a.wav" + std::string(NameListReader::kMaxEmptyNames + 2, '\0'), true, { "a.wav" },
            "empty names in a row" },
        ListCase { "manyBlankLinesBelowTheLimitAreSkipped",
            "a.wav" + std::string(NameListReader::kMaxEmptyNames, '\n') + "b.wav", false,
            { "a.wav", "b.wav" }, "" }),
    [](const ::testing::TestParamInfo<ListCase> &info) { return std::string(info.param.name); });

// /dev/zero as a list: the reading ends with its reason, in bounded memory, both ways.
TEST(NameListEndless, zeroBytesEndTheReadingEitherWay)
{
    // /dev/zero never reaches an end of file, so the reader has to stop by itself. With NUL as the
    // separator each byte is one more empty name; in a list of lines the same bytes are NULs
    // inside a line that never ends.
    for (const bool nulSeparated : { false, true }) {
        const int fd = ::open("/dev/zero", O_RDONLY);
        ASSERT_GE(fd, 0);
        const Reading reading = readAll(fd, nulSeparated);
        ::close(fd);
        EXPECT_TRUE(reading.names.empty());
        // The printed flag tells which of the two modes failed.
        EXPECT_EQ(reading.end, NameListReader::Status::Error) << nulSeparated;
        EXPECT_FALSE(reading.error.empty());
    }
}

TEST_F(Folder, aFolderGivenAsTheListIsAReadError)
{
    // A folder can be opened for reading, so the open succeeds and the failure first shows when
    // the reader reads from it.
    const int fd = ::open(m_folder.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const Reading reading = readAll(fd, false);
    ::close(fd);
    EXPECT_EQ(reading.end, NameListReader::Status::Error);
    // The whole reason is compared here, not a part of it as in the list cases.
    EXPECT_EQ(reading.error, "it is a folder, not a file");
}

namespace {

// Sets a file's time of change to a fixed point, as `touch -d` or `cp -p` would.
void setMtime(const std::string &file, std::int64_t seconds, long nanoseconds)
{
    // utimensat takes the time of access first and the time of change second; both get the same
    // value.
    const timespec times[2] = { { seconds, nanoseconds }, { seconds, nanoseconds } };
    // A failed assertion in a helper returns from the helper only: the test is marked as failed
    // but runs on.
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// Gives the same bytes for the same arguments. The product with 131 alone would repeat every 256
// bytes; i >> 9 adds one more every 512 bytes, so blocks further on differ from earlier ones. With
// seed 1, byte 0 is 7 and byte 512 is 8.
std::string pattern(std::size_t bytes, unsigned seed)
{
    std::string out(bytes, '\0');
    for (std::size_t i = 0; i < bytes; ++i)
        out[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
    return out;
}

struct ChangeCase
{
    const char *name;
    // The size of the file before the change.
    std::size_t bytes;
    std::int64_t changeAt; // the byte changed, from the start (negative: from the end); or
    // When set, changeAt is not used.
    bool append; // a byte added at the end instead
};

void PrintTo(const ChangeCase &c, std::ostream *out)
{
    *out << c.name;
}

class ContentChange : public Folder, public ::testing::WithParamInterface<ChangeCase>
{
};

} // namespace

// A change that keeps the time of change (a tool that restores it) still changes the identity.
TEST_P(ContentChange, isCaughtWhenTheTimeIsKept)
{
    const ChangeCase &c = GetParam();
    // Kept in memory, so that the second writing differs from the first only in the one byte
    // changed or added below.
    std::string bytes = pattern(c.bytes, 1);
    const std::string file = write("loop.wav", bytes);
    setMtime(file, 1700000000, 123456789);
    const std::optional<metrilo::FileIdentity> before = metrilo::IdentifyFile(file.c_str());
    ASSERT_TRUE(before);
    EXPECT_EQ(before->size, static_cast<std::int64_t>(c.bytes));
    // The LL makes the product a 64-bit one; the result is 1700000000123456789, seconds and
    // nanoseconds in one number.
    EXPECT_EQ(before->mtimeNs, 1700000000LL * 1000000000 + 123456789);

    if (c.append) {
        bytes += 'x';
    } else {
        // A negative position counts back from the end: -1 in a file of 3145728 bytes is byte
        // 3145727, the last one.
        const std::size_t at = c.changeAt >= 0
            ? static_cast<std::size_t>(c.changeAt)
            : bytes.size() - static_cast<std::size_t>(-c.changeAt);
        // XOR with a value other than zero changes the byte whatever it was, so the new contents
        // can't equal the old by chance.
        bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    }
    write("loop.wav", bytes);
    // Writing moved the time of change, so it has to be set back before the file is identified
    // again.
    setMtime(file, 1700000000, 123456789);
    const std::optional<metrilo::FileIdentity> after = metrilo::IdentifyFile(file.c_str());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->mtimeNs, before->mtimeNs);
    // With time and inode equal, and the size too unless a byte was added, the hash is what has to
    // tell the two contents apart.
    EXPECT_EQ(after->inode, before->inode);
    EXPECT_NE(after->contentHash, before->contentHash);

    // The same bytes again give the same identity.
    EXPECT_EQ(metrilo::IdentifyFile(file.c_str())->contentHash, after->contentHash);
}

// The cases cover a small file, one of exactly kWholeHashBytes, and 3 MiB files, where only what
// the hash reads can be caught. The middle position takes block starts spread evenly from 0 to the
// size less one block, picks the one with index 8 counted from 0, and goes 100 bytes into it. If
// the sampling changes, this formula must change with it.
INSTANTIATE_TEST_SUITE_P(Changes, ContentChange,
    ::testing::Values(ChangeCase { "smallFileMiddleByte", 5000, 2500, false },
        ChangeCase { "wholeHashedFileLastByte", static_cast<std::size_t>(metrilo::kWholeHashBytes),
            -1, false },
        ChangeCase { "largeFileHeader", 3 * 1024 * 1024, 20, false },
        ChangeCase { "largeFileLastByte", 3 * 1024 * 1024, -1, false },
        // A block in the middle that the hash reads (the eighth of sixteen).
        ChangeCase { "largeFileMiddleBlock", 3 * 1024 * 1024,
            (3 * 1024 * 1024 - metrilo::kSampledBlockBytes) * 8 / (metrilo::kSampledBlocks - 1)
                + 100,
            false },
        ChangeCase { "largeFileAppended", 3 * 1024 * 1024, 0, true }),
    [](const ::testing::TestParamInfo<ChangeCase> &info) { return std::string(info.param.name); });

// Only regular files have an identity; a FIFO without a writer is not waited for.
TEST_F(Folder, placesThatAreNotFilesHaveNoIdentity)
{
    // Opening a FIFO for reading normally blocks until a writer comes, so an IdentifyFile that
    // waited would hang the test here.
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    EXPECT_FALSE(metrilo::IdentifyFile(path("fifo").c_str()));
    EXPECT_FALSE(metrilo::IdentifyFile(m_folder.c_str()));
    EXPECT_FALSE(metrilo::IdentifyFile(path("missing").c_str()));
}

namespace {

// Fills the fields with values unlike the defaults, so that one lost on the way through a record
// shows up.
LoopAnalysisReport fullReport()
{
    LoopAnalysisReport report;
    // The numbers belong together: 302400 frames / 44100 per second = 6.857142857142857 seconds,
    // as long as 16 beats at 140 a minute. So many digits also show whether a double survives the
    // text exactly.
    report.seconds = 6.857142857142857;
    report.frames = 302400;
    report.sampleRate = 44100;
    report.channels = 2;
    report.excerpt = true;
    report.truncated = true;
    report.declaredSeconds = 7.1;
    report.tempo.noBeat = metrilo::NoBeatReason::None;
    report.tempo.best = { 140.00012345678, 4, 16.0, 0.93 };
    // damagedRecordsAreRefused looks for the relation and tempo of the first entry in the record's
    // text, so changing Double or 280.1 here means changing that test too.
    report.tempo.alternatives = { { metrilo::ReadingRelation::Double, { 280.1, 8, 32, 0.4 } },
        { metrilo::ReadingRelation::Half, { 70.05, 2, 8, 0.3 } },
        { metrilo::ReadingRelation::ThreeHalves, { 210.2, 0, 24.5, 0.2 } },
        { metrilo::ReadingRelation::TwoThirds, { 93.3, 0, 10.7, 0.1 } } };
    report.tempo.confidence = 0.8125;
    report.tempo.startSeconds = 0.0125;
    report.tempo.endSeconds = 6.8;
    report.spanStartFrame = 551;
    report.spanEndFrame = 299880;
    report.tagBpm = 140.25;
    report.tagSource = "acid";
    // A note with blanks and quotes and an empty note: both must come back as separate entries,
    // though the record itself uses blanks between fields.
    report.tagNotes = { "a TBPM of 'abc' is no tempo", "" };
    return report;
}

} // namespace

TEST(ReportRecord, keepsEveryFieldExactly)
{
    const LoopAnalysisReport report = fullReport();
    const std::optional<LoopAnalysisReport> back
        = metrilo::DecodeReport(metrilo::EncodeReport(report));
    ASSERT_TRUE(back);
    // The doubles are compared for equality and not for nearness: an answer from a record must be
    // the same as the one first computed.
    EXPECT_EQ(back->seconds, report.seconds);
    EXPECT_EQ(back->frames, report.frames);
    EXPECT_EQ(back->sampleRate, report.sampleRate);
    EXPECT_EQ(back->channels, report.channels);
    EXPECT_EQ(back->excerpt, report.excerpt);
    EXPECT_EQ(back->truncated, report.truncated);
    EXPECT_EQ(back->declaredSeconds, report.declaredSeconds);
    EXPECT_EQ(back->tempo.best.bpm, report.tempo.best.bpm);
    EXPECT_EQ(back->tempo.best.measures, report.tempo.best.measures);
    // Stops the test on a different count, as the loop below indexes both lists by the same
    // number.
    ASSERT_EQ(back->tempo.alternatives.size(), report.tempo.alternatives.size());
    for (std::size_t i = 0; i < report.tempo.alternatives.size(); ++i) {
        EXPECT_EQ(back->tempo.alternatives[i].relation, report.tempo.alternatives[i].relation);
        EXPECT_EQ(
            back->tempo.alternatives[i].reading.bpm, report.tempo.alternatives[i].reading.bpm);
        EXPECT_EQ(
            back->tempo.alternatives[i].reading.beats, report.tempo.alternatives[i].reading.beats);
    }
    EXPECT_EQ(back->tempo.confidence, report.tempo.confidence);
    EXPECT_EQ(back->tempo.endSeconds, report.tempo.endSeconds);
    EXPECT_EQ(back->spanStartFrame, report.spanStartFrame);
    EXPECT_EQ(back->spanEndFrame, report.spanEndFrame);
    EXPECT_EQ(back->tagBpm, report.tagBpm);
    EXPECT_EQ(back->tagSource, report.tagSource);
    EXPECT_EQ(back->tagNotes, report.tagNotes);
    // And the record of the copy is the record itself.
    EXPECT_EQ(metrilo::EncodeReport(*back), metrilo::EncodeReport(report));

    // A report left at its defaults but for the reason, which fullReport() can't cover as it has a
    // beat.
    LoopAnalysisReport silent;
    silent.tempo.noBeat = metrilo::NoBeatReason::Silence;
    EXPECT_EQ(metrilo::DecodeReport(metrilo::EncodeReport(silent))->tempo.noBeat,
        metrilo::NoBeatReason::Silence);
}

TEST(ReportRecord, damagedRecordsAreRefused)
{
    // A good record; each check below damages it in one way.
    const std::string record = metrilo::EncodeReport(fullReport());
    EXPECT_FALSE(metrilo::DecodeReport(""));
    // One byte short at the end must be noticed, and so must a field too many on the next line.
    EXPECT_FALSE(metrilo::DecodeReport(record.substr(0, record.size() - 1)));
    EXPECT_FALSE(metrilo::DecodeReport(record + "1 "));
    // Swaps the first field, up to the first blank, for 999 and leaves the rest as it was.
    EXPECT_FALSE(metrilo::DecodeReport("999" + record.substr(record.find(' '))));
    std::string wrongRelation = record;
    // The text sought is 9 characters long and so is its replacement, so only the relation
    // changes, from 0 to 7. If the text were not found, replace() would throw and the test would
    // fail rather than pass unnoticed.
    wrongRelation.replace(wrongRelation.find(" 0 280.1 "), 9, " 7 280.1 ");
    EXPECT_FALSE(metrilo::DecodeReport(wrongRelation));
}

TEST(ReportRecord, requestsThatCanAnswerDifferentlyHaveDifferentKeys)
{
    // Each request below differs from this one in a single field, so a key equal to the plain one
    // points to the field left out.
    const LoopAnalysisRequest plain;
    LoopAnalysisRequest seven;
    seven.beatsPerMeasure = 3.5;
    LoopAnalysisRequest range;
    range.minBpm = 50;
    LoopAnalysisRequest window;
    window.maxAnalysedSeconds = 60;
    LoopAnalysisRequest preferTags;
    preferTags.preferTags = true;
    const std::string key = metrilo::RequestKey(plain);
    // Two requests with equal values must share a key, or a stored answer would not be found
    // again.
    EXPECT_EQ(metrilo::RequestKey(LoopAnalysisRequest {}), key);
    EXPECT_NE(metrilo::RequestKey(seven), key);
    EXPECT_NE(metrilo::RequestKey(range), key);
    EXPECT_NE(metrilo::RequestKey(window), key);
    EXPECT_NE(metrilo::RequestKey(preferTags), key);
}

namespace {

class Cache : public Folder
{
protected:
    // The callback holds `this`, so a cache must not outlive the fixture; the tests keep theirs in
    // local variables.
    std::unique_ptr<metrilo::ResultCache> open(const std::string &file)
    {
        return metrilo::ResultCache::open(
            file, [this](const std::string &notice) { m_notices.push_back(notice); });
    }
    metrilo::FileIdentity identity() const
    {
        // The hash has its top bit set, which does not fit SQLite's signed 64-bit integers as a
        // positive number. The time in nanoseconds is too large for a double to hold exactly. Both
        // must still match on lookup.
        return { 2049, 1234567, 846800, 1700000000123456789LL, 0x8000000000000001ULL };
    }

    std::vector<std::string> m_notices;
};

struct KeyChange
{
    const char *name;
    // Gets the three parts of the key by reference and changes one. A plain function pointer is
    // enough because the lambdas capture nothing.
    void (*change)(metrilo::FileIdentity &, std::string &analyser, std::string &request);
};

void PrintTo(const KeyChange &c, std::ostream *out)
{
    *out << c.name;
}

class CacheMiss : public Cache, public ::testing::WithParamInterface<KeyChange>
{
};

} // namespace

TEST_F(Cache, answerIsKeptAcrossOpenings)
{
    {
        // The block closes this cache before the second opening, so the answer can only come from
        // the file. The folder "sub" does not exist yet; opening the cache has to create it.
        const auto cache = open(path("sub/analysis.sqlite"));
        ASSERT_TRUE(cache);
        EXPECT_TRUE(cache->store(identity(), "loops/a.wav", "module 1", "4 70 180", "answer"));
    }
    const auto cache = open(path("sub/analysis.sqlite"));
    ASSERT_TRUE(cache);
    // find() takes no path: the name given to store() is not a part of the key.
    EXPECT_EQ(cache->find(identity(), "module 1", "4 70 180"), "answer");
    EXPECT_TRUE(m_notices.empty());
    // Only the owner may look into it: it names the user's files.
    EXPECT_EQ(fs::status(path("sub")).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_P(CacheMiss, answerHoldsOnlyForTheSameFileAnalyserAndRequest)
{
    const auto cache = open(path("analysis.sqlite"));
    ASSERT_TRUE(cache);
    // Stored under the unchanged key, so the miss below can come only from the one part that is
    // changed.
    ASSERT_TRUE(cache->store(identity(), "a.wav", "module 1", "4 70 180", "answer"));
    metrilo::FileIdentity file = identity();
    std::string analyser = "module 1";
    std::string request = "4 70 180";
    GetParam().change(file, analyser, request);
    EXPECT_FALSE(cache->find(file, analyser, request));
}

// The steps are the smallest possible where the part is a number: one byte of size, one
// nanosecond, one bit of the hash. A key that rounds or shortens any of them would give a wrong
// hit.
INSTANTIATE_TEST_SUITE_P(Keys, CacheMiss,
    ::testing::Values(KeyChange { "otherSize", [](auto &f, auto &, auto &) { f.size += 1; } },
        KeyChange { "otherMtimeByOneNanosecond", [](auto &f, auto &, auto &) { f.mtimeNs += 1; } },
        KeyChange { "otherContents", [](auto &f, auto &, auto &) { f.contentHash ^= 1; } },
        KeyChange { "otherInode", [](auto &f, auto &, auto &) { f.inode += 1; } },
        KeyChange { "otherDevice", [](auto &f, auto &, auto &) { f.device += 1; } },
        KeyChange { "otherAnalyser", [](auto &, auto &a, auto &) { a = "module 2"; } },
        KeyChange { "otherRequest", [](auto &, auto &, auto &r) { r = "3.5 70 180"; } }),
    [](const ::testing::TestParamInfo<KeyChange> &info) { return std::string(info.param.name); });

namespace {

struct ForeignCase
{
    const char *name;
    void (*make)(const std::string &file);
    // A part of the notice expected for this file.
    const char *reason;
};

void PrintTo(const ForeignCase &c, std::ostream *out)
{
    *out << c.name;
}

// sqlite3_open creates the file when it is missing, and sqlite3_exec runs all statements in the
// text, one after the other.
void runSql(const std::string &file, const char *sql)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

class CacheSetAside : public Cache, public ::testing::WithParamInterface<ForeignCase>
{
};

} // namespace

// The cache is never the truth: a file that is not one is moved aside, said once, and a new one
// works at once.
TEST_P(CacheSetAside, isMovedAsideWithANoticeAndRebuilt)
{
    const std::string file = path("analysis.sqlite");
    GetParam().make(file);
    // Taken before the cache is opened, as a new database stands under this name afterwards.
    const std::uintmax_t size = fs::file_size(file);
    const auto cache = open(file);
    ASSERT_TRUE(cache);
    ASSERT_EQ(m_notices.size(), 1u);
    EXPECT_NE(m_notices[0].find(GetParam().reason), std::string::npos) << m_notices[0];
    EXPECT_NE(m_notices[0].find(file + ".broken"), std::string::npos) << m_notices[0];
    EXPECT_EQ(fs::file_size(file + ".broken"), size); // kept as it was
    EXPECT_TRUE(cache->store(identity(), "a.wav", "m", "r", "answer"));
    EXPECT_EQ(cache->find(identity(), "m", "r"), "answer");
}

// The second file is a sound SQLite database, so being readable is not enough to be taken for the
// cache.
INSTANTIATE_TEST_SUITE_P(Files, CacheSetAside,
    ::testing::Values(
        ForeignCase { "textFile",
            [](const std::string &file) { std::ofstream(file) << std::string(5000, 'x'); },
            "file is not a database" },
        ForeignCase { "anotherProgramsDatabase",
            [](const std::string &file) {
                runSql(file, "CREATE TABLE songs (title TEXT); INSERT INTO songs VALUES ('x')");
            },
            "another program's database" },
        ForeignCase { "damagedHeader",
            [](const std::string &file) {
                runSql(file, "PRAGMA application_id=1297371724; CREATE TABLE t (a)");
                // Opening for both reading and writing keeps the contents; writing alone would
                // empty the file.
                std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
                bytes.seekp(0);
                // These 20 bytes cover the 16-byte text that starts each SQLite file, so SQLite no
                // longer takes it for a database. The size stays the same.
                bytes << "not the header of it";
            },
            "file is not a database" }),
    [](const ::testing::TestParamInfo<ForeignCase> &info) { return std::string(info.param.name); });

// A second file set aside does not replace the first: both may be someone's data.
TEST_F(Cache, setAsideNeverReplacesAnEarlierOne)
{
    const std::string file = path("analysis.sqlite");
    std::ofstream(file) << "first file of someone else";
    // The returned cache is a temporary and is closed by the end of this statement, before the
    // next line overwrites the new database with foreign text.
    ASSERT_TRUE(open(file));
    std::ofstream(file) << "second file of someone else";
    ASSERT_TRUE(open(file));
    ASSERT_EQ(m_notices.size(), 2u);
    // The blank after the 2 makes sure that the name ends there.
    EXPECT_NE(m_notices[1].find(file + ".broken-2 "), std::string::npos) << m_notices[1];
    std::ifstream first(file + ".broken");
    std::string text;
    std::getline(first, text);
    EXPECT_EQ(text, "first file of someone else");
}

TEST(Shard, textsOfShares)
{
    // Both numbers are read as written and the index counts from 1, so "4/4" is the last of four
    // shares.
    EXPECT_EQ(metrilo::ParseShard("1/1")->count, 1u);
    EXPECT_EQ(metrilo::ParseShard("3/4")->index, 3u);
    EXPECT_EQ(metrilo::ParseShard("4/4")->count, 4u);
    // Refused are an index of 0 or above the count, a count of 0, a missing part, letters, a sign,
    // a blank, and 1000001 shares.
    for (const char *bad :
        { "0/4", "5/4", "1/0", "4", "/4", "1/", "a/4", "1/4x", "-1/4", "1 /4", "1/1000001" })
        EXPECT_FALSE(metrilo::ParseShard(bad)) << bad;
}

// Every name falls into exactly one share, and the shares are about even.
TEST(Shard, everyNameFallsIntoExactlyOneShare)
{
    // 7 does not divide 4000, so uneven counts are tried too.
    for (const std::uint32_t count : { 1u, 2u, 4u, 7u }) {
        std::vector<int> sizes(count, 0);
        for (int i = 0; i < 4000; ++i) {
            const std::string name
                = "/library/pack " + std::to_string(i % 37) + "/loop " + std::to_string(i) + ".wav";
            // Each share is asked on its own, as separate runs would do. A sum of 0 would be a
            // name nobody takes, 2 a name taken twice.
            int shares = 0;
            for (std::uint32_t index = 1; index <= count; ++index) {
                if (metrilo::InShard(name, { index, count })) {
                    ++shares;
                    ++sizes[index - 1];
                }
            }
            ASSERT_EQ(shares, 1) << name << " of " << count;
        }
        for (const int size : sizes) {
            // Within about a fifth of an even split, in whole numbers: for 7 shares 4000 / 7 is
            // 571, so a size must lie above 456 and below 685.
            EXPECT_GT(size, 4000 / static_cast<int>(count) * 8 / 10) << count;
            EXPECT_LT(size, 4000 / static_cast<int>(count) * 12 / 10) << count;
        }
    }
}
