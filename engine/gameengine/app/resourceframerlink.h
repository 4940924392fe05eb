// The application shell's calls into the resource framer: its start-up, the
// folders the platform hands it, the start-up assemblies and its shutdown.
// Until the framer exists, an assembly mounts each folder and the archives
// directly in it on the root location, which boots a game whose description
// maps its data into "<>" as "constant" (the demo's does).
#pragma once

#include <cstdint>

#include "gameengine/core/ptr.h"

class ResourceDirectory;

namespace ResourceFramerLink {

void Initialize();
// A folder for the next assembly to scan; a folder already held is not added twice.
void AddDirectory(const Ptr<ResourceDirectory>& directory);
// Runs the description scripts of the held folders and mounts their sets;
// without keepDirectories the folders are let go afterwards.
bool AssembleResources(bool keepDirectories, bool skipEffectPackages);
void Shutdown();
// Folders held for the next assembly.
int32_t GetDirectoryCount();

}  // namespace ResourceFramerLink
