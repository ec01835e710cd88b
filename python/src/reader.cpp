// SPDX-License-Identifier: BSD-2-Clause
// tavp6._tavp6.Reader: the frames of a container file decoded one at a time,
// its sound packets, seeking, and the sound track written out.
#include <pybind11/pybind11.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bindings.h"
#include "containers/audio_format.h"
#include "containers/frame_header_info.h"
#include "core/frame_header.h"
#include "decoding.h"
#include "python_input.h"
#include "sound/sound_output.h"

namespace tavp6py {
namespace {

using tavp6tool::AudioCodec;
using tavp6tool::AudioPacket;
using tavp6tool::CompressedFrame;
using tavp6tool::ContainerKind;
using tavp6tool::ContainerPacket;
using tavp6tool::VideoStream;
using namespace tavp6tool;

// Gives Python one class that decodes a container's pictures and another that iterates its sound
// packets. Reader keeps one pass over the input for next(). The frame index, the sound iterator
// and the sound export each read through a pass of their own, so the picture position stays put;
// seek() also opens one, which then replaces the kept pass. Packet loops and decoding run with the
// GIL released, and Python objects are built after it is back. raisePending() comes before the
// container's own result is reported, so a pending error wins. close() sets a flag shared with the
// sound iterators.
bool isKeyframe(const CompressedFrame &frame) {
    return frame.size > 0 && tavp6::frameIsKeyframe(frame.data[0]);
}

// The displayed size of the first keyframe among the frames read ahead while
// opening, for a container that declares none.
bool sizeReadAhead(const tavp6tool::ContainerReader &reader, int32_t &width, int32_t &height) {
    for (const tavp6tool::PacketSlot &slot : reader.ahead) {
        const CompressedFrame &frame = slot.packet.frame;
        if (slot.packet.isAudio || !isKeyframe(frame))
            continue;
        const tavp6tool::FrameHeaderFacts facts = tavp6tool::readFrameHeaderFacts(frame.data, frame.size, {});
        // A keyframe whose header cannot be read is passed over, so a later one can still supply
        // the size.
        if (!facts.readable)
            continue;
        // The extra byte holds the cropping: its high four bits come off the width, its low four
        // off the height. A coded 640x368 with extra 0x08 gives 640 - 0 by 368 - 8, that is
        // 640x360.
        width = facts.codedWidth - (frame.hasExtra ? frame.extra >> 4 : 0);
        height = facts.codedHeight - (frame.hasExtra ? frame.extra & 15 : 0);
        return true;
    }
    return false;
}

// Negative means unknown and becomes None, while 0 stays a real time: 1500000 gives 1.5, -1 gives
// None.
py::object seconds(int64_t microseconds) {
    return microseconds < 0 ? py::object(py::none()) : py::object(py::float_(double(microseconds) / 1e6));
}

py::dict streamInfo(const tavp6tool::ContainerReader &reader) {
    const VideoStream &stream = reader.stream;
    py::dict info;
    info["container"] = stream.container;
    info["codec"] = stream.codec;
    int32_t width = int32_t(stream.declaredWidth), height = int32_t(stream.declaredHeight);
    // One missing side is enough to take both from a keyframe. If that fails both are zeroed, so a
    // lone declared side is not reported and each shows as None.
    if ((width == 0 || height == 0) && !sizeReadAhead(reader, width, height))
        width = height = 0;
    info["width"] = width > 0 ? py::object(py::int_(width)) : py::object(py::none());
    info["height"] = height > 0 ? py::object(py::int_(height)) : py::object(py::none());
    info["rate"] = py::make_tuple(stream.rateNumerator, stream.rateDenominator);
    info["has_alpha"] = stream.hasAlpha;
    info["frame_count"] = stream.declaredFrames > 0 ? py::object(py::int_(stream.declaredFrames)) : py::object(py::none());
    double duration = stream.declaredSeconds;
    // Without a declared duration it follows from the frame count: 300 frames at 30000/1001 give
    // 300 * 1001 / 30000 = 10.01 seconds. Converting to double first keeps the product from
    // overflowing and the division from truncating.
    if (duration == 0.0 && stream.declaredFrames > 0)
        duration = double(stream.declaredFrames) * stream.rateDenominator / stream.rateNumerator;
    info["duration"] = duration > 0.0 ? py::object(py::float_(duration)) : py::object(py::none());
    const tavp6tool::AudioTrack &track = stream.audio;
    if (track.codec == AudioCodec::None) {
        info["audio"] = py::none();
    } else {
        py::dict audio;
        audio["format"] = tavp6tool::audioCodecName(track.codec, track.formatCode);
        audio["rate"] = track.sampleRate;
        audio["channels"] = track.channels;
        audio["bits"] = track.bitsPerSample > 0 ? py::object(py::int_(track.bitsPerSample)) : py::object(py::none());
        audio["config"] = py::bytes(reinterpret_cast<const char *>(track.codecConfig.data()), track.codecConfig.size());
        info["audio"] = audio;
    }
    return info;
}

// Carries the decoders' results out of the section that runs without the GIL, so the plane arrays
// can be made once it is held again.
struct DecodedFrame {
    int32_t status = 0;
    TaVP6PictureInfo info{};
    // Stays at this value when the file has no alpha decoder, which makes next() return None for
    // alpha.
    int32_t alphaStatus = TAVP6_SKIPPED;
    TaVP6PictureInfo alphaInfo{};
};

class Reader;

// The sound packets of a file, in a pass of their own.
class AudioPackets {
public:
    AudioPackets(std::unique_ptr<Pass> pass, std::shared_ptr<bool> readerClosed)
        : pass_(std::move(pass)), readerClosed_(std::move(readerClosed)) {}

    py::object next() {
        if (*readerClosed_)
            throw py::value_error("I/O operation on a closed Reader");
        // The loop below drops the GIL, so another Python thread could enter while the pass is
        // being read; busy_ marks the call as under way.
        const OneCallAtATime guard(busy_, "this iterator");
        // The pass is dropped at the end or on a container error, so later calls return None
        // instead of reading on.
        if (pass_ == nullptr)
            return py::none();
        ContainerPacket packet;
        std::string error;
        int result;
        {
            py::gil_scoped_release release;
            // Skips pictures and sound packets marked otherFormat. The result is tested first, so
            // the packet is not looked at once reading has ended or failed.
            while ((result = ContainerReader_nextPacket(pass_->reader, packet, error)) > 0 &&
                   (!packet.isAudio || packet.audio.otherFormat)) {
            }
        }
        pass_->raisePending();
        if (result <= 0) {
            pass_.reset();
            if (result < 0)
                raiseError("ContainerError", error);
            return py::none();
        }
        const AudioPacket &audio = packet.audio;
        // py::bytes copies the data, so the tuple does not depend on the packet's memory.
        return py::make_tuple(py::bytes(reinterpret_cast<const char *>(audio.data), audio.size),
                              seconds(audio.timestampUs), seconds(audio.durationUs), audio.isConfig);
    }

private:
    std::unique_ptr<Pass> pass_;
    // Owned jointly with the Reader, so the flag stays valid if the Reader is destroyed first.
    std::shared_ptr<bool> readerClosed_;
    bool busy_ = false;
};

struct IndexEntry {
    double pts;
    bool keyframe;
};

class Reader {
public:
    Reader(py::object source, bool flipped, int32_t cpuMask, int32_t threads) : input_(std::move(source)) {
        options_ = DecoderOptions{flipped, cpuMask, threads};
        checkDecoderOptions(options_);
        pass_ = input_.openPass();
        // Taken before next() first runs, because sizeReadAhead() searches the packets still
        // waiting in the reader's ahead list.
        info_ = streamInfo(pass_->reader);
        const VideoStream &stream = pass_->reader.stream;
        // Copied into members because seek() replaces pass_, and the index is timed from a
        // different pass with the same kind and rate.
        kind_ = pass_->reader.kind;
        rateNumerator_ = stream.rateNumerator;
        rateDenominator_ = stream.rateDenominator;
        hasAlpha_ = stream.hasAlpha;
        track_ = stream.audio;
        colour_ = std::make_unique<Decoder>(options_);
        if (hasAlpha_)
            alpha_ = std::make_unique<Decoder>(options_);
    }

    py::dict info() {
        checkOpen();
        // The dict built by the constructor is handed out each time as the same Python object, not
        // as a copy.
        return info_;
    }

    py::list warnings() {
        checkOpen();
        py::list list;
        // These belong to the current pass; after seek() the list comes from the pass that
        // replaced it.
        for (const std::string &warning : pass_->reader.stream.warnings)
            list.append(warning);
        return list;
    }

    // (index, pts, keyframe, status, (y, u, v) or None, alpha or None), or
    // None at the end.
    py::object next() {
        checkOpen();
        const OneCallAtATime guard(busy_, "this Reader");
        if (ended_)
            return py::none();
        CompressedFrame frame{};
        DecodedFrame decoded;
        std::string error;
        int result;
        {
            py::gil_scoped_release release;
            result = ContainerReader_next(pass_->reader, frame, error);
            if (result > 0)
                decoded = decode(frame);
        }
        try {
            pass_->raisePending();
        } catch (...) {
            // A pending error also ends the sequence: later calls return None until a successful
            // seek() clears the state.
            ended_ = true;
            throw;
        }
        if (result <= 0) {
            ended_ = true;
            if (result < 0)
                raiseError("ContainerError", input_.name() + ": " + error);
            return py::none();
        }
        // A frame that fails to decode still takes an index and is returned, with its status and
        // None for the planes. Only reading errors raise.
        const int64_t index = nextIndex_++;
        const py::object planes = decoded.status == TAVP6_OK ? py::object(colour_->planes(decoded.info, 3))
                                                             : py::object(py::none());
        // The alpha picture is asked for one plane, and that plane is returned by itself rather
        // than in a tuple.
        const py::object alpha = decoded.alphaStatus == TAVP6_OK ? py::object(alpha_->planes(decoded.alphaInfo, 1)[0])
                                                                 : py::object(py::none());
        return py::make_tuple(index, ptsOf(frame, index), isKeyframe(frame), decoded.status, planes, alpha);
    }

    // Makes frame `n`, the one shown at `seconds`, the next one: decodes
    // from the keyframe at or before it.  Returns n.
    int64_t seek(double target) {
        checkOpen();
        // Written as a negated comparison so that NaN, which compares false with everything, is
        // refused too.
        if (!(target >= 0.0) || std::isinf(target))
            throw py::value_error("seek takes a time of 0 seconds or more");
        const OneCallAtATime guard(busy_, "this Reader");
        if (!input_.canRestart())
            throw py::value_error(input_.name() + " cannot be read again (it is not seekable), so it cannot seek");
        buildIndex();
        int64_t frame = 0;
        // Stops at the first entry later than the target and keeps the one before. With times 0,
        // 0.04 and 0.08, a target of 0.05 gives frame 1; a target past the end gives the last
        // frame, one before the first time gives frame 0.
        for (size_t i = 0; i < index_.size() && index_[i].pts <= target; ++i)
            frame = int64_t(i);
        int64_t keyframe = frame;
        // Falls back to frame 0 when no earlier entry is marked as a keyframe.
        while (keyframe > 0 && !index_[size_t(keyframe)].keyframe)
            --keyframe;
        std::unique_ptr<Pass> pass = input_.openPass();
        std::string error;
        // Starts positive so that seeking to frame 0, where the loop does not run, is not taken
        // for the end of the file.
        int result = 1;
        {
            py::gil_scoped_release release;
            colour_->reset();
            if (alpha_)
                alpha_->reset();
            CompressedFrame compressed{};
            // The new pass begins at the first frame, so frames before the keyframe are read but
            // not decoded. For frame 14 with its keyframe at 10, frames 0 to 9 are skipped, 10 to
            // 13 are decoded to rebuild the reference pictures, and 14 is left for next().
            for (int64_t i = 0; i < frame && result > 0; ++i) {
                result = ContainerReader_next(pass->reader, compressed, error);
                if (result > 0 && i >= keyframe)
                    decode(compressed);
            }
        }
        pass->raisePending();
        if (result < 0)
            raiseError("ContainerError", input_.name() + ": " + error);
        pass_ = std::move(pass);
        nextIndex_ = frame;
        // True only if the new pass ran out before reaching the frame.
        ended_ = result == 0;
        return frame;
    }

    int64_t countFrames() {
        checkOpen();
        const OneCallAtATime guard(busy_, "this Reader");
        if (!input_.canRestart())
            throw py::value_error(input_.name() + " cannot be read again (it is not seekable)");
        buildIndex();
        // Counts the frames actually read, which can differ from the declared count reported by
        // info().
        return int64_t(index_.size());
    }

    AudioPackets audioPackets() {
        checkOpen();
        requireSound();
        return AudioPackets(input_.openPass(), closed_);
    }

    // Writes the sound track as tavp6dec --audio does; returns the format
    // written (mp3, aac or wav).
    std::string writeAudio(const std::string &path, const std::string &named) {
        checkOpen();
        requireSound();
        tavp6tool::SoundFormat format = tavp6tool::SoundFormat::Wav;
        bool fromTrack = false;
        std::string error;
        if (!tavp6tool::soundFormatFor(path, named, format, fromTrack, error))
            throw py::value_error(error);
        if (fromTrack)
            format = tavp6tool::soundFormatForTrack(track_);
        // Checked against the stored track before the output is opened, so an unsupported
        // combination does not touch a file at that path.
        if (!tavp6tool::SoundOutput_check(track_, format, error))
            throw py::value_error("cannot write " + path + ": " + error);
        std::unique_ptr<Pass> pass = input_.openPass();
        tavp6tool::SoundOutput output;
        // Truncation is tried only if opening succeeded, and a failure of either abandons the
        // output. Signals are left alone because the interpreter handles them in a Python process.
        if (!SoundOutput_open(output, path, format, pass->reader.stream.audio, error,
                              tavp6tool::OnInterrupt::LeaveSignalsAlone) ||
            !OutputFile_truncate(output.file, error)) {
            OutputFile_abandon(output.file);
            throw py::value_error("cannot write " + path + ": " + error);
        }
        int result;
        bool written = true;
        {
            py::gil_scoped_release release;
            ContainerPacket packet;
            while ((result = ContainerReader_nextPacket(pass->reader, packet, error)) > 0) {
                // A failed write leaves result positive, so it is reported below as an OSError and
                // not as a container error.
                if (packet.isAudio && !SoundOutput_write(output, packet.audio, error)) {
                    written = false;
                    break;
                }
            }
            // The output is finished only if each write succeeded and the pass reached its proper
            // end; a reading error skips this step.
            written = written && result == 0 && SoundOutput_finish(output, error);
        }
        // Comes before the raises below, since any of them leaves the function.
        if (!written)
            OutputFile_abandon(output.file);
        pass->raisePending();
        if (result < 0)
            raiseError("ContainerError", input_.name() + ": " + error);
        if (!written) {
            PyErr_SetString(PyExc_OSError, ("cannot write the sound to " + path + ": " + error).c_str());
            throw py::error_already_set();
        }
        return format == tavp6tool::SoundFormat::Mp3 ? "mp3" : format == tavp6tool::SoundFormat::Aac ? "aac" : "wav";
    }

    void close() {
        // busy_ is set while next(), seek() or countFrames() may be running without the GIL;
        // releasing the pass and decoders then would take them from under that thread.
        if (busy_)
            throw py::value_error("this Reader is in use by another thread");
        pass_.reset();
        colour_.reset();
        alpha_.reset();
        *closed_ = true;
    }

    bool closed() const { return *closed_; }

    // Picture buffers the decoders hold or keep for the arrays (for tests).
    size_t bufferCount() {
        checkOpen();
        return colour_->bufferCount() + (alpha_ ? alpha_->bufferCount() : 0);
    }

private:
    void checkOpen() const {
        if (*closed_)
            throw py::value_error("I/O operation on a closed Reader");
    }

    void requireSound() const {
        if (track_.codec == AudioCodec::None)
            throw py::value_error(input_.name() + " has no sound track");
    }

    // Runs without the GIL in next() and seek(), so it must not touch Python objects. Both
    // decoders get the same extra byte, and a frame lacking alpha data is passed on with size 0.
    DecodedFrame decode(const CompressedFrame &frame) {
        DecodedFrame decoded;
        const uint8_t *extra = frame.hasExtra ? &frame.extra : nullptr;
        const int32_t extraSize = frame.hasExtra ? 1 : 0;
        decoded.status = colour_->decode(frame.data, frame.size, extra, extraSize, decoded.info);
        if (alpha_)
            decoded.alphaStatus = alpha_->decode(frame.alphaData, frame.alphaData ? frame.alphaSize : 0, extra,
                                                 extraSize, decoded.alphaInfo);
        return decoded;
    }

    // Seconds from the container's timestamp: FLV counts milliseconds, AVI
    // and IVF ticks of the frame rate.
    double ptsOf(const CompressedFrame &frame, int64_t index) const {
        if (kind_ == ContainerKind::Flv && frame.timestamp >= 0)
            return double(frame.timestamp) / 1000.0;
        // A negative timestamp means none, and the frame's index serves as the tick: index 50 at
        // 25/1 gives 50 * 1 / 25 = 2.0 seconds. FLV frames without a timestamp take this path too.
        const double ticks = double(frame.timestamp >= 0 ? frame.timestamp : index);
        return ticks * rateDenominator_ / rateNumerator_;
    }

    // The time and kind of every frame, from a pass that decodes nothing.
    void buildIndex() {
        if (indexed_)
            return;
        std::unique_ptr<Pass> pass = input_.openPass();
        std::vector<IndexEntry> index;
        std::string error;
        int result;
        {
            py::gil_scoped_release release;
            CompressedFrame frame{};
            // The vector's size before the push is the frame's own index, the same number next()
            // would give it.
            while ((result = ContainerReader_next(pass->reader, frame, error)) > 0)
                index.push_back(IndexEntry{ptsOf(frame, int64_t(index.size())), isKeyframe(frame)});
        }
        pass->raisePending();
        // An error after at least one frame is accepted: the index then covers the frames before
        // it. Only an error with nothing read raises.
        if (result < 0 && index.empty())
            raiseError("ContainerError", input_.name() + ": " + error);
        // Stored only after the checks above, so a failed attempt leaves indexed_ false and a
        // later call tries again.
        index_ = std::move(index);
        indexed_ = true;
    }

    Input input_;
    DecoderOptions options_;
    // Declared after input_, which opens the passes, and therefore destroyed before it.
    std::unique_ptr<Pass> pass_;
    py::dict info_;
    ContainerKind kind_ = ContainerKind::Flv;
    uint32_t rateNumerator_ = 1;
    uint32_t rateDenominator_ = 1;
    bool hasAlpha_ = false;
    tavp6tool::AudioTrack track_;
    std::unique_ptr<Decoder> colour_;
    std::unique_ptr<Decoder> alpha_;
    int64_t nextIndex_ = 0;
    bool ended_ = false;
    std::vector<IndexEntry> index_;
    bool indexed_ = false;
    bool busy_ = false;
    std::shared_ptr<bool> closed_ = std::make_shared<bool>(false);
};

} // namespace

// AudioPackets is bound without a constructor, so Python gets one only through
// Reader.audio_packets().
void bindReader(py::module_ &module) {
    py::class_<AudioPackets>(module, "AudioPackets")
        .def("next", &AudioPackets::next);
    py::class_<Reader>(module, "Reader")
        .def(py::init<py::object, bool, int32_t, int32_t>(), py::arg("source"), py::arg("flipped"),
             py::arg("cpu_mask"), py::arg("threads"))
        .def("info", &Reader::info)
        .def("warnings", &Reader::warnings)
        .def("next", &Reader::next)
        .def("seek", &Reader::seek)
        .def("count_frames", &Reader::countFrames)
        .def("audio_packets", &Reader::audioPackets)
        .def("write_audio", &Reader::writeAudio)
        .def("close", &Reader::close)
        .def_property_readonly("closed", &Reader::closed)
        .def("buffer_count", &Reader::bufferCount);
}

} // namespace tavp6py
