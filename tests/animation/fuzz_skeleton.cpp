// Skeletons: libFuzzer target for the ".skl" reader, the index check, the
// rest data and the resource-group table over arbitrary bytes, then an
// instance of what was read given a per-bone track on every joint under a
// plain and a mirrored controller, and one forced full update. Built and run
// by scripts/fuzz.sh; the seed in tests/data/animation/fuzzskl is the fixture
// the skeleton test writes.
//
// After the rest data every parent and mirror index must name another joint
// or none, and walking up from any joint must reach a root.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "gameengine/animation/engine/animationmixers.h"
#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/hosted/skeleton.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace {

MetaClassDescription* SkeletonType() {
    static MetaClassDescription* type = [] {
        Meta::RegisterEngineTypes();
        Thread::InitMainThread();
        HandleObjectTable::Initialize();
        HandleObjectInfo::CreateEmptyInfo();
        AnimationMixers::Install();
        return GetMetaClassDescription<Skeleton>();
    }();
    return type;
}

void Check(Skeleton& skeleton) {
    skeleton.ComputeRestData();
    skeleton.BuildResourceGroupTable();
    const int32_t count = skeleton.mEntries.GetSize();
    for (int32_t i = 0; i < count; ++i) {
        const Skeleton::Entry& e = skeleton.mEntries[i];
        if (e.mParentIndex < -1 || e.mParentIndex >= count || e.mParentIndex == i) __builtin_trap();
        if (e.mMirrorBoneIndex < -1 || e.mMirrorBoneIndex >= count) __builtin_trap();
        int32_t steps = 0;
        for (int32_t j = i; j >= 0; j = skeleton.GetParentIndex(j))
            if (++steps > count) __builtin_trap();
    }
    for (const auto& [group, members] : skeleton.mResourceGroupTable)
        for (const auto& [joint, weight] : members)
            if (joint < 0 || joint >= count) __builtin_trap();
}

// A per-bone Transform track (type 3) turning its joint a little.
class FuzzTrack final : public AnimatedValueInterface<Transform> {
public:
    FuzzTrack(Symbol bone, float angle) {
        mName = bone;
        mFlags = eAnimValue_OwnedByHolder | eAnimValue_NotPrepared;
        SetType(3);
        mValue = Transform(Quaternion(0, 0, std::sin(angle), std::cos(angle)), Vector3(angle, 0, 0));
    }
    void ComputeValue(void* out, PlaybackController*, float, const float* c) override {
        AnimatedValueResultSet::SetScaled(static_cast<AnimatedValueResult<Transform>*>(out), false, mValue,
                                          c ? *c : 1.0f);
    }
    Transform mValue;
};

void Instance(Skeleton& skeleton, MetaClassDescription* type) {
    Node parent;
    parent.mRefCount = 1;
    HandleBase handle;
    HandleObjectTable::CreateInfo(handle, Symbol("fuzz.skl"), &skeleton, type, false);
    SkeletonInstance* instance = SkeletonInstance::Create(&skeleton, nullptr, &parent, handle);
    if (!instance) return;
    {
        Ptr<PlaybackController> plain(new PlaybackController());
        Ptr<PlaybackController> mirrored(new PlaybackController());
        mirrored->SetFlags(PlaybackController::eMirrored);
        for (PlaybackController* c : {plain.get(), mirrored.get()}) {
            c->SetLength(1.0f);
            c->SetContribution(0.5f);
            c->Play();
            const int32_t count = skeleton.mEntries.GetSize();
            for (int32_t i = 0; i < count; ++i) {
                AnimationValueInterfaceBase* track =
                    new FuzzTrack(skeleton.mEntries[i].mJointName, 0.01f * i);
                instance->AddValue(c, &track, HandleBase());
                if (track) __builtin_trap();
            }
        }
        instance->UpdateInMode(false, true);
        instance->RemoveController(plain.get());
        instance->RemoveController(mirrored.get());
    }
    delete instance;
    PlaybackController::DeleteUnreferenced();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MetaClassDescription* type = SkeletonType();
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("fuzz.skl"), const_cast<uint8_t*>(data), size);
    MetaStream stream;
    bool compress = false;
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress)) return 0;
    Skeleton skeleton;
    Meta::PerformOperation(&skeleton, type, nullptr, MetaOperation_Serialize, &stream);
    if (stream.GetPos() > stream.GetSize()) __builtin_trap();
    stream.Close();
    // The part read before a failure is used as it is.
    Check(skeleton);
    Skeleton copy(skeleton);
    Check(copy);
    Instance(skeleton, type);
    return 0;
}
