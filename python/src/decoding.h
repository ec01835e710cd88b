// SPDX-License-Identifier: BSD-2-Clause
// A decoder of the Python package with its picture pool, and the decoded
// pictures as read-only NumPy views that pin their buffer.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>

#include "picture_pool.h"
#include "tavp6/tavp6.h"

namespace tavp6py {

namespace py = pybind11;

struct DecoderOptions {
    bool flipped = false;
    int32_t cpuMask = TAVP6_CPU_ALL;
    int32_t threads = 1;
};

// Checks the options' ranges; raises ValueError.
void checkDecoderOptions(const DecoderOptions &options);

class Decoder {
public:
    // Raises MemoryError when the library refuses.
    explicit Decoder(const DecoderOptions &options);
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;
    ~Decoder();

    // Decodes without touching Python (the GIL may be released).
    int32_t decode(const uint8_t *data, size_t size, const uint8_t *extra, int32_t extraSize, TaVP6PictureInfo &info);
    void reset();
    // The picture `info` (status 0) as arrays y, u, v (or the luma alone),
    // rows from the top, or as stored when flipped; GIL held.
    py::tuple planes(const TaVP6PictureInfo &info, int planeCount);
    size_t bufferCount() { return pool_->bufferCount(); }

private:
    std::shared_ptr<PicturePool> pool_;
    TaVP6DecoderHandle handle_ = nullptr;
    bool flipped_ = false;
};

// A guard for an object used by one call at a time, so that a second thread
// calling in while the first has released the GIL gets an error instead of
// a data race (GIL held).
class OneCallAtATime {
public:
    explicit OneCallAtATime(bool &busy, const char *what);
    OneCallAtATime(const OneCallAtATime &) = delete;
    OneCallAtATime &operator=(const OneCallAtATime &) = delete;
    ~OneCallAtATime() { busy_ = false; }

private:
    bool &busy_;
};

// The RGB (or RGBA) picture of 2-D uint8 planes, of any row step.
py::array rgbPicture(py::array y, py::array u, py::array v, py::object alpha, bool rgba);

} // namespace tavp6py
