// Every tool under tools/ answers its command line alike: "--help" prints
// its usage on standard output and answers 0 with nothing on standard
// error; an option it does not know, wherever it stands, is named
// ("<tool>: unknown option \"--bogus\"") before the usage on standard error,
// and no arguments at all print what is missing and the usage there; both
// answer 2 with nothing on standard output.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "stream/resourcetest.h"
#include "support/demodata.h"

namespace toolanswers_test {

struct Answer {
    int mStatus = -1;
    std::string mOut, mErr;
};

Answer RunTool(const restest::TempFolder& folder, const std::string& tool, const std::string& arguments) {
    const std::string out = folder.File("out.txt"), err = folder.File("err.txt");
    const std::string command = "'" + tool + "' " + arguments + " >'" + out + "' 2>'" + err + "'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, demodata::ReadText(out), demodata::ReadText(err)};
}

TEST(ToolAnswers, EveryToolAnswersHelpAndAWrongArgumentAlike) {
    // Each tool's program under the build's tools folder, tools/<name>/<name>
    // (metagen, built first of all, lives apart).
    const char* const tools[] = {"d3dmesh-build",  "d3dtx-build",   "k7fxpack-build", "k7material-build",
                                 "metagen",        "qvanim-build",  "qvarch-pack",    "qvbank-build",
                                 "qvbgraph-build", "qvfont-build",  "qvgi-build",     "qvlookup-build",
                                 "qvmeta-convert", "qvmovie-build", "qvscript-build", "qvtone-build",
                                 "render-shot",    "window-shot"};
    restest::TempFolder folder;
    for (const char* name : tools) {
        SCOPED_TRACE(name);
        const std::string tool = std::string(name) == "metagen"
                                     ? std::string(QV_METAGEN)
                                     : std::string(QV_TOOLS_FOLDER) + "/" + name + "/" + name;
        const std::string usage = std::string("usage: ") + name;
        const Answer help = RunTool(folder, tool, "--help");
        EXPECT_EQ(help.mStatus, 0);
        EXPECT_EQ(help.mOut.rfind(usage, 0), 0u) << help.mOut;
        EXPECT_EQ(help.mErr, "");
        const std::string unknown = std::string(name) + ": unknown option \"--bogus\"\n" + usage;
        for (const char* wrong : {"--bogus", "--bogus a b", "a --bogus", "a b --bogus", "a b c --bogus"}) {
            SCOPED_TRACE(std::string("arguments \"") + wrong + "\"");
            const Answer answer = RunTool(folder, tool, wrong);
            EXPECT_EQ(answer.mStatus, 2);
            EXPECT_EQ(answer.mOut, "");
            EXPECT_EQ(answer.mErr.rfind(unknown, 0), 0u) << answer.mErr;
        }
        // Nothing given: what is missing, then the usage.
        const Answer none = RunTool(folder, tool, "");
        EXPECT_EQ(none.mStatus, 2);
        EXPECT_EQ(none.mOut, "");
        EXPECT_EQ(none.mErr.rfind(std::string(name) + ": ", 0), 0u) << none.mErr;
        EXPECT_NE(none.mErr.find("\n" + usage), std::string::npos) << none.mErr;
    }
}

}  // namespace toolanswers_test
