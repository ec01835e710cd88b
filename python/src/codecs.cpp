// SPDX-License-Identifier: BSD-2-Clause
// tavp6._tavp6.Decoder and Encoder: one compressed frame in, one picture out,
// and back.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstring>
#include <memory>
#include <string>

#include "bindings.h"
#include "core/frame_header.h"
#include "decoding.h"
#include "tavp6/tavp6enc.h"

namespace tavp6py {
namespace {

// Gives Python a VP6 decoder class, an encoder class and an rgb function. A decode or encode call
// checks that the codec is still open, marks the object busy, takes pointers into the caller's
// buffers, runs the codec with the GIL released, and builds the Python result once the GIL is held
// again. Because other Python threads run during that time, each object carries a busy flag, which
// its close() also tests before it drops the codec. After close() the other methods raise
// ValueError.
class LowLevelDecoder {
public:
    LowLevelDecoder(bool flipped, int32_t cpuMask, int32_t threads)
        : decoder_(std::make_unique<Decoder>(DecoderOptions{flipped, cpuMask, threads})) {}

    // (status, keyframe, (y, u, v) or None).  `extra` is None, the crop byte
    // as an int, or bytes whose first byte is the crop.
    py::tuple decode(const py::buffer &data, const py::object &extra) {
        checkOpen();
        // The guard is made before the GIL is released and ends after it is taken back, so the
        // plain bool busy_ is touched only under the GIL.
        const OneCallAtATime guard(busy_, "this Decoder");
        uint8_t extraByte = 0;
        int32_t extraSize = 0;
        if (py::isinstance<py::int_>(extra)) {
            const long value = py::cast<long>(extra);
            if (value < 0 || value > 255)
                throw py::value_error("extra must be a byte (0 to 255), bytes or None");
            extraByte = uint8_t(value);
            extraSize = 1;
        } else if (!extra.is_none()) {
            const py::buffer_info extraBytes = py::cast<py::buffer>(extra).request();
            // Empty bytes leave extraSize at 0, which decodes without a crop, just as None does.
            if (extraBytes.size * extraBytes.itemsize > 0) {
                extraByte = *static_cast<const uint8_t *>(extraBytes.ptr);
                extraSize = 1;
            }
        }
        const py::buffer_info bytes = data.request();
        if (bytes.ndim > 1 && bytes.strides.back() != bytes.itemsize)
            throw py::value_error("the frame's bytes must be contiguous");
        const auto *start = static_cast<const uint8_t *>(bytes.ptr);
        // The size is counted in bytes, not items: a buffer of 10 two-byte items is a frame of 20
        // bytes.
        const size_t size = size_t(bytes.size * bytes.itemsize);
        TaVP6PictureInfo info{};
        int32_t status;
        {
            // The buffer views taken above stay held through this block, so the frame's memory
            // remains exported while other Python threads run. No Python object may be touched
            // until the block ends.
            py::gil_scoped_release release;
            status = decoder_->decode(start, size, extraSize > 0 ? &extraByte : nullptr, extraSize, info);
        }
        // The size test keeps start[0] from being read for an empty frame. The flag comes from the
        // frame's first byte alone, so it is reported whatever the status is.
        const bool keyframe = size > 0 && tavp6::frameIsKeyframe(start[0]);
        // Only TAVP6_OK comes with a picture. An inter frame skipped while waiting for a keyframe
        // has status 1 and gives None, not an exception; errors also come back as their status.
        return py::make_tuple(status, keyframe,
                              status == TAVP6_OK ? py::object(decoder_->planes(info, 3)) : py::object(py::none()));
    }

    void reset() {
        checkOpen();
        const OneCallAtATime guard(busy_, "this Decoder");
        decoder_->reset();
    }

    // Destroying the decoder while decode() runs without the GIL would free it in use, so a busy
    // object refuses. Closing twice does no harm, since the pointer is then already null.
    void close() {
        if (busy_)
            throw py::value_error("this Decoder is in use by another thread");
        decoder_.reset();
    }

private:
    void checkOpen() const {
        if (decoder_ == nullptr)
            throw py::value_error("the Decoder is closed");
    }

    std::unique_ptr<Decoder> decoder_;
    bool busy_ = false;
};

// One plane of a picture to code: rows of adjacent bytes.
struct InputPlane {
    py::array array; // keeps the bytes alive
    // Points into array, so it is valid only as long as this struct or another reference holds
    // that array.
    const uint8_t *data;
    int32_t stride;
};

// Checks one plane's shape and gives a pointer and stride the encoder can use, copying the samples
// only when their layout demands it.
InputPlane inputPlane(const char *name, const py::array &given, py::ssize_t rows, py::ssize_t columns) {
    if (given.ndim() != 2 || given.itemsize() != 1 || given.shape(0) != rows || given.shape(1) != columns)
        throw py::value_error(std::string(name) + " must be a uint8 array of shape (" + std::to_string(rows) + ", " +
                              std::to_string(columns) + ")");
    py::array array = given;
    // Rows must be runs of adjacent bytes with a positive step that fits int32_t. A 640-column
    // crop of a 1920-column array has strides (1920, 1) and is used in place; an array flipped
    // upside down has a negative row step and is first laid out anew by numpy.
    if (array.strides(1) != 1 || array.strides(0) < columns || array.strides(0) > INT32_MAX)
        array = py::module_::import("numpy").attr("ascontiguousarray")(given);
    return InputPlane{array, static_cast<const uint8_t *>(array.data()), int32_t(array.strides(0))};
}

// Packs a plane into a new array without row padding. The encoder's own planes last only until its
// next call, so Python must not be given views of them. Offsets are computed in ptrdiff_t to keep
// the products out of 32-bit arithmetic.
py::array planeCopy(const uint8_t *plane, int32_t stride, int32_t columns, int32_t rows) {
    py::array_t<uint8_t> copy({py::ssize_t(rows), py::ssize_t(columns)});
    uint8_t *to = copy.mutable_data();
    for (int32_t row = 0; row < rows; ++row)
        std::memcpy(to + ptrdiff_t(row) * columns, plane + ptrdiff_t(row) * stride, size_t(columns));
    return copy;
}

class Encoder {
public:
    // settings: the fields of TaVP6EncoderConfig by their Python names; the
    // library's defaults for those not given.
    explicit Encoder(const py::dict &settings) {
        TaVP6EncoderConfig config{};
        // TaVP6Encoder_defaultConfig reads size to know which fields it may fill, so it has to be
        // set first.
        config.size = sizeof config;
        TaVP6Encoder_defaultConfig(&config);
        // Pairs each Python name with the config field it overwrites. Alpha has no entry and keeps
        // its default of 0, so packets hold a colour frame only.
        const struct {
            const char *name;
            int32_t *field;
        } fields[] = {
            {"width", &config.width},
            {"height", &config.height},
            {"rate_numerator", &config.frameRateNum},
            {"rate_denominator", &config.frameRateDen},
            {"rate_control", &config.rateControl},
            {"bitrate", &config.bitrateKbps},
            {"quantizer", &config.quantizer},
            {"keyframe_interval", &config.keyframeInterval},
            {"scene_cuts", &config.sceneCutKeyframes},
            {"profile", &config.profile},
            {"interpolation", &config.interpolation},
            {"edge_filter", &config.edgeFilter},
            {"partitions", &config.partitions},
            {"coefficient_coding", &config.coefficientCoding},
            {"preset", &config.preset},
            {"threads", &config.threads},
            {"cpu_mask", &config.cpuMask},
        };
        size_t known = 0;
        for (const auto &field : fields) {
            if (settings.contains(field.name)) {
                *field.field = py::cast<int32_t>(settings[field.name]);
                ++known;
            }
        }
        // Names are counted rather than looked up one by one: with width, height and a misspelt
        // third key, known is 2 but the dict holds 3, so the settings are refused.
        if (known != settings.size())
            throw py::value_error("unknown encoder setting");
        const char *reason = nullptr;
        encoder_ = TaVP6Encoder_create(&config, &reason);
        if (encoder_ == nullptr) {
            // The reason text is what tells a lack of memory from a refused setting. pybind11
            // turns bad_alloc into MemoryError and value_error into ValueError.
            if (reason != nullptr && std::strcmp(reason, "out of memory") != 0)
                throw py::value_error(std::string("cannot encode with these settings: ") + reason);
            throw std::bad_alloc();
        }
        // Kept because later calls need the size to check the planes given and to shape the
        // reconstruction.
        width_ = config.width;
        height_ = config.height;
    }
    // The handle has one owner; a copy would free it a second time.
    Encoder(const Encoder &) = delete;
    Encoder &operator=(const Encoder &) = delete;
    ~Encoder() { TaVP6Encoder_free(encoder_); }

    // A packet (data, keyframe, index, extra), or None when the encoder
    // holds the picture back.
    py::object encode(const py::array &y, const py::array &u, const py::array &v, bool forceKeyframe) {
        checkOpen();
        const OneCallAtATime guard(busy_, "this Encoder");
        // Chroma sizes round up, so a 5x3 picture needs chroma planes of 3 columns and 2 rows.
        const py::ssize_t chromaRows = (height_ + 1) / 2, chromaColumns = (width_ + 1) / 2;
        // These hold references to the arrays, including any made by inputPlane, so the pointers
        // in picture stay valid while the GIL is released.
        const InputPlane planes[3] = {inputPlane("y", y, height_, width_), inputPlane("u", u, chromaRows, chromaColumns),
                                      inputPlane("v", v, chromaRows, chromaColumns)};
        const TaVP6EncoderPicture picture{planes[0].data,   planes[1].data,   planes[2].data,
                                          planes[0].stride, planes[1].stride, planes[2].stride};
        TaVP6EncoderPacket packet{};
        int32_t status;
        {
            py::gil_scoped_release release;
            status = TaVP6Encoder_encode(encoder_, &picture, forceKeyframe ? TAVP6ENC_FORCE_KEYFRAME : 0, &packet);
        }
        if (status != TAVP6ENC_OK)
            throw py::value_error("cannot encode the picture: " + statusText(status));
        // The packet's bytes belong to the encoder and are reused by its next call, so they are
        // copied while the guard still holds.
        return packetTuple(packet);
    }

    // The next packet held back, or None when none remains.
    py::object flush() {
        checkOpen();
        const OneCallAtATime guard(busy_, "this Encoder");
        TaVP6EncoderPacket packet{};
        int32_t status;
        {
            py::gil_scoped_release release;
            status = TaVP6Encoder_flush(encoder_, &packet);
        }
        if (status == TAVP6ENC_DONE)
            return py::none();
        if (status != TAVP6ENC_OK)
            throw py::value_error("cannot finish encoding: " + statusText(status));
        return packetTuple(packet);
    }

    // Copies of the last picture coded, as a decoder reconstructs it.
    py::tuple reconstruction() {
        checkOpen();
        const OneCallAtATime guard(busy_, "this Encoder");
        TaVP6EncoderPicture picture{};
        const int32_t status = TaVP6Encoder_getReconstruction(encoder_, &picture);
        if (status != TAVP6ENC_OK)
            throw py::value_error("no reconstruction: " + statusText(status));
        // The planes have the displayed size, with chroma rounded up as in encode().
        const int32_t chromaWidth = (width_ + 1) / 2, chromaHeight = (height_ + 1) / 2;
        return py::make_tuple(planeCopy(picture.y, picture.yStride, width_, height_),
                              planeCopy(picture.u, picture.uStride, chromaWidth, chromaHeight),
                              planeCopy(picture.v, picture.vStride, chromaWidth, chromaHeight));
    }

    void close() {
        if (busy_)
            throw py::value_error("this Encoder is in use by another thread");
        TaVP6Encoder_free(encoder_);
        // A null handle marks the encoder as closed for checkOpen() and keeps the destructor from
        // freeing the old one again.
        encoder_ = nullptr;
    }

private:
    void checkOpen() const {
        if (encoder_ == nullptr)
            throw py::value_error("the Encoder is closed");
    }

    static std::string statusText(int32_t status) {
        switch (status) {
        case TAVP6ENC_ERROR_ARGUMENT:
            return "invalid argument (" + std::to_string(status) + ")";
        case TAVP6ENC_ERROR_MEMORY:
            return "out of memory (" + std::to_string(status) + ")";
        case TAVP6ENC_ERROR_FRAME:
            return "the picture cannot be coded in this format (" + std::to_string(status) + ")";
        default:
            return "status " + std::to_string(status);
        }
    }

    // Copies the packet into Python objects, so the caller must hold the GIL. Callers zero the
    // packet beforehand; one left without data becomes None.
    static py::object packetTuple(const TaVP6EncoderPacket &packet) {
        if (packet.data == nullptr || packet.size <= 0)
            return py::none();
        return py::make_tuple(py::bytes(reinterpret_cast<const char *>(packet.data), size_t(packet.size)),
                              packet.keyframe != 0, packet.index, int(packet.extra));
    }

    TaVP6EncoderHandle encoder_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
    bool busy_ = false;
};

} // namespace

// No argument here has a default, so Python callers must pass each one, even extra=None or an
// empty settings dict.
void bindCodecs(py::module_ &module) {
    py::class_<LowLevelDecoder>(module, "Decoder")
        .def(py::init<bool, int32_t, int32_t>(), py::arg("flipped"), py::arg("cpu_mask"), py::arg("threads"))
        .def("decode", &LowLevelDecoder::decode, py::arg("data"), py::arg("extra"))
        .def("reset", &LowLevelDecoder::reset)
        .def("close", &LowLevelDecoder::close);
    py::class_<Encoder>(module, "Encoder")
        .def(py::init<py::dict>(), py::arg("settings"))
        .def("encode", &Encoder::encode, py::arg("y"), py::arg("u"), py::arg("v"), py::arg("force_keyframe"))
        .def("flush", &Encoder::flush)
        .def("reconstruction", &Encoder::reconstruction)
        .def("close", &Encoder::close);
    module.def("rgb", &rgbPicture, py::arg("y"), py::arg("u"), py::arg("v"), py::arg("alpha"), py::arg("rgba"));
}

} // namespace tavp6py
