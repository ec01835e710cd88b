// SPDX-License-Identifier: BSD-2-Clause
#include "support/container_walk.h"

#include <cstring>

namespace tavp6::test {
namespace {

// Walks FLV, AVI and MP3 bytes into plain records, and FLV script data into named numbers. walkFlv
// and splitMp3 advance an offset record by record and, at the first record that does not fit, set
// the error and return what they have gathered so far. walkAvi recurses through nested lists with
// one shared Walker, and readScriptData recurses through nested values with one shared
// ScriptParser. The small readers big, little and fourcc check no bounds, so the length has to be
// tested before each call.
uint32_t big(const uint8_t *p, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | p[i];
    return value;
}

// Starts from the last byte, so the bytes 2C 01 give 0x012C, which is 300.
uint32_t little(const uint8_t *p, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

std::string fourcc(const uint8_t *p) {
    return std::string(reinterpret_cast<const char *>(p), 4);
}

// Reads script values; false at the first that does not fit.
struct ScriptParser {
    // p moves forward as values are consumed and does not pass end; the subtraction in has()
    // relies on that.
    const uint8_t *p, *end;
    ScriptValues &out;
    int depth = 0;

    // Compares against the bytes left instead of forming p + n, which could point past the buffer
    // for a large n.
    bool has(size_t n) const { return size_t(end - p) >= n; }
    // Reads a two-byte big-endian length, then that many bytes. On failure p may already stand
    // after the length, which does no harm because a failure ends the whole parse.
    bool name(std::string &text) {
        if (!has(2))
            return false;
        const size_t length = big(p, 2);
        p += 2;
        if (!has(length))
            return false;
        text.assign(reinterpret_cast<const char *>(p), length);
        p += length;
        return true;
    }
    // Named entries up to the end marker (an empty name and type 9).
    bool entries(const std::string &prefix) {
        for (;;) {
            std::string key;
            if (!name(key) || !has(1))
                return false;
            // The type byte is only peeked at here, since value() reads it itself. An empty name
            // with any other type is still read as an entry.
            if (key.empty() && *p == 9) {
                ++p;
                return true;
            }
            if (!value(prefix + key))
                return false;
        }
    }
    // Reads one type byte and its payload, recording numbers and booleans under path. The depth
    // limit bounds the recursion that nested objects and arrays cause. Early returns leave depth
    // raised, which does not matter because every caller passes the failure up.
    bool value(const std::string &path) {
        if (!has(1) || ++depth > 16)
            return false;
        const int type = *p++;
        bool ok = true;
        switch (type) {
        case 0: {
            if (!has(8))
                return false;
            // The number is a big-endian 64-bit double: 40 59 followed by six zero bytes gives
            // 100.0. The bits are assembled as an integer first, so the host's byte order plays no
            // part.
            uint64_t bits = uint64_t(big(p, 4)) << 32 | big(p + 4, 4);
            double number;
            std::memcpy(&number, &bits, sizeof number);
            out.values.emplace_back(path, number);
            p += 8;
            break;
        }
        case 1:
            if (!has(1))
                return false;
            out.values.emplace_back(path, *p++ != 0 ? 1.0 : 0.0);
            break;
        case 2: {
            std::string text;
            ok = name(text);
            break;
        }
        case 12:
            // The first test makes the length itself readable; the second covers the length and
            // the text together.
            if (!has(4) || !has(4 + size_t(big(p, 4))))
                return false;
            p += 4 + big(p, 4);
            break;
        case 3:
            // Members take the object's path as prefix, so "times" inside "keyframes" is recorded
            // as "keyframes.times".
            ok = entries(path + ".");
            break;
        case 8:
            if (!has(4))
                return false;
            p += 4; // the count, which the end marker makes redundant
            // At the top level the path is empty and no dot is added, so the name stays "duration"
            // and not ".duration".
            ok = entries(path.empty() ? "" : path + ".");
            break;
        case 10: {
            if (!has(4))
                return false;
            const uint32_t count = big(p, 4);
            p += 4;
            // Elements share the array's own path, which is why one name can have several values.
            // A count larger than the data ends at the first element that cannot be read.
            for (uint32_t i = 0; ok && i < count; ++i) ok = value(path);
            break;
        }
        default:
            return false;
        }
        --depth;
        return ok;
    }
};

} // namespace

FlvWalk walkFlv(const Bytes &file) {
    FlvWalk walk;
    // 13 bytes are the 9-byte file header and the 4-byte previous-tag size after it.
    if (file.size() < 13 || std::memcmp(file.data(), "FLV", 3) != 0) {
        walk.error = "no FLV header";
        return walk;
    }
    walk.flags = file[4];
    // The header states its own length, so tags are looked for there and not at a fixed offset.
    uint64_t at = big(file.data() + 5, 4);
    if (at + 4 > file.size() || big(file.data() + at, 4) != 0) {
        walk.error = "no first previous-tag size of 0";
        return walk;
    }
    at += 4;
    while (at < file.size()) {
        if (file.size() - at < 11) {
            walk.error = "a tag header cut short at " + std::to_string(at);
            return walk;
        }
        const uint8_t *tag = file.data() + at;
        const uint32_t size = big(tag + 1, 3);
        // A whole tag is its 11-byte header, the data and the 4-byte size that follows. The sum is
        // made in 64 bits and compared with what is left, so the reads below stay inside the file.
        if (file.size() - at < 11 + uint64_t(size) + 4) {
            walk.error = "a tag cut short at " + std::to_string(at);
            return walk;
        }
        // The trailing size counts header and data but not itself: a tag without data stores 11
        // and takes 15 bytes.
        if (big(tag + 11 + size, 4) != 11 + size) {
            walk.error = "a wrong previous-tag size after the tag at " + std::to_string(at);
            return walk;
        }
        if (big(tag + 8, 3) != 0) {
            walk.error = "a stream id that is not 0 at " + std::to_string(at);
            return walk;
        }
        // The low 24 bits of the time come first and the top 8 bits in a separate byte after them:
        // 00 00 28, then 01, is 0x01000028.
        const int64_t milliseconds = int64_t(big(tag + 4, 3) | uint32_t(tag[7]) << 24);
        walk.tags.push_back({at, tag[0] & 0x1f, milliseconds, Bytes(tag + 11, tag + 11 + size)});
        at += 11 + uint64_t(size) + 4;
    }
    return walk;
}

std::vector<double> ScriptValues::of(const std::string &name) const {
    std::vector<double> found;
    for (const auto &[key, value] : values) {
        if (key == name)
            found.push_back(value);
    }
    return found;
}

ScriptValues readScriptData(const Bytes &data) {
    ScriptValues values;
    ScriptParser parser{data.data(), data.data() + data.size(), values};
    // Two values are expected: a name, normally a string that records nothing, then the data under
    // an empty path. Bytes left over count as an error, and values read before a failure stay in
    // the result.
    if (!parser.value("name") || !parser.value("") || parser.p != parser.end)
        values.error = "script data that does not parse";
    return values;
}

AviWalk walkAvi(const Bytes &file) {
    AviWalk walk;
    const uint64_t size = file.size();
    if (size < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "AVI ", 4) != 0) {
        walk.error = "no RIFF AVI header";
        return walk;
    }
    walk.riffSize = little(file.data() + 4, 4);
    // The RIFF size counts from after the size field, hence the 8. Bytes beyond riffEnd are not
    // walked.
    const uint64_t riffEnd = walk.riffSize == 0xffffffff ? size : 8 + uint64_t(walk.riffSize);
    if (riffEnd > size) {
        walk.error = "the RIFF size runs past the file";
        return walk;
    }
    // The chunks of a list from `at` to `end`; movie: inside 'movi'.
    struct Walker {
        // One Walker serves the whole recursion, so movieAt and depth are shared by all levels.
        const Bytes &file;
        AviWalk &walk;
        uint64_t movieAt = 0;
        int depth = 0;

        bool list(uint64_t at, uint64_t end, bool movie) {
            if (++depth > 8)
                return false;
            while (at < end) {
                if (end - at < 8) {
                    walk.error = "a chunk header cut short at " + std::to_string(at);
                    return false;
                }
                const uint8_t *chunk = file.data() + at;
                const std::string id = fourcc(chunk);
                const uint32_t declared = little(chunk + 4, 4);
                if (id == "LIST") {
                    if (end - at < 12) {
                        walk.error = "a list header cut short";
                        return false;
                    }
                    const std::string type = fourcc(chunk + 8);
                    const bool toTheEnd = declared == 0xffffffff;
                    // The declared size includes the four bytes of the list type, which is why a
                    // size below 4 is refused.
                    const uint64_t listEnd = toTheEnd ? end : at + 8 + declared;
                    if (listEnd > end || declared < 4) {
                        walk.error = "the list " + type + " runs past its parent";
                        return false;
                    }
                    if (type == "movi") {
                        walk.movieSize = declared;
                        // This is the position of the 'movi' code itself, so a chunk directly
                        // after it gets offset 4.
                        movieAt = at + 8;
                    }
                    // The new, empty entry is what the 'strh' and 'strf' chunks inside this list
                    // fill in through back().
                    if (type == "strl")
                        walk.streams.emplace_back();
                    // The movie flag is inherited, so chunks in lists nested in 'movi' are
                    // collected too.
                    if (!list(at + 12, listEnd, movie || type == "movi"))
                        return false;
                    // An odd size is followed by a pad byte that the size does not count. If that
                    // puts the position one past end, the loop condition still stops the walk.
                    at = listEnd + (declared & 1 && !toTheEnd ? 1 : 0);
                    // A 'movi' to the end of the file holds the index too.
                    if (toTheEnd)
                        return true;
                    continue;
                }
                const uint64_t dataEnd = at + 8 + declared;
                if (dataEnd > end) {
                    walk.error = "the chunk " + id + " at " + std::to_string(at) + " runs past its list";
                    return false;
                }
                const uint8_t *data = chunk + 8;
                if (id == "idx1") {
                    walk.hasIndex = true;
                    // Entries are 16 bytes each; a shorter remainder is ignored.
                    for (uint32_t i = 0; i + 16 <= declared; i += 16)
                        walk.index.push_back({fourcc(data + i), little(data + i + 4, 4), little(data + i + 8, 4),
                                              little(data + i + 12, 4)});
                    // After a 'movi' that runs to the end of a piped file
                    // the index is read as if inside it.
                } else if (movie) {
                    walk.chunks.push_back({id, at - movieAt, Bytes(data, data + declared)});
                } else if (id == "avih" && declared >= 40) {
                    walk.maxBytesPerSecond = little(data + 4, 4);
                    walk.mainFrames = little(data + 16, 4);
                    walk.mainStreams = little(data + 24, 4);
                    walk.mainBufferSize = little(data + 28, 4);
                } else if (id == "strh" && declared >= 48 && !walk.streams.empty()) {
                    AviStreamHeader &stream = walk.streams.back();
                    stream.type = fourcc(data);
                    stream.handler = fourcc(data + 4);
                    stream.scale = little(data + 20, 4);
                    stream.rate = little(data + 24, 4);
                    stream.start = little(data + 28, 4);
                    stream.length = little(data + 32, 4);
                    stream.bufferSize = little(data + 36, 4);
                    stream.sampleSize = little(data + 44, 4);
                } else if (id == "strf" && !walk.streams.empty()) {
                    walk.streams.back().format.assign(data, data + declared);
                }
                at = dataEnd + (declared & 1);
            }
            --depth;
            return true;
        }
    };
    Walker walker{file, walk};
    walker.list(12, riffEnd, false);
    return walk;
}

Mp3Frames splitMp3(const uint8_t *data, size_t size) {
    // Layer III bitrates (kbit/s) and MPEG-1 sample rates, written out here
    // apart from the tool's tables.
    static const uint32_t kMpeg1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const uint32_t kMpeg2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    static const uint32_t kRates[3] = {44100, 48000, 32000};
    Mp3Frames out;
    size_t at = 0;
    while (at < size) {
        const uint8_t *h = data + at;
        // Needs eleven set sync bits and the layer bits 01, which mean Layer III. Anything else
        // between frames, an ID3 tag included, ends the split.
        if (size - at < 4 || h[0] != 0xff || (h[1] & 0xe0) != 0xe0 || ((h[1] >> 1) & 3) != 1) {
            out.error = "no Layer III frame header at " + std::to_string(at);
            return out;
        }
        const int version = (h[1] >> 3) & 3; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
        const int bitrate = h[2] >> 4, rateIndex = (h[2] >> 2) & 3;
        // These values are reserved, except bitrate index 0: that is free format, whose frame size
        // cannot be worked out from the header.
        if (version == 1 || bitrate == 0 || bitrate == 15 || rateIndex == 3) {
            out.error = "a header that is not allowed at " + std::to_string(at);
            return out;
        }
        // MPEG-2 halves the MPEG-1 rate and MPEG-2.5 quarters it: 44100 becomes 22050 or 11025.
        const uint32_t rate = kRates[rateIndex] / (version == 3 ? 1 : version == 2 ? 2 : 4);
        const uint32_t samples = version == 3 ? 1152 : 576;
        const uint32_t kbps = (version == 3 ? kMpeg1 : kMpeg2)[bitrate];
        // Samples / 8 times bits per second over the sample rate, rounded down, plus the padding
        // bit. At 128 kbit/s and 44100 Hz in MPEG-1 that is 144 * 128000 / 44100 = 417, or 418
        // with padding.
        const size_t frameSize = samples / 8 * kbps * 1000 / rate + ((h[2] >> 1) & 1);
        if (size - at < frameSize) {
            out.error = "a frame cut short at " + std::to_string(at);
            return out;
        }
        out.frames.emplace_back(h, h + frameSize);
        out.sampleRates.push_back(rate);
        out.samples.push_back(samples);
        at += frameSize;
    }
    return out;
}

} // namespace tavp6::test
