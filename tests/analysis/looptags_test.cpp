// SPDX-License-Identifier: MIT
// The tempo that files state about themselves: acid and basc chunks made byte by byte, ID3,
// Vorbis comment and MP4 tags written through TagLib into generated loops, and hostile values
// in each, which give a note and are never trusted.
#include "analysis/loopanalyzer.h"
#include "analysis/looptags.h"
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

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>

namespace fs = std::filesystem;

namespace {

class TagFolder : public ::testing::Environment
{
public:
    static std::string path;
    void SetUp() override { path = makeTemporaryFolder(); }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};
std::string TagFolder::path;
const auto *const kTagFolder = ::testing::AddGlobalTestEnvironment(new TagFolder);

std::string fileIn(const std::string &name)
{
    return (fs::path(TagFolder::path) / name).string();
}

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

void writeAll(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string le(std::uint32_t v, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xff);
    return out;
}

std::string be(std::uint32_t v, int bytes)
{
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>((v >> (8 * i)) & 0xff);
    return out;
}

std::uint32_t bitsOf(float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Two bars of 4/4 at 120 (4 s), mono 44.1 kHz, in the format given.
const LoopShape kShape { 120, 4, 4, 2, 44100, 1, 0, 0 };

// The loop as a WAV file with an acid chunk after its data: flags 0x02 (root note set), root
// note 60, 8 beats in 4/4 at `tempo`.
std::string wavWithAcid(const std::string &name, float tempo)
{
    const std::string path = fileIn(name);
    if (!writeLoop(path, kShape))
        return {};
    std::string bytes = readAll(path);
    const std::string acid = le(2, 4) + le(60, 2) + le(0x8000, 2) + le(0, 4) + le(8, 4) + le(4, 2)
        + le(4, 2) + le(bitsOf(tempo), 4);
    bytes += "acid" + le(static_cast<std::uint32_t>(acid.size()), 4) + acid;
    const std::string riffSize = le(static_cast<std::uint32_t>(bytes.size() - 8), 4);
    bytes.replace(4, 4, riffSize);
    writeAll(path, bytes);
    return path;
}

// The loop as an AIFF file with a basc chunk of `size` bytes (84 in full) after its other
// chunks: 8 beats in 4/4.
std::string aiffWithBasc(const std::string &name, std::uint32_t size)
{
    const std::string path = fileIn(name);
    LoopShape shape = kShape;
    shape.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
    if (!writeLoop(path, shape))
        return {};
    std::string bytes = readAll(path);
    std::string basc = be(1, 4) + be(8, 4) + be(60, 2) + be(1, 2) + be(4, 2) + be(4, 2) + be(2, 2)
        + std::string(66, '\0');
    basc.resize(size);
    bytes += "basc" + be(size, 4) + basc;
    if (size % 2)
        bytes += '\0';
    bytes.replace(4, 4, be(static_cast<std::uint32_t>(bytes.size() - 8), 4));
    writeAll(path, bytes);
    return path;
}

// The loop in a TagLib format, and its tag set by `tag`.
template <typename File>
std::string tagged(const std::string &name, int format, const std::function<void(File &)> &tag)
{
    const std::string path = fileIn(name);
    LoopShape shape = kShape;
    shape.format = format;
    if (format == (SF_FORMAT_OGG | SF_FORMAT_OPUS))
        shape.sampleRate = 48000;
    if (!writeLoop(path, shape))
        return {};
    File file(path.c_str());
    if (!file.isValid())
        return {};
    tag(file);
    return file.save() ? path : std::string();
}

void setText(TagLib::ID3v2::Tag *tag, const char *id, const std::string &text)
{
    auto *frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
    frame->setText(TagLib::String(text, TagLib::String::UTF8));
    tag->addFrame(frame);
}

std::string mp3With(const std::string &name, const std::string &tbpm, const std::string &txxx = {})
{
    return tagged<TagLib::MPEG::File>(
        name, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, [&](TagLib::MPEG::File &file) {
            TagLib::ID3v2::Tag *tag = file.ID3v2Tag(true);
            setText(tag, "TBPM", tbpm);
            if (!txxx.empty()) {
                auto *frame = new TagLib::ID3v2::UserTextIdentificationFrame(
                    "BPM", TagLib::StringList(TagLib::String(txxx)), TagLib::String::UTF8);
                tag->addFrame(frame);
            }
        });
}

std::string flacWith(const std::string &name, const std::string &bpm)
{
    return tagged<TagLib::FLAC::File>(
        name, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, [&](TagLib::FLAC::File &file) {
            file.xiphComment(true)->addField("BPM", TagLib::String(bpm, TagLib::String::UTF8));
        });
}

std::string vorbisWith(const std::string &name, const std::string &bpm)
{
    return tagged<TagLib::Ogg::Vorbis::File>(
        name, SF_FORMAT_OGG | SF_FORMAT_VORBIS, [&](TagLib::Ogg::Vorbis::File &file) {
            file.tag()->addField("BPM", TagLib::String(bpm, TagLib::String::UTF8));
        });
}

std::string opusWith(const std::string &name, const std::string &bpm)
{
    return tagged<TagLib::Ogg::Opus::File>(
        name, SF_FORMAT_OGG | SF_FORMAT_OPUS, [&](TagLib::Ogg::Opus::File &file) {
            file.tag()->addField("BPM", TagLib::String(bpm, TagLib::String::UTF8));
        });
}

struct StatedCase
{
    const char *name;
    std::string (*make)(); // the file's path, empty when it could not be made
    double bpm; // the trusted tempo, 0: none
    const char *source;
    const char *note; // part of the one note expected, "" for none
};

void PrintTo(const StatedCase &c, std::ostream *out)
{
    *out << c.name;
}

class StatedTempoFiles : public ::testing::TestWithParam<StatedCase>
{
};

const StatedCase kStatedCases[] = {
    { "acid", [] { return wavWithAcid("acid.wav", 120); }, 120, "acid", "" },
    { "acidNotANumber",
        [] { return wavWithAcid("nan.wav", std::numeric_limits<float>::quiet_NaN()); }, 0, "",
        "acid tempo " },
    { "acidZero", [] { return wavWithAcid("zero.wav", 0); }, 0, "", "acid tempo 0 is not" },
    { "acidHuge", [] { return wavWithAcid("huge.wav", 1e30f); }, 0, "", "acid tempo 1e+30 is" },
    { "acidNotANumberNameTakesOver",
        [] { return wavWithAcid("nan - 121 BPM.wav", std::numeric_limits<float>::quiet_NaN()); },
        121, "name", "acid tempo " },
    { "basc", [] { return aiffWithBasc("basc.aiff", 84); }, 120, "basc", "" },
    { "bascCutShort", [] { return aiffWithBasc("short.aiff", 10); }, 0, "", "basc tempo " },
    { "id3", [] { return mp3With("id3.mp3", "120"); }, 120, "id3", "" },
    { "id3WithExactValue", [] { return mp3With("exact.mp3", "120", "119.75"); }, 119.75, "id3",
        "" },
    { "id3ExactValueThatDisagrees", [] { return mp3With("disagree.mp3", "120", "90"); }, 120, "id3",
        "" },
    { "id3Letters", [] { return mp3With("abc.mp3", "abc"); }, 0, "",
        "TBPM \"abc\" (3 bytes) is not a tempo" },
    { "id3SixteenMegabyteFrame", [] { return mp3With("huge.mp3", std::string(16 << 20, '7')); }, 0,
        "", "(16777216 bytes) is not a tempo" },
    { "flac", [] { return flacWith("bpm.flac", "96.5"); }, 96.5, "vorbis", "" },
    { "vorbis", [] { return vorbisWith("bpm.ogg", "140"); }, 140, "vorbis", "" },
    { "vorbisLetters", [] { return vorbisWith("abc.ogg", "fast"); }, 0, "",
        "BPM comment \"fast\" (4 bytes) is not a tempo" },
    { "opus", [] { return opusWith("bpm.opus", "128"); }, 128, "vorbis", "" },
    { "nameOnly",
        [] {
            const std::string path = fileIn("loop_[122].wav");
            return writeLoop(path, kShape) ? path : std::string();
        },
        122, "name", "" },
    { "nameOverflowing",
        [] {
            const std::string path = fileIn("loop 1e309 BPM.wav");
            return writeLoop(path, kShape) ? path : std::string();
        },
        0, "", "\"1e309 BPM\" inf is not a tempo" },
};

} // namespace

// What the file states, read from the file and from the same bytes in memory, and what the
// analysis reports of it beside its reading.
TEST_P(StatedTempoFiles, trustsOnlyAPlausibleTempoAndNotesTheRest)
{
    const StatedCase &c = GetParam();
    const std::string path = c.make();
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(fs::exists(path)) << path;
    const LoopAnalysisReport report = AnalyzeLoopFile(path.c_str(), path, LoopAnalysisRequest {});
    ASSERT_EQ(report.error, "");
    EXPECT_TRUE(report.tempo.steady());
    EXPECT_EQ(report.tagBpm, c.bpm);
    EXPECT_EQ(report.tagSource, c.source);
    if (*c.note == 0) {
        EXPECT_TRUE(report.tagNotes.empty()) << report.tagNotes.front();
    } else {
        ASSERT_EQ(report.tagNotes.size(), 1u);
        EXPECT_NE(report.tagNotes.front().find(c.note), std::string::npos)
            << report.tagNotes.front();
    }
    const std::string bytes = readAll(path);
    const metrilo::StatedTempo inMemory = ReadStatedTempoMemory(bytes.data(), bytes.size(), path);
    EXPECT_EQ(inMemory.bpm, c.bpm);
    EXPECT_EQ(metrilo::TagSourceName(inMemory.source), std::string(c.source));
    EXPECT_EQ(inMemory.notes, report.tagNotes);
}

INSTANTIATE_TEST_SUITE_P(Formats, StatedTempoFiles, ::testing::ValuesIn(kStatedCases),
    [](const ::testing::TestParamInfo<StatedCase> &info) { return std::string(info.param.name); });

// The stated tempo chooses the octave of a loop that reads either way: two bars at 120 stated
// as 240 read as four bars at 240, and as 60 as one bar; the others stay as alternatives.
TEST(StatedTempo, choosesTheOctaveThatTheOnsetsAllow)
{
    for (const float stated : { 60.0f, 240.0f }) {
        const std::string path = wavWithAcid("octave.wav", stated);
        ASSERT_FALSE(path.empty());
        const LoopAnalysisReport report
            = AnalyzeLoopFile(path.c_str(), path, LoopAnalysisRequest {});
        ASSERT_EQ(report.error, "");
        EXPECT_NEAR(report.tempo.best.bpm, stated, 0.01);
        EXPECT_EQ(report.tempo.best.measures, stated > 100 ? 4 : 1);
        ASSERT_EQ(report.tempo.alternatives.size(), 4u);
        EXPECT_NEAR(report.tempo.alternatives[0].reading.bpm, 2 * stated, 0.02);
    }
}

// With the tags preferred, a stated 121 over onsets at 120 is the answer, with no whole
// measures (two bars at 121 would not last the loop's 4 s).
TEST(StatedTempo, preferredTagIsTheAnswerWhereTheOnsetsAgree)
{
    const std::string path = wavWithAcid("prefer.wav", 121);
    ASSERT_FALSE(path.empty());
    LoopAnalysisRequest request;
    request.preferTags = true;
    const LoopAnalysisReport preferred = AnalyzeLoopFile(path.c_str(), path, request);
    ASSERT_EQ(preferred.error, "");
    EXPECT_EQ(preferred.tempo.best.bpm, 121);
    EXPECT_EQ(preferred.tempo.best.measures, 0);
    const LoopAnalysisReport plain = AnalyzeLoopFile(path.c_str(), path, LoopAnalysisRequest {});
    EXPECT_NEAR(plain.tempo.best.bpm, 120, 0.01);
    EXPECT_EQ(plain.tempo.best.measures, 2);
}
