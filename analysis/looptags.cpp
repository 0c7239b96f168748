// SPDX-License-Identifier: MIT
#include "analysis/looptags.h"

#include "analysis/memoryfile.h"

#include <sndfile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace {

using metrilo::StatedTempo;
using metrilo::TagSource;

// Matches lower-case extensions without a dot only, so callers pass what LowerExtension returned,
// not the raw name.
bool isRiff(const std::string &ext)
{
    return ext == "wav" || ext == "wave" || ext == "w64" || ext == "rf64";
}

// Beyond choosing libsndfile in both entry points, this answer decides whether readLoopInfo
// credits the tempo to Basc or to Acid.
bool isAiff(const std::string &ext)
{
    return ext == "aif" || ext == "aiff" || ext == "aifc";
}

// Takes `value` when nothing trusted was found yet; a note otherwise goes to the list.
void offer(
    StatedTempo &stated, std::optional<double> value, TagSource source, const std::string &note)
{
    // The first source to give a value wins, so call order is priority: after TBPM gave 120, a 90
    // in the file name is dropped without a note. A refused value's note is kept even when a tempo
    // is already set.
    if (value) {
        if (stated.source == TagSource::None) {
            stated.bpm = *value;
            stated.source = source;
        }
    } else if (!note.empty()) {
        stated.notes.push_back(note);
    }
}

// The loop information libsndfile gives (an acid chunk's tempo, or a basc chunk's beats over
// the length), from an opened file.
void readLoopInfo(SNDFILE *file, const std::string &ext, StatedTempo &stated)
{
    // Both entry points pass on the result of their open call unchecked, so a failed open ends
    // here, with no tempo and no note.
    if (!file)
        return;
    SF_LOOP_INFO info {};
    if (sf_command(file, SFC_GET_LOOP_INFO, &info, sizeof info) != SF_TRUE)
        return;
    // SF_LOOP_INFO does not say which chunk it came from, so the extension settles both the label
    // in the note and the source.
    const bool aiff = isAiff(ext);
    std::string note;
    const std::optional<double> value = metrilo::TrustedBpm(
        static_cast<double>(info.bpm), aiff ? "basc tempo" : "acid tempo", note);
    offer(stated, value, aiff ? TagSource::Basc : TagSource::Acid, note);
}

std::string utf8(const TagLib::String &text)
{
    // The argument true asks TagLib for UTF-8; its default is Latin-1.
    return text.to8Bit(true);
}

void readId3(TagLib::ID3v2::Tag *tag, StatedTempo &stated)
{
    // The tag is fetched without creating one, so a file that has no ID3v2 tag arrives here as
    // null.
    if (!tag)
        return;
    // Several TBPM frames may be present; only the first is read.
    const TagLib::ID3v2::FrameList frames = tag->frameList("TBPM");
    if (frames.isEmpty())
        return;
    std::string note;
    std::optional<double> value
        = metrilo::StatedBpmFromText(utf8(frames.front()->toString()), "TBPM", note);
    // The exact value beside the frame's whole number, where it rounds to it.
    if (value) {
        // A TXXX value replaces the current one when they differ by less than 1: with TBPM 128, a
        // 127.5 is taken and a 64 is not. After a replacement, later frames are compared with the
        // new value.
        for (TagLib::ID3v2::Frame *frame : tag->frameList("TXXX")) {
            const auto *text = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame *>(frame);
            // The field list of a TXXX frame holds the description first and the value second,
            // hence the need for two entries before reading index 1.
            if (!text || text->description() != "BPM" || text->fieldList().size() < 2)
                continue;
            // TBPM has already given a usable tempo at this point, so an unusable TXXX value is
            // passed over without a note.
            std::string ignored;
            const std::optional<double> exact
                = metrilo::StatedBpmFromText(utf8(text->fieldList()[1]), "TXXX BPM", ignored);
            if (exact && std::fabs(*exact - *value) < 1)
                value = exact;
        }
    }
    offer(stated, value, TagSource::Id3, note);
}

void readXiph(TagLib::Ogg::XiphComment *comment, StatedTempo &stated)
{
    if (!comment)
        return;
    // TagLib stores Xiph field names in upper case, so this lookup also finds a comment written as
    // "bpm".
    const TagLib::Ogg::FieldListMap fields = comment->fieldListMap();
    const auto found = fields.find("BPM");
    if (found == fields.end() || found->second.isEmpty())
        return;
    std::string note;
    const std::optional<double> value
        = metrilo::StatedBpmFromText(utf8(found->second.front()), "BPM comment", note);
    offer(stated, value, TagSource::Vorbis, note);
}

void readMp4(TagLib::MP4::Tag *tag, StatedTempo &stated)
{
    if (!tag || !tag->contains("tmpo"))
        return;
    std::string note;
    // The tmpo item is an integer, so it goes straight to TrustedBpm with no text to parse.
    const std::optional<double> value
        = metrilo::TrustedBpm(tag->item("tmpo").toInt(), "tmpo", note);
    offer(stated, value, TagSource::Mp4, note);
}

// The tags TagLib reads, chosen by the extension.
void readTags(TagLib::IOStream *stream, const std::string &ext, StatedTempo &stated)
{
    if (ext == "mp3") {
        // The last argument, false, skips reading the audio properties, as only tags are needed.
        // The file object does not own the stream, which stays with the caller.
        TagLib::MPEG::File file(stream, TagLib::ID3v2::FrameFactory::instance(), false);
        if (file.isValid())
            readId3(file.ID3v2Tag(false), stated);
    } else if (ext == "flac") {
        TagLib::FLAC::File file(stream, TagLib::ID3v2::FrameFactory::instance(), false);
        if (file.isValid())
            readXiph(file.xiphComment(false), stated);
    } else if (ext == "opus") {
        TagLib::Ogg::Opus::File file(stream, false);
        if (file.isValid())
            readXiph(file.tag(), stated);
    } else if (ext == "ogg" || ext == "oga") {
        // Either codec can sit under these extensions, so Vorbis is tried first and Opus only if
        // that is not valid.
        TagLib::Ogg::Vorbis::File vorbis(stream, false);
        if (vorbis.isValid()) {
            readXiph(vorbis.tag(), stated);
            return;
        }
        // The Vorbis attempt has moved the stream's position, so it is rewound before Opus parses
        // it.
        stream->seek(0);
        TagLib::Ogg::Opus::File opus(stream, false);
        if (opus.isValid())
            readXiph(opus.tag(), stated);
    } else if (ext == "m4a" || ext == "mp4" || ext == "m4b") {
        TagLib::MP4::File file(stream, false);
        if (file.isValid())
            readMp4(file.tag(), stated);
    }
}

void readName(std::string_view name, StatedTempo &stated)
{
    std::string note;
    const std::optional<double> value = metrilo::StatedBpmInFileName(name, note);
    offer(stated, value, TagSource::Name, note);
}

} // namespace

StatedTempo ReadStatedTempo(int fd, std::string_view path)
{
    StatedTempo stated;
    const std::string ext = metrilo::LowerExtension(path);
    try {
        // An extension known to neither library still takes the TagLib branch, where readTags
        // matches nothing and only the name is left to give a tempo.
        if (isRiff(ext) || isAiff(ext)) {
            // libsndfile closes the copy it is given.
            const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            if (copy >= 0) {
                SF_INFO info {};
                SNDFILE *file = sf_open_fd(copy, SFM_READ, &info, SF_TRUE);
                readLoopInfo(file, ext, stated);
                if (file)
                    sf_close(file);
            }
        } else {
            const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            if (copy >= 0) {
                TagLib::FileStream stream(copy, true);
                // An open stream closes the copy in its destructor, so closing by hand is only for
                // the case where it never took the descriptor over.
                if (stream.isOpen())
                    readTags(&stream, ext, stated);
                else
                    ::close(copy);
            }
        }
    } catch (const std::exception &e) {
        stated.notes.push_back(std::string("the tags cannot be read: ") + e.what());
    }
    // The copies share the file's offset, which whoever reads the file next starts from.
    ::lseek(fd, 0, SEEK_SET);
    // Placed after the try block so that the name is still asked when reading the tags threw.
    readName(path, stated);
    return stated;
}

// Follows the same order as the descriptor version, with no offset to restore. The block must stay
// valid for the whole call, since MemoryFile reads it in place.
StatedTempo ReadStatedTempoMemory(const void *data, std::size_t size, std::string_view name)
{
    StatedTempo stated;
    const std::string ext = metrilo::LowerExtension(name);
    try {
        if (isRiff(ext) || isAiff(ext)) {
            // libsndfile keeps this object's address as user data for its callbacks, so it has to
            // outlive the sf_close below.
            MemoryFile memory { static_cast<const unsigned char *>(data),
                static_cast<sf_count_t>(size) };
            SF_VIRTUAL_IO io = MemoryFile::io();
            SF_INFO info {};
            SNDFILE *file = sf_open_virtual(&io, SFM_READ, &info, &memory);
            readLoopInfo(file, ext, stated);
            if (file)
                sf_close(file);
        } else {
            // ByteVector copies the block, so TagLib works on its own bytes.
            TagLib::ByteVectorStream stream(TagLib::ByteVector(
                static_cast<const char *>(data), static_cast<unsigned int>(size)));
            readTags(&stream, ext, stated);
        }
    } catch (const std::exception &e) {
        stated.notes.push_back(std::string("the tags cannot be read: ") + e.what());
    }
    readName(name, stated);
    return stated;
}
