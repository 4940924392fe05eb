// CloudLocation and CloudSyncCallbacks: session requests and file lists
// written compactly with RapidJSON, the ".mft" manifest written, the local
// changes applied.
#include "gameengine/online/cloud/cloudlocation.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "gameengine/online/http/networkdocumentlist.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/stream/datastream.h"

namespace {

// Turns a location's file table into the JSON of a session request and carries the chosen actions
// out on local storage. BuildSessionRequest wraps the list from WriteFileList, ResolveConflicts
// settles entries in conflict, and ApplyLocalChanges copies or deletes files with the help of the
// transfer location. Each file holds two actions: HasError and UpdateHasChanges read mAction,
// while the list and the applying step go by mSyncAction. Code that settles a file therefore has
// to set both.
constexpr const char* kActionNames[] = {"invalid",  "noaction",         "upload",  "download", "delete",
                                        "conflict", "delete_on_server", "deleted", "error"};
// In these tables a name's position is its enum value, so a new value needs its name at the same
// index; the range checks below rely on the last enumerator.
constexpr const char* kSessionNames[] = {"none", "Sync", "Resync", "Commit"};
constexpr const char* kTypeNames[] = {"",           "userdatasync", "userdatastore",          "contentpatch",
                                      "contentdlc", "toolsync",     "fetchpreviousseasonsave"};
constexpr const char* kStateNames[] = {"???", "new", "changed", "deleted", "unchanged"};
constexpr const char* kUserLocation = "<User>/";

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

void Key(JsonWriter& w, const char* key) { w.Key(key, rapidjson::SizeType(std::strlen(key))); }
// The length is passed explicitly, so the text is written whole even if it contains a zero
// character.
void Text(JsonWriter& w, const String& text) { w.String(text.data(), rapidjson::SizeType(text.size())); }

bool WriteText(ResourceConcreteLocation* location, const String& name, const String& text) {
    Ptr<DataStream> stream = location->CreateStream(name, 2);
    return stream && NetworkStreams::WriteAllBytes(stream, text.data(), text.size());
}

}  // namespace

const char* CloudActionName(int32_t action) {
    return action >= 0 && action <= eCloudAction_Error ? kActionNames[action] : "???";
}
const char* CloudSessionKindName(int32_t kind) {
    return kind >= 0 && kind <= eCloudSession_Commit ? kSessionNames[kind] : "???";
}
const char* CloudLocationTypeName(int32_t type) {
    return type > 0 && type <= eCloudType_FetchPreviousSeasonSave ? kTypeNames[type] : "";
}
// The match is exact and case-sensitive; unknown text becomes eCloudAction_Invalid.
int32_t CloudActionFromName(const String& text) {
    for (int32_t i = 0; i <= eCloudAction_Error; ++i)
        if (text == kActionNames[i]) return i;
    return eCloudAction_Invalid;
}
int32_t CloudLocationTypeFromName(const String& text) {
    // Starts at 1 because slot 0 is the empty name; empty text falls through to eCloudType_None.
    for (int32_t i = 1; i <= eCloudType_FetchPreviousSeasonSave; ++i)
        if (text == kTypeNames[i]) return i;
    return eCloudType_None;
}
// Accepts no hash at all or exactly 32 lowercase hex digits; "AB" fails on its length, and 32
// characters with a capital among them fail too.
bool IsCloudHashText(const String& text) {
    if (text.empty()) return true;
    if (text.size() != 32) return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// ---- CloudSyncCallbacks ---------------------------------------------------------

void CloudSyncCallbackRecord::Complete(const String& location, bool tag, bool serviceCode,
                                             bool cancelled, bool changed, bool conflicts, bool error,
                                             const String& text) {
    CompletionCallback callback = mpCompletion;
    if (!callback) return;
    // Cleared before the call, so a completion is reported once and the callback may install a new
    // one without losing it.
    mpCompletion = nullptr;
    callback(location, tag, serviceCode, cancelled, changed, conflicts, error, text, mpCompletionUser);
}

bool CloudSyncCallbackRecord::Progress(const String& location, bool final, uint64_t moved, uint64_t total) {
    if (!mpStep) return false;
    const bool answer = mpStep(location, final, moved, total, mpStepUser);
    // The step is dropped after the final report, after its first call when one-shot, or once it
    // answers true; later calls then return false.
    if (final || mbOneShot || answer) mpStep = nullptr;
    return answer;
}

// ---- CloudLocation --------------------------------------------------------------

String CloudLocation::GetRequestName() const {
    // For a previous season's save the local name carries the game as a suffix: with mGame "abc",
    // "save_abc" is requested as "save". The strict size test keeps a name that is only "_abc"
    // from becoming empty.
    if (mType == eCloudType_FetchPreviousSeasonSave && !mGame.empty()) {
        const String suffix = String("_") + mGame;
        if (mName.size() > suffix.size() &&
            mName.view().substr(mName.size() - suffix.size()) == suffix.view())
            return String(mName, 0, mName.size() - suffix.size());
    }
    return mName;
}

String CloudLocation::WriteFileList() const {
    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.StartObject();
    Key(w, "type");
    w.String(CloudLocationTypeName(mType));
    if (mType == eCloudType_FetchPreviousSeasonSave) {
        Key(w, "game");
        Text(w, mGame);
    }
    Key(w, "location");
    Text(w, GetRequestName());
    Key(w, "status");
    w.String("success");
    Key(w, "conflicts");
    w.Int(0);
    Key(w, "errors");
    w.Int(0);
    Key(w, "files");
    w.StartArray();
    Ptr<ResourceConcreteLocation> resources = ResourceConcreteLocation::Find(mResourceLocation);
    int32_t written = 0;
    for (const auto& [name, file] : mFiles) {
        // An entry of size 0 is left out when the file exists locally or its state is unchanged.
        // One that is absent and, say, deleted is still listed. If the resource location is not
        // found, nothing is filtered.
        if (resources && file.mSize == 0) {
            if (resources->HasResource(Symbol(name))) continue;
            if (file.mState == NetworkCloudSyncFileManager::eState_Unchanged) continue;
        }
        w.StartObject();
        Key(w, "action");
        w.String(CloudActionName(file.mSyncAction));
        Key(w, "filename");
        Text(w, name);
        Key(w, "hash");
        Text(w, file.mHash);
        Key(w, "size");
        w.Uint64(file.mSize);
        Key(w, "filetime");
        w.Uint64(0);
        Key(w, "prevfiletime");
        w.Uint64(0);
        Key(w, "prevhash");
        Text(w, file.mPrevHash);
        Key(w, "serverhash");
        Text(w, file.mServerHash);
        Key(w, "state");
        w.String(file.mState >= 0 && file.mState <= 4 ? kStateNames[file.mState] : "???");
        w.EndObject();
        ++written;
    }
    w.EndArray();
    // Written after the array because the count is known only then: three files with one left out
    // give 2.
    Key(w, "numfiles");
    w.Int(written);
    w.EndObject();
    return String(buffer.GetString(), buffer.GetSize());
}

String CloudLocation::BuildSessionRequest(int32_t sessionKind) {
    // Raised before writing, so each built request carries a new number: after 4 comes 5.
    ++mRequestId;
    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.StartObject();
    Key(w, "action");
    w.String(CloudSessionKindName(sessionKind));
    Key(w, "start_sync_session");
    w.Bool(true);
    Key(w, "disable_sync_lock");
    w.Bool(false);
    Key(w, "disable_transactions");
    w.Bool(false);
    Key(w, "requestid");
    w.Int(mRequestId);
    Key(w, "request");
    w.StartObject();
    w.EndObject();
    w.EndObject();
    String text(buffer.GetString(), buffer.GetSize());
    // The envelope is written with an empty "request" object, which is then replaced by the
    // finished list. That object comes last, so the search from the end finds it, and `at + 2`
    // resumes at the closing brace of the envelope.
    const size_t at = text.view().rfind("{}");
    mRequestBody = String(text, 0, at) + WriteFileList() + String(text, at + 2);
    return mRequestBody;
}

bool CloudLocation::IsReservedName(const String& name) {
    return name == kSaveSlotLocation || name == kSyncTestLocation;
}

// The reserved flag is worked out here from the name; assignment copies the two together.
CloudLocation::CloudLocation(const String& name) : mName(name), mbReservedName(IsReservedName(name)) {}

CloudLocation& CloudLocation::operator=(const CloudLocation& other) {
    if (this == &other) return *this;
    mFiles.clear();
    // The fields are transferred by the move assignment below, so a field left out there is lost
    // in both kinds of assignment.
    CloudLocation copy(other);
    return *this = std::move(copy);
}

CloudLocation& CloudLocation::operator=(CloudLocation&& other) {
    if (this == &other) return *this;
    mName = other.mName;
    mbReservedName = other.mbReservedName;
    mResourceLocation = other.mResourceLocation;
    mRequestId = other.mRequestId;
    mErrors = other.mErrors;
    mConflicts = other.mConflicts;
    mCommitAttempts = other.mCommitAttempts;
    mFiles.clear();
    // Only the file table is really moved: the source ends with an empty one and keeps its other
    // fields, mpCallbacks included.
    mFiles.swap(other.mFiles);
    mFlags = other.mFlags;
    mErrorText = other.mErrorText;
    mSessionKind = other.mSessionKind;
    mType = other.mType;
    mGame = other.mGame;
    mpDirectory = other.mpDirectory;
    mbMountedNow = other.mbMountedNow;
    mbApplyDeferred = other.mbApplyDeferred;
    mbCancelled = other.mbCancelled;
    mbServiceCodeFlag = other.mbServiceCodeFlag;
    mbChangedLocally = other.mbChangedLocally;
    mbFirstBuildGuard = other.mbFirstBuildGuard;
    mbTagFlag = other.mbTagFlag;
    mbAutoContinue = other.mbAutoContinue;
    mpCallbacks = other.mpCallbacks;
    mPendingTransfers = other.mPendingTransfers;
    mExpectedBytes = other.mExpectedBytes;
    mTransferredBytes = other.mTransferredBytes;
    mRequestBody = other.mRequestBody;
    return *this;
}

// A location named "save" writes "save.mft" under the user location; the answer is false when that
// location is not found.
bool CloudLocation::WriteManifest(const String& text) const {
    Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::Find(Symbol(kUserLocation));
    if (!user) return false;
    // The new manifest takes the old one's place only once it is whole
    // (the file stream's replacement is committed last), so a failed write
    // leaves the old manifest and its sync state.
    return WriteText(user.get(), mName + ".mft", text);
}

bool CloudLocation::HasError() const {
    // The flags and the error text are tested first, so the file table is walked only when neither
    // reports an error.
    if ((mFlags & (kFlag_Error | kFlag_TransferFailed)) || !mErrorText.empty()) return true;
    for (const auto& [name, file] : mFiles)
        if (file.mAction == eCloudAction_Error) return true;
    return false;
}

// Only downloads and deletions change local files; uploads and server deletions do not count. The
// flag is raised here but not lowered, so an earlier true answer stands.
bool CloudLocation::UpdateHasChanges() {
    for (const auto& [name, file] : mFiles)
        if (file.mAction == eCloudAction_Download || file.mAction == eCloudAction_Delete)
            mbChangedLocally = true;
    return mbChangedLocally;
}

int32_t CloudLocation::ResolveConflicts(bool keepLocal) {
    int32_t settled = 0;
    for (auto& [file, info] : mFiles) {
        if (info.mAction != eCloudAction_Conflict) continue;
        // Short names for the facts that decide: upload URL, download URL, server hash and local
        // hash present.
        const bool u = !info.mUploadURL.empty(), d = !info.mDownloadURL.empty();
        const bool s = !info.mServerHash.empty(), h = !info.mHash.empty();
        int32_t action = eCloudAction_Conflict;
        // With both URLs the choice is upload or download. With only an upload URL and no server
        // hash, it is upload or local delete. With only a download URL and no local hash, it is
        // delete on server or download. Any other mix, such as an upload URL beside a server hash
        // but no download URL, stays a conflict.
        if (u && (d || !s))
            action = d ? (keepLocal ? eCloudAction_Upload : eCloudAction_Download)
                       : (keepLocal ? eCloudAction_Upload : eCloudAction_Delete);
        else if (d && !h)
            action = keepLocal ? eCloudAction_DeleteOnServer : eCloudAction_Download;
        if (action == eCloudAction_Conflict) {
            info.mSyncAction = eCloudAction_Conflict;
            continue;
        }
        // The file list then reports the server's hash as the previous one.
        if (action == eCloudAction_DeleteOnServer) info.mPrevHash = info.mServerHash;
        // Size 0 makes WriteFileList leave the entry out while a local copy exists.
        if (action == eCloudAction_Download) info.mSize = 0;
        info.mAction = action;
        info.mSyncAction = action;
        ++settled;
    }
    // One settled file is enough to clear the error flag, even if other conflicts remain.
    // kFlag_TransferFailed and mErrorText are untouched, so HasError may still answer true.
    if (settled > 0) mFlags = (mFlags & ~kFlag_Error) | kFlag_HasWork;
    return settled;
}

void CloudLocation::ApplyLocalChanges() {
    Ptr<ResourceConcreteLocation> transfer = NetworkCloudSyncFileManager::GetTransferLocation();
    Ptr<ResourceConcreteLocation> target = ResourceConcreteLocation::Find(mResourceLocation);
    if (!transfer || !target) return;
    // Only these types have their downloads copied from the transfer location; for the others the
    // download step is passed over.
    const bool staged = mType == eCloudType_UserDataSync || mType == eCloudType_ContentPatch ||
                        mType == eCloudType_ToolSync || mType == eCloudType_FetchPreviousSeasonSave;
    for (auto& [name, file] : mFiles) {
        const String marker = NetworkCloudSyncFileManager::DeleteMarkerName(name);
        if (file.mSyncAction == eCloudAction_Download && staged) {
            // Files are not replaced while the location is mounted; the flag records that work is
            // left.
            if (IsMounted()) {
                mbApplyDeferred = true;
                continue;
            }
            NetworkCloudSyncFileManager::CopyResource(
                transfer.get(), NetworkCloudSyncFileManager::StagedName(file), target.get(), name, true);
        }
        // A deletion needs its marker in the transfer location; without one the local file stays.
        if (file.mSyncAction == eCloudAction_Delete && transfer->HasResource(Symbol(marker))) {
            if (IsMounted()) {
                mbApplyDeferred = true;
                continue;
            }
            NetworkCloudSyncFileManager::DeleteResource(target.get(), name);
        }
        // Markers go once nothing is deferred. While the flag is set they are kept, since a later
        // pass deletes only files whose marker it finds.
        if (!mbApplyDeferred) NetworkCloudSyncFileManager::DeleteResource(transfer.get(), marker);
    }
}
