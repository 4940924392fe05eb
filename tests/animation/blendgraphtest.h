// Shared pieces of the blend graph tests: correspondence points and
// geometry rows from literals, and a stage with the hero agent on which
// graphs are stored as resources and played.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "animation/choreplaytest.h"
#include "animation/choretest.h"
#include "gameengine/animation/blend/blendgraphinst.h"

namespace blendgraphtest {

inline CorrespondencePoint Point(float time, uint32_t flags = 0) {
    CorrespondencePoint p;
    p.mfTime = time;
    p.mFlags.mFlags = flags;
    return p;
}

// Key times are parameter values, key values entry indices.
inline KeyframedValue<int32_t> Keys(std::initializer_list<std::pair<float, int32_t>> keys) {
    KeyframedValue<int32_t> row;
    for (const auto& [time, index] : keys) {
        KeyframedValue<int32_t>::Sample s;
        s.mTime = time;
        s.mValue = index;
        row.mSamples.PushBack(s);
    }
    return row;
}

}  // namespace blendgraphtest

// Graphs stored in the cache and instanced on the hero of the stage; the
// instances go before the stage. Entry weights count whether or not the
// controllers play (gUseActiveContribution off) unless a test turns it on.
class BlendGraphStageTest : public ChorePlayTest {
protected:
    void SetUp() override {
        ChorePlayTest::SetUp();
        BlendGraphInst::gUseActiveContribution = false;
        OpenStage();
    }
    void TearDown() override {
        for (BlendGraphInst* instance : mInstances) delete instance;
        mInstances.clear();
        mGraphs.clear();
        mAnimations.clear();
        BlendGraphInst::gUseActiveContribution = true;
        ChorePlayTest::TearDown();
    }

    // The animation as a loaded resource of the name.
    Handle<Animation> StoreClip(Animation* animation, const std::string& name) {
        animation->mName = Symbol(name.c_str());
        mAnimations.emplace_back(choretest::CacheObject(animation, name.c_str()).GetObjectInfo());
        return mAnimations.back();
    }

    // The graph as a loaded resource with its handle record, and an instance
    // of it on the hero under a new controller.
    BlendGraphInst* Play(const BlendGraph& graph, bool includeOtherValues = true) {
        const std::string name = "graph" + std::to_string(mGraphs.size()) + ".bgh";
        HandleBase handle = choretest::CacheObject(new BlendGraph(graph), name.c_str());
        mGraphs.emplace_back(handle.GetObjectInfo());
        BlendGraph* stored = mGraphs.back().GetObject();
        stored->SetHandleRecord(handle);
        EXPECT_TRUE(handle.IsEmpty());
        BlendGraphInst* instance = stored->CreateInstance(Ptr<Agent>(mpHero), Controller(), includeOtherValues);
        mInstances.push_back(instance);
        return instance;
    }

    void SetParameter(const char* key, float value) {
        mpHero->mhAgentProps.GetObject()->SetKeyValue(Symbol(key), value);
    }

    std::vector<Handle<Animation>> mAnimations;
    std::vector<Handle<BlendGraph>> mGraphs;
    std::vector<BlendGraphInst*> mInstances;
};
