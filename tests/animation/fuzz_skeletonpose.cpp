// Keyframed skeleton poses: libFuzzer target for the stored SkeletonPoseValue
// (one stream file, read through its description), then evaluated before,
// between and after its keys under a plain and a mirrored controller, onto a
// skeleton made of its own bone names with each pair naming the other as
// mirror. Built and run by scripts/fuzz.sh; the seed in
// tests/data/animation/fuzzpose is made by skeletonpose_test.cpp.
#include <cstddef>
#include <cstdint>

#include "gameengine/animation/engine/animationmixers.h"
#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/animation/skeleton/skeletonpose.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = [] {
        Meta::RegisterEngineTypes();
        AnimationMixers::Install();
        return true;
    }();
    (void)registered;
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("fuzz.bin"), const_cast<uint8_t*>(data), size);
    MetaStream stream;
    bool compress = false;
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress)) return 0;
    SkeletonPoseValue value;
    Meta::PerformOperation(&value, GetMetaClassDescription<SkeletonPoseValue>(), nullptr,
                           MetaOperation_Serialize, &stream);
    stream.Close();
    value.RecomputeSampleRecips();
    // Stored flags may claim a pending refresh or any type; only the
    // additive bit is the value's to keep.
    value.mFlags &= eAnimValue_Additive | eAnimValue_NotPrepared;

    Skeleton skeleton;
    const int32_t bones = value.mBones.GetSize() < 64 ? value.mBones.GetSize() : 64;
    for (int32_t i = 0; i < bones; ++i) {
        Skeleton::Entry e;
        e.mJointName = value.mBones[i].mName;
        e.mParentIndex = i - 1;
        e.mMirrorBoneIndex = (i ^ 1) < bones ? (i ^ 1) : -1;
        skeleton.mEntries.PushBack(e);
    }
    Ptr<PlaybackController> plain(new PlaybackController());
    Ptr<PlaybackController> mirrored(new PlaybackController());
    mirrored->SetFlags(PlaybackController::eMirrored);
    const float start = value.GetStartTime(), end = value.GetEndTime();
    for (float t : {-1.0f, start, 0.5f * (start + end), end, end + 1.0f}) {
        for (PlaybackController* c : {plain.get(), mirrored.get()}) {
            PoseMemory memory;
            SkeletonPoseResult result;
            if (!result.Allocate(memory, &skeleton, skeleton.mEntries.GetSize())) continue;
            value.ComputeValue(&result, c, t, GetFullWeightTable());
            if (result.mCoverage < 0 || result.mCoverage > 2) __builtin_trap();
        }
    }
    plain = nullptr;
    mirrored = nullptr;
    PlaybackController::DeleteUnreferenced();
    return 0;
}
