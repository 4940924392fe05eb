// ActingCommandSequence: acting commands, the stage directions written
// between braces in dialog text, parsed into contexts (who acts, on which
// channel, what kind of command, with which parameters) by one shared
// grammar, and the ordered sequences of a line's contexts.
#pragma once

#include <cstdint>
#include <optional>

#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/base/metatypename.h"

template <class T>
class DFA;

class ActingCommandSequence {
public:
    class Context {
    public:
        enum Channel : int32_t {
            eChannel_Acting = 0,
            eChannel_Looking = 1,
            eChannel_Unspecified = 3,
        };
        enum Kind : int32_t {
            eKind_Start = 0,
            eKind_Stop = 1,
            eKind_Pause = 2,
            eKind_Silent = 3,
            eKind_Alias = 4,
        };

        // The parameter names.
        static constexpr const char* kPalClass = "palclass";
        static constexpr const char* kStyleName = "stylename";
        static constexpr const char* kIntensity = "intensity";
        static constexpr const char* kFaceAccent = "faceaccent";
        static constexpr const char* kBodyAccent = "bodyaccent";
        static constexpr const char* kLookTarget = "looktarget";
        static constexpr const char* kNatLangMod = "natlangmod";
        static constexpr const char* kPauseTime = "pausetime";
        static constexpr const char* kLineLength = "linelength";
        static constexpr const char* kAliasID = "aliasid";

        Context() = default;
        // Made and parsed at once.
        // Specified with no engine user named.
        Context(const String& command, const String& speaker);

        // Fills this fresh context from one command text (the braces' inside,
        // trimmed) for the speaker; whether the grammar ended in an accepting
        // state. Parses share the grammar: main thread only.
        bool Parse(const String& command, const String& speaker);

        // False, and `out` untouched, when the parameter is absent; else the
        // value's leading digits (unsigned, kept as int32), its leading
        // number, or the text.
        // Specified with no engine user named.
        bool GetIntParameter(const String& name, int32_t& out) const;
        bool GetFloatParameter(const String& name, float& out) const;
        bool GetStringParameter(const String& name, String& out) const;

        // A stop matches a start of the same actor (any case) whose channel
        // it leaves open or shares and which holds every parameter of the
        // stop with the same text; either may be the argument.
        // Specified with no engine user named. Its user is ResolveStopChannels, which no engine path calls.
        bool Matches(const Context& other) const;
        // Every parameter of this context is in `other` with the same text.
        // Specified with no engine user named. The acting commands' parameter test, reached through Matches.
        bool ParametersIn(const Context& other) const;

        bool IsStop() const { return mCommandKind == eKind_Stop; }
        bool IsStart() const { return mCommandKind == eKind_Start; }

        Map<String, String> mCommandParams;
        String mActor;
        int32_t mCommandChannel = eChannel_Unspecified;
        int32_t mCommandKind = eKind_Start;
        bool mbParsed = false;
        // Kept for callers that tag a context: copied with it, never read here.
        void* mpTag = nullptr;
        uint32_t mTagWords[2] = {0, 0};
        // Where the command stands in its line, as a fraction of the text's length.
        float mLinePosition = 0.0f;
    };

    // `out` gets copies of the contexts of the channel, the kind and the
    // actor (any case); an absent criterion takes every context.
    // Specified with no engine user named.
    void Filter(ActingCommandSequence& out, std::optional<int32_t> channel, std::optional<int32_t> kind,
                const String* actor) const;
    // A copy goes before the first context standing later in the line;
    // answers the stored copy (null when there was no memory for it).
    // Specified with no engine user named.
    Context* InsertByPosition(const Context& context);
    // A stop of no channel takes the channel of the nearest earlier command it matches.
    // Specified with no engine user named.
    void ResolveStopChannels();

    DCArray<Context> mSequence;
};

namespace ActingCommands {

// The shared grammar, built on first use.
DFA<String>& GetGrammar();

}  // namespace ActingCommands

QV_META_TYPE_NAME(ActingCommandSequence, "class ActingCommandSequence");
QV_META_DECLARE_TYPE(ActingCommandSequence);
QV_META_TYPE_NAME(ActingCommandSequence::Context, "struct ActingCommandSequence::Context");
QV_META_DECLARE_TYPE(ActingCommandSequence::Context);
QV_DECLARE_CONTAINER(DCArray<ActingCommandSequence::Context>);
// The sequences prepared for an exchange's lines, each held whole.
QV_DECLARE_CONTAINER(DCArray<ActingCommandSequence>);
