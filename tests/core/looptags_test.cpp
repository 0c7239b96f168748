// SPDX-License-Identifier: MIT
#include "core/looptags.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

using namespace metrilo;

namespace {

// Feeds file names, tag texts, bare numbers and paths to the tempo readers of core/looptags.h. A
// reader that refuses a value returns an empty optional and may give its reason in the caller's
// note, so the tests check both. In the first two tables a bpm of 0 marks a case that must be
// refused, and the test body branches on it. The later tests relate a stated tempo to a reading
// and take the extension from a path.
struct NameCase
{
    const char *name;
    std::string path;
    double bpm; // 0: none stated
    const char *note; // part of the note; "" when none
};

// googletest finds this through the argument's namespace, so it must stay beside NameCase. Without
// it a failure would print the raw bytes of the struct.
void PrintTo(const NameCase &c, std::ostream *out)
{
    *out << c.name;
}

class FileNameTable : public ::testing::TestWithParam<NameCase>
{
};

} // namespace

TEST_P(FileNameTable, findsTheTempoInTheFilesOwnName)
{
    const NameCase &c = GetParam();
    std::string note;
    const std::optional<double> bpm = StatedBpmInFileName(c.path, note);
    if (c.bpm > 0) {
        // An assertion rather than an expectation, because the next line dereferences the
        // optional.
        ASSERT_TRUE(bpm.has_value()) << note;
        EXPECT_EQ(*bpm, c.bpm);
        EXPECT_EQ(note, "");
    } else {
        // The streamed *bpm is evaluated only when the expectation fails, and then the optional
        // does hold a value.
        EXPECT_FALSE(bpm.has_value()) << *bpm;
        // An empty expected note needs an exact comparison: find("") succeeds in any string, so
        // the other branch would accept whatever the note says.
        if (*c.note == 0)
            EXPECT_EQ(note, "");
        else
            EXPECT_NE(note.find(c.note), std::string::npos) << note;
    }
}

// Two kinds of refusal are kept apart. Names that state no tempo, such as "[01]", "bpmx" or a
// folder called "140 BPM", leave the note empty. A number that does stand before BPM but cannot be
// used is reported: 1e309 is beyond the largest double, about 1.8e308, and its own text is quoted.
INSTANTIATE_TEST_SUITE_P(Cases, FileNameTable,
    ::testing::Values(NameCase { "dashAndSpace", "beats/jungle01 - 168 BPM.ogg", 168, "" },
        NameCase { "bracketed", "/x/909beat01_[122].ogg", 122, "" },
        NameCase { "joinedLowerCase", "loop140bpm.wav", 140, "" },
        NameCase { "underscore", "kick_128_bpm.flac", 128, "" },
        NameCase { "decimal", "pad 122.5 BPM.aiff", 122.5, "" },
        NameCase { "lastMentionCounts", "90 bpm intro - 180 BPM.wav", 180, "" },
        NameCase { "noExtension", "groove 96 BPM", 96, "" },
        NameCase { "folderNeverCounts", "/loops/140 BPM/kick.wav", 0, "" },
        NameCase { "bracketedFolderNeverCounts", "/loops_[140]/kick.wav", 0, "" },
        NameCase { "bracketedTakeIsNoTempo", "vocal_[01].wav", 0, "" },
        NameCase { "noNumber", "bpm test.wav", 0, "" },
        NameCase { "wordBeginningWithBpm", "loop 120 bpmx.wav", 0, "" },
        NameCase { "overflowingExponent", "drums 1e309 BPM.wav", 0, "1e309 BPM" },
        NameCase { "zero", "drums 0 BPM.wav", 0, "is not a tempo" },
        NameCase { "absurd", "drums 123456 BPM.wav", 0, "is not a tempo" }),
    [](const ::testing::TestParamInfo<NameCase> &info) { return std::string(info.param.name); });

namespace {

struct TextCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char *name;
    std::string text;
    double bpm; // 0: not trusted, with a note
    const char *note; // part of the note
};

void PrintTo(const TextCase &c, std::ostream *out)
{
    *out << c.name;
}

class TagTextTable : public ::testing::TestWithParam<TextCase>
{
};

} // namespace

TEST_P(TagTextTable, trustsOnlyAPlausibleTempo)
{
    const TextCase &c = GetParam();
    std::string note;
    // The label passed here opens the note, as in "TBPM 0 is not a tempo".
    const std::optional<double> bpm = StatedBpmFromText(c.text, "TBPM", note);
    if (c.bpm > 0) {
        ASSERT_TRUE(bpm.has_value()) << note;
        EXPECT_EQ(*bpm, c.bpm);
    } else {
        EXPECT_FALSE(bpm.has_value());
        EXPECT_NE(note.find(c.note), std::string::npos) << note;
        // A note never quotes more than a few bytes of what it was given.
        EXPECT_LT(note.size(), 100u);
    }
}

// The terminated case gives its length because a plain literal would end at the zero byte and lose
// it. Text that is no number is quoted with its byte count, while a number out of range is printed
// as a number. The long case has 16 * 2^20 = 16777216 digits, which the note must report without
// repeating them.
INSTANTIATE_TEST_SUITE_P(Cases, TagTextTable,
    ::testing::Values(TextCase { "whole", "120", 120, "" },
        TextCase { "decimalPoint", "93.27", 93.27, "" },
        TextCase { "decimalComma", " 93,27 ", 93.27, "" },
        TextCase { "terminated", std::string("128\0", 4), 128, "" },
        TextCase { "letters", "abc", 0, "TBPM \"abc\" (3 bytes) is not a tempo" },
        TextCase { "empty", "", 0, "(0 bytes) is not a tempo" },
        TextCase { "negative", "-120", 0, "is not a tempo" },
        TextCase { "zero", "0", 0, "TBPM 0 is not a tempo" },
        TextCase { "huge", "1e30", 0, "TBPM 1e+30 is not a tempo" },
        TextCase { "notANumber", "nan", 0, "is not a tempo" },
        TextCase { "sixteenMegabytes", std::string(16 << 20, '1'), 0, "(16777216 bytes)" },
        TextCase { "controlBytes", std::string("12\x01\xff"), 0, "\"12\\x01\\xff\"" }),
    [](const ::testing::TestParamInfo<TextCase> &info) { return std::string(info.param.name); });

TEST(TrustedBpm, refusesNotANumberZeroAndAbsurdValues)
{
    // NaN needs its own case because each ordered comparison with it is false, so a check for "too
    // low or too high" alone would let it pass.
    for (const double value : { std::numeric_limits<double>::quiet_NaN(), 0.0, 1e30,
             std::numeric_limits<double>::infinity(), -140.0, kLowestStatedBpm - 0.5,
             kHighestStatedBpm + 0.5 }) {
        std::string note;
        EXPECT_FALSE(TrustedBpm(value, "acid tempo", note).has_value()) << value;
        // rfind with position 0 can match only at the start, so this asks whether the note begins
        // with the label.
        EXPECT_EQ(note.rfind("acid tempo ", 0), 0u) << note;
    }
    std::string note;
    // Both limits belong to the accepted range. An empty optional never equals a number, so a
    // refusal fails here too.
    EXPECT_EQ(TrustedBpm(kLowestStatedBpm, "acid tempo", note), kLowestStatedBpm);
    EXPECT_EQ(TrustedBpm(kHighestStatedBpm, "acid tempo", note), kHighestStatedBpm);
}

namespace {

struct RelationCase
{
    const char *name;
    double reading;
    double stated;
    // Says what the stated tempo is to the reading: 84 read and 168 stated is Double.
    TagRelation relation;
};

void PrintTo(const RelationCase &c, std::ostream *out)
{
    *out << c.name;
}

class TagRelationTable : public ::testing::TestWithParam<RelationCase>
{
};

} // namespace

TEST_P(TagRelationTable, relatesWithinHalfAPercent)
{
    const RelationCase &c = GetParam();
    EXPECT_EQ(TagRelationName(TagRelationOf(c.reading, c.stated)), TagRelationName(c.relation));
}

// Half a percent of 140 is 0.70, so 140.69 is still the same and 140.71 is not. The tolerance
// holds around the octaves as well: twice 90.2 is 180.4, about 0.2 % from 180.
INSTANTIATE_TEST_SUITE_P(Cases, TagRelationTable,
    ::testing::Values(RelationCase { "same", 140, 140, TagRelation::Same },
        RelationCase { "sameAtTheEdge", 140, 140.69, TagRelation::Same },
        RelationCase { "pastTheEdge", 140, 140.71, TagRelation::Other },
        RelationCase { "double", 84, 168, TagRelation::Double },
        RelationCase { "doubleRoundedByEar", 90.2, 180, TagRelation::Double },
        RelationCase { "half", 168, 84, TagRelation::Half },
        RelationCase { "threeHalvesIsOther", 120, 180, TagRelation::Other },
        RelationCase { "noReading", 0, 120, TagRelation::Other }),
    [](const ::testing::TestParamInfo<RelationCase> &info) {
        return std::string(info.param.name);
    });

TEST(LowerExtension, isTheNamesOwnInLowerCase)
{
    // Only a dot after the last slash counts, so the one in "a.b" is passed over here, and
    // "folder.d/loop" below has no extension at all.
    EXPECT_EQ(LowerExtension("a.b/loop.WAV"), "wav");
    EXPECT_EQ(LowerExtension("loop - 168 BPM.Ogg"), "ogg");
    EXPECT_EQ(LowerExtension("folder.d/loop"), "");
    EXPECT_EQ(LowerExtension("loop"), "");
}
