// SPDX-License-Identifier: MIT
#include "library/reportrecord.h"

#include <charconv>
#include <cstdint>
#include <type_traits>

namespace metrilo {

// A field added to the report must be added to the record below, and kReportRecordVersion
// raised; the size of the report on the common build tells when one was added.
#if defined(__GLIBCXX__) && defined(__x86_64__)
static_assert(sizeof(LoopAnalysisReport) == 240,
    "the report changed: update EncodeReport, DecodeReport and kReportRecordVersion");
#endif

namespace {

// More notes than a file's readers can give marks a record that is not ours.
constexpr std::size_t kMaxTagNotes = 64;

// The record: values written as text, each followed by a space; a text as its length, a colon
// and its bytes. Numbers round-trip exactly (shortest form of std::to_chars).
class Writer
{
public:
    template <typename T>
    void number(T value)
    {
        // A double's shortest form takes at most 24 characters and a 64-bit integer at most 20, so
        // the buffer has room and the result's error code is not looked at.
        char text[64];
        const auto result = std::to_chars(text, text + sizeof text, value);
        m_out.append(text, result.ptr);
        m_out += ' ';
    }
    // The length lets the bytes hold spaces and colons without escaping: "ab c" is written as
    // "4:ab c " and an empty text as "0: ".
    void text(std::string_view value)
    {
        number(value.size());
        // number() has just ended the length with a space; the colon takes its place.
        m_out.back() = ':';
        m_out.append(value);
        m_out += ' ';
    }
    std::string take() { return std::move(m_out); }

private:
    std::string m_out;
};

// Takes values off the front of the record in the order Writer put them there. It only views the
// bytes, so the record must outlive it.
class Reader
{
public:
    explicit Reader(std::string_view in)
        : m_in(in)
    {
    }
    // The type of `value` sets the accepted range: from_chars refuses a number that does not fit
    // it, and a minus sign for an unsigned type.
    template <typename T>
    bool number(T &value)
    {
        const char *end = m_in.data() + m_in.size();
        const auto [stop, error] = std::from_chars(m_in.data(), end, value);
        // The test for the end comes before the look at *stop, which would otherwise read past the
        // view. A number without its closing space is a record cut short.
        if (error != std::errc() || stop == end || *stop != ' ')
            return false;
        m_in.remove_prefix(static_cast<std::size_t>(stop - m_in.data()) + 1);
        return true;
    }
    bool text(std::string &value)
    {
        std::size_t length = 0;
        const char *end = m_in.data() + m_in.size();
        const auto [stop, error] = std::from_chars(m_in.data(), end, length);
        if (error != std::errc() || stop == end || *stop != ':')
            return false;
        m_in.remove_prefix(static_cast<std::size_t>(stop - m_in.data()) + 1);
        // The extra one is the closing space: for "4:ab c " five bytes remain after the colon, and
        // the one at index 4 must be the space.
        if (m_in.size() < length + 1 || m_in[length] != ' ')
            return false;
        value.assign(m_in.substr(0, length));
        m_in.remove_prefix(length + 1);
        return true;
    }
    // `last` is the highest enumerator, and the values are taken to run from 0 without gaps. An
    // enumerator added after it needs a new `last` at the call, or its records are refused.
    template <typename E>
    bool enumeration(E &value, int last)
    {
        int number = 0;
        // The local variable hides the method of the same name, hence this->.
        if (!this->number(number) || number < 0 || number > last)
            return false;
        value = static_cast<E>(number);
        return true;
    }
    // Only 0 and 1 pass; a 2 is refused, not read as true.
    bool flag(bool &value)
    {
        int number = 0;
        if (!this->number(number) || (number != 0 && number != 1))
            return false;
        value = number == 1;
        return true;
    }
    bool atEnd() const { return m_in.empty(); }

private:
    std::string_view m_in;
};

// The order of the four values is part of the record's layout and must stay that of readReading().
void writeReading(Writer &out, const LoopReading &reading)
{
    out.number(reading.bpm);
    out.number(reading.measures);
    out.number(reading.beats);
    out.number(reading.score);
}

bool readReading(Reader &in, LoopReading &reading)
{
    return in.number(reading.bpm) && in.number(reading.measures) && in.number(reading.beats)
        && in.number(reading.score);
}

} // namespace

// The record holds no field names: a value is known by its place alone, so DecodeReport() must
// read in exactly this order and with matching kinds.
std::string EncodeReport(const LoopAnalysisReport &report)
{
    Writer out;
    // Comes first so that DecodeReport() can refuse another layout before it reads any field by
    // the wrong rule.
    out.number(kReportRecordVersion);
    out.text(report.error);
    out.number(report.seconds);
    out.number(report.frames);
    out.number(report.sampleRate);
    out.number(report.channels);
    out.number(static_cast<int>(report.excerpt));
    out.number(static_cast<int>(report.cancelled));
    out.number(static_cast<int>(report.truncated));
    out.number(report.declaredSeconds);
    const LoopTempo &tempo = report.tempo;
    out.number(static_cast<int>(tempo.noBeat));
    writeReading(out, tempo.best);
    // The count goes ahead of the items, as nothing in the record marks the end of a list.
    out.number(tempo.alternatives.size());
    for (const LoopAlternative &alternative : tempo.alternatives) {
        out.number(static_cast<int>(alternative.relation));
        writeReading(out, alternative.reading);
    }
    out.number(tempo.confidence);
    out.number(tempo.startSeconds);
    out.number(tempo.endSeconds);
    out.number(report.spanStartFrame);
    out.number(report.spanEndFrame);
    out.number(report.tagBpm);
    out.text(report.tagSource);
    out.number(report.tagNotes.size());
    for (const std::string &note : report.tagNotes)
        out.text(note);
    return out.take();
}

std::optional<LoopAnalysisReport> DecodeReport(std::string_view record)
{
    Reader in(record);
    LoopAnalysisReport report;
    int version = 0;
    if (!in.number(version) || version != kReportRecordVersion)
        return std::nullopt;
    LoopTempo &tempo = report.tempo;
    std::size_t alternatives = 0;
    // && runs left to right and stops at the first failure, so the reads follow the order of
    // writing. The limit on the count is checked before the loop trusts it.
    bool good = in.text(report.error) && in.number(report.seconds) && in.number(report.frames)
        && in.number(report.sampleRate) && in.number(report.channels) && in.flag(report.excerpt)
        && in.flag(report.cancelled) && in.flag(report.truncated)
        && in.number(report.declaredSeconds)
        && in.enumeration(tempo.noBeat, static_cast<int>(NoBeatReason::Drone))
        && readReading(in, tempo.best) && in.number(alternatives) && alternatives <= 16;
    for (std::size_t i = 0; good && i < alternatives; ++i) {
        LoopAlternative alternative;
        good = in.enumeration(alternative.relation, static_cast<int>(ReadingRelation::TwoThirds))
            && readReading(in, alternative.reading);
        // A half-read item may be added too, but `good` is then false: the loop ends and the whole
        // report is dropped.
        tempo.alternatives.push_back(alternative);
    }
    good = good && in.number(tempo.confidence) && in.number(tempo.startSeconds)
        && in.number(tempo.endSeconds) && in.number(report.spanStartFrame)
        && in.number(report.spanEndFrame) && in.number(report.tagBpm) && in.text(report.tagSource);
    std::size_t notes = 0;
    good = good && in.number(notes) && notes <= kMaxTagNotes;
    for (std::size_t i = 0; good && i < notes; ++i) {
        std::string note;
        good = in.text(note);
        report.tagNotes.push_back(std::move(note));
    }
    // Bytes left after the last field mean that the record is not of this layout, even if every
    // field could be read.
    good = good && in.atEnd();
    if (!good)
        return std::nullopt;
    return report;
}

// The spaces keep neighbouring values apart: 1 and 23 cannot give the same text as 12 and 3. A new
// request field that can change the answer must be added here, or answers to different requests
// would share a key.
std::string RequestKey(const LoopAnalysisRequest &request)
{
    Writer out;
    out.number(request.beatsPerMeasure);
    out.number(request.minBpm);
    out.number(request.maxBpm);
    out.number(request.maxAnalysedSeconds);
    out.number(request.maxAnalysedSamples);
    out.number(static_cast<int>(request.preferTags));
    return out.take();
}

} // namespace metrilo
