// SPDX-License-Identifier: BSD-2-Clause
// Damaged streams: every stream of the corpus with each frame truncated and
// corrupted in turn. Every call must return the status that the independent
// status model predicts and keep the API's promises; a truncated frame must
// decode as if zeros followed it; and a clean keyframe afterwards must decode
// to exactly the picture it gave in the clean stream. Decoders on 2, 3, 4 and
// 8 threads follow each one call by call and must give its statuses and
// pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "api_checks.h"
#include "pictures/displayed_picture.h"
#include "status_model.h"
#include "stream_corpus.h"
#include "tavp6/tavp6.h"

namespace tavp6::robust {
namespace {

std::vector<TestStream> corpus() {
    std::vector<TestStream> streams = conformanceStreams(TAVP6_CONFORMANCE_DIR);
    for (TestStream &stream : writerStreams()) streams.push_back(std::move(stream));
    return streams;
}

const std::vector<TestStream> &allStreams() {
    static const std::vector<TestStream> streams = corpus();
    return streams;
}

struct Decoded {
    int32_t status;
    std::string md5; // MD5 when asked for, else a checksum; empty unless status is 0
    bool selfContained; // the picture depends on this frame alone
};

constexpr int32_t kThreadCounts[] = {2, 3, 4, 8};

// One decoder and the status model that follows it call by call, and the
// decoders on threads that follow it too.
class CheckedDecoder {
public:
    CheckedDecoder(int32_t flipped, int32_t processorMask)
        : flipped_(flipped), handle_(TaVP6Decoder_create_ex(flipped, processorMask)) {
        for (size_t i = 0; i < std::size(kThreadCounts); ++i) {
            TaVP6DecoderSettings settings{};
            settings.size = sizeof settings;
            settings.flipped = flipped;
            settings.processorMask = processorMask;
            settings.threads = kThreadCounts[i];
            threaded_[i] = TaVP6Decoder_create_ex3(&settings);
        }
    }
    ~CheckedDecoder() {
        TaVP6Decoder_free(handle_);
        for (DecoderHandle threaded : threaded_) TaVP6Decoder_free(threaded);
    }
    CheckedDecoder(const CheckedDecoder &) = delete;
    CheckedDecoder &operator=(const CheckedDecoder &) = delete;

    bool valid() const {
        return handle_ != nullptr && std::find(std::begin(threaded_), std::end(threaded_), nullptr) == std::end(threaded_);
    }

    // The MD5 only when wanted; every decoded picture is read through anyway.
    Decoded decode(const TestFrame &frame, const std::vector<uint8_t> &bytes, bool wantMd5 = false) {
        PictureInfo info;
        const int32_t size = static_cast<int32_t>(bytes.size());
        const uint8_t *extra = frame.hasExtra ? &frame.extra : nullptr;
        const int32_t expected = model_.decode(bytes.data(), size, extra, extra ? 1 : 0);
        const int32_t status =
            TaVP6Decoder_decode(handle_, &info, bytes.empty() ? nullptr : bytes.data(), size, extra, extra ? 1 : 0);
        EXPECT_EQ(status, expected);
        const uint64_t checksum = status == 0 ? displayedChecksum(info) : 0;
        for (size_t i = 0; i < std::size(kThreadCounts); ++i) {
            PictureInfo threadedInfo;
            const int32_t threadedStatus = TaVP6Decoder_decode(threaded_[i], &threadedInfo,
                                                               bytes.empty() ? nullptr : bytes.data(), size, extra,
                                                               extra ? 1 : 0);
            EXPECT_EQ(threadedStatus, status) << kThreadCounts[i] << " threads";
            if (threadedStatus == 0 && status == 0) {
                EXPECT_EQ(displayedChecksum(threadedInfo), checksum) << kThreadCounts[i] << " threads";
            }
        }
        if (status >= 0) {
            EXPECT_EQ(info.displayWidth, model_.displayWidth());
            EXPECT_EQ(info.displayHeight, model_.displayHeight());
        }
        const std::string broken = checkDecodeResult(status, info);
        EXPECT_EQ(broken, "");
        if (status != 0 || !broken.empty()) return {status, {}, false};
        const bool keyframe = (bytes[0] & 0x80) == 0;
        const bool selfContained = keyframe && !model_.lastReadEarlierProbabilities();
        if (!wantMd5) return {status, std::to_string(displayedChecksum(info)), selfContained};
        return {status, tavp6tool::displayedPictureMd5(info, flipped_ != 0), selfContained};
    }
    Decoded decode(const TestFrame &frame, bool wantMd5 = false) { return decode(frame, frame.bytes, wantMd5); }

private:
    int32_t flipped_;
    DecoderHandle handle_;
    DecoderHandle threaded_[std::size(kThreadCounts)];
    StatusModel model_;
};

std::vector<Decoded> decodeClean(const TestStream &stream, int32_t processorMask = TAVP6_CPU_ALL) {
    CheckedDecoder decoder(0, processorMask);
    std::vector<Decoded> results;
    for (const TestFrame &frame : stream.frames) results.push_back(decoder.decode(frame, true));
    return results;
}

// Truncations: all lengths of a small frame, a stride through a large one.
std::vector<size_t> truncatedLengths(size_t size) {
    std::vector<size_t> lengths;
    const size_t allUpTo = std::min<size_t>(size, 32);
    for (size_t n = 0; n < allUpTo; ++n) lengths.push_back(n);
    if (size > allUpTo) {
        const size_t step = std::max<size_t>(1, (size - allUpTo) / 12);
        for (size_t n = allUpTo; n < size; n += step) lengths.push_back(n);
    }
    return lengths;
}

// Byte and bit corruptions: every header byte set to 0, to 0xFF and
// inverted, then bit flips and random bytes anywhere in the frame.
std::vector<std::vector<uint8_t>> corruptions(const std::vector<uint8_t> &bytes, std::mt19937 &random) {
    std::vector<std::vector<uint8_t>> variants;
    if (bytes.empty()) return variants;
    for (size_t at = 0; at < std::min<size_t>(bytes.size(), 8); ++at)
        for (int kind = 0; kind < 3; ++kind) {
            std::vector<uint8_t> damaged = bytes;
            damaged[at] = kind == 0 ? 0 : kind == 1 ? 0xFF : static_cast<uint8_t>(~damaged[at]);
            variants.push_back(std::move(damaged));
        }
    for (int i = 0; i < 8; ++i) {
        std::vector<uint8_t> damaged = bytes;
        const size_t at = random() % bytes.size();
        if (i % 2 == 0)
            damaged[at] ^= static_cast<uint8_t>(1u << (random() % 8));
        else
            damaged[at] = static_cast<uint8_t>(random());
        variants.push_back(std::move(damaged));
    }
    return variants;
}

class DamagedStream : public testing::TestWithParam<size_t> {};

TEST_P(DamagedStream, StatusesAndRecoveryFollowTheModel) {
    const TestStream &stream = allStreams()[GetParam()];
    SCOPED_TRACE(stream.name);
    // Streams take turns at orientation and kernel forms (which may differ
    // on blocks that saturate the transform, so the clean run uses the same).
    constexpr int32_t kMasks[] = {TAVP6_CPU_ALL, TAVP6_CPU_PORTABLE, TAVP6_CPU_SSE2, TAVP6_CPU_MMX, TAVP6_CPU_ALL};
    const int32_t mask = kMasks[GetParam() % 5];
    const std::vector<Decoded> clean = decodeClean(stream, mask);
    if (HasFailure()) return;
    CheckedDecoder decoder(GetParam() % 2 == 0 ? 0 : 1, mask);
    ASSERT_TRUE(decoder.valid());
    std::mt19937 random(static_cast<uint32_t>(GetParam()) + 1);
    std::optional<size_t> lastKeyframe; // last clean frame that decoded as a keyframe
    auto isKeyframe = [&](size_t i) {
        return clean[i].status == 0 && !stream.frames[i].bytes.empty() && (stream.frames[i].bytes[0] & 0x80) == 0;
    };
    for (size_t i = 0; i < stream.frames.size(); ++i) {
        const TestFrame &frame = stream.frames[i];
        if (isKeyframe(i)) lastKeyframe = i;
        // Decodes a damaged frame, then recovers: the last keyframe gives its
        // clean picture, and the frames after it up to this one decode as
        // they did, which leaves the decoder ready for the next variant.
        auto tryVariant = [&](const std::vector<uint8_t> &bytes, const std::string &what) {
            SCOPED_TRACE("frame " + std::to_string(i) + " " + what);
            const Decoded damaged = decoder.decode(frame, bytes);
            if (!lastKeyframe) return damaged;
            for (size_t r = *lastKeyframe; r <= i; ++r) {
                if (r == i && r != *lastKeyframe) break;
                const Decoded again = decoder.decode(stream.frames[r], r == *lastKeyframe);
                EXPECT_EQ(again.status, clean[r].status) << "replaying frame " << r;
                if (r == *lastKeyframe && clean[r].selfContained) {
                    EXPECT_EQ(again.md5, clean[r].md5) << "recovery keyframe " << r;
                }
            }
            return damaged;
        };

        const std::vector<std::vector<uint8_t>> corrupted = corruptions(frame.bytes, random);
        for (size_t v = 0; v < corrupted.size() && !HasFailure(); ++v)
            tryVariant(corrupted[v], "corruption " + std::to_string(v));
        // Bytes past the end of a frame read as zero: a truncated frame gives
        // the picture of the same bytes followed by zeros.
        for (size_t n : truncatedLengths(frame.bytes.size())) {
            if (HasFailure()) return;
            std::vector<uint8_t> bytes(frame.bytes.begin(), frame.bytes.begin() + static_cast<ptrdiff_t>(n));
            const Decoded truncated = tryVariant(bytes, "truncated to " + std::to_string(n));
            bytes.resize(n + 64, 0);
            const Decoded padded = tryVariant(bytes, "truncated to " + std::to_string(n) + " and zero-padded");
            // (Unless the recovery keyframe itself reads probabilities that the
            // damaged frame left behind.)
            const bool sameStart = lastKeyframe && clean[*lastKeyframe].selfContained;
            if (truncated.status == 0 && padded.status == 0 && sameStart) {
                EXPECT_EQ(truncated.md5, padded.md5) << "frame " << i << " truncated to " << n;
            }
        }
        decoder.decode(frame); // on to the next frame as in the clean stream
    }
}

std::string streamName(const testing::TestParamInfo<size_t> &info) {
    std::string name = allStreams()[info.param].name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, DamagedStream, testing::Range<size_t>(0, allStreams().size()), streamName);

// The clean streams: every status as the model predicts, and every frame of
// the writer's streams decodes.
TEST(CleanStreams, StatusesFollowTheModel) {
    for (const TestStream &stream : allStreams()) {
        SCOPED_TRACE(stream.name);
        const std::vector<Decoded> results = decodeClean(stream);
        if (stream.name.rfind("w-", 0) != 0) continue;
        for (const Decoded &d : results) EXPECT_EQ(d.status, 0);
    }
}

} // namespace
} // namespace tavp6::robust
