// SPDX-License-Identifier: BSD-2-Clause
// The sound track of a file written out: MP3 frames as stored to .mp3, AAC
// frames with ADTS headers to .aac, and PCM, G.711 (decoded) and, with an
// MP3 decoder in the build, MP3 (decoded) to .wav.  A sound that starts
// after the first frame (a writer's delay) starts a WAV with that much
// silence, so that it plays in step with the pictures from their start; an
// MP3 or AAC file cannot say it, and starts with the first packet.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "containers/audio_format.h"
#include "containers/container.h"
#include "files/output_file.h"

namespace tavp6tool {

enum class SoundFormat { Mp3, Aac, Wav };

// The format --audio-format names (mp3, aac, wav), or else the one of the
// name's extension; `fromTrack` when neither says (the name is "-" or has no
// extension): the track's own format then (SoundOutput_formatForTrack).
// False with error listing the known ones.
bool soundFormatFor(const std::string &path, const std::string &named, SoundFormat &format, bool &fromTrack,
                    std::string &error);
bool isSoundFormatName(const char *name);
// The format a track is written in when nothing names one.
SoundFormat soundFormatForTrack(const AudioTrack &track);
// Whether this build decodes MP3 (to write it as WAV).
bool soundCanDecodeMp3();

struct Mp3Decoder;
struct Mp3DecoderDeleter {
    void operator()(Mp3Decoder *decoder) const;
};

// The longest silence put before a WAV's sound; a later start is not filled.
inline constexpr int64_t kMostLeadingSilenceUs = int64_t(3600) * 1000000;

struct SoundOutput {
    OutputFile file;
    SoundFormat format = SoundFormat::Wav;
    AudioTrack track;
    // When the first frame shows, on the sound's time line (set by the caller).
    int64_t videoStartUs = 0;
    // From the first frame to the sound's first packet, once that is written
    // (-1 before; 0 when it starts with the first frame or before it).
    int64_t leadUs = -1;
    uint64_t silenceSamples = 0; // written before a WAV's sound for the lead
    bool decodeG711 = false;
    bool decodeMp3 = false;
    // WAV: its format once known, and what the header says.
    bool headerWritten = false;
    uint32_t wavRate = 0;
    uint16_t wavChannels = 0;
    uint16_t wavBits = 0;
    uint64_t dataBytes = 0;
    // AAC: the configuration the headers come from.
    bool haveConfig = false;
    AacConfig aac{};
    int64_t packetsWritten = 0;
    std::unique_ptr<Mp3Decoder, Mp3DecoderDeleter> mp3;
    std::vector<uint8_t> buffer;
};

// Whether the track can be written in the format; false with error naming
// the track's format and what to write instead.
bool SoundOutput_check(const AudioTrack &track, SoundFormat format, std::string &error);
// Opens the output, without truncating (the caller checks the identity).
bool SoundOutput_open(SoundOutput &output, const std::string &path, SoundFormat format, const AudioTrack &track,
                      std::string &error, OnInterrupt onInterrupt = OnInterrupt::RemoveFile);
// Writes one packet of the track (one of another format is passed over);
// the first sets leadUs.
bool SoundOutput_write(SoundOutput &output, const AudioPacket &packet, std::string &error);
// Writes what is left (a decoder's last samples), patches the WAV sizes
// where the output can seek, and closes it.
bool SoundOutput_finish(SoundOutput &output, std::string &error);

// One G.711 code as a 16-bit sample.
int16_t decodeALaw(uint8_t code);
int16_t decodeMuLaw(uint8_t code);

} // namespace tavp6tool
