// The mail script functions: each reads its arguments, clears the stack and
// pushes the answer of an empty mail system.
#include "gameengine/script/runtime/library/luamail.h"

#include <lua.h>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/base/string.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// Case is ignored, so "Inbox" and "INBOX" both match "inbox".
bool MatchesLowered(const String& name, const char* lowered) { return name.IsEqualNoCase(lowered); }

// Returns the result count as well, so a function that has emptied the stack itself can return
// this call directly; those with a frame ignore it and use Results.
int PushZero(lua_State* L) {
    lua_pushinteger(L, 0);
    return 1;
}

// An attachment is a file name, or any other value read as a resource.
void ReadAttachment(lua_State* L, const ScriptCallFrame& frame, int position) {
    // The actual Lua type is tested, so a number is read as a resource here although GetString
    // could turn it into text. Either result is dropped.
    if (lua_type(L, position) == LUA_TSTRING)
        (void)frame.GetString(position);
    else
        (void)ScriptManager::GetUntypedResourceHandle(L, position);
}

// Reads the mailbox name and the optional address-type name and flag of the
// mailbox listing functions; whether the mailbox name is valid.
bool ReadMailboxListing(const ScriptCallFrame& frame) {
    // The mailbox name alone decides the answer; an unknown address type is read and ignored. The
    // optional arguments are read only when the count is exactly 2 or 3.
    const bool valid = LuaMail::ParseMailboxName(frame.GetString(1)) >= 0;
    if (frame.ArgCount() == 2 || frame.ArgCount() == 3) (void)LuaMail::ParseAddressType(frame.GetString(2));
    if (frame.ArgCount() == 3) (void)frame.GetBoolean(3);
    return valid;
}

// Reads the email number and the attachment, then answers false whatever they were.
int luaMailAddEmailFileAttachment(lua_State* L) {
    ScriptCallFrame frame(L);
    (void)frame.GetInteger(1);
    ReadAttachment(L, frame, 2);
    frame.Clear();
    lua_pushboolean(L, 0);
    return frame.Results();
}

// Pushes nothing after Clear, so the script receives no value at all, not even nil.
int luaMailCheckMailboxEmail(lua_State* L) {
    ScriptCallFrame frame(L);
    (void)LuaMail::ParseMailboxName(frame.GetString(1));
    frame.Clear();
    return frame.Results();
}

// The answer depends on the address type: "public_email" gives 0, an unknown name gives nil. In
// Lua 0 counts as true, so a script can tell the two apart with a plain test.
int luaMailCreateEmail(lua_State* L) {
    ScriptCallFrame frame(L);
    const bool valid = LuaMail::ParseAddressType(frame.GetString(1)) >= 0;
    frame.Clear();
    if (valid)
        PushZero(L);
    else
        lua_pushnil(L);
    return frame.Results();
}

// Also bound to MailSaveMailboxEmailAttachmentAs. Only the mailbox name is read, and further
// arguments are dropped by Clear.
int luaMailDeleteMailboxEmail(lua_State* L) {
    ScriptCallFrame frame(L);
    (void)LuaMail::ParseMailboxName(frame.GetString(1));
    frame.Clear();
    lua_pushboolean(L, 0);
    return frame.Results();
}

// Reads no arguments, so it needs no frame: it empties the stack itself and returns the count of
// its one table.
int luaMailGetAllContactIDs(lua_State* L) {
    lua_settop(L, 0);
    lua_newtable(L);
    return 1;
}

int luaMailGetMailboxEmailIDs(lua_State* L) {
    ScriptCallFrame frame(L);
    // The listing reads the stack, so the validity is kept in a local before Clear removes the
    // arguments.
    const bool valid = ReadMailboxListing(frame);
    frame.Clear();
    // A known mailbox has an empty list and an unknown one has none: "outbox" gives a table
    // without entries, any name but the two known ones gives nil.
    if (valid)
        lua_newtable(L);
    else
        lua_pushnil(L);
    return frame.Results();
}

// Answers 0 for any mailbox name, known or not, because the parsed result is not used.
int luaMailMailboxZero(lua_State* L) {
    ScriptCallFrame frame(L);
    (void)LuaMail::ParseMailboxName(frame.GetString(1));
    frame.Clear();
    PushZero(L);
    return frame.Results();
}

// Serves both the subject and the text of an email; an unknown mailbox gives the empty string too,
// never nil.
int luaMailMailboxEmptyString(lua_State* L) {
    ScriptCallFrame frame(L);
    (void)LuaMail::ParseMailboxName(frame.GetString(1));
    frame.Clear();
    lua_pushstring(L, "");
    return frame.Results();
}

// Reads the same arguments as luaMailGetMailboxEmailIDs but ignores their validity, so an unknown
// mailbox counts 0 emails where that function answers nil.
int luaMailGetNumMailboxEmails(lua_State* L) {
    ScriptCallFrame frame(L);
    (void)ReadMailboxListing(frame);
    frame.Clear();
    PushZero(L);
    return frame.Results();
}

// The stack is emptied first, so that the 0 is the only value left and the count of 1 from
// PushZero is right.
int luaMailSendAllEmails(lua_State* L) {
    lua_settop(L, 0);
    return PushZero(L);
}

// Names whose answer does not depend on their arguments share the fixed ScriptAnswer functions;
// the others have a function here that reads at least some of them or builds a table or number.
constexpr ScriptFunctionBinding kMailBindings[] = {
    {"MailAddEmailFileAttachment", &luaMailAddEmailFileAttachment},
    {"MailAddEmailRecipient", &ScriptAnswerFalse},
    {"MailBeginSession", &ScriptAnswerFalse},
    {"MailCanBeSent", &ScriptAnswerFalse},
    {"MailCheckMailboxEmail", &luaMailCheckMailboxEmail},
    {"MailCreateEmail", &luaMailCreateEmail},
    {"MailDeleteMailboxEmail", &luaMailDeleteMailboxEmail},
    {"MailEndSession", &ScriptAnswerFalse},
    {"MailGetAllContactIDs", &luaMailGetAllContactIDs},
    {"MailGetContactAddressType", &ScriptAnswerNil},
    {"MailGetContactName", &ScriptAnswerEmptyString},
    {"MailGetContactProps", &ScriptAnswerNil},
    {"MailGetMailboxEmailIDs", &luaMailGetMailboxEmailIDs},
    {"MailGetMailboxEmailNumAttachments", &luaMailMailboxZero},
    {"MailGetMailboxEmailSubject", &luaMailMailboxEmptyString},
    {"MailGetMailboxEmailText", &luaMailMailboxEmptyString},
    {"MailGetNumMailboxEmails", &luaMailGetNumMailboxEmails},
    {"MailInit", &ScriptAnswerArguments},
    {"MailSaveMailboxEmailAttachmentAs", &luaMailDeleteMailboxEmail},
    {"MailSendAllEmails", &luaMailSendAllEmails},
    {"MailSetEmailSubject", &ScriptAnswerFalse},
    {"MailSetEmailText", &ScriptAnswerFalse},
};

}  // namespace

namespace LuaMail {

// Callers test the result with >= 0, because the valid "inbox" is 0; a new mailbox needs a number
// that is not negative.
int32_t ParseMailboxName(const String& name) {
    if (MatchesLowered(name, "inbox")) return 0;
    if (MatchesLowered(name, "outbox")) return 1;
    return -1;
}

// Follows the same rule as ParseMailboxName: 0 to 2 for a known type, -1 for any other text, the
// empty String of a missing argument included.
int32_t ParseAddressType(const String& name) {
    if (MatchesLowered(name, "public_email")) return 0;
    if (MatchesLowered(name, "console_email")) return 1;
    if (MatchesLowered(name, "console_app")) return 2;
    return -1;
}

void BindScriptFunctions() { LuaBindScriptFunctions(kMailBindings, "script"); }

}  // namespace LuaMail
