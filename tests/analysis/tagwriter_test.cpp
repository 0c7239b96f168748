// SPDX-License-Identifier: MIT
// Writing the tempo into a file: read back through libsndfile's loop information, through
// TagLib and through our own reader; the decoded audio and the audio's bytes stay the same,
// a second write changes no byte, and a read-only file, a file changed meanwhile or a write
// cut short by the file size limit leave the original as it was.
#include "analysis/looptags.h"
#include "analysis/tagwriter.h"
#include "loopfixture.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Every sample the file decodes to, through libsndfile.
std::vector<float> decoded(const std::string &path)
{
    SF_INFO info {};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return {};
    std::vector<float> samples;
    std::vector<float> block(4096 * static_cast<std::size_t>(info.channels));
    for (;;) {
        const sf_count_t got = sf_readf_float(file, block.data(), 4096);
        if (got <= 0)
            break;
        samples.insert(samples.end(), block.begin(),
            block.begin() + static_cast<std::ptrdiff_t>(got * info.channels));
    }
    sf_close(file);
    return samples;
}

// The content of the first chunk `id` of a RIFF (little endian) or AIFF (big endian) file.
std::string chunkOf(const std::string &bytes, const char *id, bool bigEndian)
{
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        std::uint32_t size = 0;
        for (int i = 0; i < 4; ++i) {
            const auto byte = static_cast<unsigned char>(bytes[at + 4 + (bigEndian ? i : 3 - i)]);
            size = (size << 8) | byte;
        }
        if (bytes.compare(at, 4, id) == 0)
            return bytes.substr(at + 8, size);
        at += 8 + size + (size % 2);
    }
    return {};
}

// The loop information libsndfile reads back: tempo and beats.
bool loopInfo(const std::string &path, SF_LOOP_INFO &info)
{
    SF_INFO format {};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &format);
    if (!file)
        return false;
    const bool found = sf_command(file, SFC_GET_LOOP_INFO, &info, sizeof info) == SF_TRUE;
    sf_close(file);
    return found;
}

// The stated tempo as TagLib reads it: TBPM and TXXX BPM, or the BPM comment.
std::string taglibTempo(const std::string &path, const std::string &ext)
{
    if (ext == "mp3") {
        TagLib::MPEG::File file(path.c_str(), false);
        TagLib::ID3v2::Tag *tag = file.ID3v2Tag(false);
        if (!tag || tag->frameList("TBPM").isEmpty())
            return {};
        std::string out = tag->frameList("TBPM").front()->toString().to8Bit(true);
        for (TagLib::ID3v2::Frame *frame : tag->frameList("TXXX")) {
            auto *user = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame *>(frame);
            if (user && user->description() == "BPM")
                out.append(" ").append(user->fieldList().back().to8Bit(true));
        }
        out += " v2.";
        out += std::to_string(tag->header()->majorVersion());
        return out;
    }
    TagLib::Ogg::XiphComment *comment = nullptr;
    std::unique_ptr<TagLib::File> file;
    if (ext == "flac") {
        auto *flac = new TagLib::FLAC::File(path.c_str(), false);
        file.reset(flac);
        comment = flac->xiphComment(false);
    } else if (ext == "opus") {
        auto *opus = new TagLib::Ogg::Opus::File(path.c_str(), false);
        file.reset(opus);
        comment = opus->tag();
    } else {
        auto *vorbis = new TagLib::Ogg::Vorbis::File(path.c_str(), false);
        file.reset(vorbis);
        comment = vorbis->tag();
    }
    if (!comment || !comment->contains("BPM"))
        return {};
    return comment->fieldListMap()["BPM"].toString(",").to8Bit(true);
}

struct FormatCase
{
    const char *name;
    const char *extension;
    int format;
    const char *source; // as our reader names it
    const char *taglib; // what TagLib reads; "" for the chunks libsndfile reads
};

void PrintTo(const FormatCase &c, std::ostream *out)
{
    *out << c.name;
}

const FormatCase kFormats[] = {
    { "wav", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "acid", "" },
    { "aiff", "aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "basc", "" },
    { "flac", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "vorbis", "120" },
    { "ogg", "ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "vorbis", "120" },
    { "opus", "opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, "vorbis", "120" },
    { "mp3", "mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "id3", "120 120 v2.4" },
};

class TempoWrite : public ::testing::TestWithParam<FormatCase>
{
protected:
    void SetUp() override
    {
        m_folder = makeTemporaryFolder();
        const FormatCase &c = GetParam();
        m_path = m_folder + "/loop." + c.extension;
        LoopShape shape { 120, 4, 4, 2,
            c.format == (SF_FORMAT_OGG | SF_FORMAT_OPUS) ? 48000 : 44100, 2, 0, c.format };
        ASSERT_TRUE(writeLoop(m_path, shape));
        ASSERT_EQ(::chmod(m_path.c_str(), 0640), 0);
        // An old modification time, to see that it is kept.
        const struct timespec times[2] = { { 1000000000, 0 }, { 1000000000, 123456789 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, m_path.c_str(), times, 0), 0);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }
    TempoWriteRequest request() const
    {
        TempoWriteRequest r;
        r.bpm = 120;
        r.beats = 8;
        return r;
    }
    // The folder holds the file alone: no temporary was left beside it.
    void expectAlone() const
    {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(m_folder))
            names.push_back(entry.path().filename().string());
        ASSERT_EQ(names.size(), 1u) << names.back();
    }

    std::string m_folder;
    std::string m_path;
};

} // namespace

TEST_P(TempoWrite, readsBackEverywhereWithTheAudioUntouchedAndASecondWriteChangesNothing)
{
    const FormatCase &c = GetParam();
    const std::string before = readAll(m_path);
    const std::vector<float> audio = decoded(m_path);
    ASSERT_FALSE(audio.empty());

    const TempoWriteReport report = WriteStatedTempo(m_path.c_str(), request());
    ASSERT_EQ(report.error, "");
    EXPECT_FALSE(report.written.empty());
    expectAlone();

    // Our reader.
    const int fd = ::open(m_path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const metrilo::StatedTempo stated = ReadStatedTempo(fd, m_path);
    ::close(fd);
    EXPECT_NEAR(stated.bpm, 120, 0.001);
    EXPECT_EQ(metrilo::TagSourceName(stated.source), std::string(c.source));
    EXPECT_TRUE(stated.notes.empty());
    // libsndfile's loop information or TagLib.
    if (*c.taglib == 0) {
        SF_LOOP_INFO info {};
        ASSERT_TRUE(loopInfo(m_path, info));
        EXPECT_NEAR(info.bpm, 120, 0.001);
        EXPECT_EQ(info.num_beats, 8);
        EXPECT_EQ(info.time_sig_num, 4);
        EXPECT_EQ(info.time_sig_den, 4);
    } else {
        EXPECT_EQ(taglibTempo(m_path, c.extension), c.taglib);
    }

    // The audio: decoded the same, and a chunked file's data bytes as they were.
    EXPECT_EQ(decoded(m_path), audio);
    const std::string after = readAll(m_path);
    if (std::string(c.extension) == "wav") {
        EXPECT_EQ(chunkOf(after, "data", false), chunkOf(before, "data", false));
    }
    if (std::string(c.extension) == "aiff") {
        EXPECT_EQ(chunkOf(after, "SSND", true), chunkOf(before, "SSND", true));
    }

    // Mode and modification time kept.
    struct stat status
    {
    };
    ASSERT_EQ(::stat(m_path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(status.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(status.st_mtim.tv_nsec, 123456789);

    // The same value again: not one byte differs.
    ASSERT_EQ(WriteStatedTempo(m_path.c_str(), request()).error, "");
    EXPECT_TRUE(readAll(m_path) == after);
    expectAlone();
}

TEST_P(TempoWrite, dryRunChangesNothingAndTouchTakesTheTimeOfWriting)
{
    const std::string before = readAll(m_path);
    TempoWriteRequest dry = request();
    dry.dryRun = true;
    const TempoWriteReport report = WriteStatedTempo(m_path.c_str(), dry);
    EXPECT_EQ(report.error, "");
    EXPECT_FALSE(report.written.empty());
    EXPECT_TRUE(readAll(m_path) == before);
    expectAlone();

    TempoWriteRequest touch = request();
    touch.touch = true;
    ASSERT_EQ(WriteStatedTempo(m_path.c_str(), touch).error, "");
    struct stat status
    {
    };
    ASSERT_EQ(::stat(m_path.c_str(), &status), 0);
    EXPECT_GT(status.st_mtim.tv_sec, 1000000000);
}

TEST_P(TempoWrite, readOnlyFileIsLeftAsItWas)
{
    const std::string before = readAll(m_path);
    ASSERT_EQ(::chmod(m_path.c_str(), 0444), 0);
    const TempoWriteReport report = WriteStatedTempo(m_path.c_str(), request());
    EXPECT_EQ(report.error, "the file is read-only");
    EXPECT_TRUE(readAll(m_path) == before);
    expectAlone();
}

TEST_P(TempoWrite, fileChangedMeanwhileIsLeftAsTheOtherWriterLeftIt)
{
    TempoWriteRequest changing = request();
    changing.context = &m_path;
    changing.beforeCommit = [](void *context) {
        std::ofstream(*static_cast<std::string *>(context), std::ios::binary | std::ios::app)
            << "x";
    };
    std::string changed = readAll(m_path);
    changed.push_back('x');
    const TempoWriteReport report = WriteStatedTempo(m_path.c_str(), changing);
    EXPECT_NE(report.error.find("changed while its tempo was written"), std::string::npos)
        << report.error;
    EXPECT_TRUE(readAll(m_path) == changed);
    expectAlone();
}

// A write that the file size limit cuts short (as a full disk does): the error names the
// cause, and the original stays.
TEST_P(TempoWrite, writeCutShortLeavesTheOriginal)
{
    const std::string before = readAll(m_path);
    struct rlimit old
    {
    };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = before.size() / 2;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const TempoWriteReport report = WriteStatedTempo(m_path.c_str(), request());
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(report.error.empty());
    EXPECT_TRUE(readAll(m_path) == before);
    expectAlone();
}

INSTANTIATE_TEST_SUITE_P(Formats, TempoWrite, ::testing::ValuesIn(kFormats),
    [](const ::testing::TestParamInfo<FormatCase> &info) { return std::string(info.param.name); });

// An acid chunk that a sampler wrote keeps its flags and root note; only the beats, the meter
// and the tempo change.
TEST(TempoWriteChunks, acidChunksFlagsAndRootNoteAreKept)
{
    const std::string folder = makeTemporaryFolder();
    const std::string path = folder + "/acid.wav";
    ASSERT_TRUE(writeLoop(path, { 120, 4, 4, 2, 44100, 1, 0, 0 }));
    TempoWriteRequest first;
    first.bpm = 60;
    first.beats = 4;
    ASSERT_EQ(WriteStatedTempo(path.c_str(), first).error, "");
    // A one-shot with its root note at 48, as a sampler would mark it.
    std::string bytes = readAll(path);
    const std::size_t acid = bytes.find("acid");
    ASSERT_NE(acid, std::string::npos);
    bytes[acid + 8] = 0x03;
    bytes[acid + 12] = 48;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

    TempoWriteRequest second;
    second.bpm = 120;
    second.beats = 8;
    second.numerator = 4;
    second.denominator = 4;
    ASSERT_EQ(WriteStatedTempo(path.c_str(), second).error, "");
    const std::string chunk = chunkOf(readAll(path), "acid", false);
    ASSERT_EQ(chunk.size(), 24u);
    EXPECT_EQ(chunk[0], 0x03);
    EXPECT_EQ(chunk[4], 48);
    SF_LOOP_INFO info {};
    ASSERT_TRUE(loopInfo(path, info));
    EXPECT_EQ(info.bpm, 120);
    EXPECT_EQ(info.num_beats, 8);
    EXPECT_EQ(info.root_key, 48);
    fs::remove_all(folder);
}
