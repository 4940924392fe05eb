// The dialog id queue's stored form (the count, then the bare ids) and its
// container slots, the language flags' names in their walk order, and
// the languages by index counted, the language mods' records copied whole
// and the chain contexts by id held without counting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/dialog/graph/conditions/dlgchaincontext.h"
#include "gameengine/dialog/graph/dlgcontainers.h"
#include "gameengine/dialog/language/languagedatabase.h"
#include "gameengine/dialog/localization/localization.h"
#include "gameengine/dialog/notes/note.h"
#include "gameengine/meta/system/containers/deque.h"
#include "gameengine/meta/hosted/dlgobjid.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "support/describedobject.h"
#include "support/goldenstream.h"

namespace dialogqueues_test {

using golden::Join;
using golden::U32;
using golden::U64;
using testsupport::DescribedObject;

class DialogQueues : public ::testing::Test {
protected:
    void SetUp() override {
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
    }
    static MetaClassDescription* Queue() {
        return MetaClassDescription::FindByTypeSymbol(Symbol("Deque<DlgObjID>"));
    }
};

TEST_F(DialogQueues, TheIdQueueStoresItsCountAndTheBareIds) {
    MetaClassDescription* d = Queue();
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->HasFlags(MetaFlag_Container));
    const DlgObjID first(Symbol("line 1")), second(Symbol("line 2"));
    DescribedObject queue(d);
    ContainerInterface* ids = queue.Container();
    ids->AddElement(0, nullptr, &first, nullptr);
    ids->AddElement(0, nullptr, &second, nullptr);  // appended whatever the index
    golden::Writer writer;
    ASSERT_EQ(Meta::SerializeObject(&writer.Stream(), queue.Get(), d), eMetaOp_Succeed);
    EXPECT_EQ(writer.Written(), Join({U32(2), U64(first.mID.GetCRC()), U64(second.mID.GetCRC())}));

    DescribedObject read(d);
    golden::Reader reader(writer.Written());
    ASSERT_EQ(Meta::SerializeObject(&reader.Stream(), read.Get(), d), eMetaOp_Succeed);
    EXPECT_EQ(reader.Left(), 0u);
    const auto& back = *static_cast<Deque<DlgObjID>*>(read.Get());
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].mID, first.mID);
    EXPECT_EQ(back[1].mID, second.mID);
}

TEST_F(DialogQueues, TheIdQueueSlots) {
    DescribedObject queue(Queue());
    ContainerInterface* ids = queue.Container();
    const DlgObjID a(Symbol("a")), b(Symbol("b"));
    ids->AddElement(0, nullptr, &a, nullptr);
    ids->AddElement(5, nullptr, &b, nullptr);
    ids->AddElement(0, nullptr, nullptr, nullptr);  // no value: the null id
    ASSERT_EQ(ids->GetNumElements(), 3);
    EXPECT_EQ(static_cast<DlgObjID*>(ids->GetElement(1))->mID, b.mID);
    EXPECT_EQ(static_cast<DlgObjID*>(ids->GetElement(2))->mID.GetCRC(), DlgObjID::kNullValue);
    EXPECT_EQ(ids->GetElement(3), nullptr);
    ids->SetElement(0, nullptr, &b, nullptr);  // does nothing
    EXPECT_EQ(static_cast<DlgObjID*>(ids->GetElement(0))->mID, a.mID);
    ids->RemoveElement(-1);
    ids->RemoveElement(3);
    EXPECT_EQ(ids->GetNumElements(), 3);
    ids->RemoveElement(0);
    EXPECT_EQ(static_cast<DlgObjID*>(ids->GetElement(0))->mID, b.mID);
}

// The flags' value list walks "Bidirectional", "Right To Left", "NOT USED",
// "Installed"; a language of flags 5 has the two named 1 and 4 set.
TEST_F(DialogQueues, TheLanguageFlagNamesWalkInTheirOrder) {
    const MetaMemberDescription* flags =
        GetMetaClassDescription<Localization::Language>()->GetMemberDescription("mFlags");
    ASSERT_NE(flags, nullptr);
    std::vector<std::string> walk, set;
    for (const MetaEnumDescription* v = flags->mValues; v; v = v->mNext) {
        walk.emplace_back(v->mName);
        if (5 & v->mValue) set.emplace_back(v->mName);
    }
    EXPECT_EQ(walk, (std::vector<std::string>{"Bidirectional", "Right To Left", "NOT USED", "Installed"}));
    EXPECT_EQ(set, (std::vector<std::string>{"Right To Left", "Installed"}));
}

// One language under two indices is counted twice; taking both away counts
// it back down and leaves it where its registry keeps it.
TEST_F(DialogQueues, LanguagesByIndexShareTheRecordByCount) {
    Localization::Language english;
    english.mName = "english";
    DescribedObject map(MetaClassDescription::FindByTypeSymbol(
        Symbol("Map<unsigned int,Ptr<Localization::Language>,less<unsigned int> >")));
    ContainerInterface* byIndex = map.Container();
    ASSERT_NE(byIndex, nullptr);
    const int32_t before = english.mRefCount.value.load();
    const Ptr<Localization::Language> counted(&english);
    for (uint32_t index : {0u, 7u})
        byIndex->SetElement(0, &index, &counted, nullptr);
    EXPECT_EQ(byIndex->GetNumElements(), 2);
    EXPECT_EQ(english.mRefCount.value.load(), before + 3);
    byIndex->RemoveElement(1);
    byIndex->RemoveElement(0);
    EXPECT_EQ(english.mRefCount.value.load(), before + 1);
    EXPECT_EQ(english.mName, "english");
}

// A mod record set into its map by a new id is copied whole; a copy of
// the map holds its own texts.
TEST_F(DialogQueues, LanguageModRecordsCopyBothTexts) {
    MetaClassDescription* type =
        MetaClassDescription::FindByTypeSymbol(Symbol("Map<int,LanguageResourceProxy::ModRes,less<int> >"));
    DescribedObject map(type);
    ContainerInterface* mods = map.Container();
    ASSERT_NE(mods, nullptr);
    EXPECT_EQ(mods->GetValueClassDescription()->mFirstMember, nullptr);
    LanguageResourceProxy::ModRes mod;
    mod.mFirst = "voice_fr";
    mod.mSecond = "text_fr";
    const int32_t id = 12;
    mods->SetElement(0, &id, &mod, nullptr);
    auto& held = *static_cast<Map<int32_t, LanguageResourceProxy::ModRes>*>(map.Get());
    alignas(Map<int32_t, LanguageResourceProxy::ModRes>) unsigned char copy[sizeof(held)];
    type->CopyConstruct(copy, map.Get());
    auto* copied = reinterpret_cast<Map<int32_t, LanguageResourceProxy::ModRes>*>(copy);
    held[12].mFirst = "changed";
    ASSERT_EQ(copied->size(), 1u);
    EXPECT_EQ((*copied)[12].mFirst, "voice_fr");
    EXPECT_EQ((*copied)[12].mSecond, "text_fr");
    type->Destroy(copy);
}

// The registry's contexts are process-wide: a map of them takes and drops
// its entries without freeing one.
TEST_F(DialogQueues, ChainContextsByIdAreHeldUncounted) {
    DlgNodeChainContext::RegisterAll();
    DescribedObject map(
        MetaClassDescription::FindByTypeSymbol(Symbol("Map<int,Ptr<DlgNodeChainContext>,less<int> >")));
    ContainerInterface* contexts = map.Container();
    ASSERT_NE(contexts, nullptr);
    for (int32_t id : {1, 2, 3}) {
        const Ptr<DlgNodeChainContext> context(DlgNodeChainContext::Find(id));
        contexts->SetElement(0, &id, &context, nullptr);
    }
    ASSERT_EQ(contexts->GetNumElements(), 3);
    EXPECT_EQ(static_cast<Ptr<DlgNodeChainContext>*>(contexts->GetElement(1))->get()->GetTypeID(), 2);
    contexts->ClearElements();
    for (int32_t id : {1, 2, 3})
        EXPECT_EQ(DlgNodeChainContext::Find(id)->GetTypeID(), id);
}

// The stored order of a language and a note category (it differs from
// the language's memory order), with the flag set's member flag.
TEST_F(DialogQueues, TheLanguageAndCategoryMembersInTheirStoredOrder) {
    struct Case {
        MetaClassDescription* type;
        std::vector<std::string> members;
    };
    const Case cases[] = {
        {GetMetaClassDescription<Localization::Language>(),
         {"mName", "mDisplayText", "mPlatformToSyncFSLocation", "mPlatformToSubgroupToAudioSyncFSLocation",
          "mSubgroupToResourceSetName", "mAudioResourceSetName", "mIndex", "mVersionNumber",
          "mAudioVersionNumber", "mFlags"}},
        {GetMetaClassDescription<NoteCategory>(), {"Baseclass_UID::Owner", "mName", "mColor"}},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.type, nullptr);
        std::vector<std::string> names;
        for (const MetaMemberDescription* m = c.type->mFirstMember; m; m = m->mNextMember)
            names.emplace_back(m->mName);
        EXPECT_EQ(names, c.members) << c.type->GetCleanTypeName().c_str();
    }
    const MetaMemberDescription* flags =
        GetMetaClassDescription<Localization::Language>()->GetMemberDescription("mFlags");
    ASSERT_NE(flags, nullptr);
    EXPECT_EQ(flags->mFlags, 0x40000u);
}

// A copy of a counted language starts uncounted; a move leaves the source
// its texts and numbers but no map entries.
TEST_F(DialogQueues, ALanguageCopyStartsUncountedAndAMoveEmptiesTheSourceMaps) {
    Localization::Language source;
    source.mName = "french";
    source.mAudioResourceSetName = "french_audio";
    source.mPlatformToSyncFSLocation[String("pc")] = String("fr_pc");
    source.mPlatformToSubgroupToAudioSyncFSLocation[String("pc")][String("voice")] = String("fr_voice");
    source.mSubgroupToResourceSetName[String("voice")] = String("fr_set");
    source.mIndex = 3;
    const Ptr<Localization::Language> first(&source), second(&source);
    const Localization::Language copy(source);
    EXPECT_EQ(copy.mRefCount.value.load(), 0);
    EXPECT_EQ(copy.mPlatformToSyncFSLocation.size(), 1u);

    Localization::Language target;
    target.mSubgroupToResourceSetName[String("stale")] = String("old");
    const int32_t targetCount = target.mRefCount.value.load();
    target = std::move(source);
    EXPECT_EQ(target.mName, "french");
    EXPECT_EQ(target.mAudioResourceSetName, "french_audio");
    EXPECT_EQ(target.mIndex, 3u);
    EXPECT_EQ(target.mRefCount.value.load(), targetCount);
    ASSERT_EQ(target.mSubgroupToResourceSetName.size(), 1u);
    EXPECT_EQ(target.mSubgroupToResourceSetName.begin()->second, "fr_set");
    EXPECT_EQ(target.mPlatformToSubgroupToAudioSyncFSLocation[String("pc")][String("voice")], "fr_voice");
    EXPECT_EQ(source.mName, "french");
    EXPECT_TRUE(source.mPlatformToSyncFSLocation.empty());
    EXPECT_TRUE(source.mPlatformToSubgroupToAudioSyncFSLocation.empty());
    EXPECT_TRUE(source.mSubgroupToResourceSetName.empty());
}

TEST_F(DialogQueues, ADefaultNoteCategoryIsUnnumberedAndOpaqueBlack) {
    MetaClassDescription* type = GetMetaClassDescription<NoteCategory>();
    void* made = type->New();
    ASSERT_NE(made, nullptr);
    const auto* category = static_cast<NoteCategory*>(made);
    EXPECT_EQ(category->miUniqueID, -1);
    EXPECT_TRUE(category->mName.empty());
    EXPECT_EQ(category->mColor, (Color{0.0f, 0.0f, 0.0f, 1.0f}));
    type->Delete(made);
}

}  // namespace dialogqueues_test
