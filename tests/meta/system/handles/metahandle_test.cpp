// The handle descriptions: stored forms of old and new streams, conversion
// from text and other handles, the lock a HandleLock moves, and the shared
// operations.
#include <gtest/gtest.h>

#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/handles/metahandleimpl.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/hosted/skeleton.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "support/handletablefixture.h"
#include "support/goldenjson.h"
#include "support/goldenstream.h"
#include "support/performoperation.h"

// A second resource type, so that names of other types can be told apart.
namespace metahandle_test {
// A bare resource type of this test's own. It supplies the case Skeleton alone cannot: a name
// whose record or extension belongs to a different type.
struct Clip {
    int32_t mLength = 0;
};
}  // namespace metahandle_test
using metahandle_test::Clip;

QV_META_TYPE_NAME(Clip, "class Clip");
// Has to stand ahead of whatever first instantiates MetaType<Clip>: C++ does not allow a
// specialization after the primary template has been instantiated for that type.
template <>
struct MetaType<Clip> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        // Held without the dot. An untyped handle finds its type through the extension:
        // "walk.clip" gives Clip, while "odd.zzz" matches nothing and fails.
        d->mExtension = "clip";
        d->mTypeFunctions = &MetaTypeFunctionsOf<Clip>::kTable;
    }
};
QV_INSTANTIATE_HANDLES(Clip);

namespace {

using golden::Bytes;

class MetaHandleTest : public HandleTableTest {
protected:
    void SetUp() override {
        HandleTableTest::SetUp();
        // Called for its effect, with the result dropped: the description must exist before a test
        // resolves "walk.clip" through an untyped handle, where nothing else has asked for Clip
        // yet.
        GetMetaClassDescription<Clip>();
    }

    // Gives the type explicitly instead of leaving it to the extension, so a test can hold
    // "shared.clip" as a Skeleton.
    static Handle<Skeleton> SkeletonNamed(const char* name) {
        return Handle<Skeleton>(ResourceAddress(Symbol(name)), GetMetaClassDescription<Skeleton>());
    }
    static uint64_t Name(const char* name) { return Symbol(name).GetCRC(); }
};

TEST_F(MetaHandleTest, TypedHandleStoresOnlyTheNameSymbol) {
    Handle<Skeleton> hero = SkeletonNamed("hero.skl");
    Handle<Skeleton> none;
    golden::Writer writer;
    ASSERT_EQ(Perform(hero, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    ASSERT_EQ(Perform(none, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    // Sixteen bytes in all, eight per handle: no type and no text, and the empty handle is a plain
    // 0. A typed handle needs no type in the stream because its own type supplies it.
    EXPECT_EQ(writer.Written(), golden::Join({golden::U64(Name("hero.skl")), golden::U64(0)}));

    // The Symbol 0 leaves a handle as it was.
    golden::Reader empty(golden::U64(0));
    Handle<Skeleton> kept = SkeletonNamed("kept.skl");
    EXPECT_EQ(Perform(kept, MetaOperation_Serialize, &empty.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(kept.GetObjectName(), Symbol("kept.skl"));
}

TEST_F(MetaHandleTest, OldStreamsNameTheResourceByItsFileName) {
    // The second argument is the stream version. At 6 the handle is read as a 64-bit symbol; 4
    // lies before 5, where the file name is stored as text.
    golden::Reader newer(golden::U64(Name("hero.skl")), 6);
    golden::Reader older(golden::Text("hero.skl"), 4);
    Handle<Skeleton> fromNewer, fromOlder;
    ASSERT_EQ(Perform(fromNewer, MetaOperation_Serialize, &newer.Stream()), eMetaOp_Succeed);
    ASSERT_EQ(Perform(fromOlder, MetaOperation_Serialize, &older.Stream()), eMetaOp_Succeed);
    ASSERT_FALSE(fromNewer.IsEmpty());
    EXPECT_EQ(fromOlder.GetObjectInfo(), fromNewer.GetObjectInfo());
    EXPECT_EQ(fromOlder.GetTypeDescription(), GetMetaClassDescription<Skeleton>());
    // The text must be consumed whole, or the next value in a longer stream would be read from the
    // wrong place.
    EXPECT_EQ(older.Left(), 0u);

    // The stored text is an address: a scheme in front of the name says how
    // the resource is reached and is never a part of its name.
    struct Case {
        const char* text;
        bool cached;  // the address of a cache entry, else that of the plain name
    };
    // With the scheme cut off both rows name hero.skl. "locator:" leads to the same record as the
    // bare name, while "qvcache:" leads to one whose address kind is eResourceAddress_Cache.
    const Case cases[] = {{"locator:hero.skl", false}, {"qvcache:hero.skl", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        golden::Reader reader(golden::Text(c.text), 4);
        Handle<Skeleton> read;
        ASSERT_EQ(Perform(read, MetaOperation_Serialize, &reader.Stream()), eMetaOp_Succeed);
        EXPECT_EQ(read.GetObjectName(), Symbol("hero.skl"));
        EXPECT_EQ(read.GetTypeDescription(), GetMetaClassDescription<Skeleton>());
        ASSERT_NE(read.GetObjectInfo(), nullptr);
        if (c.cached)
            EXPECT_EQ(read.GetObjectInfo()->GetResourceAddress().GetKind(), eResourceAddress_Cache);
        else
            EXPECT_EQ(read.GetObjectInfo(), fromNewer.GetObjectInfo());
    }

    golden::Reader blank(golden::Text(""), 4);
    Handle<Skeleton> kept = SkeletonNamed("kept.skl");
    // Blank text succeeds and changes nothing, as the symbol 0 does in newer streams, so reading
    // is no way to clear a handle.
    EXPECT_EQ(Perform(kept, MetaOperation_Serialize, &blank.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(kept.GetObjectName(), Symbol("kept.skl"));
}

TEST_F(MetaHandleTest, BaseHandleStoresTheNameAndTheTypeSymbol) {
    HandleBase hero = SkeletonNamed("hero.skl");
    HandleBase none;
    golden::Writer writer;
    ASSERT_EQ(Perform(hero, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    ASSERT_EQ(Perform(none, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    // The type goes in under its clean name, "Skeleton" with no leading class or struct. The empty
    // handle stops after its name 0, with no type symbol: 16 bytes plus 8, so a reader must not
    // expect a type after 0.
    const Bytes stored = golden::Join({golden::U64(Name("hero.skl")), golden::U64(Name("Skeleton"))});
    EXPECT_EQ(writer.Written(), golden::Join({stored, golden::U64(0)}));

    golden::Reader reader(stored);
    HandleBase read;
    ASSERT_EQ(Perform(read, MetaOperation_Serialize, &reader.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(read.GetObjectInfo(), hero.GetObjectInfo());

    // Before version 5 the file name, whose extension names the type.
    golden::Reader older(golden::Text("walk.clip"), 4);
    HandleBase clip;
    ASSERT_EQ(Perform(clip, MetaOperation_Serialize, &older.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(clip.GetObjectName(), Symbol("walk.clip"));
    EXPECT_EQ(clip.GetTypeDescription(), GetMetaClassDescription<Clip>());
}

TEST_F(MetaHandleTest, JsonStreamsHoldTheNameSymbol) {
    Handle<Skeleton> hero = SkeletonNamed("hero.skl");
    Handle<Skeleton> typed;
    ASSERT_EQ(golden::ReadJson(golden::WrittenJson(hero), typed), eMetaOp_Succeed);
    EXPECT_EQ(typed.GetObjectInfo(), hero.GetObjectInfo());

    HandleBase base = hero, back;
    ASSERT_EQ(golden::ReadJson(golden::WrittenJson(base), back), eMetaOp_Succeed);
    EXPECT_EQ(back.GetObjectInfo(), hero.GetObjectInfo());
}

TEST_F(MetaHandleTest, TruncatedStreamFailsTheRead) {
    // Three bytes where a symbol needs eight. Below, the untyped handle gets its whole name but no
    // type symbol, 8 of 16 bytes, and must stay empty: a name is not applied until the type is
    // read too.
    golden::Reader cut(Bytes{1, 2, 3});
    Handle<Skeleton> typed;
    HandleBase base;
    EXPECT_EQ(Perform(typed, MetaOperation_Serialize, &cut.Stream()), eMetaOp_Fail);
    golden::Reader nameOnly(golden::U64(Name("hero.skl")));
    EXPECT_EQ(Perform(base, MetaOperation_Serialize, &nameOnly.Stream()), eMetaOp_Fail);
    EXPECT_TRUE(typed.IsEmpty());
    EXPECT_TRUE(base.IsEmpty());
}

TEST_F(MetaHandleTest, FromTextAppendsTheTypesExtension) {
    Handle<Skeleton> handle;
    // Not const, because the operation completes the text in place: "hero" comes back as
    // "hero.skl".
    String bare("hero");
    ASSERT_EQ(Perform(handle, MetaOperation_FromString, &bare), eMetaOp_Succeed);
    EXPECT_EQ(bare, "hero.skl");
    EXPECT_EQ(handle.GetObjectName(), Symbol("hero.skl"));
    EXPECT_EQ(handle.GetTypeDescription(), GetMetaClassDescription<Skeleton>());

    // The leading space is a part of this marker. It empties the handle, counts as success and
    // gets no extension appended.
    String empty(" (empty)");
    ASSERT_EQ(Perform(handle, MetaOperation_FromString, &empty), eMetaOp_Succeed);
    EXPECT_TRUE(handle.IsEmpty());
    EXPECT_EQ(empty, " (empty)");

    // A name of another resource type clears the handle.
    handle = SkeletonNamed("hero.skl");
    String clip("walk.clip");
    EXPECT_EQ(Perform(handle, MetaOperation_FromString, &clip), eMetaOp_Fail);
    // Failure is not a no-op here: the handle held hero.skl and has lost it. A caller that wants
    // the old value back must keep a copy.
    EXPECT_TRUE(handle.IsEmpty());

    HandleBase base;
    String unknown("odd.zzz");
    // The untyped handle has no type of its own to fall back on, so an extension no type claims is
    // a failure, while empty text just gives an empty handle.
    EXPECT_EQ(Perform(base, MetaOperation_FromString, &unknown), eMetaOp_Fail);
    String nothing;
    EXPECT_EQ(Perform(base, MetaOperation_FromString, &nothing), eMetaOp_Succeed);
    EXPECT_TRUE(base.IsEmpty());
}

TEST_F(MetaHandleTest, ConvertFromTextAndFromHandles) {
    Handle<Skeleton> handle;
    const String text("hero.skl");
    // The request carries the source and its description, and the description tells the operation
    // whether the pointer is text or a handle. The request is not used up: fromHandle serves again
    // for the untyped handle below.
    ConvertFromRequest fromText{&text, GetMetaClassDescription<String>()};
    ASSERT_EQ(Perform(handle, MetaOperation_ConvertFrom, &fromText), eMetaOp_Succeed);
    EXPECT_EQ(handle.GetObjectName(), Symbol("hero.skl"));

    const HandleBase other = SkeletonNamed("other.skl");
    ConvertFromRequest fromHandle{&other, GetMetaClassDescription<Handle<Skeleton>>()};
    ASSERT_EQ(Perform(handle, MetaOperation_ConvertFrom, &fromHandle), eMetaOp_Succeed);
    EXPECT_EQ(handle.GetObjectInfo(), other.GetObjectInfo());

    HandleBase base;
    ASSERT_EQ(Perform(base, MetaOperation_ConvertFrom, &fromHandle), eMetaOp_Succeed);
    EXPECT_EQ(base.GetObjectInfo(), other.GetObjectInfo());
}

// A name the table holds as another type converts to nothing, and the
// conversion says it failed instead of handing back an empty handle.
TEST_F(MetaHandleTest, ConvertingANameHeldAsAnotherTypeFails) {
    // The extension says Clip but the record is made as Skeleton, and the record's type wins over
    // the extension.
    const Handle<Skeleton> held = SkeletonNamed("shared.clip");
    const String text("shared.clip");
    const ConvertFromRequest fromText{&text, GetMetaClassDescription<String>()};
    const ConvertFromRequest fromHandle{&held, GetMetaClassDescription<Handle<Skeleton>>()};
    // Two sources into two kinds of handle make four conversions, each expected to report failure
    // and leave its target empty.
    for (const ConvertFromRequest* request : {&fromText, &fromHandle}) {
        Handle<Clip> clip;
        EXPECT_EQ(Perform(clip, MetaOperation_ConvertFrom, const_cast<ConvertFromRequest*>(request)),
                  eMetaOp_Fail);
        EXPECT_TRUE(clip.IsEmpty());
        HandleLock<Clip> lock;
        EXPECT_EQ(Perform(lock, MetaOperation_ConvertFrom, const_cast<ConvertFromRequest*>(request)),
                  eMetaOp_Fail);
        EXPECT_TRUE(lock.IsEmpty());
    }
    // Text read into a handle (the FromString operation scripts and tools use)
    // refuses the name in the same way, typed or untyped.
    {
        Handle<Clip> clip;
        String walk("walk.clip");
        // Gives the handle a good record first, so that finding it empty after the refused name
        // shows it was cleared, not that it was never filled.
        ASSERT_EQ(Perform(clip, MetaOperation_FromString, &walk), eMetaOp_Succeed);
        ASSERT_FALSE(clip.IsEmpty());
        String name("shared.clip");
        EXPECT_EQ(Perform(clip, MetaOperation_FromString, &name), eMetaOp_Fail);
        EXPECT_TRUE(clip.IsEmpty());
        HandleBase base;
        String baseName("shared.clip");
        EXPECT_EQ(Perform(base, MetaOperation_FromString, &baseName), eMetaOp_Fail);
        EXPECT_TRUE(base.IsEmpty());
        EXPECT_EQ(held.GetTypeDescription(), GetMetaClassDescription<Skeleton>());
    }
    // An empty source is still an empty handle, not a failure.
    const Handle<Skeleton> none;
    const String nothing;
    // Each request is copied out of the list, whose elements are const, because the operation is
    // given a non-const pointer to it.
    for (ConvertFromRequest request : {ConvertFromRequest{&none, GetMetaClassDescription<Handle<Skeleton>>()},
                                       ConvertFromRequest{&nothing, GetMetaClassDescription<String>()}}) {
        Handle<Clip> clip;
        EXPECT_EQ(Perform(clip, MetaOperation_ConvertFrom, &request), eMetaOp_Succeed);
        EXPECT_TRUE(clip.IsEmpty());
    }
}

TEST_F(MetaHandleTest, HandleLockMovesOneLock) {
    const Handle<Skeleton> a = SkeletonNamed("a.skl");
    const Handle<Skeleton> b = SkeletonNamed("b.skl");
    // The handles a and b keep both records alive for the whole test, so the counts can be read
    // after the lock has moved on. Being plain handles they add no lock, which is why the first
    // count is 1.
    HandleObjectInfo* infoA = a.GetObjectInfo();
    HandleObjectInfo* infoB = b.GetObjectInfo();
    HandleLock<Skeleton> lock;

    const String textA("a.skl"), textB("b.skl");
    ConvertFromRequest fromA{&textA, GetMetaClassDescription<String>()};
    ASSERT_EQ(Perform(lock, MetaOperation_ConvertFrom, &fromA), eMetaOp_Succeed);
    EXPECT_EQ(infoA->GetLockCount(), 1);
    ConvertFromRequest fromHandleB{&b, GetMetaClassDescription<Handle<Skeleton>>()};
    ASSERT_EQ(Perform(lock, MetaOperation_ConvertFrom, &fromHandleB), eMetaOp_Succeed);
    EXPECT_EQ(infoA->GetLockCount(), 0);
    EXPECT_EQ(infoB->GetLockCount(), 1);
    // The same source again: the count stays 1, so a repeat neither adds a lock nor loses the one
    // held.
    ASSERT_EQ(Perform(lock, MetaOperation_ConvertFrom, &fromHandleB), eMetaOp_Succeed);
    EXPECT_EQ(infoB->GetLockCount(), 1);

    String bare("a.skl");
    ASSERT_EQ(Perform(lock, MetaOperation_FromString, &bare), eMetaOp_Succeed);
    EXPECT_EQ(infoA->GetLockCount(), 1);
    EXPECT_EQ(infoB->GetLockCount(), 0);

    // Reading moves the lock too; a stored 0 keeps the record and its lock.
    golden::Reader toB(
        golden::Join({golden::U64(Name("b.skl")), golden::U64(Name("Skeleton")), golden::U64(0)}));
    // Reads the first 16 bytes, name and type; the second read on the same stream takes the last
    // 8, the stored 0.
    ASSERT_EQ(Perform(lock, MetaOperation_Serialize, &toB.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(infoA->GetLockCount(), 0);
    EXPECT_EQ(infoB->GetLockCount(), 1);
    ASSERT_EQ(Perform(lock, MetaOperation_Serialize, &toB.Stream()), eMetaOp_Succeed);
    EXPECT_EQ(lock.GetObjectInfo(), infoB);
    EXPECT_EQ(infoB->GetLockCount(), 1);

    // Copies made through the description hold a lock of their own.
    MetaClassDescription* type = GetMetaClassDescription<HandleLock<Skeleton>>();
    void* copy = type->New();
    type->CopyConstruct(copy, &lock);
    EXPECT_EQ(infoB->GetLockCount(), 2);
    type->Delete(copy);
    EXPECT_EQ(infoB->GetLockCount(), 1);
}

// A lock assigned itself keeps its record and its one lock: the new record
// is taken before the old one is let go (letting go first would empty it).
TEST_F(MetaHandleTest, AHandleLockAssignedItselfKeepsItsLock) {
    const Handle<Skeleton> a = SkeletonNamed("self.skl");
    HandleObjectInfo* info = a.GetObjectInfo();
    HandleLock<Skeleton> lock(a);
    // Taken with the lock already in place, so it includes the lock's own reference and must be
    // unchanged after the assignment.
    const int32_t refs = info->GetRefCount();
    HandleLock<Skeleton>& same = lock;
    lock = same;
    EXPECT_EQ(lock.GetObjectInfo(), info);
    EXPECT_EQ(info->GetLockCount(), 1);
    EXPECT_EQ(info->GetRefCount(), refs);
}

TEST_F(MetaHandleTest, SharedOperations) {
    const Handle<Skeleton> hero = SkeletonNamed("hero.skl");
    Handle<Skeleton> none, alsoNone;

    ObjectCrcState crc;
    EXPECT_EQ(Perform(none, MetaOperation_ObjectCrc, &crc), eMetaOp_Succeed);
    EXPECT_EQ(crc.mCrc, 0u);
    Handle<Skeleton> copy = hero;
    EXPECT_EQ(Perform(copy, MetaOperation_ObjectCrc, &crc), eMetaOp_Succeed);
    const uint64_t name = Name("hero.skl");
    // Eight bytes of the name's symbol, summed from 0. The start is 0 because the empty handle
    // before it left the running CRC alone.
    EXPECT_EQ(crc.mCrc, ComputeCRC32(0, &name, sizeof(name)));

    // mbEqual starts at the opposite of the expected answer, false here and true below, so an
    // operation that never wrote it fails.
    EquivalenceRequest same{false, &alsoNone};
    EXPECT_EQ(Perform(none, MetaOperation_Equivalence, &same), eMetaOp_Succeed);
    EXPECT_TRUE(same.mbEqual);
    EquivalenceRequest differ{true, &hero};
    EXPECT_EQ(Perform(none, MetaOperation_Equivalence, &differ), eMetaOp_Succeed);
    EXPECT_FALSE(differ.mbEqual);

    String text("left alone");
    EXPECT_EQ(Perform(none, MetaOperation_GetObjectName, &text), eMetaOp_Succeed);
    EXPECT_EQ(text, "left alone");
    EXPECT_EQ(Perform(copy, MetaOperation_GetObjectName, &text), eMetaOp_Succeed);
    // The name comes back as the symbol's number in decimal, not as "hero.skl".
    EXPECT_EQ(text, std::to_string(name).c_str());

    EXPECT_EQ(Perform(none, MetaOperation_PreloadDependentResources, nullptr), eMetaOp_Fail);
    EXPECT_EQ(Perform(copy, MetaOperation_PreloadDependentResources, nullptr), eMetaOp_Succeed);

    // A handle on the shared empty record (a lookup that found nothing) is
    // not the empty handle: it is that record, named 0, which never loads.
    Handle<Skeleton> nothing;
    HandleObjectTable::FindHandle(nothing, ResourceAddress(Symbol()));
    ASSERT_EQ(nothing.GetObjectInfo(), HandleObjectInfo::GetEmptyInfo());
    ASSERT_NE(nothing.GetObjectInfo(), nullptr);
    EquivalenceRequest notEmpty{true, &none};
    EXPECT_EQ(Perform(nothing, MetaOperation_Equivalence, &notEmpty), eMetaOp_Succeed);
    EXPECT_FALSE(notEmpty.mbEqual);
    ObjectCrcState zero;
    EXPECT_EQ(Perform(nothing, MetaOperation_ObjectCrc, &zero), eMetaOp_Succeed);
    const uint64_t noName = 0;
    // The name goes in as eight zero bytes, where the empty handle adds nothing at all.
    EXPECT_EQ(zero.mCrc, ComputeCRC32(0, &noName, sizeof(noName)));
    String named("left alone");
    EXPECT_EQ(Perform(nothing, MetaOperation_GetObjectName, &named), eMetaOp_Succeed);
    EXPECT_EQ(named, Symbol().AsDebugString());
    EXPECT_EQ(Perform(nothing, MetaOperation_PreloadDependentResources, nullptr), eMetaOp_Succeed);
    // On this record preloading succeeds and loading fails; the empty handle fails already at
    // preloading.
    EXPECT_EQ(Perform(nothing, MetaOperation_LoadDependentResources, nullptr), eMetaOp_Fail);
}

TEST_F(MetaHandleTest, ComputedValueUsesABufferOnlyWhenItFits) {
    using Holder = ComputedValueDerived<Handle<Skeleton>>;
    alignas(16) unsigned char big[sizeof(Holder) + 16];
    alignas(16) unsigned char small[8];
    Handle<Skeleton> handle;
    CreateComputedValueRequest inBuffer;
    inBuffer.mpBuffer = big;
    inBuffer.mBufferSize = int32_t(sizeof(big));
    ASSERT_EQ(Perform(handle, MetaOperation_CreateComputedValue, &inBuffer), eMetaOp_Succeed);
    EXPECT_EQ(static_cast<void*>(inBuffer.mpValue), static_cast<void*>(big));
    EXPECT_EQ(inBuffer.mpValue->GetWeight(), 0.0f);
    EXPECT_EQ(inBuffer.mpValue->GetValueClassDescription(), GetMetaClassDescription<Handle<Skeleton>>());
    // Runs only the destructor, since the object lies in the stack buffer; delete would also try
    // to free that memory.
    inBuffer.mpValue->~ComputedValueBase();

    CreateComputedValueRequest pooled;
    pooled.mpBuffer = small;
    pooled.mBufferSize = int32_t(sizeof(small));
    ASSERT_EQ(Perform(handle, MetaOperation_CreateComputedValue, &pooled), eMetaOp_Succeed);
    ASSERT_NE(pooled.mpValue, nullptr);
    EXPECT_NE(static_cast<void*>(pooled.mpValue), static_cast<void*>(small));
    delete pooled.mpValue;
}

}  // namespace
