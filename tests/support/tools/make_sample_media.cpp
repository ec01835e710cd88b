// SPDX-License-Identifier: BSD-2-Clause
// Writes the pictures and the sound that scripts/make-samples encodes into
// the samples: DIR/clip.y4m (160x120, 4 s at 25 frames/s: colour bars, a
// ramp and a ball that crosses them), DIR/opacity.y4m (Cmono: a soft disc
// that follows the ball) and DIR/tone.wav (22050 Hz 16-bit mono: a sweep
// from 220 to 880 Hz under a beat).  Integer arithmetic only, so that the
// same bytes come out on any machine.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFrames = 100;
constexpr int kRate = 22050;
constexpr int kSeconds = 4;

// Eight colour bars (Y, U, V) as in a test card.
constexpr uint8_t kBars[8][3] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                                 {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};

// The ball's centre at frame t: it bounces across the picture.
void ballAt(int t, int &x, int &y) {
    const int spanX = kWidth - 40, spanY = kHeight - 40;
    const int px = (t * 3) % (2 * spanX), py = (t * 5) % (2 * spanY);
    x = 20 + (px < spanX ? px : 2 * spanX - px);
    y = 20 + (py < spanY ? py : 2 * spanY - py);
}

bool writeFile(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *file = std::fopen(path.c_str(), "wb");
    const bool ok = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return file != nullptr && std::fclose(file) == 0 && ok;
}

void putText(std::vector<uint8_t> &out, const std::string &text) {
    out.insert(out.end(), text.begin(), text.end());
}

std::vector<uint8_t> clip() {
    std::vector<uint8_t> out;
    putText(out, "YUV4MPEG2 W160 H120 F25:1 Ip A1:1 C420jpeg\n");
    for (int t = 0; t < kFrames; ++t) {
        putText(out, "FRAME\n");
        int bx = 0, by = 0;
        ballAt(t, bx, by);
        std::vector<uint8_t> y(kWidth * kHeight), u(kWidth * kHeight / 4), v(kWidth * kHeight / 4);
        for (int row = 0; row < kHeight; ++row) {
            for (int col = 0; col < kWidth; ++col) {
                const int bar = (col + t) * 8 / kWidth % 8;
                int luma = row < 80 ? kBars[bar][0] : 16 + (col * 219 + t * 40) / kWidth % 220;
                const int dx = col - bx, dy = row - by;
                if (dx * dx + dy * dy < 14 * 14)
                    luma = 235 - (dx * dx + dy * dy) / 2;
                y[size_t(row * kWidth + col)] = uint8_t(luma);
                if (row % 2 == 0 && col % 2 == 0) {
                    const size_t at = size_t(row / 2 * kWidth / 2 + col / 2);
                    const bool ball = dx * dx + dy * dy < 14 * 14;
                    u[at] = ball ? 90 : row < 80 ? kBars[bar][1] : 128;
                    v[at] = ball ? 200 : row < 80 ? kBars[bar][2] : 128;
                }
            }
        }
        for (const auto *plane : {&y, &u, &v}) out.insert(out.end(), plane->begin(), plane->end());
    }
    return out;
}

std::vector<uint8_t> opacity() {
    std::vector<uint8_t> out;
    putText(out, "YUV4MPEG2 W160 H120 F25:1 Ip A1:1 Cmono\n");
    for (int t = 0; t < kFrames; ++t) {
        putText(out, "FRAME\n");
        int bx = 0, by = 0;
        ballAt(t, bx, by);
        for (int row = 0; row < kHeight; ++row) {
            for (int col = 0; col < kWidth; ++col) {
                // Opaque within 30 pixels of the ball, fading out over 20 more.
                const int dx = col - bx, dy = row - by;
                const int squared = dx * dx + dy * dy;
                int alpha = 255;
                if (squared > 30 * 30) {
                    int distance = 30;
                    while (distance * distance < squared && distance < 50) ++distance;
                    alpha = 255 - (distance - 30) * 255 / 20;
                }
                out.push_back(uint8_t(alpha));
            }
        }
    }
    return out;
}

// A sine of a phase in 1/65536 turns, from two parabolas: within 0.06% of
// the true curve, in integers.
int32_t sine(uint32_t phase) {
    const int64_t x = phase & 0x7fff; // within the half turn
    const int64_t value = x * (32768 - x) >> 13; // 0 .. 32768
    return int32_t((phase & 0x8000) != 0 ? -value : value);
}

void putLittle(std::vector<uint8_t> &out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

std::vector<uint8_t> tone() {
    const uint32_t samples = kRate * kSeconds;
    std::vector<uint8_t> out;
    putText(out, "RIFF");
    putLittle(out, 36 + samples * 2, 4);
    putText(out, "WAVEfmt ");
    putLittle(out, 16, 4);
    putLittle(out, 1, 2); // PCM
    putLittle(out, 1, 2); // mono
    putLittle(out, kRate, 4);
    putLittle(out, kRate * 2, 4);
    putLittle(out, 2, 2);
    putLittle(out, 16, 2);
    putText(out, "data");
    putLittle(out, samples * 2, 4);
    uint64_t phase = 0; // in 1/65536 turns, times kRate
    for (uint32_t i = 0; i < samples; ++i) {
        // 220 Hz rising to 880 Hz over the four seconds.
        const uint64_t hertz = 220 + uint64_t(660) * i / samples;
        phase += hertz * 65536;
        const int32_t wave = sine(uint32_t(phase / kRate));
        // A beat: each quarter second starts loud and fades.
        const int32_t envelope = 1024 - int32_t(i % (kRate / 4)) * 768 / (kRate / 4);
        const int32_t sample = wave * envelope / 1024 * 3 / 5;
        putLittle(out, uint32_t(uint16_t(int16_t(sample > 32767 ? 32767 : sample))), 2);
    }
    return out;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tavp6_make_sample_media DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    if (!writeFile(dir + "/clip.y4m", clip()) || !writeFile(dir + "/opacity.y4m", opacity()) ||
        !writeFile(dir + "/tone.wav", tone())) {
        std::fprintf(stderr, "tavp6_make_sample_media: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
