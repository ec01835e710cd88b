// SPDX-License-Identifier: BSD-2-Clause
#include "container.h"

namespace tavp6tool {

namespace {

// Picks the reader of a file by asking each recogniser in table order; the first to accept the
// bytes decides, and its reader's failure is final, with no other format tried after it.
struct ContainerReader {
    bool (*recognise)(const uint8_t *file, size_t size);
    bool (*read)(const uint8_t *file, size_t size, VideoStream &stream, std::string &error);
};

constexpr ContainerReader kReaders[] = {
    {isFlv, readFlv},
    {isAvi, readAvi},
    {isIvf, readIvf},
};

} // namespace

bool readContainer(const uint8_t *file, size_t size, VideoStream &stream, std::string &error) {
    for (const ContainerReader &reader : kReaders) {
        if (reader.recognise(file, size))
            return reader.read(file, size, stream, error);
    }
    error = "not a known container (FLV, AVI or IVF)";
    return false;
}

} // namespace tavp6tool
