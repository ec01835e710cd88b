// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <vector>

#include "picture_planes.h"
#include "support/frame_writer.h"
#include "support/random_syntax.h"

using namespace tavp6::test;

namespace {

// Pictures of every frame of a stream, coded area, rows from the top.
std::vector<std::vector<uint8_t>> decodeAll(const std::vector<std::vector<uint8_t>> &frames,
                                            bool flipped, int32_t mask, std::vector<int32_t> &statuses) {
    std::vector<std::vector<uint8_t>> pictures;
    // One decoder takes the whole stream, because inter frames build on what earlier frames left
    // in it.
    DecoderHandle decoder = TaVP6Decoder_create_ex(flipped, mask);
    statuses.clear();
    for (const auto &frame : frames) {
        PictureInfo info{};
        // The same single byte, passed with length 1, goes to each decode, so two runs of a stream
        // differ only in orientation and mask.
        const uint8_t crop = 0x35;
        statuses.push_back(TaVP6Decoder_decode(decoder, &info, frame.data(), int32_t(frame.size()), &crop, 1));
        // Stays empty when the decode fails, so pictures still gets one entry per frame and index
        // f in the test means the same frame in both runs.
        std::vector<uint8_t> all;
        if (statuses.back() == 0) {
            const auto picture = tavp6::testing::readCodedPicture(info, flipped);
            for (const auto &plane : picture.planes) all.insert(all.end(), plane.begin(), plane.end());
        }
        pictures.push_back(std::move(all));
    }
    TaVP6Decoder_free(decoder);
    return pictures;
}

} // namespace

// Random streams with every layout, mode and token extreme, several keyframes
// with size, version and profile changes: every processor mask and both
// storage orders give the same pictures.
TEST(StreamConsistency, EveryFormAndOrientationGivesTheSamePictures) {
    RandomSyntax random(99);
    // -1 sets every bit and the others set one bit, so with both orientations a stream is decoded
    // ten times after the reference run.
    const int32_t masks[] = {-1, 1 << 23, 1 << 25, 1 << 26, 1 << 28};
    for (int stream = 0; stream < 12; ++stream) {
        SCOPED_TRACE(stream);
        // Carried through all ten writeFrame calls: an inter frame is written against what the
        // earlier frames left here.
        WriterState state;
        std::vector<std::vector<uint8_t>> frames;
        FrameSyntax key;
        for (int i = 0; i < 10; ++i) {
            const bool keyframe = i == 0 || random.chance(15);
            // Size, profile and version are redrawn just for keyframes; inter frames keep the
            // values of the last one.
            if (keyframe) {
                key.mbRows = static_cast<uint32_t>(random.uniform(1, 6));
                key.mbCols = static_cast<uint32_t>(random.uniform(1, 7));
                key.profile = static_cast<uint32_t>(random.uniform(0, 3));
                key.version = static_cast<uint32_t>(random.uniform(6, 8));
            }
            frames.push_back(writeFrame(random.frame(keyframe, key), state));
        }
        std::vector<int32_t> referenceStatuses, statuses;
        const auto reference = decodeAll(frames, false, 0, referenceStatuses);
        // Without this check a stream that failed everywhere would pass, as two empty pictures
        // compare equal.
        for (const int32_t status : referenceStatuses) EXPECT_EQ(status, 0);
        for (const bool flipped : {false, true})
            for (const int32_t mask : masks) {
                if (!flipped && mask == 0) continue;
                const auto pictures = decodeAll(frames, flipped, mask, statuses);
                EXPECT_EQ(statuses, referenceStatuses);
                for (size_t f = 0; f < frames.size(); ++f)
                    EXPECT_EQ(pictures[f], reference[f]) << "frame " << f << " mask " << mask << " flipped " << flipped;
            }
    }
}
