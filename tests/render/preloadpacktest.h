// Test support for shader preload packs: pack bytes written word by word
// (well-formed or not), the packs a reader must refuse, and a stand-in for
// what playback reaches (the effect cache and the frame being built).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/render/gfx/effects/effectpreloadpack.h"

namespace preloadpacktest {

// Little-endian words appended in order.
struct Bytes {
    std::string mText;
    Bytes& U32(uint32_t v) {
        mText.append(reinterpret_cast<const char*>(&v), 4);
        return *this;
    }
    Bytes& I32(int32_t v) { return U32(uint32_t(v)); }
    Bytes& U64(uint64_t v) {
        mText.append(reinterpret_cast<const char*>(&v), 8);
        return *this;
    }
    Bytes& F32(float v) {
        uint32_t w;
        std::memcpy(&w, &v, 4);
        return U32(w);
    }
    Bytes& Features(const K7EffectFeatures& f) {
        for (uint32_t w : f.mWords)
            U32(w);
        return *this;
    }
};

inline Bytes Header(uint32_t entries, uint32_t layouts, uint32_t groups, uint32_t magic = kEffectPreloadPackMagic) {
    Bytes b;
    b.U32(magic).U32(entries).U32(layouts).U32(groups);
    return b;
}

// A layout record of the given counts: strides 16 + b, attributes of
// recognisable words (attribute a: a, 4 + a, 0, a, a % buffers, 4 * a).
inline void Layout(Bytes& b, uint32_t indexFormat, uint32_t attributes, uint32_t buffers, uint32_t perInstance) {
    b.U32(indexFormat).U32(attributes).U32(buffers).U32(perInstance);
    for (uint32_t i = 0; i < buffers; ++i)
        b.U32(16 + i);
    for (uint32_t a = 0; a < attributes; ++a)
        b.U32(a).U32(4 + a).U32(0).U32(a).U32(buffers ? a % buffers : 0).U32(4 * a);
}

inline void Entry(Bytes& b, int32_t type, const K7EffectFeatures& features, uint64_t key, int32_t layout,
                  float time, uint32_t pass = 0) {
    b.I32(type).Features(features).U64(key).U32(pass).U32(pass + 1).U32(pass + 2).I32(layout).F32(time);
}

inline K7EffectFeatures Features(std::initializer_list<int> features) {
    K7EffectFeatures f;
    for (int n : features)
        f.Set(n);
    return f;
}

// Two layouts, three entries (one without a layout), one light group.
inline std::string GoodPack() {
    Bytes b = Header(3, 2, 1);
    Layout(b, 2, 2, 1, 0);
    Layout(b, 1, 3, 2, 4);
    Entry(b, 8, Features({0, 60}), 0, 0, 0.0f);
    Entry(b, 12, Features({76}), 0xABCDEF0123ull, 1, 0.25f, 7);
    Entry(b, 74, Features({54}), 0, -1, 1.5f);
    b.U64(Symbol("lights").GetCRC()).U32(1).I32(8).Features(Features({3})).U64(5);
    return b.mText;
}

struct RefusedPack {
    const char* mName;  // also the fuzz seed's file name
    std::string mBytes;
};

// One fault each: what the counts need is more than the bytes, a layout of
// 33 attributes or buffers, entries naming layouts outside -1..L-1, a pack
// cut short, a light group reaching past the end.
inline std::vector<RefusedPack> RefusedPacks() {
    std::vector<RefusedPack> packs;
    {
        Bytes b = Header(0x10000000u, 0, 0);
        Entry(b, 8, {}, 0, -1, 0.0f);
        packs.push_back({"entrycount.k7fxpreloadpack", b.mText});
    }
    {
        Bytes b = Header(1, 1, 0);
        Layout(b, 1, 33, 1, 0);
        Entry(b, 8, {}, 0, 0, 0.0f);
        packs.push_back({"attributes.k7fxpreloadpack", b.mText});
    }
    {
        Bytes b = Header(1, 1, 0);
        Layout(b, 1, 1, 33, 0);
        Entry(b, 8, {}, 0, 0, 0.0f);
        packs.push_back({"buffers.k7fxpreloadpack", b.mText});
    }
    {
        Bytes b = Header(2, 1, 0);
        Layout(b, 1, 1, 1, 0);
        Entry(b, 8, {}, 0, 0, 0.0f);
        Entry(b, 9, {}, 0, 1, 0.0f);
        packs.push_back({"layoutpast.k7fxpreloadpack", b.mText});
    }
    {
        Bytes b = Header(1, 0, 0);
        Entry(b, 8, {}, 0, -2, 0.0f);
        packs.push_back({"layoutnegative.k7fxpreloadpack", b.mText});
    }
    {
        const std::string good = GoodPack();
        packs.push_back({"truncated.k7fxpreloadpack", good.substr(0, good.size() - 40)});
    }
    {
        Bytes b = Header(0, 0, 1);
        b.U64(Symbol("lights").GetCRC()).U32(1000).I32(8).Features({}).U64(0);
        packs.push_back({"lightgroup.k7fxpreloadpack", b.mText});
    }
    return packs;
}

// Stands in for the effect cache and the frame: layouts kept by value,
// preloads recorded, types listed as missing refused, and (when asked) one
// job per preload that runs for a while.
class CacheDouble final : public K7EffectPreloadTarget {
public:
    struct Started {
        K7EffectPreloadEntry mEntry;
        float mJobTime;
        int32_t mPriority;
    };

    uint32_t GetInFlightCount() override { return mInFlight; }
    const GFXPlatformVertexLayout* FindOrCreateVertexLayout(const GFXPlatformVertexLayout& layout) override {
        std::lock_guard<std::mutex> l(mLock);
        const uint64_t key = GFXPlatform::GetVertexLayoutKey(0, layout);
        for (size_t i = 0; i < mLayouts.size(); ++i)
            if (mKeys[i] == key) return &mLayouts[i];
        mKeys.push_back(key);
        mLayouts.push_back(layout);
        return &mLayouts.back();
    }
    bool StartPreload(const K7EffectPreloadEntry& entry, float jobTime, int32_t priority,
                      JobHandleBase* handle) override {
        if (mMissing.count(entry.mEffectType)) return false;
        mStarted.push_back({entry, jobTime, priority});
        if (mbJobs && !(mEmptyHandleType == entry.mEffectType)) {
            *handle = jobtest::Submit([this](JobWorker*) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                ++mJobsRun;
            });
            mJobs.push_back(*handle);
        }
        return true;
    }
    void AddFrameDependency(const JobHandleBase& handle) override { mDependencies.push_back(handle); }

    std::vector<int32_t> StartedTypes() const {
        std::vector<int32_t> types;
        for (const Started& s : mStarted)
            types.push_back(s.mEntry.mEffectType);
        return types;
    }

    uint32_t mInFlight = 0;
    std::set<int32_t> mMissing;
    bool mbJobs = false;
    int32_t mEmptyHandleType = -1;  // started without a job to wait for
    std::vector<Started> mStarted;
    std::vector<JobHandleBase> mJobs;
    std::vector<JobHandleBase> mDependencies;
    std::atomic<int32_t> mJobsRun{0};
    std::mutex mLock;
    std::deque<GFXPlatformVertexLayout> mLayouts;
    std::deque<uint64_t> mKeys;
};

}  // namespace preloadpacktest
