// SPDX-License-Identifier: MIT
#include "core/metronomesettings.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

using namespace metrilo;

namespace {

using Texts = std::map<std::string, std::string>;

// Stores metronome settings as named texts, reads them back and checks what comes out, with a map
// standing in for the settings store. Most tests start from practice(), turn it into texts with
// textsOf(), change or remove an entry and read the map again through lookup(). The later tests
// build click patterns from a beat count or a song's measure and check which of the user's
// settings reach them.
StoredText lookup(const Texts &texts)
{
    // The map is captured by copy because callers pass temporaries, as in lookup({}). A captured
    // reference would dangle once the caller's expression ends.
    return [texts](std::string_view name) -> std::optional<std::string> {
        // The map compares std::string keys only, so the view has to be copied into a string for
        // the search.
        const auto found = texts.find(std::string(name));
        // A name that is not stored gives no value, which is different from a stored empty text.
        if (found == texts.end())
            return std::nullopt;
        return found->second;
    };
}

// Collects the written pairs in a map, so that tests can look up, replace or erase one by name.
Texts textsOf(const MetronomeSettings &settings)
{
    Texts texts;
    for (const auto &[name, value] : MetronomeSettingsTexts(settings))
        texts[name] = value;
    return texts;
}

// A valid 7/8 setup whose values mostly differ from the defaults, so that a value lost in writing
// or reading shows up as a difference.
MetronomeSettings practice()
{
    MetronomeSettings settings;
    settings.followSong = false;
    settings.pattern.beats = 7;
    settings.pattern.noteValue = 8;
    // The groups must add up to the beats, 3 + 2 + 2 = 7, and the levels below need one entry for
    // each beat. Otherwise reading the texts back would replace them with defaults.
    settings.pattern.grouping = { 3, 2, 2 };
    settings.pattern.levels = { ClickLevel::Accent, ClickLevel::Soft, ClickLevel::Silent,
        ClickLevel::Normal, ClickLevel::Soft, ClickLevel::Normal, ClickLevel::Soft };
    settings.pattern.subdivision = Subdivision::Eighth;
    settings.pattern.subdivisionLevel = ClickLevel::Silent;
    settings.pattern.swingPercent = 62;
    settings.pattern.countInMeasures = 2;
    settings.pattern.trainer = { TrainerMode::Ramp, 72.5, 2.25, 3, 131, 24 };
    settings.pattern.gapPlayMeasures = 3;
    settings.pattern.gapMuteMeasures = 1;
    settings.voice = ClickVoice::Rim;
    settings.volumePercent = 35;
    settings.followTempo = true;
    return settings;
}

TEST(MetronomeSettingsTexts, everyValueReadsBackAsWritten)
{
    const MetronomeSettings settings = practice();
    const Texts texts = textsOf(settings);
    EXPECT_EQ(texts.at("Grouping"), "3+2+2");
    // One letter per beat in order: A for Accent, S for Soft, X for Silent and N for Normal.
    EXPECT_EQ(texts.at("Levels"), "ASXNSNS");
    EXPECT_EQ(texts.at("TrainerStart"), "72.5");
    EXPECT_EQ(MetronomeSettingsFromTexts(lookup(texts)), settings);
}

TEST(MetronomeSettingsTexts, nothingStoredGivesTheDefaults)
{
    EXPECT_EQ(MetronomeSettingsFromTexts(lookup({})), MetronomeSettings());
}

struct BadValueCase
{
    const char *name;
    const char *key;
    const char *text;
    // A plain function pointer, so the lambdas in the table cannot capture anything and see only
    // the settings that were read.
    void (*expect)(const MetronomeSettings &);
};

void PrintTo(const BadValueCase &c, std::ostream *os)
{
    *os << c.name;
}

class BadValue : public ::testing::TestWithParam<BadValueCase>
{
};

TEST_P(BadValue, fallsBackToItsDefaultAndKeepsTheOthers)
{
    const BadValueCase &c = GetParam();
    Texts texts = textsOf(practice());
    // Spoils exactly one entry of an otherwise valid set, so any other difference found below is a
    // side effect.
    texts[c.key] = c.text;
    const MetronomeSettings read = MetronomeSettingsFromTexts(lookup(texts));
    c.expect(read);
    // Everything else is as stored.
    Texts back = textsOf(read);
    // The comparison is made on texts, so it covers each stored entry by name without listing the
    // fields. An entry missing from the second map makes at() throw, which fails the test.
    Texts stored = textsOf(practice());
    // A refused signature falls back to 4/4, where a grouping and levels made for seven beats no
    // longer fit. Those two entries may therefore change along with it, but only in this case.
    const bool signature = std::string(c.key) == "Signature";
    for (const auto &[name, value] : stored) {
        const bool follows = signature && (name == "Grouping" || name == "Levels");
        if (name != c.key && !follows) {
            EXPECT_EQ(back.at(name), value) << name;
        }
    }
}

// A text is taken whole or not at all: "35%" gives the default 100, not 35. Being readable is not
// enough either, as "inf" for the trainer's start, a count-in of 3 and an accented subdivision are
// refused too.
INSTANTIATE_TEST_SUITE_P(Values, BadValue,
    ::testing::Values(
        BadValueCase { "swingAboveRange", "Swing", "90",
            [](const MetronomeSettings &s) { EXPECT_EQ(s.pattern.swingPercent, 50); } },
        BadValueCase { "volumeNotANumber", "Volume", "loud",
            [](const MetronomeSettings &s) { EXPECT_EQ(s.volumePercent, 100); } },
        BadValueCase { "volumeWithTrailingText", "Volume", "35%",
            [](const MetronomeSettings &s) { EXPECT_EQ(s.volumePercent, 100); } },
        BadValueCase { "unknownSound", "Sound", "cowbell",
            [](const MetronomeSettings &s) { EXPECT_EQ(s.voice, ClickVoice::WoodBlock); } },
        BadValueCase { "levelsWithAStrangeLetter", "Levels", "ASXNSNQ",
            [](const MetronomeSettings &s) {
                // The default levels come from the stored grouping 3+2+2, which is still valid,
                // and not from the default grouping of 7/8.
                EXPECT_EQ(s.pattern.levels, DefaultLevels({ 3, 2, 2 }));
            } },
        BadValueCase { "levelsTooShort", "Levels", "AS",
            [](const MetronomeSettings &s) {
                EXPECT_EQ(s.pattern.levels, DefaultLevels({ 3, 2, 2 }));
            } },
        BadValueCase { "groupingOfAnotherSum", "Grouping", "2+2",
            [](const MetronomeSettings &s) {
                // "2+2" makes 4 beats where the signature has 7, so the default grouping for seven
                // takes its place. It differs from the stored 3+2+2, so the test can tell the two
                // apart.
                EXPECT_EQ(GroupingText(s.pattern.grouping), "2+2+3");
            } },
        BadValueCase { "signatureOfSixths", "Signature", "5/6",
            [](const MetronomeSettings &s) {
                // The 5 is dropped together with the bad note value: the signature falls back as a
                // pair.
                EXPECT_EQ(s.pattern.beats, 4);
                EXPECT_EQ(s.pattern.noteValue, 4);
            } },
        BadValueCase { "trainerStartNotFinite", "TrainerStart", "inf",
            [](const MetronomeSettings &s) { EXPECT_EQ(s.pattern.trainer.startBpm, 80); } },
        BadValueCase { "trainerModeUnknown", "Trainer", "random",
            [](const MetronomeSettings &s) {
                EXPECT_EQ(s.pattern.trainer.mode, TrainerMode::Off);
            } },
        BadValueCase { "countInOfThree", "CountIn", "3",
            [](const MetronomeSettings &s) { EXPECT_EQ(s.pattern.countInMeasures, 0); } },
        BadValueCase { "followSongOfTwo", "FollowSong", "2",
            [](const MetronomeSettings &s) { EXPECT_TRUE(s.followSong); } },
        BadValueCase { "followTempoOfTwo", "FollowTempo", "2",
            [](const MetronomeSettings &s) { EXPECT_FALSE(s.followTempo); } },
        BadValueCase { "accentedSubdivision", "SubdivisionLevel", "accent",
            [](const MetronomeSettings &s) {
                EXPECT_EQ(s.pattern.subdivisionLevel, ClickLevel::Soft);
            } }),
    [](const ::testing::TestParamInfo<BadValueCase> &info) { return info.param.name; });

TEST(PlainBeat, accentsTheFirstOfNOrNone)
{
    EXPECT_EQ(PlainBeatPattern(3).levels,
        (std::vector<ClickLevel> { ClickLevel::Accent, ClickLevel::Normal, ClickLevel::Normal }));
    // Zero beats still give one level, an unaccented one, so the pattern is never empty.
    EXPECT_EQ(PlainBeatPattern(0).levels, std::vector<ClickLevel> { ClickLevel::Normal });
    EXPECT_TRUE(PulsesFollowTheBeat(PlainBeatPattern(4)));
    // Only the note value changes here, and that alone is enough for the pulses to stop following
    // the beat.
    ClickPattern eighths = PlainBeatPattern(4);
    eighths.noteValue = 8;
    EXPECT_FALSE(PulsesFollowTheBeat(eighths));
}

struct SongMeasureCase
{
    const char *name;
    // Counted in quarters, so a half stands for one eighth: 3.5 is 7/8.
    double beatsPerMeasure;
    bool accent;
    int beats;
    int noteValue;
};

class SongMeasure : public ::testing::TestWithParam<SongMeasureCase>
{
};

TEST_P(SongMeasure, countsQuartersOrEighthsWithTheAccentAsAsked)
{
    const SongMeasureCase &c = GetParam();
    const ClickPattern pattern = SongMeasurePattern(c.beatsPerMeasure, c.accent);
    EXPECT_TRUE(IsValidPattern(pattern));
    EXPECT_EQ(pattern.beats, c.beats);
    EXPECT_EQ(pattern.noteValue, c.noteValue);
    // Stops on a wrong size, because front() below needs at least one level.
    ASSERT_EQ(pattern.levels.size(), std::size_t(c.beats));
    EXPECT_EQ(pattern.levels.front(), c.accent ? ClickLevel::Accent : ClickLevel::Normal);
    for (std::size_t i = 1; i < pattern.levels.size(); ++i)
        EXPECT_EQ(pattern.levels[i], ClickLevel::Normal) << i;
}

// A whole number of quarters keeps the note value 4, while a half doubles the count and gives
// eighths: 2.5 becomes 5/8. A length of 3 quarters reads as 3/4 even for a song in 6/8, since the
// length alone cannot tell them apart.
INSTANTIATE_TEST_SUITE_P(Signatures, SongMeasure,
    ::testing::Values(SongMeasureCase { "fourFourAccented", 4, true, 4, 4 },
        SongMeasureCase { "threeFourPlain", 3, false, 3, 4 },
        SongMeasureCase { "sevenEightAccented", 3.5, true, 7, 8 },
        SongMeasureCase { "sixEightInQuarters", 3, false, 3, 4 },
        SongMeasureCase { "fiveEightPlain", 2.5, false, 5, 8 },
        SongMeasureCase { "oneFourAccented", 1, true, 1, 4 }),
    [](const ::testing::TestParamInfo<SongMeasureCase> &info) { return info.param.name; });

// A settings file written before the song's measure could take a grouping of its own: read
// back, every song measure stays bare, with or without its accent.
TEST(SongPattern, filesWithoutTheSongGroupingKeepTheBareMeasure)
{
    Texts old = textsOf(MetronomeSettings());
    // Removing the entry imitates the older file. Its absence has to read as false, or songs would
    // take on a grouping that the user never asked for.
    old.erase("SongGrouping");
    const MetronomeSettings settings = MetronomeSettingsFromTexts(lookup(old));
    EXPECT_TRUE(settings.followSong);
    EXPECT_FALSE(settings.songGrouping);
    for (const double beats : { 1.0, 2.5, 3.0, 3.5, 4.0, 6.0 }) {
        for (const bool accent : { false, true })
            EXPECT_TRUE(IsBareSongPattern(SongPattern(settings, beats, accent), beats, accent))
                << beats << (accent ? " accented" : "");
    }
}

struct SongPatternCase
{
    const char *name;
    double beatsPerMeasure;
    bool songGrouping;
    bool takesOwnGrouping; // the song's signature is the settings' (7/8)
};

// Not called SongPattern, because a class of that name would clash with the function that the test
// calls.
class SongPatternOf : public ::testing::TestWithParam<SongPatternCase>
{
};

// The practice settings on the song's measure: the extras always, the grouping and levels only
// where they are the user's own for that very signature.
TEST_P(SongPatternOf, takesTheExtrasAndTheOwnGroupingWhereItFits)
{
    const SongPatternCase &c = GetParam();
    MetronomeSettings settings = practice();
    // practice() turns this off, and the test is about settings that follow the song.
    settings.followSong = true;
    settings.songGrouping = c.songGrouping;
    // The bare measure of the song is the reference for whatever must not come from the user's
    // settings.
    const ClickPattern song = SongMeasurePattern(c.beatsPerMeasure, true);
    const ClickPattern pattern = SongPattern(settings, c.beatsPerMeasure, true);
    EXPECT_TRUE(IsValidPattern(pattern));
    // Holds even where the grouping is the song's own, because extras such as the swing and the
    // count-in already set the pattern apart.
    EXPECT_FALSE(IsBareSongPattern(pattern, c.beatsPerMeasure, true));
    EXPECT_EQ(pattern.beats, song.beats);
    EXPECT_EQ(pattern.noteValue, song.noteValue);
    EXPECT_EQ(pattern.grouping, c.takesOwnGrouping ? settings.pattern.grouping : song.grouping);
    EXPECT_EQ(pattern.levels, c.takesOwnGrouping ? settings.pattern.levels : song.levels);
    EXPECT_EQ(pattern.subdivision, settings.pattern.subdivision);
    EXPECT_EQ(pattern.swingPercent, settings.pattern.swingPercent);
    EXPECT_EQ(pattern.countInMeasures, settings.pattern.countInMeasures);
    EXPECT_EQ(pattern.trainer, settings.pattern.trainer);
    EXPECT_EQ(pattern.gapPlayMeasures, settings.pattern.gapPlayMeasures);
    EXPECT_EQ(pattern.gapMuteMeasures, settings.pattern.gapMuteMeasures);
    // Written and read back, the same pattern plays.
    const MetronomeSettings back = MetronomeSettingsFromTexts(lookup(textsOf(settings)));
    // Comparing patterns after the round trip also shows that the songGrouping choice is stored,
    // as it decides which grouping is used.
    EXPECT_EQ(SongPattern(back, c.beatsPerMeasure, true), pattern);
}

// The own grouping needs both conditions. The second case has the right signature, 7/8, but the
// choice is off; the last two have it on, but 4/4 and 5/8 are not the signature the grouping was
// made for.
INSTANTIATE_TEST_SUITE_P(Songs, SongPatternOf,
    ::testing::Values(SongPatternCase { "sevenEightOwn", 3.5, true, true },
        SongPatternCase { "sevenEightSongs", 3.5, false, false },
        SongPatternCase { "fourFourOtherSignature", 4, true, false },
        SongPatternCase { "fiveEightOtherSignature", 2.5, true, false }),
    [](const ::testing::TestParamInfo<SongPatternCase> &info) { return info.param.name; });

} // namespace
