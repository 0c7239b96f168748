// SPDX-License-Identifier: MIT
// The numeric entry's typing rules as (state, key) -> state tables. A state is written as its
// text with "|" at the caret and "[" "]" around the selection (the caret at "]" unless a "|"
// says otherwise).
#include "core/numericentry.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using metrilo::NumericEntry;
using State = NumericEntry::State;

// The marks add nothing to the text, so a position is the length of the text gathered so far.
// "12|,000" gives the text "12,000" with the caret at 2, and "[0,000]" gives a selection from 0 of
// length 5 with the caret at 5. A "[" needs its "]", or the length comes out wrong.
State parseState(std::u16string_view written)
{
    State state;
    int cursor = -1;
    int selectionEnd = -1;
    for (const char16_t c : written) {
        const int at = int(state.text.size());
        if (c == u'|')
            cursor = at;
        else if (c == u'[')
            state.selectionStart = at;
        else if (c == u']')
            selectionEnd = at;
        else
            state.text += c;
    }
    // Without a "[" both selection fields keep the defaults of State, so the result can equal a
    // state that has no selection.
    if (state.selectionStart >= 0)
        state.selectionLength = selectionEnd - state.selectionStart;
    state.cursor = cursor >= 0 ? cursor : (selectionEnd >= 0 ? selectionEnd : 0);
    return state;
}

// Non-ASCII characters become '?', so different ones look alike in messages. Comparisons that
// matter use the State itself as well.
std::string narrow(std::u16string_view text)
{
    std::string out;
    for (const char16_t c : text)
        out += c < 0x80 ? char(c) : '?';
    return out;
}

// The reverse of parseState() for messages, though not letter by letter: the caret is always
// written, so "1[23],450" comes back as "1[23]|,450". Expected and actual states both pass through
// here, which makes the strings comparable.
std::string describe(const State &state)
{
    std::string out;
    // Runs one step past the last character, because a caret or the end of a selection may stand
    // behind it.
    for (int at = 0; at <= int(state.text.size()); ++at) {
        if (state.hasSelection() && at == state.selectionStart)
            out += '[';
        if (state.hasSelection() && at == state.selectionStart + state.selectionLength)
            out += ']';
        if (at == state.cursor)
            out += '|';
        if (at < int(state.text.size()))
            out += narrow(std::u16string_view(state.text).substr(std::size_t(at), 1));
    }
    return out;
}

// Keys: one character is typed; "BS", "Del" and "Cut" are Backspace, Delete and the removal
// of the selection; "paste:" types the rest as one text.
void press(const NumericEntry &entry, State &state, std::u16string_view key)
{
    // Named keys are matched as a whole before the last branch, which types any other key
    // character by character.
    if (key == u"BS")
        entry.backspace(state);
    else if (key == u"Del")
        entry.deleteForward(state);
    else if (key == u"Cut")
        entry.deleteSelection(state);
    else if (key.substr(0, 6) == u"paste:")
        entry.typeText(state, key.substr(6));
    else
        for (const char16_t c : key)
            entry.typeChar(state, c);
}

struct KeyCase
{
    // Doubles as the test's name, so it must be unique and made of letters and digits.
    const char *name;
    std::u16string separator;
    int decimals;
    std::u16string before;
    std::vector<std::u16string> keys;
    std::u16string after;
    // Limits the whole text, sign and separator included: "123,000" has seven characters, so at a
    // limit of 7 neither another digit nor a minus fits, while overwriting a decimal still does.
    // It stands last so that rows can leave it out.
    int maxLength = NumericEntry::kDefaultMaxLength;
};

// Keeps failure output to the row's name, since GoogleTest prints the parameter through this
// operator.
std::ostream &operator<<(std::ostream &out, const KeyCase &c)
{
    return out << c.name;
}

class KeyTable : public testing::TestWithParam<KeyCase>
{
};

// The entry holds only the rules; what one key leaves for the next is carried in the State handed
// to press().
TEST_P(KeyTable, keyGivesState)
{
    const KeyCase &c = GetParam();
    const NumericEntry entry(c.separator, c.decimals, c.maxLength);
    State state = parseState(c.before);
    for (const std::u16string &key : c.keys)
        press(entry, state, key);
    // Comes first for its readable message. The comparison of the states themselves follows
    // because describe() shows non-ASCII characters as '?'.
    EXPECT_EQ(describe(state), describe(parseState(c.after)));
    EXPECT_EQ(state, parseState(c.after));
}

// The number of decimals stays constant, so removing one has to fill a gap. Backspace in "12,34|5"
// moves the 5 up and adds a zero, giving 12,350, but a removed selection is zeroed in place:
// "[12,3]45" becomes 0,045. Integer digits really go, down to a last 0. Text in another form, such
// as 3,072E7, only has its sign toggled by a minus; a digit starts afresh from zero. In the paste
// "1a2,5-" the 1 replaces the selected zero, the a is dropped, the comma moves to the decimals,
// the 5 overwrites one and the minus sets the sign.
const KeyCase kKeyCases[] = {
    // Typing into a selected zero, as the user does after tabbing into the field.
    { "digitsReplaceSelectedZero", u",", 3, u"[0,000]", { u"1", u"2", u"0" }, u"120|,000" },
    { "digitReplacesLoneZero", u",", 3, u"0|,000", { u"7" }, u"7|,000" },
    { "digitBeforeLoneZeroReplacesIt", u",", 3, u"|0,000", { u"7" }, u"7|,000" },
    { "digitInsertsAtCaret", u",", 3, u"1|3,000", { u"2" }, u"12|3,000" },
    { "leadingZeroIsRefused", u",", 3, u"|12,000", { u"0" }, u"|12,000" },
    { "zeroInsideIsTaken", u",", 3, u"1|2,000", { u"0" }, u"10|2,000" },
    { "minusTogglesSign", u",", 3, u"12|,000", { u"-" }, u"-12|,000" },
    { "minusTogglesBack", u",", 3, u"-12|,000", { u"-" }, u"12|,000" },
    { "minusBeforeSignKeepsCaretAtStart", u",", 3, u"|-12,000", { u"-" }, u"|12,000" },
    { "separatorJumpsToDecimals", u",", 3, u"1|2,000", { u"," }, u"12,|000" },
    { "otherSeparatorIsDropped", u",", 3, u"12|,000", { u"." }, u"12|,000" },
    { "decimalsOverwrite", u",", 3, u"12,|000", { u"5", u"6" }, u"12,56|0" },
    { "allDecimalsTypedRefusesMore", u",", 3, u"12,999|", { u"5" }, u"12,999|" },
    { "letterIsDroppedSelectionStays", u",", 3, u"[1,000]", { u"a", u"E", u" " }, u"[1,000]" },
    { "backspaceOnlyDigitLeavesZero", u",", 3, u"1|,000", { u"BS" }, u"0|,000" },
    { "backspaceDecimalAppendsZero", u",", 3, u"12,34|5", { u"BS" }, u"12,3|50" },
    { "backspaceAfterSeparatorTakesLastDigit", u",", 3, u"12,|345", { u"BS" }, u"1,|345" },
    { "backspaceAfterSignRemovesIt", u",", 3, u"-|5,000", { u"BS" }, u"|5,000" },
    { "backspaceStripsLeadingZeros", u",", 3, u"1|005,000", { u"BS" }, u"|5,000" },
    { "backspaceAtStartDoesNothing", u",", 3, u"|5,000", { u"BS" }, u"|5,000" },
    { "deleteRemovesSign", u",", 3, u"|-5,000", { u"Del" }, u"|5,000" },
    { "deleteRemovesIntegerDigit", u",", 3, u"1|2,000", { u"Del" }, u"1|,000" },
    { "deleteBeforeSeparatorTakesFirstDecimal", u",", 3, u"12|,345", { u"Del" }, u"12|,450" },
    { "deleteAtEndDoesNothing", u",", 3, u"12,345|", { u"Del" }, u"12,345|" },
    { "deleteOnlyDigitLeavesZero", u",", 3, u"|7,000", { u"Del" }, u"|0,000" },
    { "selectedIntegerDigitsGo", u",", 3, u"1[23],450", { u"Cut" }, u"1|,450" },
    { "selectionOverSeparatorZeroesDecimals", u",", 3, u"[12,3]45", { u"Cut" }, u"0|,045" },
    { "selectedSignGoes", u",", 3, u"[-1]2,000", { u"BS" }, u"|2,000" },
    { "digitReplacesSelection", u",", 3, u"1[23],450", { u"9" }, u"19|,450" },
    { "selectedDecimalsBecomeZeroThenTyped", u",", 3, u"1,[45]0", { u"7" }, u"1,7|00" },
    { "exponentTextTogglesAsItStands", u",", 3, u"3,072E7|", { u"-" }, u"-3,072E7|" },
    { "exponentTextTogglesBack", u",", 3, u"-3,072E7|", { u"-" }, u"3,072E7|" },
    { "exponentTextGivesWayToDigit", u",", 3, u"3,072E7|", { u"5" }, u"5|,000" },
    { "unreadableTextGivesWayToMinus", u".", 3, u"0,000|", { u"-" }, u"-0|.000" },
    { "emptyTextGivesWayToZero", u",", 3, u"|", { u"," }, u"0,|000" },
    { "foreignTextGivesWayToBackspace", u",", 3, u"1E8|", { u"BS" }, u"0|,000" },
    { "noDecimalsSeparatorIgnored", u",", 0, u"12|", { u",", u"-" }, u"-12|" },
    { "noDecimalsDeleteAtEnd", u",", 0, u"12|", { u"Del" }, u"12|" },
    { "pointSeparator", u".", 2, u"[0.00]", { u"4", u".", u"2" }, u"4.2|0" },
    { "nonAsciiSeparator", u"\u066B", 2, u"1|\u066B00", { u"\u066B", u"5" }, u"1\u066B5|0" },
    { "lengthLimitRefusesDigit", u",", 3, u"123|,000", { u"4" }, u"123|,000", 7 },
    { "lengthLimitRefusesSign", u",", 3, u"123|,000", { u"-" }, u"123|,000", 7 },
    { "lengthLimitAllowsOverwrite", u",", 3, u"123,|000", { u"4" }, u"123,4|00", 7 },
    { "pasteTypesEachCharacter", u",", 3, u"[0,000]", { u"paste:1a2,5-" }, u"-12,5|00" },
    { "pasteOnForeignText", u",", 3, u"3,072E7|", { u"paste:--9" }, u"9|,000" },
    { "pasteOddMinusRunOnForeignText", u",", 3, u"3,072E7|", { u"paste:-x--" }, u"-3,072E7|" },
    { "pasteEvenMinusRunOnForeignText", u",", 3, u"|3,072E7", { u"paste:----" }, u"|3,072E7" },
    { "pasteStopsAtLengthLimit", u",", 3, u"[0,000]", { u"paste:123456789" }, u"12345|,000", 9 },
};

INSTANTIATE_TEST_SUITE_P(NumericEntry, KeyTable, testing::ValuesIn(kKeyCases),
    [](const testing::TestParamInfo<KeyCase> &info) { return std::string(info.param.name); });

// The own form needs at least one integer digit, the entry's separator and exactly the set number
// of decimals: "12,34" has one too few here. The last check shows the upper limit, where 12
// requested decimals become 9.
TEST(NumericEntry, ownFormAndZero)
{
    const NumericEntry entry(u",", 3);
    EXPECT_TRUE(entry.isOwnForm(u"-12,345"));
    EXPECT_FALSE(entry.isOwnForm(u"12,34"));
    EXPECT_FALSE(entry.isOwnForm(u",345"));
    EXPECT_FALSE(entry.isOwnForm(u"12.345"));
    EXPECT_FALSE(entry.isOwnForm(u"1,2E7"));
    EXPECT_EQ(entry.zeroText(), u"0,000");
    EXPECT_EQ(NumericEntry(u"", 1).zeroText(), u"0.0");
    EXPECT_EQ(NumericEntry(u",", 12).decimals(), 9);
}

// typeText must end where typing the same characters one by one ends, from any state.
TEST(NumericEntry, typeTextEqualsTypingEachCharacter)
{
    // A fixed seed repeats the same rounds in every run. The values are taken by remainder because
    // the standard fixes the generator's output but not that of its distributions.
    std::mt19937 random(20261215);
    const std::u16string alphabet = u"0123456789,.-E a";
    // Whether one of these counts as the entry's own form depends on the separator and decimals
    // drawn for the round, so both kinds of start occur.
    const std::u16string starts[]
        = { u"0,000", u"-12,345", u"3,072E7", u"-1E8", u"0.000", u"", u" 5", u"+5", u"12" };
    for (int round = 0; round < 20000; ++round) {
        const int decimals = int(random() % 4);
        const std::u16string separator = random() % 2 ? u"," : u".";
        // About a third of the rounds get a limit of 0 to 11, small enough for up to 23 typed
        // characters to run into it.
        const int maxLength = random() % 3 ? NumericEntry::kDefaultMaxLength : int(random() % 12);
        const NumericEntry entry(separator, decimals, maxLength);
        State start;
        start.text = starts[random() % std::size(starts)];
        // Trades the listed text for one reached by typing up to five keys from zero, which brings
        // in states the list lacks.
        if (random() % 2 && !start.text.empty()) {
            start.text = entry.zeroText();
            for (int k = int(random() % 6); k > 0; --k)
                entry.typeChar(start, alphabet[random() % alphabet.size()]);
        }
        start.cursor = int(random() % (start.text.size() + 1));
        // Drawn apart from the caret, so the caret may also lie outside the selection. The
        // selection may be empty but never runs past the end of the text.
        if (random() % 3 == 0) {
            start.selectionStart = int(random() % (start.text.size() + 1));
            start.selectionLength = int(random() % (start.text.size() + 1 - start.selectionStart));
        }
        std::u16string typed;
        // A quarter of the draws is a forced minus. Runs of toggles are where a shortcut in
        // typeText could most easily differ from single keys.
        for (int k = int(random() % 24); k > 0; --k)
            typed += random() % 4 ? alphabet[random() % alphabet.size()] : u'-';

        State oneByOne = start;
        for (const char16_t c : typed)
            entry.typeChar(oneByOne, c);
        State atOnce = start;
        entry.typeText(atOnce, typed);
        // ASSERT ends the test at the first difference, so the message describes one round only.
        ASSERT_EQ(describe(atOnce), describe(oneByOne))
            << "from " << describe(start) << " typing '" << narrow(typed) << "' decimals "
            << decimals << " separator " << narrow(separator) << " maxLength " << maxLength;
        ASSERT_EQ(atOnce, oneByOne);
    }
}

// The work of a paste, counted in text code units read or written, grows linearly with the
// pasted text: a pasted digit costs the same whatever the length of the text before it.
std::size_t pasteWork(std::size_t digits, const std::u16string &start)
{
    NumericEntry entry(u",", 3);
    std::size_t work = 0;
    // The entry adds to this variable through the pointer while it types, so the variable has to
    // live as long as the typing goes on.
    entry.setWorkCounter(&work);
    State state;
    state.text = start;
    state.cursor = 0;
    // The whole start text is selected, so the pasted digits replace it.
    state.selectionStart = 0;
    state.selectionLength = int(start.size());
    std::u16string text;
    // Runs through 1 to 9 without a zero, so no digit is refused as a leading zero and the start
    // of the result is known.
    for (std::size_t k = 0; k < digits; ++k)
        text += char16_t(u'1' + k % 9);
    entry.typeText(state, text);
    // The paste must be long enough to fill the text to its limit. The digits beyond it are
    // refused but still have to be looked at.
    EXPECT_EQ(int(state.text.size()), NumericEntry::kDefaultMaxLength);
    EXPECT_EQ(state.text.substr(0, 9), u"123456789");
    return work;
}

TEST(NumericEntry, pasteWorkIsLinear)
{
    for (const std::u16string start : { u"0,000", u"3,072E7" }) {
        const std::size_t work100k = pasteWork(100000, start);
        const std::size_t work1m = pasteWork(1000000, start);
        // Each pasted character is looked at once; the text is split and joined a few times.
        EXPECT_LE(work100k, 100000 + 8 * std::size_t(NumericEntry::kDefaultMaxLength));
        EXPECT_LE(work1m, 1000000 + 8 * std::size_t(NumericEntry::kDefaultMaxLength));
        // The difference removes the fixed cost of splitting and joining: 900000 more characters
        // may cost less than two units each. Rereading the text for each one would go far beyond
        // that.
        EXPECT_LT(work1m - work100k, 2 * 900000);
    }
}

// The counter sees the cost of the rules: typing key by key re-reads the whole text per key.
TEST(NumericEntry, workCounterSeesPerKeyCost)
{
    NumericEntry entry(u",", 3);
    std::size_t work = 0;
    entry.setWorkCounter(&work);
    State state;
    state.text = u"0,000";
    state.cursor = 1;
    for (int k = 0; k < 2000; ++k)
        entry.typeChar(state, u'7');
    // The first 7 replaces the lone zero and the other 1999 are inserted, so five characters grow
    // to 2004. The text averages about 1000 characters, so one pass per key makes some two million
    // units; the bound below asks for about twice that.
    EXPECT_EQ(state.text.size(), 2004u);
    EXPECT_GT(work, std::size_t(2000) * 2000);
}

} // namespace
