// SPDX-License-Identifier: BSD-2-Clause
// tavp6dec's command line: the conventions users bring from other tools,
// the errors of a wrong command line, and the exit status of every outcome.
#include <gtest/gtest.h>

#include <algorithm>

#include "run_tool.h"
#include "tool_fixture.h"

namespace tavp6::tooltest {
namespace {

// Runs the decoder tool with chosen arguments and holds it to its exit status, standard output and
// standard error. Status 2 stands for a refused command line, 1 for an accepted one whose run
// fails or yields nothing, and 0 for success. Inputs are named conformance streams or small FLV
// files written on the spot; expected values come from expectedLines, from a first run or from
// literals. Two tests also list the files left behind, so that a failed run is seen to leave no
// output file.
class CommandLine : public ToolTest {};

std::string firstLine(const std::string &text) {
    return text.substr(0, text.find('\n'));
}

// The reference MD5 comes from the tool itself, so the table shows that the options leave the
// decoded result alone, not that the result is right.
TEST_F(CommandLine, ConventionsAndErrorsGiveTheStatedOutcome) {
    const std::string input = conformanceStream("i9102");
    const std::string md5 = firstLine(runTool({input, "--md5"}).out);
    // The variants below edit this text in place, so the test cannot go on without a full digest.
    ASSERT_EQ(md5.size(), 32u);
    std::string wrongMd5 = md5;
    // Any first digit but 0 becomes 0, and 0 becomes 1. The result always differs yet is still
    // well formed, so --verify gets as far as comparing and exits with 1, not 2.
    wrongMd5[0] = wrongMd5[0] == '0' ? '1' : '0';
    std::string upperMd5 = md5;
    std::transform(upperMd5.begin(), upperMd5.end(), upperMd5.begin(), ::toupper);
    const std::string out = path("out.y4m");
    const struct {
        // The words as a shell would pass them. The rows cover joined short options (-qi with its
        // value in the next word, -qo with it attached) and both --name=value and --name value.
        std::vector<std::string> arguments;
        // The --size-limit rows show where 1 begins: the frames are 80x96, so 80x95 fails and
        // 80x96, the exact size, passes.
        int exitStatus;
        std::string message; // part of standard error ("" for none)
        bool printsMd5;      // standard output is the MD5 line
    } cases[] = {
        // What works.
        {{"--md5", "--", input}, 0, "", true},
        {{"-qi", input, "--md5"}, 0, "", true},
        {{input, "--md5", "--cpu-mask=portable"}, 0, "", true},
        {{input, "--md5", "--cpu-mask", "sse2+avx2"}, 0, "", true},
        {{input, "--md5", "--cpu-mask", "mmx+sse"}, 0, "", true},
        {{input, "--md5", "--cpu-mask", "0x4000000"}, 0, "", true},
        {{input, "--md5", "--threads", "8"}, 0, "", true},
        {{input, "--verify", md5}, 0, "", false},
        {{input, "--verify=" + upperMd5}, 0, "", false},
        {{input, "-qo" + out}, 0, "", false},
        // A wrong command line.
        {{input, "--null=1"}, 2, "--null takes no value", false},
        {{input, "-o", out, "-o", out}, 2, "-o is given more than once", false},
        {{input, "-o", ""}, 2, "-o needs a file name, not an empty one", false},
        {{input, "--alpha="}, 2, "--alpha needs a file name", false},
        {{input, "--md5", "--bogus"}, 2, "unknown option --bogus", false},
        {{input, "--md5", "-x"}, 2, "unknown option -x", false},
        {{input, "--limit"}, 2, "--limit needs a value", false},
        {{input, "--frames", "5-2", "--md5"}, 2, "--frames needs a list such as 0,10,100-120", false},
        {{input, "--cpu-mask", "sse3", "--md5"}, 2, "--cpu-mask needs a number or names", false},
        {{input, "--threads", "65", "--md5"}, 2, "--threads needs", false},
        {{input, "--verify", "abc"}, 2, "--verify needs an MD5 of 32 hexadecimal digits", false},
        {{input, "--size-limit", "100", "--md5"}, 2, "--size-limit needs WIDTHxHEIGHT", false},
        {{input, "--muxer", "mkv", "-o", out}, 2, "--muxer needs one of y4m, yuv, md5, png or null", false},
        {{input, "-o", path("out.avi")}, 2, "cannot tell the output format from '.avi': name it .y4m, .yuv, .md5 or .png",
         false},
        {{input, "-o", path("%q.png")}, 2, "which is no pattern: use %n, %05n or %5", false},
        {{input, "--md5", "-o", "/dev/stdout"}, 2, "cannot share it with checksums", false},
        {{input, input, "--md5"}, 2, "more than one input file", false},
        // Runs that output nothing say why.
        {{input, "--limit", "0", "--md5"}, 1, input + ": --limit 0: no frame was decoded", false},
        {{input, "--skip", "100", "--md5"}, 1, "--skip 100 passes over every frame (the stream has 6 frames)", false},
        {{input, "--frames", "100-200", "--md5"}, 1, "--frames selects no frame of the stream (it has 6 frames)", false},
        {{input, "--frames", "1", "--skip", "2", "--md5"}, 1, "--skip 2 passes over every frame that --frames selects",
         false},
        {{input, "--verify", wrongMd5}, 1, "MD5 mismatch: the decoded frames give " + md5 + ", not " + wrongMd5, false},
        {{input, "--size-limit", "80x95", "--md5"}, 1, "frame 0 is 80x96, larger than --size-limit 80x95", false},
        {{input, "--size-limit", "80x96", "--md5"}, 0, "", true},
    };
    for (const auto &c : cases) {
        std::string shown;
        for (const std::string &word : c.arguments)
            shown += " " + word;
        // Names the failing row's command line in the report. The checks below are EXPECTs, so one
        // bad row does not hide the others.
        SCOPED_TRACE(shown);
        const ToolResult result = runTool(c.arguments);
        EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err;
        // An empty message has to be handled apart: searching for an empty string succeeds in any
        // text, so it would let unwanted output through.
        if (c.message.empty()) {
            EXPECT_EQ(result.err, "");
        } else {
            // rfind from position 0 can match only at the very start, which makes this a prefix
            // test.
            EXPECT_EQ(result.err.rfind("tavp6dec: ", 0), 0u) << result.err;
            EXPECT_NE(result.err.find(c.message), std::string::npos)
                << result.err;
        }
        EXPECT_EQ(result.out, c.printsMd5 ? md5 + "\n" : "");
    }
    // Only the -qo row is meant to write a file. The refused rows that name an output must not
    // have created it.
    EXPECT_EQ(filesLeft(), std::vector<std::string>{"out.y4m"});
}

TEST_F(CommandLine, ARunThatDecodesNoFrameFailsWhateverTheFormat) {
    // Inter frames only: a fresh decoder refuses them all.
    const std::string input = writeFile("inter.flv", test::wrapFlv({{0x80, 1, 2, 3}, {0x80, 4, 5}}));
    std::vector<std::string> names = {"out.y4m", "out.yuv", "out.md5"};
#if defined(TAVP6_HAVE_PNG)
    // Added only where the build defines the macro; the other three formats are tested in every
    // build.
    names.push_back("out.png");
#endif
    for (const std::string &name : names) {
        const ToolResult result = runTool({input, "-o", path(name), "--summary"});
        EXPECT_EQ(result.exitStatus, 1) << name;
        // Both packets count as read although neither was decoded, which tells this case from an
        // empty input.
        EXPECT_NE(result.err.find(input + ": no frame was decoded (2 frames read)"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("0 frames decoded (0 failed, 2 before the first keyframe)"), std::string::npos)
            << result.err;
        EXPECT_EQ(result.err.find("rejected"), std::string::npos) << "not failures: " << result.err;
    }
    // The input is all that remains, so no format leaves an empty or partial output file behind.
    EXPECT_EQ(filesLeft(), std::vector<std::string>{"inter.flv"});
    // Before the first keyframe they are counted apart, not as failures.
    Frames frames = conformanceFrames("i9102");
    // With one such packet ahead of a real stream the run succeeds: its 6 frames decode and the
    // early packet is only counted.
    frames.insert(frames.begin(), Bytes{0x80, 1, 2, 3});
    const ToolResult summary = runTool({writeFile("late.flv", test::wrapFlv(frames)), "--null", "--summary"});
    EXPECT_EQ(summary.exitStatus, 0);
    EXPECT_NE(summary.err.find("6 frames decoded (0 failed, 1 before the first keyframe)"), std::string::npos)
        << summary.err;
    // -q silences the messages of failed frames.
    const ToolResult quiet = runTool({conformanceStream("d0000"), "--md5", "-q"});
    EXPECT_EQ(quiet.exitStatus, 0);
    EXPECT_EQ(quiet.err, "");
}

TEST_F(CommandLine, HelpVersionAndInfoReportAFullStandardOutput) {
    // Writes to /dev/full fail with "no space left". After -c, sh takes the next word as $0 and
    // the rest as $@, and exec replaces the shell, so the status seen is the tool's own.
    const std::vector<std::string> toFullDevice = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full"};
    for (const std::vector<std::string> &arguments :
         {std::vector<std::string>{"--help"}, {"--version"}, {conformanceStream("i9102"), "--info"},
          {conformanceStream("i9102"), "--md5"}, {conformanceStream("i9102"), "--framemd5"}}) {
        // Short output such as the version may sit in a buffer until the end, so a tool that
        // ignores a failed final flush would wrongly exit with 0.
        const ToolResult result = runToolAs(toFullDevice, arguments);
        EXPECT_EQ(result.exitStatus, 1) << arguments[0];
        EXPECT_NE(result.err.find("tavp6dec: standard output: cannot write: No space left on device"),
                  std::string::npos)
            << result.err;
    }
}

TEST_F(CommandLine, StandardInputIsReadLikeAFile) {
    for (const char *name : {"i9102", "h9200"}) {
        const Bytes stream = readBytes(conformanceStream(name));
        ToolProcess process = startTool({}, {"-", "--framemd5"}, true);
        ASSERT_GT(process.pid, 0);
        // A short write would give the tool a truncated stream, so the count must match before its
        // output is judged.
        ASSERT_EQ(write(process.inputFd, stream.data(), stream.size()), ssize_t(stream.size()));
        const ToolResult result = finishTool(process);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        // The same lines are expected as for a named file; the next test compares h9200 read from
        // its path with them.
        EXPECT_EQ(linesOf(result.out), expectedLines(name));
    }
}

TEST_F(CommandLine, FramesListsChooseTheOutputAndInfoListsEveryFrame) {
    const std::string input = conformanceStream("h9200");
    const std::vector<std::string> all = expectedLines("h9200");
    const ToolResult chosen = runTool({input, "--framemd5", "--frames", "0,2-3,7"});
    EXPECT_EQ(chosen.exitStatus, 0) << chosen.err;
    // Ranges include both ends, so 2-3 gives two lines. The lines must equal those of the full
    // run, which needs any earlier frames that a chosen inter frame builds on to be decoded as
    // well.
    EXPECT_EQ(linesOf(chosen.out), (std::vector<std::string>{all[0], all[2], all[3], all[7]}));

    // Here --frames comes last and has no list: together with --info it asks for a table of the
    // frames.
    const ToolResult info = runTool({input, "--info", "--frames"});
    EXPECT_EQ(info.exitStatus, 0) << info.err;
    const std::vector<std::string> lines = linesOf(info.out);
    const auto head = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string &line) { return line.find("timestamp") != std::string::npos; });
    // The loop starts at head + 1, which would be past the end if no heading was found.
    ASSERT_NE(head, lines.end()) << info.out;
    // h9200: 9 frames, 3 keyframes, 4 Huffman-coded, all 16x16.
    int keyframes = 0, huffman = 0, listed = 0;
    // The table ends at the first line with a colon, such as a summary line, so its own rows must
    // not contain one.
    for (auto line = head + 1; line != lines.end() && line->find(':') == std::string::npos; ++line, ++listed) {
        // Each comparison adds 0 or 1. The spaces around key keep it from matching inside a longer
        // word.
        keyframes += line->find(" key ") != std::string::npos;
        huffman += line->find("Huffman") != std::string::npos;
        EXPECT_NE(line->find("16x16"), std::string::npos) << *line;
    }
    EXPECT_EQ(listed, 9);
    EXPECT_EQ(keyframes, 3);
    EXPECT_EQ(huffman, 4);
    // The summary's total has to agree with the rows counted above.
    EXPECT_NE(info.out.find("Huffman-coded: 4 frames"), std::string::npos) << info.out;
}

TEST_F(CommandLine, FrameTimesHaveOneLinePerDecodeCall) {
    const ToolResult result = runTool({conformanceStream("h9200"), "--frametimes", path("times.txt")});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    const Bytes bytes = readBytes(path("times.txt"));
    const std::vector<std::string> lines = linesOf(std::string(bytes.begin(), bytes.end()));
    // The MD5 list has one line per frame, so its length gives the number of decode calls
    // expected.
    ASSERT_EQ(lines.size(), expectedLines("h9200").size());
    // Only digits may appear: no sign, decimal point, unit or heading.
    for (const std::string &line : lines)
        EXPECT_EQ(line.find_first_not_of("0123456789"), std::string::npos) << line;
}

} // namespace
} // namespace tavp6::tooltest
