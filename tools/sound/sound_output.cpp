// SPDX-License-Identifier: BSD-2-Clause
#include "sound/sound_output.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>

#ifdef TAVP6_HAVE_MPG123
#include <mpg123.h>
#endif

namespace tavp6tool {

#ifdef TAVP6_HAVE_MPG123
// Writes one sound track to a .mp3, .aac or .wav file, one packet at a time. Format selection and
// SoundOutput_check come first, then SoundOutput_open, SoundOutput_write for each packet and
// SoundOutput_finish, all sharing one SoundOutput. MP3 packets pass through, AAC frames get an
// ADTS header built from the stored configuration, and everything bound for WAV ends in
// writeSamples, which puts the header and leading silence before the first samples. G.711 is
// expanded by table-free arithmetic, and MP3 becomes WAV through libmpg123 when the build has it.
// The WAV sizes are known only at the end, so finishing patches them where the output allows.
struct Mp3Decoder {
    mpg123_handle *handle = nullptr;
};

// Defined here because the header only forward-declares Mp3Decoder; the unique_ptr in SoundOutput
// can then be destroyed by code that never sees the mpg123 types. The handle belongs to the
// decoder and is released before it.
void Mp3DecoderDeleter::operator()(Mp3Decoder *decoder) const {
    if (decoder->handle != nullptr)
        mpg123_delete(decoder->handle);
    delete decoder;
}
#else
struct Mp3Decoder {};

void Mp3DecoderDeleter::operator()(Mp3Decoder *decoder) const {
    delete decoder;
}
#endif

namespace {

// Shared by isSoundFormatName and both lookups in soundFormatFor. Names must stay in lower case,
// because a file extension is lowered before it is compared with them.
constexpr struct {
    const char *name;
    SoundFormat format;
} kFormats[] = {{"mp3", SoundFormat::Mp3}, {"aac", SoundFormat::Aac}, {"wav", SoundFormat::Wav}};

// 12 bytes of RIFF and WAVE, 24 of fmt chunk and 8 of data chunk header. SoundOutput_finish
// patches offsets 4 and 40 of this layout, so the two must change together.
constexpr size_t kWavHeaderSize = 44;
// The sizes of a WAV written to a pipe, or longer than they can say.
constexpr uint32_t kUnknownWavSize = 0xFFFFFFFF;
// The header without a CRC; the second header byte written by writeAdts says that none follows.
constexpr size_t kAdtsHeaderSize = 7;
// The ADTS length field has 13 bits and counts the header too, which leaves 8184 bytes for the
// frame itself.
constexpr uint32_t kLargestAdtsFrame = 8191;

bool isPcm(AudioCodec codec) {
    return codec == AudioCodec::PcmLittleEndian || codec == AudioCodec::PcmPlatformEndian;
}

bool isG711(AudioCodec codec) {
    return codec == AudioCodec::G711ALaw || codec == AudioCodec::G711MuLaw;
}

// Stores the lowest `bytes` bytes, least significant first, whatever the machine's own order. For
// example 44100 (0xAC44) in 4 bytes becomes 44 AC 00 00.
void putLittle(uint8_t *at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

std::string trackName(const AudioTrack &track) {
    return audioCodecName(track.codec, track.formatCode);
}

// What a track can be written to, for messages.
std::string whatToWrite(const AudioTrack &track) {
    if (track.codec == AudioCodec::Mp3)
        return "write it to a .mp3 file";
    if (track.codec == AudioCodec::Aac)
        return "write it to a .aac file (ADTS)";
    return "write it to a .wav file";
}

// Takes the format from wavRate, wavChannels and wavBits, so these must be final before the call.
// Two channels of 16 bits give a block of 2 * 2 = 4 bytes, and at 44100 Hz a byte rate of 176400.
bool writeWavHeader(SoundOutput &output, uint32_t riffSize, uint32_t dataSize, std::string &error) {
    uint8_t header[kWavHeaderSize];
    const uint32_t blockAlign = uint32_t(output.wavChannels) * ((output.wavBits + 7) / 8);
    std::memcpy(header, "RIFF", 4);
    putLittle(header + 4, riffSize, 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    // The fmt chunk's length without its own 8-byte chunk header: the plain PCM form, with no
    // extension.
    putLittle(header + 16, 16, 4);
    putLittle(header + 20, 1, 2); // PCM
    putLittle(header + 22, output.wavChannels, 2);
    putLittle(header + 24, output.wavRate, 4);
    putLittle(header + 28, output.wavRate * blockAlign, 4);
    putLittle(header + 32, blockAlign, 2);
    putLittle(header + 34, output.wavBits, 2);
    std::memcpy(header + 36, "data", 4);
    putLittle(header + 40, dataSize, 4);
    return OutputFile_write(output.file, header, sizeof header, error);
}

// Whether the sizes can be filled in at the end.
bool canPatch(const SoundOutput &output) {
    // Patching means writing back at offsets 4 and 40, which a pipe or standard output cannot do.
    return !output.file.standardOutput && output.file.identity.regular;
}

// The silence of the sound's lead, after the header: sample frames of
// zero (128 for 8-bit samples, which are unsigned).
bool writeLeadingSilence(SoundOutput &output, std::string &error) {
    // A lead of 0 or less needs no silence, and one above the limit is left unfilled without an
    // error. In these cases silenceSamples stays 0.
    if (output.leadUs <= 0 || output.leadUs > kMostLeadingSilenceUs || output.wavRate == 0)
        return true;
    // Rounds to the nearest sample: 15000 us at 44100 Hz is 661.5 samples and gives 662. The
    // product fits 64 bits even for the largest 32-bit rate, because the lead is at most 3600
    // seconds.
    const uint64_t samples = (uint64_t(output.leadUs) * output.wavRate + 500000) / 1000000;
    const size_t frameBytes = size_t(output.wavChannels) * ((output.wavBits + 7) / 8);
    // One block of 4096 sample frames is written again and again, so an hour of silence takes no
    // more memory than a moment of it.
    const std::vector<uint8_t> chunk(frameBytes * 4096, output.wavBits == 8 ? 0x80 : 0);
    for (uint64_t left = samples; left > 0;) {
        const uint64_t step = std::min<uint64_t>(left, 4096);
        if (!OutputFile_write(output.file, chunk.data(), size_t(step) * frameBytes, error))
            return false;
        left -= step;
    }
    output.silenceSamples = samples;
    // Silence is part of the data chunk, so it must count towards the size that is patched in at
    // the end.
    output.dataBytes += samples * frameBytes;
    return true;
}

// The one way into a WAV's data, for stored PCM and decoded sound alike. The header waits for the
// first call because an MP3's rate and channels are known only once the decoder has reported them,
// and the silence must lie between the header and the first real sample.
bool writeSamples(SoundOutput &output, const uint8_t *data, size_t size, std::string &error) {
    if (!output.headerWritten) {
        // Where patching is possible the header starts out describing an empty file: data size 0
        // and RIFF size 36, which is the 44 header bytes less the first 8. Elsewhere both sizes
        // say unknown from the start, as nothing can correct them later.
        const uint32_t size0 = canPatch(output) ? 0 : kUnknownWavSize;
        if (!writeWavHeader(output, canPatch(output) ? 36 : kUnknownWavSize, size0, error))
            return false;
        output.headerWritten = true;
        if (!writeLeadingSilence(output, error))
            return false;
    }
    output.dataBytes += size;
    // An empty packet still gets the header written, which SoundOutput_finish relies on when it
    // tests headerWritten.
    return size == 0 || OutputFile_write(output.file, data, size, error);
}

bool writeG711(SoundOutput &output, const AudioPacket &packet, std::string &error) {
    std::vector<uint8_t> &samples = output.buffer;
    // Each code byte becomes one 16-bit sample, so the output is twice the packet's size. Channels
    // stay interleaved as they came.
    samples.resize(size_t(packet.size) * 2);
    const bool aLaw = output.track.codec == AudioCodec::G711ALaw;
    for (uint32_t i = 0; i < packet.size; ++i) {
        const int16_t sample = aLaw ? decodeALaw(packet.data[i]) : decodeMuLaw(packet.data[i]);
        putLittle(&samples[2 * i], uint16_t(sample), 2);
    }
    return writeSamples(output, samples.data(), samples.size(), error);
}

// A raw AAC frame behind its ADTS header.
bool writeAdts(SoundOutput &output, const AudioPacket &packet, std::string &error) {
    // Looks for the twelve sync bits and a layer of 0. The mask 0xF6 leaves out the MPEG version
    // bit and the CRC bit, so either value of those is accepted. This comes before the
    // configuration test because such frames need none.
    if (packet.size >= 2 && packet.data[0] == 0xFF && (packet.data[1] & 0xF6) == 0xF0)
        // Already in ADTS (some AVI files hold it so).
        return OutputFile_write(output.file, packet.data, packet.size, error);
    if (!output.haveConfig) {
        error = "an AAC frame comes before the AAC configuration (sequence header); ADTS headers cannot be made";
        return false;
    }
    // The length must include the header. A 300-byte frame gives 307 (0x133), split over three
    // bytes as 2, 8 and 3 bits: 0, 0x26, and 3 in the top bits of the sixth byte.
    const uint32_t length = packet.size + kAdtsHeaderSize;
    if (length > kLargestAdtsFrame) {
        error = "an AAC frame of " + std::to_string(packet.size) + " bytes is longer than ADTS can hold (8184)";
        return false;
    }
    const AacConfig &aac = output.aac;
    // ADTS stores the object type less one in two bits. Object type 2 with frequency index 4 and 2
    // channels makes the third byte 0x50 and the fourth start with 0x80. adtsProblem has already
    // held each value to its field's width, so none spills into its neighbour.
    const uint32_t profile = aac.coreObjectType - 1;
    const uint32_t channels = aac.channelConfiguration;
    uint8_t header[kAdtsHeaderSize] = {
        0xFF,
        0xF1, // MPEG-4, no CRC
        uint8_t(profile << 6 | aac.frequencyIndex << 2 | channels >> 2),
        uint8_t((channels & 3) << 6 | length >> 11),
        uint8_t(length >> 3),
        uint8_t((length & 7) << 5 | 0x1F), // buffer fullness 0x7FF: variable rate
        0xFC,
    };
    return OutputFile_write(output.file, header, sizeof header, error) &&
           OutputFile_write(output.file, packet.data, packet.size, error);
}

// Why a configuration cannot head ADTS frames, or empty when it can.
std::string adtsProblem(const AacConfig &aac) {
    // The profile field has two bits for the type less one, so only 1 to 4 fit.
    if (aac.coreObjectType < 1 || aac.coreObjectType > 4)
        return "its object type " + std::to_string(aac.coreObjectType) + " has no ADTS profile";
    // Indexes 0 to 12 name a rate; those above are reserved or mean an explicit rate, which an
    // ADTS header has no room for.
    if (aac.frequencyIndex >= 13)
        return "its sample rate has no index";
    // Zero means the channel layout is described elsewhere in the stream, and the ADTS field
    // itself has only three bits.
    if (aac.channelConfiguration == 0 || aac.channelConfiguration > 7)
        return "its channel configuration " + std::to_string(aac.channelConfiguration) + " has no ADTS form";
    return "";
}

// Serves both the track's own configuration at opening and configuration packets met later. The
// stored one is replaced only after parsing and checking succeed, so later frames use the newest
// accepted configuration.
bool takeAacConfig(SoundOutput &output, const uint8_t *data, size_t size, std::string &error) {
    AacConfig aac;
    if (!parseAacConfig(data, size, aac)) {
        error = "the AAC configuration (sequence header) is cut short";
        return false;
    }
    const std::string problem = adtsProblem(aac);
    if (!problem.empty()) {
        error = "the AAC sound cannot be written as ADTS: " + problem;
        return false;
    }
    output.aac = aac;
    output.haveConfig = true;
    return true;
}

#ifdef TAVP6_HAVE_MPG123
bool openMp3Decoder(SoundOutput &output, std::string &error) {
    int status = MPG123_OK;
    mpg123_handle *handle = mpg123_new(nullptr, &status);
    if (handle == nullptr) {
        error = std::string("cannot start the MP3 decoder: ") + mpg123_plain_strerror(status);
        return false;
    }
    // Ownership passes to output.mp3 at once, so the error return below needs no cleanup of its
    // own.
    output.mp3.reset(new Mp3Decoder{handle});
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // 16-bit samples at the stream's own rate and channels.
    mpg123_format_none(handle);
    // All formats were just switched off; this allows 16-bit at each rate the library lists and
    // nothing else. decodeMp3 depends on it when it sets wavBits to 16 and swaps bytes in pairs.
    const long *rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open_feed(handle) != MPG123_OK) {
        error = std::string("cannot start the MP3 decoder: ") + mpg123_strerror(handle);
        return false;
    }
    return true;
}

// Feeds `size` bytes (none at the end) and writes what comes out.
bool decodeMp3(SoundOutput &output, const uint8_t *data, size_t size, std::string &error) {
    // One feed can yield no samples, or several buffers of them, so the loop reads until the
    // decoder asks for more input. With size 0 nothing is fed, and the loop only drains what the
    // decoder still holds.
    mpg123_handle *handle = output.mp3->handle;
    if (size > 0 && mpg123_feed(handle, data, size) != MPG123_OK) {
        error = std::string("MP3 decoder: ") + mpg123_strerror(handle);
        return false;
    }
    std::vector<uint8_t> &samples = output.buffer;
    samples.resize(size_t(1) << 16);
    while (true) {
        size_t done = 0;
        const int status = mpg123_read(handle, samples.data(), samples.size(), &done);
        // Reported before samples of the new format are handed over. Before the header is written
        // it simply replaces the values taken from the track; afterwards a different rate or
        // channel count is an error, while a repeat of the same format passes.
        if (status == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, encoding = 0;
            mpg123_getformat(handle, &rate, &channels, &encoding);
            if (output.headerWritten && (uint32_t(rate) != output.wavRate || channels != output.wavChannels)) {
                error = "the MP3 frames change from " + std::to_string(output.wavRate) + " Hz, " +
                        std::to_string(output.wavChannels) + " channels to " + std::to_string(rate) + " Hz, " +
                        std::to_string(channels) + "; a WAV file holds one format (write a .mp3 file instead)";
                return false;
            }
            output.wavRate = uint32_t(rate);
            output.wavChannels = uint16_t(channels);
            output.wavBits = 16;
        }
        if (done > 0) {
            // The decoder gives samples in the machine's own order, but WAV data is little-endian.
            if constexpr (std::endian::native == std::endian::big) {
                for (size_t i = 0; i + 1 < done; i += 2)
                    std::swap(samples[i], samples[i + 1]);
            }
            if (!writeSamples(output, samples.data(), done, error))
                return false;
        }
        // Tested after the samples are written, because the last read can return both data and one
        // of these states.
        if (status == MPG123_NEED_MORE || status == MPG123_DONE)
            return true;
        if (status != MPG123_OK && status != MPG123_NEW_FORMAT) {
            error = std::string("MP3 decoder: ") + mpg123_strerror(handle);
            return false;
        }
    }
}
#else
bool openMp3Decoder(SoundOutput &, std::string &error) {
    error = "this tavp6dec has no MP3 decoder";
    return false;
}

bool decodeMp3(SoundOutput &, const uint8_t *, size_t, std::string &error) {
    error = "this tavp6dec has no MP3 decoder";
    return false;
}
#endif

} // namespace

bool soundCanDecodeMp3() {
#ifdef TAVP6_HAVE_MPG123
    return true;
#else
    return false;
#endif
}

bool isSoundFormatName(const char *name) {
    for (const auto &known : kFormats) {
        if (std::strcmp(name, known.name) == 0)
            return true;
    }
    return false;
}

// An explicit name wins over the extension and must match exactly, while extensions match in any
// case. When fromTrack is set, `format` is left untouched and the caller must choose it, for
// instance with soundFormatForTrack.
bool soundFormatFor(const std::string &path, const std::string &named, SoundFormat &format, bool &fromTrack,
                    std::string &error) {
    fromTrack = false;
    std::string name = named;
    if (name.empty()) {
        // The directory part is cut off first, so that the dot in "a.b/song" is not taken for an
        // extension.
        const size_t slash = path.rfind('/');
        const std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
        const size_t dot = base.rfind('.');
        // A dot in first place marks a hidden file, not an extension: ".mp3" falls back to the
        // track, while "song.MP3" gives mp3.
        if (path == "-" || dot == std::string::npos || dot == 0) {
            fromTrack = true;
            return true;
        }
        for (size_t i = dot + 1; i < base.size(); ++i)
            name += char(std::tolower(static_cast<unsigned char>(base[i])));
        for (const auto &known : kFormats) {
            if (name == known.name) {
                format = known.format;
                return true;
            }
        }
        error = "cannot tell the sound format from '." + base.substr(dot + 1) +
                "': name it .mp3, .aac or .wav, or give --audio-format mp3|aac|wav";
        return false;
    }
    for (const auto &known : kFormats) {
        if (name == known.name) {
            format = known.format;
            return true;
        }
    }
    error = "--audio-format needs one of mp3, aac or wav, not '" + named + "'";
    return false;
}

SoundFormat soundFormatForTrack(const AudioTrack &track) {
    return track.codec == AudioCodec::Mp3 ? SoundFormat::Mp3
           : track.codec == AudioCodec::Aac ? SoundFormat::Aac
                                            : SoundFormat::Wav;
}

// Works from the track's description alone and opens nothing, so a refusal leaves the output path
// untouched. The order matters for the messages: a codec that cannot be written at all comes
// first, then a mismatch with the format, then the details.
bool SoundOutput_check(const AudioTrack &track, SoundFormat format, std::string &error) {
    const std::string name = trackName(track);
    const bool writable = isPcm(track.codec) || isG711(track.codec) || track.codec == AudioCodec::Mp3 ||
                          track.codec == AudioCodec::Aac;
    if (!writable) {
        error = "the sound is " + name +
                ", which tavp6dec cannot write (it writes MP3 to .mp3, AAC to .aac, and PCM and G.711 to .wav)";
        return false;
    }
    if (format == SoundFormat::Mp3 && track.codec != AudioCodec::Mp3) {
        error = "the sound is " + name + ", not MP3: " + whatToWrite(track);
        return false;
    }
    if (format == SoundFormat::Aac && track.codec != AudioCodec::Aac) {
        error = "the sound is " + name + ", not AAC: " + whatToWrite(track);
        return false;
    }
    // An absent configuration is no error here, since it can still arrive as a packet; writeAdts
    // refuses frames that come before it.
    if (format == SoundFormat::Aac && !track.codecConfig.empty()) {
        AacConfig aac;
        const std::string problem =
            parseAacConfig(track.codecConfig.data(), track.codecConfig.size(), aac) ? adtsProblem(aac)
                                                                                    : "its configuration is cut short";
        if (!problem.empty()) {
            error = "the AAC sound cannot be written as ADTS: " + problem;
            return false;
        }
    }
    if (format != SoundFormat::Wav)
        return true;
    if (track.codec == AudioCodec::Mp3 && !soundCanDecodeMp3()) {
        error = "the sound is MP3, and this tavp6dec was built without an MP3 decoder (libmpg123), so it cannot "
                "write it as WAV: write it to a .mp3 file instead";
        return false;
    }
    if (track.codec == AudioCodec::Aac) {
        error = "the sound is AAC, and tavp6dec has no AAC decoder to write it as WAV: write it to a .aac file "
                "(ADTS) instead";
        return false;
    }
    // Samples are copied as stored, so they must fill whole bytes, up to 4 each. Zero channels or
    // a zero rate would give a header that describes no playable sound.
    if (isPcm(track.codec) && (track.bitsPerSample == 0 || track.bitsPerSample % 8 != 0 ||
                               track.bitsPerSample > 32 || track.channels == 0 || track.sampleRate == 0)) {
        error = "the PCM sound's format (" + std::to_string(track.bitsPerSample) + " bits, " +
                std::to_string(track.channels) + " channels, " + std::to_string(track.sampleRate) +
                " Hz) cannot be written as WAV";
        return false;
    }
    if (isG711(track.codec) && (track.channels == 0 || track.sampleRate == 0)) {
        error = "the G.711 sound gives no channels or sample rate";
        return false;
    }
    return true;
}

bool SoundOutput_open(SoundOutput &output, const std::string &path, SoundFormat format, const AudioTrack &track,
                      std::string &error, OnInterrupt onInterrupt) {
    output.format = format;
    output.track = track;
    if (!OutputFile_open(output.file, path, error, onInterrupt))
        return false;
    if (format == SoundFormat::Aac && !track.codecConfig.empty() &&
        !takeAacConfig(output, track.codecConfig.data(), track.codecConfig.size(), error))
        return false;
    if (format != SoundFormat::Wav)
        return true;
    // Only WAV output decodes; for the other formats both flags keep their default of false and
    // packets go out in coded form.
    output.decodeG711 = isG711(track.codec);
    output.decodeMp3 = track.codec == AudioCodec::Mp3;
    output.wavRate = track.sampleRate;
    output.wavChannels = track.channels;
    // G.711 codes have 8 bits but decode to 16. For MP3 these three values are provisional until
    // the decoder reports its format.
    output.wavBits = output.decodeG711 ? 16 : track.bitsPerSample;
    return !output.decodeMp3 || openMp3Decoder(output, error);
}

bool SoundOutput_write(SoundOutput &output, const AudioPacket &packet, std::string &error) {
    // Returns before anything is counted, so a passed-over packet neither sets leadUs nor makes
    // the track look as if it held sound. The same goes for configuration packets below.
    if (packet.otherFormat)
        return true;
    if (packet.isConfig)
        return output.format != SoundFormat::Aac || takeAacConfig(output, packet.data, packet.size, error);
    // Only the first sound packet gets here with -1. It must happen before the packet is written,
    // because the header and silence may go out in that same call. A first packet at 140000 us
    // with the video at 100000 gives a lead of 40000; one at or before the video gives 0.
    if (output.leadUs < 0)
        output.leadUs = packet.timestampUs > output.videoStartUs ? packet.timestampUs - output.videoStartUs : 0;
    ++output.packetsWritten;
    switch (output.format) {
    case SoundFormat::Mp3:
        return OutputFile_write(output.file, packet.data, packet.size, error);
    case SoundFormat::Aac:
        return writeAdts(output, packet, error);
    case SoundFormat::Wav:
        break;
    }
    if (output.decodeMp3)
        return decodeMp3(output, packet.data, packet.size, error);
    if (output.decodeG711)
        return writeG711(output, packet, error);
    return writeSamples(output, packet.data, packet.size, error);
}

bool SoundOutput_finish(SoundOutput &output, std::string &error) {
    if (output.packetsWritten == 0) {
        error = "the sound track holds no sound";
        return false;
    }
    if (output.format == SoundFormat::Wav) {
        // Drained before headerWritten is tested, because a short file's only samples may come out
        // at this point.
        if (output.decodeMp3 && !decodeMp3(output, nullptr, 0, error))
            return false;
        if (!output.headerWritten) {
            error = "the MP3 sound holds no frame the decoder could read";
            return false;
        }
        // A WAV's sizes are 32 bits; a longer one keeps the unknown sizes.
        const uint64_t padding = output.dataBytes & 1;
        // The RIFF size covers the padding byte, the data size does not: 1001 data bytes give 1001
        // + 1 + 36 = 1038 and 1001.
        if (canPatch(output) && output.dataBytes + padding + 36 < kUnknownWavSize) {
            uint8_t sizes[4];
            putLittle(sizes, uint32_t(output.dataBytes + padding + 36), 4);
            if (!OutputFile_writeAt(output.file, 4, sizes, 4, error))
                return false;
            putLittle(sizes, uint32_t(output.dataBytes), 4);
            if (!OutputFile_writeAt(output.file, 40, sizes, 4, error))
                return false;
        }
        // An odd number of bytes of 8-bit samples is padded to even.
        if (padding != 0 && !OutputFile_write(output.file, "", 1, error))
            return false;
    }
    return OutputFile_close(output.file, error);
}

// A-law codes travel with every other bit inverted, which the XOR undoes. The low four bits are
// the step within a segment, and the added 8 puts the result in the middle of its step. Code 0xD5
// becomes 0x80 and decodes to 8; code 0xAA becomes 0xFF and decodes to (0xF8 | 0x100) << 6 =
// 32256.
int16_t decodeALaw(uint8_t code) {
    const int value = code ^ 0x55;
    const int segment = (value & 0x70) >> 4;
    int magnitude = (value & 0x0F) << 4 | 8;
    // Segments 0 and 1 have the same step size, so segment 1 gets the leading bit but no shift,
    // and each later one doubles the step.
    if (segment > 0)
        magnitude = (magnitude | 0x100) << (segment - 1);
    return int16_t((value & 0x80) != 0 ? magnitude : -magnitude);
}

// Mu-law codes are stored with all bits inverted. The bias 0x84 is added before the shift and
// taken off again after it, so code 0xFF decodes to exactly 0 and code 0x00 to -((120 + 132) << 7)
// + 132 = -32124. A set sign bit, after the inversion, means negative.
int16_t decodeMuLaw(uint8_t code) {
    const int value = ~code & 0xFF;
    const int magnitude = (((value & 0x0F) << 3) + 0x84) << ((value & 0x70) >> 4);
    return int16_t((value & 0x80) != 0 ? 0x84 - magnitude : magnitude - 0x84);
}

} // namespace tavp6tool
