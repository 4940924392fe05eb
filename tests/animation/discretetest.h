// The discrete animated-value tests' shared pieces: a fixture with the
// handle table (handles of named resources need it), tracks built from a
// list of keys, and evaluation helpers.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/tree/resourcelocation.h"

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

// A typed handle's text form, a table of cases: a bare name takes the type's
// extension, its own extension stays, " (empty)" is the empty handle, and a
// name with another type's extension fails and empties it.
template <class T>
void ExpectTextTakesTheExtension(const char* extension, const char* otherTypesName) {
    const std::string bare = "hero", named = bare + "." + extension;
    struct Case {
        std::string mText;
        std::string mTextAfter;
        int32_t mResult;
        std::string mName;  // empty for the empty handle
    };
    const Case cases[] = {
        {bare, named, eMetaOp_Succeed, named},
        {named, named, eMetaOp_Succeed, named},
        {" (empty)", " (empty)", eMetaOp_Succeed, ""},
        {otherTypesName, otherTypesName, eMetaOp_Fail, ""},
    };
    for (const Case& k : cases) {
        Handle<T> handle(Symbol((std::string("before.") + extension).c_str()));
        String text(k.mText.c_str());
        EXPECT_EQ(Meta::PerformOperation(&handle, GetMetaClassDescription<Handle<T>>(), nullptr,
                                         MetaOperation_FromString, &text),
                  k.mResult)
            << k.mText;
        EXPECT_EQ(std::string(text.c_str()), k.mTextAfter) << k.mText;
        if (!k.mName.empty()) {
            EXPECT_EQ(handle.GetObjectName(), Symbol(k.mName.c_str())) << k.mText;
            EXPECT_EQ(handle.GetTypeDescription(), GetMetaClassDescription<T>()) << k.mText;
        } else {
            EXPECT_TRUE(handle.IsEmpty()) << k.mText;
        }
    }
}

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
