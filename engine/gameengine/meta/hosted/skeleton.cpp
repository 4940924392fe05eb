// The descriptions of the skeleton, its entries and constraints, and the
// node data of a skeleton instance.
#include "gameengine/meta/hosted/skeleton.h"

#include <atomic>

#include "gameengine/meta/system/containers/dcarrayimpl.h"
#include "gameengine/meta/system/handles/metahandleimpl.h"
#include "gameengine/meta/base/metamemberoffset.h"

namespace {

// Gives each skeleton object a serial and registers the member tables through which the
// description system reaches joints, constraints and instance nodes by name and offset. Serials
// come from one counter shared by all skeletons; construction, copying, assignment and a new bone
// index map each draw one, so code that remembers a serial can tell that the indices behind it may
// have changed. The registration functions hand over their member descriptions by pointer, which
// is why those are function statics.
constexpr float kPi = 3.1415927f;

// Starts at 1, so a serial of 0 can stand for no skeleton. Relaxed order is enough because only
// the uniqueness of the number matters; no other data is published through it.
std::atomic<int32_t> gNextSkeletonSerial{1};

int32_t TakeSkeletonSerial() {
    int32_t serial = gNextSkeletonSerial.load(std::memory_order_relaxed);
    int32_t next;
    // A failed exchange reloads serial with the current value, so next must be worked out again on
    // each pass. With the counter at 5 the caller gets 5 and 6 stays behind.
    do {
        // Wraps past the top of the range; 0 is never handed out.
        next = static_cast<int32_t>(static_cast<uint32_t>(serial) + 1u);
        // After 0x7FFFFFFF the serials run on through the negative values, so test them for
        // equality and not for order. At -1 the sum is 0, and the counter goes to 1 instead.
        if (next == 0) next = 1;
    } while (!gNextSkeletonSerial.compare_exchange_weak(serial, next, std::memory_order_relaxed));
    return serial;
}

}  // namespace

Skeleton::Skeleton() : mSerial(TakeSkeletonSerial()) {}

// The computed flag travels with the entries because their rest data is copied too; only the
// serial is not taken from the source.
Skeleton::Skeleton(const Skeleton& other)
    : mEntries(other.mEntries),
      mResourceGroupTable(other.mResourceGroupTable),
      mBoneIndexMap(other.mBoneIndexMap),
      mSerial(TakeSkeletonSerial()),
      mbRestDataComputed(other.mbRestDataComputed) {}

Skeleton& Skeleton::operator=(const Skeleton& other) {
    // Self-assignment returns before a serial is drawn, so values bound to this skeleton stay
    // bound.
    if (this == &other) return *this;
    mEntries = other.mEntries;
    mResourceGroupTable = other.mResourceGroupTable;
    mBoneIndexMap = other.mBoneIndexMap;
    mbRestDataComputed = other.mbRestDataComputed;
    // Other joints under this object: values bound to the old ones rebind.
    mSerial = TakeSkeletonSerial();
    return *this;
}

Skeleton::~Skeleton() = default;

void Skeleton::SetBoneIndexMap(std::vector<int32_t> map) {
    mBoneIndexMap = std::move(map);
    mSerial = TakeSkeletonSerial();
}

BoneContraints::BoneContraints() {
    // Each of the three axes starts with a full turn, from -180 to 180 degrees in radians.
    for (TRange<float>& range : mAxisRange)
        range = TRange<float>(-kPi, kPi);
}

void MetaType<BoneContraints>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaMemberDescription sType, sAxis, sRange;
    static MetaEnumDescription sTypes[2];
    d->mTypeFunctions = &MetaTypeFunctionsOf<BoneContraints>::kTable;
    // The field is a plain int32_t; the enum flag and the two named values added below tie its
    // numbers to names.
    MetaMemberDescription* type = d->AddMember(&sType, "mBoneType", offsetof(BoneContraints, mBoneType),
                                               MetaFlag_EnumInt, GetMetaClassDescription<int32_t>());
    type->AddValue(&sTypes[0], "eBoneType_Hinge", BoneContraints::eBoneType_Hinge);
    type->AddValue(&sTypes[1], "eBoneType_Ball", BoneContraints::eBoneType_Ball);
    d->AddMember(&sAxis, "mHingeAxis", offsetof(BoneContraints, mHingeAxis), 0,
                 GetMetaClassDescription<Vector3>());
    d->AddMember(&sRange, "mAxisRange", offsetof(BoneContraints, mAxisRange), 0,
                 GetMetaClassDescription<SArray<TRange<float>, 3>>());
}

void MetaType<Skeleton::Entry>::RegisterMetaClass(MetaClassDescription* d) {
    using E = Skeleton::Entry;
    static MetaMemberDescription sMembers[15];
    const E probe;
    // Measures a field's offset as its place inside the constructed probe, so the probe has to
    // outlive the table built below.
    const auto at = [&probe](const void* field) { return Meta::MemberOffset(probe, field); };
    struct Field {
        const char* name;
        int64_t offset;
        uint32_t flags;
        MetaClassDescription* type;
    };
    // The rest offset and rest correction have no row because they are computed. The bone length
    // is computed as well but keeps a row, flagged as not serialized.
    const Field fields[] = {
        {"mJointName", at(&probe.mJointName), 0, GetMetaClassDescription<Symbol>()},
        {"mParentName", at(&probe.mParentName), 0, GetMetaClassDescription<Symbol>()},
        {"mParentIndex", at(&probe.mParentIndex), 0, GetMetaClassDescription<int32_t>()},
        {"mMirrorBoneName", at(&probe.mMirrorBoneName), 0, GetMetaClassDescription<Symbol>()},
        {"mMirrorBoneIndex", at(&probe.mMirrorBoneIndex), 0, GetMetaClassDescription<int32_t>()},
        {"mBoneLength", at(&probe.mBoneLength), MetaFlag_NotSerialized, GetMetaClassDescription<float>()},
        {"mLocalPos", at(&probe.mLocalPos), 0, GetMetaClassDescription<Vector3>()},
        {"mLocalQuat", at(&probe.mLocalQuat), 0, GetMetaClassDescription<Quaternion>()},
        {"mRestXform", at(&probe.mRestXform), 0, GetMetaClassDescription<Transform>()},
        {"mGlobalTranslationScale", at(&probe.mGlobalTranslationScale), 0,
         GetMetaClassDescription<Vector3>()},
        {"mLocalTranslationScale", at(&probe.mLocalTranslationScale), 0, GetMetaClassDescription<Vector3>()},
        {"mAnimTranslationScale", at(&probe.mAnimTranslationScale), 0, GetMetaClassDescription<Vector3>()},
        {"mResourceGroupMembership", at(&probe.mResourceGroupMembership), 0,
         GetMetaClassDescription<Map<Symbol, float>>()},
        {"mConstraints", at(&probe.mConstraints), 0, GetMetaClassDescription<BoneContraints>()},
        {"mFlags", at(&probe.mFlags), 0, GetMetaClassDescription<Flags>()},
    };
    static_assert(std::size(sMembers) == 15);
    d->mTypeFunctions = &MetaTypeFunctionsOf<E>::kTable;
    // Row i uses slot i of sMembers, so a new row needs a larger array and a new count in the
    // assertion.
    for (size_t i = 0; i < std::size(fields); ++i)
        d->AddMember(&sMembers[i], fields[i].name, fields[i].offset, fields[i].flags, fields[i].type);
}

void MetaType<Skeleton>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaMemberDescription sEntries;
    // Constructing the probe draws a serial too, so the first skeleton in use need not have serial
    // 1.
    const Skeleton probe;
    d->mExtension = "skl";
    d->mTypeFunctions = &MetaTypeFunctionsOf<Skeleton>::kTable;
    // The entries are the only member described; the group table, index map, serial and computed
    // flag stay out.
    d->AddMember(&sEntries, "mEntries", Meta::MemberOffset(probe, &probe.mEntries), 0,
                 GetMetaClassDescription<DCArray<Skeleton::Entry>>());
}

void MetaType<SklNodeData>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaMemberDescription sNode;
    const SklNodeData probe;
    d->mTypeFunctions = &MetaTypeFunctionsOf<SklNodeData>::kTable;
    d->AddMember(&sNode, "mNode", Meta::MemberOffset(probe, &probe.mNode), 0,
                 GetMetaClassDescription<Node>());
}

// The header only declares these templates; the implementation headers included above supply the
// bodies instantiated here.
QV_INSTANTIATE_HANDLES(Skeleton);
QV_INSTANTIATE_CONTAINER(DCArray<Skeleton::Entry>);
QV_INSTANTIATE_CONTAINER(DCArray<SklNodeData>);
