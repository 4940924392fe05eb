// Runtime property sets in a save: a set holding only the authored
// visibility is left out, a changed set is embedded, an unchanged one is
// referenced from the loaded save or left as it is when saving over it,
// and every set that went in loses its modified mark.
#include <gtest/gtest.h>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/bundles/resourcebundle.h"
#include "gameengine/resource/bundles/runtimeproperties.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/logic/runtimepropertysave.h"
#include "scene/scenetest.h"

namespace runtimepropertysave_test {

bool IsModified(const Handle<PropertySet>& set) {
    return (set.GetObject()->mRuntimeFlags & PropertySet::eRuntime_Modified) != 0;
}

int32_t EntryState(ResourceBundle& bundle, const char* name) {
    ResourceBundle::ResourceInfo* entry = bundle.FindResourceInfo(Symbol(name));
    return entry ? entry->mState : -1;
}

}  // namespace runtimepropertysave_test

using namespace runtimepropertysave_test;

class RuntimeSetSave : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        // The authored visibility the agents' runtime sets inherit.
        PropertySet authored;
        authored.SetKeyValue(Symbol(Agent::kVisibleAtStartKey), true);
        StoreSet("authored.prop", authored);
    }
    void TearDown() override {
        SaveLoadManager::SetCurrentSaveBundle(HandleBase());
        SceneTest::TearDown();
    }

    static Handle<PropertySet> Runtime(const char* name) {
        Handle<PropertySet> set = SaveLoadManager::GetRuntimeProperties(Symbol(name));
        EXPECT_NE(set.GetObject(), nullptr);
        return set;
    }
    // The runtime sets' names into `names`, their entries into `writing`.
    static void Save(Set<Symbol, std::less<Symbol>>& names, ResourceBundle& writing) {
        RuntimePropertySave::SaveContext context;
        context.mpRuntimePropNames = &names;
        context.mpBundle = &writing;
        RuntimePropertySave::SaveRuntimeProperties(context);
    }
    // A bundle in the object cache, as a loaded save's is.
    static Handle<ResourceBundle> LoadedBundle(const char* name) {
        HandleBase handle;
        ObjCacheMgr::AddCachedObject(handle, ResourceAddress(Symbol(name), eResourceAddress_Cache),
                                     new ResourceBundle(), GetMetaClassDescription<ResourceBundle>());
        return Handle<ResourceBundle>(handle);
    }
};

TEST_F(RuntimeSetSave, VisibilityOnlySetsAreLeftOutAndOthersEmbedded) {
    Handle<PropertySet> unchanged = Runtime("\"door:room\" Runtime Properties");
    unchanged->AddParent(scripttest::NamedSet("authored.prop"));
    unchanged->SetKeyValue(Agent::kRuntimeVisibleKey, true);
    Handle<PropertySet> hidden = Runtime("\"lamp:room\" Runtime Properties");
    hidden->AddParent(scripttest::NamedSet("authored.prop"));
    hidden->SetKeyValue(Agent::kRuntimeVisibleKey, false);
    Handle<PropertySet> empty = Runtime("empty runtime");
    Handle<PropertySet> unsaved = Runtime("unsaved runtime");
    unsaved->SetKeyValue(Symbol("count"), int32_t(3));
    unsaved->mPropertyFlags.Set(PropertySet::eNotSavedInSaveGames);

    Set<Symbol, std::less<Symbol>> names;
    ResourceBundle writing;
    Save(names, writing);
    EXPECT_EQ(names.size(), 1u);
    EXPECT_EQ(names.count(Symbol("\"lamp:room\" Runtime Properties")), 1u);
    EXPECT_EQ(EntryState(writing, "\"lamp:room\" Runtime Properties"), int32_t(ResourceBundle::eEntry_Added));
    EXPECT_EQ(EntryState(writing, "\"door:room\" Runtime Properties"), -1);
    EXPECT_EQ(EntryState(writing, "unsaved runtime"), -1);
    EXPECT_FALSE(IsModified(hidden));
    EXPECT_TRUE(IsModified(unchanged));
}

TEST_F(RuntimeSetSave, UnchangedSetsAreReferencedOrLeftAlone) {
    Handle<PropertySet> kept = Runtime("kept runtime");
    kept->SetKeyValue(Symbol("count"), int32_t(1));
    Handle<PropertySet> changed = Runtime("changed runtime");
    changed->SetKeyValue(Symbol("count"), int32_t(1));
    Handle<PropertySet> fresh = Runtime("fresh runtime");
    fresh->SetKeyValue(Symbol("count"), int32_t(1));
    // As after a load: the loaded save holds the first two, nothing is modified.
    Handle<ResourceBundle> loaded = LoadedBundle("slot1.bundle");
    ASSERT_NE(loaded.GetObject(), nullptr);
    loaded->AddResourceFromPrevious(kept);
    loaded->AddResourceFromPrevious(changed);
    SaveLoadManager::SetCurrentSaveBundle(loaded);
    for (Handle<PropertySet>* set : {&kept, &changed, &fresh})
        (*set)->mRuntimeFlags &= ~uint32_t(PropertySet::eRuntime_Modified);
    changed->SetKeyValue(Symbol("count"), int32_t(2));
    ASSERT_TRUE(IsModified(changed));

    struct Case {
        bool overLoaded;
        int32_t kept;
        int32_t changed;
        int32_t fresh;
    };
    const int32_t added = ResourceBundle::eEntry_Added;
    const int32_t carried = ResourceBundle::eEntry_CarriedOver;
    // Saving into another slot references the unchanged set; saving over the
    // loaded one leaves it as it is there.
    for (const Case& c : {Case{false, carried, added, added}, Case{true, carried, added, added}}) {
        changed->SetKeyValue(Symbol("count"), int32_t(c.overLoaded ? 3 : 2));
        ResourceBundle other;
        ResourceBundle* writing = c.overLoaded ? loaded.GetObject() : &other;
        Set<Symbol, std::less<Symbol>> names;
        RuntimePropertySave::SaveContext context;
        context.mpRuntimePropNames = &names;
        context.mpBundle = writing;
        RuntimePropertySave::SaveRuntimeProperties(context);
        EXPECT_EQ(names.size(), 3u);
        EXPECT_EQ(EntryState(*writing, "kept runtime"), c.kept) << c.overLoaded;
        EXPECT_EQ(EntryState(*writing, "changed runtime"), c.changed) << c.overLoaded;
        EXPECT_EQ(EntryState(*writing, "fresh runtime"), c.fresh) << c.overLoaded;
        EXPECT_FALSE(IsModified(changed));
    }
}

// The visitors take every loaded property set whose record finds its resource
// by name and that is a runtime set, wherever it lives: a runtime set read
// from a resource file goes into the save as one made at run time does.
TEST_F(RuntimeSetSave, ARuntimeSetFoundByNameGoesInWhereverItLives) {
    PropertySet stored;
    stored.SetKeyValue(Symbol("count"), int32_t(4));
    StoreSet("stored runtime.prop", stored);
    Handle<PropertySet> read = scripttest::NamedSet("stored runtime.prop");
    ASSERT_NE(read.GetObject(), nullptr);
    ASSERT_TRUE(read.GetObjectInfo()->HasFlags(HandleObjectInfo::eLocateByName));
    read->mPropertyFlags.Set(PropertySet::eRuntime);
    Handle<PropertySet> made = Runtime("made runtime");
    made->SetKeyValue(Symbol("count"), int32_t(5));

    Set<Symbol, std::less<Symbol>> names;
    ResourceBundle writing;
    Save(names, writing);
    EXPECT_EQ(names.count(Symbol("stored runtime.prop")), 1u);
    EXPECT_EQ(names.count(Symbol("made runtime")), 1u);
    EXPECT_EQ(EntryState(writing, "stored runtime.prop"), int32_t(ResourceBundle::eEntry_Added));
}
