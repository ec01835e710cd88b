// SPDX-License-Identifier: BSD-2-Clause
// tavp6._tavp6.Writer: compressed frames into an FLV, AVI or IVF file, with
// a sound track from a file in FLV and AVI as tavp6enc --audio writes it.
#include <pybind11/pybind11.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bindings.h"
#include "containers/muxer.h"
#include "python_input.h"
#include "sound/sound_feed.h"

namespace tavp6py {
namespace {

using tavp6tool::AudioCodec;
using tavp6tool::ContainerFormat;

// The sound beside the picture, as tavp6enc --audio takes it.
struct SoundSettings {
    std::string path; // empty for none
    bool encodeMp3 = false;
    int32_t kbps = 0;
    int64_t offsetMilliseconds = 0;
};

// The caller must hold the GIL. The Python error is set first, then error_already_set carries it
// through the C++ frames to pybind11.
[[noreturn]] void raiseOsError(const std::string &message) {
    PyErr_SetString(PyExc_OSError, message.c_str());
    throw py::error_already_set();
}

// Owns the output file, the muxer writing to it and the optional sound feed that the muxer pulls
// from. A non-null muxer_ means packets are accepted, a non-null file_ that there is still a file
// to close. close() keeps a finished file; abandon(), also run by the destructor, removes an
// unfinished one.
class Writer {
public:
    // container: "flv", "avi", "ivf", or empty for the one the path's
    // extension names.
    Writer(const std::string &path, const std::string &container, int32_t width, int32_t height,
           uint32_t rateNumerator, uint32_t rateDenominator, bool alpha, const std::string &soundPath,
           bool encodeMp3, int32_t soundKbps, int64_t soundOffsetMilliseconds)
        : path_(path) {
        ContainerFormat format = ContainerFormat::Flv;
        // A named container wins over the extension: 'avi' with a path ending in .flv writes AVI.
        // Any other non-empty name is refused without trying the extension.
        if (container == "flv" || container == "avi" || container == "ivf") {
            format = container == "flv" ? ContainerFormat::Flv
                     : container == "avi" ? ContainerFormat::Avi
                                          : ContainerFormat::Ivf;
        } else if (!container.empty() || !tavp6tool::containerForPath(path, format)) {
            throw py::value_error("cannot tell the container of " + path +
                                  ": name it .flv, .avi or .ivf, or give container='flv', 'avi' or 'ivf'");
        }
        tavp6tool::MuxerSettings settings;
        settings.width = width;
        settings.height = height;
        settings.rateNumerator = rateNumerator;
        settings.rateDenominator = rateDenominator;
        settings.alpha = alpha;
        alpha_ = alpha;
        // Done before the output is opened, because fopen() with "w" empties an existing file and
        // a bad sound file should not cost the user that.
        if (!soundPath.empty())
            openSound(format, SoundSettings{soundPath, encodeMp3, soundKbps, soundOffsetMilliseconds}, settings);
        file_ = std::fopen(path.c_str(), "wbe");
        if (file_ == nullptr) {
            PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
            throw py::error_already_set();
        }
        std::string error;
        muxer_ = tavp6tool::openMuxer(format, file_, settings, error);
        if (muxer_ == nullptr) {
            // A constructor that throws does not get its destructor run, so the file has to be
            // closed and removed here.
            abandon();
            throw py::value_error("cannot write " + path + ": " + error);
        }
    }
    // A copy would close the same FILE twice, and the sound callback holds a pointer to this very
    // object.
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;
    ~Writer() {
        // Destroys the muxer before the sound feed it draws on is closed. After a successful
        // close() file_ is null, so the finished file stays.
        abandon();
        tavp6tool::SoundFeed_close(sound_);
    }

    void write(const py::buffer &data, const py::object &alphaData, bool keyframe, int64_t index) {
        checkOpen();
        // The buffer_info objects live until the method returns, which keeps the exported memory
        // in place while the GIL is released.
        const py::buffer_info colour = data.request();
        py::buffer_info alpha;
        // True when exactly one of the two holds: a file with alpha given None, or a file without
        // alpha given data.
        if (alpha_ != !alphaData.is_none())
            throw py::value_error(alpha_ ? "a file with alpha needs each packet's alpha data"
                                         : "this file has no alpha: the packet's alpha data must be None");
        if (alpha_)
            alpha = py::cast<py::buffer>(alphaData).request();
        tavp6tool::Packet packet;
        packet.data = static_cast<const uint8_t *>(colour.ptr);
        // The buffer's size counts elements, so 100 two-byte items make 200 bytes.
        packet.size = size_t(colour.size * colour.itemsize);
        packet.alphaData = alpha_ ? static_cast<const uint8_t *>(alpha.ptr) : nullptr;
        packet.alphaSize = alpha_ ? size_t(alpha.size * alpha.itemsize) : 0;
        packet.keyframe = keyframe;
        packet.index = index;
        std::string error;
        bool written;
        {
            py::gil_scoped_release release;
            written = muxer_->writePacket(packet, error);
        }
        // The Writer stays open after a failed write; the file remains until close(), abandon() or
        // the destructor deals with it.
        if (!written)
            raiseOsError("cannot write frame " + std::to_string(index) + " to " + path_ + ": " + error);
    }

    // Finishes the file and closes it.
    void close() {
        // Makes a second close(), or one after abandon(), do nothing.
        if (muxer_ == nullptr)
            return;
        std::string error;
        bool finished;
        {
            py::gil_scoped_release release;
            finished = muxer_->finish(error);
        }
        // Saved after finish() and before the muxer goes, since soundWritten() has only this copy
        // afterwards.
        written_ = muxer_->audioWritten();
        muxer_.reset();
        // Buffered data is flushed here, so a full disk may show up only in this result. The
        // pointer is cleared even on failure because a FILE must not be used after fclose(), and
        // the destructor would otherwise close it again.
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!finished || !closed) {
            ::unlink(path_.c_str());
            raiseOsError("cannot write " + path_ + ": " + (finished ? std::string("the file did not close") : error));
        }
    }

    // Closes and removes what was written.
    void abandon() {
        // The muxer goes first because it was given file_. With no file left, the call ends
        // without unlinking anything.
        muxer_.reset();
        if (file_ == nullptr)
            return;
        std::fclose(file_);
        file_ = nullptr;
        ::unlink(path_.c_str());
    }

    bool closed() const { return file_ == nullptr; }

    // The sound written so far: (packets, samples per channel, bytes).
    py::tuple soundWritten() const {
        const tavp6tool::AudioWritten written = muxer_ ? muxer_->audioWritten() : written_;
        return py::make_tuple(written.packets, written.samples, written.bytes);
    }

    // The warnings of the sound file's reader (a frame cut short, ...).
    py::list soundWarnings() const {
        py::list warnings;
        for (const std::string &warning : sound_.input.warnings)
            warnings.append(warning);
        return warnings;
    }

private:
    void checkOpen() const {
        if (muxer_ == nullptr)
            throw py::value_error("I/O operation on a closed Writer");
    }

    // Opens the sound file and hands its feed to the writer's settings.
    void openSound(ContainerFormat format, const SoundSettings &sound, tavp6tool::MuxerSettings &settings) {
        if (format == ContainerFormat::Ivf)
            throw py::value_error("IVF cannot carry sound: write FLV or AVI");
        tavp6tool::SoundFeedSettings feedSettings;
        feedSettings.encodeMp3 = sound.encodeMp3;
        feedSettings.kbps = sound.kbps;
        feedSettings.offsetMilliseconds = sound.offsetMilliseconds;
        std::string error;
        if (!tavp6tool::SoundFeed_open(sound_, sound.path, feedSettings, error))
            throw py::value_error(error);
        const tavp6tool::AudioTrack &track = sound_.track;
        if (format == ContainerFormat::Flv && track.codec == AudioCodec::PcmLittleEndian) {
            bool held = false;
            // The track's rate must equal one of the listed rates; nothing is resampled. PCM at
            // 48000 Hz is refused for FLV, while AVI and other codecs skip this test.
            for (const uint32_t rate : tavp6tool::kFlvPcmRates)
                held = held || rate == track.sampleRate;
            if (!held)
                throw py::value_error(sound.path + ": PCM at " + std::to_string(track.sampleRate) +
                                      " Hz: FLV holds PCM at 5512, 11025, 22050 or 44100 Hz; write AVI, or encode "
                                      "it to MP3 (audio_codec='mp3')");
        }
        settings.audio = track;
        settings.audioDelay = sound_.delay;
        // When encoding, the encoder's rate counts; otherwise the bitrate comes from the first
        // entry the sound input recorded.
        settings.audioKbps = sound_.encoding ? sound_.encoder.kbps : sound_.input.first.bitrateKbps;
        // Captures this, so the Writer must keep its address and sound_ must stay open for as long
        // as the muxer may ask for sound.
        settings.audioFeed = [this](tavp6tool::SoundPacket &packet, std::string &feedError) {
            return tavp6tool::SoundFeed_next(sound_, packet, feedError);
        };
    }

    std::string path_;
    bool alpha_ = false;
    tavp6tool::SoundFeed sound_;
    tavp6tool::AudioWritten written_;
    FILE *file_ = nullptr;
    // Declared last, so it is destroyed before the file pointer and feed it works with.
    std::unique_ptr<tavp6tool::Muxer> muxer_;
};

} // namespace

void bindWriter(py::module_ &module) {
    // No argument has a default, so Python passes all eleven; an empty container means go by the
    // extension, and an empty sound means no sound track.
    py::class_<Writer>(module, "Writer")
        .def(py::init<std::string, std::string, int32_t, int32_t, uint32_t, uint32_t, bool, std::string, bool,
                      int32_t, int64_t>(),
             py::arg("path"), py::arg("container"), py::arg("width"), py::arg("height"), py::arg("rate_numerator"),
             py::arg("rate_denominator"), py::arg("alpha"), py::arg("sound"), py::arg("encode_mp3"),
             py::arg("sound_kbps"), py::arg("sound_offset_ms"))
        .def("sound_written", &Writer::soundWritten)
        .def("sound_warnings", &Writer::soundWarnings)
        .def("write", &Writer::write, py::arg("data"), py::arg("alpha_data"), py::arg("keyframe"), py::arg("index"))
        .def("close", &Writer::close)
        .def("abandon", &Writer::abandon)
        .def_property_readonly("closed", &Writer::closed);
}

} // namespace tavp6py
