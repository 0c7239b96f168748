// SPDX-License-Identifier: MIT
#include "ui/settingscontent.h"

#include <QDataStream>
#include <QIODevice>
#include <QPoint>
#include <QRect>
#include <QRegularExpression>
#include <QSize>

#include <algorithm>
#include <iterator>

namespace {

// Reads INI text into a list of raw lines and a map of decoded values, and lets single values be
// replaced without disturbing the text around them. parse() cuts the bytes into lines, each
// keeping its raw bytes, and sends each value through valueOfRaw(), which splits and unescapes it
// and then turns "@" marks into typed values. remember() stores the result under group and name,
// and the lookups answer from there. setValue() edits the raw lines and the map together, so
// toIni(), which joins the raw lines, stays in step with value(). The text given to setValue() has
// to be INI-encoded already, as iniText() and iniValue() produce it.
bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

// The position just after the end of the line that holds `at`: its "\n", "\r", "\r\n" or
// "\n\r" included; the data's end when the line has none.
qsizetype afterLineEnd(const QByteArray &data, qsizetype at)
{
    while (at < data.size() && !isLineEnd(data[at]))
        ++at;
    if (at < data.size()) {
        const char first = data[at++];
        // Only a differing second character belongs to the same line end: "\r\n" is taken as one,
        // while "\n\n" is two, so an empty line stays a line of its own.
        if (at < data.size() && isLineEnd(data[at]) && data[at] != first)
            ++at;
    }
    return at;
}

// A section's or a name's text as QSettings unescapes it: "%XX" and "%UXXXX" are characters,
// a backslash is a slash.
QString unescapedKey(QByteArrayView key)
{
    QString result;
    qsizetype i = 0;
    while (i < key.size()) {
        const char c = key[i];
        if (c == '\\') {
            result += QLatin1Char('/');
            ++i;
            continue;
        }
        // A "%" that is the last character has no digits after it and is copied as plain text;
        // this also keeps the read of key[firstDigit] below within the key. The run starts at i +
        // 1, so at least one character is consumed.
        if (c != '%' || i == key.size() - 1) {
            qsizetype j = i + 1;
            while (j < key.size() && key[j] != '\\' && key[j] != '%')
                ++j;
            result += QString::fromUtf8(key.sliced(i, j - i));
            i = j;
            continue;
        }
        qsizetype firstDigit = i + 1;
        qsizetype digits = 2;
        // "%20" takes two hex digits and gives a blank; "%U00E9" takes four and gives U+00E9.
        if (key[firstDigit] == 'U') {
            ++firstDigit;
            digits = 4;
        }
        bool ok = false;
        // The length is checked first because sliced() must stay within the key. With too few
        // digits left, `ok` stays false and the "%" is handled as text.
        const uint code = firstDigit + digits <= key.size()
            ? key.sliced(firstDigit, digits).toByteArray().toUInt(&ok, 16)
            : 0;
        // Without valid digits only the "%" itself is consumed, so what follows is read again as
        // ordinary characters: "%zz" stays "%zz".
        if (!ok) {
            result += QLatin1Char('%');
            ++i;
            continue;
        }
        result += QChar(char16_t(code));
        i = firstDigit + digits;
    }
    return result;
}

// Trims blanks from the end but never below `limit` characters, so blanks that came from an escape
// or from inside quotes survive.
void chopTrailingBlanks(QString &text, qsizetype limit)
{
    qsizetype n = text.size();
    while (n > limit && (text[n - 1] == QLatin1Char(' ') || text[n - 1] == QLatin1Char('\t')))
        --n;
    text.truncate(n);
}

// A value's text as QSettings reads it: quotes keep blanks and commas, a backslash escapes
// ("\n", "\x41", "\101", a line end continues the line), blanks around an unquoted part go,
// and commas outside quotes make a list. True when it is a list (in `list`), else the text is
// in `text`.
bool unescapedValue(QByteArrayView raw, QString &text, QStringList &list)
{
    static constexpr char kEscapes[][2] = { { 'a', '\a' }, { 'b', '\b' }, { 'f', '\f' },
        { 'n', '\n' }, { 'r', '\r' }, { 't', '\t' }, { 'v', '\v' }, { '"', '"' }, { '?', '?' },
        { '\'', '\'' }, { '\\', '\\' } };
    bool isList = false;
    bool inQuotes = false;
    bool currentIsQuoted = false;
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < raw.size() && isBlank(raw[i]))
            ++i;
    };
    skipBlanks();
    // The length of `text` that trimming must leave alone. It moves up after each escape and each
    // closing quote: in an unquoted "a\t  " the limit is 2 after the tab, so the two blanks go and
    // the tab stays.
    qsizetype chopLimit = 0;
    while (i < raw.size()) {
        const char c = raw[i];
        if (c == '\\') {
            ++i;
            if (i >= raw.size())
                break;
            const char escaped = raw[i++];
            const auto *code = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                [escaped](const char(&entry)[2]) { return entry[0] == escaped; });
            if (code != std::end(kEscapes)) {
                text += QLatin1Char((*code)[1]);
            } else if (escaped == 'x' || (escaped >= '0' && escaped <= '7')) {
                // "\x41" collects 4, then 0x41, giving "A"; "\101" starts at 1 and goes to 8, then
                // 65, also "A". For octal the first digit is already consumed, hence the different
                // starting values.
                const bool hex = escaped == 'x';
                char16_t number = hex ? 0 : char16_t(escaped - '0');
                bool any = !hex;
                // Digits are taken as long as they fit, with no maximum: "\x41b" is the one
                // character U+041B, not "A" and "b". Beyond 16 bits the upper bits fall away.
                while (i < raw.size()) {
                    const char digit = raw[i];
                    int value = -1;
                    if (hex && digit >= '0' && digit <= '9')
                        value = digit - '0';
                    else if (hex && (digit | 0x20) >= 'a' && (digit | 0x20) <= 'f')
                        value = (digit | 0x20) - 'a' + 10;
                    else if (!hex && digit >= '0' && digit <= '7')
                        value = digit - '0';
                    if (value < 0)
                        break;
                    number = char16_t((number << (hex ? 4 : 3)) + value);
                    any = true;
                    ++i;
                }
                // "\x" without a hex digit after it adds nothing.
                if (any)
                    text += QChar(number);
            } else if (isLineEnd(escaped)) {
                // An escaped line end adds no character; a two-character line end such as "\r\n"
                // is skipped as a whole.
                if (i < raw.size() && isLineEnd(raw[i]) && raw[i] != escaped)
                    ++i;
            }
            // Any other escaped character is dropped, as QSettings drops it.
            chopLimit = text.size();
            continue;
        }
        if (c == '"') {
            ++i;
            // Stays set until the next comma outside quotes, so an item that had quotes anywhere
            // is not trimmed at its end.
            currentIsQuoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                skipBlanks();
                chopLimit = text.size();
            }
            continue;
        }
        // Each comma closes an item, even an empty one: "a,,b" gives "a", "" and "b". The quoting
        // state and the trim limit start afresh for the next item.
        if (c == ',' && !inQuotes) {
            if (!currentIsQuoted)
                chopTrailingBlanks(text, chopLimit);
            isList = true;
            list.append(text);
            text.clear();
            currentIsQuoted = false;
            ++i;
            skipBlanks();
            chopLimit = 0;
            continue;
        }
        // The run starts past the current character because that may be a comma inside quotes,
        // which is text here and would otherwise stop the run at length zero.
        qsizetype j = i + 1;
        while (j < raw.size() && raw[j] != '\\' && raw[j] != '"' && raw[j] != ',')
            ++j;
        text += QString::fromUtf8(raw.sliced(i, j - i));
        i = j;
    }
    // The last item has no comma after it, so it is trimmed and, in a list, appended here. A list
    // ending in a comma thus gets an empty last item.
    if (!currentIsQuoted)
        chopTrailingBlanks(text, chopLimit);
    if (isList)
        list.append(text);
    return isList;
}

// The arguments of "@Rect(1 2 3 4)" and the like, split at blanks.
QStringList arguments(const QString &text, qsizetype open)
{
    // `open` is the index of "(", and the last character is taken to be ")". For "@Rect(1 2 3 4)"
    // that is mid(6, 7), "1 2 3 4". Two blanks in a row yield an empty part, which counts as an
    // argument.
    return text.mid(open + 1, text.size() - open - 2).split(QLatin1Char(' '));
}

// One text as QSettings makes a value of it: "@ByteArray(...)" bytes, "@String(...)" a text,
// "@Variant(...)" and "@DateTime(...)" a stored variant, "@Rect(x y w h)", "@Size(w h)" and
// "@Point(x y)" those, "@Invalid()" no value, "@@..." a text starting with "@"; anything
// else is the text itself.
QVariant valueOfText(const QString &text)
{
    if (!text.startsWith(QLatin1Char('@')))
        return text;
    const auto starts
        = [&text](const char *prefix) { return text.startsWith(QLatin1String(prefix)); };
    if (text.endsWith(QLatin1Char(')'))) {
        // The prefix has 11 characters and the ")" is one more, hence 12 off the length.
        // toLatin1() turns each character up to U+00FF back into the byte it stands for.
        if (starts("@ByteArray("))
            return text.mid(11, text.size() - 12).toLatin1();
        if (starts("@String("))
            return text.mid(8, text.size() - 9);
        if (starts("@Variant(") || starts("@DateTime(")) {
            const bool dateTime = starts("@DateTime(");
            // The closing ")" stays at the end of the bytes; the stream reads just the variant and
            // leaves it.
            QByteArray stored = text.mid(dateTime ? 10 : 9).toLatin1();
            QDataStream stream(&stored, QIODevice::ReadOnly);
            // The stream version decides how the bytes are laid out, so it has to match the one
            // the mark was written with: the two marks use different ones.
            stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            QVariant variant;
            stream >> variant;
            return variant;
        }
        if (starts("@Rect(")) {
            const QStringList a = arguments(text, 5);
            // With a wrong number of arguments nothing is returned here, and the text comes back
            // unchanged from the end of the function. An argument that is no number counts as 0.
            if (a.size() == 4)
                return QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt());
        } else if (starts("@Size(")) {
            const QStringList a = arguments(text, 5);
            if (a.size() == 2)
                return QSize(a[0].toInt(), a[1].toInt());
        } else if (starts("@Point(")) {
            const QStringList a = arguments(text, 6);
            if (a.size() == 2)
                return QPoint(a[0].toInt(), a[1].toInt());
        } else if (text == QLatin1String("@Invalid()")) {
            return {};
        }
    }
    // Reached for "@@Rect(1 2)" as well, since none of the marks above start with "@@"; the result
    // is the text "@Rect(1 2)".
    if (starts("@@"))
        return text.mid(1);
    return text;
}

// Gives a single value, a QStringList when each item is plain text, or a QVariantList as soon as
// one item is typed: "a, b" is a string list, "a, @Size(1 2)" a variant list.
QVariant valueOfRaw(QByteArrayView raw)
{
    QString text;
    QStringList list;
    if (!unescapedValue(raw, text, list))
        return valueOfText(text);
    QVariantList values;
    bool allTexts = true;
    for (const QString &item : list) {
        values.append(valueOfText(item));
        allTexts = allTexts && values.last().typeId() == QMetaType::QString;
    }
    if (allTexts)
        return list;
    return values;
}

// The group a section line names.
QString groupOfSection(QByteArrayView inner)
{
    const QByteArrayView name = inner.trimmed();
    // Both spellings of "general" are tested before unescaping: "[General]" is the empty group,
    // while "[%General]" is a group really called "General".
    if (name.compare("general", Qt::CaseInsensitive) == 0)
        return {};
    if (name.compare("%general", Qt::CaseInsensitive) == 0)
        return QStringLiteral("General");
    return unescapedKey(name);
}

} // namespace

SettingsContent::SettingsContent(const QByteArray &ini)
{
    parse(ini);
}

// Fills the values without any lines. The order of names() is then the map's, sorted by group and
// name.
SettingsContent SettingsContent::fromValues(const QMap<QPair<QString, QString>, QVariant> &values)
{
    SettingsContent content;
    content.m_isIni = false;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        content.remember(it.key().first, it.key().second, it.value());
    return content;
}

// Each pass takes the bytes from `at` to `end` as one line, with nothing skipped between lines, so
// the raw parts joined give the input back byte for byte.
void SettingsContent::parse(const QByteArray &data)
{
    QString group;
    qsizetype at = 0;
    while (at < data.size()) {
        Line line;
        qsizetype first = at;
        while (first < data.size() && isBlank(data[first]))
            ++first;
        // Holds for blank, comment and section lines; a value may run over several text lines, so
        // that branch sets its own end.
        qsizetype end = afterLineEnd(data, first);
        const char c = first < data.size() ? data[first] : '\n';
        if (isLineEnd(c)) {
            line.kind = LineKind::Blank;
        } else if (c == ';') {
            line.kind = LineKind::Comment;
        } else if (c == '[') {
            const QByteArrayView text = QByteArrayView(data).sliced(first, end - first);
            const qsizetype close = text.indexOf(']');
            // Without a "]" the line is kept as text and the group before it stays in force for
            // the values that follow.
            if (close < 0) {
                line.kind = LineKind::Other;
                m_wellFormed = false;
            } else {
                line.kind = LineKind::Section;
                // The group changes before it is stored in the line below, so a section line
                // carries its own group; setValue() finds the section by that.
                group = groupOfSection(text.sliced(1, close - 1));
            }
        } else {
            // A value line ends at a line end or a ";" outside quotes; a backslash takes the
            // next character along, a line end included.
            qsizetype equals = -1;
            // Finds where the value stops, noting the first "=" on the way. The delimiter itself
            // is not consumed: for a ";" the rest of the line is still added to the raw text by
            // afterLineEnd().
            qsizetype stop = first;
            bool inQuotes = false;
            while (stop < data.size()) {
                const char d = data[stop];
                if (d == '\\') {
                    ++stop;
                    if (stop < data.size()) {
                        const char escaped = data[stop++];
                        if (isLineEnd(escaped) && stop < data.size() && isLineEnd(data[stop])
                            && data[stop] != escaped)
                            ++stop;
                    }
                    continue;
                }
                if (d == '"')
                    inQuotes = !inQuotes;
                else if (d == '=' && equals < 0)
                    equals = stop;
                else if ((isLineEnd(d) || d == ';') && !inQuotes)
                    break;
                ++stop;
            }
            stop = std::min(stop, data.size());
            if (equals < 0 || equals > stop) {
                // QSettings passes over a line without "="; one that starts with "#" is a
                // comment, any other is no settings line.
                line.kind = c == '#' ? LineKind::Comment : LineKind::Other;
                m_wellFormed = m_wellFormed && c == '#';
                end = afterLineEnd(data, stop);
            } else {
                line.kind = LineKind::Value;
                line.name
                    = unescapedKey(QByteArrayView(data).sliced(first, equals - first).trimmed());
                // The blanks around the value stay when it is replaced.
                qsizetype valueBegin = equals + 1;
                while (valueBegin < stop && isBlank(data[valueBegin]))
                    ++valueBegin;
                qsizetype valueEnd = stop;
                while (valueEnd > valueBegin && isBlank(data[valueEnd - 1]))
                    --valueEnd;
                // Offsets count from the line's start, so they hold wherever the line moves in the
                // list. In "a = 5 ; x" the value is the range 4 to 5; putting 12 there gives "a =
                // 12 ; x", with blanks and comment kept.
                line.valueBegin = valueBegin - at;
                line.valueEnd = valueEnd - at;
                end = afterLineEnd(data, stop);
            }
        }
        line.raw = data.sliced(at, end - at);
        line.group = group;
        if (line.kind == LineKind::Value) {
            remember(group, line.name,
                valueOfRaw(QByteArrayView(line.raw).sliced(
                    line.valueBegin, line.valueEnd - line.valueBegin)));
        }
        m_lines.append(line);
        at = end;
    }
}

// A repeated name overwrites the value but keeps its first place in the order, so the last one in
// the text wins and names() lists it once.
void SettingsContent::remember(const QString &group, const QString &name, const QVariant &value)
{
    const QPair<QString, QString> key(group, name);
    if (!m_values.contains(key))
        m_order.append(key);
    m_values.insert(key, value);
}

bool SettingsContent::contains(const QString &group, const QString &name) const
{
    return m_values.contains({ group, name });
}

QVariant SettingsContent::value(const QString &group, const QString &name) const
{
    // An absent name gives an invalid QVariant, and so does a stored "@Invalid()"; contains()
    // tells them apart.
    return m_values.value({ group, name });
}

QStringList SettingsContent::names(const QString &group) const
{
    QStringList result;
    for (const auto &[entryGroup, name] : m_order) {
        if (entryGroup == group)
            result.append(name);
    }
    return result;
}

void SettingsContent::setValue(
    const QString &group, const QString &name, const QByteArray &iniValue)
{
    const auto isName = [&](const Line &line) {
        return line.kind == LineKind::Value && line.group == group && line.name == name;
    };
    // Searched from the end because the last of several equal names is the one that counts on
    // reading.
    const auto last = std::find_if(m_lines.rbegin(), m_lines.rend(), isName);
    if (last != m_lines.rend()) {
        Line &line = *last;
        line.raw = line.raw.left(line.valueBegin) + iniValue + line.raw.mid(line.valueEnd);
        line.valueEnd = line.valueBegin + iniValue.size();
        // base() points one past the found line, hence the - 1. Earlier duplicates are removed
        // from the back, so a removal does not shift the lines still to be visited.
        const qsizetype keep = std::distance(m_lines.begin(), last.base()) - 1;
        for (qsizetype i = keep - 1; i >= 0; --i) {
            if (isName(m_lines[i]))
                m_lines.remove(i);
        }
    } else {
        // After the group's last value, else after its section line, else a new section.
        qsizetype after = -1;
        qsizetype section = -1;
        // Runs through the whole list because a group's section may appear more than once; the
        // last value line, or failing that the last section line, is used.
        for (qsizetype i = 0; i < m_lines.size(); ++i) {
            if (m_lines[i].group != group)
                continue;
            if (m_lines[i].kind == LineKind::Value)
                after = i;
            else if (m_lines[i].kind == LineKind::Section)
                section = i;
        }
        if (after < 0)
            after = section;
        if (after < 0) {
            if (!m_lines.isEmpty()) {
                // A text may end without a line end; one is added so that the new section starts
                // on a line of its own.
                if (!m_lines.last().raw.endsWith('\n') && !m_lines.last().raw.endsWith('\r'))
                    m_lines.last().raw += '\n';
                if (m_lines.last().kind != LineKind::Blank)
                    m_lines.append(Line { "\n", LineKind::Blank, group, {}, 0, 0 });
            }
            const QString section = group.isEmpty() ? QStringLiteral("General") : group;
            m_lines.append(
                Line { '[' + section.toUtf8() + "]\n", LineKind::Section, group, {}, 0, 0 });
            after = m_lines.size() - 1;
        }
        Line &previous = m_lines[after];
        // The same for the line the new value goes behind, which would otherwise run into it. This
        // is done before the insert, as inserting can move the lines and leave the reference
        // dangling.
        if (!previous.raw.endsWith('\n') && !previous.raw.endsWith('\r'))
            previous.raw += '\n';
        const QByteArray key = name.toUtf8() + '=';
        m_lines.insert(after + 1,
            Line { key + iniValue + '\n', LineKind::Value, group, name, key.size(),
                key.size() + iniValue.size() });
    }
    // The new text is decoded like one read from a file, so value() gives what parsing toIni()
    // would give for it.
    remember(group, name, valueOfRaw(iniValue));
}

QByteArray SettingsContent::toIni() const
{
    QByteArray ini;
    for (const Line &line : m_lines)
        ini += line.raw;
    return ini;
}

QByteArray SettingsContent::iniText(const QString &text)
{
    // Blanks may stand only in the middle, as reading trims them at the ends of unquoted text.
    // Commas, quotes, semicolons and non-ASCII letters are outside the set and lead to quoting.
    static const QRegularExpression plain(
        QStringLiteral(R"(^[A-Za-z0-9+\-./_]([A-Za-z0-9+\-./_ ]*[A-Za-z0-9+\-./_])?$)"));
    if (text.isEmpty() || plain.match(text).hasMatch())
        return text.toUtf8();
    // A leading "@" would read as a type's mark: doubled, it reads as itself.
    const QByteArray bytes
        = (text.startsWith(QLatin1Char('@')) ? QStringLiteral("@") + text : text).toUtf8();
    QByteArray quoted("\"");
    // Going byte by byte is fine for UTF-8: the bytes of a multi-byte character are all 0x80 or
    // above and match none of the cases.
    for (const char c : bytes) {
        switch (c) {
        case '\\':
            quoted += "\\\\";
            break;
        case '"':
            quoted += "\\\"";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\r':
            quoted += "\\r";
            break;
        case '\t':
            quoted += "\\t";
            break;
        default:
            // Other control characters stand as they are: inside quotes they end nothing.
            quoted += c;
        }
    }
    return quoted + '"';
}

// The type is not written: true becomes the text "true" and reads back as a string, which
// QVariant::toBool() converts. Types not named here go through their toString() form and are
// quoted when needed.
QByteArray SettingsContent::iniValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? "true" : "false";
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return value.toString().toLatin1();
    default:
        return iniText(value.toString());
    }
}
