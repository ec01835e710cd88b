// SPDX-License-Identifier: BSD-2-Clause
// tavp6enc --audio end to end: MP3 frames and PCM samples made in the test
// go into FLV and AVI, and the test's own walkers of the two containers
// (not the tools' readers) check that they come out byte for byte, in time
// order beside the video, with times from the sample counts, the headers and
// metadata that describe them, the offset, and the errors of bad sound
// files; then tavp6dec --audio gives the sound back as it went in (MP3 and
// PCM exactly, a WAV through MP3 within a stated SNR).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "run_tool.h"
#include "sound/sound_output.h"
#include "support/container_walk.h"
#include "support/sound_files.h"
#include "tool_fixture.h"

namespace tavp6::tooltest {
namespace {

namespace fs = std::filesystem;
using test::AviWalk;
using test::FlvTag;
using test::FlvWalk;
using test::Mp3FrameSpec;
using test::WavSpec;

// The encoder's path comes from a macro that the build defines as a string. Each run the tests
// start through encode() uses it, and so does the pipe test, which hands it to startProgram
// directly.
const std::string kEncoder = TAVP6ENC_PATH;

// A small y4m clip of `frames` pictures at `rate` ("25:1").
Bytes makeClip(int frames, const std::string &rate = "25:1", int width = 32, int height = 16) {
    // The header carries the rate as written in `rate`, so "30000:1001" goes in without being
    // parsed. The chroma size below is width * height / 2, which is two quarter planes when width
    // and height are both even; the default 32x16 gives 512 luma and 256 chroma bytes a frame.
    const std::string header = "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) + " F" + rate +
                               " Ip A1:1 C420jpeg\n";
    Bytes bytes(header.begin(), header.end());
    for (int t = 0; t < frames; ++t) {
        for (const char c : std::string("FRAME\n")) bytes.push_back(uint8_t(c));
        // Luma is a ramp across the row that grows by 3 with each frame, so successive pictures
        // differ. The sum may pass 255: at t = 49 the last column is 31 * 5 + 147 = 302, which the
        // cast wraps to 46.
        for (int i = 0; i < width * height; ++i) bytes.push_back(uint8_t((i % width) * 5 + t * 3));
        bytes.insert(bytes.end(), size_t(width * height / 2), 128);
    }
    return bytes;
}

// Glues the parts in order, for comparing sound whose division into tags or chunks is the muxer's
// own choice. It hides where the parts begin and end, so tests that need one MP3 frame per tag
// compare the lists of parts themselves.
Bytes joined(const std::vector<Bytes> &parts) {
    Bytes all;
    for (const Bytes &part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Milliseconds of a sample position, rounded as FLV stores times.
int64_t millisecondsOf(int64_t samples, uint32_t rate) {
    // The whole position is rounded once, not a sum of rounded lengths. Adding half the rate
    // before the division rounds to the nearest: sample 4608 at 44100 Hz is (4608000 + 22050) /
    // 44100 = 104, for 104.49 ms. The division truncates toward zero, so positions must not be
    // negative.
    return (samples * 1000 + rate / 2) / rate;
}

// The FLV's tags by type, with the checks every FLV with sound passes: the
// header says audio and video, tags are in time order, and no audio tag
// comes more than 100 ms before the video tag that follows it.
struct FlvSound {
    // The lists point at elements of `walk.tags`, so they hold only while that walk lives and its
    // tags are not added to or removed. A copied FlvSound would still point into the tags of the
    // one it was copied from.
    FlvWalk walk;
    std::vector<const FlvTag *> audio, video, script;
};

// The checks here are EXPECTs, so a broken file is still sorted as far as it was read and the
// caller goes on. Callers therefore ASSERT the tag counts or test for emptiness before they index
// a list.
FlvSound walkFlvWithSound(const Bytes &file) {
    FlvSound flv;
    flv.walk = test::walkFlv(file);
    EXPECT_EQ(flv.walk.error, "");
    // In the FLV header bit 2 (4) says audio and bit 0 (1) says video, so 5 means both and no
    // other bit.
    EXPECT_EQ(flv.walk.flags, 5);
    int64_t last = 0;
    const FlvTag *pendingAudio = nullptr;
    for (const FlvTag &tag : flv.walk.tags) {
        (tag.type == 8 ? flv.audio : tag.type == 9 ? flv.video : flv.script).push_back(&tag);
        EXPECT_GE(tag.milliseconds, last) << "a tag goes back in time at " << tag.position;
        // `last` keeps the highest time seen. After a tag that goes back, later tags are still
        // measured against that high mark, so a run of late tags is reported tag by tag and not
        // only at its first.
        last = std::max(last, tag.milliseconds);
        // The first audio tag after a video tag stands for its whole run; later ones in the run
        // leave it in place. The next video tag checks it and clears it. Sound after the last
        // video tag is never checked this way, so a track longer than the picture passes.
        if (tag.type == 8 && pendingAudio == nullptr)
            pendingAudio = &tag;
        if (tag.type == 9 && pendingAudio != nullptr) {
            EXPECT_LE(pendingAudio->milliseconds, tag.milliseconds + 100) << "audio far ahead at "
                                                                           << pendingAudio->position;
            pendingAudio = nullptr;
        }
    }
    return flv;
}

// The payloads of the audio tags after their sound byte, and that byte.
std::vector<Bytes> audioPayloads(const FlvSound &flv, int expectedSoundByte) {
    std::vector<Bytes> payloads;
    for (const FlvTag *tag : flv.audio) {
        EXPECT_FALSE(tag->data.empty());
        // An EXPECT does not stop the function, so an empty tag has to be passed over before its
        // first byte is read. It then leaves no payload, and the list comes out shorter than
        // `flv.audio`; with no empty tag the two have the same indexes.
        if (tag->data.empty())
            continue;
        EXPECT_EQ(tag->data[0], expectedSoundByte) << "at " << tag->position;
        payloads.emplace_back(tag->data.begin() + 1, tag->data.end());
    }
    return payloads;
}

// The AVI's chunks by stream, with the checks every AVI with sound passes:
// two streams, an idx1 entry for each chunk in order, and chunks in time
// order (a sound chunk never after a video chunk that starts later).
struct AviSound {
    // The chunk lists are copies, unlike the pointers of FlvSound, so they can be taken from a
    // temporary result and used after the walk is gone.
    AviWalk walk;
    std::vector<Bytes> audio, video;
};

// The AVI chunks carry no times, so both tracks are timed by counting: pictures seen so far over
// `framesPerSecond`, and sound units added up in `nextSound`. The caller must pass the clip's own
// rate, or the order checks measure the wrong times.
AviSound walkAviWithSound(const Bytes &file, double framesPerSecond) {
    AviSound avi;
    avi.walk = test::walkAvi(file);
    EXPECT_EQ(avi.walk.error, "");
    EXPECT_EQ(avi.walk.mainStreams, 2u);
    EXPECT_EQ(avi.walk.streams.size(), 2u);
    // A RIFF size leaves out the four-byte id and the size field itself, hence the 8. This catches
    // a header that was not brought up to date after the last chunk or the index was written.
    EXPECT_EQ(avi.walk.riffSize, file.size() - 8);
    // `streams[1]` is read from here on, so another count ends the walk with both chunk lists
    // empty. Callers that read the stream header themselves repeat the count as an ASSERT, since
    // this return does not stop them.
    if (avi.walk.streams.size() != 2)
        return avi;
    const test::AviStreamHeader &sound = avi.walk.streams[1];
    EXPECT_EQ(sound.type, "auds");
    EXPECT_EQ(avi.walk.index.size(), avi.walk.chunks.size());
    // The time of the next sound chunk: the stream's start, then each
    // chunk's samples (an MP3 chunk is one block of `scale` samples).
    double nextSound = double(sound.start) * sound.scale / sound.rate;
    // Times are compared as whole milliseconds, so that the floating-point error gathered over
    // many additions to `nextSound` cannot tip a comparison that is equal in truth.
    const auto milliseconds = [](double seconds) { return std::lround(seconds * 1000); };
    for (size_t i = 0; i < avi.walk.chunks.size(); ++i) {
        const test::AviChunk &chunk = avi.walk.chunks[i];
        // A chunk id is the stream's number in two digits and a two-letter kind: sound is stream
        // 1, "01wb", and the picture stream 0, "00dc".
        const bool audio = chunk.id == "01wb";
        EXPECT_TRUE(audio || chunk.id == "00dc") << chunk.id;
        if (i < avi.walk.index.size()) {
            const test::AviIndexEntry &entry = avi.walk.index[i];
            EXPECT_EQ(entry.id, chunk.id) << "index entry " << i;
            EXPECT_EQ(entry.offset, chunk.offset) << "index entry " << i;
            EXPECT_EQ(entry.size, chunk.data.size()) << "index entry " << i;
            // 0x10 is the index's key frame flag. Sound chunks always carry it; a video chunk does
            // when it has data and the top bit of its first byte is clear. The `||` binds before
            // the `?`, so the condition is the whole expression to its left.
            EXPECT_EQ(entry.flags, audio || (!chunk.data.empty() && (chunk.data[0] & 0x80) == 0) ? 0x10u : 0u);
        }
        // Looks from chunk i to the end of the file. The order checks apply only while a chunk of
        // the other kind is still to come, so either track may run on alone after the other has
        // ended. The search is repeated for each chunk, which suits clips of a second or so.
        const auto follows = [&](const char *id) {
            return std::any_of(avi.walk.chunks.begin() + ptrdiff_t(i), avi.walk.chunks.end(),
                               [id](const test::AviChunk &c) { return c.id == id; });
        };
        // The pictures already seen give the time of the next one. For a sound chunk that is the
        // picture still to come, for a video chunk its own start: after 3 pictures at 25 frames/s
        // it is 0.12 s.
        const double videoSeconds = double(avi.video.size()) / framesPerSecond;
        if (audio) {
            // Not more than 100 ms before the video chunk that follows.
            if (follows("00dc")) {
                EXPECT_LE(milliseconds(nextSound), milliseconds(videoSeconds) + 100)
                    << "sound chunk " << avi.audio.size() << " far ahead";
            }
            // With a sample size of 0 the chunk counts as one unit, such as 1152 / 44100 = 0.0261
            // s. Otherwise its bytes are counted: 17640 bytes of 16-bit stereo at 44100 Hz are
            // 4410 units of scale 4 at rate 176400, which is 0.1 s.
            nextSound += sound.sampleSize == 0 ? double(sound.scale) / sound.rate
                                               : double(chunk.data.size()) / sound.sampleSize * sound.scale /
                                                     sound.rate;
            avi.audio.push_back(chunk.data);
        } else {
            // The sound due before this frame came before it (within the
            // rounding of an MP3 stream's start to whole frames).
            if (follows("01wb")) {
                // An MP3 start of 500 ms is stored as 19 frames, which is 496 ms, so the counted
                // sound can lag a little behind the time it was muxed by. The 30 ms take up that
                // difference.
                EXPECT_GE(milliseconds(nextSound) + 30, milliseconds(videoSeconds))
                    << "video chunk " << avi.video.size() << " before the sound of its time";
            }
            avi.video.push_back(chunk.data);
        }
    }
    return avi;
}

class Tavp6encSound : public ToolTest {
protected:
    // Runs the encoder with just these arguments; a test that wants it quiet passes -q itself, and
    // one that reads the summary or a warning must leave it out. In these tests status 0 is
    // success, 1 a sound file or track that is refused, and 2 a wrong command line. runTool runs
    // the decoder instead.
    ToolResult encode(std::vector<std::string> arguments) { return runProgram(kEncoder, arguments); }
};

// ---- MP3 copied

struct Mp3Case {
    // One MP3 format and the way FLV should label it. `formatNumber` is the upper half of
    // `soundByte`, kept apart because the metadata repeats it as audiocodecid.
    const char *name;
    Mp3FrameSpec spec;
    int soundByte; // FLV: format, rate field, 16 bits, stereo
    int formatNumber;
};

// The sound byte is format << 4 | rate << 2 | 16-bit << 1 | stereo, so 0x2f is 2, 3, 1, 1. The
// rate field has only four values, so 48 and 32 kHz go under the one for 44 kHz and 16 kHz under
// the one for 22 kHz. The true rate is checked through audiosamplerate. 8 kHz has a format number
// of its own, 14.
const Mp3Case kMp3Cases[] = {
    {"MPEG-1 44.1 kHz stereo", {1, 44100, 128, false}, 0x2f, 2},
    {"MPEG-1 48 kHz mono", {1, 48000, 64, true}, 0x2e, 2},
    {"MPEG-1 32 kHz stereo", {1, 32000, 96, false}, 0x2f, 2},
    {"MPEG-2 22.05 kHz stereo", {2, 22050, 32, false}, 0x2b, 2},
    {"MPEG-2 16 kHz mono", {2, 16000, 24, true}, 0x2a, 2},
    {"MPEG-2.5 11.025 kHz stereo", {25, 11025, 16, false}, 0x27, 2},
    {"MPEG-2.5 8 kHz mono: format 14", {25, 8000, 8, true}, 0xe6, 14},
};

TEST_F(Tavp6encSound, Mp3FramesAreCopiedIntoFlvByteForByteAndOnTime) {
    const std::string clip = writeFile("clip.y4m", makeClip(25)); // one second
    for (const Mp3Case &c : kMp3Cases) {
        SCOPED_TRACE(c.name);
        // Two seconds of sound: longer than the picture, and kept whole.
        const uint32_t frameSamples = test::mp3FrameSamples(c.spec);
        // The division rounds down and the 1 takes the count past two seconds: 88200 / 1152 gives
        // 76, so 77 frames, 2.011 s. The clip lasts one second, which makes the sound the track
        // that sets the duration.
        const size_t count = size_t(2 * c.spec.sampleRate / frameSamples + 1);
        const std::vector<Bytes> frames = test::mp3Frames(c.spec, count);
        // The file gets an ID3v2 tag in front and an ID3v1 tag at the end. The payloads are
        // compared with the bare frames, so a tag copied into the FLV would fail the test.
        const std::string sound = writeFile("sound.mp3", test::mp3File(frames, 300, true));
        const ToolResult result =
            encode({"-q", "--keyint", "10", "--audio", sound, "-o", path("out.flv"), clip});
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        const FlvSound flv = walkFlvWithSound(readBytes(path("out.flv")));
        // Comparing inside EXPECT_TRUE keeps a failure to one line; EXPECT_EQ would print the
        // bytes of both lists. It also proves one frame per tag, since the lists must agree part
        // by part.
        EXPECT_TRUE(audioPayloads(flv, c.soundByte) == frames);
        ASSERT_EQ(flv.audio.size(), count);
        for (size_t k = 0; k < count; ++k)
            EXPECT_EQ(flv.audio[k]->milliseconds, millisecondsOf(int64_t(k * frameSamples), c.spec.sampleRate))
                << "frame " << k;
        ASSERT_EQ(flv.video.size(), 25u);

        // onMetaData: the sound's fields, the longer track's duration, and a
        // keyframe index that points at video tags between the audio ones.
        ASSERT_FALSE(flv.script.empty());
        // The list of values under a name is compared with a list of one, so a field that is
        // missing or written twice fails as well as a wrong one.
        const test::ScriptValues meta = test::readScriptData(flv.script.front()->data);
        EXPECT_EQ(meta.error, "");
        const double soundSeconds = double(count * frameSamples) / c.spec.sampleRate;
        EXPECT_EQ(meta.of("duration"), std::vector<double>{soundSeconds});
        EXPECT_EQ(meta.of("audiocodecid"), std::vector<double>{double(c.formatNumber)});
        EXPECT_EQ(meta.of("audiosamplerate"), std::vector<double>{double(c.spec.sampleRate)});
        EXPECT_EQ(meta.of("audiosamplesize"), std::vector<double>{16});
        EXPECT_EQ(meta.of("stereo"), std::vector<double>{c.spec.mono ? 0.0 : 1.0});
        ASSERT_EQ(meta.of("audiodatarate").size(), 1u);
        // Frames are whole bytes, so the measured rate strays from the nominal one. At 128 kbit/s
        // and 44100 Hz a frame should take 417.96 bytes and is 417 or 418 long, well within the 1
        // percent allowed.
        EXPECT_NEAR(meta.of("audiodatarate")[0], double(c.spec.kbps), c.spec.kbps * 0.01);
        const std::vector<double> positions = meta.of("keyframes.filepositions");
        const std::vector<double> times = meta.of("keyframes.times");
        // With a key frame at least every 10 pictures, 25 pictures have them at 0, 10 and 20. The
        // loop below ties each index entry to the video tag at that file position, so positions
        // that left out the audio tags in between would find no tag.
        ASSERT_EQ(positions.size(), 3u);
        ASSERT_EQ(times.size(), 3u);
        for (size_t k = 0; k < positions.size(); ++k) {
            const auto tag = std::find_if(flv.video.begin(), flv.video.end(),
                                          [&](const FlvTag *t) { return double(t->position) == positions[k]; });
            ASSERT_TRUE(tag != flv.video.end()) << "keyframe " << k << " at " << positions[k];
            // The upper half of a video tag's first byte is the frame type, and 1 is a key frame.
            EXPECT_EQ((*tag)->data[0] >> 4, 1);
            EXPECT_EQ(times[k], double((*tag)->milliseconds) / 1000);
            EXPECT_EQ(tag - flv.video.begin(), ptrdiff_t(10 * k));
        }
    }
}

TEST_F(Tavp6encSound, Mp3FramesAreCopiedIntoAviAsAChunkEach) {
    const std::string clip = writeFile("clip.y4m", makeClip(25));
    for (const Mp3Case &c : kMp3Cases) {
        SCOPED_TRACE(c.name);
        const uint32_t frameSamples = test::mp3FrameSamples(c.spec);
        // Rounded down, so that the sound ends before the picture: 44100 / 1152 gives 38 frames,
        // 0.993 s. The FLV test covers the opposite case.
        const size_t count = size_t(c.spec.sampleRate / frameSamples); // a little under a second
        const std::vector<Bytes> frames = test::mp3Frames(c.spec, count, 9);
        const std::string sound = writeFile("sound.mp3", test::mp3File(frames, 0, true));
        const ToolResult result = encode({"-q", "--audio", sound, "-o", path("out.avi"), clip});
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        const AviSound avi = walkAviWithSound(readBytes(path("out.avi")), 25);
        EXPECT_TRUE(avi.audio == frames);
        EXPECT_EQ(avi.video.size(), 25u);
        ASSERT_EQ(avi.walk.streams.size(), 2u);
        const test::AviStreamHeader &stream = avi.walk.streams[1];
        // For MP3 the stream's unit is the frame: it lasts scale / rate seconds, the sample size
        // of 0 says chunks may differ in size, and the length counts chunks. A player works out
        // the time of frame k as k * 1152 / 44100 without any stored times.
        EXPECT_EQ(stream.scale, frameSamples);
        EXPECT_EQ(stream.rate, c.spec.sampleRate);
        EXPECT_EQ(stream.sampleSize, 0u);
        EXPECT_EQ(stream.start, 0u);
        EXPECT_EQ(stream.length, count);
        const size_t largest = std::max_element(frames.begin(), frames.end(), [](const Bytes &a, const Bytes &b) {
                                   return a.size() < b.size();
                               })->size();
        // The buffer size must hold the largest chunk, and since padding makes some frames a byte
        // longer than others, it is taken over all frames and not from the first.
        EXPECT_EQ(stream.bufferSize, largest);
        // MPEGLAYER3WAVEFORMAT: WAVEFORMATEX and 12 bytes of its own.
        const Bytes &format = stream.format;
        ASSERT_EQ(format.size(), 30u);
        // Reads a little-endian number from its highest byte down, so each step shifts the earlier
        // bytes up. It takes up to four bytes and does not check the range; the size asserted
        // above covers the offsets used below.
        auto field = [&format](size_t at, int bytes) {
            uint32_t value = 0;
            for (int i = bytes - 1; i >= 0; --i) value = value << 8 | format[at + size_t(i)];
            return value;
        };
        // The offsets follow WAVEFORMATEX: 0 format tag, 2 channels, 4 sample rate, 8 bytes per
        // second, 12 block size, 16 the size of the extension. 0x55 is the tag of MP3. At 128
        // kbit/s the bytes per second must be 16000, give or take 160.
        EXPECT_EQ(field(0, 2), 0x55u);
        EXPECT_EQ(field(2, 2), c.spec.mono ? 1u : 2u);
        EXPECT_EQ(field(4, 4), c.spec.sampleRate);
        EXPECT_NEAR(double(field(8, 4)), c.spec.kbps * 1000 / 8.0, c.spec.kbps * 1000 / 8.0 * 0.01);
        EXPECT_EQ(field(12, 2), frameSamples); // a block: one frame's samples
        EXPECT_EQ(field(16, 2), 12u);
        EXPECT_EQ(field(18, 2), 1u); // MPEGLAYER3_ID_MPEG
        // The decoder reads the video of it without a word.
        const ToolResult info = runTool({"--info", path("out.avi")});
        EXPECT_EQ(info.exitStatus, 0) << info.err;
        EXPECT_EQ(info.err, "");
        EXPECT_NE(info.out.find("frames: 25"), std::string::npos) << info.out;
    }
}

// ---- PCM stored

struct PcmCase {
    // One PCM format and the container to put it in. The ending of `output` chooses the container
    // in the encoder and the branch of checks in the test, where a name other than out.flv is
    // taken for AVI.
    const char *name;
    const char *output;
    WavSpec spec;
    int soundByte; // FLV only
};

TEST_F(Tavp6encSound, PcmSamplesAreStoredExactly) {
    const std::string clip = writeFile("clip.y4m", makeClip(12, "24:1"));
    // For PCM the lower half of the sound byte must describe the samples truly, as no header
    // inside the sound repeats it. 0x34 is format 3, rate 1 (11 kHz), 8 bits, mono; 0x32 is rate 0
    // (5.5 kHz), 16 bits, mono; 0x39 is rate 2 (22 kHz), 8 bits, stereo.
    const PcmCase cases[] = {
        {"16-bit stereo 44.1 kHz in FLV", "out.flv", {44100, 2, 16}, 0x3f},
        {"8-bit mono 11.025 kHz in FLV", "out.flv", {11025, 1, 8}, 0x34},
        {"16-bit mono 5512 Hz in FLV", "out.flv", {5512, 1, 16}, 0x32},
        {"8-bit stereo 22.05 kHz in FLV, WAVE_FORMAT_EXTENSIBLE", "out.flv", {22050, 2, 8, 0xfffe}, 0x39},
        {"16-bit stereo 48 kHz in AVI", "out.avi", {48000, 2, 16}, 0},
        {"8-bit mono 8 kHz in AVI", "out.avi", {8000, 1, 8}, 0},
    };
    for (const PcmCase &c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t block = uint32_t(c.spec.channels) * c.spec.bits / 8;
        // At 44100 Hz this is 33075 + 7 = 33082 sample frames. The clip lasts 12 / 24 = 0.5 s, so
        // the duration in the metadata must come from the sound.
        const size_t frames = c.spec.sampleRate * 3 / 4 + 7; // about 0.75 s
        const Bytes samples = test::toneSamples(c.spec.sampleRate, c.spec.channels, c.spec.bits, frames);
        const std::string sound = writeFile("sound.wav", test::wavFile(c.spec, samples));
        const ToolResult result = encode({"-q", "--audio", sound, "-o", path(c.output), clip});
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        const Bytes file = readBytes(path(c.output));
        if (std::string(c.output) == "out.flv") {
            const FlvSound flv = walkFlvWithSound(file);
            const std::vector<Bytes> payloads = audioPayloads(flv, c.soundByte);
            // How the samples are split among tags is left to the muxer, so only their joined
            // bytes are compared. The loop below then checks that the split chosen and the tag
            // times agree.
            EXPECT_TRUE(joined(payloads) == samples);
            int64_t before = 0;
            for (size_t k = 0; k < flv.audio.size(); ++k) {
                EXPECT_EQ(flv.audio[k]->milliseconds, millisecondsOf(before, c.spec.sampleRate)) << "tag " << k;
                // A tag must hold whole sample frames, 4 bytes each in 16-bit stereo. Otherwise
                // channels would swap in the next tag, and the division that advances `before`
                // would lose the rest.
                EXPECT_EQ(payloads[k].size() % block, 0u);
                before += int64_t(payloads[k].size() / block);
            }
            const test::ScriptValues meta = test::readScriptData(flv.script.front()->data);
            EXPECT_EQ(meta.of("audiocodecid"), std::vector<double>{3});
            EXPECT_EQ(meta.of("audiosamplesize"), std::vector<double>{double(c.spec.bits)});
            EXPECT_EQ(meta.of("audiodatarate"),
                      std::vector<double>{double(c.spec.sampleRate) * block * 8 / 1000.0});
            EXPECT_EQ(meta.of("duration"), std::vector<double>{double(frames) / c.spec.sampleRate});
        } else {
            const AviSound avi = walkAviWithSound(file, 24);
            EXPECT_TRUE(joined(avi.audio) == samples);
            ASSERT_EQ(avi.walk.streams.size(), 2u);
            const test::AviStreamHeader &stream = avi.walk.streams[1];
            // PCM is counted in sample frames: scale 4 over rate 176400 is 1 / 44100 s for 16-bit
            // stereo. The length is therefore in sample frames, not in bytes or chunks, and a
            // sample size above 0 lets a reader find a time from a byte count.
            EXPECT_EQ(stream.scale, block);
            EXPECT_EQ(stream.rate, c.spec.sampleRate * block);
            EXPECT_EQ(stream.sampleSize, block);
            EXPECT_EQ(stream.length, frames);
            // WAVEFORMATEX of PCM.
            const Bytes expected = [&] {
                Bytes format;
                // Writes a number in little-endian order. Two bytes of the value 44100 (0xac44)
                // come out as 44 ac.
                auto put = [&format](uint64_t value, int bytes) {
                    for (int i = 0; i < bytes; ++i) format.push_back(uint8_t(value >> (8 * i)));
                };
                put(1, 2);
                put(c.spec.channels, 2);
                put(c.spec.sampleRate, 4);
                put(uint64_t(c.spec.sampleRate) * block, 4);
                put(block, 2);
                put(c.spec.bits, 2);
                // The size of the extension, which PCM does not have. It is stored all the same,
                // which makes the header 18 bytes, and the comparison below fails if it is left
                // out.
                put(0, 2);
                return format;
            }();
            EXPECT_TRUE(stream.format == expected);
        }
    }
}

// ---- times

TEST_F(Tavp6encSound, AnHourOfSoundDoesNotDrift) {
    // 11.025 kHz MPEG-2.5 frames last 52.24 ms: times rounded per tag would
    // be 16.9 s off after an hour.
    const Mp3FrameSpec spec{25, 11025, 8, true};
    // 3600 * 11025 / 576 is 68906.25, cut to 68906, and the 1 added makes the last frame start
    // just before the hour and end after it.
    const size_t count = size_t(3600.0 * 11025 / 576) + 1;
    const std::string sound = writeFile("hour.mp3", test::mp3File(test::mp3Frames(spec, count)));
    const std::string clip = writeFile("clip.y4m", makeClip(10, "30000:1001"));
    for (const char *output : {"out.flv", "out.avi"}) {
        SCOPED_TRACE(output);
        const ToolResult result = encode({"-q", "--audio", sound, "-o", path(output), clip});
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        const Bytes file = readBytes(path(output));
        if (std::string(output) == "out.flv") {
            // The plain walkers are enough here, as only the last tag and the stream header
            // matter. walkAviWithSound looks through the remaining chunks for each chunk, which
            // would take billions of comparisons with 68907 frames.
            const FlvWalk walk = test::walkFlv(file);
            ASSERT_EQ(walk.error, "");
            const auto last = std::find_if(walk.tags.rbegin(), walk.tags.rend(), [](const FlvTag &t) {
                return t.type == 8;
            });
            ASSERT_TRUE(last != walk.tags.rend());
            // 68906 frames of 576 samples before it: 3599.9869 s.
            EXPECT_EQ(count, 68907u);
            EXPECT_EQ(last->milliseconds, 3599987);
        } else {
            const AviWalk walk = test::walkAvi(file);
            ASSERT_EQ(walk.error, "");
            ASSERT_EQ(walk.streams.size(), 2u);
            // An AVI time is length * scale / rate, so the three values being exact is what rules
            // out drift: 68907 * 576 / 11025 is 3600.04 s.
            EXPECT_EQ(walk.streams[1].length, count);
            EXPECT_EQ(walk.streams[1].scale, 576u);
            EXPECT_EQ(walk.streams[1].rate, 11025u);
        }
    }
}

TEST_F(Tavp6encSound, TheOffsetShiftsTheSound) {
    const std::string clip = writeFile("clip.y4m", makeClip(25));
    const Mp3FrameSpec spec{1, 44100, 128, false};
    const std::vector<Bytes> frames = test::mp3Frames(spec, 40);
    const std::string mp3 = writeFile("sound.mp3", test::mp3File(frames));
    const WavSpec wavSpec{44100, 2, 16};
    const Bytes samples = test::toneSamples(44100, 2, 16, 30000);
    const std::string wav = writeFile("sound.wav", test::wavFile(wavSpec, samples));
    // The two containers place a shifted sound differently. FLV gives its first tag a time in
    // milliseconds; AVI has a start in stream units, so 500 ms of MP3 is 22050 / 1152 = 19.1,
    // stored as 19 frames. PCM can be cut at the exact sample, so after a negative offset it
    // starts at 0, while MP3 loses whole frames.
    const struct {
        const char *name;
        std::string sound;
        const char *offset;
        int64_t firstMilliseconds; // FLV
        size_t droppedFrames;      // MP3
        size_t droppedSamples;     // PCM
        uint32_t aviStart;         // in the stream's units: MP3 frames, PCM samples
        const char *summary;
    } cases[] = {
        {"MP3 later", mp3, "500", 500, 0, 0, 19, "(from 0.500 s)"},
        // 4410 samples: four frames go, the fifth starts 198 samples in.
        {"MP3 earlier", mp3, "-100", 4, 4, 0, 0, "(0.104 s dropped from the start)"},
        {"PCM later", wav, "250", 250, 0, 0, 11025, "(from 0.250 s)"},
        {"PCM earlier", wav, "-100", 0, 0, 4410, 0, "(0.100 s dropped from the start)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *output : {"out.flv", "out.avi"}) {
            // Run without -q, because the shift is also checked in the summary on standard error.
            const ToolResult result = encode({"--audio", c.sound, "--audio-offset", c.offset, "-o", path(output), clip});
            ASSERT_EQ(result.exitStatus, 0) << result.err;
            EXPECT_NE(result.err.find(c.summary), std::string::npos) << result.err;
            const bool pcm = c.sound == wav;
            const Bytes file = readBytes(path(output));
            std::vector<Bytes> stored;
            if (std::string(output) == "out.flv") {
                const FlvSound flv = walkFlvWithSound(file);
                ASSERT_FALSE(flv.audio.empty());
                EXPECT_EQ(flv.audio.front()->milliseconds, c.firstMilliseconds);
                stored = audioPayloads(flv, pcm ? 0x3f : 0x2f);
            } else {
                const AviSound avi = walkAviWithSound(file, 25);
                ASSERT_EQ(avi.walk.streams.size(), 2u);
                EXPECT_EQ(avi.walk.streams[1].start, c.aviStart);
                stored = avi.audio;
            }
            if (pcm) {
                // A sample frame is 4 bytes here, so 4410 dropped ones are 17640 bytes. Comparing
                // with the whole rest also shows that nothing is lost at the end to make up for
                // the shift.
                EXPECT_TRUE(joined(stored) == Bytes(samples.begin() + ptrdiff_t(c.droppedSamples * 4), samples.end()));
            } else {
                EXPECT_TRUE(stored == std::vector<Bytes>(frames.begin() + ptrdiff_t(c.droppedFrames), frames.end()));
            }
        }
    }
}

// The frames --skip passes over take their sound with them: 5 frames at
// 25 frames/s, 0.2 s of it (less a positive offset).
TEST_F(Tavp6encSound, SkippedFramesTakeTheirSoundWithThem) {
    const std::string clip = writeFile("clip.y4m", makeClip(25));
    const Bytes samples = test::toneSamples(44100, 2, 16, 30000);
    const std::string wav = writeFile("sound.wav", test::wavFile({44100, 2, 16}, samples));
    ToolResult result = encode({"--skip", "5", "--audio", wav, "-o", path("out.avi"), clip});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(result.err.find("(0.200 s dropped from the start)"), std::string::npos) << result.err;
    // 0.2 s at 44100 Hz are 8820 sample frames of 4 bytes each. They go from the front of the
    // sound, so that what was heard at picture 5 is now heard at picture 0.
    EXPECT_TRUE(joined(walkAviWithSound(readBytes(path("out.avi")), 25).audio) ==
                Bytes(samples.begin() + 8820 * 4, samples.end()));
    // The offset and the skip add up before anything is cut: 300 - 200 = 100 ms. As the sum is
    // positive, the sound starts later and no sample is dropped.
    result = encode({"--skip", "5", "--audio", wav, "--audio-offset", "300", "-o", path("out.flv"), clip});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(result.err.find("(from 0.100 s)"), std::string::npos) << result.err;
}

TEST_F(Tavp6encSound, TheSummarySaysHowLongEachTrackIs) {
    const std::string clip = writeFile("clip.y4m", makeClip(50)); // two seconds
    const Mp3FrameSpec spec{2, 22050, 32, true};
    const std::string mp3 = writeFile("sound.mp3", test::mp3File(test::mp3Frames(spec, 20))); // 0.522 s
    const ToolResult shorter = encode({"--audio", mp3, "-o", path("out.flv"), clip});
    ASSERT_EQ(shorter.exitStatus, 0) << shorter.err;
    // The whole line is compared up to its newline, so a change in the wording or the number of
    // decimals fails here. The sound lasts 20 * 576 / 22050 = 0.522 s, shorter than the picture;
    // the WAV below is longer, and neither is cut to fit the other.
    EXPECT_NE(shorter.err.find("tavp6enc: sound: MP3 (20 frames copied), 22050 Hz mono, 0.522 s; video 2.000 s\n"),
              std::string::npos)
        << shorter.err;
    const std::string wav =
        writeFile("sound.wav", test::wavFile({11025, 2, 8}, test::toneSamples(11025, 2, 8, 11025 * 3)));
    const ToolResult longer = encode({"--audio", wav, "-o", path("out.avi"), clip});
    ASSERT_EQ(longer.exitStatus, 0) << longer.err;
    EXPECT_NE(longer.err.find("tavp6enc: sound: PCM 8-bit, 11025 Hz stereo, 3.000 s; video 2.000 s\n"),
              std::string::npos)
        << longer.err;
    // Kept whole: the AVI holds every sample.
    EXPECT_EQ(joined(walkAviWithSound(readBytes(path("out.avi")), 25).audio).size(), size_t(11025 * 3 * 2));
}

// ---- bad sound files

TEST_F(Tavp6encSound, BadSoundFilesAreRefusedWithAMessage) {
    const std::string clip = writeFile("clip.y4m", makeClip(5));
    const Mp3FrameSpec stereo{1, 44100, 128, false};
    std::vector<Bytes> good = test::mp3Frames(stereo, 5);
    // Puts one foreign frame into a copy of the good ones, so `good` stays whole for the next
    // case. The messages count from 1 and give file offsets: at index 2 the frame is number 3,
    // after frames of 417 and 418 bytes, at offset 835.
    const auto mp3With = [&good](size_t at, const Bytes &frame) {
        std::vector<Bytes> frames = good;
        frames.insert(frames.begin() + ptrdiff_t(at), frame);
        return test::mp3File(frames);
    };
    const Bytes tone = test::toneSamples(44100, 2, 16, 1000);
    const Bytes tag = test::mp3File({}, 0, true);
    Bytes noData = test::wavFile({44100, 2, 16}, {});
    // A WAV made with no samples still ends with a data chunk header of 8 bytes. Cutting it leaves
    // a file with a format and no data chunk, a different fault from the empty data chunk in the
    // table.
    noData.resize(noData.size() - 8); // the data chunk's header
    const struct {
        const char *name;
        Bytes sound;
        const char *output;
        const char *message;
    } cases[] = {
        {"free-format MP3", test::mp3File({test::mp3Frame({1, 44100, 0, false}, false, 0)}), "out.flv",
         "frame 1 (offset 0): free-format"},
        {"a change of sample rate", mp3With(2, test::mp3Frame({1, 48000, 128, false}, false, 0)), "out.flv",
         "frame 3 (offset 835) is MPEG-1 at 48000 Hz, the first frame MPEG-1 at 44100 Hz: a sound track has one rate"},
        {"a change of MPEG version", mp3With(1, test::mp3Frame({2, 22050, 64, false}, false, 0)), "out.avi",
         "frame 2 (offset 417) is MPEG-2 at 22050 Hz, the first frame MPEG-1 at 44100 Hz"},
        {"mono after stereo", mp3With(4, test::mp3Frame({1, 44100, 128, true}, false, 0)), "out.flv",
         "is mono, the first frame stereo: a sound track keeps its channels"},
        {"Layer II", test::mp3File({test::mp3Frame({1, 44100, 128, false, 2}, false, 0)}), "out.flv",
         "MPEG-1 Layer II, not Layer III (MP3)"},
        {"bytes between frames", mp3With(3, Bytes{0, 1, 2, 3}), "out.flv",
         "frame 4 (offset 1253): not an MP3 frame header (00 01 02 03)"},
        {"an ID3v1 tag before the end", mp3With(2, tag), "out.flv",
         "\"TAG\" at offset 835 is not an ID3v1 tag at the end of the file"},
        {"no frame after the ID3v2 tag", test::mp3File({}, 100, false), "out.flv", "holds no MP3 frame"},
        {"24-bit WAV", test::wavFile({44100, 2, 24}, Bytes(600, 0)), "out.avi",
         "24-bit samples; tavp6enc takes a WAV of 8- or 16-bit PCM, mono or stereo"},
        {"float WAV", test::wavFile({44100, 2, 32, 3}, Bytes(800, 0)), "out.flv",
         "32-bit floating-point samples; tavp6enc takes a WAV of 8- or 16-bit PCM, mono or stereo"},
        {"extensible float WAV", test::wavFile({48000, 2, 32, 0xfffe, 3}, Bytes(800, 0)), "out.avi",
         "32-bit floating-point samples"},
        {"six channels", test::wavFile({48000, 6, 16}, Bytes(1200, 0)), "out.avi", "6 channels; tavp6enc takes"},
        {"a rate of 1 GHz", test::wavFile({1000000000, 1, 8}, Bytes(100, 0)), "out.avi",
         "a sample rate of 1000000000 Hz; tavp6enc takes up to 768000 Hz"},
        {"ADPCM", test::wavFile({22050, 1, 4, 2}, Bytes(100, 0)), "out.avi", "Microsoft ADPCM; tavp6enc takes"},
        {"48 kHz PCM in FLV", test::wavFile({48000, 2, 16}, tone), "out.flv",
         "PCM at 48000 Hz: FLV holds PCM at 5512, 11025, 22050 or 44100 Hz; write AVI (any rate)"},
        {"a WAV without data", noData, "out.flv", "the WAV file ends before its data chunk"},
        {"an empty data chunk", test::wavFile({44100, 2, 16, 1, 1, 0}, {}), "out.flv", "holds no samples"},
        {"a RIFF of another kind", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}, "out.flv",
         "a RIFF file of type \"AVI \", not a WAV (WAVE) file"},
        {"not sound", makeClip(1), "out.flv", "neither a WAV nor an MP3 file (it starts with 59 55 56 34)"},
        {"empty", Bytes{}, "out.flv", "empty, neither a WAV nor an MP3 file"},
    };
    // A fault found once frames are written (a later MP3 frame) stops the
    // run there: the frames written stay in a finished file.
    int kept = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The name has no ending, so the encoder has to tell WAV from MP3 by the contents.
        const std::string sound = writeFile("sound", c.sound);
        const ToolResult result = encode({"-q", "--audio", sound, "-o", path(c.output), clip});
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // Searching backwards from position 0 can match only at the start, so this demands that
        // the tool's name and the file's path open the error output.
        EXPECT_EQ(result.err.rfind("tavp6enc: " + sound + ": ", 0), 0u) << result.err;
        // Faults in the first frame or in a WAV header are found before an output exists. Where
        // one does exist, it must be readable by the decoder without complaint, and it is removed
        // so that the next case does not count it again.
        if (fs::exists(path(c.output))) {
            ++kept;
            const ToolResult info = runTool({"--info", path(c.output)});
            EXPECT_EQ(info.exitStatus, 0) << info.err;
            EXPECT_EQ(info.err, "");
            fs::remove(path(c.output));
        }
    }
    // The five are the cases with good frames ahead of the fault: the changes of rate, version and
    // channels, the bytes between frames, and the ID3v1 tag before the end. A new case of that
    // kind raises this number.
    EXPECT_EQ(kept, 5);
    const ToolResult missing = encode({"-q", "--audio", path("none.mp3"), "-o", path("out.flv"), clip});
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_NE(missing.err.find("none.mp3: No such file or directory"), std::string::npos) << missing.err;
    // Five frames of 1152 samples are 5760 samples, or 131 ms, so moving the sound 200 ms earlier
    // would leave nothing. That is an error and not a file with a silent track.
    const ToolResult dropped =
        encode({"-q", "--audio", writeFile("s.mp3", test::mp3File(good)), "--audio-offset", "-200", "-o",
                path("out.flv"), clip});
    EXPECT_EQ(dropped.exitStatus, 1);
    EXPECT_NE(dropped.err.find("the offset of -200 ms drops the whole sound track (5760 samples)"), std::string::npos)
        << dropped.err;
}

TEST_F(Tavp6encSound, DamagedButUsableSoundIsUsedWithAWarning) {
    const std::string clip = writeFile("clip.y4m", makeClip(5));
    const Mp3FrameSpec stereo{1, 44100, 128, false};
    const std::vector<Bytes> frames = test::mp3Frames(stereo, 6);
    Bytes truncated = test::mp3File(frames);
    // The sixth frame starts at 417 + 4 * 418 = 2089 and has 418 bytes, so taking 100 off the end
    // leaves the 318 that the warning names.
    truncated.resize(truncated.size() - 100);
    const Bytes tone = test::toneSamples(22050, 1, 16, 3000);
    Bytes halfSample = tone;
    // One byte after 3000 two-byte samples makes 6001, and the declared size below counts it too.
    // The size therefore agrees with the file and only the remainder is left to warn about.
    halfSample.push_back(7);
    const Bytes oddEnd = test::wavFile({22050, 1, 16, 1, 1, int64_t(halfSample.size())}, halfSample);
    const struct {
        const char *name;
        Bytes sound;
        const char *warning; // null: none
        std::vector<Bytes> stored;
    } cases[] = {
        {"an MP3 whose last frame is cut short", truncated,
         "the last frame (6, at offset 2089) is cut short: 318 of 418 bytes; it is left out",
         std::vector<Bytes>(frames.begin(), frames.end() - 1)},
        {"an MP3 with tags at both ends", test::mp3File(frames, 1000, true), nullptr, frames},
        {"a data chunk larger than the file", test::wavFile({22050, 1, 16, 1, 1, 100000}, tone),
         "the data chunk says 100000 bytes, the file holds 6000; those are used", {tone}},
        {"a data chunk of unknown size", test::wavFile({22050, 1, 16, 1, 1, 0xffffffff}, tone), nullptr, {tone}},
        {"a data chunk of size 0 with samples after it", test::wavFile({22050, 1, 16, 1, 1, 0}, tone), nullptr,
         {tone}},
        {"half a sample frame at the end", oddEnd, "the last 1 bytes are not a whole sample frame; left out", {tone}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sound = writeFile("sound", c.sound);
        const ToolResult result = encode({"--audio", sound, "-o", path("out.flv"), clip});
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        // The expected warning is a whole line with the tool's name and the path. With no warning
        // expected it stays empty and is not searched for, since an empty string is found in any
        // text.
        const std::string warning = c.warning != nullptr ? "tavp6enc: " + sound + ": warning: " + c.warning + "\n" : "";
        if (c.warning != nullptr) {
            EXPECT_NE(result.err.find(warning), std::string::npos) << result.err;
        } else {
            EXPECT_EQ(result.err.find("warning"), std::string::npos) << result.err;
        }
        const FlvSound flv = walkFlvWithSound(readBytes(path("out.flv")));
        // A WAV starts with "RIFF", while the MP3 cases start with a frame header or an ID3 tag,
        // so the first byte tells the kinds apart.
        const bool mp3 = c.sound[0] != 'R';
        const std::vector<Bytes> payloads = audioPayloads(flv, mp3 ? 0x2f : 0x3a); // 22.05 kHz 16-bit mono
        if (mp3) {
            // MP3 must keep one frame per tag, so the lists are compared; `stored` for PCM is a
            // single block, whatever number of tags the samples were split into.
            EXPECT_TRUE(payloads == c.stored);
        } else {
            EXPECT_TRUE(joined(payloads) == joined(c.stored));
        }
        // -q keeps warnings out too.
        const ToolResult quiet = encode({"-q", "--audio", sound, "-o", path("out.flv"), clip});
        EXPECT_EQ(quiet.exitStatus, 0);
        EXPECT_EQ(quiet.err, "");
    }
}

// ---- encoding to MP3

TEST_F(Tavp6encSound, WavIsEncodedToMp3WhenTheBuildHasLibmp3lame) {
#ifndef TAVP6_HAVE_MP3LAME
    // Neither x.wav nor in.y4m is written by this test. The encoder still has to answer with the
    // message about the missing library and status 2, so the codec must be refused before the
    // files are looked at.
    const ToolResult refused = encode({"--audio", "x.wav", "--audio-codec", "mp3", "-o", path("out.flv"), "in.y4m"});
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_NE(refused.err.find("built without libmp3lame"), std::string::npos) << refused.err;
    GTEST_SKIP() << "built without libmp3lame";
#else
    const std::string clip = writeFile("clip.y4m", makeClip(25));
    // `rate` is what the MP3 must have, not what the WAV has: 5512 Hz is below the lowest MP3 rate
    // and comes out at 8000. `kbps` is set only where the options ask for a bitrate, since the
    // default is left to the encoder.
    const struct {
        const char *name;
        WavSpec spec;
        std::vector<std::string> options;
        uint32_t rate;  // of the MP3
        uint32_t kbps;  // 0: any
        int soundByte;
    } cases[] = {
        {"44.1 kHz stereo at 96 kbit/s", {44100, 2, 16}, {"--audio-bitrate", "96"}, 44100, 96, 0x2f},
        {"22.05 kHz mono, the default bitrate", {22050, 1, 16}, {}, 22050, 0, 0x2a},
        {"8-bit 16 kHz stereo", {16000, 2, 8}, {"--audio-bitrate", "64"}, 16000, 64, 0x2b},
        {"48 kHz, which FLV cannot hold as PCM", {48000, 2, 16}, {}, 48000, 0, 0x2f},
        {"5512 Hz, resampled to an MP3 rate", {5512, 1, 16}, {}, 8000, 0, 0xe6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t samples = c.spec.sampleRate; // one second
        const std::string wav =
            writeFile("sound.wav", test::wavFile(c.spec, test::toneSamples(c.spec.sampleRate, c.spec.channels,
                                                                              c.spec.bits, samples)));
        std::vector<std::string> arguments = {"--audio", wav, "--audio-codec", "mp3"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.insert(arguments.end(), {"-o", path("out.flv"), clip});
        const ToolResult result = encode(arguments);
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_NE(result.err.find("(encoded), " + std::to_string(c.rate) + " Hz"), std::string::npos) << result.err;
        const FlvSound flv = walkFlvWithSound(readBytes(path("out.flv")));
        ASSERT_FALSE(flv.audio.empty());
        // Each tag is one whole frame at the MP3's rate, and the frames
        // cover at least the input's second.
        int64_t frameSamples = 0;
        for (const std::vector<uint8_t> &payload : audioPayloads(flv, c.soundByte)) {
            // Each payload is split by itself. A frame cut over two tags would give an error, and
            // two frames in one tag a count of 2.
            const test::Mp3Frames split = test::splitMp3(payload.data(), payload.size());
            EXPECT_EQ(split.error, "");
            ASSERT_EQ(split.frames.size(), 1u);
            EXPECT_EQ(split.sampleRates[0], c.rate);
            frameSamples += split.samples[0];
            if (c.kbps != 0) {
                // The size of a frame without padding, rounded down: 1152 / 8 * 96 * 1000 / 44100
                // = 313. A padded frame has one byte more, so 314 is right too.
                const size_t bytes = split.samples[0] / 8 * c.kbps * 1000 / c.rate;
                EXPECT_TRUE(payload.size() == bytes || payload.size() == bytes + 1) << payload.size();
            }
        }
        // The input's length is converted to the MP3's rate before comparing, since for the
        // resampled case 5512 samples in become 8000 out. More is allowed, because an encoder adds
        // delay and fills its last frame.
        EXPECT_GE(frameSamples, int64_t(samples) * c.rate / c.spec.sampleRate);
        const test::ScriptValues meta = test::readScriptData(flv.script.front()->data);
        EXPECT_EQ(meta.of("audiosamplerate"), std::vector<double>{double(c.rate)});
    }
    // An MP3 is copied as it is: a bitrate for it is refused.
    const std::string mp3 = writeFile("sound.mp3", test::mp3File(test::mp3Frames({1, 44100, 128, false}, 10)));
    const ToolResult copied = encode({"-q", "--audio", mp3, "--audio-codec", "mp3", "-o", path("out.flv"), clip});
    EXPECT_EQ(copied.exitStatus, 0) << copied.err;
    const ToolResult bitrate = encode({"-q", "--audio", mp3, "--audio-codec", "mp3", "--audio-bitrate", "64", "-o",
                                       path("out.flv"), clip});
    // Status 1, not 2: the options go together on the command line, and only reading the file
    // shows that it holds MP3.
    EXPECT_EQ(bitrate.exitStatus, 1);
    EXPECT_NE(bitrate.err.find("is MP3 already"), std::string::npos) << bitrate.err;
#endif
}

// ---- through tavp6dec --audio and back

// A WAV's format and the bytes of its data chunk.
struct WavRead {
    uint16_t channels = 0, bits = 0;
    uint32_t rate = 0;
    Bytes samples;
};

WavRead readWav(const Bytes &file) {
    WavRead wav;
    // Starts after the 12 bytes of "RIFF", the size and "WAVE", and goes on while a chunk header
    // of 8 bytes still fits. Chunks of other kinds are stepped over, so the order of the chunks
    // and extra ones between them do not matter.
    for (size_t at = 12; at + 8 <= file.size();) {
        // The top byte is widened before its shift, since as an int a value from 0x80 up would be
        // moved into the sign bit.
        const uint32_t size = uint32_t(file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 | uint32_t(file[at + 7]) << 24);
        const uint8_t *data = file.data() + at + 8;
        if (std::memcmp(file.data() + at, "fmt ", 4) == 0 && size >= 16) {
            wav.channels = uint16_t(data[2] | data[3] << 8);
            wav.rate = uint32_t(data[4] | data[5] << 8 | data[6] << 16 | uint32_t(data[7]) << 24);
            wav.bits = uint16_t(data[14] | data[15] << 8);
        }
        if (std::memcmp(file.data() + at, "data", 4) == 0)
            wav.samples.assign(data, data + std::min<size_t>(size, file.size() - at - 8));
        // Chunks start at even offsets, so an odd size is followed by a pad byte that the size
        // does not count. This matters for 8-bit mono: the round trip at 11025 Hz has 7351 bytes
        // of samples.
        at += 8 + size + (size & 1);
    }
    return wav;
}

TEST_F(Tavp6encSound, SoundComesBackOutOfTavp6decAsItWent) {
    const std::string clip = writeFile("clip.y4m", makeClip(25));
    const std::vector<Bytes> frames = test::mp3Frames({1, 44100, 128, false}, 45);
    const std::string mp3 = writeFile("in.mp3", test::mp3File(frames, 500, true));
    const struct {
        const char *name;
        WavSpec spec;
    } wavs[] = {
        {"16-bit stereo 44.1 kHz", {44100, 2, 16}},
        {"8-bit mono 11.025 kHz", {11025, 1, 8}},
        {"16-bit mono 48 kHz (AVI only)", {48000, 1, 16}},
    };
    for (const char *output : {"out.flv", "out.avi"}) {
        SCOPED_TRACE(output);
        // MP3: the frames as they were, without the tags.
        ToolResult result = encode({"-q", "--audio", mp3, "-o", path(output), clip});
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        result = runTool({"-q", path(output), "--audio", path("back.mp3")});
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_TRUE(readBytes(path("back.mp3")) == joined(frames));
        // PCM: the same samples in a WAV of the same format.
        for (const auto &w : wavs) {
            // FLV has no code for PCM at 48000 Hz and the encoder refuses it, so that case is run
            // for AVI alone.
            if (w.spec.sampleRate == 48000 && std::string(output) == "out.flv")
                continue;
            SCOPED_TRACE(w.name);
            const Bytes samples = test::toneSamples(w.spec.sampleRate, w.spec.channels, w.spec.bits,
                                                    w.spec.sampleRate * 2 / 3 + 1);
            const std::string wav = writeFile("in.wav", test::wavFile(w.spec, samples));
            result = encode({"-q", "--audio", wav, "-o", path(output), clip});
            ASSERT_EQ(result.exitStatus, 0) << result.err;
            result = runTool({"-q", path(output), "--audio", path("back.wav")});
            ASSERT_EQ(result.exitStatus, 0) << result.err;
            // The format is read back along with the samples, because the same bytes under another
            // rate, channel count or sample size would be a different sound.
            const WavRead back = readWav(readBytes(path("back.wav")));
            EXPECT_EQ(back.rate, w.spec.sampleRate);
            EXPECT_EQ(back.channels, w.spec.channels);
            EXPECT_EQ(back.bits, w.spec.bits);
            EXPECT_TRUE(back.samples == samples);
        }
    }
}

// A positive --audio-offset comes back out of tavp6dec: a WAV starts with
// that much silence (from FLV's tag times and from AVI's stream start
// alike), and an MP3 file, which cannot say it, starts with the first frame
// and a warning.
TEST_F(Tavp6encSound, TheOffsetComesBackOutOfTavp6dec) {
    const std::string clip = writeFile("clip.y4m", makeClip(25));
    // `silence` is the byte that stands for no sound: 16-bit samples are signed, so it is 0, and
    // 8-bit WAV samples are unsigned around 0x80.
    const struct {
        const char *name;
        WavSpec spec;
        uint8_t silence;
    } wavs[] = {{"16-bit stereo", {22050, 2, 16}, 0}, {"8-bit mono", {11025, 1, 8}, 0x80}};
    const std::vector<Bytes> frames = test::mp3Frames({1, 44100, 128, false}, 30);
    const std::string mp3 = writeFile("in.mp3", test::mp3File(frames));
    for (const char *output : {"out.flv", "out.avi"}) {
        SCOPED_TRACE(output);
        for (const auto &w : wavs) {
            SCOPED_TRACE(w.name);
            const Bytes samples = test::toneSamples(w.spec.sampleRate, w.spec.channels, w.spec.bits, 5000);
            const std::string wav = writeFile("in.wav", test::wavFile(w.spec, samples));
            ToolResult result = encode({"-q", "--audio", wav, "--audio-offset", "200", "-o", path(output), clip});
            ASSERT_EQ(result.exitStatus, 0) << result.err;
            // Run without -q, so that the absence of a warning means something: a WAV can hold the
            // lead as silence, so there is nothing to warn about.
            result = runTool({path(output), "--audio", path("back.wav")});
            ASSERT_EQ(result.exitStatus, 0) << result.err;
            EXPECT_EQ(result.err.find("warning"), std::string::npos) << result.err;
            // 200 ms is a fifth of the rate: 22050 / 5 * 2 channels * 2 bytes = 17640 bytes, and
            // 11025 / 5 = 2205 bytes for 8-bit mono. Dividing the rate first keeps whole sample
            // frames.
            const size_t silence = size_t(w.spec.sampleRate / 5) * w.spec.channels * (w.spec.bits / 8);
            Bytes expected(silence, w.silence);
            expected.insert(expected.end(), samples.begin(), samples.end());
            const WavRead back = readWav(readBytes(path("back.wav")));
            EXPECT_EQ(back.samples.size(), expected.size());
            EXPECT_TRUE(back.samples == expected);
        }
        ToolResult result = encode({"-q", "--audio", mp3, "--audio-offset", "500", "-o", path(output), clip});
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        result = runTool({path(output), "--audio", path("back.mp3")});
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_TRUE(readBytes(path("back.mp3")) == joined(frames));
        // AVI's start is a whole number of frames: 19 of 1152 samples.
        const std::string lead = std::string(output) == "out.flv" ? "0.500" : "0.496";
        // FLV gives back the 500 ms it stored. AVI gives 19 * 1152 / 44100 = 0.496 s, so the
        // expected text depends on the container. --info must report the same start as the
        // warning.
        EXPECT_NE(result.err.find("back.mp3: warning: the sound starts " + lead +
                                  " s after the first frame; a .mp3 file cannot say so"),
                  std::string::npos)
            << result.err;
        const ToolResult info = runTool({"--info", path(output)});
        EXPECT_NE(info.out.find("audio start: " + lead + " s after the first frame"), std::string::npos)
            << info.out;
    }
}

// A WAV encoded to MP3 by tavp6enc and decoded by tavp6dec: the same sound
// at a signal-to-noise ratio above 20 dB, once the encoder's delay (1105
// samples) is found.
TEST_F(Tavp6encSound, WavThroughMp3AndBackKeepsItsSound) {
#ifndef TAVP6_HAVE_MP3LAME
    GTEST_SKIP() << "built without libmp3lame";
#else
    // Encoding is settled when the test is built, but whether the decoder can read MP3 is asked
    // when it runs, so this skip cannot be part of the #ifdef.
    if (!tavp6tool::soundCanDecodeMp3())
        GTEST_SKIP() << "tavp6dec is built without libmpg123";
    const std::string clip = writeFile("clip.y4m", makeClip(25));
    // A sweep from 200 Hz to 3 kHz (and down on the right): no shift but the
    // true one matches it.
    const size_t count = 44100;
    Bytes samples;
    for (size_t i = 0; i < count; ++i) {
        const double t = double(i) / 44100;
        // The frequency at time t is 200 + sweep * t, so the left channel climbs to 3000 Hz in the
        // second and the right one falls to 50 Hz. The inner loop writes left then right, which is
        // the order a stereo WAV needs.
        for (const double sweep : {2800.0, -150.0}) {
            const double value = 0.5 * std::sin(2 * M_PI * (200 * t + sweep / 2 * t * t));
            const uint16_t bits = uint16_t(int16_t(std::lround(32767 * value)));
            samples.push_back(uint8_t(bits));
            samples.push_back(uint8_t(bits >> 8));
        }
    }
    const std::string wav = writeFile("in.wav", test::wavFile({44100, 2, 16}, samples));
    for (const char *output : {"out.flv", "out.avi"}) {
        SCOPED_TRACE(output);
        ToolResult result =
            encode({"-q", "--audio", wav, "--audio-codec", "mp3", "--audio-bitrate", "128", "-o", path(output), clip});
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        result = runTool({"-q", path(output), "--audio", path("back.wav")});
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        const WavRead back = readWav(readBytes(path("back.wav")));
        ASSERT_EQ(back.rate, 44100u);
        ASSERT_EQ(back.channels, 2);
        ASSERT_EQ(back.bits, 16);
        // The index counts single samples, not sample frames: frame i has its left sample at 2 * i
        // and its right one at 2 * i + 1. The bytes are joined unsigned and then reinterpreted as
        // signed.
        const auto sample = [](const Bytes &bytes, size_t i) {
            return double(int16_t(uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8)));
        };
        const size_t backCount = back.samples.size() / 4;
        ASSERT_GE(backCount, count);
        // The delay: the shift (in sample frames) that matches best.
        size_t delay = 0;
        double best = -1;
        // The second condition keeps i + shift inside the decoded sound, as i stays below count /
        // 2. The range has room for the expected delay and for the further samples a decoder may
        // put in front.
        for (size_t shift = 0; shift <= 3000 && shift + count / 2 <= backCount; ++shift) {
            double difference = 0;
            // The left channel and every fifth sample frame are enough to find the best shift:
            // about 4000 comparisons for each of some 3000 shifts. The quality is measured
            // afterwards on both channels at full density.
            for (size_t i = 2000; i < count / 2; i += 5) {
                const double d = sample(samples, 2 * i) - sample(back.samples, 2 * (i + shift));
                difference += d * d;
            }
            // A sum of squares is never negative, so -1 marks that no shift has been tried yet. On
            // a tie the smaller shift stays.
            if (best < 0 || difference < best) {
                best = difference;
                delay = shift;
            }
        }
        double signal = 0, noise = 0;
        // The first and last 2000 sample frames stay out of the measure, so it covers the steady
        // part of the sound and not its edges.
        for (size_t i = 2000; i + delay < backCount && i < count - 2000; ++i) {
            for (size_t channel = 0; channel < 2; ++channel) {
                const double a = sample(samples, 2 * i + channel), b = sample(back.samples, 2 * (i + delay) + channel);
                signal += a * a;
                noise += (a - b) * (a - b);
            }
        }
        // The floor of 1 keeps the division defined if the sound comes back without any
        // difference. Above 20 dB means that the signal has more than 100 times the power of the
        // error.
        const double snr = 10 * std::log10(signal / std::max(noise, 1.0));
        EXPECT_GT(snr, 20) << "delay " << delay;
    }
#endif
}

// ---- the command line

TEST_F(Tavp6encSound, SoundOptionsThatDoNotGoTogetherAreUsageErrors) {
    // The clip and the sound are good files, so a refusal can come only from the options under
    // test.
    const std::string clip = writeFile("clip.y4m", makeClip(1));
    const std::string sound = writeFile("sound.mp3", test::mp3File(test::mp3Frames({1, 44100, 128, false}, 3)));
    const std::string out = path("out.flv");
    const struct {
        std::vector<std::string> arguments;
        const char *message;
    } cases[] = {
        {{"--audio", sound, "-o", path("out.ivf"), clip}, "IVF cannot carry sound; write FLV or AVI for --audio"},
        {{"--audio", sound, "--muxer", "ivf", "-o", "-", clip}, "IVF cannot carry sound"},
        {{"--audio-codec", "mp3", "-o", out, clip}, "--audio-codec needs --audio"},
        {{"--audio-offset", "100", "-o", out, clip}, "--audio-offset needs --audio"},
        {{"--audio", sound, "--audio-bitrate", "96", "-o", out, clip}, "--audio-bitrate needs --audio-codec mp3"},
        {{"--audio", sound, "--audio-codec", "aac", "-o", out, clip}, "--audio-codec needs copy or mp3, not 'aac'"},
        {{"--audio", sound, "--audio-codec", "mp3", "--audio-bitrate", "400", "-o", out, clip},
         "--audio-bitrate needs a number from 8 to 320"},
        {{"--audio", sound, "--audio-offset", "-", "-o", out, clip}, "--audio-offset needs milliseconds from"},
        {{"--audio", sound, "--audio-offset", "86400001", "-o", out, clip},
         "--audio-offset needs milliseconds from -86400000 to 86400000, not '86400001'"},
        {{"--audio", "-", "-o", out, "-"}, "only one of the input, --alpha and --audio can read standard input"},
        {{"--audio", sound, "--audio", sound, "-o", out, clip}, "--audio is given more than once"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        const ToolResult result = encode(c.arguments);
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // A usage error must be found before the output is opened, so not even an empty file may
        // be left behind.
        EXPECT_FALSE(fs::exists(path("out.flv")));
        EXPECT_FALSE(fs::exists(path("out.ivf")));
    }
}

TEST_F(Tavp6encSound, SoundComesFromAPipeAndGoesToOne) {
    const std::vector<Bytes> frames = test::mp3Frames({2, 24000, 48, false}, 30);
    const Bytes mp3 = test::mp3File(frames, 50, true);
    const std::string clip = writeFile("clip.y4m", makeClip(10));
    // Standard output a pipe too: the tool's output goes through cat.
    ToolProcess process = startProgram(kEncoder, {"/bin/sh", "-c", "\"$0\" \"$@\" | cat"},
                                       {"-q", "--audio", "-", "-o", "-", clip}, true);
    ASSERT_GT(process.pid, 0);
    // The 30 frames are 72 * 48000 / 24000 = 144 bytes each, so with the tags the file is under 5
    // KB. A pipe takes that in one write, without waiting for the encoder to read, and the count
    // returned can be compared with the whole size.
    ASSERT_EQ(write(process.inputFd, mp3.data(), mp3.size()), ssize_t(mp3.size()));
    const ToolResult result = finishTool(process);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const FlvSound flv = walkFlvWithSound(Bytes(result.out.begin(), result.out.end()));
    EXPECT_TRUE(audioPayloads(flv, 0x2b) == frames);
    // On a pipe the full onMetaData follows the last tag.
    ASSERT_EQ(flv.script.size(), 2u);
    const test::ScriptValues meta = test::readScriptData(flv.script.back()->data);
    // 30 frames of 576 samples at 24000 Hz are 0.72 s, longer than the 0.4 s of picture. This
    // total is known only after the last frame, so it is read from the closing tag.
    EXPECT_EQ(meta.of("duration"), std::vector<double>{30 * 576 / 24000.0});
    // Frames of exactly 144 bytes need no padding, so the rate is exactly 48 and no tolerance is
    // needed. The opening tag must already give the same number.
    EXPECT_EQ(meta.of("audiodatarate"), std::vector<double>{48});
    EXPECT_EQ(test::readScriptData(flv.script.front()->data).of("audiodatarate"), std::vector<double>{48});
}

} // namespace
} // namespace tavp6::tooltest
