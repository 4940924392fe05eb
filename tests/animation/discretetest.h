// The discrete animated-value tests' shared pieces: a fixture with the
// handle table (handles of named resources need it), tracks built from a
// list of keys, and evaluation helpers.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "gameengine/core/handleobjecttable.h"
#include "gameengine/core/memory.h"
#include "gameengine/core/thread.h"
#include "gameengine/meta/keyframedvalue.h"
#include "gameengine/meta/metaregistration.h"
#include "gameengine/meta/propertyset.h"
#include "gameengine/resource/resourcelocation.h"

namespace discretetest {

class HandleTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        Memory::InitializeAllocators();
        Thread::InitMainThread();
        InitializeAddressInterning();
        ResourceCreateRootLocation();
        ASSERT_TRUE(HandleObjectTable::Initialize());
        HandleObjectInfo::CreateEmptyInfo();
        Meta::RegisterEngineTypes();
    }
    void TearDown() override {
        PropertySet::FlushPendingCallbacks();
        HandleObjectTable::Shutdown();
        HandleObjectInfo::ReleaseEmptyInfo();
        ResourceShutdownLocations();
    }
};

// A property-set handle of the name (a resource known by name only).
inline Handle<PropertySet> NamedSet(const char* name) { return Handle<PropertySet>(Symbol(name)); }

template <class T>
struct Key {
    float mTime;
    int32_t mMode;
    T mValue;
    bool mbInterpolate = true;
};

// Fills the reciprocal gaps as a read does, leaving the modes as they are.
template <class T>
void FillGaps(KeyframedValue<T>& track) {
    const int32_t n = track.mSamples.GetSize();
    for (int32_t i = 0; i < n; ++i) {
        auto& s = track.mSamples[i];
        const float gap = i + 1 < n ? track.mSamples[i + 1].mTime - s.mTime : 0.0f;
        s.mRecipTimeToNextSample = i + 1 < n ? (gap > 0.0001f ? 1.0f / gap : 0.0f) : 1.0f;
    }
}

template <class T, class Track = KeyframedValue<T>>
Track Keys(std::initializer_list<Key<T>> keys) {
    Track track;
    track.mName = Symbol("track");
    for (const Key<T>& k : keys) {
        typename KeyframedValue<T>::Sample s;
        s.mTime = k.mTime;
        s.mTangentMode = k.mMode;
        s.mValue = k.mValue;
        s.mbInterpolateToNextKey = k.mbInterpolate;
        track.mSamples.PushBack(s);
    }
    FillGaps<T>(track);
    return track;
}

// The value (or, with derivative, the derivative) at t with contribution c.
template <class T>
AnimatedValueResult<T> At(AnimationValueInterfaceBase& value, float t, float c = 1.0f,
                          bool derivative = false) {
    AnimatedValueResult<T> r;
    if (derivative)
        value.ComputeDerivative(&r, nullptr, t, &c);
    else
        value.ComputeValue(&r, nullptr, t, &c);
    return r;
}

}  // namespace discretetest
