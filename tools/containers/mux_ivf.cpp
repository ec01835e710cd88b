// SPDX-License-Identifier: BSD-2-Clause
// IVF: a 32-byte "DKIF" header (fourcc VP62, or VP6A with alpha; the time
// base is the frame rate, so a frame's timestamp is its presentation index),
// then a 12-byte header per frame: its size and timestamp.
//
// On finish, a stream that can seek gets the frame count written into the
// header; on a pipe it stays 0.
#include "containers/muxer.h"

namespace tavp6tool {
namespace {

constexpr uint64_t kFrameCountAt = 24;

class IvfMuxer final : public Muxer {
public:
    IvfMuxer(MuxerStream output, const MuxerSettings &settings) : Muxer(settings), output_(output) {}

    bool start(std::string &error) {
        std::vector<uint8_t> header;
        putFourcc(header, "DKIF");
        putLittleEndian(header, 0, 2);  // version
        putLittleEndian(header, 32, 2); // header size
        putFourcc(header, settings_.alpha ? "VP6A" : "VP62");
        putLittleEndian(header, uint32_t(settings_.width), 2);
        putLittleEndian(header, uint32_t(settings_.height), 2);
        putLittleEndian(header, settings_.rateNumerator, 4);
        putLittleEndian(header, settings_.rateDenominator, 4);
        putLittleEndian(header, 0, 4); // frames, patched
        putLittleEndian(header, 0, 4); // unused
        return output_.write(header, error);
    }

protected:
    bool writeFrame(const Packet &packet, std::string &error) override {
        const size_t size = frameRecordSize(packet, settings_.alpha);
        if (size > 0xffffffff) {
            error = "a frame of " + std::to_string(size) + " bytes is too large for IVF";
            return false;
        }
        std::vector<uint8_t> header;
        putLittleEndian(header, size, 4);
        putLittleEndian(header, uint64_t(packet.index), 8);
        ++frames_;
        return output_.write(header, error) && writeFrameRecord(output_, packet, settings_.alpha, error);
    }

    // openMuxer refuses a sound track for IVF.
    bool writeAudio(const SoundPacket &, int64_t, std::string &error) override {
        error = "IVF cannot carry sound";
        return false;
    }

    bool finishFile(std::string &error) override {
        if (output_.seekable) {
            std::vector<uint8_t> count;
            putLittleEndian(count, frames_, 4);
            if (!output_.patch(kFrameCountAt, count, error))
                return false;
        }
        return output_.flush(error);
    }

private:
    MuxerStream output_;
    uint32_t frames_ = 0;
};

} // namespace

std::unique_ptr<Muxer> openIvfMuxer(MuxerStream output, const MuxerSettings &settings, std::string &error) {
    return startMuxer<IvfMuxer>(output, settings, error);
}

} // namespace tavp6tool
