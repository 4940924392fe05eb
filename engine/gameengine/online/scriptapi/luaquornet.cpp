// The crowd-voting script functions: each forwards to the one voting client
// core and converts its answer; the core builds and parses every JSON text.
// Without a core each answers its "no core" value and does nothing. None of
// them writes a message: a refusal shows as false, the core keeps the reason.
#include "gameengine/online/scriptapi/luaquornet.h"

#include <lua.h>

#include <cstdlib>
#include <string>

#include "gameengine/online/quornet/quornet.h"
#include "gameengine/online/quornet/quornetcore.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/functions/scriptfunctionlist.h"

namespace {

IQuorNet* Core() { return CQuorNetCore::Get(); }

int PushBool(ScriptCallFrame& frame, bool value) {
    lua_pushboolean(frame.GetState(), value ? 1 : 0);
    return frame.Results();
}

int PushText(ScriptCallFrame& frame, const std::string& text) {
    lua_pushlstring(frame.GetState(), text.data(), text.size());
    return frame.Results();
}

// Every web client loses its entries of the kind.
void RemoveEntriesOfEveryClient(IQuorNet* core, int32_t kind) {
    const int32_t count = core->GetWebClientCount();
    for (int32_t i = 0; i < count; ++i)
        if (IQuorNetWebClient* client = core->GetWebClient(i)) client->RemoveEntries(kind);
}

int luaQuorNetConnect(lua_State* L) {
    ScriptCallFrame frame(L);
    const String host = frame.GetString(1);
    const String portText = frame.GetString(2);
    const String room = frame.GetString(3);
    frame.Clear();
    IQuorNet* core = Core();
    if (!core) return PushBool(frame, false);
    // A text that is no number connects to port 0.
    const long port = std::strtol(portText.c_str(), nullptr, 10);
    return PushBool(frame, core->Connect(host.c_str(), uint16_t(port), room.c_str()));
}

int luaQuorNetIsConnected(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    IQuorNet* core = Core();
    const int32_t state = core ? core->GetState() : QUORNET_STATE_IDLE;
    return PushBool(frame, core && state >= QUORNET_STATE_CONNECTED && state <= QUORNET_STATE_VOTING);
}

int luaQuorNetDisconnect(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    IQuorNet* core = Core();
    return PushBool(frame, core && core->KillRoom());
}

int luaQuorNetIsVoting(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    IQuorNet* core = Core();
    return PushBool(frame, core && core->GetState() == QUORNET_STATE_VOTING);
}

// The text is built first and the entries cleared after, so it still holds them.
int luaQuorNetGetWebClientList(lua_State* L) {
    ScriptCallFrame frame(L);
    const bool clear = frame.GetBoolean(1);
    frame.Clear();
    IQuorNet* core = Core();
    if (!core) return PushText(frame, std::string());
    const std::string text = core->GetWebClientListJson();
    if (clear) RemoveEntriesOfEveryClient(core, eFieldFeedback);
    return PushText(frame, text);
}

int luaQuorNetGetWebClientVotingResults(lua_State* L) {
    ScriptCallFrame frame(L);
    const bool clear = frame.GetBoolean(1);
    frame.Clear();
    IQuorNet* core = Core();
    if (!core) return PushText(frame, std::string());
    const std::string text = core->GetVoteResultsJson();
    if (clear) RemoveEntriesOfEveryClient(core, eFieldVote);
    return PushText(frame, text);
}

int luaQuorNetPostBallot(lua_State* L) {
    ScriptCallFrame frame(L);
    const String ballot = frame.GetString(1);
    frame.Clear();
    IQuorNet* core = Core();
    if (!core) return PushBool(frame, false);
    const int32_t count = core->GetWebClientCount();
    for (int32_t i = 0; i < count; ++i)
        if (IQuorNetWebClient* client = core->GetWebClient(i)) client->ResetFeedback();
    return PushBool(frame, core->PostBallotJson(ballot.c_str()));
}

// Always false, as scripts expect, whether or not the vote closed.
int luaQuorNetEndVotingSession(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    if (IQuorNet* core = Core()) core->CloseVote();
    return PushBool(frame, false);
}

int luaQuorNetSetPauseState(lua_State* L) {
    ScriptCallFrame frame(L);
    const bool paused = frame.GetBoolean(1);
    frame.Clear();
    IQuorNet* core = Core();
    return PushBool(frame, core && core->SetPaused(paused));
}

int luaQuorNetPostEpisode(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    if (IQuorNet* core = Core()) core->SetInEpisode(false);
    return PushBool(frame, true);
}

int luaQuorNetInEpisode(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    if (IQuorNet* core = Core()) core->SetInEpisode(true);
    return PushBool(frame, true);
}

struct Binding {
    const char* mpName;
    ScriptCFunction mpFunction;
};

constexpr Binding kBindings[] = {
    {"QuorNetConnect", &luaQuorNetConnect},
    {"QuorNetIsConnected", &luaQuorNetIsConnected},
    {"QuorNetDisconnect", &luaQuorNetDisconnect},
    {"QuorNetIsVoting", &luaQuorNetIsVoting},
    {"QuorNetGetWebClientList", &luaQuorNetGetWebClientList},
    {"QuorNetGetWebClientVotingResults", &luaQuorNetGetWebClientVotingResults},
    {"QuorNetPostBallot", &luaQuorNetPostBallot},
    {"QuorNetEndVotingSession", &luaQuorNetEndVotingSession},
    {"QuorNetSetPauseState", &luaQuorNetSetPauseState},
    {"QuorNetPostEpisode", &luaQuorNetPostEpisode},
    {"QuorNetInEpisode", &luaQuorNetInEpisode},
};

}  // namespace

namespace LuaQuorNet {

void BindScriptFunctions() {
    for (const Binding& binding : kBindings)
        ScriptFunctionLists::Bind(binding.mpName, binding.mpFunction);
}

}  // namespace LuaQuorNet
