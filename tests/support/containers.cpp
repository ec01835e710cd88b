// SPDX-License-Identifier: BSD-2-Clause
#include "support/containers.h"

#include <algorithm>
#include <stdexcept>

namespace tavp6::test {
namespace {

// Builds whole FLV, IVF and AVI files in memory by appending to one byte vector, with big-endian
// fields for FLV and little-endian ones for the other two. AVI sizes are not known in advance, so
// openChunk writes a zero size and returns its position, and closeChunk fills it in once the
// content is there. Chunks therefore have to be closed in the reverse order of opening. Input is
// not checked beyond the length of four-character codes, and values wider than their field are cut
// to its low bytes.
void putBig(std::vector<uint8_t> &out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Takes 64 bits because the IVF frame header has an 8-byte time field.
void putLittle(std::vector<uint8_t> &out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Overwrites four bytes that must already be in the vector; it does not grow it.
void putLittleAt(std::vector<uint8_t> &out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

void putCode(std::vector<uint8_t> &out, const std::string &code) {
    if (code.size() != 4) throw std::invalid_argument("a four-character code has four characters");
    out.insert(out.end(), code.begin(), code.end());
}

// The top bit of a frame's first byte is clear in a keyframe. An empty frame counts as not key.
bool isKeyframe(const std::vector<uint8_t> &frame) { return !frame.empty() && (frame[0] & 0x80) == 0; }

// Opens a chunk (or a LIST/RIFF with `form`); returns where its size goes.
size_t openChunk(std::vector<uint8_t> &out, const std::string &id, const std::string &form = "") {
    // The returned position is that of the size field, not of the chunk's start; closeChunk and
    // the 'movi' offset arithmetic depend on this.
    putCode(out, id);
    const size_t sizeAt = out.size();
    putLittle(out, 0, 4);
    if (!form.empty()) putCode(out, form);
    return sizeAt;
}

void closeChunk(std::vector<uint8_t> &out, size_t sizeAt) {
    // The size covers everything after the size field, the form code included, and is set before
    // padding. Five bytes of data store 5 and occupy 6; the pad byte still counts towards the
    // enclosing list, which is open at that point.
    putLittleAt(out, sizeAt, static_cast<uint32_t>(out.size() - sizeAt - 4));
    if (out.size() % 2) out.push_back(0);
}

void putFlvTag(std::vector<uint8_t> &out, uint8_t type, uint32_t timestamp, const std::vector<uint8_t> &data) {
    out.push_back(type);
    putBig(out, static_cast<uint32_t>(data.size()), 3);
    // The low 24 bits of the time go first, then the top byte on its own.
    putBig(out, timestamp & 0xFFFFFF, 3);
    out.push_back(static_cast<uint8_t>(timestamp >> 24));
    putBig(out, 0, 3); // stream id
    out.insert(out.end(), data.begin(), data.end());
    // The trailing size is that of header and data, without these four bytes.
    putBig(out, static_cast<uint32_t>(11 + data.size()), 4);
}

} // namespace

std::vector<uint8_t> waveFormat(uint16_t formatTag, uint16_t channels, uint32_t sampleRate, uint32_t bytesPerSecond,
                                uint16_t blockAlign, uint16_t bitsPerSample, const std::vector<uint8_t> &extra) {
    std::vector<uint8_t> out;
    putLittle(out, formatTag, 2);
    putLittle(out, channels, 2);
    putLittle(out, sampleRate, 4);
    putLittle(out, bytesPerSecond, 4);
    putLittle(out, blockAlign, 2);
    putLittle(out, bitsPerSample, 2);
    // The size of extra is written even when it is 0, so the base is always 18 bytes; two extra
    // bytes make 20.
    putLittle(out, extra.size(), 2);
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

std::vector<uint8_t> wrapFlv(const Frames &frames, const FlvOptions &o) {
    // Version 1, video, and sound when there are audio tags.
    std::vector<uint8_t> out = {'F', 'L', 'V', 1, static_cast<uint8_t>(o.audioTags.empty() ? 0x01 : 0x05)};
    putBig(out, 9, 4);
    putBig(out, 0, 4); // size of the tag before the first
    size_t audio = 0;
    // The position in audioTags persists between calls, so each tag is written once and in list
    // order. The list should be sorted by time, as a later tag holds back those behind it. With 40
    // ms frames, a tag at 40 lands between frames 0 and 1.
    const auto audioUntil = [&](uint64_t time) {
        for (; audio < o.audioTags.size() && o.audioTags[audio].timestampMs <= time; ++audio)
            putFlvTag(out, 8, o.audioTags[audio].timestampMs, o.audioTags[audio].data);
    };
    for (size_t i = 0; i < o.emptyVideoTagsFirst; ++i) {
        const uint32_t timestamp = static_cast<uint32_t>(i) * o.frameDurationMs;
        audioUntil(timestamp);
        putFlvTag(out, 9, timestamp, {});
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        std::vector<uint8_t> data;
        // The high four bits tell keyframe from interframe and the low four are the codec: 0x14 is
        // a keyframe without alpha, 0x25 an interframe with it.
        data.push_back(static_cast<uint8_t>((isKeyframe(frames[i]) ? 0x10 : 0x20) | (o.alpha ? 5 : 4)));
        data.push_back(o.adjustment);
        // The offset is the size of the colour frame, so it leads from the end of this field to
        // the alpha frame.
        if (o.alpha) putBig(data, static_cast<uint32_t>(frames[i].size()), 3);
        data.insert(data.end(), frames[i].begin(), frames[i].end());
        if (o.alpha && i < o.alphaFrames.size()) data.insert(data.end(), o.alphaFrames[i].begin(), o.alphaFrames[i].end());
        // Frames carry on after the empty tags: with two of those and 40 ms, the first frame is at
        // 80.
        const uint32_t timestamp = static_cast<uint32_t>(i + o.emptyVideoTagsFirst) * o.frameDurationMs;
        audioUntil(timestamp);
        putFlvTag(out, 9, timestamp, data);
    }
    // Writes the sound that is later than the last video tag, or all that is left when there are
    // no frames.
    audioUntil(UINT64_MAX);
    return out;
}

std::vector<uint8_t> wrapIvf(const Frames &frames, const RawVideoOptions &o) {
    std::vector<uint8_t> out = {'D', 'K', 'I', 'F'};
    putLittle(out, 0, 2);  // version
    putLittle(out, 32, 2); // header size
    putCode(out, o.fourcc);
    putLittle(out, o.width, 2);
    putLittle(out, o.height, 2);
    putLittle(out, o.rate, 4);
    putLittle(out, o.scale, 4);
    putLittle(out, frames.size(), 4);
    putLittle(out, 0, 4);
    for (size_t i = 0; i < frames.size(); ++i) {
        putLittle(out, frames[i].size(), 4);
        // The time is the frame's index, counted in units of scale / rate seconds.
        putLittle(out, i, 8);
        out.insert(out.end(), frames[i].begin(), frames[i].end());
    }
    return out;
}

std::vector<uint8_t> wrapAvi(const Frames &frames, const RawVideoOptions &o) {
    const uint32_t count = static_cast<uint32_t>(frames.size());
    uint32_t largest = 0;
    for (const auto &f : frames) largest = std::max(largest, static_cast<uint32_t>(f.size()));
    // The product is made in 64 bits and the result is rounded down: rate 25 with scale 1 gives
    // 40000, 30000 with 1001 gives 33366. A rate of 0 gives 0 instead of a division by zero.
    const uint32_t microsecondsPerFrame = o.rate ? static_cast<uint32_t>(1000000ull * o.scale / o.rate) : 0;
    const bool sound = !o.sound.format.empty();
    // These numbers must agree with the order in which the two stream lists are written below,
    // since a stream's number is its place in 'hdrl'.
    const uint32_t videoStream = sound && o.sound.first ? 1 : 0;
    const uint32_t soundStream = 1 - videoStream;
    const auto chunkId = [](uint32_t stream, const char *kind) {
        return std::string{static_cast<char>('0' + stream / 10), static_cast<char>('0' + stream % 10)} + kind;
    };

    std::vector<uint8_t> out;
    const size_t riff = openChunk(out, "RIFF", "AVI ");
    const size_t hdrl = openChunk(out, "LIST", "hdrl");
    const size_t avih = openChunk(out, "avih");
    for (uint32_t v : {microsecondsPerFrame, 0u, 0u, 0x10u /* has index */, count, 0u, sound ? 2u : 1u, largest,
                       uint32_t{o.width}, uint32_t{o.height}, 0u, 0u, 0u, 0u})
        putLittle(out, v, 4);
    closeChunk(out, avih);
    const auto videoList = [&] {
        const size_t strl = openChunk(out, "LIST", "strl");
        const size_t strh = openChunk(out, "strh");
        putCode(out, "vids");
        putCode(out, o.fourcc);
        for (uint32_t v : {0u, 0u /* priority, language */, 0u, o.scale, o.rate, 0u, count, largest, 0xFFFFFFFFu, 0u})
            putLittle(out, v, 4);
        for (uint16_t v : {uint16_t{0}, uint16_t{0}, o.width, o.height}) putLittle(out, v, 2);
        closeChunk(out, strh);
        const size_t strf = openChunk(out, "strf");
        putLittle(out, 40, 4);
        putLittle(out, o.width, 4);
        putLittle(out, o.height, 4);
        putLittle(out, 1, 2);  // planes
        putLittle(out, 24, 2); // bits per pixel
        putCode(out, o.fourcc);
        // The image size is for three bytes per pixel: 320 by 240 gives 230400.
        for (uint32_t v : {static_cast<uint32_t>(o.width) * o.height * 3, 0u, 0u, 0u, 0u}) putLittle(out, v, 4);
        closeChunk(out, strf);
        closeChunk(out, strl);
    };
    const auto soundList = [&] {
        const size_t strl = openChunk(out, "LIST", "strl");
        const size_t strh = openChunk(out, "strh");
        putCode(out, "auds");
        putLittle(out, 0, 4); // handler
        uint64_t length = 0;
        // With a sample size the length counts samples, each chunk rounded down: 1000 bytes at 4
        // per sample add 250. Without one, each chunk counts as 1.
        for (const auto &chunk : o.sound.chunks) length += o.sound.sampleSize ? chunk.size() / o.sound.sampleSize : 1;
        for (uint32_t v : {0u, 0u, 0u, o.sound.scale, o.sound.rate, 0u, static_cast<uint32_t>(length), 0u,
                           0xFFFFFFFFu, o.sound.sampleSize})
            putLittle(out, v, 4);
        putLittle(out, 0, 8); // frame rectangle
        closeChunk(out, strh);
        const size_t strf = openChunk(out, "strf");
        out.insert(out.end(), o.sound.format.begin(), o.sound.format.end());
        closeChunk(out, strf);
        closeChunk(out, strl);
    };
    if (sound && o.sound.first) soundList();
    videoList();
    if (sound && !o.sound.first) soundList();
    closeChunk(out, hdrl);

    const size_t movi = openChunk(out, "LIST", "movi");
    // movi is the position of the list's size field, and the code follows its four bytes.
    const size_t moviCode = movi + 4; // index offsets count from the "movi" code
    std::vector<uint8_t> index;
    std::vector<size_t> records;
    // The index entry is made before the chunk is opened, while out.size() is still the position
    // of the chunk's header. The first chunk gets offset 4, or 16 inside one 'rec ' list. The size
    // noted is without padding.
    const auto putChunk = [&](const std::string &id, const std::vector<uint8_t> &data, bool keyframe) {
        putCode(index, id);
        putLittle(index, keyframe ? 0x10 : 0, 4);
        putLittle(index, out.size() - moviCode, 4);
        putLittle(index, data.size(), 4);
        const size_t chunk = openChunk(out, id);
        out.insert(out.end(), data.begin(), data.end());
        closeChunk(out, chunk);
    };
    const size_t soundChunks = o.sound.chunks.size();
    size_t nextSound = 0;
    const auto soundUntil = [&](size_t end) {
        for (; nextSound < std::min(end, soundChunks); ++nextSound)
            putChunk(chunkId(soundStream, "wb"), o.sound.chunks[nextSound], true);
    };
    for (uint32_t i = 0; i < o.recordDepth; ++i) records.push_back(openChunk(out, "LIST", "rec "));
    for (size_t i = 0; i < frames.size(); ++i) {
        // Spreads the sound by proportion. With 3 sound chunks and 6 frames the limits are 0, 0,
        // 1, 1, 2, 2, so sound goes before frames 2 and 4 and the last chunk follows the loop.
        // Without frames the loop does not run, and nothing is divided by zero.
        soundUntil(i * soundChunks / frames.size());
        putChunk(chunkId(videoStream, "dc"), frames[i], isKeyframe(frames[i]));
    }
    soundUntil(soundChunks);
    // Innermost first. Each chunk inside is already padded to an even length, so the nested lists
    // all end at the same byte.
    for (auto record = records.rbegin(); record != records.rend(); ++record) closeChunk(out, *record);
    closeChunk(out, movi);
    if (o.unknownSizes) {
        // Has to come after closeChunk, which would otherwise put the real size back. The RIFF
        // chunk is never closed on this path.
        putLittleAt(out, movi, 0xFFFFFFFFu);
        putLittleAt(out, riff, 0xFFFFFFFFu);
        return out;
    }
    const size_t idx1 = openChunk(out, "idx1");
    out.insert(out.end(), index.begin(), index.end());
    closeChunk(out, idx1);
    // Closed last so that the RIFF size takes in the index, which stands after 'movi' and not
    // inside it.
    closeChunk(out, riff);
    return out;
}

} // namespace tavp6::test
