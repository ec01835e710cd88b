/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * tavp6enc - a VP6 video encoding library with a plain C interface.
 *
 * An encoder turns 8-bit 4:2:0 pictures into VP6 frames, at most one packet
 * per picture. Every packet decodes with libtavp6 (TaVP6Decoder_decode,
 * passing packet.extra as the one byte of extra data) to exactly the picture
 * that TaVP6Encoder_getReconstruction returns after the call that gave it.
 *
 * What a host does, in this order:
 *  1. TaVP6EncoderConfig config; config.size = sizeof config;
 *     TaVP6Encoder_defaultConfig(&config), then the fields it wants (at
 *     least width, height and the frame rate; the rate mode, ...);
 *     TaVP6Encoder_create(&config, &reason): null when a setting is refused
 *     (reason says which) or memory is short.
 *  2. For each picture in presentation order, TaVP6Encoder_encode. It gives
 *     one packet or none: a packet of size 0 holds no frame; a packet with a
 *     frame goes to the container (packet.keyframe marks the frames a player
 *     can start from, packet.extra is the container's crop byte) before the
 *     next call, which reuses its bytes. A negative status leaves the
 *     encoder as it was: the picture can be given again, or the next one.
 *     With a lag
 *     (config.lag above 0, the default of the good and best presets) the
 *     first calls give none: the encoder keeps up to `lag` pictures to plan
 *     ahead, and later calls give the packets of earlier pictures (their
 *     index says which). A picture the rate control drops (below the rate
 *     the coarsest quantiser can keep, or where the buffer forces it; with
 *     `dropping` TAVP6ENC_DROP_PICTURE, the default) gives a packet of size 0
 *     with TAVP6ENC_PACKET_DROPPED and its index: a player shows the picture
 *     before it longer, so a container places the frames by index
 *     (timestamps from it), not by count.
 *  3. After the last picture, TaVP6Encoder_flush until it says
 *     TAVP6ENC_DONE: each call gives the next packet held back by the lag
 *     (possibly a dropped one). Without a lag it says TAVP6ENC_DONE at once.
 *  4. Two passes: the first encoder (pass TAVP6ENC_PASS_FIRST) gets every
 *     picture and is flushed like any other, but gives no frames (packets of
 *     size 0); then TaVP6Encoder_getStatistics gives its statistics, bytes the
 *     host keeps where it likes. The second encoder (pass
 *     TAVP6ENC_PASS_SECOND, with `statistics` and `statisticsSize` pointing
 *     at them, the same size and frame rate) gets the same pictures again.
 *  5. TaVP6Encoder_free.
 *
 * The profiles: the simple profile interpolates bilinearly and always has
 * the prediction edge filter on, so TaVP6Encoder_create refuses it with
 * interpolation TAVP6ENC_FILTER_FOURTAP or with edgeFilter 0 (set
 * interpolation to TAVP6ENC_FILTER_BILINEAR or AUTO and edgeFilter to 1). The
 * advanced profile takes every interpolation and either edge filter setting.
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
 * The opacity codes each picture the colour codes (after the same lag; a
 * picture the colour drops it drops too), in one pass at its share; a
 * buffer with alpha is refused (it would hold the colour frames alone).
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
 * TaVP6EncoderAlphaPicture); 4: the rate modes (constant quality, two passes,
 * a buffer), quantiser bounds, the keyframe distances, the lag, what becomes
 * of a picture the rate cannot afford, the packet's quantizer, flags and
 * buffer level, and TaVP6Encoder_getStatistics. */
#define TAVP6ENC_INTERFACE_VERSION 4

enum {
    TAVP6ENC_OK = 0,
    TAVP6ENC_DONE = 1,            /* flush: no packet remains */
    TAVP6ENC_ERROR_HANDLE = -1,   /* null encoder */
    TAVP6ENC_ERROR_ARGUMENT = -3, /* null or inconsistent argument (picture, packet, config size) */
    TAVP6ENC_ERROR_MEMORY = -5,   /* out of memory */
    TAVP6ENC_ERROR_FRAME = -6     /* the picture cannot be coded in this format (a partition too large) */
};

/* Rate modes: an average bitrate (one pass, or two with `pass`), a fixed
 * quantiser for every frame, or a constant quality (keyframes and golden
 * refreshes finer by what later frames reuse of them, as in the other modes;
 * the bitrate follows the content). */
enum { TAVP6ENC_RATE_BITRATE = 0, TAVP6ENC_RATE_QUANTIZER = 1, TAVP6ENC_RATE_QUALITY = 2 };
enum { TAVP6ENC_PASS_ONE = 0, TAVP6ENC_PASS_FIRST = 1, TAVP6ENC_PASS_SECOND = 2 };
/* What becomes of a picture that the rate control cannot afford (below the
 * rate the coarsest quantiser keeps, or where the buffer cannot take it): no
 * frame (a packet of size 0 with TAVP6ENC_PACKET_DROPPED); a frame that
 * repeats the picture before (a few bytes: every picture gets a frame); or
 * none is dropped (the frames go over the rate, and over the buffer). */
enum { TAVP6ENC_DROP_PICTURE = 0, TAVP6ENC_DROP_REPEAT = 1, TAVP6ENC_DROP_NEVER = 2 };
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
    /* Interface 4. A configuration of an earlier header, whose size ends
     * before these fields, gets one pass, no buffer, quantisers 0 to 63, a
     * minimum keyframe distance of 0, the default scene-cut threshold, no
     * lag (its packets come back from the call that gave the picture) and
     * TAVP6ENC_DROP_REPEAT. */
    const uint8_t *statistics; /* TAVP6ENC_PASS_SECOND: the first pass's statistics */
    int32_t statisticsSize;    /* their size in bytes */
    int32_t pass;              /* TAVP6ENC_PASS_*; two passes need TAVP6ENC_RATE_BITRATE */
    int32_t quality;           /* TAVP6ENC_RATE_QUALITY: 0 best .. 63 worst (as x264's --crf) */
    /* The quantiser indices every frame stays within, in the direction the
     * frames store them: 0 the coarsest step .. 63 the finest (so minQuantizer
     * bounds how coarse, maxQuantizer how fine); in every rate mode. */
    int32_t minQuantizer;
    int32_t maxQuantizer;
    /* A scene cut closer than this many frames after the last keyframe stays
     * an inter frame; any other is a keyframe (with sceneCutKeyframes). At
     * most keyframeInterval when that is above 0. */
    int32_t minKeyframeInterval;
    /* 1..100: how new a picture must be for a scene cut (beside being
     * another picture): the share in percent of what its macroblocks cost
     * alone that is left when they are predicted from the picture before
     * (lower finds more cuts). */
    int32_t sceneCutThreshold;
    /* A decoder buffer (leaky bucket): bufferMs milliseconds of maxBitrateKbps
     * (0: bitrateKbps), filled at that rate and starting bufferInitialMs full
     * (0: three quarters); each frame is taken out whole when it is due, and
     * no frame may take more than the buffer holds. Past each frame the
     * buffer fills by maxBitrateKbps / frame rate, to bufferMs at most. The
     * rate control keeps every frame within it, coding a frame at a coarser
     * quantiser or, where even the coarsest would not fit, dropping the
     * picture. 0: no buffer. With TAVP6ENC_RATE_BITRATE or
     * TAVP6ENC_RATE_QUALITY (which then needs maxBitrateKbps). */
    int32_t bufferMs;
    int32_t bufferInitialMs;
    int32_t maxBitrateKbps;    /* at least bitrateKbps with TAVP6ENC_RATE_BITRATE */
    /* Pictures held back to plan ahead (the quantiser of the frames, the
     * keyframes and golden refreshes by what the frames after them reuse),
     * 0..64; -1 the preset's: 16 for best and good, 0 for fast and fastest. */
    int32_t lag;
    int32_t dropping;          /* TAVP6ENC_DROP_* */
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

enum {
    TAVP6ENC_PACKET_GOLDEN = 1,  /* an inter frame that is also the new golden picture */
    TAVP6ENC_PACKET_DROPPED = 2  /* no frame codes this picture (size 0): the one before stays shown */
};

/* One compressed frame, or none (size 0); data stays valid until the next
 * call on the encoder. */
typedef struct TaVP6EncoderPacket {
    const uint8_t *data;
    int32_t size;
    int32_t keyframe;      /* 1 for a keyframe (of both streams, with alpha) */
    int64_t index;         /* presentation index of the picture it codes, from 0; -1 for none */
    uint8_t extra;         /* the crop byte to pass to the decoder (and to the container) */
    /* Interface 4: filled for a configuration of interface 4 or later. */
    int32_t quantizer;     /* the frame's quantiser index (0 coarsest .. 63 finest); -1 without a frame */
    int32_t flags;         /* TAVP6ENC_PACKET_* */
    /* With a buffer: bits in it when the next frame is due (this frame taken
     * out, one frame's time of filling added); else -1. */
    int64_t bufferLevel;
} TaVP6EncoderPacket;

typedef struct TaVP6EncoderHandleCell *TaVP6EncoderHandle;

enum { TAVP6ENC_FORCE_KEYFRAME = 1 };

TAVP6_API int32_t TaVP6Encoder_getVersion(void);
/* Fills *config (config->size must be set) with the defaults, those of the
 * fields its size holds; 0, or -3. */
TAVP6_API int32_t TaVP6Encoder_defaultConfig(TaVP6EncoderConfig *config);
/* Null on an invalid configuration or no memory; *reason (if given) then says why. */
TAVP6_API TaVP6EncoderHandle TaVP6Encoder_create(const TaVP6EncoderConfig *config, const char **reason);
/* Takes the next picture (copied: the planes may change after the call) and
 * gives in *packet the next frame, or none (size 0, see the comment at the
 * top); flags: TAVP6ENC_FORCE_KEYFRAME, which applies to this picture. 0 or
 * negative; after a negative status the encoder is as it was before the
 * call (with alpha, a failure after the colour frame was coded makes the
 * next frame a keyframe of both streams). With alpha, a colour frame of 16
 * MiB or more, whose size the record's 3 bytes cannot hold, is
 * TAVP6ENC_ERROR_FRAME. */
TAVP6_API int32_t TaVP6Encoder_encode(TaVP6EncoderHandle encoder, const TaVP6EncoderPicture *picture,
                                      int32_t flags, TaVP6EncoderPacket *packet);
/* After the last picture: gives the next packet that the lag held back (0),
 * or says that none remains (TAVP6ENC_DONE); negative on a failure. No
 * picture may follow a flush that gave a packet or TAVP6ENC_DONE. */
TAVP6_API int32_t TaVP6Encoder_flush(TaVP6EncoderHandle encoder, TaVP6EncoderPacket *packet);
/* A first pass's statistics so far (all of them after the flush that said
 * TAVP6ENC_DONE), for the second pass's configuration; valid until the next
 * call on the encoder. 0, or -3 for an encoder that is not a first pass. */
TAVP6_API int32_t TaVP6Encoder_getStatistics(TaVP6EncoderHandle encoder, const uint8_t **data, int32_t *size);
/* The last coded picture exactly as a decoder reconstructs it (displayed
 * size): of the last packet with a frame, with alpha into a
 * TaVP6EncoderAlphaPicture with its opacity; 0 or negative.
 * The planes stay valid until the next call on the encoder. */
TAVP6_API int32_t TaVP6Encoder_getReconstruction(TaVP6EncoderHandle encoder, TaVP6EncoderPicture *picture);
TAVP6_API int32_t TaVP6Encoder_free(TaVP6EncoderHandle encoder);

#ifdef __cplusplus
}
#endif

#endif
