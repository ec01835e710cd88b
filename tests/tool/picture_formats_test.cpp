// SPDX-License-Identifier: BSD-2-Clause
// The picture formats of tavp6dec: PNG pixels against a conversion written
// here, RGBA and grey PNG of alpha streams, per-frame names, the MD5 and
// raw formats, --even.
#include <gtest/gtest.h>

#if defined(TAVP6_HAVE_PNG)
#include <png.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "run_tool.h"
#include "tool_fixture.h"

namespace tavp6::tooltest {
namespace {

namespace fs = std::filesystem;

// Runs the built tool to write pictures and compares them with the same frames got by another
// route. For PNG, one run writes the picture and another writes a y4m file of the same frame;
// readPng unpacks the first with libpng, while planesOf, chromaAt and referenceRgb compute the
// expected RGB from the second in floating point. The remaining tests compare whole files,
// directory listings, warnings or plane rows between runs that differ in one option. Tests that
// begin with SKIP_WITHOUT_PNG are skipped in a build without libpng.
struct Image {
    int width = 0;
    int height = 0;
    int channels = 0;
    Bytes pixels;
};

// A failed read records a test failure but does not end the test. If the header cannot be read,
// the image comes back with 0 channels, so a caller's ASSERT on the channel count stops it before
// it indexes pixels.
Image readPng(const std::string &file) {
    Image image;
#if defined(TAVP6_HAVE_PNG)
    const Bytes bytes = readBytes(file);
    png_image png;
    // The simplified libpng API expects a zeroed struct with its version set before the first
    // call.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()) == 0) {
        ADD_FAILURE() << file << ": " << png.message;
        return image;
    }
    // The format is left as libpng found it, so the channel count tells what the tool wrote: 1 for
    // grey, 3 for RGB, 4 for RGBA.
    image.channels = PNG_IMAGE_PIXEL_CHANNELS(png.format);
    image.width = int(png.width);
    image.height = int(png.height);
    image.pixels.resize(PNG_IMAGE_SIZE(png));
    // A row stride of 0 means packed rows, which matches PNG_IMAGE_SIZE; channel c of pixel (x,
    // row) is therefore at (row * width + x) * channels + c.
    if (png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr) == 0)
        ADD_FAILURE() << file << ": " << png.message;
#else
    (void)file;
#endif
    return image;
}

// One 4:2:0 frame of a y4m file as planes.
struct Planes {
    int width, height, chromaWidth, chromaHeight;
    // These point into the frame buffer of the Y4m and own nothing, so the Y4m must outlive the
    // Planes.
    const uint8_t *y, *u, *v;
    int lumaAt(int x, int row) const { return y[row * width + x]; }
};

// Chroma sizes round up, so a 29x62 frame has 15x31 chroma: U starts at byte 29 * 62 = 1798 and V
// at 1798 + 465 = 2263. The frame must exist; callers assert the frame count first.
Planes planesOf(const Y4m &y4m, size_t frame) {
    const int cw = (y4m.width + 1) / 2, ch = (y4m.height + 1) / 2;
    const uint8_t *y = y4m.frames[frame].data();
    return {y4m.width, y4m.height, cw, ch, y, y + y4m.width * y4m.height, y + y4m.width * y4m.height + cw * ch};
}

// Chroma at luma position (x, row): samples centred between the luma
// samples, bilinear; or the nearest sample.
double chromaAt(const Planes &p, const uint8_t *plane, int x, int row, bool bilinear) {
    // Luma columns 4 and 5 both take chroma column 2, and rows pair up in the same way.
    if (!bilinear)
        return plane[(row / 2) * p.chromaWidth + x / 2];
    // Luma column 3 lies at chroma position 1.25, so it takes 3/4 of sample 1 and 1/4 of sample 2.
    const double cx = x / 2.0 - 0.25, cy = row / 2.0 - 0.25;
    // Column 0 lies at -0.25, which floor turns into sample -1 with a fraction of 0.75. Truncating
    // towards zero would give sample 0 and a negative weight.
    const int x0 = int(std::floor(cx)), y0 = int(std::floor(cy));
    const double fx = cx - x0, fy = cy - y0;
    // Clamping repeats the edge samples, so at column 0 both neighbours are sample 0 and the
    // result is that sample unchanged.
    auto at = [&](int i, int j) {
        return double(plane[std::clamp(j, 0, p.chromaHeight - 1) * p.chromaWidth + std::clamp(i, 0, p.chromaWidth - 1)]);
    };
    return (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) + fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1));
}

// BT.601, limited range.
void referenceRgb(const Planes &p, int x, int row, bool bilinear, double rgb[3]) {
    // Luma 16 becomes 0 and luma 235 becomes 255; chroma is centred on 128 and spans 224 steps.
    const double y = 255.0 / 219.0 * (p.lumaAt(x, row) - 16);
    const double u = 255.0 / 224.0 * (chromaAt(p, p.u, x, row, bilinear) - 128);
    const double v = 255.0 / 224.0 * (chromaAt(p, p.v, x, row, bilinear) - 128);
    const double kr = 0.299, kb = 0.114, kg = 1 - kr - kb;
    rgb[0] = y + 2 * (1 - kr) * v;
    // Green is what remains of the luma sum kr * R + kg * G + kb * B once red and blue are known,
    // hence the divisions by kg.
    rgb[1] = y - 2 * (1 - kb) * kb / kg * u - 2 * (1 - kr) * kr / kg * v;
    rgb[2] = y + 2 * (1 - kb) * u;
    // Values outside the range are cut after rounding: luma 10 with neutral chroma gives -7, which
    // becomes 0.
    for (int c = 0; c < 3; ++c)
        rgb[c] = std::clamp(std::round(rgb[c]), 0.0, 255.0);
}

class PictureFormats : public ToolTest {};

#if defined(TAVP6_HAVE_PNG)
#define SKIP_WITHOUT_PNG()
#else
// GTEST_SKIP returns from the function it stands in, so the macro has to be used directly in a
// test body.
#define SKIP_WITHOUT_PNG() GTEST_SKIP() << "built without libpng"
#endif

TEST_F(PictureFormats, PngPixelsAreTheLimitedRangeConversionOfTheDecodedPicture) {
    SKIP_WITHOUT_PNG();
    // An odd size (29x62) and an even one, frames with colour detail.
    for (const auto &[name, frame] : {std::pair<const char *, int>{"k9000", 0}, {"i9102", 2}, {"i9106", 4}}) {
        SCOPED_TRACE(name);
        const std::string input = conformanceStream(name);
        const std::string chosen = std::to_string(frame);
        ASSERT_EQ(runTool({input, "--frames", chosen, "-o", path("frame.png")}).exitStatus, 0);
        ASSERT_EQ(runTool({input, "--frames", chosen, "-o", path("frame.y4m")}).exitStatus, 0);
        const Y4m y4m = parseY4m(readBytes(path("frame.y4m")));
        ASSERT_EQ(y4m.frames.size(), 1u);
        const Planes planes = planesOf(y4m, 0);
        const Image png = readPng(path("frame.png"));
        ASSERT_EQ(png.channels, 3);
        ASSERT_EQ(png.width, y4m.width);
        ASSERT_EQ(png.height, y4m.height);
        // The largest channel error against each of the two references, taken over the whole
        // picture.
        int worst = 0, worstNearest = 0;
        for (int row = 0; row < png.height; ++row) {
            for (int x = 0; x < png.width; ++x) {
                double bilinear[3], nearest[3];
                referenceRgb(planes, x, row, true, bilinear);
                referenceRgb(planes, x, row, false, nearest);
                for (int c = 0; c < 3; ++c) {
                    const int got = png.pixels[size_t((row * png.width + x) * 3 + c)];
                    // Both values are whole numbers here, so the cast to int loses nothing.
                    worst = std::max(worst, int(std::abs(got - bilinear[c])));
                    worstNearest = std::max(worstNearest, int(std::abs(got - nearest[c])));
                }
            }
        }
        // One step of difference is allowed for rounding. The second check shows that the frame
        // can tell the two chroma methods apart; on flat colour both references would agree and
        // the first check would prove little about upsampling.
        EXPECT_LE(worst, 1);
        EXPECT_GT(worstNearest, 2) << "the picture has chroma detail that upsampling shows";
    }
}

TEST_F(PictureFormats, AlphaStreamsGiveRgbaAndGreyPictures) {
    SKIP_WITHOUT_PNG();
    // The alpha frames of another stream: a picture smaller than the colour
    // one (64x96 in 80x96), opaque where it has no pixel.
    const Frames colour = conformanceFrames("i9102");
    const Frames alphaSource = conformanceFrames("i9113");
    // One alpha frame for each colour frame, which needs the alpha source to be at least as long.
    const Frames alpha(alphaSource.begin(), alphaSource.begin() + long(colour.size()));
    const std::string input = writeFile("alpha.flv", test::wrapFlv(colour, flvOptions(0, alpha)));
    // The %n in the alpha name becomes the frame number, so the grey picture is read back as
    // grey1.png.
    ASSERT_EQ(runTool({input, "--frames", "1", "-o", path("rgba.png"), "--alpha", path("grey%n.png")}).exitStatus, 0);
    ASSERT_EQ(runTool({input, "--frames", "1", "-o", path("rgb.y4m"), "--alpha", path("alpha.y4m")}).exitStatus, 0);
    // No --alpha here, and an extension that names no picture format: the RGBA form has to come
    // from the stream and --muxer alone.
    ASSERT_EQ(runTool({input, "--frames", "1", "--muxer", "png", "-o", path("plain.bin")}).exitStatus, 0);
    const Y4m alphaY4m = parseY4m(readBytes(path("alpha.y4m")));
    ASSERT_EQ(alphaY4m.frames.size(), 1u);
    const Image rgba = readPng(path("rgba.png"));
    const Image grey = readPng(path("grey1.png"));
    const Image rgb = readPng(path("plain.bin"));
    ASSERT_EQ(rgba.channels, 4);
    ASSERT_EQ(grey.channels, 1);
    EXPECT_EQ(rgb.channels, 4) << "--muxer png of the alpha stream";
    // The grey samples are the alpha plane byte for byte, without the range expansion that colour
    // gets.
    EXPECT_TRUE(grey.pixels == alphaY4m.frames[0]);
    // The loop below uses 64 and 80 as row strides, so these sizes are asserted before it.
    ASSERT_EQ(alphaY4m.width, 64);
    ASSERT_EQ(rgba.width, 80);
    ASSERT_EQ(rgba.height, alphaY4m.height);
    for (int row = 0; row < rgba.height; ++row) {
        for (int x = 0; x < rgba.width; ++x) {
            // In row 1, column 63 reads alpha byte 64 + 63 = 127, while columns 64 to 79 lie
            // beyond the alpha picture and must be 255.
            const int expected = x < 64 ? alphaY4m.frames[0][size_t(row * 64 + x)] : 255;
            ASSERT_EQ(rgba.pixels[size_t(row * 80 + x) * 4 + 3], expected) << x << "," << row;
        }
    }
    EXPECT_TRUE(rgb.pixels == rgba.pixels);
}

TEST_F(PictureFormats, NamesFormatsAndOnePicturePerPng) {
    SKIP_WITHOUT_PNG();
    const std::string input = conformanceStream("i9102");
    fs::create_directory(path("frames"));
    // Frames 0 and 2 fill the pattern as 00000-80x96.png and 00002-80x96.png.
    ASSERT_EQ(runTool({input, "--frames", "0,2", "-o", path("frames/%05n-%wx%h.png")}).exitStatus, 0);
    ASSERT_EQ(runTool({input, "--frames", "3", "-o", path("frames/v%3.y4m")}).exitStatus, 0);
    // %% is a '%', in a pattern or in the name of one file.
    ASSERT_EQ(runTool({input, "--frames", "1", "-o", path("frames/%%%n.yuv")}).exitStatus, 0);
    ASSERT_EQ(runTool({input, "-o", path("frames/all%%.y4m")}).exitStatus, 0);
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(path("frames")))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted. Comparing the full list also
    // catches files that should not have been written.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"%1.yuv", "00000-80x96.png", "00002-80x96.png", "all%.y4m", "v003.y4m"}));

    // .md5 holds what --md5 prints; --muxer overrides the extension.
    ASSERT_EQ(runTool({input, "-o", path("all.md5")}).exitStatus, 0);
    const Bytes md5File = readBytes(path("all.md5"));
    EXPECT_EQ(std::string(md5File.begin(), md5File.end()), runTool({input, "--md5"}).out);
    ASSERT_EQ(runTool({input, "-o", path("raw.yuv")}).exitStatus, 0);
    ASSERT_EQ(runTool({input, "-o", path("raw.bin"), "--muxer", "yuv"}).exitStatus, 0);
    EXPECT_TRUE(readBytes(path("raw.yuv")) == readBytes(path("raw.bin")));

    // One PNG holds one picture; other outputs still get every frame.
    const ToolResult single = runTool({input, "-o", path("one.png"), "--framemd5"});
    EXPECT_EQ(single.exitStatus, 0);
    EXPECT_EQ(linesOf(single.out).size(), expectedLines("i9102").size());
    EXPECT_NE(single.err.find("one.png: warning: holds one picture, so frame 1 and later ones are not written"),
              std::string::npos)
        << single.err;
    // A raw file of frames of two sizes names the first of the new size.
    const ToolResult raw = runTool({conformanceStream("k9000"), "-o", path("sizes.yuv")});
    EXPECT_EQ(raw.exitStatus, 0);
    EXPECT_NE(raw.err.find("sizes.yuv: warning: frame 1 is 32x16, the frames before it 29x62"), std::string::npos)
        << raw.err;
}

TEST_F(PictureFormats, EvenRoundsAnOddSizeUpWithTheDecodedPixels) {
    // Only the width is odd, so --even must give 30x62.
    const std::string input = conformanceStream("k9000"); // 29x62
    ASSERT_EQ(runTool({input, "--limit", "1", "-o", path("plain.y4m")}).exitStatus, 0);
    ASSERT_EQ(runTool({input, "--limit", "1", "--even", "-o", path("even.y4m")}).exitStatus, 0);
    ASSERT_EQ(runTool({input, "--limit", "1", "--even", "--flip", "-o", path("flipped.y4m")}).exitStatus, 0);
    const Y4m plain = parseY4m(readBytes(path("plain.y4m")));
    const Y4m even = parseY4m(readBytes(path("even.y4m")));
    const Y4m flipped = parseY4m(readBytes(path("flipped.y4m")));
    ASSERT_EQ(plain.width, 29);
    EXPECT_EQ(even.width, 30);
    EXPECT_EQ(even.height, 62);
    ASSERT_EQ(even.frames.size(), 1u);
    ASSERT_EQ(flipped.frames.size(), 1u);
    // Chroma is 15 wide for both 29 and 30 luma columns, so the even picture differs in its luma
    // stride alone.
    const Planes p = planesOf(plain, 0), e = planesOf(even, 0), f = planesOf(flipped, 0);
    // Row 1 starts at byte 29 in the plain picture and at byte 30 in the even one. Row 0 of the
    // even picture must equal row 61 of the flipped one, at byte 1830.
    for (int row = 0; row < 62; ++row) {
        ASSERT_TRUE(std::equal(p.y + row * 29, p.y + row * 29 + 29, e.y + row * 30)) << "row " << row;
        // Stored bottom-up, the same picture with its rows in memory order.
        ASSERT_TRUE(std::equal(e.y + row * 30, e.y + row * 30 + 30, f.y + (61 - row) * 30)) << "row " << row;
    }
    for (int row = 0; row < 31; ++row)
        ASSERT_TRUE(std::equal(p.u + row * 15, p.u + row * 15 + 15, e.u + row * 15)) << "chroma row " << row;
}

} // namespace
} // namespace tavp6::tooltest
