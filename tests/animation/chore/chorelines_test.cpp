// The chore queries about spoken lines and silence: which tracks are silent
// (by the kind their type registered, sub-chores searched), the line whose
// block starts next, a line's lead-in and lead-out under the lip-sync lead
// settings, and the key in force at a time.
#include "animation/choretest.h"
#include "gameengine/meta/properties/propertyset.h"

namespace chorelines_test {
namespace {

using namespace choretest;

// Property sets stand in for lines here: a set with "voice" true has its
// voice data.
const Symbol kVoice("voice");

// A set without a "voice" key counts as silent, the same as one where it is false. A handle
// without an object gives false, so a missing object isn't reported as silent by this test
// function.
bool LineSilent(const HandleBase& object) {
    auto* set = static_cast<PropertySet*>(object.GetObject());
    const bool* voice = set ? set->GetKeyValue<bool>(kVoice) : nullptr;
    return set && !(voice && *voice);
}

bool AlwaysSilent(const HandleBase&) { return true; }

// The lead keys of a line's track.
KeyframedValue<float>* LeadValue(std::initializer_list<float> times) {
    // The name given here is replaced at once by the key under which a track's lead value is
    // looked up.
    KeyframedValue<float>* value = FloatValue("lead", times);
    value->mName = ChoreResource::kLanguageLeadKey;
    return value;
}

// The hook is a plain function without access to the fixture, so its switch has to live outside
// it. SetUp turns it off again for each test.
bool gLeadsOn = false;
ChoreResource::LipSyncLeadSettings Leads() {
    ChoreResource::LipSyncLeadSettings settings;
    settings.mbEnabled[0] = settings.mbEnabled[1] = gLeadsOn;
    settings.mLead[1] = 0.25f;
    return settings;
}

class ChoreLines : public ::testing::Test {
protected:
    // The types have to be registered before any type description is used, and once for the whole
    // suite is enough.
    static void SetUpTestSuite() { SetUpTypes(); }
    void SetUp() override {
        // The flag in the middle says whether the type is a spoken line: property sets are,
        // animations aren't. The last entry is the test for silence, and null means never silent.
        ChoreResource::RegisterTrackKind({PropType(), true, &LineSilent});
        ChoreResource::RegisterTrackKind({GetMetaClassDescription<Animation>(), false, nullptr});
        ChoreResource::SetLipSyncLeadSettingsHook(&Leads);
        gLeadsOn = false;
    }
    void TearDown() override {
        // As if neither had registered: silent, and no line.
        ChoreResource::RegisterTrackKind({PropType(), false, &AlwaysSilent});
        // Registrations outlive the fixture, so the types are registered again with harmless
        // values instead of being left pointing at the rules of this suite.
        ChoreResource::RegisterTrackKind({GetMetaClassDescription<Animation>(), false, &AlwaysSilent});
        ChoreResource::SetLipSyncLeadSettingsHook(nullptr);
    }
    static MetaClassDescription* PropType() { return GetMetaClassDescription<PropertySet>(); }

    // A track of the chore holding `object` of `type` (none for null), with blocks.
    ChoreResource* Track(Chore& chore, const char* name, void* object, MetaClassDescription* type,
                         std::initializer_list<std::pair<float, float>> blocks = {}) {
        // The track is created empty and its object is attached afterwards through a cache handle,
        // so the same helper can also make a track that has no object.
        const int32_t index = chore.AddResource(Symbol(name), nullptr, 0, HandleBase());
        ChoreResource* track = chore.GetResource(index);
        if (object) {
            HandleBase handle;
            const Symbol symbol(name);
            HandleObjectTable::AddCacheObject(handle, object, type, false, &symbol);
            track->SetObject(handle);
        }
        for (const auto& [start, end] : blocks) {
            ChoreResource::Block block;
            block.mStartTime = start;
            block.mEndTime = end;
            track->mBlocks.PushBack(block);
        }
        return track;
    }
    // The fixture owns the sets. They are held by pointer, so an address returned earlier stays
    // valid when the vector grows, and they outlive the chores local to each test.
    PropertySet* Line(bool voiced) {
        mLines.emplace_back(std::make_unique<PropertySet>());
        mLines.back()->SetKeyValue(kVoice, voiced);
        return mLines.back().get();
    }

    std::vector<std::unique_ptr<PropertySet>> mLines;
    Animation mAnimation;
};

TEST_F(ChoreLines, TracksAreSilentByTheirKindAndSubChoresByTheirTracks) {
    // The outer track refers to this chore by address. Being declared first, it is destroyed after
    // the outer one.
    Chore sub;
    ChoreResource* quiet = Track(sub, "quiet line", Line(false), PropType());
    ChoreResource* spoken = Track(sub, "spoken line", Line(true), PropType());
    Chore outer;
    ChoreResource* nested = Track(outer, "sub.chore", &sub, GetMetaClassDescription<Chore>());
    // The cases build on each other: each change applies to the state the previous case left, so
    // their order matters.
    const struct {
        const char* what;
        std::function<void()> change;
        bool spokenSilent;
        bool nestedSilent;
    } cases[] = {
        {"a voiced line is heard, and so is the sub-chore", [] {}, false, false},
        {"a disabled track is not searched", [&] { spoken->mbEnabled = false; }, false, true},
        {"nor is an embedded cut",
         [&] {
             // The track is enabled again first, so the embedded flag alone is what keeps it out
             // of the search.
             spoken->mbEnabled = true;
             spoken->mFlags.Set(ChoreResource::eEmbeddedChore);
         },
         false, true},
        {"a line without its voice is silent",
         [&] {
             spoken->mFlags.Clear(ChoreResource::eEmbeddedChore);
             static_cast<PropertySet*>(spoken->mhObject.GetObject())->SetKeyValue(kVoice, false);
         },
         true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_TRUE(quiet->IsSilent());
        // Disabling or embedding the track doesn't alter its own answer, which depends on its
        // object; it just hides the track from a search of the chore that holds it.
        EXPECT_EQ(spoken->IsSilent(), c.spokenSilent);
        EXPECT_EQ(nested->IsSilent(), c.nestedSilent);
        EXPECT_EQ(outer.AreAllResourcesSilent(), c.nestedSilent);
    }

    // A kind registered without a test is never silent; an unregistered
    // type, or a track without an object, always is.
    Chore other;
    ChoreResource* sound = Track(other, "sound", &mAnimation, GetMetaClassDescription<Animation>());
    EXPECT_FALSE(sound->IsSilent());
    EXPECT_FALSE(other.AreAllResourcesSilent());
    EXPECT_TRUE(Track(other, "nothing", nullptr, nullptr)->IsSilent());
    Chore unknown;
    // Any object of an unregistered type will do here, so the chore's own tool properties are
    // used.
    Track(unknown, "flags", &unknown.mToolProps, GetMetaClassDescription<ToolProps>());
    EXPECT_TRUE(unknown.AreAllResourcesSilent());
    // A chore without tracks has nothing to be heard, so it counts as silent.
    EXPECT_TRUE(Chore().AreAllResourcesSilent());
}

TEST_F(ChoreLines, ASubChoreReachingItselfEndsTheSearch) {
    Chore loop;
    ChoreResource* self = Track(loop, "loop.chore", &loop, GetMetaClassDescription<Chore>());
    EXPECT_TRUE(self->IsSilent());
    // With a voiced line beside the loop the answer changes: the search stops at the repeated
    // chore but still looks at the other tracks.
    Track(loop, "line", Line(true), PropType());
    EXPECT_FALSE(self->IsSilent());
}

TEST_F(ChoreLines, TheNextLineIsTheOneWhoseBlockStartsNearestAtOrAfterTheTime) {
    Chore chore;
    // This block starts at 0.5 and the one without an object at 0.75, both nearer to 0.25 than any
    // line's next block at 2. Neither may be found, as neither track is a line.
    Track(chore, "early sound", &mAnimation, GetMetaClassDescription<Animation>(), {{0.5f, 1.0f}});
    ChoreResource* first = Track(chore, "first", Line(true), PropType(), {{0.0f, 1.0f}, {2.0f, 3.0f}});
    ChoreResource* second = Track(chore, "second", Line(true), PropType(), {{2.0f, 2.5f}});
    Track(chore, "no object", nullptr, nullptr, {{0.75f, 1.0f}});
    // From 2.5 nothing is found: both lines have blocks that started at 2, and a block already
    // begun doesn't count. The time passed in is then left as it was.
    const struct {
        float from;
        ChoreResource* found;
        float to;
    } cases[] = {
        {0.0f, first, 0.0f},
        {0.25f, second, 2.0f},  // a tie goes to the later track
        {2.0f, second, 2.0f},
        {2.5f, nullptr, 2.5f},
    };
    for (const auto& c : cases) {
        // The time goes in as the starting point and comes back as the start of the block found,
        // so each case needs a fresh copy.
        float time = c.from;
        EXPECT_EQ(chore.FindNextLanguageResource(time), c.found) << c.from;
        EXPECT_FLOAT_EQ(time, c.to) << c.from;
    }
}

TEST_F(ChoreLines, LeadsAreMeasuredOnlyUnderTheSettingsAndWithMoreThanThreeKeys) {
    Chore chore;
    ChoreResource* line = Track(chore, "line", Line(true), PropType(), {{1.0f, 4.0f}});
    // The first key lies 0.25 after the block's start at 1 and the last lies 0.5 before its end at
    // 4; these are the lead-in and lead-out expected below.
    AddValue(line->mControlAnimation, LeadValue({1.25f, 2.0f, 3.0f, 3.5f}));
    EXPECT_EQ(line->GetLanguageLeadIn(), 0.0f) << "the settings are off";
    gLeadsOn = true;
    EXPECT_FLOAT_EQ(line->GetLanguageLeadIn(), 0.25f);
    EXPECT_FLOAT_EQ(line->GetLanguageLeadOut(), 0.5f);

    ChoreResource* brief = Track(chore, "short", Line(true), PropType(), {{1.0f, 4.0f}});
    // Three keys are one too few. Measured against the block they would give 0.5 and 1, so the
    // zeros show that the number of keys is checked.
    AddValue(brief->mControlAnimation, LeadValue({1.5f, 2.0f, 3.0f}));
    EXPECT_EQ(brief->GetLanguageLeadIn(), 0.0f);
    EXPECT_EQ(brief->GetLanguageLeadOut(), 0.0f);
    // No block, or no line: nothing to measure.
    line->mBlocks.Clear();
    EXPECT_EQ(line->GetLanguageLeadIn(), 0.0f);
    ChoreResource* sound =
        Track(chore, "sound", &mAnimation, GetMetaClassDescription<Animation>(), {{1.0f, 4.0f}});
    // The keys and the block match those of the measured line, so the kind of track is the one
    // thing that differs.
    AddValue(sound->mControlAnimation, LeadValue({1.25f, 2.0f, 3.0f, 3.5f}));
    EXPECT_EQ(sound->GetLanguageLeadOut(), 0.0f);
}

TEST_F(ChoreLines, TheKeyInForceIsTheLastAtOrBeforeTheTimeOrTheFirst) {
    std::unique_ptr<KeyframedValue<float>> keys(FloatValue("keys", {1.0f, 2.0f, 3.0f}));
    // A time before the first key gives key 0 rather than none, a time exactly on a key gives that
    // key, and a time past the end stays on the last.
    const struct {
        float time;
        int32_t key;
    } cases[] = {{0.5f, 0}, {1.0f, 0}, {1.5f, 0}, {2.0f, 1}, {2.5f, 1}, {3.0f, 2}, {9.0f, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(FindKeyAtOrBefore(c.time, keys.get()), c.key) << c.time;
    KeyframedValue<float> none;
    // Without keys the result is -1, which can't be mistaken for the index of the first key; a
    // null value is accepted and answered the same way.
    EXPECT_EQ(FindKeyAtOrBefore(1.0f, &none), -1);
    EXPECT_EQ(FindKeyAtOrBefore(1.0f, nullptr), -1);
}

}  // namespace
}  // namespace chorelines_test
