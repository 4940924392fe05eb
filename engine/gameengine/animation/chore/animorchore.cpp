// AnimOrChore: the choice of the handle in force, locks, loads, the meta
// operations and the script forms.
#include "gameengine/animation/chore/animorchore.h"

#include "gameengine/animation/mixer/animationmixertypedimpl.h"

#include "gameengine/animation/values/singlevalueimpl.h"

#include <lua.h>

#include <utility>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/log/debuglog.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/script/base/scripthooks.h"
#include "gameengine/script/runtime/scriptmanager.h"

// ---------------------------------------------------------------------------
// Copies and locks

AnimOrChore::AnimOrChore(AnimOrChore&& other) noexcept
    : mhAnim(std::move(other.mhAnim)), mhChore(std::move(other.mhChore)), mbLocked(other.mbLocked) {
    // The locks travel with the handles, so the source gives up its flag. Left set, a later Unlock
    // there would lower counts it no longer answers for, and a Lock there would return without
    // adding any.
    other.mbLocked = false;
}

// A copy takes the handles but not the lock: the target ends unlocked, whatever either side was
// before.
AnimOrChore& AnimOrChore::operator=(const AnimOrChore& other) {
    if (this == &other) return *this;
    // The source may share records with this pair: take references first.
    Handle<Animation> animation = other.mhAnim;
    Handle<Chore> chore = other.mhChore;
    // Must run before the new handles go in: Unlock works on whatever the members hold, so run
    // later it would lower the counts of the new records and leave the old ones locked.
    Clear();
    mhAnim = std::move(animation);
    mhChore = std::move(chore);
    return *this;
}

// Unlike the copy, the move carries the lock state over. No count of the incoming records changes,
// because the lock already taken on them now belongs to this pair.
AnimOrChore& AnimOrChore::operator=(AnimOrChore&& other) noexcept {
    if (this == &other) return *this;
    Clear();
    mhAnim = std::move(other.mhAnim);
    mhChore = std::move(other.mhChore);
    mbLocked = other.mbLocked;
    other.mbLocked = false;
    return *this;
}

// The flag makes this safe to repeat: after one Lock, two calls still lower each record's count
// once. A handle without a record is skipped.
void AnimOrChore::Unlock() {
    if (!mbLocked) return;
    for (const HandleBase* handle :
         {static_cast<const HandleBase*>(&mhAnim), static_cast<const HandleBase*>(&mhChore)})
        if (HandleObjectInfo* info = handle->GetObjectInfo()) info->AdjustLockCount(-1);
    mbLocked = false;
}

// Empties the pair and leaves it unlocked. The setters and both assignments go through here, so
// the records unlocked are the ones that Lock counted.
void AnimOrChore::Clear() {
    Unlock();
    mhAnim.Clear();
    mhChore.Clear();
}

// A pair adds at most one to the lock count of each record it holds, however often this is called.
// The flag is set even when neither handle has a record.
void AnimOrChore::Lock() {
    if (mbLocked) return;
    for (const HandleBase* handle :
         {static_cast<const HandleBase*>(&mhAnim), static_cast<const HandleBase*>(&mhChore)})
        if (HandleObjectInfo* info = handle->GetObjectInfo()) info->AdjustLockCount(1);
    mbLocked = true;
}

// The pair ends with the animation alone, unlocked; a caller that needs the lock must take it
// again.
void AnimOrChore::SetAnimation(const Handle<Animation>& animation) {
    // Copied first because the argument may be this pair's own handle, which Clear would empty
    // before it could be taken.
    Handle<Animation> taken = animation;
    Clear();
    mhAnim = std::move(taken);
}

void AnimOrChore::SetChore(const Handle<Chore>& chore) {
    Handle<Chore> taken = chore;
    Clear();
    mhChore = std::move(taken);
}

// The old content goes in every case: a null type, an address that yields the empty record, or a
// type other than the two handled here all leave the pair empty.
void AnimOrChore::SetFromAddress(const ResourceAddress& address, MetaClassDescription* type) {
    Clear();
    if (!type) return;
    HandleBase found;
    found.SetObjectAddress(address, type);
    if (found.GetObjectInfo() == HandleObjectInfo::GetEmptyInfo()) return;
    if (type == GetMetaClassDescription<Chore>())
        mhChore.SetObjectInfo(found.GetObjectInfo());
    else if (type == GetMetaClassDescription<Animation>())
        mhAnim.SetObjectInfo(found.GetObjectInfo());
}

// ---------------------------------------------------------------------------
// The handle in force

const HandleBase& AnimOrChore::PickByObject() const {
    // The animation wins when it has an object. Otherwise the chore handle is returned even if it
    // is empty too, so callers get a valid reference but not necessarily a usable handle.
    HandleObjectInfo* info = mhAnim.GetObjectInfo();
    return info && info->GetObject() ? static_cast<const HandleBase&>(mhAnim) : mhChore;
}

namespace {
// A handle counts as present when its object is there, when its record is flagged loaded, or when
// its resource exists and no load of it has failed. A resource that exists but failed to load is
// therefore absent.
bool AxisHandlePresent(const HandleBase& handle) {
    HandleObjectInfo* info = handle.GetObjectInfo();
    return info && !handle.IsEmpty() &&
           (info->GetLoadedObject() || info->HasFlags(HandleObjectInfo::eLoaded) ||
            (!info->HasFlags(HandleObjectInfo::eLoadFailed) && info->ResourceExists()));
}
}  // namespace

// Decides without asking for the animation's object. The chore is the fallback and is not tested
// itself, so callers check the result with IsEmpty.
const HandleBase& AnimOrChore::PickByPresence() const {
    HandleObjectInfo* info = mhAnim.GetObjectInfo();
    const bool present = info && (info->GetLoadedObject() || info->HasFlags(HandleObjectInfo::eLoaded) ||
                                  (!info->HasFlags(HandleObjectInfo::eLoadFailed) && info->ResourceExists()));
    return present ? static_cast<const HandleBase&>(mhAnim) : mhChore;
}

bool AnimOrChore::HasObject() const { return AxisHandlePresent(mhAnim) || AxisHandlePresent(mhChore); }

// Being present does not guarantee an object, so each GetObject is checked too. With an animation
// of length 2.5 and a chore of length 4 the result is 2.5; if the animation yields no object it is
// 4, and with neither it is 0.
float AnimOrChore::GetLength() const {
    if (AxisHandlePresent(mhAnim))
        if (auto* animation = static_cast<Animation*>(mhAnim.GetObject())) return animation->mLength;
    if (AxisHandlePresent(mhChore))
        if (auto* chore = static_cast<Chore*>(mhChore.GetObject())) return chore->mLength;
    return 0.0f;
}

Symbol AnimOrChore::GetObjectName() const {
    const HandleBase* named = PickByName();
    return named ? named->GetObjectName() : Symbol();
}

// Goes by name alone, so it also finds a handle whose resource is not loaded or does not exist.
// Unlike the other two picks it returns null when neither handle is named.
const HandleBase* AnimOrChore::PickByName() const {
    if (!mhAnim.GetObjectName().IsEmpty()) return &mhAnim;
    if (!mhChore.GetObjectName().IsEmpty()) return &mhChore;
    return nullptr;
}

void* AnimOrChore::GetObject() const { return PickByObject().GetObject(); }

MetaClassDescription* AnimOrChore::GetObjectDescription() const {
    // PickByObject returns a reference to one of the two members, so comparing addresses tells
    // which was picked. An empty pair answers with the chore type.
    return &PickByObject() == &mhAnim ? GetMetaClassDescription<Animation>()
                                      : GetMetaClassDescription<Chore>();
}

HandleObjectInfo* AnimOrChore::GetHandleObjectInfo(HandleBase& held) const {
    held = PickByObject();
    return held.GetObjectInfo();
}

// Loads only the handle in force; the other one is not tried when this load fails.
bool AnimOrChore::Load() const {
    const HandleBase& picked = PickByPresence();
    if (picked.IsEmpty()) return false;
    return picked.GetObjectInfo()->Load();
}

// The priority is ignored and no load is requested here: true only says that the picked handle is
// not empty.
bool AnimOrChore::Preload(float) const { return !PickByPresence().IsEmpty(); }

// ---------------------------------------------------------------------------
// Meta operations

int32_t AnimOrChore::MetaOperation_ConvertFrom(void* object, MetaClassDescription* d,
                                               MetaMemberDescription* m, void* userData) {
    auto* self = static_cast<AnimOrChore*>(object);
    const auto* request = static_cast<const ConvertFromRequest*>(userData);
    if (self && request && request->mpSource) {
        // Either source replaces the whole pair, since the setters clear the other handle. Every
        // other source type, or a missing source, goes to the default conversion.
        if (request->mpSourceType == GetMetaClassDescription<Handle<Animation>>()) {
            self->SetAnimation(*static_cast<const Handle<Animation>*>(request->mpSource));
            return eMetaOp_Succeed;
        }
        if (request->mpSourceType == GetMetaClassDescription<Handle<Chore>>()) {
            self->SetChore(*static_cast<const Handle<Chore>*>(request->mpSource));
            return eMetaOp_Succeed;
        }
    }
    return Meta::DefaultConvertFrom(object, d, m, userData);
}

int32_t AnimOrChore::MetaOperation_FromString(void* object, MetaClassDescription*, MetaMemberDescription*,
                                              void* userData) {
    auto* self = static_cast<AnimOrChore*>(object);
    const auto* text = static_cast<const String*>(userData);
    if (!self || !text) return eMetaOp_Fail;
    const ResourceAddressString parsed(*text);
    const String extension = parsed.GetName().Extension();
    // The extension alone decides between animation and chore. Text without an extension gives a
    // null type, which clears the pair, and the operation still reports success.
    MetaClassDescription* type =
        extension.empty() ? nullptr : MetaClassDescription::FindByExtension(extension.c_str());
    self->SetFromAddress(ResourceAddress(parsed), type);
    return eMetaOp_Succeed;
}

int32_t AnimOrChore::MetaOperation_Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*,
                                               void* userData) {
    auto* self = static_cast<AnimOrChore*>(object);
    auto* request = static_cast<EquivalenceRequest*>(userData);
    if (!self || !request || !request->mpOther) return eMetaOp_Fail;
    // Pairs are compared by the address of their named handle, the animation first. Two pairs with
    // the same animation are equal even if their chores differ, and two unnamed pairs compare as
    // default addresses.
    const auto address = [](const AnimOrChore& value) {
        const HandleBase* named = value.PickByName();
        return named ? named->GetResourceAddress() : ResourceAddress();
    };
    request->mbEqual = address(*self) == address(*static_cast<const AnimOrChore*>(request->mpOther));
    return eMetaOp_Succeed;
}

int32_t Meta::LoadAllDependentResources(AnimOrChore* object) {
    MetaClassDescription* type = GetMetaClassDescription<AnimOrChore>();
    const int32_t result =
        PerformOperation(object, type, nullptr, ::MetaOperation_LoadDependentResources, nullptr);
    if (result == eMetaOp_Fail) {
        // The name is asked for the debug print hook, whose body is empty;
        // the handle in force has logged its own failure already.
        String name;
        PerformOperation(object, type, nullptr, MetaOperation_GetObjectName, &name);
    }
    // The load's own result is returned; the outcome of the name query does not change it.
    return result;
}

int32_t AnimOrChore::MetaOperation_LoadDependentResources(void* object, MetaClassDescription*,
                                                          MetaMemberDescription*, void*) {
    auto* self = static_cast<AnimOrChore*>(object);
    if (!self) return eMetaOp_Fail;
    const HandleBase* named = self->PickByName();
    // A pair that names nothing has nothing to load, which counts as success.
    if (!named) return eMetaOp_Succeed;
    // The operation receives the handle as a bare pointer, so the type passed must match the
    // member that was picked.
    MetaClassDescription* type = named == &self->mhAnim ? GetMetaClassDescription<Handle<Animation>>()
                                                        : GetMetaClassDescription<Handle<Chore>>();
    void* handle = const_cast<HandleBase*>(named);
    const int32_t result =
        Meta::PerformOperation(handle, type, nullptr, ::MetaOperation_LoadDependentResources, nullptr);
    if (result == eMetaOp_Fail) {
        String name;
        // The message is written only when the name could be obtained; the failure is returned
        // either way.
        if (Meta::PerformOperation(handle, type, nullptr, MetaOperation_GetObjectName, &name) != eMetaOp_Fail)
            DebugLogf(eDebugLog_Debug, "\"%s\": Failed to load all dependent resources.\n", name.c_str());
    }
    return result;
}

int32_t AnimOrChore::MetaOperation_PreloadDependentResources(void* object, MetaClassDescription*,
                                                             MetaMemberDescription*, void* userData) {
    auto* self = static_cast<AnimOrChore*>(object);
    if (!self) return eMetaOp_Fail;
    // Without user data the priority is 0.
    const float priority = userData ? *static_cast<const float*>(userData) : 0.0f;
    return self->Preload(priority) ? eMetaOp_Succeed : eMetaOp_Fail;
}

// ---------------------------------------------------------------------------
// Script forms

void AnimOrChore::InstallScriptHooks() {
    ScriptHooks::RegisterType(ScriptHooks::eType_AnimOrChore, GetMetaClassDescription<AnimOrChore>());
    ScriptHooks::AnimOrChoreServices services;
    // The script layer calls these with untyped pointers, so both functions cast the value back
    // and check it for null themselves.
    services.mpPush = &Push;
    services.mpSetFromInfo = &SetFromInfo;
    ScriptHooks::SetAnimOrChoreServices(services);
}

ScriptObject* AnimOrChore::Push(lua_State* L, void* value) {
    auto* self = static_cast<AnimOrChore*>(value);
    if (!self) {
        lua_pushnil(L);
        return nullptr;
    }
    // Here the chore is asked first, the reverse of PickByObject. The order matters only for a
    // pair holding both, as the setters leave one handle filled. An empty pair pushes its
    // animation handle; nil is pushed only for a null value.
    if (self->mhChore.GetObject())
        return ScriptManager::PushValue(L, &self->mhChore, GetMetaClassDescription<Handle<Chore>>());
    return ScriptManager::PushValue(L, &self->mhAnim, GetMetaClassDescription<Handle<Animation>>());
}

bool AnimOrChore::SetFromInfo(void* value, HandleObjectInfo* info) {
    auto* self = static_cast<AnimOrChore*>(value);
    if (!self) return false;
    // A null or nameless record is a valid request to empty the pair, hence true.
    if (!info || info->mObjectName.IsEmpty()) {
        self->Clear();
        return true;
    }
    if (info->mpType == GetMetaClassDescription<Chore>()) {
        Handle<Chore> chore;
        chore.SetObjectInfo(info);
        self->SetChore(chore);
        return true;
    }
    if (info->mpType == GetMetaClassDescription<Animation>()) {
        Handle<Animation> animation;
        animation.SetObjectInfo(info);
        self->SetAnimation(animation);
        return true;
    }
    // A record of another type is refused, and the pair keeps what it held, its lock included.
    return false;
}

// The constant value of AnimOrChore (the template is values/singlevalue.h).
template class SingleValue<AnimOrChore>;

// The mixers of AnimOrChore values.
template class AnimationMixer<AnimOrChore>;
