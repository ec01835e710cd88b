// SPDX-License-Identifier: BSD-2-Clause
// tavp6._tavp6.Writer: compressed frames into an FLV, AVI or IVF file.
#include <pybind11/pybind11.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bindings.h"
#include "containers/muxer.h"
#include "python_input.h"

namespace tavp6py {
namespace {

using tavp6tool::ContainerFormat;

[[noreturn]] void raiseOsError(const std::string &message) {
    PyErr_SetString(PyExc_OSError, message.c_str());
    throw py::error_already_set();
}

class Writer {
public:
    // container: "flv", "avi", "ivf", or empty for the one the path's
    // extension names.
    Writer(const std::string &path, const std::string &container, int32_t width, int32_t height,
           uint32_t rateNumerator, uint32_t rateDenominator, bool alpha)
        : path_(path) {
        ContainerFormat format = ContainerFormat::Flv;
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
        file_ = std::fopen(path.c_str(), "wbe");
        if (file_ == nullptr) {
            PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
            throw py::error_already_set();
        }
        std::string error;
        muxer_ = tavp6tool::openMuxer(format, file_, settings, error);
        if (muxer_ == nullptr) {
            abandon();
            throw py::value_error("cannot write " + path + ": " + error);
        }
    }
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;
    ~Writer() { abandon(); }

    void write(const py::buffer &data, const py::object &alphaData, bool keyframe, int64_t index) {
        checkOpen();
        const py::buffer_info colour = data.request();
        py::buffer_info alpha;
        if (alpha_ != !alphaData.is_none())
            throw py::value_error(alpha_ ? "a file with alpha needs each packet's alpha data"
                                         : "this file has no alpha: the packet's alpha data must be None");
        if (alpha_)
            alpha = py::cast<py::buffer>(alphaData).request();
        tavp6tool::Packet packet;
        packet.data = static_cast<const uint8_t *>(colour.ptr);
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
        if (!written)
            raiseOsError("cannot write frame " + std::to_string(index) + " to " + path_ + ": " + error);
    }

    // Finishes the file and closes it.
    void close() {
        if (muxer_ == nullptr)
            return;
        std::string error;
        bool finished;
        {
            py::gil_scoped_release release;
            finished = muxer_->finish(error);
        }
        muxer_.reset();
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!finished || !closed) {
            ::unlink(path_.c_str());
            raiseOsError("cannot write " + path_ + ": " + (finished ? std::string("the file did not close") : error));
        }
    }

    // Closes and removes what was written.
    void abandon() {
        muxer_.reset();
        if (file_ == nullptr)
            return;
        std::fclose(file_);
        file_ = nullptr;
        ::unlink(path_.c_str());
    }

    bool closed() const { return file_ == nullptr; }

private:
    void checkOpen() const {
        if (muxer_ == nullptr)
            throw py::value_error("I/O operation on a closed Writer");
    }

    std::string path_;
    bool alpha_ = false;
    FILE *file_ = nullptr;
    std::unique_ptr<tavp6tool::Muxer> muxer_;
};

} // namespace

void bindWriter(py::module_ &module) {
    py::class_<Writer>(module, "Writer")
        .def(py::init<std::string, std::string, int32_t, int32_t, uint32_t, uint32_t, bool>(), py::arg("path"),
             py::arg("container"), py::arg("width"), py::arg("height"), py::arg("rate_numerator"),
             py::arg("rate_denominator"), py::arg("alpha"))
        .def("write", &Writer::write, py::arg("data"), py::arg("alpha_data"), py::arg("keyframe"), py::arg("index"))
        .def("close", &Writer::close)
        .def("abandon", &Writer::abandon)
        .def_property_readonly("closed", &Writer::closed);
}

} // namespace tavp6py
