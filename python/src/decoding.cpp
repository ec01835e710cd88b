// SPDX-License-Identifier: BSD-2-Clause
#include "decoding.h"

#include <string>

#include "pictures/displayed_picture.h"
#include "pictures/rgb_picture.h"

namespace tavp6py {
namespace {

using tavp6tool::PlaneRows;

// Each array keeps the pool and its buffer's pin alive.
struct Pin {
    // Shared ownership, so an array that outlives its Decoder still has the pool, whose destructor
    // frees the memory the array shows.
    std::shared_ptr<PicturePool> pool;
    // Owned by the pool, never deleted here.
    PictureBuffer *buffer;
};

void releasePin(void *pointer) {
    Pin *pin = static_cast<Pin *>(pointer);
    // Unpin first: deleting the Pin may drop the last reference to the pool and free the buffer
    // with it. After unpin the buffer may already be gone, since the pool trims its spares there.
    pin->pool->unpin(pin->buffer);
    delete pin;
}

py::array readOnlyView(const PlaneRows &plane, py::handle base) {
    // Strides are in bytes. Passing a base makes NumPy refer to the memory instead of copying it,
    // and keep the base alive as long as the view.
    py::array_t<uint8_t> view({py::ssize_t(plane.height), py::ssize_t(plane.width)},
                              {py::ssize_t(plane.rowStep), py::ssize_t(1)}, plane.firstRow, base);
    // Writing into it would change the reference the next frames predict from.
    py::detail::array_proxy(view.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return view;
}

// A 2-D uint8 plane as rows; a plane whose columns are not adjacent bytes is
// copied first (kept alive in `keep`).
PlaneRows planeRows(const char *name, py::array plane, py::object &keep) {
    if (plane.ndim() != 2 || plane.itemsize() != 1 || plane.dtype().kind() != 'u')
        throw py::value_error(std::string(name) + " must be a 2-D uint8 array");
    // Only the column step matters: y[:, ::2] has step 2 and is copied, while y[::-1] keeps step 1
    // and is used in place with its negative row step.
    if (plane.strides(1) != 1) {
        keep = py::module_::import("numpy").attr("ascontiguousarray")(plane);
        plane = py::reinterpret_borrow<py::array>(keep);
    } else {
        // The rows below are bare pointers, so the caller's slot must hold the array for as long
        // as they are read.
        keep = plane;
    }
    return PlaneRows{static_cast<const uint8_t *>(plane.data()), plane.strides(0), int32_t(plane.shape(1)),
                     int32_t(plane.shape(0))};
}

std::string shapeText(py::ssize_t rows, py::ssize_t columns) {
    return "(" + std::to_string(rows) + ", " + std::to_string(columns) + ")";
}

} // namespace

void checkDecoderOptions(const DecoderOptions &options) {
    if (options.threads < 0 || options.threads > 64)
        throw py::value_error("threads must be 0 (one per processor, up to 8) or 1 to 64, not " +
                              std::to_string(options.threads));
}

Decoder::Decoder(const DecoderOptions &options) : pool_(std::make_shared<PicturePool>()), flipped_(options.flipped) {
    // Checked before the library is called, so bad options throw with no handle to free.
    checkDecoderOptions(options);
    const TaVP6BufferCallbacks callbacks = pool_->callbacks();
    TaVP6DecoderSettings settings{};
    settings.size = sizeof settings;
    settings.flipped = options.flipped ? 1 : 0;
    settings.callbacks = &callbacks;
    settings.processorMask = options.cpuMask;
    settings.threads = options.threads;
    handle_ = TaVP6Decoder_create_ex3(&settings);
    if (handle_ == nullptr)
        throw std::bad_alloc();
}

Decoder::~Decoder() {
    // The destructor body runs before pool_ is dropped, so the callbacks still find their pool
    // while the decoder gives its buffers back.
    TaVP6Decoder_free(handle_);
}

int32_t Decoder::decode(const uint8_t *data, size_t size, const uint8_t *extra, int32_t extraSize,
                        TaVP6PictureInfo &info) {
    // Clamped, since a plain cast would wrap: 3000000000 bytes would become -1294967296 and
    // instead pass as 2147483647.
    const int32_t size32 = size > size_t(INT32_MAX) ? INT32_MAX : int32_t(size);
    return TaVP6Decoder_decode(handle_, &info, data, size32, extra, extraSize);
}

void Decoder::reset() {
    TaVP6Decoder_reset(handle_);
}

py::tuple Decoder::planes(const TaVP6PictureInfo &info, int planeCount) {
    // The handle is the PictureBuffer pointer that the pool's getBuffer gave the library.
    auto *buffer = static_cast<PictureBuffer *>(info.handle);
    // The decoder holds the buffer until its next call, so nothing takes it
    // before the pin.
    pool_->pin(buffer);
    // One capsule, and so one pin, serves all the arrays of the picture: each holds a reference to
    // it, and releasePin runs once, when the last is gone.
    const py::capsule base(new Pin{pool_, buffer}, releasePin);
    // Room for three planes even when planeCount is 1; planeCount must not exceed 3.
    PlaneRows rows[3];
    tavp6tool::displayedPlanes(info, flipped_,
                               flipped_ ? tavp6tool::RowOrder::MemoryOrder : tavp6tool::RowOrder::TopDown, rows);
    py::tuple planes(planeCount);
    for (int i = 0; i < planeCount; ++i)
        planes[size_t(i)] = readOnlyView(rows[i], base);
    return planes;
}

OneCallAtATime::OneCallAtATime(bool &busy, const char *what) : busy_(busy) {
    // Throwing here leaves the flag set for the call that owns it, because the destructor of a
    // guard that was not fully constructed does not run.
    if (busy)
        throw py::value_error(std::string(what) + " is in use by another thread");
    busy = true;
}

py::array rgbPicture(py::array y, py::array u, py::array v, py::object alpha, bool rgba) {
    // One slot each for y, u, v and alpha; they hold the arrays until the conversion is done.
    py::object keep[4];
    PlaneRows planes[3] = {planeRows("y", y, keep[0]), planeRows("u", u, keep[1]), planeRows("v", v, keep[2])};
    const int32_t width = planes[0].width;
    const int32_t height = planes[0].height;
    // Chroma is half the luma size, rounded up: a luma plane 5 wide and 3 high needs chroma 3 wide
    // and 2 high.
    const int32_t chromaWidth = (width + 1) / 2;
    const int32_t chromaHeight = (height + 1) / 2;
    for (int i = 1; i < 3; ++i) {
        if (planes[i].width != chromaWidth || planes[i].height != chromaHeight)
            throw py::value_error(std::string(i == 1 ? "u" : "v") + " must be of shape " +
                                  shapeText(chromaHeight, chromaWidth) + " for a luma plane of shape " +
                                  shapeText(height, width) + ", not " +
                                  shapeText(planes[i].height, planes[i].width));
    }
    PlaneRows alphaRows{};
    // Without rgba the alpha argument is ignored, not even checked for its type.
    const bool withAlpha = rgba && !alpha.is_none();
    // An alpha plane of another size (a damaged stream's) covers what it
    // covers; the rest is opaque.
    if (withAlpha)
        alphaRows = planeRows("alpha", py::array(alpha), keep[3]);
    const int32_t channels = rgba ? 4 : 3;
    py::array_t<uint8_t> out({py::ssize_t(height), py::ssize_t(width), py::ssize_t(channels)});
    // Taken while the GIL is still held, as this call inspects the Python array.
    uint8_t *pixels = out.mutable_data();
    {
        // Only raw pointers are used in this block; the GIL is back at its end, before the arrays'
        // references are dropped.
        py::gil_scoped_release release;
        tavp6tool::writeRgbPicture(planes, rgba, withAlpha ? &alphaRows : nullptr, pixels,
                                   ptrdiff_t(width) * channels);
    }
    return out;
}

} // namespace tavp6py
