// The mail script functions. The desktop has no in-game mail service, so the
// family answers as an empty mail system: no contacts, no mailbox e-mails,
// nothing set, sent or saved. Mailbox and address-type names are still
// checked so that scripts see consistent answers.
#pragma once

#include <cstdint>

class String;

namespace LuaMail {

// "inbox" 0, "outbox" 1 (any letter case); -1 for any other text.
int32_t ParseMailboxName(const String& name);
// "public_email" 0, "console_email" 1, "console_app" 2 (any letter case); -1
// for any other text.
int32_t ParseAddressType(const String& name);

// Gives the published names of the family their functions; binding again
// changes nothing.
void BindScriptFunctions();

}  // namespace LuaMail
