// The demo game saved and loaded at any moment, end to end. An
// uninterrupted headless run gives the story's frames (when the choices
// came, each line began and ended, the walk began and ended); at ten frames
// chosen from them (before the story, mid-choice, mid-line, between the
// parts, mid-walk, after the dialog while the walk goes on) a run saves through the game's menu
// (QUORVANE_DEMO_SAVE_AT) and quits, and a new engine loads that save
// (QUORVANE_DEMO_LOAD_AT) and plays to the end: from the load on, the lines
// spoken are the uninterrupted run's from the saved line on (the
// interrupted line again from its start), the dialog path is the same, and
// so are the final positions of the characters and the story's game-logic
// keys. A save over an older one that is killed part of the way through
// its write leaves the older one loadable; one that fails leaves a load in
// the same run the older one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "demoheadless.h"
#include "support/childprocess.h"

namespace demogamesaveload_test {
namespace {

using testsupport::Child;
using testsupport::Outcome;

constexpr const char* kPrefix = "demo: ";

// What a run wrote, from a point of its output on.
struct Story {
    std::vector<std::string> subtitles;  // "SPEAKER: text", in order
    std::map<std::string, int32_t> marks;  // the frame of each event's first mark
    std::string path;                      // the summary's dialog path
    std::string linesSpoken;               // the summary's count
    std::string final;                     // the final state's line
};

std::string After(const std::string& line, const std::string& key, const std::string& until) {
    const size_t at = line.find(key);
    if (at == std::string::npos) return std::string();
    const size_t from = at + key.size();
    const size_t to = until.empty() ? std::string::npos : line.find(until, from);
    return line.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

Story Read(const std::string& out, size_t from = 0) {
    Story story;
    std::istringstream lines(out.substr(std::min(from, out.size())));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(kPrefix, 0) != 0) continue;
        const std::string rest = line.substr(6);
        if (rest.rfind("subtitle: ", 0) == 0) {
            story.subtitles.push_back(rest.substr(10));
        } else if (rest.rfind("frame ", 0) == 0) {
            const size_t colon = rest.find(": ");
            if (colon == std::string::npos) continue;
            story.marks.emplace(rest.substr(colon + 2), std::stoi(rest.substr(6, colon - 6)));
        } else if (rest.rfind("summary: ", 0) == 0) {
            story.path = After(rest, "dialog path ", ", lines spoken");
            story.linesSpoken = After(rest, ", lines spoken ", ",");
        } else if (rest.rfind("final: ", 0) == 0) {
            story.final = rest.substr(7);
        }
    }
    return story;
}

// The final line's positions, and the rest of it as written.
struct Final {
    std::vector<float> positions;
    std::string rest;
};

Final Split(const std::string& line) {
    Final split;
    std::string rest;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '(') {
            rest += line[i];
            continue;
        }
        const size_t close = line.find(')', i);
        if (close == std::string::npos) break;
        float x = 0, y = 0, z = 0;
        if (std::sscanf(line.c_str() + i, "(%f, %f, %f)", &x, &y, &z) == 3) split.positions.insert(split.positions.end(), {x, y, z});
        rest += "()";
        i = close;
    }
    split.rest = rest;
    return split;
}

void ExpectSameFinal(const std::string& got, const std::string& want) {
    ASSERT_FALSE(want.empty());
    const Final a = Split(got), b = Split(want);
    EXPECT_EQ(a.rest, b.rest) << got << "\nvs\n" << want;
    ASSERT_EQ(a.positions.size(), b.positions.size()) << got;
    for (size_t i = 0; i < a.positions.size(); ++i)
        EXPECT_NEAR(a.positions[i], b.positions[i], 0.05f) << got << "\nvs\n" << want;
}

// A headless run of the demo in the folder, with these changes besides.
std::unique_ptr<Child> Start(const demoheadless::HeadlessRun& folder, std::vector<std::string> extra) {
    std::vector<std::string> env = folder.Environment();
    env.insert(env.end(), extra.begin(), extra.end());
    return std::make_unique<Child>(demoheadless::Command(), env);
}

void ExpectClean(const Outcome& outcome) {
    EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
    EXPECT_EQ(outcome.err.find("script error"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out.find("did not load"), std::string::npos) << outcome.out;
}

// The save run's report: what the save interrupted.
struct SaveReport {
    bool found = false;
    bool midLine = false;
    bool midWalk = false;
    std::string node;
    size_t shownBefore = 0;  // subtitles shown before the save
};

SaveReport ReportOf(const std::string& out, const std::string& saving) {
    SaveReport report;
    const size_t at = out.find(saving);
    if (at == std::string::npos) return report;
    report.found = true;
    const std::string line = out.substr(at, out.find('\n', at) - at);
    report.midLine = line.find("mid-line") != std::string::npos;
    report.midWalk = line.find("mid-walk") != std::string::npos;
    report.node = After(line, "node \"", "\"");
    report.shownBefore = Read(out.substr(0, at)).subtitles.size();
    return report;
}

// The environment of a run with the write preload (killduringwrite.c) and
// its settings.
std::vector<std::string> WithWritePreload(std::vector<std::string> settings) {
    settings.push_back("LD_PRELOAD=" + std::string(QV_KILL_DURING_WRITE));
    // The sanitizer's runtime is not first among the preloads now.
    std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0";
    if (const char* options = std::getenv("ASAN_OPTIONS")) asan += std::string(":") + options;
    settings.push_back(asan);
    return settings;
}

class DemoGameSaveLoad : public ::testing::Test {
protected:
    // The uninterrupted run, once for the suite.
    static void SetUpTestSuite() {
        demoheadless::HeadlessRun folder;
        std::unique_ptr<Child> run = Start(folder, {});
        const Outcome& outcome = run->Wait(std::chrono::seconds(600));
        sReferenceOut = new std::string(outcome.out);
        sReferenceErr = new std::string(outcome.err);
        sReferenceExit = outcome.exitCode;
    }
    static void TearDownTestSuite() {
        delete sReferenceOut;
        sReferenceOut = nullptr;
        delete sReferenceErr;
        sReferenceErr = nullptr;
    }
    static std::string* sReferenceOut;
    static std::string* sReferenceErr;
    static int sReferenceExit;
};
std::string* DemoGameSaveLoad::sReferenceOut = nullptr;
std::string* DemoGameSaveLoad::sReferenceErr = nullptr;
int DemoGameSaveLoad::sReferenceExit = -1;

TEST_F(DemoGameSaveLoad, AtTenPointsALoadPlaysOnAsTheUninterruptedRunFromTheSavedLine) {
    ASSERT_EQ(sReferenceExit, 0) << *sReferenceOut << *sReferenceErr;
    const Story reference = Read(*sReferenceOut);
    ASSERT_EQ(reference.subtitles.size(), 4u) << *sReferenceOut;
    ASSERT_EQ(reference.path, "ask > where");
    ASSERT_FALSE(reference.final.empty()) << *sReferenceOut;
    for (const char* mark : {"choices offered", "chose ask", "line 1 begins", "line 1 ends", "line 2 begins",
                             "line 2 ends", "line 4 begins", "line 4 ends", "line 5 begins", "line 5 ends",
                             "walk begins", "walk ends", "dialog ends"})
        ASSERT_TRUE(reference.marks.count(mark)) << mark << "\n" << *sReferenceOut;
    const auto mid = [&](const char* from, const char* to, int32_t part, int32_t parts) {
        return reference.marks.at(from) + (reference.marks.at(to) - reference.marks.at(from)) * part / parts;
    };
    const int32_t points[] = {
        2,                                                       // before the story
        mid("choices offered", "chose ask", 1, 2),               // mid-choice
        mid("line 1 begins", "line 1 ends", 1, 2),               // mid-line, beside Hero's chore
        mid("line 2 begins", "line 2 ends", 1, 2),               // mid-line
        reference.marks.at("line 2 ends") + 1,                   // between the parts
        mid("line 4 begins", "line 4 ends", 1, 2),               // mid-line and mid-walk
        mid("line 5 begins", "line 5 ends", 1, 2),               // mid-line
        mid("walk begins", "walk ends", 1, 4),                   // mid-walk
        mid("walk begins", "walk ends", 2, 4),                   // mid-walk
        mid("dialog ends", "walk ends", 1, 3),                   // after the dialog, the walk going on
    };
    // The story keeps time by the fixed step: every run is where the
    // reference was at each frame, however fast the machine or however many
    // run side by side.

    // The saves, five runs at a time; then the loads, as many.
    struct Point {
        int32_t frame;
        demoheadless::HeadlessRun folder;
        Outcome saved, loaded;
    };
    std::vector<std::unique_ptr<Point>> all;
    for (int32_t frame : points) {
        all.push_back(std::make_unique<Point>());
        all.back()->frame = std::max(frame, 1);
    }
    const auto inBatches = [&](auto start, auto keep) {
        for (size_t first = 0; first < all.size(); first += 5) {
            std::vector<std::unique_ptr<Child>> runs;
            for (size_t i = first; i < std::min(all.size(), first + 5); ++i)
                runs.push_back(start(*all[i]));
            for (size_t i = first; i < std::min(all.size(), first + 5); ++i)
                keep(*all[i], runs[i - first]->Wait(std::chrono::seconds(600)));
        }
    };
    inBatches(
        [](Point& p) {
            return Start(p.folder, {"QUORVANE_DEMO_SAVE_AT=" + std::to_string(p.frame), "QUORVANE_DEMO_QUIT_AFTER_SAVE=1"});
        },
        [](Point& p, const Outcome& outcome) { p.saved = outcome; });
    inBatches([](Point& p) { return Start(p.folder, {"QUORVANE_DEMO_LOAD_AT=1"}); },
              [](Point& p, const Outcome& outcome) { p.loaded = outcome; });

    int32_t midLine = 0, midWalk = 0;
    for (const auto& p : all) {
        SCOPED_TRACE("saved at frame " + std::to_string(p->frame));
        ExpectClean(p->saved);
        const std::string saving = "demo: saving at frame " + std::to_string(p->frame) + ": ";
        const SaveReport report = ReportOf(p->saved.out, saving);
        ASSERT_TRUE(report.found) << p->saved.out;
        EXPECT_NE(p->saved.out.find("demo: saved: demo_menu.bundle\n"), std::string::npos) << p->saved.out;
        EXPECT_NE(p->saved.out.find("demo: quitting from the menu\n"), std::string::npos) << p->saved.out;
        midLine += report.midLine;
        midWalk += report.midWalk;

        ExpectClean(p->loaded);
        const std::string resumed = "demo: resumed from node \"" + report.node + "\"";
        const size_t at = p->loaded.out.find(resumed);
        ASSERT_NE(at, std::string::npos) << resumed << "\n" << p->loaded.out;
        const Story after = Read(p->loaded.out, at);
        // No line starts under the loading screen: its subtitle would begin
        // revealing (its first glyph alone) behind the screen as it rises.
        const size_t resumes = p->loaded.out.find(": story resumes\n", at);
        ASSERT_NE(resumes, std::string::npos) << p->loaded.out;
        const size_t firstSubtitle = p->loaded.out.find("demo: subtitle: ", at);
        if (firstSubtitle != std::string::npos) {
            EXPECT_GT(firstSubtitle, resumes) << p->loaded.out;
        }
        // The interrupted line again from its start, then the rest.
        const size_t from = std::min(report.shownBefore - (report.midLine ? 1 : 0), reference.subtitles.size());
        const std::vector<std::string> expected(reference.subtitles.begin() + std::ptrdiff_t(from),
                                                reference.subtitles.end());
        EXPECT_EQ(after.subtitles, expected) << p->saved.out << "\n----\n" << p->loaded.out;
        EXPECT_EQ(after.path, reference.path) << p->loaded.out;
        EXPECT_EQ(after.linesSpoken, reference.linesSpoken) << p->loaded.out;
        ExpectSameFinal(after.final, reference.final);
    }
    // The frames were chosen so that saves interrupt lines and the walk.
    EXPECT_GT(midLine, 0);
    EXPECT_GT(midWalk, 0);
}

// A save that fails (the disk full from the second save's write on), then a
// load in the same run: the game resumes from the save the file holds, the
// first one, not from the failed one, and plays to the end.
TEST_F(DemoGameSaveLoad, AFailedSaveThenALoadInTheSameRunResumesTheFilesSave) {
    ASSERT_EQ(sReferenceExit, 0) << *sReferenceOut << *sReferenceErr;
    const Story reference = Read(*sReferenceOut);
    for (const char* mark : {"line 1 begins", "walk begins", "walk ends"})
        ASSERT_TRUE(reference.marks.count(mark)) << mark << "\n" << *sReferenceOut;
    const int32_t first = 2;
    const int32_t failing = (reference.marks.at("walk begins") + reference.marks.at("walk ends")) / 2;
    const int32_t load = failing + 10;
    demoheadless::HeadlessRun folder;
    std::unique_ptr<Child> run = Start(
        folder, WithWritePreload({"QUORVANE_DEMO_SAVE_AT=" + std::to_string(first) + "," + std::to_string(failing),
                                  "QUORVANE_DEMO_LOAD_AT=" + std::to_string(load), "QV_FAIL_BUNDLE_WRITES_FROM=2"}));
    const Outcome& outcome = run->Wait(std::chrono::seconds(600));
    ExpectClean(outcome);
    const SaveReport saved = ReportOf(outcome.out, "demo: saving at frame " + std::to_string(first) + ": ");
    const SaveReport failed = ReportOf(outcome.out, "demo: saving at frame " + std::to_string(failing) + ": ");
    ASSERT_TRUE(saved.found && failed.found) << outcome.out;
    ASSERT_NE(saved.node, failed.node) << "the two saves stand at different points";
    demoheadless::ExpectInOrder(outcome, {"demo: saved: demo_menu.bundle\n",
                                          "demo: the save saves/demo_menu.save failed",
                                          "demo: loading demo_menu.bundle at frame " + std::to_string(load),
                                          "demo: resumed from node \"" + saved.node + "\"",
                                          "dialog path ask > where"});
    EXPECT_EQ(outcome.out.find("demo: resumed from node \"" + failed.node + "\""), std::string::npos)
        << outcome.out;
}

// A second save over the first, killed half-way through its bundle's
// write (the preload below): the file is still the first save, which loads
// and plays to the end from where the first save stood.
TEST(DemoGameSaveAtomic, ASaveKilledPartWayThroughLeavesTheOlderSaveLoadable) {
    demoheadless::HeadlessRun folder;
    std::unique_ptr<Child> saving =
        Start(folder, WithWritePreload({"QUORVANE_DEMO_SAVE_AT=3,60", "QV_KILL_AT_BUNDLE_WRITE=2"}));
    const Outcome& killed = saving->Wait(std::chrono::seconds(600));
    // The first save was written; the second was begun and never finished.
    const SaveReport first = ReportOf(killed.out, "demo: saving at frame 3: ");
    ASSERT_TRUE(first.found) << killed.out << killed.err;
    EXPECT_NE(killed.out.find("demo: saved: demo_menu.bundle\n"), std::string::npos) << killed.out;
    ASSERT_NE(killed.out.find("demo: saving at frame 60: "), std::string::npos) << killed.out << killed.err;
    EXPECT_EQ(killed.out.find("demo: saved: ", killed.out.find("demo: saving at frame 60: ")), std::string::npos)
        << killed.out;
    EXPECT_NE(killed.exitCode, 0);
    EXPECT_EQ(killed.out.find("cycle 1: exit code"), std::string::npos) << "the run was killed";

    std::unique_ptr<Child> loading = Start(folder, {"QUORVANE_DEMO_LOAD_AT=1"});
    const Outcome& loaded = loading->Wait(std::chrono::seconds(600));
    ExpectClean(loaded);
    EXPECT_NE(loaded.out.find("demo: resumed from node \"" + first.node + "\""), std::string::npos) << loaded.out;
    const Story after = Read(loaded.out);
    EXPECT_EQ(after.path, "ask > where") << loaded.out;
    EXPECT_FALSE(after.final.empty()) << loaded.out;
}

// Asked for a load with no save written, the run says so and plays on.
TEST(DemoGameSaveMissing, ALoadWithoutASaveLeavesTheGameAsItWas) {
    demoheadless::HeadlessRun folder;
    std::unique_ptr<Child> run = Start(folder, {"QUORVANE_DEMO_LOAD_AT=5"});
    const Outcome& outcome = run->Wait(std::chrono::seconds(600));
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    demoheadless::ExpectInOrder(outcome, {"demo: loading demo_menu.bundle at frame 5\n",
                                          "demo: the save demo_menu.bundle did not load\n",
                                          "demo: dialog demo game ended\n", ", dialog path ask > where, lines spoken 4, "});
}

}  // namespace
}  // namespace demogamesaveload_test
