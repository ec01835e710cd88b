/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * tavp6 - a VP6 video decoding library with a plain C interface.
 *
 * A host creates a decoder, hands it one compressed VP6 frame per call of
 * TaVP6Decoder_decode (with an optional block of stream extra data whose first
 * byte crops the displayed picture), and receives a PictureInfo that locates
 * the decoded 8-bit 4:2:0 picture inside a buffer the decoder keeps as a
 * reference.  The buffer holds the Y plane, then the V plane, then the U plane,
 * each with a 16-pixel (luma) or 8-pixel (chroma) border, which holds the
 * picture's edge pixels repeated outwards once the picture is decoded.
 *
 * Decoders are independent of one another, and one decoder must not be used
 * by two threads at once.  A decoder created with TaVP6Decoder_create_ex3
 * and more than one thread decodes each frame on its own worker threads and
 * the calling thread together; every other decoder runs on the calling
 * thread alone.
 */
#ifndef TAVP6_TAVP6_H
#define TAVP6_TAVP6_H

#include <stdint.h>

/*
 * Version of this package (the shared library's SONAME carries the major
 * number).  TaVP6Decoder_getVersion returns something else: the version of
 * the decoding interface, 515, which does not follow the package version.
 */
#define TAVP6_VERSION_MAJOR 1
#define TAVP6_VERSION_MINOR 0
#define TAVP6_VERSION_PATCH 0
#define TAVP6_VERSION_STRING "1.0.0"

#if defined(_WIN32)
#  if defined(TAVP6_BUILDING_LIBRARY)
#    define TAVP6_API __declspec(dllexport)
#  else
#    define TAVP6_API
#  endif
#elif defined(__GNUC__)
#  define TAVP6_API __attribute__((visibility("default")))
#else
#  define TAVP6_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status values of the library. */
enum {
    TAVP6_OK = 0,                 /* a frame was decoded */
    TAVP6_SKIPPED = 1,            /* inter frame skipped while waiting for a keyframe */
    TAVP6_ERROR_NULL_HANDLE = -1, /* the handle is null */
    TAVP6_ERROR_SIZE = -2,        /* coded picture size invalid or too large */
    TAVP6_ERROR_ARGUMENT = -3,    /* decode was given a null info pointer; nothing changed */
    TAVP6_ERROR_HEADER = -4,      /* frame header rejected, or no free pool buffer */
    TAVP6_ERROR_MEMORY = -5       /* memory ran out */
    /* A negative result of a host getBuffer callback is passed on unchanged. */
};

/* Bits of the processor mask given to TaVP6Decoder_create_ex, _ex2 and _ex3. */
enum {
    TAVP6_CPU_MMX = 1 << 23,
    TAVP6_CPU_SSE = 1 << 25,
    TAVP6_CPU_SSE2 = 1 << 26,
    TAVP6_CPU_AVX2 = 1 << 28, /* wider forms of some kernels (see README) */
    TAVP6_CPU_LZCNT = 1 << 5, /* the coefficient token reader's LZCNT form */
    TAVP6_CPU_ALL = -1,
    TAVP6_CPU_PORTABLE = 0
};

/* Opaque decoder handle. */
typedef struct TaVP6DecoderCell *TaVP6DecoderHandle;

/* What TaVP6Decoder_decode fills: all zeros when decode fails. */
typedef struct TaVP6PictureInfo {
    uint8_t *base;         /* start of the buffer holding the picture */
    void *handle;          /* the buffer's token, as getBuffer produced it */
    int32_t stride;        /* luma pitch in bytes (positive); chroma pitch is stride / 2 */
    int32_t paddedHeight;  /* luma rows in the buffer, borders included */
    int32_t borderX;       /* bytes from a luma row start to the first coded column (16) */
    int32_t borderY;       /* rows from base to the first stored luma row of the displayed area */
    int32_t displayWidth;  /* displayed width in pixels */
    int32_t displayHeight; /* displayed height in pixels */
    int32_t reserved8;     /* always 1 */
    int32_t reserved9;     /* always 1 */
} TaVP6PictureInfo;

/* Picture format announced through onFormatChange. */
typedef struct TaVP6FormatInfo {
    int32_t stride;        /* luma pitch in bytes (positive) */
    int32_t paddedHeight;  /* luma rows per buffer */
    int32_t borderX;       /* 16 */
    int32_t borderY;       /* 16 (never adjusted for flipped storage) */
    int32_t displayWidth;
    int32_t displayHeight;
    int32_t variant;       /* 1 for version byte 54, 2 for 70, otherwise 0 */
    int32_t reserved[5];   /* 0 */
} TaVP6FormatInfo;

/*
 * Host buffer provision.  getBuffer must provide width x height x 3 / 2 bytes
 * (width is the luma pitch, height the luma rows), store the start in *base
 * and a non-zero token unique to the buffer in *handle, and return 0 or a
 * negative error code.  Every buffer obtained is handed back through
 * releaseBuffer exactly once.  onFormatChange may be null; the record it
 * receives lives only during the call.
 */
typedef struct TaVP6BufferCallbacks {
    void *userData;
    int32_t (*getBuffer)(void *userData, void **handle, uint8_t **base,
                         int32_t width, int32_t height);
    void (*releaseBuffer)(void *userData, void *handle);
    void (*onFormatChange)(void *userData, const struct TaVP6FormatInfo *format);
} TaVP6BufferCallbacks;

/*
 * The short names of the types, for hosts written against them; a host that
 * defines TAVP6_NO_SHORT_NAMES before including this header gets only the
 * prefixed ones.
 */
#ifndef TAVP6_NO_SHORT_NAMES
typedef TaVP6DecoderHandle DecoderHandle;
typedef TaVP6PictureInfo PictureInfo;
typedef TaVP6FormatInfo FormatInfo;
typedef TaVP6BufferCallbacks BufferCallbacks;
#endif

/* Same as TaVP6Decoder_create_ex(0, -1). */
TAVP6_API TaVP6DecoderHandle TaVP6Decoder_create(void);

/* Same as TaVP6Decoder_create_ex2(NULL, flipped, processorMask). */
TAVP6_API TaVP6DecoderHandle TaVP6Decoder_create_ex(int32_t flipped, int32_t processorMask);

/*
 * Creates a decoder.  callbacks null selects the library's own pool of three
 * buffers; otherwise the four words are copied (the block need not outlive the
 * call), and getBuffer and releaseBuffer must both be given: a callbacks block
 * with either of them null is refused and null is returned.  flipped non-zero
 * stores pictures bottom-up.  processorMask is ANDed with the processor's
 * features to choose the kernels: -1 allows every form, 0 forces the portable
 * ones.  Returns null when memory runs out.
 */
TAVP6_API TaVP6DecoderHandle TaVP6Decoder_create_ex2(const TaVP6BufferCallbacks *callbacks,
                                                int32_t flipped, int32_t processorMask);

/*
 * What TaVP6Decoder_create_ex3 is given.  size is sizeof(TaVP6DecoderSettings)
 * of the header the host was built with: the settings may grow, and a later
 * library takes a host's smaller size (the fields it leaves out get the
 * values of TaVP6Decoder_create).
 */
typedef struct TaVP6DecoderSettings {
    uint32_t size;
    int32_t flipped; /* non-zero stores pictures bottom-up */
    /* As TaVP6Decoder_create_ex2's: null for the library's own pool. */
    const TaVP6BufferCallbacks *callbacks;
    int32_t processorMask; /* TAVP6_CPU_*: -1 every form, 0 the portable ones */
    /*
     * Threads that decode each frame, the calling thread counted: 1 decodes
     * on the calling thread alone, as the other create functions do; 2 to 64
     * that many; 0 one per processor the process may run on, up to 8.
     * The pictures and statuses are the same for every count.
     */
    int32_t threads;
} TaVP6DecoderSettings;

/*
 * Creates a decoder from *settings (which need not outlive the call).  Null
 * when settings is null, its size is smaller than the first settings',
 * threads is outside 0..64, the callbacks are refused (as by _ex2), or memory
 * or a thread is refused.
 *
 * With more than one thread, the decoder starts its worker threads here;
 * between calls they wait without using the processor (after some tens of
 * microseconds of looking for the next frame) and they end in
 * TaVP6Decoder_free.  TaVP6Decoder_decode still returns when the frame is
 * complete, and the buffer callbacks are called only on the calling thread.
 * The calling thread reads the frame's coefficient tokens in stream order
 * while the others reconstruct its rows of macroblocks (with three threads
 * or more they also read its modes and vectors and predict its DCs), so a
 * frame takes at best about as long as its tokens take to read.  Threads
 * pay on large pictures: below about 640x480 a frame is too short for the
 * hand-over to pay its way.  A host that must not wait for a frame (a
 * player's interface) calls decode on a thread of its own; a host decoding
 * many streams at once does better with one thread per stream.  Each thread
 * takes about 1.7 KB of memory per 16 luma columns of the picture (its two
 * rows of macroblocks in flight) and 16 rows of the luma stride, besides its
 * stack: about 240 KB at 1920x1080 and 500 KB at 4080x4080.  A build
 * without threads (the WebAssembly module) decodes on the calling thread
 * whatever the count.
 */
TAVP6_API TaVP6DecoderHandle TaVP6Decoder_create_ex3(const TaVP6DecoderSettings *settings);

/*
 * Decodes one compressed frame of size bytes.  extra/extraSize is the stream
 * extra data (its first byte crops the displayed size; null or extraSize <= 0
 * means no crop).  Returns a status value; info is set to zeros first and
 * stays zero on failure.  A null info is refused with TAVP6_ERROR_ARGUMENT
 * (-3) and changes nothing.
 */
TAVP6_API int32_t TaVP6Decoder_decode(TaVP6DecoderHandle handle, TaVP6PictureInfo *info,
                                      const uint8_t *data, int32_t size,
                                      const uint8_t *extra, int32_t extraSize);

/* Frees the decoder and hands back every buffer it holds.  0, or -1 for null. */
TAVP6_API int32_t TaVP6Decoder_free(TaVP6DecoderHandle handle);

/* 515: the version of the decoding interface (not TAVP6_VERSION_*). */
TAVP6_API int32_t TaVP6Decoder_getVersion(void);

/* Returns the decoder to waiting for a keyframe and hands back its buffers. */
TAVP6_API int32_t TaVP6Decoder_reset(TaVP6DecoderHandle handle);


/*
 * The displayed picture of a decoded frame, plane by plane: the top-left
 * displayed pixel of each plane and the signed step from one displayed row
 * to the next (negative for a decoder created flipped, whose pictures are
 * stored bottom-up).  Chroma planes hold (width + 1) / 2 x (height + 1) / 2
 * pixels.
 */
typedef struct TaVP6Planes {
    uint8_t *y;
    uint8_t *u;
    uint8_t *v;
    int32_t yStep;  /* bytes from a luma row to the one below it */
    int32_t uvStep; /* the same for both chroma planes */
    int32_t width;  /* displayed luma size */
    int32_t height;
} TaVP6Planes;

#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)
#  define TAVP6_INLINE static inline
#elif defined(__GNUC__)
#  define TAVP6_INLINE static __inline__
#else
#  define TAVP6_INLINE static
#endif
/* The null pointer of the host's language. */
#if defined(__cplusplus) && __cplusplus >= 201103L
#  define TAVP6_NULL nullptr
#else
#  define TAVP6_NULL 0
#endif

/*
 * Fills *planes from what TaVP6Decoder_decode returned with status 0; flipped
 * is the value the decoder was created with.  Returns 0, or -1 (and all
 * zeros) when info holds no picture.
 *
 * The buffer holds Y (stride x paddedHeight bytes), then V, then U (each
 * stride / 2 x paddedHeight / 2), each with a border of 16 luma or 8 chroma
 * pixels.  The coded picture starts 16 rows and borderX columns into Y;
 * flipped, its rows are stored from the bottom up and borderY points at the
 * lowest displayed row.
 */
TAVP6_INLINE int32_t TaVP6PictureInfo_planes(const TaVP6PictureInfo *info, int32_t flipped,
                                             TaVP6Planes *planes)
{
    /* Byte distances in intptr_t, so that the header needs no casts. */
    const intptr_t kBorder = 16; /* top border of the luma plane */
    intptr_t stride, chromaStride, rows, lumaTop, chromaTop;
    uint8_t *y, *v, *u;
    planes->y = planes->u = planes->v = TAVP6_NULL;
    planes->yStep = planes->uvStep = planes->width = planes->height = 0;
    if (!info || !info->base || info->stride <= 0) return -1;
    stride = info->stride;
    chromaStride = stride / 2;
    rows = info->paddedHeight;
    /* Row of the top displayed line, counted from the first coded row. */
    lumaTop = info->borderY - kBorder;
    if (flipped) lumaTop += info->displayHeight - 1;
    chromaTop = lumaTop / 2;
    y = info->base + kBorder * stride + info->borderX;
    v = info->base + rows * stride + kBorder / 2 * chromaStride + info->borderX / 2;
    u = v + rows / 2 * chromaStride;
    planes->y = y + lumaTop * stride;
    planes->u = u + chromaTop * chromaStride;
    planes->v = v + chromaTop * chromaStride;
    planes->yStep = flipped ? -info->stride : info->stride;
    planes->uvStep = flipped ? -(info->stride / 2) : info->stride / 2;
    planes->width = info->displayWidth;
    planes->height = info->displayHeight;
    return 0;
}

#ifdef __cplusplus
}
#endif

#endif /* TAVP6_TAVP6_H */
