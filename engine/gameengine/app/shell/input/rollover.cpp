// Rollover: the module file, the set-up of an agent, the locked cursor look.
#include "gameengine/app/shell/input/rollover.h"

#include "gameengine/app/shell/input/inputagent.h"
#include "gameengine/app/shell/input/inputstandins.h"
#include "gameengine/core/math/color.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/meta/system/description/objowner.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/script/base/scripthooks.h"

namespace {

// Gives an agent that inherits the module a hover object and keeps it supplied with a cursor
// property set. Set-up registers a callback on the key below and then has the callbacks called, so
// the first value can arrive by the same path as later changes. Each change moves one lock count
// from the old set to the new one, and destruction returns the last.
constexpr const char* kCursorPropsKey = "Rollover Cursor Props";

// An empty handle, or one without object info, is passed over, so callers may hand in a handle
// that was never assigned.
void Lock(const Handle<PropertySet>& props, int32_t delta) {
    if (HandleObjectInfo* info = props.IsEmpty() ? nullptr : props.GetObjectInfo())
        info->AdjustLockCount(delta);
}

}  // namespace

void MetaType<Rollover>::RegisterMetaClass(MetaClassDescription* d) {
    d->mTypeFunctions = &MetaAbstractTypeFunctions<Rollover>::kTable;
}

// Callbacks are removed by this object's address, so that the agent's set does not keep delegates
// to a destroyed object.
Rollover::~Rollover() {
    if (mpAgent) {
        const Handle<PropertySet> props = ScriptHooks::GetAgentProps(mpAgent);
        if (PropertySet* set = props.GetObject()) set->RemoveAllCallbacks(this);
    }
    Lock(mhCursorProps, -1);
    mhCursorProps.Clear();
    mpAgent = nullptr;
}

void Rollover::RegisterModuleProperties(ResourceConcreteLocation* location) {
    PropertySet defaults;
    defaults.SetKeyValue<Handle<PropertySet>>(kCursorPropsKey, Handle<PropertySet>());
    defaults.SetKeyValue<Handle<D3DMesh>>("Rollover Mesh", Handle<D3DMesh>());
    defaults.SetKeyValue<String>("Rollover Text", String());
    defaults.SetKeyValue<Color>("Rollover Text Color", Color{0.0f, 0.0f, 0.0f, 1.0f});
    defaults.SetKeyValue<Color>("Rollover Text Background Color", Color{0.0f, 0.0f, 0.0f, 1.0f});
    PropertySet::CreateOrMergePropFile(location, String("module_rollover.prop"), defaults);
}

void Rollover::SetupAgent(Agent* agent, const Handle<PropertySet>& module) {
    PropertySet* set = nullptr;
    ObjOwner* owner = GetModuleObjOwner(agent, module, &set);
    if (!owner) return;
    auto* rollover = new Rollover(agent);
    // When the owner refuses the object it still belongs to this function, which deletes it before
    // any callback names it.
    if (!owner->AddObjDataAtFront(rollover, Symbol())) {
        delete rollover;
        return;
    }
    set->AddKeyCallback(kCursorPropsKey, MakeMethodDelegate(rollover, &Rollover::SetCursorProps));
    // Comes after the registration, since a callback added later would miss this round.
    set->CallAllCallbacks(rollover);
    // Touched so that a set not loaded yet starts loading.
    rollover->mhCursorProps.GetObject();
}

Rollover* Rollover::Find(Agent* agent) {
    return static_cast<Rollover*>(FindModuleObject(agent, GetMetaClassDescription<Rollover>()));
}

// The old lock must go before the handle is overwritten, or its set could no longer be reached.
// Assigning the same set again takes one off and adds one, leaving the count unchanged.
void Rollover::SetCursorProps(Handle<PropertySet>& props) {
    Lock(mhCursorProps, -1);
    mhCursorProps = props;
    Lock(mhCursorProps, 1);
}
