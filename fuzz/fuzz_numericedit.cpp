// SPDX-License-Identifier: MIT
// Drives the numeric edit's typing rules (metrilo::NumericEntry) directly, without a widget:
// typed characters, Backspace, Delete, removal of the selection, caret and selection moves,
// texts the program writes, and pastes, short ones and long ones up to a million characters.
// After every step the state must be consistent (caret and selection inside the text), the text
// of the own form (or the foreign text the program wrote, its sign toggled at most) and
// readable, and no typed key may lengthen a text beyond the length limit. A paste must end where
// typing its characters one by one ends, and its counted work must grow linearly with its
// length: a quadratic paste fails here instead of freezing the window.
//
// Input: byte 0 picks the decimals (0..9), byte 1 the separator and the length limit, every
// further byte one step (its low four bits), some steps taking arguments from the bytes after.
#include "core/numbertext.h"
#include "core/numericentry.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

using metrilo::NumericEntry;
using State = NumericEntry::State;

class Bytes
{
public:
    Bytes(const std::uint8_t *data, std::size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool atEnd() const { return m_at >= m_size; }
    std::size_t left() const { return m_size - m_at; }
    std::uint8_t next() { return m_at < m_size ? m_data[m_at++] : 0; }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

std::string g_log; // the steps of the current input, printed with a failure

std::string narrow(std::u16string_view text)
{
    std::string out;
    for (const char16_t c : text.substr(0, 200))
        out += c < 0x80 ? char(c) : '?';
    if (text.size() > 200)
        out += "...(" + std::to_string(text.size()) + ")";
    return out;
}

std::string describe(const State &state)
{
    return "'" + narrow(state.text) + "' caret " + std::to_string(state.cursor) + " selection "
        + std::to_string(state.selectionStart) + "+" + std::to_string(state.selectionLength);
}

[[noreturn]] void fail(const std::string &what, const State &before, const State &after)
{
    std::fprintf(stderr, "fuzz_numericedit: %s\n  before %s\n  after %s\n  steps:%s\n",
        what.c_str(), describe(before).c_str(), describe(after).c_str(), g_log.c_str());
    std::abort();
}

std::string utf8(std::u16string_view text)
{
    std::string out;
    for (const char16_t c : text) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool readable(const std::u16string &text, const std::u16string &separator)
{
    try {
        return std::isfinite(metrilo::ParseDecimal(utf8(text), utf8(separator)));
    } catch (const metrilo::ConversionError &) {
        return false;
    }
}

std::u16string toggledSign(const std::u16string &text)
{
    return !text.empty() && text[0] == u'-' ? text.substr(1) : u"-" + text;
}

// Characters a user might paste or type, the separators of the three settings among them.
constexpr char16_t kAlphabet[] = { u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u',',
    u'.', u'-', u'E', u' ', u'e', u'+', u'a', u'\u066B', u'\u00B7', u'\t', char16_t(0xD83C) };

char16_t someChar(Bytes &in)
{
    return kAlphabet[in.next() % std::size(kAlphabet)];
}

// An exponent text as the tool writes into an edit ("3,072E7", "-1E8"), with the edit's
// separator or another one, the comma's zero text, or an empty text.
std::u16string foreignText(Bytes &in, const std::u16string &separator)
{
    const std::uint8_t kind = in.next();
    if (kind % 8 == 7)
        return u"0,000";
    if (kind % 8 == 5)
        return u"";
    std::u16string text;
    if (kind & 0x10)
        text += u'-';
    text += char16_t(u'1' + in.next() % 9);
    const int decimals = in.next() % 7;
    if (decimals > 0) {
        text += kind % 8 == 6 ? u"." : separator;
        for (int k = 0; k < decimals; ++k)
            text += char16_t(u'0' + in.next() % 10);
    }
    text += u'E';
    if (kind & 0x20)
        text += u'-';
    text += char16_t(u'0' + in.next() % 10);
    return text;
}

// A pasted text: a few characters taken one by one, or a pattern repeated to a length of up to
// a million characters (mostly a few thousand: the length's scale is a power of two). All the
// long pastes of one input together stay within a few million characters.
std::u16string pastedText(Bytes &in, bool longOne, std::size_t &budget)
{
    std::u16string pattern;
    const int patternLength = 1 + in.next() % (longOne ? 6 : 40);
    for (int k = 0; k < patternLength && !in.atEnd(); ++k)
        pattern += someChar(in);
    if (pattern.empty())
        pattern = u"1";
    if (!longOne)
        return pattern;
    const std::uint8_t scale = in.next();
    const int shift = scale < 224 ? scale % 8 : scale % 21; // now and then up to a million
    const std::size_t length
        = std::min<std::size_t>({ (std::size_t(in.next()) + 1) << shift, 1000000, budget });
    budget -= length;
    std::u16string text;
    text.reserve(length);
    while (text.size() < length)
        text += pattern;
    text.resize(length);
    return text;
}

void checkConsistent(const State &state, const State &before)
{
    const int size = int(state.text.size());
    if (state.cursor < 0 || state.cursor > size)
        fail("caret outside the text", before, state);
    if (state.hasSelection()
        && (state.selectionStart + state.selectionLength > size || state.selectionStart < 0))
        fail("selection outside the text", before, state);
}

// A paste must end where typing its characters one by one ends, at a cost linear in the
// lengths of the text and of the paste.
// `checks` is what is left of this input's budget for typing one by one, in text units.
void paste(const NumericEntry &entry, State &state, const std::u16string &text, std::size_t &checks)
{
    const State before = state;
    std::size_t work = 0;
    NumericEntry counted = entry;
    counted.setWorkCounter(&work);
    counted.typeText(state, text);
    const std::size_t bound = 4 * text.size() + 16 * before.text.size()
        + 4 * std::size_t(entry.maxLength()) + 64 * 1024;
    if (work > bound)
        fail("paste of " + std::to_string(text.size()) + " characters cost " + std::to_string(work)
                + " units, more than " + std::to_string(bound),
            before, state);

    // Typing one by one costs the text's length per key: compared while the input's budget
    // for it lasts (each of many pastes once took up to a million units, seconds in all).
    const std::size_t longest
        = std::min<std::size_t>(before.text.size() + text.size(), std::size_t(entry.maxLength()));
    const std::size_t cost = text.size() * (longest + 16);
    if (cost > checks)
        return;
    checks -= cost;
    State oneByOne = before;
    for (const char16_t c : text)
        entry.typeChar(oneByOne, c);
    if (!(oneByOne == state))
        fail("paste differs from typing one by one: " + describe(oneByOne), before, state);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Bytes in(data, size);
    const int decimals = in.next() % 10;
    const std::uint8_t setting = in.next();
    static const std::u16string kSeparators[] = { u",", u".", u"\u066B" };
    const std::u16string separator = kSeparators[setting % 3];
    // The length limit: mostly small (12 or more: the zero text of nine decimals always fits),
    // where keys are cheap; now and then 2,048 or the line edit's 32,767 for long texts.
    const int maxLength = setting < 0xC0 ? 12 + setting % 32
        : setting < 0xF0                 ? 2048
                                         : NumericEntry::kDefaultMaxLength;
    const NumericEntry entry(separator, decimals, maxLength);
    g_log = " decimals " + std::to_string(decimals) + " separator '" + narrow(separator)
        + "' maxLength " + std::to_string(maxLength) + ";";

    State state;
    state.text = entry.zeroText();
    state.cursor = int(state.text.size());
    // The last text the program wrote that is not of the own form (it may be empty).
    std::optional<std::u16string> foreign;
    std::size_t budget = 1200000; // characters of long pastes left for this input
    std::size_t checks = 100000; // text units left for typing pastes one by one
    // Every key costs the length of the text: an input stops once its keys have walked 200,000
    // text units, so that the timeout sees the rules, not a long input on a long text.
    std::size_t walked = 0;
    while (!in.atEnd() && walked < 200000) {
        walked += state.text.size() + 1;
        const std::uint8_t step = in.next();
        const State before = state;
        const bool ownBefore = entry.isOwnForm(before.text);
        // What a key may do to a text of the own form without a selection.
        enum class Expect { Anything, Unchanged, SignToggled } expect = Expect::Anything;
        bool typed = true; // a key the user types: never lengthens a text beyond the limit
        std::string name;

        switch (step & 0x0F) {
        case 0:
        case 1:
        case 2:
        case 3: {
            const char16_t c = (step & 0x0F) == 3 ? u'0' : char16_t(u'0' + (step >> 4) % 10);
            name = std::string(1, char(c));
            entry.typeChar(state, c);
            break;
        }
        case 4:
            name = "sep";
            entry.typeChar(state, separator[0]);
            break;
        case 5:
            name = "minus";
            entry.typeChar(state, u'-');
            expect = Expect::SignToggled;
            break;
        case 6: {
            const char16_t c = someChar(in);
            name = "char " + narrow(std::u16string(1, c));
            entry.typeChar(state, c);
            const bool taken = (c >= u'0' && c <= u'9') || c == u'-' || c == separator[0];
            if (!taken)
                expect = Expect::Unchanged;
            break;
        }
        case 7:
            name = "BS";
            entry.backspace(state);
            break;
        case 8:
            name = "Del";
            entry.deleteForward(state);
            break;
        case 9:
            name = "cut";
            entry.deleteSelection(state);
            break;
        case 10: {
            const int size = int(state.text.size());
            state.selectionStart = size ? in.next() % (size + 1) : 0;
            state.selectionLength = in.next() % (size - state.selectionStart + 1);
            state.cursor
                = step & 0x10 ? state.selectionStart : state.selectionStart + state.selectionLength;
            name = "select " + std::to_string(state.selectionStart) + "+"
                + std::to_string(state.selectionLength);
            typed = false;
            break;
        }
        case 11:
            state.cursor = in.next() % (int(state.text.size()) + 1);
            state.deselect();
            name = "caret " + std::to_string(state.cursor);
            typed = false;
            break;
        case 12: {
            const std::u16string text = foreignText(in, separator);
            name = "write '" + narrow(text) + "'";
            state.text = text.substr(0, std::size_t(maxLength));
            state.cursor = int(state.text.size());
            state.deselect();
            foreign.reset();
            if (!entry.isOwnForm(state.text))
                foreign = state.text;
            typed = false;
            break;
        }
        case 13:
        case 14: {
            const std::u16string text = pastedText(in, (step & 0x0F) == 14, budget);
            name = "paste '" + narrow(text) + "'";
            paste(entry, state, text, checks);
            break;
        }
        default: {
            // The rest of the input pasted as it stands, one character per byte.
            std::u16string text;
            while (!in.atEnd())
                text += someChar(in);
            name = "paste rest '" + narrow(text) + "'";
            paste(entry, state, text, checks);
            break;
        }
        }
        g_log += " " + name + " -> '" + narrow(state.text) + "'";
        checkConsistent(state, before);

        if (entry.isOwnForm(state.text)) {
            foreign.reset();
            if (!readable(state.text, separator) && state.text.size() < 300)
                fail("a text of the own form is unreadable after " + name, before, state);
        } else if (!foreign || (state.text != *foreign && state.text != toggledSign(*foreign))) {
            fail("text not of the own form after " + name, before, state);
        }
        if (typed && state.text.size() > before.text.size() && int(state.text.size()) > maxLength)
            fail(name + " passed the length limit", before, state);
        if (ownBefore && !before.hasSelection()) {
            if (expect == Expect::Unchanged && !(state == before))
                fail(name + " changed the state", before, state);
            if (expect == Expect::SignToggled && state.text != toggledSign(before.text)
                && !(state.text == before.text && int(before.text.size()) >= maxLength))
                fail(name + " did not just toggle the sign", before, state);
        }
    }
    return 0;
}
