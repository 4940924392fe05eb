// The chore attachment script functions from Lua: the attachment record's
// setters and readers, keys added to an agent's location track (argument
// counts, tangents, poses, order) and the two attachment properties.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "animation/luachoretest.h"
#include "gameengine/animation/values/locationinfo.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/scene/world/agents/agent.h"

namespace luachoreattach_test {

using choreplaytest::Add;
using choreplaytest::AgentTrack;
using Strings = std::vector<std::string>;

// Compares component by component, so a quaternion and its negation count as different although
// they stand for the same rotation.
bool NearQ(const Quaternion& a, const Quaternion& b) {
    return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.z - b.z) < 1e-5f &&
           std::fabs(a.w - b.w) < 1e-5f;
}

// Three chore agents cover the cases the functions must tell apart: a track with the attachment
// properties, a track without values, and no track at all.
class LuaChoreAttachments : public LuaChoreTest {
protected:
    void SetUp() override {
        LuaChoreTest::SetUp();
        // "carry": hero with its own track holding the two attachment
        // properties, sidekick with an empty own track, "ghost" without one.
        Chore chore;
        chore.mName = "carry";
        chore.mLength = 2.0f;
        ChoreResource* hero = AgentTrack(chore, "hero", "hero");
        auto* dummy = new KeyframedValue<String>;
        dummy->mName = Symbol("AI Agent - Attach Dummy Pos");
        dummy->SetType(5);
        // Just one key with a value is needed, because the reader under test takes the first key
        // of each property.
        KeyframedValue<String>::Sample text;
        text.mValue = String("dummy_spot");
        dummy->mSamples.PushBack(text);
        Add(hero->GetControlAnimation(), dummy);
        auto* player = new KeyframedValue<bool>;
        player->mName = Symbol("AI Agent - Attach Player And Myself To Dummy");
        player->SetType(5);
        KeyframedValue<bool>::Sample on;
        on.mValue = true;
        player->mSamples.PushBack(on);
        Add(hero->GetControlAnimation(), player);
        AgentTrack(chore, "sidekick", "sidekick");
        // Adds only the chore agent, without a track of its own, which is what separates "ghost"
        // from sidekick.
        chore.FindOrAddAgent(String("ghost"));
        mpChore = StoreAndLoad(chore, "carry.chore");
        ASSERT_NE(mpChore, nullptr);
        Transform at;
        // The scene nodes get known places, hero at x = 1 and sidekick at z = 5. The pose tests
        // expect exactly these values, or offsets worked out from them.
        at.mTrans = Vector3(1, 0, 0);
        scenetest::Find("hero")->GetNode()->SetLocalTransform(at);
        at.mTrans = Vector3(0, 0, 5);
        scenetest::Find("sidekick")->GetNode()->SetLocalTransform(at);
    }

    // Gives the live record by reference, so a check always sees what the last script call wrote.
    // The name must be one of the chore's agents.
    ChoreAgent::Attachment& Record(const char* agent) {
        return mpChore->GetAgent(mpChore->FindAgent(Symbol(agent)))->mAttachment;
    }
    // Null stands for three cases: no own track, no value under the attachment key, or a value
    // there of another class, which the dynamic_cast turns down.
    KeyframedValue<LocationInfo>* Track(const char* agent) {
        ChoreResource* own = mpChore->GetAgent(mpChore->FindAgent(Symbol(agent)))->GetAgentResource();
        return own ? dynamic_cast<KeyframedValue<LocationInfo>*>(
                         own->GetControlAnimation().FindValue(Symbol(Agent::kAttachmentKey)))
                   : nullptr;
    }

    Chore* mpChore = nullptr;
};

TEST_F(LuaChoreAttachments, TheSettersEditTheRecordAndTheReaderSeesTheAttachment) {
    EXPECT_EQ(Run("return ChoreGetAgentAttachment('carry.chore', 'hero')"), Strings{"nil"});
    Run("ChoreSetAttachmentAgent('carry.chore', 'hero', 'sidekick', 'hand')");
    EXPECT_TRUE(Record("hero").mbDoAttach);
    EXPECT_EQ(Run("local t = ChoreGetAgentAttachment('carry.chore', 'hero'); return t[1], t[2]"),
              (Strings{"sidekick", "hand"}));
    // The two name arguments treat numbers differently: 7 as the node is dropped and leaves an
    // empty node, while 42 as the agent is kept as the text "42".
    Run("ChoreSetAttachmentAgent('carry.chore', 'hero', 'sidekick', 7)");
    EXPECT_EQ(Record("hero").mAttachToNode, String()) << "a node that is no string reads as empty";
    Run("ChoreSetAttachmentAgent('carry.chore', 'hero', 42, 'hand')");
    EXPECT_EQ(Record("hero").mAttachTo, String("42")) << "an agent name given as a number is its text";
    EXPECT_TRUE(Record("hero").mbDoAttach);
    // An empty agent name is the way to switch the attachment off; the reader then answers nil
    // again even though a node was given.
    Run("ChoreSetAttachmentAgent('carry.chore', 'hero', '', 'hand')");
    EXPECT_FALSE(Record("hero").mbDoAttach);
    EXPECT_EQ(Run("return ChoreGetAgentAttachment('carry.chore', 'hero')"), Strings{"nil"});

    Run("ChoreSetAttachmentPosition('carry.chore', 'hero', 1, 2, 3)"
        " ChoreSetAttachmentLeaveAttached('carry.chore', 'hero', true)"
        " ChoreSetAttachmentPreserveWorldPos('carry.chore', 'hero', false)");
    EXPECT_EQ(Record("hero").mAttachPos, Vector3(1, 2, 3));
    EXPECT_TRUE(Record("hero").mbLeaveAttachedWhenComplete);
    EXPECT_FALSE(Record("hero").mbAttachPreserveWorldPos);

    // A turn of 90 degrees has the sine and cosine of 45 degrees as its parts, and both equal the
    // square root of one half.
    const float h = std::sqrt(0.5f);
    // Quaternions are stored normalized: (0, 3, 0, 4) has length 5 and becomes (0, 0.6, 0, 0.8).
    // One of all zeros has no direction and becomes the identity. The rotation setter takes its
    // angles in degrees.
    const std::pair<const char*, Quaternion> rotations[] = {
        {"ChoreSetAttachmentQuaternion('carry.chore', 'hero', 0, 0, 0, 2)", Quaternion(0, 0, 0, 1)},
        {"ChoreSetAttachmentQuaternion('carry.chore', 'hero', 0, 3, 0, 4)", Quaternion(0, 0.6f, 0, 0.8f)},
        {"ChoreSetAttachmentQuaternion('carry.chore', 'hero', 0, 0, 0, 0)", Quaternion(0, 0, 0, 1)},
        {"ChoreSetAttachmentRotation('carry.chore', 'hero', 90, 0, 0)", Quaternion(h, 0, 0, h)},
        {"ChoreSetAttachmentRotation('carry.chore', 'hero', 0, 0, 0)", Quaternion(0, 0, 0, 1)},
    };
    for (const auto& [chunk, expected] : rotations) {
        Run(chunk);
        EXPECT_TRUE(NearQ(Record("hero").mAttachQuat, expected)) << chunk;
    }
    // A missing chore or chore agent changes nothing and raises nothing.
    for (const char* chunk :
         {"ChoreSetAttachmentPosition('carry.chore', 'nobody', 9, 9, 9)",
          "ChoreSetAttachmentPosition('none.chore', 'hero', 9, 9, 9)", "ChoreSetAttachmentAgent()",
          "ChoreAddAttachmentKey('none', 'hero', 1, '', '')"})
        EXPECT_EQ(Run(chunk), Strings{}) << chunk;
    // Still the position set earlier, so none of the nines was written.
    EXPECT_EQ(Record("hero").mAttachPos, Vector3(1, 2, 3));
}

TEST_F(LuaChoreAttachments, AttachmentDataReadsTheFirstKeysOfTheTwoProperties) {
    // A chore agent that lacks the properties, or even a track, still gets a table with the
    // defaults "" and false. Only a missing chore agent or chore gives nil, so a script has to
    // test for nil before it indexes.
    const std::pair<const char*, Strings> cases[] = {
        {"local t = ChoreGetAttachmentData('carry.chore', 'hero'); return t[1], t[2]",
         {"dummy_spot", "true"}},
        {"local t = ChoreGetAttachmentData('carry.chore', 'sidekick'); return t[1], t[2]", {"", "false"}},
        {"local t = ChoreGetAttachmentData('carry.chore', 'ghost'); return t[1], t[2]", {"", "false"}},
        {"return ChoreGetAttachmentData('carry.chore', 'nobody')", {"nil"}},
        {"return ChoreGetAttachmentData('none.chore', 'hero')", {"nil"}},
    };
    for (const auto& [chunk, expected] : cases)
        EXPECT_EQ(Run(chunk), expected) << chunk;
}

TEST_F(LuaChoreAttachments, AnAttachmentKeyStoresTheTangentTheScriptNumberNames) {
    // Script numbers 0 to 3 stand for stepped, knot, smooth and flat, with fractions cut off, so
    // 3.5 is flat. Leaving the argument out gives stepped, but a number out of range or a text
    // gives knot, so a missing tangent and a bad one do not fall back to the same mode.
    const std::pair<const char*, int32_t> cases[] = {
        {"", eTangentStepped},   {", 0", eTangentStepped}, {", 1", eTangentKnot},
        {", 2", eTangentSmooth}, {", 3", eTangentFlat},    {", 3.5", eTangentFlat},
        {", 7", eTangentKnot},   {", -1", eTangentKnot},   {", 'x'", eTangentKnot},
    };
    float time = 0.0f;
    for (const auto& [tangent, expected] : cases) {
        SCOPED_TRACE(tangent);
        // The time grows with each case because keys are kept in time order: the newest key is
        // then the last sample, which is the one checked below.
        time += 1.0f;
        Run("ChoreAddAttachmentKey('carry.chore', 'hero', " + std::to_string(time) + ", '', ''" + tangent +
            ")");
        KeyframedValue<LocationInfo>* track = Track("hero");
        ASSERT_NE(track, nullptr);
        ASSERT_GT(track->mSamples.GetSize(), 0);
        EXPECT_EQ(track->mSamples[track->mSamples.GetSize() - 1].mTangentMode, expected);
    }
    KeyframedValue<LocationInfo>* track = Track("hero");
    EXPECT_EQ(track->GetType(), 5);
    // The transient bit is in the mask so that the comparison also proves it clear. With the
    // seventh argument left out the track is a runtime one; the next test passes true and gets
    // transient instead.
    EXPECT_EQ(
        track->mFlags & (eAnimValue_Attachment | eAnimValue_RuntimeProperty | eAnimValue_TransientProperty),
        eAnimValue_Attachment | eAnimValue_RuntimeProperty);
}

// A pose is read only when both its position and its rotation are there, as arguments eight and
// nine. Otherwise the scene agent's present place is stored.
TEST_F(LuaChoreAttachments, AnAttachmentKeyTakesItsPoseFromNineArgumentsOrFromTheSceneAgent) {
    // Eight arguments: the eighth is not read and the pose is hero's own.
    Run("ChoreAddAttachmentKey('carry.chore', 'hero', 2, '', '', 1, true, {x = 7, y = 7, z = 7})");
    KeyframedValue<LocationInfo>* track = Track("hero");
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->mFlags & (eAnimValue_RuntimeProperty | eAnimValue_TransientProperty),
              uint32_t(eAnimValue_TransientProperty));
    ASSERT_EQ(track->mSamples.GetSize(), 1);
    // Hero's place from SetUp, not the 7s of the lone position table.
    EXPECT_TRUE(scenetest::Near(track->mSamples[0].mValue.mInitialLocalTransform.mTrans, Vector3(1, 0, 0)));
    EXPECT_TRUE(track->mSamples[0].mValue.mAttachmentAgent.empty());

    // Nine: the given pose, here relative to the sidekick it attaches to;
    // an earlier time goes first.
    Run("ChoreAddAttachmentKey('carry.chore', 'hero', 1, 'sidekick', '', 1, false, {x = 2, y = 0, z = 5},"
        " {x = 0, y = 0, z = 0, w = 1})");
    // The new key at time 1 went in before the one at 2, so index 0 now means the new key.
    ASSERT_EQ(track->mSamples.GetSize(), 2);
    EXPECT_EQ(track->mSamples[0].mTime, 1.0f);
    EXPECT_EQ(track->mSamples[1].mTime, 2.0f);
    const LocationInfo& attached = track->mSamples[0].mValue;
    EXPECT_EQ(attached.mAttachmentAgent, String("sidekick"));
    // The given position is in world space and is stored relative to the sidekick: (2, 0, 5) less
    // its place (0, 0, 5) leaves (2, 0, 0).
    EXPECT_TRUE(scenetest::Near(attached.mInitialLocalTransform.mTrans, Vector3(2, 0, 0)));

    // An attachment that cannot be resolved keeps the identity.
    Run("ChoreAddAttachmentKey('carry.chore', 'hero', 3, 'nobody', 'hand')");
    ASSERT_EQ(track->mSamples.GetSize(), 3);
    // The node name is kept even though the agent was not found; only the transform falls back.
    EXPECT_EQ(track->mSamples[2].mValue.mAttachmentNode, Symbol("hand"));
    EXPECT_TRUE(scenetest::Near(track->mSamples[2].mValue.mInitialLocalTransform.mTrans, Vector3(0, 0, 0)));

    // A value of another class under the location key is left alone.
    Animation& sidekick = mpChore->FindResource(Symbol("sidekick"))->GetControlAnimation();
    Add(sidekick, choreplaytest::Keys<float>(Symbol(Agent::kAttachmentKey), 5, 0, {{0.0f, 1.0f}}));
    Run("ChoreAddAttachmentKey('carry.chore', 'sidekick', 1, '', '')");
    // The sidekick's track was empty in SetUp, so a count of 1 means no second value was added
    // beside the float one, and its single sample shows that no key went into it.
    ASSERT_EQ(sidekick.GetValueCount(), 1);
    EXPECT_EQ(dynamic_cast<KeyframedValue<float>*>(sidekick.GetValue(0))->mSamples.GetSize(), 1);

    // A chore agent without its own track, or without a scene agent of the name.
    Run("ChoreAddAttachmentKey('carry.chore', 'ghost', 1, '', '')");
    // The call does not create the missing track, unlike the blocking key reader, which adds one.
    EXPECT_EQ(mpChore->FindResource(Symbol("ghost")), nullptr);
}

}  // namespace luachoreattach_test
