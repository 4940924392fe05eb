// ContainerStorage: the legacy cipher's start-up and the object stream's
// storage functions over the chunked container and the legacy enciphered
// stream.
#pragma once

#include <string>

#include "gameengine/core/handles/ptr.h"

class Blowfish;
class DataStream;
class JobWorker;
class ResourceAddress;
struct LegacyCipherConfig;

namespace ContainerStorage {

// The environment variable that names the legacy cipher's configuration
// file, and the file looked for in the user's configuration folder when it
// is not set ("$XDG_CONFIG_HOME/Quorvane/legacy-cipher.conf", ~/.config
// without XDG_CONFIG_HOME). The format is LegacyCipherConfig's text form.
constexpr char kLegacyCipherVariable[] = "QUORVANE_LEGACY_CIPHER";
constexpr char kLegacyCipherFile[] = "Quorvane/legacy-cipher.conf";

// Engine start-up brings these up in its own steps: the codecs, the
// container chunk cache, the object stream's storage functions
// (InstallMetaStreamHooks) and the legacy cipher (InitializeLegacyCipher;
// without a configuration, legacy enciphered content is refused with a
// logged error).
// Engine shutdown: the cipher and the chunk cache.
void Shutdown();

// The configuration file Initialize reads: the variable's value, else the
// file in the user's configuration folder when it exists; empty when there
// is none.
std::string FindLegacyCipherConfig();
// Keys the global cipher from the configuration; false (logged) when there
// is none or it is refused.
bool InitializeLegacyCipher();

// The object stream writes large sections through these.
void InstallMetaStreamHooks();
// Writes all of `source` into `destination` as a deflate container of
// 0x10000-byte chunks; its size, 0 on failure.
uint64_t WriteContainer(const Ptr<DataStream>& destination, const Ptr<DataStream>& source, JobWorker* worker);
// The uncompressed view of the container in `source`; null when it is not one.
Ptr<DataStream> OpenContainer(const Ptr<DataStream>& source);
// The deciphered rest of a legacy enciphered object stream of `version`
// after `consumed` bytes, in the variant the cipher's configuration gives
// that version; null (logged) when it says none.
Ptr<DataStream> OpenLegacyEnciphered(const Ptr<DataStream>& source, const ResourceAddress& address,
                                     const Ptr<Blowfish>& cipher, int32_t version, uint32_t consumed);

}  // namespace ContainerStorage
