// SPDX-License-Identifier: BSD-2-Clause
#include "host_buffers.h"

#include <cstdlib>
#include <cstring>

namespace tavp6::robust {

// Plays the host side of the decoder's buffer callbacks and records the first rule that is broken.
// The callbacks receive this object's address as self, so it must outlive the decoder using it.
// Buffers enter a map under a numeric handle when obtained and leave it when released. Between
// decoder calls, afterCall compares each held buffer with its last checksum and takes a new one,
// so it has to run after every call. The destructor frees whatever the decoder never gave back.
HostBuffers::~HostBuffers() {
    for (auto &[handle, buffer] : held_) std::free(buffer.data);
    std::free(unhandledBuffer_);
}

BufferCallbacks HostBuffers::callbacks(bool withFormatChange) {
    return {this, &HostBuffers::getBuffer, &HostBuffers::releaseBuffer,
            withFormatChange ? &HostBuffers::formatChange : nullptr};
}

uint64_t HostBuffers::checksum(const Buffer &buffer) {
    uint64_t sum = 0x9e3779b97f4a7c15u;
    if (buffer.data == nullptr) return sum;
    size_t i = 0;
    // Mixes eight bytes at a time and leaves the rest to the loop below: 20 bytes take two words
    // and then four single bytes. The memcpy avoids an unaligned read.
    for (; i + 8 <= buffer.size; i += 8) {
        uint64_t word;
        std::memcpy(&word, buffer.data + i, 8);
        sum = (sum ^ word) * 0x100000001b3u;
    }
    for (; i < buffer.size; ++i) sum = (sum ^ buffer.data[i]) * 0x100000001b3u;
    return sum;
}

int32_t HostBuffers::getBuffer(void *self, void **handle, uint8_t **base, int32_t width, int32_t height) {
    HostBuffers &host = *static_cast<HostBuffers *>(self);
    // A bad size is recorded but the request is still answered. Width 48 meets the lower bound but
    // is no multiple of 32, so the smallest width that passes is 64; for the height it is 48.
    if (width < 48 || width % 32 != 0 || height < 48 || height % 16 != 0)
        host.fail("getBuffer asked for " + std::to_string(width) + "x" + std::to_string(height));
    // Skipped until formatChange has run, so a decoder created without that callback is never held
    // to a format.
    if (host.formatKnown_ && (width != host.format_.stride || height != host.format_.paddedHeight))
        host.fail("getBuffer size differs from the announced format");
    // One full plane plus two quarter-size planes: 64 x 48 gives 3072 + 1536 = 4608 bytes.
    const size_t size = size_t(width) * size_t(height) * 3 / 2;
    switch (host.answer_) {
    case Answer::HostError:
        return kHostError;
    case Answer::Positive:
        return 1;
    case Answer::ZeroHandle:
        // At most one such buffer exists, so the previous one goes first. It stays out of held_
        // and obtained_; its checksum is taken at once because the decoder must not write to it at
        // all.
        std::free(host.unhandledBuffer_);
        host.unhandledBuffer_ = static_cast<uint8_t *>(std::malloc(size));
        host.unhandledSize_ = size;
        std::memset(host.unhandledBuffer_, 0x5a, size);
        host.unhandledChecksum_ = checksum({host.unhandledBuffer_, size, false, 0});
        *handle = nullptr;
        *base = host.unhandledBuffer_;
        return 0;
    case Answer::NullBase:
    case Answer::Buffer:
        break;
    }
    Buffer buffer;
    buffer.size = size;
    // A NullBase answer keeps data null but is still registered below, so its release can be
    // matched like any other.
    if (host.answer_ == Answer::Buffer) {
        buffer.data = static_cast<uint8_t *>(std::malloc(size));
        std::memset(buffer.data, 0xa5, size);
    }
    // Handles count up from 1 and are not reused, so none is null and a second release finds no
    // entry.
    const uintptr_t token = host.nextHandle_++;
    host.held_[token] = buffer;
    ++host.obtained_;
    *handle = reinterpret_cast<void *>(token);
    *base = buffer.data;
    return 0;
}

void HostBuffers::releaseBuffer(void *self, void *handle) {
    HostBuffers &host = *static_cast<HostBuffers *>(self);
    const auto found = host.held_.find(reinterpret_cast<uintptr_t>(handle));
    if (found == host.held_.end()) {
        host.fail("released a buffer that is not held (never obtained, or released twice)");
        return;
    }
    const Buffer &buffer = found->second;
    // A buffer released during the call that obtained it has no checksum yet and is not compared.
    if (buffer.checked && checksum(buffer) != buffer.checksum)
        host.fail("a reference buffer was written before it was released");
    // The reference points into the map entry, so the data is freed before the entry is erased.
    std::free(buffer.data);
    host.held_.erase(found);
    ++host.released_;
}

void HostBuffers::formatChange(void *self, const FormatInfo *format) {
    HostBuffers &host = *static_cast<HostBuffers *>(self);
    if (format->stride < 48 || format->paddedHeight < 48 || format->borderX != 16 || format->borderY != 16 ||
        format->displayWidth < 1 || format->displayWidth > format->stride - 32 || format->displayHeight < 1 ||
        format->displayHeight > format->paddedHeight - 32 || format->variant < 0 || format->variant > 2)
        host.fail("bad FormatInfo");
    for (int32_t word : format->reserved)
        if (word != 0) host.fail("FormatInfo reserved words not zero");
    host.format_ = *format;
    host.formatKnown_ = true;
    ++host.formatsAnnounced_;
}

void HostBuffers::afterCall() {
    if (held_.size() > 2) fail("more than two buffers held between calls");
    if (unhandledBuffer_ != nullptr &&
        checksum({unhandledBuffer_, unhandledSize_, false, 0}) != unhandledChecksum_)
        fail("the decoder wrote into a buffer that came without a handle");
    for (auto &[handle, buffer] : held_) {
        if (buffer.data == nullptr) fail("a handle that came without a buffer is still held");
        const uint64_t sum = checksum(buffer);
        // The first pass over a new buffer has nothing to compare with and just sets the baseline;
        // later passes compare and then renew it.
        if (buffer.checked && sum != buffer.checksum) fail("a reference buffer was written while held");
        buffer.checked = true;
        buffer.checksum = sum;
    }
}

void HostBuffers::afterDecode(int32_t status, const PictureInfo &info) {
    if (status == 0) {
        // The info is examined for status 0 alone, while the checks in afterCall run whatever the
        // status.
        const auto found = held_.find(reinterpret_cast<uintptr_t>(info.handle));
        if (found == held_.end() || found->second.data != info.base) {
            fail("the decoded picture is not in a held buffer");
        } else if (size_t(info.stride) * size_t(info.paddedHeight) * 3 / 2 != found->second.size) {
            fail("the decoded picture's geometry differs from its buffer's");
        }
    }
    afterCall();
}

} // namespace tavp6::robust
