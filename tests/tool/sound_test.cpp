// SPDX-License-Identifier: BSD-2-Clause
// tavp6dec and the sound of FLV and AVI files: --info on every format the
// files can carry, --audio OUT checked by readers written here (MP3 frames,
// WAV samples, ADTS headers), and the errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "run_tool.h"
#include "sound/sound_output.h"
#include "support/containers.h"
#include "tool_fixture.h"

namespace tavp6::tooltest {
namespace {

using test::AviSound;
using test::FlvAudioTag;
using test::FlvOptions;
using test::RawVideoOptions;
using test::waveFormat;
using test::wrapAvi;
using test::wrapFlv;

// Appends the low `bytes` bytes of value, lowest first; higher bytes are dropped. 0x1234 with 2
// bytes gives 34 12.
void putLittle(Bytes &out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// The counterpart of putLittle: starts at the highest byte and shifts it up, so 44 AC 00 00 reads
// as 0xAC44, 44100. The range is not checked, so callers make sure that at + size lies within
// bytes.
uint32_t little(const Bytes &bytes, size_t at, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | bytes[at + size_t(i)];
    return value;
}

// ---- MPEG audio frames, made and read here

// The frame lengths of the headers the tests use, worked out by hand:
// MPEG-1 Layer III 128 kbit/s 44.1 kHz is 144 * 128000 / 44100 = 417 bytes,
// MPEG-2 Layer III 64 kbit/s 22.05 kHz 72 * 64000 / 22050 = 208, MPEG-2.5
// Layer III 8 kbit/s 8 kHz 72 * 8000 / 8000 = 72; padding adds one.
struct Mp3Kind {
    uint8_t header[4];
    // The length of the whole frame, header included, without the padding byte.
    size_t bytes;
    int samples;
};
const Mp3Kind kMpeg1Stereo{{0xFF, 0xFB, 0x90, 0x00}, 417, 1152};
const Mp3Kind kMpeg2Mono{{0xFF, 0xF3, 0x80, 0xC0}, 208, 576};
const Mp3Kind kMpeg25Mono{{0xFF, 0xE3, 0x18, 0xC0}, 72, 576};

// A frame of silence (side information and main data all zero); `padded`
// sets the padding bit; `mark` goes into the last byte to tell frames apart.
Bytes mp3Frame(const Mp3Kind &kind, bool padded, uint8_t mark) {
    Bytes frame(kind.bytes + (padded ? 1 : 0), 0);
    std::copy(kind.header, kind.header + 4, frame.begin());
    // Bit 1 of the third byte is the padding bit. It has to agree with the extra byte allocated
    // above, since a reader computes the length from it.
    frame[2] = uint8_t(frame[2] | (padded ? 2 : 0));
    // The mark makes frames of one kind differ, so that a lost, repeated or swapped frame shows in
    // a comparison of bytes. With 0 the frame stays all zero behind its header.
    frame.back() = mark;
    return frame;
}

// Walks the frames of the three kinds above; false at a byte that starts
// none, or a frame cut by the end.
bool splitMp3(const Bytes &bytes, size_t &frames) {
    // On failure, frames holds the number of whole frames before the bad place. Empty input is a
    // success with 0 frames, so callers check the count too.
    frames = 0;
    for (size_t at = 0; at < bytes.size();) {
        const Mp3Kind *kind = nullptr;
        for (const Mp3Kind *k : {&kMpeg1Stereo, &kMpeg2Mono, &kMpeg25Mono}) {
            // The mask 0xFD leaves the padding bit out of the comparison, so a padded frame
            // matches its kind as well. The size check comes first and keeps the four reads inside
            // the buffer.
            if (at + 4 <= bytes.size() && bytes[at] == k->header[0] && bytes[at + 1] == k->header[1] &&
                (bytes[at + 2] & 0xFD) == k->header[2] && bytes[at + 3] == k->header[3])
                kind = k;
        }
        if (kind == nullptr)
            return false;
        // The step must include the padding byte: an MPEG-1 frame is 417 or 418 bytes, and one
        // byte off would put the next header in the wrong place.
        const size_t length = kind->bytes + ((bytes[at + 2] & 2) != 0 ? 1 : 0);
        if (at + length > bytes.size())
            return false;
        at += length;
        ++frames;
    }
    return true;
}

// ---- WAV, read here

struct Wav {
    // riffSize and dataSize are what the header claims; samples holds the bytes really there. They
    // are kept apart so that expectWavSizesRight can compare them.
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0, riffSize = 0, dataSize = 0;
    Bytes samples;
};

// Reads the plain 44-byte header: RIFF, a 16-byte fmt chunk, then data at once. A file with other
// chunks in between fails the checks, which is intended, as the tests expect exactly this form.
Wav parseWav(const Bytes &bytes) {
    Wav wav;
    EXPECT_GE(bytes.size(), 44u);
    // EXPECT_GE records the failure but goes on, so this return keeps the fixed offsets below from
    // reading past the end. The caller then gets a Wav of zeros.
    if (bytes.size() < 44)
        return wav;
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(little(bytes, 16, 4), 16u);
    EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
    wav.riffSize = little(bytes, 4, 4);
    wav.format = uint16_t(little(bytes, 20, 2));
    wav.channels = uint16_t(little(bytes, 22, 2));
    wav.rate = little(bytes, 24, 4);
    wav.bits = uint16_t(little(bytes, 34, 2));
    const uint32_t blockAlign = little(bytes, 32, 2);
    // Bits are rounded up to whole bytes for each channel: 16-bit stereo gives 2 * 2 = 4, 24-bit
    // mono gives 3.
    EXPECT_EQ(blockAlign, wav.channels * ((wav.bits + 7u) / 8u));
    EXPECT_EQ(little(bytes, 28, 4), wav.rate * blockAlign);
    wav.dataSize = little(bytes, 40, 4);
    // Cut to the bytes present, since a header may claim more than the file has. A padding byte
    // after an odd amount of data is left out, because dataSize does not count it.
    wav.samples.assign(bytes.begin() + 44, bytes.begin() + 44 + std::min<size_t>(wav.dataSize, bytes.size() - 44));
    return wav;
}

// A file's WAV sizes say what it holds (data padded to an even size).
void expectWavSizesRight(const Bytes &bytes, const Wav &wav) {
    EXPECT_EQ(wav.dataSize, wav.samples.size());
    // The RIFF size leaves out the first 8 bytes, the tag and the size itself, but counts the
    // padding byte. 9 bytes of data make a file of 44 + 9 + 1 = 54 bytes with a RIFF size of 46.
    EXPECT_EQ(uint64_t(wav.riffSize) + 8, bytes.size());
    EXPECT_EQ(bytes.size(), 44 + wav.dataSize + (wav.dataSize & 1));
}

// ---- files with sound

// A few frames of picture (any bytes: the sound tests decode none).
Frames someFrames(size_t count) {
    Frames frames;
    // The top bit of the first byte is clear for frame 0 and set for the others, as in VP6
    // keyframes and inter frames. The last byte is the index, so the frames differ.
    for (size_t i = 0; i < count; ++i)
        frames.push_back(Bytes{uint8_t(i == 0 ? 0x00 : 0x80), 0x46, 0x01, 0x01, 0x01, 0x01, uint8_t(i)});
    return frames;
}

// An FLV whose audio tags hold `payloads` behind `prefix` (the format byte,
// and for AAC the packet type), one every 40 ms.
Bytes flvWithSound(const Bytes &prefix, const Frames &payloads, size_t videoFrames = 4) {
    // Puts one payload in each tag, at 0, 40, 80 ms and so on. Three tags therefore start within
    // 80 ms, and the expected durations add the length of the last one to that.
    FlvOptions options;
    for (size_t i = 0; i < payloads.size(); ++i) {
        FlvAudioTag tag;
        tag.timestampMs = uint32_t(40 * i);
        tag.data = prefix;
        tag.data.insert(tag.data.end(), payloads[i].begin(), payloads[i].end());
        options.audioTags.push_back(tag);
    }
    return wrapFlv(someFrames(videoFrames), options);
}

// Unlike an FLV, an AVI describes its sound once, in the stream header and format chunk that
// `sound` carries, so the chunks need no prefix.
Bytes aviWithSound(const AviSound &sound, size_t videoFrames = 4) {
    RawVideoOptions options;
    options.sound = sound;
    return wrapAvi(someFrames(videoFrames), options);
}

// 16-bit samples, counting up from `first`.
Bytes pcm16(size_t samples, int16_t first) {
    // Counts single values, not stereo pairs: 3528 samples are 1764 pairs, 40 ms at 44.1 kHz.
    // Going on from another start continues the series, so pcm16(80, 0) followed by pcm16(80, 80)
    // equals pcm16(160, 0).
    Bytes bytes;
    for (size_t i = 0; i < samples; ++i)
        putLittle(bytes, uint16_t(int16_t(first + int16_t(i))), 2);
    return bytes;
}

Bytes joined(const Frames &parts) {
    Bytes all;
    for (const Bytes &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::string infoLine(const std::string &info, const std::string &key) {
    // The newline in front ties the key to the start of a line, so "frames" does not match within
    // "alpha frames". A key on the very first line would not be found for the same reason.
    const size_t at = info.find("\n" + key + ": ");
    if (at == std::string::npos)
        return "(none)";
    // Skips the newline, the key, the colon and the space: 3 characters besides the key. The value
    // runs to the end of the line, or to the end of the text if no newline follows.
    const size_t start = at + key.size() + 3;
    return info.substr(start, info.find('\n', start) - start);
}

class Sound : public ToolTest {};

TEST_F(Sound, InfoNamesEveryFlvSoundFormat) {
    const Bytes aacConfig = {0x12, 0x10}; // AAC LC, 44.1 kHz, stereo
    // The expected durations are the start of the last tag, 80 ms, plus its length. MP3 frames
    // give their own: 1152 / 44100 s is 26 ms, so 0.106 s, and 576 / 8000 s is 72 ms, so 0.152 s.
    // Sounds whose payload does not tell its length, such as Speex, come to 0.120 s, the spacing
    // of the tags taken for the last one too.
    const struct {
        uint8_t formatByte; // format, rate, size, channels
        Frames payloads;
        const char *format;
        const char *rate;
        const char *channels;
        const char *bits;
        const char *duration;
    } cases[] = {
        {0x0F, {pcm16(3528, 0), pcm16(3528, 0), pcm16(3528, 0)}, "PCM platform-endian (read as little-endian)",
         "44100 Hz", "2", "16", "0.120 s"},
        {0x1F, {Bytes(200), Bytes(200), Bytes(200)}, "ADPCM", "44100 Hz", "2", "- (compressed)", "0.120 s"},
        {0x2F, {mp3Frame(kMpeg1Stereo, false, 1), mp3Frame(kMpeg1Stereo, true, 2), mp3Frame(kMpeg1Stereo, false, 3)},
         "MP3", "44100 Hz", "2", "- (compressed)", "0.106 s"},
        // The MP3 frames tell the rate that the rate bits (5.5 kHz here) cannot.
        {0x22, {mp3Frame(kMpeg2Mono, false, 1), mp3Frame(kMpeg2Mono, false, 2), mp3Frame(kMpeg2Mono, false, 3)},
         "MP3", "22050 Hz", "1", "- (compressed)", "0.106 s"},
        {0x34, {Bytes(441, 128), Bytes(441, 128), Bytes(441, 128)}, "PCM little-endian", "11025 Hz", "1", "8",
         "0.120 s"},
        {0x42, {Bytes(64), Bytes(64), Bytes(64)}, "Nellymoser 16 kHz", "16000 Hz", "1", "- (compressed)", "0.120 s"},
        {0x52, {Bytes(64), Bytes(64), Bytes(64)}, "Nellymoser 8 kHz", "8000 Hz", "1", "- (compressed)", "0.120 s"},
        {0x6A, {Bytes(64), Bytes(64), Bytes(64)}, "Nellymoser", "22050 Hz", "1", "- (compressed)", "0.120 s"},
        {0x72, {Bytes(320), Bytes(320), Bytes(320)}, "G.711 A-law", "8000 Hz", "1", "8", "0.120 s"},
        {0x82, {Bytes(320), Bytes(320), Bytes(320)}, "G.711 mu-law", "8000 Hz", "1", "8", "0.120 s"},
        {0x92, {Bytes(10), Bytes(10), Bytes(10)}, "unknown (format 0x0009)", "5512 Hz", "1", "- (compressed)",
         "0.120 s"},
        {0xB2, {Bytes(40), Bytes(40), Bytes(40)}, "Speex", "16000 Hz", "1", "- (compressed)", "0.120 s"},
        {0xC2, {Bytes(10), Bytes(10), Bytes(10)}, "unknown (format 0x000C)", "5512 Hz", "1", "- (compressed)",
         "0.120 s"},
        {0xD2, {Bytes(10), Bytes(10), Bytes(10)}, "unknown (format 0x000D)", "5512 Hz", "1", "- (compressed)",
         "0.120 s"},
        {0xE2, {mp3Frame(kMpeg25Mono, false, 1), mp3Frame(kMpeg25Mono, false, 2), mp3Frame(kMpeg25Mono, false, 3)},
         "MP3", "8000 Hz", "1", "- (compressed)", "0.152 s"},
        {0xF2, {Bytes(10), Bytes(10), Bytes(10)}, "device-specific", "5512 Hz", "1", "- (compressed)", "0.120 s"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        const ToolResult result = runTool({writeFile("s.flv", flvWithSound({c.formatByte}, c.payloads)), "--info"});
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(infoLine(result.out, "audio format"), c.format);
        EXPECT_EQ(infoLine(result.out, "audio sample rate"), c.rate);
        EXPECT_EQ(infoLine(result.out, "audio channels"), c.channels);
        EXPECT_EQ(infoLine(result.out, "audio bits per sample"), c.bits);
        EXPECT_EQ(infoLine(result.out, "audio tags"), "3");
        EXPECT_EQ(infoLine(result.out, "audio duration"), c.duration);
        EXPECT_EQ(infoLine(result.out, "frames"), "4") << "the video is read as before";
    }
    // AAC: the sequence header gives the rate and channels (its tag bits
    // say 44 kHz stereo whatever the sound is), and is counted as a tag.
    for (const Bytes &config : {aacConfig, Bytes{0x15, 0x88}, Bytes{0x13, 0x88, 0x56, 0xE5, 0xA5}}) {
        FlvOptions options;
        // 0xAF is the format byte for AAC; the byte behind it tells the configuration (0) from a
        // raw frame (1).
        options.audioTags.push_back({0, {0xAF, 0x00}});
        options.audioTags[0].data.insert(options.audioTags[0].data.end(), config.begin(), config.end());
        for (uint32_t i = 0; i < 3; ++i)
            options.audioTags.push_back({40 * i, {0xAF, 0x01, 0x21, 0x10, 0x04}});
        const ToolResult result = runTool({writeFile("aac.flv", wrapFlv(someFrames(4), options)), "--info"});
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(infoLine(result.out, "audio format"), "AAC");
        // The configuration tag and three frames.
        EXPECT_EQ(infoLine(result.out, "audio tags"), "4");
        if (config == aacConfig) {
            EXPECT_EQ(infoLine(result.out, "audio sample rate"), "44100 Hz");
            EXPECT_EQ(infoLine(result.out, "audio channels"), "2");
            EXPECT_EQ(infoLine(result.out, "audio duration"), "0.103 s"); // 80 ms + 1024 samples
        } else if (config.size() == 2) {
            // 0x1588: LC, 8 kHz (index 11), mono.
            EXPECT_EQ(infoLine(result.out, "audio sample rate"), "8000 Hz");
            EXPECT_EQ(infoLine(result.out, "audio channels"), "1");
            // The last frame starts at 80 ms and lasts 1024 / 8000 s, 128 ms.
            EXPECT_EQ(infoLine(result.out, "audio duration"), "0.208 s");
        } else {
            // Spectral band replication signalled after the LC configuration
            // of 22.05 kHz mono (0x1388 ...): the core's frames set the time.
            EXPECT_EQ(infoLine(result.out, "audio sample rate"), "22050 Hz");
            EXPECT_EQ(infoLine(result.out, "audio channels"), "1");
            // 80 ms plus 1024 / 22050 s, 46 ms. Taking the doubled rate of the band replication
            // would give a shorter time.
            EXPECT_EQ(infoLine(result.out, "audio duration"), "0.126 s");
        }
    }
    const ToolResult silent = runTool({writeFile("v.flv", wrapFlv(someFrames(2))), "--info"});
    // Without audio tags there is one "audio" line in place of the separate ones.
    EXPECT_EQ(infoLine(silent.out, "audio"), "none");
}

TEST_F(Sound, InfoNamesEveryAviSoundFormatOfAnySizeOfFormat) {
    // The bytes behind the format tag 0xFFFE, which leaves the real format to this extension. The
    // row that uses it expects plain PCM.
    const Bytes extensiblePcm = {16, 0, 3, 0, 0, 0, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    const Bytes adpcmExtra = {0xF9, 0x03}; // samples per block: 1017
    Bytes pcmWaveFormat = waveFormat(1, 2, 44100, 176400, 4, 16);
    pcmWaveFormat.resize(16); // PCMWAVEFORMAT: no cbSize
    Bytes cutFormat = waveFormat(0x55, 2, 44100, 16000, 1, 0);
    // 6 bytes keep the tag, the channels and half of the four-byte rate. The row expects MP3 with
    // 2 channels and 0 Hz: a field that is not wholly there counts as zero.
    cutFormat.resize(6); // the rate is cut off
    Bytes longerExtra = waveFormat(0xFF, 2, 44100, 16000, 1, 0, {0x12, 0x10});
    longerExtra[16] = 40; // cbSize beyond the chunk: what is there is taken
    // With a sampleSize, time goes by bytes: the CBR MP3 row has 3 * 417 = 1251 bytes at 16000 a
    // second, 0.078 s. With 0, each chunk counts as one unit of scale / rate: 3 * 576 / 22050 is
    // 0.078 s as well. For block formats both play a part: 3 blocks of 2048 bytes at 2036 samples
    // each are 6108 / 44100 s, 0.139 s.
    const struct {
        Bytes format;
        uint32_t scale, rate, sampleSize;
        Frames chunks;
        const char *name;
        const char *sampleRate;
        const char *channels;
        const char *bits;
        const char *duration;
    } cases[] = {
        {waveFormat(1, 2, 44100, 176400, 4, 16), 1, 44100, 4, {Bytes(7056), Bytes(7056), Bytes(7056)},
         "PCM little-endian", "44100 Hz", "2", "16", "0.120 s"},
        // A stream header that says nothing of the samples: PCM counts them anyway.
        {pcmWaveFormat, 0, 0, 0, {Bytes(7056), Bytes(7056), Bytes(7056)}, "PCM little-endian", "44100 Hz", "2",
         "16", "0.120 s"},
        {waveFormat(0xFFFE, 2, 44100, 176400, 4, 16, extensiblePcm), 1, 44100, 4,
         {Bytes(7056), Bytes(7056), Bytes(7056)}, "PCM little-endian", "44100 Hz", "2", "16", "0.120 s"},
        // Constant bit rate MP3: time by the bytes.
        {waveFormat(0x55, 2, 44100, 16000, 1, 0, {1, 0, 2, 0, 0, 0, 0x01, 0xA1, 0x01, 0x00, 0x00, 0x00}), 1, 16000,
         1, {mp3Frame(kMpeg1Stereo, false, 1), mp3Frame(kMpeg1Stereo, false, 2), mp3Frame(kMpeg1Stereo, false, 3)},
         "MP3", "44100 Hz", "2", "- (compressed)", "0.078 s"},
        // Variable bit rate MP3: a chunk a frame.
        {waveFormat(0x55, 1, 22050, 8000, 1, 0), 576, 22050, 0,
         {mp3Frame(kMpeg2Mono, false, 1), mp3Frame(kMpeg2Mono, false, 2), mp3Frame(kMpeg2Mono, false, 3)}, "MP3",
         "22050 Hz", "1", "- (compressed)", "0.078 s"},
        {cutFormat, 1, 16000, 1, {Bytes(400), Bytes(400)}, "MP3", "0 Hz", "2", "- (compressed)", "0.050 s"},
        {waveFormat(2, 2, 44100, 44359, 2048, 4, Bytes{0x20, 0x00, 0xF4, 0x07}), 2036, 44100, 2048,
         {Bytes(2048), Bytes(2048), Bytes(2048)}, "Microsoft ADPCM", "44100 Hz", "2", "4", "0.139 s"},
        {waveFormat(0x11, 1, 44100, 22311, 512, 4, adpcmExtra), 1017, 44100, 512,
         {Bytes(512), Bytes(512), Bytes(512)}, "IMA ADPCM", "44100 Hz", "1", "4", "0.069 s"},
        {waveFormat(6, 1, 8000, 8000, 1, 8), 1, 8000, 1, {Bytes(320), Bytes(320), Bytes(320)}, "G.711 A-law",
         "8000 Hz", "1", "8", "0.120 s"},
        {waveFormat(7, 1, 8000, 8000, 1, 8), 1, 8000, 1, {Bytes(320), Bytes(320), Bytes(320)}, "G.711 mu-law",
         "8000 Hz", "1", "8", "0.120 s"},
        {waveFormat(0xFF, 2, 44100, 16000, 1, 0, {0x12, 0x10}), 1024, 44100, 0, {Bytes(300), Bytes(300), Bytes(300)},
         "AAC", "44100 Hz", "2", "- (compressed)", "0.070 s"},
        {longerExtra, 1024, 44100, 0, {Bytes(300), Bytes(300), Bytes(300)}, "AAC", "44100 Hz", "2",
         "- (compressed)", "0.070 s"},
        {waveFormat(0x1234, 1, 8000, 1000, 1, 0), 1, 1000, 1, {Bytes(40), Bytes(40), Bytes(40)},
         "unknown (format 0x1234)", "8000 Hz", "1", "- (compressed)", "0.120 s"},
        {waveFormat(0x2000, 2, 48000, 24000, 1, 0), 1, 24000, 1, {Bytes(960), Bytes(960)}, "AC-3", "48000 Hz", "2",
         "- (compressed)", "0.080 s"},
        {Bytes{0x01}, 1, 8000, 1, {Bytes(80), Bytes(80)}, "unknown (format 0x0000)", "0 Hz", "0", "- (compressed)",
         "0.020 s"},
    };
    // Runs the table with the sound behind the video and in front of it, since neither stream may
    // be found by a fixed number.
    for (const bool soundFirst : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.format.size()) + " bytes" +
                         (soundFirst ? ", stream 0" : ""));
            const ToolResult result =
                runTool({writeFile("s.avi", aviWithSound({c.format, c.scale, c.rate, c.sampleSize, c.chunks,
                                                          soundFirst})),
                         "--info"});
            ASSERT_EQ(result.exitStatus, 0) << result.err;
            EXPECT_EQ(infoLine(result.out, "audio format"), c.name);
            EXPECT_EQ(infoLine(result.out, "audio sample rate"), c.sampleRate);
            EXPECT_EQ(infoLine(result.out, "audio channels"), c.channels);
            EXPECT_EQ(infoLine(result.out, "audio bits per sample"), c.bits);
            EXPECT_EQ(infoLine(result.out, "audio chunks"), std::to_string(c.chunks.size()));
            EXPECT_EQ(infoLine(result.out, "audio duration"), c.duration);
            EXPECT_EQ(infoLine(result.out, "frames"), "4");
            // Odd formats, the cut one and the one with too large a cbSize included, are reported
            // without a warning.
            EXPECT_TRUE(result.err.empty()) << result.err;
        }
    }
}

TEST_F(Sound, Mp3IsWrittenFrameForFrameAsStoredAndGapsAreReported) {
    // Tags of one and of two frames; a 200 ms jump in the timestamps.
    const Frames frames = {mp3Frame(kMpeg1Stereo, false, 1), mp3Frame(kMpeg1Stereo, true, 2),
                           mp3Frame(kMpeg1Stereo, false, 3), mp3Frame(kMpeg1Stereo, true, 4),
                           mp3Frame(kMpeg1Stereo, false, 5)};
    FlvOptions options;
    // The second tag starts at 26 ms and holds two frames of 26.1 ms, so its sound ends near 78
    // ms. The next tag is at 278 ms, which makes the gap of 0.200 s that the warning and --info
    // must name.
    options.audioTags = {{0, frames[0]}, {26, joined({frames[1], frames[2]})}, {278, frames[3]}, {304, frames[4]}};
    // Adds the FLV format byte to each tag after the list is built; it must not turn up in the
    // written file.
    for (FlvAudioTag &tag : options.audioTags)
        tag.data.insert(tag.data.begin(), 0x2F);
    const std::string flv = writeFile("mp3.flv", wrapFlv(someFrames(8), options));
    const ToolResult result = runTool({flv, "--audio", path("out.mp3")});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const Bytes written = readBytes(path("out.mp3"));
    size_t count = 0;
    EXPECT_TRUE(splitMp3(written, count));
    // The split shows that the output is a run of valid frames; the comparison below shows that
    // they are the stored ones, in order, with nothing put into the gap.
    EXPECT_EQ(count, frames.size());
    EXPECT_EQ(written, joined(frames));
    EXPECT_NE(result.err.find("warning: the sound's timestamps leave a gap of 0.200 s at 0.278 s; it is not filled"),
              std::string::npos)
        << result.err;
    const ToolResult info = runTool({flv, "--info"});
    EXPECT_EQ(infoLine(info.out, "audio gaps"), "1 (0.200 s in all)");

    // In AVI, frames that run across chunks come out whole: the chunks'
    // bytes one after the other.
    const Bytes stream = joined(frames);
    Frames chunks;
    // The five frames are 2087 bytes, so this gives six chunks of 300 and one of 287. None of the
    // inner chunk borders falls on the start of a frame, so passing chunks on one by one must
    // still join the frames correctly.
    for (size_t at = 0; at < stream.size(); at += 300)
        chunks.emplace_back(stream.begin() + long(at), stream.begin() + long(std::min(at + 300, stream.size())));
    const std::string avi =
        writeFile("mp3.avi", aviWithSound({waveFormat(0x55, 2, 44100, 16000, 1, 0), 1, 16000, 1, chunks}));
    const ToolResult soundOnly = runTool({avi, "--audio", path("avi.mp3")});
    ASSERT_EQ(soundOnly.exitStatus, 0) << soundOnly.err;
    EXPECT_EQ(readBytes(path("avi.mp3")), stream);
}

TEST_F(Sound, PcmComesOutAsWavWithExactlyItsSamples) {
    // 4001 single values, an odd number, so the stereo sound ends in half a pair. The expected
    // samples keep it: nothing is rounded off or filled up.
    const Frames tags = {pcm16(2000, -1000), pcm16(1000, 1000), pcm16(1001, 2000)};
    const Bytes samples = joined(tags);
    const std::string flv = writeFile("pcm.flv", flvWithSound({0x3F}, tags));
    // Together with the 2 bytes of the second tag this makes 9, an odd amount of data, which
    // brings in the padding byte that expectWavSizesRight checks.
    const Bytes pcm8 = {0, 1, 2, 128, 254, 255, 7};
    const std::string flv8 = writeFile("pcm8.flv", flvWithSound({0x34}, {pcm8, Bytes{9, 10}}));
    const std::string avi = writeFile(
        "pcm.avi", aviWithSound({waveFormat(1, 2, 44100, 176400, 4, 16), 1, 44100, 4, tags, true}));
    // 30 bytes are ten mono samples of 3 bytes, a block size that is not a power of two.
    const std::string avi24 =
        writeFile("pcm24.avi", aviWithSound({waveFormat(1, 1, 48000, 144000, 3, 24), 1, 48000, 3, {Bytes(30, 7)}}));
    const std::string platform = writeFile("platform.flv", flvWithSound({0x0F}, tags));
    const struct {
        std::string input;
        uint16_t channels, bits;
        uint32_t rate;
        Bytes samples;
        const char *warning; // "" for none
    } cases[] = {
        {flv, 2, 16, 44100, samples, ""},
        {flv8, 1, 8, 11025, joined({pcm8, Bytes{9, 10}}), ""},
        {avi, 2, 16, 44100, samples, ""},
        {avi24, 1, 24, 48000, Bytes(30, 7), ""},
        {platform, 2, 16, 44100, samples, "taken as little-endian"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        std::vector<std::string> arguments = {c.input, "--audio", path("out.wav"), "-q"};
        // The row that expects a warning runs without -q, which is the last argument. The other
        // rows keep it and must leave standard error empty.
        if (*c.warning != '\0')
            arguments.pop_back();
        const ToolResult result = runTool(arguments);
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        const Bytes bytes = readBytes(path("out.wav"));
        const Wav wav = parseWav(bytes);
        EXPECT_EQ(wav.format, 1);
        EXPECT_EQ(wav.channels, c.channels);
        EXPECT_EQ(wav.bits, c.bits);
        EXPECT_EQ(wav.rate, c.rate);
        EXPECT_EQ(wav.samples, c.samples);
        // Needs the file's whole length as well as the parsed header, because the padding byte is
        // not part of wav.samples.
        expectWavSizesRight(bytes, wav);
        if (*c.warning != '\0') {
            EXPECT_NE(result.err.find(c.warning), std::string::npos) << result.err;
        } else {
            EXPECT_TRUE(result.err.empty()) << result.err;
        }
    }
    // From a pipe, and to standard output: the sizes are not known, and say so.
    const ToolResult piped = runToolAs({"sh", "-c", "exec \"$0\" \"$@\" < '" + flv + "'"}, {"-", "--audio", "-"});
    ASSERT_EQ(piped.exitStatus, 0) << piped.err;
    const Bytes streamed(piped.out.begin(), piped.out.end());
    ASSERT_GE(streamed.size(), 44u);
    // The header goes out before the length of the sound is known, and a pipe cannot be rewound to
    // fill it in. Both size fields then hold the largest 32-bit value.
    EXPECT_EQ(little(streamed, 4, 4), 0xFFFFFFFFu);
    EXPECT_EQ(little(streamed, 40, 4), 0xFFFFFFFFu);
    // Compared directly with the bytes behind the header, since the claimed size is no guide here.
    EXPECT_EQ(Bytes(streamed.begin() + 44, streamed.end()), samples);
    // The ending .raw does not name a format, so --audio-format has to choose WAV.
    const ToolResult named = runTool({flv, "--audio", path("sound.raw"), "--audio-format", "wav"});
    ASSERT_EQ(named.exitStatus, 0) << named.err;
    EXPECT_EQ(parseWav(readBytes(path("sound.raw"))).samples, samples);
}

TEST_F(Sound, G711IsDecodedTo16BitSamples) {
    // Codes and the samples they stand for: each law's silence, its
    // smallest steps either side of zero, and its loudest codes.
    const struct {
        // The same law under its two names: the FLV format byte and the format tag of a WAVE
        // format in AVI. Both files carry the same codes and must give the same samples.
        uint8_t flvFormat;
        uint16_t formatTag;
        Bytes codes;
        std::vector<int16_t> samples;
    } laws[] = {
        {0x72, 6, {0xD5, 0x55, 0xD4, 0xAA, 0x2A}, {8, -8, 24, 32256, -32256}},
        {0x82, 7, {0xFF, 0x7F, 0xFE, 0x80, 0x00}, {0, 0, 8, 32124, -32124}},
    };
    for (const auto &law : laws) {
        Bytes expected;
        // The conversion to uint16_t keeps the two's complement bits, so -8 is stored as F8 FF, as
        // 16-bit WAV holds it.
        for (int16_t sample : law.samples)
            putLittle(expected, uint16_t(sample), 2);
        for (const bool avi : {false, true}) {
            SCOPED_TRACE(std::to_string(law.formatTag) + (avi ? " in AVI" : " in FLV"));
            const Bytes file =
                avi ? aviWithSound({waveFormat(law.formatTag, 1, 8000, 8000, 1, 8), 1, 8000, 1, {law.codes}})
                    : flvWithSound({law.flvFormat}, {law.codes});
            const ToolResult result = runTool({writeFile(avi ? "g.avi" : "g.flv", file), "--audio", path("g.wav")});
            ASSERT_EQ(result.exitStatus, 0) << result.err;
            const Wav wav = parseWav(readBytes(path("g.wav")));
            // 8-bit codes go in and 16-bit samples come out, so the WAV must describe the decoded
            // sound, not the stored one.
            EXPECT_EQ(wav.bits, 16);
            EXPECT_EQ(wav.rate, 8000u);
            EXPECT_EQ(wav.channels, 1);
            EXPECT_EQ(wav.samples, expected);
        }
    }
    // Every code, against the sign and steps of the law: the samples grow
    // with the code's magnitude bits and mirror around zero.
    for (int code = 0; code < 256; ++code) {
        // The top bit of a code is its sign in both laws, so flipping it must negate the sample.
        // Mu-law's two codes for zero, 0xFF and 0x7F, pass too, as -0 is 0.
        EXPECT_EQ(tavp6tool::decodeALaw(uint8_t(code)), -tavp6tool::decodeALaw(uint8_t(code ^ 0x80))) << code;
        EXPECT_EQ(tavp6tool::decodeMuLaw(uint8_t(code)), -tavp6tool::decodeMuLaw(uint8_t(code ^ 0x80))) << code;
        // Within each half of the mu-law codes the magnitude falls as the code rises. 0x7F and
        // 0xFF end their halves, where the next code would belong to the other half or wrap to 0.
        // A-law gets no such check, because alternate bits of its codes are inverted and
        // neighbouring codes are not in order of size.
        if ((code & 0x7F) != 0x7F) {
            EXPECT_GT(std::abs(tavp6tool::decodeMuLaw(uint8_t(code))),
                      std::abs(tavp6tool::decodeMuLaw(uint8_t(code + 1))))
                << code;
        }
    }
}

TEST_F(Sound, AacGetsAnAdtsHeaderFromItsConfiguration) {
    // Lengths of 4, 700 and 1 bytes: with the 7-byte header, the second needs more than the lowest
    // 8 bits of the ADTS length field.
    const Frames raw = {Bytes{0x21, 0x10, 0x04, 0x60}, Bytes(700, 0x5A), Bytes{0x01}};
    // The ADTS profile is the object type less one: 0x12 0x10 starts with the bits 00010, object
    // type 2, so profile 1, followed by 0100, frequency index 4, and 0010, two channels. For
    // HE-AAC the header must describe the LC core, so the expected index is 7, 22.05 kHz, and not
    // that of the extension.
    const struct {
        Bytes config;
        uint8_t profile, frequencyIndex, channels;
    } configs[] = {
        {{0x12, 0x10}, 1, 4, 2},             // LC, 44.1 kHz, stereo
        {{0x11, 0x88}, 1, 3, 1},             // LC, 48 kHz, mono
        {{0x2B, 0x92, 0x08, 0x00}, 1, 7, 2}, // HE-AAC (SBR) over an LC core at 22.05 kHz
        {{0x0A, 0x10}, 0, 4, 2},             // Main, 44.1 kHz, stereo
    };
    for (const auto &c : configs) {
        for (const bool avi : {false, true}) {
            SCOPED_TRACE(std::to_string(c.config[0]) + (avi ? " in AVI" : " in FLV"));
            Bytes file;
            if (avi) {
                // AVI carries the configuration in the extra bytes of the format and one raw frame
                // in each chunk; FLV, below, sends it in a tag of its own before the frames.
                file = aviWithSound({waveFormat(0xFF, c.channels, 44100, 16000, 1, 0, c.config), 1024, 44100, 0, raw});
            } else {
                FlvOptions options;
                options.audioTags.push_back({0, {0xAF, 0x00}});
                options.audioTags[0].data.insert(options.audioTags[0].data.end(), c.config.begin(), c.config.end());
                for (size_t i = 0; i < raw.size(); ++i) {
                    // 23 ms is about the length of 1024 samples at 44.1 kHz.
                    options.audioTags.push_back({uint32_t(23 * i), {0xAF, 0x01}});
                    options.audioTags.back().data.insert(options.audioTags.back().data.end(), raw[i].begin(),
                                                         raw[i].end());
                }
                file = wrapFlv(someFrames(3), options);
            }
            const ToolResult result = runTool({writeFile("aac.file", file), "--audio", path("out.aac")});
            ASSERT_EQ(result.exitStatus, 0) << result.err;
            const Bytes adts = readBytes(path("out.aac"));
            size_t at = 0;
            for (const Bytes &frame : raw) {
                // Fatal, because the header reads and the comparison of the frame below would run
                // past the end of a file that is too short.
                ASSERT_LE(at + 7 + frame.size(), adts.size());
                EXPECT_EQ(adts[at], 0xFF);
                EXPECT_EQ(adts[at + 1], 0xF1) << "MPEG-4, no CRC";
                EXPECT_EQ(adts[at + 2] >> 6, c.profile);
                EXPECT_EQ((adts[at + 2] >> 2) & 15, c.frequencyIndex);
                // The channel field straddles two bytes: its highest bit is the last bit of byte
                // 2, its lower two are the first bits of byte 3.
                EXPECT_EQ((adts[at + 2] & 1) << 2 | adts[at + 3] >> 6, c.channels);
                // 13 bits over three bytes, 2 + 8 + 3, header included. For the frame of 700 bytes
                // it is 707: byte 4 holds 88, the top bits of byte 5 hold 3, and 88 * 8 + 3 = 707.
                const size_t length = size_t(adts[at + 3] & 3) << 11 | size_t(adts[at + 4]) << 3 | adts[at + 5] >> 5;
                EXPECT_EQ(length, 7 + frame.size());
                EXPECT_EQ(adts[at + 5] & 0x1F, 0x1F);
                EXPECT_EQ(adts[at + 6], 0xFC) << "buffer fullness 0x7FF, one raw block";
                EXPECT_TRUE(std::equal(frame.begin(), frame.end(), adts.begin() + long(at + 7)));
                // Steps by the length in the header, as a player would, so a wrong length also
                // upsets the checks of the next frame.
                at += length;
            }
            // Nothing follows the last frame.
            EXPECT_EQ(at, adts.size());
        }
    }
}

TEST_F(Sound, Mp3BecomesWavWhereTheBuildDecodesIt) {
    Frames frames;
    // Frames 1, 4 and 7 are padded. The mark is 0 in all ten, so that no stray byte disturbs the
    // silence expected at the end.
    for (uint8_t i = 0; i < 10; ++i)
        frames.push_back(mp3Frame(kMpeg1Stereo, i % 3 == 1, 0));
    const std::string flv = writeFile("mp3.flv", flvWithSound({0x2F}, frames));
    const ToolResult result = runTool({flv, "--audio", path("out.wav")});
    // The outcome depends on the build. Without a decoder, the run must fail with advice and leave
    // no out.wav, and the rest of the test does not apply.
    if (!tavp6tool::soundCanDecodeMp3()) {
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_NE(result.err.find("built without an MP3 decoder (libmpg123)"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("write it to a .mp3 file instead"), std::string::npos) << result.err;
        EXPECT_EQ(filesLeft(), std::vector<std::string>{"mp3.flv"});
        return;
    }
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const Bytes bytes = readBytes(path("out.wav"));
    const Wav wav = parseWav(bytes);
    expectWavSizesRight(bytes, wav);
    EXPECT_EQ(wav.rate, 44100u);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.bits, 16);
    // Silent frames: 1152 samples each (the decoder may hold back at most
    // the last frame), all zero.
    const size_t samples = wav.samples.size() / 4;
    // A stereo pair of 16-bit samples is 4 bytes, so the count is between 9 * 1152 = 10368 and 10
    // * 1152 = 11520 pairs.
    EXPECT_GE(samples, 9u * 1152u);
    EXPECT_LE(samples, 10u * 1152u);
    EXPECT_TRUE(std::all_of(wav.samples.begin(), wav.samples.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(Sound, FormatsTheToolCannotWriteAreErrorsThatWriteNothing) {
    // A raw AAC frame with no configuration before it. It serves two rows: as WAV it fails for
    // want of a decoder, as ADTS for want of the configuration that its header is made from.
    const Bytes aac = flvWithSound({0xAF, 0x01}, {Bytes(20)});
    const struct {
        Bytes file;
        std::string output;
        std::string message;
    } cases[] = {
        {flvWithSound({0x1F}, {Bytes(100)}), "s.wav", "the sound is ADPCM, which tavp6dec cannot write"},
        {flvWithSound({0x52}, {Bytes(64)}), "s.wav", "the sound is Nellymoser 8 kHz, which tavp6dec cannot write"},
        {flvWithSound({0xB2}, {Bytes(40)}), "s.mp3", "the sound is Speex, which tavp6dec cannot write"},
        {aviWithSound({waveFormat(0x11, 1, 44100, 22311, 512, 4), 1017, 44100, 512, {Bytes(512)}}), "s.wav",
         "the sound is IMA ADPCM, which tavp6dec cannot write"},
        {flvWithSound({0x3F}, {pcm16(10, 0)}), "s.mp3", "the sound is PCM little-endian, not MP3: write it to a .wav"},
        {flvWithSound({0x2F}, {mp3Frame(kMpeg1Stereo, false, 0)}), "s.aac", "the sound is MP3, not AAC: write it to a .mp3"},
        {aac, "s.wav", "the sound is AAC, and tavp6dec has no AAC decoder to write it as WAV: write it to a .aac"},
        {aac, "s.aac", "an AAC frame comes before the AAC configuration"},
        {flvWithSound({0xAF, 0x00}, {Bytes{0x3A, 0x10}}), "s.aac",
         "the AAC sound cannot be written as ADTS: its object type 7 has no ADTS profile"},
        {flvWithSound({0xAF, 0x00}, {Bytes{0x12, 0x00}}), "s.aac",
         "the AAC sound cannot be written as ADTS: its channel configuration 0 has no ADTS form"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        // The name tells nothing of the container, so FLV and AVI rows can share it; the tool has
        // to go by the content.
        const std::string input = writeFile("in.file", c.file);
        // The pictures are not written either when the sound cannot be.
        const ToolResult result = runTool({input, "--audio", path(c.output), "-o", path("v.y4m")});
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // Just the input is left: neither the sound file nor v.y4m exists, though the pictures
        // were asked for too. It also means the next row starts without leftovers.
        EXPECT_EQ(filesLeft(), std::vector<std::string>{"in.file"});
    }
}

// Files whose first video tags are empty take the codec from the first
// tag that is not, alpha included.
TEST_F(Sound, EmptyFirstVideoTagsLeaveTheCodecToTheFirstFrame) {
    const Frames colour = conformanceFrames("i9102");
    const Frames alpha(colour.begin(), colour.begin() + 4);
    const Frames shortColour(colour.begin(), colour.begin() + 4);
    // Colour and alpha are both cut to four frames, so that each colour frame has its alpha
    // partner.
    FlvOptions options = flvOptions(0, alpha);
    options.emptyVideoTagsFirst = 2;
    // Two tags of one 16-bit stereo pair each, 50 ms apart. The expected samples are the 8 bytes
    // joined, with nothing put in for the time between them.
    options.audioTags = {{0, {0x3F, 1, 2, 3, 4}}, {50, {0x3F, 5, 6, 7, 8}}};
    const std::string input = writeFile("late.flv", wrapFlv(shortColour, options));
    const ToolResult info = runTool({input, "--info"});
    ASSERT_EQ(info.exitStatus, 0) << info.err;
    EXPECT_EQ(infoLine(info.out, "codec"), "VP6 with alpha (FLV codec 5)");
    // The two empty tags count as frames here, 2 + 4, for colour and alpha alike.
    EXPECT_EQ(infoLine(info.out, "frames"), "6");
    EXPECT_EQ(infoLine(info.out, "alpha frames"), "6");
    const ToolResult decoded = runTool({input, "--alpha", path("a.y4m"), "--audio", path("s.wav"), "-q"});
    ASSERT_EQ(decoded.exitStatus, 0) << decoded.err;
    // Decoding gives four pictures, not six: an empty tag has nothing to show.
    EXPECT_EQ(parseY4m(readBytes(path("a.y4m"))).frames.size(), 4u);
    EXPECT_EQ(parseWav(readBytes(path("s.wav"))).samples, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(Sound, AnAviOfUnknownSizesReadsWithoutAWarning) {
    const Frames frames = conformanceFrames("i9102");
    RawVideoOptions options = rawOptions("VP62");
    options.unknownSizes = true;
    // Two chunks of 80 samples, 10 ms each at 8 kHz, numbered through so that the WAV must equal
    // one run of 160.
    options.sound = {waveFormat(1, 1, 8000, 16000, 2, 16), 1, 8000, 2, {pcm16(80, 0), pcm16(80, 80)}};
    const ToolResult result =
        runTool({writeFile("piped.avi", wrapAvi(frames, options)), "--framemd5", "--audio", path("s.wav")});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // Unknown sizes are normal for a file written to a pipe. As long as the last chunk is whole,
    // the end of the file is taken as its proper end, without a warning.
    EXPECT_TRUE(result.err.empty()) << result.err;
    EXPECT_EQ(linesOf(result.out), expectedLines("i9102"));
    EXPECT_EQ(parseWav(readBytes(path("s.wav"))).samples, pcm16(160, 0));
    // Cut inside a chunk, it is cut short.
    Bytes cut = wrapAvi(frames, options);
    // The same file less its last 5 bytes: the sizes in the header are still unknown, so the
    // warning has to come from a chunk that does not get all of its bytes.
    cut.resize(cut.size() - 5);
    const ToolResult cutResult = runTool({writeFile("cut.avi", cut), "--md5"});
    EXPECT_NE(cutResult.err.find("the file is cut short"), std::string::npos) << cutResult.err;
}

} // namespace
} // namespace tavp6::tooltest
