// Enumeration wrappers: the description shape, names and values both ways,
// exact matching, integer conversion, equivalence and the catalogue.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gameengine/meta/records/enumcatalogue.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "support/performoperation.h"

namespace {

// Registration runs ahead of every test here, not once per program, so the call has to bear being
// repeated in one process. The tests look descriptions up directly and rely on their members,
// value lists and operations being in place by then.
class EnumWrapperTest : public ::testing::Test {
protected:
    void SetUp() override { Meta::RegisterEngineTypes(); }
};

// Takes the wrapper by value, so a temporary such as EnumK7LightEnvShadowType(2) can be passed.
// Any answer other than eMetaOp_Succeed comes back as false, and the caller's text is passed
// straight on, so a test can see whether a failure touched it.
template <class E>
bool ToText(E value, String& out) {
    return Perform(value, MetaOperation_ToString, &out) == eMetaOp_Succeed;
}

// Takes the wrapper by reference so that the parsed number lands in the caller's object. After a
// false answer the caller can still read mVal to check that the old number survived.
template <class E>
bool FromText(E& value, const char* text) {
    String input(text);
    return Perform(value, MetaOperation_FromString, &input) == eMetaOp_Succeed;
}

// Every name of a wrapper's list in list order (last registered first).
std::vector<std::pair<String, int32_t>> ListOf(MetaClassDescription* d) {
    std::vector<std::pair<String, int32_t>> out;
    // Reads the list from the first member without checking it for null, so the description passed
    // in must have at least one member, and that member must be the one with the value names.
    for (const MetaEnumDescription* v = d->mFirstMember->mValues; v; v = v->mNext)
        out.emplace_back(v->mName, v->mValue);
    return out;
}

TEST_F(EnumWrapperTest, DescriptionShape) {
    MetaClassDescription* d = GetMetaClassDescription<EnumHBAOBlurQuality>();
    EXPECT_EQ(d->GetCleanTypeName(), "EnumHBAOBlurQuality");
    // Four bytes is one int32_t: the base, whose own recorded size is 1, adds nothing to the
    // wrapper. The tests that use a plain int32_t as a wrapper's storage depend on this.
    EXPECT_EQ(d->mSize, 4u);
    EXPECT_TRUE(d->HasFlags(MetaFlag_EnumWrapper));
    EXPECT_TRUE(d->HasFlags(MetaFlag_Bit8));
    for (int32_t id : {MetaOperation_ConvertFrom, MetaOperation_FromString, MetaOperation_ToString,
                       MetaOperation_Equivalence})
        EXPECT_NE(d->FindOperation(id), nullptr) << id;
    // A lookup for an operation that was not installed answers null. The wrapper has no serialize
    // operation of its own.
    EXPECT_EQ(d->FindOperation(MetaOperation_Serialize), nullptr);

    MetaMemberDescription* value = d->mFirstMember;
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value->mName, "mVal");
    EXPECT_EQ(value->mFlags, MetaFlag_EnumInt);
    EXPECT_EQ(value->mMemberType, GetMetaClassDescription<int32_t>());
    // The base class is chained as a member behind mVal. The order matters, because ListOf takes
    // the value names from mFirstMember.
    MetaMemberDescription* base = value->mNextMember;
    ASSERT_NE(base, nullptr);
    EXPECT_STREQ(base->mName, "Baseclass_EnumBase");
    EXPECT_EQ(base->mFlags, MetaFlag_BaseClass);
    MetaClassDescription* enumBase = GetMetaClassDescription<EnumBase>();
    EXPECT_EQ(base->mMemberType, enumBase);
    EXPECT_EQ(enumBase->mSize, 1u);
    EXPECT_TRUE(enumBase->HasFlags(MetaFlag_NotSerialized));

    // The list runs from the value registered last.
    EXPECT_STREQ(value->mValues->mName, "eHBAOBlurQualityExtraWide");
    EXPECT_EQ(ListOf(d).size(), 5u);
}

TEST_F(EnumWrapperTest, AValueMadeThroughTheDescriptionStartsAtZero) {
    // Made or built in place, a wrapper holds 0, never what the heap or the
    // place held before: such a value can be stored as it is.
    MetaClassDescription* d = GetMetaClassDescription<EnumHBAOBlurQuality>();
    alignas(16) uint8_t place[4];
    // Filled with a pattern so that a constructor that wrote nothing would leave 0xABABABAB in the
    // place and fail the check for 0.
    std::memset(place, 0xAB, sizeof(place));
    d->Construct(place);
    int32_t value;
    std::memcpy(&value, place, sizeof(value));
    EXPECT_EQ(value, 0);
    void* made = d->New();
    ASSERT_NE(made, nullptr);
    std::memcpy(&value, made, sizeof(value));
    EXPECT_EQ(value, 0);
    const int32_t three = 3;
    // The source is a bare int32_t, which works because the wrapper is just those four bytes. The
    // block still belongs to the description that made it and goes back through its Delete.
    d->CopyConstruct(made, &three);
    std::memcpy(&value, made, sizeof(value));
    EXPECT_EQ(value, 3);
    d->Delete(made);
}

TEST_F(EnumWrapperTest, NamesAndValuesRoundTrip) {
    // The count pins the length of the list, so a value name lost or registered twice fails even
    // when the names that remain convert well.
    struct Case {
        MetaClassDescription* type;
        size_t count;
    };
    const Case cases[] = {
        {GetMetaClassDescription<EnumHBAOBlurQuality>(), 5},
        {GetMetaClassDescription<EnumParticlePropModifier>(), 28},
        {GetMetaClassDescription<EnumPlatformType>(), 17},
        {GetMetaClassDescription<SoundFootstepsEnums::EnumMaterial>(), 18},
        {GetMetaClassDescription<EnlightenModuleEnums::EnumeQualityWithDefault>(), 6},
        {GetMetaClassDescription<MovieCaptureInfoEnums::EnumCompressorType>(), 5},
    };
    for (const Case& c : cases) {
        const auto list = ListOf(c.type);
        EXPECT_EQ(list.size(), c.count) << c.type->GetCleanTypeName();
        for (const auto& [name, number] : list) {
            // Starts from a number far from the small ones expected, so a parse that answers
            // success without writing anything is caught by the comparison below.
            int32_t value = -12345;
            String input(name);
            // The type is known just at run time, from the table, so the operation goes through
            // the description with an int32_t as the object instead of through the typed Perform
            // helper.
            ASSERT_EQ(Meta::PerformOperation(&value, c.type, nullptr, MetaOperation_FromString, &input),
                      eMetaOp_Succeed)
                << name;
            EXPECT_EQ(value, number) << name;
            String text;
            ASSERT_EQ(Meta::PerformOperation(&value, c.type, nullptr, MetaOperation_ToString, &text),
                      eMetaOp_Succeed);
            // Getting the same name back needs every number in these lists to have a single name.
            // If two names shared a number, ToString could return one of them at most, and this
            // check would fail for the other.
            EXPECT_EQ(text, name);
        }
    }
}

TEST_F(EnumWrapperTest, NamesMatchExactly) {
    EnumHBAOBlurQuality blur(1);
    EXPECT_TRUE(FromText(blur, "eHBAOBlurQualityWide"));
    EXPECT_EQ(blur.mVal, 3);
    // The first text differs in case alone and the second has one trailing space. Both are
    // refused, and mVal keeps the 3 from the match before.
    EXPECT_FALSE(FromText(blur, "ehbaoblurqualitywide"));
    EXPECT_FALSE(FromText(blur, "eHBAOBlurQualityWide "));
    EXPECT_EQ(blur.mVal, 3);

    EnlightenModuleEnums::EnumeProbeResolution resolution;
    // The name is matched as text and not worked out as a fraction: "1/4" gives the number
    // registered for it, 2.
    EXPECT_TRUE(FromText(resolution, "1/4"));
    EXPECT_EQ(resolution.mVal, 2);
    EnlightenModuleEnums::EnumeQualityWithDefault withDefault;
    EXPECT_TRUE(FromText(withDefault, "Use Default"));
    EXPECT_EQ(withDefault.mVal, 5);
    // The same text that gives 5 in the list with a default is unknown to this one. Starting at 4
    // shows that the refusal leaves the number alone.
    EnlightenModuleEnums::EnumeQuality quality(4);
    EXPECT_FALSE(FromText(quality, "Use Default"));
    EXPECT_EQ(quality.mVal, 4);

    SoundFootstepsEnums::EnumMaterial material;
    EXPECT_TRUE(FromText(material, "Tile (Hard)"));
    EXPECT_EQ(material.mVal, 17);
}

TEST_F(EnumWrapperTest, ValuesWithoutANameLeaveTheTextAlone) {
    String text("kept");
    EXPECT_TRUE(ToText(EnumK7LightEnvShadowType(2), text));
    EXPECT_EQ(text, "eLightEnvShadowType_PerLight");
    text = "kept";
    // The value 1 lies below the named 2 and has no name, so a list may have gaps. The text is not
    // reset between the two failing calls, so one comparison covers both.
    EXPECT_FALSE(ToText(EnumK7LightEnvShadowType(1), text));
    EXPECT_FALSE(ToText(EnumParticlePropDriver(0), text));
    EXPECT_EQ(text, "kept");
}

TEST_F(EnumWrapperTest, IntegersConvertUncheckedAndOthersGoToTheDefault) {
    const int32_t seven = 7;
    // The request pairs the address of the source with its description. 7 has no name in this
    // list, yet it is stored; the missing name shows up later, when ToText fails.
    ConvertFromRequest fromInt{&seven, GetMetaClassDescription<int32_t>()};
    EnumHBAOBlurQuality blur;
    EXPECT_EQ(Perform(blur, MetaOperation_ConvertFrom, &fromInt), eMetaOp_Succeed);
    EXPECT_EQ(blur.mVal, 7);
    String text;
    EXPECT_FALSE(ToText(blur, text));

    const String word("Low");
    ConvertFromRequest fromText{&word, GetMetaClassDescription<String>()};
    // Compares with what the default conversion answers instead of with a fixed result, so the
    // test holds the hand-over and not the default's own rules for text.
    EXPECT_EQ(
        Perform(blur, MetaOperation_ConvertFrom, &fromText),
        Meta::DefaultConvertFrom(&blur, GetMetaClassDescription<EnumHBAOBlurQuality>(), nullptr, &fromText));
}

TEST_F(EnumWrapperTest, EquivalenceComparesNumbersOnly) {
    EnumK7LightEnvType a(2);
    const EnumK7LightEnvType b(2), c(3);
    // The two requests start with the wrong answers, false for the equal pair and true for the
    // unequal one, so an operation that never wrote mbEqual would fail both checks. The result
    // code reports that the comparison ran; the outcome is in mbEqual.
    EquivalenceRequest same{false, &b}, other{true, &c};
    EXPECT_EQ(Perform(a, MetaOperation_Equivalence, &same), eMetaOp_Succeed);
    EXPECT_TRUE(same.mbEqual);
    EXPECT_EQ(Perform(a, MetaOperation_Equivalence, &other), eMetaOp_Succeed);
    EXPECT_FALSE(other.mbEqual);
}

TEST_F(EnumWrapperTest, NestedWrappersUseTheirOwnersName) {
    // The C++ scope is EnlightenModuleEnums, but the stored name says EnlightenModule. Lookups by
    // Symbol need the stored spelling, as the second check shows with PhysicsObject.
    EXPECT_EQ(GetMetaClassDescription<EnlightenModuleEnums::EnumeQuality>()->GetCleanTypeName(),
              "EnlightenModule::EnumeQuality");
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("PhysicsObject::EnumePhysicsCollisionType")),
              GetMetaClassDescription<PhysicsObjectEnums::EnumePhysicsCollisionType>());
}

TEST_F(EnumWrapperTest, AWrapperIsAnIntegerToTheDefaultConversion) {
    // The opposite direction to the integer test: the wrapper is the source and int32_t the
    // target, and the default conversion reads the 2 out of it.
    const EnumK7LightEnvMobility mobility(2);
    ConvertFromRequest request{&mobility, GetMetaClassDescription<EnumK7LightEnvMobility>()};
    int32_t out = 0;
    EXPECT_EQ(Meta::DefaultConvertFrom(&out, GetMetaClassDescription<int32_t>(), nullptr, &request),
              eMetaOp_Succeed);
    EXPECT_EQ(out, 2);
}

}  // namespace
