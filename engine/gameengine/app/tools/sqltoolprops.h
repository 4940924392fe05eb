// SQL tool properties: the key names of "tool_sql.prop", the one switch the
// language-database code consults, the default file, and the stubs of the
// database link this engine does not have.
#pragma once

#include <cstdint>

#include "gameengine/core/base/string.h"

class ResourceConcreteLocation;

namespace SqlToolProps {

extern const String kDatabaseName;          // "SQL Database Name"
extern const String kPassword;              // "SQL Password"
extern const String kUserName;              // "SQL User Name"
extern const String kPort;                  // "SQL Port"
extern const String kServerName;            // "SQL Server Name"
extern const String kTunnelHost;            // "SSH Tunnel Host"
extern const String kTunnelPassword;        // "SSH Tunnel Password"
extern const String kTunnelUserName;        // "SSH Tunnel Username"
extern const String kTunneledServerName;    // "SSH Tunneled Server Name"
extern const String kTunnelingEnabled;      // "SSH Tunneling Enabled"
extern const String kUseOnlyLocalDatabase;  // "SQL Use Only Local Database"
extern const String kDefaultServer;         // "localhost"

// Writes "tool_sql.prop" (its one key true) at the location, merged with a
// file already there.
// Specified with no engine user named.
bool WriteDefaultFile(ResourceConcreteLocation* location);

// The link: never connected; set up and shut down only while the
// dialog-graph system is off.
// Test double's entry: the engine never calls this; tests read the link's state through it.
bool IsConnected();
// The link's third query: does nothing (the language database asks only
// the switch below).
// Specified with no engine user named.
void Touch();
// Specified with no engine user named.
void SetUpLink(bool dlg20SystemEnabled);
// Specified with no engine user named.
void ShutDownLink(bool dlg20SystemEnabled);
// The link's two settings (index 1, else 0).
// Specified with no engine user named.
const String& GetLinkSetting(int32_t index);
// Specified with no engine user named.
void SetLinkSetting(int32_t index, const String& value);

}  // namespace SqlToolProps

// The bool "SQL Use Only Local Database" of the preferences or their
// parents; false without preferences, without the key or for another type.
// The dialog elements ask it as they read.
bool GetSqlUseOnlyLocalDatabase();
