// SPDX-License-Identifier: BSD-2-Clause
// Host buffer callbacks that watch the decoder: every buffer obtained is
// released exactly once, none is released that was not obtained, and a
// buffer that is still a reference is not written (its checksum is taken
// after every call and compared at the next call or when it is released).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "tavp6/tavp6.h"

namespace tavp6::robust {

class HostBuffers {
public:
    // How the next getBuffer calls answer.
    enum class Answer {
        Buffer,     // a fresh buffer
        HostError,  // kHostError
        Positive,   // 1, which the decoder must refuse
        NullBase,   // a handle without a buffer: must come back at once
        ZeroHandle, // a buffer without a handle: must not be used
    };
    static constexpr int32_t kHostError = -77;

    HostBuffers() = default;
    ~HostBuffers();
    HostBuffers(const HostBuffers &) = delete;
    HostBuffers &operator=(const HostBuffers &) = delete;

    BufferCallbacks callbacks(bool withFormatChange);
    void setAnswer(Answer answer) { answer_ = answer; }

    // After every call of the decoder (decode, reset, free): checks what is
    // held and takes the checksums for the next call. For a decode, its
    // status and info are checked against the held buffers too.
    void afterCall();
    void afterDecode(int32_t status, const PictureInfo &info);

    // The first broken rule, or empty.
    const std::string &violation() const { return violation_; }
    size_t held() const { return held_.size(); }
    int64_t obtained() const { return obtained_; }
    int64_t released() const { return released_; }
    int64_t formatsAnnounced() const { return formatsAnnounced_; }

private:
    struct Buffer {
        uint8_t *data = nullptr; // null for a NullBase answer
        size_t size = 0;
        bool checked = false; // checksum taken after a call
        uint64_t checksum = 0;
    };
    static int32_t getBuffer(void *self, void **handle, uint8_t **base, int32_t width, int32_t height);
    static void releaseBuffer(void *self, void *handle);
    static void formatChange(void *self, const FormatInfo *format);
    void fail(const std::string &what) {
        if (violation_.empty()) violation_ = what;
    }
    static uint64_t checksum(const Buffer &buffer);

    Answer answer_ = Answer::Buffer;
    std::map<uintptr_t, Buffer> held_;
    uintptr_t nextHandle_ = 1;
    int64_t obtained_ = 0, released_ = 0, formatsAnnounced_ = 0;
    bool formatKnown_ = false;
    FormatInfo format_{};
    uint8_t *unhandledBuffer_ = nullptr; // ZeroHandle answers hand this out
    size_t unhandledSize_ = 0;
    uint64_t unhandledChecksum_ = 0;
    std::string violation_;
};

} // namespace tavp6::robust
