// The context-menu agent module: its described type, its module file, the
// set-up that gives an inheriting agent its menu, and the engine-wide list.
#include "gameengine/app/shell/input/contextmenu.h"

#include "app/apptest.h"
#include "gameengine/app/shell/input/inputagent.h"
#include "gameengine/app/prefs/propertyfiles.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/description/objowner.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/script/base/scripthooks.h"

namespace contextmenu_test {
namespace {

// Checks the context-menu module from its described type, through the property file it writes, to
// the menus it hangs on agents. MenuAgent plays the part of the engine's Agent: its address is
// passed as an Agent pointer, and the services installed in SetUp cast it back to reach its object
// data and properties. SetupAgent looks for the module among the ancestors of those properties
// and, if it is there, adds a menu to the object data. That data owns the menu, while the
// engine-wide list merely links it.
struct MenuAgent : WeakPointerID {
    ObjOwner data;
    Handle<PropertySet> props;
};
// These two casts must stay exact inverses. No Agent exists behind the pointer, so a service that
// receives one has to cast it back before touching it.
MenuAgent* FromAgent(Agent* a) { return reinterpret_cast<MenuAgent*>(a); }
Agent* AsAgent(MenuAgent* a) { return reinterpret_cast<Agent*>(a); }

using apptest::CachedPropertySet;

class ContextMenuModule : public apptest::EngineCycleTest {
protected:
    void SetUp() override {
        EngineCycleTest::SetUp();
        GetInputAgentServices().mpGetObjOwner = [](Agent* a) { return &FromAgent(a)->data; };
        ScriptHooks::AgentServices agents;
        agents.mpGetProps = [](Agent* a) { return FromAgent(a)->props; };
        ScriptHooks::SetAgentServices(agents);
    }
    void TearDown() override {
        location.Clear();
        // Default services take the lambdas out again; left in place they would cast a later
        // test's agents to MenuAgent.
        GetInputAgentServices() = InputAgentServices();
        ScriptHooks::SetAgentServices({});
        EngineCycleTest::TearDown();
    }
    restest::TempFolder folder;
    Ptr<ResourceConcreteLocation> location;
};

TEST_F(ContextMenuModule, ItsTypeHasTheMenuMapAsItsOneMember) {
    MetaClassDescription* d = GetMetaClassDescription<ContextMenu>();
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->mTypeName, "class ContextMenu");
    const MetaMemberDescription* member = d->mFirstMember;
    ASSERT_NE(member, nullptr);
    EXPECT_STREQ(member->mName, "mMenuTextToFunctionNameMap");
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // Map type.
    EXPECT_EQ(member->mMemberType, (GetMetaClassDescription<Map<String, String>>()));
    EXPECT_EQ(member->mNextMember, nullptr);
}

TEST_F(ContextMenuModule, TheModuleFileHoldsTheEmptyMenuUnderItsFixedSymbol) {
    location =
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Modules>/"), folder.Folder(), false);
    ASSERT_TRUE(location);
    ContextMenu::CreateDefaultPropFile(location.get());
    PropertySet stored;
    ASSERT_TRUE(PropertyFiles::ReadSet(location.get(), Symbol("module_context_menu.prop"), stored));
    EXPECT_EQ(stored.GetNumKeys(false), 1);
    const Map<String, String>* menu = stored.GetKeyValue<Map<String, String>>(Symbol(ContextMenu::kMenuKey));
    // A missing key and an empty map are different results: the key must be present although its
    // map has no entries.
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->empty());
}

TEST_F(ContextMenuModule, AnInheritingAgentGetsItsMenuInFrontAndTheListFollows) {
    const Handle<PropertySet> module = CachedPropertySet("module_context_menu.prop", new PropertySet());
    // The list is shared by the whole engine, so counts are compared with this starting value.
    const int32_t before = ContextMenu::GetCount();

    MenuAgent plain;
    plain.props = CachedPropertySet("menu_plain.prop", new PropertySet());
    ContextMenu::SetupAgent(AsAgent(&plain), module);
    EXPECT_EQ(ContextMenu::Find(AsAgent(&plain)), nullptr) << "it does not inherit the module";
    EXPECT_EQ(ContextMenu::GetCount(), before);

    // Inherited through a class set.
    const Handle<PropertySet> klass = CachedPropertySet("menu_class.prop", new PropertySet());
    // The module is now two steps above an agent's own set, so a look at direct parents alone
    // would miss it.
    klass.GetObject()->AddParent(module);
    MenuAgent chest, door;
    for (MenuAgent* agent : {&chest, &door}) {
        auto* props = new PropertySet();
        props->AddParent(klass);
        agent->props = CachedPropertySet(agent == &chest ? "menu_chest.prop" : "menu_door.prop", props);
        // An older entry gives the front check a meaning; as the sole entry the menu would be
        // first wherever it was added.
        agent->data.AddObjDataAtFront(new int32_t(7), Symbol("earlier"));
        ContextMenu::SetupAgent(AsAgent(agent), module);
        ContextMenu* menu = ContextMenu::Find(AsAgent(agent));
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->GetAgent(), AsAgent(agent));
        EXPECT_EQ(agent->data.GetFirstObjData()->mpObject, menu) << "at the front of the object data";
        EXPECT_EQ(ContextMenu::GetHead(), menu) << "the newest heads the list";
        agent->data.RemoveObjData<int32_t>(Symbol("earlier"));
    }
    EXPECT_EQ(ContextMenu::GetCount(), before + 2);
    // The door was set up last, so it heads the list and the chest follows.
    EXPECT_EQ(ContextMenu::GetHead()->GetNext(), ContextMenu::Find(AsAgent(&chest)));

    // The object data owns the menu: it leaves the list with it.
    chest.data.RemoveObjData<ContextMenu>(Symbol());
    EXPECT_EQ(ContextMenu::GetCount(), before + 1);
    EXPECT_EQ(ContextMenu::GetHead(), ContextMenu::Find(AsAgent(&door)));
    EXPECT_EQ(ContextMenu::GetHead()->GetNext(), nullptr);
    door.data.RemoveObjData<ContextMenu>(Symbol());
    EXPECT_EQ(ContextMenu::GetCount(), before);
}

}  // namespace
}  // namespace contextmenu_test
