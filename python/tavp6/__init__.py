# SPDX-License-Identifier: BSD-2-Clause
"""Read, decode and encode VP6 video with NumPy.

Reading a file (FLV, AVI or IVF, told by its first bytes)::

    import tavp6

    with tavp6.open("clip.flv") as reader:
        print(reader.width, reader.height, reader.frame_rate, reader.audio)
        for frame in reader:
            if frame.ok:
                luma = frame.y            # (height, width) uint8, a view
                picture = frame.to_rgb()  # (height, width, 3) uint8

Frames that do not decode come with a negative ``status`` and no planes;
a damaged file never stops the interpreter.  The planes of a frame are
read-only views of the decoder's picture (no copy): the decoder never writes
into a picture that an array still shows, so a view stays valid as long as it
is kept, after later frames and after ``close()``; ``frame.copy()`` gives
compact arrays of one's own that can be written.

Decoding runs without the GIL, so threads can decode different files at once.

The rest:

- :class:`Decoder` decodes compressed frames one at a time.
- :class:`Encoder` codes pictures into packets, :class:`Writer` writes packets
  into FLV, AVI or IVF, and :func:`write` does both for a sequence of frames.
- :func:`to_rgb` and :func:`to_rgba` convert planes of one's own.
"""

import enum as _enum
import os as _os
from fractions import Fraction as _Fraction
from itertools import chain as _chain
from typing import NamedTuple as _NamedTuple, Optional as _Optional

import numpy as _np

from . import _tavp6 as _native
from ._errors import ContainerError, DecodeError, Error

__all__ = [
    "AudioInfo", "AudioPacket", "ContainerError", "DecodeError", "Decoder", "Encoder", "Error", "Frame",
    "Packet", "Reader", "Status", "Writer", "open", "to_rgb", "to_rgba", "write",
    "CPU_ALL", "CPU_PORTABLE", "CPU_MMX", "CPU_SSE", "CPU_SSE2", "CPU_AVX2", "CPU_LZCNT",
]

__version__ = _native.VERSION

for _error in (Error, ContainerError, DecodeError):
    _error.__module__ = __name__

#: The processor forms the decoder and encoder may use (``cpu_mask``): bits
#: ANDed with the processor's features; -1 allows every form, 0 the portable
#: code alone.  The pictures are the same for every mask.
CPU_ALL = _native.CPU["ALL"]
CPU_PORTABLE = _native.CPU["PORTABLE"]
CPU_MMX = _native.CPU["MMX"]
CPU_SSE = _native.CPU["SSE"]
CPU_SSE2 = _native.CPU["SSE2"]
CPU_AVX2 = _native.CPU["AVX2"]
CPU_LZCNT = _native.CPU["LZCNT"]


class Status(_enum.IntEnum):
    """What decoding a frame gave: the decoding library's status values.

    ``OK`` is a decoded picture, ``SKIPPED`` an inter frame passed over while
    the decoder waits for a keyframe; the negative values are errors.
    """

    OK = _native.STATUSES["OK"]
    SKIPPED = _native.STATUSES["SKIPPED"]
    ERROR_NULL_HANDLE = _native.STATUSES["ERROR_NULL_HANDLE"]
    ERROR_SIZE = _native.STATUSES["ERROR_SIZE"]
    ERROR_ARGUMENT = _native.STATUSES["ERROR_ARGUMENT"]
    ERROR_HEADER = _native.STATUSES["ERROR_HEADER"]
    ERROR_MEMORY = _native.STATUSES["ERROR_MEMORY"]

    @property
    def description(self):
        """What the status means, in a few words."""
        return _STATUS_DESCRIPTIONS[self]


_STATUS_DESCRIPTIONS = {
    Status.OK: "decoded",
    Status.SKIPPED: "inter frame skipped while waiting for a keyframe",
    Status.ERROR_NULL_HANDLE: "no decoder",
    Status.ERROR_SIZE: "picture size invalid or too large",
    Status.ERROR_ARGUMENT: "invalid argument",
    Status.ERROR_HEADER: "frame header rejected",
    Status.ERROR_MEMORY: "out of memory",
}


def _status(value):
    try:
        return Status(value)
    except ValueError:  # a status the library added later
        return value


def to_rgb(y, u, v):
    """The RGB picture of 4:2:0 planes as an ``(h, w, 3)`` uint8 array.

    BT.601, limited range, chroma upsampled bilinearly with its samples
    centred between the luma samples: the conversion of tavp6dec's PNG
    output.  ``y`` is ``(h, w)``, ``u`` and ``v`` ``((h + 1) // 2, (w + 1) // 2)``,
    all uint8, of any strides.
    """
    return _native.rgb(_np.asarray(y), _np.asarray(u), _np.asarray(v), None, False)


def to_rgba(y, u, v, alpha=None):
    """As :func:`to_rgb`, with a fourth channel: ``alpha`` (``(h, w)`` uint8),
    or 255 where there is none (past the edges of a smaller alpha plane too)."""
    return _native.rgb(_np.asarray(y), _np.asarray(u), _np.asarray(v),
                       None if alpha is None else _np.asarray(alpha), True)


class _ClosedOnExit:
    """A ``with`` block closes the object at its end."""

    __slots__ = ()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()


class Frame:
    """One decoded frame.

    Attributes:
        index: the frame's number in its file (or in its decoder), from 0.
        pts: when it is shown, in seconds from the start, as the container
            says (None from a :class:`Decoder`).
        keyframe: whether the compressed frame is a keyframe.
        status: a :class:`Status`; the planes are there only for ``Status.OK``.
        y, u, v: the planes of the displayed picture as uint8 arrays, ``y`` of
            shape ``(height, width)``, ``u`` and ``v`` of
            ``((height + 1) // 2, (width + 1) // 2)``; None when the frame did
            not decode.  Read-only views of the decoder's picture, valid as
            long as they are kept.
        alpha: the opacity plane of a stream with alpha, ``(height, width)``,
            or None.
    """

    __slots__ = ("index", "pts", "keyframe", "status", "y", "u", "v", "alpha")

    def __init__(self, index, pts, keyframe, status, y=None, u=None, v=None, alpha=None):
        self.index = index
        self.pts = pts
        self.keyframe = keyframe
        self.status = status
        self.y = y
        self.u = u
        self.v = v
        self.alpha = alpha

    @property
    def ok(self):
        """True when the frame decoded (``status == Status.OK``)."""
        return self.status == Status.OK

    @property
    def width(self):
        """The displayed width in pixels, or None without a picture."""
        return None if self.y is None else self.y.shape[1]

    @property
    def height(self):
        """The displayed height in pixels, or None without a picture."""
        return None if self.y is None else self.y.shape[0]

    def copy(self):
        """The frame with compact, writable arrays of its own."""
        def own(plane):
            return None if plane is None else _np.array(plane, order="C", copy=True)
        return Frame(self.index, self.pts, self.keyframe, self.status,
                     own(self.y), own(self.u), own(self.v), own(self.alpha))

    def _picture(self):
        if self.y is None:
            raise ValueError(f"frame {self.index} has no picture ({_describe(self.status)})")
        return self.y, self.u, self.v

    def to_rgb(self):
        """The picture as an ``(height, width, 3)`` uint8 RGB array (see :func:`to_rgb`)."""
        return _native.rgb(*self._picture(), None, False)

    def to_rgba(self):
        """The picture as an ``(height, width, 4)`` uint8 RGBA array: the
        opacity of a stream with alpha, else 255."""
        return _native.rgb(*self._picture(), self.alpha, True)

    def __repr__(self):
        size = f" {self.width}x{self.height}" if self.y is not None else ""
        kind = " keyframe" if self.keyframe else ""
        pts = "" if self.pts is None else f" pts={self.pts:.3f}"
        return f"<tavp6.Frame {self.index}{pts}{kind} {_describe(self.status)}{size}>"


def _describe(status):
    return status.name if isinstance(status, Status) else f"status {status}"


class AudioInfo(_NamedTuple):
    """The sound track of a file, as its header and first packets say."""

    #: The format's name: "MP3", "AAC", "PCM little-endian", "G.711 A-law", ...
    format: str
    #: Samples per second (per channel); 0 when the file does not say.
    rate: int
    channels: int
    #: Bits per stored sample, or None for compressed formats.
    bits: _Optional[int]
    #: The AAC AudioSpecificConfig, or (AVI) the format bytes past the
    #: WAVEFORMATEX; often empty.
    config: bytes


class AudioPacket(_NamedTuple):
    """One packet of a sound track, as the file stores it."""

    data: bytes
    #: When its sound starts, in seconds, or None when unknown.
    pts: _Optional[float]
    #: How long it lasts, in seconds, or None when its format does not tell.
    duration: _Optional[float]
    #: An AAC sequence header (the configuration): no sound.
    is_config: bool


class Reader(_ClosedOnExit):
    """An open VP6 file: its stream's facts, and its frames as an iterator.

    Made by :func:`open`.  Iterating decodes the next frame and gives a
    :class:`Frame`; every video frame of the file comes, the ones that fail
    with their error status.  ``close()`` (or the end of a ``with`` block)
    frees the decoders; any use after it raises ``ValueError``.

    Attributes:
        container: "FLV", "AVI" or "IVF".
        codec: how the container names the codec.
        width, height: the displayed size the container (or the first
            keyframe) gives, or None.
        frame_rate: frames per second, a ``fractions.Fraction``.
        has_alpha: whether frames carry an opacity plane (``Frame.alpha``).
        frame_count: the frame count of the container's header, or None
            when it gives none (FLV; files written to a pipe).
        duration: seconds, as the container says, or None.
        audio: an :class:`AudioInfo`, or None without sound.
    """

    def __init__(self, source, *, flipped=False, cpu_mask=CPU_ALL, threads=1):
        self._native = _native.Reader(source, bool(flipped), int(cpu_mask), int(threads))
        info = self._native.info()
        self.container = info["container"]
        self.codec = info["codec"]
        self.width = info["width"]
        self.height = info["height"]
        self.frame_rate = _Fraction(*info["rate"])
        self.has_alpha = info["has_alpha"]
        self.frame_count = info["frame_count"]
        self.duration = info["duration"]
        audio = info["audio"]
        self.audio = None if audio is None else AudioInfo(**audio)

    def __iter__(self):
        return self

    def __next__(self):
        decoded = self._native.next()
        if decoded is None:
            raise StopIteration
        index, pts, keyframe, status, planes, alpha = decoded
        if planes is None:
            return Frame(index, pts, keyframe, _status(status), None, None, None, alpha)
        return Frame(index, pts, keyframe, _status(status), planes[0], planes[1], planes[2], alpha)

    def seek(self, seconds):
        """Moves to the frame shown at ``seconds`` (the last one whose pts is
        not later): decodes from the keyframe at or before it, so that the
        next frame the iterator gives is that frame.  Returns its index.

        The first seek reads the whole file once (without decoding) to learn
        where the frames and keyframes are.  Needs a path or a seekable file
        object.
        """
        return self._native.seek(float(seconds))

    def count_frames(self):
        """The number of video frames in the file, counted by reading it
        (once; without decoding).  Needs a path or a seekable file object."""
        return self._native.count_frames()

    @property
    def warnings(self):
        """What the container reader noticed and read past (a file cut
        short, a damaged record), each once."""
        return self._native.warnings()

    @property
    def closed(self):
        return self._native.closed

    def audio_packets(self):
        """Iterates over the sound track's packets (:class:`AudioPacket`), in
        a pass over the file of its own (needs a path or a seekable file
        object).  Raises ``ValueError`` when there is no sound track."""
        packets = self._native.audio_packets()
        while True:
            packet = packets.next()
            if packet is None:
                return
            yield AudioPacket(*packet)

    def write_audio(self, path, format=None):
        """Writes the sound track as ``tavp6dec --audio`` does: MP3 to .mp3,
        AAC (with ADTS headers) to .aac, PCM, G.711 and (when built with an
        MP3 decoder) MP3 decoded to .wav.  ``format`` ("mp3", "aac" or "wav")
        overrides the extension; without either the track's own format is
        written.  Returns the format written.  Raises ``ValueError`` when the
        track cannot be written so, ``OSError`` when writing fails (nothing
        is left behind then).
        """
        if format is not None and format not in ("mp3", "aac", "wav"):
            raise ValueError(f"format must be 'mp3', 'aac' or 'wav', not {format!r}")
        return self._native.write_audio(_fspath(path), format or "")

    def close(self):
        """Frees the decoders and closes the file (a file object given to
        :func:`open` stays open).  Arrays of earlier frames stay valid."""
        self._native.close()

    def __repr__(self):
        state = "closed " if self.closed else ""
        size = f"{self.width}x{self.height}" if self.width else "size unknown"
        return f"<tavp6.Reader {state}{self.container} {size} {self.frame_rate} fps>"


def open(source, *, flipped=False, cpu_mask=CPU_ALL, threads=1):
    """Opens a VP6 file for reading and returns a :class:`Reader`.

    ``source`` is a path (str, bytes or os.PathLike) or a file object opened for
    reading in binary mode (only its ``read``, and ``seek``/``tell`` when it
    is seekable, are used; an exception it raises reaches the caller).  The
    container (FLV, AVI or IVF) is told by the first bytes.

    Options:
        flipped: the planes come bottom row first (the pictures stored
            bottom-up, as the decoder's flipped mode stores them).
        cpu_mask: the processor forms the decoder may use (``CPU_*``).
        threads: the threads that decode each frame, the calling one
            counted: 1 decodes on it alone, 2 to 64 that many, 0 one per
            processor (up to 8).  The pictures are the same for every
            count; more than one pays on large pictures (above about
            640x480).

    Raises ``OSError`` when the file cannot be opened and
    :class:`ContainerError` when it is not a VP6 file tavp6 can read.
    """
    return Reader(source, flipped=flipped, cpu_mask=cpu_mask, threads=threads)


class Decoder(_ClosedOnExit):
    """A VP6 decoder of compressed frames, one at a time.

    ``flipped``, ``cpu_mask`` and ``threads`` are those of :func:`open`.
    Frames are decoded in order; after a frame that fails the decoder goes
    on with the next one (an inter frame after a failed keyframe gives
    ``Status.SKIPPED`` until the next keyframe).
    """

    def __init__(self, flipped=False, cpu_mask=CPU_ALL, threads=1):
        self._native = _native.Decoder(bool(flipped), int(cpu_mask), int(threads))
        self._count = 0

    def decode(self, data, extra=None, *, raise_on_error=False):
        """Decodes one compressed frame (bytes-like) and returns a :class:`Frame`.

        ``extra`` is the stream's extra data: its first byte (or an int)
        crops the displayed picture, as FLV's adjustment byte does; None for
        no crop.  A frame that fails gives a Frame with a negative status and
        no planes, or, with ``raise_on_error``, raises :class:`DecodeError`.
        """
        status, keyframe, planes = self._native.decode(data, extra)
        index = self._count
        self._count += 1
        status = _status(status)
        if status < 0 and raise_on_error:
            raise DecodeError(status, _STATUS_DESCRIPTIONS.get(status, "decode failed"))
        if planes is None:
            return Frame(index, None, keyframe, status)
        return Frame(index, None, keyframe, status, planes[0], planes[1], planes[2])

    def reset(self):
        """Forgets the reference pictures: the next frame must be a keyframe."""
        self._native.reset()

    def close(self):
        """Frees the decoder (arrays of its frames stay valid)."""
        self._native.close()


class Packet:
    """One compressed frame from an :class:`Encoder`.

    Attributes:
        data: the VP6 frame (bytes).
        alpha_data: the opacity frame of an encoder with alpha, else None.
        keyframe: whether it is a keyframe.
        index: the presentation index of the picture it codes, from 0.
        extra: the crop byte a decoder is given with it (FLV stores it).
    """

    __slots__ = ("data", "alpha_data", "keyframe", "index", "extra")

    def __init__(self, data, keyframe, index, extra, alpha_data=None):
        self.data = data
        self.alpha_data = alpha_data
        self.keyframe = keyframe
        self.index = index
        self.extra = extra

    def __repr__(self):
        kind = " keyframe" if self.keyframe else ""
        alpha = f" + {len(self.alpha_data)} alpha" if self.alpha_data is not None else ""
        return f"<tavp6.Packet {self.index}{kind} {len(self.data)} bytes{alpha}>"


def _fraction(fps):
    if isinstance(fps, tuple):
        rate = _Fraction(*fps)
    else:
        rate = _Fraction(fps).limit_denominator(1001000)
    if rate <= 0 or rate.numerator > 0x7FFFFFFF or rate.denominator > 0x7FFFFFFF:
        raise ValueError(f"fps must be a positive frame rate, not {fps!r}")
    return rate


def _choice(name, value, names):
    if value is None or isinstance(value, int):
        return value
    choices = {key: number for key, number in names.items()}
    if value not in choices:
        raise ValueError(f"{name} must be one of {', '.join(repr(k) for k in choices)}, not {value!r}")
    return choices[value]


_CHOICES = _native.ENCODER_CHOICES
_PROFILES = {"simple": _CHOICES["profile_simple"], "advanced": _CHOICES["profile_advanced"]}
_FILTERS = {"auto": _CHOICES["filter_auto"], "bilinear": _CHOICES["filter_bilinear"],
            "fourtap": _CHOICES["filter_fourtap"]}
_CODINGS = {"bool": _CHOICES["coding_bool"], "huffman": _CHOICES["coding_huffman"]}


def _plane(name, array, shape):
    plane = _np.asarray(array)
    if plane.dtype != _np.uint8 or plane.shape != shape:
        raise ValueError(f"{name} must be a uint8 array of shape {shape}, not {plane.dtype} {plane.shape}")
    return plane


class Encoder(_ClosedOnExit):
    """A VP6 encoder: pictures in, :class:`Packet` objects out.

    ``width`` and ``height`` (1 to 4080, odd sizes too) are the displayed
    size; ``fps`` a number, a ``Fraction`` or a ``(numerator, denominator)``
    pair.  Settings left at None take the library's defaults:

        bitrate: the target in kbit/s, or
        quantizer: a constant quantizer, 0 (coarsest) to 63 (finest).
        preset: "best", "good", "fast" or "fastest" (speed against size).
        alpha: code an opacity plane too (FLV codec 5, AVI and IVF VP6A);
            it takes a fifth of a target bitrate, as tavp6enc does.
        keyframe_interval: at most this many frames between keyframes (0 none).
        scene_cuts: a keyframe where the picture changes completely (bool).
        profile: "simple" or "advanced".
        interpolation: "auto", "bilinear" or "fourtap" (advanced profile).
        edge_filter: the prediction edge filter (bool).
        partitions: 1 or 2.
        coefficient_coding: "bool" or "huffman" (Huffman needs 2 partitions).
        threads: 1 to 64; the packets are the same for every count.
        cpu_mask: the processor forms it may use (``CPU_*``).

    The planes given to :meth:`encode` may have any strides, C or Fortran
    order; wrong shapes or dtypes raise ``ValueError`` naming the shape
    expected.
    """

    def __init__(self, width, height, fps, *, bitrate=None, quantizer=None, preset=None, alpha=False,
                 keyframe_interval=None, scene_cuts=None, profile=None, interpolation=None, edge_filter=None,
                 partitions=None, coefficient_coding=None, threads=1, cpu_mask=CPU_ALL):
        if bitrate is not None and quantizer is not None:
            raise ValueError("give a bitrate or a quantizer, not both")
        self.width = int(width)
        self.height = int(height)
        self.frame_rate = _fraction(fps)
        self.alpha = bool(alpha)
        settings = {"width": self.width, "height": self.height,
                    "rate_numerator": self.frame_rate.numerator, "rate_denominator": self.frame_rate.denominator,
                    "threads": int(threads), "cpu_mask": int(cpu_mask)}
        optional = {
            "quantizer": quantizer,
            "preset": _choice("preset", preset, _native.PRESETS),
            "keyframe_interval": keyframe_interval,
            "scene_cuts": None if scene_cuts is None else int(bool(scene_cuts)),
            "profile": _choice("profile", profile, _PROFILES),
            "interpolation": _choice("interpolation", interpolation, _FILTERS),
            "edge_filter": None if edge_filter is None else int(bool(edge_filter)),
            "partitions": partitions,
            "coefficient_coding": _choice("coefficient_coding", coefficient_coding, _CODINGS),
        }
        if coefficient_coding == "huffman" and partitions is None:
            optional["partitions"] = 2
        if profile == "simple" and edge_filter is None:
            optional["edge_filter"] = 1
        settings.update({key: int(value) for key, value in optional.items() if value is not None})
        if quantizer is not None:
            settings["rate_control"] = _CHOICES["rate_quantizer"]
        if bitrate is not None:
            settings["rate_control"] = _CHOICES["rate_bitrate"]
            settings["bitrate"] = int(bitrate)
        colour = dict(settings)
        opacity = dict(settings)
        if self.alpha and bitrate is not None:
            share = max(1, int(bitrate) // 5)
            colour["bitrate"] = max(1, int(bitrate) - share)
            opacity["bitrate"] = share
        self._colour = _native.Encoder(colour)
        self._opacity = _native.Encoder(opacity) if self.alpha else None
        self._chroma_shape = ((self.height + 1) // 2, (self.width + 1) // 2)
        self._grey = None

    def encode(self, y, u, v, alpha=None, *, keyframe=False):
        """Codes one picture; returns the packets it completes (a list, most
        often of one).  ``keyframe`` forces a keyframe.  An encoder with
        alpha needs the ``alpha`` plane, of the luma's shape."""
        luma_shape = (self.height, self.width)
        y = _plane("y", y, luma_shape)
        u = _plane("u", u, self._chroma_shape)
        v = _plane("v", v, self._chroma_shape)
        colour = self._colour.encode(y, u, v, keyframe)
        opacity = None
        if self._opacity is not None:
            if alpha is None:
                raise ValueError("this encoder codes alpha: give the alpha plane")
            alpha = _plane("alpha", alpha, luma_shape)
            if self._grey is None:
                self._grey = _np.full(self._chroma_shape, 128, _np.uint8)
            opacity = self._opacity.encode(alpha, self._grey, self._grey, keyframe)
        elif alpha is not None:
            raise ValueError("this encoder was made without alpha=True")
        return self._packets(colour, opacity)

    def flush(self):
        """The packets still held back, once the last picture is given."""
        packets = []
        while True:
            colour = self._colour.flush()
            if colour is None:
                return packets
            opacity = self._opacity.flush() if self._opacity is not None else None
            packets += self._packets(colour, opacity)

    def _packets(self, colour, opacity):
        if colour is None:
            return []
        if self._opacity is not None and opacity is None:
            raise Error(f"the opacity encoder gave no frame for frame {colour[2]}")
        data, keyframe, index, extra = colour
        return [Packet(data, keyframe, index, extra, None if opacity is None else opacity[0])]

    def reconstruction(self):
        """Copies of the last picture coded as a decoder reconstructs it:
        ``(y, u, v)``, and the opacity plane as a fourth with alpha."""
        y, u, v = self._colour.reconstruction()
        if self._opacity is None:
            return y, u, v
        return y, u, v, self._opacity.reconstruction()[0]

    def close(self):
        """Frees the encoder."""
        self._colour.close()
        if self._opacity is not None:
            self._opacity.close()


def _fspath(path):
    return _os.fsdecode(path)


class Writer:
    """Writes compressed frames into an FLV, AVI or IVF file.

    The container is the one ``container`` names ("flv", "avi" or "ivf") or
    else the path's extension.  ``width``, ``height``, ``fps`` and ``alpha``
    are those of the :class:`Encoder` whose packets it writes.  Leaving a
    ``with`` block finishes the file; leaving it with an exception removes
    it.

    ``audio`` names a sound file (MP3, or WAV with PCM) whose track goes
    beside the picture in FLV or AVI, as ``tavp6enc --audio`` writes it:
    MP3 frames copied, PCM as it is, or with ``audio_codec="mp3"`` a WAV
    encoded to MP3 (at ``audio_bitrate`` kbit/s, when the build has
    libmp3lame); ``audio_offset`` seconds delay the sound (or, negative, drop
    its start).
    """

    def __init__(self, path, width, height, fps, *, alpha=False, container=None, audio=None, audio_codec=None,
                 audio_bitrate=None, audio_offset=0.0):
        rate = _fraction(fps)
        self.alpha = bool(alpha)
        if audio_codec not in (None, "mp3"):
            raise ValueError(f"audio_codec must be None (the file's own) or 'mp3', not {audio_codec!r}")
        self._native = _native.Writer(_fspath(path), container or "", int(width), int(height),
                                      rate.numerator, rate.denominator, self.alpha,
                                      "" if audio is None else _fspath(audio), audio_codec == "mp3",
                                      int(audio_bitrate or 0), int(round(float(audio_offset) * 1000)))

    @property
    def audio_written(self):
        """The sound written so far: ``(packets, samples per channel, bytes)``."""
        return self._native.sound_written()

    def write(self, packet):
        """Writes one :class:`Packet`; packets come in presentation order."""
        self._native.write(packet.data, packet.alpha_data, bool(packet.keyframe), int(packet.index))

    def close(self):
        """Finishes the file (its header's counts and index) and closes it."""
        self._native.close()

    @property
    def closed(self):
        return self._native.closed

    def __enter__(self):
        return self

    def __exit__(self, exception_type, exception, traceback):
        if exception_type is None:
            self.close()
        else:
            self._native.abandon()


def _planes_of(item):
    if isinstance(item, Frame):
        if item.y is None:
            raise ValueError(f"frame {item.index} has no picture to write ({_describe(item.status)})")
        return item.y, item.u, item.v, item.alpha
    planes = tuple(item)
    if len(planes) == 3:
        return planes + (None,)
    if len(planes) == 4:
        return planes
    raise ValueError("each frame must be a tavp6.Frame or a (y, u, v) or (y, u, v, alpha) tuple")


def write(path, frames, fps=30, *, container=None, alpha=None, audio=None, audio_codec=None, audio_bitrate=None,
          audio_offset=0.0, **settings):
    """Encodes ``frames`` and writes them to an FLV, AVI or IVF file.

    ``frames`` is an iterable of :class:`Frame` objects or ``(y, u, v)`` /
    ``(y, u, v, alpha)`` tuples of uint8 planes; the first gives the size.
    ``alpha`` (default: whether the first frame has an opacity plane) codes
    the opacity too.  ``audio`` and the ``audio_*`` settings are the
    :class:`Writer`'s (a sound file beside the picture), the other
    ``settings`` the :class:`Encoder`'s.  Returns the number of frames
    written.  When anything fails the file is removed.
    """
    iterator = iter(frames)
    first = next(iterator, None)
    if first is None:
        raise ValueError("no frames to write")
    y = _np.asarray(_planes_of(first)[0])
    if y.ndim != 2:
        raise ValueError(f"y must be a 2-D uint8 array, not of shape {y.shape}")
    height, width = y.shape
    if alpha is None:
        alpha = _planes_of(first)[3] is not None
    count = 0
    with Encoder(width, height, fps, alpha=alpha, **settings) as encoder:
        with Writer(path, width, height, encoder.frame_rate, alpha=alpha, container=container, audio=audio,
                    audio_codec=audio_codec, audio_bitrate=audio_bitrate, audio_offset=audio_offset) as writer:
            for item in _chain([first], iterator):
                y, u, v, opacity = _planes_of(item)
                for packet in encoder.encode(y, u, v, opacity if alpha else None):
                    writer.write(packet)
                count += 1
            for packet in encoder.flush():
                writer.write(packet)
    return count
