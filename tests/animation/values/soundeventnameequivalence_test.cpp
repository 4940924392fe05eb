// Sound event names compare by their event identity alone: the display name
// and the kind play no part, and the operation always answers success.
#include <gtest/gtest.h>

#include "gameengine/animation/values/soundeventname.h"
#include "gameengine/meta/system/description/metaoperations.h"

namespace soundeventnameequivalence_test {

// A null text leaves that symbol as the constructor made it, which is how the cases below get an
// empty identity. The kind can be set solely through the constructor argument.
SoundEventNameBase MakeSoundEventName(int32_t kind, const char* guid, const char* display) {
    SoundEventNameBase name(kind);
    if (guid) name.mEventGuid = Symbol(guid);
    if (display) name.mEventDisplayName = Symbol(display);
    return name;
}

}  // namespace soundeventnameequivalence_test

using namespace soundeventnameequivalence_test;

TEST(SoundEventNameEquivalence, OnlyTheEventIdentityDecides) {
    struct Case {
        const char* what;
        // Held as the base type so that one table can mix names of different kinds.
        SoundEventNameBase a, b;
        bool equal;
    };
    const Case cases[] = {
        {"same identity, other display name and kind", MakeSoundEventName(0, "{guid-1}", "Door"),
         MakeSoundEventName(2, "{guid-1}", "Gate"), true},
        {"both identities empty", MakeSoundEventName(1, nullptr, "One"), MakeSoundEventName(0, nullptr, "Two"),
         true},
        {"other identity, same display name", MakeSoundEventName(0, "{guid-1}", "Door"),
         MakeSoundEventName(0, "{guid-2}", "Door"), false},
        {"one identity empty", MakeSoundEventName(0, "{guid-1}", nullptr), MakeSoundEventName(0, nullptr, nullptr),
         false},
    };
    // The same base objects go through both descriptions, so the derived type has to answer
    // exactly as its base does.
    for (MetaClassDescription* type : {GetMetaClassDescription<SoundEventNameBase>(),
                                       GetMetaClassDescription<SoundEventName<0>>()}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // The operation takes changeable pointers while the table is const, so it works on
            // copies.
            SoundEventNameBase a = c.a, b = c.b;
            // The answer starts as the opposite of the expected one. An operation that wrote
            // nothing would fail in either direction.
            EquivalenceRequest request{!c.equal, &b};
            // The return value just says that the comparison ran. Names that differ still give
            // success, and the verdict is in mbEqual.
            EXPECT_EQ(Meta::PerformOperation(&a, type, nullptr, MetaOperation_Equivalence, &request),
                      eMetaOp_Succeed);
            EXPECT_EQ(request.mbEqual, c.equal);
        }
    }
}

TEST(SoundEventNameEquivalence, TheKindIsGivenByTheTypeAndCopiedByAssignment) {
    EXPECT_EQ(SoundEventNameBase().GetKind(), 0);
    EXPECT_EQ(SoundEventName<1>().GetKind(), 1);
    EXPECT_EQ(SoundEventName<2>().GetKind(), 2);
    // Starts with kind 0 and ends with 2: assignment replaces the kind along with both symbols.
    SoundEventNameBase target;
    target = MakeSoundEventName(2, "{guid-3}", "Bell");
    EXPECT_EQ(target.GetKind(), 2);
    EXPECT_EQ(target.mEventGuid, Symbol("{guid-3}"));
    EXPECT_EQ(target.mEventDisplayName, Symbol("Bell"));
}
