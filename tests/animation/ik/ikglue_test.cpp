// The IK modules through the meta system: the locked target-animation
// handle's conversions, the cast of a module seen through its base, the
// attach module's Symbol key delegates, the particle module's copy and the
// joint keys' copies through their descriptions.
#include <gtest/gtest.h>

#include <string>

#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/ik/inversekinematics.h"
#include "gameengine/animation/values/nodekey.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/handles/metahandleimpl.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/properties/propertyset.h"
#include "scene/scenetest.h"

namespace ikglue_test {

// Wraps source and its description in a ConvertFromRequest and runs the ConvertFrom operation on
// the lock, answering the operation's result code. The source travels as an untyped pointer, so
// sourceType has to describe what it really points at.
int32_t Convert(HandleLock<Animation>& lock, const void* source, MetaClassDescription* sourceType) {
    ConvertFromRequest request;
    request.mpSource = source;
    request.mpSourceType = sourceType;
    return Meta::PerformOperation(&lock, GetMetaClassDescription<HandleLock<Animation>>(), nullptr,
                                  MetaOperation_ConvertFrom, &request);
}

// Handles need the resource system a scene test sets up.
class IKGlueHandles : public SceneTest {};

// Follows the lock counts of two animations through a chain of conversions: held goes 1, 1, 1, 0
// and moved goes 1, 1, 0. Each step starts from the state the previous one left, so the order
// matters. The raw info pointers are still read after the lock has left them, so an info has to
// outlive its last lock.
TEST_F(IKGlueHandles, TheLockedAnimationHandleMovesItsOneLock) {
    HandleLock<Animation> lock;
    lock = Handle<Animation>(Symbol("ikglue-held.anm"));
    HandleObjectInfo* held = lock.GetObjectInfo();
    ASSERT_NE(held, nullptr);
    // The temporary Handle is already gone here, so this one count belongs to the lock itself. The
    // later counts are compared with this start.
    ASSERT_EQ(held->GetLockCount(), 1);

    // The String of the animation held: the lock stays where it is, once.
    const String same("ikglue-held.anm");
    EXPECT_EQ(Convert(lock, &same, GetMetaClassDescription<String>()), eMetaOp_Succeed);
    EXPECT_EQ(lock.GetObjectInfo(), held);
    // A conversion that locked the new animation without releasing the old one would show 2 here,
    // and one that released without locking again would show 0.
    EXPECT_EQ(held->GetLockCount(), 1);
    // Through the text operation as well.
    String text("ikglue-held.anm");
    // The text operation takes the String itself as its argument, not a ConvertFromRequest.
    EXPECT_EQ(Meta::PerformOperation(&lock, GetMetaClassDescription<HandleLock<Animation>>(), nullptr,
                                     MetaOperation_FromString, &text),
              eMetaOp_Succeed);
    EXPECT_EQ(lock.GetObjectInfo(), held);
    EXPECT_EQ(held->GetLockCount(), 1);

    // Another animation's String moves the lock over.
    const String other("ikglue-other.anm");
    EXPECT_EQ(Convert(lock, &other, GetMetaClassDescription<String>()), eMetaOp_Succeed);
    HandleObjectInfo* moved = lock.GetObjectInfo();
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, held);
    EXPECT_EQ(moved->GetLockCount(), 1);
    // Both infos are checked because a moved lock has to be gained on one side and given up on the
    // other.
    EXPECT_EQ(held->GetLockCount(), 0);

    // The same handle again, then an empty one: the lock points at nothing
    // and the old animation is unlocked.
    Handle<Animation> again(Symbol("ikglue-other.anm"));
    // The handle named again is alive during these checks and the count is still 1, so a plain
    // Handle on the animation adds no lock.
    EXPECT_EQ(Convert(lock, &again, GetMetaClassDescription<Handle<Animation>>()), eMetaOp_Succeed);
    EXPECT_EQ(lock.GetObjectInfo(), moved);
    EXPECT_EQ(moved->GetLockCount(), 1);
    const Handle<Animation> empty;
    EXPECT_EQ(Convert(lock, &empty, GetMetaClassDescription<Handle<Animation>>()), eMetaOp_Succeed);
    EXPECT_EQ(lock.GetObjectInfo(), nullptr);
    EXPECT_EQ(moved->GetLockCount(), 0);

    // Any other source goes to the default conversion and answers its result.
    const int32_t number = 3;
    // The default conversion runs on a separate handle to learn the expected result, so the test
    // fixes no particular code and leaves the lock under test alone.
    HandleLock<Animation> probe;
    ConvertFromRequest request;
    request.mpSource = &number;
    request.mpSourceType = GetMetaClassDescription<int32_t>();
    const int32_t expected =
        Meta::DefaultConvertFrom(&probe, GetMetaClassDescription<HandleLock<Animation>>(), nullptr, &request);
    EXPECT_EQ(Convert(lock, &number, GetMetaClassDescription<int32_t>()), expected);
    // The lock was already empty from the step before; the integer must not give it an animation.
    EXPECT_EQ(lock.GetObjectInfo(), nullptr);
}

TEST(IKGlue, AModuleSeenThroughItsBaseCastsToItsOwnClass) {
    InverseKinematicsAttach attach;
    InverseKinematics target;
    ParticleInverseKinematics particle;
    const struct {
        const char* name;
        // seen is the address of the base part and object that of the whole module. They may
        // differ, which is why the table keeps both.
        InverseKinematicsBase* seen;
        void* object;
        MetaClassDescription* own;
    } kCases[] = {
        {"attach", &attach, &attach, GetMetaClassDescription<InverseKinematicsAttach>()},
        {"target", &target, &target, GetMetaClassDescription<InverseKinematics>()},
        {"particle", &particle, &particle, GetMetaClassDescription<ParticleInverseKinematics>()},
    };
    // The loop below tells the two bases apart by their index, so their order here matters.
    MetaClassDescription* bases[] = {GetMetaClassDescription<InverseKinematicsBase>(),
                                     GetMetaClassDescription<InverseKinematicsDerived>()};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        for (MetaClassDescription* base : bases) {
            // The downcast to InverseKinematicsDerived further down is valid only for a module
            // that really holds one, so the particle module is tried through InverseKinematicsBase
            // alone.
            if (base == bases[1] && c.own == GetMetaClassDescription<ParticleInverseKinematics>()) continue;
            SCOPED_TRACE(base->mTypeName);
            const MetaTypeFunctions* f = base->mTypeFunctions;
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->New, nullptr) << "never made through the base";
            ASSERT_NE(f->CastToConcreteObject, nullptr);
            // The pointer must have the type of the base under test before it becomes void*,
            // because afterwards nothing can adjust its address.
            void* object = base == bases[0] ? static_cast<void*>(c.seen)
                                            : static_cast<void*>(static_cast<InverseKinematicsDerived*>(c.seen));
            MetaClassDescription* found = nullptr;
            // Both arguments are outputs: the object pointer is rewritten in place to the concrete
            // object and found receives its description.
            f->CastToConcreteObject(&object, &found);
            EXPECT_EQ(found, c.own);
            EXPECT_EQ(object, c.object);
        }
        // The class's own cast answers itself.
        void* object = c.object;
        MetaClassDescription* found = nullptr;
        ASSERT_NE(c.own->mTypeFunctions->CastToConcreteObject, nullptr);
        c.own->mTypeFunctions->CastToConcreteObject(&object, &found);
        EXPECT_EQ(found, c.own);
        EXPECT_EQ(object, c.object);
    }
}

TEST(IKGlue, TheAttachModulesSymbolKeysCallTheOptimizedDelegate) {
    PropertySet props;
    InverseKinematicsAttach attach;
    // The set is attached before RegisterCallbacks so that the module's key callbacks end up in
    // props, where HasKeyCallback looks for them.
    attach.mpPropertySet = &props;
    attach.RegisterCallbacks();
    const struct {
        Symbol key;
        // A setter paired with the member it writes lets one loop cover all three keys.
        void (InverseKinematicsAttach::*setter)(const Symbol&);
        Symbol InverseKinematicsAttach::*member;
    } kCases[] = {
        {IKModuleKeys::kChainStart, &InverseKinematicsAttach::SetChainStart, &InverseKinematicsAttach::mChainStart},
        {IKModuleKeys::kTargetAgent, &InverseKinematicsAttach::SetTargetAgent, &InverseKinematicsAttach::mTargetAgent},
        {IKModuleKeys::kTargetNode, &InverseKinematicsAttach::SetTargetNode, &InverseKinematicsAttach::mTargetNode},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.key.GetCRC());
        // This delegate is made only for comparison and is never registered. HasKeyCallback
        // therefore has to match it by what it calls, not by its address.
        FunctionBase* delegate = MakeMethodDelegate(&attach, c.setter);
        ASSERT_NE(delegate, nullptr);
        // The extra parentheses keep the comma in the template arguments from splitting the
        // macro's arguments.
        EXPECT_NE((dynamic_cast<MethodOptimizedImpl<InverseKinematicsAttach, void(const Symbol&)>*>(delegate)),
                  nullptr);
        EXPECT_EQ(delegate->GetObject(), &attach);
        EXPECT_EQ(delegate->GetArgClassDescription(), GetMetaClassDescription<Symbol>());
        EXPECT_TRUE(props.HasKeyCallback(c.key, delegate)) << "registered in the same form";
        delegate->Delete(FunctionBase::kDelete_Free);
        // The key's new value reaches the member through the callback.
        props.SetKeyValue(c.key, Symbol("wrist_L"));
        // Callbacks may still be pending after SetKeyValue, so the member is read only after this
        // flush.
        PropertySet::FlushPendingCallbacks();
        EXPECT_EQ(attach.*c.member, Symbol("wrist_L"));
    }
    // Locals are destroyed in reverse order, attach before props, so the callbacks that point at
    // attach are taken out while both exist.
    props.RemoveAllCallbacks(&attach);
    attach.mpPropertySet = nullptr;
}

TEST(IKGlue, ACopiedParticleModuleTakesOneMoreControllerReference) {
    MetaClassDescription* type = GetMetaClassDescription<ParticleInverseKinematics>();
    const MetaTypeFunctions* f = type->mTypeFunctions;
    ASSERT_NE(f, nullptr);
    void* made = f->New();
    ASSERT_NE(made, nullptr);
    auto* module = static_cast<ParticleInverseKinematics*>(made);
    EXPECT_EQ(module->mpController, nullptr);
    EXPECT_EQ(module->mpSkeletonInstance, nullptr);
    EXPECT_EQ(module->mpPropertySet, nullptr);
    Ptr<PlaybackController> controller(new PlaybackController());
    module->mpController = controller;
    // This count already includes the local Ptr and the module's own. With before = n, the copy
    // makes it n + 1, destroying the copy n, and deleting the module n - 1.
    const int32_t before = controller->GetRefCount();
    // CopyConstruct builds in memory the caller provides, so the buffer needs the class's size and
    // alignment. It is ended with Destroy, while the object from New is ended with Delete.
    alignas(ParticleInverseKinematics) unsigned char storage[sizeof(ParticleInverseKinematics)];
    f->CopyConstruct(storage, module);
    auto* copy = reinterpret_cast<ParticleInverseKinematics*>(storage);
    EXPECT_EQ(copy->mpController.get(), controller.get());
    EXPECT_EQ(controller->GetRefCount(), before + 1);
    f->Destroy(storage);
    EXPECT_EQ(controller->GetRefCount(), before);
    f->Delete(made);
    EXPECT_EQ(controller->GetRefCount(), before - 1);
    // The local reference goes first, so the controller has none left from this test when the
    // unreferenced ones are deleted.
    controller = nullptr;
    PlaybackController::DeleteUnreferenced();
}

// A joint key copied through its description keeps its class, its casts and
// every limit, the -1.0 ones included.
TEST(IKGlue, CopiedJointKeysKeepTheirClassAndLimits) {
    LinkedBallTwistJointKey linked;
    // The values 0.5, 55 and -10 are set by hand so that the copies are checked for carried values
    // as well as for defaults.
    linked.mLinkBendConstraint_Strength = 0.5f;
    PlaceableBallTwistJointKey placeable;
    placeable.mPlacementLockToNodeConstraint_Node = 55;
    HingeJointKey hinge;
    hinge.mAngleConstraint_MinBendAngle = -10.0f;
    RootKey root;
    const struct {
        const char* name;
        // The key reaches CopyConstruct as an untyped NodeKey address, which fits the concrete
        // type only while NodeKey lies at the start of each key class.
        NodeKey* key;
        MetaClassDescription* type;
    } kCases[] = {
        {"linked", &linked, GetMetaClassDescription<LinkedBallTwistJointKey>()},
        {"placeable", &placeable, GetMetaClassDescription<PlaceableBallTwistJointKey>()},
        {"hinge", &hinge, GetMetaClassDescription<HingeJointKey>()},
        {"root", &root, GetMetaClassDescription<RootKey>()},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        void* copied = Memory::Alloc(c.type->mSize, 16);
        ASSERT_NE(copied, nullptr);
        c.type->mTypeFunctions->CopyConstruct(copied, c.key);
        // The cast may rewrite object, so copied keeps the allocated address for Destroy and Free.
        void* object = copied;
        MetaClassDescription* found = nullptr;
        c.type->mTypeFunctions->CastToConcreteObject(&object, &found);
        EXPECT_EQ(found, c.type);
        auto* key = static_cast<NodeKey*>(object);
        // Comparing null with null lets the same checks serve all four classes: the root copy must
        // answer AsRootKey and the other copies must not.
        EXPECT_EQ(key->AsRootKey() != nullptr, c.key->AsRootKey() != nullptr);
        EXPECT_EQ(key->AsJointKey() != nullptr, c.key->AsJointKey() != nullptr);
        // The linked and placeable keys answer null here too, despite the ball-twist in their
        // names, and are reached through their own casts below.
        EXPECT_EQ(key->AsBallTwistJointKey(), nullptr);
        EXPECT_EQ(key->AsHingeJointKey() != nullptr, c.key->AsHingeJointKey() != nullptr);
        EXPECT_EQ(key->mTranslationConstraint_MaxVelocity, -1.0f);
        EXPECT_EQ(key->mTranslationConstraint_MaxAcceleration, -1.0f);
        // Each of these blocks runs only for the copy whose cast answers, so the four copies share
        // one loop body.
        if (auto* l = key->AsLinkedBallTwistJointKey()) {
            EXPECT_EQ(l->mLinkBendConstraint_Strength, 0.5f);
            EXPECT_EQ(l->mRotationConstraint_ReferenceFrame, eIKFrame_Parent);
            EXPECT_EQ(l->mRotationConstraint_MaxTwistAngularAcceleration, -1.0f);
        }
        if (auto* p = key->AsPlaceableBallTwistJointKey()) {
            EXPECT_EQ(p->mPlacementLockToNodeConstraint_Node, 55);
        }
        if (auto* h = key->AsHingeJointKey()) {
            EXPECT_EQ(h->mAngleConstraint_MinBendAngle, -10.0f);
        }
        if (auto* r = key->AsRootKey()) {
            EXPECT_EQ(r->mRotationConstraint_MaxBendAngularVelocity, -1.0f);
        }
        // Free only returns the memory, so the copy's destructor has to run first.
        c.type->mTypeFunctions->Destroy(copied);
        Memory::Free(copied);
    }
    // The shared key of nodes without one: every cast null, the defaults.
    UnknownKey* unknown = UnknownKey::Get();
    // Repeated calls answer the same object, so the test only reads it and never destroys it; a
    // change would show wherever the key is shared.
    EXPECT_EQ(unknown, UnknownKey::Get());
    EXPECT_EQ(unknown->AsRootKey(), nullptr);
    EXPECT_EQ(unknown->AsJointKey(), nullptr);
    EXPECT_EQ(unknown->AsPlaceableBallTwistJointKey(), nullptr);
    EXPECT_FALSE(unknown->mTranslationConstraint__Enabled);
    EXPECT_EQ(unknown->mTranslationConstraint_ReferenceFrame, eIKFrame_World);
    EXPECT_EQ(unknown->mTranslationConstraint_MaxVelocity, -1.0f);
}

}  // namespace ikglue_test
