// End to end: two controller trees crossfade over 30 fps frames of the
// frame's controller step; each root drives a float and a Transform track
// that went through an MSV6 file and came back by the keyframed values'
// direct reader; one AnimationMixer<T> per type mixes them. Each frame is
// checked against the Parts' formulas: the linear fade step, the tree's
// effective contribution, the keyed segment and the layer blend.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gameengine/animation/engine/animationmixers.h"
#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/stream/datastream.h"
#include "support/memorymetastream.h"

namespace animationendtoend_test {

using PC = PlaybackController;
using Bytes = MemoryMetaStream::Bytes;

constexpr float kLength = 10.0f;
constexpr float kFrame = 1.0f / 30.0f;
constexpr float kFade = 1.0f;

// A two-key Knot track from `from` at 0 to `to` at kLength.
template <class T>
KeyframedValue<T> Track(const T& from, const T& to) {
    KeyframedValue<T> value;
    value.mName = Symbol("track");
    for (int32_t i = 0; i < 2; ++i) {
        typename KeyframedValue<T>::Sample s;
        s.mTime = i == 0 ? 0.0f : kLength;
        s.mValue = i == 0 ? from : to;
        s.mTangentMode = eTangentKnot;
        value.mSamples.PushBack(s);
    }
    value.RecomputeKeys();
    return value;
}

// The track written as an MSV6 file and read back (the running layout, so
// the direct reader), handed out as a new value.
template <class T>
AnimationValueInterfaceBase* ThroughAFile(KeyframedValue<T> track) {
    Ptr<DataStream> out = MakeMemoryStream({});
    {
        MetaStream writer;
        bool compress = false;
        EXPECT_TRUE(writer.Attach(out, MetaStream::eMode_Write, &compress));
        EXPECT_EQ(Meta::PerformOperation(&track, GetMetaClassDescription<KeyframedValue<T>>(), nullptr,
                                         MetaOperation_Serialize, &writer),
                  eMetaOp_Succeed);
        writer.Close();
    }
    const Bytes bytes = ReadAll(out);
    EXPECT_GE(bytes.size(), 4u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "6VSM");  // the word 'MSV6', little-endian
    auto* back = new KeyframedValue<T>();
    MetaStream reader;
    EXPECT_TRUE(AttachReader(reader, bytes));
    EXPECT_EQ(Meta::PerformOperation(back, GetMetaClassDescription<KeyframedValue<T>>(), nullptr,
                                     MetaOperation_Serialize, &reader),
              eMetaOp_Succeed);
    EXPECT_EQ(back->GetNumKeys(), 2);
    back->mFlags |= eAnimValue_OwnedByHolder;
    return back;
}

struct Tree {
    Ptr<PC> mRoot, mChild;
};

Tree MakeTree(float contribution) {
    Tree t{Ptr<PC>(new PC()), Ptr<PC>(new PC())};
    t.mRoot->SetLength(kLength);
    t.mChild->SetLength(kLength);
    t.mChild->SetParent(t.mRoot);
    t.mRoot->SetContribution(contribution);
    t.mRoot->Play();
    return t;
}

void Add(AnimationMixerBase& mixer, PC* controller, AnimationValueInterfaceBase* value) {
    mixer.AddValue(controller, &value, HandleBase(), nullptr, 0);
    EXPECT_EQ(value, nullptr);
}

TEST(AnimationEndToEnd, TwoTreesCrossfadeThroughStoredTracksAndMixers) {
    Meta::RegisterEngineTypes();
    AnimationMixers::Install();
    PC::DeleteUnreferenced();
    const Quaternion turn(0.0f, 0.38268343f, 0.0f, 0.92387953f);  // 45 degrees about y
    {
        Tree a = MakeTree(1.0f), b = MakeTree(0.0f);
        AnimationMixer<float> floats;
        AnimationMixer<Transform> transforms;
        Add(floats, a.mRoot.get(), ThroughAFile(Track(0.0f, 10.0f)));
        Add(floats, b.mRoot.get(), ThroughAFile(Track(100.0f, 80.0f)));
        Add(transforms, a.mRoot.get(),
            ThroughAFile(
                Track(Transform(Quaternion(), Vector3()), Transform(Quaternion(), Vector3(10, 0, 0)))));
        Add(transforms, b.mRoot.get(),
            ThroughAFile(Track(Transform(turn, Vector3(0, 0, 0)), Transform(turn, Vector3(0, 20, 0)))));

        PC::Crossfade(a.mRoot, b.mRoot, kFade, 1.0f, 0);
        float lastA = a.mRoot->GetContribution(), lastB = b.mRoot->GetContribution();
        float lastTimeA = a.mRoot->GetTime(), lastTimeB = b.mRoot->GetTime();
        bool aEnded = false;
        for (int frame = 1; frame <= 45; ++frame) {
            PC::UpdateAll(kFrame, kFrame);
            PC* ra = a.mRoot.get();
            PC* rb = b.mRoot.get();
            const float ca = ra->GetContribution(), cb = rb->GetContribution();
            // The linear fade (curve 0) moves by (to - from) / duration per
            // frame, clamped at its target; the starting frame holds.
            const float step = frame > 1 ? kFrame / kFade : 0.0f;
            if (!aEnded) {
                EXPECT_NEAR(ca, std::max(0.0f, lastA - step), 1e-5f) << frame;
            }
            EXPECT_NEAR(cb, std::min(1.0f, lastB + step), 1e-5f) << frame;
            // Both clocks run at speed 1.
            if (!aEnded && ra->IsPlaying()) {
                EXPECT_NEAR(ra->GetTime(), lastTimeA + step, 1e-5f) << frame;
            }
            EXPECT_NEAR(rb->GetTime(), lastTimeB + step, 1e-5f) << frame;
            // A tree's child follows its root's effective contribution; a
            // stopped root lets its child go, back to its own.
            if (ra->TestFlags(PC::eActive)) {
                EXPECT_FLOAT_EQ(a.mChild->GetEffectiveContribution(), ra->GetEffectiveContribution())
                    << frame;
                EXPECT_TRUE(a.mChild->TestFlags(PC::eActive)) << frame;
            } else {
                EXPECT_FLOAT_EQ(a.mChild->GetEffectiveContribution(), a.mChild->GetContribution()) << frame;
                EXPECT_FALSE(a.mChild->TestFlags(PC::eActive)) << frame;
            }
            EXPECT_FLOAT_EQ(b.mChild->GetEffectiveContribution(), rb->GetEffectiveContribution()) << frame;
            EXPECT_TRUE(b.mChild->TestFlags(PC::eActive)) << frame;

            const bool aCounts = ra->TestFlags(PC::eActive) && ca > 0.0f;
            const float wa = aCounts ? ca : 0.0f, wb = cb;
            const float ta = ra->GetTime(), tb = rb->GetTime();
            const float va = ta, vb = 100.0f - 2.0f * tb;  // the keyed segments
            const float one = 1.0f;

            AnimatedValueResult<float> f;
            floats.ComputeValue(&f, nullptr, 0.0f, &one);
            if (wa + wb > 0.0f) {
                // One layer: the contributions' weighted mean, at the larger.
                EXPECT_NEAR(f.mValue, (wa * va + wb * vb) / (wa + wb), 1e-3f) << frame;
                EXPECT_NEAR(f.mContribution, std::max(wa, wb), 1e-5f) << frame;
            }

            AnimatedValueResult<Transform> x;
            transforms.ComputeValue(&x, nullptr, 0.0f, &one);
            if (wa + wb > 0.0f) {
                const float s = wa + wb;
                EXPECT_NEAR(x.mValue.mTrans.x, wa * ta / s, 1e-3f) << frame;
                EXPECT_NEAR(x.mValue.mTrans.y, wb * 2.0f * tb / s, 1e-3f) << frame;
                Quaternion q = Quaternion() * (wa / s) + turn * (wb / s);
                q.Normalize();
                EXPECT_NEAR(std::fabs(Dot(x.mValue.mRot, q)), 1.0f, 1e-4f) << frame;
                EXPECT_NEAR(x.mContribution, std::max(wa, wb), 1e-5f) << frame;
                EXPECT_NEAR(x.mRotationContribution, std::max(wa, wb), 1e-5f) << frame;
            }

            aEnded = aEnded || !ra->TestFlags(PC::eActive);
            lastA = ca;
            lastB = cb;
            lastTimeA = ra->GetTime();
            lastTimeB = rb->GetTime();
        }
        // The outgoing tree ended once its fade completed; the incoming one
        // holds at full contribution and alone gives the mix.
        EXPECT_TRUE(aEnded);
        EXPECT_FLOAT_EQ(b.mRoot->GetContribution(), 1.0f);
        AnimatedValueResult<float> f;
        const float one = 1.0f;
        floats.ComputeValue(&f, nullptr, 0.0f, &one);
        EXPECT_NEAR(f.mValue, 100.0f - 2.0f * b.mRoot->GetTime(), 1e-3f);
        // A root and its child hold each other; the child lets go of it here
        // so that the sweep can take both.
        b.mChild->DetachFromParent(b.mRoot.get());
    }
    PC::DeleteUnreferenced();
    EXPECT_EQ(PC::GetLiveCount(), 0);
}

}  // namespace animationendtoend_test
