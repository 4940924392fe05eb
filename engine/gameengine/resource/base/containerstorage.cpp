// ContainerStorage: the engine's start-up of container storage (codecs,
// chunk cache, legacy cipher) and the object stream's storage functions
// over the chunked container and the legacy enciphered stream.
#include "gameengine/resource/base/containerstorage.h"

#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/stream/blowfish.h"
#include "gameengine/stream/chunkcodec.h"
#include "gameengine/stream/datastreamcontainer.h"
#include "gameengine/stream/datastreamcontainercache.h"
#include "gameengine/stream/datastreamlegacyencrypted.h"
#include "gameengine/stream/resourcelog.h"
#include "platform/os/file.h"
#include "platform/os/system.h"

namespace ContainerStorage {

// A set and non-empty variable wins, and its value is returned without a check that the file
// exists, so a wrong path shows up as a refused load and not as a quiet fall back to the user
// folder. Only the file in that folder is tested for existence.
std::string FindLegacyCipherConfig() {
    const char* named = os::GetEnv(kLegacyCipherVariable);
    if (named && *named) return named;
    const std::string folder = os::GetUserConfigFolder();
    if (folder.empty()) return std::string();
    const std::string path = folder + "/" + kLegacyCipherFile;
    return os::PathExists(path.c_str()) ? path : std::string();
}

// Both early returns come before Blowfish::Initialize, so a missing or refused configuration
// leaves the cipher's state as it was. The two cases log different messages.
bool InitializeLegacyCipher() {
    const std::string path = FindLegacyCipherConfig();
    if (path.empty()) {
        ResourceLog(
            "Legacy cipher: no configuration (set %s to its file, or put it in the user configuration folder "
            "as "
            "%s); legacy enciphered content is refused",
            kLegacyCipherVariable, kLegacyCipherFile);
        return false;
    }
    LegacyCipherConfig config;
    if (!LegacyCipherConfig::LoadFromFile(path.c_str(), &config)) {
        ResourceLog("Legacy cipher: \"%s\" is refused; legacy enciphered content is refused", path.c_str());
        return false;
    }
    return Blowfish::Initialize(config);
}

void Shutdown() {
    // The hooks are emptied first, so the object stream no longer reaches the functions below once
    // the cipher and the chunk cache go down.
    MetaStream::SetStorageHooks({});
    Blowfish::Shutdown();
    DataStreamContainerCache::Shutdown();
}

void InstallMetaStreamHooks() {
    MetaStreamStorageHooks hooks;
    hooks.mpWriteContainer = &WriteContainer;
    hooks.mpOpenContainer = &OpenContainer;
    hooks.mpOpenLegacyEnciphered = &OpenLegacyEnciphered;
    MetaStream::SetStorageHooks(hooks);
}

uint64_t WriteContainer(const Ptr<DataStream>& destination, const Ptr<DataStream>& source,
                        JobWorker* worker) {
    DataStreamContainerParams params;
    params.mpDestination = destination;
    params.mpSource = source;
    params.mWindow = DataStreamContainer::kDefaultWindow;
    params.mbCompress = true;
    params.mCompressionType = eCompressionType_Deflate;
    return DataStreamContainer::Create(params, worker);
}

Ptr<DataStream> OpenContainer(const Ptr<DataStream>& source) {
    Ptr<DataStream> container;
    // The result of Open is not looked at here; the pointer starts out null, and that is what the
    // caller gets unless Open fills it in.
    DataStreamContainer::Open(&container, source, 0);
    return container;
}

Ptr<DataStream> OpenLegacyEnciphered(const Ptr<DataStream>& source, const ResourceAddress& address,
                                     const Ptr<Blowfish>& cipher, int32_t version, uint32_t consumed) {
    // This test has to come first, because the variant is asked of the cipher itself.
    if (!cipher) {
        ResourceLog("Legacy cipher: none is configured; %s is refused", address.ToDebugString().c_str());
        return Ptr<DataStream>();
    }
    const int variant = cipher->GetStreamVersionVariant(version);
    // Only a negative number means that the configuration has no variant for this version; 0 is a
    // variant like any other and is passed on to Create.
    if (variant < 0) {
        ResourceLog(
            "Legacy cipher: the configuration names no stream variant for legacy object streams of version "
            "%d; "
            "\"%s\" is refused",
            version, address.ToString().c_str());
        return Ptr<DataStream>();
    }
    return DataStreamLegacyEncrypted::Create(source, cipher, consumed, variant);
}

}  // namespace ContainerStorage
