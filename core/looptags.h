// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace metrilo {

// Where a file states its own tempo.
enum class TagSource {
    None,
    Acid, // a WAV file's acid chunk
    Basc, // an AIFF file's Apple Loops basc chunk
    Id3, // an MP3 file's ID3v2 TBPM frame
    Vorbis, // a BPM comment of an Ogg Vorbis, Opus or FLAC file
    Mp4, // an MP4 file's tmpo atom
    Name, // the file's own name ("- 168 BPM", "_[122]", "140bpm")
};

// The source's name as the JSON gives it: "acid", "basc", "id3", "vorbis", "mp4", "name"; ""
// for None.
const char *TagSourceName(TagSource source);

// How a stated tempo relates to a reading: the same within kTagSame, its double or its half
// within kTagSame of that, or otherwise.
enum class TagRelation { Same, Double, Half, Other };
constexpr double kTagSame = 0.005;
TagRelation TagRelationOf(double readingBpm, double statedBpm);
const char *TagRelationName(TagRelation relation); // "same", "double", "half", "other"

// Stated tempos outside this range (inclusive) are not trusted: a tag of 0, 1e30 or NaN is a
// fault of the program that wrote it, not a tempo.
constexpr double kLowestStatedBpm = 20;
constexpr double kHighestStatedBpm = 999;

// What a file states about its tempo: the trusted tempo and its source, and a note for each
// stated value that was not trusted (the JSON gives them as they are).
struct StatedTempo
{
    double bpm = 0; // 0: none trusted
    TagSource source = TagSource::None;
    std::vector<std::string> notes;
};

// A tempo value from a tag or a name: the plausible tempo, or nothing with a note saying what
// `label` ("acid tempo", "TBPM") held.
std::optional<double> TrustedBpm(double value, std::string_view label, std::string &note);

// A tag's text ("120", "120.5", "120,5", with spaces around): the plausible tempo, or nothing
// with a note that quotes at most the text's first 24 bytes (escaped) and gives its length.
std::optional<double> StatedBpmFromText(
    std::string_view text, std::string_view label, std::string &note);

// The tempo that a file's own name states, without its folders and its extension: a number
// before "BPM" in any case ("jungle01 - 168 BPM", "loop_140bpm", "beat 122.5 BPM"), or else a
// number alone in square brackets ("909beat01_[122]"). The last such mention counts. Nothing
// when the name states none; nothing with a note when it states one that is not a tempo
// ("1e309 BPM").
std::optional<double> StatedBpmInFileName(std::string_view path, std::string &note);

// A file name's extension in lower case, without the dot and without folders ("WAV" in
// "a.b/loop.WAV" gives "wav"); empty when the name has none.
std::string LowerExtension(std::string_view path);

} // namespace metrilo
