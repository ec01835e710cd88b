/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * tavp6enc - a VP6 video encoding library with a plain C interface.
 *
 * An encoder turns 8-bit 4:2:0 pictures into VP6 frames, one packet per
 * picture. Every packet decodes with libtavp6 (TaVP6Decoder_decode, passing
 * packet.extra as the one byte of extra data) to exactly the picture that
 * TaVP6Encoder_getReconstruction returns after it was made.
 *
 * What a host does, in this order:
 *  1. TaVP6EncoderConfig config; config.size = sizeof config;
 *     TaVP6Encoder_defaultConfig(&config), then change the fields it wants
 *     (at least width, height and the frame rate).
 *  2. TaVP6Encoder_create(&config, &reason): null when a setting is refused
 *     (reason says which) or memory is short.
 *  3. For each picture in display order, TaVP6Encoder_encode: the packet it
 *     gives goes to the container (packet.keyframe marks the frames a player
 *     can start from; packet.extra is the container's crop byte) before the
 *     next call, which reuses its bytes. A negative status leaves the encoder
 *     as it was: the picture can be given again, or the next one.
 *  4. At the end of the input, TaVP6Encoder_flush until it returns
 *     TAVP6ENC_DONE, writing each packet it gives (none today: every picture
 *     gives its packet at once).
 *  5. TaVP6Encoder_free.
 *
 * Alpha (FLV codec 5, AVI and IVF fourcc VP6A): with config.alpha = 1, the
 * host passes a TaVP6EncoderAlphaPicture, the picture with its opacity
 * plane, wherever a TaVP6EncoderPicture is asked for (&p.picture). The
 * opacity is coded as a second VP6 stream inside the same encoder, with a
 * keyframe wherever the picture has one, at alphaBitratePercent of the
 * target bitrate. Each packet then holds the record those containers store
 * as it is: the colour frame's size in 3 bytes (big endian), the colour
 * frame, and the alpha frame after it (from data + 3 + that size to the
 * end); a decoder of each stream takes its own frame, both with packet.extra.
 * A host built with an earlier header never sets alpha: the library then
 * reads only the TaVP6EncoderPicture.
 *
 * Thread safety: encoders are independent and share nothing; one encoder must
 * not be used by two threads at once. With threads > 1 an encoder may use
 * worker threads inside its calls.
 */
#ifndef TAVP6_TAVP6ENC_H
#define TAVP6_TAVP6ENC_H

#include <stdint.h>

#include "tavp6.h" /* TAVP6_API, TAVP6_VERSION_* */

#ifdef __cplusplus
extern "C" {
#endif

/* Interface version of this header; TaVP6Encoder_getVersion returns it.
 * 1: the first configuration; 2: cpuMask added to TaVP6EncoderConfig;
 * 3: alpha (alpha and alphaBitratePercent in the configuration,
 * TaVP6EncoderAlphaPicture). */
#define TAVP6ENC_INTERFACE_VERSION 3

enum {
    TAVP6ENC_OK = 0,
    TAVP6ENC_DONE = 1,            /* flush: no packet remains */
    TAVP6ENC_ERROR_HANDLE = -1,   /* null encoder */
    TAVP6ENC_ERROR_ARGUMENT = -3, /* null or inconsistent argument (picture, packet, config size) */
    TAVP6ENC_ERROR_MEMORY = -5,   /* out of memory */
    TAVP6ENC_ERROR_FRAME = -6     /* the picture cannot be coded in this format (a partition too large) */
};

enum { TAVP6ENC_RATE_BITRATE = 0, TAVP6ENC_RATE_QUANTIZER = 1 };
enum { TAVP6ENC_PROFILE_SIMPLE = 0, TAVP6ENC_PROFILE_ADVANCED = 1 };
enum { TAVP6ENC_FILTER_AUTO = 0, TAVP6ENC_FILTER_BILINEAR = 1, TAVP6ENC_FILTER_FOURTAP = 2 };
enum { TAVP6ENC_CODING_BOOL = 0, TAVP6ENC_CODING_HUFFMAN = 1 };
enum { TAVP6ENC_PRESET_BEST = 0, TAVP6ENC_PRESET_GOOD = 1, TAVP6ENC_PRESET_FAST = 2,
       TAVP6ENC_PRESET_FASTEST = 3 };

/* The largest picture: 255 macroblocks in each direction. */
#define TAVP6ENC_MAX_WIDTH 4080
#define TAVP6ENC_MAX_HEIGHT 4080

typedef struct TaVP6EncoderConfig {
    uint32_t size;             /* sizeof(TaVP6EncoderConfig) of the caller's header */
    int32_t width;             /* displayed size, 1..4080 x 1..4080 (odd sizes allowed) */
    int32_t height;
    int32_t frameRateNum;      /* frames per second = num / den, both above 0 */
    int32_t frameRateDen;
    int32_t rateControl;       /* TAVP6ENC_RATE_* */
    int32_t bitrateKbps;       /* target of TAVP6ENC_RATE_BITRATE, 1 or more */
    int32_t quantizer;         /* TAVP6ENC_RATE_QUANTIZER: 0 coarsest .. 63 finest */
    int32_t keyframeInterval;  /* at most this many frames from one keyframe to the next; 0 none */
    int32_t sceneCutKeyframes; /* 1: a keyframe where the picture changes completely */
    int32_t profile;           /* TAVP6ENC_PROFILE_* */
    /* TAVP6ENC_FILTER_*; the simple profile refuses FOURTAP (AUTO and
     * BILINEAR both interpolate bilinearly there). */
    int32_t interpolation;
    /* 1: prediction edge filter on; the simple profile refuses 0. */
    int32_t edgeFilter;
    int32_t partitions;        /* 1 or 2 */
    int32_t coefficientCoding; /* TAVP6ENC_CODING_* (Huffman needs 2 partitions) */
    int32_t preset;            /* TAVP6ENC_PRESET_* */
    int32_t threads;           /* 1 to 64; the packets are the same for every count */
    /* The processor forms the encoder may use, as the processorMask of
     * TaVP6Decoder_create_ex (TAVP6_CPU_* bits, ANDed with the processor's
     * features; -1 every form, 0 the portable ones); the packets are the same
     * for every mask. A configuration of an earlier header, whose size ends
     * before this field, gets -1. */
    int32_t cpuMask;
    /* 1: every picture is a TaVP6EncoderAlphaPicture and every packet holds
     * both frames (see the top of this header); 0 (the default, and what a
     * configuration of an earlier header gets): colour only. */
    int32_t alpha;
    /* With alpha and TAVP6ENC_RATE_BITRATE: the opacity's share of
     * bitrateKbps, 1 to 90 percent (default 20); the colour gets the rest.
     * With TAVP6ENC_RATE_QUANTIZER both streams use the quantizer. */
    int32_t alphaBitratePercent;
} TaVP6EncoderConfig;

/* A picture: 8-bit 4:2:0 planes with strides (chroma (width+1)/2 x (height+1)/2). */
typedef struct TaVP6EncoderPicture {
    const uint8_t *y, *u, *v;
    int32_t yStride, uStride, vStride;
} TaVP6EncoderPicture;

/* With config.alpha: a picture and its opacity, one sample per pixel (width x
 * height, the values a decoder of the alpha stream gives back). Passed as
 * &picture; TaVP6Encoder_getReconstruction then fills in the opacity too. */
typedef struct TaVP6EncoderAlphaPicture {
    TaVP6EncoderPicture picture;
    const uint8_t *alpha;
    int32_t alphaStride;
} TaVP6EncoderAlphaPicture;

/* One compressed frame; data stays valid until the next call on the encoder. */
typedef struct TaVP6EncoderPacket {
    const uint8_t *data;
    int32_t size;
    int32_t keyframe;      /* 1 for a keyframe (of both streams, with alpha) */
    int64_t index;         /* presentation index of the picture it codes, from 0 */
    uint8_t extra;         /* the crop byte to pass to the decoder (and to the container) */
} TaVP6EncoderPacket;

typedef struct TaVP6EncoderHandleCell *TaVP6EncoderHandle;

enum { TAVP6ENC_FORCE_KEYFRAME = 1 };

TAVP6_API int32_t TaVP6Encoder_getVersion(void);
/* Fills *config (config->size must be set) with the defaults, those of the
 * fields its size holds; 0, or -3. */
TAVP6_API int32_t TaVP6Encoder_defaultConfig(TaVP6EncoderConfig *config);
/* Null on an invalid configuration or no memory; *reason (if given) then says why. */
TAVP6_API TaVP6EncoderHandle TaVP6Encoder_create(const TaVP6EncoderConfig *config, const char **reason);
/* Codes one picture into *packet; flags: TAVP6ENC_FORCE_KEYFRAME. 0 or negative
 * (the encoder as it was; with alpha, a failure after the colour frame was
 * coded makes the next frame a keyframe of both streams). With alpha, a
 * colour frame of 16 MiB or more, whose size the record's 3 bytes cannot
 * hold, is TAVP6ENC_ERROR_FRAME. */
TAVP6_API int32_t TaVP6Encoder_encode(TaVP6EncoderHandle encoder, const TaVP6EncoderPicture *picture,
                                      int32_t flags, TaVP6EncoderPacket *packet);
/* Gives the next pending packet (0) or says none remains (TAVP6ENC_DONE): call
 * it after the last picture until it says so. Every picture gives its packet
 * at once today, so it says so at the first call. */
TAVP6_API int32_t TaVP6Encoder_flush(TaVP6EncoderHandle encoder, TaVP6EncoderPacket *packet);
/* The last coded picture exactly as a decoder reconstructs it (displayed size),
 * with alpha into a TaVP6EncoderAlphaPicture with its opacity; 0 or negative.
 * The planes stay valid until the next call on the encoder. */
TAVP6_API int32_t TaVP6Encoder_getReconstruction(TaVP6EncoderHandle encoder, TaVP6EncoderPicture *picture);
TAVP6_API int32_t TaVP6Encoder_free(TaVP6EncoderHandle encoder);

#ifdef __cplusplus
}
#endif

#endif
