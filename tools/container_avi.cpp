// SPDX-License-Identifier: BSD-2-Clause
// AVI (RIFF): the first VP6 video stream of the header list, and its chunks
// from the 'movi' lists (walked directly, so no index is needed).
#include <cstring>

#include "byte_order.h"
#include "container.h"
#include "fourcc.h"

namespace tavp6tool {
namespace {

constexpr size_t kChunkHeaderSize = 8;

struct Chunk {
    uint8_t id[4];
    const uint8_t *data;
    uint32_t size;     // as recorded; may run past the parent when cut short
    uint32_t dataSize; // the part that lies inside the parent
    uint64_t next;     // offset of the following chunk within the parent
};

// The chunk at `offset` of a parent of `size` bytes, or false at the end.
bool chunkAt(const uint8_t *parent, uint64_t size, uint64_t offset, Chunk &chunk) {
    if (offset + kChunkHeaderSize > size)
        return false;
    std::memcpy(chunk.id, parent + offset, 4);
    chunk.size = readLittleEndian32(parent + offset + 4);
    chunk.data = parent + offset + kChunkHeaderSize;
    const uint64_t available = size - offset - kChunkHeaderSize;
    chunk.dataSize = chunk.size <= available ? chunk.size : uint32_t(available);
    chunk.next = offset + kChunkHeaderSize + chunk.size + (chunk.size & 1);
    return true;
}

bool isId(const uint8_t id[4], const char *name) {
    return std::memcmp(id, name, 4) == 0;
}

bool isList(const Chunk &chunk, const char *type) {
    return (isId(chunk.id, "LIST") || isId(chunk.id, "RIFF")) && chunk.dataSize >= 4 &&
           std::memcmp(chunk.data, type, 4) == 0;
}

struct Reader {
    const uint8_t *file;
    VideoStream &stream;
    int videoStreamNumber = -1;
    bool cutShort = false;

    // One 'strl' list: the stream's header and format.
    void readStreamList(const Chunk &list, int streamNumber) {
        if (videoStreamNumber >= 0)
            return;
        const uint8_t *handler = nullptr;
        const uint8_t *compression = nullptr;
        uint32_t scale = 0, rate = 0;
        uint32_t width = 0, height = 0;
        bool video = false;
        Chunk chunk;
        for (uint64_t offset = 4; chunkAt(list.data, list.dataSize, offset, chunk);
             offset = chunk.next) {
            if (isId(chunk.id, "strh") && chunk.dataSize >= 28) {
                video = isId(chunk.data, "vids");
                handler = chunk.data + 4;
                scale = readLittleEndian32(chunk.data + 20);
                rate = readLittleEndian32(chunk.data + 24);
            } else if (isId(chunk.id, "strf") && chunk.dataSize >= 20) {
                width = readLittleEndian32(chunk.data + 4);
                height = readLittleEndian32(chunk.data + 8);
                compression = chunk.data + 16;
            }
        }
        if (!video)
            return;
        const uint8_t *code = compression != nullptr && isVp6Fourcc(compression) ? compression
                              : handler != nullptr && isVp6Fourcc(handler)       ? handler
                                                                                 : nullptr;
        if (code == nullptr) {
            if (stream.codec.empty() && (compression != nullptr || handler != nullptr))
                stream.codec = fourccText(compression != nullptr ? compression : handler);
            return;
        }
        videoStreamNumber = streamNumber;
        stream.codec = fourccText(code);
        stream.hasAlpha = isVp6AlphaFourcc(code);
        stream.declaredWidth = width;
        // A negative height marks a top-down picture.
        stream.declaredHeight = int32_t(height) < 0 ? uint32_t(-int32_t(height)) : height;
        stream.rateNumerator = rate;
        stream.rateDenominator = scale;
    }

    void readHeaderList(const Chunk &list) {
        Chunk chunk;
        int streamNumber = 0;
        for (uint64_t offset = 4; chunkAt(list.data, list.dataSize, offset, chunk);
             offset = chunk.next) {
            if (isList(chunk, "strl"))
                readStreamList(chunk, streamNumber++);
        }
    }

    // Chunk ids of the video stream: two digits of its number, then "dc" or "db".
    bool isVideoChunk(const uint8_t id[4]) const {
        const int tens = id[0] - '0', units = id[1] - '0';
        return tens >= 0 && tens <= 9 && units >= 0 && units <= 9 &&
               tens * 10 + units == videoStreamNumber && id[2] == 'd' &&
               (id[3] == 'c' || id[3] == 'b');
    }

    void readMovieList(const Chunk &list) {
        Chunk chunk;
        uint64_t offset = 4;
        for (; chunkAt(list.data, list.dataSize, offset, chunk); offset = chunk.next) {
            // A chunk cut short is the last one; its frame is decoded from
            // the bytes that are there.
            cutShort = cutShort || chunk.dataSize < chunk.size;
            if (isList(chunk, "rec ")) {
                readMovieList(chunk);
            } else if (isVideoChunk(chunk.id) && chunk.size > 0) {
                // An empty chunk repeats the previous picture; there is nothing to decode.
                CompressedFrame frame{};
                frame.timestamp = int64_t(stream.frames.size());
                frame.endOffset = uint64_t(chunk.data - file) + chunk.dataSize;
                if (!splitAlphaFrame(chunk.data, chunk.dataSize, stream.hasAlpha, frame))
                    stream.warnings.push_back("a frame's alpha offset lies beyond its chunk");
                stream.frames.push_back(frame);
            }
        }
        if (offset < list.dataSize && offset + kChunkHeaderSize > list.dataSize)
            cutShort = true;
    }

    // The lists of one RIFF form ('AVI ' first, then any 'AVIX' extensions).
    void readForm(const Chunk &form) {
        Chunk chunk;
        for (uint64_t offset = 4; chunkAt(form.data, form.dataSize, offset, chunk);
             offset = chunk.next) {
            if (isList(chunk, "hdrl"))
                readHeaderList(chunk);
            else if (isList(chunk, "movi") && videoStreamNumber >= 0)
                readMovieList(chunk);
        }
    }
};

} // namespace

bool isAvi(const uint8_t *file, size_t size) {
    return size >= 12 && std::memcmp(file, "RIFF", 4) == 0 && std::memcmp(file + 8, "AVI ", 4) == 0;
}

bool readAvi(const uint8_t *file, size_t size, VideoStream &stream, std::string &error) {
    stream = VideoStream{};
    stream.container = "AVI";
    if (!isAvi(file, size)) {
        error = "not an AVI file";
        return false;
    }
    Reader reader{file, stream};
    Chunk form;
    for (uint64_t offset = 0; chunkAt(file, size, offset, form); offset = form.next) {
        if (isList(form, "AVI ") || isList(form, "AVIX"))
            reader.readForm(form);
        if (form.dataSize < form.size)
            reader.cutShort = true;
    }
    if (reader.videoStreamNumber < 0) {
        error = stream.codec.empty() ? "no VP6 video stream"
                                     : "no VP6 video stream (the video codec is '" + stream.codec + "')";
        return false;
    }
    if (reader.cutShort)
        stream.warnings.push_back("the file is cut short");
    if (stream.rateNumerator == 0 || stream.rateDenominator == 0)
        frameRateFromDecimal(0.0, stream.rateNumerator, stream.rateDenominator);
    return true;
}

} // namespace tavp6tool
