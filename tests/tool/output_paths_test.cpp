// SPDX-License-Identifier: BSD-2-Clause
// Where tavp6dec writes: every kind of output path, as root and as an
// unprivileged user, and what is left after a failed or interrupted run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "run_tool.h"
#include "tool_fixture.h"

namespace tavp6::tooltest {
namespace {

namespace fs = std::filesystem;

// What lstat reports for a path at one moment. The tests take one before a run and one after it,
// and compare them to tell a file written in place from one that was replaced. A path that does
// not exist keeps these defaults, with exists false.
struct FileState {
    bool exists = false;
    mode_t type = 0;
    mode_t mode = 0;
    ino_t inode = 0;
};

FileState stateOf(const std::string &path) {
    struct stat status;
    FileState state;
    // lstat does not follow links, so for a link this gives the link's own inode and type. Had the
    // tool swapped the link for a regular file, stat could hide it; here it shows.
    if (lstat(path.c_str(), &status) != 0)
        return state;
    // st_mode holds both the kind of file and its permissions. They are split so that a failed
    // check says which changed; 07777 keeps the set-id and sticky bits along with the rwx bits.
    return {true, mode_t(status.st_mode & S_IFMT), mode_t(status.st_mode & 07777), status.st_ino};
}

// The commands that run the tool as the current user and, when that is
// root, also as `nobody`.
std::vector<std::vector<std::string>> users() {
    // The empty prefix stands for the current user; the tests use prefix.empty() to tell the two
    // kinds of run apart.
    std::vector<std::vector<std::string>> prefixes = {{}};
    // Changing the user takes root and the setpriv program; without either, the tests still run
    // once as the current user. --clear-groups drops root's supplementary groups, which could
    // otherwise open files that mode bits close to others.
    if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0)
        prefixes.push_back({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    return prefixes;
}

// Gives a test a directory open to other users, one input stream, and the y4m that the tool writes
// for it to standard output. The path tests compare files with that reference, so they check where
// the bytes go, not whether the decoding is right.
class OutputPaths : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        fs::permissions(directory_, fs::perms::all); // the unprivileged user creates files here
        input_ = writeFile("in.flv", readBytes(conformanceStream("i9102")));
        chmod(input_.c_str(), 0666); // so that only the tool refuses to write over it
        const ToolResult reference = runTool({input_, "-o", "-"});
        ASSERT_EQ(reference.exitStatus, 0) << reference.err;
        expected_ = reference.out;
    }

    // Takes a name inside the test directory, and returns a string so that it compares directly
    // with expected_ and with captured output.
    std::string contentOf(const std::string &name) const {
        const Bytes bytes = readBytes(path(name));
        return std::string(bytes.begin(), bytes.end());
    }

    std::string input_;
    std::string expected_; // the y4m of the input
};

// Each row starts in a recreated directory, prepares its path, records the state, runs the tool
// and compares the state again. The fifo comes after the table because it needs a reader running
// at the same time as the tool.
TEST_F(OutputPaths, EveryKindOfPathIsWrittenInPlace) {
    for (const auto &prefix : users()) {
        // Permission bits do not stop root, so the read-only row expects success when this is true
        // and "Permission denied" otherwise. A run through the prefix is never root, even though
        // the test process is.
        const bool root = prefix.empty() && geteuid() == 0;
        const std::string who = prefix.empty() ? "as the current user" : "as nobody";
        // The path strings are built once for each user, before the loop removes and recreates the
        // directory, so they rely on SetUp giving the same directory_ again. The prepare functions
        // run later and read expected_ and input_ at that time.
        const struct {
            const char *name;
            std::function<void()> prepare;
            std::string output;   // the -o argument
            std::string written;  // the file that receives the frames ("" for none)
            bool succeeds;
            std::string message;  // part of the error
        } cases[] = {
            {"new file", [] {}, path("new.y4m"), "new.y4m", true, ""},
            {"existing longer file keeps its mode and inode",
             [&] {
                 // Twice as long as the new output, so a tool that wrote over the start without
                 // truncating would leave a tail of x bytes and fail the content check.
                 writeFile("old.y4m", Bytes(expected_.size() * 2, 'x'));
                 // chmod is not subject to the umask, unlike the mode at creation, so the other
                 // user can write the file whatever the umask is.
                 chmod(path("old.y4m").c_str(), 0666);
             },
             path("old.y4m"), "old.y4m", true, ""},
            {"link to a file",
             [&] {
                 writeFile("target.y4m", Bytes{'x'});
                 chmod(path("target.y4m").c_str(), 0666);
                 // The link's target is relative and resolves against the directory of the link,
                 // not against the working directory of the tool.
                 fs::create_symlink("target.y4m", path("link.y4m"));
             },
             path("link.y4m"), "target.y4m", true, ""},
            {"hard link of another file",
             [&] {
                 writeFile("other.y4m", Bytes{'x'});
                 chmod(path("other.y4m").c_str(), 0666);
                 // Two names for one inode: the output is given under one and read back under the
                 // other. Writing a new file and renaming it over linked.y4m would leave other.y4m
                 // with its old byte.
                 fs::create_hard_link(path("other.y4m"), path("linked.y4m"));
             },
             path("linked.y4m"), "other.y4m", true, ""},
            {"link to no file yet", [&] { fs::create_symlink("later.y4m", path("dangling.y4m")); },
             path("dangling.y4m"), "later.y4m", true, ""},
            {"read-only file",
             [&] {
                 writeFile("readonly.y4m", Bytes{'x'});
                 // No write bit for anyone: the owner is refused as well, unless it is root.
                 chmod(path("readonly.y4m").c_str(), 0444);
             },
             path("readonly.y4m"), root ? "readonly.y4m" : "", root, root ? "" : "Permission denied"},
            {"writable file in a directory the user cannot write",
             [&] {
                 fs::create_directory(path("closed"));
                 writeFile("closed/open.y4m", Bytes{'x'});
                 chmod(path("closed/open.y4m").c_str(), 0666);
                 // With 0755 the other user can enter the directory but not create, rename or
                 // remove anything in it. The output can then arrive only by opening the existing
                 // file, not through a temporary file beside it.
                 chmod(path("closed").c_str(), 0755);
             },
             path("closed/open.y4m"), "closed/open.y4m", true, ""},
            {"directory", [&] { fs::create_directory(path("dir.y4m")); }, path("dir.y4m"), "", false,
             "Is a directory"},
            {"missing directory", [] {}, path("missing/out.y4m"), "", false,
             "the folder '" + path("missing") + "' does not exist"},
            {"/dev/null", [] {}, "/dev/null", "", true, ""},
            {"/dev/full", [] {}, "/dev/full", "", false, "No space left on device"},
            {"/dev/stdout", [] {}, "/dev/stdout", "", true, ""},
            {"hard link of the input", [&] { fs::create_hard_link(input_, path("same.y4m")); }, path("same.y4m"),
             "", false, "it is the input file"},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + who);
            // Removes what the row before left, so filesLeft and the inode checks see this row's
            // files alone. SetUp then writes the input and makes the reference again.
            fs::remove_all(directory_);
            SetUp();
            c.prepare();
            // These snapshots belong between prepare and the run: earlier they would miss the
            // prepared files, later they would already show the tool's changes.
            const std::vector<std::string> before = filesLeft();
            // For a link, c.output is the link and c.written its target, so both are tracked:
            // named must stay a link, kept must stay the same file. With "link to no file yet",
            // named exists and kept does not, and the kept checks are skipped.
            const std::string keptPath = c.written.empty() ? c.output : path(c.written);
            const FileState kept = stateOf(keptPath);
            const FileState named = stateOf(c.output);
            const std::string oldContent = c.written.empty() || !kept.exists ? "" : contentOf(c.written);

            const ToolResult result = runToolAs(prefix, {input_, "-o", c.output});
            EXPECT_EQ(result.exitStatus, c.succeeds ? 0 : 1) << result.err;
            // Rows that succeed have an empty message, which find locates at position 0, so the
            // check holds for them.
            EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
            if (!c.written.empty()) {
                EXPECT_TRUE(contentOf(c.written) == (c.succeeds ? expected_ : oldContent));
            }
            // Standard output carries the frames for /dev/stdout and must be empty for the other
            // outputs.
            EXPECT_TRUE(result.out == (c.output == "/dev/stdout" ? expected_ : ""));
            // Nothing named is replaced: same inode, type and mode as before.
            const FileState after = stateOf(c.output);
            if (named.exists) {
                EXPECT_EQ(after.inode, named.inode);
                EXPECT_EQ(after.type, named.type);
                EXPECT_EQ(after.mode, named.mode);
            }
            if (kept.exists) {
                const FileState target = stateOf(keptPath);
                EXPECT_EQ(target.inode, kept.inode);
                EXPECT_EQ(target.mode, kept.mode);
            }
            // Reached by the missing directory: the other failing rows name something that was
            // there before.
            if (!c.succeeds && !named.exists) {
                EXPECT_EQ(filesLeft(), before) << "a failed run leaves no file of its own";
            }
        }
        fs::remove_all(directory_);
        SetUp();
        // A fifo is written into while a reader drains it.
        ASSERT_EQ(mkfifo(path("pipe.y4m").c_str(), 0666), 0);
        // mkfifo's mode is cut by the umask, so the permissions are set again for the other user.
        chmod(path("pipe.y4m").c_str(), 0666);
        std::string drained;
        // Opening a fifo for reading blocks until a writer opens it, and the other way round, so
        // reader and tool must run at the same time. The read loop ends when the last writer
        // closes and read returns 0.
        std::thread reader([&] {
            const int fd = open(path("pipe.y4m").c_str(), O_RDONLY);
            char chunk[4096];
            ssize_t got;
            while (fd >= 0 && (got = read(fd, chunk, sizeof chunk)) > 0)
                drained.append(chunk, size_t(got));
            if (fd >= 0)
                close(fd);
        });
        const ToolResult result = runToolAs(prefix, {input_, "-o", path("pipe.y4m")});
        // Should the tool not have opened the fifo, the reader still waits.
        const int release = open(path("pipe.y4m").c_str(), O_WRONLY | O_NONBLOCK);
        // A non-blocking open for writing fails when nobody has the fifo open or waits to read it,
        // which is the normal case here. If the reader still waits, the open succeeds, and closing
        // it gives the reader an end of file, so join returns.
        if (release >= 0)
            close(release);
        reader.join();
        EXPECT_EQ(result.exitStatus, 0) << who << ": " << result.err;
        EXPECT_TRUE(drained == expected_) << who;
        // Still a fifo: the tool wrote into it and did not put a regular file in its place.
        EXPECT_EQ(stateOf(path("pipe.y4m")).type, mode_t(S_IFIFO)) << who;
    }
}

TEST_F(OutputPaths, AFailedRunRemovesOnlyTheFileItCreated) {
    // The alpha check comes after the outputs are known, the decoding error
    // after frames were written: --strict stops at frame 0 of d0000.
    const std::string damaged = conformanceStream("d0000");
    writeFile("existing.y4m", Bytes{'x'});
    // The same failing run on a name that does not exist yet and on one that does: the first must
    // be gone afterwards, the second must still be there, whatever its content.
    for (const char *name : {"fresh.y4m", "existing.y4m"}) {
        const ToolResult result = runTool({damaged, "--strict", "-o", path(name)});
        EXPECT_EQ(result.exitStatus, 1) << name;
    }
    EXPECT_FALSE(fs::exists(path("fresh.y4m")));
    EXPECT_TRUE(fs::exists(path("existing.y4m")));
    // -o and --alpha naming one file: refused before anything is written.
    writeFile("alpha.flv", test::wrapFlv(conformanceFrames("i9102"),
                                         flvOptions(0, conformanceFrames("i9102"))));
    const ToolResult same = runTool({path("alpha.flv"), "-o", path("both.y4m"), "--alpha", path("both.y4m")});
    EXPECT_EQ(same.exitStatus, 1);
    EXPECT_NE(same.err.find("-o and --alpha name the same file"), std::string::npos) << same.err;
    EXPECT_FALSE(fs::exists(path("both.y4m")));
    // Patterns with %n are refused as well, before frame numbers turn them into file names.
    const ToolResult samePattern =
        runTool({path("alpha.flv"), "-o", path("f%n.y4m"), "--alpha", path("f%n.y4m")});
    EXPECT_EQ(samePattern.exitStatus, 1);
    EXPECT_NE(samePattern.err.find("-o and --alpha name the same files"), std::string::npos) << samePattern.err;
    EXPECT_FALSE(fs::exists(path("f0.y4m")));
}

TEST_F(OutputPaths, AnInterruptedRunRemovesItsNewFileAndLeavesWholeLines) {
    const Bytes stream = readBytes(input_);
    writeFile("existing.y4m", Bytes{'x'});
    const struct {
        std::vector<std::string> arguments;
        std::string watched; // grows once frames are written
        bool removed;
    } cases[] = {
        {{"-", "-o", path("fresh.y4m")}, path("fresh.y4m"), true},
        {{"-", "-o", path("existing.y4m")}, path("existing.y4m"), false},
        {{"-", "--framemd5"}, "", false},
    };
    for (const auto &c : cases) {
        // The input pipe stays open after half the stream, so the tool cannot reach the end of its
        // input by itself and the signal finds it in the middle of a run.
        ToolProcess process = startTool({}, c.arguments, true);
        ASSERT_GT(process.pid, 0);
        // Half the stream, then wait for output before the interruption.
        ASSERT_EQ(write(process.inputFd, stream.data(), stream.size() / 2), ssize_t(stream.size() / 2));
        const std::string watched = c.watched.empty() ? process.outPath.string() : c.watched;
        // Waits at most 2000 times 5 ms, about 10 seconds. Existence alone would prove nothing for
        // existing.y4m, which starts with one byte; a size of 8 or more shows that the tool has
        // written.
        for (int i = 0; i < 2000 && (!fs::exists(watched) || fs::file_size(watched) < 8); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        kill(process.pid, SIGINT);
        const ToolResult result = finishTool(process);
        // The run must be reported as ended by SIGINT, not as an ordinary exit, even though the
        // tool removes its file first.
        EXPECT_EQ(result.signal, SIGINT) << c.arguments[2];
        if (!c.watched.empty()) {
            EXPECT_EQ(fs::exists(c.watched), !c.removed) << c.arguments[2];
        } else {
            // No file is watched here, so the digests on standard output are checked: some were
            // written, and the last line is complete.
            EXPECT_TRUE(!result.out.empty() && result.out.back() == '\n') << result.out;
        }
    }
}

TEST_F(OutputPaths, ASignalTheCallerIgnoresLeavesTheRunAndItsFile) {
    const Bytes stream = readBytes(input_);
    // nohup starts the tool with hangups ignored.
    ToolProcess process = startTool({"nohup"}, {"-", "-o", path("kept.y4m")}, true);
    ASSERT_GT(process.pid, 0);
    const size_t half = stream.size() / 2;
    ASSERT_EQ(write(process.inputFd, stream.data(), half), ssize_t(half));
    // Output in the file shows that nohup has already given way to the tool and that decoding has
    // begun, so the hangup below reaches the tool itself.
    for (int i = 0; i < 2000 && (!fs::exists(path("kept.y4m")) || fs::file_size(path("kept.y4m")) < 8); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(process.pid, SIGHUP);
    // The rest is sent after the signal, so a tool that stopped at the hangup could not finish the
    // job. Using size minus half keeps an odd length whole: 1001 bytes go as 500 and 501.
    ASSERT_EQ(write(process.inputFd, stream.data() + half, stream.size() - half), ssize_t(stream.size() - half));
    const ToolResult result = finishTool(process);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(fs::exists(path("kept.y4m")));
}

} // namespace
} // namespace tavp6::tooltest
