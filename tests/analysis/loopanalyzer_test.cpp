// SPDX-License-Identifier: MIT
#include "analysis/loopanalyzer.h"
#include "loopfixture.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class LoopFolder : public ::testing::Environment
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
std::string LoopFolder::path;
const auto *const kLoopFolder = ::testing::AddGlobalTestEnvironment(new LoopFolder);

std::string fileIn(const std::string &name)
{
    return (fs::path(LoopFolder::path) / name).string();
}

LoopAnalysisReport analyse(const std::string &path, double beatsPerMeasure = 4)
{
    LoopAnalysisRequest request;
    request.beatsPerMeasure = beatsPerMeasure;
    return AnalyzeLoopFile(path.c_str(), path, request);
}

struct LoopCase
{
    const char *name;
    LoopShape shape;
    const char *extension;
};

void PrintTo(const LoopCase &c, std::ostream *os)
{
    *os << c.name;
}

constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int kWav24 = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
constexpr int kFlac = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
constexpr int kAiff = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
constexpr int kOgg = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
constexpr int kW64 = SF_FORMAT_W64 | SF_FORMAT_FLOAT;
constexpr int kOpus = SF_FORMAT_OGG | SF_FORMAT_OPUS;
constexpr int kMp3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;

// bpm, numerator, denominator, measures, rate, channels, swing, format
const LoopCase kLoops[] = {
    { "wav4_4At140FourBars", { 140, 4, 4, 4, 44100, 2, 0, kWav16 }, "wav" },
    { "flac4_4At93_27TwoBars", { 93.27, 4, 4, 2, 44100, 2, 0, kFlac }, "flac" },
    { "aiff4_4At70OneBar", { 70, 4, 4, 1, 48000, 1, 0, kAiff }, "aiff" },
    { "ogg4_4At128FourBars", { 128, 4, 4, 4, 44100, 2, 0, kOgg }, "ogg" },
    { "wav4_4At180EightBars", { 180, 4, 4, 8, 48000, 2, 0, kWav24 }, "wav" },
    { "flac4_4SwungAt96", { 96, 4, 4, 4, 44100, 2, 0.16, kFlac }, "flac" },
    { "w64_4_4At121_5ThreeBars", { 121.5, 4, 4, 3, 48000, 1, 0, kW64 }, "w64" },
    { "wav3_4At90SixBars", { 90, 3, 4, 6, 44100, 2, 0, kWav16 }, "wav" },
    { "flac3_4At162_4FourBars", { 162.4, 3, 4, 4, 48000, 2, 0, kFlac }, "flac" },
    { "aiff3_4SwungAt75ThreeBars", { 75, 3, 4, 3, 44100, 1, 0.12, kAiff }, "aiff" },
    { "wav7_8At120FourBars", { 120, 7, 8, 4, 44100, 2, 0, kWav16 }, "wav" },
    { "flac7_8At100_8TwoBars", { 100.8, 7, 8, 2, 48000, 2, 0, kFlac }, "flac" },
    { "ogg7_8At88FiveBars", { 88, 7, 8, 5, 48000, 2, 0, kOgg }, "ogg" },
    { "wav5_8At110FiveBars", { 110, 5, 8, 5, 44100, 2, 0, kWav16 }, "wav" },
    { "aiff5_8At144SevenBars", { 144, 5, 8, 7, 48000, 1, 0, kAiff }, "aiff" },
    { "flac4_4At105_7SevenBars", { 105.7, 4, 4, 7, 44100, 2, 0, kFlac }, "flac" },
    { "opus4_4At140FourBars", { 140, 4, 4, 4, 48000, 2, 0, kOpus }, "opus" },
    { "mp3_3_4At118_5ThreeBars", { 118.5, 3, 4, 3, 48000, 2, 0, kMp3 }, "mp3" },
};

class LoopAccuracy : public ::testing::TestWithParam<LoopCase>
{
};

} // namespace

TEST_P(LoopAccuracy, findsMeasuresAndTempoWithinAHundredth)
{
    const LoopCase &c = GetParam();
    const std::string path = fileIn(std::string(c.name) + "." + c.extension);
    ASSERT_TRUE(writeLoop(path, c.shape));
    const LoopAnalysisReport report = analyse(path, c.shape.beatsPerMeasure());
    ASSERT_EQ(report.error, "");
    EXPECT_EQ(report.frames, c.shape.frames());
    EXPECT_EQ(report.sampleRate, c.shape.sampleRate);
    EXPECT_FALSE(report.excerpt);
    ASSERT_TRUE(report.tempo.steady());
    EXPECT_EQ(report.tempo.best.measures, c.shape.measures);
    EXPECT_NEAR(report.tempo.best.bpm, c.shape.bpm, 0.01);
    EXPECT_GT(report.tempo.confidence, 0.0);
}

INSTANTIATE_TEST_SUITE_P(GeneratedLoops, LoopAccuracy, ::testing::ValuesIn(kLoops),
    [](const ::testing::TestParamInfo<LoopCase> &info) { return std::string(info.param.name); });

// ---- The octave a musician hears ----

namespace {

struct HeardCase
{
    const char *name;
    LoopShape shape;
    const char *extension;
};

void PrintTo(const HeardCase &c, std::ostream *os)
{
    *os << c.name;
}

class HeardTempo : public ::testing::TestWithParam<HeardCase>
{
};

// bpm, numerator, denominator, measures, rate, channels, swing, format, hat gain, breakbeat
const HeardCase kHeardCases[] = {
    { "backbeatAt80OneBar", { 80, 4, 4, 1, 44100, 2, 0, kWav16, 1, false }, "wav" },
    { "backbeatAt80TwoBars", { 80, 4, 4, 2, 44100, 2, 0, kWav16, 1, false }, "wav" },
    { "backbeatAt78LoudHats", { 78, 4, 4, 2, 44100, 2, 0, kWav16, 3, false }, "wav" },
    { "backbeatAt84LoudHats", { 84, 4, 4, 4, 48000, 2, 0, kFlac, 3, false }, "flac" },
    { "backbeatAt88LoudHatsOneBar", { 88, 4, 4, 1, 44100, 1, 0, kWav16, 3, false }, "wav" },
    { "breakbeatAt140OneBar", { 140, 4, 4, 1, 44100, 2, 0, kWav16, 1, true }, "wav" },
    { "breakbeatAt140TwoBars", { 140, 4, 4, 2, 44100, 2, 0, kOgg, 1, true }, "ogg" },
    { "breakbeatAt124LoudHats", { 124, 4, 4, 2, 48000, 2, 0, kWav16, 3, true }, "wav" },
    { "breakbeatAt150", { 150, 4, 4, 4, 44100, 2, 0, kFlac, 1, true }, "flac" },
};

} // namespace

// A backbeat under hi-hats in eighths reads at its kicks and snares, not at the hats; a
// breakbeat at the tempo of its snare on 2 and 4. No alternative in the range scores above it.
TEST_P(HeardTempo, readsTheBackbeatsTempoAndNoInRangeAlternativeScoresHigher)
{
    const HeardCase &c = GetParam();
    const std::string path = fileIn(std::string(c.name) + "." + c.extension);
    ASSERT_TRUE(writeLoop(path, c.shape));
    const LoopAnalysisReport report = analyse(path);
    ASSERT_EQ(report.error, "");
    ASSERT_TRUE(report.tempo.steady());
    EXPECT_EQ(report.tempo.best.measures, c.shape.measures);
    EXPECT_NEAR(report.tempo.best.bpm, c.shape.bpm, 0.01);
    const LoopAnalysisRequest range;
    for (const metrilo::LoopAlternative &alternative : report.tempo.alternatives) {
        if (alternative.reading.bpm >= range.minBpm && alternative.reading.bpm <= range.maxBpm) {
            EXPECT_LE(alternative.reading.score, report.tempo.best.score)
                << metrilo::RelationName(alternative.relation);
        }
    }
    // The other octaves stay on offer.
    ASSERT_EQ(report.tempo.alternatives.size(), 4u);
    EXPECT_NEAR(report.tempo.alternatives[0].reading.bpm, 2 * c.shape.bpm, 0.05);
    EXPECT_NEAR(report.tempo.alternatives[1].reading.bpm, c.shape.bpm / 2, 0.05);
}

INSTANTIATE_TEST_SUITE_P(GeneratedLoops, HeardTempo, ::testing::ValuesIn(kHeardCases),
    [](const ::testing::TestParamInfo<HeardCase> &info) { return std::string(info.param.name); });

TEST(LoopAnalysis, readsTheSameLoopFromMemory)
{
    const LoopShape shape { 140, 4, 4, 4, 44100, 2, 0, kFlac };
    const std::string path = fileIn("memory.flac");
    ASSERT_TRUE(writeLoop(path, shape));
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const LoopAnalysisReport report
        = AnalyzeLoopMemory(bytes.data(), bytes.size(), "memory.flac", LoopAnalysisRequest {});
    ASSERT_EQ(report.error, "");
    EXPECT_EQ(report.tempo.best.measures, 4);
    EXPECT_EQ(report.frames, shape.frames());
}

// ---- Bad input: one clear error naming the file, never a crash or a hang ----

namespace {

void writeBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string le32(std::uint32_t v)
{
    return { static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
        static_cast<char>((v >> 16) & 0xff), static_cast<char>(v >> 24) };
}

std::string le16(std::uint16_t v)
{
    return { static_cast<char>(v & 0xff), static_cast<char>(v >> 8) };
}

// A 16-bit PCM wave file with `dataBytes` zero bytes of sound.
std::string waveBytes(std::uint32_t rate, std::uint16_t channels, std::uint32_t dataBytes)
{
    std::string fmt = le16(1) + le16(channels) + le32(rate) + le32(rate * channels * 2)
        + le16(static_cast<std::uint16_t>(channels * 2)) + le16(16);
    std::string body = "WAVE" + std::string("fmt ") + le32(16) + fmt + "data" + le32(dataBytes)
        + std::string(dataBytes, '\0');
    return "RIFF" + le32(static_cast<std::uint32_t>(body.size())) + body;
}

} // namespace

struct BadInputCase
{
    const char *name;
    std::string (*make)(); // makes the input and gives its path
    const char *expected; // part of the error after "<path>: "
};

void PrintTo(const BadInputCase &c, std::ostream *os)
{
    *os << c.name;
}

class BadInput : public ::testing::TestWithParam<BadInputCase>
{
};

TEST_P(BadInput, givesOneErrorNamingTheFile)
{
    const std::string path = GetParam().make();
    const LoopAnalysisReport report = analyse(path);
    EXPECT_EQ(report.error.rfind(path + ": ", 0), 0u) << report.error;
    EXPECT_NE(report.error.find(GetParam().expected), std::string::npos) << report.error;
    EXPECT_EQ(report.error.find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Files, BadInput,
    ::testing::Values(
        BadInputCase { "missing", [] { return fileIn("missing.wav"); }, "the file does not exist" },
        BadInputCase { "notAudio",
            [] {
                writeBytes(fileIn("text.wav"), "just some text, not a sound\n");
                return fileIn("text.wav");
            },
            "not a decodable audio file" },
        BadInputCase { "zeroFrames",
            [] {
                writeBytes(fileIn("empty.wav"), waveBytes(44100, 2, 0));
                return fileIn("empty.wav");
            },
            "0 frames" },
        BadInputCase { "zeroHertz",
            [] {
                writeBytes(fileIn("zerohz.wav"), waveBytes(0, 1, 4000));
                return fileIn("zerohz.wav");
            },
            "the format declares 0 Hz" },
        // Cut right after "fmt ": nothing of the format is left to read.
        BadInputCase { "waveCutAfterFmt",
            [] {
                writeBytes(fileIn("cut.wav"),
                    "RIFF" + le32(16) + "WAVEfmt " + le32(16) + le16(1) + le16(1));
                return fileIn("cut.wav");
            },
            "not a decodable audio file" },
        BadInputCase { "truncatedFlac",
            [] {
                const std::string whole = fileIn("whole.flac");
                writeLoop(whole, { 120, 4, 4, 4, 44100, 2, 0, kFlac });
                fs::resize_file(whole, fs::file_size(whole) / 2);
                return whole;
            },
            "truncated or corrupt" },
        BadInputCase { "truncatedOgg",
            [] {
                const std::string whole = fileIn("whole.ogg");
                writeLoop(whole, { 120, 4, 4, 4, 44100, 2, 0, kOgg });
                fs::resize_file(whole, fs::file_size(whole) / 2);
                return whole;
            },
            "truncated or corrupt" },
        BadInputCase { "truncatedMp3",
            [] {
                const std::string whole = fileIn("whole.mp3");
                writeLoop(whole, { 120, 4, 4, 4, 48000, 2, 0, kMp3 });
                fs::resize_file(whole, fs::file_size(whole) / 2);
                return whole;
            },
            "truncated or corrupt" },
        BadInputCase { "directory",
            [] {
                fs::create_directories(fileIn("folder.wav"));
                return fileIn("folder.wav");
            },
            "is a directory" },
        BadInputCase { "fifo",
            [] {
                mkfifo(fileIn("pipe.wav").c_str(), 0600);
                return fileIn("pipe.wav");
            },
            "is not a regular file" }),
    [](const ::testing::TestParamInfo<BadInputCase> &info) {
        return std::string(info.param.name);
    });

TEST(LoopAnalysis, silenceAndWhiteNoiseHaveNoSteadyBeatButALength)
{
    ASSERT_TRUE(writeSilence(fileIn("silence.wav"), 8, 44100));
    ASSERT_TRUE(writeWhiteNoise(fileIn("noise.wav"), 8, 44100));
    for (const char *name : { "silence.wav", "noise.wav" }) {
        const LoopAnalysisReport report = analyse(fileIn(name));
        EXPECT_EQ(report.error, "") << name;
        EXPECT_FALSE(report.tempo.steady()) << name;
        EXPECT_EQ(report.tempo.confidence, 0.0) << name;
        EXPECT_EQ(report.frames, 8 * 44100) << name;
    }
}

TEST(LoopAnalysis, twoHourRecordingIsReadOverItsStartAndWindowsToItsEnd)
{
    // Two hours at a low rate in 8-bit keep the file small; its start and a few windows
    // further in are decoded, and the beat grid carried through them gives the tempo exactly.
    const LoopShape bar { 120, 4, 4, 1, 2000, 1, 0, 0 };
    const std::vector<float> one = renderLoop(bar);
    std::vector<float> samples;
    samples.reserve(2 * 3600 * 2000);
    while (samples.size() + one.size() <= 2 * 3600 * 2000)
        samples.insert(samples.end(), one.begin(), one.end());
    const std::string path = fileIn("recording.wav");
    ASSERT_TRUE(writeAudio(path, samples, 2000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_U8));
    const LoopAnalysisReport report = analyse(path);
    ASSERT_EQ(report.error, "");
    EXPECT_TRUE(report.excerpt);
    EXPECT_NEAR(report.seconds, 7200.0, 0.001);
    ASSERT_TRUE(report.tempo.steady());
    char bpm[32];
    std::snprintf(bpm, sizeof bpm, "%.3f", report.tempo.best.bpm);
    EXPECT_STREQ(bpm, "120.000");
    fs::remove(path);
}

namespace {

// The bytes this process has read through read() and the like so far (Linux's own count).
long long bytesReadSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = -1;
    while (io >> key >> value) {
        if (key == "rchar:")
            return value;
    }
    return -1;
}

void putLittleEndian(std::string &out, unsigned long long value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// A float WAV header for `dataBytes` of audio, the data then left as a hole of zeros (silence)
// that takes no room on the disk.
bool writeSparseFloatWave(
    const std::string &path, int channels, int sampleRate, unsigned long long dataBytes)
{
    std::string header = "RIFF";
    putLittleEndian(header, 36 + dataBytes, 4);
    header += "WAVEfmt ";
    putLittleEndian(header, 16, 4);
    putLittleEndian(header, 3, 2); // IEEE float
    putLittleEndian(header, static_cast<unsigned>(channels), 2);
    putLittleEndian(header, static_cast<unsigned>(sampleRate), 4);
    putLittleEndian(header, static_cast<unsigned long long>(sampleRate) * channels * 4, 4);
    putLittleEndian(header, static_cast<unsigned>(channels) * 4, 2);
    putLittleEndian(header, 32, 2);
    header += "data";
    putLittleEndian(header, dataBytes, 4);
    {
        std::ofstream out(path, std::ios::binary);
        out.write(header.data(), static_cast<std::streamsize>(header.size()));
        if (!out)
            return false;
    }
    std::error_code error;
    fs::resize_file(path, header.size() + dataBytes, error);
    return !error;
}

} // namespace

// 64 channels at 8 kHz for 4 s: the sample bound lets only its first 2 s be decoded, and only
// about that much of the file is read.
TEST(LoopAnalysis, manyChannelsAreReadOnlyAsFarAsTheSampleBound)
{
    const LoopShape shape { 120, 4, 4, 2, 8000, 64, 0, kWav16 };
    const std::string path = fileIn("sixty-four-channels.wav");
    ASSERT_TRUE(writeLoop(path, shape));
    const auto fileBytes = static_cast<long long>(fs::file_size(path));
    ASSERT_GE(bytesReadSoFar(), 0) << "this system does not count the bytes a process reads";

    LoopAnalysisRequest whole;
    long long before = bytesReadSoFar();
    const LoopAnalysisReport wholeReport = AnalyzeLoopFile(path.c_str(), path, whole);
    const long long wholeRead = bytesReadSoFar() - before;
    EXPECT_EQ(wholeReport.error, "");
    EXPECT_FALSE(wholeReport.excerpt);
    EXPECT_GE(wholeRead, fileBytes);

    LoopAnalysisRequest bounded;
    bounded.maxAnalysedSamples = 2LL * 8000 * 64;
    before = bytesReadSoFar();
    const LoopAnalysisReport boundedReport = AnalyzeLoopFile(path.c_str(), path, bounded);
    const long long boundedRead = bytesReadSoFar() - before;
    EXPECT_EQ(boundedReport.error, "");
    EXPECT_TRUE(boundedReport.excerpt);
    EXPECT_EQ(boundedReport.frames, shape.frames()); // the length is the file's, not the part's
    EXPECT_LT(boundedRead, fileBytes * 3 / 4);
    EXPECT_GT(boundedRead, fileBytes / 2 - 64 * 1024);
}

// A 3.3 GB file (64 channels, 96 kHz, 32-bit float: 2 min 14 s) is read only as far as the
// default bound of decoded samples goes, a twelfth of it.
TEST(LoopAnalysis, hugeFileIsReadOnlyAsFarAsTheDefaultBound)
{
    const std::string path = fileIn("huge.wav");
    constexpr unsigned long long kDataBytes = 3'300'000'000ULL / 256 * 256;
    if (!writeSparseFloatWave(path, 64, 96000, kDataBytes))
        GTEST_SKIP() << "the temporary folder cannot hold a sparse 3.3 GB file";
    const LoopAnalysisRequest request;
    const long long before = bytesReadSoFar();
    const LoopAnalysisReport report = AnalyzeLoopFile(path.c_str(), path, request);
    const long long read = bytesReadSoFar() - before;
    fs::remove(path);
    EXPECT_EQ(report.error, "");
    EXPECT_TRUE(report.excerpt);
    EXPECT_EQ(report.frames, static_cast<std::int64_t>(kDataBytes / (64 * 4)));
    EXPECT_LE(read, request.maxAnalysedSamples * 4 + 1024 * 1024);
}

TEST(LoopAnalysis, raisedCancelFlagStopsTheAnalysisAndSaysSo)
{
    const std::string path = fileIn("cancelled.wav");
    ASSERT_TRUE(writeLoop(path, LoopShape {}));
    const std::atomic<bool> cancel { true };
    LoopAnalysisRequest request;
    request.cancel = &cancel;
    const LoopAnalysisReport report = AnalyzeLoopFile(path.c_str(), path, request);
    EXPECT_TRUE(report.cancelled);
    EXPECT_EQ(report.error, path + ": analysis cancelled");

    const std::atomic<bool> goOn { false };
    request.cancel = &goOn;
    const LoopAnalysisReport whole = AnalyzeLoopFile(path.c_str(), path, request);
    EXPECT_FALSE(whole.cancelled);
    EXPECT_EQ(whole.error, "");
}

// ---- Files cut short: what is there is analysed, and the report says what is missing ----

namespace {

std::string le64(std::uint64_t v)
{
    return le32(static_cast<std::uint32_t>(v)) + le32(static_cast<std::uint32_t>(v >> 32));
}

std::string be16(std::uint16_t v)
{
    return { static_cast<char>(v >> 8), static_cast<char>(v & 0xff) };
}

std::string be32(std::uint32_t v)
{
    return { static_cast<char>(v >> 24), static_cast<char>((v >> 16) & 0xff),
        static_cast<char>((v >> 8) & 0xff), static_cast<char>(v & 0xff) };
}

// 16-bit samples of the loop, little- or big-endian.
std::string pcm16(const std::vector<float> &samples, bool bigEndian)
{
    std::string bytes;
    bytes.reserve(samples.size() * 2);
    for (float s : samples) {
        const auto v = static_cast<std::uint16_t>(
            static_cast<std::int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767)));
        bytes += bigEndian ? be16(v) : le16(v);
    }
    return bytes;
}

std::string pcmFormat(std::uint16_t channels, std::uint32_t rate)
{
    return le16(1) + le16(channels) + le32(rate) + le32(rate * channels * 2) + le16(channels * 2)
        + le16(16);
}

// The containers around 16-bit stereo sound at 44.1 kHz, as their writers lay them out.
std::string waveFile(const std::string &sound)
{
    const std::string body = "WAVEfmt " + le32(16) + pcmFormat(2, 44100) + "data"
        + le32(static_cast<std::uint32_t>(sound.size())) + sound;
    return "RIFF" + le32(static_cast<std::uint32_t>(body.size())) + body;
}

std::string rf64File(const std::string &sound)
{
    const std::string ds64 = "ds64" + le32(28) + le64(4 + 36 + 24 + 8 + sound.size())
        + le64(sound.size()) + le64(sound.size() / 4) + le32(0);
    return "RF64" + le32(0xffffffff) + "WAVE" + ds64 + "fmt " + le32(16) + pcmFormat(2, 44100)
        + "data" + le32(0xffffffff) + sound;
}

std::string w64Id(const char *letters)
{
    return std::string(letters, 4)
        + std::string("\xf3\xac\xd3\x11\x8c\xd1\x00\xc0\x4f\x8e\xdb\x8a", 12);
}

std::string w64File(const std::string &sound)
{
    const std::string format = w64Id("fmt ") + le64(40) + pcmFormat(2, 44100);
    const std::string data = w64Id("data") + le64(24 + sound.size()) + sound;
    return "riff" + std::string("\x2e\x91\xcf\x11\xa5\xd6\x28\xdb\x04\xc1\x00\x00", 12)
        + le64(40 + format.size() + data.size()) + w64Id("wave") + format + data;
}

std::string aiffFile(const std::string &sound)
{
    // 44,100 Hz as an 80-bit float.
    const std::string rate = std::string("\x40\x0e\xac\x44", 4) + std::string(6, '\0');
    const std::string comm = "COMM" + be32(18) + be16(2)
        + be32(static_cast<std::uint32_t>(sound.size() / 4)) + be16(16) + rate;
    const std::string ssnd
        = "SSND" + be32(static_cast<std::uint32_t>(8 + sound.size())) + be32(0) + be32(0) + sound;
    return "FORM" + be32(static_cast<std::uint32_t>(4 + comm.size() + ssnd.size())) + "AIFF" + comm
        + ssnd;
}

struct CutCase
{
    const char *name;
    std::string (*container)(const std::string &sound);
    bool bigEndian;
};

void PrintTo(const CutCase &c, std::ostream *os)
{
    *os << c.name;
}

class CutFile : public ::testing::TestWithParam<CutCase>
{
};

const CutCase kCutCases[] = {
    { "wave", waveFile, false },
    { "aiff", aiffFile, true },
    { "wave64", w64File, false },
    { "rf64", rf64File, false },
};

std::string fixed3(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

} // namespace

// Four measures of 120 BPM, 8 s, cut to half the file: two measures are there.
TEST_P(CutFile, analysesWhatIsThereAndGivesTheDeclaredLength)
{
    const CutCase &c = GetParam();
    const std::string whole
        = c.container(pcm16(renderLoop({ 120, 4, 4, 4, 44100, 2, 0, 0 }), c.bigEndian));
    const std::string path = fileIn(std::string("cut-") + c.name);
    writeBytes(path, whole.substr(0, whole.size() / 2));
    const LoopAnalysisReport report = analyse(path);
    ASSERT_EQ(report.error, "");
    EXPECT_TRUE(report.truncated);
    EXPECT_EQ(fixed3(report.declaredSeconds), "8.000");
    EXPECT_EQ(fixed3(report.seconds), "4.000");
    ASSERT_TRUE(report.tempo.steady());
    EXPECT_NEAR(report.tempo.best.bpm, 120, 0.05);

    // The same file whole is not cut.
    writeBytes(path, whole);
    const LoopAnalysisReport full = analyse(path);
    ASSERT_EQ(full.error, "");
    EXPECT_FALSE(full.truncated);
    EXPECT_EQ(full.frames, 8 * 44100);
    EXPECT_EQ(full.tempo.best.measures, 4);
}

INSTANTIATE_TEST_SUITE_P(Containers, CutFile, ::testing::ValuesIn(kCutCases),
    [](const ::testing::TestParamInfo<CutCase> &info) { return std::string(info.param.name); });

TEST(LoopAnalysis, cutFileReadFromMemoryIsTruncatedToo)
{
    const std::string whole = waveFile(pcm16(renderLoop({ 120, 4, 4, 4, 44100, 2, 0, 0 }), false));
    const std::string cut = whole.substr(0, whole.size() / 2);
    const LoopAnalysisReport report
        = AnalyzeLoopMemory(cut.data(), cut.size(), "cut.wav", LoopAnalysisRequest {});
    ASSERT_EQ(report.error, "");
    EXPECT_TRUE(report.truncated);
    EXPECT_EQ(fixed3(report.declaredSeconds), "8.000");
}

// ---- MP3 as the encoders users have write it ----

namespace {

bool haveTool(const char *name)
{
    const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Runs a shell command made only of the test's own paths (no outside text in it).
bool run(const std::string &command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

struct Mp3Case
{
    const char *name;
    const char *tool;
    const char *command; // %1 the WAV, %2 the MP3
    int sampleRate;
    int channels;
    bool tagged; // an Info or Xing tag with the exact length and the encoder's delay
    double bpm = 120; // four measures of 4/4
    // The loop's last beats silent: a rest that the encoder sees as digital silence.
    double restBeats = 0;
};

void PrintTo(const Mp3Case &c, std::ostream *os)
{
    *os << c.name;
}

std::string commandFor(const char *pattern, const std::string &wav, const std::string &mp3)
{
    std::string command = pattern;
    command.replace(command.find("%1"), 2, "'" + wav + "'");
    command.replace(command.find("%2"), 2, "'" + mp3 + "'");
    return command;
}

bool canEncodeWith(const char *tool)
{
    if (!haveTool(tool))
        return false;
    return std::string_view(tool) != "sox" || run("sox -h | grep -q 'AUDIO FILE FORMATS:.* mp3'");
}

// The loop of a shape, its last `restBeats` beats silent, as a 16-bit WAV.
bool writeLoopWithRest(const std::string &path, const LoopShape &shape, double restBeats)
{
    std::vector<float> samples = renderLoop(shape);
    const auto rest = static_cast<std::size_t>(restBeats * 60 / shape.bpm * shape.sampleRate)
        * static_cast<std::size_t>(shape.channels);
    std::fill(samples.end() - static_cast<std::ptrdiff_t>(std::min(rest, samples.size())),
        samples.end(), 0.0f);
    return writeAudio(
        path, samples, shape.sampleRate, shape.channels, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
}

class EncodedMp3 : public ::testing::TestWithParam<Mp3Case>
{
};

// lame writing into a pipe cannot go back to its first frame for the tag, so it writes none.
constexpr const char *kLamePipe = "lame --quiet - - < %1 | tee %2";

const Mp3Case kMp3Cases[] = {
    { "lameCbr44100", "lame", "lame --quiet %1 %2", 44100, 2, true },
    { "lameCbr48000", "lame", "lame --quiet %1 %2", 48000, 2, true },
    { "lameVbr44100", "lame", "lame --quiet -V 2 %1 %2", 44100, 2, true },
    { "lameVbr48000", "lame", "lame --quiet -V 2 %1 %2", 48000, 2, true },
    // Without the tag (-t): VBR frames of many sizes, whose length no header gives.
    { "lameVbrUntagged44100", "lame", "lame --quiet -t -V 2 %1 %2", 44100, 2, false },
    { "lameVbrUntagged48000", "lame", "lame --quiet -t -V 2 %1 %2", 48000, 2, false },
    // MPEG-2 at 22.05 kHz, frames of 576: the tag's delay and padding hold there as well.
    { "lameCbr22050Mono64k", "lame", "lame --quiet -b 64 %1 %2", 22050, 1, true },
    // At lame's own choice for mono 22.05 kHz, 32 kbit/s, the first frame is too small for
    // its tag, so it writes none.
    { "lameCbr22050Mono", "lame", "lame --quiet %1 %2", 22050, 1, false },
    { "sox44100", "sox", "sox %1 %2", 44100, 2, false },
    { "sox48000", "sox", "sox %1 %2", 48000, 2, false },
    { "sox22050", "sox", "sox %1 %2", 22050, 2, false },
    { "lamePipe44100", "lame", kLamePipe, 44100, 2, false },
    { "lamePipe48000", "lame", kLamePipe, 48000, 2, false },
    // Loops whose last half beat is silent: the sound ends before the codec's slack, and the
    // length within it still comes from the measures.
    { "lamePipe44100Rest", "lame", kLamePipe, 44100, 2, false, 120, 0.5 },
    { "lamePipe48000Rest", "lame", kLamePipe, 48000, 2, false, 120, 0.5 },
    { "sox44100Rest", "sox", "sox %1 %2", 44100, 2, false, 120, 0.5 },
    { "sox48000At97Rest", "sox", "sox %1 %2", 48000, 2, false, 97, 0.5 },
    // A tempo that is no whole BPM: the onsets alone place the end within the slack.
    { "lamePipe44100At118_5Rest", "lame", kLamePipe, 44100, 2, false, 118.5, 0.5 },
    { "lamePipe44100At118_5", "lame", kLamePipe, 44100, 2, false, 118.5 },
};

} // namespace

// Four measures. Tagged: the exact length and tempo, the encoder's delay and padding taken off.
// Untagged: the common encoder's delay taken off, its padding left in the length; the loop's
// end found within the padding, so its four measures and its tempo hold within 0.05 %.
TEST_P(EncodedMp3, readsItsWholeLengthAndItsTempo)
{
    const Mp3Case &c = GetParam();
    if (!canEncodeWith(c.tool))
        GTEST_SKIP() << "needs " << c.tool << " with MP3 writing (scripts/deps.sh installs it)";
    const LoopShape shape { c.bpm, 4, 4, 4, c.sampleRate, c.channels, 0, 0 };
    const std::string wav = fileIn(std::string(c.name) + ".wav");
    const std::string mp3 = fileIn(std::string(c.name) + ".mp3");
    ASSERT_TRUE(writeLoopWithRest(wav, shape, c.restBeats));
    ASSERT_TRUE(run(commandFor(c.command, wav, mp3))) << commandFor(c.command, wav, mp3);
    const LoopAnalysisReport report = analyse(mp3);
    ASSERT_EQ(report.error, "");
    EXPECT_EQ(report.sampleRate, c.sampleRate);
    EXPECT_FALSE(report.truncated);
    ASSERT_TRUE(report.tempo.steady());
    if (c.tagged) {
        EXPECT_EQ(report.frames, shape.frames());
        EXPECT_EQ(report.tempo.best.measures, 4);
        EXPECT_EQ(fixed3(report.tempo.best.bpm), fixed3(c.bpm));
    } else {
        // The encoder's delay and padding: two frames of 1,152 at most.
        EXPECT_GE(report.frames, shape.frames());
        EXPECT_LE(report.frames, shape.frames() + 3 * 1152);
        EXPECT_EQ(report.tempo.best.measures, 4);
        // The tempo as the window and the command line give it: from the span's frames.
        const metrilo::LoopNumbers numbers = metrilo::LoopNumbersOf(
            report.tempo.best, report.spanEndFrame - report.spanStartFrame, report.sampleRate, 4);
        EXPECT_NEAR(static_cast<double>(numbers.bpm), c.bpm, c.bpm * 0.0005);
        // The span the measures were counted over: the loop's own frames.
        EXPECT_EQ(report.spanStartFrame, 0);
        EXPECT_NEAR(static_cast<double>(report.spanEndFrame - report.spanStartFrame),
            static_cast<double>(shape.frames()), 0.0005 * shape.frames());
    }
}

INSTANTIATE_TEST_SUITE_P(Encoders, EncodedMp3, ::testing::ValuesIn(kMp3Cases),
    [](const ::testing::TestParamInfo<Mp3Case> &info) { return std::string(info.param.name); });

// ---- MP3 streams whose headers do not give the whole length ----

namespace {

// The delay of the common encoder and of the decoder, which the reader takes off the start of
// a stream that no tag describes.
constexpr std::int64_t kUntaggedDelay = 576 + 529;

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The four-measure loop at 120 BPM as an MP3 made by `command` (see commandFor).
bool encodeLoop(
    const std::string &name, const char *command, int sampleRate, int channels, std::string &mp3)
{
    const std::string wav = fileIn(name + ".wav");
    mp3 = fileIn(name + ".mp3");
    return writeLoop(wav, { 120, 4, 4, 4, sampleRate, channels, 0, 0 })
        && run(commandFor(command, wav, mp3));
}

struct ZeroCountCase
{
    const char *name;
    const char *command;
};

void PrintTo(const ZeroCountCase &c, std::ostream *os)
{
    *os << c.name;
}

class ZeroFrameCount : public ::testing::TestWithParam<ZeroCountCase>
{
};

const ZeroCountCase kZeroCountCases[] = {
    { "cbrInfoTag", "lame --quiet %1 %2" },
    { "vbrXingTag", "lame --quiet -V 2 %1 %2" },
};

} // namespace

// A tag whose frame count is 0 gives no length: the file is read as one without a tag, all of
// its frames scanned, not a length guessed from the tag frame's own size.
TEST_P(ZeroFrameCount, isReadAsAStreamWithoutATag)
{
    const ZeroCountCase &c = GetParam();
    if (!canEncodeWith("lame"))
        GTEST_SKIP() << "needs lame (scripts/deps.sh installs it)";
    std::string mp3;
    ASSERT_TRUE(encodeLoop(std::string("zeroCount_") + c.name, c.command, 44100, 2, mp3));
    std::string bytes = readAll(mp3);
    const std::size_t head = std::min<std::size_t>(bytes.size(), 200);
    std::size_t tag = bytes.substr(0, head).find("Xing");
    if (tag == std::string::npos)
        tag = bytes.substr(0, head).find("Info");
    ASSERT_NE(tag, std::string::npos);
    ASSERT_NE(static_cast<unsigned char>(bytes[tag + 7]) & 1, 0) << "the tag holds a frame count";
    bytes.replace(tag + 8, 4, std::string(4, '\0'));
    writeBytes(mp3, bytes);

    const LoopShape shape { 120, 4, 4, 4, 44100, 2, 0, 0 };
    const LoopAnalysisReport report = analyse(mp3);
    ASSERT_EQ(report.error, "");
    EXPECT_GE(report.frames, shape.frames());
    EXPECT_LE(report.frames, shape.frames() + 3 * 1152);
    EXPECT_FALSE(report.truncated);
    ASSERT_TRUE(report.tempo.steady());
    EXPECT_EQ(report.tempo.best.measures, 4);
    EXPECT_NEAR(report.tempo.best.bpm, 120, 120 * 0.0005);
}

INSTANTIATE_TEST_SUITE_P(Tags, ZeroFrameCount, ::testing::ValuesIn(kZeroCountCases),
    [](const ::testing::TestParamInfo<ZeroCountCase> &info) {
        return std::string(info.param.name);
    });

namespace {

struct JoinedCase
{
    const char *name;
    const char *command; // for both parts
    int firstRate;
    int secondRate;
    int secondChannels;
    const char *change; // the message's cause; nullptr: one format, read whole
};

void PrintTo(const JoinedCase &c, std::ostream *os)
{
    *os << c.name;
}

class JoinedMp3 : public ::testing::TestWithParam<JoinedCase>
{
};

const JoinedCase kJoinedCases[] = {
    { "untagged44100Then48000", "lame --quiet -t %1 %2", 44100, 48000, 2,
        "the stream changes from 44100 Hz stereo to 48000 Hz stereo after " },
    { "tagged48000Then44100", "lame --quiet %1 %2", 48000, 44100, 2,
        "the stream changes from 48000 Hz stereo to 44100 Hz stereo after " },
    { "untaggedStereoThenMono", "lame --quiet -t %1 %2", 44100, 44100, 1,
        "the stream changes from 44100 Hz stereo to 44100 Hz mono after " },
    { "untagged44100Twice", "lame --quiet -t %1 %2", 44100, 44100, 2, nullptr },
};

} // namespace

// Two encodings one after the other in one file. A change of format is refused with where it
// happens, never read as the first part alone; one format throughout is read whole.
TEST_P(JoinedMp3, aChangeOfFormatIsRefusedNeverCutShort)
{
    const JoinedCase &c = GetParam();
    if (!canEncodeWith("lame"))
        GTEST_SKIP() << "needs lame (scripts/deps.sh installs it)";
    std::string first;
    std::string second;
    ASSERT_TRUE(encodeLoop(std::string(c.name) + "_1", c.command, c.firstRate, 2, first));
    ASSERT_TRUE(
        encodeLoop(std::string(c.name) + "_2", c.command, c.secondRate, c.secondChannels, second));
    const std::string joined = fileIn(std::string(c.name) + ".mp3");
    writeBytes(joined, readAll(first) + readAll(second));

    const LoopAnalysisReport report = analyse(joined);
    if (c.change) {
        ASSERT_EQ(report.error.rfind(joined + ": ", 0), 0u) << report.error;
        const std::size_t at = report.error.find(c.change);
        ASSERT_NE(at, std::string::npos) << report.error;
        // After the first part: four measures at 120 BPM, and the encoder's frames around them.
        const double after = std::stod(report.error.substr(at + std::strlen(c.change)));
        EXPECT_GE(after, 8.0);
        EXPECT_LE(after, 8.0 + 4 * 1152.0 / c.firstRate);
        EXPECT_EQ(report.frames, 0);
    } else {
        ASSERT_EQ(report.error, "");
        const LoopShape shape { 120, 4, 4, 4, c.firstRate, 2, 0, 0 };
        EXPECT_GE(report.frames, 2 * shape.frames());
        EXPECT_LE(report.frames, 2 * shape.frames() + 6 * 1152);
    }
}

INSTANTIATE_TEST_SUITE_P(Joined, JoinedMp3, ::testing::ValuesIn(kJoinedCases),
    [](const ::testing::TestParamInfo<JoinedCase> &info) { return std::string(info.param.name); });

namespace {

struct HugeCase
{
    const char *name;
    const char *command;
    bool constantBitrate;
};

void PrintTo(const HugeCase &c, std::ostream *os)
{
    *os << c.name;
}

class HugeUntaggedMp3 : public ::testing::TestWithParam<HugeCase>
{
};

const HugeCase kHugeCases[] = {
    { "constantBitrate", "lame --quiet -t -b 320 %1 %2", true },
    { "variableBitrate", "lame --quiet -t -V 0 %1 %2", false },
};

} // namespace

// An untagged MP3 too large to scan (over 256 MB: copies of one encoding, end to end). At a
// constant bitrate its length comes from its size, within a frame of every copy's frames; at a
// variable one it is unknown, and said so. Never the analysed stretch's 3 minutes.
TEST_P(HugeUntaggedMp3, lengthFromItsSizeOrUnknownNeverTheAnalysedStretch)
{
    const HugeCase &c = GetParam();
    if (!canEncodeWith("lame"))
        GTEST_SKIP() << "needs lame (scripts/deps.sh installs it)";
    std::string one;
    ASSERT_TRUE(encodeLoop(std::string("huge_") + c.name, c.command, 44100, 2, one));
    const LoopAnalysisReport single = analyse(one);
    ASSERT_EQ(single.error, "");
    const std::string bytes = readAll(one);
    const std::size_t copies = (256u << 20) / bytes.size() + 2;
    const std::string huge = fileIn(std::string("huge_") + c.name + "_whole.mp3");
    {
        std::ofstream out(huge, std::ios::binary);
        for (std::size_t i = 0; i < copies; ++i)
            out << bytes;
        ASSERT_TRUE(out.good());
    }
    ASSERT_GT(fs::file_size(huge), 256u << 20);

    const LoopAnalysisReport report = analyse(huge);
    fs::remove(huge);
    if (c.constantBitrate) {
        ASSERT_EQ(report.error, "");
        // Every copy's frames, the delay taken off the first only.
        const auto expected
            = static_cast<std::int64_t>(copies) * (single.frames + kUntaggedDelay) - kUntaggedDelay;
        EXPECT_NEAR(static_cast<double>(report.frames), static_cast<double>(expected), 1152);
        EXPECT_TRUE(report.excerpt);
        EXPECT_FALSE(report.truncated);
    } else {
        EXPECT_EQ(report.error,
            huge
                + ": its length is unknown: an MP3 over 256 MB with neither a length tag nor a "
                  "constant bitrate");
        EXPECT_EQ(report.frames, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, HugeUntaggedMp3, ::testing::ValuesIn(kHugeCases),
    [](const ::testing::TestParamInfo<HugeCase> &info) { return std::string(info.param.name); });
