// SPDX-License-Identifier: MIT
// Writes the seed corpus of fuzz_looptags into the folder given: a short sound with each kind
// of stated tempo (an acid chunk, a basc chunk, an ID3v2 TBPM frame, a name), each behind the
// byte that tells the target its kind.
#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Each sample file is built in memory and saved behind a one-byte kind. A click pattern goes
// through libsndfile into a temporary file and comes back as bytes, to which main adds hand-packed
// tempo chunks or puts an ID3 tag in front. Since a chunk is appended after libsndfile has closed
// the file, the container's outer size field has to be patched afterwards. The Vorbis and FLAC
// sounds are saved unaltered, and the last seed holds only text.
std::string sound(int format)
{
    const std::string path = std::filesystem::temp_directory_path() / "metrilo-tag-seed";
    SF_INFO info {};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = format;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return {};
    std::vector<short> samples(800);
    // At 8000 Hz this is 0.1 s of sound with a pulse 4 samples wide every 80 samples, that is
    // every 10 ms.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<short>(i % 80 < 4 ? 12000 : 0);
    sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    // Closing comes before reading back, because libsndfile completes the header and flushes its
    // data here.
    sf_close(file);
    std::ifstream in(path, std::ios::binary);
    std::string bytes { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    std::filesystem::remove(path);
    return bytes;
}

std::string bytesOf(std::uint32_t v, int count, bool bigEndian)
{
    std::string out;
    // For 60 in two bytes, little-endian shifts by 0 then 8 and gives 3C 00; big-endian shifts by
    // 8 then 0 and gives 00 3C.
    for (int i = 0; i < count; ++i)
        out += static_cast<char>((v >> (8 * (bigEndian ? count - 1 - i : i))) & 0xff);
    return out;
}

void write(const std::string &folder, const std::string &name, char kind, const std::string &bytes)
{
    // As a char, kind goes out as one raw byte; an int would be printed as a decimal digit.
    std::ofstream(folder + "/" + name, std::ios::binary) << kind << bytes;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_tag_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::filesystem::create_directories(folder);

    std::string wav = sound(SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // The fields add up to 24 bytes, an even length, so the chunk needs no pad byte.
    const std::string acid = bytesOf(2, 4, false) + bytesOf(60, 2, false) + bytesOf(0, 2, false)
        + bytesOf(0, 4, false) + bytesOf(8, 4, false) + bytesOf(4, 2, false) + bytesOf(4, 2, false)
        + bytesOf(0x43000000, 4, false); // 128.0f
    wav += "acid" + bytesOf(static_cast<std::uint32_t>(acid.size()), 4, false) + acid;
    // The RIFF size at offset 4 leaves out the first 8 bytes, so it is computed only once the
    // chunk has been appended.
    wav.replace(4, 4, bytesOf(static_cast<std::uint32_t>(wav.size() - 8), 4, false));
    write(folder, "acid", 0, wav);

    std::string aiff = sound(SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
    const std::string basc = bytesOf(1, 4, true) + bytesOf(4, 4, true) + bytesOf(60, 2, true)
        + bytesOf(1, 2, true) + bytesOf(4, 2, true) + bytesOf(4, 2, true) + bytesOf(2, 2, true)
        + std::string(66, '\0');
    aiff += "basc" + bytesOf(static_cast<std::uint32_t>(basc.size()), 4, true) + basc;
    aiff.replace(4, 4, bytesOf(static_cast<std::uint32_t>(aiff.size() - 8), 4, true));
    write(folder, "basc", 1, aiff);

    // ID3v2.4 with one TBPM frame (UTF-8 "120"), before an MPEG stream; sizes are syncsafe.
    const std::string frame = "TBPM" + bytesOf(4, 4, true) + std::string(2, '\0')
        + "\x03"
          "120";
    // The explicit length 6 keeps the zero bytes that would otherwise end the literal. The frame
    // is 14 bytes long, and below 128 a syncsafe size equals the plain big-endian number.
    const std::string id3 = std::string("ID3\x04\x00\x00", 6)
        + bytesOf(static_cast<std::uint32_t>(frame.size()), 4, true) + frame;
    write(folder, "id3", 2, id3 + sound(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III));

    write(folder, "vorbis", 4, sound(SF_FORMAT_OGG | SF_FORMAT_VORBIS));
    write(folder, "flac", 3, sound(SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    // 1e309 is beyond the largest finite double, about 1.8e308.
    write(folder, "name", 0, std::string("loop - 1e309 BPM") + '\0' + "RIFF");
    return 0;
}
