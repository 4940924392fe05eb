// Joint keys in property sets: libFuzzer target for the property-set reader
// over sets holding joint-key values of every class. Built and run by
// scripts/fuzz.sh; the seed in tests/data/animation/fuzznodekeys is the set
// of one key of each class the joint-key test writes.
//
// Every joint key read answers exactly its own class's view, and a set
// accepted is written again and read back whole by the engine's reader.
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "animation/fuzzengine.h"
#include "gameengine/animation/values/nodekey.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/meta/properties/propertyset.h"
#include "support/objectreadback.h"

namespace {

std::vector<uint8_t> Written(PropertySet& set) {
    static QVAllocator_Default sHeap;
    std::vector<uint8_t> out;
    Ptr<DataStream> file = DataStreamFactory::CreateMemoryStream(Symbol("fuzz-keys.prop"), 0x1000, &sHeap);
    MetaStream stream;
    bool compress = false;
    if (!file || !stream.Attach(file, MetaStream::eMode_Write, &compress)) return out;
    Meta::PerformOperation(&set, GetMetaClassDescription<PropertySet>(), nullptr, MetaOperation_Serialize,
                           &stream);
    stream.Close();
    out.resize(size_t(file->GetSize()));
    DataStreamOp op;
    op.mpBuffer = out.data();
    op.mSize = uint32_t(out.size());
    if (!out.empty()) file->Read(op);
    out.resize(op.mDone);
    return out;
}

// The views a key of that description must answer, one bit per view.
int ExpectedViews(MetaClassDescription* type) {
    if (type == GetMetaClassDescription<RootKey>()) return 0x01;
    if (type == GetMetaClassDescription<PivotJointKey>()) return 0x02 | 0x04;
    if (type == GetMetaClassDescription<BallJointKey>()) return 0x02 | 0x08;
    if (type == GetMetaClassDescription<HingeJointKey>()) return 0x02 | 0x10;
    if (type == GetMetaClassDescription<BallTwistJointKey>()) return 0x02 | 0x20;
    if (type == GetMetaClassDescription<LinkedBallTwistJointKey>()) return 0x02 | 0x40;
    return 0x02 | 0x80;
}

int Views(NodeKey* k) {
    return (k->AsRootKey() ? 0x01 : 0) | (k->AsJointKey() ? 0x02 : 0) | (k->AsPivotJointKey() ? 0x04 : 0) |
           (k->AsBallJointKey() ? 0x08 : 0) | (k->AsHingeJointKey() ? 0x10 : 0) |
           (k->AsBallTwistJointKey() ? 0x20 : 0) | (k->AsLinkedBallTwistJointKey() ? 0x40 : 0) |
           (k->AsPlaceableBallTwistJointKey() ? 0x80 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzengine::Start();
    PropertySet set;
    if (!fuzzengine::Read(data, size, "fuzz.prop", set, false)) return 0;
    std::set<uint64_t> names;
    set.GetKeys(names, false);
    for (uint64_t name : names)
        if (PropertySet::KeyInfo* key = set.FindLocalKey(Symbol(name)))
            if (NodeKey* k = NodeKeyOfValue(key->GetValue(), key->GetType()))
                if (Views(k) != ExpectedViews(key->GetType())) __builtin_trap();
    if (!objectreadback::ReadsBack<PropertySet>(Written(set))) __builtin_trap();
    PropertySet::FlushPendingCallbacks();
    return 0;
}
