// SPDX-License-Identifier: MIT
// The loop analysis on real recorded loops: the beats and bass loops that Debian's lmms-common
// ships (fetched by scripts/loop_corpus.sh into a cache folder), the same loops as MP3 from
// `lame` (with its Info tag) and from `sox` (without one), and padded with silence.
#include "analysis/loopanalyzer.h"
#include "analysis/looptags.h"
#include "analysis/tagwriter.h"
#include "core/looptempo.h"
#include "loopfixture.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The folder that holds samples/beats and samples/bassloops, or why there is none.
struct Corpus
{
    std::string folder;
    std::string why;
};

const Corpus &corpus()
{
    static const Corpus found = [] {
        Corpus c;
        FILE *script = ::popen(METRILO_CORPUS_SCRIPT " 2>&1", "r");
        if (!script) {
            c.why = "the corpus script could not start";
            return c;
        }
        std::string out;
        std::array<char, 512> chunk {};
        while (std::fgets(chunk.data(), chunk.size(), script))
            out += chunk.data();
        const int status = ::pclose(script);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        if (status != 0 || !fs::is_directory(out + "/beats"))
            c.why = "the lmms-common loops cannot be fetched: " + out;
        else
            c.folder = out;
        return c;
    }();
    return found;
}

bool haveTool(const char *name)
{
    const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Runs a shell command made only of our own paths (no outside text in it).
bool run(const std::string &command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string quoted(const std::string &path)
{
    return "'" + path + "'";
}

LoopAnalysisReport analyse(const std::string &path)
{
    return AnalyzeLoopFile(path.c_str(), path, LoopAnalysisRequest {});
}

// One loop and its truth. The truth was derived by hand for each file: the length in frames,
// the onset times (from `aubio onset` and from our own onset curve) and the sixteenth-note grid
// they lie on; a whole-measure count holds when its exact tempo (measures x 4 x 60 / length)
// puts the onsets on that grid as well as the best grid nearby does. `measures` 0: the file is
// not cut at whole measures, and `bpm` is the tempo of its onset grid.
struct RealLoop
{
    const char *name; // under samples/
    double bpm;
    int measures;
    // With a tail of silence after it: the measures that its music fills, the last one
    // completed by less than a beat of the tail. 0: `measures`.
    int measuresWithTail = 0;
};

void PrintTo(const RealLoop &loop, std::ostream *out)
{
    *out << loop.name;
}

// The lmms-common loops, in quarter BPM in the default range 70-180. The evidence:
// - 909beat01: 174279 frames at 44.1 kHz = 3.9519 s; 30 onsets on sixteenths; 8 beats.
// - break01, break03: 1.4392 s and 1.4401 s; kick-snare breaks on sixteenths at 166; 4 beats.
// - break02: 1.7197 s; onsets on sixteenths at 139.5; 4 beats.
// - electro_beat01/02: 4.0000 s and 1.9998 s (22.05 kHz); eighths at 120; 8 and 4 beats.
// - house_loop01: 1.6901 s; four on the floor with off-beat hats at 142; 4 beats.
// - jungle01: 2.7799 s; 16 hits a steady 0.1784 s apart (eighths at 168.1; its kicks and
//   snares fall on the quarters of 168, which is what its maker calls it), the 16th would
//   start at 2.855 s: the file is cut 75 ms short of two measures at 168 (one at 84), so it
//   holds no whole measures; followed by silence, its hits fill two.
// - rave_*: all about 2.66 s at 22.05 kHz; kicks 0.333 s apart (eight of them) with hats on
//   the sixteenths of 180 between: one measure at 90.2 in the default range, two at 180.4 as
//   its double.
// - briff01: 1.7319 s; bass notes on sixteenths at 138.6; 4 beats.
// - tb303_01: 3.8480 s; a 303 line on sixteenths; 8 beats at 124.7.
// - techno_bass01: 1.6281 s; bass notes start at 0.0123 s and 3, 5, 7 and 9 sixteenths of 140
//   later (0.1071 s each; attacks within 1 ms of that grid), and one 12 ms before the 12th; the
//   file holds 15.2 of them, not the 16 of a measure; followed by silence, they fill one.
// - techno_bass02: 1.7269 s; sixteenths at 139.0; 4 beats.
// - techno_synth01: 3.4220 s; sixteenths at 140.3; 8 beats.
// - techno_synth02: 3.8361 s; onsets on sixteenths at 140.0 (0.107 s apart); 8.95 beats, no
//   whole measure count (two measures would be 125.1, off the onsets by a sixteenth's half).
// - techno_synth03: 3.6571 s; eighths 0.2307 s apart from 0.035 s on, i.e. 130.0; the file
//   holds 7.93 beats (two measures would be 131.25 and drift 32 ms off the onsets); followed
//   by silence, they fill two at 130.
// - techno_synth04: 6.8571 s; a dotted-eighth pattern on the sixteenths of 140: 16 beats.
const RealLoop kLmmsLoops[] = {
    { "beats/909beat01.ogg", 121.460, 2 },
    { "beats/break01.ogg", 166.761, 1 },
    { "beats/break02.ogg", 139.561, 1 },
    { "beats/break03.ogg", 166.656, 1 },
    { "beats/electro_beat01.ogg", 120.000, 2 },
    { "beats/electro_beat02.ogg", 120.011, 1 },
    { "beats/house_loop01.ogg", 142.000, 1 },
    { "beats/jungle01.ogg", 168.0, 0, 2 },
    { "beats/rave_hihat01.ogg", 90.190, 1 },
    { "beats/rave_hihat02.ogg", 90.276, 1 },
    { "beats/rave_kick01.ogg", 90.292, 1 },
    { "beats/rave_kick02.ogg", 90.084, 1 },
    { "beats/rave_snare01.ogg", 90.144, 1 },
    { "bassloops/briff01.ogg", 138.578, 1 },
    { "bassloops/rave_bass01.ogg", 90.127, 1 },
    { "bassloops/rave_bass02.ogg", 90.112, 1 },
    { "bassloops/tb303_01.ogg", 124.740, 2 },
    { "bassloops/techno_bass01.ogg", 140.0, 0, 1 },
    { "bassloops/techno_bass02.ogg", 138.980, 1 },
    { "bassloops/techno_synth01.ogg", 140.267, 2 },
    { "bassloops/techno_synth02.ogg", 140.0, 0 },
    { "bassloops/techno_synth03.ogg", 130.0, 0, 2 },
    { "bassloops/techno_synth04.ogg", 140.000, 4 },
};

std::string nameOf(const ::testing::TestParamInfo<RealLoop> &info)
{
    std::string name = info.param.name;
    for (char &c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name.substr(0, name.size() - 4);
}

class LmmsLoop : public ::testing::TestWithParam<RealLoop>
{
protected:
    void SetUp() override
    {
        if (corpus().folder.empty())
            GTEST_SKIP() << corpus().why;
    }
    std::string source() const { return corpus().folder + "/" + GetParam().name; }
};

void expectReading(const LoopAnalysisReport &report, const RealLoop &truth, double tolerance)
{
    ASSERT_EQ(report.error, "");
    ASSERT_TRUE(report.tempo.steady());
    EXPECT_EQ(report.tempo.best.measures, truth.measures);
    EXPECT_NEAR(report.tempo.best.bpm, truth.bpm, truth.bpm * tolerance);
    // The octave either way is offered with its own count.
    ASSERT_EQ(report.tempo.alternatives.size(), 4u);
    EXPECT_NEAR(report.tempo.alternatives[0].reading.bpm, 2 * report.tempo.best.bpm,
        report.tempo.best.bpm * 0.01);
    EXPECT_NEAR(report.tempo.alternatives[1].reading.bpm, report.tempo.best.bpm / 2,
        report.tempo.best.bpm * 0.01);
}

} // namespace

TEST_P(LmmsLoop, tempoWithinThreeTenthsOfAPercentAndMeasures)
{
    expectReading(analyse(source()), GetParam(), 0.003);
}

INSTANTIATE_TEST_SUITE_P(Corpus, LmmsLoop, ::testing::ValuesIn(kLmmsLoops), nameOf);

namespace {

// The second truth: the tempo that the loops' maker gave each of them in the file names of a
// later release ("jungle01 - 168 BPM.ogg", "909beat01_[122].ogg"), in whole BPM, rounded by
// ear (break02 is labelled 141 where its measure gives 139.56).
struct MakersLabel
{
    const char *name; // under samples/
    double bpm;
};

void PrintTo(const MakersLabel &label, std::ostream *out)
{
    *out << label.name;
}

const MakersLabel kMakersLabels[] = {
    { "beats/909beat01.ogg", 122 },
    { "beats/break01.ogg", 168 },
    { "beats/break02.ogg", 141 },
    { "beats/break03.ogg", 168 },
    { "beats/electro_beat01.ogg", 120 },
    { "beats/electro_beat02.ogg", 119 },
    { "beats/house_loop01.ogg", 142 },
    { "beats/jungle01.ogg", 168 },
    { "beats/rave_hihat01.ogg", 180 },
    { "beats/rave_hihat02.ogg", 180 },
    { "beats/rave_kick01.ogg", 180 },
    { "beats/rave_kick02.ogg", 180 },
    { "beats/rave_snare01.ogg", 180 },
    { "bassloops/briff01.ogg", 140 },
    { "bassloops/rave_bass01.ogg", 180 },
    { "bassloops/rave_bass02.ogg", 180 },
    { "bassloops/tb303_01.ogg", 123 },
    { "bassloops/techno_bass01.ogg", 140 },
    { "bassloops/techno_bass02.ogg", 140 },
    { "bassloops/techno_synth01.ogg", 140 },
    { "bassloops/techno_synth02.ogg", 140 },
    { "bassloops/techno_synth03.ogg", 130 },
    { "bassloops/techno_synth04.ogg", 140 },
};

std::string labelName(const ::testing::TestParamInfo<MakersLabel> &info)
{
    return nameOf({ RealLoop { info.param.name, 0, 0 }, info.index });
}

bool agrees(double bpm, double label)
{
    return std::fabs(bpm / label - 1) <= metrilo::kTagAgreement;
}

class LmmsLabel : public ::testing::TestWithParam<MakersLabel>
{
protected:
    void SetUp() override
    {
        if (corpus().folder.empty())
            GTEST_SKIP() << corpus().why;
    }
};

} // namespace

// The reading is in the octave of the maker's label wherever that octave lies in the preferred
// range; where it does not (the rave loops' 180.4 against a range up to 180), the label's
// octave is the alternative offered for it.
TEST_P(LmmsLabel, readingIsInTheMakersOctaveWithinTheRange)
{
    const MakersLabel &label = GetParam();
    const LoopAnalysisReport report = analyse(corpus().folder + "/" + label.name);
    ASSERT_EQ(report.error, "");
    ASSERT_TRUE(report.tempo.steady());
    ASSERT_EQ(report.tempo.alternatives.size(), 4u);
    const LoopAnalysisRequest range;
    const metrilo::LoopReading &twice = report.tempo.alternatives[0].reading;
    const metrilo::LoopReading &half = report.tempo.alternatives[1].reading;
    if (agrees(report.tempo.best.bpm, label.bpm))
        return;
    const metrilo::LoopReading &octave = agrees(twice.bpm, label.bpm) ? twice : half;
    ASSERT_TRUE(agrees(octave.bpm, label.bpm)) << report.tempo.best.bpm;
    EXPECT_TRUE(octave.bpm < range.minBpm || octave.bpm > range.maxBpm)
        << "read " << report.tempo.best.bpm << ", the label's octave " << octave.bpm
        << " lies in the range";
}

// Named as the later release names it, the loop reads in the label's octave, inside the range
// or not; the other octaves stay on offer.
TEST_P(LmmsLabel, theLabelInTheFileNameChoosesTheOctave)
{
    const MakersLabel &label = GetParam();
    const std::string folder = makeTemporaryFolder();
    std::string stem = fs::path(label.name).stem().string();
    const std::string named
        = folder + "/" + stem + " - " + std::to_string(static_cast<int>(label.bpm)) + " BPM.ogg";
    fs::copy_file(corpus().folder + "/" + label.name, named);
    const LoopAnalysisReport report = analyse(named);
    fs::remove_all(folder);
    ASSERT_EQ(report.error, "");
    EXPECT_EQ(report.tagSource, "name");
    EXPECT_EQ(report.tagBpm, label.bpm);
    EXPECT_TRUE(agrees(report.tempo.best.bpm, label.bpm)) << report.tempo.best.bpm;
    ASSERT_EQ(report.tempo.alternatives.size(), 4u);
    EXPECT_NEAR(report.tempo.alternatives[0].reading.bpm, 2 * report.tempo.best.bpm,
        report.tempo.best.bpm * 0.01);
}

INSTANTIATE_TEST_SUITE_P(Corpus, LmmsLabel, ::testing::ValuesIn(kMakersLabels), labelName);

namespace {

// The loop decoded to WAV by sox, then encoded by lame as a user does it, with its defaults,
// in a folder of its own.
class LmmsLameMp3 : public LmmsLoop
{
protected:
    void SetUp() override
    {
        LmmsLoop::SetUp();
        if (IsSkipped())
            return;
        if (!haveTool("lame") || !haveTool("sox"))
            GTEST_SKIP() << "needs lame and sox (scripts/deps.sh installs them)";
        folder = makeTemporaryFolder();
        wav = folder + "/loop.wav";
        mp3 = folder + "/loop.mp3";
        // Read as constants, the paths take our quoting, not the stream manipulator's.
        const std::string &wavFile = wav;
        const std::string &mp3File = mp3;
        ASSERT_TRUE(run("sox " + quoted(source()) + " " + quoted(wavFile)));
        ASSERT_TRUE(run("lame --quiet " + quoted(wavFile) + " " + quoted(mp3File)));
    }
    void TearDown() override
    {
        if (!folder.empty())
            fs::remove_all(folder);
    }
    std::string folder;
    std::string wav;
    std::string mp3;
};

class LmmsTaggedMp3 : public LmmsLameMp3
{
};

class LmmsUntaggedMp3 : public LmmsLoop
{
};

class LmmsLameUntaggedMp3 : public LmmsLameMp3
{
};

const std::initializer_list<std::string_view> kLameUntagged = { "beats/rave_hihat01.ogg",
    "beats/rave_hihat02.ogg", "beats/rave_kick01.ogg", "beats/rave_kick02.ogg",
    "beats/rave_snare01.ogg", "bassloops/rave_bass01.ogg", "bassloops/rave_bass02.ogg" };

// The loops named, or all the others: lame writes its Info tag into a first frame of the
// stream's own bit rate, and the mono 22.05 kHz rave loops get frames too small for it.
std::vector<RealLoop> selected(std::initializer_list<std::string_view> names, bool named)
{
    std::vector<RealLoop> kept;
    for (const RealLoop &loop : kLmmsLoops) {
        if ((std::find(names.begin(), names.end(), std::string_view(loop.name)) != names.end())
            == named)
            kept.push_back(loop);
    }
    return kept;
}

} // namespace

// lame writes an Info tag with the exact length and the encoder's delay: decoded gaplessly,
// the file has the loop's own frames, so the numbers are the source's.
TEST_P(LmmsTaggedMp3, readsAsTheSource)
{
    const LoopAnalysisReport source = analyse(wav);
    const LoopAnalysisReport encoded = analyse(mp3);
    ASSERT_EQ(encoded.error, "");
    EXPECT_EQ(encoded.frames, source.frames);
    EXPECT_EQ(encoded.tempo.best.measures, source.tempo.best.measures);
    EXPECT_NEAR(encoded.tempo.best.bpm, source.tempo.best.bpm, 0.01);
}

// sox writes no tag: the decoder takes the common encoder's delay off, and the loop is found in
// the rest up to where its sound falls to the codec's noise (or within the padding where it
// ends on a rest), so its measures and its tempo hold within 1 %.
TEST_P(LmmsUntaggedMp3, measuresAndTempoWithinOnePercent)
{
    if (!haveTool("sox") || !run("sox -h | grep -q 'AUDIO FILE FORMATS:.* mp3'"))
        GTEST_SKIP() << "needs sox with MP3 writing (libsox-fmt-mp3; scripts/deps.sh)";
    const std::string folder = makeTemporaryFolder();
    const std::string mp3 = folder + "/loop.mp3";
    ASSERT_TRUE(run("sox " + quoted(source()) + " " + quoted(mp3)));
    expectReading(analyse(mp3), GetParam(), 0.01);
    fs::remove_all(folder);
}

// lame's untagged files: the same, and the rave loops' sound runs to their end, so the end is
// found and their tempo is the source's within 0.3 %.
TEST_P(LmmsLameUntaggedMp3, measuresAndTempoAsTheSource)
{
    expectReading(analyse(mp3), GetParam(), 0.003);
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, LmmsTaggedMp3, ::testing::ValuesIn(selected(kLameUntagged, false)), nameOf);
INSTANTIATE_TEST_SUITE_P(
    Corpus, LmmsLameUntaggedMp3, ::testing::ValuesIn(selected(kLameUntagged, true)), nameOf);
INSTANTIATE_TEST_SUITE_P(Corpus, LmmsUntaggedMp3, ::testing::ValuesIn(kLmmsLoops), nameOf);

// Loops exported with a lead-in, a tail of silence or both: the music is found and fitted on
// its own, so the padding does not bend the tempo. The lmms loops are padded by sox, the
// generated ones in the test.
struct Padding
{
    const char *name;
    double leadIn; // seconds
    double tail;
};

constexpr Padding kPaddings[] = {
    { "leadIn", 0.5, 0 },
    { "tail", 0, 1.5 },
    { "both", 0.3, 1 },
};

struct PaddedCase
{
    Padding padding;
    RealLoop truth; // name: under samples/, or empty for `generated`
    LoopShape generated;
    double tolerance; // relative
};

std::string caseName(const PaddedCase &c)
{
    std::string name = c.truth.name[0] != 0 ? std::string(c.truth.name) : std::string();
    if (name.empty()) {
        name = "generated" + std::to_string(static_cast<int>(c.generated.bpm * 100)) + "x"
            + std::to_string(c.generated.measures) + "of" + std::to_string(c.generated.numerator)
            + "_" + std::to_string(c.generated.denominator);
    } else {
        name = name.substr(name.find('/') + 1);
        name = name.substr(0, name.size() - 4);
    }
    for (char &ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    }
    return std::string(c.padding.name) + "_" + name;
}

void PrintTo(const PaddedCase &c, std::ostream *out)
{
    *out << caseName(c);
}

std::vector<PaddedCase> paddedCases()
{
    std::vector<PaddedCase> cases;
    for (const Padding &padding : kPaddings) {
        for (const RealLoop &loop : kLmmsLoops) {
            cases.push_back({ padding, loop, {}, 0.002 });
        }
        for (const LoopShape &shape : { LoopShape { 140, 4, 4, 4 }, LoopShape { 93.27, 4, 4, 2 },
                 LoopShape { 120, 7, 8, 4 }, LoopShape { 96, 4, 4, 1 } })
            cases.push_back({ padding, { "", shape.bpm, shape.measures }, shape, 0.002 });
    }
    return cases;
}

// The lmms loop of `c` with its padding, written by sox to `to`.
bool padWithSox(const PaddedCase &c, const std::string &to)
{
    return run("sox " + quoted(corpus().folder + "/" + c.truth.name) + " " + quoted(to) + " pad "
        + std::to_string(c.padding.leadIn) + " " + std::to_string(c.padding.tail));
}

// A tail completes the last measure of a loop cut a little short of it.
bool tailCompletes(const PaddedCase &c)
{
    return c.padding.tail > 0 && c.truth.measuresWithTail > 0;
}

// The padded loop's tempo within the case's tolerance, and its measures.
void expectPaddedReading(const LoopAnalysisReport &report, const PaddedCase &c)
{
    ASSERT_EQ(report.error, "");
    ASSERT_TRUE(report.tempo.steady());
    EXPECT_NEAR(report.tempo.best.bpm, c.truth.bpm, c.truth.bpm * c.tolerance);
    EXPECT_EQ(
        report.tempo.best.measures, tailCompletes(c) ? c.truth.measuresWithTail : c.truth.measures);
}

class PaddedLoop : public ::testing::TestWithParam<PaddedCase>
{
};

TEST_P(PaddedLoop, musicSpanFoundAndTempoWithinTwoTenthsOfAPercent)
{
    const PaddedCase &c = GetParam();
    const bool generated = c.truth.name[0] == 0;
    const std::string folder = makeTemporaryFolder();
    const std::string padded = folder + "/padded.wav";
    LoopAnalysisRequest request;
    if (generated) {
        const LoopShape &shape = c.generated;
        std::vector<float> samples = renderLoop(shape);
        const auto lead = static_cast<std::size_t>(std::lround(c.padding.leadIn * shape.sampleRate))
            * static_cast<std::size_t>(shape.channels);
        const auto tail = static_cast<std::size_t>(std::lround(c.padding.tail * shape.sampleRate))
            * static_cast<std::size_t>(shape.channels);
        samples.insert(samples.begin(), lead, 0.0f);
        samples.insert(samples.end(), tail, 0.0f);
        ASSERT_TRUE(writeAudio(padded, samples, shape.sampleRate, shape.channels, 0));
        request.beatsPerMeasure = shape.beatsPerMeasure();
    } else {
        if (corpus().folder.empty())
            GTEST_SKIP() << corpus().why;
        if (!haveTool("sox"))
            GTEST_SKIP() << "needs sox (scripts/deps.sh installs it)";
        ASSERT_TRUE(padWithSox(c, padded));
    }
    const LoopAnalysisReport report = AnalyzeLoopFile(padded.c_str(), padded, request);
    expectPaddedReading(report, c);
    if (HasFatalFailure())
        return;
    // Where a tail completes the last measure, the span ends in the tail, less than a beat
    // after the music.
    const bool completed = tailCompletes(c);
    const double start = static_cast<double>(report.spanStartFrame) / report.sampleRate;
    const double end = static_cast<double>(report.spanEndFrame) / report.sampleRate;
    const double musicEnd = report.seconds - c.padding.tail;
    EXPECT_NEAR(start, c.padding.leadIn, 0.02);
    EXPECT_GT(end, musicEnd - 0.02);
    EXPECT_LT(end, musicEnd + (completed ? 60 / c.truth.bpm : 0.02));
    fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Corpus, PaddedLoop, ::testing::ValuesIn(paddedCases()),
    [](const ::testing::TestParamInfo<PaddedCase> &info) { return caseName(info.param); });

namespace {

// Padded as above, then written as MP3 by lame with its defaults: the codec's noise reaches a
// little before the first attack and past the cut into the padding, so the span found is
// longer than the music by up to a frame on each side. The loops whose reading holds through
// that: their whole measures within the span's slack, at the tempo of their onsets.
const std::initializer_list<std::string_view> kPaddedLameHeld = { "beats/break03.ogg",
    "beats/electro_beat01.ogg", "beats/house_loop01.ogg", "beats/jungle01.ogg",
    "bassloops/techno_bass01.ogg", "bassloops/techno_synth01.ogg", "bassloops/techno_synth02.ogg" };

std::vector<PaddedCase> paddedLameCases()
{
    std::vector<PaddedCase> cases;
    for (const Padding &padding : kPaddings) {
        for (const RealLoop &loop : selected(kPaddedLameHeld, true))
            cases.push_back({ padding, loop, {}, 0.003 });
    }
    return cases;
}

class PaddedLameMp3 : public ::testing::TestWithParam<PaddedCase>
{
protected:
    void SetUp() override
    {
        if (corpus().folder.empty())
            GTEST_SKIP() << corpus().why;
        if (!haveTool("lame") || !haveTool("sox"))
            GTEST_SKIP() << "needs lame and sox (scripts/deps.sh installs them)";
        folder = makeTemporaryFolder();
    }
    void TearDown() override
    {
        if (!folder.empty())
            fs::remove_all(folder);
    }
    std::string folder;
};

} // namespace

TEST_P(PaddedLameMp3, tempoWithinThreeTenthsOfAPercentAndMeasures)
{
    const PaddedCase &c = GetParam();
    const std::string padded = folder + "/padded.wav";
    const std::string mp3 = folder + "/padded.mp3";
    ASSERT_TRUE(padWithSox(c, padded));
    ASSERT_TRUE(run("lame --quiet " + quoted(padded) + " " + quoted(mp3)));
    const LoopAnalysisReport report = AnalyzeLoopFile(mp3.c_str(), mp3, LoopAnalysisRequest {});
    expectPaddedReading(report, c);
    if (HasFatalFailure())
        return;
    // The span starts at the music, give or take the codec's frame.
    const double start = static_cast<double>(report.spanStartFrame) / report.sampleRate;
    EXPECT_NEAR(start, c.padding.leadIn, 0.03);
}

INSTANTIATE_TEST_SUITE_P(Corpus, PaddedLameMp3, ::testing::ValuesIn(paddedLameCases()),
    [](const ::testing::TestParamInfo<PaddedCase> &info) { return caseName(info.param); });

namespace {

// The loop's copies in every format that can carry a stated tempo, as their tools make them.
struct CopyFormat
{
    const char *extension;
    const char *tool; // needed besides sox
    const char *command; // %s: the WAV made by sox, then the copy; "" for sox alone
};

const CopyFormat kCopyFormats[] = {
    { "wav", "sox", "" },
    { "aiff", "sox", "" },
    { "flac", "sox", "" },
    { "ogg", "sox", "" },
    { "opus", "opusenc", "opusenc --quiet %s %s" },
    { "mp3", "lame", "lame --quiet %s %s" },
    { "m4a", "ffmpeg", "ffmpeg -loglevel error -y -i %s -c:a aac %s" },
};

std::string formatted(const char *pattern, const std::string &from, const std::string &to)
{
    std::string out = pattern;
    out.replace(out.find("%s"), 2, quoted(from));
    out.replace(out.find("%s"), 2, quoted(to));
    return out;
}

std::vector<float> decodedSamples(const std::string &path)
{
    SF_INFO info {};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return {};
    std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
    samples.resize(static_cast<std::size_t>(
        sf_readf_float(file, samples.data(), info.frames) * info.channels));
    sf_close(file);
    return samples;
}

// What TagLib reads of the stated tempo: TBPM and TXXX BPM, a BPM comment, or tmpo.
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
        return out;
    }
    if (ext == "m4a") {
        TagLib::MP4::File file(path.c_str(), false);
        return file.isValid() && file.tag()->contains("tmpo")
            ? std::to_string(file.tag()->item("tmpo").toInt())
            : std::string();
    }
    const TagLib::FileRef file(path.c_str(), false);
    if (file.isNull())
        return {};
    const TagLib::PropertyMap properties = file.file()->properties();
    return properties.contains("BPM") ? properties["BPM"].toString(",").to8Bit(true)
                                      : std::string();
}

class LmmsTagRoundTrip : public LmmsLoop
{
};

} // namespace

// Each loop's reading written into copies of it in every format, then read back through
// libsndfile's loop information (WAV, AIFF) or TagLib (the rest), and through our own reader
// and analysis; the decoded audio stays the same.
TEST_P(LmmsTagRoundTrip, writtenTempoReadsBackEverywhere)
{
    if (!haveTool("sox"))
        GTEST_SKIP() << "needs sox (scripts/deps.sh installs it)";
    const LoopAnalysisReport original = analyse(source());
    ASSERT_EQ(original.error, "");
    const double bpm = original.tempo.best.bpm;
    const double beats = original.tempo.best.beats;
    const std::string folder = makeTemporaryFolder();
    const std::string wav = folder + "/source.wav";
    ASSERT_TRUE(run("sox " + quoted(source()) + " " + quoted(wav)));
    for (const CopyFormat &format : kCopyFormats) {
        SCOPED_TRACE(format.extension);
        if (!haveTool(format.tool))
            continue; // scripts/deps.sh installs every tool; a machine without one skips it
        const std::string copy = folder + "/loop." + format.extension;
        const std::string command = *format.command != 0
            ? formatted(format.command, wav, copy)
            : "sox " + quoted(wav) + " " + quoted(copy);
        ASSERT_TRUE(run(command));
        const std::vector<float> audio = decodedSamples(copy);

        TempoWriteRequest request;
        request.bpm = bpm;
        request.beats = beats;
        const TempoWriteReport written = WriteStatedTempo(copy.c_str(), request);
        ASSERT_EQ(written.error, "");

        const std::string ext = format.extension;
        // A basc chunk holds whole beats: its tempo is theirs over the file's length.
        const double expected = ext == "aiff" ? std::round(beats) * 60 / original.seconds : bpm;
        const int fd = ::open(copy.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        const metrilo::StatedTempo stated = ReadStatedTempo(fd, copy);
        ::close(fd);
        EXPECT_NEAR(
            stated.bpm, ext == "m4a" ? std::round(bpm) : expected, 0.0006 + expected * 1e-6);
        if (ext == "wav" || ext == "aiff") {
            SF_INFO info {};
            SNDFILE *file = sf_open(copy.c_str(), SFM_READ, &info);
            ASSERT_TRUE(file);
            SF_LOOP_INFO loop {};
            EXPECT_EQ(sf_command(file, SFC_GET_LOOP_INFO, &loop, sizeof loop), SF_TRUE);
            sf_close(file);
            EXPECT_NEAR(loop.bpm, expected, expected * 1e-5);
            EXPECT_EQ(loop.num_beats, std::lround(beats));
        } else {
            const std::string whole = std::to_string(std::lround(bpm));
            EXPECT_EQ(taglibTempo(copy, ext),
                ext == "mp3"       ? whole + " " + TempoText(bpm)
                    : ext == "m4a" ? whole
                                   : TempoText(bpm));
        }
        if (ext != "m4a") {
            EXPECT_EQ(decodedSamples(copy), audio);
        }
        // Read again, the file's own tempo is the answer's; a basc chunk states it only for
        // a loop of whole beats (of whole measures here).
        if (ext != "m4a" && (ext != "aiff" || original.tempo.best.measures > 0)) {
            const LoopAnalysisReport again = analyse(copy);
            ASSERT_EQ(again.error, "");
            EXPECT_EQ(metrilo::TagRelationName(
                          metrilo::TagRelationOf(again.tempo.best.bpm, again.tagBpm)),
                std::string("same"))
                << again.tempo.best.bpm << " " << again.tagBpm;
        }
    }
    fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Corpus, LmmsTagRoundTrip, ::testing::ValuesIn(kLmmsLoops), nameOf);
