// SPDX-License-Identifier: BSD-2-Clause
#include "containers/muxer.h"

#include "files/file_name.h"

#include <cerrno>
#include <cstring>

namespace tavp6tool {

// Compares against lowercase names, so the match is exact on whatever extensionOf returns. On
// false, format keeps the caller's value. ContainerFormat::Null has no extension here and must be
// chosen explicitly.
bool containerForPath(const std::string &path, ContainerFormat &format) {
    const std::string extension = extensionOf(path);
    const struct {
        const char *extension;
        ContainerFormat format;
    } kFormats[] = {{"flv", ContainerFormat::Flv}, {"avi", ContainerFormat::Avi}, {"ivf", ContainerFormat::Ivf}};
    for (const auto &known : kFormats) {
        if (extension == known.extension) {
            format = known.format;
            return true;
        }
    }
    return false;
}

namespace {

constexpr uint32_t kMp3Rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
// So that AVI's bytes per second fit its 32 bits with room to spare.
constexpr uint32_t kMostPcmRate = 768000;

// N is deduced from the table's length, so a table can gain a rate without any change here.
template <size_t N>
bool listed(const uint32_t (&values)[N], uint32_t value) {
    for (const uint32_t listedValue : values) {
        if (listedValue == value)
            return true;
    }
    return false;
}

// Whether the container can hold the sound track as described.
bool checkAudio(ContainerFormat format, const MuxerSettings &settings, std::string &error) {
    // A track with no codec passes before its other fields are looked at, so they may hold
    // anything.
    const AudioTrack &audio = settings.audio;
    if (audio.codec == AudioCodec::None)
        return true;
    if (format == ContainerFormat::Ivf) {
        error = "IVF cannot carry sound (FLV and AVI can)";
        return false;
    }
    if (!settings.audioFeed) {
        error = "a sound track without its packets";
        return false;
    }
    if (audio.channels != 1 && audio.channels != 2) {
        error = std::to_string(audio.channels) + " sound channels: mono or stereo only";
        return false;
    }
    // The delay is a count of samples added ahead of the first packet. Keeping it at 0 or above
    // keeps packet times from going negative, which the rounding in audioMilliseconds relies on.
    if (settings.audioDelay < 0) {
        error = "a negative sound delay";
        return false;
    }
    if (audio.codec == AudioCodec::Mp3) {
        if (listed(kMp3Rates, audio.sampleRate))
            return true;
        error = "MP3 at " + std::to_string(audio.sampleRate) + " Hz";
        return false;
    }
    if (audio.codec != AudioCodec::PcmLittleEndian) {
        error = "this sound format cannot be written (MP3 or PCM only)";
        return false;
    }
    if (audio.bitsPerSample != 8 && audio.bitsPerSample != 16) {
        error = std::to_string(audio.bitsPerSample) + "-bit PCM: 8- or 16-bit only";
        return false;
    }
    // Zero must be refused because audioMilliseconds and audioSeconds divide by the rate; for MP3
    // the table above already rules it out.
    if (audio.sampleRate == 0 || audio.sampleRate > kMostPcmRate) {
        error = "PCM at " + std::to_string(audio.sampleRate) + " Hz: 1 to " + std::to_string(kMostPcmRate) + " Hz only";
        return false;
    }
    // The FLV sound byte is found by walking kFlvPcmRates until the rate matches, with no end
    // test, so an unlisted rate must not get past this point.
    if (format == ContainerFormat::Flv && !listed(kFlvPcmRates, audio.sampleRate)) {
        error = "FLV holds PCM at 5512, 11025, 22050 or 44100 Hz, not " + std::to_string(audio.sampleRate);
        return false;
    }
    return true;
}

// Throws the output away, but the base class still checks the order of frames, pulls sound from
// the feed and validates its packets, so a run fails on the same bad input.
class NullMuxer final : public Muxer {
public:
    using Muxer::Muxer;

protected:
    bool writeFrame(const Packet &, std::string &) override { return true; }
    bool writeAudio(const SoundPacket &, int64_t, std::string &) override { return true; }
    bool finishFile(std::string &) override { return true; }
};

} // namespace

// Does none of openMuxer's checks; a direct caller must give a non-zero frame rate, since
// writePacket divides by it.
std::unique_ptr<Muxer> openNullMuxer(const MuxerSettings &settings) {
    return std::make_unique<NullMuxer>(settings);
}

// Settings are checked before the file is touched, and for the null container too. The muxers
// count on this: the frame rate's two parts are divisors later.
std::unique_ptr<Muxer> openMuxer(ContainerFormat format, FILE *file, const MuxerSettings &settings,
                                 std::string &error) {
    if (settings.width < 1 || settings.height < 1 || settings.width > kMuxerMaxWidth ||
        settings.height > kMuxerMaxHeight) {
        error = "the picture size " + std::to_string(settings.width) + "x" + std::to_string(settings.height) +
                " cannot be coded";
        return nullptr;
    }
    if (settings.rateNumerator == 0 || settings.rateDenominator == 0) {
        error = "no frame rate";
        return nullptr;
    }
    if (!checkAudio(format, settings, error))
        return nullptr;
    if (format == ContainerFormat::Null)
        return openNullMuxer(settings);
    // Comes after the null container has returned, so that format never uses file.
    const MuxerStream output = openMuxerStream(file);
    switch (format) {
    case ContainerFormat::Flv:
        return openFlvMuxer(output, settings, error);
    case ContainerFormat::Avi:
        return openAviMuxer(output, settings, error);
    case ContainerFormat::Ivf:
        return openIvfMuxer(output, settings, error);
    // Already returned above. Breaking out leads to the error below, which also catches a value
    // outside the enumeration.
    case ContainerFormat::Null:
        break;
    }
    error = "unknown container";
    return nullptr;
}

// Indices may skip but not repeat or go back: after 0, 5 is accepted and then 5 again is refused.
bool Muxer::writePacket(const Packet &packet, std::string &error) {
    if (packet.index < nextIndex) {
        error = "presentation indices must start at 0 or later and grow";
        return false;
    }
    const int64_t milliseconds =
        presentationMilliseconds(packet.index, settings_.rateNumerator, settings_.rateDenominator);
    // Sound due by this frame's time goes out first, which interleaves the two tracks in time
    // order.
    if (!writeAudioUntil(milliseconds, error) || !writeFrame(packet, error))
        return false;
    // Moves on only after a successful write, so a failed packet does not use up its index.
    nextIndex = packet.index + 1;
    return true;
}

// The -1 lifts the time limit and drains the feed. This must precede finishFile, which may use the
// sound totals, as FLV does for duration and bit rate. With restOfSound false, sound not yet
// pulled is left out.
bool Muxer::finish(std::string &error, bool restOfSound) {
    return (!restOfSound || writeAudioUntil(-1, error)) && finishFile(error);
}

// Rounds to the nearest millisecond from the running total, so rounding errors don't add up from
// packet to packet. At 44100 Hz, 1152 samples give (1152000 + 22050) / 44100 = 26.
int64_t Muxer::audioMilliseconds(int64_t samples) const {
    const int64_t rate = settings_.audio.sampleRate;
    return (samples * 1000 + rate / 2) / rate;
}

// The end of the sound, counting the delay: 44100 samples of delay and 88200 written at 44100 Hz
// make 3 seconds. Without a track it returns before dividing by the rate.
double Muxer::audioSeconds() const {
    if (settings_.audio.codec == AudioCodec::None)
        return 0;
    return double(settings_.audioDelay + audioWritten_.samples) / double(settings_.audio.sampleRate);
}

// The first failed test sets the error. PCM sizes must match exactly: 1024 stereo 16-bit samples
// need 4096 bytes. Empty PCM packets are refused because they would not advance the clock that
// ends the loop in writeAudioUntil.
bool Muxer::checkAudioPacket(const SoundPacket &packet, bool tooLong, std::string &error) const {
    const AudioTrack &audio = settings_.audio;
    if (packet.data == nullptr && packet.size > 0) {
        error = "a sound packet without its bytes";
    } else if (tooLong) {
        error = "the sound track is too long";
    } else if (audio.codec == AudioCodec::Mp3 && packet.samples != mp3SamplesPerFrame(audio.sampleRate)) {
        error = "an MP3 packet of " + std::to_string(packet.samples) + " samples, not one frame of " +
                std::to_string(mp3SamplesPerFrame(audio.sampleRate));
    } else if (audio.codec == AudioCodec::PcmLittleEndian &&
               (packet.samples == 0 ||
                packet.size != uint64_t(packet.samples) * audio.channels * (audio.bitsPerSample / 8u))) {
        error = "a PCM packet of " + std::to_string(packet.size) + " bytes for " + std::to_string(packet.samples) +
                " samples";
    } else {
        return true;
    }
    return false;
}

// Pulls packets while their start is at or before the given time; a negative time means no limit.
// With 1152-sample packets at 44100 Hz and no delay, a frame at 33 ms lets out those at 0 and 26
// ms and stops before 52.
bool Muxer::writeAudioUntil(int64_t milliseconds, std::string &error) {
    if (settings_.audio.codec == AudioCodec::None)
        return true;
    // Sample counts stay far inside 64 bits: 2^43 samples are two years at 96 kHz.
    constexpr int64_t kMostSamples = int64_t(1) << 43;
    while (!audioEnded_) {
        const int64_t before = settings_.audioDelay + audioWritten_.samples;
        if (milliseconds >= 0 && audioMilliseconds(before) > milliseconds)
            return true;
        SoundPacket packet;
        // The feed returns a negative number on failure, 0 at the end and a positive number with a
        // packet. The end is remembered, so the feed isn't called again after it.
        const int got = settings_.audioFeed(packet, error);
        if (got < 0)
            return false;
        if (got == 0) {
            audioEnded_ = true;
            break;
        }
        if (!checkAudioPacket(packet, before + int64_t(packet.samples) > kMostSamples, error))
            return false;
        if (!writeAudio(packet, before, error))
            return false;
        // Totals grow only after the write succeeds, and so the start time handed to writeAudio
        // excludes the packet itself.
        ++audioWritten_.packets;
        audioWritten_.samples += packet.samples;
        audioWritten_.bytes += packet.size;
    }
    return true;
}

// Seeking to the current position tests the stream without moving it. That position becomes the
// origin for patch, so output may begin partway into a file.
MuxerStream openMuxerStream(FILE *file) {
    MuxerStream output;
    output.file = file;
    const off_t position = ftello(file);
    output.seekable = position >= 0 && fseeko(file, position, SEEK_SET) == 0;
    output.start = output.seekable ? int64_t(position) : 0;
    return output;
}

bool MuxerStream::write(const uint8_t *bytes, size_t size, std::string &error) {
    if (size > 0 && std::fwrite(bytes, 1, size, file) != size) {
        error = std::strerror(errno);
        return false;
    }
    // Counts complete writes only. FLV takes this as the next tag's offset for its keyframe index.
    written += size;
    return true;
}

bool MuxerStream::write(const std::vector<uint8_t> &bytes, std::string &error) {
    return write(bytes.data(), bytes.size(), error);
}

// Overwrites bytes already written and cannot extend the output. The offset is relative to start:
// with start 100, IVF's count at 24 lands at 124. It then seeks back to the end so later writes
// append, and leaves written unchanged.
bool MuxerStream::patch(uint64_t offset, const std::vector<uint8_t> &bytes, std::string &error) {
    if (!seekable || offset + bytes.size() > written) {
        error = "cannot rewrite the output's header";
        return false;
    }
    const int64_t end = start + int64_t(written);
    if (fseeko(file, off_t(start + int64_t(offset)), SEEK_SET) != 0 ||
        std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || fseeko(file, off_t(end), SEEK_SET) != 0) {
        error = std::string("cannot rewrite the output's header: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Writes are buffered, so a failure such as a full disk may surface only here. The file stays
// open.
bool MuxerStream::flush(std::string &error) {
    if (std::fflush(file) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

// Keeps the low bytes and silently drops the rest, so callers check ranges first: 300 in 3 bytes
// is 00 01 2C. bytes must not exceed 8.
void putBigEndian(std::vector<uint8_t> &out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
}

void putLittleEndian(std::vector<uint8_t> &out, uint64_t value, int bytes) {
    // Past the eighth byte it writes zeros, since shifting a 64-bit value by 64 or more is
    // undefined.
    for (int i = 0; i < bytes; ++i) out.push_back(i < 8 ? uint8_t(value >> (8 * i)) : 0);
}

// Copies exactly four characters, so code must have at least four.
void putFourcc(std::vector<uint8_t> &out, const char *code) {
    out.insert(out.end(), code, code + 4);
}

// Must agree with what writeFrameRecord writes, as containers store this size ahead of the record.
// With alpha, 1000 colour and 200 alpha bytes give 1203.
size_t frameRecordSize(const Packet &packet, bool alpha) {
    return alpha ? 3 + packet.size + packet.alphaSize : packet.size;
}

bool writeFrameRecord(MuxerStream &output, const Packet &packet, bool alpha, std::string &error) {
    if ((packet.data == nullptr && packet.size > 0) ||
        (alpha && packet.alphaData == nullptr && packet.alphaSize > 0)) {
        error = "a packet without its bytes";
        return false;
    }
    if (alpha) {
        if (packet.size > kMaxAlphaColourSize) {
            error = "a colour frame of " + std::to_string(packet.size) + " bytes is too large to go with alpha";
            return false;
        }
        // The colour size comes first so that a reader can find where the alpha data starts.
        std::vector<uint8_t> offset;
        putBigEndian(offset, packet.size, 3);
        if (!output.write(offset, error))
            return false;
    }
    return output.write(packet.data, packet.size, error) &&
           (!alpha || output.write(packet.alphaData, packet.alphaSize, error));
}

// Gives the pixels missing to the next multiple of 16, width in the high four bits and height in
// the low: 854x480 gives 10 and 0, or 0xA0. The outer remainder turns 16 into 0 for sizes already
// aligned.
uint8_t cropByte(int32_t width, int32_t height) {
    const int32_t cropX = (16 - width % 16) % 16;
    const int32_t cropY = (16 - height % 16) % 16;
    return uint8_t(cropX << 4 | cropY);
}

int64_t presentationMilliseconds(int64_t index, uint32_t rateNumerator, uint32_t rateDenominator) {
    // Rounded to the nearest millisecond.
    const int64_t scaled = index * 1000 * int64_t(rateDenominator);
    // Adding half the divisor rounds to nearest: index 2 at 30000/1001 gives (2002000 + 15000) /
    // 30000 = 67, where plain division gives 66.
    return (scaled + int64_t(rateNumerator) / 2) / int64_t(rateNumerator);
}

} // namespace tavp6tool
