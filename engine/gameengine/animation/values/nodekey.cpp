// The joint keys: the shared key of joints without one, the concrete keys'
// descriptions for the cast, and their refused text form.
#include "gameengine/animation/values/nodekey.h"

#include "gameengine/meta/system/description/metaoperations.h"

// Backs the joint keys with the code that needs the meta type system. A property value arrives as
// an untyped pointer plus its type description, and NodeKeyOfValue turns that pair into a NodeKey
// that callers then query through the typed views. Each concrete key also reports its own
// description, so the cast can go the other way, from an object to its exact class. The text
// operations fail for keys of every kind.
NodeKey::~NodeKey() = default;

int32_t NodeKey::MetaOperation_ToString(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return eMetaOp_Fail;
}

int32_t NodeKey::MetaOperation_FromString(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return eMetaOp_Fail;
}

// The local static is built on the first call, and C++ makes that initialisation happen once even
// with several threads. Callers share the object, so changing a member changes it for all of them.
UnknownKey* UnknownKey::Get() {
    // Never destroyed: nodes may point at it until the program ends.
    static UnknownKey* const sKey = new UnknownKey();
    return sKey;
}

MetaClassDescription* RootKey::GetMetaClassDescription() { return ::GetMetaClassDescription<RootKey>(); }
MetaClassDescription* BallJointKey::GetMetaClassDescription() {
    return ::GetMetaClassDescription<BallJointKey>();
}
MetaClassDescription* HingeJointKey::GetMetaClassDescription() {
    return ::GetMetaClassDescription<HingeJointKey>();
}
MetaClassDescription* PivotJointKey::GetMetaClassDescription() {
    return ::GetMetaClassDescription<PivotJointKey>();
}
MetaClassDescription* BallTwistJointKey::GetMetaClassDescription() {
    return ::GetMetaClassDescription<BallTwistJointKey>();
}
MetaClassDescription* LinkedBallTwistJointKey::GetMetaClassDescription() {
    return ::GetMetaClassDescription<LinkedBallTwistJointKey>();
}
MetaClassDescription* PlaceableBallTwistJointKey::GetMetaClassDescription() {
    return ::GetMetaClassDescription<PlaceableBallTwistJointKey>();
}

// The type must match exactly, by description pointer. Each branch casts to the concrete class
// before the implicit step up to NodeKey, because a void pointer may only be cast back to the type
// it came from. A new key class needs a branch here, or its values give null.
NodeKey* NodeKeyOfValue(void* value, MetaClassDescription* type) {
    if (!value || !type) return nullptr;
    if (type == ::GetMetaClassDescription<RootKey>()) return static_cast<RootKey*>(value);
    if (type == ::GetMetaClassDescription<BallJointKey>()) return static_cast<BallJointKey*>(value);
    if (type == ::GetMetaClassDescription<HingeJointKey>()) return static_cast<HingeJointKey*>(value);
    if (type == ::GetMetaClassDescription<PivotJointKey>()) return static_cast<PivotJointKey*>(value);
    if (type == ::GetMetaClassDescription<BallTwistJointKey>()) return static_cast<BallTwistJointKey*>(value);
    if (type == ::GetMetaClassDescription<LinkedBallTwistJointKey>())
        return static_cast<LinkedBallTwistJointKey*>(value);
    if (type == ::GetMetaClassDescription<PlaceableBallTwistJointKey>())
        return static_cast<PlaceableBallTwistJointKey*>(value);
    return nullptr;
}
