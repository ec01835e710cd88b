// SPDX-License-Identifier: BSD-2-Clause
// libFuzzer target: the input is a y4m file.  Every frame the reader accepts
// goes through the writer, and what the writer made must read back to the
// same size, aspect and samples.
#include <stdio.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pictures/y4m_input.h"

namespace {

using namespace tavp6tool;

// Checks that the y4m reader and writer agree, working on one input held in memory. Each picture
// read is written to a growing memory stream and also kept in a vector; that stream's bytes are
// then opened as a new input and compared with the saved header and pictures. Input the reader
// refuses is a normal outcome, provided it comes with a message. A broken expectation ends in
// abort(), which libFuzzer reports as a crash.
void failWith(const char *what, const std::string &error) {
    std::fprintf(stderr, "y4m fuzzer: %s: %s\n", what, error.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0; // fmemopen refuses an empty buffer
    // fmemopen takes a non-const buffer and libFuzzer's data must not be modified, so the stream
    // gets its own copy.
    std::vector<uint8_t> bytes(data, data + size);
    FILE *file = fmemopen(bytes.data(), bytes.size(), "rb");
    if (file == nullptr)
        return 0;
    Y4mInput input;
    std::string error;
    if (!Y4mInput_openStream(input, file, "input", error)) {
        if (error.empty())
            failWith("refused without a message", error);
        std::fclose(file);
        return 0;
    }
    char *written = nullptr;
    size_t writtenSize = 0;
    FILE *copy = open_memstream(&written, &writtenSize);
    if (copy == nullptr || !writeY4mHeader(copy, input.format, error))
        failWith("cannot write the header", error);
    std::vector<Y4mPicture> pictures;
    Y4mPicture picture;
    Y4mRead read;
    while ((read = Y4mInput_read(input, picture, error)) == Y4mRead::Frame) {
        if (picture.samples.size() != y4mFrameBytes({input.format.width, input.format.height}))
            failWith("picture of the wrong size", std::to_string(picture.samples.size()));
        if (!writeY4mFrame(copy, picture.width, picture.height, picture.y(), picture.lumaStride(), picture.u(),
                           picture.v(), picture.chromaStride(), error))
            failWith("cannot write a frame", error);
        pictures.push_back(picture);
    }
    // A refused frame ends the loop but not the run: the frames accepted before it are still
    // compared below.
    if (read == Y4mRead::Error && error.empty())
        failWith("frame refused without a message", error);
    const Y4mFormat format = input.format;
    Y4mInput_close(input);
    std::fclose(file);
    // Closing the memory stream flushes it and settles written and writtenSize, so this must come
    // before they are used.
    std::fclose(copy);

    FILE *again = fmemopen(written, writtenSize, "rb");
    Y4mInput reread;
    if (again == nullptr || !Y4mInput_openStream(reread, again, "copy", error))
        failWith("the writer's header does not read back", error);
    if (reread.format.width != format.width || reread.format.height != format.height ||
        reread.format.aspectNumerator != format.aspectNumerator ||
        reread.format.aspectDenominator != format.aspectDenominator || reread.format.chroma != Y4mChroma::Yuv420)
        failWith("the header read back differs", "");
    for (const Y4mPicture &expected : pictures) {
        if (Y4mInput_read(reread, picture, error) != Y4mRead::Frame)
            failWith("a written frame does not read back", error);
        if (picture.samples != expected.samples)
            failWith("a frame read back differs", "");
    }
    // One read past the last kept picture must report the end; when no frame was accepted, this is
    // the only read of the copy.
    if (Y4mInput_read(reread, picture, error) != Y4mRead::End)
        failWith("the copy has more than its frames", error);
    Y4mInput_close(reread);
    std::fclose(again);
    std::free(written);
    return 0;
}
