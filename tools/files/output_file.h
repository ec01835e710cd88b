// SPDX-License-Identifier: BSD-2-Clause
// An output opened where the user named it: a new or existing file (written
// through a symbolic link), a device, a fifo, or standard output.  Only a
// file the tool created itself is removed when the run fails or is
// interrupted; everything else keeps its inode, its links and its mode.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavp6tool {

// Which file an open descriptor is, to tell when two names are one file.
struct FileIdentity {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    bool regular = false;
    bool characterDevice = false;
};

FileIdentity identityOf(int fd);
// Two names of one file that writing could destroy or mix up (devices such
// as /dev/null are shared harmlessly).
bool sameFile(const FileIdentity &a, const FileIdentity &b);

struct OutputFile {
    std::string path; // as given; "-" for standard output
    int fd = -1;
    bool standardOutput = false;
    bool created = false;   // a new file: removed on failure or interruption
    std::string removePath; // the created file, through any link
    int interruptSlot = -1;
    FileIdentity identity;
};

// What a signal that ends the process does to a file the tool created: the
// tools remove it; a host with signal handlers of its own (the Python
// package) leaves the signals alone.
enum class OnInterrupt { RemoveFile, LeaveSignalsAlone };

// Opens without truncating: the caller first checks the identity.
bool OutputFile_open(OutputFile &file, const std::string &path, std::string &error,
                     OnInterrupt onInterrupt = OnInterrupt::RemoveFile);
// Empties an existing regular file that is about to be rewritten.
bool OutputFile_truncate(OutputFile &file, std::string &error);
bool OutputFile_write(OutputFile &file, const void *data, size_t size, std::string &error);
// Writes over bytes already written at `offset` of a regular file (a header
// filled in at the end), leaving the position where it is.
bool OutputFile_writeAt(OutputFile &file, uint64_t offset, const void *data, size_t size, std::string &error);
// Closes and keeps what was written.
bool OutputFile_close(OutputFile &file, std::string &error);
// Closes, and removes the file if the tool created it.
void OutputFile_abandon(OutputFile &file);

// The outputs of a run.  Unless the run commits them, they are abandoned
// (closed, and removed where the tool created them) when it ends, whichever
// way it returns; a file closed but not committed goes too.
class PendingOutputs {
public:
    PendingOutputs() = default;
    PendingOutputs(const PendingOutputs &) = delete;
    PendingOutputs &operator=(const PendingOutputs &) = delete;
    ~PendingOutputs();

    // `file` must outlive this (declare it first).
    void add(OutputFile &file);
    // What was written stays, whatever happens after.
    void commit();

private:
    std::vector<OutputFile *> files_;
    bool committed_ = false;
};

// Why nothing can be created at `path` when the folder it names is not
// there ("the folder 'thumbs' does not exist ..."), or empty when it is.
std::string missingFolder(const std::string &path);

// How messages name an output.
std::string displayName(const std::string &path);

} // namespace tavp6tool
