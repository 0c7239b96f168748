// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace metrilo {

// The typing rules of a fixed-point number entry that types like a calculator display: only
// digits, "-" (toggles the sign) and the first character of the decimal separator (moves the
// caret behind the separator) are taken; the number of decimals stays fixed, digits among the
// decimals overwrite, deleting a decimal appends a "0" at the end, a digit typed over a lone
// zero replaces it and deleting the only integer digit leaves "0". A text of another form (an
// exponent text the program wrote) gives way to zero as a whole at the first edit; "-" toggles
// the sign of such a text as it stands while it stays readable.
//
// Texts are UTF-16 and positions count UTF-16 code units, as the line edit that shows them
// does. Every operation works on a state in place; a refused key leaves it as it was.
class NumericEntry
{
public:
    // A text, its caret and its selection.
    struct State
    {
        std::u16string text;
        int cursor = 0; // 0..text.size()
        int selectionStart = -1; // -1: nothing selected
        int selectionLength = 0;

        bool hasSelection() const { return selectionStart >= 0 && selectionLength > 0; }
        void deselect()
        {
            selectionStart = -1;
            selectionLength = 0;
        }
        bool operator==(const State &other) const = default;
    };

    static constexpr int kDefaultMaxLength = 32767;

    // `separator` empty means "."; `decimals` is clamped to 0..9; a typed key that would make
    // the text longer than `maxLength` code units is refused.
    NumericEntry(std::u16string separator, int decimals, int maxLength = kDefaultMaxLength);

    const std::u16string &separator() const { return m_separator; }
    int decimals() const { return m_decimals; }
    int maxLength() const { return m_maxLength; }

    // True for "-"?, one or more ASCII digits and, with decimals, the separator followed by
    // exactly decimals() digits.
    bool isOwnForm(std::u16string_view text) const;
    // The text of zero in the own form: "0", and with decimals the separator and zeros.
    std::u16string zeroText() const;

    // One typed character. Characters that are not taken change nothing, the selection stays.
    void typeChar(State &state, char16_t c) const;
    // A text typed character by character through typeChar, with the same result, in time
    // linear in the lengths of the text and of the state's text.
    void typeText(State &state, std::u16string_view text) const;
    // Backspace and Delete: with a selection (or a text of another form) as deleteSelection.
    void backspace(State &state) const;
    void deleteForward(State &state) const;
    // Removes the selected characters as far as the form allows: selected integer digits go,
    // selected decimals become "0", a selected sign goes. A text of another form becomes zero.
    void deleteSelection(State &state) const;

    // Adds the count of text code units the rules read or write to `*counter` (nullptr: none).
    // Tests use it to show that the work grows linearly with a pasted text.
    void setWorkCounter(std::size_t *counter) { m_work = counter; }

private:
    struct Parts;

    bool split(std::u16string_view text, Parts &parts) const;
    void present(State &state, const Parts &parts, int cursor) const;
    int fractionStart(const Parts &parts) const;
    bool isTaken(char16_t c) const;
    bool toggleForeignSign(State &state) const;
    void typeOwnForm(State &state, std::u16string_view text) const;
    void count(std::size_t units) const;

    std::u16string m_separator;
    int m_decimals;
    int m_maxLength;
    std::size_t *m_work = nullptr;
};

} // namespace metrilo
