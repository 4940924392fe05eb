// NetworkAPI: the engine's one front to the maker's online services. It keeps
// the process-wide table of "X-QVG-" request headers every online request
// carries, builds the service URLs (origin + "/" + version + "/" + service +
// "/"), and owns the credential cache "qvcd.prop" in "<User>/": the machine
// identifiers and the account credentials. The cache file is a property-set
// resource held locked through a handle; the set stored there carries the
// cache only sealed with the per-user data protection of platform/os (one
// key, "sealed"), so nothing is ever on disk in the clear. The account
// request sends them to the "auth" service and installs the token, URL token
// and cohort of its answer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/meta/base/metainstance.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/online/http/httpclient.h"
#include "gameengine/online/http/networkdocumentlist.h"

class HttpRequest;

enum NetworkService : int32_t {
    eNetworkService_Auth = 0,
    eNetworkService_BulkResource = 1,
    eNetworkService_Tool = 2,
    eNetworkService_CloudSync = 3,
    eNetworkService_SynchFs = 4,
    eNetworkService_EventLog = 5,
    eNetworkService_EventPriority = 6,
};

// The origin of the services when no preference names one: a build setting
// (scheme and host, no trailing slash).
#ifndef QV_NETWORK_SERVICES_ORIGIN
#define QV_NETWORK_SERVICES_ORIGIN "https://services.invalid"
#endif

class NetworkAPI {
public:
    static constexpr uint32_t kLockSpinCount = 4000;
    static constexpr const char* kDefaultServicesOrigin = QV_NETWORK_SERVICES_ORIGIN;
    static constexpr const char* kApplicationVersion = "2.0.0.1";
    // Preference keys: the origin (String), the service versions
    // (Map<String,int32>), the customer cohort (String).
    static constexpr const char* kPrefServicesURL = "Network Services URL";
    static constexpr const char* kPrefServiceVersions = "Network Service Versions";
    static constexpr const char* kPrefCustomerCohort = "Network Customer Cohort";
    // The cache file, its folder, and where an unreadable one is kept.
    static constexpr const char* kCacheLocation = "<User>/";
    static constexpr const char* kCacheFile = "qvcd.prop";
    static constexpr const char* kUnreadableCacheFile = "qvcd.prop.unreadable";
    // The one key of the stored set: the sealed cache, as hexadecimal text.
    static constexpr const char* kSealedCacheKey = "sealed";
    static constexpr const char* kAccountCredential = "qvgaccount";
    // The launcher's login: registry values "login" and "pwd" of "Launcher".
    static constexpr const char* kLauncherKey = "Launcher";
    // Account request flags.
    enum : int32_t { eRequest_Credentials = 1, eRequest_MachineIdentifiers = 2 };
    static constexpr int32_t kRequestTimeoutSeconds = 5;
    static constexpr int32_t kServicesGetTimeoutSeconds = 30;

    // (names, error text: empty on success, user data).
    using CredentialsCallback = void (*)(const Set<String>& names, const String& error, void* user);

    // One account request in flight: owned by the HTTP request's completion.
    struct AccountRequest {
        CredentialsCallback mpCallback = nullptr;
        void* mpUserData = nullptr;
        NetworkDocumentList mBatch;
    };

    // ---- life (engine start-up and shutdown) ----------------------------
    static void Create();
    // Empties the header table, drops the cache set.
    static void Destroy();
    static NetworkAPI* Get();

    // ---- headers and URLs (any thread) ---------------------------------
    static void AddRequestHeaders(Map<String, String>& headers);
    static void GetServiceURL(int32_t kind, String& url);
    static String GetServiceURL(int32_t kind);
    // The origin alone: the preference, else the default origin.
    static String GetServicesBaseURL();
    // The default origin (a setting; empty restores the build's).
    // Test double's entry: tests point it at their fake server.
    static void SetDefaultServicesBaseURL(const String& origin);
    static String GetServiceName(int32_t kind);
    // The value of "X-QVG-itemKey" (the exact name first, then the name in
    // any case); empty when absent.
    static String GetItemKey(const Map<String, String>& headers);
    static bool HasToken();
    // Specified with no engine user named.
    static void SetToken(const String& token);
    static void SetCustomerCohort(const String& cohort);
    // Specified with no engine user named.
    static void GetCohortPreference(String& out);
    // Specified with no engine user named.
    static String GetApplicationVersion() { return String(kApplicationVersion); }
    static void ClearRequestHeaders();
    // A copy of the table (tests, diagnostics: the token is in it).
    // Test double's entry: the engine never calls this; tests read the table through it.
    static Map<String, String> GetRequestHeaderTable();
    // Frame step: mirrors a changed cohort into the preferences.
    static void UpdateCohortPreference();
    // A GET of origin + path with the service headers; the body goes to the
    // named script function. Always true: a URL that leaves the origin's
    // scheme, host and port (a path such as "@other.host/x") is not sent, and
    // the function gets the empty string as for a failed request.
    static bool PerformServicesGetRequest(const String& path, const String& callbackName);
    // "scheme://host:port" of a URL (lower case, the default port filled
    // in, user information dropped); empty when it names no host.
    static String GetURLOrigin(const String& url);
    // True for an https URL on the services origin's host and port: the only
    // URLs the service headers (the token among them) may go to.
    static bool IsServicesURL(const String& url);

    // ---- the credential cache (main thread) -----------------------------
    // Loads or creates the cache on first use; null off the main thread
    // before that, or without "<User>/". The cache file's record is locked
    // in the handle table from then on, until the object goes.
    PropertySet* GetCredentialCache();
    // Seals the cache into the stored set and saves it through the cache
    // handle (a temporary renamed over the file); false when there is none
    // or it could not be sealed or saved.
    bool WriteCredentials();
    // The cache handle (empty until the first load on the main thread).
    // Test double's entry: the engine never calls this; tests read the cache through it.
    const HandleLock<PropertySet>& GetCacheHandle() const { return mhCache; }
    // Sealed bytes opened and read as a property set; false for bytes that
    // do not open or do not read whole. (Earlier builds kept the whole file
    // in this form; such a file is taken over on load.)
    static bool ReadCacheBytes(const void* data, size_t size, PropertySet& out);
    // The cache out of a stored set: its sealed value opened and read; false
    // when the set holds none or it does not open.
    static bool OpenStoredCache(PropertySet& stored, PropertySet& out);

    // ---- machine identifiers ---------------------------------------------
    void LoadCredentials();
    // The JSON object of the stored identifiers, as "machineidentifiers".
    // Specified with no engine user named. A step of the account request, which nothing in the engine starts.
    static String MachineIdentifiersJson(PropertySet* cache);
    // Specified with no engine user named.
    static void AddMachineIdentifiersDocument(NetworkDocumentList& batch, PropertySet* cache);
    // Specified with no engine user named.
    void SetNotificationId(const String& id);
    // Specified with no engine user named.
    void SendMachineIdentifiers();

    // ---- credentials -------------------------------------------------------
    void AddCredential(const String& name, const Map<String, String>& fields, bool report,
                       CredentialsCallback callback, void* user);
    void UpdateCredential(const String& name, const Map<String, String>& fields);
    void GetCredential(const String& name, Map<String, String>& data, Map<String, String>& error,
                       String& missing);
    void GetCredentialList(Set<String>& names);
    // The credentials an account answer gave, in its order: each name with
    // the fields at the same place (as AddCredential, nothing uploaded).
    void AddCredentials(const DCArray<String>& names, const DCArray<Map<String, String>>& fields);
    void ClearCredential(const String& name);
    void SetAccountURLToken(const String& token);
    String GetAccountURLToken();
    static void ReportNoNetwork(CredentialsCallback callback, void* user);
    // Specified with no engine user named.
    void PerformAccountRequest(int32_t flags, CredentialsCallback callback, void* user);
    // Specified with no engine user named.
    void ClearSentAccountFields();
    // The completion (pool thread): header changes at once under the lock;
    // the cache writes and then the callback are queued to the main thread,
    // in that order.
    // Specified with no engine user named.
    static void OnAccountResponse(HttpRequest* request, void* accountRequest);

    // The text as a JSON string's contents, appended: a backslash before
    // each backslash and double quote, each control character as \u and four
    // hexadecimal digits, every other byte (128 and above too) unchanged.
    static void AppendEscaped(String& out, const String& text);
    // A credential's data map as a JSON object.
    // Specified with no engine user named. A step of the account request, which nothing in the engine starts.
    static String FieldsJson(const Map<String, String>& fields);
    // The "token" document: the token, the URL token, and the cohort when the
    // document names one. False when the text is not a JSON object.
    // Specified with no engine user named. A step of the account request, which nothing in the engine starts.
    static bool ParseTokenDocument(const String& text, String& token, String& urlToken, bool& hasCohort,
                                   String& cohort);
    // A credential result: its String members and its integer members that
    // fit in 32 bits as decimal text. False when the text is not an object.
    // Specified with no engine user named. A step of the account request, which nothing in the engine starts.
    static bool ParseCredentialResult(const String& text, Map<String, String>& fields);

    ~NetworkAPI();

private:
    NetworkAPI() = default;
    NetworkAPI(const NetworkAPI&) = delete;
    NetworkAPI& operator=(const NetworkAPI&) = delete;

    // The "credentials" map of the cache (empty when absent).
    Map<String, PropertySet> CopyCredentials(PropertySet* cache);
    void StoreCredentials(PropertySet* cache, const Map<String, PropertySet>& credentials);
    bool LoadCacheFile(PropertySet& out, bool& unreadable);

    // The credential-cache file's record, locked while the object lives.
    HandleLock<PropertySet> mhCache;
    // The cache itself, open in memory; null until the first load.
    Ptr<PropertySet> mpCacheSet;
};

// The fields of the credentials an account answer gives, one map a name.
QV_DECLARE_CONTAINER(DCArray<Map<String, String>>);
