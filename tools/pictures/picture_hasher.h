// SPDX-License-Identifier: BSD-2-Clause
// MD5 of decoded pictures on a thread of its own, so that the decoder goes on
// with the next frame while the last one is hashed: MD5 is serial and, on
// natural clips, slower than decoding.  A picture's displayed rows are copied
// when it is given (the decoder reuses its buffers for the next frame), then
// hashed in the order given, into the digest of the whole stream, into a
// digest of its own, or both.  Where no thread can be started, pictures are
// hashed in the call that gives them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pictures/md5.h"
#include "tavp6/tavp6.h"

namespace tavp6tool {

class PictureHasher {
public:
    PictureHasher();
    ~PictureHasher(); // stops the thread, dropping what is still queued
    PictureHasher(const PictureHasher &) = delete;
    PictureHasher &operator=(const PictureHasher &) = delete;

    // Queues the displayed picture (its luma alone for planeCount 1), waiting
    // while the queue is full.  With ownDigest its digest comes back from
    // takeDigests, in the order the pictures were given.
    void add(const PictureInfo &info, bool storedBottomUp, int planeCount, bool intoStream, bool ownDigest);
    // Moves the next `count` own digests into digests[0..count) when that many
    // are done; with wait, waits for them (they must have been queued).
    bool takeDigests(std::string *digests, int count, bool wait);
    // Waits for every queued picture; the digest of the stream's pictures.
    std::string streamDigest();

private:
    struct Job {
        std::vector<uint8_t> bytes;
        bool intoStream = false;
        bool ownDigest = false;
    };
    static constexpr size_t kDepth = 3; // pictures copied and not yet hashed

    void hash(const Job &job);
    void work();

    Md5 stream_{};
    Job jobs_[kDepth];
    uint64_t added_ = 0;  // jobs given
    uint64_t hashed_ = 0; // jobs hashed; their slots are free again
    std::deque<std::string> digests_;
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable jobAdded_;
    std::condition_variable jobHashed_;
    std::thread thread_;
};

} // namespace tavp6tool
