// The system messages' raw pointers in described maps: each found by its
// clean name with the map's shape and the pointer's own description; a
// stored map keeps its count and keys and reads back null values; setting
// without a value stores null.
#include <gtest/gtest.h>

#include <vector>

#include "gameengine/app/prompts/systemmessagecontainers.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "support/describedobject.h"
#include "support/memorymetastream.h"

namespace systemmessagecontainers_test {

using Made = testsupport::DescribedObject;

class SystemMessageContainers : public ::testing::Test {
protected:
    void SetUp() override {
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
    }
};

// Both maps by their names; the text map through its pointers' values.
TEST_F(SystemMessageContainers, BothMapsStoreTheirKeysAndReadBackNullValues) {
    struct Case {
        const char* map;
        const char* element;
    };
    const Case cases[] = {
        {"Map<int,SystemMessageBase * __ptr64,less<int> >", "SystemMessageBase * __ptr64"},
        {"Map<int,char const * __ptr64,less<int> >", "char const * __ptr64"},
    };
    for (const Case& c : cases) {
        MetaClassDescription* d = MetaClassDescription::FindByTypeSymbol(Symbol(c.map));
        testsupport::ExpectContainerShape(d, testsupport::MapShape(c.map));
        if (!d) continue;
        Made made(d);
        MetaClassDescription* element = made.Container()->GetValueClassDescription();
        ASSERT_NE(element, nullptr) << c.map;
        EXPECT_EQ(element->GetCleanTypeName(), c.element);
        EXPECT_EQ(element->mFirstMember, nullptr) << c.element;
        EXPECT_EQ(element->mTypeFunctions, nullptr) << c.element;
    }

    MetaClassDescription* d = GetMetaClassDescription<Map<int32_t, const char*>>();
    MetaClassDescription* text = GetMetaClassDescription<const char*>();
    const std::vector<std::vector<int32_t>> keySets = {{}, {999999}, {1, 7, 42}};
    for (const std::vector<int32_t>& keys : keySets) {
        Map<int32_t, const char*> texts;
        for (int32_t key : keys)
            texts[key] = "text";
        MemoryMetaStream w;
        ASSERT_EQ(Meta::SerializeObject(&w, &texts, d), eMetaOp_Succeed) << keys.size();
        Map<int32_t, const char*> back;
        MemoryMetaStream r(w.GetBytes());
        ASSERT_EQ(Meta::SerializeObject(&r, &back, d), eMetaOp_Succeed) << keys.size();
        std::vector<int32_t> read;
        for (const auto& [key, value] : back) {
            read.push_back(key);
            EXPECT_EQ(value, nullptr) << key;
        }
        EXPECT_EQ(read, keys);
    }

    // Setting: a position past the end changes nothing, a new key without
    // a value inserts null.
    struct SetCase {
        const char* what;
        int32_t index;
        bool hasKey;
        int32_t key;
        int32_t count;
        std::vector<bool> nulls;
    };
    const SetCase sets[] = {
        {"position 5 of two", 5, false, 0, 2, {false, false}},
        {"position 0 without a value", 0, false, 0, 2, {true, false}},
        {"new key 9 without a value", 0, true, 9, 3, {false, false, true}},
    };
    for (const SetCase& c : sets) {
        Made map(d);
        auto* texts = static_cast<Map<int32_t, const char*>*>(map.Get());
        (*texts)[1] = "one";
        (*texts)[2] = "two";
        map.Container()->SetElement(c.index, c.hasKey ? &c.key : nullptr, nullptr, text);
        ASSERT_EQ(map.Container()->GetNumElements(), c.count) << c.what;
        std::vector<bool> nulls;
        for (const auto& [key, value] : *texts)
            nulls.push_back(value == nullptr);
        EXPECT_EQ(nulls, c.nulls) << c.what;
    }
}

}  // namespace systemmessagecontainers_test
