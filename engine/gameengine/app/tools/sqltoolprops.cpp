// SQL tool properties: the key vocabulary, the local-database switch, the
// default "tool_sql.prop" and the link's stubs.
#include "gameengine/app/tools/sqltoolprops.h"

#include <memory>

#include "gameengine/resource/base/enginepreferences.h"
#include "gameengine/app/tunables/globalprefsobject.h"
#include "gameengine/meta/properties/propertyset.h"

namespace SqlToolProps {

// Holds the key names for database settings, writes a default file with one of them and reads that
// same key back from the preferences. The remaining functions keep a small static link record that
// never connects: set-up resets it and allocates buffers, shutdown frees them, and both do nothing
// while the dialog system flag is true.
const String kDatabaseName("SQL Database Name");
const String kPassword("SQL Password");
const String kUserName("SQL User Name");
const String kPort("SQL Port");
const String kServerName("SQL Server Name");
const String kTunnelHost("SSH Tunnel Host");
const String kTunnelPassword("SSH Tunnel Password");
const String kTunnelUserName("SSH Tunnel Username");
const String kTunneledServerName("SSH Tunneled Server Name");
const String kTunnelingEnabled("SSH Tunneling Enabled");
// Shared by the default file's writer and the preference query below, so both stay on one
// spelling.
const String kUseOnlyLocalDatabase("SQL Use Only Local Database");
const String kDefaultServer("localhost");

namespace {

struct Link {
    void* mpConnection = nullptr;
    String mSettings[2];
    int32_t mState = 0;
    int32_t mCounters[2] = {};
    std::unique_ptr<char[]> mpReadBuffer;
    std::unique_ptr<char[]> mpWriteBuffer;
};

Link gLink;

}  // namespace

bool WriteDefaultFile(ResourceConcreteLocation* location) {
    PropertySet defaults;
    // The written default is true, whereas the query below falls back to false when the key is
    // absent.
    defaults.SetKeyValue<bool>(Symbol(kUseOnlyLocalDatabase), true);
    return PropertySet::CreateOrMergePropFile(location, String("tool_sql.prop"), defaults);
}

bool IsConnected() { return false; }
void Touch() {}

void SetUpLink(bool dlg20SystemEnabled) {
    if (dlg20SystemEnabled) return;
    gLink.mCounters[0] = gLink.mCounters[1] = 0;
    gLink.mSettings[0].clear();
    gLink.mSettings[1].clear();
    // Counters, settings and state are reset on each set-up, while existing buffers are kept, so
    // repeated calls do not allocate again.
    gLink.mState = -1;
    if (!gLink.mpReadBuffer) gLink.mpReadBuffer.reset(new char[4096]);
    if (!gLink.mpWriteBuffer) gLink.mpWriteBuffer.reset(new char[8192]);
}

void ShutDownLink(bool dlg20SystemEnabled) {
    if (dlg20SystemEnabled) return;
    // Resetting leaves the pointers null, which lets a later set-up allocate anew. Settings, state
    // and counters keep their values until then.
    gLink.mpReadBuffer.reset();
    gLink.mpWriteBuffer.reset();
}

// Any index other than 1 selects setting 0, so 7 or -1 stays within the array. The reference is to
// the live setting and shows later changes.
const String& GetLinkSetting(int32_t index) { return gLink.mSettings[index == 1 ? 1 : 0]; }
void SetLinkSetting(int32_t index, const String& value) { gLink.mSettings[index == 1 ? 1 : 0] = value; }

}  // namespace SqlToolProps

// The engine's preferences as every area reads them (the engine fills the
// source with its global preferences set).
bool GetSqlUseOnlyLocalDatabase() {
    PropertySet* prefs = EnginePreferences::Get();
    if (!prefs) return false;
    // The result of the read below is ignored, so this initial false is the answer when no usable
    // key is found.
    bool useOnlyLocal = false;
    prefs->GetKeyValue<bool>(Symbol(SqlToolProps::kUseOnlyLocalDatabase), useOnlyLocal,
                             PropertySet::eSearch_Parents);
    return useOnlyLocal;
}
