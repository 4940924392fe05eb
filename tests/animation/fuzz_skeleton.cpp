// Skeletons: libFuzzer target for the ".skl" reader, the index check, the
// rest data and the resource-group table over arbitrary bytes. Built and run
// by scripts/fuzz.sh; the seed in tests/data/animation/fuzzskl is the fixture
// the skeleton test writes.
//
// After the rest data every parent and mirror index must name another joint
// or none, and walking up from any joint must reach a root.
#include <cstddef>
#include <cstdint>

#include "gameengine/core/handleobjecttable.h"
#include "gameengine/core/thread.h"
#include "gameengine/meta/metaoperations.h"
#include "gameengine/meta/metaregistration.h"
#include "gameengine/meta/metastream.h"
#include "gameengine/meta/skeleton.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace {

MetaClassDescription* SkeletonType() {
    static MetaClassDescription* type = [] {
        Meta::RegisterEngineTypes();
        Thread::InitMainThread();
        HandleObjectTable::Initialize();
        HandleObjectInfo::CreateEmptyInfo();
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
    return 0;
}
