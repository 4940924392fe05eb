// Dialog links and property owners: link defaults and id renewal, the owned
// property sets' stored form and copies, group categories, the group map's
// stored order, ids and a corrupt count, and parent synchronisation.
#include "gameengine/dialog/graph/dlgobjectprops.h"

#include <gtest/gtest.h>

#include <optional>

#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/stream/datastream.h"
#include "meta/propertysetfixture.h"
#include "gameengine/meta/system/stream/metastreamjson.h"
#include "support/memorymetastream.h"

namespace dlgobjectprops_test {

using Bytes = MemoryMetaStream::Bytes;

// The default section alone, as a writer leaves it.
template <class T>
Bytes Write(T& object) {
    // The check is an EXPECT because gtest's ASSERT macros return without a value, which a
    // function returning bytes can't do. A failed write is therefore reported and whatever bytes
    // exist are still returned.
    MemoryMetaStream stream;
    EXPECT_EQ(Meta::PerformOperation(&object, GetMetaClassDescription<T>(), nullptr, MetaOperation_Serialize,
                                     &stream),
              eMetaOp_Succeed);
    return stream.GetBytes();
}

// A whole stream with its version records.
template <class T>
Bytes File(T& object) {
    // The data stream is made here rather than inside the meta stream so that it outlives the
    // close. The bytes are read back only after Close, which must report a size above zero.
    Ptr<DataStream> out = MakeMemoryStream({});
    MetaStream stream;
    bool compress = false;
    EXPECT_TRUE(stream.Attach(out, MetaStream::eMode_Write, &compress));
    EXPECT_EQ(Meta::PerformOperation(&object, GetMetaClassDescription<T>(), nullptr, MetaOperation_Serialize,
                                     &stream),
              eMetaOp_Succeed);
    EXPECT_GT(stream.Close(), 0u);
    return ReadAll(out);
}

// Reads a complete stream into an object and hands back the operation's own result, so callers can
// test for failure as well as success. The object is not cleared first: whatever it held goes into
// the read, and several tests rely on that to see what a read replaces.
template <class T>
int32_t Read(T& object, const Bytes& file) {
    MetaStream stream;
    if (!AttachReader(stream, file)) return eMetaOp_Fail;
    // The result is taken before the stream is closed, so closing has no say in what the caller
    // sees.
    const int32_t result = Meta::PerformOperation(&object, GetMetaClassDescription<T>(), nullptr,
                                                  MetaOperation_Serialize, &stream);
    stream.Close();
    return result;
}

// A stream whose default section is `section`, recording the running layout
// of T.
template <class T>
Bytes FileAround(const Bytes& section) {
    // The version record pairs the type's symbol CRC with its current version CRC. With that
    // header in order, a test can pass a cut or made-up section and tie the outcome to the
    // section's content.
    const SerializedVersionInfo* info = GetMetaClassDescription<T>()->GetVersionInfo();
    return BuildStreamBytes(section, {}, {}, MetaStream::kWriteVersion,
                            {{info->mTypeSymbolCrc, info->mVersionCrc}});
}

// Each call starts from a new state, so two results can be compared directly: equal values mean
// the two objects fed the CRC alike.
template <class T>
uint32_t CrcOf(T& object) {
    ObjectCrcState state;
    EXPECT_EQ(Meta::PerformOperation(&object, GetMetaClassDescription<T>(), nullptr, MetaOperation_ObjectCrc,
                                     &state),
              eMetaOp_Succeed);
    return state.mCrc;
}

// Gives -1 both for a null set and for a missing key, so a test can chain it onto GetProps without
// a null check. Stored values should be something other than -1, or a miss would look like a hit.
int32_t IntKey(PropertySet* set, const char* key) {
    const int32_t* value = set ? set->GetKeyValue<int32_t>(Symbol(key)) : nullptr;
    return value ? *value : -1;
}

// An owner whose parents are the list the test hands it.
class ListOwner : public DlgObjectPropsOwner {
public:
    void CollectParentProps(int32_t kind, DCArray<Handle<PropertySet>>& out) override {
        // Kinds other than user props leave the list untouched. Matching calls append to it and
        // never clear what the caller already put there.
        if (kind != DlgObjectProps::eUserProps) return;
        for (const Handle<PropertySet>& h : wanted)
            out.PushBack(h);
    }
    std::vector<Handle<PropertySet>> wanted;
};

// The handle table scope is made anew for each test and ends in TearDown. Locals of a test body
// are destroyed when the body returns, so they are gone before the table is reset.
class DialogObjects : public ::testing::Test {
protected:
    void SetUp() override { mTable.emplace(); }
    void TearDown() override { mTable.reset(); }
    std::optional<propset_test::HandleTableScope> mTable;
};

TEST_F(DialogObjects, LinksStartNullAndRenewalGivesHeadsFreshIdsButLeavesLinkTargets) {
    const DlgNodeLink link;
    EXPECT_TRUE(link.mDlgObjID.IsNull());
    EXPECT_EQ(link.mRequiredCCType, eDlgCCUnspecified);

    const DlgChainHead plain;
    EXPECT_TRUE(plain.mDlgObjID.IsNull());
    EXPECT_TRUE(plain.mLink.mDlgObjID.IsNull());
    // Passing true makes the head take an id at construction, while the default constructor leaves
    // it null.
    const DlgChainHead renewed(true);
    EXPECT_FALSE(renewed.mDlgObjID.IsNull());

    DlgChainHead head;
    DlgObjID target;
    // The link gets a real target before the renewal. With a null one, the later comparison could
    // not tell an untouched target from one that was never set.
    DlgObjID::FromName(target, String("first node"));
    head.SetLink(target);
    EXPECT_EQ(Meta::PerformOperation(&head, GetMetaClassDescription<DlgChainHead>(), nullptr,
                                     MetaOperation_RenewDlgObjIDs, nullptr),
              eMetaOp_Succeed);
    EXPECT_FALSE(head.mDlgObjID.IsNull());
    EXPECT_EQ(head.mLink.mDlgObjID, target) << "a link's target is not an id of its own";
    head.ClearLink();
    EXPECT_TRUE(head.mLink.mDlgObjID.IsNull());

    // Copying keeps the id, so the copy and its source share one until a renewal is run on either
    // of them.
    DlgChainHead copy(head);
    EXPECT_EQ(copy.mDlgObjID, head.mDlgObjID);
    EXPECT_EQ(copy.GetMetaClassDescription(), GetMetaClassDescription<DlgChainHead>());
    // The call goes through a base pointer, so it gives the link's description only if the lookup
    // is virtual.
    const DlgObjIDOwner* base = &link;
    EXPECT_EQ(base->GetMetaClassDescription(), GetMetaClassDescription<DlgNodeLink>());
}

TEST_F(DialogObjects, OnlyTheThreeKindsAddressSets) {
    DlgObjectProps props;
    // A kind must be exactly one of the bits 1, 2 or 4. The rejected values cover no bit (0), two
    // bits at once (3), a bit past the last kind (8) and every bit (-1). Each one must be refused
    // by all four calls and leave the flags at 0.
    for (int32_t kind : {0, 3, 8, -1}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(props.GetOrCreateProps(kind), nullptr);
        EXPECT_FALSE(props.HasProps(kind));
        EXPECT_EQ(props.GetProps(kind), nullptr);
        props.DeleteProps(kind);
    }
    EXPECT_EQ(props.mFlags.mFlags, 0u);
    for (int32_t kind : {1, 2, 4}) {
        ASSERT_NE(props.GetOrCreateProps(kind), nullptr);
        EXPECT_TRUE(props.HasProps(kind));
    }
    // The flags are the sum of the kinds present: 1 + 2 + 4 = 7. Deleting the production set (2)
    // leaves 5, the user and tool sets.
    EXPECT_EQ(props.mFlags.mFlags, 7u);
    props.DeleteProps(DlgObjectProps::eProductionProps);
    EXPECT_EQ(props.mFlags.mFlags, 5u);
    props.DropIfEmpty(DlgObjectProps::eUserProps);
    EXPECT_FALSE(props.HasProps(DlgObjectProps::eUserProps));
    props.GetProps(DlgObjectProps::eToolProps)->SetKeyValue<int32_t>("kept", 1);
    props.DropIfEmpty(DlgObjectProps::eToolProps);
    EXPECT_TRUE(props.HasProps(DlgObjectProps::eToolProps)) << "a set with keys stays";
}

TEST_F(DialogObjects, AnEmptySetIsNotStoredAndWritingLeavesTheObjectAsItWas) {
    DlgObjectProps props;
    PropertySet* user = props.GetOrCreateProps(DlgObjectProps::eUserProps);
    // In memory the flags hold 1 for the empty user set, yet the stored word is 0. The pointer and
    // flag checks after it show that the same set object is still in place, so pointers a caller
    // holds survive a write.
    const Bytes empty = Write(props);
    EXPECT_EQ(empty, golden::U32(0)) << "mFlags bare, without bit 0x1, and no set";
    EXPECT_EQ(props.GetProps(DlgObjectProps::eUserProps), user);
    EXPECT_EQ(props.mFlags.mFlags, 1u);

    props.GetOrCreateProps(DlgObjectProps::eProductionProps)->SetKeyValue<int32_t>("production", 2);
    props.GetOrCreateProps(DlgObjectProps::eToolProps)->SetKeyValue<int32_t>("tool", 4);
    const Bytes section = Write(props);
    ASSERT_GE(section.size(), 4u);
    // Production (2) and tool (4) give 6, and the empty user set adds nothing. Only the first four
    // bytes are compared, since the sets themselves follow the flag word.
    EXPECT_EQ(Bytes(section.begin(), section.begin() + 4), golden::U32(6));
    const Bytes stored = File(props);
    EXPECT_EQ(props.mFlags.mFlags, 7u);
    EXPECT_EQ(props.GetProps(DlgObjectProps::eUserProps), user);

    // What the reader held before is replaced by what the stream carries.
    DlgObjectProps back;
    // This set has a key, so it is not skipped for being empty. It must vanish because the stored
    // flags of 6 lack bit 1.
    back.GetOrCreateProps(DlgObjectProps::eUserProps)->SetKeyValue<int32_t>("stale", 1);
    ASSERT_EQ(Read(back, stored), eMetaOp_Succeed);
    EXPECT_EQ(back.mFlags.mFlags, 6u);
    EXPECT_EQ(back.GetProps(DlgObjectProps::eUserProps), nullptr);
    EXPECT_EQ(IntKey(back.GetProps(DlgObjectProps::eProductionProps), "production"), 2);
    EXPECT_EQ(IntKey(back.GetProps(DlgObjectProps::eToolProps), "tool"), 4);
    // Writing the object just read gives the same bytes, so nothing stored was lost or reordered
    // on the way in.
    EXPECT_EQ(File(back), stored);
}

TEST_F(DialogObjects, TruncatedSetsFailTheRead) {
    DlgObjectProps props;
    props.GetOrCreateProps(DlgObjectProps::eUserProps)->SetKeyValue<int32_t>("user", 1);
    Bytes section = Write(props);
    // Cutting two bytes leaves the flag word whole and ends the section inside the user set, so
    // the failure has to come up from the nested read.
    section.resize(section.size() - 2);
    DlgObjectProps back;
    EXPECT_NE(Read(back, FileAround<DlgObjectProps>(section)), eMetaOp_Succeed);
    // The flag word 2 announces a production set, but the section ends right after it.
    EXPECT_NE(Read(back, FileAround<DlgObjectProps>(golden::U32(2))), eMetaOp_Succeed)
        << "a flag bit with no set behind it";
    // The object that went through both failed reads is used again here, so a failed read must
    // leave it fit for a later good one.
    EXPECT_EQ(Read(back, FileAround<DlgObjectProps>(Write(props))), eMetaOp_Succeed);
    EXPECT_EQ(IntKey(back.GetProps(DlgObjectProps::eUserProps), "user"), 1);
}

TEST_F(DialogObjects, EmptySetsNeverChangeTheCrcAndCopiesOwnTheirSets) {
    DlgObjectProps bare;
    // The CRC of an object with no sets is the baseline for the two comparisons that follow: an
    // empty set must match it and sets with keys must not.
    const uint32_t crc = CrcOf(bare);
    DlgObjectProps withEmpty;
    withEmpty.GetOrCreateProps(DlgObjectProps::eUserProps);
    EXPECT_EQ(CrcOf(withEmpty), crc);
    EXPECT_TRUE(withEmpty.HasProps(DlgObjectProps::eUserProps)) << "the CRC pass puts the set back";

    DlgObjectProps source;
    source.GetOrCreateProps(DlgObjectProps::eUserProps)->SetKeyValue<int32_t>("a", 1);
    source.GetOrCreateProps(DlgObjectProps::eToolProps)->SetKeyValue<int32_t>("t", 4);
    EXPECT_NE(CrcOf(source), crc);

    DlgObjectProps target;
    target.GetOrCreateProps(DlgObjectProps::eProductionProps)->SetKeyValue<int32_t>("p", 2);
    // With false the copy merges: the target's production set (2) stays beside the copied user and
    // tool sets (1 + 4), giving 7. With true, further down, kinds the source lacks are removed,
    // which leaves 5.
    target.CopyFrom(source, false);
    EXPECT_EQ(target.mFlags.mFlags, 7u) << "kinds the source lacks stay";
    EXPECT_NE(target.GetProps(DlgObjectProps::eUserProps), source.GetProps(DlgObjectProps::eUserProps));
    EXPECT_EQ(IntKey(target.GetProps(DlgObjectProps::eUserProps), "a"), 1);
    target.CopyFrom(source, true);
    EXPECT_EQ(target.mFlags.mFlags, 5u);

    const DlgObjectProps copy(source);
    EXPECT_NE(copy.GetProps(DlgObjectProps::eToolProps), source.GetProps(DlgObjectProps::eToolProps));
    EXPECT_EQ(IntKey(copy.GetProps(DlgObjectProps::eToolProps), "t"), 4);
    // The copy's sets are separate objects, so equal CRCs show that the value comes from the
    // contents and not from where the sets live. The cast is there because CrcOf takes a non-const
    // reference.
    EXPECT_EQ(CrcOf(const_cast<DlgObjectProps&>(copy)), CrcOf(source));
}

TEST_F(DialogObjects, GroupCategoriesChooseNodesChildrenAndFolders) {
    struct Case {
        int32_t category;
        bool node12, node13, child12, child105, folder;
    };
    // The named categories select whole families, and only eGroupCatAll covers nodes, children and
    // folders together. In the last row the category is a plain type number: 12 matches a node or
    // a child of type 12, but not 13, 105 or a folder.
    const Case cases[] = {
        {eGroupCatAll, true, true, true, true, true},
        {eGroupCatNodes, true, true, false, false, false},
        {eGroupCatChildren, false, false, true, true, false},
        {eGroupCatFolders, false, false, false, false, true},
        {12, true, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.category);
        DlgObjectPropsMap::GroupDefinition definition;
        definition.mGroupCat = c.category;
        EXPECT_EQ(definition.AppliesToNode(12), c.node12);
        EXPECT_EQ(definition.AppliesToNode(13), c.node13);
        EXPECT_EQ(definition.AppliesToChild(12), c.child12);
        EXPECT_EQ(definition.AppliesToChild(105), c.child105);
        EXPECT_EQ(definition.AppliesToFolder(), c.folder);
    }

    DlgObjectPropsMap map;
    // This pointer is used again after the second definition is added, so adding to the map must
    // not move the definitions already in it.
    DlgObjectPropsMap::GroupDefinition* nodes = map.AddGroupDefinition();
    nodes->mGroupCat = eGroupCatNodes;
    nodes->mhProps = Handle<PropertySet>(Symbol("nodes.prop"));
    DlgObjectPropsMap::GroupDefinition* folders = map.AddGroupDefinition();
    folders->mGroupCat = eGroupCatFolders;
    folders->mhProps = Handle<PropertySet>(Symbol("folders.prop"));
    DCArray<Handle<PropertySet>> out;
    // The result says whether any definition applied. The child call finds none and adds nothing,
    // so the list ends up with the node handle followed by the folder handle.
    EXPECT_TRUE(map.AppendNodeGroupProps(4, out));
    EXPECT_FALSE(map.AppendChildGroupProps(4, out));
    EXPECT_TRUE(map.AppendFolderGroupProps(out));
    ASSERT_EQ(out.GetSize(), 2);
    EXPECT_EQ(out[0], nodes->mhProps);
    EXPECT_EQ(out[1], folders->mhProps);
}

TEST_F(DialogObjects, TheGroupMapStoresDefinitionsByPropertySetNameAndNumbersUnsetIds) {
    DlgObjectPropsMap map;
    for (const char* name : {"b.prop", "a.prop"}) {
        DlgObjectPropsMap::GroupDefinition* definition = map.AddGroupDefinition();
        definition->mhProps = Handle<PropertySet>(Symbol(name));
        // b.prop is added first and gets id 1 with the children category, while a.prop gets id 2
        // with category 7. The differing values show later whether ids and categories moved
        // together with their names.
        definition->mGroupCat = name[0] == 'b' ? eGroupCatChildren : 7;
    }
    EXPECT_EQ(map.GetGroupDefinition(0)->miUniqueID, 1);
    EXPECT_EQ(map.GetGroupDefinition(1)->miUniqueID, 2);
    // The stored order follows the CRC of the name, not the alphabet, so the expected first entry
    // is worked out here instead of being written down.
    const bool aFirst = Symbol("a.prop").GetCRC() < Symbol("b.prop").GetCRC();
    const Bytes stored = File(map);
    ASSERT_EQ(map.GetNumGroupDefinitions(), 2);
    EXPECT_EQ(map.GetGroupDefinition(0)->mhProps.GetObjectName(), Symbol(aFirst ? "a.prop" : "b.prop"))
        << "the map in memory takes the stored order";
    // Two ids have been given out, so the next is still 3: sorting for the write uses up no ids.
    EXPECT_EQ(map.miNextUniqueID, 3);

    DlgObjectPropsMap back;
    // This definition is there to be replaced. If the read appended instead, the count would be 3.
    back.AddGroupDefinition();
    ASSERT_EQ(Read(back, stored), eMetaOp_Succeed);
    ASSERT_EQ(back.GetNumGroupDefinitions(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back.GetGroupDefinition(i)->mhProps, map.GetGroupDefinition(i)->mhProps);
        EXPECT_EQ(back.GetGroupDefinition(i)->miUniqueID, map.GetGroupDefinition(i)->miUniqueID);
        EXPECT_EQ(back.GetGroupDefinition(i)->mGroupCat, map.GetGroupDefinition(i)->mGroupCat);
        EXPECT_EQ(back.GetGroupDefinition(i)->mVer, 2);
    }
    // Looking up by id works whatever the sorted position: id 2 was given to a.prop and still
    // finds it after the round trip.
    EXPECT_EQ(back.FindGroupDefinition(2)->mhProps, Handle<PropertySet>(Symbol("a.prop")));
    // Removal takes an id, not an index. The first entry's id may be 1 or 2 depending on the CRC
    // order, so it is asked for.
    back.RemoveGroupDefinition(back.GetGroupDefinition(0)->miUniqueID);
    EXPECT_EQ(back.GetNumGroupDefinitions(), 1);

    // A definition stored without an id gets the generator's next one.
    DlgObjectPropsMap unnumbered;
    unnumbered.AddGroupDefinition()->miUniqueID = UID::kInvalidID;
    unnumbered.GetGroupDefinition(0)->mhProps = Handle<PropertySet>(Symbol("c.prop"));
    DlgObjectPropsMap numbered;
    ASSERT_EQ(Read(numbered, File(unnumbered)), eMetaOp_Succeed);
    ASSERT_EQ(numbered.GetNumGroupDefinitions(), 1);
    EXPECT_EQ(numbered.GetGroupDefinition(0)->miUniqueID, 1);

    // The copy makes its own definition objects and keeps their order, while the handles inside
    // them stay equal.
    const DlgObjectPropsMap copy(map);
    ASSERT_EQ(copy.GetNumGroupDefinitions(), 2);
    EXPECT_NE(copy.GetGroupDefinition(0), map.GetGroupDefinition(0));
    EXPECT_EQ(copy.GetGroupDefinition(1)->mhProps, map.GetGroupDefinition(1)->mhProps);
}

TEST_F(DialogObjects, AGroupCountPastTheBytesLeftFailsBeforeAnythingIsMade) {
    DlgObjectPropsMap map;
    // The section is nothing but the four-byte count, so no definition can follow. The values
    // cover a negative count, a modest one and the largest positive int32_t. All must give
    // eMetaOp_Fail and leave the map empty.
    for (int32_t count : {-1, 1000, 0x7FFFFFFF}) {
        SCOPED_TRACE(count);
        EXPECT_EQ(Read(map, BuildStreamBytes(golden::U32(uint32_t(count)))), eMetaOp_Fail);
        EXPECT_EQ(map.GetNumGroupDefinitions(), 0);
    }
    // A count of zero needs no bytes behind it, so the same four-byte shape is a valid empty map.
    EXPECT_EQ(Read(map, BuildStreamBytes(golden::U32(0))), eMetaOp_Succeed);
}

// The object-stream text of a map, and a read of such a text.
std::string JsonOfMap(DlgObjectPropsMap& map) {
    MetaStream_JSON stream;
    bool compress = false;
    EXPECT_TRUE(stream.BeginWrite(nullptr, &compress));
    EXPECT_EQ(Meta::PerformOperation(&map, GetMetaClassDescription<DlgObjectPropsMap>(), nullptr,
                                     MetaOperation_Serialize, &stream),
              eMetaOp_Succeed);
    Ptr<DataStream> text;
    stream.CloseAndDetachStream(text);
    // If no stream was handed over, the text is empty, and the caller's search for the count fails
    // cleanly instead of a null stream being read.
    const Bytes bytes = text ? ReadAll(text) : Bytes();
    return std::string(bytes.begin(), bytes.end());
}

int32_t ReadJson(DlgObjectPropsMap& map, const std::string& text) {
    MetaStream_JSON stream;
    bool compress = false;
    if (!stream.Attach(MakeMemoryStream(Bytes(text.begin(), text.end())), MetaStream::eMode_Read, &compress))
        return eMetaOp_Fail;
    const int32_t result = Meta::PerformOperation(&map, GetMetaClassDescription<DlgObjectPropsMap>(), nullptr,
                                                  MetaOperation_Serialize, &stream);
    stream.Close();
    return result;
}

// The text form holds no byte positions: its definitions are bounded by the
// values the document has left, so a true count reads and a count past them
// fails.
TEST_F(DialogObjects, TheGroupMapReadsBackFromItsTextAndRefusesACountPastItsValues) {
    DlgObjectPropsMap map;
    DlgObjectPropsMap::GroupDefinition* definition = map.AddGroupDefinition();
    definition->mhProps = Handle<PropertySet>(Symbol("a.prop"));
    definition->mGroupCat = eGroupCatChildren;
    const std::string text = JsonOfMap(map);
    // Writing sorts the definitions again, as new records.
    definition = map.GetGroupDefinition(0);
    ASSERT_NE(definition, nullptr);
    // This is how the count of one definition appears in the text. Its position is kept so that
    // the count alone can be swapped later.
    const std::string stored = "\"Stream Data\":[1]";
    const size_t count = text.find(stored);
    ASSERT_NE(count, std::string::npos) << text;

    DlgObjectPropsMap back;
    ASSERT_EQ(ReadJson(back, text), eMetaOp_Succeed);
    ASSERT_EQ(back.GetNumGroupDefinitions(), 1);
    EXPECT_EQ(back.GetGroupDefinition(0)->mhProps, definition->mhProps);
    EXPECT_EQ(back.GetGroupDefinition(0)->mGroupCat, eGroupCatChildren);
    EXPECT_EQ(back.GetGroupDefinition(0)->miUniqueID, definition->miUniqueID);

    std::string inflated = text;
    // Only the count changes, from 1 to 1000. The rest is the text that has just been read
    // successfully, so the refusal can only come from the count.
    inflated.replace(count, stored.size(), "\"Stream Data\":[1000]");
    DlgObjectPropsMap refused;
    EXPECT_EQ(ReadJson(refused, inflated), eMetaOp_Fail);
    EXPECT_EQ(refused.GetNumGroupDefinitions(), 0);
}

TEST_F(DialogObjects, SyncingParentsKeepsWantedRemovesOthersAndAddsMissing) {
    // The parent sets are declared before the owners, so they are destroyed after them and no
    // owner's user set outlives a parent it points to.
    PropertySet kept, dropped, added;
    kept.SetKeyValue<int32_t>("kept", 1);
    added.SetKeyValue<int32_t>("added", 3);
    ListOwner owner;
    PropertySet* user = owner.mDlgObjectProps.GetOrCreateProps(DlgObjectProps::eUserProps);
    ASSERT_TRUE(user->AddParent(kept.GetHandleToSelf()));
    ASSERT_TRUE(user->AddParent(dropped.GetHandleToSelf()));
    // The user set starts with the parents kept and dropped, and the wanted list is kept and
    // added. One sync thus has to cover all three cases: leave, remove and add.
    owner.wanted = {kept.GetHandleToSelf(), added.GetHandleToSelf()};
    owner.SyncUserPropsParents();
    EXPECT_TRUE(user->IsMyParent(kept.GetHandleToSelf(), false));
    EXPECT_FALSE(user->IsMyParent(dropped.GetHandleToSelf(), false));
    EXPECT_TRUE(user->IsMyParent(added.GetHandleToSelf(), false));
    EXPECT_EQ(user->GetNumParents(), 2);
    // Repeating the sync with the same list must not add a parent twice, so the count stays at 2.
    owner.SyncUserPropsParents();
    EXPECT_EQ(user->GetNumParents(), 2) << "a second pass changes nothing";

    ListOwner bare;
    bare.SyncUserPropsParents();
    EXPECT_FALSE(bare.mDlgObjectProps.HasProps(DlgObjectProps::eUserProps)) << "nothing wanted, nothing made";
    bare.wanted = {added.GetHandleToSelf()};
    // The first wanted parent makes the sync create the user set, which the earlier pass with an
    // empty list did not.
    bare.SyncUserPropsParents();
    ASSERT_TRUE(bare.mDlgObjectProps.HasProps(DlgObjectProps::eUserProps));
    EXPECT_TRUE(bare.mDlgObjectProps.GetProps(DlgObjectProps::eUserProps)
                    ->IsMyParent(added.GetHandleToSelf(), false));
    bare.wanted.clear();
    bare.SyncUserPropsParents();
    // Clearing the list removes the parents but not the set itself, which is still there to be
    // asked for its parent count.
    EXPECT_EQ(bare.mDlgObjectProps.GetProps(DlgObjectProps::eUserProps)->GetNumParents(), 0);
    owner.mDlgObjectProps.DeleteAll();
}

}  // namespace dlgobjectprops_test
