# SPDX-License-Identifier: BSD-2-Clause
"""Damaged and cut files, file objects that fail, and objects used after
close: errors come as statuses or exceptions, never as a crash."""

import io
import random

import pytest

import tavp6
from conftest import CONFORMANCE, SAMPLE


def read_all(source):
    """Every frame of a file, or the ContainerError it ends with."""
    statuses = []
    try:
        with tavp6.open(source) as reader:
            for frame in reader:
                assert isinstance(frame.status, tavp6.Status)
                assert frame.ok == (frame.y is not None)
                if frame.ok:
                    frame.to_rgba()
                statuses.append(frame.status)
    except tavp6.ContainerError:
        pass
    return statuses


def damaged(data, rng):
    data = bytearray(data)
    kind = rng.randrange(3)
    if kind == 0:  # bytes overwritten
        for _ in range(rng.randrange(1, 20)):
            data[rng.randrange(len(data))] = rng.randrange(256)
    elif kind == 1:  # a run cut out
        start = rng.randrange(len(data))
        del data[start:start + rng.randrange(1, 200)]
    else:  # a run repeated
        start = rng.randrange(len(data))
        data[start:start] = data[start:start + rng.randrange(1, 200)]
    return bytes(data)


def test_damaged_streams_give_statuses(small_files):
    files, _ = small_files
    sources = [path.read_bytes() for path in files.values()]
    sources += [SAMPLE.read_bytes(), (CONFORMANCE / "h9200.flv").read_bytes(), (CONFORMANCE / "i9105.flv").read_bytes()]
    rng = random.Random(26)
    failed = 0
    for _ in range(300):
        statuses = read_all(io.BytesIO(damaged(rng.choice(sources), rng)))
        failed += any(status < 0 for status in statuses)
    assert failed > 0


@pytest.mark.parametrize("container", ["flv", "avi", "ivf"])
def test_truncated_containers(small_files, container):
    files, _ = small_files
    data = files[container].read_bytes()
    whole = len(read_all(io.BytesIO(data)))
    assert whole == 12
    counts = []
    for size in list(range(0, 200)) + list(range(200, len(data), 37)):
        counts.append(len(read_all(io.BytesIO(data[:size]))))
    assert counts == sorted(counts) and counts[-1] <= whole


def test_cut_files_say_so():
    data = SAMPLE.read_bytes()
    with tavp6.open(io.BytesIO(data[:len(data) - 100])) as reader:
        assert len(list(reader)) == 12
        assert reader.warnings == ["the last tag is cut short"]


def test_what_is_not_a_vp6_file(tmp_path):
    with pytest.raises(FileNotFoundError):
        tavp6.open(tmp_path / "missing.flv")
    (tmp_path / "text.flv").write_text("not a video")
    with pytest.raises(tavp6.ContainerError, match="not a known container"):
        tavp6.open(tmp_path / "text.flv")
    with pytest.raises(tavp6.ContainerError):
        tavp6.open(io.BytesIO(b""))
    with pytest.raises(TypeError, match="path or a file object"):
        tavp6.open(42)
    assert issubclass(tavp6.ContainerError, ValueError) and issubclass(tavp6.ContainerError, tavp6.Error)


class FailingFile(io.RawIOBase):
    """A file that raises after `limit` bytes."""

    def __init__(self, data, limit, exception):
        self.data = io.BytesIO(data)
        self.limit = limit
        self.exception = exception

    def readable(self):
        return True

    def seekable(self):
        return True

    def seek(self, offset, whence=0):
        return self.data.seek(offset, whence)

    def tell(self):
        return self.data.tell()

    def read(self, size=-1):
        left = self.limit - self.data.tell()
        if left <= 0:
            raise self.exception
        return self.data.read(min(size, left))


class Broken(Exception):
    pass


def test_an_exception_of_the_file_object_reaches_the_caller():
    data = SAMPLE.read_bytes()
    with pytest.raises(Broken):
        tavp6.open(FailingFile(data, 5, Broken("at the start")))
    reader = tavp6.open(FailingFile(data, len(data) // 2, Broken("half way")))
    frames = []
    with pytest.raises(Broken, match="half way"):
        for frame in reader:
            frames.append(frame)
    assert 0 < len(frames) < 12
    # The reader ends there; what was decoded is kept.
    assert list(reader) == []
    assert all(frame.ok for frame in frames)
    with pytest.raises(KeyboardInterrupt):
        list(tavp6.open(FailingFile(data, len(data) // 3, KeyboardInterrupt())))


def test_a_file_object_that_returns_the_wrong_thing():
    class Text(io.StringIO):
        pass
    with pytest.raises(TypeError):
        tavp6.open(Text("FLV..."))


def test_use_after_close_raises(small_files):
    files, _ = small_files
    reader = tavp6.open(files["flv"])
    frame = next(reader)
    reader.close()
    reader.close()  # a second close does nothing
    for use in (lambda: next(reader), lambda: reader.seek(0), lambda: reader.count_frames(),
                lambda: reader.warnings, lambda: list(reader.audio_packets()),
                lambda: reader.write_audio("x.wav")):
        with pytest.raises(ValueError, match="closed"):
            use()
    assert reader.closed
    assert frame.ok and frame.to_rgb().shape == (32, 48, 3)
    decoder = tavp6.Decoder()
    decoder.close()
    with pytest.raises(ValueError, match="closed"):
        decoder.decode(b"\x00")
    encoder = tavp6.Encoder(16, 16, 25)
    encoder.close()
    with pytest.raises(ValueError, match="closed"):
        encoder.flush()


def test_decode_errors_as_statuses_or_exceptions():
    decoder = tavp6.Decoder()
    frame = decoder.decode(b"")
    assert frame.status == tavp6.Status.ERROR_HEADER and frame.status.description == "frame header rejected"
    with pytest.raises(tavp6.DecodeError) as raised:
        decoder.decode(b"\x00\x00\x00\x00", raise_on_error=True)
    assert raised.value.status < 0 and raised.value.message
    # SKIPPED is no error.
    decoder.reset()
    with pytest.raises(ValueError, match="extra"):
        decoder.decode(b"\x00", 256)
    with pytest.raises(ValueError, match="threads"):
        tavp6.Decoder(threads=65)
