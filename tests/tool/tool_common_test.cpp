// SPDX-License-Identifier: BSD-2-Clause
// The pieces tavp6dec is made of: MD5 and the container readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#if defined(TAVP6_TEST_LIBCRYPTO)
#include <openssl/evp.h>
#endif

#include "containers/container.h"
#include "pictures/md5.h"
#include "support/containers.h"
#include "tool_fixture.h"

namespace tavp6::tooltest {
namespace {

using tavp6tool::VideoStream;

// The 62-character message is the one case that needs a second 64-byte block: with the padding
// byte and the eight-byte length it takes 71 bytes. The other messages fit in one block, the empty
// one as padding alone.
TEST(Md5, MatchesTheReferenceDigests) {
    const struct {
        std::string message;
        const char *digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
    };
    for (const auto &c : cases) {
        tavp6tool::Md5 md5;
        tavp6tool::Md5_init(md5);
        tavp6tool::Md5_update(md5, reinterpret_cast<const uint8_t *>(c.message.data()), c.message.size());
        EXPECT_EQ(tavp6tool::Md5_finalHex(md5), c.digest) << '"' << c.message << '"';
    }
}

TEST(Md5, PiecesGiveTheSameDigestAsTheWhole) {
    const std::string message(1000, 'x');
    tavp6tool::Md5 whole, pieces;
    tavp6tool::Md5_init(whole);
    tavp6tool::Md5_init(pieces);
    tavp6tool::Md5_update(whole, reinterpret_cast<const uint8_t *>(message.data()), message.size());
    // The steps run 1, 8, 15 and so on up to 71, then start again at 8, so pieces fall short of,
    // exactly fill and overrun a 64-byte block. The last step is 57 at offset 994, which std::min
    // cuts to the 6 bytes left.
    for (size_t at = 0, step = 1; at < message.size(); at += step, step = step % 70 + 7)
        tavp6tool::Md5_update(pieces, reinterpret_cast<const uint8_t *>(message.data()) + at,
                              std::min(step, message.size() - at));
    EXPECT_EQ(tavp6tool::Md5_finalHex(pieces), tavp6tool::Md5_finalHex(whole));
}

// Random bytes of every length up to a few blocks and some long ones,
// hashed whole and fed in random pieces, against libcrypto's MD5.
TEST(Md5, MatchesLibcryptoOnRandomInputsOfManyLengths) {
#if !defined(TAVP6_TEST_LIBCRYPTO)
    GTEST_SKIP() << "built without OpenSSL's libcrypto (Debian: libssl-dev)";
#else
    std::vector<size_t> lengths;
    // Going to 260 crosses four block boundaries and, before each, the point where the padding and
    // length stop fitting in the last block.
    for (size_t length = 0; length <= 260; ++length)
        lengths.push_back(length);
    // 65536 + 55 leaves 55 bytes after the whole blocks, the most that still shares its block with
    // the padding byte and the eight-byte length (55 + 1 + 8 = 64).
    for (size_t length : {1000, 4095, 4096, 4097, 65536 + 55, 1 << 20})
        lengths.push_back(length);
    // The fixed seed makes the bytes and piece sizes the same in each run, so a failing length can
    // be reproduced.
    std::mt19937 random(25);
    for (size_t length : lengths) {
        std::vector<uint8_t> bytes(length);
        for (uint8_t &byte : bytes)
            byte = uint8_t(random());
        uint8_t expected[16];
        unsigned int expectedSize = 0;
        ASSERT_EQ(EVP_Digest(bytes.data(), bytes.size(), expected, &expectedSize, EVP_md5(), nullptr), 1);
        ASSERT_EQ(expectedSize, 16u);
        uint8_t whole[16], pieces[16];
        tavp6tool::Md5 md5;
        tavp6tool::Md5_init(md5);
        tavp6tool::Md5_update(md5, bytes.data(), bytes.size());
        tavp6tool::Md5_final(md5, whole);
        EXPECT_EQ(std::memcmp(whole, expected, 16), 0) << length << " bytes whole";
        // The same object is used again after Md5_final, so it has to be initialised again before
        // it can take a new message.
        tavp6tool::Md5_init(md5);
        for (size_t at = 0; at < length;) {
            // A piece has 0 to 149 bytes. A zero leaves the offset where it is and the loop draws
            // again, which also tests empty updates; the largest pieces span more than two blocks.
            // For length 0 the loop is skipped and the digest is finished with no update at all.
            const size_t piece = std::min<size_t>(length - at, random() % 150);
            tavp6tool::Md5_update(md5, bytes.data() + at, piece);
            at += piece;
        }
        tavp6tool::Md5_final(md5, pieces);
        EXPECT_EQ(std::memcmp(pieces, expected, 16), 0) << length << " bytes in pieces";
    }
#endif
}

// A failed read is recorded with EXPECT_TRUE, as the ASSERT macros can't be used in a function
// that returns a value. The caller then gets whatever the reader had filled in, so tests check the
// frame count before they index. The file must outlive the stream.
VideoStream readOrFail(const Bytes &file) {
    VideoStream stream;
    std::string error;
    EXPECT_TRUE(tavp6tool::readContainer(file.data(), file.size(), stream, error)) << error;
    return stream;
}

Bytes frameBytes(const tavp6tool::CompressedFrame &frame, bool alpha = false) {
    const uint8_t *data = alpha ? frame.alphaData : frame.data;
    return Bytes(data, data + (alpha ? frame.alphaSize : frame.size));
}

// The lengths 7, 3 and 5 are all odd, so in an AVI file each frame chunk is followed by a padding
// byte that must not show up in the frame.
const Frames kFrames = {{0x00, 0x46, 1, 1, 0, 0, 7}, {0x80, 9, 9}, {0x80, 1, 2, 3, 4}};

TEST(ContainerReaders, GiveBackTheWrappedFrames) {
    // The FLV file has to stay first, since the check of its adjustment byte 0x21 after the loop
    // reads files[0].
    const Bytes files[] = {test::wrapFlv(kFrames, flvOptions(0x21)), test::wrapAvi(kFrames),
                           test::wrapIvf(kFrames, rawOptions("vp6f"))};
    for (const Bytes &file : files) {
        const VideoStream stream = readOrFail(file);
        ASSERT_EQ(stream.frames.size(), kFrames.size()) << stream.container;
        for (size_t i = 0; i < kFrames.size(); ++i) {
            EXPECT_EQ(frameBytes(stream.frames[i]), kFrames[i]) << stream.container << " frame " << i;
            EXPECT_EQ(stream.frames[i].hasExtra, std::strcmp(stream.container, "FLV") == 0);
        }
        EXPECT_TRUE(stream.warnings.empty()) << stream.container;
    }
    EXPECT_EQ(readOrFail(files[0]).frames[1].extra, 0x21);
}

TEST(ContainerReaders, SplitColourAndAlphaFrames) {
    // The last alpha frame is empty while its colour frame is not, so the two sizes must be kept
    // apart for each frame.
    const Frames alpha = {{0x00, 0x46, 1, 1, 0, 0, 8}, {0x80, 7}, {}};
    const Bytes file = test::wrapFlv(kFrames, flvOptions(0, alpha)); // the frames point into it
    const VideoStream flv = readOrFail(file);
    ASSERT_TRUE(flv.hasAlpha);
    ASSERT_EQ(flv.frames.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(frameBytes(flv.frames[i]), kFrames[i]);
        EXPECT_EQ(frameBytes(flv.frames[i], true), alpha[i]);
    }
}

TEST(ContainerReaders, GiveWhatIsLeftOfAFrameThatIsCutShort) {
    const Bytes files[] = {test::wrapFlv(kFrames), test::wrapAvi(kFrames), test::wrapIvf(kFrames)};
    for (const Bytes &file : files) {
        // Cut two bytes into the last frame (the AVI index goes first).
        const bool avi = std::memcmp(file.data(), "RIFF", 4) == 0;
        // The AVI trailer is one padding byte for the 5-byte frame, the 8-byte idx1 chunk header
        // and three 16-byte index entries, 57 bytes in all.
        const size_t trailer = avi ? 1 + 8 + 3 * 16 : 4; // padding and idx1, or the FLV tag size
        // Three of the last frame's five bytes go as well as the trailer: 60 bytes off the AVI
        // file and 7 off the FLV file. IVF has nothing after the frame data, so there it is 3. The
        // sizes stored in the headers still claim the whole frame.
        const size_t keep = file.size() - (std::memcmp(file.data(), "DKIF", 4) == 0 ? 3 : trailer + 3);
        const Bytes cut(file.begin(), file.begin() + long(keep)); // the frames point into it
        const VideoStream stream = readOrFail(cut);
        ASSERT_EQ(stream.frames.size(), 3u) << stream.container;
        EXPECT_EQ(frameBytes(stream.frames[2]), Bytes(kFrames[2].begin(), kFrames[2].begin() + 2))
            << stream.container;
        EXPECT_FALSE(stream.warnings.empty()) << stream.container;
    }
}

TEST(ContainerReaders, CountAnEmptyFlvVideoTagAsAFrameOfNoBytes) {
    Bytes file = test::wrapFlv({{0x00, 0x46, 1, 1, 0, 0}});
    // An 11-byte tag header (type 9 for video, data size 0, timestamp 40, stream 0) and then the
    // four-byte size of the previous tag, 11. With no data there is no adjustment byte either,
    // hence hasExtra is false.
    const Bytes emptyTag = {9, 0, 0, 0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 11};
    file.insert(file.end(), emptyTag.begin(), emptyTag.end());
    const VideoStream stream = readOrFail(file);
    ASSERT_EQ(stream.frames.size(), 2u);
    EXPECT_EQ(stream.frames[1].size, 0u);
    EXPECT_FALSE(stream.frames[1].hasExtra);
}

// Writes a RIFF chunk: four id characters, the little-endian size, the data and a zero to make an
// odd length even. The stored size leaves out that zero: three bytes of data give size 3 but take
// 12 bytes in the file. Nested chunks are built from the inside out, because the outer size is
// taken from finished data.
void appendChunk(Bytes &out, const char *id, const Bytes &data) {
    out.insert(out.end(), id, id + 4);
    for (int b = 0; b < 4; ++b)
        out.push_back(uint8_t(data.size() >> (8 * b)));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() & 1)
        out.push_back(0);
}

TEST(ContainerReaders, ReadAviExtensionFormsAfterTheFirst) {
    // A second RIFF form ('AVIX') with its own movie list holds more frames;
    // a later header list with another stream changes nothing.
    Bytes avi = test::wrapAvi({kFrames[0]});
    Bytes movie = {'m', 'o', 'v', 'i'};
    for (size_t i = 1; i < kFrames.size(); ++i)
        appendChunk(movie, "00dc", kFrames[i]);
    Bytes otherHeader = {'h', 'd', 'r', 'l'};
    appendChunk(otherHeader, "JUNK", Bytes(3, 0));
    Bytes form = {'A', 'V', 'I', 'X'};
    appendChunk(form, "LIST", otherHeader);
    appendChunk(form, "LIST", movie);
    appendChunk(avi, "RIFF", form);
    const VideoStream stream = readOrFail(avi);
    ASSERT_EQ(stream.frames.size(), kFrames.size());
    for (size_t i = 0; i < kFrames.size(); ++i)
        EXPECT_EQ(frameBytes(stream.frames[i]), kFrames[i]) << "frame " << i;
    EXPECT_EQ(stream.codec, "VP62");
}

TEST(ContainerReaders, TakeTheHeightOfATopDownAviPictureWhateverItsValue) {
    const std::string strf = "strf";
    // A negative biHeight marks rows stored from the top down, and its magnitude is the height:
    // 0xFFFFFFC0 is -64 and gives 64. The magnitude of 0x80000000 doesn't fit in a signed 32-bit
    // integer, so it is expected as an unsigned value.
    for (const auto &[stored, height] : {std::pair<uint32_t, uint32_t>{uint32_t(-64), 64u}, {0x80000000u, 0x80000000u}}) {
        Bytes avi = test::wrapAvi(kFrames);
        // The 16 bytes skipped are the chunk id, the chunk size, biSize and biWidth, four bytes
        // each.
        const auto at = std::search(avi.begin(), avi.end(), strf.begin(), strf.end()) + 16; // biHeight
        for (int b = 0; b < 4; ++b)
            at[b] = uint8_t(stored >> (8 * b));
        EXPECT_EQ(readOrFail(avi).declaredHeight, height);
    }
}

TEST(ContainerReaders, WalkNestedAviListsAndRefuseADeepNest) {
    test::RawVideoOptions nested = rawOptions("VP62");
    nested.recordDepth = 3;
    const Bytes shallow = test::wrapAvi(kFrames, nested); // the frames point into it
    const VideoStream stream = readOrFail(shallow);
    ASSERT_EQ(stream.frames.size(), kFrames.size());
    EXPECT_EQ(frameBytes(stream.frames[2]), kFrames[2]);

    nested.recordDepth = 400000; // once a stack overflow
    const Bytes deep = test::wrapAvi(kFrames, nested);
    VideoStream refused;
    std::string error;
    EXPECT_FALSE(tavp6tool::readContainer(deep.data(), deep.size(), refused, error));
    // Matching only the start of the message leaves the limit itself free to change.
    EXPECT_NE(error.find("AVI lists are nested more than"), std::string::npos) << error;
}

} // namespace
} // namespace tavp6::tooltest
