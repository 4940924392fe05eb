// Acting commands: the grammar's answers for command texts (validity, kind,
// channel, actor and parameters) against an engine-written agent map, style
// guides and the agents of an open scene; phrases of several words; texts
// of any length; the parameter reads; filtering, placing by line position,
// matching stops to starts and resolving their channels; and the
// automaton's own table rules.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "animation/actormappingtest.h"
#include "gameengine/animation/acting/actingcommand.h"
#include "gameengine/animation/blend/dfa.h"

namespace actingcommand_test {

using Context = ActingCommandSequence::Context;
using Params = std::map<std::string, std::string>;
using actormappingtest::MapOf;
using actormappingtest::Str;

// Copies the parameters into a standard map, so one EXPECT_EQ compares names and values together
// and a surplus parameter fails a test just as a missing one does. The map sorts by name, so the
// order in which the parser stored them plays no part.
Params ParamsOf(const Context& context) {
    Params out;
    for (const auto& [name, value] : context.mCommandParams)
        out[name.c_str()] = value.c_str();
    return out;
}

// Builds a context field by field without going through the parser, so the tests of matching,
// filtering and placing don't depend on the grammar. The channel comes before the kind. In this
// file's tables kind 0 is a look or act command, 1 a stop, 2 a pause, 3 a silence and 4 an alias;
// channel 0 is acting, 1 looking, and 3 goes with commands that name neither.
Context Made(const char* actor, int32_t channel, int32_t kind, Params params = {}, float position = 0.0f) {
    Context context;
    context.mActor = actor;
    context.mCommandChannel = channel;
    context.mCommandKind = kind;
    for (const auto& [name, value] : params)
        context.mCommandParams[String(name.c_str())] = String(value.c_str());
    context.mLinePosition = position;
    return context;
}

// Gives each test a fresh world of one agent map, four style guides and an open scene. Parsing
// reads all three: the map tells which words are actors, the guides which words are palette
// classes, and the scene which unmapped names can be looked at.
class ActingCommands : public ActorMappingTest {
protected:
    // The base class sets up first, because the Store calls and the scene rely on it. The ASSERTs
    // at the end matter: a fatal failure in SetUp makes gtest skip the test body, so a scene that
    // didn't open isn't reported as dozens of wrong parses.
    void SetUp() override {
        ActorMappingTest::SetUp();
        // ALICE and BOB play themselves; "ALICE-body" is the actor of
        // ALICE's body, MR SMITH an actor of two words. Alice's guide knows
        // "calm", Bob's "happy", both body guides "happy".
        AgentMap map = MapOf({
            {"ALICE", "ALICE", {}, {"Alice.style", "Alice-Body.style"}, {}},
            {"ALICE_BODY", "ALICE-body", {}, {"Alice-Body.style"}, {}},
            {"BOB", "BOB", {}, {"Bob.style", "Bob-Body.style"}, {}},
            {"SMITH", "MR SMITH", {}, {"Bob.style"}, {}},
        });
        StoreMap("_agents.amap", map);
        StoreClasses("Alice.style", {"calm"});
        StoreClasses("Bob.style", {"happy"});
        StoreClasses("Alice-Body.style", {"happy"});
        StoreClasses("Bob-Body.style", {"happy", "slouch"});
        // Storing the map isn't enough; this call makes it the one in use, and must give the name
        // it was stored under. A test that wants no map passes nullptr here.
        NameAgentMap("_agents.amap");
        // "lamp" has no row in the map, which makes it the agent without an actor. MR SMITH is in
        // the map but not in the scene, so the cases that name him show that an actor needn't be
        // present.
        StoreScene("room.scene", {"ALICE", "BOB", "lamp"});
        ASSERT_NE(OpenNow("room.scene"), nullptr);
        ASSERT_NE(scenetest::Find("lamp"), nullptr);
    }
};

// Rows that fail to parse still state a kind, channel and actor, because a failed parse leaves
// behind what it had recognised: "look at" keeps channel 1, "alias" keeps kind 4, and "BOB sad"
// keeps the actor but falls back to kind 0 and channel 3. Command words are case sensitive ("PAUSE
// 1.5" fails), while actor names and modifiers such as "VERY" are not.
TEST_F(ActingCommands, EachTextParsesToItsKindChannelActorAndParameters) {
    const struct {
        const char* mpText;
        const char* mpSpeaker;
        bool mbValid;
        int32_t mKind;
        int32_t mChannel;
        const char* mpActor;
        Params mParams;
    } cases[] = {
        {"look at BOB", "ALICE", true, 0, 1, "ALICE", {{"looktarget", "BOB"}}},
        {"look at bob", "ALICE", true, 0, 1, "ALICE", {{"looktarget", "BOB"}}},
        // An agent that plays no actor is kept as written.
        {"looking towards lamp", "ALICE", true, 0, 1, "ALICE", {{"looktarget", "lamp"}}},
        {"BOB look at cam", "ALICE", true, 0, 1, "BOB", {{"looktarget", "cam"}}},
        {"look, ,at,,  BOB", "ALICE", true, 0, 1, "ALICE", {{"looktarget", "BOB"}}},
        {"look at", "ALICE", false, 0, 1, "ALICE", {}},
        {"pause 1.5", "ALICE", true, 2, 3, "ALICE", {{"pausetime", "1.5"}}},
        {"pause", "ALICE", true, 2, 3, "ALICE", {}},
        {"PAUSE 1.5", "ALICE", false, 0, 3, "ALICE", {}},
        {"immediately", "ALICE", true, 2, 3, "ALICE", {{"pausetime", "0"}}},
        {"s 3", "ALICE", true, 3, 3, "ALICE", {{"linelength", "3"}}},
        {"silent 3", "ALICE", true, 3, 3, "ALICE", {{"linelength", "3"}}},
        {"silent 0.0", "ALICE", true, 3, 3, "ALICE", {{"linelength", "0.0"}}},
        {"alias 2", "ALICE", true, 4, 3, "ALICE", {{"aliasid", "2"}}},
        {"alias", "ALICE", false, 4, 3, "ALICE", {}},
        {"stop", "ALICE", true, 1, 3, "ALICE", {}},
        {"stop look", "ALICE", true, 1, 1, "ALICE", {}},
        {"stop act", "ALICE", true, 1, 0, "ALICE", {}},
        {"stop look at BOB", "ALICE", true, 1, 1, "ALICE", {{"looktarget", "BOB"}}},
        // Both word orders mean a stop.
        {"look stop", "ALICE", true, 1, 1, "ALICE", {}},
        {"BOB", "ALICE", false, 0, 3, "BOB", {}},
        {"bob slightly happy",
         "ALICE",
         true,
         0,
         0,
         "BOB",
         {{"natlangmod", "slightly"}, {"palclass", "happy"}, {"stylename", "BOB"}}},
        {"BOB sad", "ALICE", false, 0, 3, "BOB", {}},
        {"happy", "ALICE", false, 0, 3, "ALICE", {}},
        {"VERY happy",
         "BOB",
         true,
         0,
         0,
         "BOB",
         {{"natlangmod", "very"}, {"palclass", "happy"}, {"stylename", "BOB"}}},
        {"slightly", "BOB", false, 0, 3, "BOB", {{"natlangmod", "slightly"}}},
        {"act calm", "ALICE", true, 0, 0, "ALICE", {{"palclass", "calm"}, {"stylename", "ALICE"}}},
        // A body class names the body actor's style only where the map has one.
        {"body-happy",
         "ALICE",
         true,
         0,
         0,
         "ALICE",
         {{"palclass", "body-happy"}, {"stylename", "ALICE-body"}}},
        {"body-happy", "BOB", true, 0, 0, "BOB", {{"palclass", "body-happy"}, {"stylename", ""}}},
        {"body-sad", "BOB", false, 0, 3, "BOB", {}},
        {"MR SMITH happy",
         "ALICE",
         true,
         0,
         0,
         "MR SMITH",
         {{"palclass", "happy"}, {"stylename", "MR SMITH"}}},
        {"Intensity:0.7", "ALICE", true, 0, 0, "ALICE", {{"intensity", "0.7"}}},
        {"Intensity", "ALICE", true, 0, 0, "ALICE", {}},
        {"Intensity=", "ALICE", true, 0, 0, "ALICE", {{"intensity", ""}}},
        {"FaceAccentBlink BodyAccentShrug",
         "ALICE",
         true,
         0,
         0,
         "ALICE",
         {{"faceaccent", "FaceAccentBlink"}}},
        {"stop BodyAccentShrug", "ALICE", true, 1, 0, "ALICE", {{"bodyaccent", "BodyAccentShrug"}}},
        // Without a speaker no word is a palette class.
        {"slightly happy", "", false, 0, 3, "", {{"natlangmod", "slightly"}}},
        {"", "ALICE", false, 0, 3, "ALICE", {}},
    };
    for (const auto& c : cases) {
        // The braces keep the empty text visible in a failure message, as "{} by ALICE".
        SCOPED_TRACE(std::string("{") + c.mpText + "} by " + c.mpSpeaker);
        // This constructor parses at once, taking the text and then the speaker, who becomes the
        // actor when the text names none.
        Context context(String(c.mpText), String(c.mpSpeaker));
        EXPECT_EQ(context.mbParsed, c.mbValid);
        EXPECT_EQ(context.mCommandKind, c.mKind);
        EXPECT_EQ(context.mCommandChannel, c.mChannel);
        EXPECT_EQ(Str(context.mActor), c.mpActor);
        EXPECT_EQ(ParamsOf(context), c.mParams);
    }
}

// The text comes to 4 + 300 + 300 + 600 + 12 = 1216 characters, with the words that decide the
// result at its very end. A parser that cut the text short would miss "look at bob" and report a
// stop on channel 3 without a target.
TEST_F(ActingCommands, ATextOfAnyLengthIsReadWhole) {
    std::string text = "stop";
    text += std::string(300, ',') + std::string(300, ' ');
    // The 600 letters form one unknown word between "stop" and "look". It is passed over and
    // doesn't make the command invalid.
    text += std::string(600, 'x') + " look at bob";
    ASSERT_GT(text.size(), 1200u);
    Context context;
    EXPECT_TRUE(context.Parse(String(text.c_str()), String("ALICE")));
    EXPECT_EQ(context.mCommandKind, Context::eKind_Stop);
    EXPECT_EQ(context.mCommandChannel, Context::eChannel_Looking);
    EXPECT_EQ(ParamsOf(context), (Params{{"looktarget", "BOB"}}));
}

TEST_F(ActingCommands, WithoutAnAgentMapNoWordIsAnActorOrAPaletteClass) {
    // Undoes the naming done in SetUp; the scene stays open, so looking at an agent can still
    // succeed.
    NameAgentMap(nullptr);
    Context named(String("BOB happy"), String("ALICE"));
    EXPECT_FALSE(named.mbParsed);
    // "BOB" is no longer known as an actor, so the speaker stays the actor.
    EXPECT_EQ(Str(named.mActor), "ALICE");
    Context target(String("look at lamp"), String("ALICE"));
    EXPECT_TRUE(target.mbParsed) << "agents are still agents";
    EXPECT_EQ(ParamsOf(target), (Params{{"looktarget", "lamp"}}));
}

// Parameters are kept as text and converted when read. A number is taken from the front and the
// rest ignored: "1.25s" reads as 1 for an int and 1.25 for a float, "42x" as 42.
TEST_F(ActingCommands, ParametersReadAsNumbersOrText) {
    const Context context = Made("BOB", 3, 2, {{"pausetime", "1.25s"}, {"aliasid", "42x"}, {"neg", "-1"}});
    const struct {
        const char* mpName;
        bool mbPresent;
        int32_t mInt;
        float mFloat;
    } cases[] = {
        {"pausetime", true, 1, 1.25f},
        {"aliasid", true, 42, 42.0f},
        {"neg", true, -1, -1.0f},
        {"linelength", false, 77, 77.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        // The 77s are markers: the row for the absent "linelength" expects them back, which proves
        // that a failed read leaves the caller's variable alone.
        int32_t i = 77;
        float f = 77.0f;
        String s("untouched");
        EXPECT_EQ(context.GetIntParameter(String(c.mpName), i), c.mbPresent);
        EXPECT_EQ(context.GetFloatParameter(String(c.mpName), f), c.mbPresent);
        EXPECT_EQ(context.GetStringParameter(String(c.mpName), s), c.mbPresent);
        EXPECT_EQ(i, c.mInt);
        EXPECT_FLOAT_EQ(f, c.mFloat);
        if (!c.mbPresent) {
            EXPECT_EQ(Str(s), "untouched");
        }
    }
    String text;
    ASSERT_TRUE(context.GetStringParameter(String("pausetime"), text));
    EXPECT_EQ(Str(text), "1.25s");
}

// A stop on channel 3 fits a start on any channel; otherwise the channels must be equal. The stop
// may name fewer parameters than the start, but those it names must be there with the same value:
// "happy" alone matches the start's two parameters, while "sad" or a "looktarget" doesn't. Actors
// compare without regard to case.
TEST_F(ActingCommands, AStopMatchesAStartOfItsActorChannelAndParametersEitherWay) {
    const Context start = Made("Bob", 0, 0, {{"palclass", "happy"}, {"intensity", "0.5"}});
    const struct {
        Context mOther;
        bool mbMatches;
    } cases[] = {
        {Made("BOB", 3, 1), true},
        {Made("BOB", 0, 1, {{"palclass", "happy"}}), true},
        {Made("BOB", 1, 1), false},
        {Made("BOB", 3, 1, {{"palclass", "sad"}}), false},
        {Made("BOB", 3, 1, {{"looktarget", "cam"}}), false},
        {Made("ALICE", 3, 1), false},
        {Made("BOB", 0, 0), false},
        {Made("BOB", 3, 2), false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cases[i].mOther.Matches(start), cases[i].mbMatches);
        // Either side may be the stop, so callers needn't order the pair.
        EXPECT_EQ(start.Matches(cases[i].mOther), cases[i].mbMatches);
    }
    // Actor and channel agree and no parameter stands in the way, so the kind alone causes the
    // refusal.
    const Context pause = Made("BOB", 3, 2);
    EXPECT_FALSE(Made("BOB", 3, 1).Matches(pause)) << "only starts are stopped";
}

// The third context, a bare stop, takes channel 1 from the start just before it. The fourth asks
// for "happy", which that start lacks, so the search goes back to the first and gives 0. ALICE has
// no start, so her stop keeps 3, and the last already has its channel.
TEST_F(ActingCommands, StopsTakeTheChannelOfTheNearestEarlierStartTheyMatch) {
    ActingCommandSequence sequence;
    for (const Context& c : {Made("BOB", 0, 0, {{"palclass", "happy"}}), Made("BOB", 1, 0), Made("BOB", 3, 1),
                             Made("bob", 3, 1, {{"palclass", "happy"}}), Made("ALICE", 3, 1),
                             Made("BOB", 0, 1, {{"palclass", "happy"}})})
        sequence.mSequence.PushBack(c);
    sequence.ResolveStopChannels();
    std::vector<int32_t> channels;
    for (const Context& c : sequence.mSequence)
        channels.push_back(c.mCommandChannel);
    EXPECT_EQ(channels, (std::vector<int32_t>{0, 1, 1, 0, 3, 0}));
}

// An empty optional or a null actor sets no condition, and those given must all hold. The channel
// is compared exactly here: asking for 1 leaves out BOB's context on channel 3, unlike in
// matching.
TEST_F(ActingCommands, FilteringCopiesTheContextsOfEveryCriterionGiven) {
    ActingCommandSequence sequence;
    for (const Context& c : {Made("BOB", 0, 0), Made("ALICE", 1, 0), Made("bob", 1, 1), Made("BOB", 3, 2)})
        sequence.mSequence.PushBack(c);
    ActingCommandSequence out;
    // The output starts with a stale entry of kind 0 and is reused by each case, so a Filter that
    // appended without clearing would show extra kinds.
    out.mSequence.PushBack(Made("STALE", 0, 0));
    const String bob("Bob");
    const struct {
        std::optional<int32_t> mChannel;
        std::optional<int32_t> mKind;
        const String* mpActor;
        std::vector<int32_t> mKinds;  // of what is kept, in order
    } cases[] = {
        {std::nullopt, std::nullopt, nullptr, {0, 0, 1, 2}},
        {1, std::nullopt, nullptr, {0, 1}},
        {std::nullopt, std::nullopt, &bob, {0, 1, 2}},
        {1, 1, &bob, {1}},
        {0, 1, nullptr, {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        sequence.Filter(out, cases[i].mChannel, cases[i].mKind, cases[i].mpActor);
        std::vector<int32_t> kinds;
        for (const Context& c : out.mSequence)
            kinds.push_back(c.mCommandKind);
        EXPECT_EQ(kinds, cases[i].mKinds);
    }
}

// The kind serves as a tag for the order of insertion. 0.2 goes before 0.5, giving 1, 0; the
// second 0.5 goes after its equal, giving 1, 0, 2; 0.9 goes last and 0.0 first, giving 4, 1, 0, 2,
// 3. Equal positions thus keep the order in which they came.
TEST_F(ActingCommands, ACommandGoesBeforeTheFirstThatStandsLaterInTheLine) {
    ActingCommandSequence sequence;
    const std::pair<float, int32_t> inserts[] = {{0.5f, 0}, {0.2f, 1}, {0.5f, 2}, {0.9f, 3}, {0.0f, 4}};
    for (const auto& [position, kind] : inserts) {
        Context* stored = sequence.InsertByPosition(Made("BOB", 3, kind, {}, position));
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->mCommandKind, kind);
        EXPECT_FLOAT_EQ(stored->mLinePosition, position);
    }
    std::vector<int32_t> order;
    for (const Context& c : sequence.mSequence)
        order.push_back(c.mCommandKind);
    EXPECT_EQ(order, (std::vector<int32_t>{4, 1, 0, 2, 3}));
}

TEST_F(ActingCommands, TheAutomatonKeepsTheFirstStateAndTheLastTransition) {
    DFA<String> dfa;
    // Counts entries through the user pointer handed to Reset. It captures nothing, which lets it
    // convert to the plain function pointer a state stores.
    const auto entry = [](const String&, void* user) { ++*static_cast<int*>(user); };
    dfa.AddState(String("A"), false, entry);
    // Adding "A" again changes neither its flag nor its action: it stays not accepting and keeps
    // counting.
    dfa.AddState(String("A"), true, nullptr);
    dfa.AddState(String("B"), true, nullptr);
    dfa.AddState(String("C"), true, entry);
    dfa.AddTransition(String("A"), String("x"), String("B"));
    // The same state and symbol again replaces the target, so "x" leads from A to C and B is never
    // reached.
    dfa.AddTransition(String("A"), String("x"), String("C"));
    dfa.AddTransition(String("C"), String("y"), String("A"));
    // A transition from an unknown state is dropped and creates no state, hence the count of three
    // below.
    dfa.AddTransition(String("NOWHERE"), String("x"), String("A"));
    EXPECT_EQ(dfa.GetStates().size(), 3u);
    EXPECT_TRUE(dfa.GetStates().at(String("B")).mTransitions.empty());

    int entered = 0;
    dfa.SetStartState(String("A"));
    dfa.Reset(&entered);
    EXPECT_FALSE(dfa.IsAccepting()) << "A stays as first added";
    // A symbol without a transition returns false and leaves the current state as it was.
    EXPECT_FALSE(dfa.Feed(String("z")));
    EXPECT_EQ(Str(dfa.GetCurrentState()), "A");
    EXPECT_TRUE(dfa.Feed(String("x")));
    EXPECT_EQ(Str(dfa.GetCurrentState()), "C");
    EXPECT_TRUE(dfa.IsAccepting());
    EXPECT_TRUE(dfa.Feed(String("y")));
    EXPECT_FALSE(dfa.IsAccepting());
    // Reset enters A without running its action; otherwise the count would be 3. The refused "z"
    // adds nothing either.
    EXPECT_EQ(entered, 2) << "C's entry, then A's first one";
}

// A state copied through its description takes its own transition map, the
// name, the flag and the action; a new one is empty and not accepting.
TEST_F(ActingCommands, AStateCopyHasItsOwnTransitions) {
    using State = DFA<String>::State<String>;
    // The state is copied and built through its type description, the way generic code handles it
    // without knowing the type.
    MetaClassDescription* type = GetMetaClassDescription<State>();
    ASSERT_NE(type->mTypeFunctions, nullptr);
    State source;
    source.mTransitions[String("word")] = String("B");
    source.mName = String("A");
    source.mbAccepting = true;
    source.mpEntryAction = [](const String&, void*) {};
    // Raw storage, aligned for a State: CopyConstruct and Construct build the object in place, so
    // no destructor runs by itself and each needs its own Destroy.
    alignas(State) unsigned char place[sizeof(State)];
    type->mTypeFunctions->CopyConstruct(place, &source);
    auto* copy = reinterpret_cast<State*>(place);
    // Writing to the copy and then finding one transition in the source and two in the copy shows
    // that the maps are separate.
    copy->mTransitions[String("number")] = String("C");
    EXPECT_EQ(source.mTransitions.size(), 1u);
    EXPECT_EQ(copy->mTransitions.size(), 2u);
    EXPECT_EQ(Str(copy->mName), "A");
    EXPECT_TRUE(copy->mbAccepting);
    EXPECT_EQ(copy->mpEntryAction, source.mpEntryAction);
    // The copy must be destroyed before the same bytes are built on again, or what its map and
    // name own would be lost.
    type->mTypeFunctions->Destroy(copy);
    type->mTypeFunctions->Construct(place);
    EXPECT_TRUE(copy->mTransitions.empty());
    EXPECT_TRUE(copy->mName.empty());
    // These bytes last held an accepting state, so Construct has to clear the flag itself rather
    // than rely on zeroed memory.
    EXPECT_FALSE(copy->mbAccepting);
    type->mTypeFunctions->Destroy(copy);
}

}  // namespace actingcommand_test
