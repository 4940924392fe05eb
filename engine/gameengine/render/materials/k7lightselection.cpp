// Light selection and shadow atlas helpers: pure tests on squared distances
// and squared cosines, the light-list walk, and the atlas's LRU list.
#include "gameengine/render/materials/k7lightselection.h"

#include <cmath>
#include <cstddef>

#include "gameengine/core/math/geometry.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/base/renderlog.h"

namespace {

const LightSelectionServices* gServices = nullptr;

constexpr uint32_t kLightEnvDataLow = 18;  // BufferLightEnvData_Low

}  // namespace

void SetLightSelectionServices(const LightSelectionServices* services) { gServices = services; }

// ---- the lights parameter buffer ---------------------------------------------

void ObjectLightSelection::EnsureParameterBuffer(ObjectLightSelection& selection) {
    const uint32_t size = K7EffectParameterTable::GetEntry(kLightEnvDataLow).mSize;
    if (selection.mpLightsBuffer && selection.mpLightsBuffer->GetSize() == size) return;
    auto* buffer = new K7EffectParameterBuffer;
    buffer->ModifyRefCount(1);
    K7EffectParameterBuffer* previous = selection.mpLightsBuffer;
    selection.mpLightsBuffer = buffer;
    if (previous) previous->ModifyRefCount(-1);
    buffer->Configure(size, K7EffectParameterBuffer::eUsage_Dynamic);
}

void ObjectLightSelection::ReleaseParameterBuffer(ObjectLightSelection& selection) {
    if (K7EffectParameterBuffer* b = selection.mpLightsBuffer) {
        selection.mpLightsBuffer = nullptr;
        b->ModifyRefCount(-1);
    }
}

// ---- the light lists ------------------------------------------------------------

namespace {

// Whether the loaded link `next` is current + 1. Lists mostly run in array
// order: the walk then takes its next index from current and its next entry
// from the one it is at, not from the load, so the processor predicts the
// compare and goes on while the link loads instead of waiting on it every
// step. The compare is made where the compiler cannot see it: knowing the
// two equal, it would take `next` for both and bring the wait back.
inline bool LinksToFollowing(uint32_t current, uint32_t next) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    asm goto("cmpl %0, %1\n\tjne %l[other]" : : "r"(next), "r"(current + 1) : "cc" : other);
    return true;
other:
    return false;
#else
    return next == current + 1;
#endif
}

// The walk itself, one copy for each `skipMarked` so the mark test is not
// made on every step when it is off. Everything it reads on each step is in
// locals: the records it writes could alias the count, the centre or the
// scene, and a count kept in memory would chain every step through a store
// and a reload.
template <bool kSkipMarked>
uint32_t WalkGroupList(CollectedLight* out, uint32_t collected, const LightSceneEntry* entries, uint32_t n,
                       uint32_t groupCount, uint32_t group, uint32_t list, uint32_t first, const Vector3& centre,
                       float radius, uint32_t lightGroup) {
    typedef float Lanes __attribute__((vector_size(16)));
    // The position is read as four words (x, y, z and the colour's red after
    // it); the fourth lane is never summed.
    static_assert(offsetof(EnvLightDesc, mPosition) + 16 <= sizeof(EnvLightDesc));
    const Lanes c = {centre.x, centre.y, centre.z, 0.0f};
    // A well-formed list visits each light once: a walk of more steps than
    // lights is a cycle, stopped before it writes past the caller's array.
    // The index is carried unsigned, so one compare against the table size
    // catches both the list's end (-1) and a broken link.
    uint32_t stepsLeft = n;
    // The slot the next record goes to; a light that passes moves it on.
    CollectedLight* slot = out + collected;
    uint32_t i = first;
    const LightSceneEntry* e = entries + (i < n ? i : 0u);
    for (;;) {
        if (__builtin_expect(i >= n, 0)) {
            if (int32_t(i) >= 0) RenderLog("light list %u of group %u is broken at light %u of %u", list, group, i, n);
            break;
        }
        if (__builtin_expect(stepsLeft-- == 0, 0)) {
            RenderLog("light list %u of group %u is broken at light %u of %u", list, group, i, n);
            break;
        }
        const LightSceneEntry& light = *e;
        const uint32_t current = i;
        const uint32_t next = uint32_t(light.mNext[group]);
        if (LinksToFollowing(current, next)) {
            i = current + 1;
            ++e;
        } else {
            i = next;
            e = entries + (next < n ? next : 0u);  // read only once the index is checked
        }
        const uint32_t lightGroupOfEntry = light.mLightGroup;
        if (lightGroupOfEntry != lightGroup && lightGroupOfEntry < groupCount) continue;
        if (kSkipMarked && (light.mSceneState & 2u)) continue;
        // The record is written whether or not the light passes and kept by
        // moving the slot on: no branch on the reach test, whose answer
        // varies from light to light. The slot is always within the caller's
        // array, which has room for every light of the walk.
        bool reaches;
        if (__builtin_expect(light.mDesc.mType == eLightEnvType_Point, 1)) {
            // (p - c) squared equals (c - p) squared bit for bit, and the sum
            // runs x, y, z in the order LengthSquared adds them (a + b and
            // b + a are the same float).
            Lanes d;
            __builtin_memcpy(&d, &light.mDesc.mPosition, 16);
            d -= c;
            d *= d;
            const Lanes y = __builtin_shufflevector(d, d, 1, 1, 1, 1);
            const Lanes z = __builtin_shufflevector(d, d, 2, 2, 2, 2);
            const float distanceSquared = (y[0] + d[0]) + z[0];
            const float reach = radius + light.mDesc.mRadius;
            *slot = {current, 1u, light.mImportance};
            reaches = distanceSquared <= reach * reach;
        } else {
            reaches = gServices && gServices->mpTestSphereAgainstLight &&
                      gServices->mpTestSphereAgainstLight(centre, radius, light.mDesc);
            *slot = {current, 0u, light.mImportance};
        }
        CollectedLight* const following = slot + 1;
        slot = reaches ? following : slot;
    }
    return uint32_t(slot - out);
}

}  // namespace

void CollectGroupLights(CollectedLight* out, uint32_t& count, const LightSceneLights& scene, uint32_t group,
                        uint32_t list, const Vector3& centre, float radius, bool skipMarked, uint32_t lightGroup) {
    if (group >= kLightEnvGroupCount || list > 2) return;
    const Vector3 c = centre;
    const uint32_t first = uint32_t(scene.mGroups[group].mFirst[list]);
    count = skipMarked ? WalkGroupList<true>(out, count, scene.mpEntries, scene.mEntryCount, scene.mLightGroupCount,
                                             group, list, first, c, radius, lightGroup)
                       : WalkGroupList<false>(out, count, scene.mpEntries, scene.mEntryCount,
                                              scene.mLightGroupCount, group, list, first, c, radius, lightGroup);
}

// ---- volumes and activity ----------------------------------------------------------

uint32_t GetLightVolumeCorners(Vector3 out[8], const EnvLightDesc& light, const Matrix4& matrix) {
    if (light.mType == eLightEnvType_Spot)
        return gServices && gServices->mpGetSpotLightCorners ? gServices->mpGetSpotLightCorners(out, light, matrix)
                                                             : 0u;
    if (light.mType != eLightEnvType_Point) return 0;
    const Vector3 c = light.mPosition * matrix;
    const float r = light.mRadius;
    for (uint32_t i = 0; i < 8; ++i)
        out[i] = {c.x + ((i & 4) ? r : -r), c.y + ((i & 2) ? r : -r), c.z + ((i & 1) ? r : -r)};
    return 8;
}

bool IsEnvLightActive(const EnvLightDesc& light, bool force) {
    const Color& c = light.mColor;
    const bool lit = std::fabs(light.mIntensity) > 0.0f && light.mIntensityDimmer > 0.0f &&
                     0.3f * c.r + 0.59f * c.g + 0.11f * c.b > 0.0f;
    const bool sized = !(light.mType <= eLightEnvType_Spot && light.mRadius <= 1e-6f);
    return (light.mStateFlags & 7u) == 7u && sized && (lit || force);
}

// ---- the shadow atlas -----------------------------------------------------------

void ShadowAtlas::FreeTile(ShadowAtlas& atlas, ShadowAtlasEntry& e) {
    if (e.mLayer == 255) return;
    if (e.mLayer < kLayerCount) atlas.mLayerMasks[e.mLayer] &= uint16_t(~e.mCellMask);
    atlas.mUsedArea -= int32_t(e.GetArea());
    if (e.mLevel < 3) --atlas.mTilesPerLevel[e.mLevel];
    atlas.mList.Remove(&e);
    e.mLayer = 255;
    e.mLevel = e.mX = e.mY = e.mSize = 0;
    e.mLastUsedFrame = 0;
    e.mCellMask = 0;
}

void ShadowAtlas::Touch(ShadowAtlas& atlas, ShadowAtlasEntry& e) {
    // Unlinked whatever its stamp: an entry taken before the atlas's first
    // frame is linked with a stamp of 0, and linking it again would break the
    // list (removing an entry that is not linked does nothing).
    atlas.mList.Remove(&e);
    e.mLastUsedFrame = atlas.mFrame;
    atlas.mList.AddTail(&e);
}

void ShadowAtlas::ReleaseAll(ShadowAtlas& atlas) {
    while (atlas.mList.mCount != 0 && atlas.mList.GetHead()) {
        ShadowAtlasEntry* e = atlas.mList.GetHead();
        atlas.mList.Remove(e);
        FreeTile(atlas, *e);
    }
}

uint32_t ShadowAtlas::EvictOldest(ShadowAtlas& atlas, uint32_t minimum, uint32_t target) {
    LinkedList<ShadowAtlasEntry, 0> kept;
    uint32_t freed = 0;
    while (freed < target) {
        ShadowAtlasEntry* head = atlas.mList.GetHead();
        if (!head || head->mLastUsedFrame >= atlas.mFrame) break;
        atlas.mList.Remove(head);
        freed += head->GetArea();
        kept.AddTail(head);
    }
    if (freed < minimum) {
        while (ShadowAtlasEntry* e = kept.GetTail()) {
            kept.Remove(e);
            atlas.mList.AddHead(e);
        }
        return 0;
    }
    while (ShadowAtlasEntry* e = kept.GetHead()) {
        kept.Remove(e);
        FreeTile(atlas, *e);
    }
    return freed;
}

// ---- intersection tests ------------------------------------------------------------

bool PointInCone(const Vector3& p, const Vector3& apex, const Vector3& axis, float c2) {
    const Vector3 v = p - apex;
    const float t = Dot(v, axis);
    return t >= 0.0f && t * t >= c2 * v.LengthSquared();
}

bool SegmentIntersectsCone(const Vector3& p0, const Vector3& p1, const Vector3& apex, const Vector3& axis,
                           float c2) {
    const Vector3 d = p1 - p0;
    if (d.LengthSquared() < 1e-8f) return PointInCone(p0, apex, axis, c2);
    const Vector3 w = p0 - apex;
    const float o = Dot(w, axis);
    const bool front0 = o >= 0.0f;
    const bool front1 = Dot(p1 - apex, axis) >= 0.0f;
    if (!front0 && !front1) return false;
    const float l = Dot(d, axis);
    const float a = l * l - c2 * Dot(d, d);
    if (a >= 0.0f) return false;
    const float b = 2.0f * (l * o - c2 * Dot(d, w));
    const float e = o * o - c2 * Dot(w, w);
    if (b * b - 4.0f * a * e < 0.0f) return false;
    if (front0 && front1) return b >= 0.0f && b <= -2.0f * a;
    if (front0) return b >= 0.0f && 2.0f * a * o <= b * l;
    return 2.0f * a * o <= b * l && b <= -2.0f * a;
}

bool TriangleTouchesCone(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& apex,
                            const Vector3& axis, float c2) {
    if ((p0 - p1).LengthSquared() < 1e-8f) return SegmentIntersectsCone(p0, p2, apex, axis, c2);
    if ((p1 - p2).LengthSquared() < 1e-8f) return SegmentIntersectsCone(p1, p0, apex, axis, c2);
    if ((p2 - p0).LengthSquared() < 1e-8f) return SegmentIntersectsCone(p2, p1, apex, axis, c2);
    if (Dot(p0 - apex, axis) < 0.0f && Dot(p1 - apex, axis) < 0.0f && Dot(p2 - apex, axis) < 0.0f) return false;
    if (PointInCone(p0, apex, axis, c2) || PointInCone(p1, apex, axis, c2) || PointInCone(p2, apex, axis, c2))
        return true;
    if (SegmentIntersectsCone(p0, p1, apex, axis, c2) || SegmentIntersectsCone(p1, p2, apex, axis, c2) ||
        SegmentIntersectsCone(p2, p0, apex, axis, c2))
        return true;
    const Vector3 n = Cross(p1 - p0, p2 - p1);
    const float denominator = Dot(axis, n);
    // An axis in the triangle's plane cannot pierce it (and would divide by 0).
    if (std::fabs(denominator) <= 1e-12f) return false;
    const float t = Dot(p0 - apex, n) / denominator;
    return t > 0.0f && PointInTriangle(apex + axis * t, p0, p1, p2);
}

bool SphereIntersectsTriangle(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& centre,
                              float radius) {
    const Vector3 A = p0 - centre, B = p1 - centre, C = p2 - centre;
    const float rr = radius * radius;
    const Vector3 V = Cross(B - A, C - A);
    const float av = Dot(A, V);
    if (av * av > rr * Dot(V, V)) return false;
    const float aa = Dot(A, A), ab = Dot(A, B), ac = Dot(A, C), bb = Dot(B, B), bc = Dot(B, C), cc = Dot(C, C);
    if ((aa > rr && ab > aa && ac > aa) || (bb > rr && ab > bb && bc > bb) || (cc > rr && ac > cc && bc > cc))
        return false;
    const Vector3 AB = B - A, BC = C - B, CA = A - C;
    const float d1 = ab - aa, d2 = bc - bb, d3 = ac - cc;
    const float e1 = Dot(AB, AB), e2 = Dot(BC, BC), e3 = Dot(CA, CA);
    const Vector3 Q1 = A * e1 - AB * d1, Q2 = B * e2 - BC * d2, Q3 = C * e3 - CA * d3;
    const Vector3 QC = C * e1 - Q1, QA = A * e2 - Q2, QB = B * e3 - Q3;
    if ((Dot(Q1, Q1) > rr * e1 * e1 && Dot(Q1, QC) > 0.0f) || (Dot(Q2, Q2) > rr * e2 * e2 && Dot(Q2, QA) > 0.0f) ||
        (Dot(Q3, Q3) > rr * e3 * e3 && Dot(Q3, QB) > 0.0f))
        return false;
    return true;
}
