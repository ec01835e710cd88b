// SPDX-License-Identifier: BSD-2-Clause
// Writes the seed corpus of the container fuzzer: every conformance stream
// as FLV (as it is), and its frames wrapped as AVI and IVF; a stream with
// alpha in each container; and an AVI whose frames sit in nested lists.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "container.h"
#include "file_bytes.h"
#include "support/containers.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads the FLV files of one directory and writes their frames out again through the test
// wrappers. A file that cannot be read or parsed is passed over, while a failed write clears ok,
// stops further writes and makes main return 1. The first usable stream also supplies four special
// seeds, so these depend on the directory's order.
constexpr size_t kMostFrames = 12; // keeps each seed small

// If the file cannot be opened, the write does nothing and the stream converts to false.
bool writeSeed(const std::filesystem::path &path, const Bytes &bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return bool(file);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s CONFORMANCE_DIR OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[2];
    size_t written = 0;
    bool ok = true;
    for (const auto &entry : std::filesystem::directory_iterator(argv[1])) {
        if (entry.path().extension() != ".flv")
            continue;
        Bytes file;
        std::string error;
        tavp6tool::VideoStream stream;
        if (!tavp6tool::readFileBytes(entry.path().string(), file, error) ||
            !tavp6tool::readFlv(file.data(), file.size(), stream, error))
            continue;
        tavp6::test::Frames frames;
        // The limit applies to the wrapped copies; the .flv seed below keeps the whole file.
        for (size_t i = 0; i < stream.frames.size() && i < kMostFrames; ++i)
            frames.emplace_back(stream.frames[i].data, stream.frames[i].data + stream.frames[i].size);
        const std::string name = entry.path().stem().string();
        // Once ok is false, && skips this and the later writes, so no more files are created.
        ok = ok && writeSeed(out / (name + ".flv"), file);
        ok = ok && writeSeed(out / (name + ".avi"), tavp6::test::wrapAvi(frames));
        ok = ok && writeSeed(out / (name + ".ivf"), tavp6::test::wrapIvf(frames));
        written += 3;
        // True for the first stream only: the count goes from 3 to 7, then to 10, and does not
        // return to 3.
        if (written == 3) {
            tavp6::test::FlvOptions alpha;
            alpha.alpha = true;
            // The colour frames serve as alpha frames too, so no separate alpha stream is needed.
            alpha.alphaFrames = frames;
            tavp6::test::RawVideoOptions vp6a;
            vp6a.fourcc = "VP6A";
            ok = ok && writeSeed(out / "alpha.flv", tavp6::test::wrapFlv(frames, alpha));
            ok = ok && writeSeed(out / "alpha.avi", tavp6::test::wrapAvi(frames, vp6a));
            ok = ok && writeSeed(out / "alpha.ivf", tavp6::test::wrapIvf(frames, vp6a));
            tavp6::test::RawVideoOptions nested;
            nested.recordDepth = 3;
            ok = ok && writeSeed(out / "nested.avi", tavp6::test::wrapAvi(frames, nested));
            written += 4;
        }
    }
    if (!ok) {
        std::fprintf(stderr, "cannot write into %s\n", argv[2]);
        return 1;
    }
    std::printf("%zu container seeds written into %s\n", written, argv[2]);
    // A directory without a usable stream is also a failure, so an empty corpus does not go
    // unnoticed.
    return written > 0 ? 0 : 1;
}
