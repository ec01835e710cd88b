# SPDX-License-Identifier: BSD-2-Clause
"""The exceptions of tavp6 (the native module raises them by these names)."""


class Error(Exception):
    """The base of the errors tavp6 raises itself."""


class ContainerError(Error, ValueError):
    """A file is not a VP6 file tavp6 can read (FLV, AVI or IVF), or the rest
    of it cannot be read (its frames up to that point were given)."""


class DecodeError(Error):
    """A frame did not decode (``Decoder.decode(..., raise_on_error=True)``).

    ``status`` is the library's status (a :class:`tavp6.Status`), ``message``
    what it means.
    """

    def __init__(self, status, message):
        super().__init__(f"{message} (status {int(status)})")
        self.status = status
        self.message = message
