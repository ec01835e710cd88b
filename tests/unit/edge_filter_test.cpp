// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <array>

#include "dsp/edge_filter.h"

using namespace tavp6;

TEST(EdgeFilter, LimitCorrectionFoldsBackBetweenSAndTwoS) {
    const int32_t expected[] = {0, 1, 2, 3, 4, 3, 2, 1, 8, 9, 10};
    for (int32_t f = 0; f <= 10; ++f) {
        EXPECT_EQ(limitCorrection(f, 4), expected[f]) << f;
        EXPECT_EQ(limitCorrection(-f, 4), -expected[f]) << -f;
    }
}

TEST(EdgeFilter, CorrectionsAcrossOneEdge) {
    struct Case {
        uint8_t p1, p0, q0, q1;
        int32_t strength;
        uint8_t newP0, newQ0;
    } cases[] = {
        {7, 7, 7, 7, 8, 7, 7},        // flat: unchanged
        {0, 0, 40, 40, 8, 6, 34},     // f 10 limited to 6
        {40, 40, 0, 0, 8, 34, 6},     // f -10 limited to -6
        {0, 0, 200, 200, 8, 50, 150}, // f 50 >= 2S stays
        {0, 0, 10, 10, 8, 3, 7},      // f 3
        {10, 10, 0, 0, 8, 8, 2},      // f -2: the shift rounds down
        {250, 250, 255, 255, 14, 251, 254}, // f 1
    };
    for (const Case &c : cases) {
        // Twelve lines along a vertical edge at column 2 of a 4-byte-wide strip.
        std::array<uint8_t, 48> strip{};
        for (int i = 0; i < 12; ++i) {
            strip[4 * i + 0] = c.p1;
            strip[4 * i + 1] = c.p0;
            strip[4 * i + 2] = c.q0;
            strip[4 * i + 3] = c.q1;
        }
        filterBlockEdge(strip.data() + 2, 1, 4, c.strength);
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(strip[4 * i + 1], c.newP0) << int(c.p1) << " " << int(c.q0);
            EXPECT_EQ(strip[4 * i + 2], c.newQ0);
            EXPECT_EQ(strip[4 * i + 0], c.p1);
            EXPECT_EQ(strip[4 * i + 3], c.q1);
        }
    }
}

TEST(EdgeFilter, ResultsAreClamped) {
    // p0 250 corrected by +10 becomes 255; q0 5 corrected by +10 becomes 0.
    std::array<uint8_t, 48> strip{};
    for (int i = 0; i < 12; ++i) {
        strip[4 * i + 0] = 255;
        strip[4 * i + 1] = 250;
        strip[4 * i + 2] = 5;
        strip[4 * i + 3] = 0;
    }
    // f = (255 - 0 + 3 * (5 - 250) + 4) >> 3 = -60: large, so it stays -60.
    filterBlockEdge(strip.data() + 2, 1, 4, 14);
    EXPECT_EQ(strip[1], 190);
    EXPECT_EQ(strip[2], 65);
    // A correction of +34 takes p0 250 past 255 and q0 5 below 0.
    const uint8_t lines[2][4] = {{255, 250, 255, 0}, {255, 0, 5, 0}};
    const uint8_t expected[2][2] = {{255, 221}, {34, 0}};
    for (int t = 0; t < 2; ++t) {
        for (int i = 0; i < 12; ++i)
            for (int j = 0; j < 4; ++j) strip[4 * i + j] = lines[t][j];
        filterBlockEdge(strip.data() + 2, 1, 4, 14);
        EXPECT_EQ(strip[1], expected[t][0]);
        EXPECT_EQ(strip[2], expected[t][1]);
    }
}

// The filter across a horizontal edge (lines side by side) gives the values
// of the filter across the vertical edge of the transposed window.
TEST(EdgeFilter, HorizontalAndVerticalEdgesAgree) {
    uint32_t seed = 99;
    for (int round = 0; round < 200; ++round) {
        std::array<uint8_t, 12 * 12> window{}, transposed{};
        for (auto &v : window) {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<uint8_t>(seed >> (round % 3 == 0 ? 30 : 24)); // some flat, some wild
        }
        for (int r = 0; r < 12; ++r)
            for (int c = 0; c < 12; ++c) transposed[c * 12 + r] = window[r * 12 + c];
        const int32_t strength = 2 + round % 13;
        const int32_t edge = 3 + round % 7;
        filterBlockEdge(window.data() + edge * 12, 12, 1, strength);
        filterBlockEdge(transposed.data() + edge, 1, 12, strength);
        for (int r = 0; r < 12; ++r)
            for (int c = 0; c < 12; ++c) ASSERT_EQ(window[r * 12 + c], transposed[c * 12 + r]) << round;
    }
}
