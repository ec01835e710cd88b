// SPDX-License-Identifier: BSD-2-Clause
#include "pictures/picture_hasher.h"

#include <system_error>

#include "pictures/displayed_picture.h"

namespace tavp6tool {

// Hashes pictures on a worker thread while the caller goes on decoding. add() copies a picture
// into a ring of kDepth slots, the worker hashes the slots in order, and takeDigests() and
// streamDigest() collect the results. added_ and hashed_ count jobs; their difference is the
// number waiting, and the mutex guards both along with the digest queue. If no thread can be
// started, add() does the hashing itself.
PictureHasher::PictureHasher() {
    Md5_init(stream_);
    try {
        thread_ = std::thread([this] { work(); });
    } catch (const std::system_error &) {
        // No thread: add() hashes in place.
    }
}

// A job being hashed is completed, but jobs still queued are dropped, so results have to be
// collected before destruction.
PictureHasher::~PictureHasher() {
    if (!thread_.joinable())
        return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    jobAdded_.notify_one();
    thread_.join();
}

// Must be called without mutex_ held, as it locks it to queue the digest. With both flags set the
// bytes are hashed twice, once for each digest.
void PictureHasher::hash(const Job &job) {
    if (job.intoStream)
        Md5_update(stream_, job.bytes.data(), job.bytes.size());
    if (job.ownDigest) {
        Md5 own;
        Md5_init(own);
        Md5_update(own, job.bytes.data(), job.bytes.size());
        std::string digest = Md5_finalHex(own);
        const std::lock_guard<std::mutex> lock(mutex_);
        digests_.push_back(std::move(digest));
    }
}

void PictureHasher::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        jobAdded_.wait(lock, [this] { return stopping_ || hashed_ < added_; });
        if (stopping_)
            return;
        // The slot is the worker's until hashed_ moves past it; the stream
        // digest is touched by the worker alone while it runs.
        const Job &job = jobs_[hashed_ % kDepth];
        // Hashing runs unlocked so that add() can fill other slots meanwhile.
        lock.unlock();
        hash(job);
        lock.lock();
        // Advances after the digest is queued, so hashed_ == added_ means that all results are
        // there. Moving it earlier would let add() overwrite the slot during hashing.
        ++hashed_;
        jobHashed_.notify_all();
    }
}

void PictureHasher::add(const PictureInfo &info, bool storedBottomUp, int planeCount, bool intoStream,
                        bool ownDigest) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A full ring blocks the caller here, which bounds the memory used for copies.
    jobHashed_.wait(lock, [this] { return added_ - hashed_ < kDepth; });
    Job &job = jobs_[added_ % kDepth];
    // The slot can be filled unlocked because the worker does not look at it until added_ moves.
    // This relies on one adding thread: two would pick the same slot.
    lock.unlock();
    job.bytes.clear();
    appendDisplayedPicture(info, storedBottomUp, RowOrder::TopDown, job.bytes, planeCount);
    job.intoStream = intoStream;
    job.ownDigest = ownDigest;
    if (!thread_.joinable()) {
        // Neither counter moves here, so the next call reuses the same slot.
        hash(job);
        return;
    }
    lock.lock();
    ++added_;
    lock.unlock();
    jobAdded_.notify_one();
}

// Takes count digests, oldest first, or none: with one queued and two wanted it returns false and
// leaves that one.
bool PictureHasher::takeDigests(std::string *digests, int count, bool wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    const size_t wanted = size_t(count);
    // The second condition ends the wait when no job is left that could bring more digests.
    if (wait)
        jobHashed_.wait(lock, [this, wanted] { return digests_.size() >= wanted || hashed_ == added_; });
    if (digests_.size() < wanted)
        return false;
    for (size_t index = 0; index < wanted; ++index) {
        digests[index] = std::move(digests_.front());
        digests_.pop_front();
    }
    return true;
}

std::string PictureHasher::streamDigest() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        jobHashed_.wait(lock, [this] { return hashed_ == added_; });
    }
    // Finishing pads and alters the state, so it works on a copy and the stream can take more
    // pictures afterwards. Reading stream_ unlocked relies on no add() running at the same time.
    Md5 finished = stream_;
    return Md5_finalHex(finished);
}

} // namespace tavp6tool
