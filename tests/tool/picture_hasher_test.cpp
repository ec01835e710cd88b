// SPDX-License-Identifier: BSD-2-Clause
// tavp6dec's hashing thread against hashing in place; small enough for the
// threads stage to build under ThreadSanitizer.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "containers/container.h"
#include "pictures/displayed_picture.h"
#include "pictures/md5.h"
#include "pictures/picture_hasher.h"
#include "tavp6/tavp6.h"

namespace {

// The hashing thread gives the digests of hashing in place, in order, with
// more pictures queued than it holds at once, stored either way up.
TEST(PictureHasher, GivesTheDigestsOfHashingInPlace) {
    std::ifstream in(std::string(TAVP6_CONFORMANCE_DIR) + "/d0000.flv", std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    tavp6tool::VideoStream stream;
    std::string error;
    ASSERT_TRUE(tavp6tool::readContainer(file.data(), file.size(), stream, error)) << error;
    // Each decoded frame is added twice below, so more than four frames make for a queue of some
    // length.
    ASSERT_GT(stream.frames.size(), 4u);
    for (const bool flipped : {false, true}) {
        TaVP6DecoderHandle decoder = TaVP6Decoder_create_ex(flipped ? 1 : 0, -1);
        ASSERT_NE(decoder, nullptr);
        tavp6tool::PictureHasher hasher;
        tavp6tool::Md5 expectedStream;
        tavp6tool::Md5_init(expectedStream);
        std::vector<std::string> expected;
        std::vector<std::string> given;
        for (const tavp6tool::CompressedFrame &frame : stream.frames) {
            PictureInfo info{};
            // A frame that does not decode is left out of both lists, so expected and given stay
            // aligned.
            if (TaVP6Decoder_decode(decoder, &info, frame.data, int32_t(frame.size), nullptr, 0) != 0)
                continue;
            tavp6tool::addDisplayedPictureToMd5(expectedStream, info, flipped);
            expected.push_back(tavp6tool::displayedPictureMd5(info, flipped));
            expected.push_back(tavp6tool::displayedPictureMd5(info, flipped, 1));
            // Two jobs a picture, in the order of the two expected digests: the whole picture,
            // then the one that displayedPictureMd5 gives with 1 as its last argument. The first
            // job alone goes into the stream digest, as expectedStream takes each picture once.
            hasher.add(info, flipped, 3, true, true);
            hasher.add(info, flipped, 1, false, true);
            std::string digests[2];
            // Takes the pairs that are ready without waiting, so that adding and hashing overlap.
            while (hasher.takeDigests(digests, 2, false))
                given.insert(given.end(), digests, digests + 2);
        }
        std::string digests[2];
        // Now waits for the remaining pairs. The size check ends the loop once as many digests
        // have come as were expected.
        while (given.size() < expected.size() && hasher.takeDigests(digests, 2, true))
            given.insert(given.end(), digests, digests + 2);
        EXPECT_EQ(given, expected) << "flipped " << flipped;
        EXPECT_EQ(hasher.streamDigest(), tavp6tool::Md5_finalHex(expectedStream)) << "flipped " << flipped;
        // With nothing left to hash, even a call that waits must return false instead of blocking.
        EXPECT_FALSE(hasher.takeDigests(digests, 1, true));
        TaVP6Decoder_free(decoder);
    }
}

} // namespace
