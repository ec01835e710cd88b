// SPDX-License-Identifier: BSD-2-Clause
#include "sound/sound_input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "containers/byte_order.h"

namespace tavp6tool {
namespace {

// Sizes of the tag parts passed over between frames. Each counts from the tag's first byte, so a
// function that already holds the four bytes read by nextMp3Header asks for four fewer.
constexpr size_t kId3v2HeaderSize = 10;
constexpr size_t kId3v1Size = 128;
constexpr size_t kApeHeaderSize = 32;
// Bits of the flags word in an APE header or footer; the two blocks look alike, and skipApeTag
// tells them apart by these.
constexpr uint32_t kApeHasHeader = 1u << 31;
constexpr uint32_t kApeIsHeader = 1u << 29;
constexpr uint32_t kWavPcm = 0x0001;
constexpr uint32_t kWavFloat = 0x0003;
constexpr uint32_t kWavExtensible = 0xfffe;
// The size a writer leaves when it cannot go back to fill in the real one, as on a pipe; openWav
// treats it like 0.
constexpr uint32_t kUnknownDataSize = 0xffffffff;
constexpr char kAccepted[] = "tavp6enc takes a WAV of 8- or 16-bit PCM, mono or stereo";
// The highest sample rate taken (twice the highest of studio recorders).
constexpr uint32_t kMostSampleRate = 768000;

std::string hexBytes(const uint8_t *bytes, size_t size) {
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        // Room for the longest piece: a space, two digits and the closing null.
        char pair[4];
        std::snprintf(pair, sizeof pair, i == 0 ? "%02x" : " %02x", bytes[i]);
        text += pair;
    }
    return text;
}

std::string offsetText(uint64_t offset) {
    return "offset " + std::to_string(offset);
}

void warn(SoundInput &input, const std::string &warning) {
    // A warning is kept once per text, so a condition met again with the same numbers adds
    // nothing.
    for (const std::string &known : input.warnings) {
        if (known == warning)
            return;
    }
    input.warnings.push_back(warning);
}

// False with error set after a read error.
bool readFailed(const SoundInput &input, std::string &error) {
    // A short read means either the end of the input or a read error. Callers ask this first and
    // only then report a file cut short, so that the system's own message is not replaced by a
    // wrong one.
    if (input.source.readError == 0)
        return false;
    error = input.name + ": " + std::strerror(input.source.readError);
    return true;
}

// Exactly `size` bytes; false when the input ends first.
bool readAll(SoundInput &input, uint8_t *to, size_t size) {
    return ByteSource_read(input.source, to, size) == size;
}

// ---- MP3

// The ten-byte ID3v2 header just read: passes over the tag.
bool skipId3v2(SoundInput &input, const uint8_t *header, std::string &error) {
    // The header is already read, so the tag began ten bytes before the current position.
    const uint64_t at = input.source.position - kId3v2HeaderSize;
    uint32_t size = 0;
    for (int i = 6; i < 10; ++i) {
        if (header[i] & 0x80) {
            error = input.name + ": a damaged ID3v2 tag at " + offsetText(at) + " (its size is not synchsafe)";
            return false;
        }
        // Each byte gives seven bits, the highest first: the bytes 00 00 02 01 make 2 * 128 + 1 =
        // 257. A byte with its top bit set is refused above, since the size would be wrong and the
        // next read would land in the wrong place.
        size = size << 7 | header[i];
    }
    // The size in the header leaves out the optional ten-byte footer, so 257 with a footer skips
    // 267 bytes.
    const bool footer = (header[5] & 0x10) != 0;
    const uint64_t skip = uint64_t(size) + (footer ? kId3v2HeaderSize : 0);
    if (ByteSource_skip(input.source, skip) != skip) {
        if (!readFailed(input, error))
            error = input.name + ": the ID3v2 tag at " + offsetText(at) + " runs past the end of the input";
        return false;
    }
    return true;
}

// The APE tag whose first four bytes were just read.  False with error set
// unless it is a whole APE tag with its header, passed over.
bool skipApeTag(SoundInput &input, const uint8_t *first, std::string &error) {
    const uint64_t at = input.source.position - 4;
    uint8_t header[kApeHeaderSize];
    std::memcpy(header, first, 4);
    // Only "APET" was matched so far; the full name is checked here. Bytes that merely start alike
    // are reported as neither a frame nor a tag.
    if (!readAll(input, header + 4, kApeHeaderSize - 4) || std::memcmp(header, "APETAGEX", 8) != 0) {
        if (!readFailed(input, error))
            error = input.name + ": " + offsetText(at) + " holds neither an MP3 frame nor a tag";
        return false;
    }
    const uint32_t size = readLittleEndian32(header + 12); // the items and the footer
    const uint32_t flags = readLittleEndian32(header + 20);
    // The size counts what follows the header, so skipping forward by it is right only from a
    // header. From a footer the same skip would run over whatever comes after the tag.
    if ((flags & kApeIsHeader) == 0 || (flags & kApeHasHeader) == 0) {
        error = input.name + ": an APE tag footer without its header at " + offsetText(at);
        return false;
    }
    if (ByteSource_skip(input.source, size) != size) {
        if (!readFailed(input, error))
            error = input.name + ": the APE tag at " + offsetText(at) + " runs past the end of the input";
        return false;
    }
    return true;
}

// After the four bytes "TAG" and one more: an ID3v1 tag must end the input.
// 0 at the end, -1 with error set.
int finishAtId3v1(SoundInput &input, std::string &error) {
    const uint64_t at = input.source.position - 4;
    uint8_t rest[kId3v1Size - 4];
    uint8_t after = 0;
    // The 124 bytes that complete the tag must be there, and the read of one more byte must find
    // nothing. The position then tells the two failures apart: below `at` + 128 the tag is cut
    // short, past it something follows.
    if (!readAll(input, rest, sizeof rest) || ByteSource_read(input.source, &after, 1) != 0) {
        if (!readFailed(input, error))
            error = input.name + ": \"TAG\" at " + offsetText(at) +
                    (input.source.position < at + kId3v1Size ? " is an ID3v1 tag cut short"
                                                             : " is not an ID3v1 tag at the end of the file");
        return -1;
    }
    // Set so that readPacket answers 0 from now on without touching the source again.
    input.ended = true;
    return 0;
}

// The next four bytes that are not a tag: 1 with them in `header`, 0 at the
// end of the input (after tags at the end), -1 with error set.
int nextMp3Header(SoundInput &input, uint8_t *header, std::string &error) {
    // Tags can follow one another, so after each one passed over the loop looks at the next four
    // bytes afresh.
    for (;;) {
        size_t got = 4;
        // Bytes that openSound has already taken from the source come first. They are used once,
        // and the source still stands right behind them, so offsets worked out as position minus 4
        // hold in both cases.
        if (input.hasPending) {
            std::memcpy(header, input.pending, 4);
            input.hasPending = false;
        } else {
            got = ByteSource_read(input.source, header, 4);
        }
        // Checked before the length, because a read error would otherwise pass for the end of the
        // input and cut the track short without an error.
        if (readFailed(input, error))
            return -1;
        if (got == 0) {
            input.ended = true;
            return 0;
        }
        // One to three bytes cannot be a header; they end the track with a warning and not an
        // error, so the frames before them stay usable.
        if (got < 4) {
            warn(input, "the input ends with " + std::to_string(got) + " bytes after the last frame; left out");
            input.ended = true;
            return 0;
        }
        if (std::memcmp(header, "TAG", 3) == 0)
            return finishAtId3v1(input, error);
        // Four letters are enough to choose the tag, and none of these begins with ff, so no tag
        // can be taken for a frame's sync.
        if (std::memcmp(header, "APET", 4) == 0) {
            if (!skipApeTag(input, header, error))
                return -1;
            continue;
        }
        if (std::memcmp(header, "ID3", 3) == 0) {
            uint8_t tag[kId3v2HeaderSize];
            std::memcpy(tag, header, 4);
            if (!readAll(input, tag + 4, kId3v2HeaderSize - 4)) {
                if (!readFailed(input, error))
                    error = input.name + ": an ID3v2 tag cut short at " + offsetText(input.source.position);
                return -1;
            }
            if (!skipId3v2(input, tag, error))
                return -1;
            continue;
        }
        return 1;
    }
}

// Checks a frame header against the first frame's.
bool checkMp3Header(SoundInput &input, const uint8_t *bytes, Mp3FrameHeader &header, std::string &error) {
    const uint64_t at = input.source.position - 4;
    const std::string frame = "frame " + std::to_string(input.frames + 1) + " (" + offsetText(at) + ")";
    std::string why;
    if (!readLayer3Header(bytes, header, why)) {
        error = input.name + ": " + frame + ": " +
                (hasMp3Sync(bytes) ? why : "not an MP3 frame header (" + hexBytes(bytes, 4) + ")");
        return false;
    }
    // Nothing to compare with yet. openSound also passes `input.first` itself as `header`, and
    // then this return comes before the comparison of the header with itself.
    if (input.frames == 0)
        return true;
    const Mp3FrameHeader &first = input.first;
    // The track's rate and channels are settled from the first frame when the input is opened, so
    // a later frame that differs is an error and not a change of format.
    if (header.sampleRate != first.sampleRate || header.version != first.version) {
        error = input.name + ": " + frame + " is " + mp3VersionName(header.version) + " at " +
                std::to_string(header.sampleRate) + " Hz, the first frame " + mp3VersionName(first.version) +
                " at " + std::to_string(first.sampleRate) + " Hz: a sound track has one rate";
        return false;
    }
    if (header.channels != first.channels) {
        error = input.name + ": " + frame + " is " + (header.channels == 1 ? "mono" : "stereo") +
                ", the first frame " + (first.channels == 1 ? "mono" : "stereo") +
                ": a sound track keeps its channels";
        return false;
    }
    return true;
}

int readMp3Frame(SoundInput &input, SoundPacket &packet, std::string &error) {
    uint8_t bytes[4];
    const int got = nextMp3Header(input, bytes, error);
    if (got <= 0)
        return got;
    Mp3FrameHeader header;
    if (!checkMp3Header(input, bytes, header, error))
        return -1;
    // Taken before the body is read, while the position is still four bytes past the frame's
    // start.
    const uint64_t at = input.source.position - 4;
    // The packet handed out points into this buffer, so reading the next frame overwrites it: a
    // caller must be done with one packet before asking for another.
    input.storage.resize(header.frameBytes);
    std::memcpy(input.storage.data(), bytes, 4);
    const size_t body = ByteSource_read(input.source, input.storage.data() + 4, header.frameBytes - 4);
    if (readFailed(input, error))
        return -1;
    // A cut frame ends the track with a warning. With 417 bytes expected and 200 read after the
    // header, it reports 204 of 417. When it is the very first frame, the 0 returned makes
    // SoundInput_openSource refuse the file.
    if (body < header.frameBytes - 4) {
        warn(input, "the last frame (" + std::to_string(input.frames + 1) + ", at " + offsetText(at) +
                        ") is cut short: " + std::to_string(body + 4) + " of " + std::to_string(header.frameBytes) +
                        " bytes; it is left out");
        input.ended = true;
        return 0;
    }
    // Counted only once whole, so `frames` + 1 is the number of the frame being read in each
    // message.
    ++input.frames;
    packet = {input.storage.data(), header.frameBytes, header.samples};
    return 1;
}

// ---- WAV

std::string wavFormatName(uint32_t tag) {
    switch (tag) {
    case 0x0002: return "Microsoft ADPCM";
    case 0x0006: return "G.711 A-law";
    case 0x0007: return "G.711 mu-law";
    case 0x0011: return "IMA ADPCM";
    case 0x0050: return "MPEG audio";
    case 0x0055: return "MP3";
    default: break;
    }
    char text[32];
    std::snprintf(text, sizeof text, "format 0x%04x", tag);
    return text;
}

bool readWavFormat(SoundInput &input, uint32_t size, std::string &error) {
    uint8_t fmt[40] = {};
    // At most 40 bytes are kept, enough for the extensible form; the rest of a longer chunk is
    // skipped.
    const uint32_t kept = size < sizeof fmt ? size : uint32_t(sizeof fmt);
    if (size < 16) {
        error = input.name + ": its fmt chunk has " + std::to_string(size) + " bytes, fewer than 16";
        return false;
    }
    // Chunks are padded to an even length, and the pad byte is not in the size: a chunk of 41
    // bytes keeps 40 and skips 1 + 1.
    const uint64_t skip = uint64_t(size - kept) + (size & 1);
    if (!readAll(input, fmt, kept) || ByteSource_skip(input.source, skip) != skip) {
        if (!readFailed(input, error))
            error = input.name + ": the fmt chunk is cut short";
        return false;
    }
    uint32_t tag = readLittleEndian16(fmt);
    const uint16_t channels = readLittleEndian16(fmt + 2);
    const uint32_t rate = readLittleEndian32(fmt + 4);
    const uint16_t blockAlign = readLittleEndian16(fmt + 12);
    const uint16_t bits = readLittleEndian16(fmt + 14);
    // The extensible form puts the real format in its sub-format field. It is read only when the
    // chunk and its extension are long enough to hold it; otherwise the tag stays extensible and
    // is refused below.
    if (tag == kWavExtensible && kept >= 40 && readLittleEndian16(fmt + 16) >= 22)
        tag = readLittleEndian16(fmt + 24); // the sub-format's first two bytes
    if (tag == kWavFloat) {
        error = input.name + ": " + std::to_string(bits) + "-bit floating-point samples; " + kAccepted;
        return false;
    }
    if (tag != kWavPcm) {
        error = input.name + ": " + (tag == kWavExtensible ? std::string("an extensible format that is not PCM")
                                                           : wavFormatName(tag)) +
                "; " + kAccepted;
        return false;
    }
    if (bits != 8 && bits != 16) {
        error = input.name + ": " + std::to_string(bits) + "-bit samples; " + kAccepted;
        return false;
    }
    if (channels != 1 && channels != 2) {
        error = input.name + ": " + std::to_string(channels) + " channels; " + kAccepted;
        return false;
    }
    if (rate > kMostSampleRate) {
        error = input.name + ": a sample rate of " + std::to_string(rate) + " Hz; tavp6enc takes up to " +
                std::to_string(kMostSampleRate) + " Hz";
        return false;
    }
    // Later code divides by `blockAlign` and cuts packets with it, so it must match the rest: 2
    // channels of 16 bits need 4. With the channels and bits already checked, it cannot be 0 from
    // here on.
    if (blockAlign != channels * bits / 8 || rate == 0) {
        error = input.name + ": its fmt chunk is damaged (" +
                (rate == 0 ? std::string("a sample rate of 0")
                           : "a block of " + std::to_string(blockAlign) + " bytes for " + std::to_string(channels) +
                                 " channels of " + std::to_string(bits) + " bits") +
                ")";
        return false;
    }
    input.track.codec = AudioCodec::PcmLittleEndian;
    input.track.formatCode = kWavPcm;
    input.track.sampleRate = rate;
    input.track.channels = channels;
    input.track.bitsPerSample = bits;
    input.blockAlign = blockAlign;
    // The largest power of two that is at most a fortieth of a second: at 44100 Hz the limit is
    // 1102 and the packet 1024 samples; at 8000 Hz the limit is 200 and the packet 128. Below 80
    // Hz it stays 1, so a packet is never empty by design.
    input.packetSamples = 1;
    while (input.packetSamples * 2 <= rate / 40) input.packetSamples *= 2;
    return true;
}

// The RIFF header is read: the chunks up to the data chunk.
bool openWav(SoundInput &input, std::string &error) {
    // The data chunk can only be cut into samples once the format is known, and the input may be a
    // pipe that cannot go back, so the order of the two chunks matters.
    bool haveFormat = false;
    for (;;) {
        uint8_t chunk[8];
        if (!readAll(input, chunk, 8)) {
            if (!readFailed(input, error))
                error = input.name + ": the WAV file ends before its data chunk";
            return false;
        }
        const uint32_t size = readLittleEndian32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (!readWavFormat(input, size, error))
                return false;
            haveFormat = true;
            continue;
        }
        if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) {
                error = input.name + ": the data chunk comes before the fmt chunk";
                return false;
            }
            // Without a usable size the samples run to the end of the input, and `dataLeft` is
            // then not consulted. On return the source stands at the first sample; chunks after
            // the data are not looked for.
            input.toTheEnd = size == 0 || size == kUnknownDataSize;
            input.dataLeft = size;
            input.dataDeclared = size;
            return true;
        }
        // Other chunks are passed over with their pad byte; missing it would put each later chunk
        // name one byte off.
        const uint64_t skip = uint64_t(size) + (size & 1);
        if (ByteSource_skip(input.source, skip) != skip) {
            if (!readFailed(input, error))
                error = input.name + ": the WAV file ends before its data chunk";
            return false;
        }
    }
}

int readWavSamples(SoundInput &input, SoundPacket &packet, std::string &error) {
    uint64_t want = uint64_t(input.packetSamples) * input.blockAlign;
    // The last packet is shorter: with 4-byte sample frames and 1024 to a packet, 5000 bytes of
    // data make packets of 4096 and 904 bytes.
    if (!input.toTheEnd && input.dataLeft < want)
        want = input.dataLeft;
    if (want == 0) {
        input.ended = true;
        return 0;
    }
    input.storage.resize(size_t(want));
    const size_t got = ByteSource_read(input.source, input.storage.data(), size_t(want));
    if (readFailed(input, error))
        return -1;
    // Lowered by what was really read, so that after a short read the declared size less the rest
    // is what the file holds.
    if (!input.toTheEnd)
        input.dataLeft -= got;
    // With 1000 bytes declared and 600 present, `dataLeft` ends at 400 and the warning says 1000
    // and 600. The 600 bytes still go out as a packet; `ended` only stops the read after it.
    if (got < want) {
        input.ended = true;
        if (!input.toTheEnd)
            warn(input, "the data chunk says " + std::to_string(input.dataDeclared) + " bytes, the file holds " +
                            std::to_string(input.dataDeclared - input.dataLeft) + "; those are used");
    }
    // Only whole sample frames are given out: 10 bytes in 4-byte frames give 8, and 2 are left out
    // with a warning.
    const size_t whole = got - got % input.blockAlign;
    if (whole < got)
        warn(input, "the last " + std::to_string(got - whole) + " bytes are not a whole sample frame; left out");
    // A rest too small for one sample frame is dealt with now, without reading it: 4098 bytes
    // declared leave 2 after a packet of 4096. `ended` keeps a file that has just been found short
    // from getting a second warning here.
    if (!input.toTheEnd && input.dataLeft < input.blockAlign && !input.ended) {
        if (input.dataLeft > 0)
            warn(input, "the last " + std::to_string(input.dataLeft) +
                            " bytes are not a whole sample frame; left out");
        input.ended = true;
    }
    // Returning 1 with no samples would hand on an empty packet; in this case `ended` is already
    // set above.
    if (whole == 0)
        return 0;
    packet = {input.storage.data(), whole, uint32_t(whole / input.blockAlign)};
    return 1;
}

bool openSound(SoundInput &input, std::string &error) {
    uint8_t head[12];
    // Only four bytes are read to tell the formats apart, as many as an MP3 header needs, since a
    // pipe cannot be rewound to give them again.
    const size_t got = ByteSource_read(input.source, head, 4);
    if (readFailed(input, error))
        return false;
    if (got == 4 && std::memcmp(head, "RIFF", 4) == 0) {
        if (!readAll(input, head + 4, 8)) {
            if (!readFailed(input, error))
                error = input.name + ": a RIFF header cut short";
            return false;
        }
        if (std::memcmp(head + 8, "WAVE", 4) != 0) {
            error = input.name + ": a RIFF file of type \"" + std::string(reinterpret_cast<char *>(head + 8), 4) +
                    "\", not a WAV (WAVE) file";
            return false;
        }
        input.kind = SoundFileKind::Wav;
        return openWav(input, error);
    }
    // The sync is only a first guess; checkMp3Header below decides whether a real Layer III header
    // stands there. With "ID3" at the start, the frame is looked for behind the tag.
    if (got == 4 && (std::memcmp(head, "ID3", 3) == 0 || hasMp3Sync(head))) {
        input.kind = SoundFileKind::Mp3;
        input.track.codec = AudioCodec::Mp3;
        input.track.formatCode = 0x0055;
        input.track.bitsPerSample = 16;
        // The first frame's header gives the track; it is kept for the
        // first read.
        std::memcpy(input.pending, head, 4);
        input.hasPending = true;
        uint8_t bytes[4];
        const int found = nextMp3Header(input, bytes, error);
        if (found < 0)
            return false;
        if (found == 0) {
            error = input.name + ": holds no MP3 frame";
            return false;
        }
        if (!checkMp3Header(input, bytes, input.first, error))
            return false;
        input.track.sampleRate = input.first.sampleRate;
        input.track.channels = input.first.channels;
        input.ended = false;
        // This replaces the file's first four bytes by those of the first frame, past any tags, so
        // the first readMp3Frame starts at the frame and parses the header again.
        std::memcpy(input.pending, bytes, 4);
        input.hasPending = true;
        return true;
    }
    if (got == 0) {
        error = input.name + ": empty, neither a WAV nor an MP3 file";
        return false;
    }
    error = input.name + ": neither a WAV nor an MP3 file (it starts with " + hexBytes(head, got) + ")";
    return false;
}

int readPacket(SoundInput &input, SoundPacket &packet, std::string &error) {
    // Once the end is reached it stays reached: later calls give 0 and leave the source alone.
    if (input.ended)
        return 0;
    return input.kind == SoundFileKind::Mp3 ? readMp3Frame(input, packet, error)
                                            : readWavSamples(input, packet, error);
}

} // namespace

bool SoundInput_openSource(SoundInput &input, const ByteSource &source, const std::string &name,
                           std::string &error) {
    // Whatever `input` held is dropped without being closed, so an open one has to be closed
    // before it is used again.
    input = SoundInput{};
    input.name = name;
    input.source = source;
    if (!openSound(input, error))
        return false;
    // The first packet is read at once, so that a file without one is
    // refused before anything is written, from a file as from a pipe.
    const int got = readPacket(input, input.firstPacket, error);
    // Only an empty track needs its message here; for -1 the reader has set `error` already. On
    // failure `source` is left open for the caller to close.
    if (got == 0)
        error = input.name + (input.kind == SoundFileKind::Mp3 ? ": holds no whole MP3 frame"
                                                               : ": the WAV file holds no samples");
    input.hasFirstPacket = got > 0;
    return got > 0;
}

bool SoundInput_openMemory(SoundInput &input, const uint8_t *data, size_t size, const std::string &name,
                           std::string &error) {
    ByteSource source;
    ByteSource_fromMemory(source, data, size);
    return SoundInput_openSource(input, source, name, error);
}

bool SoundInput_open(SoundInput &input, const std::string &path, std::string &error) {
    input = SoundInput{};
    // "-" names standard input; messages then say "standard input" in place of the path.
    FILE *file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    ByteSource source;
    ByteSource_fromFile(source, file);
    if (SoundInput_openSource(input, source, path == "-" ? "standard input" : path, error))
        return true;
    // SoundInput_openSource has stored the source in `input` even though it failed, so closing
    // `input` here reaches the file.
    SoundInput_close(input);
    return false;
}

int SoundInput_read(SoundInput &input, SoundPacket &packet, std::string &error) {
    // Tested before `ended`, which a short WAV sets while its only packet is read at opening; the
    // other way round, that packet would be lost. Its bytes are still in `storage`, since nothing
    // has been read after it.
    if (input.hasFirstPacket) {
        packet = input.firstPacket;
        input.hasFirstPacket = false;
        return 1;
    }
    return readPacket(input, packet, error);
}

void SoundInput_close(SoundInput &input) {
    ByteSource_close(input.source);
}

} // namespace tavp6tool
