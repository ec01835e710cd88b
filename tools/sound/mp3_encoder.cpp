// SPDX-License-Identifier: BSD-2-Clause
#include "sound/mp3_encoder.h"

#include <cstdarg>
#include <cstring>

#ifdef TAVP6_HAVE_MP3LAME
#include <lame/lame.h>
#endif

namespace tavp6tool {

// Turns PCM into MP3 frames through libmp3lame, where the build has it, and hands them out one by
// one. Mp3Encoder_add and Mp3Encoder_finish append the library's bytes to encoder.output;
// Mp3Encoder_next cuts whole frames off by advancing encoder.consumed, returning 1 with a frame, 0
// when there is no whole one and -1 for bytes that are no frame. A frame's address lies inside
// encoder.output, so it holds only until the next add or finish. The order is open, add and next
// in turn, finish, next until 0, close.
int Mp3Encoder_next(Mp3Encoder &encoder, SoundPacket &frame, std::string &error) {
    const size_t left = encoder.output.size() - encoder.consumed;
    // An MPEG audio frame header takes four bytes, so fewer cannot be parsed yet.
    if (left < 4)
        return 0;
    const uint8_t *at = encoder.output.data() + encoder.consumed;
    Mp3FrameHeader header;
    std::string why;
    if (!readLayer3Header(at, header, why)) {
        error = "the MP3 encoder gave bytes that are not a frame: " + why;
        return -1;
    }
    // A frame still missing its tail stays where it is, and its header is read again on the next
    // call.
    if (left < header.frameBytes)
        return 0;
    encoder.consumed += header.frameBytes;
    frame = {at, header.frameBytes, header.samples};
    return 1;
}

#ifdef TAVP6_HAVE_MP3LAME

namespace {

// The library's messages would break into the progress line; its failures
// come back as statuses.
void quiet(const char *, va_list) {}

lame_global_flags *lameOf(Mp3Encoder &encoder) {
    return static_cast<lame_global_flags *>(encoder.lame);
}

// Room for what the library may give for `samples` samples.
size_t outputRoom(size_t samples) {
    // 1152 samples give 1152 + 288 + 7200 = 8640 bytes; a flush, with 0 samples, gets 7200.
    return samples + samples / 4 + 7200;
}

// Drops what was given out, then makes room at the end.
uint8_t *makeRoom(Mp3Encoder &encoder, size_t room) {
    // Done here and not in Mp3Encoder_next, because the frame given out last still points at these
    // bytes.
    encoder.output.erase(encoder.output.begin(), encoder.output.begin() + ptrdiff_t(encoder.consumed));
    encoder.consumed = 0;
    const size_t used = encoder.output.size();
    encoder.output.resize(used + room);
    return encoder.output.data() + used;
}

// Must follow makeRoom with the same `room`, or unwritten bytes would be taken for frames.
// `status` is the number of bytes written: with a room of 8640 and a status of 417, the last 8223
// bytes are cut off. 0 is normal while the library gathers samples. A failure drops the whole room
// and keeps the earlier bytes.
bool keepOutput(Mp3Encoder &encoder, size_t room, int status, std::string &error) {
    if (status < 0) {
        encoder.output.resize(encoder.output.size() - room);
        error = "the MP3 encoder failed (libmp3lame status " + std::to_string(status) + ")";
        return false;
    }
    encoder.output.resize(encoder.output.size() - room + size_t(status));
    return true;
}

} // namespace

bool mp3EncoderAvailable() {
    return true;
}

std::string mp3EncoderVersion() {
    return std::string("libmp3lame ") + get_lame_version();
}

bool Mp3Encoder_open(Mp3Encoder &encoder, const AudioTrack &pcm, int32_t kbps, std::string &error) {
    // This overwrites the library handle, so an encoder still open has to be closed before it is
    // opened again.
    encoder = Mp3Encoder{};
    encoder.input = pcm;
    lame_global_flags *lame = lame_init();
    if (lame == nullptr) {
        error = "cannot start the MP3 encoder: out of memory";
        return false;
    }
    encoder.lame = lame;
    lame_set_errorf(lame, quiet);
    lame_set_debugf(lame, quiet);
    lame_set_msgf(lame, quiet);
    lame_set_in_samplerate(lame, int(pcm.sampleRate));
    lame_set_num_channels(lame, pcm.channels);
    lame_set_mode(lame, pcm.channels == 1 ? MONO : JOINT_STEREO);
    lame_set_VBR(lame, vbr_off);
    // Keeps the library from putting an information frame without sound ahead of the stream.
    lame_set_bWriteVbrTag(lame, 0);
    // Listed rates are kept as they are. For others, such as 96000, the library picks the output
    // rate, which is why it is read back below.
    for (const int rate : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}) {
        if (uint32_t(rate) == pcm.sampleRate)
            lame_set_out_samplerate(lame, rate);
    }
    // Otherwise the library's own bit rate stands and is read back into encoder.kbps.
    if (kbps > 0)
        lame_set_brate(lame, kbps);
    if (lame_init_params(lame) < 0) {
        error = "the MP3 encoder refuses " + std::to_string(pcm.sampleRate) + " Hz" +
                (kbps > 0 ? " at " + std::to_string(kbps) + " kbit/s" : "");
        Mp3Encoder_close(encoder);
        return false;
    }
    encoder.track.codec = AudioCodec::Mp3;
    encoder.track.formatCode = 0x0055;
    encoder.track.sampleRate = uint32_t(lame_get_out_samplerate(lame));
    encoder.track.channels = pcm.channels;
    encoder.track.bitsPerSample = 16;
    encoder.kbps = uint32_t(lame_get_brate(lame));
    return true;
}

bool Mp3Encoder_add(Mp3Encoder &encoder, const SoundPacket &pcm, std::string &error) {
    // pcm.samples counts per channel: 1152 stereo samples make 2304 values, yet the library is
    // told 1152.
    const size_t count = size_t(pcm.samples) * encoder.input.channels;
    encoder.samples.resize(count);
    // 8-bit PCM is unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255 becomes 32512. Any
    // other depth is read as 16 bits, low byte first.
    if (encoder.input.bitsPerSample == 8) {
        for (size_t i = 0; i < count; ++i) encoder.samples[i] = int16_t((int(pcm.data[i]) - 128) * 256);
    } else {
        for (size_t i = 0; i < count; ++i)
            encoder.samples[i] = int16_t(uint16_t(pcm.data[2 * i] | pcm.data[2 * i + 1] << 8));
    }
    const size_t room = outputRoom(pcm.samples);
    uint8_t *to = makeRoom(encoder, room);
    lame_global_flags *lame = lameOf(encoder);
    const int samples = int(pcm.samples);
    const int status = encoder.input.channels == 2
                           ? lame_encode_buffer_interleaved(lame, encoder.samples.data(), samples, to, int(room))
                           : lame_encode_buffer(lame, encoder.samples.data(), nullptr, samples, to, int(room));
    return keepOutput(encoder, room, status, error);
}

bool Mp3Encoder_finish(Mp3Encoder &encoder, std::string &error) {
    // A repeated call must not flush the library a second time.
    if (encoder.finished)
        return true;
    encoder.finished = true;
    const size_t room = outputRoom(0);
    uint8_t *to = makeRoom(encoder, room);
    return keepOutput(encoder, room, lame_encode_flush(lameOf(encoder), to, int(room)), error);
}

void Mp3Encoder_close(Mp3Encoder &encoder) {
    if (encoder.lame != nullptr)
        lame_close(lameOf(encoder));
    // Cleared so that a second close does not free the handle again.
    encoder.lame = nullptr;
}

#else // no libmp3lame

bool mp3EncoderAvailable() {
    return false;
}

std::string mp3EncoderVersion() {
    return "";
}

bool Mp3Encoder_open(Mp3Encoder &encoder, const AudioTrack &, int32_t, std::string &error) {
    encoder = Mp3Encoder{};
    error = "this tavp6enc is built without libmp3lame, so it cannot encode MP3";
    return false;
}

bool Mp3Encoder_add(Mp3Encoder &, const SoundPacket &, std::string &error) {
    error = "no MP3 encoder";
    return false;
}

// Nothing is held back without the library, so there is nothing to flush.
bool Mp3Encoder_finish(Mp3Encoder &encoder, std::string &) {
    encoder.finished = true;
    return true;
}

void Mp3Encoder_close(Mp3Encoder &) {}

#endif

} // namespace tavp6tool
