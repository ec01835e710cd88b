// SPDX-License-Identifier: BSD-2-Clause
// The y4m reader and writer: what is accepted, the messages for what is not,
// 4:2:2, 4:4:4 and deeper samples brought to 8-bit 4:2:0, raw I420 frames,
// and frames through the writer and back.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pictures/y4m_input.h"

namespace {

using tavp6tool::Y4mChroma;
using tavp6tool::Y4mFormat;
using tavp6tool::Y4mInput;
using tavp6tool::Y4mPicture;
using tavp6tool::Y4mRead;

// A stream over a copy of the bytes (fmemopen wants them to stay put).
struct MemoryFile {
    // The stream reads straight from the member's buffer, so it is opened in the body, once bytes
    // holds the text.
    explicit MemoryFile(std::string text) : bytes(std::move(text)) {
        file = fmemopen(bytes.data(), bytes.size(), "rb");
    }
    // fmemopen can return null, and fclose must not be given a null stream.
    ~MemoryFile() {
        if (file != nullptr)
            std::fclose(file);
    }
    std::string bytes;
    FILE *file = nullptr;
};

// Adds the signature and the line end. Cases about a wrong signature or a missing line end spell
// out their bytes instead.
std::string header(const std::string &fields) { return "YUV4MPEG2 " + fields + "\n"; }

// Reads every frame; the error of the first failure, or "" after a clean end.
std::string readAll(const std::string &bytes, std::vector<Y4mPicture> &pictures, Y4mFormat *format = nullptr) {
    // Owns the stream and closes it on each return below. Being declared before input, it also
    // outlives it.
    MemoryFile memory(bytes);
    Y4mInput input;
    std::string error;
    if (!tavp6tool::Y4mInput_openStream(input, memory.file, "in.y4m", error))
        return error;
    // Copied before the first frame is read, so the caller has the format even if a frame then
    // fails. After a refused header it is left untouched.
    if (format != nullptr)
        *format = input.format;
    for (;;) {
        // A new picture for each frame, as the last one was moved into the list. Frames read
        // before a failure stay in the list.
        Y4mPicture picture;
        const Y4mRead read = tavp6tool::Y4mInput_read(input, picture, error);
        if (read == Y4mRead::End)
            return "";
        if (read == Y4mRead::Error)
            return error;
        pictures.push_back(std::move(picture));
    }
}

TEST(Y4mInput, AcceptsEveryFormItReads) {
    // The expected values run width, height, rate, aspect, chroma, bit depth. Fields may come in
    // any order and with more than one space between them; a rate or aspect that is missing or 0:0
    // gives zeros, and X fields are passed over. Entries that stop at the chroma leave the depth
    // at its default of 8 bits.
    const struct {
        std::string fields;
        Y4mFormat expected;
    } cases[] = {
        {"W640 H480 F30:1 Ip A1:1 C420jpeg", {640, 480, 30, 1, 1, 1, Y4mChroma::Yuv420}},
        {"W3 H5 F30000:1001 Ip C420paldv", {3, 5, 30000, 1001, 0, 0, Y4mChroma::Yuv420}},
        {"W1 H1 C420mpeg2 XYSCSS=420MPEG2", {1, 1, 0, 0, 0, 0, Y4mChroma::Yuv420}},
        {"C420 H4080 W4080 F25:1 A0:0", {4080, 4080, 25, 1, 0, 0, Y4mChroma::Yuv420}},
        {"W16 H8 C420p8", {16, 8, 0, 0, 0, 0, Y4mChroma::Yuv420}},
        {"W17 H9  I? A128:117", {17, 9, 0, 0, 128, 117, Y4mChroma::Yuv420}},
        {"W640 H480 F30:1 Ip A1:1 Cmono", {640, 480, 30, 1, 1, 1, Y4mChroma::Mono}},
        {"W8 H8 F0:0", {8, 8, 0, 0, 0, 0, Y4mChroma::Yuv420}},
        {"W8 H8 C422", {8, 8, 0, 0, 0, 0, Y4mChroma::Yuv422}},
        {"W8 H8 C444p12", {8, 8, 0, 0, 0, 0, Y4mChroma::Yuv444, 12}},
        {"W8 H8 C420p10 XYSCSS=420P10", {8, 8, 0, 0, 0, 0, Y4mChroma::Yuv420, 10}},
        {"W8 H8 Cmono16", {8, 8, 0, 0, 0, 0, Y4mChroma::Mono, 16}},
        {"W8 H8 C422p8", {8, 8, 0, 0, 0, 0, Y4mChroma::Yuv422}},
    };
    for (const auto &c : cases) {
        Y4mFormat format;
        std::string error;
        // The parser gets the line without its line end, so header() is not used here.
        const std::string line = "YUV4MPEG2 " + c.fields;
        ASSERT_TRUE(tavp6tool::parseY4mHeader(line.data(), line.size(), format, error)) << c.fields << ": " << error;
        EXPECT_EQ(format.width, c.expected.width) << c.fields;
        EXPECT_EQ(format.height, c.expected.height) << c.fields;
        EXPECT_EQ(format.rateNumerator, c.expected.rateNumerator) << c.fields;
        EXPECT_EQ(format.rateDenominator, c.expected.rateDenominator) << c.fields;
        EXPECT_EQ(format.aspectNumerator, c.expected.aspectNumerator) << c.fields;
        EXPECT_EQ(format.aspectDenominator, c.expected.aspectDenominator) << c.fields;
        EXPECT_EQ(format.chroma, c.expected.chroma) << c.fields;
        EXPECT_EQ(format.bitDepth, c.expected.bitDepth) << c.fields;
    }
}

TEST(Y4mInput, BadHeadersNameWhatWasFound) {
    // The edges matter as much as the plain mistakes. 4080 is the largest size, so 4081 fails; a
    // width of twenty nines overflows 64 bits yet must be reported as out of range, not as
    // malformed. 4294967296 is 2^32, one more than 32 bits hold. F30:0 is refused although F0:0 is
    // accepted as no rate. Bytes that cannot be printed show up as \x escapes.
    const struct {
        std::string bytes;
        const char *message;
    } cases[] = {
        {"", "in.y4m: empty input, no y4m stream header"},
        {"YUV4MPEG2 W640 H480", "the stream header \"YUV4MPEG2 W640 H480\" is cut short (no end of line)"},
        {"YUV4MPEG2 W640 " + std::string(5000, 'X'), "runs past 4096 bytes without an end of line"},
        {"RIFF\x01\x02\n", "not a y4m stream: it starts with \"RIFF\\x01\\x02\", not \"YUV4MPEG2 \""},
        {"YUV4MPEG W640 H480\n", "not a y4m stream: it starts with \"YUV4MPEG W640 H480\""},
        {"YUV4MPEG2W640 H480\n", "not a y4m stream"},
        {header("H480 F30:1"), "in.y4m: the stream header gives no width (W)"},
        {header("W640"), "the stream header gives no height (H)"},
        {header("W0 H480"), "width \"W0\" is out of range (1 to 4080)"},
        {header("W640 H4081"), "height \"H4081\" is out of range (1 to 4080)"},
        {header("W4081 H480"), "width \"W4081\" is out of range"},
        {header("W99999999999999999999 H480"), "width \"W99999999999999999999\" is out of range"},
        {header("W-640 H480"), "bad width \"W-640\" in the stream header"},
        {header("W640x H480"), "bad width \"W640x\""},
        {header("W640 H"), "bad height \"H\""},
        {header("W640 H480 F30"), "bad frame rate \"F30\" in the stream header (expected F<frames>:<seconds>)"},
        {header("W640 H480 F30:0"), "bad frame rate \"F30:0\""},
        {header("W640 H480 F30:1:1"), "bad frame rate \"F30:1:1\""},
        {header("W640 H480 F4294967296:1"), "bad frame rate"},
        {header("W640 H480 A1"), "bad pixel aspect \"A1\""},
        {header("W640 H480 It"), "interlaced input (It, top field first) is not supported; the input must be "
                                 "progressive (Ip)"},
        {header("W640 H480 Ib"), "interlaced input (Ib, bottom field first)"},
        {header("W640 H480 Im"), "interlaced input (Im, mixed fields)"},
        {header("W640 H480 Iq"), "bad interlacing field \"Iq\""},
        {header("W640 H480 C411"), "chroma format \"C411\" is not one that is read: 4:2:0 (C420jpeg, C420paldv, "
                                   "C420mpeg2, C420), 4:2:2 (C422), 4:4:4 (C444) or Cmono, of 8 to 16 bits"},
        {header("W640 H480 C444alpha"), "chroma format \"C444alpha\" is not one that is read"},
        {header("W640 H480 C420p"), "chroma format \"C420p\" is not one that is read"},
        {header("W640 H480 C420p17"), "chroma format \"C420p17\" has 17 bits a sample; 8 to 16 are read"},
        {header("W640 H480 Cmono7"), "chroma format \"Cmono7\" has 7 bits a sample"},
        {header("W640 H480 Zoom"), "unknown field \"Zoom\" in the stream header"},
        {header("W640 H480 \x7f\x80"), "unknown field \"\\x7f\\x80\""},
    };
    for (const auto &c : cases) {
        std::vector<Y4mPicture> pictures;
        const std::string error = readAll(c.bytes, pictures);
        // A substring is enough, so a case may give just the part of the message it is about; a
        // few include the file name in front.
        EXPECT_NE(error.find(c.message), std::string::npos) << "got: " << error << "\nwanted: " << c.message;
    }
}

TEST(Y4mInput, BadFramesNameTheFrameAndWhatWasFound) {
    const std::string head = header("W4 H2 F30:1 C420jpeg");
    // A 4x2 picture in 4:2:0 has 8 luma samples and 2 in each chroma plane, 12 bytes after the
    // header line.
    const std::string frame = "FRAME\n" + std::string(8 + 2 + 2, 'a');
    // Frames are counted from 1, and the byte counts leave out the FRAME line: the first 10 bytes
    // of a frame are 6 of header and 4 of samples, hence "4 of 12". A 4080x4080 frame needs
    // 16646400 * 3 / 2 = 24969600 bytes. Cmono stores luma alone, so 3x3 needs 9.
    const struct {
        std::string bytes;
        const char *message;
    } cases[] = {
        {head + frame + "FRAMES\n", "in.y4m: frame 2: expected \"FRAME\", found \"FRAMES\""},
        {head + "frame\n", "frame 1: expected \"FRAME\", found \"frame\""},
        {head + frame + frame.substr(0, 3), "frame 2: the frame header \"FRA\" is cut short"},
        {head + frame + "FRAME" + std::string(2000, ' '), "frame 2: the frame header \"FRAME    "},
        {head + frame + frame.substr(0, 10), "frame 2 is cut short: 4 of 12 bytes"},
        {head + "FRAME\n", "frame 1 is cut short: 0 of 12 bytes"},
        {header("W4080 H4080") + "FRAME\n" + std::string(1000, 'x'), "frame 1 is cut short: 1000 of 24969600 bytes"},
        {header("W3 H3 Cmono") + "FRAME\n" + std::string(8, 'x'), "frame 1 is cut short: 8 of 9 bytes"},
    };
    for (const auto &c : cases) {
        std::vector<Y4mPicture> pictures;
        const std::string error = readAll(c.bytes, pictures);
        EXPECT_NE(error.find(c.message), std::string::npos) << "got: " << error << "\nwanted: " << c.message;
    }
}

TEST(Y4mInput, MonochromeFramesGetNeutralChroma) {
    std::string luma;
    // Steps of 17 give 15 different values from 0 to 238, so a misplaced sample shows.
    for (int i = 0; i < 15; ++i)
        luma += char(i * 17);
    std::vector<Y4mPicture> pictures;
    // The second frame header carries a parameter, which must be skipped without disturbing the
    // samples after it.
    ASSERT_EQ(readAll(header("W5 H3 F30:1 Cmono") + "FRAME\n" + luma + "FRAME Ixyz\n" + luma, pictures), "");
    ASSERT_EQ(pictures.size(), 2u);
    for (const Y4mPicture &picture : pictures) {
        // Chroma sizes round up: 5x3 luma has 3x2 chroma, so 15 + 2 * 6 = 27 samples, although the
        // file holds just 15 a frame.
        ASSERT_EQ(picture.samples.size(), 15u + 2 * 3 * 2);
        EXPECT_EQ(std::string(picture.y(), picture.y() + 15), luma);
        // V follows U directly in the samples, so 12 bytes from u() cover both planes. 128 is the
        // chroma value that means no colour.
        EXPECT_EQ(std::vector<uint8_t>(picture.u(), picture.u() + 12), std::vector<uint8_t>(12, 128));
    }
}

// 4:2:2 and 4:4:4 chroma become 4:2:0 by the mean of the samples each
// 4:2:0 sample covers (an odd size's last row and column standing alone),
// deeper samples 8 bits by rounding; the file's bytes per frame follow the
// format.
TEST(Y4mInput, OtherFormatsAreBroughtToEightBitFourTwoZero) {
    // Wide samples take two bytes, the low one first: 1023 becomes ff 03. Narrow ones must fit in
    // a byte, since the upper bits are dropped.
    const auto bytesOf = [](const std::vector<int> &samples, bool wide) {
        std::string bytes;
        for (const int sample : samples) {
            bytes += char(sample & 0xff);
            if (wide)
                bytes += char(sample >> 8);
        }
        return bytes;
    };
    // Used at the end as a 4:4:4 frame that stops after its luma.
    const std::vector<int> luma3x2 = {0, 10, 20, 30, 40, 50};
    const struct {
        const char *fields;
        // Means round halves up. In 4:2:2 the first U column holds 10 and 13, mean 11.5, so 12. In
        // 4:4:4 the block 1, 2, 3, 4 gives 2.5, so 3, and the lone last column 90, 91 gives 91.
        // Deeper samples are divided by 4 or 256, rounded and held to 255: 514 / 4 = 128.5 gives
        // 129, while 1023 / 4 would round to 256 and stays at 255.
        std::vector<int> samples; // as the file holds them: Y, then the chroma planes
        std::vector<int> expected; // the 8-bit 4:2:0 picture
        const char *conversion;
    } cases[] = {
        // 3x2 4:2:2: chroma 2x2 per plane, each column's pair averaged.
        {"W3 H2 C422",
         {0, 10, 20, 30, 40, 50, 10, 20, 13, 40, 100, 200, 101, 202},
         {0, 10, 20, 30, 40, 50, 12, 30, 101, 201},
         "4:2:2 to 4:2:0 by the mean of each vertical pair of chroma samples"},
        // 3x2 4:4:4: chroma 3x2 per plane, 2x2 blocks, the last column alone.
        {"W3 H2 C444",
         {0, 10, 20, 30, 40, 50, 1, 2, 90, 3, 4, 91, 200, 200, 7, 201, 201, 8},
         {0, 10, 20, 30, 40, 50, 3, 91, 201, 8},
         "4:4:4 to 4:2:0 by the mean of each 2x2 block of chroma samples"},
        // 10 bits: rounded to 8 (1023 to 255, 2 to 1, 1 to 0).
        {"W2 H2 C420p10", {0, 1, 2, 1023, 512, 514}, {0, 0, 1, 255, 128, 129}, "10 bits a sample to 8, rounded"},
        {"W3 H2 Cmono16", {0, 128, 65535, 32768, 32767, 256}, {0, 1, 255, 128, 128, 1, 128, 128, 128, 128},
         "16 bits a sample to 8, rounded"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fields);
        Y4mFormat format;
        std::vector<Y4mPicture> pictures;
        // Worked out from the field text, so a case with another depth above 8 bits has to be
        // added to this test, or its samples are written as single bytes.
        const bool wide = std::string(c.fields).find("p10") != std::string::npos ||
                          std::string(c.fields).find("16") != std::string::npos;
        const std::string frame = "FRAME\n" + bytesOf(c.samples, wide);
        ASSERT_EQ(readAll(header(c.fields) + frame + frame, pictures, &format), "");
        // The size in the file, before conversion and without the FRAME line: the 3x2 Cmono16
        // frame has 6 samples and so 12 bytes.
        EXPECT_EQ(tavp6tool::y4mFrameBytes(format), c.samples.size() * (wide ? 2 : 1));
        EXPECT_EQ(tavp6tool::y4mConversion(format), c.conversion);
        ASSERT_EQ(pictures.size(), 2u);
        const std::vector<uint8_t> expected(c.expected.begin(), c.expected.end());
        // The second picture is checked because it comes out right only if reading the first
        // consumed exactly its own bytes.
        EXPECT_EQ(pictures[1].samples, expected);
    }
    // A default format is already 8-bit 4:2:0, so there is no conversion to describe.
    Y4mFormat plain;
    EXPECT_EQ(tavp6tool::y4mConversion(plain), "");
    std::vector<Y4mPicture> pictures;
    // 3x2 in 4:4:4 needs three planes of 6 bytes, 18 in all, and only the luma is there.
    EXPECT_NE(readAll(header("W3 H2 C444") + "FRAME\n" + bytesOf(luma3x2, false), pictures).find(
                  "frame 1 is cut short: 6 of 18 bytes"),
              std::string::npos);
}

// Raw I420: frames one after the other, no header; a frame cut short is an
// error, and the count of frames left follows from the file's size.
TEST(Y4mInput, RawFramesHaveNoHeader) {
    const std::string frame = "abcdefgh" "ij" "kl"; // 4x2: 8 luma, 2 + 2 chroma
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::tmpfile(), std::fclose);
    ASSERT_NE(file, nullptr);
    // Two whole frames and 5 bytes of a third, 29 bytes in all.
    const std::string bytes = frame + frame + frame.substr(0, 5);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file.get()), bytes.size());
    // The reader opens the file by path and sees only what has reached it, not what still waits in
    // this stream's buffer.
    std::fflush(file.get());
    // A tmpfile has no lasting name, so Linux's /proc entry for its descriptor serves as the path.
    // Opening that gives a separate position at the start of the file, which is why no rewind is
    // needed.
    const std::string path = "/proc/self/fd/" + std::to_string(fileno(file.get()));
    Y4mInput input;
    std::string error;
    ASSERT_TRUE(tavp6tool::Y4mInput_openRaw(input, path, 4, 2, error)) << error;
    // 29 / 12 rounded down: the partial frame is not counted, though reading on to it is an error.
    EXPECT_EQ(tavp6tool::Y4mInput_framesLeft(input), 2);
    // Raw frames carry no rate, and zero stands for unknown, as with a header that has no F field.
    EXPECT_EQ(input.format.rateNumerator, 0u);
    Y4mPicture picture;
    for (int n = 0; n < 2; ++n) {
        ASSERT_EQ(tavp6tool::Y4mInput_read(input, picture, error), Y4mRead::Frame) << error;
        EXPECT_EQ(std::string(picture.samples.begin(), picture.samples.end()), frame);
    }
    // Leftover bytes make this an Error; End is for input that stops between frames.
    EXPECT_EQ(tavp6tool::Y4mInput_read(input, picture, error), Y4mRead::Error);
    EXPECT_EQ(error, path + ": frame 3 is cut short: 5 of 12 bytes");
    tavp6tool::Y4mInput_close(input);
    // The same limit of 4080 holds for raw sizes as for those in a header.
    EXPECT_FALSE(tavp6tool::Y4mInput_openRaw(input, path, 4081, 2, error));
    EXPECT_NE(error.find("a raw picture of 4081x2 is out of range"), std::string::npos) << error;
}

// Frames of odd sizes written from planes with wider strides come back sample for sample.
TEST(Y4mInput, FramesRoundTripThroughTheWriter) {
    // Odd and even sizes down to a single sample, to exercise the rounding up of chroma: 33x17 has
    // chroma planes of 17x9.
    for (const auto &[width, height] : {std::pair{1, 1}, {3, 5}, {16, 2}, {33, 17}}) {
        const int32_t chromaWidth = (width + 1) / 2;
        const int32_t chromaHeight = (height + 1) / 2;
        // The extra 7 and 3 bytes a row are padding that must not reach the file. A writer that
        // ignored the stride would put them among the samples and fail the comparison.
        const int32_t stride = width + 7;
        const int32_t chromaStride = chromaWidth + 3;
        Y4mFormat format;
        format.width = width;
        format.height = height;
        format.rateNumerator = 30000;
        format.rateDenominator = 1001;
        format.aspectNumerator = 12;
        format.aspectDenominator = 11;
        std::unique_ptr<FILE, int (*)(FILE *)> file(std::tmpfile(), std::fclose);
        ASSERT_NE(file, nullptr);
        std::string error;
        ASSERT_TRUE(tavp6tool::writeY4mHeader(file.get(), format, error)) << error;
        std::vector<std::vector<uint8_t>> expected;
        for (int n = 0; n < 3; ++n) {
            std::vector<uint8_t> y(size_t(stride) * height), u(size_t(chromaStride) * chromaHeight), v(u.size());
            // The same samples without padding, in the order Y, U, V in which the reader stores a
            // picture. It is filled by the calls to fill, so those must keep that order.
            std::vector<uint8_t> packed;
            const auto fill = [&](std::vector<uint8_t> &plane, int32_t planeStride, int32_t w, int32_t h, int salt) {
                for (int32_t row = 0; row < h; ++row)
                    for (int32_t col = 0; col < w; ++col) {
                        // The value wraps modulo 256 on purpose. The frame number and the salt are
                        // part of it, so swapped frames or planes would be noticed.
                        plane[size_t(row) * planeStride + col] = uint8_t(row * 31 + col * 7 + n * 59 + salt);
                        packed.push_back(plane[size_t(row) * planeStride + col]);
                    }
            };
            fill(y, stride, width, height, 0);
            fill(u, chromaStride, chromaWidth, chromaHeight, 100);
            fill(v, chromaStride, chromaWidth, chromaHeight, 200);
            expected.push_back(packed);
            ASSERT_TRUE(tavp6tool::writeY4mFrame(file.get(), width, height, y.data(), stride, u.data(), v.data(),
                                                 chromaStride, error))
                << error;
        }
        // The frames were written through this same stream, so it has to go back to the header
        // before it is read.
        std::rewind(file.get());
        Y4mInput input;
        ASSERT_TRUE(tavp6tool::Y4mInput_openStream(input, file.get(), "tmp", error)) << error;
        EXPECT_EQ(input.format.width, width);
        EXPECT_EQ(input.format.height, height);
        EXPECT_EQ(input.format.rateNumerator, 30000u);
        EXPECT_EQ(input.format.rateDenominator, 1001u);
        EXPECT_EQ(input.format.aspectNumerator, 12u);
        EXPECT_EQ(input.format.aspectDenominator, 11u);
        // One picture serves for all frames, so a read must replace the samples of the one before.
        Y4mPicture picture;
        for (const auto &frame : expected) {
            ASSERT_EQ(tavp6tool::Y4mInput_read(input, picture, error), Y4mRead::Frame) << error;
            EXPECT_EQ(picture.samples, frame) << width << "x" << height;
        }
        EXPECT_EQ(tavp6tool::Y4mInput_read(input, picture, error), Y4mRead::End) << error;
        // The read that met the end does not count as a frame.
        EXPECT_EQ(input.framesRead, 3);
        tavp6tool::Y4mInput_close(input); // the stream stays the caller's
    }
}

TEST(Y4mInput, OpenNamesAFileThatCannotBeRead) {
    Y4mInput input;
    std::string error;
    EXPECT_FALSE(tavp6tool::Y4mInput_open(input, "/nonexistent/clip.y4m", error));
    // The reason is the system's own text for a missing file, put after the path as given.
    EXPECT_EQ(error, "/nonexistent/clip.y4m: No such file or directory");
}

} // namespace
