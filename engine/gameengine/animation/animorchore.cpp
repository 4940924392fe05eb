// AnimOrChore: clearing, the script forms and the dependent loads.
#include "gameengine/animation/animorchore.h"

#include <lua.h>

#include "gameengine/core/handleobjectinfo.h"
#include "gameengine/meta/metaoperations.h"
#include "gameengine/script/scripthooks.h"
#include "gameengine/script/scriptmanager.h"

// Gives scripts and the resource loader one way to handle a value made of two handles, of which
// the setter leaves at most one filled. Installation registers the push and set functions with the
// script runtime; both take the value as an untyped pointer, cast it back and accept null. Those
// two work on the handles directly, while the dependent load runs the meta operation of each
// handle's own type.
void AnimOrChore::Clear() {
    mhAnim.Clear();
    mhChore.Clear();
}

void AnimOrChore::InstallScriptHooks() {
    ScriptHooks::RegisterType(ScriptHooks::eType_AnimOrChore, GetMetaClassDescription<AnimOrChore>());
    ScriptHooks::AnimOrChoreServices services;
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
    // The test asks for the chore object, not for a name, so a chore handle that is filled but
    // yields no object falls through to the animation's handle.
    if (self->mhChore.GetObject())
        return ScriptManager::PushValue(L, &self->mhChore, GetMetaClassDescription<Handle<Chore>>());
    return ScriptManager::PushValue(L, &self->mhAnim, GetMetaClassDescription<Handle<Animation>>());
}

bool AnimOrChore::SetFromInfo(void* value, HandleObjectInfo* info) {
    auto* self = static_cast<AnimOrChore*>(value);
    if (!self) return false;
    if (!info || info->mObjectName.IsEmpty()) {
        self->Clear();
        return true;
    }
    // Clearing waits until a type has matched; done earlier, it would empty the value for a
    // refused record.
    if (info->mpType == GetMetaClassDescription<Chore>()) {
        self->Clear();
        self->mhChore.SetObjectInfo(info);
        return true;
    }
    if (info->mpType == GetMetaClassDescription<Animation>()) {
        self->Clear();
        self->mhAnim.SetObjectInfo(info);
        return true;
    }
    return false;
}

int32_t AnimOrChore::MetaOperation_LoadDependentResources(void* object, MetaClassDescription*,
                                                          MetaMemberDescription*, void* userData) {
    auto* self = static_cast<AnimOrChore*>(object);
    if (!self) return eMetaOp_Fail;
    int32_t result = eMetaOp_Succeed;
    // An empty handle counts as success. A failed animation does not stop the chore from being
    // loaded; it only fixes the final result.
    const auto load = [&](HandleBase& handle, MetaClassDescription* type) {
        if (handle.IsEmpty()) return;
        if (Meta::PerformOperation(&handle, type, nullptr, ::MetaOperation_LoadDependentResources,
                                   userData) == eMetaOp_Fail)
            result = eMetaOp_Fail;
    };
    load(self->mhAnim, GetMetaClassDescription<Handle<Animation>>());
    load(self->mhChore, GetMetaClassDescription<Handle<Chore>>());
    return result;
}
