// SPDX-License-Identifier: MIT
#include "core/numericentry.h"

#include "core/numbertext.h"

#include <algorithm>
#include <utility>

namespace metrilo {

// A text of the own form split in its parts; positions are those of the joined text.
struct NumericEntry::Parts
{
    bool negative = false;
    std::u16string integer; // one or more digits
    std::u16string fraction; // exactly `decimals` digits

    int signLength() const { return negative ? 1 : 0; }
    int integerEnd() const { return signLength() + int(integer.size()); }
};

namespace {

bool isAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Drops leading zeros of a changed integer part, keeping one digit; returns how many went.
int stripLeadingZeros(std::u16string &integer)
{
    if (integer.empty()) {
        integer = u"0";
        return 0;
    }
    std::size_t zeros = 0;
    while (zeros + 1 < integer.size() && integer[zeros] == u'0')
        ++zeros;
    integer.erase(0, zeros);
    return int(zeros);
}

// Removes the decimal at `index` and appends a zero, keeping the count of decimals.
void deleteDecimal(std::u16string &fraction, int index)
{
    fraction.erase(std::size_t(index), 1);
    fraction.push_back(u'0');
}

// UTF-8 for the decimal reader; a lone surrogate becomes U+FFFD, which no number contains.
std::string toUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00
            && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace

NumericEntry::NumericEntry(std::u16string separator, int decimals, int maxLength)
    : m_separator(separator.empty() ? std::u16string(u".") : std::move(separator))
    , m_decimals(std::clamp(decimals, 0, 9))
    , m_maxLength(maxLength)
{
}

void NumericEntry::count(std::size_t units) const
{
    if (m_work)
        *m_work += units;
}

bool NumericEntry::split(std::u16string_view text, Parts &parts) const
{
    count(text.size());
    parts = Parts();
    std::size_t at = 0;
    if (!text.empty() && text[0] == u'-') {
        parts.negative = true;
        at = 1;
    }
    const std::size_t integerStart = at;
    while (at < text.size() && isAsciiDigit(text[at]))
        ++at;
    if (at == integerStart)
        return false;
    parts.integer = text.substr(integerStart, at - integerStart);
    if (m_decimals == 0)
        return at == text.size();
    if (text.substr(at, m_separator.size()) != m_separator)
        return false;
    at += m_separator.size();
    if (text.size() - at != std::size_t(m_decimals))
        return false;
    parts.fraction = text.substr(at);
    return std::all_of(parts.fraction.begin(), parts.fraction.end(), isAsciiDigit);
}

bool NumericEntry::isOwnForm(std::u16string_view text) const
{
    Parts parts;
    return split(text, parts);
}

std::u16string NumericEntry::zeroText() const
{
    return m_decimals > 0 ? u"0" + m_separator + std::u16string(std::size_t(m_decimals), u'0')
                          : std::u16string(u"0");
}

int NumericEntry::fractionStart(const Parts &parts) const
{
    return parts.integerEnd() + (m_decimals > 0 ? int(m_separator.size()) : 0);
}

bool NumericEntry::isTaken(char16_t c) const
{
    return isAsciiDigit(c) || c == u'-' || c == m_separator[0];
}

// Puts `parts` into `state` with the caret at `cursor` and nothing selected.
void NumericEntry::present(State &state, const Parts &parts, int cursor) const
{
    state.text.clear();
    if (parts.negative)
        state.text += u'-';
    state.text += parts.integer;
    if (m_decimals > 0) {
        state.text += m_separator;
        state.text += parts.fraction;
    }
    count(state.text.size());
    state.cursor = std::clamp(cursor, 0, int(state.text.size()));
    state.deselect();
}

void NumericEntry::deleteSelection(State &state) const
{
    Parts parts;
    if (!split(state.text, parts)) {
        // A text of another form (an exponent text, the zero text of another separator)
        // is not edited piecemeal: it gives way to zero as a whole.
        Parts zero;
        zero.integer = u"0";
        zero.fraction.assign(std::size_t(m_decimals), u'0');
        present(state, zero, zero.integerEnd());
        return;
    }
    if (!state.hasSelection())
        return;

    const int begin = state.selectionStart;
    const int end = state.selectionStart + state.selectionLength;
    const auto selected = [&](int position) { return position >= begin && position < end; };

    const int signLength = parts.signLength();
    const int fraction = fractionStart(parts);
    const bool startsInInteger = begin <= parts.integerEnd();

    std::u16string integer;
    int keptBefore = 0;
    for (int k = 0; k < int(parts.integer.size()); ++k) {
        const int position = signLength + k;
        if (selected(position))
            continue;
        integer += parts.integer[std::size_t(k)];
        if (position < begin)
            ++keptBefore;
    }
    for (int k = 0; k < int(parts.fraction.size()); ++k) {
        if (selected(fraction + k))
            parts.fraction[std::size_t(k)] = u'0';
    }
    const bool integerChanged = integer != parts.integer;
    const bool integerEmptied = integer.empty();
    const int stripped = integerChanged ? stripLeadingZeros(integer) : 0;
    parts.integer = std::move(integer);
    if (parts.negative && selected(0))
        parts.negative = false;

    int cursor = begin;
    if (startsInInteger) {
        cursor = integerEmptied
            ? parts.integerEnd()
            : std::max(parts.signLength(), parts.signLength() + keptBefore - stripped);
    }
    present(state, parts, cursor);
}

// "-" on a readable text of another form (e.g. "3,072E7") toggles its sign as it stands.
// False, with the state untouched, when the text cannot be read.
bool NumericEntry::toggleForeignSign(State &state) const
{
    count(state.text.size());
    try {
        ParseDecimal(toUtf8(state.text), toUtf8(m_separator));
    } catch (const ConversionError &) {
        return false;
    }
    if (state.text[0] == u'-') {
        state.text.erase(0, 1);
        state.cursor = std::max(0, state.cursor - 1);
    } else {
        state.text.insert(state.text.begin(), u'-');
        state.cursor += 1;
    }
    return true;
}

void NumericEntry::typeChar(State &state, char16_t c) const
{
    const bool isSeparator = c == m_separator[0];
    const bool isMinus = c == u'-';
    if (!isAsciiDigit(c) && !isSeparator && !isMinus)
        return; // not taken: dropped silently, the selection stays

    Parts parts;
    const bool ownForm = split(state.text, parts);
    if (!state.hasSelection() && !ownForm && isMinus && !state.text.empty()
        && toggleForeignSign(state)) {
        return;
    }
    if (state.hasSelection() || !ownForm) {
        deleteSelection(state);
        split(state.text, parts);
    }

    const State before = state;
    count(before.text.size());
    const int signLength = parts.signLength();
    const int integerEnd = parts.integerEnd();
    const int fraction = fractionStart(parts);
    int cursor = state.cursor;

    if (isMinus) {
        parts.negative = !parts.negative;
        cursor += parts.negative ? 1 : -1;
    } else if (isSeparator) {
        if (m_decimals > 0)
            cursor = fraction;
    } else if (cursor <= integerEnd) {
        const int index = std::max(0, cursor - signLength);
        if (parts.integer == u"0") {
            parts.integer = std::u16string(1, c); // a digit replaces a lone zero
            cursor = signLength + 1;
        } else if (c == u'0' && index == 0) {
            return; // no leading zeros
        } else {
            parts.integer.insert(std::size_t(index), 1, c);
            cursor = signLength + index + 1;
        }
    } else {
        const int index = std::max(0, cursor - fraction);
        if (index >= int(parts.fraction.size()))
            return; // all decimals typed: nothing more is taken
        parts.fraction[std::size_t(index)] = c;
        cursor = fraction + index + 1;
    }
    present(state, parts, cursor);
    if (int(state.text.size()) > m_maxLength)
        state = before;
}

void NumericEntry::typeText(State &state, std::u16string_view text) const
{
    // Until the text is of the own form with nothing selected, each taken key goes through
    // the full rule. Only "-" on a readable text of another form keeps it so; once two such
    // toggles went through, the state alternates, and a run of "-" counts by its parity.
    std::size_t at = 0;
    bool settled = !state.hasSelection() && isOwnForm(state.text);
    int toggles = 0;
    while (!settled && at < text.size()) {
        const char16_t c = text[at++];
        count(1);
        if (!isTaken(c))
            continue;
        if (c == u'-' && toggles >= 2) {
            bool odd = true;
            for (; at < text.size(); ++at) {
                count(1);
                if (text[at] == u'-')
                    odd = !odd;
                else if (isTaken(text[at]))
                    break;
            }
            if (!odd)
                continue;
        }
        typeChar(state, c);
        settled = !state.hasSelection() && isOwnForm(state.text);
        ++toggles;
    }
    if (at < text.size())
        typeOwnForm(state, text.substr(at));
}

// The rest of a typed text on a text of the own form without a selection: the same rules as
// typeChar, applied to the parts, which are joined once at the end. The integer digits are
// kept around a gap at the caret, where digits are inserted, so that each key costs the same
// whatever the length of the text.
void NumericEntry::typeOwnForm(State &state, std::u16string_view text) const
{
    Parts parts;
    split(state.text, parts);
    const int separatorLength = m_decimals > 0 ? int(m_separator.size()) : 0;
    const int fractionLength = m_decimals > 0 ? m_decimals : 0;

    bool negative = parts.negative;
    std::u16string head = std::move(parts.integer); // the integer digits before the gap
    std::u16string tail; // and after it
    std::u16string &fraction = parts.fraction;
    int cursor = state.cursor;
    int length = int(state.text.size());

    const auto integerLength = [&] { return int(head.size() + tail.size()); };
    const auto moveGap = [&](int index) {
        if (index < int(head.size())) {
            tail.insert(0, head, std::size_t(index));
            count(head.size() - std::size_t(index));
            head.resize(std::size_t(index));
        } else if (index > int(head.size())) {
            const std::size_t moved = std::size_t(index) - head.size();
            head.append(tail, 0, moved);
            tail.erase(0, moved);
            count(moved);
        }
    };
    const auto isLoneZero
        = [&] { return integerLength() == 1 && (head.empty() ? tail[0] : head[0]) == u'0'; };

    bool applied = false; // a text where every key was refused is left as it stands
    for (const char16_t c : text) {
        count(1);
        if (!isTaken(c))
            continue;
        const int signLength = negative ? 1 : 0;
        const int integerEnd = signLength + integerLength();
        const int fractionStart = integerEnd + separatorLength;
        if (c == u'-') {
            const int changed = length + (negative ? -1 : 1);
            if (changed > m_maxLength)
                continue;
            negative = !negative;
            length = changed;
            cursor = std::clamp(cursor + (negative ? 1 : -1), 0, length);
        } else if (c == m_separator[0]) {
            if (length > m_maxLength)
                continue;
            cursor = std::clamp(m_decimals > 0 ? fractionStart : cursor, 0, length);
        } else if (cursor <= integerEnd) {
            const int index = std::max(0, cursor - signLength);
            if (isLoneZero()) {
                if (length > m_maxLength)
                    continue;
                head.assign(1, c); // a digit replaces a lone zero
                tail.clear();
                cursor = std::clamp(signLength + 1, 0, length);
            } else if (c == u'0' && index == 0) {
                continue; // no leading zeros
            } else {
                if (length + 1 > m_maxLength)
                    continue;
                moveGap(index);
                head.push_back(c);
                length += 1;
                cursor = std::clamp(signLength + index + 1, 0, length);
            }
        } else {
            const int index = std::max(0, cursor - fractionStart);
            if (index >= fractionLength || length > m_maxLength)
                continue; // all decimals typed: nothing more is taken
            fraction[std::size_t(index)] = c;
            cursor = std::clamp(fractionStart + index + 1, 0, length);
        }
        applied = true;
    }
    if (!applied)
        return;
    parts.negative = negative;
    parts.integer = std::move(head);
    parts.integer += tail;
    present(state, parts, cursor);
}

void NumericEntry::backspace(State &state) const
{
    Parts parts;
    if (state.hasSelection() || !split(state.text, parts)) {
        deleteSelection(state);
        return;
    }
    const int signLength = parts.signLength();
    const int integerEnd = parts.integerEnd();
    const int fraction = fractionStart(parts);
    const int cursor = state.cursor;

    if (m_decimals > 0 && cursor > fraction) {
        deleteDecimal(parts.fraction, cursor - fraction - 1);
        present(state, parts, cursor - 1);
    } else if (cursor > integerEnd) {
        // Behind the separator: the separator stays, the last integer digit goes.
        parts.integer.pop_back();
        stripLeadingZeros(parts.integer);
        present(state, parts, fractionStart(parts));
    } else if (cursor > signLength) {
        const int index = cursor - signLength - 1;
        parts.integer.erase(std::size_t(index), 1);
        const bool emptied = parts.integer.empty();
        const int stripped = stripLeadingZeros(parts.integer);
        present(state, parts,
            emptied ? parts.integerEnd() : std::max(signLength, signLength + index - stripped));
    } else if (cursor == signLength && parts.negative) {
        parts.negative = false;
        present(state, parts, 0);
    }
}

void NumericEntry::deleteForward(State &state) const
{
    Parts parts;
    if (state.hasSelection() || !split(state.text, parts)) {
        deleteSelection(state);
        return;
    }
    const int signLength = parts.signLength();
    const int integerEnd = parts.integerEnd();
    const int fraction = fractionStart(parts);
    const int cursor = state.cursor;

    if (cursor == 0 && parts.negative) {
        parts.negative = false;
        present(state, parts, 0);
    } else if (cursor < integerEnd) {
        const int index = cursor - signLength;
        parts.integer.erase(std::size_t(index), 1);
        const int stripped = stripLeadingZeros(parts.integer);
        present(state, parts, std::max(signLength, cursor - stripped));
    } else if (m_decimals > 0) {
        // Before the separator the first decimal goes; the separator itself stays.
        const int index = std::max(0, cursor - fraction);
        if (index >= int(parts.fraction.size()))
            return;
        deleteDecimal(parts.fraction, index);
        present(state, parts, cursor);
    }
}

} // namespace metrilo
