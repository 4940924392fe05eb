// The default load, save, rename and delete operations and the asynchronous save.
#include "gameengine/resource/tree/metaresource.h"

#include <utility>

#include "gameengine/core/text/debugnametable.h"
#include "gameengine/meta/system/handles/asyncsave.h"
#include "gameengine/meta/base/metalog.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"

namespace {

// Streams of loads and saves ask their data with this priority.
constexpr int32_t kStreamRequestPriority = 2;

void NoCompletion(void*) {}

// Drops a writer without writing: nothing reaches its stream, which is
// released uncommitted.
void Abandon(MetaStream& stream) { stream.DetachFinishedStream(nullptr); }

// A replacement of the resource, which takes the old one's place on Commit.
// The location's own spelling serves when no text is given; a name it does
// not list needs the text, since a Symbol keeps none.
Ptr<DataStream> OpenForWriting(ResourceConcreteLocation* location, Symbol name, const String& text) {
    const String spelled = text.empty() ? location->GetResourceName(name) : text;
    if (spelled.empty()) {
        MetaLog("Save: resource %s is new to its location and its name is not known as text",
                DebugNameTable::Describe(name).c_str());
        return Ptr<DataStream>();
    }
    Ptr<DataStream> stream = ResourceConcreteLocation::OpenResource(location, spelled, kResourceStreamWrite);
    if (!stream)
        MetaLog("Save: \"%s\" could not be opened for writing in %s", spelled.c_str(),
                ResourceConcreteLocation_Directory::PlaceOf(location).c_str());
    return stream;
}

// Opens the destination of a save, after the location agreed to write it.
Ptr<DataStream> OpenDestination(ResourceConcreteLocation* location, Symbol name, const String& text) {
    if (!location) {
        MetaLog("Save: no location to write to");
        return Ptr<DataStream>();
    }
    if (name.IsEmpty()) {
        MetaLog("Save: the request names no resource");
        return Ptr<DataStream>();
    }
    if (!Meta::PrepareForSave(location, name)) {
        MetaLog("Save: the location does not let resource %s be written",
                DebugNameTable::Describe(name).c_str());
        return Ptr<DataStream>();
    }
    return OpenForWriting(location, name, text);
}

// The body of the default save, with the name's text when the caller has it.
int32_t WriteObject(void* object, MetaClassDescription* description, ObjectStorageRequest& request,
                    const String& text) {
    const String& spelled = text.empty() ? request.mNameText : text;
    const Symbol name = spelled.empty() ? request.mAddress.GetName() : Symbol(spelled);
    const Ptr<DataStream> destination =
        OpenDestination(ResourceConcreteLocation::Of(request.mpLocation.get()), name, spelled);
    if (!destination) return eMetaOp_Fail;

    MetaStream stream;
    stream.SetReadParameters(kStreamRequestPriority, 0.0f, 0);
    bool compress = request.mbCompress;
    if (!stream.Attach(destination, MetaStream::eMode_Write, &compress)) return eMetaOp_Fail;
    if (Meta::SerializeObject(&stream, object, description) != eMetaOp_Succeed) {
        Abandon(stream);
        MetaLog("Save: %s did not serialize; resource %s keeps its old content",
                description->GetCleanTypeName().c_str(), DebugNameTable::Describe(name).c_str());
        return eMetaOp_Fail;
    }
    // Close writes everything and commits; 0 when the bytes did not all arrive.
    if (stream.Close() == 0) return eMetaOp_Fail;

    if (!ResourceConcreteLocation::Of(request.mpLocation.get())->HasResource(name)) {
        Ptr<ResourceConcreteLocation> holder =
            ResourceConcreteLocation::FindByAddress(destination->GetResourceAddress().GetLocationAddress());
        if (holder) request.mpLocation = holder;
    }
    return eMetaOp_Succeed;
}

}  // namespace

namespace Meta {

bool PrepareForSave(ResourceConcreteLocation* location, Symbol name) {
    if (!location) return false;
    if (!location->HasResource(name)) return true;
    // Neither readable nor writable: the name is listed, its file is not
    // there (a stream opened to create it was dropped), so it is new.
    const int32_t access = location->GetResourceAccess(name);
    if (access == 0 || (access & 2)) return true;
    return location->MakeResourceWritable(name);
}

int32_t DefaultLoad(void*, MetaClassDescription* description, MetaMemberDescription*, void* userData) {
    auto* request = static_cast<ResourceLoadRequest*>(userData);
    if (!request) return eMetaOp_Fail;
    request->mpObject = nullptr;
    const Symbol name = request->mAddress.GetName();
    if (!request->mpLocation) request->mpLocation = ResourceFindConcreteLocation(request->mAddress);
    ResourceConcreteLocation* location = ResourceConcreteLocation::Of(request->mpLocation.get());

    switch (request->mMode) {
        case eResourceLoad_Locate:
            return location ? eMetaOp_Succeed : eMetaOp_Fail;
        case eResourceLoad_Probe:
            request->mbFound = location && location->HasResource(name);
            return eMetaOp_Succeed;
        case eResourceLoad_Load:
            break;
        default:
            MetaLog("Load: unknown request mode %d", int(request->mMode));
            return eMetaOp_Fail;
    }

    request->mbFound = false;
    if (location) request->mpStream = location->OpenStream(name, kResourceStreamRead, 0);
    if (!request->mpStream) {
        MetaLog("Load: resource %s was not found", DebugNameTable::Describe(name).c_str());
        return eMetaOp_Fail;
    }
    request->mbFound = true;
    if (!description) return eMetaOp_Fail;

    MetaStream stream(request->mpLegacyCipher);
    stream.SetReadParameters(kStreamRequestPriority, 0.0f, 0);
    const Ptr<DataStream> source = std::move(request->mpStream);
    if (!stream.Attach(source, MetaStream::eMode_Read, nullptr)) {
        MetaLog("Load: resource %s is not a readable object stream", DebugNameTable::Describe(name).c_str());
        return eMetaOp_Fail;
    }
    request->mpObject = description->New();
    if (!request->mpObject) {
        MetaLog("Load: no %s could be created", description->GetCleanTypeName().c_str());
        stream.Close();
        return eMetaOp_Fail;
    }
    // What the object's own read took, from where the stream stands after its header.
    const uint64_t before = stream.GetPos();
    const int32_t result = Meta::SerializeObject(&stream, request->mpObject, description);
    const uint64_t after = stream.GetPos();
    request->mBytesRead = after > before ? after - before : 0;
    stream.Close();
    if (result != eMetaOp_Succeed) {
        MetaLog("Load: resource %s did not read as %s", DebugNameTable::Describe(name).c_str(),
                description->GetCleanTypeName().c_str());
        return eMetaOp_Fail;
    }
    return eMetaOp_Succeed;
}

int32_t DefaultSave(void* object, MetaClassDescription* description, MetaMemberDescription*, void* userData) {
    auto* request = static_cast<ObjectStorageRequest*>(userData);
    if (!request || !object || !description) return eMetaOp_Fail;
    return WriteObject(object, description, *request, String());
}

int32_t DefaultRename(void*, MetaClassDescription* description, MetaMemberDescription*, void* userData) {
    auto* request = static_cast<ObjectRenameRequest*>(userData);
    if (!request || !description) return eMetaOp_Fail;
    request->mpNewObject = nullptr;

    // The stored object itself is read back (an object stream at the source
    // location), not what the type's own load would make of the name.
    ResourceLoadRequest load;
    load.mMode = eResourceLoad_Load;
    load.mAddress = request->mAddress;
    load.mpLocation = request->mpSourceLocation;
    const int32_t read = DefaultLoad(nullptr, description, nullptr, &load);
    request->mpNewObject = load.mpObject;
    // Saving a partly read object would store a damaged copy under the new name.
    if (read != eMetaOp_Succeed || !request->mpNewObject) {
        MetaLog("Rename: resource %s could not be read; nothing was written",
                DebugNameTable::Describe(request->mAddress.GetName()).c_str());
        return eMetaOp_Fail;
    }

    String newName = request->mNewName;
    PerformOperation(request->mpNewObject, description, nullptr, MetaOperation_SetObjectName, &newName);

    // The save, the type's own or the default, is given the new name's
    // text: the target may not list it yet.
    ObjectStorageRequest save(nullptr, ResourceAddress(Symbol(request->mNewName)), request->mpTargetLocation);
    save.mNameText = request->mNewName;
    const MetaOperation own = description->FindOperation(MetaOperation_Save);
    const int32_t saved = own ? own(request->mpNewObject, description, nullptr, &save)
                              : WriteObject(request->mpNewObject, description, save, request->mNewName);
    if (saved != eMetaOp_Succeed) {
        MetaLog("Rename: \"%s\" was not written", request->mNewName.c_str());
        return eMetaOp_Fail;
    }
    return eMetaOp_Succeed;
}

int32_t DefaultDelete(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* request = static_cast<ObjectStorageRequest*>(userData);
    if (!request || !request->mpLocation) return eMetaOp_Fail;
    const Symbol name = request->mAddress.GetName();
    return !name.IsEmpty() && ResourceConcreteLocation::Of(request->mpLocation.get())->DeleteResource(name)
               ? eMetaOp_Succeed
               : eMetaOp_Fail;
}

bool SaveAsync(void* object, MetaClassDescription* description, MetaMemberDescription*,
               ObjectStorageRequest* request, JobCallbackRef* slot, JobCallbackFunction completion) {
    if (!request || !request->mpLocation || !slot || !object || !description) return false;
    JobCallbackQueues::WaitIfPending(*slot, 0);

    const Symbol name = request->mNameText.empty() ? request->mAddress.GetName() : Symbol(request->mNameText);
    const Ptr<DataStream> destination =
        OpenDestination(ResourceConcreteLocation::Of(request->mpLocation.get()), name, request->mNameText);
    if (!destination) return false;

    auto* stream = new MetaStream();
    if (!stream) return false;
    bool compress = request->mbCompress;
    const ResourceAddress address = destination->GetResourceAddress();
    if (!stream->BeginWrite(&address, &compress) ||
        Meta::SerializeObject(stream, object, description) != eMetaOp_Succeed) {
        Abandon(*stream);
        delete stream;
        MetaLog("SaveAsync: %s did not serialize; resource %s keeps its old content",
                description->GetCleanTypeName().c_str(), DebugNameTable::Describe(name).c_str());
        return false;
    }
    const JobHandleBase handle =
        stream->CloseAndDetachStreamAndCopyAsync(destination, 0, eDataStreamPriority_Background, gGameTime);
    if (handle.IsEmpty()) return false;
    JobCallbackQueues::Register(*slot, handle, completion ? completion : &NoCompletion, object, 0);
    return true;
}

void InstallResourceDefaults() {
    SetDefaultOperation(MetaOperation_Load, &DefaultLoad);
    SetDefaultOperation(MetaOperation_Save, &DefaultSave);
    SetDefaultOperation(MetaOperation_Rename, &DefaultRename);
    SetDefaultOperation(MetaOperation_Delete, &DefaultDelete);
    SetAsyncSave(&SaveAsync);
}

}  // namespace Meta
