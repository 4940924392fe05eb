// Hero and the Guide act in the headless demo run. Whoever listens looks at
// whoever speaks, and the speaker at the one spoken to or, in the lines he
// says looking away, ahead (each line switches the look-at of the agent
// through its own key, fading the turn in or out): each one's look-at
// chore (characters/hero.animations.json) turns the head towards the
// other's (through a gaze target the script keeps where the other stands:
// the face looks along the head's forward axis), so during each voiced line of the path the listener's face
// comes round to the speaker by as much as the look-at's 60-degree limit
// lets it (the characters stand side by side, each a right angle away from
// the other), and the target follows the speaker as Hero walks up. As the harbour part begins Hero walks
// to the Guide on the walk boxes through his path mover and ends beside
// him, at the walk's target. The run writes what it saw: a line `demo:
// acting: line N: ...` as each line ends (with how far the speaker's mouth
// bone moved from its rest place), and its final positions. Each
// line opens with its speaker's acting command ("{happy}"), a palette class
// of the speaker's style guide: while the line plays the speaker's style
// idle is that class and its idle plays in place of his standing idle, which
// the listener keeps playing (`demo: style: line N: ...`). The speaker's head
// is his line's to turn: his own head look fades out while he speaks, and a
// line he says to the other's face carries its look command ("{look at
// HERO}"), which turns his head to the other while the line plays (`demo:
// look: line N: ...`). The Guide's last answer acts his stern class more
// strongly, which raises his acting intensity, and nods his head ("{very
// stern} {BodyAccent_nod}": `demo: accent: line N: ...`).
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
    std::string speaker, listener, listenerLooksAt, speakerLooksAt;
    float listenerOff = 180.0f, speakerOff = 180.0f;
    std::string mouthOf;
    float mouthMoved = -1.0f;
};

Acting ActingOf(const std::string& out, int32_t line) {
    Acting acting;
    const std::string key = "demo: acting: line " + std::to_string(line) + ": ";
    const size_t at = out.find(key);
    if (at == std::string::npos) return acting;
    const std::string text = out.substr(at + key.size(), out.find('\n', at) - at - key.size());
    char speaker[32] = {}, listener[32] = {}, looked[32] = {}, speaker2[32] = {}, looked2[32] = {}, mouth[32] = {};
    if (std::sscanf(text.c_str(), "%31s speaks; %31s looks at %31[^,], %f degrees off at the nearest; %31s looks at "
                                  "%31[^,], %f degrees off at the end; %31[^']'s mouth moved %f",
                    speaker, listener, looked, &acting.listenerOff, speaker2, looked2, &acting.speakerOff, mouth,
                    &acting.mouthMoved) != 9)
        return acting;
    acting.mouthOf = mouth;
    acting.found = std::string(speaker2) == speaker;
    acting.speaker = speaker;
    acting.listener = listener;
    acting.listenerLooksAt = looked;
    acting.speakerLooksAt = looked2;
    return acting;
}

// The final line's positions of Hero and the Guide.
bool FinalPositions(const std::string& out, float hero[3], float guide[3]) {
    const size_t at = out.find("demo: final: Hero (");
    if (at == std::string::npos) return false;
    return std::sscanf(out.c_str() + at, "demo: final: Hero (%f, %f, %f), Guide (%f, %f, %f)", &hero[0], &hero[1],
                       &hero[2], &guide[0], &guide[1], &guide[2]) == 6;
}

// What the run wrote of one line's style idles: the palette class the
// speaker's "Style Idle" took while the line played ("none" if it never
// took the line's), how far the class's idle played, and how far the
// listener's standing idle did.
struct Styled {
    bool found = false;
    std::string speaker, acted, listener;
    float acting = 0.0f, standing = 0.0f;
};

Styled StyleOf(const std::string& out, int32_t line) {
    Styled styled;
    const std::string key = "demo: style: line " + std::to_string(line) + ": ";
    const size_t at = out.find(key);
    if (at == std::string::npos) return styled;
    char speaker[32] = {}, acted[32] = {}, listener[32] = {};
    styled.found = std::sscanf(out.c_str() + at + key.size(),
                               "%31s acts %31[^,], its idle at %f; %31s stands, its idle at %f", speaker, acted,
                               &styled.acting, listener, &styled.standing) == 5;
    styled.speaker = speaker;
    styled.acted = acted;
    styled.listener = listener;
    return styled;
}

// What the run wrote of the speaker's looking (`demo: look: line N: ...`):
// how far his own head look weighed at the line's end, and how near his
// face and eyes came to the listener while he spoke.
struct Looked {
    bool found = false;
    std::string speaker, listener;
    float ownHead = 1.0f, face = 180.0f, eyes = 180.0f;
};

Looked LookOf(const std::string& out, int32_t line) {
    Looked looked;
    const std::string key = "demo: look: line " + std::to_string(line) + ": ";
    const size_t at = out.find(key);
    if (at == std::string::npos) return looked;
    char speaker[32] = {}, listener[32] = {};
    looked.found =
        std::sscanf(out.c_str() + at + key.size(),
                    "%31[^']'s own head look weighs %f at the end; his face came within %f degrees of "
                    "%31[^,], his eyes within %f",
                    speaker, &looked.ownHead, &looked.face, listener, &looked.eyes) == 5;
    looked.speaker = speaker;
    looked.listener = listener;
    return looked;
}

// One headless run of the demo, whose report the tests below read.
const Outcome& DemoRun() {
    static demoheadless::HeadlessRun folder;
    static Child run(demoheadless::Command(), folder.Environment());
    return run.Wait(std::chrono::seconds(600));
}

TEST(DemoGameActing, WhoeverListensLooksAtWhoeverSpeaksAndHeroWalksToTheGuide) {
    const Outcome& outcome = DemoRun();
    ASSERT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;

    // The path's voiced lines, each spoken by its speaker to the other's
    // face or looking away (Hero's first question and the Guide's last
    // answer look ahead): so each one's look turns to the other as the
    // other begins to speak, and away again when he himself speaks looking
    // away.
    struct Spoken {
        int32_t index;
        bool facing;
    };
    for (const Spoken& spoken : {Spoken{1, false}, Spoken{2, true}, Spoken{4, true}, Spoken{5, false}}) {
        const int32_t index = spoken.index;
        SCOPED_TRACE(index);
        const demogame::Line& line = demogame::kLines[index - 1];
        const std::string speaker = demogame::SpeakerAgent(line);
        const std::string listener = speaker == "Hero" ? "Guide" : "Hero";
        const Acting acting = ActingOf(outcome.out, index);
        ASSERT_TRUE(acting.found) << outcome.out;
        EXPECT_EQ(acting.speaker, speaker);
        EXPECT_EQ(acting.listener, listener);
        EXPECT_EQ(acting.listenerLooksAt, speaker) << "the listener looks at the speaker";
        EXPECT_EQ(acting.speakerLooksAt, spoken.facing ? listener : "none");
        // Standing a right angle away, a face turns by the look-at's limit
        // (60 degrees) at least: at most 30 off. While Hero walks up his
        // path mover turns his body along the path, so only the Guide's
        // face is held to that then. A face at rest looks ahead, a right
        // angle or more from the other.
        EXPECT_LE(acting.listenerOff, index == 5 ? 180.0f : 31.0f)
            << "the listener's face came round to the speaker";
        if (!spoken.facing) {
            EXPECT_GE(acting.speakerOff, 60.0f) << "the speaker's face went back to rest";
        }
        // The speaker's head is his line's to turn: his own head look weighs
        // nothing as he speaks, so where he says the line to the other's
        // face, its look command ("{look at HERO}") turned his face round
        // (fading out again as the line ends).
        const Looked looked = LookOf(outcome.out, index);
        ASSERT_TRUE(looked.found) << outcome.out;
        EXPECT_EQ(looked.speaker, speaker);
        EXPECT_EQ(looked.listener, listener);
        EXPECT_LT(looked.ownHead, 0.01f) << "the speaker's own head look faded out";
        if (spoken.facing && index < 4) {
            EXPECT_LE(looked.face, 31.0f) << "the line's look turned him to the listener";
        }
        if (spoken.facing) {
            EXPECT_LE(looked.eyes, 2.0f) << "and his eyes met the listener's";
        }
        // The line's acting command (its "{happy}") reached the speaker: his
        // style idle took the palette class and its idle played in place of
        // his standing one, while the listener stood on his own.
        const Styled styled = StyleOf(outcome.out, index);
        ASSERT_TRUE(styled.found) << outcome.out;
        EXPECT_EQ(styled.speaker, speaker);
        EXPECT_EQ(styled.acted, line.acting) << "the command's class became the speaker's style idle";
        EXPECT_GT(styled.acting, 0.5f) << "the class's idle played on the speaker";
        EXPECT_EQ(styled.listener, listener);
        EXPECT_GT(styled.standing, 0.5f) << "the listener's standing idle played";
        EXPECT_EQ(acting.mouthOf, speaker);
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

// What the run wrote of one line's accents (`demo: accent: line N: ...`):
// how far the speaker's head bowed on his body at the most, and the highest
// acting intensity he had while the line played.
struct Accented {
    bool found = false;
    std::string speaker;
    float bowed = 0.0f, intensity = 0.0f;
};

Accented AccentOf(const std::string& out, int32_t line) {
    Accented accented;
    const std::string key = "demo: accent: line " + std::to_string(line) + ": ";
    const size_t at = out.find(key);
    if (at == std::string::npos) return accented;
    char speaker[32] = {};
    accented.found = std::sscanf(out.c_str() + at + key.size(),
                                 "%31[^']'s head bowed %f degrees at the most; his acting intensity %f", speaker,
                                 &accented.bowed, &accented.intensity) == 3;
    accented.speaker = speaker;
    return accented;
}

// The Guide's last answer ("{very stern} {BodyAccent_nod} South, ...") acts
// his stern class strongly: his acting intensity, 1 outside his lines, is
// half as much again, 1.5, while it plays, and at that intensity his stern
// class's nod accent plays its firm nod (20 degrees; the soft one, 8, is for
// intensities below 1.2): his head bows on his body as he begins to speak. His earlier answer carries no accent: his head
// turns to Hero but does not bow, and he acts at his standing intensity.
TEST(DemoGameActing, TheGuidesLastAnswerNodsHisHeadFirmlyAtTheIntensityItRaises) {
    const Outcome& outcome = DemoRun();
    ASSERT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
    const Accented nodding = AccentOf(outcome.out, 5);
    ASSERT_TRUE(nodding.found) << outcome.out;
    EXPECT_EQ(nodding.speaker, "Guide");
    EXPECT_NEAR(nodding.intensity, 1.5f, 1e-3f) << "the line's intensity reached the Guide";
    EXPECT_GT(nodding.bowed, 14.0f) << "the firm nod bowed his head";
    EXPECT_LT(nodding.bowed, 21.0f) << "no farther than the nod takes it";
    const Accented answering = AccentOf(outcome.out, 2);
    ASSERT_TRUE(answering.found) << outcome.out;
    EXPECT_EQ(answering.speaker, "Guide");
    EXPECT_NEAR(answering.intensity, 1.0f, 1e-3f) << "his standing intensity";
    EXPECT_LT(answering.bowed, 4.0f) << "no accent, no nod";
}

// What the run wrote of one line's eyes (`demo: eyes: line N: ...`): how
// far the listener's eyes looked from the speaker's "LookHere" node at the
// nearest and at the line's end, and the speaker's from the listener's at
// its end (the farther of each one's two eyes; an eye looks from its
// centre through its iris).
struct Eyes {
    bool found = false;
    std::string listener, speaker;
    float listenerNearest = 180.0f, listenerEnd = 180.0f, speakerEnd = 0.0f;
};

Eyes EyesOf(const std::string& out, int32_t line) {
    Eyes eyes;
    const std::string key = "demo: eyes: line " + std::to_string(line) + ": ";
    const size_t at = out.find(key);
    if (at == std::string::npos) return eyes;
    char listener[32] = {}, speaker[32] = {}, speaker2[32] = {}, listener2[32] = {};
    eyes.found = std::sscanf(out.c_str() + at + key.size(),
                             "%31[^']'s eyes %f degrees off %31s at the nearest, %f at the end; %31[^']'s eyes %f "
                             "degrees off %31s at the end",
                             listener, &eyes.listenerNearest, speaker, &eyes.listenerEnd, speaker2, &eyes.speakerEnd,
                             listener2) == 7 &&
                 std::string(speaker) == speaker2 && std::string(listener) == listener2;
    eyes.listener = listener;
    eyes.speaker = speaker;
    return eyes;
}

// Each eye of Hero and the Guide (eye_L, eye_R, children of the head) has a
// look-at chore that turns its iris about the eye's centre towards the
// other's "LookHere" node, up to 40 degrees either side of the face, under
// the same per-agent switch as the head's. So whoever listens looks at
// whoever speaks with his eyes as well: they point at the speaker's
// "LookHere" bone, between his eyes (the Guide's walk animator names its
// own look-at node otherwise; by its default name it stood 1.5 over his
// feet, 0.18 above his eyes, and Hero's eyes looked 6 degrees over them). As the line ends the speaker's head
// turns back and the eyes follow it a frame behind, a few degrees off. When the speaker changes the eyes
// change with him: the one who spoke looking away had his eyes ahead with
// his face, a right angle or more from the other, and turns them to the
// other once he listens.
TEST(DemoGameActing, TheListenersEyesPointAtTheSpeakerAndFollowWhenTheSpeakerChanges) {
    const Outcome& outcome = DemoRun();
    ASSERT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
    struct Seen {
        int32_t index;
        bool facing;
        float nearest;
    };
    for (const Seen& seen :
         {Seen{1, false, 2.0f}, Seen{2, true, 2.0f}, Seen{4, true, 2.0f}, Seen{5, false, 2.0f}}) {
        SCOPED_TRACE(seen.index);
        const demogame::Line& line = demogame::kLines[seen.index - 1];
        const std::string speaker = demogame::SpeakerAgent(line);
        const Eyes eyes = EyesOf(outcome.out, seen.index);
        ASSERT_TRUE(eyes.found) << outcome.out;
        EXPECT_EQ(eyes.speaker, speaker);
        EXPECT_EQ(eyes.listener, speaker == "Hero" ? "Guide" : "Hero");
        EXPECT_LE(eyes.listenerNearest, seen.nearest) << "the listener's eyes pointed at the speaker";
        EXPECT_LE(eyes.listenerEnd, 6.0f) << "and still did as the line ended";
        if (!seen.facing) {
            EXPECT_GE(eyes.speakerEnd, 60.0f) << "the speaker's eyes looked ahead with his face";
        }
    }
    // The same eyes from one line to the next, as the speaker changes.
    EXPECT_GE(EyesOf(outcome.out, 1).speakerEnd, 60.0f) << "Hero's eyes ahead while he speaks looking away";
    EXPECT_LE(EyesOf(outcome.out, 2).listenerNearest, 2.0f) << "then at the Guide once the Guide speaks";
}

// The line's lip-sync keys open and close the speaker's mouth: its bone
// leaves the rest pose (a quarter from the head) while the line plays. The
// look-at only turns the head, which carries the mouth along without
// changing that distance. The open shape (AA) drops the mouth to 0.08 above
// the head, 0.035 nearer it, a little more at the envelope's peak; the
// shapes land as keyed, so it goes no farther (at a quarter of the keyed
// places it would be 0.19 off). Every key lasts half a syllable (0.25 s),
// longer than two frames of the slowest frame step (0.1 s), so it shows
// however slowly the run goes.
TEST(DemoGameActing, EachVoicedLinesLipSyncMovesTheSpeakersMouthBone) {
    const Outcome& outcome = DemoRun();
    ASSERT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
    for (int32_t index : {1, 2, 4, 5}) {
        SCOPED_TRACE(index);
        const Acting acting = ActingOf(outcome.out, index);
        ASSERT_TRUE(acting.found) << outcome.out;
        EXPECT_GT(acting.mouthMoved, 0.01f) << "the speaker's mouth bone moved";
        EXPECT_LT(acting.mouthMoved, 0.05f) << "no farther than its mouth shapes take it";
    }
}

// What the run wrote of the walk's steps (`demo: walk feet: ...`): for each
// foot the frames of the walk, those it stood on the walk boxes' ground
// (within 5 mm), those it was low (under 4 cm) but off the ground, its
// lowest and highest heights above the ground and how often it lifted (over
// 5 cm) after standing on it.
struct Foot {
    bool found = false;
    int32_t frames = 0, ground = 0, low = 0, lifts = 0;
    float lowest = 0.0f, highest = 0.0f;
};

Foot FootOf(const std::string& out, const std::string& foot) {
    Foot f;
    const size_t line = out.find("demo: walk feet: ");
    if (line == std::string::npos) return f;
    const size_t at = out.find(foot + " ", line);
    if (at == std::string::npos || at > out.find('\n', line)) return f;
    f.found = std::sscanf(out.c_str() + at + foot.size(),
                          " %d frames, %d on the ground, %d low off it, lowest %f, highest %f, %d lifts", &f.frames,
                          &f.ground, &f.low, &f.lowest, &f.highest, &f.lifts) == 6;
    return f;
}

// Hero walks on legs: the walk graphs' cycles (characters/hero.animations.json)
// lift each foot between steps and put it down, with the hips dipping and
// rising, and while a foot is down the leg IK sets it on the walk boxes'
// ground. His forward axis points the way he walks.
TEST(DemoGameActing, HerosFeetStandOnTheGroundWhilePlantedLiftBetweenStepsAndHeFacesHisWay) {
    const Outcome& outcome = DemoRun();
    ASSERT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
    const size_t line = outcome.out.find("demo: walk feet: ");
    ASSERT_NE(line, std::string::npos) << outcome.out;
    const std::string feet = outcome.out.substr(line, outcome.out.find('\n', line) - line);
    for (const char* name : {"ankle_L", "ankle_R"}) {
        SCOPED_TRACE(name);
        const Foot foot = FootOf(outcome.out, name);
        ASSERT_TRUE(foot.found) << feet;
        ASSERT_GT(foot.frames, 20) << feet;
        EXPECT_GT(foot.ground, foot.frames / 4) << "planted on the ground: " << feet;
        EXPECT_GT(foot.lowest, -0.005f) << "never sunk into the ground: " << feet;
        EXPECT_GT(foot.highest, 0.08f) << "lifted between steps: " << feet;
        EXPECT_GE(foot.lifts, 2) << feet;
    }

    const size_t at = outcome.out.find("demo: walk heading: ");
    ASSERT_NE(at, std::string::npos) << outcome.out;
    int32_t moving = 0, facing = 0;
    float worst = 0.0f;
    ASSERT_EQ(std::sscanf(outcome.out.c_str() + at,
                          "demo: walk heading: %d moving frames, %d facing within 30 degrees, the worst %f", &moving,
                          &facing, &worst),
              3)
        << outcome.out;
    ASSERT_GT(moving, 20);
    EXPECT_GE(facing, moving * 9 / 10) << "his forward axis along his velocity: " << outcome.out.substr(at, 120);
    EXPECT_LT(worst, 90.0f) << "never walking backwards";
}

// While a foot is down the leg IK holds it on the ground, so it is low but
// off the ground only in the odd frame of its way up or down. Hero walks
// along the walk boxes' edge (his start lies off them), so a foot often
// stands just past it: it is planted on the ground at the edge's height.
TEST(DemoGameActing, APlantedFootStaysOnTheGroundUntilItLifts) {
    const Outcome& outcome = DemoRun();
    ASSERT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
    for (const char* name : {"ankle_L", "ankle_R"}) {
        SCOPED_TRACE(name);
        const Foot foot = FootOf(outcome.out, name);
        ASSERT_TRUE(foot.found) << outcome.out;
        EXPECT_LT(foot.low, foot.ground / 4) << "low but off the ground only on its way up or down";
    }
}

}  // namespace
}  // namespace demogameacting_test
