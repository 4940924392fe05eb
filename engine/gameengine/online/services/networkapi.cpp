// NetworkAPI: request headers, service URLs, the sealed credential cache,
// machine identifiers, credentials and the account request.
#include "gameengine/online/services/networkapi.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/shell/platform/qvplatform.h"
#include "gameengine/buildinfo.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/log/log.h"
#include "gameengine/core/handles/mtqueuedaction.h"
#include "gameengine/core/text/stringutil.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/online/http/httprequest.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/script/runtime/queuedluacall.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreammemory.h"
#include "gameengine/stream/resourcestreams.h"
#include "platform/os/protectedstorage.h"
#include "platform/os/sync.h"

namespace {

// The header table and the cohort flag outlive the object.
os::CriticalSection gApiLock{NetworkAPI::kLockSpinCount};
// Made on first use and not deleted, so it can still be reached while other static objects are
// being destroyed. Callers hold gApiLock for as long as they use the reference;
// GetRequestHeaderTable hands out a copy for that reason.
Map<String, String>& HeaderTable() {
    static Map<String, String>* table = new Map<String, String>();
    return *table;
}
// Raised with a new cohort under gApiLock, and taken back by UpdateCohortPreference, which alone
// carries the value into the preferences.
bool gCohortChanged = false;
String& DefaultOrigin() {
    static String* origin = new String(NetworkAPI::kDefaultServicesOrigin);
    return *origin;
}
// Null before Create and after Destroy. A response can still be waiting in the main queue at that
// point, which is why AccountResultAction tests the pointer.
NetworkAPI* gNetworkAPI = nullptr;

constexpr const char* kHeaderCohort = "X-QVG-customercohort";
constexpr const char* kHeaderGame = "X-QVG-game";
constexpr const char* kHeaderPlatform = "X-QVG-platform";
constexpr const char* kHeaderVersion = "X-QVG-applicationVersion";
constexpr const char* kHeaderRequestTime = "X-QVG-requestTime";
constexpr const char* kHeaderToken = "X-QVG-token";
constexpr const char* kHeaderMachineId = "X-QVG-machineId";
constexpr const char* kHeaderMachineUser = "X-QVG-machineUser";
constexpr const char* kHeaderBuildInfo = "X-QVG-buildInfo";
constexpr const char* kHeaderHardware = "X-QVG-hardwareVersion";

// The cache has three levels of keys. Machine identifiers and credentials sit at the top of the
// opened set; data, error and url_token sit inside each credential's own set; the sealed key
// belongs to the stored set, which holds the opened one as sealed text.
const Symbol kMachineIdentifiersKey("machineidentifiers");
const Symbol kCredentialsKey("credentials");
const Symbol kDataKey("data");
const Symbol kErrorKey("error");
const Symbol kUrlTokenKey("url_token");
const Symbol kSealedKey(NetworkAPI::kSealedCacheKey);

// The largest cache file read back (the cache holds a few short texts).
constexpr uint64_t kMaxCacheBytes = 1u << 22;

bool Has(const Map<String, String>& map, const char* name) { return map.find(String(name)) != map.end(); }

String Lowered(String text) {
    for (char& c : text)
        c = ToLowerAscii(c);
    return text;
}

// No preferences object, no such key and an empty value all give the same empty text, so callers
// need just one test.
String PreferenceString(const char* key) {
    PropertySet* prefs = GameEngine::GetPreferencesObject();
    if (!prefs) return String();
    const String* value = prefs->GetKeyValue<String>(Symbol(key));
    return value ? *value : String();
}

// Hexadecimal text back to its bytes; false for an odd length or a
// character that is no hexadecimal digit.
bool HexToBytes(const String& text, std::string& bytes) {
    bytes.clear();
    if (text.size() % 2) return false;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        // The first digit is the high half: "1f" gives 1 * 16 + 15 = 31. When a later pair is bad,
        // the pairs before it are already in bytes, so the output counts only with a true answer.
        bytes.push_back(char(high * 16 + low));
    }
    return true;
}

// ---- bytes of streams ----------------------------------------------------

bool ReadStreamBytes(const Ptr<DataStream>& stream, std::string& bytes, uint64_t limit) {
    bytes.clear();
    // The size is tested before reading, so a file over the limit is never brought into memory. A
    // size equal to the limit still passes.
    if (stream->GetSize() > limit) return false;
    return NetworkStreams::ReadAllBytes(stream, bytes);
}

bool WriteStreamBytes(const Ptr<DataStream>& stream, const std::string& bytes) {
    return NetworkStreams::WriteAllBytes(stream, bytes.data(), bytes.size());
}

// The set in the engine's property-set format.
bool SerializeSetBytes(PropertySet& set, std::string& bytes) {
    Ptr<DataStream> memory(new DataStreamMemory(ResourceAddress::EmptyAddress, DataStreamMemory::kDefaultPageSize,
                                                nullptr));
    MetaStream stream;
    bool compress = false;
    if (!stream.Attach(memory, MetaStream::eMode_Write, &compress)) return false;
    if (Meta::SerializeObject(&stream, &set, GetMetaClassDescription<PropertySet>()) != eMetaOp_Succeed) {
        stream.DetachFinishedStream(nullptr);
        return false;
    }
    // The stream is closed before its memory is read back, and a failed close fails the whole
    // call. The limit with all bits set means that no size is refused.
    return stream.Close() != 0 && ReadStreamBytes(memory, bytes, ~uint64_t(0));
}

bool DeserializeSetBytes(const std::string& bytes, PropertySet& set) {
    if (bytes.empty()) return false;
    Ptr<DataStream> memory(new DataStreamMemory(ResourceAddress::EmptyAddress, DataStreamMemory::kDefaultPageSize,
                                                nullptr));
    if (!WriteStreamBytes(memory, bytes)) return false;
    MetaStream stream;
    const bool whole = stream.Attach(memory, MetaStream::eMode_Read, nullptr) &&
                       Meta::SerializeObject(&stream, &set, GetMetaClassDescription<PropertySet>()) ==
                           eMetaOp_Succeed;
    // Closed on success and on failure alike. A failed read can leave keys in the set, so the
    // caller must clear it before using it further; GetCredentialCache does.
    stream.Close();
    return whole;
}

// ---- JSON ------------------------------------------------------------------

// Specified with no engine user named. A step of the account request, which nothing in the engine starts.
bool ParseObject(const String& text, rapidjson::Document& doc) {
    // The iterative flag makes the parser keep its nesting on its own stack instead of recursing,
    // so deeply nested text does not use up the thread's call stack. A top level that is no object
    // counts as a failure.
    doc.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    return !doc.HasParseError() && doc.IsObject();
}

// Specified with no engine user named. A step of the account request, which nothing in the engine starts.
String StringMember(const rapidjson::Value& object, const char* name, bool* found) {
    // A member of another type is treated like a missing one. A caller that must tell an empty
    // string from no string passes found; the others get an empty text for both.
    auto it = object.FindMember(name);
    if (it == object.MemberEnd() || !it->value.IsString()) {
        if (found) *found = false;
        return String();
    }
    if (found) *found = true;
    return String(it->value.GetString(), it->value.GetStringLength());
}

// ---- the account response, applied on the main thread ----------------------

// The cache writes of one account response, then its callback, in order.
class AccountResultAction final : public MTQueuedAction {
public:
    // The writes come before the callback so that the list it receives already holds the names
    // this response added. Without a NetworkAPI the writes are dropped, but the callback still
    // runs, with an empty list.
    int32_t Execute() override {
        NetworkAPI* api = NetworkAPI::Get();
        if (api) {
            if (mbHasUrlToken) api->SetAccountURLToken(mUrlToken);
            api->AddCredentials(mResultNames, mResults);
        }
        if (mpCallback) {
            Set<String> names;
            // The failed flag is set for a transport error alone. A body that arrived but did not
            // parse therefore brings the stored names together with its error text.
            if (api && !mbFailed) api->GetCredentialList(names);
            mpCallback(names, mError, mpUserData);
        }
        return 0;
    }

    bool mbFailed = false;
    bool mbHasUrlToken = false;
    String mUrlToken;
    // Each credential's name, and its fields at the same place.
    DCArray<String> mResultNames;
    DCArray<Map<String, String>> mResults;
    NetworkAPI::CredentialsCallback mpCallback = nullptr;
    void* mpUserData = nullptr;
    String mError;
};

// The caller must hold gApiLock. An empty value removes the entry rather than storing it, so the
// Has tests see the header as missing, and a cleared cohort can be filled from the preference
// again.
void SetHeaderLocked(const char* name, const String& value) {
    if (value.empty())
        HeaderTable().erase(String(name));
    else
        HeaderTable()[String(name)] = value;
}

}  // namespace

// ---- life ------------------------------------------------------------------

void NetworkAPI::Create() {
    if (!gNetworkAPI) gNetworkAPI = new NetworkAPI();
}

void NetworkAPI::Destroy() {
    // The table is static and does not go with the object, so without this step a later Create
    // would start with the old token and identifiers.
    ClearRequestHeaders();
    delete gNetworkAPI;
    gNetworkAPI = nullptr;
}

NetworkAPI* NetworkAPI::Get() { return gNetworkAPI; }

NetworkAPI::~NetworkAPI() {
    // The opened set was made with new in GetCredentialCache and belongs to this object, so it is
    // taken out of its holder and deleted here. The stored set hangs on the handle's record, and
    // only the handle is cleared.
    delete mpCacheSet.Detach();
    mhCache.Clear();
}

// ---- headers and URLs ------------------------------------------------------

void NetworkAPI::AddRequestHeaders(Map<String, String>& headers) {
    // One lock covers filling the table and copying it, so a request cannot see a token change
    // halfway through. The filled entries stay for later requests until ClearRequestHeaders or a
    // setter removes them.
    os::ScopedLock lock(gApiLock);
    Map<String, String>& table = HeaderTable();
    // The preference is read on the main thread only. A request prepared on another thread goes
    // without the cohort if nothing has filled it yet, and a later call on the main thread adds it
    // for those that follow.
    if (!Has(table, kHeaderCohort) && Thread::IsMainThread()) {
        const String cohort = PreferenceString(kPrefCustomerCohort);
        if (!cohort.empty()) table[String(kHeaderCohort)] = cohort;
    }
    if (!Has(table, kHeaderGame)) {
        String project;
        GameEngine::GetProjectNameSetting(project);
        table[String(kHeaderGame)] = Lowered(project);
    }
    QVPlatform* platform = QVPlatform::Get();
    if (!Has(table, kHeaderPlatform))
        table[String(kHeaderPlatform)] = Lowered(platform ? platform->GetPlatformName() : String("PC"));
    if (!Has(table, kHeaderVersion)) table[String(kHeaderVersion)] = String(kApplicationVersion);
    if (!Has(table, kHeaderRequestTime))
        table[String(kHeaderRequestTime)] = String::Format("%llu", static_cast<unsigned long long>(std::time(nullptr)));
    // The machine headers are filled in only while there is no token. Entries made before the
    // token arrived stay in the table and are sent beside it.
    if (!Has(table, kHeaderToken) && platform) {
        const String machine = platform->GetMachineID();
        if (!machine.empty() && !Has(table, kHeaderMachineId)) table[String(kHeaderMachineId)] = machine;
        const String user = platform->GetUserID();
        if (!user.empty() && !Has(table, kHeaderMachineUser)) table[String(kHeaderMachineUser)] = user;
    }
    if (!Has(table, kHeaderBuildInfo)) table[String(kHeaderBuildInfo)] = GameEngine::GetVersionString();
    if (!Has(table, kHeaderHardware))
        table[String(kHeaderHardware)] = String::Format("%d", platform ? platform->GetHardwareVersion() : 0);
    // A header the caller has already set wins over the table; the table only fills the gaps.
    for (const auto& [name, value] : table)
        if (headers.find(name) == headers.end()) headers[name] = value;
}

// An empty origin brings back the built-in default, so this call can be undone.
void NetworkAPI::SetDefaultServicesBaseURL(const String& origin) {
    os::ScopedLock lock(gApiLock);
    DefaultOrigin() = origin.empty() ? String(kDefaultServicesOrigin) : origin;
}

String NetworkAPI::GetServicesBaseURL() {
    String base;
    {
        os::ScopedLock lock(gApiLock);
        base = DefaultOrigin();
    }
    // The preference wins over the default. It is read after the lock has been released, so the
    // preferences code never runs under gApiLock from here.
    if (PropertySet* prefs = GameEngine::GetPreferencesObject())
        if (const String* url = prefs->GetKeyValue<String>(Symbol(kPrefServicesURL))) base = *url;
    return base;
}

void NetworkAPI::GetServiceURL(int32_t kind, String& url) {
    url.clear();
    const String base = GetServicesBaseURL();
    const String service = GetServiceName(kind);
    int32_t version = 1;
    if (PropertySet* prefs = GameEngine::GetPreferencesObject()) {
        // The version is 1 unless the preferences map lists this service by name. With an entry of
        // 3 for "cloudsync", kind 3 gives the base followed by "/3/cloudsync/".
        if (const auto* versions = prefs->GetKeyValue<Map<String, int32_t>>(Symbol(kPrefServiceVersions))) {
            auto it = versions->find(service);
            if (it != versions->end()) version = it->second;
        }
    }
    url = base + String::Format("/%d/", version) + service + "/";
}

String NetworkAPI::GetServiceURL(int32_t kind) {
    String url;
    GetServiceURL(kind, url);
    return url;
}

String NetworkAPI::GetServiceName(int32_t kind) {
    // Indexed by service kind, so the order must follow the service constants, and the bound 7
    // below must grow with the table. The last name holds a slash: it makes two path segments, yet
    // the whole text is its key in the version map.
    static const char* const kNames[] = {"auth",    "bulkresource", "tool",          "cloudsync",
                                         "synchfs", "eventlog",     "event/priority"};
    // A kind out of range gives "unknown", which GetServiceURL still turns into an
    // ordinary-looking address.
    return String(kind >= 0 && kind < 7 ? kNames[kind] : "unknown");
}

String NetworkAPI::GetItemKey(const Map<String, String>& headers) {
    const String name("X-QVG-itemKey");
    // The exact spelling is tried first as a plain map look-up; the slower walk over the headers
    // runs only when that misses.
    auto it = headers.find(name);
    if (it != headers.end()) return it->second;
    // Header names are not case-sensitive (HTTP/2 sends them lower-cased).
    for (const auto& [key, value] : headers)
        if (key.IsEqualNoCase(name)) return value;
    return String();
}

bool NetworkAPI::HasToken() {
    os::ScopedLock lock(gApiLock);
    return Has(HeaderTable(), kHeaderToken);
}

void NetworkAPI::SetToken(const String& token) {
    os::ScopedLock lock(gApiLock);
    SetHeaderLocked(kHeaderToken, token);
}

// Touches just the table and the flag, both under the lock, so it does not need the main thread.
// The preference file follows when UpdateCohortPreference is called.
void NetworkAPI::SetCustomerCohort(const String& cohort) {
    os::ScopedLock lock(gApiLock);
    SetHeaderLocked(kHeaderCohort, cohort);
    gCohortChanged = true;
}

void NetworkAPI::GetCohortPreference(String& out) { out = PreferenceString(kPrefCustomerCohort); }

void NetworkAPI::ClearRequestHeaders() {
    os::ScopedLock lock(gApiLock);
    HeaderTable().clear();
}

Map<String, String> NetworkAPI::GetRequestHeaderTable() {
    os::ScopedLock lock(gApiLock);
    return HeaderTable();
}

void NetworkAPI::UpdateCohortPreference() {
    bool changed;
    String cohort;
    {
        os::ScopedLock lock(gApiLock);
        changed = gCohortChanged;
        // The flag is read and lowered in one locked step. A cohort set after this raises it again
        // and is handled by the next call instead of being lost.
        gCohortChanged = false;
        auto it = HeaderTable().find(String(kHeaderCohort));
        if (changed && it != HeaderTable().end()) cohort = it->second;
    }
    if (!changed) return;
    PropertySet* prefs = GameEngine::GetPreferencesObject();
    if (!prefs) return;
    const String* stored = prefs->GetKeyValue<String>(Symbol(kPrefCustomerCohort));
    // The preference must already exist: a missing key is not created here. An equal value returns
    // early to spare a save. A cohort that was removed from the table arrives as empty text and is
    // stored as such.
    if (!stored || *stored == cohort) return;
    prefs->SetKeyValue(Symbol(kPrefCustomerCohort), cohort);
    GameEngine::SavePreferences();
}

bool NetworkAPI::PerformServicesGetRequest(const String& path, const String& callbackName) {
    const String base = GetServicesBaseURL();
    const String url = base + path;
    const String origin = GetURLOrigin(base);
    // The path is appended as it comes, so it can change the host. With a base that ends in its
    // host name, the path "@other/x" turns that name into user information and makes "other" the
    // host; the origins then differ.
    if (origin.empty() || GetURLOrigin(url) != origin) {
        // The path moved the request elsewhere: the headers carry the token.
        EngineLog("Network", "services request refused: the path leaves the services host");
        // The script callback still gets its call, with an empty text, so a script waiting for the
        // answer goes on. The answer is true here too, so the return value does not tell a refused
        // request from a queued one.
        if (!callbackName.empty()) {
            auto* call = new LuaCallback(callbackName);
            const String empty;
            call->AddArgument(&empty, GetMetaClassDescription<String>());
            ScriptManager::QueueCall(call);
        }
        return true;
    }
    Map<String, String> headers;
    AddRequestHeaders(headers);
    HttpRequest* request = HttpRequest::Setup(url, callbackName, nullptr, nullptr, eHttpMethod_Get, String(),
                                              kServicesGetTimeoutSeconds, &headers);
    HttpRequest::Queue(request);
    return true;
}

// Brings a URL to scheme, host and port in one spelling, so that two origins can be compared as
// text. Scheme "HTTPS" with authority "u@Host" gives scheme "https", host "host" and port 443. A
// text without a scheme or a host gives an empty origin, which callers must not take for a match.
String NetworkAPI::GetURLOrigin(const String& url) {
    const size_t colon = url.find("://");
    if (colon == String::npos || colon == 0) return String();
    String scheme(url, 0, colon);
    for (char& c : scheme)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const size_t hostStart = colon + 3;
    // A backslash ends the authority as well, since some URL readers treat it like a slash. Text
    // behind it therefore cannot be counted as part of the host.
    size_t end = url.find_first_of("/?#\\", hostStart);
    if (end == String::npos) end = url.size();
    String authority(url, hostStart, end - hostStart);
    // The last at sign is the one that counts: everything before it is user information, even if
    // that holds another one.
    const size_t at = authority.view().rfind('@');
    if (at != std::string_view::npos) authority = String(authority, at + 1);
    for (char& c : authority)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    String host = authority;
    String port;
    const size_t bracket = authority.view().rfind(']');
    const size_t portColon = authority.view().rfind(':');
    // An IPv6 host has colons of its own inside brackets, so a colon marks a port only when it
    // stands behind the closing bracket. "[::1]" has no port; "[::1]:80" has port 80.
    if (portColon != std::string_view::npos && (bracket == std::string_view::npos || portColon > bracket)) {
        host = String(authority, 0, portColon);
        port = String(authority, portColon + 1);
    }
    if (host.empty()) return String();
    // The usual port is written out, so an address with ":443" and the same one without it compare
    // equal for https. Other schemes without a port keep an empty one.
    if (port.empty()) port = scheme == "https" ? "443" : scheme == "http" ? "80" : "";
    return scheme + "://" + host + ":" + port;
}

bool NetworkAPI::IsServicesURL(const String& url) {
    const String origin = GetURLOrigin(url);
    // The https test also turns away an empty origin, so two URLs that both fail to parse do not
    // count as equal.
    return origin.view().starts_with("https://") && origin == GetURLOrigin(GetServicesBaseURL());
}

// ---- the credential cache ------------------------------------------------------

bool NetworkAPI::LoadCacheFile(PropertySet& out, bool& unreadable) {
    unreadable = false;
    Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::Find(Symbol(kCacheLocation));
    if (!user) return false;
    Ptr<DataStream> stream = user->OpenStream(Symbol(kCacheFile), kResourceStreamRead, 0);
    std::string sealed;
    if (stream && ReadStreamBytes(stream, sealed, kMaxCacheBytes) && ReadCacheBytes(sealed.data(), sealed.size(), out))
        return true;
    // Reached when the file does not open, is over the limit or does not unseal. A missing
    // location returns earlier with the flag still false, as nothing can be said about the file
    // then.
    unreadable = true;
    return false;
}

bool NetworkAPI::ReadCacheBytes(const void* data, size_t size, PropertySet& out) {
    std::string plain;
    const bool ok = os::UnprotectData(data, size, &plain) && DeserializeSetBytes(plain, out);
    // The opened bytes hold credentials, so they are overwritten before the buffer is released,
    // whether or not the set could be read.
    std::fill(plain.begin(), plain.end(), '\0');
    return ok;
}

// The sealed bytes are kept as hexadecimal text under one key, because the stored set is an
// ordinary property set. A missing key, bad digits and a failed unsealing all give false.
bool NetworkAPI::OpenStoredCache(PropertySet& stored, PropertySet& out) {
    const String* text = stored.GetKeyValue<String>(kSealedKey, false);
    std::string sealed;
    if (!text || !HexToBytes(*text, sealed)) return false;
    return ReadCacheBytes(sealed.data(), sealed.size(), out);
}

// Gives the opened working set, built on the first successful call and kept from then on. Only the
// main thread can build it; other threads get null until that has happened, so each caller tests
// for null. Changes made to the set reach the file only through WriteCredentials.
PropertySet* NetworkAPI::GetCredentialCache() {
    if (mpCacheSet) return mpCacheSet.get();
    if (!Thread::IsMainThread()) return nullptr;
    Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::Find(Symbol(kCacheLocation));
    if (!user) return nullptr;
    const Symbol name(kCacheFile);
    // The file's record in the handle table, found or made, locked from now on.
    mhCache = Handle<PropertySet>(user->GetAddress().MakeChild(name), GetMetaClassDescription<PropertySet>());
    HandleObjectInfo* info = mhCache.GetObjectInfo();
    if (!info || mhCache.IsEmpty()) {
        mhCache.Clear();
        return nullptr;
    }
    auto* set = new PropertySet();
    // Stays true for a new file, an old form and an unreadable file, all of which need a fresh
    // write. It drops to false only when the stored set opened as it is.
    bool write = true;
    if (user->HasResource(name)) {
        // Null here means the file did not load as a property set, which is what leads to the
        // attempt at the older, wholly sealed form.
        PropertySet* stored = mhCache.GetObject();
        bool unreadable = false;
        if (stored && OpenStoredCache(*stored, *set)) {
            write = false;
        } else if (!stored && LoadCacheFile(*set, unreadable)) {
            // Sealed whole, as earlier builds kept it: stored anew below.
            EngineLog("Network", "the credential cache is stored anew in its property-set form");
        } else {
            // Kept aside rather than lost: a later build, or the user, may
            // still read it.
            set->ClearKeys(false);
            // The copy kept from an earlier failure is removed first, so that its name is free for
            // the rename. Only the latest unreadable file is kept.
            user->DeleteResource(Symbol(kUnreadableCacheFile));
            if (!user->RenameResource(name, String(kUnreadableCacheFile)))
                EngineLog("Network", "the unreadable credential cache could not be kept aside");
            else
                EngineLog("Network", "the credential cache did not open; kept as %s", kUnreadableCacheFile);
        }
    }
    // True for a new file and after a successful rename. If the rename failed, the name is still
    // taken and the existing file is used for the save.
    if (write && !user->HasResource(name)) {
        // The file made first, so that its location knows the name the
        // save writes to.
        Ptr<DataStream> created = ResourceConcreteLocation::OpenResource(user.get(), String(kCacheFile),
                                                                         kResourceStreamWrite);
        const bool made = created && created->Commit();
        created = nullptr;
        if (!made || !user->HasResource(name)) {
            // Not created: the next call on the main thread tries again.
            EngineLog("Network", "the credential cache could not be created");
            delete set;
            mhCache.Clear();
            return nullptr;
        }
    }
    // An unreadable or new file gets an empty stored set, the record's loaded
    // object from here on.
    if (write && !info->GetLoadedObject()) info->SetObject(new PropertySet());
    // Must be set before WriteCredentials, which seals mpCacheSet and returns at once while it is
    // null. If that write fails, the set still serves this run from memory.
    mpCacheSet = set;
    if (write) WriteCredentials();
    return mpCacheSet.get();
}

bool NetworkAPI::WriteCredentials() {
    if (!mpCacheSet) return false;
    HandleObjectInfo* info = mhCache.GetObjectInfo();
    auto* stored = info ? static_cast<PropertySet*>(info->GetLoadedObject()) : nullptr;
    if (!stored) return false;
    std::string plain;
    std::string sealed;
    // Sealing is finished before the stored set is touched, so a failure here leaves the earlier
    // sealed text both in memory and in the file.
    const bool ok = SerializeSetBytes(*mpCacheSet, plain) && os::ProtectData(plain.data(), plain.size(), &sealed);
    std::fill(plain.begin(), plain.end(), '\0');
    if (!ok) {
        EngineLog("Network", "the credential cache could not be sealed; it is not written");
        return false;
    }
    // Everything else in the stored set is removed, so the file holds the sealed text and nothing
    // beside it.
    stored->ClearKeys(false);
    stored->SetKeyValue(kSealedKey, BytesToHexString(sealed.data(), sealed.size()));
    if (!info->Save()) {
        EngineLog("Network", "the credential cache could not be written");
        return false;
    }
    return true;
}

// Returns a copy, so edits have no effect until StoreCredentials puts the whole map back;
// WriteCredentials then saves it. The methods that change credentials follow this order. The cache
// must not be null.
Map<String, PropertySet> NetworkAPI::CopyCredentials(PropertySet* cache) {
    Map<String, PropertySet> credentials;
    if (const auto* stored = cache->GetKeyValue<Map<String, PropertySet>>(kCredentialsKey)) credentials = *stored;
    return credentials;
}

void NetworkAPI::StoreCredentials(PropertySet* cache, const Map<String, PropertySet>& credentials) {
    cache->SetKeyValue(kCredentialsKey, credentials);
}

// ---- machine identifiers ---------------------------------------------------------

void NetworkAPI::LoadCredentials() {
    PropertySet* cache = GetCredentialCache();
    if (!cache) return;
    Map<String, String> ids;
    // Starts from the stored identifiers, so entries that are not set below survive, such as a
    // notification id the platform does not report this time.
    if (const auto* stored = cache->GetKeyValue<Map<String, String>>(kMachineIdentifiersKey)) ids = *stored;
    QVPlatform* platform = QVPlatform::Get();
    PlatformInfoRecord info;
    if (platform) platform->GetSystemInfo(info);
    auto set = [&ids](const char* key, const String& value) { ids[String(key)] = value; };
    set("machine_user", platform ? platform->GetUserID() : String());
    set("machine_id", platform ? platform->GetMachineID() : String());
    set("app_version", platform ? platform->GetBuildVersion() : String());
    set("platform", String(GetPlatformNameByIndex(QVPlatform::GetPlatformType())));
    set("age_restricted", String(platform && platform->IsAgeRestricted() ? "true" : "false"));
    set("cpu_info", platform ? platform->GetCpuString() : String());
    set("gpu_info", platform ? platform->GetGpuString() : String());
    set("os_info", platform ? platform->GetOsString() : String());
    set("region", platform ? platform->GetRegion() : String());
    set("locale", platform ? platform->GetLocale() : String());
    set("timezone", platform ? platform->GetTimeZone() : String());
    const String notification = platform ? platform->GetNotificationID() : String();
    // Written only when there is one: an empty answer from the platform must not wipe out an id
    // stored through SetNotificationId.
    if (!notification.empty()) set("notification_id", notification);
    set("system_language", platform ? platform->GetUserSystemLanguage() : String());
    set("system_model", info.deviceModel);
    set("system_name", info.deviceName);
    set("system_type", info.deviceType);
    set("build_branch", GameEngine::GetProductProjectName());
    set("build_number", String(BuildInfo::GetBuildId()));
    set("non_shipping", String("false"));
    cache->SetKeyValue(kMachineIdentifiersKey, ids);

    Map<String, PropertySet> credentials = CopyCredentials(cache);
    auto account = credentials.find(String(kAccountCredential));
    if (account != credentials.end()) {
        Map<String, String> data;
        account->second.GetKeyValue(kDataKey, data, PropertySet::eSearch_Parents);
        auto field = [&data](const char* name) {
            auto it = data.find(String(name));
            return it == data.end() ? String() : it->second;
        };
        // An account left as "new" or in error is dropped as a whole, and the block below can then
        // make it again from the launcher's login. The iterator is dead after the erase and is not
        // used again.
        if (field("type").IsEqualNoCase("new") || field("status").IsEqualNoCase("error")) {
            credentials.erase(account);
        } else if (field("type").IsEqualNoCase("unlink")) {
            // The account itself stays; only the mark goes, so the unlink is not sent again with
            // the next account request.
            data.erase(String("type"));
            account->second.SetKeyValue(kDataKey, data);
        }
    }
    // The launcher's login is a fallback, used only when no account credential is left at this
    // point. Both login and password must be present; half a login makes no credential.
    if (platform && credentials.find(String(kAccountCredential)) == credentials.end()) {
        String login;
        String password;
        platform->RegistryGetString(String(kLauncherKey), String("login"), login);
        platform->RegistryGetString(String(kLauncherKey), String("pwd"), password);
        if (!login.empty() && !password.empty()) {
            Map<String, String> data;
            data[String("username")] = login;
            data[String("password")] = password;
            data[String("encrypted")] = String("true");
            PropertySet& created = credentials[String(kAccountCredential)];
            created.SetKeyValue(kDataKey, data);
        }
        // Clears the local copy of the password; the one put into the credential lives on in the
        // cache.
        std::fill(password.begin(), password.end(), '\0');
    }
    StoreCredentials(cache, credentials);
    // One write covers both the identifiers and the credentials, as it seals the whole set.
    WriteCredentials();
}

void NetworkAPI::AppendEscaped(String& out, const String& text) {
    // A backslash before each backslash and double quote; every control
    // character as \u and four hexadecimal digits; all other bytes as they are.
    out.reserve(out.size() + text.size());
    for (const char c : text) {
        // Without the unsigned cast, bytes from 0x80 up could be negative, pass the test below
        // 0x20 and be escaped; UTF-8 text would come out broken.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += String::Format("\\u%04x", unsigned(u));
        } else {
            out += c;
        }
    }
}

// Keys are lowered here, while FieldsJson keeps them as they are; values are unchanged in both. A
// null cache or an absent map gives "{}", which is still a valid document.
String NetworkAPI::MachineIdentifiersJson(PropertySet* cache) {
    Map<String, String> ids;
    if (cache) cache->GetKeyValue(kMachineIdentifiersKey, ids, PropertySet::eSearch_Parents);
    String json("{");
    bool first = true;
    for (const auto& [key, value] : ids) {
        if (!first) json += ",";
        first = false;
        json += "\"";
        AppendEscaped(json, Lowered(key));
        json += "\":\"";
        AppendEscaped(json, value);
        json += "\"";
    }
    json += "}";
    return json;
}

void NetworkAPI::AddMachineIdentifiersDocument(NetworkDocumentList& batch, PropertySet* cache) {
    // OnAccountResponse skips a received document by this same name, so that the answer to it is
    // not filed as a credential. The two texts must change together.
    batch.AddTextDocument(String("machineidentifiers"), MachineIdentifiersJson(cache));
}

void NetworkAPI::SetNotificationId(const String& id) {
    PropertySet* cache = GetCredentialCache();
    if (!cache) return;
    Map<String, String> ids;
    cache->GetKeyValue(kMachineIdentifiersKey, ids, PropertySet::eSearch_Parents);
    ids[String("notification_id")] = id;
    cache->SetKeyValue(kMachineIdentifiersKey, ids);
    // The id is stored before the request, because the request builds its document from the cache
    // and not from the argument.
    WriteCredentials();
    PerformAccountRequest(eRequest_MachineIdentifiers, nullptr, nullptr);
}

void NetworkAPI::SendMachineIdentifiers() { PerformAccountRequest(eRequest_MachineIdentifiers, nullptr, nullptr); }

// ---- credentials ------------------------------------------------------------------

void NetworkAPI::AddCredential(const String& name, const Map<String, String>& fields, bool report,
                               CredentialsCallback callback, void* user) {
    PropertySet* cache = GetCredentialCache();
    if (!cache) return;
    Map<String, PropertySet> credentials = CopyCredentials(cache);
    // Made when missing, so even a call without fields leaves an empty credential by this name,
    // which GetCredentialList will show.
    PropertySet& credential = credentials[name];
    auto status = fields.find(String("status"));
    if (status != fields.end() && status->second == "error") {
        // An error is stored beside the data, not in its place, so the last good fields remain.
        // Good fields replace the whole data map and remove the old error.
        credential.SetKeyValue(kErrorKey, fields);
    } else if (!fields.empty()) {
        credential.SetKeyValue(kDataKey, fields);
        credential.RemoveKey(kErrorKey);
    }
    StoreCredentials(cache, credentials);
    WriteCredentials();
    if (report) ReportNoNetwork(callback, user);
}

void NetworkAPI::AddCredentials(const DCArray<String>& names, const DCArray<Map<String, String>>& fields) {
    // The lists belong together by position, and the shorter one sets the count, so a name without
    // fields is ignored. Each entry seals and saves the cache on its own.
    const int32_t count = std::min(names.GetSize(), fields.GetSize());
    for (int32_t i = 0; i < count; ++i)
        AddCredential(names[i], fields[i], false, nullptr, nullptr);
}

void NetworkAPI::UpdateCredential(const String& name, const Map<String, String>& fields) {
    PropertySet* cache = GetCredentialCache();
    if (!cache) return;
    Map<String, PropertySet> credentials = CopyCredentials(cache);
    PropertySet& credential = credentials[name];
    Map<String, String> data;
    credential.GetKeyValue(kDataKey, data, PropertySet::eSearch_Parents);
    // Merges where AddCredential replaces: data {a:1, b:2} with fields {b:3} becomes {a:1, b:3}. A
    // stored error is left in place.
    for (const auto& [key, value] : fields)
        data[key] = value;
    credential.SetKeyValue(kDataKey, data);
    StoreCredentials(cache, credentials);
    WriteCredentials();
}

// The data is merged into the caller's map, while the error map is replaced. "Missing" is set only
// when the cache is there and lacks the name; without a cache, all three outputs stay as they
// were.
void NetworkAPI::GetCredential(const String& name, Map<String, String>& data, Map<String, String>& error,
                               String& missing) {
    PropertySet* cache = GetCredentialCache();
    if (!cache) return;
    Map<String, PropertySet> credentials = CopyCredentials(cache);
    auto it = credentials.find(name);
    if (it == credentials.end()) {
        missing = "Missing";
        return;
    }
    Map<String, String> stored;
    if (it->second.GetKeyValue(kDataKey, stored, PropertySet::eSearch_Parents))
        for (const auto& [key, value] : stored)
            data[key] = value;
    Map<String, String> storedError;
    if (it->second.GetKeyValue(kErrorKey, storedError, PropertySet::eSearch_Parents)) error = storedError;
}

void NetworkAPI::GetCredentialList(Set<String>& names) {
    PropertySet* cache = GetCredentialCache();
    if (!cache) return;
    if (const auto* stored = cache->GetKeyValue<Map<String, PropertySet>>(kCredentialsKey))
        for (const auto& [name, credential] : *stored)
            names.insert(name);
}

void NetworkAPI::ClearCredential(const String& name) {
    PropertySet* cache = GetCredentialCache();
    if (!cache) return;
    Map<String, PropertySet> credentials = CopyCredentials(cache);
    // An unknown name changes nothing, so the sealing and the save are spared.
    if (credentials.erase(name) == 0) return;
    StoreCredentials(cache, credentials);
    WriteCredentials();
}

void NetworkAPI::SetAccountURLToken(const String& token) {
    PropertySet* cache = GetCredentialCache();
    if (!cache) return;
    Map<String, PropertySet> credentials = CopyCredentials(cache);
    // Makes the account credential if there is none, so the token can be stored before any account
    // data. An empty token is stored as well and reads back like none.
    credentials[String(kAccountCredential)].SetKeyValue(kUrlTokenKey, token);
    StoreCredentials(cache, credentials);
    WriteCredentials();
}

String NetworkAPI::GetAccountURLToken() {
    PropertySet* cache = GetCredentialCache();
    if (!cache) return String();
    Map<String, PropertySet> credentials = CopyCredentials(cache);
    auto it = credentials.find(String(kAccountCredential));
    String token;
    if (it != credentials.end()) it->second.GetKeyValue(kUrlTokenKey, token, PropertySet::eSearch_Parents);
    return token;
}

// Calls back at once on the calling thread, before the caller's own call returns, unlike an
// account response, which comes through the main queue.
void NetworkAPI::ReportNoNetwork(CredentialsCallback callback, void* user) {
    if (callback) callback(Set<String>(), String("No Network"), user);
}

String NetworkAPI::FieldsJson(const Map<String, String>& fields) {
    String json("{");
    bool first = true;
    for (const auto& [key, value] : fields) {
        if (!first) json += ",";
        first = false;
        json += "\"";
        AppendEscaped(json, key);
        json += "\":\"";
        AppendEscaped(json, value);
        json += "\"";
    }
    json += "}";
    return json;
}

// Sends the chosen documents in one batch. Without a cache, which includes any other thread before
// the main thread has built it, the callback is told so at once and nothing is sent. The flags can
// be combined to send both kinds of document together.
void NetworkAPI::PerformAccountRequest(int32_t flags, CredentialsCallback callback, void* user) {
    PropertySet* cache = GetCredentialCache();
    if (!cache) {
        if (callback) callback(Set<String>(), String("No Credentials"), user);
        return;
    }
    // Holds the batch until the answer comes, since the response is read against the documents
    // that were sent. OnAccountResponse deletes it; when the request is not queued, this method
    // does.
    auto* record = new AccountRequest();
    record->mpCallback = callback;
    record->mpUserData = user;
    if (flags & eRequest_MachineIdentifiers) AddMachineIdentifiersDocument(record->mBatch, cache);
    if (flags & eRequest_Credentials) {
        const Map<String, PropertySet> credentials = CopyCredentials(cache);
        for (const auto& [name, credential] : credentials) {
            Map<String, String> data;
            const_cast<PropertySet&>(credential).GetKeyValue(kDataKey, data, PropertySet::eSearch_Parents);
            // A credential that has only an error or a URL token has no data and is left out of
            // the batch.
            if (!data.empty()) record->mBatch.AddTextDocument(name, FieldsJson(data));
        }
        // The documents were built from a copy above, so they still carry the fields removed from
        // the cache here. Called any earlier, this would strip them from the request itself.
        ClearSentAccountFields();
    }
    const String url = GetServiceURL(eNetworkService_Auth);
    Map<String, String> headers;
    AddRequestHeaders(headers);
    // The batch is closed before its body is taken for the request, so documents must be added
    // above this line.
    record->mBatch.Close();
    HttpRequest* request = HttpRequest::Setup(url, String(), &NetworkAPI::OnAccountResponse, record,
                                              eHttpMethod_Post, record->mBatch.GetBody(), kRequestTimeoutSeconds,
                                              &headers);
    if (!HttpRequest::Queue(request)) {
        // Never run: the record would otherwise be lost.
        if (callback) callback(Set<String>(), String("No Network"), user);
        delete record;
    }
}

void NetworkAPI::ClearSentAccountFields() {
    PropertySet* cache = GetCredentialCache();
    if (!cache) return;
    Map<String, PropertySet> credentials = CopyCredentials(cache);
    auto it = credentials.find(String(kAccountCredential));
    if (it == credentials.end()) return;
    PropertySet& account = it->second;
    Map<String, String> data;
    if (account.GetKeyValue(kDataKey, data, PropertySet::eSearch_Parents)) {
        auto encrypted = data.find(String("encrypted"));
        // A password marked "false" is not kept after sending, and its mark goes with it. One
        // marked "true", as LoadCredentials stores it, stays for later requests.
        if (encrypted != data.end() && encrypted->second == "false") {
            data.erase(String("encrypted"));
            data.erase(String("password"));
        }
        // These belong to one request and would repeat their effect if they stayed in the cache.
        // The error is removed below because the answer to this request decides it anew.
        data.erase(String("type"));
        data.erase(String("optin"));
        data.erase(String("code"));
        account.SetKeyValue(kDataKey, data);
    }
    account.RemoveKey(kErrorKey);
    StoreCredentials(cache, credentials);
    WriteCredentials();
}

bool NetworkAPI::ParseTokenDocument(const String& text, String& token, String& urlToken, bool& hasCohort,
                                    String& cohort) {
    token.clear();
    urlToken.clear();
    hasCohort = false;
    cohort.clear();
    rapidjson::Document doc;
    if (!ParseObject(text, doc)) return false;
    token = StringMember(doc, "account", nullptr);
    urlToken = StringMember(doc, "urltoken", nullptr);
    // The flag tells an absent cohort from an empty one: absent leaves the current cohort alone,
    // while empty removes it in OnAccountResponse.
    cohort = StringMember(doc, "customercohort", &hasCohort);
    return true;
}

bool NetworkAPI::ParseCredentialResult(const String& text, Map<String, String>& fields) {
    fields.clear();
    rapidjson::Document doc;
    if (!ParseObject(text, doc)) return false;
    const rapidjson::SizeType count = doc.MemberCount();
    // Fields are kept as text, so integers are written out: 3000000000 does not fit a signed
    // 32-bit number and takes the unsigned branch. Booleans, nulls, fractions, larger integers and
    // nested values are passed over without failing the document.
    for (rapidjson::SizeType i = 0; i < count; ++i) {
        const auto& member = *(doc.MemberBegin() + i);
        const String key(member.name.GetString(), member.name.GetStringLength());
        const rapidjson::Value& value = member.value;
        if (value.IsString())
            fields[key] = String(value.GetString(), value.GetStringLength());
        else if (value.IsInt())
            fields[key] = String::Format("%d", value.GetInt());
        else if (value.IsUint())
            fields[key] = String::Format("%u", value.GetUint());
    }
    return true;
}

// Reads the answer and splits the work: the headers are changed right here under gApiLock, while
// the cache, which has no lock, is left to an AccountResultAction on the main thread. The action
// gets its own copies, as the record is gone by the time it runs.
void NetworkAPI::OnAccountResponse(HttpRequest* request, void* user) {
    auto* record = static_cast<AccountRequest*>(user);
    Ptr<AccountResultAction> action(new AccountResultAction());
    action->mpCallback = record->mpCallback;
    action->mpUserData = record->mpUserData;
    if (!request->mResponse.mError.empty()) {
        action->mbFailed = true;
        action->mError = request->mResponse.mError;
    } else {
        const String error =
            record->mBatch.ParseResponse(request->mResponse.mBody, GetItemKey(request->mResponse.mHeaders));
        action->mError = error;
        if (error.empty()) {
            for (const auto& [name, document] : record->mBatch.GetDocuments()) {
                // The batch also lists documents that were sent but not answered; only those the
                // server returned are looked at.
                if (!(document->mFlags & NetworkDocument::kReceived)) continue;
                if (name == "machineidentifiers") continue;
                String text;
                record->mBatch.ReadDocumentText(name, text);
                if (name == "token") {
                    String token, urlToken, cohort;
                    bool hasCohort = false;
                    // The result is not tested: a document that does not parse leaves the token
                    // empty, and the locked block below then removes the token header. The cohort
                    // stays, as its flag is false.
                    ParseTokenDocument(text, token, urlToken, hasCohort, cohort);
                    {
                        os::ScopedLock lock(gApiLock);
                        SetHeaderLocked(kHeaderToken, token);
                        if (hasCohort) {
                            SetHeaderLocked(kHeaderCohort, cohort);
                            gCohortChanged = true;
                        }
                    }
                    // With a command line present, the URL token is not passed on, and the one in
                    // the cache stays as it is.
                    if (!GameEngine::HasCommandLine()) {
                        action->mbHasUrlToken = true;
                        action->mUrlToken = urlToken;
                    }
                    continue;
                }
                Map<String, String> fields;
                if (!text.empty() && ParseCredentialResult(text, fields)) {
                    // Name and fields are added together, which keeps the two arrays in step for
                    // AddCredentials. Empty or unreadable documents add to neither.
                    action->mResultNames.PushBack(name);
                    action->mResults.PushBack(std::move(fields));
                }
            }
        }
    }
    // Documents the answer wrote into "<Temp>/" (the token among them) go
    // with the batch.
    if (Ptr<ResourceConcreteLocation> temp = ResourceConcreteLocation::Find(Symbol("<Temp>/"))) {
        for (const auto& [name, document] : record->mBatch.GetDocuments())
            if ((document->mFlags & NetworkDocument::kReceived) && !document->mAddress.IsEmpty())
                temp->DeleteResource(document->mAddress.GetNameSymbol());
    }
    // Comes after the clean-up, which still walks the record's documents. This is the one release
    // of a record whose request was queued.
    delete record;
    // Queued on success and on failure alike, so the callback runs once for each response.
    MTQueuedActionQueue::GetMainQueue().Enqueue(Ptr<MTQueuedAction>(action.get()));
}
