// The stored layouts of the light and text value types: class flags, members
// with their flags, and the value names a stored value is read by.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "gameengine/meta/system/types/metacommon.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/render/lights/lightinstance.h"
#include "gameengine/render/text/rendertext2.h"
#include "gameengine/scene/world/settings/scenerender.h"
#include "support/goldennames.h"

namespace lightlayouts_test {
namespace {

// One expected row: the description looked up for a type, and what it must hold. members and
// memberFlags run in parallel, so entry i of one belongs to entry i of the other; the enum rows
// have two entries, the value member and then the base class. values is compared with the first
// member of the description alone, so the member that carries the value names has to come first.
struct ValueLayout {
    MetaClassDescription* description;
    const char* name;
    uint32_t classFlags;
    std::vector<std::string> members;
    std::vector<uint32_t> memberFlags;
    std::map<int32_t, std::string> values;  // of the first member
};

// Follows the linked list of value descriptions from its head and files each name under its
// number. The map sorts by number, so the order of the list has no effect on the comparison. If
// two entries shared a number, the later one in the list would replace the earlier. A member
// without values gives an empty map; m itself must not be null.
std::map<int32_t, std::string> ValuesOf(const MetaMemberDescription* m) {
    std::map<int32_t, std::string> values;
    for (const MetaEnumDescription* v = m->mValues; v; v = v->mNext) values[v->mValue] = v->mName;
    return values;
}

TEST(LightLayouts, EnumerationsHoldTheirValueNames) {
    // The LightType row differs in shape from the rest: one member, no base class entry and class
    // flags 0. BlendMode has a value below zero, -1, which is why the map is keyed by a signed
    // integer.
    const ValueLayout layouts[] = {
        {GetMetaClassDescription<LightType>(), "LightType", 0, {"mLightType"}, {0x40},
         {{0, "Directional"}, {1, "Point Light"}, {2, "Local Ambient Light"}, {3, "Directional shadows"},
          {4, "Point shadows"}, {5, "Gobo Shadows"}, {6, "Gobo Color"}, {7, "Point Light Simple"},
          {8, "Local Ambient Falloff"}, {9, "Directional scene shadows"}, {10, "Lightmap Specular"}}},
        {GetMetaClassDescription<EnumLightCellBlendMode>(), "EnumLightCellBlendMode", 0x8008,
         {"mVal", "Baseclass_EnumBase"}, {0x40, 0x10},
         {{0, "Normal"}, {1, "Dodge"}, {2, "Multiply"}, {3, "Screen"}, {4, "Overlay"}}},
        {GetMetaClassDescription<BlendMode>(), "BlendMode", 0x8008, {"mVal", "Baseclass_EnumBase"}, {0x40, 0x10},
         {{-1, "Default"}, {0, "Normal"}, {1, "Alpha"}, {2, "Alpha Alpha Test"}, {3, "Alpha Test"},
          {4, "Inverse Alpha Test"}, {5, "Add"}, {6, "Multiply"}, {7, "Inverse Multiply"}, {8, "Alpha Add"},
          {9, "Alpha Subtract"}, {10, "Alpha Inverse Alpha Test"}, {11, "Add Alpha Test"},
          {12, "Add Inverse Alpha Test"}, {13, "Multiply Alpha Test"}, {14, "Multiply Inverse Alpha Test"}}},
        {GetMetaClassDescription<EnumHTextAlignmentType>(), "EnumHTextAlignmentType", 0x8008,
         {"mVal", "Baseclass_EnumBase"}, {0x40, 0x10},
         {{0, "None"}, {1, "Left Justified"}, {2, "Centered"}, {3, "Right Justified"}}},
        {GetMetaClassDescription<EnumVTextAlignmentType>(), "EnumVTextAlignmentType", 0x8008,
         {"mVal", "Baseclass_EnumBase"}, {0x40, 0x10}, {{0, "None"}, {1, "Top"}, {2, "Middle"}, {3, "Bottom"}}},
        {GetMetaClassDescription<EnumTextOrientationType>(), "EnumTextOrientationType", 0x8008,
         {"mVal", "Baseclass_EnumBase"}, {0x40, 0x10}, {{0, "Screen"}, {1, "WorldZ"}, {2, "WorldXYZ"}}},
    };
    for (const ValueLayout& l : layouts) {
        // Adds the type's name to any failure inside the pass; without it a mismatch would not
        // tell which row it came from.
        SCOPED_TRACE(l.name);
        golden::ExpectLayout({l.description, l.name, l.classFlags, l.members, l.memberFlags});
        // The next line follows mFirstMember, so a null here ends the test, with the remaining
        // rows unchecked, instead of crashing.
        ASSERT_TRUE(l.description && l.description->mFirstMember);
        // Whole maps are compared, so an extra value fails just as a missing or renamed one does.
        EXPECT_EQ(ValuesOf(l.description->mFirstMember), l.values);
    }
}

TEST(LightLayouts, TheLightInstanceDescribesItsNineteenMembers) {
    const MetaClassDescription* d = GetMetaClassDescription<LightInstance>();
    const std::vector<std::string> members = {
        "mpAgent",        "mColor",          "mIntensity",          "mDiffuseIntensity",
        "mSpecularIntensity", "mCellBand0Color", "mCellBand1Color",  "mCellBand2Color",
        "mCellBand3Color", "mNPRSpecularIntensity", "mCellBlendMode", "mCellBlendWeight",
        "mMaxDistance",   "mDimmer",         "mColorCorrection",    "mLightType",
        "mGroups",        "mbDynamicOnLightMap", "mLightBlendMask"};
    EXPECT_EQ(golden::MemberNames(d), members);
    // The expected flags take their length from the name list, nineteen zeros for nineteen names,
    // so a member added above needs no second edit here.
    EXPECT_EQ(golden::MemberFlags(d), std::vector<uint32_t>(members.size(), 0u));
    // The registered bit is masked out and may have either value; any other class flag fails the
    // check.
    EXPECT_EQ(d->GetFlags() & ~MetaFlag_Registered, 0u);
    EXPECT_TRUE(golden::OperationIds(d).empty());
}

// A light is made only for an agent: the description's Construct and
// CopyConstruct are there and leave the memory they are given as it was.
TEST(LightLayouts, TheLightInstancesConstructAndCopyDoNothing) {
    const MetaTypeFunctions* f = GetMetaClassDescription<LightInstance>()->mTypeFunctions;
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->New, nullptr);
    ASSERT_NE(f->Construct, nullptr);
    ASSERT_NE(f->CopyConstruct, nullptr);
    // Raw bytes, with no LightInstance made in them. The two fill patterns differ so that a write
    // shows up: a copy would bring in 0x33, and a constructor that cleared its fields would leave
    // zeros.
    std::vector<unsigned char> bytes(sizeof(LightInstance), 0x5A);
    const std::vector<unsigned char> source(sizeof(LightInstance), 0x33);
    f->Construct(bytes.data());
    f->CopyConstruct(bytes.data(), source.data());
    // The whole size of the type is compared, so even one changed byte fails.
    EXPECT_EQ(bytes, std::vector<unsigned char>(sizeof(LightInstance), 0x5A));
}

}  // namespace
}  // namespace lightlayouts_test
