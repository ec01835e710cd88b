// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tavp6/tavp6.h"

namespace {

// A keyframe whose coded data is all zero bits: every block is empty, so the
// picture is flat grey. Version byte 0x46: sub-version 8, profile 3.
std::vector<uint8_t> zeroKeyframe(int rows, int cols, uint8_t versionByte = 0x46, int q = 10) {
    std::vector<uint8_t> frame(64 + 4 * rows * cols, 0);
    // The clear top bit marks a keyframe and the quantizer sits just above bit 0: q = 10 gives
    // 0x14.
    frame[0] = static_cast<uint8_t>(q << 1);
    frame[1] = versionByte;
    // The profile is in bits 1 and 2 of the version byte. 0x46 gives 3 and has no offset field;
    // 0x40 gives 0, so a two-byte offset comes first and moves the row and column counts from
    // bytes 2 and 3 to bytes 4 and 5.
    const bool hasOffset = ((versionByte >> 1) & 3) == 0;
    const size_t p = hasOffset ? 2 : 0;
    if (hasOffset) frame[3] = 2; // offset 2: no second partition
    frame[2 + p] = static_cast<uint8_t>(rows);
    frame[3 + p] = static_cast<uint8_t>(cols);
    return frame;
}

// An inter frame of the same kind: every macroblock repeats InterZeroVector.
std::vector<uint8_t> zeroInterFrame() {
    // There is no version or size here: the decoder takes both from the last keyframe, so this
    // frame can't be decoded before one.
    std::vector<uint8_t> frame(256, 0);
    frame[0] = 0x80 | (10 << 1);
    return frame;
}

bool allZero(const PictureInfo &info) {
    PictureInfo zero{};
    return std::memcmp(&info, &zero, sizeof info) == 0;
}

// Frees the handle at the end of the scope, including when an ASSERT leaves the test early. Tests
// that check counts after the free call it themselves instead.
struct Decoder {
    DecoderHandle h;
    explicit Decoder(DecoderHandle handle) : h(handle) {}
    ~Decoder() { TaVP6Decoder_free(h); }
};

// Host callbacks that log every call and check each buffer is handed back once.
struct HostBuffers {
    std::vector<std::string> log;
    // Buffers now held by the decoder, keyed by the handle given out. Map nodes don't move, so the
    // base pointers stay good while other buffers come and go.
    std::map<void *, std::vector<uint8_t>> live;
    int obtained = 0;
    int released = 0;
    int badReleases = 0;
    // While this is not 0, each get returns it as its status; it stays in force until the test
    // sets it back to 0.
    int failNext = 0;

    static int32_t get(void *user, void **handle, uint8_t **base, int32_t w, int32_t h) {
        auto *self = static_cast<HostBuffers *>(user);
        self->log.push_back("get");
        // The call is logged before this, so failed requests appear in the log too, but they set
        // neither handle nor base and don't count as obtained.
        if (self->failNext) return self->failNext;
        auto *key = new char; // unique token
        auto &storage = self->live[key];
        // Room for one luma plane and two quarter-size chroma planes of a w by h buffer.
        storage.assign(static_cast<size_t>(w) * h * 3 / 2, 0);
        *handle = key;
        *base = storage.data();
        ++self->obtained;
        return 0;
    }
    static void release(void *user, void *handle) {
        auto *self = static_cast<HostBuffers *>(user);
        self->log.push_back("release");
        // The handle is looked up before it is used, so one released twice or never given out is
        // counted and not deleted.
        auto it = self->live.find(handle);
        if (it == self->live.end()) {
            ++self->badReleases;
            return;
        }
        self->live.erase(it);
        delete static_cast<char *>(handle);
        ++self->released;
    }
    static void format(void *user, const FormatInfo *f) {
        auto *self = static_cast<HostBuffers *>(user);
        self->log.push_back("format " + std::to_string(f->stride) + " " +
                            std::to_string(f->borderY) + " " + std::to_string(f->variant));
    }
    // The decoder is given a pointer to this object, which must stay in place until the decoder is
    // freed.
    BufferCallbacks callbacks() { return {this, get, release, format}; }
};

} // namespace

TEST(Api, NullHandlesAndVersion) {
    PictureInfo info{};
    const uint8_t byte = 0;
    EXPECT_EQ(TaVP6Decoder_decode(nullptr, &info, &byte, 1, nullptr, 0), -1);
    EXPECT_EQ(TaVP6Decoder_free(nullptr), -1);
    EXPECT_EQ(TaVP6Decoder_reset(nullptr), -1);
    EXPECT_EQ(TaVP6Decoder_getVersion(), 515);
}

TEST(Api, RefusesCallbacksWithoutGetOrRelease) {
    BufferCallbacks noGet{nullptr, nullptr, HostBuffers::release, nullptr};
    BufferCallbacks noRelease{nullptr, HostBuffers::get, nullptr, nullptr};
    EXPECT_EQ(TaVP6Decoder_create_ex2(&noGet, 0, 0), nullptr);
    EXPECT_EQ(TaVP6Decoder_create_ex2(&noRelease, 0, 0), nullptr);
}

// The settings of TaVP6Decoder_create_ex3: those refused, and that every
// accepted one gives a decoder that decodes. A later header's larger
// settings are taken (this library reads the fields it knows).
TEST(Api, CreateEx3Settings) {
    HostBuffers host;
    const BufferCallbacks callbacks = host.callbacks();
    const BufferCallbacks noGet{nullptr, nullptr, HostBuffers::release, nullptr};
    constexpr uint32_t kSize = sizeof(TaVP6DecoderSettings);
    struct Case {
        const char *name;
        uint32_t size;
        const BufferCallbacks *callbacks;
        int32_t threads;
        bool accepted;
    };
    const Case cases[] = {
        {"one thread", kSize, nullptr, 1, true},
        {"one per processor", kSize, nullptr, 0, true},
        {"the most threads", kSize, nullptr, 64, true},
        {"host buffers on threads", kSize, &callbacks, 3, true},
        {"a larger size", kSize + 16, nullptr, 2, true},
        {"size 0", 0, nullptr, 1, false},
        {"a size short of threads", kSize - 4, nullptr, 1, false},
        {"negative threads", kSize, nullptr, -1, false},
        {"too many threads", kSize, nullptr, 65, false},
        {"callbacks without getBuffer", kSize, &noGet, 2, false},
    };
    EXPECT_EQ(TaVP6Decoder_create_ex3(nullptr), nullptr);
    for (const Case &c : cases) {
        // Zeros past the struct, for the larger size to read.
        alignas(TaVP6DecoderSettings) unsigned char storage[sizeof(TaVP6DecoderSettings) + 16] = {};
        TaVP6DecoderSettings settings{};
        settings.size = c.size;
        settings.flipped = 0;
        settings.callbacks = c.callbacks;
        settings.processorMask = TAVP6_CPU_ALL;
        settings.threads = c.threads;
        // The struct is copied into the larger zeroed array because the case with size kSize + 16
        // claims more bytes than the struct has; reading that many must stay inside the storage.
        std::memcpy(storage, &settings, sizeof settings);
        DecoderHandle h = TaVP6Decoder_create_ex3(reinterpret_cast<const TaVP6DecoderSettings *>(storage));
        // EXPECT and not ASSERT, so that the remaining cases still run and a decoder made against
        // expectation is still decoded with and freed below.
        EXPECT_EQ(h != nullptr, c.accepted) << c.name;
        if (!h) continue;
        PictureInfo info{};
        const auto key = zeroKeyframe(5, 3);
        EXPECT_EQ(TaVP6Decoder_decode(h, &info, key.data(), int32_t(key.size()), nullptr, 0), 0) << c.name;
        EXPECT_EQ(TaVP6Decoder_free(h), 0);
    }
    // The refused cases must not have taken buffers, and the accepted one with host callbacks must
    // have given all of its buffers back by the time it was freed.
    EXPECT_EQ(host.obtained, host.released);
}

// A decoder on threads calls the host's buffer callbacks on the thread that
// called it, and only in its calls.
TEST(Api, CallbacksRunOnTheCallingThread) {
    struct Host : HostBuffers {
        // Set when host is constructed, on the test's own thread, which is also the one that makes
        // all the decoder calls.
        std::thread::id caller = std::this_thread::get_id();
        int elsewhere = 0;
        static int32_t get(void *user, void **handle, uint8_t **base, int32_t w, int32_t h) {
            auto *self = static_cast<Host *>(user);
            // The comparison adds 1 for a call on another thread and 0 otherwise.
            self->elsewhere += std::this_thread::get_id() != self->caller;
            return HostBuffers::get(user, handle, base, w, h);
        }
        static void release(void *user, void *handle) {
            auto *self = static_cast<Host *>(user);
            self->elsewhere += std::this_thread::get_id() != self->caller;
            HostBuffers::release(user, handle);
        }
    } host;
    const BufferCallbacks callbacks{static_cast<HostBuffers *>(&host), Host::get, Host::release, HostBuffers::format};
    TaVP6DecoderSettings settings{};
    settings.size = sizeof settings;
    settings.callbacks = &callbacks;
    settings.processorMask = TAVP6_CPU_ALL;
    settings.threads = 4;
    DecoderHandle h = TaVP6Decoder_create_ex3(&settings);
    ASSERT_NE(h, nullptr);
    PictureInfo info{};
    const auto key = zeroKeyframe(9, 11);
    const auto inter = zeroInterFrame();
    ASSERT_EQ(TaVP6Decoder_decode(h, &info, key.data(), int32_t(key.size()), nullptr, 0), 0);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(TaVP6Decoder_decode(h, &info, inter.data(), int32_t(inter.size()), nullptr, 0), 0);
    // The decoder keeps reference pictures between calls, so the counts can only match once it has
    // been freed. The last releases happen inside this call and are checked for their thread as
    // well.
    EXPECT_EQ(TaVP6Decoder_free(h), 0);
    EXPECT_GT(host.obtained, 0);
    EXPECT_EQ(host.obtained, host.released);
    EXPECT_EQ(host.elsewhere, 0);
}

TEST(Api, NullInfoIsRefusedAndChangesNothing) {
    Decoder d(TaVP6Decoder_create());
    const auto key = zeroKeyframe(2, 2);
    // The keyframe itself is valid, so the refusal can only come from the missing info. Had it
    // been taken in, the inter frame below would decode.
    EXPECT_EQ(TaVP6Decoder_decode(d.h, nullptr, key.data(), int32_t(key.size()), nullptr, 0),
              TAVP6_ERROR_ARGUMENT);
    // Still waiting for its first keyframe: an inter frame is rejected by the header.
    PictureInfo info{};
    const auto inter = zeroInterFrame();
    EXPECT_EQ(TaVP6Decoder_decode(d.h, &info, inter.data(), int32_t(inter.size()), nullptr, 0), -4);
}

TEST(Api, KeyframeInterFrameAndResetLifecycle) {
    Decoder d(TaVP6Decoder_create());
    PictureInfo info{};
    const auto key = zeroKeyframe(9, 11);
    const auto inter = zeroInterFrame();
    EXPECT_EQ(TaVP6Decoder_decode(d.h, &info, inter.data(), int32_t(inter.size()), nullptr, 0), -4);
    // The high four bits take 2 from the coded width of 176 (11 macroblocks) and the low four take
    // 12 from the height of 144 (9 macroblocks), which gives 174x132.
    const uint8_t crop = 0x2C;
    ASSERT_EQ(TaVP6Decoder_decode(d.h, &info, key.data(), int32_t(key.size()), &crop, 1), 0);
    EXPECT_EQ(info.displayWidth, 174);
    EXPECT_EQ(info.displayHeight, 132);
    // The buffer sizes follow the coded size and ignore the crop: 176 + 48 for the stride and 144
    // + 2 * 16 for the padded height.
    EXPECT_EQ(info.stride, 224);
    EXPECT_EQ(info.paddedHeight, 176);
    EXPECT_EQ(info.borderX, 16);
    EXPECT_EQ(info.borderY, 16);
    EXPECT_EQ(info.reserved8, 1);
    EXPECT_EQ(info.reserved9, 1);
    // The read below needs a valid base. It skips 16 border rows of 224 bytes and 16 border
    // columns to reach the first pixel inside the borders.
    ASSERT_NE(info.base, nullptr);
    // Flat grey picture.
    EXPECT_EQ(info.base[16 * 224 + 16], 128);
    EXPECT_EQ(TaVP6Decoder_decode(d.h, &info, inter.data(), int32_t(inter.size()), nullptr, 0), 0);

    EXPECT_EQ(TaVP6Decoder_reset(d.h), 0);
    // Reset drops the reference pictures but keeps what the keyframe set up. The inter frame's
    // header is therefore accepted and the result is 1 with no picture, unlike the -4 before the
    // first keyframe, and the display size is still reported.
    EXPECT_EQ(TaVP6Decoder_decode(d.h, &info, inter.data(), int32_t(inter.size()), nullptr, 0), 1);
    EXPECT_EQ(info.base, nullptr);
    EXPECT_EQ(info.stride, 0);
    EXPECT_EQ(info.displayWidth, 174);
    EXPECT_EQ(info.reserved9, 1);

    // A failed decode zeroes info.
    ASSERT_EQ(TaVP6Decoder_decode(d.h, &info, key.data(), int32_t(key.size()), nullptr, 0), 0);
    const uint8_t bad[] = {0x00, 0x48}; // sub-version 9
    EXPECT_EQ(TaVP6Decoder_decode(d.h, &info, bad, 2, nullptr, 0), -4);
    EXPECT_TRUE(allZero(info));
    // Missing data with a positive size, and valid data with size 0, get the same status as a bad
    // header.
    EXPECT_EQ(TaVP6Decoder_decode(d.h, &info, nullptr, 5, nullptr, 0), -4);
    EXPECT_EQ(TaVP6Decoder_decode(d.h, &info, key.data(), 0, nullptr, 0), -4);
}

TEST(Api, PictureSizeLimits) {
    Decoder d(TaVP6Decoder_create_ex(0, 0));
    PictureInfo info{};
    struct Case {
        int rows, cols, status;
    } cases[] = {{0, 4, -2}, {4, 0, -2}, {4, 255, 0}, {255, 1, 0}, {1, 1, 0}};
    for (const Case &c : cases) {
        const auto key = zeroKeyframe(c.rows, c.cols);
        EXPECT_EQ(TaVP6Decoder_decode(d.h, &info, key.data(), int32_t(key.size()), nullptr, 0), c.status)
            << c.rows << "x" << c.cols;
    }
}

// Sizes are 32-bit; a frame of more than 256 MiB has more bits than a 32-bit
// count holds, and must decode like any other (the sanitizer builds catch an
// overflowing product). The block comes from calloc, so the untouched zero
// pages cost nothing.
TEST(Api, FramesOfMoreThan256MiBDecode) {
    // 314572800 bytes still fit in int32_t, but they are 2516582400 bits, above the signed 32-bit
    // maximum of 2147483647.
    const size_t size = size_t{300} << 20;
    auto *block = static_cast<uint8_t *>(std::calloc(size, 1));
    ASSERT_NE(block, nullptr);
    Decoder d(TaVP6Decoder_create());
    PictureInfo info{};
    // The two version bytes cover both header layouts, without and with the partition offset.
    for (const uint8_t versionByte : {0x46, 0x40}) {
        const auto key = zeroKeyframe(2, 2, versionByte);
        // Only the first 80 bytes are replaced. What an earlier, longer inter frame left after
        // them is zero, so the rest of the block is still all zero bits.
        std::memcpy(block, key.data(), key.size());
        EXPECT_EQ(TaVP6Decoder_decode(d.h, &info, block, int32_t(size), nullptr, 0), 0);
        auto inter = zeroInterFrame();
        // An inter frame has no version or size bytes, so its offset is in bytes 1 and 2, right
        // after the first byte.
        if (versionByte == 0x40) inter[2] = 2; // the simple profile's offset: one partition
        std::memcpy(block, inter.data(), inter.size());
        EXPECT_EQ(TaVP6Decoder_decode(d.h, &info, block, int32_t(size), nullptr, 0), 0);
    }
    std::free(block);
}

TEST(Api, HostCallbacksSequenceAndExactlyOnceRelease) {
    HostBuffers host;
    BufferCallbacks callbacks = host.callbacks();
    DecoderHandle h = TaVP6Decoder_create_ex2(&callbacks, 0, -1);
    ASSERT_NE(h, nullptr);
    PictureInfo info{};
    const auto key = zeroKeyframe(2, 3, 0x46);
    const auto inter = zeroInterFrame();
    ASSERT_EQ(TaVP6Decoder_decode(h, &info, key.data(), int32_t(key.size()), nullptr, 0), 0);
    // Stops the test before the entries are indexed. The format has to be announced before the
    // first buffer is requested, so that the host knows the layout.
    ASSERT_EQ(host.log.size(), 2u);
    // Stride, vertical border and variant, as HostBuffers::format writes them. The stride is the
    // 48 pixels of three macroblocks plus 48.
    EXPECT_EQ(host.log[0], "format 96 16 2");
    EXPECT_EQ(host.log[1], "get");
    // Same size and version: no new announcement.
    ASSERT_EQ(TaVP6Decoder_decode(h, &info, key.data(), int32_t(key.size()), nullptr, 0), 0);
    // A keyframe replaces both references, so the first picture's buffer is no longer needed and
    // its release comes after the new buffer is obtained.
    EXPECT_EQ(host.log.back(), "release");
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(TaVP6Decoder_decode(h, &info, inter.data(), int32_t(inter.size()), nullptr, 0), 0);
    EXPECT_EQ(host.live.size(), 2u); // previous and golden
    // A failing getBuffer passes its status through.
    host.failNext = -77;
    EXPECT_EQ(TaVP6Decoder_decode(h, &info, inter.data(), int32_t(inter.size()), nullptr, 0), -77);
    host.failNext = 0;
    // Reset gives back both held buffers at once, without waiting for the free, and the decoder
    // must still take a keyframe after it and after the failed request.
    ASSERT_EQ(TaVP6Decoder_reset(h), 0);
    EXPECT_EQ(host.live.size(), 0u);
    ASSERT_EQ(TaVP6Decoder_decode(h, &info, key.data(), int32_t(key.size()), nullptr, 0), 0);
    // Four rows in place of two change the buffer size while the smaller picture is still held,
    // and its buffer must also be released just once.
    const auto bigger = zeroKeyframe(4, 3, 0x46);
    ASSERT_EQ(TaVP6Decoder_decode(h, &info, bigger.data(), int32_t(bigger.size()), nullptr, 0), 0);
    EXPECT_EQ(TaVP6Decoder_free(h), 0);
    EXPECT_EQ(host.obtained, host.released);
    EXPECT_EQ(host.badReleases, 0);
    EXPECT_TRUE(host.live.empty());
}

TEST(Api, FlippedBorderAccountsForTheCrop) {
    Decoder d(TaVP6Decoder_create_ex(1, -1));
    PictureInfo info{};
    const auto key = zeroKeyframe(9, 11);
    // Flipped output puts the 6 cropped rows ahead of the first displayed row, so borderY is 16 +
    // 6 = 22. The stride is the same 224 as for an unflipped picture of this size.
    const uint8_t crop = 0x06; // display height 138 of 144
    ASSERT_EQ(TaVP6Decoder_decode(d.h, &info, key.data(), int32_t(key.size()), &crop, 1), 0);
    EXPECT_EQ(info.borderY, 22);
    EXPECT_EQ(info.stride, 224);
}

