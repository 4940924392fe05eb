// Descriptions named from run-time type information: the getters enter each
// type's readable name under its type, InitializeFromTypeInfo names a record
// from that table (never from the compiler's mangled names), and a type the
// table lacks is named "".
#include <gtest/gtest.h>

#include <cstring>
#include <typeinfo>

#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/registration/metaregistration.h"

namespace typeinfonames_test {

struct NeverDescribed {
    int32_t mValue = 0;
};

template <class T>
void ExpectNamedFromTypeInfo(const char* expected) {
    SCOPED_TRACE(expected);
    MetaClassDescription* described = GetMetaClassDescription<T>();
    ASSERT_NE(described, nullptr);
    EXPECT_STREQ(described->mTypeName, expected);
    EXPECT_STREQ(MetaClassDescription::FindTypeName(typeid(T)), expected);
    // A fresh record named from the type information matches the getter's.
    MetaClassDescription fresh;
    fresh.InitializeFromTypeInfo(typeid(T));
    EXPECT_STREQ(fresh.mTypeName, expected);
    EXPECT_EQ(fresh.GetCleanTypeSymbol(), described->GetCleanTypeSymbol());
    // Never the compiler's own spelling.
    EXPECT_STRNE(fresh.mTypeName, typeid(T).name());
}

TEST(TypeInfoNames, DescriptionsTakeTheReadableNameOfTheirType) {
    Meta::RegisterEngineTypes();
    ExpectNamedFromTypeInfo<int32_t>("int32");
    ExpectNamedFromTypeInfo<bool>("bool");
    ExpectNamedFromTypeInfo<Symbol>("class Symbol");
    ExpectNamedFromTypeInfo<String>("class String");
    ExpectNamedFromTypeInfo<Vector3>("struct Vector3");
    ExpectNamedFromTypeInfo<DCArray<int32_t>>("class DCArray<int>");
}

TEST(TypeInfoNames, ATypeTheTableLacksIsNamedEmpty) {
    EXPECT_EQ(MetaClassDescription::FindTypeName(typeid(NeverDescribed)), nullptr);
    MetaClassDescription fresh;
    fresh.InitializeFromTypeInfo(typeid(NeverDescribed));
    ASSERT_NE(fresh.mTypeName, nullptr);
    EXPECT_STREQ(fresh.mTypeName, "");
    EXPECT_EQ(fresh.GetCleanTypeSymbol(), Symbol(""));
}

TEST(TypeInfoNames, TheFirstNameEnteredForATypeStays) {
    struct Entered {};
    MetaClassDescription::AddTypeName(typeid(Entered), "struct Entered");
    MetaClassDescription::AddTypeName(typeid(Entered), "struct Other");
    MetaClassDescription::AddTypeName(typeid(Entered), nullptr);
    EXPECT_STREQ(MetaClassDescription::FindTypeName(typeid(Entered)), "struct Entered");
}

}  // namespace typeinfonames_test
