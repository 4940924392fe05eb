// Light selection helpers: libFuzzer target for light tables and shadow
// atlas operations made from outside bytes. Seeds in
// tests/data/render/fuzzlightselection are small hand-made tables.
//
// The light-list walk over any table (next indices past the table, cycles)
// collects at most one record per step and never more than the table holds;
// the atlas keeps its used area, tile counts and list equal to the entries
// that hold tiles, oldest first, through any order of placing, touching,
// evicting and releasing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gameengine/render/materials/k7lightselection.h"
#include "gameengine/render/base/renderlog.h"

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t Byte() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    float Small() { return float(int8_t(Byte())) * 0.25f; }
    Vector3 Point() { return {Small(), Small(), Small()}; }
};

void Check(bool ok) {
    if (!ok) std::abort();
}

void CheckAtlas(const ShadowAtlas& atlas, const std::vector<ShadowAtlasEntry>& entries) {
    int32_t area = 0, listed = 0;
    uint32_t tiles[3] = {};
    uint32_t last = 0;
    for (const ShadowAtlasEntry* e = atlas.mList.GetHead(); e; e = e->mpNext) {
        Check(e->mLayer != 255 && e->mLastUsedFrame >= last);
        last = e->mLastUsedFrame;
        area += int32_t(e->GetArea());
        ++tiles[e->mLevel];
        ++listed;
        Check(listed <= int32_t(entries.size()));
    }
    Check(listed == atlas.mList.GetCount() && area == atlas.mUsedArea);
    for (int i = 0; i < 3; ++i)
        Check(tiles[i] == atlas.mTilesPerLevel[i]);
    for (const ShadowAtlasEntry& e : entries)
        Check((e.mLayer == 255) == (e.mLastUsedFrame == 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        SetRenderLogHandler([](const char*, void*) {}, nullptr);
        return true;
    }();
    (void)quiet;
    Reader r{data, size};

    const uint32_t count = 1 + r.Byte() % 32;
    std::vector<LightSceneEntry> entries(count);
    for (LightSceneEntry& e : entries) {
        e.mDesc.mType = r.Byte() % 6;
        e.mDesc.mPosition = r.Point();
        e.mDesc.mRadius = r.Small();
        e.mDesc.mStateFlags = r.Byte();
        e.mDesc.mIntensity = r.Small();
        e.mLightGroup = r.Byte() % 8;
        e.mSceneState = r.Byte();
        e.mImportance = r.Byte();
        e.mNext[0] = int8_t(r.Byte());
        Vector3 corners[8];
        Check(GetLightVolumeCorners(corners, e.mDesc, Matrix4()) <= 8);
        (void)IsEnvLightActive(e.mDesc, r.Byte() & 1);
    }
    LightSceneLights scene;
    scene.mpEntries = entries.data();
    scene.mEntryCount = count;
    scene.mLightGroupCount = r.Byte() % 8;
    scene.mGroups[0].mFirst[1] = int8_t(r.Byte());
    scene.mGroups[0].mFirst[2] = int8_t(r.Byte());
    std::vector<CollectedLight> out(2 * count);
    uint32_t collected = 0;
    const Vector3 centre = r.Point();
    const float radius = r.Small();
    CollectGroupLights(out.data(), collected, scene, 0, 1, centre, radius, r.Byte() & 1, r.Byte() % 8);
    Check(collected <= count);
    CollectGroupLights(out.data(), collected, scene, 0, 2, centre, radius, false, r.Byte() % 8);
    Check(collected <= 2 * count);
    for (uint32_t i = 0; i < collected; ++i)
        Check(out[i].mIndex < count);

    const Vector3 a = r.Point(), b = r.Point(), c = r.Point(), apex = r.Point();
    const Vector3 axis = r.Point().Normalized();
    const float c2 = float(r.Byte()) / 255.0f;
    (void)TriangleTouchesCone(a, b, c, apex, axis, c2);
    (void)SphereIntersectsTriangle(a, b, c, apex, radius);

    // Atlas operations on eight entries, the allocator's part done here.
    ShadowAtlas atlas;
    std::vector<ShadowAtlasEntry> tiles(8);
    uint32_t nextLayer = 0;
    while (r.n) {
        const uint8_t op = r.Byte();
        ShadowAtlasEntry& e = tiles[op % 8];
        switch ((op >> 3) % 5) {
        case 0:  // a new frame
            ++atlas.mFrame;
            break;
        case 1:  // the allocator places a tile (whole layers, so cells never clash)
            if (e.mLayer == 255 && atlas.mFrame > 0 && nextLayer < ShadowAtlas::kLayerCount) {
                e.mLayer = uint8_t(nextLayer++);
                e.mLevel = (op >> 6) % 3;
                e.mCellMask = 0xFFFF;
                atlas.mLayerMasks[e.mLayer] = 0xFFFF;
                atlas.mUsedArea += int32_t(e.GetArea());
                ++atlas.mTilesPerLevel[e.mLevel];
                ShadowAtlas::Touch(atlas, e);
            }
            break;
        case 2:
            if (e.mLayer != 255 && atlas.mFrame > 0) ShadowAtlas::Touch(atlas, e);
            break;
        case 3: {
            const uint32_t minimum = 1u << (r.Byte() % 5);
            const uint32_t freed = ShadowAtlas::EvictOldest(atlas, minimum, minimum * 2);
            Check(freed == 0 || freed >= minimum);
            break;
        }
        default:
            ShadowAtlas::ReleaseAll(atlas);
            Check(atlas.mUsedArea == 0 && atlas.mList.GetCount() == 0);
            nextLayer = 0;
            break;
        }
        CheckAtlas(atlas, tiles);
    }
    return 0;
}
