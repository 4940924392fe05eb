// Phoneme tables: the twelve entries of a new table, the entry setters, the
// lookups the lip-sync players make (lengths, names, available phonemes,
// the animation that drives one phoneme on an agent) and the stored form.
#include <gtest/gtest.h>

#include <string>

#include "animation/lipsynctest.h"
#include "gameengine/animation/chore/choreinst.h"
#include "support/fuzzseeds.h"
#include "support/goldenstream.h"

namespace phonemetable_test {

// The range constructor keeps zero bytes, so a binary table file passes through as a string at its
// full length.
std::string AsText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace phonemetable_test

using namespace phonemetable_test;

class PhonemeTables : public LipSyncTest {};

TEST_F(PhonemeTables, ANewTableHoldsTheTwelvePhonemesAndNoneIsAvailable) {
    PhonemeTable table;
    EXPECT_EQ(table.mContributionScaler, 1.0f);
    ASSERT_EQ(table.mAnimations.size(), 12u);
    for (const char* name : {"AA", "EE", "I", "O", "U", "MM", "FV", "TH", "LL", "NN", "SH", "Default"}) {
        SCOPED_TRACE(name);
        // An empty phoneme still has an entry. Code that asks whether a phoneme can be played must
        // look at the entry's handles, not at whether FindEntry returns something.
        const PhonemeTable::PhonemeEntry* entry = table.FindEntry(Symbol(name));
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(entry->mAnimation.IsEmpty());
        EXPECT_EQ(entry->mContributionScalar, 1.0f);
        EXPECT_EQ(entry->mTimeScalar, 1.0f);
    }
    // Ordered by the unsigned Symbol value.
    uint64_t previous = 0;
    for (const auto& [phoneme, entry] : table.mAnimations) {
        // The comparison is strict and starts from 0, so it also rules out a repeated symbol and a
        // zero one. Being unsigned, it puts a CRC with the top bit set after the others, where a
        // signed order would put it first.
        EXPECT_GT(phoneme.GetCRC(), previous);
        previous = phoneme.GetCRC();
    }
    Set<Symbol> available;
    // Only entries that name an animation or a chore are collected, so twelve empty entries give
    // an empty set.
    table.GetAvailablePhonemes(available);
    EXPECT_TRUE(available.empty());
}

TEST_F(PhonemeTables, SettersLeaveOneHandleAndKeepTheScalars) {
    PhonemeTable table;
    const Symbol oo("OO");
    // "OO" is not one of the twelve built-in phonemes, so the setter adds an entry and the count
    // goes from 12 to 13.
    table.SetAnimation(oo, Handle<Animation>(Symbol("aa.anm")));
    ASSERT_EQ(table.mAnimations.size(), 13u);
    // Changed between the two setter calls on purpose: a setter that replaced the whole entry
    // would bring the scalar back to 1.
    table.mAnimations[oo].mContributionScalar = 0.5f;
    table.SetChore(oo, Handle<Chore>(Symbol("ee.chore")));
    const PhonemeTable::PhonemeEntry* entry = table.FindEntry(oo);
    ASSERT_NE(entry, nullptr);
    // An entry set through the setters names an animation or a chore, not both, so SetChore
    // empties the handle that SetAnimation filled.
    EXPECT_TRUE(entry->mAnimation.mhAnim.IsEmpty());
    EXPECT_EQ(entry->mAnimation.mhChore.GetObjectName(), Symbol("ee.chore"));
    EXPECT_EQ(entry->mContributionScalar, 0.5f);
    EXPECT_EQ(table.mAnimations.size(), 13u);
}

TEST_F(PhonemeTables, LookupsAnswerForAnimationsChoresAndMissingPhonemes) {
    Handle<PhonemeTable> handle = Table();
    PhonemeTable* table = handle.GetObject();
    ASSERT_NE(table, nullptr);
    const struct {
        const char* mPhoneme;
        float mLength;
        Symbol mName;
    } kCases[] = {
        {"AA", 0.5f, Symbol("aa.anm")},
        {"EE", 1.0f, Symbol("ee.chore")},  // the chore's own length
        {"SH", 0.0f, Symbol()},            // an entry naming nothing
        {"ZZ", 0.0f, Symbol()},            // no entry
    };
    // An entry naming nothing and a phoneme without an entry give the same answers, length 0 and
    // an empty name, so callers of these two lookups cannot tell the cases apart.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mPhoneme);
        EXPECT_FLOAT_EQ(table->GetAnimationLength(Symbol(c.mPhoneme)), c.mLength);
        EXPECT_EQ(table->GetAnimationName(Symbol(c.mPhoneme)), c.mName);
    }
    Set<Symbol> available;
    table->GetAvailablePhonemes(available);
    EXPECT_EQ(available, (Set<Symbol>{Symbol("AA"), Symbol("MM"), Symbol("Default"), Symbol("EE")}));
}

TEST_F(PhonemeTables, AChoreEntryPlaysTheAgentNamedLikeTheSpeakerElseDefault) {
    // The chore "ee.chore" has "default" and "talker"; "rest.chore" only
    // "default"; "other.chore" only "someone".
    Chore rest;
    rest.mName = "rest.chore";
    choreplaytest::AgentTrack(rest, "default", "default");
    // The table below refers to its chores by name alone, so the stored name has to match the one
    // in the handle.
    StoreAndLoad(rest, "rest.chore");
    Chore other;
    other.mName = "other.chore";
    choreplaytest::AgentTrack(other, "someone", "someone");
    StoreAndLoad(other, "other.chore");
    PhonemeTable table;
    table.SetChore(Symbol("EE"), Handle<Chore>(Symbol("ee.chore")));
    table.SetChore(Symbol("O"), Handle<Chore>(Symbol("rest.chore")));
    table.SetChore(Symbol("U"), Handle<Chore>(Symbol("other.chore")));
    const struct {
        const char* mPhoneme;
        const char* mChoreAgent;  // null: no animation
    } kCases[] = {{"EE", "talker"}, {"O", "default"}, {"U", nullptr}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mPhoneme);
        // Each case gets its own controller, because the chore instance is looked up by controller
        // and must be the one this case created.
        PC* controller = Controller();
        Animation* animation = table.GetPhonemeAnimation(Symbol(c.mPhoneme), mpTalker, controller);
        ChoreInst* instance = ChoreInst::FindForController(controller);
        // The chore instance stays on the controller either way.
        ASSERT_NE(instance, nullptr);
        if (!c.mChoreAgent) {
            EXPECT_EQ(animation, nullptr);
            continue;
        }
        ChoreAgentInst* agentInst = instance->FindAgentInstForAgent(mpTalker);
        ASSERT_NE(agentInst, nullptr);
        // The result points into the agent instance rather than at a separate object, so it is
        // valid only as long as that instance lives.
        EXPECT_EQ(animation, &agentInst->mAnimation);
        EXPECT_EQ(agentInst->GetChoreAgent()->GetAgentName(), String(c.mChoreAgent));
    }
    // An animation entry: the animation itself, held by the controller.
    PC* controller = Controller();
    Handle<PhonemeTable> loaded = Table();
    EXPECT_EQ(loaded->GetPhonemeAnimation(Symbol("AA"), mpTalker, controller),
              Handle<Animation>(Symbol("aa.anm")).GetObject());
    EXPECT_EQ(controller->GetHeldHandleCount(), 1);
    EXPECT_EQ(loaded->GetPhonemeAnimation(Symbol("ZZ"), mpTalker, controller), nullptr);
}

TEST_F(PhonemeTables, AWrittenTableReadsBackWithTheSameBytes) {
    Handle<PhonemeTable> handle = Table();
    PhonemeTable* read = handle.GetObject();
    ASSERT_NE(read, nullptr);
    read->mContributionScaler = 2.0f;
    read->mAnimations[Symbol("AA")].mContributionScalar = 0.75f;
    read->mAnimations[Symbol("AA")].mTimeScalar = 1.5f;
    // Both handles of a stored pair survive.
    read->mAnimations[Symbol("MM")].mAnimation.mhChore = Handle<Chore>(Symbol("ee.chore"));
    const auto bytes = golden::ObjectFile(read, GetMetaClassDescription<PhonemeTable>());
    // Stored under a second name, since a handle to the first name would give the object already
    // changed in memory and prove nothing about reading.
    WriteFile("again.ptable", bytes);
    Handle<PhonemeTable> again = Table("again.ptable");
    ASSERT_NE(again.GetObject(), nullptr);
    EXPECT_EQ(again->mContributionScaler, 2.0f);
    EXPECT_EQ(again->mAnimations.size(), 12u);
    const PhonemeTable::PhonemeEntry* aa = again->FindEntry(Symbol("AA"));
    ASSERT_NE(aa, nullptr);
    EXPECT_EQ(aa->mContributionScalar, 0.75f);
    EXPECT_EQ(aa->mTimeScalar, 1.5f);
    const PhonemeTable::PhonemeEntry* mm = again->FindEntry(Symbol("MM"));
    ASSERT_NE(mm, nullptr);
    // SetChore would have emptied the animation handle, so the pair was made by writing the chore
    // handle directly. Reading must not apply the setters' one-handle rule.
    EXPECT_EQ(mm->mAnimation.mhAnim.GetObjectName(), Symbol("mm.anm"));
    EXPECT_EQ(mm->mAnimation.mhChore.GetObjectName(), Symbol("ee.chore"));
    // Writing the table that was read back must give identical bytes, which also covers fields not
    // compared one by one above.
    EXPECT_EQ(golden::ObjectFile(again.GetObject(), GetMetaClassDescription<PhonemeTable>()), bytes);
    ExpectCommittedSeed("animation/fuzzptable", "mouth.ptable", AsText(bytes));
}
