// ContextMenu: the engine-wide list, the module file and the set-up of an agent.
#include "gameengine/app/shell/input/contextmenu.h"

#include "gameengine/app/shell/input/inputagent.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/meta/system/description/objowner.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/script/base/scripthooks.h"

namespace {

constexpr const char* kModuleFile = "module_context_menu.prop";

// Ends of an intrusive list through every live ContextMenu: the constructor links, the destructor
// unlinks, and gCount moves with them, so neither end owns anything.
ContextMenu* gpHead = nullptr;
ContextMenu* gpTail = nullptr;
int32_t gCount = 0;

}  // namespace

void MetaType<ContextMenu>::RegisterMetaClass(MetaClassDescription* d) {
    // Static, so the address handed to AddMember stays valid after this function returns.
    static MetaMemberDescription sMembers[1];
    d->mTypeFunctions = &MetaAbstractTypeFunctions<ContextMenu>::kTable;
    // Never made for the description: the member's offset from a stand-in address.
    const ContextMenu* probe = reinterpret_cast<const ContextMenu*>(uintptr_t(64));
    d->AddMember(&sMembers[0], "mMenuTextToFunctionNameMap",
                 int64_t(reinterpret_cast<const char*>(&probe->mMenuTextToFunctionNameMap) -
                         reinterpret_cast<const char*>(probe)),
                 0, GetMetaClassDescription<Map<String, String>>());
}

// New menus go in at the front: after A and then B are made, the head is B, the tail is still A
// and the count is 2.
ContextMenu::ContextMenu() {
    mpNext = gpHead;
    if (gpHead) gpHead->mpPrev = this;
    gpHead = this;
    if (!gpTail) gpTail = this;
    ++gCount;
}

ContextMenu::~ContextMenu() {
    if (mpAgent) {
        // Callbacks registered under this menu must go before it does, or the property set could
        // call into freed memory. A handle without an object has nothing to remove.
        const Handle<PropertySet> props = ScriptHooks::GetAgentProps(mpAgent);
        if (PropertySet* set = props.GetObject()) set->RemoveAllCallbacks(this);
    }
    // The neighbours are joined before the ends move. Deleting B from B, A clears A's mpPrev,
    // makes A the head and leaves it the tail.
    if (mpPrev) mpPrev->mpNext = mpNext;
    if (mpNext) mpNext->mpPrev = mpPrev;
    if (gpHead == this) gpHead = mpNext;
    if (gpTail == this) gpTail = mpPrev;
    --gCount;
    mpAgent = nullptr;
}

void ContextMenu::CreateDefaultPropFile(ResourceConcreteLocation* location) {
    PropertySet defaults;
    // An empty map still puts the menu key into the defaults.
    defaults.SetKeyValue<Map<String, String>>(Symbol(kMenuKey), Map<String, String>());
    defaults.mPropertyFlags.Set(PropertySet::eKeptOnRead);
    PropertySet::CreateOrMergePropFile(location, String(kModuleFile), defaults);
}

void ContextMenu::SetupAgent(Agent* agent, const Handle<PropertySet>& module) {
    ObjOwner* owner = GetModuleObjOwner(agent, module, nullptr);
    if (!owner) return;
    auto* menu = new ContextMenu();
    menu->SetAgent(agent);
    // If the owner does not take the menu, it is deleted here, and its destructor takes it off the
    // list and restores the count.
    if (!owner->AddObjDataAtFront(menu, Symbol())) delete menu;
}

ContextMenu* ContextMenu::Find(Agent* agent) {
    return static_cast<ContextMenu*>(FindModuleObject(agent, GetMetaClassDescription<ContextMenu>()));
}

int32_t ContextMenu::GetCount() { return gCount; }
ContextMenu* ContextMenu::GetHead() { return gpHead; }
