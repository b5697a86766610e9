// What both tools answer alike: help and version on standard output with exit code 0, a
// wrong command line with the usage on standard error and exit code 2.
#include <gtest/gtest.h>

#include "support/BuiltPaths.h"
#include "support/RunProgram.h"

namespace {

// Each row pairs a tool's name with the name BuiltPath resolves to its built program; SCOPED_TRACE
// tags every failure with the tool's name.
TEST(ToolOptions, HelpVersionAndWrongCommandLines) {
    const struct {
        const char* tool;
        const char* path;
    } tools[] = {{"vrk", "VRK_PATH"}, {"mkpatch", "MKPATCH_PATH"}};
    for (const auto& tool : tools) {
        SCOPED_TRACE(tool.tool);
        const std::string program = testsupport::BuiltPath(tool.path);
        // The long and short help spellings must give the same answer: usage and the exit-code
        // legend on standard output, and nothing on standard error.
        for (const char* option : {"--help", "-h"}) {
            const testsupport::RUN_RESULT help = testsupport::RunProgram(program, {option});
            EXPECT_EQ(help.nExitCode, 0);
            EXPECT_NE(help.strStdout.find("usage"), std::string::npos);
            EXPECT_NE(help.strStdout.find("exit codes: 0 done, 1 failed"), std::string::npos);
            EXPECT_EQ(help.strStderr, "");
        }
        const testsupport::RUN_RESULT version = testsupport::RunProgram(program, {"--version"});
        EXPECT_EQ(version.nExitCode, 0);
        // The version line is the tool's own name, a space, the version and a newline, for example
        // "mkpatch 2.0.0\n".
        EXPECT_EQ(version.strStdout, std::string(tool.tool) + " 2.0.0\n");
        // Three wrong command lines: no arguments, an unknown option, and an unknown command with
        // operands.
        for (const std::vector<std::string>& wrong :
             {std::vector<std::string>{}, std::vector<std::string>{"--bogus"},
              std::vector<std::string>{"frobnicate", "x", "y"}}) {
            const testsupport::RUN_RESULT run = testsupport::RunProgram(program, wrong);
            EXPECT_EQ(run.nExitCode, 2);
            EXPECT_EQ(run.strStdout, "");
            EXPECT_NE(run.strStderr.find("usage"), std::string::npos);
        }
    }
}

} // namespace
