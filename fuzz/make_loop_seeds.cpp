// SPDX-License-Identifier: MIT
// Writes the loop analysis fuzzer's seeds: a short click loop in each format libsndfile writes
// here (WAV, AIFF, FLAC, Ogg Vorbis, Opus, W64, RF64, MP3 at two rates), small enough for the
// fuzzer to mutate quickly, and MP3s whose headers do not hold.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string readFile(const std::string &path)
{
    std::string bytes;
    if (FILE *in = std::fopen(path.c_str(), "rb")) {
        char block[4096];
        std::size_t got = 0;
        while ((got = std::fread(block, 1, sizeof block, in)) > 0)
            bytes.append(block, got);
        std::fclose(in);
    }
    return bytes;
}

bool writeFile(const std::string &path, const std::string &bytes)
{
    FILE *out = std::fopen(path.c_str(), "wb");
    const bool written = out && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (out)
        std::fclose(out);
    if (!written)
        std::fprintf(stderr, "%s: cannot write\n", path.c_str());
    return written;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    struct Seed
    {
        const char *name;
        int format;
        int rate;
    };
    const Seed seeds[] = {
        { "loop.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000 },
        { "loop8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000 },
        { "loop.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 8000 },
        { "loop.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8000 },
        { "loop.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 8000 },
        { "loop.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 8000 },
        { "loop.w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT, 8000 },
        { "loop.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 8000 },
        // MPEG audio goes through its own decoder, which reads the frames and the length tag.
        { "loop.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 8000 },
        { "loop16k.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 16000 },
    };
    int failures = 0;
    for (const Seed &seed : seeds) {
        // One bar of 4/4 at 120: a decaying click on every beat, 2 seconds.
        std::vector<float> samples(static_cast<std::size_t>(2 * seed.rate), 0.0f);
        for (int beat = 0; beat < 4; ++beat) {
            for (int i = 0; i < seed.rate / 20; ++i) {
                const auto at = static_cast<std::size_t>(beat * seed.rate / 2 + i);
                samples[at] = static_cast<float>(std::sin(i * 0.3) * std::exp(-i / 80.0) * 0.8);
            }
        }
        SF_INFO info {};
        info.samplerate = seed.rate;
        info.channels = 1;
        info.format = seed.format;
        const std::string path = folder + "/" + seed.name;
        SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
        if (!file) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), sf_strerror(nullptr));
            ++failures;
            continue;
        }
        sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
        sf_close(file);
    }
    // A wave header that ends right after "fmt ": the refused-file check once read past the
    // end of such an input.
    {
        const std::string path = folder + "/riff-wave-fmt-24-bytes.wav";
        static const unsigned char head[24] = { 'R', 'I', 'F', 'F', 16, 0, 0, 0, 'W', 'A', 'V', 'E',
            'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0 };
        FILE *out = std::fopen(path.c_str(), "wb");
        if (!out || std::fwrite(head, 1, sizeof head, out) != sizeof head) {
            std::fprintf(stderr, "%s: cannot write\n", path.c_str());
            ++failures;
        }
        if (out)
            std::fclose(out);
    }
    // MPEG audio whose headers the reader checks: two encodings of different rates joined (a
    // change of format), and the first with its length tag's frame count set to 0.
    {
        const std::string first = readFile(folder + "/loop.mp3");
        const std::string second = readFile(folder + "/loop16k.mp3");
        if (first.empty() || second.empty() || !writeFile(folder + "/joined.mp3", first + second))
            ++failures;
        std::string zeroCount = first;
        const std::size_t head = std::min<std::size_t>(zeroCount.size(), 200);
        for (const char *tag : { "Xing", "Info" }) {
            const std::size_t at = zeroCount.substr(0, head).find(tag);
            if (at != std::string::npos && at + 12 <= zeroCount.size())
                zeroCount.replace(at + 8, 4, std::string(4, '\0'));
        }
        if (zeroCount != first && !writeFile(folder + "/zero-count.mp3", zeroCount))
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}
