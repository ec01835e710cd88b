// SPDX-License-Identifier: BSD-2-Clause
#include "fuzz_driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "api_checks.h"
#include "fuzz_input.h"
#include "host_buffers.h"
#include "status_model.h"
#include "tavp6/tavp6.h"

namespace tavp6::fuzz {

namespace {

using robust::HostBuffers;

// Plays the records of an input as a series of calls on one decoder and stops at the first result
// that differs from what is expected. A FuzzDecoder keeps the handle, its host and the status
// model together, and create replaces all three so that they start level. For each record
// runFuzzInput first recreates or resets if asked, then sets the host's answer and asks the model
// for a status, and only then decodes. Afterwards it checks the status, the displayed size and the
// host's buffer accounts.
[[noreturn]] void broken(const std::string &what, size_t call) {
    std::fprintf(stderr, "fuzz: call %zu: %s\n", call, what.c_str());
    std::abort();
}

// Values 0 to 3 all mean a normal buffer, so half of the choices let decoding go on.
HostBuffers::Answer answerOf(int bits) {
    switch (bits) {
    case 4: return HostBuffers::Answer::HostError;
    case 5: return HostBuffers::Answer::Positive;
    case 6: return HostBuffers::Answer::NullBase;
    case 7: return HostBuffers::Answer::ZeroHandle;
    default: return HostBuffers::Answer::Buffer;
    }
}

// The status a refused getBuffer gives instead of 0.
int32_t refusedStatus(HostBuffers::Answer answer) {
    // A host error code is passed through unchanged, while the other refusals become a header
    // error.
    return answer == HostBuffers::Answer::HostError ? HostBuffers::kHostError : TAVP6_ERROR_HEADER;
}

// Keyframes of more macroblocks than this are skipped: a picture of up to
// 4080 x 4080 pixels takes a large part of a second to decode under the
// sanitizers, and its code paths are those of a small one.
constexpr int32_t kMostMacroblocks = 1600;

// Finds the dimensions of a keyframe without decoding it. Two extra bytes come before them when
// bit 0 of the first byte is set or bits 1 and 2 of the second are zero; with b[0] = b[1] = 0 the
// sizes are b[4] and b[5]. A product of 40 * 40 = 1600 still passes, 41 * 40 = 1640 does not.
// Records too short to hold the sizes go to the decoder.
bool tooLargeToFuzz(const FuzzRecord &record) {
    const uint8_t *b = record.frame;
    if (record.size < 2 || (b[0] & 0x80) != 0) return false;
    const bool hasOffset = (b[0] & 1) != 0 || ((b[1] >> 1) & 3) == 0;
    const size_t p = hasOffset ? 2 : 0;
    return record.size >= 4 + p && int32_t{b[2 + p]} * int32_t{b[3 + p]} > kMostMacroblocks;
}

struct FuzzDecoder {
    bool hostBuffers;
    std::unique_ptr<HostBuffers> host;
    DecoderHandle handle = nullptr;
    robust::StatusModel model;

    void create(bool flipped, int32_t mask, bool formatChange, size_t call) {
        // Made even when the decoder uses its own pool, because runFuzzInput sets the answer and
        // reads the count in both modes.
        host = std::make_unique<HostBuffers>();
        const BufferCallbacks callbacks = host->callbacks(formatChange);
        handle = TaVP6Decoder_create_ex2(hostBuffers ? &callbacks : nullptr, flipped, mask);
        if (handle == nullptr) broken("create failed", call);
        // A new decoder has no earlier keyframe, so the model must forget its own as well.
        model = robust::StatusModel();
    }
    void destroy(size_t call) {
        // The decoder is freed before the host is examined, since freeing is what hands back the
        // last buffers.
        if (TaVP6Decoder_free(handle) != 0) broken("free failed", call);
        handle = nullptr;
        if (!hostBuffers) return;
        host->afterCall();
        if (!host->violation().empty()) broken(host->violation(), call);
        // Nothing may remain held, and the totals must agree too.
        if (host->held() != 0 || host->obtained() != host->released())
            broken("buffers not handed back at free", call);
    }
};

} // namespace

void runFuzzInput(const uint8_t *data, size_t size, bool hostBuffers) {
    PictureInfo info;
    if (TaVP6Decoder_decode(nullptr, &info, data, int32_t(size), nullptr, 0) != TAVP6_ERROR_NULL_HANDLE)
        broken("null handle not refused", 0);

    FuzzDecoder decoder{hostBuffers, nullptr, nullptr, {}};
    bool flipped = false;
    decoder.create(flipped, TAVP6_CPU_ALL, true, 0);
    FuzzRecord record;
    // takeRecord moves data and size forward, which ends the loop. Calls count from 1; 0 marks the
    // steps outside the loop.
    for (size_t call = 1; takeRecord(data, size, record); ++call) {
        if (record.actions & kRecreateFirst) {
            decoder.destroy(call);
            // The flip bit matters only when a decoder is recreated; otherwise the current
            // orientation stays.
            flipped = (record.actions & kFlipped) != 0;
            decoder.create(flipped, record.processorMask(), (record.options & kNoFormatChange) == 0, call);
        }
        if (record.actions & kResetFirst) {
            if (TaVP6Decoder_reset(decoder.handle) != 0) broken("reset failed", call);
            // Reset along with the decoder, or the next expected status would rest on a stream the
            // decoder has dropped.
            decoder.model.reset();
            if (hostBuffers) {
                decoder.host->afterCall();
                if (decoder.host->held() != 0) broken("buffers still held after reset", call);
            }
        }
        // Null data or a negated length cannot cost decoding time, so those calls still run. A
        // skipped record reaches neither decoder nor model, which keeps them level, though its
        // recreation or reset has already taken place.
        if (tooLargeToFuzz(record) && (record.actions & (kNullData | kNegativeSize)) == 0) continue;
        const uint8_t *extra = (record.actions & kHasExtra) ? &record.extra : nullptr;
        const int32_t extraSize = extra ? 1 : 0;
        const uint8_t *frame = (record.actions & kNullData) ? nullptr : record.frame;
        const int32_t frameSize = static_cast<int32_t>(record.size) * ((record.actions & kNegativeSize) ? -1 : 1);
        if (record.actions & kNullInfoFirst) {
            // An unchanged count shows that the refusal came before any buffer was requested. The
            // model is not told of this call, so a change of state would show up in later
            // statuses.
            const int64_t obtained = decoder.host->obtained();
            if (TaVP6Decoder_decode(decoder.handle, nullptr, frame, frameSize, extra, extraSize) !=
                    TAVP6_ERROR_ARGUMENT ||
                decoder.host->obtained() != obtained)
                broken("null info not refused", call);
        }

        const HostBuffers::Answer answer = hostBuffers ? answerOf(record.hostAnswer()) : HostBuffers::Answer::Buffer;
        decoder.host->setAnswer(answer);
        int32_t expected = decoder.model.decode(frame, frameSize, extra, extraSize);
        // A refusal matters only where the model expects a decoded picture; another status stands
        // as it is. The model is told so that its later answers allow for the lost picture.
        if (expected == 0 && answer != HostBuffers::Answer::Buffer) {
            expected = refusedStatus(answer);
            decoder.model.bufferRefused();
        }
        // The fill pattern keeps values of the previous call from passing as results of this one.
        std::memset(&info, 0x55, sizeof info);
        const int32_t status = TaVP6Decoder_decode(decoder.handle, &info, frame, frameSize, extra, extraSize);
        const std::string promise = robust::checkDecodeResult(status, info, hostBuffers ? HostBuffers::kHostError : 0);
        if (!promise.empty()) broken(promise, call);
        if (status != expected)
            broken("status " + std::to_string(status) + ", the model says " + std::to_string(expected), call);
        // Applies to positive statuses too, so the size must be right even when no new picture was
        // decoded.
        if (status >= 0 && (info.displayWidth != decoder.model.displayWidth() ||
                            info.displayHeight != decoder.model.displayHeight()))
            broken("displayed size differs from the model's", call);
        if (status == 0) {
            // Reads every displayed pixel: a sanitizer sees any outside the
            // buffer, and the branch lets memcheck see any left undefined.
            if (robust::displayedChecksum(info) == 0x5eed) std::fprintf(stderr, "fuzz: checksum 0x5eed\n");
        }
        if (!hostBuffers) continue;
        // Runs after each decode, so a violation is reported with the call that caused it.
        decoder.host->afterDecode(status, info);
        if (!decoder.host->violation().empty()) broken(decoder.host->violation(), call);
    }
    decoder.destroy(0);
}

} // namespace tavp6::fuzz
