# SPDX-License-Identifier: BSD-2-Clause
# Types of the package tavp6 (the docstrings are in __init__.py).
import enum
import os
from fractions import Fraction
from typing import IO, Iterable, Iterator, List, NamedTuple, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

from ._errors import ContainerError as ContainerError, DecodeError as DecodeError, Error as Error

__version__: str

Plane = npt.NDArray[np.uint8]
PlaneLike = npt.ArrayLike
PathLike = Union[str, "os.PathLike[str]"]
FrameRate = Union[int, float, Fraction, Tuple[int, int]]

CPU_ALL: int
CPU_PORTABLE: int
CPU_MMX: int
CPU_SSE: int
CPU_SSE2: int
CPU_AVX2: int
CPU_LZCNT: int

class Status(enum.IntEnum):
    OK = 0
    SKIPPED = 1
    ERROR_NULL_HANDLE = -1
    ERROR_SIZE = -2
    ERROR_ARGUMENT = -3
    ERROR_HEADER = -4
    ERROR_MEMORY = -5
    @property
    def description(self) -> str: ...

def to_rgb(y: PlaneLike, u: PlaneLike, v: PlaneLike) -> Plane: ...
def to_rgba(y: PlaneLike, u: PlaneLike, v: PlaneLike, alpha: Optional[PlaneLike] = ...) -> Plane: ...

class Frame:
    index: int
    pts: Optional[float]
    keyframe: bool
    status: Status
    y: Optional[Plane]
    u: Optional[Plane]
    v: Optional[Plane]
    alpha: Optional[Plane]
    def __init__(self, index: int, pts: Optional[float], keyframe: bool, status: Status,
                 y: Optional[Plane] = ..., u: Optional[Plane] = ..., v: Optional[Plane] = ...,
                 alpha: Optional[Plane] = ...) -> None: ...
    @property
    def ok(self) -> bool: ...
    @property
    def width(self) -> Optional[int]: ...
    @property
    def height(self) -> Optional[int]: ...
    def copy(self) -> "Frame": ...
    def to_rgb(self) -> Plane: ...
    def to_rgba(self) -> Plane: ...

class AudioInfo(NamedTuple):
    format: str
    rate: int
    channels: int
    bits: Optional[int]
    config: bytes

class AudioPacket(NamedTuple):
    data: bytes
    pts: Optional[float]
    duration: Optional[float]
    is_config: bool

class Reader:
    container: str
    codec: str
    width: Optional[int]
    height: Optional[int]
    frame_rate: Fraction
    has_alpha: bool
    frame_count: Optional[int]
    duration: Optional[float]
    audio: Optional[AudioInfo]
    def __init__(self, source: Union[PathLike, IO[bytes]], *, flipped: bool = ..., cpu_mask: int = ...,
                 threads: int = ...) -> None: ...
    def __iter__(self) -> "Reader": ...
    def __next__(self) -> Frame: ...
    def seek(self, seconds: float) -> int: ...
    def count_frames(self) -> int: ...
    @property
    def warnings(self) -> List[str]: ...
    @property
    def closed(self) -> bool: ...
    def audio_packets(self) -> Iterator[AudioPacket]: ...
    def write_audio(self, path: PathLike, format: Optional[str] = ...) -> str: ...
    def close(self) -> None: ...
    def __enter__(self) -> "Reader": ...
    def __exit__(self, *exception: object) -> None: ...

def open(source: Union[PathLike, IO[bytes]], *, flipped: bool = ..., cpu_mask: int = ...,
         threads: int = ...) -> Reader: ...

class Decoder:
    def __init__(self, flipped: bool = ..., cpu_mask: int = ..., threads: int = ...) -> None: ...
    def decode(self, data: bytes, extra: Union[None, int, bytes] = ..., *, raise_on_error: bool = ...) -> Frame: ...
    def reset(self) -> None: ...
    def close(self) -> None: ...
    def __enter__(self) -> "Decoder": ...
    def __exit__(self, *exception: object) -> None: ...

class Packet:
    data: bytes
    alpha_data: Optional[bytes]
    keyframe: bool
    index: int
    extra: int
    def __init__(self, data: bytes, keyframe: bool, index: int, extra: int,
                 alpha_data: Optional[bytes] = ...) -> None: ...

class Encoder:
    width: int
    height: int
    frame_rate: Fraction
    alpha: bool
    def __init__(self, width: int, height: int, fps: FrameRate, *, bitrate: Optional[int] = ...,
                 quantizer: Optional[int] = ..., preset: Union[None, str, int] = ..., alpha: bool = ...,
                 keyframe_interval: Optional[int] = ..., scene_cuts: Optional[bool] = ...,
                 profile: Union[None, str, int] = ..., interpolation: Union[None, str, int] = ...,
                 edge_filter: Optional[bool] = ..., partitions: Optional[int] = ...,
                 coefficient_coding: Union[None, str, int] = ..., threads: int = ..., cpu_mask: int = ...) -> None: ...
    def encode(self, y: PlaneLike, u: PlaneLike, v: PlaneLike, alpha: Optional[PlaneLike] = ..., *,
               keyframe: bool = ...) -> List[Packet]: ...
    def flush(self) -> List[Packet]: ...
    def reconstruction(self) -> Tuple[Plane, ...]: ...
    def close(self) -> None: ...
    def __enter__(self) -> "Encoder": ...
    def __exit__(self, *exception: object) -> None: ...

class Writer:
    alpha: bool
    def __init__(self, path: PathLike, width: int, height: int, fps: FrameRate, *, alpha: bool = ...,
                 container: Optional[str] = ..., audio: Optional[PathLike] = ..., audio_codec: Optional[str] = ...,
                 audio_bitrate: Optional[int] = ..., audio_offset: float = ...) -> None: ...
    @property
    def audio_written(self) -> Tuple[int, int, int]: ...
    def write(self, packet: Packet) -> None: ...
    def close(self) -> None: ...
    @property
    def closed(self) -> bool: ...
    def __enter__(self) -> "Writer": ...
    def __exit__(self, *exception: object) -> None: ...

def write(path: PathLike, frames: Iterable[Union[Frame, Tuple[PlaneLike, ...]]], fps: FrameRate = ..., *,
          container: Optional[str] = ..., alpha: Optional[bool] = ..., audio: Optional[PathLike] = ...,
          audio_codec: Optional[str] = ..., audio_bitrate: Optional[int] = ..., audio_offset: float = ...,
          **settings: object) -> int: ...
