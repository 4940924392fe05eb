// A set of dependent resources reads each element over a new one, wanted at
// every render quality: a stored element that does not name its qualities
// keeps that.
#include <gtest/gtest.h>

#include <string>

#include "gameengine/meta/records/recordcatalogue.h"
#include "gameengine/meta/system/containers/setimpl.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "support/goldenjson.h"
#include "support/performoperation.h"

namespace dependentresources_test {

using Resources = Set<Meta::DependentResource>;

TEST(DependentResources, AStoredElementWithoutItsQualitiesIsWantedAtEveryQuality) {
    Meta::RegisterEngineTypes();
    Resources stored;
    Meta::DependentResource one;
    one.mResourceName = Symbol("dock.scene");
    one.mMetaClassDescriptionCrc = 5;
    // The value must differ from the 0x1F of a new element: reading back 2 then shows that the
    // stored number was read, and not that the default was left in place.
    one.mRenderQualities[0] = 2;
    one.mVisible = true;
    stored.insert(one);
    golden::JsonWriter writer;
    ASSERT_EQ(Perform(stored, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    const String text = writer.Close();
    // The same text without the element's render qualities.
    const std::string key = "\"" + std::to_string(Symbol("mRenderQualities").GetCRC()) + "\":2";
    // A copy is cut, so the whole text stays as it was for the first case.
    std::string trimmed(text.c_str());
    // The search takes in the comma before the key, so it matches only where another member
    // precedes this one. Erasing key.size() + 1 characters removes that comma too, and what is
    // left is still well-formed JSON.
    const size_t at = trimmed.find("," + key);
    ASSERT_NE(at, std::string::npos) << text.c_str();
    trimmed.erase(at, key.size() + 1);
    const struct {
        const char* what;
        std::string text;
        uint32_t qualities;
    } cases[] = {{"as stored", std::string(text.c_str()), 2u}, {"without its qualities", trimmed, 0x1Fu}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        golden::JsonReader reader(String(c.text.c_str()));
        ASSERT_TRUE(reader.Attached());
        // A new set for each case, so the size of 1 below counts only what this read inserted.
        Resources back;
        EXPECT_EQ(Perform(back, MetaOperation_Serialize, &reader.Stream()), eMetaOp_Succeed);
        ASSERT_EQ(back.size(), 1u);
        const Meta::DependentResource& read = *back.begin();
        EXPECT_EQ(read.mResourceName, Symbol("dock.scene"));
        EXPECT_EQ(read.mMetaClassDescriptionCrc, 5u);
        EXPECT_EQ(read.mRenderQualities[0], c.qualities);
        EXPECT_TRUE(read.mVisible);
    }
}

}  // namespace dependentresources_test
