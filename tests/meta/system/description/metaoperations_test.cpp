// The default operations: the table by id, object CRC and collection walks,
// the reported messages of missing comparisons, property-value CRCs and
// embedded resources.
#include <gtest/gtest.h>

#include <vector>

#include "gameengine/meta/system/handles/metaembedded.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"

namespace {

struct Part {
    int32_t mValue = 0;
};
// mSkipped is left out of the CRC by its member flag, mHidden by its type's flag.
struct Hidden {
    int32_t mValue = 0;
};
// Of the five members three reach the CRC: mFirst and mSecond with 4 bytes each and mVector with
// 12.
struct Whole {
    Part mFirst;
    Part mSecond;
    int32_t mSkipped = 0;
    Hidden mHidden;
    Vector3 mVector;
};
struct Resource {
    int32_t mPlain = 0;
    Part mEmbedded;
    Part mNotStored;
};

}  // namespace

QV_META_TYPE_NAME(Part, "struct Part");
QV_META_TYPE_NAME(Hidden, "struct Hidden");
QV_META_TYPE_NAME(Whole, "struct Whole");
QV_META_TYPE_NAME(Resource, "class Resource");

template <>
struct MetaType<Part> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        static MetaMemberDescription sValue;
        d->mTypeFunctions = &MetaTypeFunctionsOf<Part>::kTable;
        d->AddMember(&sValue, "mValue", 0, 0, GetMetaClassDescription<int32_t>());
    }
};
template <>
struct MetaType<Hidden> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        static MetaMemberDescription sValue;
        // The flag sits on the type, so a member of this type is left out even when its own flags
        // are 0, as with mHidden in Whole.
        d->AddFlags(MetaFlag_NoObjectCrc);
        d->AddMember(&sValue, "mValue", 0, 0, GetMetaClassDescription<int32_t>());
    }
};
template <>
struct MetaType<Whole> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        // One element for each AddMember call below; static because the calls are given their
        // addresses.
        static MetaMemberDescription s[5];
        d->mTypeFunctions = &MetaTypeFunctionsOf<Whole>::kTable;
        d->AddMember(&s[0], "mFirst", offsetof(Whole, mFirst), 0, GetMetaClassDescription<Part>());
        d->AddMember(&s[1], "mSecond", offsetof(Whole, mSecond), 0, GetMetaClassDescription<Part>());
        // Here the flag sits on the member alone, so int32_t values elsewhere still count.
        d->AddMember(&s[2], "mSkipped", offsetof(Whole, mSkipped), MetaFlag_NoObjectCrc,
                     GetMetaClassDescription<int32_t>());
        d->AddMember(&s[3], "mHidden", offsetof(Whole, mHidden), 0, GetMetaClassDescription<Hidden>());
        d->AddMember(&s[4], "mVector", offsetof(Whole, mVector), 0, GetMetaClassDescription<Vector3>());
    }
};
template <>
struct MetaType<Resource> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        static MetaMemberDescription s[3];
        d->AddMember(&s[0], "mPlain", offsetof(Resource, mPlain), 0, GetMetaClassDescription<int32_t>());
        // This is the one member expected in the object cache: mPlain lacks the embedded flag, and
        // mNotStored carries the not-serialized flag beside it.
        d->AddMember(&s[1], "mEmbedded", offsetof(Resource, mEmbedded), MetaFlag_EmbeddedResource,
                     GetMetaClassDescription<Part>());
        d->AddMember(&s[2], "mNotStored", offsetof(Resource, mNotStored),
                     MetaFlag_EmbeddedResource | MetaFlag_NotSerialized, GetMetaClassDescription<Part>());
    }
};

namespace {

class MetaDefaults : public ::testing::Test {
protected:
    // This runs before each test of the fixture, so registration is called many times in one
    // process and has to stand repetition.
    void SetUp() override { Meta::RegisterEngineTypes(); }
};

TEST_F(MetaDefaults, SmallDefaultsAnswerAsTheTableSays) {
    MetaClassDescription* d = GetMetaClassDescription<Part>();
    Part p;
    String name("unchanged");
    // A failing answer does not mean an untouched output: the name and the length are overwritten
    // although both calls fail, while ToString leaves its text as it was.
    EXPECT_EQ(Meta::PerformOperation(&p, d, nullptr, MetaOperation_GetObjectName, &name), eMetaOp_Fail);
    EXPECT_EQ(name, "K7 Object");
    float length = 5;
    EXPECT_EQ(Meta::PerformOperation(&p, d, nullptr, MetaOperation_GetLength, &length), eMetaOp_Fail);
    EXPECT_EQ(length, 0.0f);
    // The start value differs from the expected 0, so the check shows that the default really
    // wrote its output.
    uint32_t size = 5;
    EXPECT_EQ(Meta::PerformOperation(&p, d, nullptr, MetaOperation_GetSize, &size), eMetaOp_Succeed);
    EXPECT_EQ(size, 0u);
    String text("kept");
    EXPECT_EQ(Meta::PerformOperation(&p, d, nullptr, MetaOperation_ToString, &text), eMetaOp_Fail);
    EXPECT_EQ(text, "kept");
    // These rows are run with null user data, so the defaults they reach have to answer without
    // reading it.
    const struct {
        int32_t id;
        int32_t result;
    } cases[] = {
        {MetaOperation_SetObjectName, eMetaOp_Succeed},
        {MetaOperation_LoadDependentResources, eMetaOp_Invalid},
        {MetaOperation_PreloadDependentResources, eMetaOp_Invalid},
        {MetaOperation_ScriptLock, eMetaOp_Invalid},
        {MetaOperation_ScriptUnlock, eMetaOp_Invalid},
        {MetaOperation_CollectHandles, eMetaOp_Succeed},
        {MetaOperation_CreateAttachmentValue, eMetaOp_Fail},
        {MetaOperation_ChoreDlgNotify, eMetaOp_Succeed},
        {MetaOperation_RenewDlgObjIDs, eMetaOp_Succeed},  // members walked, none answers 0
        {MetaOperation_GetDlgObjID, eMetaOp_Succeed},
        {MetaOperation_AddToPlaybackController, eMetaOp_Fail},  // no default at all
    };
    // The id is added to the failure text because the rows share one check line.
    for (const auto& c : cases)
        EXPECT_EQ(Meta::PerformOperation(&p, d, nullptr, c.id, nullptr), c.result) << "id " << c.id;
}

// The answer 9 has to come back through PerformOperation unchanged, which shows that the function
// set by the test was the one that ran.
int32_t Override(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return 9; }

TEST_F(MetaDefaults, LaterLayersSetTheirDefaults) {
    Part p;
    // The slot has to be empty at the start, or the later check could not tell a newly set
    // function from an old one.
    EXPECT_EQ(Meta::GetDefaultOperation(MetaOperation_AddToPlaybackController), nullptr);
    Meta::SetDefaultOperation(MetaOperation_AddToPlaybackController, &Override);
    EXPECT_EQ(Meta::PerformOperation(&p, GetMetaClassDescription<Part>(), nullptr,
                                     MetaOperation_AddToPlaybackController, nullptr),
              9);
    // The table outlives the test, and SmallDefaultsAnswerAsTheTableSays expects this id to fail
    // for want of a default, so the empty slot is put back.
    Meta::SetDefaultOperation(MetaOperation_AddToPlaybackController, nullptr);
    // Ids outside the table answer null instead of reading past it; the limit itself is already
    // outside, so the last valid id is one below it.
    EXPECT_EQ(Meta::GetDefaultOperation(-1), nullptr);
    EXPECT_EQ(Meta::GetDefaultOperation(kMetaOperationIdLimit), nullptr);
}

// This test has no fixture and so does not call RegisterEngineTypes itself. Destroy and
// DeleteObject share one function, so a change to DeleteObjectOp affects both ids.
TEST(MetaDefaultTable, EachIdRunsItsNamedDefault) {
    const struct {
        int32_t id;
        MetaOperation function;
    } cases[] = {
        {MetaOperation_ConvertFrom, &Meta::DefaultConvertFrom},
        {MetaOperation_GetLength, &Meta::DefaultGetLength},
        {MetaOperation_ObjectCrc, &Meta::DefaultObjectCrc},
        {MetaOperation_GetObjectName, &Meta::DefaultGetObjectName},
        {MetaOperation_CollectObjectsOfType, &Meta::CollectObjectsOfTypeDefault},
        {MetaOperation_GetDlgObjID, &Meta::DefaultOperation36},
        {MetaOperation_Comparison, &Meta::DefaultComparison},
        {MetaOperation_Arithmetic, &Meta::DefaultArithmetic},
        {MetaOperation_AddToCache, &Meta::RegisterEmbeddedResources},
        {MetaOperation_RemoveFromCache, &Meta::UnregisterEmbeddedResources},
        {MetaOperation_Destroy, &Meta::DeleteObjectOp},
        {MetaOperation_DeleteObject, &Meta::DeleteObjectOp},
        {MetaOperation_ChoreDlgNotify, &Meta::DefaultSucceed},
    };
    for (const auto& c : cases) EXPECT_EQ(Meta::GetDefaultOperation(c.id), c.function) << "id " << c.id;
}

// The sanitizer build would report the text as leaked if it were not deleted.
TEST_F(MetaDefaults, DestroyDeletesThroughTheTypeFunctions) {
    MetaClassDescription* d = GetMetaClassDescription<String>();
    void* text = d->New();
    // The assertion ends the test on null, because the next statement writes through the pointer.
    ASSERT_NE(text, nullptr);
    *static_cast<String*>(text) = "a text long enough to need the string pool";
    EXPECT_EQ(Meta::PerformOperation(text, d, nullptr, MetaOperation_Destroy, nullptr), eMetaOp_Succeed);
    // Deleting a null object counts as success, so callers need no check of their own.
    EXPECT_EQ(Meta::PerformOperation(nullptr, d, nullptr, MetaOperation_DeleteObject, nullptr),
              eMetaOp_Succeed);
}

TEST_F(MetaDefaults, MissingComparisonsAreRecordedOncePerType) {
    Part a, b;
    // Once a type in a process: a repeated run records nothing more.
    static int runs = 0;
    // On the first run fresh is 1 and the counts rise to before + 1 and before + 2; on a repeated
    // run it is 0 and they stay at before.
    const int32_t fresh = runs++ == 0 ? 1 : 0;
    const int32_t before = Meta::CountReportedMessages(MetaOperation_Comparison);
    ComparisonResult r{false, false, false, &b};
    EXPECT_EQ(
        Meta::PerformOperation(&a, GetMetaClassDescription<Part>(), nullptr, MetaOperation_Comparison, &r),
        eMetaOp_Fail);
    // All three answers stay false on failure, so only the return value tells a missing comparison
    // from a finished one.
    EXPECT_FALSE(r.mbEqual || r.mbLess || r.mbGreater);
    // The second request for Part fails like the first but must not add a message, so the count
    // below rises by fresh once and not twice.
    Meta::PerformOperation(&a, GetMetaClassDescription<Part>(), nullptr, MetaOperation_Comparison, &r);
    EXPECT_EQ(Meta::CountReportedMessages(MetaOperation_Comparison), before + fresh);
    // Another type gets a message of its own, which takes a first run from before + 1 to before +
    // 2.
    Meta::PerformOperation(&a, GetMetaClassDescription<Whole>(), nullptr, MetaOperation_Comparison, &r);
    EXPECT_EQ(Meta::CountReportedMessages(MetaOperation_Comparison), before + 2 * fresh);

    // Messages are counted by operation: Part was already reported for its comparison and is still
    // reported once more for arithmetic.
    const int32_t arithmeticBefore = Meta::CountReportedMessages(MetaOperation_Arithmetic);
    ArithmeticRequest req{eArithmetic_Add, &b, &a};
    EXPECT_EQ(
        Meta::PerformOperation(&a, GetMetaClassDescription<Part>(), nullptr, MetaOperation_Arithmetic, &req),
        eMetaOp_Fail);
    Meta::PerformOperation(&a, GetMetaClassDescription<Part>(), nullptr, MetaOperation_Arithmetic, &req);
    EXPECT_EQ(Meta::CountReportedMessages(MetaOperation_Arithmetic), arithmeticBefore + fresh);
}

TEST_F(MetaDefaults, ObjectCrcFoldsTheLeavesInMemberOrder) {
    Whole w;
    w.mFirst.mValue = 1;
    w.mSecond.mValue = 2;
    w.mSkipped = 3;
    w.mHidden.mValue = 4;
    w.mVector = {5, 6, 7};
    // The walk carries on from the CRC in the state, so a start of 0 has to match the 0 given to
    // the first ComputeCRC32 call below.
    ObjectCrcState state{0, false};
    EXPECT_EQ(Meta::PerformOperation(&w, GetMetaClassDescription<Whole>(), nullptr, MetaOperation_ObjectCrc,
                                     &state),
              eMetaOp_Succeed);
    // Each result seeds the next call, which makes the order matter. The bytes of 1, of 2 and of
    // the vector (5, 6, 7) go in, 4 + 4 + 12 = 20 bytes; the values 3 and 4 do not.
    uint32_t expected = ComputeCRC32(0, &w.mFirst.mValue, 4);
    expected = ComputeCRC32(expected, &w.mSecond.mValue, 4);
    expected = ComputeCRC32(expected, &w.mVector, 12);
    EXPECT_EQ(state.mCrc, expected);

    // Skipped values do not change the CRC.
    w.mSkipped = 30;
    w.mHidden.mValue = 40;
    // A new state is needed because the first one now holds the finished CRC and would seed the
    // second walk with it.
    ObjectCrcState again{0, false};
    Meta::PerformOperation(&w, GetMetaClassDescription<Whole>(), nullptr, MetaOperation_ObjectCrc, &again);
    EXPECT_EQ(again.mCrc, expected);
    // An object reached through a member flagged out of the CRC adds nothing.
    MetaMemberDescription skip{};
    skip.mFlags = MetaFlag_NoObjectCrc;
    // Starting from 11 instead of 0 shows that the CRC is left alone and not reset to 0.
    ObjectCrcState none{11, false};
    EXPECT_EQ(Meta::DefaultObjectCrc(&w, GetMetaClassDescription<Whole>(), &skip, &none), eMetaOp_Succeed);
    EXPECT_EQ(none.mCrc, 11u);
}

TEST_F(MetaDefaults, PropertyValueCrcReadsInlineAndHeldValues) {
    // The function under test takes an untyped pointer, so this struct has to match what it reads:
    // the type pointer first, then 40 bytes of storage aligned to 8.
    struct Value {
        MetaClassDescription* type;
        alignas(8) unsigned char storage[40];
    };
    Value empty{};
    ObjectCrcState state{0, false};
    // A value without a type is not applicable. The same state goes into the next call, whose
    // expected CRC starts from 0, so this call must leave the CRC unchanged.
    EXPECT_EQ(Meta::PropertyValueObjectCrc(&empty, nullptr, nullptr, &state), eMetaOp_Invalid);

    Value inlineValue{};
    inlineValue.type = GetMetaClassDescription<int32_t>();
    const int32_t v = 1234;
    // An int32_t fits into the 40 bytes, so its 4 bytes lie directly in the storage and only those
    // 4 enter the CRC.
    std::memcpy(inlineValue.storage, &v, 4);
    EXPECT_EQ(Meta::PropertyValueObjectCrc(&inlineValue, nullptr, nullptr, &state), eMetaOp_Succeed);
    EXPECT_EQ(state.mCrc, ComputeCRC32(0, &v, 4));

    // A type above 40 bytes is held through a pointer; a null pointer is not applicable.
    static MetaClassDescription big;
    big.mSize = 48;
    // The braces zero the storage, so the pointer that is read from it for a 48-byte type is null.
    Value held{};
    held.type = &big;
    EXPECT_EQ(Meta::PropertyValueObjectCrc(&held, nullptr, nullptr, &state), eMetaOp_Invalid);
}

TEST_F(MetaDefaults, CollectionReturnsTheObjectItselfWhenItIsOfTheWantedType) {
    Whole w;
    MetaObjectList list;
    ObjectCollection collect{&list, GetMetaClassDescription<Whole>(), 0};
    EXPECT_EQ(Meta::PerformOperation(&w, GetMetaClassDescription<Whole>(), nullptr,
                                     MetaOperation_CollectObjectsOfType, &collect),
              eMetaOp_Succeed);
    ASSERT_EQ(list.mSize, 1);
    // The list holds the address of the caller's object, not of a copy, so its entries are good
    // only as long as that object lives.
    EXPECT_EQ(list.mpStorage[0], &w);

    MetaObjectList parts;
    ObjectCollection collectParts{&parts, GetMetaClassDescription<Part>(), 0};
    Meta::PerformOperation(&w, GetMetaClassDescription<Whole>(), nullptr, MetaOperation_CollectObjectsOfType,
                           &collectParts);
    // Whole is not a Part, so the walk goes on into its members and finds the two Parts in member
    // order. Hidden has the same layout as Part but another description, so it is not collected.
    ASSERT_EQ(parts.mSize, 2);
    EXPECT_EQ(parts.mpStorage[0], &w.mFirst);
    EXPECT_EQ(parts.mpStorage[1], &w.mSecond);
}

TEST(MetaObjectList, GrowsByItsCapacityFromEight) {
    MetaObjectList list;
    std::vector<int> objects(20);
    for (int& o : objects)
        ASSERT_TRUE(list.Add(&o));
    EXPECT_EQ(list.mSize, 20);
    // The capacity goes from 8 to 16 at the ninth object and to 32 at the seventeenth, so 20
    // objects end in room for 32.
    EXPECT_EQ(list.mCapacity, 32);
    EXPECT_EQ(list.mpStorage[19], &objects[19]);
}

// Records what the meta system hands to the object cache.
class FakeCache : public EmbeddedObjectCache {
public:
    // The handle info is ignored and the owner is always named 42, which is why the test may pass
    // a pointer that is not a real HandleObjectInfo.
    Symbol GetResourceName(const HandleObjectInfo*) override { return Symbol(uint64_t(42)); }
    void RegisterEmbeddedObject(const Symbol& name, void* object, MetaClassDescription* type) override {
        registered.push_back({name, object, type});
    }
    void ReleaseEmbeddedObject(const Symbol& name) override { released.push_back(name); }
    struct Entry {
        Symbol name;
        void* object;
        MetaClassDescription* type;
    };
    std::vector<Entry> registered;
    std::vector<Symbol> released;
};

TEST_F(MetaDefaults, EmbeddedResourcesGoToTheCacheByName) {
    // The name is built from the owner's symbol and the member's name, so two embedded members of
    // one owner get different names.
    EXPECT_EQ(Meta::EmbeddedResourceName(Symbol(uint64_t(42)), "mEmbedded"),
              "\"42:mEmbedded\" Embedded Resource");
    Resource r;
    auto* owner = reinterpret_cast<HandleObjectInfo*>(&r);  // only passed through to the cache
    MetaClassDescription* d = GetMetaClassDescription<Resource>();
    // This check depends on no cache being set yet, so it has to come before
    // SetEmbeddedObjectCache.
    EXPECT_EQ(Meta::PerformOperation(&r, d, nullptr, MetaOperation_AddToCache, owner),
              eMetaOp_Fail);  // no cache

    FakeCache cache;
    Meta::SetEmbeddedObjectCache(&cache);
    EXPECT_EQ(Meta::PerformOperation(&r, d, nullptr, MetaOperation_AddToCache, owner), eMetaOp_Succeed);
    ASSERT_EQ(cache.registered.size(), 1u);
    EXPECT_EQ(cache.registered[0].name, Symbol("\"42:mEmbedded\" Embedded Resource"));
    // The cache is given the address of the member inside the owner, so the entry has to be
    // released before the owner goes away.
    EXPECT_EQ(cache.registered[0].object, &r.mEmbedded);
    EXPECT_EQ(cache.registered[0].type, GetMetaClassDescription<Part>());
    EXPECT_EQ(Meta::PerformOperation(&r, d, nullptr, MetaOperation_RemoveFromCache, owner), eMetaOp_Succeed);
    ASSERT_EQ(cache.released.size(), 1u);
    // Removal builds the name anew and has to arrive at the one used for registration, or the
    // cache could not match the two.
    EXPECT_EQ(cache.released[0], cache.registered[0].name);
    // A cache is set at this point, so these two failures come from the null owner and the null
    // object.
    EXPECT_EQ(Meta::RegisterEmbeddedResources(&r, d, nullptr, nullptr), eMetaOp_Fail);
    EXPECT_EQ(Meta::UnregisterEmbeddedResources(nullptr, d, nullptr, owner), eMetaOp_Fail);
    // The cache is a local object, so the global pointer is cleared before it goes out of scope; a
    // repeated run also relies on starting without a cache.
    Meta::SetEmbeddedObjectCache(nullptr);
}

}  // namespace
