// The account and credential script functions: named credentials in the
// network API's credential cache, the customer cohort header, the account's
// URL token and the GET request to the online services. Results that arrive
// later go to a global script function named by the script, through the
// queued-call list.
#include "gameengine/online/scriptapi/luanetwork.h"

#include <lua.h>

#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/online/services/networkapi.h"
#include "gameengine/script/runtime/queuedluacall.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// Every pair of the table as text; a later pair of the same key text wins.
Map<String, String> NetworkReadFieldTable(lua_State* L, int index) {
    Map<String, String> fields;
    // Anything but a table gives an empty map, so a script that leaves the fields out still gets
    // its call through, with no fields.
    if (!lua_istable(L, index)) return fields;
    // The index is made absolute first because the pushed key and value would shift what a
    // negative index points to.
    index = lua_absindex(L, index);
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        // Both sides go through ValueText, so the number key 1 and the string key "1" fall on the
        // same entry "1". A boolean or table value is stored as empty text, but its key is still
        // kept.
        fields[LuaNetwork::ValueText(L, -2)] = LuaNetwork::ValueText(L, -1);
        // Only the value is popped: lua_next needs the key on top of the stack to find the next
        // pair.
        lua_pop(L, 1);
    }
    return fields;
}

// Leaves one new table on top of the stack. With key and value pushed the table sits at -3, and
// each rawset removes both again. Lengths are passed explicitly, so a zero byte inside a text does
// not cut it short.
void NetworkPushTextTable(lua_State* L, const Map<String, String>& pairs) {
    lua_createtable(L, 0, int(pairs.size()));
    for (const auto& [key, value] : pairs) {
        lua_pushlstring(L, key.c_str(), key.size());
        lua_pushlstring(L, value.c_str(), value.size());
        lua_rawset(L, -3);
    }
}

// The account result: name(true, 0) on success, name(false, error) otherwise;
// the heap copy of the name is freed here.
void NetworkAccountResultCallback(const Set<String>&, const String& error, void* user) {
    // The callback owns the name it is given, so it must run exactly once for each one handed
    // over: a second run would free it twice, and no run would leak it.
    auto* name = static_cast<String*>(user);
    if (name && !name->empty()) {
        auto* call = new LuaCallback(*name);
        const bool ok = error.empty();
        call->AddArgument(&ok, GetMetaClassDescription<bool>());
        if (ok) {
            const int32_t zero = 0;
            call->AddArgument(&zero, GetMetaClassDescription<int32_t>());
        } else {
            // The second argument changes type with the outcome: the number 0 on success, the
            // error text on failure.
            call->AddArgument(&error, GetMetaClassDescription<String>());
        }
        ScriptManager::QueueCall(call);
    }
    // Outside the condition, so an empty name, which queues no call, is freed too.
    delete name;
}

int luaNetworkAPILoadCredentials(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    if (NetworkAPI* api = NetworkAPI::Get()) api->LoadCredentials();
    return frame.Results();
}

int luaNetworkAPIAddCredential(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1);
    const Map<String, String> fields = NetworkReadFieldTable(L, 2);
    // The upload flag is argument 4 and the function name argument 5; argument 3 is not read. With
    // (name, fields, x, true, "Done") the result goes to Done; with false in fourth place "Done"
    // is ignored.
    const bool upload = frame.Has(4) && frame.GetBoolean(4);
    const bool withCallback = upload && frame.Has(5);
    const String callback = withCallback ? frame.GetString(5) : String();
    frame.Clear();
    NetworkAPI* api = NetworkAPI::Get();
    // Returns before the heap name is made, so nothing leaks, but the script's function is not
    // called either.
    if (!api) return frame.Results();
    // Without a cache nothing is filed and nothing reported: no name is handed over.
    if (withCallback && api->GetCredentialCache())
        api->AddCredential(name, fields, true, &NetworkAccountResultCallback, new String(callback));
    else
        api->AddCredential(name, fields, upload, nullptr, nullptr);
    return frame.Results();
}

int luaNetworkAPIUpdateCredential(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1);
    const Map<String, String> fields = NetworkReadFieldTable(L, 2);
    frame.Clear();
    if (NetworkAPI* api = NetworkAPI::Get()) api->UpdateCredential(name, fields);
    return frame.Results();
}

int luaNetworkAPIUploadCredentials(lua_State* L) {
    ScriptCallFrame frame(L);
    const bool withCallback = frame.Has(1);
    // The name is copied before Clear, as in the other functions here: arguments are read first,
    // then the frame is cleared, then results are pushed.
    const String callback = withCallback ? frame.GetString(1) : String();
    frame.Clear();
    // The upload reaches no server in this engine: "No Network" at once.
    if (withCallback) NetworkAPI::ReportNoNetwork(&NetworkAccountResultCallback, new String(callback));
    return frame.Results();
}

int luaNetworkAPIWriteCredentials(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    if (NetworkAPI* api = NetworkAPI::Get()) api->WriteCredentials();
    return frame.Results();
}

int luaNetworkAPIGetCredentialList(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    Set<String> names;
    if (NetworkAPI* api = NetworkAPI::Get()) api->GetCredentialList(names);
    lua_createtable(L, int(names.size()), 0);
    int index = 0;
    for (const String& name : names) {  // the set is in ascending byte order
        lua_pushlstring(L, name.c_str(), name.size());
        // Counting up before the store puts the first name at 1, where Lua arrays start. Without a
        // network API the script gets an empty table, not nil.
        lua_rawseti(L, -2, ++index);
    }
    return frame.Results();
}

int luaNetworkAPIGetCredential(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1);
    frame.Clear();
    NetworkAPI* api = NetworkAPI::Get();
    Map<String, String> data, error;
    String missing;
    if (api && api->GetCredentialCache()) api->GetCredential(name, data, error, missing);
    // Nil means no API, no cache or a credential reported missing. A credential that is found but
    // has no fields gives an empty table, so scripts can tell the two apart.
    if (!api || !api->GetCredentialCache() || !missing.empty()) {
        lua_pushnil(L);
        return frame.Results();
    }
    NetworkPushTextTable(L, data);
    if (!error.empty()) {
        // The error pairs go in as a nested table under "error", which replaces a data field of
        // that same name.
        lua_pushliteral(L, "error");
        NetworkPushTextTable(L, error);
        lua_rawset(L, -3);
    }
    return frame.Results();
}

int luaNetworkAPIClearCredential(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1);
    frame.Clear();
    if (NetworkAPI* api = NetworkAPI::Get()) api->ClearCredential(name);
    return frame.Results();
}

int luaNetworkAPISetCustomerCohort(lua_State* L) {
    ScriptCallFrame frame(L);
    const String cohort = frame.GetString(1);
    frame.Clear();
    NetworkAPI::SetCustomerCohort(cohort);
    return frame.Results();
}

int luaNetworkAPIGetQVGAccountURLToken(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    NetworkAPI* api = NetworkAPI::Get();
    const String token = api ? api->GetAccountURLToken() : String();
    // An absent API and an empty token both become nil, so a script needs just one test.
    if (token.empty())
        lua_pushnil(L);
    else
        lua_pushlstring(L, token.c_str(), token.size());
    return frame.Results();
}

int luaNetworkAPIPerformServicesGetRequest(lua_State* L) {
    ScriptCallFrame frame(L);
    const String path = frame.GetString(1);
    const String callback = frame.GetString(2);
    frame.Clear();
    lua_pushboolean(L, NetworkAPI::PerformServicesGetRequest(path, callback) ? 1 : 0);
    return frame.Results();
}

int luaGameAnalyticsSendEventImmediately(lua_State* L) {
    ScriptCallFrame frame(L);
    (void)frame.GetString(1);
    // The test is on the actual type: 5 is read as a number, while the string "5" takes the text
    // branch.
    if (lua_type(L, 2) == LUA_TNUMBER)
        (void)frame.GetNumber(2);
    else
        (void)frame.GetString(2);
    frame.Clear();
    return frame.Results();
}

constexpr ScriptFunctionBinding kNetworkBindings[] = {
    {"NetworkAPILoadCredentials", &luaNetworkAPILoadCredentials},
    {"NetworkAPIAddCredential", &luaNetworkAPIAddCredential},
    {"NetworkAPIUpdateCredential", &luaNetworkAPIUpdateCredential},
    {"NetworkAPIUploadCredentials", &luaNetworkAPIUploadCredentials},
    {"NetworkAPIWriteCredentials", &luaNetworkAPIWriteCredentials},
    {"NetworkAPIGetCredentialList", &luaNetworkAPIGetCredentialList},
    {"NetworkAPIGetCredential", &luaNetworkAPIGetCredential},
    {"NetworkAPIClearCredential", &luaNetworkAPIClearCredential},
    {"NetworkAPISetCustomerCohort", &luaNetworkAPISetCustomerCohort},
    {"NetworkAPIGetQVGAccountURLToken", &luaNetworkAPIGetQVGAccountURLToken},
    {"NetworkAPIPerformServicesGetRequest", &luaNetworkAPIPerformServicesGetRequest},
    {"GameAnalytics_SendEventImmediately", &luaGameAnalyticsSendEventImmediately},
};

}  // namespace

namespace LuaNetwork {

String ValueText(lua_State* L, int index) {
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return String();
    lua_pushvalue(L, index);
    size_t length = 0;
    // lua_tolstring turns a number into a string in place, which on a key would confuse lua_next;
    // here only the pushed copy changes. The text belongs to Lua, so it is copied into out before
    // the pop.
    const char* text = lua_tolstring(L, -1, &length);
    String out(text ? text : "", text ? length : 0);
    lua_pop(L, 1);
    return out;
}

void BindScriptFunctions() { LuaBindScriptFunctions(kNetworkBindings, "online"); }

}  // namespace LuaNetwork
