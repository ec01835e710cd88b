// SPDX-License-Identifier: BSD-2-Clause
// Writes the seeds of the sound fuzzer (MP3 files of each MPEG version, with
// and without tags, and WAV files of each format the reader takes or names)
// and of the muxer fuzzer (each container with each kind of sound, through a
// stream that can seek and one that cannot; layout in muxer_fuzzer.cpp).
#include <cstdio>
#include <string>
#include <vector>

#include "support/sound_files.h"

namespace {

using namespace tavp6::test;
using Bytes = std::vector<uint8_t>;

bool writeSeed(const std::string &path, const Bytes &bytes) {
    FILE *file = std::fopen(path.c_str(), "wb");
    const bool ok = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return file != nullptr && std::fclose(file) == 0 && ok;
}

// A muxer fuzzer input: the three bytes of settings, then frames and sound
// packets by turns.
Bytes muxerSeed(uint8_t flags, uint8_t rates, uint8_t delay, int frames, int soundPerFrame) {
    Bytes seed = {flags, rates, delay};
    for (int f = 0; f < frames; ++f) {
        const uint16_t size = uint16_t(40 + 13 * f);
        seed.insert(seed.end(), {uint8_t(f % 5 == 0 ? 2 : f == 7 ? 4 : 0), uint8_t(size), uint8_t(size >> 8)});
        for (int i = 0; i < size; ++i) seed.push_back(uint8_t(f * 31 + i));
        for (int s = 0; s < soundPerFrame; ++s) {
            seed.insert(seed.end(), {1, uint8_t(100 + s), 1});
            for (int i = 0; i < 50; ++i) seed.push_back(uint8_t(s + i));
        }
    }
    return seed;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOUND_SEED_DIR MUXER_SEED_DIR\n", argv[0]);
        return 2;
    }
    const std::string sound = argv[1], muxer = argv[2];
    const struct {
        const char *name;
        Bytes bytes;
    } sounds[] = {
        {"mpeg1.mp3", mp3File(mp3Frames({1, 44100, 128, false}, 4), 20, true)},
        {"mpeg2-mono.mp3", mp3File(mp3Frames({2, 22050, 32, true}, 5))},
        {"mpeg25.mp3", mp3File(mp3Frames({25, 8000, 8, true}, 6), 0, true)},
        {"pcm16.wav", wavFile({44100, 2, 16}, toneSamples(44100, 2, 16, 300))},
        {"pcm8-mono.wav", wavFile({11025, 1, 8}, toneSamples(11025, 1, 8, 400))},
        {"extensible.wav", wavFile({48000, 2, 16, 0xfffe}, toneSamples(48000, 2, 16, 200))},
        {"streamed.wav", wavFile({22050, 1, 16, 1, 1, 0xffffffff}, toneSamples(22050, 1, 16, 300))},
        {"float.wav", wavFile({44100, 2, 32, 3}, Bytes(64, 0))},
    };
    bool ok = true;
    for (const auto &seed : sounds) ok = ok && writeSeed(sound + "/" + seed.name, seed.bytes);
    const struct {
        const char *name;
        Bytes bytes;
    } muxers[] = {
        {"flv-mp3", muxerSeed(0x30, 0x07, 0, 12, 2)},       // MP3 stereo at 44.1 kHz
        {"avi-pcm16", muxerSeed(0x11, 0x41, 9, 10, 3)},     // PCM 16-bit stereo, 30000/1001
        {"flv-alpha-pcm8", muxerSeed(0x0a, 0x02, 0, 8, 1)}, // alpha, PCM 8-bit mono at 22.05 kHz
        {"avi-pipe-mp3", muxerSeed(0x2d, 0x80, 70, 9, 1)},  // a pipe, MP3 mono at 8 kHz, 1 frame/s
        {"flv-pipe-video", muxerSeed(0x04, 0x00, 1, 15, 0)},
    };
    for (const auto &seed : muxers) ok = ok && writeSeed(muxer + "/" + seed.name, seed.bytes);
    if (!ok)
        std::fprintf(stderr, "%s: cannot write the seeds\n", argv[0]);
    return ok ? 0 : 1;
}
