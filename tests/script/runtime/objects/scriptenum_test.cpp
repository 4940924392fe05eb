// Script enum types: the operations every script-defined enumeration gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/script/runtime/objects/scriptenum.h"
#include "script/scripttest.h"

namespace scriptenum_test {

// A type as the enumeration function makes one: "ScriptEnum:" and a name,
// one String member.
MetaClassDescription* MakeEnumType() {
    // Both descriptions are static because registration works on their addresses and the type
    // stays registered after the test that made it. Later calls take the early return, so filling
    // and installing happen once per process.
    static MetaClassDescription sType{};
    static MetaMemberDescription sValue;
    if (sType.IsRegistered()) return &sType;
    sType.FillAndRegister("ScriptEnum:TestMood", uint32_t(sizeof(ScriptEnum)), [](MetaClassDescription* d) {
        d->mTypeFunctions = &MetaTypeFunctionsOf<ScriptEnum>::kTable;
        d->AddMember(&sValue, "mCurValue", offsetof(ScriptEnum, mCurValue), 0,
                     GetMetaClassDescription<String>());
    });
    // Adds the enumeration operations to the description by hand; the fill callback above sets
    // only the type functions and the member.
    ScriptManager::InstallEnumOperations(&sType);
    return &sType;
}

class ScriptEnums : public ::testing::Test {
protected:
    void SetUp() override {
        // MakeEnumType asks for the description of String and registers a type of its own, so it
        // comes after the allocators and the engine types.
        Memory::InitializeAllocators();
        Meta::RegisterEngineTypes();
        type = MakeEnumType();
    }
    // Looks the operation up on the test enumeration and calls it directly, with -1 standing for
    // an operation that is not there. The user pointer is untyped, so it must match the id: an
    // EquivalenceRequest, a String for the two text operations, or the mixer or computed value
    // request.
    int32_t Perform(ScriptEnum& value, int32_t id, void* user) {
        MetaOperation op = type->FindOperation(id);
        return op ? op(&value, type, nullptr, user) : -1;
    }
    MetaClassDescription* type = nullptr;
};

TEST_F(ScriptEnums, TheDescriptionOfTheValueType) {
    MetaClassDescription* d = GetMetaClassDescription<ScriptEnum>();
    EXPECT_STREQ(d->mTypeName, "class ScriptEnum");
    // The enumeration adds nothing to its one String, so both have the same size.
    EXPECT_EQ(d->mSize, sizeof(String));
    ASSERT_NE(d->mFirstMember, nullptr);
    EXPECT_STREQ(d->mFirstMember->mName, "mCurValue");
    // String-valued, with the operations of every enumeration type.
    EXPECT_TRUE(d->HasFlags(MetaFlag_ScriptEnum));
    // Comparing the function pointers shows that the built-in value type and a type set up by
    // InstallEnumOperations share the same five functions, not merely equivalent ones.
    for (int32_t id : {MetaOperation_Equivalence, MetaOperation_ToString, MetaOperation_FromString,
                       MetaOperation_CreateAnimMixer, MetaOperation_CreateComputedValue}) {
        EXPECT_NE(type->FindOperation(id), nullptr) << id;
        EXPECT_EQ(d->FindOperation(id), type->FindOperation(id)) << id;
    }
    // Goes through Meta::PerformOperation on the value type's own description, where Perform would
    // use the test enumeration. "Open" and "open" differ only in case and must not be equal.
    ScriptEnum open{String("Open")}, lower{String("open")};
    EquivalenceRequest request;
    request.mpOther = &lower;
    EXPECT_EQ(Meta::PerformOperation(&open, d, nullptr, MetaOperation_Equivalence, &request),
              eMetaOp_Succeed);
    EXPECT_FALSE(request.mbEqual);
}

// The five operations go in as equivalence, to-string, from-string, mixer,
// computed value; each install heads the list, so it reads them backwards.
TEST_F(ScriptEnums, OperationsAreInstalledInTheirOrder) {
    // A second type with its own name, so its list comes from a single InstallEnumOperations call.
    // It is static and guarded because a repeated run in the same process finds it already
    // registered.
    static MetaClassDescription sFresh{};
    if (!sFresh.IsRegistered()) {
        sFresh.FillAndRegister("ScriptEnum:TestOrder", uint32_t(sizeof(ScriptEnum)), [](MetaClassDescription* d) {
            d->mTypeFunctions = &MetaTypeFunctionsOf<ScriptEnum>::kTable;
        });
        ScriptManager::InstallEnumOperations(&sFresh);
    }
    const std::vector<int32_t> expected = {MetaOperation_CreateComputedValue, MetaOperation_CreateAnimMixer,
                                           MetaOperation_FromString, MetaOperation_ToString,
                                           MetaOperation_Equivalence};
    std::vector<int32_t> ids;
    // Walks from the head, where the newest install sits. Ids outside the five are skipped, so
    // other operations in the list do not matter, while a missing, doubled or moved one of the
    // five makes the vectors differ.
    for (const MetaOperationDescription* r = sFresh.mFirstOperation.load(); r; r = r->mNext)
        if (std::find(expected.begin(), expected.end(), r->mId) != expected.end()) ids.push_back(r->mId);
    EXPECT_EQ(ids, expected);
    // The numeric ids are fixed as well, so renumbering the enumerators fails here even if the
    // order of the list is kept.
    EXPECT_EQ(int32_t(MetaOperation_Equivalence), 9);
    EXPECT_EQ(int32_t(MetaOperation_ToString), 23);
    EXPECT_EQ(int32_t(MetaOperation_FromString), 10);
    EXPECT_EQ(int32_t(MetaOperation_CreateAnimMixer), 7);
    EXPECT_EQ(int32_t(MetaOperation_CreateComputedValue), 48);
}

TEST_F(ScriptEnums, EquivalenceCountsLetterCase) {
    ScriptEnum a{String("Happy")}, b{String("happy")}, c{String("Happy")};
    // One request serves all three comparisons, giving false, true, false. The operation must
    // therefore write mbEqual on each call; a result left over from the call before would show.
    EquivalenceRequest request;
    request.mpOther = &b;
    EXPECT_EQ(Perform(a, MetaOperation_Equivalence, &request), eMetaOp_Succeed);
    EXPECT_FALSE(request.mbEqual);
    request.mpOther = &c;
    Perform(a, MetaOperation_Equivalence, &request);
    EXPECT_TRUE(request.mbEqual);
    // "Happy" is a prefix of "Happy!", so a comparison that stopped at the shorter text would
    // wrongly call them equal.
    ScriptEnum longer{String("Happy!")};
    request.mpOther = &longer;
    Perform(a, MetaOperation_Equivalence, &request);
    EXPECT_FALSE(request.mbEqual);
}

TEST_F(ScriptEnums, TextThereAndBack) {
    ScriptEnum value{String("Angry")};
    // The same String is the output of the first operation and the input of the second.
    String text;
    EXPECT_EQ(Perform(value, MetaOperation_ToString, &text), eMetaOp_Succeed);
    EXPECT_EQ(text, "Angry");
    ScriptEnum back;
    EXPECT_EQ(Perform(back, MetaOperation_FromString, &text), eMetaOp_Succeed);
    EXPECT_EQ(back.mCurValue, value.mCurValue);
}

// Stands for the animation area's maker.
MetaClassDescription* gEnumMixerType = nullptr;
AnimationMixerBase* EnumMixerMaker(MetaClassDescription* type) {
    // Records which description the operation passed on. The returned 0x20 is only a recognizable
    // non-null mark: the test compares it and must never dereference it.
    gEnumMixerType = type;
    return reinterpret_cast<AnimationMixerBase*>(0x20);
}

TEST_F(ScriptEnums, AMixerOnlyForModeZero) {
    // The maker is global state, so the former one is kept and put back at the end. The checks in
    // between are EXPECTs, which do not leave the test early and skip that.
    const AnimMixerMaker previous = Meta::GetAnimMixerMaker();
    Meta::SetAnimMixerMaker(&EnumMixerMaker);
    ScriptEnum value;
    CreateAnimMixerRequest request;
    EXPECT_EQ(Perform(value, MetaOperation_CreateAnimMixer, &request), eMetaOp_Succeed);
    EXPECT_EQ(request.mpMixer, reinterpret_cast<AnimationMixerBase*>(0x20));
    EXPECT_EQ(gEnumMixerType, type);  // the enumeration's own description
    CreateAnimMixerRequest other;
    // A non-zero flag is no failure: the operation still reports success, but leaves mpMixer null
    // and makes nothing.
    other.mFlag = 1;
    EXPECT_EQ(Perform(value, MetaOperation_CreateAnimMixer, &other), eMetaOp_Succeed);
    EXPECT_EQ(other.mpMixer, nullptr);
    Meta::SetAnimMixerMaker(previous);
}

TEST_F(ScriptEnums, AComputedValueInTheCallersBufferOrFromThePool) {
    using Holder = ComputedValueDerived<ScriptEnum>;
    ScriptEnum value;
    // The holder is constructed in place here, so the buffer needs its alignment as well as its
    // size.
    alignas(Holder) unsigned char buffer[sizeof(Holder)];
    CreateComputedValueRequest inBuffer;
    inBuffer.mpBuffer = buffer;
    inBuffer.mBufferSize = int32_t(sizeof(buffer));
    EXPECT_EQ(Perform(value, MetaOperation_CreateComputedValue, &inBuffer), eMetaOp_Succeed);
    // Stops the test if the value is elsewhere, since the code below reads it as a Holder and
    // destroys it in place.
    ASSERT_EQ(static_cast<void*>(inBuffer.mpValue), static_cast<void*>(buffer));
    auto* held = static_cast<Holder*>(inBuffer.mpValue);
    EXPECT_TRUE(held->mResult.mValue.mCurValue.empty());
    EXPECT_TRUE(held->mResult.mAdditiveValue.mCurValue.empty());
    EXPECT_EQ(held->mResult.mContribution, 0.0f);
    EXPECT_EQ(held->mResult.mAdditiveMix, 1.0f);  // the scale
    EXPECT_EQ(held->GetWeight(), 0.0f);
    EXPECT_EQ(held->GetValueClassDescription(), GetMetaClassDescription<ScriptEnum>());
    // The storage is the local array, so only the destructor runs; delete would try to free stack
    // memory. It also leaves the buffer free for the second request.
    held->~Holder();

    CreateComputedValueRequest small;
    small.mpBuffer = buffer;
    // One byte too few is enough to refuse the buffer. The operation then allocates the holder
    // itself, and the caller has to delete it.
    small.mBufferSize = int32_t(sizeof(buffer)) - 1;
    Perform(value, MetaOperation_CreateComputedValue, &small);
    ASSERT_NE(small.mpValue, nullptr);
    EXPECT_NE(static_cast<void*>(small.mpValue), static_cast<void*>(buffer));
    EXPECT_EQ(static_cast<Holder*>(small.mpValue)->mResult.mAdditiveMix, 1.0f);
    delete static_cast<Holder*>(small.mpValue);
}

}  // namespace scriptenum_test
