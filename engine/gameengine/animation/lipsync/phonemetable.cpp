// PhonemeTable: the twelve default phonemes, the entry setters, the lookups
// of the lip-sync players and the table's type operations.
#include "gameengine/animation/lipsync/phonemetable.h"

#include "gameengine/animation/values/singlevalueimpl.h"

#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/scene/world/agents/agent.h"

// Maps phoneme symbols to an animation or a chore and turns an entry into an Animation that a
// controller can play. The setters create entries through the map's subscript, while the
// per-phoneme lookups go through FindEntry, which does not insert, so asking about an unknown
// phoneme leaves the table as it was. GetPhonemeAnimation does more than read: for a chore it
// attaches a new ChoreInst to the caller's controller. The static MetaOperation functions receive
// the table as an untyped object and cover serialization, naming and resource loading.
const char* const PhonemeTable::kDefaultPhonemes[kDefaultPhonemeCount] = {
    "AA", "EE", "I", "O", "U", "MM", "FV", "TH", "LL", "NN", "SH", "Default"};

namespace {

// The animation when it is there (loading it), else the chore.
bool HasObject(const AnimOrChore& shape) { return shape.GetObject() != nullptr; }

}  // namespace

PhonemeTable::PhonemeTable() {
    for (const char* name : kDefaultPhonemes)
        mAnimations[Symbol(name)];
}

void PhonemeTable::SetAnimation(Symbol phoneme, const Handle<Animation>& animation) {
    mAnimations[phoneme].mAnimation.SetAnimation(animation);
}

void PhonemeTable::SetChore(Symbol phoneme, const Handle<Chore>& chore) {
    mAnimations[phoneme].mAnimation.SetChore(chore);
}

const PhonemeTable::PhonemeEntry* PhonemeTable::FindEntry(Symbol phoneme) const {
    auto it = mAnimations.find(phoneme);
    return it == mAnimations.end() ? nullptr : &it->second;
}

float PhonemeTable::GetAnimationLength(Symbol phoneme) const {
    const PhonemeEntry* entry = FindEntry(phoneme);
    return entry ? entry->mAnimation.GetLength() : 0.0f;
}

Symbol PhonemeTable::GetAnimationName(Symbol phoneme) const {
    const PhonemeEntry* entry = FindEntry(phoneme);
    return entry ? entry->mAnimation.GetObjectName() : Symbol();
}

void PhonemeTable::GetAvailablePhonemes(Set<Symbol>& out) const {
    for (const auto& [phoneme, entry] : mAnimations)
        if (HasObject(entry.mAnimation)) out.insert(phoneme);
}

Animation* PhonemeTable::GetPhonemeAnimation(Symbol phoneme, Agent* agent,
                                             PlaybackController* controller) const {
    const PhonemeEntry* entry = FindEntry(phoneme);
    // The controller is what holds the animation handle or the chore instance, so without one the
    // lookup gives up before loading either.
    if (!entry || !controller) return nullptr;
    if (Animation* animation = entry->mAnimation.mhAnim.GetObject()) {
        controller->HoldHandle(entry->mAnimation.mhAnim);
        return animation;
    }
    // Reached when the animation handle yields no object, so an entry with both handles filled
    // plays its animation.
    Chore* chore = entry->mAnimation.mhChore.GetObject();
    if (!chore) return nullptr;
    auto* instance = new ChoreInst();
    // Once AddObjData accepts the instance it belongs to the controller. A refusal leaves it with
    // this function, which is the one case where it is deleted here; the null returns further down
    // leave it attached.
    if (!controller->AddObjData(instance, Symbol())) {
        delete instance;
        return nullptr;
    }
    instance->SetChore(entry->mAnimation.mhChore);
    instance->SetController(controller);
    int32_t index = agent ? chore->FindAgent(Symbol(agent->GetName())) : -1;
    // A chore whose one agent is "default" at index 0 gives -1 for any other name, then 0 here.
    if (index < 0) index = chore->FindAgent(Symbol("default"));
    ChoreAgent* choreAgent = chore->GetAgent(index);
    if (!choreAgent) return nullptr;
    instance->CreateAgentInst(choreAgent, agent, nullptr);
    ChoreAgentInst* agentInst = instance->FindAgentInstForAgent(agent);
    // The result points inside the agent instance, so it is usable only as long as the controller
    // keeps the ChoreInst.
    return agentInst ? &agentInst->mAnimation : nullptr;
}

int32_t PhonemeTable::MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                              void* userData) {
    return Meta::DefaultSerialize(object, d, m, userData) == eMetaOp_Succeed ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t PhonemeTable::MetaOperation_SetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                  void* userData) {
    auto* self = static_cast<PhonemeTable*>(object);
    auto* name = static_cast<const String*>(userData);
    if (!self || !name) return eMetaOp_Fail;
    // Skips the copy when the caller passes the table's own mName.
    if (&self->mName != name) self->mName = *name;
    return eMetaOp_Succeed;
}

int32_t PhonemeTable::MetaOperation_LoadDependentResources(void* object, MetaClassDescription*,
                                                           MetaMemberDescription*, void*) {
    // GetObject is called for its loading effect and the chore's result is dropped. The chore is
    // not loaded when the animation is there.
    if (auto* self = static_cast<PhonemeTable*>(object))
        for (const auto& [phoneme, entry] : self->mAnimations)
            if (!entry.mAnimation.mhAnim.GetObject()) entry.mAnimation.mhChore.GetObject();
    return eMetaOp_Succeed;
}

int32_t PhonemeTable::MetaOperation_PreloadDependentResources(void* object, MetaClassDescription*,
                                                              MetaMemberDescription*, void* userData) {
    // The priority is optional: null userData means 0, anything else must point to a float.
    const float priority = userData ? *static_cast<const float*>(userData) : 0.0f;
    if (auto* self = static_cast<PhonemeTable*>(object))
        for (const auto& [phoneme, entry] : self->mAnimations) entry.mAnimation.Preload(priority);
    return eMetaOp_Succeed;
}

// The constant value of a phoneme table handle (the template is values/singlevalue.h).
template class SingleValue<Handle<PhonemeTable>>;
