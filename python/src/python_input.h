// SPDX-License-Identifier: BSD-2-Clause
// What a Reader reads: a file named by a path, or a Python file object read
// through its read() (and seek(), when it can seek).  Each pass over the
// input (frames, a seek, the sound track) reads with a container reader of
// its own; a pass over a file object keeps its own position and seeks to it
// before each read, so that passes do not disturb one another.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "containers/container.h"
#include "files/byte_source.h"

namespace tavp6py {

namespace py = pybind11;
using tavp6tool::ByteSource;
using tavp6tool::ContainerReader;

// The state of a pass over a Python file object, which its FILE reads with.
struct PythonFileCookie {
    py::handle file;      // kept alive by the Input
    bool seekable = false;
    uint64_t origin = 0;   // where the container starts in the file
    uint64_t size = 0;     // bytes from there to the end (seekable only)
    uint64_t position = 0; // of this pass, from the origin
    bool failed = false;
    // What read() or seek() raised, given to the caller once the pass's
    // call returns.
    std::optional<py::error_already_set> error;
};

struct Pass {
    FILE *file = nullptr;
    ByteSource source{};
    ContainerReader reader{};
    std::unique_ptr<PythonFileCookie> cookie;

    Pass() = default;
    Pass(const Pass &) = delete;
    Pass &operator=(const Pass &) = delete;
    ~Pass();
    // Raises what the file object raised during the last call (GIL held).
    void raisePending();
};

class Input {
public:
    // A str, bytes or os.PathLike names a file; anything else is a file object.
    explicit Input(py::object source);
    // A new pass, its container header read; raises OSError or
    // ContainerError (GIL held on entry).
    std::unique_ptr<Pass> openPass();
    // Whether another pass can be made after the first.
    bool canRestart() const { return restartable_; }
    // The name messages use.
    const std::string &name() const { return name_; }

private:
    bool fromPath_ = false;
    std::string path_;
    py::object file_;
    std::string name_;
    bool seekable_ = false;
    uint64_t origin_ = 0;
    uint64_t size_ = 0;
    bool restartable_ = false;
    int passes_ = 0;
};

// Raises tavp6.ContainerError (or another class of tavp6._errors) with the message.
[[noreturn]] void raiseError(const char *className, const std::string &message);

} // namespace tavp6py
