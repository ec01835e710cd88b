// SPDX-License-Identifier: BSD-2-Clause
#include <algorithm>
#include <cstring>

#include "containers/container.h"

namespace tavp6tool {
namespace {

// Recognises the container by its first bytes and hands each call to the FLV, AVI or IVF reader
// that fits. Opening sets the source and kind that later calls rely on. Packets then come from the
// queue filled during opening and, once it is empty, straight from the container's reader; video
// frames get their crop byte on the way out. The in-memory functions run the same steps to the end
// of the input and collect the packets.
bool isKind(const ContainerReader &reader, ContainerKind &kind) {
    const uint8_t *head = reader.head;
    const size_t size = reader.headSize;
    // A short input fills only part of the head, so each signature is compared only when enough
    // bytes were read.
    if (size >= 9 && std::memcmp(head, "FLV", 3) == 0)
        kind = ContainerKind::Flv;
    else if (size >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0)
        kind = ContainerKind::Avi;
    else if (size >= 4 && std::memcmp(head, "DKIF", 4) == 0)
        kind = ContainerKind::Ivf;
    else
        return false;
    return true;
}

int readNext(ContainerReader &reader, PacketSlot &slot, std::string &error) {
    switch (reader.kind) {
    case ContainerKind::Flv:
        return FlvReader_next(reader, slot, error);
    case ContainerKind::Avi:
        return AviReader_next(reader, slot, error);
    case ContainerKind::Ivf:
        return IvfReader_next(reader, slot, error);
    }
    return 0;
}

bool readOneKind(const uint8_t *file, size_t size, const ContainerKind *only, VideoStream &stream,
                 std::string &error) {
    ByteSource source;
    ByteSource_fromMemory(source, file, size);
    ContainerReader reader;
    stream = VideoStream{};
    if (!ContainerReader_open(reader, source, error))
        return false;
    // The kind is known only after opening, so a file of another kind that fails to open reports
    // its own opening error instead of this one.
    if (only != nullptr && reader.kind != *only) {
        error = "not the expected container";
        return false;
    }
    ContainerPacket packet;
    int result;
    while ((result = ContainerReader_nextPacket(reader, packet, error)) > 0) {
        if (packet.isAudio)
            reader.stream.audioPackets.push_back(packet.audio);
        else
            reader.stream.frames.push_back(packet.frame);
    }
    // An error part way drops the packets gathered so far: the caller's stream stays as it was
    // reset above.
    if (result < 0)
        return false;
    stream = std::move(reader.stream);
    return true;
}

// A displayed size the container declares inside the coded size of a
// keyframe becomes the frame's crop byte (width in the high four bits).
void deriveExtra(ContainerReader &reader, CompressedFrame &frame) {
    const VideoStream &stream = reader.stream;
    // A crop byte from the container itself wins, and without a declared size there is nothing to
    // derive.
    if (frame.hasExtra || stream.declaredWidth == 0 || stream.declaredHeight == 0)
        return;
    const FrameHeaderFacts facts = readFrameHeaderFacts(frame.data, frame.size, reader.lastKeyframe);
    if (facts.readable && facts.isKeyframe) {
        reader.lastKeyframe = facts;
        // With a coded size of 640x368 and a declared size of 636x360, the crops are 4 and 8 and
        // the byte is 0x48. Each crop must fit four bits, so a difference of 16 or more, or a
        // declared size above the coded one, gives no byte at all.
        const int64_t cropX = int64_t(facts.codedWidth) - stream.declaredWidth;
        const int64_t cropY = int64_t(facts.codedHeight) - stream.declaredHeight;
        reader.hasDerivedExtra = cropX >= 0 && cropX < 16 && cropY >= 0 && cropY < 16;
        reader.derivedExtra = reader.hasDerivedExtra ? uint8_t(cropX << 4 | cropY) : 0;
    }
    // Frames between keyframes take the value of the last keyframe; before the first one there is
    // none.
    frame.hasExtra = reader.hasDerivedExtra;
    frame.extra = reader.derivedExtra;
}

} // namespace

bool ContainerReader_open(ContainerReader &reader, ByteSource &source, std::string &error) {
    // Clears whatever an earlier use left behind. Only a pointer to the source is kept, so the
    // source must outlive the reader.
    reader = ContainerReader{};
    reader.source = &source;
    reader.headSize = ByteSource_read(source, reader.head, sizeof reader.head);
    // Tested before the signature, so that a failed read is not reported as an unknown container.
    if (source.readError != 0) {
        error = std::strerror(source.readError);
        return false;
    }
    if (!isKind(reader, reader.kind)) {
        error = "not a known container (FLV, AVI or IVF)";
        return false;
    }
    switch (reader.kind) {
    case ContainerKind::Flv:
        return FlvReader_open(reader, error);
    case ContainerKind::Avi:
        return AviReader_open(reader, error);
    case ContainerKind::Ivf:
        return IvfReader_open(reader, error);
    }
    return false;
}

int ContainerReader_nextPacket(ContainerReader &reader, ContainerPacket &packet, std::string &error) {
    PacketSlot &slot = reader.current;
    if (!reader.ahead.empty()) {
        // Moving a vector keeps its buffer, so the packet's bytes stay put.
        slot = std::move(reader.ahead.front());
        reader.ahead.pop_front();
    } else {
        const int result = readNext(reader, slot, error);
        if (result <= 0) {
            // A container's reader can return 0 after a failed read too; the source's error code
            // tells that from a true end of input.
            if (result == 0 && reader.source->readError != 0) {
                error = std::strerror(reader.source->readError);
                return -1;
            }
            return result;
        }
    }
    packet = slot.packet;
    if (!packet.isAudio) {
        // Works on the caller's copy, in file order, since each frame may depend on the keyframe
        // before it. Queued frames pass through here as well.
        deriveExtra(reader, packet.frame);
        ++reader.framesRead;
    }
    return 1;
}

int ContainerReader_next(ContainerReader &reader, CompressedFrame &frame, std::string &error) {
    ContainerPacket packet;
    int result;
    // The condition does all the work: it reads on until a video frame, the end or an error. In
    // the last two cases the caller's frame is left untouched.
    while ((result = ContainerReader_nextPacket(reader, packet, error)) > 0 && packet.isAudio) {
    }
    if (result > 0)
        frame = packet.frame;
    return result;
}

void addWarning(VideoStream &stream, const std::string &warning) {
    if (std::find(stream.warnings.begin(), stream.warnings.end(), warning) == stream.warnings.end())
        stream.warnings.push_back(warning);
}

bool readContainer(const uint8_t *file, size_t size, VideoStream &stream, std::string &error) {
    // The null kind accepts whichever container is recognised.
    return readOneKind(file, size, nullptr, stream, error);
}

bool readFlv(const uint8_t *file, size_t size, VideoStream &stream, std::string &error) {
    const ContainerKind kind = ContainerKind::Flv;
    return readOneKind(file, size, &kind, stream, error);
}

bool readAvi(const uint8_t *file, size_t size, VideoStream &stream, std::string &error) {
    const ContainerKind kind = ContainerKind::Avi;
    return readOneKind(file, size, &kind, stream, error);
}

bool readIvf(const uint8_t *file, size_t size, VideoStream &stream, std::string &error) {
    const ContainerKind kind = ContainerKind::Ivf;
    return readOneKind(file, size, &kind, stream, error);
}

} // namespace tavp6tool
