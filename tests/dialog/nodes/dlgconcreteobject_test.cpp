// The concrete-object casts of the dialog graph's polymorphic classes: a
// condition, child set, choice or wait node reached through any of its
// described bases answers its whole object and its own description, as
// do an exchange's lines and line collections.
#include <gtest/gtest.h>

#include "dialog/dlgtest.h"
#include "gameengine/dialog/graph/conditions/dlgcondition.h"
#include "gameengine/dialog/nodes/conversation/dlgnodechoices.h"
#include "gameengine/dialog/nodes/organizer/dlgnodeconditional.h"
#include "gameengine/dialog/nodes/conversation/dlgnodeexchange.h"
#include "gameengine/dialog/nodes/conversation/dlgnodewait.h"

namespace dlgconcreteobject_test {

// Descriptions are compared by address throughout these tests, so each expected value comes from
// the same lookup that the code under test has to agree with.
template <class T>
MetaClassDescription* DescOf() {
    return GetMetaClassDescription<T>();
}

// The object and description the cast of `type` makes of `object`.
struct CastResult {
    void* object;
    MetaClassDescription* type;
};
// The cast works through two in-out arguments, so both start out as the caller's own object and
// description. A cast that changes nothing therefore hands back exactly what went in, which is the
// right answer only when the object was already reached through its own type.
CastResult CastThrough(MetaClassDescription* type, void* object) {
    void* cast = object;
    MetaClassDescription* concrete = type;
    type->CastToConcreteObject(&cast, &concrete);
    return {cast, concrete};
}

}  // namespace dlgconcreteobject_test

using namespace dlgconcreteobject_test;

TEST_F(DlgTest, AConditionCastThroughAnyOfItsDescriptionsAnswersTheWholeCondition) {
    DlgConditionTime time;
    DlgConditionRule rule;
    DlgConditionInput input;
    // Each row keeps the object twice. The `condition` pointer is converted to the base class and
    // so points at the base part, while `whole` holds the address of the complete object. The two
    // may differ, and the cast has to get from the first to the second.
    struct Case {
        const char* what;
        MetaClassDescription* through;
        DlgCondition* condition;
        void* whole;
        MetaClassDescription* want;
    };
    const Case cases[] = {
        {"time through the base", DescOf<DlgCondition>(), &time, &time, DescOf<DlgConditionTime>()},
        {"rule through the base", DescOf<DlgCondition>(), &rule, &rule, DescOf<DlgConditionRule>()},
        {"input through the base", DescOf<DlgCondition>(), &input, &input, DescOf<DlgConditionInput>()},
        {"time through its own", DescOf<DlgConditionTime>(), &time, &time, DescOf<DlgConditionTime>()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A type without a cast entry stops the test here, before CastThrough asks it for a cast.
        ASSERT_NE(c.through->mTypeFunctions->CastToConcreteObject, nullptr);
        // The address must fit the description it is paired with. The base description expects the
        // DlgCondition part, while a concrete one expects the full object. The first three rows
        // start from the base part, and the last row starts from `time` itself and must come back
        // unchanged.
        void* start = c.through == DescOf<DlgCondition>() ? static_cast<void*>(c.condition) : c.whole;
        const CastResult result = CastThrough(c.through, start);
        EXPECT_EQ(result.object, c.whole);
        EXPECT_EQ(result.type, c.want);
    }
}

// A set is already concrete, so the cast has nothing to climb: object and description come back as
// given. The more telling check is the child type, which is asked through a plain DlgChildSet
// pointer and must still name the children of that particular set.
TEST_F(DlgTest, AChildSetCastAnswersTheSetAndItsOwnDescription) {
    DlgNodeChoices choices;
    DlgNodeConditional conditional;
    struct Case {
        const char* what;
        MetaClassDescription* through;
        DlgChildSet* set;
        MetaClassDescription* child;
    };
    const Case cases[] = {
        {"choices", DescOf<DlgChildSetChoice>(), &choices.mChoices, DescOf<DlgChoice>()},
        {"pre-choice", DescOf<DlgChildSetChoicesChildPre>(), &choices.mPreChoice, DescOf<DlgChoicesChildPre>()},
        {"post-choice", DescOf<DlgChildSetChoicesChildPost>(), &choices.mPostChoice,
         DescOf<DlgChoicesChildPost>()},
        {"cases", DescOf<DlgChildSetConditionalCase>(), &conditional.mCases, DescOf<DlgConditionalCase>()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.through->mTypeFunctions->CastToConcreteObject, nullptr);
        // The set goes in as a DlgChildSet address but is paired with the derived set's
        // description. This holds as long as the DlgChildSet part lies at the start of the derived
        // set.
        const CastResult result = CastThrough(c.through, c.set);
        EXPECT_EQ(result.object, static_cast<void*>(c.set));
        EXPECT_EQ(result.type, c.through);
        EXPECT_EQ(c.set->GetChildMetaClassDescription(), c.child);
        // The previous check alone would also pass if a child class shared the description of its
        // base, so the general DlgChild description is ruled out separately.
        EXPECT_NE(c.set->GetChildMetaClassDescription(), DescOf<DlgChild>());
    }
}

// A choice and a wait node both inherit from DlgConditionSet, so a caller holding only the set
// pointer must be able to recover the owner. For the wait node, the answer has to be the node's
// address and DlgNodeWait, not the set inside it.
TEST_F(DlgTest, ChoicesAndWaitNodesAnswerAlikeThroughTheirConditionSets) {
    DlgChoice choice;
    DlgNodeWait wait;
    // The plain set is the control row: it belongs to no larger object, so it must answer itself
    // and its own type.
    DlgConditionSet alone;
    struct Case {
        const char* what;
        DlgConditionSet* set;
        void* whole;
        MetaClassDescription* want;
    };
    const Case cases[] = {
        {"a choice", &choice, &choice, DescOf<DlgChoice>()},
        {"a wait node", &wait, &wait, DescOf<DlgNodeWait>()},
        {"a set on its own", &alone, &alone, DescOf<DlgConditionSet>()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.set->GetConcreteObject(), c.whole);
        EXPECT_EQ(c.set->GetMetaClassDescription(), c.want);
    }
    // The identity interface gives the same answers.
    DlgObjIDOwner* owner = &choice;
    // This goes in through a different base of the same choice, so the starting address may differ
    // from the one used in the table, yet the answers must match the first row.
    EXPECT_EQ(owner->GetConcreteObject(), static_cast<void*>(&choice));
    EXPECT_EQ(owner->GetMetaClassDescription(), DescOf<DlgChoice>());
}

TEST_F(DlgTest, LinesAndLineCollectionsAnswerTheirOwnDescriptions) {
    DlgLine line;
    DlgLineCollection lines;
    const CastResult lineCast = CastThrough(DescOf<DlgLine>(), &line);
    EXPECT_EQ(lineCast.object, static_cast<void*>(&line));
    EXPECT_EQ(lineCast.type, DescOf<DlgLine>());
    // The casts to a base reference pick which base's query is called. A line answers through both
    // DlgObjIDOwner and UID::Owner, and the two must agree on DlgLine.
    EXPECT_EQ(static_cast<DlgObjIDOwner&>(line).GetMetaClassDescription(), DescOf<DlgLine>());
    EXPECT_EQ(static_cast<DlgObjIDOwner&>(line).GetConcreteObject(), static_cast<void*>(&line));
    EXPECT_EQ(static_cast<UID::Owner&>(line).GetOwnDescription(), DescOf<DlgLine>());

    // For a collection only the description's cast is checked, with the same expectation of an
    // unchanged address and type.
    const CastResult collectionCast = CastThrough(DescOf<DlgLineCollection>(), &lines);
    EXPECT_EQ(collectionCast.object, static_cast<void*>(&lines));
    EXPECT_EQ(collectionCast.type, DescOf<DlgLineCollection>());
}
