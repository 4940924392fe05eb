// The description registry: lookups and move-to-front, members, operations,
// base casts, the member walk, type functions, run-time descriptions and the
// release and re-registration at engine restart.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/meta/system/containers/containerinterface.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"

namespace {

struct Leaf {
    int32_t mValue = 0;
};
struct Padding {
    int64_t mPad = 0;
};
struct MorePadding {
    int32_t mPad[3] = {};
};
// Padding comes first so that Leaf does not sit at offset 0. With 8-byte alignment of int64_t,
// Leaf is at 8 in Middle and Middle at 16 in Top, which puts Leaf at 24 in Top.
struct Middle : Padding, Leaf {};
struct Top : MorePadding, Middle {};
struct Unrelated {
    float mF = 0;
};

// Measures the offset by letting the compiler convert a real object's address, since offsetof
// cannot name a base class. A null pointer would not do: converting it gives null again, without
// the offset.
template <class D, class B>
int64_t OffsetOfBase() {
    static const D object{};
    return reinterpret_cast<const char*>(static_cast<const B*>(&object)) -
           reinterpret_cast<const char*>(&object);
}

struct WithExtension {
    int32_t mA = 0;
};
struct SoundData {
    int32_t mA = 0;
};

// Three members; the walk must visit all of them.
struct Walked {
    int32_t mA = 1;
    float mB = 2;
    int32_t mC = 3;
};

}  // namespace

// The anonymous namespace is closed for this part because specializations of the global MetaType
// must stand in its own namespace. They must also come before the first use that would instantiate
// MetaType for the same type.
QV_META_TYPE_NAME(Leaf, "struct Leaf");
QV_META_TYPE_NAME(Middle, "struct Middle");
QV_META_TYPE_NAME(Top, "struct Top");
QV_META_TYPE_NAME(Unrelated, "struct Unrelated");
QV_META_TYPE_NAME(WithExtension, "class WithExtension");
QV_META_TYPE_NAME(SoundData, "class SoundData");
QV_META_TYPE_NAME(Walked, "struct Walked");

template <>
struct MetaType<Leaf> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        // The records are static because the description links them by address and does not copy
        // them. They must outlive this call, and they are linked again when the type is registered
        // after a release.
        static MetaMemberDescription sValue;
        static MetaEnumDescription sNone, sLeft;
        d->mTypeFunctions = &MetaTypeFunctionsOf<Leaf>::kTable;
        d->AddMember(&sValue, "mValue", 0, MetaFlag_EnumInt, GetMetaClassDescription<int32_t>());
        // AddValue puts each value at the front of the member's list, so it reads Left, None
        // afterwards. The member has to be added first, as the values hang on it.
        sValue.AddValue(&sNone, "None", 0);
        sValue.AddValue(&sLeft, "Left", 1);
    }
};
template <>
struct MetaType<Middle> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        static MetaMemberDescription sBase;
        // A base is recorded like a member, with its offset in the derived type. Each level gives
        // just its own step; the path from Top to Leaf is the sum of two such records.
        d->AddBaseClass(&sBase, "Baseclass_Leaf", OffsetOfBase<Middle, Leaf>(),
                        GetMetaClassDescription<Leaf>());
    }
};
template <>
struct MetaType<Top> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        static MetaMemberDescription sBase;
        d->AddBaseClass(&sBase, "Baseclass_Middle", OffsetOfBase<Top, Middle>(),
                        GetMetaClassDescription<Middle>());
    }
};
template <>
struct MetaType<Unrelated> {
    // Sets neither a function table nor members, so Unrelated can stand for a type that cannot be
    // created through its description and is no base of another.
    static void RegisterMetaClass(MetaClassDescription*) {}
};
template <>
struct MetaType<WithExtension> {
    static void RegisterMetaClass(MetaClassDescription* d) { d->mExtension = "tstx"; }
};
template <>
struct MetaType<SoundData> {
    static void RegisterMetaClass(MetaClassDescription*) {}
};
template <>
struct MetaType<Walked> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        static MetaMemberDescription sA, sB, sC;
        d->mTypeFunctions = &MetaTypeFunctionsOf<Walked>::kTable;
        d->AddMember(&sA, "mA", offsetof(Walked, mA), 0, GetMetaClassDescription<int32_t>());
        d->AddMember(&sB, "mB", offsetof(Walked, mB), 0, GetMetaClassDescription<float>());
        d->AddMember(&sC, "mC", offsetof(Walked, mC), 0, GetMetaClassDescription<int32_t>());
    }
};

namespace {

// Takes a snapshot of the list from front to back. Comparing two of them shows a moved description
// as well as an added or removed one.
std::vector<MetaClassDescription*> RegistryOrder() {
    std::vector<MetaClassDescription*> order;
    for (MetaClassDescription* d = MetaClassDescription::GetFirstRegistered(); d; d = d->mNext)
        order.push_back(d);
    return order;
}

TEST(MetaRegistry, SymbolLookupMovesTheHitToTheFrontAndAMissChangesNothing) {
    Meta::RegisterEngineTypes();
    MetaClassDescription* vector3 = GetMetaClassDescription<Vector3>();
    // The move can only be seen if the description is not at the front already.
    ASSERT_NE(MetaClassDescription::GetFirstRegistered(), vector3);

    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("Vector3")), vector3);
    EXPECT_EQ(MetaClassDescription::GetFirstRegistered(), vector3);
    // Type symbols ignore case: "vector3" gives the same number as "Vector3". The description is
    // already in front, and the hit must leave it there.
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("vector3").GetCRC()), vector3);
    EXPECT_EQ(MetaClassDescription::GetFirstRegistered(), vector3);

    // The whole order is compared, as a miss that walked the list and moved something would not
    // show in the null answer.
    const std::vector<MetaClassDescription*> before = RegistryOrder();
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("NoSuchType")), nullptr);
    EXPECT_EQ(RegistryOrder(), before);
    EXPECT_TRUE(vector3->MatchesTypeSymbol(Symbol("Vector3").GetCRC()));
}

TEST(MetaRegistry, ExtensionLookupIgnoresCaseAndMovesToFront) {
    Meta::RegisterEngineTypes();
    MetaClassDescription* d = GetMetaClassDescription<WithExtension>();
    GetMetaClassDescription<Vector2>();
    EXPECT_EQ(MetaClassDescription::FindByExtension("TSTX"), d);
    EXPECT_EQ(MetaClassDescription::GetFirstRegistered(), d);
    // A mere beginning of an extension is not a match, and an empty or null query must not find
    // the descriptions that have no extension.
    EXPECT_EQ(MetaClassDescription::FindByExtension("tst"), nullptr);
    EXPECT_EQ(MetaClassDescription::FindByExtension(""), nullptr);
    EXPECT_EQ(MetaClassDescription::FindByExtension(nullptr), nullptr);
}

TEST(MetaRegistry, SoundExtensionsFallBackToTheSoundDataDescription) {
    Meta::RegisterEngineTypes();
    // The stand-in below shares the sound area's type name; once another
    // test of this program made the real description, it answers "wav".
    if (MetaClassDescription::FindByTypeSymbol(Symbol("SoundData").GetCRC()))
        GTEST_SKIP() << "the sound area's own description is registered in this process";
    EXPECT_EQ(MetaClassDescription::FindByExtension("wav"), nullptr);  // no SoundData yet
    MetaClassDescription* sound = GetMetaClassDescription<SoundData>();
    for (const char* ext : {"wav", "vox", "aud", "mp3", "ogg", "aif", "wma", "wmv", "mid", "mod"})
        EXPECT_EQ(MetaClassDescription::FindByExtension(ext), sound) << ext;
    // The fallback compares whole names and respects case, unlike the lookup of a registered
    // extension, where "TSTX" finds "tstx".
    for (const char* ext : {"WAV", "wave", "wa", "oggx"})
        EXPECT_EQ(MetaClassDescription::FindByExtension(ext), nullptr) << ext;
}

TEST(MetaRegistry, MemberLookupIsExactAndCaseSensitive) {
    MetaClassDescription* d = GetMetaClassDescription<Transform>();
    ASSERT_NE(d->GetMemberDescription("mRot"), nullptr);
    EXPECT_EQ(d->GetMemberDescription("mRot")->mMemberType, GetMetaClassDescription<Quaternion>());
    EXPECT_EQ(d->GetMemberDescription(String("mTrans"))->mOffset, int64_t(offsetof(Transform, mTrans)));
    EXPECT_EQ(d->GetMemberDescription("mrot"), nullptr);
    EXPECT_EQ(d->GetMemberDescription("mRo"), nullptr);
    // The cast picks the C string overload, since the function also takes a String. A null name
    // answers null.
    EXPECT_EQ(d->GetMemberDescription(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(d->GetMemberDescription("mTrans")->mHost, d);
}

int32_t First(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return 11; }
int32_t Second(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return 22; }

TEST(MetaRegistry, TheFirstInstallationOfAnIdWins) {
    MetaClassDescription* d = GetMetaClassDescription<Unrelated>();
    // The records are static because the description links these very objects and keeps them after
    // the test returns.
    static MetaOperationDescription first{77, &First}, second{77, &Second}, other{5, &Second};
    EXPECT_EQ(d->InstallOperation(&first), nullptr);
    EXPECT_EQ(d->InstallOperation(&second), &first);
    // The refusal returns the record that already holds the id, here the same one. Linking it a
    // second time would make its mNext point into its own list; the null mNext checked below rules
    // that out.
    EXPECT_EQ(d->InstallOperation(&first), &first);  // installing again is harmless
    EXPECT_EQ(d->FindOperation(77), &First);
    EXPECT_EQ(d->InstallOperation(&other), nullptr);
    // New ids go to the front, so the list is other (5), then first (77). The refused second is
    // not in it.
    EXPECT_EQ(d->mFirstOperation.load(), &other);
    EXPECT_EQ(other.mNext, &first);
    EXPECT_EQ(first.mNext, nullptr);
    EXPECT_EQ(d->FindOperation(6), nullptr);
}

TEST(MetaRegistry, IsEquivalentAnswersTheTypesEquivalenceVerdict) {
    // Equal values live in separate variables, so a comparison of addresses would fail the rows
    // that expect equality.
    const int32_t one = 1, otherOne = 1, two = 2;
    const Vector3 up(0, 1, 0), alsoUp(0, 1, 0), down(0, -1, 0);
    const Symbol name("abc"), sameName("abc"), otherName("abd");
    const struct {
        const char* what;
        MetaClassDescription* type;
        const void* a;
        const void* b;
        bool equal;
    } rows[] = {
        {"int32 equal", GetMetaClassDescription<int32_t>(), &one, &otherOne, true},
        {"int32 differs", GetMetaClassDescription<int32_t>(), &one, &two, false},
        {"vector equal", GetMetaClassDescription<Vector3>(), &up, &alsoUp, true},
        {"vector differs", GetMetaClassDescription<Vector3>(), &up, &down, false},
        {"symbol equal", GetMetaClassDescription<Symbol>(), &name, &sameName, true},
        {"symbol differs", GetMetaClassDescription<Symbol>(), &name, &otherName, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.type->IsEquivalent(row.a, row.b), row.equal);
    }
}

TEST(MetaRegistry, CastToBaseAddsTheOffsetsOfEveryLevel) {
    const Top top{};
    MetaClassDescription* topType = GetMetaClassDescription<Top>();
    MetaClassDescription* middle = GetMetaClassDescription<Middle>();
    MetaClassDescription* leaf = GetMetaClassDescription<Leaf>();
    const char* at = reinterpret_cast<const char*>(&top);
    const int64_t middleAt = OffsetOfBase<Top, Middle>();
    const int64_t leafInMiddle = OffsetOfBase<Middle, Leaf>();
    // Both steps must be nonzero, or a cast that forgot to add one of them would still give the
    // right address.
    ASSERT_NE(middleAt, 0);
    ASSERT_NE(leafInMiddle, 0);

    EXPECT_EQ(topType->CastToBase(&top, topType), &top);
    EXPECT_EQ(topType->CastToBase(&top, middle), at + middleAt);
    // The compiler's own conversion is the reference here, independent of the offsets that were
    // registered. The next line checks the same address as the sum of the two steps.
    EXPECT_EQ(topType->CastToBase(&top, leaf), static_cast<const void*>(static_cast<const Leaf*>(&top)));
    EXPECT_EQ(topType->CastToBase(&top, leaf), at + middleAt + leafInMiddle);
    // A type that is not among the bases answers null. So does a cast from base to derived, since
    // the search goes only upward.
    EXPECT_EQ(topType->CastToBase(&top, GetMetaClassDescription<Unrelated>()), nullptr);
    EXPECT_EQ(leaf->CastToBase(&top, topType), nullptr);

    EXPECT_TRUE(topType->IsDerivedFrom(leaf));
    EXPECT_TRUE(topType->IsDerivedFrom(topType));
    EXPECT_FALSE(leaf->IsDerivedFrom(topType));
    EXPECT_FALSE(topType->IsDerivedFrom(nullptr));
}

TEST(MetaRegistry, EnumValuesListFromTheLastRegistered) {
    MetaMemberDescription* m = GetMetaClassDescription<Leaf>()->GetMemberDescription("mValue");
    ASSERT_NE(m->mValues, nullptr);
    // The list runs against the order of registration: Left (1) was added last and comes first,
    // then None (0), then the end.
    EXPECT_STREQ(m->mValues->mName, "Left");
    EXPECT_EQ(m->mValues->mValue, 1);
    ASSERT_NE(m->mValues->mNext, nullptr);
    EXPECT_STREQ(m->mValues->mNext->mName, "None");
    EXPECT_EQ(m->mValues->mNext->mNext, nullptr);
}

int gVisits = 0;
// Counts its calls and fails, so the number of visits shows whether the walk went on after a
// failure.
int32_t FailOnInt(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    ++gVisits;
    return eMetaOp_Fail;
}
int32_t Succeed(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    ++gVisits;
    return eMetaOp_Succeed;
}

TEST(MetaRegistry, MemberWalkVisitsEveryMemberAfterAFailure) {
    Walked w;
    MetaClassDescription* d = GetMetaClassDescription<Walked>();
    // Only int32_t gets an operation for id 90; float has none and depends on the fallback. The
    // record is static because it stays linked to the int32_t description after the test.
    static MetaOperationDescription onInt{90, &FailOnInt};
    GetMetaClassDescription<int32_t>()->InstallOperation(&onInt);
    gVisits = 0;
    // mA fails through its type's operation, mB goes to the fallback and succeeds, and mC fails
    // again. The result is false although the walk reaches the end.
    EXPECT_FALSE(Meta::CallOperationOnMembers(&w, d, nullptr, 90, &Succeed, nullptr));
    EXPECT_EQ(gVisits, 3);  // int32, float (the fallback), int32
    gVisits = 0;
    EXPECT_FALSE(Meta::CallOperationOnMembers(&w, d, nullptr, 90, nullptr, nullptr));
    EXPECT_EQ(gVisits, 2);  // a member with neither counts as not applicable
    // No member type has id 91 and there is no fallback, so nothing runs and nothing fails: the
    // walk answers true.
    EXPECT_TRUE(Meta::CallOperationOnMembers(&w, d, nullptr, 91, nullptr, nullptr));
}

TEST(MetaRegistry, TypeFunctionsCreateCopyAndDestroy) {
    Meta::RegisterEngineTypes();
    // New allocates and constructs, and its counterpart is Delete of the same description. The
    // fresh int32_t is zero and not left uninitialized.
    auto* i = static_cast<int32_t*>(GetMetaClassDescription<int32_t>()->New());
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(*i, 0);
    GetMetaClassDescription<int32_t>()->Delete(i);

    MetaClassDescription* color = GetMetaClassDescription<Color>();
    auto* c = static_cast<Color*>(color->New());
    // The alpha of 1 shows that New ran the constructor; a block that was only cleared would hold
    // 0 there.
    EXPECT_EQ(*c, (Color{0, 0, 0, 1}));
    Color copy;
    c->r = 0.5f;
    color->CopyConstruct(&copy, c);
    EXPECT_EQ(copy.r, 0.5f);
    color->Delete(c);
    color->Delete(nullptr);

    MetaClassDescription* text = GetMetaClassDescription<String>();
    // CopyConstruct builds into raw memory, so the storage needs the alignment and size of a
    // String but holds no object yet.
    alignas(String) unsigned char storage[sizeof(String)];
    const String source("a text long enough to leave the inline buffer");
    text->CopyConstruct(storage, &source);
    EXPECT_EQ(*reinterpret_cast<String*>(storage), source);
    // Destroy ends the object without freeing its storage, which is on the stack here. Without
    // this call, the memory held by the long text would leak.
    text->Destroy(storage);

    // New answers null for a type it cannot create, so callers have to check the result.
    EXPECT_EQ(GetMetaClassDescription<ContainerInterface>()->New(), nullptr);
    EXPECT_EQ(GetMetaClassDescription<Unrelated>()->New(), nullptr);  // no table
}

// A class whose default constructor throws: a New through its type
// functions passes the exception on and keeps none of the heap.
struct ThrowsWhenMade {
    ThrowsWhenMade() { throw std::runtime_error("refused"); }
    // Members are constructed before the constructor body runs, so this string exists when the
    // body throws and is destroyed during unwinding. The object itself never comes to life, and
    // its block has to be given back separately.
    std::string mHeld = std::string(64, 'x');
};

TEST(MetaRegistry, ANewWhoseConstructorThrowsGivesTheBlockBack) {
    const int64_t before = Memory::GetAllocatedBytes();
    // Goes to the function table directly, so the type needs no name and no description.
    EXPECT_THROW(MetaTypeFunctionsOf<ThrowsWhenMade>::New(), std::runtime_error);
    EXPECT_EQ(Memory::GetAllocatedBytes(), before);
}

TEST(MetaRegistry, IntrinsicFlagsAndSizes) {
    Meta::RegisterEngineTypes();
    const struct {
        MetaClassDescription* d;
        uint32_t flags;
        uint32_t size;
    } cases[] = {
        {GetMetaClassDescription<int8_t>(), 0x2, 1},
        {GetMetaClassDescription<uint8_t>(), 0x2, 1},
        {GetMetaClassDescription<int16_t>(), 0x2, 2},
        {GetMetaClassDescription<uint16_t>(), 0x2, 2},
        {GetMetaClassDescription<int32_t>(), 0x6, 4},
        {GetMetaClassDescription<uint32_t>(), 0x2, 4},
        {GetMetaClassDescription<int64_t>(), 0x2, 8},
        {GetMetaClassDescription<uint64_t>(), 0x2, 8},
        {GetMetaClassDescription<float>(), 0x6, 4},
        {GetMetaClassDescription<double>(), 0x2, 8},
        {GetMetaClassDescription<bool>(), 0x6, 1},
        {GetMetaClassDescription<String>(), 0x4, 40},
        {GetMetaClassDescription<Symbol>(), 0x400002, 8},
        {GetMetaClassDescription<Vector2>(), 0x6, 8},
        {GetMetaClassDescription<Vector3>(), 0x6, 12},
        {GetMetaClassDescription<Vector4>(), 0x2, 16},
        {GetMetaClassDescription<Quaternion>(), 0x6, 16},
        {GetMetaClassDescription<Transform>(), 0x0, 32},
        {GetMetaClassDescription<Color>(), 0x6, 16},
        {GetMetaClassDescription<ColorHDR>(), 0x2, 16},
        {GetMetaClassDescription<ContainerInterface>(), 0x0, 24},
        {GetMetaClassDescription<MetaBuiltin<MetaLong32>>(), 0x2, 4},
        {GetMetaClassDescription<MetaBuiltin<unsigned long long>>(), 0x2, 8},
    };
    for (const auto& c : cases) {
        // The rows list the flags without the registered bit, which registration adds to each of
        // these types. Sizes are exact, so a change in the layout of one of the types shows up
        // here.
        EXPECT_EQ(c.d->GetFlags(), c.flags | MetaFlag_Registered) << c.d->mTypeName;
        EXPECT_EQ(c.d->mSize, c.size) << c.d->mTypeName;
    }
    MetaMemberDescription* crc = GetMetaClassDescription<Symbol>()->GetMemberDescription("mCrc64");
    ASSERT_NE(crc, nullptr);
    EXPECT_EQ(crc->mMemberType, GetMetaClassDescription<uint64_t>());
}

TEST(MetaRegistry, VersionInfoIsPublishedOnceByTheFirstWriter) {
    MetaClassDescription* d = GetMetaClassDescription<Unrelated>();
    // These addresses are invented. They are only compared and must not be dereferenced or freed.
    auto* first = reinterpret_cast<SerializedVersionInfo*>(0x1000);
    auto* second = reinterpret_cast<SerializedVersionInfo*>(0x2000);
    EXPECT_EQ(d->PublishVersionInfo(first), first);
    // The later writer gets the record that is already published, not its own, and has to go on
    // with that one.
    EXPECT_EQ(d->PublishVersionInfo(second), first);
    d->mVersionInfo.store(nullptr);  // not a real record; keep release from freeing it
}

// Global because the deleter passed below is a lambda without captures, which can only reach
// static storage.
int gDeletedVersionInfos = 0;

TEST(MetaRegistry, ReleaseAllThenRegistrationGivesTheSameWorkingDescriptions) {
    Meta::ReleaseAll();  // start from nothing, whatever ran before in this process
    Meta::RegisterEngineTypes();
    GetMetaClassDescription<Top>();
    GetMetaClassDescription<WithExtension>();
    // Counted after the two test types are added. The same two calls are repeated after the
    // release, so the counts can be compared.
    const int32_t registered = MetaClassDescription::CountRegistered();
    MetaClassDescription* vector3 = GetMetaClassDescription<Vector3>();
    const Symbol symbol = vector3->mTypeSymbol;
    // Replaces the deleter before the invented address is published, because ReleaseAll hands each
    // published record to it. This one counts and touches nothing.
    Meta::SetVersionInfoDeleter([](SerializedVersionInfo*) { ++gDeletedVersionInfos; });
    vector3->PublishVersionInfo(reinterpret_cast<SerializedVersionInfo*>(0x1000));
    // Comes from the engine heap because ReleaseAll frees the accelerator and clears the pointer.
    vector3->mSerializeAccelerator = Memory::Alloc(64, 16);

    Meta::ReleaseAll();
    // Removes the test's deleter, so a later release in the same process does not call it.
    Meta::SetVersionInfoDeleter(nullptr);
    EXPECT_EQ(gDeletedVersionInfos, 1);
    EXPECT_EQ(MetaClassDescription::CountRegistered(), 0);
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(symbol), nullptr);
    EXPECT_EQ(MetaClassDescription::FindByExtension("tstx"), nullptr);
    // The description object survives the release, emptied and unlisted, so the old pointer may
    // still be read. Registration fills the same object again, which is why the address is
    // compared further down.
    EXPECT_FALSE(vector3->IsRegistered());
    EXPECT_EQ(vector3->mFirstMember, nullptr);
    EXPECT_EQ(vector3->mFirstOperation.load(), nullptr);
    EXPECT_EQ(vector3->mSerializeAccelerator, nullptr);

    Meta::RegisterEngineTypes();
    GetMetaClassDescription<Top>();
    GetMetaClassDescription<WithExtension>();
    EXPECT_EQ(MetaClassDescription::CountRegistered(), registered);
    EXPECT_EQ(GetMetaClassDescription<Vector3>(), vector3);
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(symbol), vector3);
    EXPECT_EQ(GetMetaClassDescription<int32_t>()->GetFlags(), 0x6u | MetaFlag_Registered);
    EXPECT_EQ(MetaClassDescription::FindByExtension("tstx"), GetMetaClassDescription<WithExtension>());

    // Members and operations are linked again and work.
    int member = 0;
    // Three members, not six: the release dropped the old links, so registering again does not
    // append a second set.
    for (MetaMemberDescription* m = vector3->mFirstMember; m; m = m->mNextMember)
        ++member;
    EXPECT_EQ(member, 3);
    const Vector3 v{1, 2, 3};
    String text;
    EXPECT_EQ(
        Meta::PerformOperation(const_cast<Vector3*>(&v), vector3, nullptr, MetaOperation_ToString, &text),
        eMetaOp_Succeed);
    EXPECT_EQ(text, "1.000000,2.000000,3.000000");
    int32_t a = 3, b = 4;
    // The request carries the address of the other operand. All answers start as false, so mbLess
    // can only be true if the comparison of 3 with 4 ran.
    ComparisonResult cmp{false, false, false, &b};
    Meta::PerformOperation(&a, GetMetaClassDescription<int32_t>(), nullptr, MetaOperation_Comparison, &cmp);
    EXPECT_TRUE(cmp.mbLess);
    const Top top{};
    // The path needs the base records of both Top and Middle, so it shows that each was linked
    // again.
    EXPECT_EQ(GetMetaClassDescription<Top>()->CastToBase(&top, GetMetaClassDescription<Leaf>()),
              static_cast<const void*>(static_cast<const Leaf*>(&top)));
}

int32_t RuntimeOp(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return 5; }

// Run-time records (the script enums' kind) are freed by the release; the
// sanitizer build checks that nothing leaks or is freed twice.
TEST(MetaRegistry, RuntimeDescriptionsAreFreedByReleaseAll) {
    Meta::RegisterEngineTypes();
    // The name is copied into the new description, as the pointer check below confirms, so the
    // caller's text need not outlive the call.
    MetaClassDescription* d = MetaClassDescription::CreateRuntime("ScriptEnum:TestEnum");
    ASSERT_NE(d, nullptr);
    d->AddFlags(MetaFlag_EnumWrapper | MetaFlag_ScriptEnum);
    // The object has the size of a String (40) and borrows the String function table, so the size
    // set by hand must agree with what that table creates and copies.
    d->mSize = 40;
    d->mTypeFunctions = GetMetaClassDescription<String>()->mTypeFunctions;
    MetaMemberDescription* m =
        d->AddRuntimeMember("mCurValue", 0, MetaFlag_EnumString, GetMetaClassDescription<String>());
    ASSERT_NE(m, nullptr);
    MetaClassDescription::AddRuntimeValue(m, "Second", 0);
    // Values go to the front here too, so "First", added last, heads the list.
    MetaClassDescription::AddRuntimeValue(m, "First", 0);
    d->InstallRuntimeOperation(MetaOperation_ToString, &RuntimeOp);
    d->InstallRuntimeOperation(MetaOperation_ToString, &RuntimeOp);  // refused, freed at once
    d->InstallRuntimeOperation(MetaOperation_Equivalence, &RuntimeOp);
    // Inserted last, when members, values and operations are complete: from here on, a lookup can
    // find the description.
    d->Insert();

    MetaClassDescription* found = MetaClassDescription::FindByTypeSymbol(Symbol("ScriptEnum:TestEnum"));
    ASSERT_EQ(found, d);
    EXPECT_NE(d->mTypeName, static_cast<const char*>("ScriptEnum:TestEnum"));  // a copy
    EXPECT_STREQ(d->GetMemberDescription("mCurValue")->mValues->mName, "First");
    // The 5 shows that the operation installed first is still linked and callable after the second
    // one was refused.
    EXPECT_EQ(d->FindOperation(MetaOperation_ToString)(nullptr, d, nullptr, nullptr), 5);

    // Unlike the static descriptions, d itself is freed here, so it must not be read again. The
    // check below goes by the symbol alone.
    Meta::ReleaseAll();
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("ScriptEnum:TestEnum")), nullptr);
}


}  // namespace
