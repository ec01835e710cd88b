// SPDX-License-Identifier: BSD-2-Clause
#include "run_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

// Starts a program with its standard streams redirected, waits for it and returns what it printed.
// startProgram opens the capture files and the optional input pipe and hands them to spawnTool;
// finishTool closes the input, waits, reads the files and removes them. runToolOnTerminal instead
// gives the child a pseudo-terminal as standard error and reads it while the child runs. Capture
// file names depend on this process's id and the stream alone, so a started process must be
// finished before the next one starts.
extern char **environ;

namespace tavp6::tooltest {
namespace {

// A file that cannot be opened reads as an empty string.
std::string readWhole(const std::filesystem::path &path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The process id keeps test programs that run at the same time apart.
std::filesystem::path captureFile(const char *which) {
    return std::filesystem::temp_directory_path() /
           ("tavp6dec_capture_" + std::to_string(getpid()) + "_" + which);
}

// Spawns the tool (after the words of `prefix`, such as a command that
// changes the user) with standard output into `outPath`, standard error into
// `errFd` and standard input from `inFd` (or /dev/null when it is -1);
// returns the child's pid, or -1.
pid_t spawnTool(const std::string &program, const std::vector<std::string> &arguments,
                const std::filesystem::path &outPath, int errFd, const std::vector<std::string> &prefix = {},
                int inFd = -1) {
    // The first word is what gets executed: with a prefix, the program becomes one of the
    // arguments of the prefix command.
    std::vector<std::string> words = prefix;
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    // The pointers refer to the strings in words, which must not change from here until the spawn.
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The copy made by dup2 does not inherit close-on-exec, so the child keeps its standard
    // streams while the O_CLOEXEC originals are closed.
    posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    if (inFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, inFd, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    // posix_spawnp returns an error number and may leave pid unspecified, so a failure sets it
    // back to -1.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Exit code 2 gives 2; a child ended by a signal gives -1.
int exitStatusOf(int waitStatus) {
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
}

} // namespace

ToolResult runTool(const std::vector<std::string> &arguments) {
    return runToolAs({}, arguments);
}

ToolResult runToolAs(const std::vector<std::string> &prefix, const std::vector<std::string> &arguments) {
    ToolProcess process = startTool(prefix, arguments, false);
    return finishTool(process);
}

ToolProcess startTool(const std::vector<std::string> &prefix, const std::vector<std::string> &arguments,
                      bool feedInput) {
    return startProgram(TAVP6DEC_PATH, prefix, arguments, feedInput);
}

ToolResult runProgram(const std::string &program, const std::vector<std::string> &arguments) {
    ToolProcess process = startProgram(program, {}, arguments, false);
    return finishTool(process);
}

ToolProcess startProgram(const std::string &program, const std::vector<std::string> &prefix,
                         const std::vector<std::string> &arguments, bool feedInput) {
    ToolProcess process;
    process.outPath = captureFile("out");
    process.errPath = captureFile("err");
    const int errFd = open(process.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int input[2] = {-1, -1};
    // After a failure here pid stays -1, and finishTool then skips the wait and reports exit
    // status -1.
    if (errFd < 0 || (feedInput && pipe2(input, O_CLOEXEC) != 0))
        return process;
    // Without feedInput, input[0] is still -1, which selects /dev/null.
    process.pid = spawnTool(program, arguments, process.outPath, errFd, prefix, input[0]);
    close(errFd);
    if (feedInput) {
        // The child is then the sole reader of the pipe, so writing after it has gone fails
        // instead of filling the pipe.
        close(input[0]);
        process.inputFd = input[1];
    }
    return process;
}

ToolResult finishTool(ToolProcess &process) {
    ToolResult result;
    // This comes before the wait: a child that reads to the end of its input would otherwise never
    // finish.
    if (process.inputFd >= 0)
        close(process.inputFd);
    process.inputFd = -1;
    int waitStatus = 0;
    // The check on pid matters because waitpid with -1 would wait for any child.
    if (process.pid > 0 && waitpid(process.pid, &waitStatus, 0) == process.pid) {
        result.exitStatus = exitStatusOf(waitStatus);
        result.signal = WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : 0;
    }
    result.out = readWhole(process.outPath);
    result.err = readWhole(process.errPath);
    std::filesystem::remove(process.outPath);
    std::filesystem::remove(process.errPath);
    return result;
}

ToolResult runToolOnTerminal(const std::vector<std::string> &arguments, const std::string &program) {
    ToolResult result;
    int master = -1, terminal = -1;
    if (openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0)
        return result;
    const auto outPath = captureFile("out");
    const pid_t pid = spawnTool(program, arguments, outPath, terminal);
    // With this copy closed, the child's exit closes the terminal's last end here, and reading the
    // master then fails instead of waiting for more.
    close(terminal);
    // Read the terminal while the tool runs, so that it never blocks on it.
    int waitStatus = 0;
    bool exited = pid <= 0;
    while (true) {
        pollfd ready = {master, POLLIN, 0};
        // The 50 ms timeout lets the loop notice an exit even when nothing is printed.
        if (poll(&ready, 1, 50) > 0) {
            char chunk[4096];
            const ssize_t got = read(master, chunk, sizeof chunk);
            if (got > 0) {
                result.err.append(chunk, size_t(got));
                continue;
            }
        }
        // Tested before waitpid, so after the exit is seen one more round collects output still
        // held by the terminal.
        if (exited)
            break;
        if (waitpid(pid, &waitStatus, WNOHANG) == pid) {
            result.exitStatus = exitStatusOf(waitStatus);
            exited = true;
        }
    }
    close(master);
    result.out = readWhole(outPath);
    std::filesystem::remove(outPath);
    return result;
}

} // namespace tavp6::tooltest
