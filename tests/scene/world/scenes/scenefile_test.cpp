// The stored scene: its bytes (the member pass, then the agent-list block),
// descriptions read back as written, legacy placement keys made a start
// location when the agent is made, runtime-created descriptions dropped on
// read, a failing record, two records of one name, and the descriptions'
// names and shapes (the quality-settings record among them).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/core/base/memoryhooks.h"
#include "gameengine/meta/system/animated/computedvalue.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/types/metacommon.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/script/runtime/objects/locationinfo.h"
#include "scene/scenetest.h"
#include "support/goldenjson.h"
#include "support/goldennames.h"
#include "support/goldenstream.h"
#include "support/performoperation.h"

namespace scenefile_test {

using golden::Bytes;
using golden::Join;
using golden::Text;
using golden::U32;
using golden::U64;

// The cast keeps the bits, so a negative count can be written as well: -1 goes out as 0xFFFFFFFF.
Bytes I32(int32_t v) { return U32(uint32_t(v)); }
// A bool is stored as one byte holding the character '1' or '0', that is 0x31 or 0x30 and not 1 or
// 0.
Bytes Bool(bool b) { return {uint8_t(b ? '1' : '0')}; }
// A Symbol goes into the bytes as its 64-bit CRC alone; the text it was made from is not stored.
Bytes Sym(const char* name) { return U64(Symbol(name).GetCRC()); }
Bytes Block(std::initializer_list<Bytes> parts) {
    const Bytes inner = Join(parts);
    // The length in front counts its own four bytes too. Block({I32(0)}) has 4 bytes inside, so
    // its prefix is 8; an empty block would still say 4.
    return Join({U32(uint32_t(inner.size() + 4)), inner});
}

MetaClassDescription* SceneType() { return GetMetaClassDescription<Scene>(); }

// EXPECT is used and not ASSERT because the function returns a value: a failed write is reported,
// and the bytes written so far still come back for the comparison.
Bytes Written(void* object, MetaClassDescription* type) {
    golden::Writer writer;
    EXPECT_EQ(Meta::PerformOperation(object, type, nullptr, MetaOperation_Serialize, &writer.Stream()),
              eMetaOp_Succeed);
    return writer.Written();
}

// The expected bytes take each property set as the set's own serializer writes it, so these tests
// fix the frame around the sets and say nothing about the layout inside them.
Bytes SetBytes(PropertySet& set) { return Written(&set, GetMetaClassDescription<PropertySet>()); }

// Reads the bytes into the scene as a file load does: the serialize
// operation, then the finish pass.
int32_t Read(Scene& scene, const Bytes& bytes, uint64_t* left = nullptr) {
    golden::Reader reader(bytes);
    int32_t result =
        Meta::PerformOperation(&scene, SceneType(), nullptr, MetaOperation_Serialize, &reader.Stream());
    // The finish pass runs only after a successful read, so the result is that of the first step
    // that failed.
    if (result == eMetaOp_Succeed)
        result = Meta::PerformOperation(&scene, SceneType(), nullptr, MetaOperation_SerializeFinish,
                                        &reader.Stream());
    // Set after a failure as well, so a caller can see how far a broken read came.
    if (left) *left = reader.Left();
    return result;
}


// The placement and runtime keys of Scene are 64-bit values, not names, so the Symbol is made from
// the value directly and no text is hashed.
Symbol Key(uint64_t value) { return Symbol(value); }

}  // namespace scenefile_test

using namespace scenefile_test;

class SceneFile : public SceneTest {};

// Builds the expected bytes by hand, compares them with what the scene writes, then reads the same
// bytes into a new scene and writes that one again. A change on only one of the two sides, writing
// or reading, therefore shows.
TEST_F(SceneFile, TheMemberPassWritesHiddenNameAndReferencesThenTheAgentListBlock) {
    // With false the scene gets no description of its own, so "lamp" is its only record and the
    // count in the agent list is 1. The tests that leave the argument out find "town.scene" first
    // in the list.
    std::unique_ptr<Scene> town = MakeScene("town.scene", {"lamp"}, false);
    town->mbHidden = true;
    // Differs from the 1.0 of a new scene, so finding 1.0 after the read shows that the value did
    // not travel in the bytes.
    town->mTimeScale = 2.0f;
    town->mReferencedScenes.PushBack(HandleLock<Scene>(scenetest::SceneHandle("props.scene")));
    Scene::AgentInfo* lamp = town->FindAgentInfo(Symbol("lamp"));
    ASSERT_NE(lamp, nullptr);
    // The hidden flag stands bare, while the name, the references and the agent list are each in a
    // block. A reference takes 16 bytes: the CRC of the scene's name, then the CRC of the type's
    // clean name. The list comes last, although mAgentList stands before mReferencedScenes among
    // the described members.
    const Bytes expected = Join({
        Bool(true),
        Block({Text("town.scene")}),
        Block({I32(1), Sym("props.scene"), U64(SceneType()->GetCleanTypeSymbol().GetCRC())}),
        // The agent list: the count, then each record's name and scene properties.
        Block({I32(1), Block({Text("lamp")}), Block({SetBytes(lamp->mAgentSceneProps)})}),
    });
    EXPECT_EQ(Written(town.get(), SceneType()), expected);

    Scene read;
    // Starts at 1 so that the check for 0 holds only if Read has set it and the whole input was
    // used up.
    uint64_t left = 1;
    ASSERT_EQ(Read(read, expected, &left), eMetaOp_Succeed);
    EXPECT_EQ(left, 0u);
    EXPECT_TRUE(read.mbHidden);
    EXPECT_EQ(read.GetName(), String("town.scene"));
    // Not stored: the values of construction.
    EXPECT_EQ(read.GetTimeScale(), 1.0f);
    EXPECT_FALSE(read.IsActive());
    ASSERT_EQ(read.GetReferencedScenes().GetSize(), 1);
    EXPECT_EQ(read.GetReferencedScenes()[0].GetObjectName(), Symbol("props.scene"));
    EXPECT_EQ(scenetest::InfoNames(read), std::vector<std::string>{"lamp"});
    // The record's bytes hold only the name's text; its Symbol has to be made again on reading, or
    // looking up by Symbol and comparing Symbols would not agree with the name.
    EXPECT_EQ(read.FindAgentInfo(Symbol("lamp"))->mAgentNameSymbol, Symbol("lamp"));
    EXPECT_EQ(Written(&read, SceneType()), expected);
}

// Takes one scene down two paths. Serialized in memory, the old placement keys must survive
// unchanged, so that reading and writing again gives equal bytes. Stored, opened and with its
// agents made, the description must hold a start location in their place.
TEST_F(SceneFile, ThreeDescriptionsRoundTripAndLegacyPlacementBecomesAStartLocationOnCreation) {
    std::unique_ptr<Scene> town = MakeScene("town.scene", {"lamp", "guard", "crate"});
    Scene::AgentInfo* lamp = town->FindAgentInfo(Symbol("lamp"));
    // The empty agent name leaves the lamp unattached, so its place in the world is (10, 0, 0).
    // The guard's final position is worked out from this.
    LocationInfo lampAt(String(), Symbol(), Transform(Quaternion(), Vector3(10.0f, 0.0f, 0.0f)));
    lamp->mAgentSceneProps.SetKeyValue(Key(Scene::kStartLocationKey), lampAt);
    // The guard carries the five keys of the older placement instead.
    PropertySet& guard = town->FindAgentInfo(Symbol("guard"))->mAgentSceneProps;
    // With this key gone before the write, the start location found after the open can only have
    // been made from the five older keys.
    guard.RemoveKey(Key(Scene::kStartLocationKey));
    guard.SetKeyValue(Key(Scene::kLegacyStartPositionKey), Vector3(1.0f, 2.0f, 3.0f));
    guard.SetKeyValue(Key(Scene::kLegacyStartOrientationKey), Quaternion());
    guard.SetKeyValue(Key(Scene::kLegacyAttachedKey), true);
    guard.SetKeyValue(Key(Scene::kLegacyAttachmentAgentKey), String("lamp"));
    guard.SetKeyValue(Key(Scene::kLegacyAttachmentNodeKey), Symbol());
    const Bytes bytes = Written(town.get(), SceneType());
    Scene read;
    ASSERT_EQ(Read(read, bytes), eMetaOp_Succeed);
    EXPECT_EQ(scenetest::InfoNames(read), (std::vector<std::string>{"town.scene", "lamp", "guard", "crate"}));
    EXPECT_EQ(Written(&read, SceneType()), bytes);
    // Reading leaves the keys as they are.
    EXPECT_TRUE(read.FindAgentInfo(Symbol("guard"))
                    ->mAgentSceneProps.ExistKey(Key(Scene::kLegacyAttachedKey), false));

    StoreScene(*town);
    // The scene built in memory is destroyed before the open, so what follows looks at the scene
    // loaded from storage.
    town.reset();
    Scene* scene = OpenNow("town.scene");
    ASSERT_NE(scene, nullptr);
    PropertySet& stored = scene->FindAgentInfo(Symbol("guard"))->mAgentSceneProps;
    for (uint64_t key :
         {Scene::kLegacyStartPositionKey, Scene::kLegacyStartOrientationKey, Scene::kLegacyAttachedKey,
          Scene::kLegacyAttachmentAgentKey, Scene::kLegacyAttachmentNodeKey})
        EXPECT_FALSE(stored.ExistKey(Key(key), false)) << key;
    const LocationInfo* start = stored.GetKeyValue<LocationInfo>(Key(Scene::kStartLocationKey), false);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->mAttachmentAgent, String("lamp"));
    EXPECT_EQ(start->mInitialLocalTransform.mTrans, Vector3(1.0f, 2.0f, 3.0f));
    Agent* guardAgent = scenetest::Find("guard");
    Agent* lampAgent = scenetest::Find("lamp");
    ASSERT_NE(guardAgent, nullptr);
    ASSERT_NE(lampAgent, nullptr);
    EXPECT_EQ(guardAgent->GetNode()->GetParent(), lampAgent->GetNode());
    // The old position is local to the lamp: (10, 0, 0) plus (1, 2, 3) gives (11, 2, 3), as
    // neither node is turned. An attachment that kept the world position instead would give (1, 2,
    // 3).
    EXPECT_EQ(Agent::GetGlobalPosition(guardAgent), Vector3(11.0f, 2.0f, 3.0f));
}

TEST_F(SceneFile, RuntimeCreatedDescriptionsAreDroppedOnRead) {
    std::unique_ptr<Scene> town = MakeScene("town.scene", {"lamp", "visitor", "crate"});
    town->FindAgentInfo(Symbol("visitor"))
        ->mAgentSceneProps.SetKeyValue(Key(Scene::kRuntimeCreatedKey), true);
    // Taken after MakeScene, so the descriptions made there are already counted and the difference
    // below comes from the read alone.
    const int32_t indexed = Scene::GetIndexedAgentInfoCount();
    Scene read;
    ASSERT_EQ(Read(read, Written(town.get(), SceneType())), eMetaOp_Succeed);
    EXPECT_EQ(scenetest::InfoNames(read), (std::vector<std::string>{"town.scene", "lamp", "crate"}));
    EXPECT_EQ(read.FindAgentInfo(Symbol("visitor")), nullptr);
    // Every record read was indexed first (the count only grows).
    EXPECT_EQ(Scene::GetIndexedAgentInfoCount(), indexed + 4);
}

TEST_F(SceneFile, ASecondRecordThatFailsKeepsTheFirstAndIsReported) {
    std::unique_ptr<Scene> town = MakeScene("town.scene", {"lamp"}, false);
    PropertySet& props = town->FindAgentInfo(Symbol("lamp"))->mAgentSceneProps;
    const Bytes first = Join({Block({Text("lamp")}), Block({SetBytes(props)})});
    // The second record's name block claims more bytes than follow.
    const Bytes list = Block({I32(2), first, U32(4000), I32(3990), Text("gu")});
    Scene::AgentInfoList read;
    golden::Reader reader(list);
    testing::internal::CaptureStderr();
    EXPECT_NE(Scene::SerializeAgentList(read, &reader.Stream()), eMetaOp_Succeed);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("agent description 2 of 2 did not read"), std::string::npos) << log;
    ASSERT_EQ(read.GetCount(), 1);
    EXPECT_EQ(read.GetHead()->mAgentName, String("lamp"));
    // This list stands outside any scene, so no scene lets its records go; the record kept from
    // before the failure has to be cleared by hand.
    Scene::ClearAgentList(read);
    EXPECT_EQ(read.GetCount(), 0);

    // A whole scene with that list does not load.
    const Bytes scene = Join({Bool(false), Block({Text("town.scene")}), Block({I32(0)}), list});
    Scene broken;
    testing::internal::CaptureStderr();
    EXPECT_NE(Read(broken, scene), eMetaOp_Succeed);
    testing::internal::GetCapturedStderr();
}

// A record the heap cannot supply ends the read with status 3 and a log
// line; nothing half made is kept and the process goes on.
TEST_F(SceneFile, ARecordTheHeapCannotSupplyEndsTheReadWithStatusThree) {
    std::unique_ptr<Scene> town = MakeScene("town.scene", {"lamp"}, false);
    PropertySet& props = town->FindAgentInfo(Symbol("lamp"))->mAgentSceneProps;
    const Bytes list = Block({I32(1), Block({Text("lamp")}), Block({SetBytes(props)})});
    Scene::AgentInfoList read;
    golden::Reader reader(list);
    testing::internal::CaptureStderr();
    // Refuses this thread's allocations from the size of a record upwards, while smaller ones
    // still succeed. The reader and the stderr capture are set up before it, so the limit meets
    // the list read and not the preparation. The call returns the earlier bound.
    const size_t bound = memory_hooks::SetThreadRefusesAllocationsFrom(sizeof(Scene::AgentInfo));
    const int32_t result = Scene::SerializeAgentList(read, &reader.Stream());
    // The earlier bound is put back before the log is fetched and anything is checked, since
    // strings and test messages may need memory of their own.
    memory_hooks::SetThreadRefusesAllocationsFrom(bound);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, eMetaOp_OutOfMemory);
    EXPECT_EQ(read.GetCount(), 0);
    EXPECT_NE(log.find("no memory for agent description 1 of 1"), std::string::npos) << log;
}

TEST_F(SceneFile, ACountNoStreamCouldHoldIsRefusedBeforeAnythingIsMade) {
    // One value is below zero, the other, 1073741824, is positive but far beyond what the stream
    // holds: after the four bytes of the count nothing follows. The status is eMetaOp_Fail and not
    // eMetaOp_OutOfMemory, so the count is turned down before any memory is asked for.
    for (int32_t count : {-1, 1 << 30}) {
        Scene::AgentInfoList read;
        golden::Reader reader(Block({I32(count)}));
        testing::internal::CaptureStderr();
        EXPECT_EQ(Scene::SerializeAgentList(read, &reader.Stream()), eMetaOp_Fail);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("claims"), std::string::npos);
        EXPECT_EQ(read.GetCount(), 0);
    }
}

TEST_F(SceneFile, TwoRecordsOfOneNameAreBothListedAndOnlyTheFirstIndexed) {
    Scene twice;
    twice.mName = "town.scene";
    // The value of x tells the two records apart after the read, as their names are equal: 1 marks
    // the first, 2 the second.
    for (float x : {1.0f, 2.0f}) {
        auto* info = new Scene::AgentInfo();
        info->mAgentName = "lamp";
        info->mAgentSceneProps.SetKeyValue(Symbol("x"), x);
        // Added to the list directly and not through the index, which would hold only one record
        // of this name. The scene takes over the record along with the list.
        twice.mAgentList.AddTail(info);
    }
    const Bytes bytes = Written(&twice, SceneType());
    Scene read;
    ASSERT_EQ(Read(read, bytes), eMetaOp_Succeed);
    EXPECT_EQ(scenetest::InfoNames(read), (std::vector<std::string>{"lamp", "lamp"}));
    Scene::AgentInfo* found = read.FindAgentInfo(Symbol("lamp"));
    ASSERT_NE(found, nullptr);
    // Looking up by name gives the record that stands first in the list, so with duplicates the
    // stored order decides which description is found.
    EXPECT_EQ(found, read.GetAgentInfoList().GetHead());
    EXPECT_EQ(*found->mAgentSceneProps.GetKeyValue<float>(Symbol("x")), 1.0f);
    // The second, not in the map, still goes with the scene.
    auto [holder, linked] = read.IndexAgentInfo(Scene::AgentInfoList::Next(found));
    EXPECT_EQ(holder, found);
    EXPECT_FALSE(linked);
}

TEST_F(SceneFile, TheSceneDescriptionsNamesShapesAndOperations) {
    // Each row gives the full type name, the clean name and the clean name's hash. Four rows
    // compute the hash from the text; the quality-settings row has it as a fixed number, so a
    // changed name or a changed hash function would show there.
    const golden::TypeName names[] = {
        {GetMetaClassDescription<Scene>(), "class Scene", "Scene", Symbol("Scene").GetCRC()},
        {GetMetaClassDescription<Scene::AgentInfo>(), "struct Scene::AgentInfo", "Scene::AgentInfo",
         Symbol("Scene::AgentInfo").GetCRC()},
        {GetMetaClassDescription<Scene::AgentQualitySettings>(), "struct Scene::AgentQualitySettings",
         "Scene::AgentQualitySettings", 0xFFA2F0E137146530ull},
        {GetMetaClassDescription<HandleLock<Scene>>(), "class HandleLock<class Scene>", "HandleLock<Scene>",
         Symbol("HandleLock<Scene>").GetCRC()},
        {GetMetaClassDescription<Agent>(), "class Agent", "Agent", Symbol("Agent").GetCRC()},
    };
    golden::ExpectTypeNames(names);

    MetaClassDescription* scene = GetMetaClassDescription<Scene>();
    EXPECT_STREQ(scene->mExtension, "scene");
    EXPECT_EQ(MetaClassDescription::FindByExtension("scene"), scene);
    // The order matters as well as the names: the member pass writes the stored members in this
    // order, which puts mbHidden before mName and mName before mReferencedScenes.
    EXPECT_EQ(golden::MemberNames(scene),
              (std::vector<std::string>{"mTimeScale", "mbActive", "mbHidden", "mName", "mAgentList",
                                        "mReferencedScenes"}));
    // The flags go by position with the names above. The members with 1 are mTimeScale, mbActive
    // and mAgentList, the same three that the member pass leaves out of the bytes; the list is
    // written afterwards in its own block. Clearing or adding a flag here would change the stored
    // format.
    EXPECT_EQ(golden::MemberFlags(scene), (std::vector<uint32_t>{1, 1, 0, 0, 1, 0}));
    EXPECT_EQ(golden::OperationIds(scene), (std::vector<int32_t>{74, 75, 11, 22, 24, 72, 2, 54}));
    MetaClassDescription* info = GetMetaClassDescription<Scene::AgentInfo>();
    EXPECT_EQ(golden::MemberNames(info),
              (std::vector<std::string>{"mpAgent", "mAgentName", "mAgentSceneProps"}));
    // Its own serializer, then the default finish pass.
    EXPECT_EQ(golden::OperationIds(info), (std::vector<int32_t>{74, 75}));
    EXPECT_EQ(golden::MemberNames(GetMetaClassDescription<Agent>()),
              (std::vector<std::string>{"mName", "mNameSymbol", "mpNode", "mpScene", "mhAgentProps",
                                        "mAgentTransientProps", "mhRuntimeProps", "mbHidden", "mbReferenced",
                                        "mScriptLockCount", "mDoesSceneExportToContentScene"}));
    // The property handles are named as locking handles.
    for (const char* member : {"mhAgentProps", "mhRuntimeProps"})
        EXPECT_EQ(GetMetaClassDescription<Agent>()->GetMemberDescription(member)->mMemberType,
                  GetMetaClassDescription<HandleLock<PropertySet>>())
            << member;

    // The quality-settings record of a description's key, moved into Scene unchanged.
    MetaClassDescription* quality = GetMetaClassDescription<Scene::AgentQualitySettings>();
    EXPECT_EQ(golden::MemberNames(quality), std::vector<std::string>{"mFlags"});
    EXPECT_EQ(golden::MemberFlags(quality), std::vector<uint32_t>{0x40000});
    const MetaMemberDescription* flags = quality->GetMemberDescription("mFlags");
    ASSERT_NE(flags, nullptr);
    // The possible values form a linked list, so its head has to exist before the checks below
    // read the entry; the null mNext then shows that there is just one.
    ASSERT_NE(flags->mValues, nullptr);
    EXPECT_STREQ(flags->mValues->mName, "Exclude from Low Quality Builds");
    EXPECT_EQ(flags->mValues->mValue, 0x1);
    EXPECT_EQ(flags->mValues->mNext, nullptr);
    Scene::AgentQualitySettings settings{Flags(0x1)};
    // The record is stored as its bare 32-bit flags, with no block around it.
    EXPECT_EQ(Written(&settings, quality), U32(1));
    EXPECT_EQ(golden::WrittenJson(settings),
              golden::Document(nullptr, "<mFlags>:1", {quality, GetMetaClassDescription<Flags>()}));
}

TEST_F(SceneFile, TheSceneOperationsNameLengthAndCopy) {
    std::unique_ptr<Scene> town = MakeScene("town.scene", {"lamp"});
    String name;
    EXPECT_EQ(Meta::PerformOperation(town.get(), SceneType(), nullptr, MetaOperation_GetObjectName, &name),
              eMetaOp_Succeed);
    EXPECT_EQ(name, String("Scene: town.scene"));
    float length = 0.0f;
    EXPECT_EQ(Meta::PerformOperation(town.get(), SceneType(), nullptr, MetaOperation_GetLength, &length),
              eMetaOp_Succeed);
    EXPECT_EQ(length, 1.0f);
    // The meta-type copy is a new empty scene.
    alignas(Scene) unsigned char storage[sizeof(Scene)];
    SceneType()->mTypeFunctions->CopyConstruct(storage, town.get());
    auto* copy = reinterpret_cast<Scene*>(storage);
    EXPECT_EQ(copy->GetName(), String());
    EXPECT_EQ(copy->GetAgentInfoList().GetCount(), 0);
    EXPECT_EQ(copy->GetReferencedScenes().GetSize(), 0);
    SceneType()->mTypeFunctions->Destroy(storage);
}

// New through the descriptions gives null, not the end of the process, when
// the heap refuses: a scene, and a scene's agent record.
TEST_F(SceneFile, NewThroughTheDescriptionsIsNullWhenTheHeapRefuses) {
    for (MetaClassDescription* type : {SceneType(), GetMetaClassDescription<Scene::AgentInfo>()}) {
        SCOPED_TRACE(type->mTypeName);
        // The refusal covers only the call to New and is lifted before the check, since reporting
        // a failure may itself allocate.
        memory_hooks::SetThreadRefusesAllocations(true);
        void* made = type->mTypeFunctions->New();
        memory_hooks::SetThreadRefusesAllocations(false);
        EXPECT_EQ(made, nullptr);
        // The same type must work again once memory is there: a refused New may leave nothing
        // behind that blocks the next one.
        void* fresh = type->mTypeFunctions->New();
        ASSERT_NE(fresh, nullptr);
        type->mTypeFunctions->Delete(fresh);
    }
}

// An agent description copied through its description: outside every list
// and index and of no scene, the agent shared, the name, its Symbol and the
// scene properties copied, both handles held once more; destroying the copy
// leaves the source as it was.
TEST_F(SceneFile, AnAgentDescriptionsCopyTakesItsNamePropertiesAndHandles) {
    std::unique_ptr<Scene> town = MakeScene("town.scene", {"lamp"});
    // The scene's own description stands at the head, so the walk goes on by name until it reaches
    // the lamp's record or the end of the list.
    Scene::AgentInfo* source = town->GetAgentInfoList().GetHead();
    while (source && source->mAgentName != String("lamp")) source = source->mpNext;
    ASSERT_NE(source, nullptr);
    source->mAgentSceneProps.SetKeyValue(Symbol("Lit"), true);
    source->mhSourceScene = Handle<Scene>(Symbol("town.scene"));
    source->mhRuntimeProps = Handle<PropertySet>(Symbol("lamp_runtime.prop"));
    HandleObjectInfo* scene = source->mhSourceScene.GetObjectInfo();
    HandleObjectInfo* runtime = source->mhRuntimeProps.GetObjectInfo();
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(runtime, nullptr);
    // Counted once the source holds both handles, so each rise of one below belongs to the copy
    // alone.
    const int32_t sceneRefs = scene->GetRefCount();
    const int32_t runtimeRefs = runtime->GetRefCount();

    MetaClassDescription* d = GetMetaClassDescription<Scene::AgentInfo>();
    alignas(Scene::AgentInfo) unsigned char storage[sizeof(Scene::AgentInfo)];
    d->mTypeFunctions->CopyConstruct(storage, source);
    auto* copy = reinterpret_cast<Scene::AgentInfo*>(storage);
    EXPECT_EQ(copy->mAgentName, String("lamp"));
    EXPECT_EQ(copy->mAgentNameSymbol, source->mAgentNameSymbol);
    EXPECT_EQ(copy->mpAgent.get(), source->mpAgent.get());
    const bool* lit = copy->mAgentSceneProps.GetKeyValue<bool>(Symbol("Lit"), false);
    ASSERT_NE(lit, nullptr);
    EXPECT_TRUE(*lit);
    EXPECT_EQ(copy->mhSourceScene.GetObjectInfo(), scene);
    EXPECT_EQ(copy->mhRuntimeProps.GetObjectInfo(), runtime);
    EXPECT_EQ(scene->GetRefCount(), sceneRefs + 1);
    EXPECT_EQ(runtime->GetRefCount(), runtimeRefs + 1);
    // The links must not be copied: a record with its source's neighbours would seem to be in a
    // list that does not hold it, and destroying it could disturb that list.
    EXPECT_EQ(copy->mpPrev, nullptr);
    EXPECT_EQ(copy->mpNext, nullptr);
    EXPECT_FALSE(copy->mMapEntry.mbLinked);
    // The map entry points back at the record it is part of. Copied member by member it would
    // still name the source, so the copy has to set it to itself.
    EXPECT_EQ(copy->mMapEntry.mpObject, copy);
    EXPECT_EQ(copy->mpScene, nullptr);
    d->mTypeFunctions->Destroy(storage);
    EXPECT_EQ(scene->GetRefCount(), sceneRefs);
    EXPECT_EQ(runtime->GetRefCount(), runtimeRefs);
    // Destroying the copy must not take the name out of the index, where the source is still the
    // record linked under it.
    EXPECT_EQ(town->FindAgentInfo(Symbol("lamp")), source);
    EXPECT_TRUE(source->mMapEntry.mbLinked);
}

// Scene handles animate as computed values made by the handle's operation:
// in the caller's buffer when it fits, else from the size-class pool; two
// empty handles, no contribution, scale 1; releasing lets go of both
// handles, and frees only pool memory.
TEST_F(SceneFile, ASceneHandleMakesItsComputedValue) {
    using Holder = ComputedValueDerived<Handle<Scene>>;
    MetaClassDescription* d = GetMetaClassDescription<Handle<Scene>>();
    const Handle<Scene> town(Symbol("town.scene"));
    HandleObjectInfo* info = town.GetObjectInfo();
    ASSERT_NE(info, nullptr);
    // Includes the reference held by town itself, so the count must come back to this value and
    // not to zero.
    const int32_t held = info->GetRefCount();
    alignas(Holder) unsigned char buffer[sizeof(Holder)];
    // The two sizes lie on either side of the limit: the exact size is used in place, one byte
    // less sends the value to the pool even though the same buffer is offered.
    for (int32_t size : {int32_t(sizeof(Holder)), int32_t(sizeof(Holder)) - 1}) {
        SCOPED_TRACE(size);
        CreateComputedValueRequest request;
        request.mpBuffer = buffer;
        request.mBufferSize = size;
        ASSERT_EQ(Meta::PerformOperation(nullptr, d, nullptr, MetaOperation_CreateComputedValue, &request),
                  eMetaOp_Succeed);
        auto* holder = static_cast<Holder*>(request.mpValue);
        ASSERT_NE(holder, nullptr);
        const bool inBuffer = static_cast<void*>(holder) == static_cast<void*>(buffer);
        EXPECT_EQ(inBuffer, size == int32_t(sizeof(Holder)));
        EXPECT_TRUE(holder->mResult.mValue.IsEmpty());
        EXPECT_TRUE(holder->mResult.mAdditiveValue.IsEmpty());
        EXPECT_EQ(holder->mResult.mContribution, 0.0f);
        EXPECT_EQ(holder->mResult.mAdditiveMix, 1.0f);
        EXPECT_EQ(holder->GetValueClassDescription(), d);
        holder->mResult.mValue = town;
        holder->mResult.mAdditiveValue = town;
        // Two more references, one each for the value and the additive value.
        EXPECT_EQ(info->GetRefCount(), held + 2);
        // The flag for the caller's memory has to match where the value lies. In the buffer the
        // release ends the object and leaves the memory alone; without the flag, stack memory
        // would be handed to the pool.
        holder->Release(inBuffer
                            ? ComputedValueBase::kRelease_Free | ComputedValueBase::kRelease_CallersMemory
                            : ComputedValueBase::kRelease_Free);
        EXPECT_EQ(info->GetRefCount(), held);
    }
}

TEST_F(SceneFile, AStoredSceneLoadsThroughItsHandleAndKeepsItsOwnRecord) {
    StoreScene("town.scene", {"lamp"});
    Handle<Scene> handle = scenetest::SceneHandle("town.scene");
    Scene* scene = handle.GetObject();
    ASSERT_NE(scene, nullptr);
    // A loaded scene knows the handle record it was loaded through, so the handle it gives out
    // equals the one used for loading and does not start a second record. Loading alone does not
    // open the scene, hence the inactive state at the end.
    EXPECT_EQ(scene->GetOwnHandleInfo(), handle.GetObjectInfo());
    EXPECT_EQ(scene->GetHandle(), handle);
    EXPECT_EQ(scenetest::InfoNames(*scene), (std::vector<std::string>{"town.scene", "lamp"}));
    EXPECT_FALSE(scene->IsActive());
}
