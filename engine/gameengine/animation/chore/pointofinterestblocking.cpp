// Point-of-interest blocking: the resource's playback binding and the
// creators of the point-of-interest values.
#include "gameengine/animation/chore/pointofinterestblocking.h"

#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/chore/pointofinterestvalue.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/scene/world/agents/agent.h"

namespace {

using PB = PointOfInterestBlocking;

template <class T>
KeyframedValue<T>* Track(Animation& animation, Symbol name) {
    // The cast yields null both for a name that is not found and for a value of another type, so
    // callers can pass the result on without a check of their own.
    return dynamic_cast<KeyframedValue<T>*>(animation.FindValue(name));
}

// Shared by both value classes, so that they carry the same name, flags and type code. The new
// object belongs to the caller.
template <class V>
V* Make(const String& agent, KeyframedValue<LocationInfo>* location, KeyframedValue<Vector3>* offset,
        KeyframedValue<float>* scale) {
    auto* value = new V(agent, location, offset, scale);
    value->mName = PB::kValueName;
    // Or-ed in, so flags set by the constructor survive; the two constants together add 0x84000.
    value->mFlags |= PB::kValueFlags;
    value->SetType(PB::kValueTypeCode);
    return value;
}

}  // namespace

LookAtBlockingValue* Animation::CreateLookAtBlockingValue(const String& agentName, Animation* animation) {
    // Only the location track is required. Offset and scale may be missing, in which case the
    // value is built with null for them.
    if (!animation || !animation->FindValue(PB::kAnimationLocation)) return nullptr;
    return Make<LookAtBlockingValue>(agentName, Track<LocationInfo>(*animation, PB::kAnimationLocation),
                                     Track<Vector3>(*animation, PB::kAnimationOffset),
                                     Track<float>(*animation, PB::kAnimationScale));
}

PointOfInterestBlockingValue* ChoreResource::CreatePOIBlockingValue(ChoreResource* resource,
                                                                    const String& agentName) {
    // Unlike the animation's creator, this one does not insist on a location track: with a valid
    // resource a value is made even if all three lookups give null.
    if (!resource) return nullptr;
    Animation& controls = resource->mControlAnimation;
    auto* location = Track<LocationInfo>(controls, PB::kResourceLocation);
    auto* offset = Track<Vector3>(controls, PB::kResourceOffset);
    auto* scale = Track<float>(controls, PB::kResourceScale);
    String own = agentName;
    own += PB::kOwnTrackSuffix;
    // The resource's name decides the class. For agent "Max", a resource named "Max POI Blocking"
    // gives the plain point-of-interest value; under any other name the same tracks make a look-at
    // value, returned through its base type.
    if (Symbol(own) == resource->mResName)
        return Make<PointOfInterestBlockingValue>(agentName, location, offset, scale);
    return Make<LookAtBlockingValue>(agentName, location, offset, scale);
}

int32_t PointOfInterestBlocking::MetaOperation_AddToPlaybackController(void*, MetaClassDescription*,
                                                                       MetaMemberDescription*, void* userData) {
    const auto* context = static_cast<const ChoreResourceContext*>(userData);
    // The whole chain is tested in order before the agent's name is read through it below; a break
    // at any link fails the operation before anything is allocated.
    if (!context || !context->mpAgentInst || !context->mpAgentInst->mpChoreAgent || !context->mpResource)
        return eMetaOp_Fail;
    const Ptr<PlaybackController> held(context->mpController);
    PointOfInterestBlockingValue* made =
        ChoreResource::CreatePOIBlockingValue(context->mpResource, context->mpAgentInst->mpChoreAgent->mAgentName);
    if (!made) return eMetaOp_Fail;
    // AddAnimatedValue takes the address of a base-class pointer, and the address of a derived
    // pointer does not convert to that, hence the separate variable.
    AnimationValueInterfaceBase* handed = made;
    if (context->mpAgentInst->AddAnimatedValue(*context, &handed)) return eMetaOp_Succeed;
    // A refused value has no other owner, so it is freed here through the pointer kept from its
    // creation. After a success it must not be touched, since the agent instance has taken it.
    delete made;
    return eMetaOp_Fail;
}

int32_t PointOfInterestBlocking::MetaOperation_GetLength(void*, MetaClassDescription*, MetaMemberDescription*,
                                                         void* userData) {
    // The length is a constant 1.0, independent of the control animation's keys. Without a place
    // to write it the operation still succeeds.
    if (userData) *static_cast<float*>(userData) = 1.0f;
    return eMetaOp_Succeed;
}

AnimationValueInterfaceBase* PointOfInterestBlocking::MakeLookAtBlocking(ChoreAgentInst* instance, Animation* animation,
                                                                      AnimationValueInterfaceBase*) {
    if (!instance || !animation) return nullptr;
    String name;
    // The name of the agent in the scene takes precedence; the chore agent's stored name serves
    // only when the instance has no agent. With neither, the name stays empty and the value is
    // still requested.
    if (Agent* agent = instance->GetAgent())
        name = agent->GetName();
    else if (instance->mpChoreAgent)
        name = instance->mpChoreAgent->mAgentName;
    // Null comes back when the animation has no location track under the look-at name, so callers
    // must test the result before using it.
    return Animation::CreateLookAtBlockingValue(name, animation);
}
