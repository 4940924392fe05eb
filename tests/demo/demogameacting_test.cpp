// Hero and the Guide act in the headless demo run. Whoever listens looks at
// whoever speaks: as each voiced line of the path begins, the listener's
// look-at (its look-at chore, characters/hero.animations.json, turning the
// head towards the other's head) is switched on and the speaker's off, and
// during the line the listener's face comes round to the speaker, by as
// much as the look-at's 60-degree limit lets it (the characters stand
// side by side, each a right angle away from the other); the target
// follows the speaker as Hero walks. As the harbour part begins Hero walks
// to the Guide on the walk boxes through his path mover and ends beside
// him, at the walk's target. The run writes what it saw: a line `demo:
// acting: line N: ...` as each line ends, and its final positions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "demogame.h"
#include "demoheadless.h"
#include "support/childprocess.h"

namespace demogameacting_test {
namespace {

using testsupport::Child;
using testsupport::Outcome;

// What the run wrote of one line's acting.
struct Acting {
    bool found = false;
    std::string speaker, listener, listenerLook, speakerLook;
    float degreesOff = 180.0f;
};

Acting ActingOf(const std::string& out, int32_t line) {
    Acting acting;
    const std::string key = "demo: acting: line " + std::to_string(line) + ": ";
    const size_t at = out.find(key);
    if (at == std::string::npos) return acting;
    const std::string text = out.substr(at + key.size(), out.find('\n', at) - at - key.size());
    char speaker[32] = {}, listener[32] = {}, looked[32] = {}, on[8] = {}, speaker2[32] = {}, off[8] = {};
    float degrees = 0.0f;
    if (std::sscanf(text.c_str(), "%31s speaks; %31s looks at %31s (look-at %7[a-z]), %f degrees off at the nearest; "
                                  "%31s look-at %7[a-z];",
                    speaker, listener, looked, on, &degrees, speaker2, off) != 7)
        return acting;
    acting.found = true;
    acting.speaker = speaker;
    acting.listener = listener;
    if (std::string(looked) != acting.speaker) acting.listener.clear();
    acting.listenerLook = on;
    acting.speakerLook = off;
    acting.degreesOff = degrees;
    if (std::string(speaker2) != acting.speaker + "'s") acting.speakerLook.clear();
    return acting;
}

// The final line's positions of Hero and the Guide.
bool FinalPositions(const std::string& out, float hero[3], float guide[3]) {
    const size_t at = out.find("demo: final: Hero (");
    if (at == std::string::npos) return false;
    return std::sscanf(out.c_str() + at, "demo: final: Hero (%f, %f, %f), Guide (%f, %f, %f)", &hero[0], &hero[1],
                       &hero[2], &guide[0], &guide[1], &guide[2]) == 6;
}

TEST(DemoGameActing, TheListenerLooksAtTheSpeakerAndHeroWalksToTheGuide) {
    demoheadless::HeadlessRun folder;
    Child run({QV_RUN_DEMO, QV_GAMEENGINE}, folder.Environment());
    const Outcome& outcome = run.Wait(std::chrono::seconds(180));
    ASSERT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;

    // The path's voiced lines, each spoken by its speaker to the other.
    for (int32_t index : {1, 2, 4, 5}) {
        SCOPED_TRACE(index);
        const demogame::Line& line = demogame::kLines[index - 1];
        const std::string speaker = demogame::SpeakerAgent(line);
        const std::string listener = speaker == "Hero" ? "Guide" : "Hero";
        const Acting acting = ActingOf(outcome.out, index);
        ASSERT_TRUE(acting.found) << outcome.out;
        EXPECT_EQ(acting.speaker, speaker);
        EXPECT_EQ(acting.listener, listener) << "the listener looks at the speaker";
        EXPECT_EQ(acting.listenerLook, "on");
        EXPECT_EQ(acting.speakerLook, "off") << "the speaker's look-at lets go";
        // Standing a right angle away, the listener's face turns by the
        // look-at's limit at least (60 degrees): at most 30 off.
        EXPECT_LE(acting.degreesOff, 31.0f) << "the listener's face came round to the speaker";
    }

    // The walk began with the harbour part and ended beside the Guide.
    demoheadless::ExpectInOrder(outcome, {"demo: exchange where: 2 lines\n", ": walk begins\n", ": walk ends\n"});
    float hero[3] = {}, guide[3] = {};
    ASSERT_TRUE(FinalPositions(outcome.out, hero, guide)) << outcome.out;
    EXPECT_NEAR(hero[0], 0.4f, 0.05f) << "at the walk's target";
    EXPECT_NEAR(hero[2], 0.3f, 0.05f);
    EXPECT_NEAR(guide[0], 1.0f, 1e-3f) << "the Guide stays where he stands";
    EXPECT_NEAR(guide[2], 0.0f, 1e-3f);
    EXPECT_LT(std::hypot(hero[0] - guide[0], hero[2] - guide[2]), 0.8f) << "Hero stands beside the Guide";
}

}  // namespace
}  // namespace demogameacting_test
