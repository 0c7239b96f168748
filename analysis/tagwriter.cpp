// SPDX-License-Identifier: MIT
// The module's writer of stated tempos (analysis/tagwriter.h).
#include "analysis/tagwriter.h"

#include "core/atomicfile.h"
#include "core/looptags.h"

#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

namespace {

// Upper limit of the block that copyRange holds in memory: 1 << 20 bytes, so the memory for a copy
// does not grow with the file.
constexpr std::size_t kCopyBlock = 1 << 20;

// Works for up to 4 bytes, the width of the result. It starts at the last byte, the most
// significant one: for the bytes 34 12 it takes 0x12 first, then (0x12 << 8) | 0x34 = 0x1234.
std::uint32_t readLe(const unsigned char *p, int bytes)
{
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// The counterpart of readLe for AIFF: the first byte is the most significant, so 12 34 gives
// 0x1234.
std::uint32_t readBe(const unsigned char *p, int bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

// Stores the low `bytes` bytes of the value and drops any higher ones: 0x1234 in 2 bytes becomes
// 34 12.
void putLe(unsigned char *p, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xff);
}

// The first byte gets the largest shift: 60 in 2 bytes is shifted by 8, then by 0, and becomes 00
// 3c.
void putBe(unsigned char *p, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<unsigned char>((v >> (8 * (bytes - 1 - i))) & 0xff);
}

// Reads exactly `size` bytes at `offset`; false at the end of the file or on a failure.
bool readAt(int fd, void *out, std::size_t size, std::uint64_t offset)
{
    std::size_t done = 0;
    while (done < size) {
        // pread may deliver less than was asked, so each round continues behind the bytes already
        // read. It leaves the descriptor's own position alone, which lets callers read ranges in
        // any order.
        const ssize_t got = ::pread(
            fd, static_cast<char *>(out) + done, size - done, static_cast<off_t>(offset + done));
        // A signal interrupted the call before it read anything; the same range is tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Copies `length` bytes from `offset` of the original into the writer.
bool copyRange(int fd, std::uint64_t offset, std::uint64_t length, metrilo::AtomicFile &file)
{
    // The block is as small as the range allows but holds at least one byte. An empty range skips
    // the loop below and counts as copied.
    std::vector<unsigned char> block(static_cast<std::size_t>(
        std::min<std::uint64_t>(kCopyBlock, std::max<std::uint64_t>(length, 1))));
    while (length > 0) {
        const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(length, block.size()));
        if (!readAt(fd, block.data(), part, offset)) {
            file.fail(errno ? errno : EIO);
            return false;
        }
        if (!file.write(block.data(), part))
            return false;
        offset += part;
        length -= part;
    }
    return true;
}

// A chunk of a RIFF or AIFF file: its identifier, and where its content lies.
struct Chunk
{
    // The fifth byte stays zero and ends the text; comparisons look at the first four bytes.
    char id[5] = {};
    std::uint64_t headerAt = 0; // the identifier's offset
    std::uint32_t size = 0; // the content's size as declared
    std::uint64_t end = 0; // after its content and pad byte, within the file
};

// The chunks of a RIFF ("RIFF"/"WAVE", little endian) or AIFF ("FORM"/"AIFF" or "AIFC", big
// endian) file, in file order; false when the file is not one, or a chunk reaches past its end.
bool walkChunks(int fd, std::uint64_t fileSize, bool bigEndian, std::vector<Chunk> &chunks)
{
    unsigned char head[12];
    if (fileSize < 12 || !readAt(fd, head, sizeof head, 0))
        return false;
    if (bigEndian) {
        if (std::memcmp(head, "FORM", 4) != 0
            || (std::memcmp(head + 8, "AIFF", 4) != 0 && std::memcmp(head + 8, "AIFC", 4) != 0))
            return false;
    } else if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) {
        return false;
    }
    // The declared size leaves out the identifier and the size field themselves, hence the 8. The
    // sum is made in 64 bits so that a size near 4 GiB cannot wrap around.
    const std::uint64_t declared
        = 8 + static_cast<std::uint64_t>(bigEndian ? readBe(head + 4, 4) : readLe(head + 4, 4));
    // Bytes behind the container's declared end are not taken for chunks, and a declared size
    // larger than the file stops at the file's end.
    const std::uint64_t stop = std::min(fileSize, declared);
    // A rest of fewer than 8 bytes cannot hold a chunk's header and ends the walk without an
    // error.
    for (std::uint64_t at = 12; at + 8 <= stop;) {
        unsigned char header[8];
        if (!readAt(fd, header, sizeof header, at))
            return false;
        Chunk chunk;
        std::memcpy(chunk.id, header, 4);
        chunk.headerAt = at;
        chunk.size = bigEndian ? readBe(header + 4, 4) : readLe(header + 4, 4);
        // Content of odd length is followed by a pad byte that the size field does not count: a
        // size of 5 ends 8 + 5 + 1 = 14 bytes after the header's start.
        chunk.end = at + 8 + chunk.size + (chunk.size % 2);
        if (at + 8 + chunk.size > fileSize)
            return false; // a chunk cut short: nothing is written into a damaged file
        // The last chunk may lack its pad byte and still pass the check above. The limit keeps
        // later copies from reading past the file.
        chunk.end = std::min(chunk.end, fileSize);
        chunks.push_back(chunk);
        at = chunk.end;
    }
    // rewriteChunks takes the last element of this list, so an empty list must count as a failure
    // here.
    return !chunks.empty();
}

// The file again with `replaced` (its identifier, its whole content) in place of the first
// chunk of that identifier, or after the last chunk; the container's size follows.
bool rewriteChunks(int fd, std::uint64_t fileSize, bool bigEndian, const char *id,
    const std::vector<unsigned char> &content, const std::vector<Chunk> &chunks,
    metrilo::AtomicFile &file)
{
    // Just the first match is replaced; further chunks with the same identifier are copied as they
    // are.
    const Chunk *old = nullptr;
    for (const Chunk &c : chunks) {
        if (std::memcmp(c.id, id, 4) == 0) {
            old = &c;
            break;
        }
    }
    // The new container size is computed from where the chunks really end, not from the size the
    // old header declared.
    const std::uint64_t body = chunks.back().end;
    const std::uint64_t oldBytes = old ? old->end - old->headerAt : 0;
    const std::uint64_t newBytes = 8 + content.size() + (content.size() % 2);
    // With chunks ending at 1044 and a new chunk of 24 content bytes, newBytes is 32 and the size
    // is 1044 - 8 - 0 + 32 = 1068. Replacing an old chunk of the same 32 bytes leaves it at 1036.
    const std::uint64_t formSize = body - 8 - oldBytes + newBytes;
    // The size field has 32 bits. The check comes before the first write, so nothing of an
    // oversized file is produced.
    if (formSize > 0xffffffffULL) {
        file.fail(EFBIG);
        return false;
    }
    unsigned char head[12];
    if (!readAt(fd, head, sizeof head, 0))
        return false;
    if (bigEndian)
        putBe(head + 4, static_cast<std::uint32_t>(formSize), 4);
    else
        putLe(head + 4, static_cast<std::uint32_t>(formSize), 4);
    std::vector<unsigned char> chunk(8);
    std::memcpy(chunk.data(), id, 4);
    // The size field gets the content's length without the pad byte that may be added below.
    const auto size = static_cast<std::uint32_t>(content.size());
    if (bigEndian)
        putBe(chunk.data() + 4, size, 4);
    else
        putLe(chunk.data() + 4, size, 4);
    chunk.insert(chunk.end(), content.begin(), content.end());
    if (content.size() % 2)
        chunk.push_back(0);
    if (!file.write(head, sizeof head))
        return false;
    // The new chunk takes the old one's position, so the order of the chunks stays. Copying starts
    // at 12 because the container's header, with its new size, has just been written.
    if (old) {
        return copyRange(fd, 12, old->headerAt - 12, file) && file.write(chunk.data(), chunk.size())
            && copyRange(fd, old->end, fileSize - old->end, file);
    }
    // Appended after the last chunk; anything the file holds past its container stays after.
    return copyRange(fd, 12, body - 12, file) && file.write(chunk.data(), chunk.size())
        && copyRange(fd, body, fileSize - body, file);
}

std::uint32_t wholeBeats(double beats)
{
    return static_cast<std::uint32_t>(std::clamp(std::llround(beats), 1LL, 0xffffLL));
}

// The acid chunk: flags and root note of the old one kept (a new one is a loop with its root
// at middle C), the beats, the meter and the tempo set.
std::vector<unsigned char> acidChunk(
    int fd, const Chunk *old, const TempoWriteRequest &request, std::string &written)
{
    // Bytes that neither an old chunk nor the lines below fill stay zero.
    std::vector<unsigned char> acid(24, 0);
    putLe(acid.data() + 4, 60, 2); // root note
    putLe(acid.data() + 6, 0x8000, 2);
    // The first 12 bytes of the old content replace the defaults set above; everything from offset
    // 12 on is written anew. The 8 skips the chunk's identifier and size. An old chunk shorter
    // than 24 bytes is passed over and the defaults stand.
    if (old && old->size >= 24)
        readAt(fd, acid.data(), 12, old->headerAt + 8);
    const std::uint32_t beats = wholeBeats(request.beats);
    putLe(acid.data() + 12, beats, 4);
    // The denominator comes before the numerator here, the reverse of the basc chunk: 7/8 is
    // stored as 8, then 7.
    putLe(acid.data() + 16, static_cast<std::uint32_t>(request.denominator), 2);
    putLe(acid.data() + 18, static_cast<std::uint32_t>(request.numerator), 2);
    const auto tempo = static_cast<float>(request.bpm);
    std::uint32_t bits = 0;
    // Copies the float's bit pattern into an integer so that putLe can fix the byte order on any
    // machine: 120 is 0x42f00000 and is stored as 00 00 f0 42.
    std::memcpy(&bits, &tempo, sizeof bits);
    putLe(acid.data() + 20, bits, 4);
    written = "acid chunk: " + TempoText(request.bpm) + " BPM, " + std::to_string(beats)
        + " beats in " + std::to_string(request.numerator) + "/"
        + std::to_string(request.denominator);
    return acid;
}

// The basc chunk: version 1, the beats and the meter; the root note, scale and loop type of
// an old one kept.
std::vector<unsigned char> bascChunk(
    int fd, const Chunk *old, const TempoWriteRequest &request, std::string &written)
{
    std::vector<unsigned char> basc(84, 0);
    putBe(basc.data(), 1, 4);
    putBe(basc.data() + 8, 60, 2);
    // 18 bytes are the least that reach to the end of the loop type at offset 16. The old content
    // goes into a buffer of its own, so a failed read leaves the defaults intact.
    if (old && old->size >= 18) {
        unsigned char kept[18];
        if (readAt(fd, kept, sizeof kept, old->headerAt + 8)) {
            std::memcpy(basc.data() + 8, kept + 8, 4); // root note, scale type
            std::memcpy(basc.data() + 16, kept + 16, 2); // loop type
        }
    }
    const std::uint32_t beats = wholeBeats(request.beats);
    putBe(basc.data() + 4, beats, 4);
    // Numerator first: 7/8 is stored as 00 07 00 08. These four bytes lie between the two kept
    // ranges, so an old meter does not survive.
    putBe(basc.data() + 12, static_cast<std::uint32_t>(request.numerator), 2);
    putBe(basc.data() + 14, static_cast<std::uint32_t>(request.denominator), 2);
    written = "basc chunk: " + std::to_string(beats) + " beats in "
        + std::to_string(request.numerator) + "/" + std::to_string(request.denominator) + " ("
        + TempoText(request.bpm) + " BPM over its length)";
    return basc;
}

// The tags TagLib writes, into the temporary copy. False with `error` set.
bool writeTags(const std::string &temporary, const std::string &ext,
    const TempoWriteRequest &request, std::string &written, std::string &error)
{
    const std::string exact = TempoText(request.bpm);
    const TagLib::String text(exact, TagLib::String::UTF8);
    // For the fields that hold a whole number, with halves rounded away from zero: 139.561 becomes
    // 140 and 120.5 becomes 121.
    const int whole = static_cast<int>(std::lround(request.bpm));
    bool saved = false;
    if (ext == "mp3") {
        // The second argument, false, tells TagLib not to read the audio properties, which are not
        // needed here. The same holds for the other file types below.
        TagLib::MPEG::File file(temporary.c_str(), false);
        if (!file.isValid()) {
            error = "its MPEG audio cannot be read for its tags";
            return false;
        }
        // true creates the tag when the file has none, so the pointer can be used without a check.
        TagLib::ID3v2::Tag *tag = file.ID3v2Tag(true);
        tag->removeFrames("TBPM");
        auto *tbpm = new TagLib::ID3v2::TextIdentificationFrame("TBPM", TagLib::String::UTF8);
        tbpm->setText(TagLib::String::number(whole));
        // The tag takes ownership of a frame added to it, so nothing here deletes it.
        tag->addFrame(tbpm);
        // A copy: the tag's own list changes as frames are removed.
        const TagLib::ID3v2::FrameList userFrames = tag->frameList("TXXX");
        for (TagLib::ID3v2::Frame *frame : userFrames) {
            auto *user = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame *>(frame);
            // TXXX frames are told apart by their description. Those with other descriptions stay,
            // and the comparison respects case, so one named "bpm" stays too.
            if (user && user->description() == "BPM")
                tag->removeFrame(user);
        }
        tag->addFrame(new TagLib::ID3v2::UserTextIdentificationFrame(
            "BPM", TagLib::StringList(text), TagLib::String::UTF8));
        // Saves the ID3v2 tag alone: other kinds of tags in the file are neither stripped nor
        // filled with copies of its values.
        saved = file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4,
            TagLib::File::DoNotDuplicate);
        written = "ID3v2.4 TBPM " + std::to_string(whole) + ", TXXX BPM " + exact;
    } else if (ext == "flac") {
        TagLib::FLAC::File file(temporary.c_str(), false);
        if (file.isValid()) {
            // The first true creates a missing comment block; the last one replaces existing BPM
            // values instead of adding another beside them.
            file.xiphComment(true)->addField("BPM", text, true);
            saved = file.save();
        }
        written = "BPM comment " + exact;
    } else if (ext == "opus") {
        TagLib::Ogg::Opus::File file(temporary.c_str(), false);
        if (file.isValid()) {
            file.tag()->addField("BPM", text, true);
            saved = file.save();
        }
        written = "BPM comment " + exact;
    } else if (ext == "ogg" || ext == "oga") {
        TagLib::Ogg::Vorbis::File file(temporary.c_str(), false);
        if (file.isValid()) {
            file.tag()->addField("BPM", text, true);
            saved = file.save();
        }
        written = "BPM comment " + exact;
    } else if (ext == "m4a" || ext == "mp4" || ext == "m4b") {
        TagLib::MP4::File file(temporary.c_str(), false);
        if (file.isValid()) {
            // Takes an integer, so the decimals are lost: 139.561 is stored as 140.
            file.tag()->setItem("tmpo", TagLib::MP4::Item(whole));
            saved = file.save();
        }
        written = "MP4 tmpo " + std::to_string(whole);
    } else {
        error = "its tempo cannot be written into this kind of file";
        return false;
    }
    // Also reached when TagLib found the file invalid, since `saved` then kept its initial false.
    if (!saved)
        error = "its tags cannot be written (" + written + ")";
    return saved;
}

// Device and inode together identify a file, as inode numbers repeat across devices; size and
// modification time, to the nanosecond, reveal an edit. The access time is left out because merely
// reading the file can change it.
bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size
        && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Expects the extension in lower case and without its dot, as the comparisons show; isAiff does
// the same.
bool isRiff(const std::string &ext)
{
    return ext == "wav" || ext == "wave";
}

bool isAiff(const std::string &ext)
{
    return ext == "aif" || ext == "aiff" || ext == "aifc";
}

// Checks the request and the file, builds the changed copy, restores its times, and commits it
// last. Each early return comes before the commit, so the original keeps its place. Errors go into
// report.error, and an empty one means success.
void writeInto(const char *path, const TempoWriteRequest &request, TempoWriteReport &report)
{
    // Written as !(bpm > 0) so that a NaN, for which every ordering comparison is false, is
    // refused too. 999 is still accepted.
    if (!(request.bpm > 0) || !std::isfinite(request.bpm) || request.bpm > 999
        || request.numerator < 1 || request.denominator < 1) {
        report.error = "no tempo to write";
        return;
    }
    const std::string ext = metrilo::LowerExtension(path);
    // O_NONBLOCK keeps the open from waiting for a writer when the path names a FIFO, which the
    // check for a regular file then refuses.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        report.error = metrilo::SystemErrorText(errno);
        return;
    }
    // Closes the descriptor on each return below and when an exception passes through.
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { fd };
    struct stat before
    {
    };
    // Asks the descriptor, not the path, so the answer describes the file that was really opened.
    // `before` later supplies the times to restore and the state to compare against.
    if (::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode)) {
        report.error = "is not a regular file";
        return;
    }
    // Replacing a file through its folder would pass over its own write protection.
    if ((before.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0
        || (::geteuid() != 0 && ::access(path, W_OK) != 0)) {
        report.error = "the file is read-only";
        return;
    }
    const auto fileSize = static_cast<std::uint64_t>(before.st_size);

    const bool chunked = isRiff(ext) || isAiff(ext);
    std::vector<Chunk> chunks;
    std::vector<unsigned char> content;
    const char *id = isRiff(ext) ? "acid" : "basc";
    if (chunked) {
        if (!walkChunks(fd, fileSize, isAiff(ext), chunks)) {
            report.error = isRiff(ext) ? "is not a RIFF wave file whose chunks are whole"
                                       : "is not an AIFF file whose chunks are whole";
            return;
        }
        // Takes the first match, as rewriteChunks does, so the chunk whose fields are kept is the
        // one replaced.
        const Chunk *old = nullptr;
        for (const Chunk &c : chunks) {
            if (std::memcmp(c.id, id, 4) == 0) {
                old = &c;
                break;
            }
        }
        // Runs for a dry run as well, as it just reads: the description comes from the same code
        // as the real content.
        content = isRiff(ext) ? acidChunk(fd, old, request, report.written)
                              : bascChunk(fd, old, request, report.written);
    } else if (request.dryRun) {
        // Only the description: nothing is opened for writing.
        const std::string exact = TempoText(request.bpm);
        const std::string whole = std::to_string(std::lround(request.bpm));
        // These texts and extensions repeat those in writeTags. A change to one must be made in
        // the other, or a dry run would announce something else than is written.
        if (ext == "mp3")
            report.written = "ID3v2.4 TBPM " + whole + ", TXXX BPM " + exact;
        else if (ext == "flac" || ext == "opus" || ext == "ogg" || ext == "oga")
            report.written = "BPM comment " + exact;
        else if (ext == "m4a" || ext == "mp4" || ext == "m4b")
            report.written = "MP4 tmpo " + whole;
        else
            report.error = "its tempo cannot be written into this kind of file";
    }
    // By now a dry run has walked the chunks of a WAV or AIFF file, while for the tagged formats
    // it has gone by the extension.
    if (request.dryRun)
        return;

    metrilo::AtomicFile file(path);
    if (!file.open()) {
        report.error = file.error();
        return;
    }
    if (chunked) {
        if (!rewriteChunks(fd, fileSize, isAiff(ext), id, content, chunks, file)) {
            // rewriteChunks can fail on reading the container's header without telling the writer,
            // whose error is then empty; the general phrase covers that case.
            report.error = file.error().empty() ? "the file cannot be read" : file.error();
            return;
        }
    } else {
        if (!copyRange(fd, 0, fileSize, file)) {
            report.error = file.error().empty() ? "the file cannot be read" : file.error();
            return;
        }
        // TagLib edits the copy in place, through its own descriptor.
        if (::fsync(file.descriptor()) != 0) {
            file.fail(errno);
            report.error = file.error();
            return;
        }
        std::string error;
        if (!writeTags(file.temporaryPath(), ext, request, report.written, error)) {
            // report.written may be filled by now although saving failed, so success must be
            // judged by the error.
            report.error = error;
            return;
        }
    }
    // Comes after all changes to the copy, since each write to it would set a new modification
    // time.
    if (!request.touch) {
        const struct timespec times[2] = { before.st_atim, before.st_mtim };
        if (::futimens(file.descriptor(), times) != 0) {
            file.fail(errno);
            report.error = file.error();
            return;
        }
    }
    // Placed ahead of the comparison below, so a change that the callback makes to the file is
    // noticed.
    if (request.beforeCommit)
        request.beforeCommit(request.context);
    struct stat now
    {
    };
    // Looks the path up again: a file that was edited, or another one put in its place, differs
    // from `before`, and a removed one makes stat fail. In each case the copy is given up.
    if (::stat(path, &now) != 0 || !sameFile(before, now)) {
        file.abort();
        report.error = "the file changed while its tempo was written; it was left as it was";
        return;
    }
    if (!file.commit())
        report.error = file.error();
}

} // namespace

// Prints three decimals, rounded, then trims: 120 goes from "120.000" to "120." to "120", and
// 139.5606 becomes "139.561".
std::string TempoText(double bpm)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", bpm);
    std::string out = text;
    // The decimal point stops this loop, so the zeros of the whole part stay: 120 does not shrink
    // to 12.
    while (!out.empty() && out.back() == '0')
        out.pop_back();
    if (!out.empty() && out.back() == '.')
        out.pop_back();
    return out;
}

// Turns exceptions from writeInto into an error text. The report lives outside the try block, so
// what was already filled in is kept.
TempoWriteReport WriteStatedTempo(const char *path, const TempoWriteRequest &request)
{
    TempoWriteReport report;
    try {
        writeInto(path, request, report);
    } catch (const std::exception &e) {
        report.error = std::string("the tempo cannot be written: ") + e.what();
    }
    return report;
}
