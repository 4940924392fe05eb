// NetworkResourceManager: the registry of objects in transit, uploads,
// downloads and reading downloads back.
#include "gameengine/online/services/networkresourcemanager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastreamjson.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/online/http/httprequest.h"
#include "gameengine/online/services/networkapi.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/stream/resourcestreams.h"

namespace {

NetworkResourceManager* gManager = nullptr;

// Names the services hand back are file names in "<Temp>/": the document
// list's rule and a plain file name.
bool IsAcceptedDocumentName(const String& name) {
    return IsPlainCloudName(name) && name.find_first_of("!*/<>?") == String::npos;
}

using NetworkStreams::ReadAllBytes;
using NetworkStreams::WriteAllBytes;

// The location of a stored copy: the one whose own address is the address's
// place, else the one that holds its name.
Ptr<ResourceConcreteLocation> LocationOfCopy(const ResourceAddress& address) {
    if (const ResourceAddress* place = address.GetParent())
        if (Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::FindByAddress(*place)) return location;
    return ResourceFindConcreteLocation(address);
}

NetworkResourceSlots* SlotsOf(std::map<String, NetworkResourceSlots>& table, const String& name) {
    auto it = table.find(name);
    return it == table.end() ? nullptr : &it->second;
}

}  // namespace

// ---- life ------------------------------------------------------------------------

void NetworkResourceManager::Initialize() {
    if (!gManager) gManager = new NetworkResourceManager();
}

void NetworkResourceManager::Shutdown() {
    delete gManager;
    gManager = nullptr;
}

NetworkResourceManager* NetworkResourceManager::Get() { return gManager; }

NetworkResourceManager::~NetworkResourceManager() {
    os::ScopedLock lock(mLock);
    while (!mDownloads.empty())
        RemoveResource(*mDownloads.begin(), true);
    while (!mUploads.empty())
        RemoveResource(*mUploads.begin(), true);
    mpTempLocation.Clear();
}

// ---- the registry -------------------------------------------------------------------

Ptr<ResourceConcreteLocation> NetworkResourceManager::GetTempLocation() {
    os::ScopedLock lock(mLock);
    if (!mpTempLocation) mpTempLocation = ResourceConcreteLocation::Find(Symbol(kTempLocation));
    return mpTempLocation;
}

Ptr<NetworkResourceInfo> NetworkResourceManager::CreateResourceInfo(const String& name, bool upload,
                                                                    int32_t service,
                                                                    NetworkResourceCallback callback, void* user) {
    Ptr<ResourceConcreteLocation> temp = GetTempLocation();
    if (!temp) return Ptr<NetworkResourceInfo>();
    Ptr<NetworkResourceInfo> info(new NetworkResourceInfo());
    info->mName = name;
    info->mService = service;
    info->mCallback = callback;
    info->mpUserData = user;
    if (upload) {
        info->mFlags.store(NetworkResourceInfo::eFlag_Upload);
        info->mAddress = temp->GetAddress().MakeChild(Symbol(String("OUT_") + name));
    }
    return info;
}

void NetworkResourceManager::AddResource(const Ptr<NetworkResourceInfo>& info) {
    if (!info) return;
    os::ScopedLock lock(mLock);
    const bool upload = info->IsUpload();
    NetworkResourceSlots& slots = (upload ? mUploadSlots : mDownloadSlots)[info->mName];
    ++slots.mCount;
    int32_t slot;
    const int32_t head = slots.mFreeList[0];
    if (head != 0) {
        slot = head - 1;
        slots.mFreeList[0] = slots.mFreeList[size_t(head)];
        slots.mFreeList[size_t(head)] = -1;
    } else {
        slots.mFreeList.push_back(-1);
        slot = int32_t(slots.mFreeList.size()) - 2;
    }
    info->mSlot = slot;
    (upload ? mUploads : mDownloads).insert(info);
}

void NetworkResourceManager::RemoveResource(const Ptr<NetworkResourceInfo>& given, bool deleteCopy) {
    if (!given) return;
    // The caller's reference may be the set's own.
    const Ptr<NetworkResourceInfo> info = given;
    {
        os::ScopedLock lock(mLock);
        const bool upload = info->IsUpload();
        NetworkResourceSet& set = upload ? mUploads : mDownloads;
        if (set.erase(info) == 0) return;
        SlotTable& table = upload ? mUploadSlots : mDownloadSlots;
        if (NetworkResourceSlots* slots = SlotsOf(table, info->mName)) {
            --slots->mCount;
            const size_t index = size_t(info->mSlot) + 1;
            if (index < slots->mFreeList.size()) {
                slots->mFreeList[index] = slots->mFreeList[0];
                slots->mFreeList[0] = int32_t(index);
            }
            if (slots->mCount <= 0) table.erase(info->mName);
        }
    }
    if (deleteCopy && !info->mAddress.IsEmpty()) {
        if (Ptr<ResourceConcreteLocation> location = LocationOfCopy(info->mAddress))
            location->DeleteResource(info->mAddress.GetNameSymbol());
    }
}

Ptr<NetworkResourceInfo> NetworkResourceManager::FindResource(const String& name, int32_t slot, bool uploads) {
    os::ScopedLock lock(mLock);
    for (const Ptr<NetworkResourceInfo>& info : uploads ? mUploads : mDownloads)
        if (info->mSlot == slot && info->mName == name) return info;
    return Ptr<NetworkResourceInfo>();
}

void NetworkResourceManager::FindResourcesByName(const String& name, bool uploads, NetworkResourceSet& out) {
    os::ScopedLock lock(mLock);
    for (const Ptr<NetworkResourceInfo>& info : uploads ? mUploads : mDownloads)
        if (info->mName == name) out.insert(info);
}

bool NetworkResourceManager::IsRegistered(const Ptr<NetworkResourceInfo>& info) {
    if (!info) return false;
    os::ScopedLock lock(mLock);
    const NetworkResourceSet& set = info->IsUpload() ? mUploads : mDownloads;
    return set.count(info) != 0;
}

bool NetworkResourceManager::HasResource(const String& name, bool uploads) {
    os::ScopedLock lock(mLock);
    for (const Ptr<NetworkResourceInfo>& info : uploads ? mUploads : mDownloads)
        if (info->mName == name) return true;
    return false;
}

size_t NetworkResourceManager::GetCount(bool uploads) {
    os::ScopedLock lock(mLock);
    return (uploads ? mUploads : mDownloads).size();
}

String NetworkResourceManager::UploadKey(const NetworkResourceInfo& info) {
    os::ScopedLock lock(mLock);
    String key;
    NetworkAPI::AppendEscaped(key, info.mName);
    const NetworkResourceSlots* slots = SlotsOf(mUploadSlots, info.mName);
    if ((slots && slots->mCount != 1) || info.mSlot != 0) key += String::Format(":%d", info.mSlot);
    return key;
}

void NetworkResourceManager::SplitKey(const String& key, String& name, int32_t& slot) {
    const size_t colon = key.find(':');
    slot = 0;
    if (colon == String::npos) {
        name = key;
        return;
    }
    name = String(key, 0, colon);
    const String rest(key, colon + 1, key.size() - colon - 1);
    const long value = std::strtol(rest.c_str(), nullptr, 10);
    slot = value > 0x7fffffffL ? 0x7fffffff : value < -0x7fffffffL - 1 ? int32_t(-0x7fffffffL - 1) : int32_t(value);
}

// ---- uploads -------------------------------------------------------------------------

bool NetworkResourceManager::StageAndRegister(const Ptr<NetworkResourceInfo>& info, Ptr<DataStream>& stream) {
    Ptr<ResourceConcreteLocation> temp = GetTempLocation();
    if (!temp) return false;
    AddResource(info);
    // Each record stages its own copy, so a later staging of the name never
    // overwrites one still in transit.
    String file = String("OUT_") + info->mName;
    if (info->mSlot != 0) file += String::Format(".%d", info->mSlot);
    {
        os::ScopedLock lock(mLock);
        info->mAddress = temp->GetAddress().MakeChild(Symbol(file));
    }
    stream = ResourceConcreteLocation::OpenResource(temp.get(), file, kResourceStreamWrite);
    if (stream) return true;
    RemoveResource(info, true);
    return false;
}

bool NetworkResourceManager::UploadCachedObject(const HandleBase& handle, const String& name, bool defer,
                                                int32_t service, NetworkResourceCallback callback, void* user) {
    if (handle.IsEmpty() || !IsPlainCloudName(name)) return false;
    HandleObjectInfo* object = handle.GetObjectInfo();
    void* instance = object->GetObject();
    MetaClassDescription* type = handle.GetTypeDescription();
    if (!instance || !type) return false;
    // The document is rendered first, then staged in one synchronous write.
    MetaStream_JSON writer;
    if (!writer.BeginWrite(nullptr, nullptr)) return false;
    if (Meta::SerializeObject(&writer, instance, type) != eMetaOp_Succeed) {
        writer.DetachFinishedStream(nullptr);
        return false;
    }
    Ptr<DataStream> rendered;
    writer.CloseAndDetachStream(rendered);
    std::string text;
    if (!rendered || !ReadAllBytes(rendered, text) || text.empty()) return false;
    return UploadText(String(text.data(), text.size()), name, defer, service, callback, user);
}

bool NetworkResourceManager::UploadStream(Ptr<DataStream> source, const String& name, bool defer, int32_t service,
                                          NetworkResourceCallback callback, void* user) {
    if (!source || !IsPlainCloudName(name)) return false;
    const uint64_t size = source->GetSize();
    if (size == 0) return false;
    Ptr<NetworkResourceInfo> info = CreateResourceInfo(name, true, service, callback, user);
    Ptr<DataStream> staging;
    if (!info || !StageAndRegister(info, staging)) return false;
    const uint64_t copied = DataStream::CopyAllAndCommit(source, staging);
    staging.Clear();
    source.Clear();
    if (copied != size) {
        RemoveResource(info, true);
        return false;
    }
    return SubmitUpload(info, defer);
}

bool NetworkResourceManager::UploadText(const String& json, const String& name, bool defer, int32_t service,
                                        NetworkResourceCallback callback, void* user) {
    if (json.empty() || !IsPlainCloudName(name)) return false;
    Ptr<NetworkResourceInfo> info = CreateResourceInfo(name, true, service, callback, user);
    Ptr<DataStream> staging;
    if (!info || !StageAndRegister(info, staging)) return false;
    const bool ok = WriteAllBytes(staging, json.data(), json.size());
    staging.Clear();
    if (!ok) {
        RemoveResource(info, true);
        return false;
    }
    return SubmitUpload(info, defer);
}

bool NetworkResourceManager::QueueResourceUpload(const ResourceAddress& address, const String& name, bool defer,
                                                 int32_t service, NetworkResourceCallback callback, void* user) {
    if (name.empty() || name.find(':') != String::npos) return false;
    Ptr<NetworkResourceInfo> info = CreateResourceInfo(name, true, service, callback, user);
    if (!info) return false;
    info->mAddress = address;
    return SubmitUpload(info, defer);
}

bool NetworkResourceManager::SendRequest(NetworkResourceRequest* completion, const String& body) {
    const String url = NetworkAPI::GetServiceURL(completion->mService);
    Map<String, String> headers;
    NetworkAPI::AddRequestHeaders(headers);
    HttpRequest* request = HttpRequest::Setup(url, String(), &NetworkResourceManager::OnUploadComplete, completion,
                                              eHttpMethod_Post, body, kRequestTimeoutSeconds, &headers);
    if (HttpRequest::Queue(request)) return true;
    // Never sent: settled at once, as a transfer that failed.
    CompleteUpload(completion, String("No Network"), String(), Map<String, String>());
    return false;
}

bool NetworkResourceManager::SubmitUpload(const Ptr<NetworkResourceInfo>& info, bool defer) {
    if (!info) return false;
    if (!IsRegistered(info)) AddResource(info);
    if (defer || info->IsInFlight()) return true;
    auto* completion = new NetworkResourceRequest();
    completion->mService = info->mService;
    const String key = UploadKey(*info);
    info->mFlags.fetch_or(NetworkResourceInfo::eFlag_InFlight);
    if (!completion->mBatch.AddResourceDocument(key, info->mAddress)) {
        // A body without the object would never settle the record: it is
        // settled now, as a copy that cannot be read.
        completion->mBatch.AddTextDocument(key, String("null"));
        CompleteUpload(completion, String("Missing"), String(), Map<String, String>());
        return false;
    }
    completion->mBatch.Close();
    SendRequest(completion, completion->mBatch.GetBody());
    return true;
}

bool NetworkResourceManager::UploadPendingObjects(NetworkResourceSetCallback callback, void* user) {
    os::ScopedLock lock(mLock);
    std::map<int32_t, std::vector<Ptr<NetworkResourceInfo>>> groups;
    for (const Ptr<NetworkResourceInfo>& info : mUploads)
        if (!info->IsInFlight()) groups[info->mService].push_back(info);
    int32_t queued = 0;
    for (auto& [service, records] : groups) {
        auto* completion = new NetworkResourceRequest();
        completion->mService = service;
        completion->mpCallback = callback;
        completion->mpUserData = user;
        bool any = false;
        for (const Ptr<NetworkResourceInfo>& info : records) {
            if (!completion->mBatch.AddResourceDocument(UploadKey(*info), info->mAddress)) continue;
            info->mFlags.fetch_or(NetworkResourceInfo::eFlag_InFlight);
            any = true;
        }
        if (!any) {
            delete completion;
            continue;
        }
        completion->mBatch.Close();
        if (SendRequest(completion, completion->mBatch.GetBody())) ++queued;
    }
    return queued > 0;
}

void NetworkResourceManager::OnUploadComplete(HttpRequest* request, void* user) {
    auto* completion = static_cast<NetworkResourceRequest*>(user);
    NetworkResourceManager* manager = Get();
    if (!manager) {
        delete completion;
        return;
    }
    manager->CompleteUpload(completion, request->mResponse.mError, request->mResponse.mBody,
                            request->mResponse.mHeaders);
}

void NetworkResourceManager::CompleteUpload(NetworkResourceRequest* completion, const String& error,
                                            const String& body, const Map<String, String>& headers) {
    String result = error;
    if (error.empty()) result = completion->mBatch.ParseResponse(body, NetworkAPI::GetItemKey(headers));
    NetworkResourceSet concerned;
    for (const auto& [key, document] : completion->mBatch.GetDocuments()) {
        String name;
        int32_t slot = 0;
        SplitKey(key, name, slot);
        Ptr<NetworkResourceInfo> info = FindResource(name, slot, true);
        // Only what this request carried.
        if (!info || !info->IsInFlight()) continue;
        concerned.insert(info);
        if (info->mCallback) {
            String text = result;
            if (result.empty() && (document->mFlags & NetworkDocument::kFailed)) text = document->mStatus;
            info->mCallback(info.get(), text, info->mpUserData);
        }
    }
    if (completion->mpCallback) completion->mpCallback(concerned, error, completion->mpUserData);
    for (const Ptr<NetworkResourceInfo>& info : concerned)
        RemoveResource(info, true);
    delete completion;
}

// ---- downloads -------------------------------------------------------------------------

bool NetworkResourceManager::DownloadDocuments(const Set<String>* names, int32_t service,
                                               NetworkResourceSetCallback callback, void* user) {
    Map<String, String> headers;
    // Every name of the set, in its order, one "," between each two; no
    // header when that text is empty.
    String joined;
    if (names)
        for (auto it = names->begin(); it != names->end(); ++it) {
            if (it != names->begin()) joined += ",";
            joined += *it;
        }
    if (!joined.empty()) headers[String("X-QVG-includeOnly")] = joined;
    const String url = NetworkAPI::GetServiceURL(service);
    NetworkAPI::AddRequestHeaders(headers);
    auto* completion = new NetworkResourceRequest();
    completion->mService = service;
    completion->mpCallback = callback;
    completion->mpUserData = user;
    HttpRequest* request = HttpRequest::Setup(url, String(), &NetworkResourceManager::OnDownloadComplete, completion,
                                              eHttpMethod_Get, String(), kRequestTimeoutSeconds, &headers);
    if (!HttpRequest::Queue(request))
        CompleteDownload(completion, String("No Network"), String(), Map<String, String>());
    return true;
}

void NetworkResourceManager::OnDownloadComplete(HttpRequest* request, void* user) {
    auto* completion = static_cast<NetworkResourceRequest*>(user);
    NetworkResourceManager* manager = Get();
    if (!manager) {
        delete completion;
        return;
    }
    manager->CompleteDownload(completion, request->mResponse.mError, request->mResponse.mBody,
                              request->mResponse.mHeaders);
}

void NetworkResourceManager::CompleteDownload(NetworkResourceRequest* completion, const String& error,
                                              const String& body, const Map<String, String>& headers) {
    if (error.empty()) completion->mBatch.ParseResponse(body, NetworkAPI::GetItemKey(headers));
    NetworkResourceSet created;
    for (const auto& [key, document] : completion->mBatch.GetDocuments()) {
        if (!(document->mFlags & NetworkDocument::kReceived) || document->mAddress.IsEmpty()) continue;
        if (!IsAcceptedDocumentName(key)) continue;
        if (Ptr<NetworkResourceInfo> old = FindResource(key, 0, false)) RemoveResource(old, false);
        Ptr<NetworkResourceInfo> info = CreateResourceInfo(key, false, completion->mService, nullptr, nullptr);
        if (!info) continue;
        info->mAddress = mpTempLocation ? mpTempLocation->GetAddress().MakeChild(document->mAddress.GetNameSymbol())
                                        : document->mAddress;
        AddResource(info);
        created.insert(info);
    }
    if (completion->mpCallback) completion->mpCallback(created, error, completion->mpUserData);
    delete completion;
}

Ptr<DataStream> NetworkResourceManager::OpenDownload(const String& name, Ptr<NetworkResourceInfo>& info) {
    info = FindResource(name, 0, false);
    if (!info || info->mAddress.IsEmpty()) return Ptr<DataStream>();
    Ptr<ResourceConcreteLocation> location = LocationOfCopy(info->mAddress);
    if (!location) return Ptr<DataStream>();
    return location->OpenStream(info->mAddress.GetNameSymbol(), kResourceStreamRead, 0);
}

bool NetworkResourceManager::SerializeDownloadedObject(HandleBase& handle, const String& name, bool remove) {
    Ptr<NetworkResourceInfo> info;
    Ptr<DataStream> stream = OpenDownload(name, info);
    HandleObjectInfo* target = handle.GetObjectInfo();
    MetaClassDescription* type = handle.GetTypeDescription();
    if (!stream || !target || !type) return false;
    MetaStream_JSON reader;
    if (!reader.Attach(stream, MetaStream::eMode_Read, nullptr)) return false;
    if (handle.CanUnload()) ObjCacheMgr::UnloadObject(target);
    if (target->GetLoadedObject()) {
        reader.Close();
        return false;
    }
    void* object = type->New();
    if (!object) {
        reader.Close();
        return false;
    }
    const int32_t result = Meta::SerializeObject(&reader, object, type);
    target->SetObject(object);
    const bool errors = reader.ReportErrors();
    reader.Close();
    if (errors) {
        target->Unload();
        return false;
    }
    if (result != eMetaOp_Succeed) return false;
    if (remove) RemoveResource(info, true);
    return true;
}

bool NetworkResourceManager::SaveDownloadedAsPropertySet(PropertySet* set, const String& name, bool remove) {
    Ptr<NetworkResourceInfo> info;
    Ptr<DataStream> stream = OpenDownload(name, info);
    if (!stream || !set) return false;
    if (!PropertySet::ReadJSON(set, stream)) return false;
    stream.Clear();
    if (remove) RemoveResource(info, true);
    return true;
}

bool NetworkResourceManager::RetrieveDownloadedText(String& out, const String& name, bool remove) {
    Ptr<NetworkResourceInfo> info;
    Ptr<DataStream> stream = OpenDownload(name, info);
    std::string bytes;
    if (!stream || stream->GetSize() == 0 || !ReadAllBytes(stream, bytes)) return false;
    stream.Clear();
    const size_t zero = bytes.find('\0');
    out = String(bytes.data(), zero == std::string::npos ? bytes.size() : zero);
    out.TrimTrailingNewlines();
    if (remove) RemoveResource(info, true);
    return true;
}

bool NetworkResourceManager::RetrieveDownloadedToStream(Ptr<DataStream> target, const String& name, bool remove) {
    Ptr<NetworkResourceInfo> info;
    Ptr<DataStream> stream = OpenDownload(name, info);
    if (!stream || !target) return false;
    const uint64_t size = stream->GetSize();
    if (size == 0) return false;
    const uint64_t copied = DataStream::CopyAllAndCommit(stream, target);
    stream.Clear();
    target.Clear();
    if (copied != size) return false;
    if (remove) RemoveResource(info, true);
    return true;
}

bool NetworkResourceManager::GetDownloadedAddress(ResourceAddress& out, const String& name) {
    Ptr<NetworkResourceInfo> info = FindResource(name, 0, false);
    if (!info) return false;
    out = info->mAddress;
    return true;
}
