// SPDX-License-Identifier: BSD-2-Clause
#include "python_input.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tavp6py {
namespace {

using namespace tavp6tool;

// Large enough that a frame takes few calls into Python.
constexpr size_t kFileObjectBuffer = size_t(1) << 16;

// Keeps the Python exception of a failed read for the caller; the FILE sees
// an I/O error.
void keepError(PythonFileCookie &cookie) {
    // Stays set for the rest of the pass, even after raisePending has taken the exception.
    cookie.failed = true;
    errno = EIO;
}

ssize_t readCookie(void *state, char *buffer, size_t size) {
    PythonFileCookie &cookie = *static_cast<PythonFileCookie *>(state);
    // After a failure, further reads by stdio end here without calling Python, so the first
    // exception is not overwritten.
    if (cookie.failed) {
        errno = EIO;
        return -1;
    }
    // The container reader runs with the GIL released, so it is taken back for the calls into
    // Python.
    py::gil_scoped_acquire gil;
    // Exceptions must not pass through the C library's frames that called this function; they are
    // stored in the cookie instead.
    try {
        // Other passes may have moved the shared file object. With origin 100 and position 4096
        // this seeks to 4196.
        if (cookie.seekable)
            cookie.file.attr("seek")(cookie.origin + cookie.position);
        const py::object data = cookie.file.attr("read")(size);
        if (data.is_none())
            return 0; // a non-blocking file with nothing to read: taken as the end
        Py_buffer view;
        // Accepts any object with a contiguous buffer, such as bytes or bytearray; a str from a
        // text-mode file raises TypeError.
        if (PyObject_GetBuffer(data.ptr(), &view, PyBUF_SIMPLE) != 0)
            throw py::error_already_set();
        // Saved because the view may not be read after its release, which comes before the size
        // check so that an oversized result does not leak it.
        const size_t got = size_t(view.len);
        if (got <= size)
            std::memcpy(buffer, view.buf, got);
        PyBuffer_Release(&view);
        if (got > size) {
            PyErr_Format(PyExc_ValueError, "read(%zu) returned %zu bytes", size, got);
            throw py::error_already_set();
        }
        cookie.position += got;
        return ssize_t(got);
    } catch (py::error_already_set &error) {
        cookie.error = std::move(error);
    } catch (const std::exception &error) {
        PyErr_SetString(PyExc_RuntimeError, error.what());
        // The default constructor fetches the Python error set just above.
        cookie.error.emplace();
    }
    keepError(cookie);
    return -1;
}

// Only moves the pass's position: the next read seeks the file there.
int seekCookie(void *state, off64_t *offset, int whence) {
    PythonFileCookie &cookie = *static_cast<PythonFileCookie *>(state);
    if (!cookie.seekable)
        return -1;
    // With size 1000, an offset of -100 from the end gives position 900. Positions past the end
    // are accepted.
    const int64_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(cookie.position) : int64_t(cookie.size);
    const int64_t to = from + int64_t(*offset);
    if (to < 0) {
        errno = EINVAL;
        return -1;
    }
    cookie.position = uint64_t(to);
    *offset = to;
    return 0;
}

// The file object belongs to the caller, who closes it.
int closeCookie(void *) {
    return 0;
}

bool hasAttribute(const py::object &object, const char *name) {
    return PyObject_HasAttrString(object.ptr(), name) != 0;
}

} // namespace

void raiseError(const char *className, const std::string &message) {
    const py::object type = py::module_::import("tavp6._errors").attr(className);
    PyErr_SetString(type.ptr(), message.c_str());
    throw py::error_already_set();
}

Pass::~Pass() {
    ByteSource_close(source);
}

void Pass::raisePending() {
    if (cookie == nullptr || !cookie->error)
        return;
    // Moved out and cleared before the throw, so each exception is raised once.
    py::error_already_set error = std::move(*cookie->error);
    cookie->error.reset();
    throw error;
}

Input::Input(py::object source) {
    const py::object os = py::module_::import("os");
    if (py::isinstance<py::str>(source) || py::isinstance<py::bytes>(source) || hasAttribute(source, "__fspath__")) {
        fromPath_ = true;
        path_ = py::str(os.attr("fsdecode")(source));
        name_ = path_;
        return;
    }
    if (!hasAttribute(source, "read"))
        throw py::type_error("tavp6.open() takes a path or a file object opened for reading in binary mode, not " +
                             std::string(py::str(py::type::of(source).attr("__name__"))));
    file_ = source;
    name_ = hasAttribute(source, "name") ? std::string(py::str(source.attr("name"))) : "file object";
    // seekable() is called only when both methods exist.
    seekable_ = hasAttribute(source, "seekable") && hasAttribute(source, "seek") &&
                py::bool_(source.attr("seekable")());
    if (seekable_) {
        // The container starts at the file's current position: at 100 in a file of 1100 bytes,
        // origin is 100 and size 1000. The position is put back after measuring.
        origin_ = py::cast<uint64_t>(source.attr("tell")());
        const uint64_t end = py::cast<uint64_t>(source.attr("seek")(0, 2));
        source.attr("seek")(origin_);
        // A position beyond the end would wrap the unsigned difference, so it counts as size 0.
        size_ = end > origin_ ? end - origin_ : 0;
    }
    // Stays false for a path until openPass has opened it; the first pass is let through
    // regardless.
    restartable_ = seekable_;
}

std::unique_ptr<Pass> Input::openPass() {
    if (passes_ > 0 && !restartable_)
        throw py::value_error(name_ + " cannot be read again (it is not seekable)");
    auto pass = std::make_unique<Pass>();
    if (fromPath_) {
        pass->file = std::fopen(path_.c_str(), "rbe");
        if (pass->file == nullptr) {
            PyErr_SetFromErrnoWithFilename(PyExc_OSError, path_.c_str());
            throw py::error_already_set();
        }
        ByteSource_fromFile(pass->source, pass->file);
        // A pipe or a device is read once.
        restartable_ = pass->source.seekable;
    } else {
        auto cookie = std::make_unique<PythonFileCookie>();
        cookie->file = file_;
        cookie->seekable = seekable_;
        cookie->origin = origin_;
        cookie->size = size_;
        pass->file = fopencookie(cookie.get(), "r", cookie_io_functions_t{readCookie, nullptr, seekCookie, closeCookie});
        if (pass->file == nullptr)
            throw std::bad_alloc();
        // Must come before the first read of the FILE.
        std::setvbuf(pass->file, nullptr, _IOFBF, kFileObjectBuffer);
        ByteSource_fromFile(pass->source, pass->file);
        // The Python object's own answers replace what was found from the FILE.
        pass->source.seekable = seekable_;
        pass->source.totalSize = size_;
        pass->cookie = std::move(cookie);
    }
    // Counted before the header is read: a failed open has already consumed bytes of an input that
    // cannot seek.
    ++passes_;
    std::string error;
    bool opened;
    {
        py::gil_scoped_release release;
        opened = ContainerReader_open(pass->reader, pass->source, error);
    }
    // Comes before the check of opened, so that the file object's own exception is raised rather
    // than a ContainerError caused by it.
    pass->raisePending();
    if (!opened)
        raiseError("ContainerError", name_ + ": " + error);
    return pass;
}

} // namespace tavp6py
