// The handle walk: meshes and the visibility the agent's properties give
// them, the textures a mesh reports, property-set handles and inherited sets
// recorded once, resources the object cache holds left out, containers
// walked, circles of handles ended, and the debug lines.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "gameengine/core/log/debuglog.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/meta/system/containers/dcarrayimpl.h"
#include "gameengine/meta/resources/handlecollector.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/base/metamemberoffset.h"
#include "meta/propertysetfixture.h"
#include "support/unloadeverything.h"

namespace handlecollector_test {

// The mesh stand-in: a name, the texture its handle collection reports and
// a set its members lead to.
struct TestMesh {
    String mName;
    // Reached in two ways: as a registered member, which the walk follows, and through
    // CollectMeshHandles, which reports it to the collector.
    HandleBase mhTexture;
    HandleBase mhMaterial;
};

struct TestTexture {
    int32_t mSize = 0;
    // Empty unless a test sets it. Pointing it at the mesh that uses the texture closes a circle
    // of handles.
    HandleBase mhSource;
};

// An agent-like object: handles, some in an array.
struct Holder {
    HandleBase mhFirst;
    DCArray<HandleBase> mHandles;
    HandleBase mhLast;
};

// Counts the runs of the mesh type's collect operation. It is shared by all the tests here, so
// SetUp sets it to 0, and a test that walks once per case must do the same after each case.
int gCollectCalls = 0;

// The operation TestMesh installs for MetaOperation_CollectHandles. The collector arrives as the
// user data. The call is counted before the flag is looked at, so a count of 0 means the operation
// was not run at all, not that it ran and reported nothing.
int32_t CollectMeshHandles(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    ++gCollectCalls;
    auto* collector = static_cast<HandleCollector*>(userData);
    if (collector->mFlags & HandleCollector::eRecord_MeshTextures)
        collector->AddResourceEntry(static_cast<TestMesh*>(object)->mhTexture);
    return eMetaOp_Succeed;
}

// Gives the collector the mesh's own name, which may differ from the name of the resource it was
// loaded as. The key that hides a mesh goes by this one.
String MeshName(const void* mesh) { return static_cast<const TestMesh*>(mesh)->mName; }

}  // namespace handlecollector_test

using handlecollector_test::Holder;
using handlecollector_test::TestMesh;
using handlecollector_test::TestTexture;

QV_META_TYPE_NAME(TestMesh, "class TestMesh");
QV_META_TYPE_NAME(TestTexture, "class TestTexture");
QV_META_TYPE_NAME(Holder, "struct Holder");

// The specialization has to stand before the first use of MetaType<TestMesh>, or the compiler
// would instantiate the general template instead. The same holds for the two below.
template <>
struct MetaType<TestMesh> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        // Static, because the description is handed the addresses of these records and is used
        // long after this call returns.
        static MetaMemberDescription s[3];
        static MetaOperationDescription sCollect(MetaOperation_CollectHandles,
                                                 &handlecollector_test::CollectMeshHandles);
        d->mTypeFunctions = &MetaTypeFunctionsOf<TestMesh>::kTable;
        d->AddMember(&s[0], "mName", offsetof(TestMesh, mName), 0, GetMetaClassDescription<String>());
        d->AddMember(&s[1], "mhTexture", offsetof(TestMesh, mhTexture), 0,
                     GetMetaClassDescription<HandleBase>());
        d->AddMember(&s[2], "mhMaterial", offsetof(TestMesh, mhMaterial), 0,
                     GetMetaClassDescription<HandleBase>());
        d->InstallOperation(&sCollect);
    }
};

template <>
struct MetaType<TestTexture> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        static MetaMemberDescription s[2];
        d->mTypeFunctions = &MetaTypeFunctionsOf<TestTexture>::kTable;
        d->AddMember(&s[0], "mSize", offsetof(TestTexture, mSize), 0, GetMetaClassDescription<int32_t>());
        d->AddMember(&s[1], "mhSource", offsetof(TestTexture, mhSource), 0,
                     GetMetaClassDescription<HandleBase>());
    }
};

template <>
struct MetaType<Holder> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        static MetaMemberDescription s[3];
        // Holder has a container member, and offsetof is only guaranteed for standard-layout
        // types. The offsets are therefore measured between the addresses of a real object and its
        // members.
        static const Holder sLayout;
        d->mTypeFunctions = &MetaTypeFunctionsOf<Holder>::kTable;
        d->AddMember(&s[0], "mhFirst", Meta::MemberOffset(sLayout, &sLayout.mhFirst), 0,
                     GetMetaClassDescription<HandleBase>());
        d->AddMember(&s[1], "mHandles", Meta::MemberOffset(sLayout, &sLayout.mHandles), 0,
                     GetMetaClassDescription<DCArray<HandleBase>>());
        d->AddMember(&s[2], "mhLast", Meta::MemberOffset(sLayout, &sLayout.mhLast), 0,
                     GetMetaClassDescription<HandleBase>());
    }
};

namespace handlecollector_test {

constexpr uint8_t kAll = HandleCollector::eRecord_Meshes | HandleCollector::eRecord_MeshTextures |
                         HandleCollector::eRecord_PropertySets;

// The debug lines, while it lives.
class DebugLines {
public:
    // The sink is given this object's address, so the object has to stay where it is while it
    // listens. Its mutex already keeps it from being copied or moved.
    DebugLines() { SetDebugLogSink(&Take, this); }
    // Runs before the members are destroyed, so the sink is unset while the lines and the lock
    // still exist. It leaves no sink at all, not the one that was set before.
    ~DebugLines() { SetDebugLogSink(nullptr, nullptr); }
    std::vector<std::string> lines;

private:
    // The sink is a plain function pointer, so the object comes back through the user pointer. The
    // lock keeps two threads that log at once from growing the vector together.
    static void Take(int32_t, const char* text, void* user) {
        auto* self = static_cast<DebugLines*>(user);
        std::lock_guard<std::mutex> lock(self->mLock);
        self->lines.push_back(text);
    }
    std::mutex mLock;
};

class HandleWalk : public propset_test::PropertySetFileTest {
protected:
    void SetUp() override {
        PropertySetFileTest::SetUp();
        // The mesh type is static state of HandleCollector, not of one collector. It has to be set
        // before a walk and is cleared again in TearDown, so that no later test sees TestMesh as
        // the mesh type.
        HandleCollector::SetMeshType({GetMetaClassDescription<TestMesh>(), &MeshName});
        gCollectCalls = 0;
    }
    void TearDown() override {
        HandleCollector::SetMeshType({});
        // Comes before the base class's TearDown, while what the fixture set up still stands.
        testsupport::UnloadEverything();  // the meshes and textures Add made
        PropertySetFileTest::TearDown();
    }

    // A loaded object of T with a record of its name (not at the cache's location).
    template <class T>
    static HandleBase Add(const char* name, T** out = nullptr) {
        MetaClassDescription* type = GetMetaClassDescription<T>();
        // New makes the object through the type's function table, which RegisterMetaClass filled
        // in, and returns it untyped.
        auto* object = static_cast<T*>(type->New());
        HandleBase handle;
        HandleObjectTable::AddObject(handle, ResourceAddress(Symbol(name)), object, type);
        if (out) *out = object;
        return handle;
    }

    // A mesh of the resource `name` whose own name is `meshName`, with the
    // texture `texture` (made) and the material handle `material`.
    static HandleBase Mesh(const char* name, const char* texture, const HandleBase& material = HandleBase(),
                           const char* meshName = nullptr) {
        TestMesh* mesh = nullptr;
        HandleBase handle = Add<TestMesh>(name, &mesh);
        // By default the mesh's own name is its resource name. A test passes meshName when the two
        // must differ.
        mesh->mName = meshName ? meshName : name;
        mesh->mhTexture = Add<TestTexture>(texture);
        mesh->mhMaterial = material;
        return handle;
    }

    // Parents are taken by name, so callers store them first: base.prop, then middle.prop that
    // inherits it, then first.prop.
    void StoreSet(const char* name, std::vector<const char*> parents = {}) {
        PropertySet set;
        for (const char* parent : parents)
            EXPECT_TRUE(set.AddParent(Named(parent)));
        Store(name, set);
    }

    // The holder is walked as a plain object, not through a handle, so it gets no entry itself and
    // the entry counts in the tests cover only what its members lead to.
    static void Walk(HandleCollector& collector, Holder& holder) {
        collector.WalkObject(&holder, GetMetaClassDescription<Holder>());
    }
};

TEST_F(HandleWalk, AMeshHiddenByTheAgentsPropertiesIsRecordedInvisible) {
    const struct {
        const char* what;
        bool stored;  // a bool key, else an int32 key
        bool value;
        bool visible;
    } cases[] = {
        {"false hides", true, false, false},
        {"true shows", true, true, true},
        {"a key of another type changes nothing", false, false, true},
    };
    // Objects made by one case stay loaded until TearDown. The number gives each case its own
    // files, such as body0.d3dmesh and body1.d3dmesh, so no case meets the sets or meshes of an
    // earlier one.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Names of this case's own; the mesh itself is always "body".
        const std::string id = std::to_string(n++);
        const std::string classFile = "class" + id + ".prop", agentFile = "agent" + id + ".prop",
                          afterFile = "after" + id + ".prop", meshFile = "body" + id + ".d3dmesh",
                          skinFile = "skin" + id + ".d3dtx";
        // The key sits in the class set the agent's set inherits.
        PropertySet classSet;
        // The int32 key holds 0, which would hide the mesh if it were converted to a bool. The
        // mesh staying visible shows that the key's type is checked as well as its name.
        if (c.stored)
            classSet.SetKeyValue<bool>(Symbol("Mesh body - Visible"), c.value);
        else
            classSet.SetKeyValue<int32_t>(Symbol("Mesh body - Visible"), 0);
        Store(classFile.c_str(), classSet);
        StoreSet(agentFile.c_str(), {classFile.c_str()});
        StoreSet(afterFile.c_str());
        const Handle<PropertySet> agent = Named(agentFile.c_str());
        ASSERT_NE(agent.GetObject(), nullptr);

        Holder holder;
        // In the first case the resource is body0.d3dmesh but the mesh calls itself body.d3dmesh.
        // The key "Mesh body - Visible" matches only the second, without its extension.
        holder.mhFirst = Mesh(meshFile.c_str(), skinFile.c_str(), HandleBase(), "body.d3dmesh");
        // mhLast is registered after mhFirst, so this set is visited once the mesh is done. That
        // makes it the probe for visibility leaking out of a hidden mesh.
        holder.mhLast = Named(afterFile.c_str());
        HandleCollector collector;
        collector.mFlags = kAll;
        // The collector keeps a pointer to the handle, so agent must live until the walk is over.
        collector.mpProperties = &agent;
        Walk(collector, holder);

        // Entries are found by the resource's name, although the visibility was decided by the
        // mesh's own name.
        const HandleCollector::Entry* body = collector.FindEntry(Symbol(meshFile.c_str()));
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->mbVisible, c.visible);
        EXPECT_EQ(body->mKind, HandleCollector::eEntry_Handle);
        EXPECT_EQ(body->mType, GetMetaClassDescription<TestMesh>()->GetCleanTypeSymbol());
        // An entry made from a handle met in the walk carries no object info. One of the inherited
        // kind does, as the texture's below shows.
        EXPECT_TRUE(body->mInfo.IsEmpty());
        // The texture the mesh reports shares its visibility; what comes
        // after the mesh has the visibility from before it.
        const HandleCollector::Entry* skin = collector.FindEntry(Symbol(skinFile.c_str()));
        ASSERT_NE(skin, nullptr);
        EXPECT_EQ(skin->mKind, HandleCollector::eEntry_Inherited);
        EXPECT_EQ(skin->mbVisible, c.visible);
        EXPECT_EQ(skin->mInfo.GetObjectInfo(),
                  static_cast<TestMesh*>(holder.mhFirst.GetObject())->mhTexture.GetObjectInfo());
        const HandleCollector::Entry* after = collector.FindEntry(Symbol(afterFile.c_str()));
        ASSERT_NE(after, nullptr);
        EXPECT_TRUE(after->mbVisible);
        EXPECT_TRUE(collector.mbVisible);
        // The mesh, its texture and the set after them. The agent's and class sets are only looked
        // up for the key and get no entries, and the empty material handle adds none.
        EXPECT_EQ(collector.mEntries.size(), 3u);
        EXPECT_EQ(gCollectCalls, 1);
        gCollectCalls = 0;
    }
}

TEST_F(HandleWalk, WithoutTheMeshFlagAMeshIsWalkedButNotRecorded) {
    StoreSet("material.prop");
    Holder holder;
    holder.mhFirst = Mesh("body.d3dmesh", "skin.d3dtx", Named("material.prop"));
    HandleCollector collector;
    // Without the mesh flag the collect operation is not run either, so the texture goes
    // unreported.
    collector.mFlags = HandleCollector::eRecord_PropertySets;
    Walk(collector, holder);
    EXPECT_EQ(collector.FindEntry(Symbol("body.d3dmesh")), nullptr);
    EXPECT_EQ(collector.FindEntry(Symbol("skin.d3dtx")), nullptr);
    EXPECT_EQ(gCollectCalls, 0);
    // The mesh's members were walked: its material handle is recorded.
    EXPECT_NE(collector.FindEntry(Symbol("material.prop")), nullptr);
    EXPECT_EQ(collector.mEntries.size(), 1u);
}

// base.prop is reached along two paths, from first.prop through middle.prop and straight from
// second.prop, yet there are four entries in all and not five.
TEST_F(HandleWalk, ASetInheritedTwiceGivesOneEntryOfKind31) {
    StoreSet("base.prop");
    StoreSet("middle.prop", {"base.prop"});
    StoreSet("first.prop", {"middle.prop"});
    StoreSet("second.prop", {"base.prop"});
    Holder holder;
    holder.mHandles.PushBack(Named("first.prop"));
    holder.mHandles.PushBack(Named("second.prop"));
    HandleCollector collector;
    collector.mFlags = HandleCollector::eRecord_PropertySets;
    Walk(collector, holder);
    ASSERT_EQ(collector.mEntries.size(), 4u);
    for (const char* name : {"first.prop", "second.prop"}) {
        const HandleCollector::Entry* e = collector.FindEntry(Symbol(name));
        ASSERT_NE(e, nullptr) << name;
        EXPECT_EQ(e->mKind, HandleCollector::eEntry_Handle);
    }
    for (const char* name : {"middle.prop", "base.prop"}) {
        const HandleCollector::Entry* e = collector.FindEntry(Symbol(name));
        ASSERT_NE(e, nullptr) << name;
        EXPECT_EQ(e->mKind, HandleCollector::eEntry_Inherited);
        EXPECT_EQ(e->mInfo.GetObjectInfo(), Named(name).GetObjectInfo());
        EXPECT_EQ(e->mType, GetMetaClassDescription<PropertySet>()->GetCleanTypeSymbol());
    }
    // Without the property-set flag nothing of them is recorded.
    HandleCollector quiet;
    Walk(quiet, holder);
    EXPECT_TRUE(quiet.mEntries.empty());
}

TEST_F(HandleWalk, AResourceTheCacheHoldsIsNeitherRecordedNorWalked) {
    // An embedded mesh: a record at the cache's location.
    auto* cached = static_cast<TestMesh*>(GetMetaClassDescription<TestMesh>()->New());
    cached->mName = "cached.d3dmesh";
    // The texture would show up in the entries, or in the count of collect calls, if the walk went
    // into the cached mesh.
    cached->mhTexture = Add<TestTexture>("hidden.d3dtx");
    HandleBase handle;
    HandleObjectTable::RegisterEmbeddedObject(handle, Symbol("cached.d3dmesh"), cached,
                                              GetMetaClassDescription<TestMesh>());
    ASSERT_EQ(handle.GetResourceAddress().GetKind(), eResourceAddress_Cache);
    Holder holder;
    holder.mhFirst = handle;
    HandleCollector collector;
    collector.mFlags = kAll;
    Walk(collector, holder);
    EXPECT_FALSE(collector.VisitHandle(handle));
    EXPECT_TRUE(collector.mEntries.empty());
    EXPECT_EQ(gCollectCalls, 0);
    // The order matters: both handles let go first, then the table gives up its record, and only
    // then is the object deleted. Deleting it earlier would leave the record pointing at freed
    // memory.
    holder.mhFirst.Clear();
    handle.Clear();
    HandleObjectTable::ReleaseEmbeddedObject(Symbol("cached.d3dmesh"));
    GetMetaClassDescription<TestMesh>()->Delete(cached);
}

// Two sets whose keys hold handles to each other, and a texture whose source
// is the mesh that uses it: each walk ends, with the first entries kept.
TEST_F(HandleWalk, HandlesThatReferToEachOtherEndTheWalk) {
    // The files exist before the handles to them are made.
    StoreSet("a.prop");
    StoreSet("b.prop");
    {
        // The sets are written a second time, now with the keys that point at each other. Each
        // needs a handle to the other's file, so neither could be stored complete the first time.
        PropertySet a, b;
        a.SetKeyValue(Symbol("other"), Handle<PropertySet>(Symbol("b.prop")));
        b.SetKeyValue(Symbol("other"), Handle<PropertySet>(Symbol("a.prop")));
        Store("a.prop", a);
        Store("b.prop", b);
    }
    Holder holder;
    holder.mhFirst = Named("a.prop");
    holder.mhLast = Mesh("body.d3dmesh", "skin.d3dtx");
    TestTexture* skin =
        static_cast<TestTexture*>(static_cast<TestMesh*>(holder.mhLast.GetObject())->mhTexture.GetObject());
    // Closes the circle: the mesh leads to its texture, and the texture leads back to the mesh.
    skin->mhSource = holder.mhLast;
    HandleCollector collector;
    collector.mFlags = kAll;
    Walk(collector, holder);
    EXPECT_NE(collector.FindEntry(Symbol("a.prop")), nullptr);
    EXPECT_NE(collector.FindEntry(Symbol("b.prop")), nullptr);
    EXPECT_NE(collector.FindEntry(Symbol("body.d3dmesh")), nullptr);
    // a.prop, b.prop, the mesh and its texture, once each, although both circles come back to a
    // name already recorded.
    EXPECT_EQ(collector.mEntries.size(), 4u);
    EXPECT_EQ(gCollectCalls, 2);  // the mesh met again is recorded again, not walked
    // Opens the circle again, so that the mesh and the texture no longer refer to each other when
    // TearDown unloads them.
    skin->mhSource.Clear();
}

TEST_F(HandleWalk, VisitAndRecordAnswerForWhatTheyCannotHave) {
    HandleCollector collector;
    collector.mFlags = kAll;
    EXPECT_FALSE(collector.VisitHandle(HandleBase()));
    HandleBase missing;
    // The handle gets a name and a type but no file stands behind it. It is not empty, yet it has
    // no object.
    missing.SetObjectAddress(ResourceAddress(Symbol("missing.d3dtx")),
                             GetMetaClassDescription<TestTexture>());
    ASSERT_FALSE(missing.IsEmpty());
    // The two answers differ: a texture is not recorded on its own account, only when a mesh
    // reports it, but visiting a handle that names something succeeds even when nothing is
    // recorded.
    EXPECT_FALSE(collector.RecordHandle(missing));
    EXPECT_TRUE(collector.VisitHandle(missing));
    EXPECT_TRUE(collector.mEntries.empty());
    // A missing mesh and a missing set are still recorded.
    HandleBase mesh;
    mesh.SetObjectAddress(ResourceAddress(Symbol("gone.d3dmesh")), GetMetaClassDescription<TestMesh>());
    EXPECT_TRUE(collector.RecordHandle(mesh));
    EXPECT_TRUE(collector.RecordHandle(Named("gone.prop")));
    EXPECT_EQ(collector.mEntries.size(), 2u);
    // The collect operation needs a mesh object to run on, and neither the mesh nor the texture
    // here has one.
    EXPECT_EQ(gCollectCalls, 0);
}

TEST_F(HandleWalk, VerboseWalksAnnounceEachHandleFollowed) {
    StoreSet("agent.prop");
    Holder holder;
    holder.mhFirst = Mesh("body.d3dmesh", "skin.d3dtx");
    holder.mhLast = Named("agent.prop");
    HandleCollector collector;
    collector.mFlags = kAll;
    collector.mbVerbose = true;
    // The depth sets the indent of the lines, one tab for each level: 2 gives the two tabs
    // expected below.
    collector.mDepth = 2;
    // Made after the sets and the mesh, so lines logged while those are set up are not caught.
    DebugLines debug;
    Walk(collector, holder);
    const std::string tabs = "\t\t";
    // The lines come in the order the handles are followed: the mesh, then the texture inside it,
    // then the holder's last member. Empty handles, such as the mesh's material, are not
    // announced.
    EXPECT_EQ(debug.lines, (std::vector<std::string>{
                               tabs + "Parsing Handle: " + Symbol("body.d3dmesh").AsDebugString() + "\n",
                               tabs + "Parsing Handle: " + Symbol("skin.d3dtx").AsDebugString() + "\n",
                               tabs + "Parsing Handle: " + Symbol("agent.prop").AsDebugString() + "\n"}));
    debug.lines.clear();
    collector.PrintEntries();
    std::vector<std::string> expected;
    // Built from the entries themselves, because they are printed in the order of their names'
    // CRCs and not in the order of the walk.
    for (const HandleCollector::Entry& e : collector.mEntries)
        expected.push_back(std::string(e.mName.AsDebugString()) + "\n");
    EXPECT_EQ(debug.lines, expected);
    EXPECT_EQ(expected.size(), 3u);
    // Entries run in the unsigned order of their names.
    for (auto a = collector.mEntries.begin(), b = std::next(a); b != collector.mEntries.end(); ++a, ++b)
        EXPECT_LT(a->mName.GetCRC(), b->mName.GetCRC());
}

}  // namespace handlecollector_test
