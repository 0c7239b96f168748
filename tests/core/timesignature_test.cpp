// SPDX-License-Identifier: MIT
#include "core/clickpattern.h"
#include "core/timesignature.h"

#include "rowname.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace metrilo;

namespace {

// Checks how text becomes a time signature and what is then known about it. Each row's text goes
// through ParseTimeSignature; a signature that is read is compared by its parts, tested for use in
// a metronome pattern, and written out and parsed again. Refused texts stop after the first check.
// A separate test covers the length of a measure in quarter notes.
struct SignatureRow
{
    const char *text;
    int numerator; // 0: the text is no signature
    int denominator;
    bool pattern; // a metronome pattern plays it
};

void PrintTo(const SignatureRow &row, std::ostream *out)
{
    *out << '"' << row.text << '"';
}

class SignatureText : public ::testing::TestWithParam<SignatureRow>
{
};

TEST_P(SignatureText, readsOnlyWholeSignatures)
{
    const SignatureRow &row = GetParam();
    const std::optional<TimeSignature> signature = ParseTimeSignature(row.text);
    // The assertion ends the test on a mismatch, so the code below reads the signature just when
    // there is one and the row expects one.
    ASSERT_EQ(signature.has_value(), row.numerator != 0);
    if (!signature) {
        return;
    }
    EXPECT_EQ(signature->numerator, row.numerator);
    EXPECT_EQ(signature->denominator, row.denominator);
    // The pattern limits are narrower than the parser's: 17/4 is a valid signature, yet no pattern
    // plays it.
    EXPECT_EQ(IsPatternSignature(*signature), row.pattern);
    // Read back from its own text, a signature is the same.
    EXPECT_EQ(ParseTimeSignature(TimeSignatureText(*signature)), signature);
}

// The rows sit on both sides of the limits: 64/64 is read while 65/4 and 4/128 are not, and 16/16
// is a pattern while 17/4 and 5/32 are not. GoogleTest needs unique names without blanks or
// slashes, so the name function has to keep "4/4", " 4/4" and "4/4 " apart.
INSTANTIATE_TEST_SUITE_P(Signature, SignatureText,
    ::testing::Values(SignatureRow { "4/4", 4, 4, true }, SignatureRow { "7/8", 7, 8, true },
        SignatureRow { "12/8", 12, 8, true }, SignatureRow { "1/2", 1, 2, true },
        SignatureRow { "16/16", 16, 16, true }, SignatureRow { "04/4", 4, 4, true },
        // Read, but past what a pattern plays.
        SignatureRow { "17/4", 17, 4, false }, SignatureRow { "3/1", 3, 1, false },
        SignatureRow { "64/64", 64, 64, false }, SignatureRow { "5/32", 5, 32, false },
        // No signature.
        SignatureRow { "", 0, 0, false }, SignatureRow { "4", 0, 0, false },
        SignatureRow { "4/", 0, 0, false }, SignatureRow { "/4", 0, 0, false },
        SignatureRow { "0/4", 0, 0, false }, SignatureRow { "4/0", 0, 0, false },
        SignatureRow { "4/3", 0, 0, false }, SignatureRow { "4/6", 0, 0, false },
        SignatureRow { "65/4", 0, 0, false }, SignatureRow { "4/128", 0, 0, false },
        SignatureRow { "-4/4", 0, 0, false }, SignatureRow { "+4/4", 0, 0, false },
        SignatureRow { " 4/4", 0, 0, false }, SignatureRow { "4/4 ", 0, 0, false },
        SignatureRow { "4 / 4", 0, 0, false }, SignatureRow { "4.0/4", 0, 0, false },
        SignatureRow { "4/4/4", 0, 0, false }, SignatureRow { "4//4", 0, 0, false },
        SignatureRow { "99999999999/4", 0, 0, false }, SignatureRow { "x/4", 0, 0, false }),
    [](const auto &info) { return rowname::fromText(info.param.text); });

TEST(SignatureBeats, countsQuarters)
{
    EXPECT_EQ(QuarterBeatsPerMeasure({ 4, 4 }), 4.0);
    // 7 * 4 / 8 is 3.5, where whole-number division would give 3. The expected values are exact in
    // binary, so plain equality works.
    EXPECT_EQ(QuarterBeatsPerMeasure({ 7, 8 }), 3.5);
    EXPECT_EQ(QuarterBeatsPerMeasure({ 15, 16 }), 3.75);
    EXPECT_EQ(QuarterBeatsPerMeasure({ 3, 2 }), 6.0);
}

} // namespace
