// SPDX-License-Identifier: BSD-2-Clause
// AVI (RIFF): the first VP6 video stream of the header list, and its chunks
// from the 'movi' lists (walked directly, so no index is needed).
#include <algorithm>
#include <cstring>

#include "containers/byte_order.h"
#include "containers/container.h"
#include "containers/fourcc.h"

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

// The sound track from an 'auds' stream's format (WAVEFORMATEX, of any
// size: the fields it is too short for stay 0).
void describeSound(const Chunk &format, AudioTrack &track) {
    const uint8_t *data = format.data;
    const uint32_t size = format.dataSize;
    uint32_t tag = size >= 2 ? readLittleEndian16(data) : 0;
    track.channels = size >= 4 ? readLittleEndian16(data + 2) : 0;
    track.sampleRate = size >= 8 ? readLittleEndian32(data + 4) : 0;
    track.bitsPerSample = size >= 16 ? readLittleEndian16(data + 14) : 0;
    if (size > 18) {
        const uint32_t extra = readLittleEndian16(data + 16);
        track.codecConfig.assign(data + 18, data + 18 + std::min(extra, size - 18));
    }
    // WAVE_FORMAT_EXTENSIBLE: the format tag is the start of the sub-format.
    if (tag == 0xFFFE && track.codecConfig.size() >= 8)
        tag = readLittleEndian16(track.codecConfig.data() + 6);
    track.formatCode = tag;
    track.codec = audioCodecOfFormatTag(tag);
    if (track.codec != AudioCodec::PcmLittleEndian && track.codec != AudioCodec::G711ALaw &&
        track.codec != AudioCodec::G711MuLaw && track.codec != AudioCodec::MsAdpcm &&
        track.codec != AudioCodec::ImaAdpcm)
        track.bitsPerSample = 0;
}

// The header list, read into memory: the first VP6 video stream and the
// first sound stream.
struct HeaderReader {
    VideoStream &stream;
    AviAudioClock &audioClock;
    int videoStreamNumber = -1;
    int audioStreamNumber = -1;

    // One 'strl' list: the stream's header and format.
    void readStreamList(const Chunk &list, int streamNumber) {
        const uint8_t *handler = nullptr;
        const uint8_t *compression = nullptr;
        uint32_t scale = 0, rate = 0, start = 0, sampleSize = 0, length = 0;
        uint32_t width = 0, height = 0;
        bool video = false, sound = false;
        Chunk chunk, format{};
        bool hasFormat = false;
        for (uint64_t offset = 4; chunkAt(list.data, list.dataSize, offset, chunk);
             offset = chunk.next) {
            if (isId(chunk.id, "strh") && chunk.dataSize >= 28) {
                video = isId(chunk.data, "vids");
                sound = isId(chunk.data, "auds");
                handler = chunk.data + 4;
                scale = readLittleEndian32(chunk.data + 20);
                rate = readLittleEndian32(chunk.data + 24);
                start = chunk.dataSize >= 32 ? readLittleEndian32(chunk.data + 28) : 0;
                length = chunk.dataSize >= 36 ? readLittleEndian32(chunk.data + 32) : 0;
                sampleSize = chunk.dataSize >= 48 ? readLittleEndian32(chunk.data + 44) : 0;
            } else if (isId(chunk.id, "strf") && !hasFormat) {
                format = chunk;
                hasFormat = true;
                if (chunk.dataSize >= 20) {
                    width = readLittleEndian32(chunk.data + 4);
                    height = readLittleEndian32(chunk.data + 8);
                    compression = chunk.data + 16;
                }
            }
        }
        if (sound && audioStreamNumber < 0) {
            audioStreamNumber = streamNumber;
            if (hasFormat)
                describeSound(format, stream.audio);
            else
                stream.audio.codec = AudioCodec::Other;
            audioClock.scale = scale;
            audioClock.rate = rate;
            audioClock.sampleSize = sampleSize;
            // The stream starts `start` units of its own header after the
            // first frame (a writer's delay of the sound).
            audioClock.startSeconds = scale != 0 && rate != 0 ? double(start) * scale / rate : 0.0;
            audioClock.bytesPerSecond = hasFormat && format.dataSize >= 12 ? readLittleEndian32(format.data + 8) : 0;
            // PCM and G.711 count samples whatever the stream header says.
            const uint32_t blockAlign = hasFormat && format.dataSize >= 14 ? readLittleEndian16(format.data + 12) : 0;
            const AudioCodec codec = stream.audio.codec;
            if ((codec == AudioCodec::PcmLittleEndian || codec == AudioCodec::G711ALaw ||
                 codec == AudioCodec::G711MuLaw) &&
                blockAlign > 0 && stream.audio.sampleRate > 0) {
                audioClock.scale = 1;
                audioClock.rate = stream.audio.sampleRate;
                audioClock.sampleSize = blockAlign;
            }
            return;
        }
        if (!video || videoStreamNumber >= 0)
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
        stream.declaredHeight = int32_t(height) < 0 ? 0u - height : height;
        stream.rateNumerator = rate;
        stream.rateDenominator = scale;
        stream.declaredFrames = length;
    }

    void readHeaderList(const uint8_t *data, uint64_t size) {
        Chunk chunk;
        int streamNumber = 0;
        for (uint64_t offset = 0; chunkAt(data, size, offset, chunk); offset = chunk.next) {
            if (isList(chunk, "strl"))
                readStreamList(chunk, streamNumber++);
        }
    }
};

// When a sound chunk starts, from the bytes or chunks before it.
int64_t soundTimestamp(const AviAudioClock &clock) {
    double seconds = clock.startSeconds;
    if (clock.scale != 0 && clock.rate != 0) {
        const double units = clock.sampleSize != 0 ? double(clock.bytes / clock.sampleSize) : double(clock.chunks);
        seconds += units * clock.scale / clock.rate;
    } else if (clock.bytesPerSecond != 0) {
        seconds += double(clock.bytes) / clock.bytesPerSecond;
    } else {
        return -1;
    }
    // Sizes and rates of a damaged header can reach beyond any real time.
    return seconds < 9e12 ? int64_t(seconds * 1e6 + 0.5) : -1;
}

// A chunk id "NNxx" of stream NN.
bool isStreamChunk(const uint8_t id[4], int stream) {
    const int tens = id[0] - '0', units = id[1] - '0';
    return stream >= 0 && tens >= 0 && tens <= 9 && units >= 0 && units <= 9 && tens * 10 + units == stream;
}

constexpr uint64_t kLargestHeaderList = uint64_t(16) << 20;
// 'movi' holds 'rec ' lists; nothing deeper is needed, so a few levels more
// than that are plenty.
constexpr size_t kDeepestList = 8;

uint64_t endOfOpenList(const ContainerReader &reader) {
    return reader.aviLists.empty() ? UINT64_MAX : reader.aviLists.back().end;
}

// Passes over `size` bytes inside the open lists; false when the input ends.
bool skipBytes(ContainerReader &reader, uint64_t size) {
    if (ByteSource_skip(*reader.source, size) == size)
        return true;
    reader.cutShort = true;
    return false;
}

// Reads the header list into memory and takes the video stream from it.
bool readHeaderList(ContainerReader &reader, uint64_t size, std::string &error) {
    if (size > kLargestHeaderList) {
        error = "the AVI header list is larger than 16 MB";
        return false;
    }
    uint64_t got = 0;
    const uint8_t *data = ByteSource_take(*reader.source, size, reader.scratch, got);
    if (got < size)
        reader.cutShort = true;
    HeaderReader header{reader.stream, reader.aviAudio};
    header.readHeaderList(data, got);
    reader.aviVideoStream = header.videoStreamNumber;
    reader.aviAudioStream = header.audioStreamNumber;
    return true;
}

// The list size of a writer that could not go back (writing to a pipe).
constexpr uint32_t kUnknownSize = 0xFFFFFFFF;

// Steps through chunks and lists to the next frame or sound chunk.  At the
// top level it stops after the header list (`untilHeader`).
int walk(ContainerReader &reader, PacketSlot *slot, bool untilHeader, std::string &error) {
    ByteSource &source = *reader.source;
    while (true) {
        const uint64_t position = source.position;
        const uint64_t listEnd = endOfOpenList(reader);
        if (position >= listEnd || (listEnd != UINT64_MAX && listEnd - position < kChunkHeaderSize)) {
            // The rest of a list too short for a chunk is passed over.
            if (position < listEnd && listEnd - position < kChunkHeaderSize)
                skipBytes(reader, listEnd - position);
            reader.aviLists.pop_back();
            continue;
        }
        uint8_t header[kChunkHeaderSize];
        const size_t headerBytes = ByteSource_read(source, header, sizeof header);
        if (headerBytes < sizeof header) {
            // Lists of unknown size end with the input.
            const bool listsEndHere = std::all_of(reader.aviLists.begin(), reader.aviLists.end(),
                                                  [](const AviList &list) { return list.untilEnd; });
            if (headerBytes > 0 || !listsEndHere)
                reader.cutShort = true;
            return 0;
        }
        const uint32_t size = readLittleEndian32(header + 4);
        const uint64_t dataStart = source.position;
        // What lies inside the parent; a chunk may claim more.
        const uint64_t inside = std::min<uint64_t>(size, listEnd - dataStart);
        const uint64_t padding = size & 1 && inside == size && dataStart + size < listEnd ? 1 : 0;
        const bool isListChunk = isId(header, "LIST") || isId(header, "RIFF");
        const bool inMovie = !reader.aviLists.empty() && reader.aviLists.back().movie;
        if (isListChunk && inside >= 4) {
            uint8_t type[4];
            if (ByteSource_read(source, type, 4) < 4) {
                reader.cutShort = true;
                return 0;
            }
            const bool top = reader.aviLists.empty();
            const bool form = top && isId(header, "RIFF") && (isId(type, "AVI ") || isId(type, "AVIX"));
            // The first header list with a VP6 stream counts; later ones are passed over.
            const bool headerList = reader.aviLists.size() == 1 && isId(type, "hdrl") && reader.aviVideoStream < 0;
            const bool movie = reader.aviLists.size() == 1 && isId(type, "movi") && reader.aviVideoStream >= 0;
            const bool record = inMovie && isId(type, "rec ");
            // A form or movie list of unknown size lasts as long as its parent.
            const bool untilEnd = (form || movie) && size == kUnknownSize;
            const uint64_t end = untilEnd ? listEnd : dataStart + inside + padding;
            if (headerList) {
                if (!readHeaderList(reader, inside - 4, error))
                    return -1;
                if (padding != 0)
                    skipBytes(reader, padding);
                if (untilHeader)
                    return 1;
                continue;
            }
            if (form || movie || record) {
                if (reader.aviLists.size() >= kDeepestList) {
                    error = "AVI lists are nested more than " + std::to_string(kDeepestList) +
                            " deep; the file is damaged or crafted";
                    return -1;
                }
                const bool parentUntilEnd = !top && reader.aviLists.back().untilEnd;
                reader.aviLists.push_back(AviList{end, movie || record, untilEnd || (parentUntilEnd && end == listEnd)});
                continue;
            }
            if (untilHeader && top)
                return 0;
            skipBytes(reader, inside - 4 + padding);
            continue;
        }
        const bool videoChunk = inMovie && isStreamChunk(header, reader.aviVideoStream) && header[2] == 'd' &&
                                (header[3] == 'c' || header[3] == 'b');
        const bool soundChunk = inMovie && isStreamChunk(header, reader.aviAudioStream) && header[2] == 'w' &&
                                header[3] == 'b';
        if (!(videoChunk || soundChunk) || size == 0 || slot == nullptr) {
            // An empty video chunk repeats the previous picture; there is
            // nothing to decode, but it takes its frame's time.
            if (videoChunk && slot != nullptr)
                ++reader.aviVideoChunks;
            if (untilHeader && reader.aviLists.empty())
                return 0;
            skipBytes(reader, inside + padding);
            continue;
        }
        if (inside > kLargestFrameRecord) {
            // A damaged chunk header: the frames before it are kept.
            addWarning(reader.stream, "frame " + std::to_string(reader.framesRead) + " claims " +
                                          std::to_string(size) + " bytes, more than a frame can have; reading "
                                                                 "stops there");
            return 0;
        }
        uint64_t got = 0;
        const uint8_t *data = ByteSource_take(source, inside, slot->bytes, got);
        // A chunk cut short is the last one; its frame is decoded from the
        // bytes that are there.
        if (got < size)
            reader.cutShort = true;
        if (got == inside && padding != 0)
            skipBytes(reader, padding);
        slot->packet.isAudio = soundChunk;
        if (soundChunk) {
            AviAudioClock &clock = reader.aviAudio;
            AudioPacket &packet = slot->packet.audio;
            packet = AudioPacket{};
            packet.data = data;
            packet.size = uint32_t(got);
            packet.timestampUs = soundTimestamp(clock);
            packet.endOffset = source.position;
            clock.bytes += got;
            ++clock.chunks;
            const int64_t end = soundTimestamp(clock);
            packet.durationUs = packet.timestampUs >= 0 && end >= packet.timestampUs ? end - packet.timestampUs : -1;
            return 1;
        }
        CompressedFrame &frame = slot->packet.frame;
        frame = CompressedFrame{};
        frame.timestamp = reader.aviVideoChunks++;
        frame.endOffset = source.position;
        if (!splitAlphaFrame(data, uint32_t(got), reader.stream.hasAlpha, frame))
            addWarning(reader.stream, "a frame's alpha offset lies beyond its chunk");
        return 1;
    }
}

} // namespace

bool AviReader_open(ContainerReader &reader, std::string &error) {
    VideoStream &stream = reader.stream;
    stream.container = "AVI";
    // The first 12 bytes, the RIFF header, are read: open the form.
    const uint32_t size = readLittleEndian32(reader.head + 4);
    // Some writers to a pipe leave the form's size 0.
    if (size == kUnknownSize || size == 0)
        reader.aviLists.push_back(AviList{UINT64_MAX, false, true});
    else
        reader.aviLists.push_back(AviList{uint64_t(kChunkHeaderSize) + size + (size & 1), false, false});
    if (walk(reader, nullptr, true, error) < 0)
        return false;
    if (reader.aviVideoStream < 0) {
        error = stream.codec.empty() ? "no VP6 video stream"
                                     : "no VP6 video stream (the video codec is '" + stream.codec + "')";
        return false;
    }
    if (stream.rateNumerator == 0 || stream.rateDenominator == 0)
        frameRateFromDecimal(0.0, stream.rateNumerator, stream.rateDenominator);
    return true;
}

int AviReader_next(ContainerReader &reader, PacketSlot &slot, std::string &error) {
    const int result = walk(reader, &slot, false, error);
    if (result == 0 && reader.cutShort) {
        addWarning(reader.stream, "the file is cut short");
        reader.cutShort = false;
    }
    return result;
}

} // namespace tavp6tool
