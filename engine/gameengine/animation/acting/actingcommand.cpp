// ActingCommandSequence: the acting-command grammar with its classifier and
// entry actions, parsing with multi-word phrases, the parameter reads, and
// filtering, placing and matching the contexts of a sequence.
#include "gameengine/animation/acting/actingcommand.h"

#include <cstdlib>
#include <vector>

#include "gameengine/animation/acting/actormapping.h"
#include "gameengine/animation/blend/dfa.h"
#include "gameengine/animation/acting/styleguide.h"
#include "gameengine/scene/world/agents/agent.h"

using Context = ActingCommandSequence::Context;

namespace {

// Turns acting commands written as text into contexts holding an actor, a channel, a kind and
// named parameters, and then filters, orders and pairs those contexts. Parse splits a command into
// tokens and feeds them to a state machine built once from the two tables; Classify gives each
// token a class, and the entry action of the state reached writes into the context passed as user
// data. The machine is shared and keeps the state of the current parse, so one parse must finish
// before another begins. The actor has to be known before a palette class can be recognised, as
// its style guide decides which names are classes. Stops without a channel are resolved afterwards
// against earlier contexts in the sequence.
Context& Of(void* userData) { return *static_cast<Context*>(userData); }

// A parameter set twice keeps the later value.
void SetParam(Context& context, const char* name, const String& value) {
    context.mCommandParams[String(name)] = value;
}

String Upper(const String& text) {
    String out = text;
    out.UpperCaseInPlace();
    return out;
}

String Lower(const String& text) {
    String out = text;
    out.LowerCaseInPlace();
    return out;
}

// Compares whole tokens without regard to case, unlike the StartsWith tests in Classify.
bool IsOneOf(const String& token, std::initializer_list<const char*> words) {
    for (const char* word : words)
        if (token.IsEqualNoCase(word)) return true;
    return false;
}

// The guide the agent map names for the actor's agent (plain or body), in
// place of which the override map may put another.
Handle<StyleGuide> GuideFor(const AgentMap* map, const String& actor, bool body) {
    // A missing map or an actor without an agent gives an empty handle, which GuideHasClass then
    // reports as having no classes.
    if (!map) return Handle<StyleGuide>();
    const String agent = map->ActorToAgent(actor);
    if (agent.empty()) return Handle<StyleGuide>();
    Handle<StyleGuide> guide = body ? map->GetBodyStyleGuide(agent) : map->GetStyleGuide(agent);
    Handle<StyleGuide> replaced = GetStyleGuideOverride(guide);
    return replaced.IsEmpty() ? guide : replaced;
}

bool GuideHasClass(const Handle<StyleGuide>& guide, const String& name) {
    // The object can be null, for an empty handle for instance, and then no name counts as a
    // class.
    const StyleGuide* loaded = guide.GetObject();
    return loaded && loaded->FindPaletteClass(name);
}

// A number other than zero, or zero written plainly.
bool IsFloatToken(const String& token) {
    // strtod gives 0 for text that is no number, so zero is accepted only in the listed spellings:
    // "0.0" passes, "0.00" does not. It also stops at the first character it cannot use, so "2nd"
    // counts as 2.
    const float value = float(std::strtod(token.c_str(), nullptr));
    return value < -0.000001f || value > 0.000001f || IsOneOf(token, {"0", ".0", "0.0"});
}

// ---- the classifier --------------------------------------------------------------------------

void Classify(const String& token, String& tokenClass, void* userData) {
    const Context& context = Of(userData);
    // The first test that fits wins, so the order is part of the grammar: a token that names an
    // actor or an agent is never read as a keyword, even if it is spelled like one.
    const char* named = nullptr;
    if (IsActorName(token))
        named = "actor";
    else if (Agent::FindAgent(Symbol(token)))
        named = "agent";
    else if (IsOneOf(token, {"look", "looking"}) || token.StartsWith("LookAt"))
        named = "look";
    else if (IsOneOf(token, {"act", "acting"}))
        named = "act";
    else if (token.IsEqualNoCase("stop"))
        named = "stop";
    else if (token.IsEqualNoCase("s"))
        named = "silent";
    else if (IsOneOf(token, {"slightly", "very"}))
        named = "natlangmod";
    else if (IsOneOf(token, {"at", "towards", "in", "on"}))
        named = "preposition";
    else if (IsFloatToken(token))
        named = "float";
    else if (token.StartsWith("Intensity"))
        named = "intensity";
    else if (token.StartsWith("FaceAccent"))
        named = "faceaccent";
    else if (token.StartsWith("BodyAccent"))
        named = "bodyaccent";
    // Keywords are settled before the palette lookup, so a palette class spelled like one of them
    // cannot be reached by that name.
    if (named) {
        tokenClass = named;
        return;
    }
    // Without an actor there is no guide to ask, so with an empty speaker palette classes are
    // recognised only after the command has named an actor.
    if (!context.mActor.empty()) {
        // A '-' names a class of the body guide: the text after the first one.
        const size_t dash = token.find('-');
        // For "body-happy" the dash is at 4, so the body guide is asked for "happy"; "happy" alone
        // is looked up in the plain guide.
        const bool body = dash != String::npos;
        const Handle<AgentMap> handle = GetAgentMap();
        const Handle<StyleGuide> guide = GuideFor(handle.GetObject(), context.mActor, body);
        if (GuideHasClass(guide, body ? token.substr(dash + 1) : token)) {
            tokenClass = "palclass";
            return;
        }
    }
    // "pause", "immediately", "silent", "alias" and "cam" reach their
    // transitions as their own text, in lower case only.
    tokenClass = token;
}

// ---- the entry actions -----------------------------------------------------------------------

void EnterActor(const String& token, void* userData) { Of(userData).mActor = Upper(token); }
void EnterLook(const String&, void* userData) { Of(userData).mCommandChannel = Context::eChannel_Looking; }
void EnterAct(const String&, void* userData) { Of(userData).mCommandChannel = Context::eChannel_Acting; }
// Leaves the channel alone, so a bare "stop" stays unspecified until ResolveStopChannels finds
// what it ends.
void EnterStop(const String&, void* userData) { Of(userData).mCommandKind = Context::eKind_Stop; }
void EnterPause(const String&, void* userData) { Of(userData).mCommandKind = Context::eKind_Pause; }
void EnterSilent(const String&, void* userData) { Of(userData).mCommandKind = Context::eKind_Silent; }
void EnterAlias(const String&, void* userData) { Of(userData).mCommandKind = Context::eKind_Alias; }

// Both word orders of a stop and its channel mean a stop.
void EnterStopLook(const String&, void* userData) {
    // Both fields are written because the state is entered from two sides: from LOOK the kind is
    // still missing, from STOP the channel is.
    Of(userData).mCommandChannel = Context::eChannel_Looking;
    Of(userData).mCommandKind = Context::eKind_Stop;
}
void EnterStopAct(const String&, void* userData) {
    Of(userData).mCommandChannel = Context::eChannel_Acting;
    Of(userData).mCommandKind = Context::eKind_Stop;
}

// Lower case gives "Very" and "very" the same stored value, which matters when ParametersIn
// compares values.
void EnterNatLangMod(const String& token, void* userData) {
    SetParam(Of(userData), Context::kNatLangMod, Lower(token));
}

// Serves both PALCLASS and MODPALCLASS. It leaves the kind untouched, so "stop happy" remains a
// stop, now on the acting channel and limited to that class.
void EnterPalClass(const String& token, void* userData) {
    Context& context = Of(userData);
    context.mCommandChannel = Context::eChannel_Acting;
    // The prefix is five characters long. With actor BOB, "body-happy" gives the name "happy" and
    // the style key "BOB-body", while the class parameter keeps the whole token.
    const bool body = token.StartsWithNoCase("body-");
    const String name = body ? token.substr(5) : token;
    const String styleKey = body ? context.mActor + "-body" : context.mActor;
    const Handle<AgentMap> handle = GetAgentMap();
    const Handle<StyleGuide> guide = GuideFor(handle.GetObject(), styleKey, body);
    SetParam(context, Context::kPalClass, token);
    // The style name is stored even when the guide lacks the class, as an empty string, so readers
    // must test the text and not just whether the parameter exists.
    SetParam(context, Context::kStyleName, GuideHasClass(guide, name) ? styleKey : String());
}

// The channel is acting; a token of the marker's spelling sets the parameter
// (the intensity from the token's eleventh character on).
void EnterIntensity(const String& token, void* userData) {
    // The marker is nine letters and the character after it is skipped, so "Intensity_0.5" stores
    // "0.5". The spelling test is needed because a lower-case "intensity" also gets here, its own
    // text serving as the class; it sets the channel but no parameter.
    Context& context = Of(userData);
    context.mCommandChannel = Context::eChannel_Acting;
    if (token.StartsWith("Intensity") && token.size() >= 10)
        SetParam(context, Context::kIntensity, token.substr(10));
}
void EnterFaceAccent(const String& token, void* userData) {
    Context& context = Of(userData);
    context.mCommandChannel = Context::eChannel_Acting;
    if (token.StartsWith("FaceAccent")) SetParam(context, Context::kFaceAccent, token);
}
void EnterBodyAccent(const String& token, void* userData) {
    Context& context = Of(userData);
    context.mCommandChannel = Context::eChannel_Acting;
    if (token.StartsWith("BodyAccent")) SetParam(context, Context::kBodyAccent, token);
}

void EnterLookTarget(const String& token, void* userData) {
    // Actor names are stored in upper case, as EnterActor stores them; agent names and "cam" keep
    // the spelling of the command.
    SetParam(Of(userData), Context::kLookTarget, IsActorName(token) ? Upper(token) : token);
}
void EnterPauseTime(const String& token, void* userData) {
    SetParam(Of(userData), Context::kPauseTime, token);
}
// A pause of zero length: the same kind as "pause", with the time filled in because no number
// follows.
void EnterImmediately(const String&, void* userData) {
    Of(userData).mCommandKind = Context::eKind_Pause;
    SetParam(Of(userData), Context::kPauseTime, String("0"));
}
void EnterLineLength(const String& token, void* userData) {
    SetParam(Of(userData), Context::kLineLength, token);
}
// The number is required, since ALIAS is not accepting: "alias 12" parses and "alias" alone does
// not.
void EnterAliasID(const String& token, void* userData) { SetParam(Of(userData), Context::kAliasID, token); }

// ---- the grammar -----------------------------------------------------------------------------

struct StateRow {
    // Transitions refer to states by this text, so a renamed state must be renamed in kTransitions
    // too.
    const char* mpName;
    // Whether a command may end in this state; Parse takes its result from it.
    bool mbAccepting;
    // Run with the token that led into the state; null where entering records nothing.
    DFA<String>::EntryAction mpEntry;
};

// In registration order.
const StateRow kStates[] = {
    {"START", false, nullptr},
    {"ACTOR", false, &EnterActor},
    {"LOOK", true, &EnterLook},
    {"ACT", false, &EnterAct},
    {"STOP", true, &EnterStop},
    {"PAUSE", true, &EnterPause},
    {"SILENT", true, &EnterSilent},
    {"STOPLOOK", true, &EnterStopLook},
    {"STOPACT", true, &EnterStopAct},
    {"LOOKPREPOSITION", false, nullptr},
    {"NATLANGMOD", false, &EnterNatLangMod},
    {"PALCLASS", true, &EnterPalClass},
    {"INTENSITY", true, &EnterIntensity},
    {"FACEACCENT", true, &EnterFaceAccent},
    {"BODYACCENT", true, &EnterBodyAccent},
    {"LOOKTARGET", true, &EnterLookTarget},
    {"MODPALCLASS", true, &EnterPalClass},
    {"PAUSETIME", true, &EnterPauseTime},
    {"IMMEDIATELY", true, &EnterImmediately},
    {"LINELENGTH", true, &EnterLineLength},
    {"ALIAS", false, &EnterAlias},
    {"ALIASID", true, &EnterAliasID},
};

struct TransitionRow {
    const char* mpFrom;
    // Must equal a class set by Classify, or the token's own text where Classify passes that
    // through.
    const char* mpClass;
    const char* mpTo;
};

// A class without a row for the current state is refused. "act very happy" runs START, ACT,
// NATLANGMOD, MODPALCLASS, given that "happy" is in the actor's guide. States such as PALCLASS and
// LOOKTARGET have no rows of their own, so they end a command.
const TransitionRow kTransitions[] = {
    {"START", "actor", "ACTOR"},
    {"START", "look", "LOOK"},
    {"START", "act", "ACT"},
    {"START", "palclass", "PALCLASS"},
    {"START", "intensity", "INTENSITY"},
    {"START", "faceaccent", "FACEACCENT"},
    {"START", "bodyaccent", "BODYACCENT"},
    {"START", "stop", "STOP"},
    {"START", "natlangmod", "NATLANGMOD"},
    {"START", "pause", "PAUSE"},
    {"START", "immediately", "IMMEDIATELY"},
    {"START", "silent", "SILENT"},
    {"START", "alias", "ALIAS"},
    {"ACTOR", "look", "LOOK"},
    {"ACTOR", "act", "ACT"},
    {"ACTOR", "palclass", "PALCLASS"},
    {"ACTOR", "intensity", "INTENSITY"},
    {"ACTOR", "faceaccent", "FACEACCENT"},
    {"ACTOR", "bodyaccent", "BODYACCENT"},
    {"ACTOR", "stop", "STOP"},
    {"ACTOR", "natlangmod", "NATLANGMOD"},
    {"LOOK", "preposition", "LOOKPREPOSITION"},
    {"LOOK", "agent", "LOOKTARGET"},
    {"LOOK", "actor", "LOOKTARGET"},
    {"LOOK", "cam", "LOOKTARGET"},
    {"LOOK", "stop", "STOPLOOK"},
    {"ACT", "natlangmod", "NATLANGMOD"},
    {"ACT", "palclass", "PALCLASS"},
    {"ACT", "intensity", "INTENSITY"},
    {"ACT", "faceaccent", "FACEACCENT"},
    {"ACT", "bodyaccent", "BODYACCENT"},
    {"STOP", "look", "STOPLOOK"},
    {"STOP", "act", "STOPACT"},
    {"STOP", "palclass", "PALCLASS"},
    {"STOP", "intensity", "INTENSITY"},
    {"STOP", "faceaccent", "FACEACCENT"},
    {"STOP", "bodyaccent", "BODYACCENT"},
    {"STOP", "natlangmod", "NATLANGMOD"},
    {"STOPLOOK", "preposition", "LOOKPREPOSITION"},
    {"STOPLOOK", "agent", "LOOKTARGET"},
    {"STOPLOOK", "actor", "LOOKTARGET"},
    {"STOPLOOK", "cam", "LOOKTARGET"},
    {"STOPACT", "natlangmod", "NATLANGMOD"},
    {"STOPACT", "palclass", "PALCLASS"},
    {"STOPACT", "intensity", "INTENSITY"},
    {"STOPACT", "faceaccent", "FACEACCENT"},
    {"STOPACT", "bodyaccent", "BODYACCENT"},
    {"LOOKPREPOSITION", "agent", "LOOKTARGET"},
    {"LOOKPREPOSITION", "actor", "LOOKTARGET"},
    {"LOOKPREPOSITION", "cam", "LOOKTARGET"},
    {"NATLANGMOD", "palclass", "MODPALCLASS"},
    {"PAUSE", "float", "PAUSETIME"},
    {"SILENT", "float", "LINELENGTH"},
    {"ALIAS", "float", "ALIASID"},
};

DFA<String>* BuildGrammar() {
    auto* grammar = new DFA<String>();
    // States are added first because the transitions and the start state refer to them by name.
    for (const StateRow& row : kStates)
        grammar->AddState(String(row.mpName), row.mbAccepting, row.mpEntry);
    for (const TransitionRow& row : kTransitions)
        grammar->AddTransition(String(row.mpFrom), String(row.mpClass), String(row.mpTo));
    grammar->SetStartState(String("START"));
    grammar->SetClassifier(&Classify);
    return grammar;
}

// Only commas and spaces split words; a tab stays inside its token.
bool IsSeparator(char c) { return c == ',' || c == ' '; }

}  // namespace

namespace ActingCommands {

// The static is built on the first call. Callers get the one machine itself, including its current
// state, and must reset it before feeding tokens.
DFA<String>& GetGrammar() {
    // Lives to the end of the process, as every parse shares it.
    static DFA<String>* const grammar = BuildGrammar();
    return *grammar;
}

}  // namespace ActingCommands

// ---- contexts --------------------------------------------------------------------------------

Context::Context(const String& command, const String& speaker) { Parse(command, speaker); }

// Overwrites mActor and mbParsed but does not clear the kind, the channel or the parameters, so
// values from an earlier parse of the same context remain unless a token replaces them. An empty
// command ends in START, which is not accepting, and returns false.
bool Context::Parse(const String& command, const String& speaker) {
    mActor = speaker;
    DFA<String>& grammar = ActingCommands::GetGrammar();
    // Hands this context to the classifier and the entry actions as their user data, and must come
    // before the first Feed.
    grammar.Reset(this);
    // Words that fit nowhere wait as phrases that later words may complete
    // (an actor named by two words).
    std::vector<String> pending;
    const char* text = command.c_str();
    const size_t length = command.size();
    String token;
    for (size_t at = 0; at < length;) {
        while (at < length && IsSeparator(text[at]))
            ++at;
        const size_t start = at;
        while (at < length && !IsSeparator(text[at]))
            ++at;
        // Reached when only separators were left at the end of the command.
        if (at == start) break;
        token.assign(text + start, at - start);
        // A word that fits by itself is taken at once, and the phrases waiting before it are
        // dropped.
        if (grammar.Feed(token)) {
            pending.clear();
            continue;
        }
        bool accepted = false;
        // Each refused word starts a phrase, and later words extend all of them, oldest first.
        // After "Old" and "Man" are refused, "Old Man" and "Man" are waiting, so "Joe" tries "Old
        // Man Joe" and then "Man Joe". This relies on a refused token leaving the machine's state
        // as it was.
        for (String& phrase : pending) {
            phrase += ' ';
            phrase += token;
            if (grammar.Feed(phrase)) {
                accepted = true;
                break;
            }
        }
        if (accepted)
            pending.clear();
        else
            pending.push_back(token);
    }
    // Only the final state counts. Words still waiting do not fail the command, so a word that
    // fits nowhere is simply ignored.
    mbParsed = grammar.IsAccepting();
    return mbParsed;
}

// Returns whether the parameter exists, not whether it is a number: text without digits gives 0
// and true, and "2.5" gives 2. The unsigned step wraps, so "-1" comes back as -1. If the parameter
// is missing, out is left unchanged.
bool Context::GetIntParameter(const String& name, int32_t& out) const {
    const auto found = mCommandParams.find(name);
    if (found == mCommandParams.end()) return false;
    out = int32_t(uint32_t(std::strtoul(found->second.c_str(), nullptr, 10)));
    return true;
}

// As with the integer read, text that is no number gives 0 and true.
bool Context::GetFloatParameter(const String& name, float& out) const {
    const auto found = mCommandParams.find(name);
    if (found == mCommandParams.end()) return false;
    out = float(std::strtod(found->second.c_str(), nullptr));
    return true;
}

bool Context::GetStringParameter(const String& name, String& out) const {
    const auto found = mCommandParams.find(name);
    if (found == mCommandParams.end()) return false;
    out = found->second;
    return true;
}

// A one-way test: each parameter here must exist in the other with an equal value, while extras in
// the other are ignored. A context without parameters therefore passes against any other.
bool Context::ParametersIn(const Context& other) const {
    for (const auto& [name, value] : mCommandParams) {
        const auto found = other.mCommandParams.find(name);
        if (found == other.mCommandParams.end() || found->second != value) return false;
    }
    return true;
}

// Pairs a stop with a start, whichever side it is called on; two stops or two starts do not match.
// The stop may be less specific: "stop happy" matches "act very happy" by the same actor, as the
// start may carry more parameters.
bool Context::Matches(const Context& other) const {
    const bool thisStops = IsStop() && other.IsStart();
    if (!thisStops && !(IsStart() && other.IsStop())) return false;
    // The roles are sorted out first because the channel and parameter tests below are not
    // symmetric.
    const Context& stop = thisStops ? *this : other;
    const Context& start = thisStops ? other : *this;
    return stop.mActor.IsEqualNoCase(start.mActor) &&
           (stop.mCommandChannel == eChannel_Unspecified || stop.mCommandChannel == start.mCommandChannel) &&
           stop.ParametersIn(start);
}

// ---- sequences -------------------------------------------------------------------------------

void ActingCommandSequence::Filter(ActingCommandSequence& out, std::optional<int32_t> channel,
                                   std::optional<int32_t> kind, const String* actor) const {
    // Emptied before this sequence is read, so out must be a different sequence.
    out.mSequence.Clear();
    for (const Context& context : mSequence) {
        // A filter that is not given lets everything through; those given must all hold.
        if (channel && context.mCommandChannel != *channel) continue;
        if (kind && context.mCommandKind != *kind) continue;
        if (actor && !context.mActor.IsEqualNoCase(*actor)) continue;
        out.mSequence.PushBack(context);
    }
}

// Expects the sequence to be ordered by line position already. The new context goes after those
// with an equal position: inserting 2 into 0, 2, 2, 5 puts it at index 3, so equal positions keep
// their order of insertion.
Context* ActingCommandSequence::InsertByPosition(const Context& context) {
    int32_t at = 0;
    while (at < mSequence.GetSize() && mSequence[at].mLinePosition <= context.mLinePosition)
        ++at;
    // The size before and after shows whether the element was really added; if not, the caller
    // gets null. The returned pointer refers to the element inside mSequence, so a later insertion
    // may invalidate it.
    const int32_t before = mSequence.GetSize();
    mSequence.AddElement(at, nullptr, &context, nullptr);
    return mSequence.GetSize() > before ? &mSequence[at] : nullptr;
}

// Depends on the order of the sequence, as a stop looks only at contexts before it. A stop that
// finds no match keeps its unspecified channel.
void ActingCommandSequence::ResolveStopChannels() {
    for (int32_t i = 0; i < mSequence.GetSize(); ++i) {
        Context& stop = mSequence[i];
        if (!stop.IsStop() || stop.mCommandChannel != Context::eChannel_Unspecified) continue;
        // Searches backwards so that the nearest match wins: after a look and then an act by the
        // same actor, a bare stop takes the acting channel. A matched start is not marked as used,
        // so a second bare stop takes the same one.
        for (int32_t j = i - 1; j >= 0; --j)
            if (stop.Matches(mSequence[j])) {
                stop.mCommandChannel = mSequence[j].mCommandChannel;
                break;
            }
    }
}
