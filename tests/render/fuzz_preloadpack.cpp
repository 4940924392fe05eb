// Shader preload packs: libFuzzer target for a pack read from outside bytes
// and played through a stand-in for the effect cache. Seeds in
// tests/data/render/fuzzpreloadpack are made by the preload-pack seed test.
//
// A pack read whole keeps its counts within the bytes, every layout within
// 32 attributes and buffers and every layout number within -1..L-1; written
// again it reads back the same; played, every program it starts carries no
// layout or one of the pack's resolved layouts.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <set>
#include <vector>

#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/render/gfx/effects/effectpreloadpack.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/stream/datastreamfactory.h"

namespace {

class Target final : public K7EffectPreloadTarget {
public:
    uint32_t GetInFlightCount() override { return 0; }
    const GFXPlatformVertexLayout* FindOrCreateVertexLayout(const GFXPlatformVertexLayout& layout) override {
        mLayouts.push_back(layout);
        return &mLayouts.back();
    }
    bool StartPreload(const K7EffectPreloadEntry& entry, float, int32_t, JobHandleBase*) override {
        if (entry.mpLayout) {
            bool known = false;
            for (const GFXPlatformVertexLayout& l : mLayouts)
                known |= &l == entry.mpLayout;
            if (!known) __builtin_trap();
        }
        ++mStarted;
        return (entry.mEffectType & 3) != 0;  // some variants are missing
    }
    void AddFrameDependency(const JobHandleBase&) override { __builtin_trap(); }  // no jobs are made

    std::deque<GFXPlatformVertexLayout> mLayouts;
    uint32_t mStarted = 0;
};

Target* Setup() {
    static Target* target = [] {
        Thread::InitMainThread();
        Memory::InitializeAllocators();
        AsyncHeap::Create();
        JobSchedulerConfig config;
        config.mProcessorCount = 1;
        config.mWorkersPerGroup = 1;
        JobScheduler::Initialize(config);
        InitializeAddressInterning();
        SetRenderLogHandler([](const char*, void*) {}, nullptr);
        auto* t = new Target;
        K7EffectPreloadTarget::Set(t);
        return t;
    }();
    return target;
}

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Target* target = Setup();
    Ptr<DataStream> stream =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("fuzz.k7fxpreloadpack"), const_cast<uint8_t*>(data), size);
    if (!stream) return 0;
    K7EffectPreloadPack pack;
    const bool read = K7EffectPreload::ReadPack(stream.get(), &pack);
    if (read) {
        Check(pack.mEntries.size() == pack.mEntryCount && pack.mLayouts.size() == pack.mLayoutCount);
        Check(uint64_t(pack.mEntryCount) * kEffectPreloadEntryBytes <= size);
        std::set<const GFXPlatformVertexLayout*> layouts;
        for (const GFXPlatformVertexLayout& l : pack.mLayouts) {
            Check(l.mAttributeCount <= kGFXPlatformMaxAttributes && l.mBufferCount <= kGFXPlatformMaxVertexBuffers);
            layouts.insert(&l);
        }
        std::vector<K7EffectPreloadEntry> entries;
        for (const K7EffectPreloadPackEntry& e : pack.mEntries) {
            Check(e.mLayoutIndex >= -1 && e.mLayoutIndex < int64_t(pack.mLayoutCount));
            K7EffectPreloadEntry written = e;
            written.mpLayout = e.mLayoutIndex >= 0 ? &pack.mLayouts[size_t(e.mLayoutIndex)] : nullptr;
            entries.push_back(written);
        }
        // The vector's layouts lie in file order, so the writer numbers them as the file did.
        const std::vector<uint8_t> again = EncodeEffectPreloadPack(entries, layouts, pack.mLightGroups);
        K7EffectPreloadPack reread;
        Check(DecodeEffectPreloadPack(again.data(), again.size(), &reread, "again"));
        Check(reread.mEntries.size() == pack.mEntries.size() && reread.mLayouts.size() == pack.mLayouts.size());
        for (size_t i = 0; i < pack.mEntries.size(); ++i) {
            const K7EffectPreloadPackEntry &a = pack.mEntries[i], &b = reread.mEntries[i];
            Check(a.mEffectType == b.mEffectType && a.mFeatures == b.mFeatures && a.mUserValue == b.mUserValue &&
                  a.mState == b.mState && a.mLayoutIndex == b.mLayoutIndex &&
                  std::memcmp(&a.mTime, &b.mTime, 4) == 0);
        }
        for (size_t i = 0; i < pack.mLayouts.size(); ++i)
            Check(GFXPlatform::GetVertexLayoutKey(0, pack.mLayouts[i]) ==
                  GFXPlatform::GetVertexLayoutKey(0, reread.mLayouts[i]));
        Check(reread.mLightGroups.size() == pack.mLightGroups.size());
    } else {
        Check(pack.mEntries.empty() && pack.mLayouts.empty() && pack.mLightGroups.empty());
    }

    target->mLayouts.clear();
    target->mStarted = 0;
    const bool played = K7EffectPreload::PlayPack("fuzz", stream.get(), 0.0f, 1, true);
    Check(played == read);
    Check(target->mStarted <= pack.mEntryCount);
    if (!played) Check(target->mStarted == 0);
    return 0;
}
