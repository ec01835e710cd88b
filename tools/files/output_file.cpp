// SPDX-License-Identifier: BSD-2-Clause
#include "files/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "files/interrupt_cleanup.h"

namespace tavp6tool {

// Opens outputs, writes them and settles which are removed. Opening records whether the path was
// newly created; truncating, closing and abandoning go by that flag, and the interrupt slot
// extends it to signals. The order is open, compare identities, truncate, write, then close or
// abandon, with PendingOutputs abandoning its files unless they were committed. A descriptor that
// cannot be queried gets an identity that matches nothing.
FileIdentity identityOf(int fd) {
    FileIdentity identity;
    struct stat status;
    if (fd < 0 || fstat(fd, &status) != 0)
        return identity;
    identity.known = true;
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    identity.regular = S_ISREG(status.st_mode);
    identity.characterDevice = S_ISCHR(status.st_mode);
    return identity;
}

// Inode numbers are unique only within one device, so both must agree.
bool sameFile(const FileIdentity &a, const FileIdentity &b) {
    return a.known && b.known && a.device == b.device && a.inode == b.inode && !a.characterDevice;
}

std::string missingFolder(const std::string &path) {
    const size_t slash = path.rfind('/');
    // Without a slash the parent is the current folder, and with the only slash at 0 it is the
    // root, so there is no folder to report.
    if (slash == std::string::npos || slash == 0)
        return "";
    const std::string folder = path.substr(0, slash);
    struct stat status;
    if (stat(folder.c_str(), &status) == 0)
        return "";
    return "the folder '" + folder + "' does not exist (the tools write into folders, they do not make them: "
           "mkdir -p '" + folder + "')";
}

std::string displayName(const std::string &path) {
    return path == "-" ? "standard output" : path;
}

bool OutputFile_open(OutputFile &file, const std::string &path, std::string &error, OnInterrupt onInterrupt) {
    file = OutputFile{};
    file.path = path;
    if (path == "-" || path == "/dev/stdout") {
        file.fd = STDOUT_FILENO;
        file.standardOutput = true;
        file.identity = identityOf(file.fd);
        return true;
    }
    constexpr int kFlags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
    // A new file is the tool's own; O_EXCL never follows a link.
    file.fd = open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
    if (file.fd >= 0) {
        file.created = true;
        file.removePath = path;
    } else if (errno == EEXIST) {
        // What exists is written into: a file, a device, a fifo, or what a
        // link points to; the system checks the permissions.
        file.fd = open(path.c_str(), kFlags);
        if (file.fd < 0 && errno == ENOENT) {
            // A link to a file that does not exist yet.
            file.fd = open(path.c_str(), kFlags | O_CREAT, 0666);
            char resolved[PATH_MAX];
            // realpath needs an existing target, so it runs after the open. If it fails, created
            // stays false and the file is never removed.
            if (file.fd >= 0 && realpath(path.c_str(), resolved) != nullptr) {
                file.created = true;
                file.removePath = resolved;
            }
        }
    }
    if (file.fd < 0) {
        // Saved first because the stat in missingFolder can overwrite errno.
        const int reason = errno;
        error = reason == ENOENT ? missingFolder(path) : "";
        if (error.empty())
            error = std::strerror(reason);
        return false;
    }
    if (file.created && onInterrupt == OnInterrupt::RemoveFile)
        file.interruptSlot = removeOnInterrupt(file.removePath.c_str());
    file.identity = identityOf(file.fd);
    return true;
}

bool OutputFile_truncate(OutputFile &file, std::string &error) {
    // A file just created is already empty, and only regular files have contents to cut.
    if (file.created || file.standardOutput || !file.identity.regular)
        return true;
    if (ftruncate(file.fd, 0) == 0)
        return true;
    error = std::strerror(errno);
    return false;
}

namespace {

// Writes all of `size` bytes, at the file's position or, from 0 on, at
// `offset`.
bool writeAll(int fd, const void *data, size_t size, int64_t offset, std::string &error) {
    const uint8_t *next = static_cast<const uint8_t *>(data);
    while (size > 0) {
        const ssize_t written = offset < 0 ? write(fd, next, size) : pwrite(fd, next, size, off_t(offset));
        // An interrupted call that returns -1 wrote nothing, so the same bytes are tried again.
        if (written < 0 && errno == EINTR)
            continue;
        // A result of 0 counts as EIO, since retrying it could loop forever.
        if (written <= 0) {
            error = std::strerror(written < 0 ? errno : EIO);
            return false;
        }
        // A call may write only part: if 10 of 16 bytes go to offset 100, the next call writes 6
        // at 110.
        next += written;
        size -= size_t(written);
        if (offset >= 0)
            offset += written;
    }
    return true;
}

} // namespace

bool OutputFile_write(OutputFile &file, const void *data, size_t size, std::string &error) {
    // The -1 selects plain write, which moves the file's position; pwrite does not.
    return writeAll(file.fd, data, size, -1, error);
}

bool OutputFile_writeAt(OutputFile &file, uint64_t offset, const void *data, size_t size, std::string &error) {
    return writeAll(file.fd, data, size, int64_t(offset), error);
}

bool OutputFile_close(OutputFile &file, std::string &error) {
    bool ok = true;
    if (file.fd >= 0 && !file.standardOutput && close(file.fd) != 0) {
        error = std::strerror(errno);
        ok = false;
    }
    file.fd = -1;
    // The slot is held until close has returned, so an interrupt during it still removes the file.
    forgetOnInterrupt(file.interruptSlot);
    file.interruptSlot = -1;
    // After a successful close, created and removePath stay set, which lets a later abandon remove
    // the closed file.
    if (!ok && file.created)
        unlink(file.removePath.c_str());
    return ok;
}

void OutputFile_abandon(OutputFile &file) {
    if (file.fd >= 0 && !file.standardOutput)
        close(file.fd);
    file.fd = -1;
    if (file.created)
        unlink(file.removePath.c_str());
    // Cleared so that abandoning twice does not unlink a path that may since have been reused.
    file.created = false;
    forgetOnInterrupt(file.interruptSlot);
    file.interruptSlot = -1;
}

PendingOutputs::~PendingOutputs() {
    if (committed_)
        return;
    // Files closed earlier have fd -1, so they are only unlinked here, not closed again.
    for (OutputFile *file : files_)
        OutputFile_abandon(*file);
}

void PendingOutputs::add(OutputFile &file) {
    files_.push_back(&file);
}

void PendingOutputs::commit() {
    committed_ = true;
}

} // namespace tavp6tool
