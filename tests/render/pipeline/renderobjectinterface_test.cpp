// The render object base: ids, its place in the scene's render list, dirty
// requests and cache keys, scene features, the environment tile that hides
// it, per-view drawing and what destruction gives back to the scene.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/pipeline/renderobjectinterface.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/settings/scenerender.h"
#include "meta/propertysetfixture.h"

namespace renderobject_test {

// The key the hiding tile carries. The tile tests write it through TileStandIn and count the
// callbacks registered on it to see whether an object is still bound.
const Symbol kVisible("Runtime: Visible");

// Carries a label, so that list order and the group marker can be compared as plain strings.
class Drawn : public RenderObjectInterface {
public:
    Drawn(Scene* scene, std::string name, int32_t priority, uint32_t category = eRenderCategory_Mesh)
        : RenderObjectInterface(Ptr<Scene>(scene), category, priority), mLabel(std::move(name)) {}
    std::string mLabel;
};

// Records the views in the order the base's Render hands them over, so a test can check the walk
// over the view list without drawing.
class PerView : public RenderObjectBase_PerView {
public:
    explicit PerView(Scene* scene) : RenderObjectBase_PerView(Ptr<Scene>(scene), eRenderCategory_Movie, 0) {}
    void RenderForView(RenderView* view) override { mViews.push_back(view); }
    std::vector<RenderView*> mViews;
};

// Classes that give a body of their own to a share of the frame operations.
class Prepares : public Drawn {
public:
    using Drawn::Drawn;
    // The body stays empty in this and the following classes: what is tested is that an override
    // exists, not what it does.
    void PrepareForFrame(RenderFrame*) override {}
};
class Updates : public Drawn {
public:
    using Drawn::Drawn;
    void Update(LinearHeap*, RenderObjectListEntry*) override {}
};
// Inherits its Update and overrides only Render, which is not a counted operation, so its expected
// mask equals that of Updates.
class UpdatesFurther : public Updates {
public:
    using Updates::Updates;
    void Render(RenderObjectViewList*, SceneRenderContext*) override {}
};
class PreparesJobs : public Drawn {
public:
    using Drawn::Drawn;
    void PrepareDrawJobs(RenderObjectJobList*, LinearHeap*, RenderObjectListEntry*, bool) override {}
};
// Takes PrepareDrawJobs from its base and adds the other two, so the full mask comes from
// inherited and own overrides together.
class DoesAll : public PreparesJobs {
public:
    using PreparesJobs::PreparesJobs;
    void PrepareForFrame(RenderFrame*) override {}
    void Update(LinearHeap*, RenderObjectListEntry*) override {}
};

// A tile whose agent properties are a set of the test's, in the handle table.
class TileStandIn : public EnvironmentTile {
public:
    // Files the set in the handle table, so a HandleTableScope has to exist before a tile is made.
    // mpSet keeps the raw pointer for direct writes, while mhSet is what the render object gets.
    TileStandIn() {
        mpSet = new PropertySet();
        HandleObjectTable::AddCacheObject(mhSet, mpSet, GetMetaClassDescription<PropertySet>(), true);
    }
    Handle<PropertySet> GetAgentProperties() override {
        ++mFetches;
        return mhSet;
    }
    void SetVisible(bool visible) {
        mpSet->SetKeyValue(kVisible, visible);
        // Delivers the key callbacks before returning, so a test can check an object's mask on the
        // very next line.
        PropertySet::FlushPendingCallbacks();
    }
    PropertySet* mpSet;
    Handle<PropertySet> mhSet;
    int32_t mFetches = 0;
};

// Labels from head to tail. The cast is unchecked, so call this only on a scene whose listed
// objects are all Drawn; a PerView or a bare RenderObjectInterface in the list would be read as
// the wrong type.
std::vector<std::string> Order(Scene& scene) {
    std::vector<std::string> out;
    for (SceneRenderObject* o = scene.mRender.mRenderObjects.GetHead(); o;
         o = LinkedList<SceneRenderObject, 0>::Next(o))
        out.push_back(static_cast<Drawn*>(o)->mLabel);
    return out;
}

// Gives an empty string when the scene has no marker, which is what the "" entries of the priority
// table stand for. The cast asks for a Drawn here too.
std::string MarkerOf(Scene& scene) {
    auto* marker = static_cast<Drawn*>(scene.mRender.mpGroupMarker);
    return marker ? marker->mLabel : "";
}

// The id counter is shared by all render objects of the process. It is saved and put back around
// each test, so tests that set it leave the ids of later ones alone.
class RenderObjectTest : public ::testing::Test {
protected:
    void SetUp() override { mNextId = RenderObjectInterface::GetNextObjectId(); }
    void TearDown() override { RenderObjectInterface::SetNextObjectId(mNextId); }
    uint32_t mNextId = 1;
};

class RenderObjectTileTest : public RenderObjectTest {
protected:
    // A fixture member, so it is constructed before the test body and outlives the tiles and
    // objects the body makes.
    propset_test::HandleTableScope mTable;
};

}  // namespace renderobject_test

using namespace renderobject_test;

TEST_F(RenderObjectTest, IdsCountUpAndWrapPastZeroToOne) {
    Scene scene;
    RenderObjectInterface::SetNextObjectId(1);
    Drawn a(&scene, "a", 0), b(&scene, "b", 0), c(&scene, "c", 0);
    EXPECT_EQ(a.GetObjectId(), 1u);
    EXPECT_EQ(b.GetObjectId(), 2u);
    EXPECT_EQ(c.GetObjectId(), 3u);
    // The largest id is still handed out; the step after it would give 0, which is skipped. So
    // "last" gets 0xFFFFFFFF, "wrapped" gets 1 and the counter stands at 2. Object a still holds 1
    // at this point: a wrapped id is not checked against living objects.
    RenderObjectInterface::SetNextObjectId(0xFFFFFFFFu);
    Drawn last(&scene, "last", 0), wrapped(&scene, "wrapped", 0);
    EXPECT_EQ(last.GetObjectId(), 0xFFFFFFFFu);
    EXPECT_EQ(wrapped.GetObjectId(), 1u);
    EXPECT_EQ(RenderObjectInterface::GetNextObjectId(), 2u);
}

TEST_F(RenderObjectTest, ConstructionTakesTheSceneAndStartsFullyDirtyAndVisible) {
    Scene scene;
    Ptr<Scene> pointer(&scene);
    RenderObjectInterface object(std::move(pointer), eRenderCategory_Decal, 0);
    // The constructor takes the reference over from the caller's pointer, which is left empty.
    EXPECT_FALSE(pointer);
    EXPECT_EQ(object.mpScene.get(), &scene);
    // All nine low bits are set, so a new object counts as changed in every respect until
    // something clears the mask.
    EXPECT_EQ(object.mRenderDirty, 0x1FFu);
    // The constructor adds the Visible bit to the category it is given.
    EXPECT_EQ(object.mRenderCategory, uint32_t(eRenderCategory_Decal | eRenderCategory_Visible));
    // With no tile bound the mask lets every category bit through.
    EXPECT_EQ(object.GetCategoryMask(), 0xFFFFFFFFu);
    EXPECT_EQ(object.mRenderLayer, 0);
    EXPECT_TRUE(object.mName.IsEmpty());
    EXPECT_EQ(object.GetObject(), &object);
    EXPECT_EQ(object.GetMetaClassDescription(), GetMetaClassDescription<RenderObjectInterface>());
    EXPECT_EQ(scene.mRender.mRenderObjects.GetCount(), 1);
    // The base answers no material use and draws nothing.
    EXPECT_FALSE(object.QueryMaterialUse(nullptr, Handle<PropertySet>()));
    object.Render(nullptr, nullptr);
    // The base's Render accepts null arguments and leaves the dirty mask alone, unlike the
    // per-view class, which clears it.
    EXPECT_EQ(object.mRenderDirty, 0x1FFu);
}

TEST_F(RenderObjectTest, ANullSceneTouchesNoList) {
    Scene scene;
    Drawn listed(&scene, "listed", 0);
    {
        RenderObjectInterface loose(Ptr<Scene>(), eRenderCategory_Mesh, 2);
        // The feature is remembered on the object, but there is no scene whose count could rise.
        // The inner block ends the object's life before the last checks, so they cover its
        // destructor as well.
        loose.SetSceneFeature(0, true);
        EXPECT_TRUE(loose.HasSceneFeature(0));
        EXPECT_EQ(scene.mRender.mRenderObjects.GetCount(), 1);
    }
    EXPECT_EQ(Order(scene), (std::vector<std::string>{"listed"}));
    EXPECT_EQ(scene.mRender.mKindCounts[0], 0);
}

// Priority 2 goes to the head. Priority 0 goes to the tail, and the first one becomes the marker.
// Priority 1 goes right before the marker, or to the tail when there is none. For {2, 0, 1, 0, 2,
// 1} the list grows 2a; 2a 0b; 2a 1c 0b; 2a 1c 0b 0d; then 2e in front, and 1f between 1c and 0b.
TEST_F(RenderObjectTest, ListOrderFollowsThePriorities) {
    struct Case {
        const char* name;
        std::vector<int32_t> priorities;
        std::vector<std::string> order;  // labels are <priority><index>
        std::string marker;
    };
    const Case cases[] = {
        {"priority 1 into an empty list is head and tail", {1}, {"1a"}, ""},
        {"priority 0 into an empty list sets the marker", {0}, {"0a"}, "0a"},
        {"priority 2 goes first, newest first", {0, 2, 2}, {"2c", "2b", "0a"}, "0a"},
        {"priority 1 without a marker appends", {1, 1, 2}, {"2c", "1a", "1b"}, ""},
        {"priority 1 goes before the marker", {0, 0, 1, 1}, {"1c", "1d", "0a", "0b"}, "0a"},
        {"priority 1 when the marker is the head", {0, 1}, {"1b", "0a"}, "0a"},
        {"all three", {2, 0, 1, 0, 2, 1}, {"2e", "2a", "1c", "1f", "0b", "0d"}, "0b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        // Declared after the scene, so the objects go first even when a check leaves early; their
        // destructors unlink them from the scene's list.
        std::vector<std::unique_ptr<Drawn>> objects;
        for (size_t i = 0; i < c.priorities.size(); ++i) {
            // The index becomes a letter: priority 2 at index 4 gives "2e".
            const std::string label = std::to_string(c.priorities[i]) + char('a' + i);
            objects.push_back(std::make_unique<Drawn>(&scene, label, c.priorities[i]));
        }
        EXPECT_EQ(Order(scene), c.order);
        EXPECT_EQ(MarkerOf(scene), c.marker);
        EXPECT_EQ(scene.mRender.mRenderObjects.GetCount(), int32_t(c.order.size()));
        objects.clear();
        EXPECT_EQ(scene.mRender.mRenderObjects.GetCount(), 0);
        // Destroying the last priority 0 object must leave no marker behind, or the next priority
        // 1 object would be linked before a dead one.
        EXPECT_EQ(scene.mRender.mpGroupMarker, nullptr);
    }
}

TEST_F(RenderObjectTest, RemovingTheMarkerMovesItToTheSuccessor) {
    Scene scene;
    auto first = std::make_unique<Drawn>(&scene, "0a", 0);
    Drawn second(&scene, "0b", 0), early(&scene, "1c", 1);
    EXPECT_EQ(MarkerOf(scene), "0a");
    // The list is 1c, 0a, 0b here, so the marker passes to 0b, the next in the list, and is not
    // cleared.
    first.reset();
    EXPECT_EQ(MarkerOf(scene), "0b");
    EXPECT_EQ(Order(scene), (std::vector<std::string>{"1c", "0b"}));
    // Shows that the moved marker is really used: without one, 1d would be appended after 0b.
    Drawn later(&scene, "1d", 1);
    EXPECT_EQ(Order(scene), (std::vector<std::string>{"1c", "1d", "0b"}));
}

// The frame operations an object's class overrides, inherited ones among
// them; the base's empty bodies and Render count for none. Where the
// compiler cannot tell, every operation counts as overridden.
TEST_F(RenderObjectTest, FrameOperationsAreThoseTheClassOverrides) {
    Scene scene;
    const Drawn plain(&scene, "plain", 0);
    const PerView perView(&scene);
    const Prepares prepares(&scene, "prepares", 0);
    const Updates updates(&scene, "updates", 0);
    const UpdatesFurther further(&scene, "further", 0);
    const PreparesJobs jobs(&scene, "jobs", 0);
    const DoesAll all(&scene, "all", 0);
    // Made without a scene, as only its class matters here.
    const RenderObjectInterface base(Ptr<Scene>(), eRenderCategory_Mesh, 0);
    struct Case {
        const char* mName;
        const RenderObjectInterface* mpObject;
        uint32_t mOperations;
    } const cases[] = {
        {"no override", &plain, 0},
        {"the base itself", &base, 0},
        {"Render alone", &perView, 0},
        {"PrepareForFrame", &prepares, eFrameOperation_PrepareForFrame},
        {"Update", &updates, eFrameOperation_Update},
        {"Update from the class it derives from", &further, eFrameOperation_Update},
        {"PrepareDrawJobs", &jobs, eFrameOperation_PrepareDrawJobs},
        {"all three", &all, eFrameOperation_All},
    };
#if defined(__GNUC__) && !defined(__clang__)
    const bool known = true;
#else
    const bool known = false;
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        // Where overrides cannot be told apart, the answer must be the full mask, so no operation
        // a class does override is ever skipped.
        const uint32_t expected = known ? c.mOperations : uint32_t(eFrameOperation_All);
        EXPECT_EQ(c.mpObject->GetFrameOperations(), expected);
        // Asked twice, since the second answer may come from a stored value and has to agree with
        // the first.
        EXPECT_EQ(c.mpObject->GetFrameOperations(), expected) << "kept";
    }
}

TEST_F(RenderObjectTest, DirtyLevelsRaiseTheRequestCounts) {
    struct Case {
        int32_t level;
        int32_t changes, rebuilds;
    };
    // Level 0 only sets the bits, level 1 also asks for a change, and level 2 asks for a change
    // and a rebuild.
    const Case cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        Scene scene;
        Drawn object(&scene, "o", 0);
        // A new object starts at 0x1FF, which already contains 0x12; without this the mask check
        // would see 0x1FF.
        object.ClearAllRenderDirty();
        object.SetRenderDirty(0x12, c.level);
        EXPECT_EQ(object.mRenderDirty, 0x12u);
        EXPECT_EQ(object.GetChangeRequestCount(), c.changes);
        EXPECT_EQ(object.GetRebuildRequestCount(), c.rebuilds);
        // Only the named bit goes: 0x12 without 0x2 leaves 0x10.
        object.ClearRenderDirty(0x2);
        EXPECT_EQ(object.mRenderDirty, 0x10u);
    }
    // The scene's requests reach the object the same way.
    Scene scene;
    Drawn object(&scene, "o", 0);
    object.SetDirty(0x4, 2);
    EXPECT_EQ(object.GetChangeRequestCount(), 1);
    EXPECT_EQ(object.GetRebuildRequestCount(), 1);
}

TEST_F(RenderObjectTest, CacheKeysAreTheIdWithACountAbove) {
    Scene scene;
    // The id lies below bit 28, so id and count can be read apart in the expected keys.
    RenderObjectInterface::SetNextObjectId(0x1234);
    Drawn object(&scene, "o", 0);
    EXPECT_EQ(object.GetRebuildCacheKey(), 0x1234u);
    EXPECT_EQ(object.GetChangeCacheKey(), 0x1234u);
    object.SetRenderDirty(1, 2);
    object.SetRenderDirty(1, 1);
    object.SetRenderDirty(1, 1);
    // One request of level 2 and two of level 1 make one rebuild and three changes, because level
    // 2 counts for both. The keys are 0x10001234 and 0x30001234.
    EXPECT_EQ(object.GetRebuildCacheKey(), 0x1234u | (1ull << 28));
    EXPECT_EQ(object.GetChangeCacheKey(), 0x1234u | (3ull << 28));
    // Counts beyond four bits reach above the id's 32 bits.
    for (int i = 0; i < 16; ++i) object.SetRenderDirty(1, 2);
    // 1 + 16 rebuilds make 17, and 17 << 28 is 0x110000000, so the key needs 64 bits. The count is
    // not cut to four bits, which would make this key equal to that of the first rebuild.
    EXPECT_EQ(object.GetRebuildCacheKey(), 0x1234u | (17ull << 28));
}

TEST_F(RenderObjectTest, CategoryFlagsAndVisibleGetters) {
    Scene scene;
    Drawn mesh(&scene, "mesh", 0, eRenderCategory_Mesh);
    Drawn decal(&scene, "decal", 0, eRenderCategory_Decal);
    Drawn post(&scene, "post", 0, eRenderCategory_PostMaterial);
    // Compared as untyped addresses: the getter must return the object itself, at the same
    // address. A getter of another kind answers null.
    EXPECT_EQ(static_cast<void*>(mesh.GetVisibleMesh()), &mesh);
    EXPECT_EQ(mesh.GetVisibleDecal(), nullptr);
    EXPECT_EQ(static_cast<void*>(decal.GetVisibleDecal()), &decal);
    EXPECT_EQ(decal.GetVisiblePostMaterial(), nullptr);
    EXPECT_EQ(static_cast<void*>(post.GetVisiblePostMaterial()), &post);
    mesh.SetCategoryFlag(eRenderCategory_ShadowForceVisible, true);
    EXPECT_EQ(mesh.mRenderCategory, uint32_t(eRenderCategory_Mesh | eRenderCategory_Visible |
                                             eRenderCategory_ShadowForceVisible));
    mesh.SetCategoryFlag(eRenderCategory_Mesh, false);
    // The getter follows the kind bit as it is now, not the category given at construction.
    EXPECT_EQ(mesh.GetVisibleMesh(), nullptr);
    mesh.SetRenderLayer(7);
    EXPECT_EQ(mesh.mRenderLayer, 7);
}

TEST_F(RenderObjectTest, TheThreeKeySettersSwitchOnlyTheirOwnCategoryBit) {
    struct Row {
        const char* what;
        void (RenderObjectInterface::*set)(bool);
        uint32_t bit;
    };
    const Row rows[] = {
        {"runtime visible", &RenderObjectInterface::SetRuntimeVisible, 0x10000},
        {"shadow force visible", &RenderObjectInterface::SetShadowForceVisible, 0x20000},
        {"enlighten force visible", &RenderObjectInterface::SetEnlightenForceVisible, 0x40000},
    };
    Scene scene;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Drawn o(&scene, "o", 0, eRenderCategory_Mesh);
        // Every bit but the row's own starts set, so a setter that rewrote the category or touched
        // a neighbour would show. For 0x20000 this is 0xFFFDFFFF.
        const uint32_t others = 0xFFFFFFFFu & ~row.bit;
        o.mRenderCategory = others;
        (o.*row.set)(true);
        EXPECT_EQ(o.mRenderCategory, 0xFFFFFFFFu);
        (o.*row.set)(true);
        // Setting twice must not toggle the bit back.
        EXPECT_EQ(o.mRenderCategory, 0xFFFFFFFFu);
        (o.*row.set)(false);
        EXPECT_EQ(o.mRenderCategory, others);
        o.mRenderCategory = eRenderCategory_Mesh;  // what the destructor expects
    }
}

TEST_F(RenderObjectTest, SceneFeaturesCountOncePerObject) {
    Scene scene;
    {
        Drawn a(&scene, "a", 0), b(&scene, "b", 0);
        a.SetSceneFeature(2, true);
        EXPECT_EQ(scene.mRender.mKindCounts[2], 1);
        EXPECT_TRUE(SceneRender::HasRenderKind(&scene, 2));
        // The state it already has leaves the count.
        a.SetSceneFeature(2, true);
        EXPECT_EQ(scene.mRender.mKindCounts[2], 1);
        b.SetSceneFeature(2, false);
        // Clearing a feature the object never had must not take away the count raised by a.
        EXPECT_EQ(scene.mRender.mKindCounts[2], 1);
        b.SetSceneFeature(2, true);
        b.SetSceneFeature(0, true);
        EXPECT_EQ(scene.mRender.mKindCounts[2], 2);
        b.SetSceneFeature(2, false);
        // Only b's share goes; a still holds the feature.
        EXPECT_EQ(scene.mRender.mKindCounts[2], 1);
        EXPECT_FALSE(b.HasSceneFeature(2));
        EXPECT_EQ(scene.mRender.mKindCounts[0], 1);
        // Outside 0..2 nothing is counted.
        a.SetSceneFeature(3, true);
        EXPECT_EQ(scene.mRender.mKindCounts[3], 0);
    }
    // Destruction lowers what each raised.
    EXPECT_EQ(scene.mRender.mKindCounts[0], 0);
    // At destruction a still held feature 2, while b had already given it up. Lowering it for b
    // again would bring the count to -1.
    EXPECT_EQ(scene.mRender.mKindCounts[2], 0);
    EXPECT_FALSE(SceneRender::HasRenderKind(&scene, 2));
    EXPECT_EQ(scene.mRender.mRenderObjects.GetCount(), 0);
}

TEST_F(RenderObjectTest, PerViewObjectsDrawEachViewThenClearTheirDirtyMask) {
    Scene scene;
    PerView object(&scene);
    RenderObjectViewList empty;
    object.Render(&empty, nullptr);
    // Even with no view to draw, the mask falls from its initial 0x1FF to 0.
    EXPECT_EQ(object.mRenderDirty, 0u);
    EXPECT_TRUE(object.mViews.empty());

    // Six views in two chunks; the tag bits are masked off.
    alignas(8) char views[6][8];
    RenderObjectViewList list;
    RenderObjectViewChunk second;
    list.mCount = 6;
    // Each entry is an address with a tag in its low bits. The rows are 8 bytes long and aligned
    // to 8, so those bits are free for the tags 0 to 3. The addresses are only compared and never
    // used as real views.
    for (int i = 0; i < 4; ++i) list.mFirst.mViews[i] = reinterpret_cast<uintptr_t>(views[i]) | uintptr_t(i & 3);
    second.mViews[0] = reinterpret_cast<uintptr_t>(views[4]) | 1;
    second.mViews[1] = reinterpret_cast<uintptr_t>(views[5]);
    // A chunk holds four views, so views 4 and 5 are reached only through this link.
    list.mFirst.mpNext = &second;
    // The first Render left the mask at 0; it is filled again so that the second clearing can be
    // seen.
    object.SetRenderDirty(0x1FF, 0);
    object.Render(&list, nullptr);
    ASSERT_EQ(object.mViews.size(), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(static_cast<void*>(object.mViews[size_t(i)]), views[i]);
    EXPECT_EQ(object.mRenderDirty, 0u);
    // An index past the count or below zero answers null and reads no chunk.
    EXPECT_EQ(list.GetView(6), nullptr);
    EXPECT_EQ(list.GetView(-1), nullptr);
}

TEST_F(RenderObjectTest, TheDescriptionListsTheMembersInOrder) {
    MetaClassDescription* d = GetMetaClassDescription<RenderObjectInterface>();
    std::vector<std::string> names;
    // Walks the member chain as linked, so adding, renaming or reordering a described member
    // changes this list.
    for (MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember) names.push_back(m->mName);
    EXPECT_EQ(names, (std::vector<std::string>{"mpScene", "mName", "mRenderLayer", "mRenderDirty", "mRenderCategory"}));
    EXPECT_EQ(std::string(d->GetCleanTypeName().view()), "RenderObjectInterface");
}

// Render objects are polymorphic: the description is never made or copied
// through, and its cast finds the concrete object and its description.
TEST_F(RenderObjectTest, TheDescriptionCastsToTheConcreteObject) {
    struct Described : RenderObjectInterface {
        Described() : RenderObjectInterface(Ptr<Scene>(), eRenderCategory_Mesh, 0) {}
        // Answers with the description of an unrelated class, so the test can tell that the
        // virtual call was made and the description passed in was not just returned. The leading
        // :: is needed because the member hides the free function of the same name.
        MetaClassDescription* GetMetaClassDescription() override { return ::GetMetaClassDescription<Scene>(); }
    };
    MetaClassDescription* d = GetMetaClassDescription<RenderObjectInterface>();
    ASSERT_NE(d->mTypeFunctions, nullptr);
    EXPECT_EQ(d->mTypeFunctions->New, nullptr);
    EXPECT_EQ(d->mTypeFunctions->CopyConstruct, nullptr);
    Described object;
    // A void pointer carries no type, so it has to be made from the RenderObjectInterface pointer
    // that the description's cast expects.
    void* address = static_cast<RenderObjectInterface*>(&object);
    MetaClassDescription* concrete = d;
    // Both arguments are read and written: they go in as the base's address and description and
    // come out as the concrete object's.
    d->CastToConcreteObject(&address, &concrete);
    EXPECT_EQ(concrete, GetMetaClassDescription<Scene>());
    EXPECT_EQ(address, object.GetObject());
}

TEST_F(RenderObjectTileTest, AHiddenTileClearsTheVisibleBitOfTheEffectiveFlags) {
    Scene scene;
    Drawn object(&scene, "o", 0);
    Ptr<EnvironmentTile> tile(new TileStandIn());
    auto* standIn = static_cast<TileStandIn*>(tile.get());
    // Hidden before it is bound, so binding itself has to read the value; no callback would
    // announce it later.
    standIn->SetVisible(false);
    object.SetEnvironmentTile(tile);
    // One reference is the test's pointer, the other the object's.
    EXPECT_EQ(standIn->GetRefCount(), 2);
    EXPECT_EQ(object.GetChangeRequestCount(), 1);
    EXPECT_EQ(object.GetRebuildRequestCount(), 1);
    // The current value applies at once.
    EXPECT_EQ(object.GetCategoryMask(), ~uint32_t(eRenderCategory_Visible));
    // The effective category is the object's own bits under the mask. The object's own Visible bit
    // stays set, so it is still there when the tile shows again.
    EXPECT_EQ(object.GetEffectiveCategory(), uint32_t(eRenderCategory_Mesh));
    EXPECT_EQ(object.mRenderCategory & eRenderCategory_Visible, uint32_t(eRenderCategory_Visible));
    // The kind bit still answers.
    EXPECT_EQ(static_cast<void*>(object.GetVisibleMesh()), &object);

    // From here on the mask follows the tile through the key callback, with no further call on the
    // object.
    standIn->SetVisible(true);
    EXPECT_EQ(object.GetCategoryMask(), 0xFFFFFFFFu);
    standIn->SetVisible(false);
    EXPECT_EQ(object.GetCategoryMask(), ~uint32_t(eRenderCategory_Visible));

    // The same tile again counts nothing.
    object.SetEnvironmentTile(tile);
    // Still 1: neither the repeated binding nor the two visibility switches above raised a
    // request.
    EXPECT_EQ(object.GetChangeRequestCount(), 1);
    EXPECT_EQ(object.GetRebuildRequestCount(), 1);

    // Unbinding restores the mask and drops the callback.
    object.SetEnvironmentTile(Ptr<EnvironmentTile>());
    EXPECT_EQ(object.GetCategoryMask(), 0xFFFFFFFFu);
    // Letting go of a tile asks for a change and a rebuild just as binding one does.
    EXPECT_EQ(object.GetChangeRequestCount(), 2);
    EXPECT_EQ(object.GetRebuildRequestCount(), 2);
    EXPECT_EQ(standIn->GetRefCount(), 1);
    EXPECT_EQ(standIn->mpSet->GetNumKeyCallbacks(kVisible), 0);
    standIn->SetVisible(false);
    EXPECT_EQ(object.GetCategoryMask(), 0xFFFFFFFFu);
    tile.Clear();
    // The tile is deleted by hand, since its count reaching zero does not destroy it; the other
    // tests rely on this too when they bind tiles that live on the stack.
    delete standIn;
}

TEST_F(RenderObjectTileTest, MovingFromAHiddenTileToAVisibleOneShowsTheObject) {
    Scene scene;
    Drawn object(&scene, "o", 0);
    TileStandIn hidden, shown;
    hidden.SetVisible(false);
    shown.SetVisible(true);
    object.SetEnvironmentTile(Ptr<EnvironmentTile>(&hidden));
    EXPECT_EQ(object.GetCategoryMask(), ~uint32_t(eRenderCategory_Visible));
    object.SetEnvironmentTile(Ptr<EnvironmentTile>(&shown));
    // The mask must be worked out anew from the second tile; keeping the first one's would leave
    // the object hidden.
    EXPECT_EQ(object.GetCategoryMask(), 0xFFFFFFFFu);
    EXPECT_EQ(hidden.mpSet->GetNumKeyCallbacks(kVisible), 0);
    // The callback moved along with the binding: none left on the old set and exactly one on the
    // new.
    EXPECT_EQ(shown.mpSet->GetNumKeyCallbacks(kVisible), 1);
    // A tile whose agent has no "Runtime: Visible" leaves the object shown.
    TileStandIn unset;
    object.SetEnvironmentTile(Ptr<EnvironmentTile>(&unset));
    EXPECT_EQ(object.GetCategoryMask(), 0xFFFFFFFFu);
    // The tiles are declared after the object and so die before it. Without unbinding here, the
    // object's destructor would reach into a tile that is gone.
    object.SetEnvironmentTile(Ptr<EnvironmentTile>());
}

TEST_F(RenderObjectTileTest, DestructionLetsGoOfTheTileAndItsCallback) {
    Scene scene;
    TileStandIn tile;
    tile.SetVisible(true);
    {
        Drawn object(&scene, "o", 0);
        object.SetEnvironmentTile(Ptr<EnvironmentTile>(&tile));
        object.SetSceneFeature(1, true);
        // The temporary pointer passed in has ended, so the one reference left is the object's.
        EXPECT_EQ(tile.GetRefCount(), 1);
        EXPECT_EQ(tile.mpSet->GetNumKeyCallbacks(kVisible), 1);
    }
    EXPECT_EQ(tile.GetRefCount(), 0);
    EXPECT_EQ(tile.mpSet->GetNumKeyCallbacks(kVisible), 0);
    EXPECT_EQ(scene.mRender.mKindCounts[1], 0);
    tile.SetVisible(false);  // reaches nothing gone
}

TEST(EnvironmentTileSeam, NoFinderFindsNoTile) {
    EnvironmentTile::SetFinder(nullptr);
    EXPECT_EQ(FindEnvironmentTileAbove(nullptr), nullptr);
    // Static, because the finder is a lambda without captures and can reach a local of the test
    // only this way.
    static TileStandIn* sTile = nullptr;
    propset_test::HandleTableScope table;
    TileStandIn tile;
    sTile = &tile;
    EnvironmentTile::SetFinder([](Node*) -> EnvironmentTile* { return sTile; });
    // The finder ignores its argument, so the tile's address merely serves as some node pointer
    // that is not null.
    EXPECT_EQ(FindEnvironmentTileAbove(reinterpret_cast<Node*>(&tile)), &tile);
    // This finder would return the tile for any node, so the null answer shows that a null node is
    // settled before the finder is asked.
    EXPECT_EQ(FindEnvironmentTileAbove(nullptr), nullptr);
    // The finder outlives the test, while the tile it returns does not.
    EnvironmentTile::SetFinder(nullptr);
}
