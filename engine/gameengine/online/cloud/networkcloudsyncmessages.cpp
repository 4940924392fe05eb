// NetworkCloudSync's messages: sync documents and ".mft" manifests read back
// with RapidJSON (iteratively, so no nesting depth reaches the stack) and
// refused whole when a check fails; the location files refreshed; locations
// found by name.
#include "gameengine/online/cloud/networkcloudsync.h"

#include <rapidjson/document.h>

#include <atomic>
#include <string>

#include "gameengine/core/log/log.h"
#include "gameengine/online/http/networkdocumentlist.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/stream/datastream.h"

namespace {

// The location whose resources include the manifests; ReadManifest looks it up by this name on
// every call.
constexpr const char* kUserLocation = "<User>/";

// Atomic, so a lookup can be set on one thread while FindLocation loads it on another.
// FindLocation consults it only while there is no manager.
std::atomic<NetworkCloudSync::LocationLookup> gLocationLookup{nullptr};

// The value must be a JSON object, which FindMember requires; callers test IsObject first. The
// pointer returned belongs to the document and dies with it.
const rapidjson::Value* Member(const rapidjson::Value& object, const char* name) {
    auto it = object.FindMember(name);
    return it == object.MemberEnd() ? nullptr : &it->value;
}
// A member of the wrong type gives null just as an absent one does, so callers need a single test.
const rapidjson::Value* StringMember(const rapidjson::Value& object, const char* name) {
    const rapidjson::Value* v = Member(object, name);
    return v && v->IsString() ? v : nullptr;
}
const rapidjson::Value* IntMember(const rapidjson::Value& object, const char* name) {
    const rapidjson::Value* v = Member(object, name);
    return v && v->IsInt() ? v : nullptr;
}
// Absent and non-string members both read as empty text, so a caller that must tell them from a
// real empty string uses StringMember.
String StringOf(const rapidjson::Value& object, const char* name) {
    const rapidjson::Value* v = StringMember(object, name);
    return v ? String(v->GetString(), v->GetStringLength()) : String();
}
// Negative, fractional and quoted numbers read as 0, the same as an absent member.
uint64_t Uint64Of(const rapidjson::Value& object, const char* name) {
    const rapidjson::Value* v = Member(object, name);
    return v && v->IsUint64() ? v->GetUint64() : 0;
}

// The location's manifest in `holder` (a resource location or a
// directory): its whole text. What a manifest holds is the service's answer
// to the last Commit: the next Sync of the location asks for it again, so
// one that is empty or cannot be read goes.
template <class Holder>
bool ReadManifestIn(Holder* holder, const CloudLocation& location, String& text) {
    const String name = location.mName + ".mft";
    // An absent manifest is an ordinary case: nothing is logged or deleted, and the text stays as
    // the caller passed it.
    if (!holder || !holder->HasResource(Symbol(name))) return false;
    Ptr<DataStream> stream = holder->OpenStream(Symbol(name), 1, 0);
    std::string bytes;
    const bool read = stream && NetworkStreams::ReadAllBytes(stream, bytes);
    // The stream is released before the deletion further down, so this function no longer holds
    // the resource open when it is removed.
    stream.Clear();
    if (read && !bytes.empty()) {
        text.assign(bytes.data(), bytes.size());
        return true;
    }
    EngineLog("CloudSync", "the manifest %s %s: deleted", name.c_str(), read ? "is empty" : "cannot be read");
    holder->DeleteResource(Symbol(name));
    text.clear();
    return false;
}

}  // namespace

// ---- NetworkCloudSync -----------------------------------------------------------

void NetworkCloudSync::SetLocationLookupForTest(LocationLookup lookup) { gLocationLookup.store(lookup); }

// The manager's answer is final: a name it does not know gives null, without falling back to the
// lookup.
CloudLocation* NetworkCloudSync::FindLocation(const String& name) {
    if (spManager) return spManager->FindLocationRecord(name);
    LocationLookup lookup = gLocationLookup.load();
    return lookup ? lookup(name) : nullptr;
}

// Parsed as a live answer, so the request id is checked and the transfer details (URLs, handler
// id, server size and time) are taken over.
bool NetworkCloudSync::ParseSyncResponse(CloudLocation& location, const String& text) {
    return ParseDocument(location, text, false);
}

// A missing user location arrives as a null holder, which counts as an absent manifest.
bool NetworkCloudSync::ReadManifest(const CloudLocation& location, String& text) {
    Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::Find(Symbol(kUserLocation));
    return ReadManifestIn(user.get(), location, text);
}

bool NetworkCloudSync::ReadManifestFromDirectory(ResourceDirectory* directory, const CloudLocation& location,
                                                 String& text) {
    return ReadManifestIn(directory, location, text);
}

bool NetworkCloudSync::LoadManifest(CloudLocation& location) {
    String text;
    if (!ReadManifest(location, text)) return false;
    // Set before parsing, because ParseDocument chooses by the session kind where each file's
    // action goes. With no manifest to read, the kind is left alone.
    location.mSessionKind = eCloudSession_Commit;
    return ParseDocument(location, text, true);
}

// Works in two passes: everything that can refuse the document is tested first, and only then is
// the location written. A new check belongs in the first pass, or a refused document would leave
// the location half changed.
bool NetworkCloudSync::ParseDocument(CloudLocation& location, const String& text, bool manifest) {
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    if (doc.HasParseError() || !doc.IsObject()) return false;
    // 1. the location
    const rapidjson::Value* named = StringMember(doc, "location");
    if (!named) return false;
    const String value(named->GetString(), named->GetStringLength());
    // A location may carry its game as a suffix that the service leaves out: with mName
    // "saves_abc" and mGame "abc", both "saves_abc" and "saves" are accepted.
    if (value != location.mName &&
        !(!location.mGame.empty() && location.mName == value + "_" + location.mGame))
        return false;
    // 2. the request id
    if (location.mRequestId != 0 && !manifest) {
        const rapidjson::Value* id = IntMember(doc, "requestid");
        if (!id || id->GetInt() != location.mRequestId) return false;
    }
    // 3. the status
    if (StringOf(doc, "status") != "success") return false;
    // 4. the counts and the type
    const rapidjson::Value* errors = IntMember(doc, "errors");
    const rapidjson::Value* conflicts = IntMember(doc, "conflicts");
    const rapidjson::Value* count = IntMember(doc, "numfiles");
    if (!errors || !conflicts || !count || !StringMember(doc, "type")) return false;
    // A location without a type takes the document's; once it has one, a document of another type
    // is refused.
    const int32_t type = CloudLocationTypeFromName(StringOf(doc, "type"));
    if (type == eCloudType_None || (location.mType != eCloudType_None && location.mType != type))
        return false;
    // 5. the files
    const int32_t numFiles = count->GetInt();
    const rapidjson::Value* files = Member(doc, "files");
    if (numFiles < 0) return false;
    // With a count of 0 the list may be absent, null or []. Otherwise its length must equal the
    // count, so numfiles 2 with three elements is refused.
    if (numFiles == 0) {
        if (files && !files->IsNull() && !(files->IsArray() && files->Empty())) return false;
    } else {
        if (!files || !files->IsArray() || files->Size() != rapidjson::SizeType(numFiles)) return false;
    }
    if (numFiles > 0) {
        for (const rapidjson::Value& element : files->GetArray()) {
            if (!element.IsObject() || !StringMember(element, "filename")) return false;
            // The service's names become file names: only plain ones pass.
            if (!IsPlainCloudName(StringOf(element, "filename"))) return false;
            // The hash later becomes the front of a resource name, so it is checked here along
            // with the file name.
            if (!IsCloudHashText(StringOf(element, "serverhash"))) return false;
        }
    }

    // From here on nothing refuses the document.
    location.mType = type;
    location.mErrors = errors->GetInt();
    location.mConflicts = conflicts->GetInt();
    bool work = false;
    // May be null; the files are still applied then, and only the removal of stale resources is
    // skipped.
    Ptr<ResourceConcreteLocation> resources = ResourceConcreteLocation::Find(location.mResourceLocation);
    if (numFiles > 0) {
        for (const rapidjson::Value& element : files->GetArray()) {
            const String name = StringOf(element, "filename");
            // An existing entry is kept and updated in place, and files the document does not list
            // stay in the map untouched.
            auto [it, added] = location.mFiles.emplace(name, CloudLocation::CloudFileInfo());
            CloudLocation::CloudFileInfo& file = it->second;
            if (added) file.mName = name;
            const int32_t action = CloudActionFromName(StringOf(element, "action"));
            // Copied before the overwrite, since both the comparison and the stale resource's name
            // need the old value.
            const String oldServerHash = file.mServerHash;
            file.mServerHash = StringOf(element, "serverhash");
            if (!manifest) {
                file.mUploadURL = StringOf(element, "uploadurl");
                file.mDownloadURL = StringOf(element, "downloadurl");
                file.mHandlerId = StringOf(element, "handlerid");
                file.mServerSize = Uint64Of(element, "serversize");
                file.mServerFileTime = Uint64Of(element, "serverfiletime");
            }
            // A resource named after the old hash no longer matches the server's file. If the hash
            // of "slot1.sav" changes from "ab12", the resource "ab12_slot1.sav" is deleted when it
            // exists.
            if (file.mServerHash != oldServerHash && resources) {
                const String stale = oldServerHash + "_" + name;
                if (resources->HasResource(Symbol(stale)))
                    NetworkCloudSyncFileManager::DeleteResource(resources.get(), stale);
            }
            // In a Commit session a file whose mSyncAction is still Invalid records the action
            // there and gets NoAction as mAction; otherwise mSyncAction is kept and the action
            // goes to mAction. So Upload on an Invalid file gives mSyncAction Upload, mAction
            // NoAction. This branch never marks work.
            if (location.mSessionKind == eCloudSession_Commit) {
                if (file.mSyncAction == eCloudAction_Invalid) {
                    file.mSyncAction = action;
                    file.mAction = eCloudAction_NoAction;
                } else {
                    file.mAction = action;
                }
            } else {
                // A file already marked DeleteOnServer keeps that mark when the service reports a
                // conflict; every other action replaces it.
                if (!(action == eCloudAction_Conflict && file.mAction == eCloudAction_DeleteOnServer))
                    file.mAction = action;
                // Copies mAction rather than the received action, so a DeleteOnServer kept above
                // is what gets recorded.
                if (location.mSessionKind == eCloudSession_Sync) file.mSyncAction = file.mAction;
                // Only transfers and local deletions count as work; a document of conflicts and
                // NoAction files leaves the flag as it was.
                if (file.mAction == eCloudAction_Upload || file.mAction == eCloudAction_Download ||
                    file.mAction == eCloudAction_Delete)
                    work = true;
            }
        }
    }
    if (work) location.mFlags |= CloudLocation::kFlag_HasWork;
    return true;
}

bool NetworkCloudSync::RefreshLocationFiles(CloudLocation& location, bool sizeOnly) {
    // Without the resource location it returns before any file or flag is touched.
    Ptr<ResourceConcreteLocation> resources = ResourceConcreteLocation::Find(location.mResourceLocation);
    if (!resources) return false;
    for (auto& [name, file] : location.mFiles) {
        if (file.mName.empty()) file.mName = name;
        if (file.mAction != eCloudAction_DeleteOnServer)
            NetworkCloudSyncFileManager::UpdateFileInfo(file, resources.get(), sizeOnly);
    }
    location.mFlags &= ~CloudLocation::kFlag_Error;
    return true;
}
