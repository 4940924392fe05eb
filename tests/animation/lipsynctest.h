// What the lip-sync tests share: a scene with a speaker inheriting the
// lip-sync module, mouth-shape animations and chores stored as files, a
// phoneme table over them, and line animations with a "Phoneme" track.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <utility>

#include "animation/choreplaytest.h"
#include "gameengine/animation/lipsync/lipsync.h"
#include "gameengine/animation/lipsync/lipsync2.h"
#include "gameengine/animation/lipsync/phonemetable.h"
#include "gameengine/scene/world/agents/agentmodules.h"

namespace lipsynctest {

inline const char* const kTalkerClass = "class_talker.prop";
inline const char* const kTable = "mouth.ptable";
inline const Symbol kMouthValue("mouth");

// One key of a line's "Phoneme" track.
struct TrackKey {
    float mTime;
    PhonemeKey mKey;
};

inline PhonemeKey Key(const char* phoneme, float fadeIn, float hold, float fadeOut, float target) {
    return PhonemeKey(Symbol(phoneme), fadeIn, hold, fadeOut, target);
}

}  // namespace lipsynctest

// The scene "talk.scene": its scene agent, "talker" (lip-sync module) and
// "hero" (the chore tests' skeleton, no lip sync). The mouth shapes
// "aa.anm", "mm.anm", "rest.anm" (0.5 s each) and the chore "ee.chore"
// (agents "default" and "talker"); the table "mouth.ptable" maps AA, MM,
// Default and EE to them.
class LipSyncTest : public ChorePlayTest {
protected:
    void SetUp() override {
        ChorePlayTest::SetUp();
        LipSync2::GetSettings() = LipSync2Settings();
        LipSync::CreateModuleProps(location.get());
        PropertySet talker;
        talker.AddParent(scripttest::NamedSet(LipSyncKeys::kModuleFile));
        talker.SetKeyValue(lipsynctest::kMouthValue, 0.0f);
        StoreSet(lipsynctest::kTalkerClass, talker);
        AgentModules::SetSetupRoutine("LipSync", &LipSync::AttachToAgent);
        AgentModules::SetSetupRoutine("LipSync2", &LipSync2::AttachToAgent);
        for (const char* name : {"aa.anm", "mm.anm", "rest.anm"})
            StoreMouth(name);
        Chore ee;
        ee.mName = "ee.chore";
        choreplaytest::AgentTrack(ee, "default", "default");
        choreplaytest::AgentTrack(ee, "talker", "talker");
        StoreAndLoad(ee, "ee.chore");
        PhonemeTable table;
        table.mName = "mouth";
        table.SetAnimation(Symbol("AA"), Handle<Animation>(Symbol("aa.anm")));
        table.SetAnimation(Symbol("MM"), Handle<Animation>(Symbol("mm.anm")));
        table.SetAnimation(Symbol("Default"), Handle<Animation>(Symbol("rest.anm")));
        table.SetChore(Symbol("EE"), Handle<Chore>(Symbol("ee.chore")));
        StoreTable(table, lipsynctest::kTable);

        auto scene = std::make_unique<Scene>();
        scene->mName = "talk.scene";
        scene->AddAgentInfo(String("talk.scene"), scripttest::NamedSet(choreplaytest::kSceneClass));
        scene->AddAgentInfo(String("talker"), scripttest::NamedSet(lipsynctest::kTalkerClass));
        scene->AddAgentInfo(String("hero"), scripttest::NamedSet(choreplaytest::kBodyClass));
        StoreScene(*scene);
        mpStage = AddNow("talk.scene");
        ASSERT_NE(mpStage, nullptr);
        mpTalker = scenetest::Find("talker");
        mpHero = scenetest::Find("hero");
        ASSERT_NE(mpTalker, nullptr);
    }

    void TearDown() override {
        mTables.clear();
        AgentModules::SetSetupRoutine("LipSync", nullptr);
        AgentModules::SetSetupRoutine("LipSync2", nullptr);
        LipSync2::GetSettings() = LipSync2Settings();
        ChorePlayTest::TearDown();
    }

    // A mouth shape: one float track "mouth" at 1 over its 0.5 s.
    void StoreMouth(const char* name) {
        Animation mouth;
        mouth.mName = Symbol(name);
        mouth.mLength = 0.5f;
        choreplaytest::Add(
            mouth, choreplaytest::Keys<float>(lipsynctest::kMouthValue, 0, 0, {{0.0f, 1.0f}, {0.5f, 1.0f}}));
        WriteFile(name, scenetest::FileOfObject(&mouth, GetMetaClassDescription<Animation>()));
    }

    void StoreTable(PhonemeTable& table, const char* file) {
        WriteFile(file, scenetest::FileOfObject(&table, GetMetaClassDescription<PhonemeTable>()));
    }

    Handle<PhonemeTable> Table(const char* file = lipsynctest::kTable) {
        mTables.emplace_back(ResourceAddress(Symbol(file)), GetMetaClassDescription<PhonemeTable>());
        return mTables.back();
    }

    // A line animation of the length with a keyframed "Phoneme" track.
    // With `flags` the track is an animated property of the agent (type 5).
    Handle<Animation> StoreLine(const char* name, float length,
                                std::initializer_list<lipsynctest::TrackKey> keys, uint32_t flags = 0) {
        Animation line;
        line.mName = Symbol(name);
        line.mLength = length;
        auto* track = new KeyframedValue<PhonemeKey>;
        track->mName = LipSyncKeys::kPhoneme;
        if (flags) {
            track->SetType(5);
            track->mFlags |= flags;
        }
        for (const lipsynctest::TrackKey& k : keys)
            track->AddKey(k.mTime, k.mKey, eTangentStepped);
        choreplaytest::Add(line, track);
        WriteFile(name, scenetest::FileOfObject(&line, GetMetaClassDescription<Animation>()));
        return Handle<Animation>(Symbol(name));
    }

    PropertySet& TalkerProps() { return *mpTalker->mhAgentProps.GetObject(); }

    Agent* mpTalker = nullptr;
    std::vector<Handle<PhonemeTable>> mTables;
};
