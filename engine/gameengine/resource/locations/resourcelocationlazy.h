// ResourceConcreteLocation_Lazy: a concrete location whose real location is
// attached later, answering as an empty location until then.
#pragma once

#include <atomic>
#include <cstdint>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/resource/tree/resourcelocation.h"

// Every enumeration, search and per-resource operation goes to the target
// with the same arguments; without one the answers are false, null or the
// empty name. The target is not counted: locations live until
// ResourceLogicalLocation::DestroyAll, so it outlives every call.
class ResourceConcreteLocation_Lazy final : public ResourceConcreteLocation {
public:
    // The message a creation without a target passes to the debug-message hook.
    static constexpr const char* kCreateFailedFormat = "Lazy location failed to create %s\n";

    // Specified with no engine user named.
    explicit ResourceConcreteLocation_Lazy(Symbol name);

    // The first target given stays; later calls change nothing.
    // Specified with no engine user named.
    void SetTarget(Ptr<ResourceConcreteLocation> target);
    ResourceConcreteLocation* GetTarget() const { return mpTarget.load(std::memory_order_acquire); }

    // Specified with no engine user named.
    bool GetResourceAddresses(ResourceAddressMap& map, const String* filter) override;
    bool GetResourceLocations(ResourceLocationMap& map, const String* filter) override;
    bool GetResourceSymbols(Set<Symbol>& set, const String* filter) override;
    bool GetResourceNames(Set<String>& set, const String* filter) override;
    // The target's answer (the target or one of its children), never this location.
    Ptr<ResourceConcreteLocation> LocateConcrete(Symbol name) override;

    // The target's address, or the shared empty address.
    const ResourceAddress& GetAddress() override;
    bool HasResource(Symbol name) override;
    int32_t GetResourceAccess(Symbol name) override;
    bool SetResourceAccess(Symbol name, int32_t bits) override;
    bool MakeResourceWritable(Symbol name) override;
    // Specified with no engine user named.
    bool QueryResourceFlag(Symbol name, int32_t flag, void* data) override;
    bool GetResourceInfo(Symbol name, ResourceInfo& info) override;
    String GetResourceName(Symbol name) override;
    Ptr<DataStream> OpenStream(Symbol name, int32_t mode, int32_t flags) override;
    bool DeleteResource(Symbol name) override;
    bool RenameResource(Symbol name, const String& newName) override;
    // OpenResource on the target, so a cached handle of the new resource
    // finds its location; without a target the message goes to the hook.
    Ptr<DataStream> CreateStream(const String& name, int32_t mode) override;

    // Receives the formatted debug message (tests only); null restores the
    // default, which writes it to the resource log.
    using DebugMessageHook = void (*)(const char* message);
    // Test double's entry: the engine never calls this; tests inject a receiver of the debug messages.
    static void SetDebugMessageHook(DebugMessageHook hook);

private:
    std::atomic<ResourceConcreteLocation*> mpTarget{nullptr};
};
