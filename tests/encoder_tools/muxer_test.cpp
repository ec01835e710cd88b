// SPDX-License-Identifier: BSD-2-Clause
// The container writers: real VP6 frames written to a seekable file and to a
// pipe in each container, read back by the project's own readers; the FLV
// keyframe index, the AVI index and headers, sound packets between the
// frames (walked by the tests' own walkers), and the errors.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <map>
#include <thread>

#include "containers/byte_order.h"
#include "containers/container.h"
#include "containers/muxer.h"
#include "files/file_bytes.h"
#include "support/container_walk.h"

namespace {

using tavp6tool::ContainerFormat;
using tavp6tool::MuxerSettings;
using tavp6tool::Packet;
using Bytes = std::vector<uint8_t>;

// ---- what the readers give back, as plain data (the one place that knows
// the readers' interface)

struct ReadBack {
    // Entry i of frames, alphaFrames, extra and timestamps belongs to the same frame; a frame
    // without alpha has an empty alphaFrames entry, so the four stay the same length. The frames
    // are copies, which outlive the file bytes and the reader's stream.
    std::vector<Bytes> frames, alphaFrames;
    std::vector<int> extra; // -1 where a frame has no extra byte
    // Milliseconds in FLV, frame numbers in AVI and IVF.
    std::vector<int64_t> timestamps;
    bool hasAlpha = false;
    uint32_t rateNumerator = 0, rateDenominator = 0, width = 0, height = 0;
    uint32_t declaredFrames = 0;
    double declaredSeconds = 0;
    tavp6tool::AudioTrack audio;
    std::vector<Bytes> audioPackets;
    std::vector<int64_t> audioMicroseconds;
};

// Every file a muxer writes reads back without a warning, an AVI written to
// a pipe (its sizes run to the end of the file) too.
ReadBack readBack(const Bytes &file) {
    tavp6tool::VideoStream stream;
    std::string error;
    ReadBack back;
    EXPECT_TRUE(tavp6tool::readContainer(file.data(), file.size(), stream, error)) << error;
    EXPECT_EQ(stream.warnings, std::vector<std::string>{});
    for (const tavp6tool::CompressedFrame &frame : stream.frames) {
        back.frames.emplace_back(frame.data, frame.data + frame.size);
        back.alphaFrames.emplace_back(frame.alphaData, frame.alphaData + (frame.alphaData ? frame.alphaSize : 0));
        back.extra.push_back(frame.hasExtra ? frame.extra : -1);
        back.timestamps.push_back(frame.timestamp);
    }
    back.hasAlpha = stream.hasAlpha;
    back.rateNumerator = stream.rateNumerator;
    back.rateDenominator = stream.rateDenominator;
    back.width = stream.declaredWidth;
    back.height = stream.declaredHeight;
    back.declaredFrames = stream.declaredFrames;
    back.declaredSeconds = stream.declaredSeconds;
    back.audio = stream.audio;
    for (const tavp6tool::AudioPacket &packet : stream.audioPackets) {
        back.audioPackets.emplace_back(packet.data, packet.data + packet.size);
        back.audioMicroseconds.push_back(packet.timestampUs);
    }
    return back;
}

// The conformance files go through readBack too, so they have to read without warnings like the
// muxers' own output. Callers get owned frames, since file goes away on return.
std::vector<Bytes> conformanceFrames(const char *name) {
    Bytes file;
    std::string reason;
    EXPECT_TRUE(tavp6tool::readFileBytes(std::string(TAVP6_CONFORMANCE_DIR) + "/" + name, file, reason)) << reason;
    return readBack(file).frames;
}

// ---- writing

struct Input {
    // writePackets takes entry i of each vector for packet i, so alphaFrames (when alpha is
    // written) and indices need at least as many entries as frames. The indices are presentation
    // positions; a gap in them is a skipped picture.
    std::vector<Bytes> frames, alphaFrames;
    std::vector<int64_t> indices;
};

// Six real frames (keyframes 0, 2 and 3) and, for alpha, six of another stream.
Input sampleInput() {
    Input input;
    input.frames = conformanceFrames("d0002.flv");
    input.alphaFrames = conformanceFrames("d0000.flv");
    for (size_t i = 0; i < input.frames.size(); ++i) input.indices.push_back(int64_t(i));
    return input;
}

// The top bit of a VP6 frame's first byte is clear on a keyframe. The empty test comes first
// because an empty frame has no byte to look at.
bool isKeyframe(const Bytes &frame) { return !frame.empty() && (frame[0] & 0x80) == 0; }

MuxerSettings sampleSettings(bool alpha) {
    MuxerSettings settings;
    settings.width = 175; // crops 1 and 3 off the coded 176 x 144
    settings.height = 141;
    settings.rateNumerator = 30000;
    settings.rateDenominator = 1001;
    settings.alpha = alpha;
    return settings;
}

// Hands every frame to the muxer in order and then finishes it. It returns void so that ASSERT can
// stop at the first failure, in which case finish is not called.
void writePackets(tavp6tool::Muxer &muxer, const Input &input, bool alpha) {
    std::string error;
    for (size_t i = 0; i < input.frames.size(); ++i) {
        Packet packet;
        packet.data = input.frames[i].data();
        packet.size = input.frames[i].size();
        if (alpha) {
            packet.alphaData = input.alphaFrames[i].data();
            packet.alphaSize = input.alphaFrames[i].size();
        }
        packet.keyframe = isKeyframe(input.frames[i]);
        packet.index = input.indices[i];
        ASSERT_TRUE(muxer.writePacket(packet, error)) << error;
    }
    ASSERT_TRUE(muxer.finish(error)) << error;
}

// The whole output, written to a temporary file or through a pipe.
Bytes writeContainer(ContainerFormat format, const MuxerSettings &settings, const Input &input, bool pipe) {
    std::string error;
    Bytes out;
    if (!pipe) {
        FILE *file = std::tmpfile();
        auto muxer = tavp6tool::openMuxer(format, file, settings, error);
        EXPECT_NE(muxer, nullptr) << error;
        if (muxer)
            writePackets(*muxer, input, settings.alpha);
        // The position after finish is taken as the length, so a muxer that goes back to patch its
        // headers must return to the end before this.
        out.resize(size_t(std::ftell(file)));
        std::rewind(file);
        EXPECT_EQ(std::fread(out.data(), 1, out.size(), file), out.size());
        std::fclose(file);
        return out;
    }
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    // A pipe holds only a limited amount, so a second thread has to drain it while the muxer
    // writes; otherwise a large enough output would block the writer for good. read returns 0 once
    // the write end is closed, which ends the loop. out belongs to this thread until the join.
    std::thread reader([&out, fd = ends[0]] {
        uint8_t buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.insert(out.end(), buffer, buffer + n);
        ::close(fd);
    });
    FILE *file = fdopen(ends[1], "wb");
    auto muxer = tavp6tool::openMuxer(format, file, settings, error);
    EXPECT_NE(muxer, nullptr) << error;
    if (muxer)
        writePackets(*muxer, input, settings.alpha);
    // The order matters: the muxer goes before the stream it writes to, closing the stream ends
    // the reader's loop, and only then can join return and out be used.
    muxer.reset();
    std::fclose(file);
    reader.join();
    return out;
}

const char *formatName(ContainerFormat format) {
    return format == ContainerFormat::Flv ? "FLV" : format == ContainerFormat::Avi ? "AVI" : "IVF";
}

TEST(Muxer, FramesComeBackThroughTheReaders) {
    const Input input = sampleInput();
    ASSERT_EQ(input.frames.size(), 6u);
    for (const ContainerFormat format : {ContainerFormat::Flv, ContainerFormat::Avi, ContainerFormat::Ivf}) {
        for (const bool alpha : {false, true}) {
            for (const bool pipe : {false, true}) {
                SCOPED_TRACE(std::string(formatName(format)) + (alpha ? " with alpha" : "") +
                             (pipe ? " through a pipe" : " to a file"));
                const ReadBack back = readBack(writeContainer(format, sampleSettings(alpha), input, pipe));
                EXPECT_EQ(back.frames, input.frames);
                EXPECT_EQ(back.hasAlpha, alpha);
                if (alpha) {
                    EXPECT_EQ(back.alphaFrames, input.alphaFrames);
                }
                EXPECT_EQ(back.rateNumerator, 30000u);
                EXPECT_EQ(back.rateDenominator, 1001u);
                // The count and duration the headers give, patched in
                // where the output can seek.
                if (format == ContainerFormat::Flv) {
                    // FLV gives a duration instead of a frame count: 6 frames at 1001/30000 s are
                    // 0.2002 s. A pipe cannot be patched, so its header keeps 0.
                    EXPECT_EQ(back.declaredFrames, 0u);
                    EXPECT_NEAR(back.declaredSeconds, pipe ? 0.0 : 6 * 1001 / 30000.0, 1e-3);
                } else {
                    EXPECT_EQ(back.declaredFrames, pipe ? 0u : 6u);
                    EXPECT_EQ(back.declaredSeconds, 0.0);
                }
                if (format == ContainerFormat::Flv) {
                    // The extra byte holds the crop of sampleSettings: 176 - 175 = 1 in the high
                    // four bits and 144 - 141 = 3 in the low four.
                    EXPECT_EQ(back.extra, std::vector<int>(6, 0x13));
                    // Milliseconds.
                    EXPECT_EQ(back.timestamps, (std::vector<int64_t>{0, 33, 67, 100, 133, 167}));
                } else {
                    EXPECT_EQ(back.width, 175u);
                    EXPECT_EQ(back.height, 141u);
                    EXPECT_EQ(back.timestamps, (std::vector<int64_t>{0, 1, 2, 3, 4, 5}));
                }
            }
        }
    }
}

// ---- FLV: the tags and the onMetaData script data

struct FlvTag {
    uint64_t position;
    int type;
    int64_t milliseconds;
    Bytes data;
};

std::vector<FlvTag> flvTags(const Bytes &file) {
    std::vector<FlvTag> tags;
    // The header's own length is at byte 5; the 4 added to it skips the size field that precedes
    // the first tag. The walk ends when fewer than the 11 bytes of a tag header remain.
    for (uint64_t at = tavp6tool::readBigEndian32(file.data() + 5) + 4; at + 11 <= file.size();) {
        const uint8_t *tag = file.data() + at;
        const uint32_t size = tavp6tool::readBigEndian24(tag + 1);
        // The low five bits of the first byte are the type. The time is split: 24 low bits, then a
        // separate byte for bits 24 to 31, so an extension byte of 1 adds 16777216 ms. The cast to
        // 64 bits comes before the shift so that a high extension byte does not turn the time
        // negative.
        tags.push_back({at, tag[0] & 0x1f, int64_t(tavp6tool::readBigEndian24(tag + 4)) | int64_t(tag[7]) << 24,
                        Bytes(tag + 11, tag + 11 + size)});
        EXPECT_EQ(tavp6tool::readBigEndian32(tag + 11 + size), 11 + size);
        at += 11 + size + 4;
    }
    return tags;
}

// The numbers of script data by name ("keyframes.times"); strings are skipped.
struct ScriptReader {
    // The cursor that the methods share. value reads a type byte and what follows it; for objects
    // and arrays it calls entries or itself, until the cursor is past them.
    const uint8_t *p, *end;
    std::map<std::string, std::vector<double>> numbers;

    // Reads a big-endian number of up to 8 bytes. If the data ends early it records a failure and
    // returns what it had, without reading past end.
    uint64_t take(int bytes) {
        EXPECT_LE(p + bytes, end);
        uint64_t value = 0;
        for (int i = 0; i < bytes && p < end; ++i) value = value << 8 | *p++;
        return value;
    }
    std::string name() {
        const size_t length = size_t(take(2));
        std::string text(reinterpret_cast<const char *>(p), length);
        p += length;
        return text;
    }
    void entries(const std::string &prefix) {
        // An object ends with an empty name followed by the byte 9. An empty name before any other
        // byte is an ordinary entry, so both have to hold for the loop to stop.
        for (std::string key; !(key = name()).empty() || *p != 9;) value(prefix + key);
        ++p;
    }
    void value(const std::string &path) {
        switch (take(1)) {
        case 0: {
            // The double comes as eight big-endian bytes. take assembles them into an integer in
            // the machine's own order, and memcpy moves the bits unchanged.
            const uint64_t bits = take(8);
            double number;
            std::memcpy(&number, &bits, sizeof number);
            numbers[path].push_back(number);
            break;
        }
        case 1: take(1); break;
        // take moves p past the length before the result is added: C++17 evaluates the right side
        // of += first. The same holds for the long strings of type 12.
        case 2: p += take(2); break;
        case 12: p += take(4); break;
        case 3: entries(path + "."); break;
        case 8:
            take(4); // the count, which the end marker makes redundant
            // The outermost array has an empty path and adds no dot, so its entries are called
            // plain "duration" or "width", while an object inside it gives "keyframes.times".
            entries(path.empty() ? "" : path + ".");
            break;
        case 10:
            numbers[path]; // an empty array is there too
            // All elements share the array's path, so they line up in numbers[path] in file order.
            for (uint64_t n = take(4); n > 0; --n) value(path);
            break;
        // p[-1] is the type byte that take just consumed. The value's length is unknown, so p
        // jumps to end rather than read the rest out of step.
        default: ADD_FAILURE() << "script data type " << int(p[-1]) << " at " << path; p = end;
        }
    }
};

std::map<std::string, std::vector<double>> scriptNumbers(const FlvTag &tag) {
    ScriptReader reader{tag.data.data(), tag.data.data() + tag.data.size(), {}};
    // Script data is two values: a name, which is a string and leaves no number, then the array of
    // properties.
    reader.value("name");
    reader.value("");
    return reader.numbers;
}

TEST(FlvMuxer, KeyframeIndexPointsAtTheKeyframeTags) {
    const Input input = sampleInput();
    const struct {
        const char *what;
        bool pipe;
        // The sample has three keyframes, so an index with room for 2 cannot go at the start and
        // follows the video instead; with 0 a seekable file still has room for all three.
        int32_t capacity;
        bool indexAtStart;
    } cases[] = {
        {"room at the start", false, 0, true},
        {"index too long for the start", false, 2, false},
        {"pipe", true, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MuxerSettings settings = sampleSettings(false);
        settings.keyframeCapacity = c.capacity;
        const Bytes file = writeContainer(ContainerFormat::Flv, settings, input, c.pipe);
        const std::vector<FlvTag> tags = flvTags(file);
        // One script tag and six video tags; a second script tag follows them when the index is
        // not at the start.
        ASSERT_EQ(tags.size(), c.indexAtStart ? 7u : 8u);
        ASSERT_EQ(tags.front().type, 18);
        const FlvTag &full = c.indexAtStart ? tags.front() : tags.back();
        ASSERT_EQ(full.type, 18);
        // The closing script tag carries the time of the last frame.
        EXPECT_EQ(full.milliseconds, c.indexAtStart ? 0 : 167);
        auto numbers = scriptNumbers(full);
        EXPECT_EQ(numbers["duration"], std::vector<double>{6 * 1001 / 30000.0});
        EXPECT_EQ(numbers["width"], std::vector<double>{175});
        EXPECT_EQ(numbers["height"], std::vector<double>{141});
        EXPECT_EQ(numbers["framerate"], std::vector<double>{30000 / 1001.0});
        EXPECT_EQ(numbers["videocodecid"], std::vector<double>{4});
        EXPECT_EQ(numbers["filesize"], std::vector<double>{double(file.size())});
        // References into a std::map stay valid when the next operator[] inserts an entry.
        const std::vector<double> &positions = numbers["keyframes.filepositions"];
        const std::vector<double> &times = numbers["keyframes.times"];
        ASSERT_EQ(positions.size(), 3u);
        ASSERT_EQ(times.size(), 3u);
        std::vector<size_t> keyframes;
        for (size_t k = 0; k < positions.size(); ++k) {
            // Each position is the start of a video tag of a keyframe at that time.
            size_t t = 0;
            while (t < tags.size() && double(tags[t].position) != positions[k]) ++t;
            ASSERT_LT(t, tags.size()) << "position " << positions[k];
            EXPECT_EQ(tags[t].type, 9);
            EXPECT_EQ(tags[t].data[0] >> 4, 1);
            EXPECT_EQ(times[k], double(tags[t].milliseconds) / 1000);
            // Tag 0 is the script tag, so tag t holds frame t - 1.
            keyframes.push_back(t - 1);
        }
        EXPECT_EQ(keyframes, (std::vector<size_t>{0, 2, 3}));
        // Every other video tag is an inter frame.
        for (size_t t = 1; t < 7; ++t) EXPECT_EQ(tags[t].data[0] >> 4, isKeyframe(input.frames[t - 1]) ? 1 : 2);
        // The tag at the start: on a pipe nothing that needs the whole file,
        // on a file all but an index that does not fit.
        auto head = scriptNumbers(tags.front());
        EXPECT_EQ(head["duration"], std::vector<double>{c.pipe ? 0.0 : 6 * 1001 / 30000.0});
        EXPECT_EQ(head["filesize"], std::vector<double>{c.pipe ? 0.0 : double(file.size())});
        EXPECT_EQ(head["keyframes.filepositions"].size(), c.indexAtStart ? 3u : 0u);
    }
}

// ---- AVI and IVF headers

TEST(AviMuxer, IndexAndCountsPatchedOnAFile) {
    Input input = sampleInput();
    input.indices = {0, 1, 2, 4, 5, 6}; // frame 3 is skipped: an empty chunk
    for (const bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "pipe" : "file");
        const Bytes file = writeContainer(ContainerFormat::Avi, sampleSettings(false), input, pipe);
        EXPECT_EQ(readBack(file).frames, input.frames);
        // The sizes count from just after their own field: the RIFF size leaves out the first 8
        // bytes, and the movie list's, at 216, counts from 220.
        const uint32_t riffSize = tavp6tool::readLittleEndian32(file.data() + 4);
        const uint32_t movieSize = tavp6tool::readLittleEndian32(file.data() + 216);
        EXPECT_EQ(riffSize, pipe ? 0xffffffffu : file.size() - 8);
        EXPECT_EQ(tavp6tool::readLittleEndian32(file.data() + 48), pipe ? 0u : 7u); // frames
        EXPECT_EQ(tavp6tool::readLittleEndian32(file.data() + 140), pipe ? 0u : 7u); // stream length
        // idx1 follows the movie list: one entry per chunk, keyframes flagged.
        const size_t indexAt = file.size() - 8 - 7 * 16;
        // An 8-byte header and seven entries of 16 bytes end the file, also on a pipe, so the
        // index is found from the back even where the sizes are not filled in.
        ASSERT_EQ(std::memcmp(file.data() + indexAt, "idx1", 4), 0);
        if (!pipe) {
            EXPECT_EQ(movieSize, indexAt - 220);
        }
        // Chunk 3 stands for the skipped index, so chunks 4 to 6 hold frames 3 to 5; -1 marks the
        // chunk that must be empty and carry no keyframe flag.
        const int32_t frameOfChunk[7] = {0, 1, 2, -1, 3, 4, 5};
        for (int i = 0; i < 7; ++i) {
            const uint8_t *entry = file.data() + indexAt + 8 + 16 * i;
            // Chunk offsets count from byte 220, where the list's type begins, and lead to the
            // chunk's own header; its size field must match that of the entry.
            const uint32_t offset = tavp6tool::readLittleEndian32(entry + 8);
            const uint32_t size = tavp6tool::readLittleEndian32(entry + 12);
            const int32_t frame = frameOfChunk[i];
            EXPECT_EQ(std::memcmp(entry, "00dc", 4), 0);
            EXPECT_EQ(tavp6tool::readLittleEndian32(entry + 4),
                      frame >= 0 && isKeyframe(input.frames[size_t(frame)]) ? 0x10u : 0u);
            EXPECT_EQ(std::memcmp(file.data() + 220 + offset, "00dc", 4), 0);
            EXPECT_EQ(tavp6tool::readLittleEndian32(file.data() + 220 + offset + 4), size);
            EXPECT_EQ(size, frame >= 0 ? input.frames[size_t(frame)].size() : 0u);
        }
    }
}

// Skipped indices keep the later frames' times: FLV's milliseconds, AVI's
// empty chunks (counted by the reader, though it returns no frame for them)
// and IVF's timestamps; IVF's header counts the frames written.
TEST(Muxer, SkippedIndicesKeepTheLaterFramesTimes) {
    Input input = sampleInput();
    // Two gaps: one picture after index 2 and three after index 5. At 1001/30 ms each, index 4
    // falls on 133.47 and index 9 on 300.3 ms, hence 133 and 300 below.
    input.indices = {0, 1, 2, 4, 5, 9};
    for (const ContainerFormat format : {ContainerFormat::Flv, ContainerFormat::Avi, ContainerFormat::Ivf}) {
        for (const bool pipe : {false, true}) {
            SCOPED_TRACE(std::string(formatName(format)) + (pipe ? " through a pipe" : " to a file"));
            const Bytes file = writeContainer(format, sampleSettings(false), input, pipe);
            const ReadBack back = readBack(file);
            EXPECT_EQ(back.frames, input.frames);
            if (format == ContainerFormat::Flv) {
                EXPECT_EQ(back.timestamps, (std::vector<int64_t>{0, 33, 67, 133, 167, 300}));
            } else {
                EXPECT_EQ(back.timestamps, input.indices);
            }
            if (format == ContainerFormat::Ivf) {
                EXPECT_EQ(tavp6tool::readLittleEndian32(file.data() + 24), pipe ? 0u : 6u);
            }
        }
    }
}

// ---- sound beside the video

// A feed of `packets` packets of PCM (16-bit stereo at 22050 Hz, 441
// samples each) or of one-byte "MP3 frames" (the writers do not look inside).
struct TestFeed {
    tavp6tool::AudioTrack track;
    int64_t packets = 0;
    // Both the count of packets handed out and the byte that fills the next one, so that packet k
    // can be recognised when it is read back.
    int64_t given = 0;
    uint32_t samples = 441;
    // Holds the packet handed out last; the next call overwrites it, so the muxer has to write or
    // copy a packet before it asks for another.
    Bytes bytes;

    static TestFeed pcm(int64_t packets) {
        TestFeed feed;
        feed.track = {tavp6tool::AudioCodec::PcmLittleEndian, 1, 22050, 2, 16, {}};
        feed.packets = packets;
        return feed;
    }
    static TestFeed mp3(uint32_t rate, int64_t packets) {
        TestFeed feed;
        feed.track = {tavp6tool::AudioCodec::Mp3, 0x55, rate, 1, 16, {}};
        feed.packets = packets;
        feed.samples = tavp6tool::mp3SamplesPerFrame(rate);
        return feed;
    }
    tavp6tool::AudioFeed function() {
        // The lambda keeps a pointer to this object, so the feed has to stay where it is and
        // outlive the muxer. A copy made afterwards would not be the one that is read.
        return [this](tavp6tool::SoundPacket &packet, std::string &) {
            // 0 ends the sound and 1 means a packet was filled in; a feed that fails returns -1
            // and sets the message.
            if (given == packets)
                return 0;
            // One PCM sample is 4 bytes here, two channels of 16 bits, so 441 samples make 1764
            // bytes.
            const size_t size = track.codec == tavp6tool::AudioCodec::Mp3 ? 1 : size_t(samples) * 4;
            bytes.assign(size, uint8_t(given));
            packet = {bytes.data(), bytes.size(), samples};
            ++given;
            return 1;
        };
    }
};

TEST(Muxer, VideoComesBackThroughTheReadersWithSoundBetweenTheFrames) {
    const Input input = sampleInput();
    for (const ContainerFormat format : {ContainerFormat::Flv, ContainerFormat::Avi}) {
        for (const bool pipe : {false, true}) {
            SCOPED_TRACE(std::string(formatName(format)) + (pipe ? " through a pipe" : " to a file"));
            TestFeed feed = TestFeed::pcm(12); // 0.24 s: longer than the six frames' 0.2 s
            MuxerSettings settings = sampleSettings(true);
            settings.audio = feed.track;
            settings.audioFeed = feed.function();
            const Bytes file = writeContainer(format, settings, input, pipe);
            const ReadBack back = readBack(file);
            EXPECT_EQ(back.frames, input.frames);
            EXPECT_EQ(back.alphaFrames, input.alphaFrames);
            // Packets 9 to 11 start at 180 ms or later, after the last frame's 167 ms, so the
            // muxer has to go on fetching sound past the video.
            EXPECT_EQ(feed.given, 12);
            // The sound through the readers too: each packet at 20 ms steps.
            EXPECT_EQ(back.audio.codec, tavp6tool::AudioCodec::PcmLittleEndian);
            EXPECT_EQ(back.audio.sampleRate, 22050u);
            EXPECT_EQ(back.audio.channels, 2u);
            EXPECT_EQ(back.audio.bitsPerSample, 16u);
            ASSERT_EQ(back.audioPackets.size(), 12u);
            for (size_t k = 0; k < 12; ++k) {
                EXPECT_EQ(back.audioPackets[k], Bytes(441 * 4, uint8_t(k)));
                EXPECT_EQ(back.audioMicroseconds[k], int64_t(k) * 20000);
            }
            if (format == ContainerFormat::Flv) {
                EXPECT_EQ(back.timestamps, (std::vector<int64_t>{0, 33, 67, 100, 133, 167}));
                const tavp6::test::FlvWalk walk = tavp6::test::walkFlv(file);
                size_t audioTags = 0;
                for (const auto &tag : walk.tags) audioTags += tag.type == 8;
                EXPECT_EQ(audioTags, 12u);
            } else {
                const tavp6::test::AviWalk walk = tavp6::test::walkAvi(file);
                EXPECT_EQ(walk.error, "");
                // Six video and twelve sound chunks; alpha gets no entries of its own.
                EXPECT_EQ(walk.index.size(), 18u);
            }
        }
    }
}

// A sound delay comes back as the time of the first sound packet: FLV's tag
// times, AVI's stream start (in MP3 frames there, so rounded to a frame).
TEST(Muxer, TheSoundDelayComesBackThroughTheReaders) {
    const Input input = sampleInput();
    const struct {
        const char *name;
        TestFeed feed;
        int64_t delay; // samples
        // Half a second either way. An AVI stream of MP3 starts on a whole frame: 22050 / 1152 is
        // 19.14, so 19 frames, and 19 * 1152 / 44100 s is 496327 microseconds.
        int64_t flvStartUs, aviStartUs;
    } cases[] = {
        {"PCM", TestFeed::pcm(4), 11025, 500000, 500000},
        {"MP3", TestFeed::mp3(44100, 4), 22050, 500000, 496327}, // 19 frames of 1152
    };
    for (const auto &c : cases) {
        for (const ContainerFormat format : {ContainerFormat::Flv, ContainerFormat::Avi}) {
            SCOPED_TRACE(std::string(c.name) + " in " + formatName(format));
            // Copied before function() is called, so that the lambda points at this copy and the
            // table's feed keeps given at 0 for the next container.
            TestFeed feed = c.feed;
            MuxerSettings settings = sampleSettings(false);
            settings.audio = feed.track;
            settings.audioFeed = feed.function();
            settings.audioDelay = c.delay;
            const ReadBack back = readBack(writeContainer(format, settings, input, false));
            ASSERT_EQ(back.audioPackets.size(), 4u);
            const int64_t start = format == ContainerFormat::Flv ? c.flvStartUs : c.aviStartUs;
            EXPECT_EQ(back.audioMicroseconds[0], start);
            const int64_t step = int64_t(feed.samples) * 1000000 / feed.track.sampleRate;
            // The tolerance covers FLV's whole milliseconds: an MP3 step is 26122 microseconds, so
            // the fourth packet is due about 78.4 ms after the first.
            EXPECT_NEAR(double(back.audioMicroseconds[3]), double(start + 3 * step), 1000.0);
        }
    }
}

TEST(Muxer, MoreThanADayOfSoundKeepsExactTimes) {
    // 8 kHz MP3 frames of 72 ms: 24 hours and a minute of them, past the
    // 24 bits of an FLV time (4.66 hours) and the 2^32 samples of a 32-bit
    // count at 48 kHz.
    const int64_t packets = (24 * 3600 + 60) * 1000 / 72;
    // 86460 s at 72 ms each gives 1200833 packets, rounded down.
    TestFeed feed = TestFeed::mp3(8000, packets);
    MuxerSettings settings = sampleSettings(false);
    settings.audio = feed.track;
    settings.audioFeed = feed.function();
    Input input = sampleInput();
    input.frames.resize(1);
    input.indices.resize(1);
    const Bytes file = writeContainer(ContainerFormat::Flv, settings, input, false);
    const tavp6::test::FlvWalk walk = tavp6::test::walkFlv(file);
    ASSERT_EQ(walk.error, "");
    int64_t audioTags = 0, last = -1;
    for (const auto &tag : walk.tags) {
        if (tag.type != 8)
            continue;
        EXPECT_EQ(tag.milliseconds, audioTags * 72);
        ++audioTags;
        last = tag.milliseconds;
        // Stops at the first wrong time, so that one slip does not report over a million failures.
        if (tag.milliseconds != (audioTags - 1) * 72)
            break;
    }
    EXPECT_EQ(audioTags, packets);
    EXPECT_EQ(last, (packets - 1) * 72);
    const tavp6::test::ScriptValues meta = tavp6::test::readScriptData(walk.tags.front().data);
    // The duration follows the sound, 86459.976 s, because it outlasts the single frame.
    EXPECT_EQ(meta.of("duration"), std::vector<double>{double(packets) * 0.072});
}

TEST(Muxer, FlvTimesEndBeforeTheyWouldWrap) {
    TestFeed feed = TestFeed::mp3(8000, 3);
    MuxerSettings settings = sampleSettings(false);
    settings.audio = feed.track;
    settings.audioFeed = feed.function();
    // 8 samples make a millisecond, so the first packet falls on 2^31 - 1 ms, the last time
    // allowed, and the second, 72 ms later, is past it. The cast makes the product 64 bits wide,
    // which it needs.
    settings.audioDelay = int64_t(INT32_MAX) * 8; // 2^31 ms at 8 kHz, less a little
    std::string error;
    FILE *file = std::tmpfile();
    auto muxer = tavp6tool::openMuxer(ContainerFormat::Flv, file, settings, error);
    ASSERT_NE(muxer, nullptr) << error;
    // No picture has been written, so finish alone has to pull the sound and meet the limit; one
    // packet gets through before it.
    EXPECT_FALSE(muxer->finish(error));
    EXPECT_EQ(error, "FLV times end at 2^31 milliseconds (24.8 days)");
    EXPECT_EQ(muxer->audioWritten().packets, 1);
    std::fclose(file);
}

TEST(Muxer, SoundTheWritersRefuse) {
    using tavp6tool::AudioCodec;
    const struct {
        const char *name;
        ContainerFormat format;
        tavp6tool::AudioTrack track;
        const char *message;
    } tracks[] = {
        {"IVF", ContainerFormat::Ivf, {AudioCodec::Mp3, 0, 44100, 2, 16, {}}, "IVF cannot carry sound (FLV and AVI can)"},
        {"PCM at 48 kHz in FLV", ContainerFormat::Flv, {AudioCodec::PcmLittleEndian, 1, 48000, 2, 16, {}},
         "FLV holds PCM at 5512, 11025, 22050 or 44100 Hz, not 48000"},
        {"PCM at 1 MHz", ContainerFormat::Avi, {AudioCodec::PcmLittleEndian, 1, 1000000, 2, 16, {}},
         "PCM at 1000000 Hz: 1 to 768000 Hz only"},
        {"24-bit PCM", ContainerFormat::Avi, {AudioCodec::PcmLittleEndian, 1, 48000, 2, 24, {}},
         "24-bit PCM: 8- or 16-bit only"},
        {"three channels", ContainerFormat::Avi, {AudioCodec::PcmLittleEndian, 1, 48000, 3, 16, {}},
         "3 sound channels: mono or stereo only"},
        {"MP3 at 44 kHz", ContainerFormat::Flv, {AudioCodec::Mp3, 0, 44000, 2, 16, {}}, "MP3 at 44000 Hz"},
        {"AAC", ContainerFormat::Flv, {AudioCodec::Aac, 10, 44100, 2, 16, {}},
         "this sound format cannot be written (MP3 or PCM only)"},
    };
    FILE *file = std::tmpfile();
    for (const auto &c : tracks) {
        SCOPED_TRACE(c.name);
        MuxerSettings settings = sampleSettings(false);
        settings.audio = c.track;
        settings.audioFeed = [](tavp6tool::SoundPacket &, std::string &) { return 0; };
        std::string error;
        EXPECT_EQ(tavp6tool::openMuxer(c.format, file, settings, error), nullptr);
        EXPECT_EQ(error, c.message);
    }
    // Packets that do not fit the track, and a feed that fails.
    const uint8_t bytes[8] = {};
    // These tracks are accepted, so the refusal comes only when a packet arrives. 16-bit stereo
    // needs 4 bytes a sample, so 2 samples are 8 bytes, not 6; 2304 samples are two MP3 frames of
    // 1152.
    const struct {
        const char *name;
        tavp6tool::AudioTrack track;
        tavp6tool::SoundPacket packet;
        const char *message;
    } packets[] = {
        {"PCM of half a sample frame", {AudioCodec::PcmLittleEndian, 1, 22050, 2, 16, {}}, {bytes, 6, 2},
         "a PCM packet of 6 bytes for 2 samples"},
        {"MP3 of two frames", {AudioCodec::Mp3, 0, 44100, 2, 16, {}}, {bytes, 8, 2304},
         "an MP3 packet of 2304 samples, not one frame of 1152"},
        {"no bytes", {AudioCodec::Mp3, 0, 44100, 2, 16, {}}, {nullptr, 8, 1152}, "a sound packet without its bytes"},
    };
    for (const ContainerFormat format : {ContainerFormat::Flv, ContainerFormat::Avi}) {
        for (const auto &c : packets) {
            SCOPED_TRACE(std::string(c.name) + " in " + formatName(format));
            MuxerSettings settings = sampleSettings(false);
            settings.audio = c.track;
            settings.audioFeed = [&c](tavp6tool::SoundPacket &packet, std::string &) {
                packet = c.packet;
                return 1;
            };
            std::string error;
            auto muxer = tavp6tool::openMuxer(format, file, settings, error);
            ASSERT_NE(muxer, nullptr) << error;
            const Packet frame{bytes, 8, nullptr, 0, true, 0};
            // The refusal is about the sound, not the picture: writing a picture makes the muxer
            // fetch sound, and the message comes out of this call.
            EXPECT_FALSE(muxer->writePacket(frame, error));
            EXPECT_EQ(error, c.message);
        }
        MuxerSettings settings = sampleSettings(false);
        settings.audio = {AudioCodec::Mp3, 0, 44100, 2, 16, {}};
        settings.audioFeed = [](tavp6tool::SoundPacket &, std::string &error) {
            // The feed's own message must reach the caller unchanged, here through finish with no
            // picture written.
            error = "sound.mp3: frame 3: free-format";
            return -1;
        };
        std::string error;
        auto muxer = tavp6tool::openMuxer(format, file, settings, error);
        ASSERT_NE(muxer, nullptr) << error;
        EXPECT_FALSE(muxer->finish(error));
        EXPECT_EQ(error, "sound.mp3: frame 3: free-format");
    }
    std::fclose(file);
}

// ---- choosing and failing

TEST(Muxer, ContainerByExtension) {
    // The extension is what follows the last dot of the file name, in upper or lower case; a bare
    // "flv" has no dot and "dir.flv/out" has one only in its directory.
    const struct {
        const char *path;
        bool known;
        ContainerFormat format;
    } cases[] = {
        {"out.flv", true, ContainerFormat::Flv}, {"a/b.c/OUT.AVI", true, ContainerFormat::Avi},
        {"x.Ivf", true, ContainerFormat::Ivf},   {"out.mp4", false, {}},
        {"flv", false, {}},                      {"dir.flv/out", false, {}},
    };
    for (const auto &c : cases) {
        ContainerFormat format{};
        EXPECT_EQ(tavp6tool::containerForPath(c.path, format), c.known) << c.path;
        if (c.known) {
            EXPECT_EQ(format, c.format) << c.path;
        }
    }
}

TEST(Muxer, Errors) {
    std::string error;
    FILE *file = std::tmpfile();
    MuxerSettings settings = sampleSettings(false);
    settings.width = 0;
    EXPECT_EQ(tavp6tool::openMuxer(ContainerFormat::Flv, file, settings, error), nullptr);
    EXPECT_EQ(error, "the picture size 0x141 cannot be coded");
    settings = sampleSettings(false);
    settings.rateDenominator = 0;
    EXPECT_EQ(tavp6tool::openMuxer(ContainerFormat::Ivf, file, settings, error), nullptr);
    EXPECT_EQ(error, "no frame rate");
    // Indices that go back.
    for (const ContainerFormat format : {ContainerFormat::Flv, ContainerFormat::Avi, ContainerFormat::Ivf}) {
        auto muxer = tavp6tool::openMuxer(format, file, sampleSettings(false), error);
        ASSERT_NE(muxer, nullptr);
        const uint8_t frame[3] = {0, 1, 2};
        // The first index may be above 0, so 5 is accepted; 5 again is refused, since indices have
        // to grow and not just stay.
        Packet packet{frame, 3, nullptr, 0, true, 5};
        EXPECT_TRUE(muxer->writePacket(packet, error));
        packet.index = 5;
        EXPECT_FALSE(muxer->writePacket(packet, error)) << formatName(format);
        EXPECT_EQ(error, "presentation indices must start at 0 or later and grow");
    }
    std::fclose(file);
    // A stream that takes no bytes.
    FILE *full = std::fopen("/dev/full", "wb");
    // This is a Linux device that fails every write for lack of space; where it does not exist,
    // this part is skipped.
    if (full != nullptr) {
        // Without buffering the failed write shows at once; a buffer could take the header bytes
        // and put the error off until a flush, after openMuxer had returned.
        std::setvbuf(full, nullptr, _IONBF, 0);
        EXPECT_EQ(tavp6tool::openMuxer(ContainerFormat::Avi, full, sampleSettings(false), error), nullptr);
        EXPECT_EQ(error, "No space left on device");
        std::fclose(full);
    }
}

} // namespace
