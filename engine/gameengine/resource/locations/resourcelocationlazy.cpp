// ResourceConcreteLocation_Lazy: a concrete location whose real location is
// attached later, answering as an empty location until then.
#include "gameengine/resource/locations/resourcelocationlazy.h"

#include <cstdio>
#include <cstring>

#include "gameengine/stream/resourcelog.h"

namespace {

// The log ends its own lines.
void LogDebugMessage(const char* message) {
    // The length test comes first so that an empty message never reads message[-1]. Only one
    // trailing newline is dropped: "abc\n" has n = 4 and prints three characters, while "abc"
    // prints whole.
    const size_t n = std::strlen(message);
    ResourceLog("%.*s", int(n > 0 && message[n - 1] == '\n' ? n - 1 : n), message);
}

// Never null: it starts at the default and SetDebugMessageHook swaps null for the default, so
// CreateStream calls it without a test. It is shared by all lazy locations.
std::atomic<ResourceConcreteLocation_Lazy::DebugMessageHook> gDebugHook{&LogDebugMessage};

}  // namespace

ResourceConcreteLocation_Lazy::ResourceConcreteLocation_Lazy(Symbol name) : ResourceConcreteLocation(name) {}

void ResourceConcreteLocation_Lazy::SetTarget(Ptr<ResourceConcreteLocation> target) {
    // The exchange succeeds only while the stored pointer is still null, so of two racing calls
    // exactly one wins and the other leaves the target as it is. A null target changes nothing,
    // and a real one can still be attached afterwards. Only the raw pointer is kept; the reference
    // held by the argument ends with the call.
    ResourceConcreteLocation* expected = nullptr;
    mpTarget.compare_exchange_strong(expected, target.get(), std::memory_order_acq_rel);
}

void ResourceConcreteLocation_Lazy::SetDebugMessageHook(DebugMessageHook hook) {
    gDebugHook.store(hook ? hook : &LogDebugMessage, std::memory_order_release);
}

bool ResourceConcreteLocation_Lazy::GetResourceAddresses(ResourceAddressMap& map, const String* filter) {
    // The target is loaded once into a local, so the null test and the call use the same pointer
    // even if SetTarget runs in between. The other forwarding methods follow the same pattern.
    // Without a target the map is left untouched.
    ResourceConcreteLocation* target = GetTarget();
    return target && target->GetResourceAddresses(map, filter);
}

bool ResourceConcreteLocation_Lazy::GetResourceLocations(ResourceLocationMap& map, const String* filter) {
    ResourceConcreteLocation* target = GetTarget();
    return target && target->GetResourceLocations(map, filter);
}

bool ResourceConcreteLocation_Lazy::GetResourceSymbols(Set<Symbol>& set, const String* filter) {
    ResourceConcreteLocation* target = GetTarget();
    return target && target->GetResourceSymbols(set, filter);
}

bool ResourceConcreteLocation_Lazy::GetResourceNames(Set<String>& set, const String* filter) {
    ResourceConcreteLocation* target = GetTarget();
    return target && target->GetResourceNames(set, filter);
}

Ptr<ResourceConcreteLocation> ResourceConcreteLocation_Lazy::LocateConcrete(Symbol name) {
    ResourceConcreteLocation* target = GetTarget();
    // Without a target the answer is null rather than this location, so a caller never gets back a
    // location that cannot serve the name.
    return target ? target->LocateConcrete(name) : Ptr<ResourceConcreteLocation>();
}

const ResourceAddress& ResourceConcreteLocation_Lazy::GetAddress() {
    ResourceConcreteLocation* target = GetTarget();
    // Returns a reference, so the fallback has to be an object that outlives the call; a temporary
    // empty address would dangle.
    return target ? target->GetAddress() : ResourceAddress::EmptyAddress;
}

bool ResourceConcreteLocation_Lazy::HasResource(Symbol name) {
    ResourceConcreteLocation* target = GetTarget();
    return target && target->HasResource(name);
}

int32_t ResourceConcreteLocation_Lazy::GetResourceAccess(Symbol name) {
    ResourceConcreteLocation* target = GetTarget();
    // With no target the result has no access bits set, which looks the same as a target that
    // answers 0.
    return target ? target->GetResourceAccess(name) : 0;
}

bool ResourceConcreteLocation_Lazy::SetResourceAccess(Symbol name, int32_t bits) {
    ResourceConcreteLocation* target = GetTarget();
    return target && target->SetResourceAccess(name, bits);
}

bool ResourceConcreteLocation_Lazy::MakeResourceWritable(Symbol name) {
    ResourceConcreteLocation* target = GetTarget();
    return target && target->MakeResourceWritable(name);
}

bool ResourceConcreteLocation_Lazy::QueryResourceFlag(Symbol name, int32_t flag, void* data) {
    ResourceConcreteLocation* target = GetTarget();
    // A false answer may come from the target or from its absence; in the second case data is not
    // written.
    return target && target->QueryResourceFlag(name, flag, data);
}

bool ResourceConcreteLocation_Lazy::GetResourceInfo(Symbol name, ResourceInfo& info) {
    ResourceConcreteLocation* target = GetTarget();
    return target && target->GetResourceInfo(name, info);
}

String ResourceConcreteLocation_Lazy::GetResourceName(Symbol name) {
    ResourceConcreteLocation* target = GetTarget();
    return target ? target->GetResourceName(name) : String();
}

Ptr<DataStream> ResourceConcreteLocation_Lazy::OpenStream(Symbol name, int32_t mode, int32_t flags) {
    ResourceConcreteLocation* target = GetTarget();
    return target ? target->OpenStream(name, mode, flags) : Ptr<DataStream>();
}

bool ResourceConcreteLocation_Lazy::DeleteResource(Symbol name) {
    ResourceConcreteLocation* target = GetTarget();
    return target && target->DeleteResource(name);
}

bool ResourceConcreteLocation_Lazy::RenameResource(Symbol name, const String& newName) {
    ResourceConcreteLocation* target = GetTarget();
    return target && target->RenameResource(name, newName);
}

Ptr<DataStream> ResourceConcreteLocation_Lazy::CreateStream(const String& name, int32_t mode) {
    // A target takes the whole request, and a failure there comes back as its own result without
    // reaching the hook.
    if (ResourceConcreteLocation* target = GetTarget())
        return ResourceConcreteLocation::OpenResource(target, name, mode);
    char message[512];
    // A name too long for the buffer is cut, and the text stays terminated; the closing newline is
    // then lost too, which LogDebugMessage accepts. The buffer is on the stack, so a hook that
    // wants to keep the message must copy it.
    std::snprintf(message, sizeof(message), kCreateFailedFormat, name.c_str());
    gDebugHook.load(std::memory_order_acquire)(message);
    return Ptr<DataStream>();
}
