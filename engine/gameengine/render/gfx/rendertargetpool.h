// RenderTargetPool: the process-wide pool of render-target textures. Frames
// take textures from it for their targets and give them back after the last
// use, so targets whose lifetimes do not overlap share memory. Textures
// unused for 900 device frames are deleted by the collection each executed
// frame runs.
#pragma once

#include <cstdint>

#include "gameengine/core/containers/linkedlist.h"

class K7Texture;
struct RenderTargetDesc;

// A pooled texture (owned) and what it was made for.
struct RenderTargetPoolEntry : ListNode<RenderTargetPoolEntry> {
    K7Texture* mpTexture = nullptr;
    int32_t mUsage = -1;
    int32_t mLayout = 0;
    int32_t mMultisample = 0;
};

// The free and in-use lists belong to the thread that executes frames (the
// render thread, or the main thread while it holds the device); only the
// pending list is shared, under the render thread's general lock (the
// pool's own lock while no render thread exists).
class RenderTargetPool {
public:
    // Frames a free texture survives unused.
    static constexpr uint32_t kCollectAge = 900;

    // The first free texture matching the description, else a new one; it
    // takes the name and joins the tail of the in-use list. Null when none
    // can be made (nothing is left behind then).
    static K7Texture* Acquire(const RenderTargetDesc& desc, const char* name);
    // Back to the tail of the free list; false when the texture is not in use.
    static bool Release(K7Texture* texture);
    // Unlinks the texture's in-use entry and hands it over (a keep holder).
    static RenderTargetPoolEntry* DetachInUse(K7Texture* texture);
    // Any thread: the entry becomes free at the next collection.
    static void AddPending(RenderTargetPoolEntry* entry);
    // Once per executed frame: pending entries become free, and free
    // textures unused for kCollectAge device frames whose GPU work is
    // complete are deleted.
    static void Collect(uint32_t deviceFrame);
    // Deletes free textures at least `age` frames old whose GPU work is complete.
    // Specified with no engine user named.
    static void Trim(uint32_t age, uint32_t deviceFrame);
    // An entry with a new texture, on no list; null when the texture cannot be made.
    static RenderTargetPoolEntry* CreateEntry(const RenderTargetDesc& desc, const char* name);
    // A target of that usage and size made ahead, on the free list.
    // Specified with no engine user named.
    static void CreateFree(int32_t usage, int32_t width, int32_t height, int32_t mipCount);
    // Engine shutdown: every texture and entry of the three lists.
    static void Shutdown();
    // "Render Target <usage> (<w>x<h>)" for each free texture, to the debug trace.
    // Specified with no engine user named.
    static void DumpFree();

    // Test double's entry: the engine never asks; tests count the free targets.
    static int32_t GetFreeCount();
    // Test double's entry: the engine never asks; tests count the targets in use.
    static int32_t GetInUseCount();
    // Test double's entry: the engine never asks; tests count the pending targets.
    static int32_t GetPendingCount();
    // Deletes the texture and the entry.
    static void DeleteEntry(RenderTargetPoolEntry* entry);
};
