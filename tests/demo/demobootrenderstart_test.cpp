// What render's start-up gives the meshes of the booted demo: Hero's
// mesh, stored without vertex colours, draws from states that read the
// render utility's white colours, and the mesh calls the object back when
// it goes; the light-wrap tunable, the skinning preference and the
// cameras' lens-kit switch start at their defaults and follow their
// preference keys; the frame builder's records use the engine's global
// linear heap, rewound at each frame's end.
#include <gtest/gtest.h>

#include <cstring>

#include "demoboot.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/mesh/d3dmesh.h"
#include "gameengine/render/gfx/effects/k7lightblocks.h"
#include "gameengine/render/gfx/effects/k7parameterblocks.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/cameras/camera.h"

namespace demobootrenderstart_test {
namespace {

// The white a colour attribute of the state reads for every vertex, or 0.
uint32_t ConstantColor(const K7GFXVertexState* state, uint32_t index) {
    const int32_t a = state ? state->FindAttribute(5, index) : -1;
    if (a < 0) return 0;
    K7GFXBuffer* buffer = state->mpVertexBuffers[state->mAttributes[a].mBufferIndex].get();
    const void* data = buffer && (buffer->mBufferUsage & 0x80u) ? buffer->GetCPUCopy() : nullptr;
    uint32_t value = 0;
    if (data) std::memcpy(&value, data, sizeof value);
    return value;
}

struct Seen {
    bool mbMeshWithoutColours = false;
    uint32_t mColors[2] = {};
    uint32_t mListeners = 0;
    bool mbWrap = false, mbSkinning = true;
    bool mbLensKit = false;
};

void ReadSwitches(Seen& seen) {
    seen.mbWrap = GetLightWrapTunable();
    seen.mbSkinning = GetSkinningPreference();
    seen.mbLensKit = Camera::IsLensKitEnabled();
}

class DemoBootRenderStart : public demoboot::DemoBootTest {};

TEST_F(DemoBootRenderStart, MeshesGetTheDefaultColoursAndTheTunablesFollowTheirKeys) {
    demoboot::DemoBoot boot;
    constexpr int32_t kDrawn = 40;
    Seen atStart, afterChange;
    bool drawn = false;
    const int code = boot.Run([&](int32_t frame) {
        Agent* hero = Agent::FindAgent(Symbol("Hero"));
        RenderObject_Mesh* object = hero ? RenderObject_Mesh::FindForAgent(hero) : nullptr;
        PropertySet* prefs = GameEngine::GetPreferencesObject();
        if (!object || !prefs) return frame >= 300;
        if (frame < kDrawn) return false;
        if (frame == kDrawn) {
            drawn = object->mbDrawnLastFrame && !object->mMeshInstanceList.empty();
            if (!drawn) return true;
            const RenderObject_Mesh::MeshInstance& instance = *object->mMeshInstanceList[0];
            const D3DMesh* mesh = instance.mhD3DMesh.GetObject();
            atStart.mbMeshWithoutColours =
                mesh && !mesh->mMeshData.mVertexStreams.Test(20) && !mesh->mMeshData.mVertexStreams.Test(21);
            for (const RenderObject_Mesh::MeshVertexStateInstance& states : instance.mVertexStates)
                for (const Ptr<K7GFXVertexState>& state : states.mStates)
                    if (state && !atStart.mColors[0]) {
                        atStart.mColors[0] = ConstantColor(state.get(), 0);
                        atStart.mColors[1] = ConstantColor(state.get(), 1);
                    }
            atStart.mListeners = mesh ? mesh->mDestroyCallbacks.Count() : 0;
            ReadSwitches(atStart);
            prefs->SetKeyValue<bool>(Symbol("LightWrapTunable"), false);
            prefs->SetKeyValue<bool>(Symbol(kSkinningPreferenceKey), true);
            prefs->SetKeyValue<bool>(Symbol("LensKitEnabled"), false);
            return false;
        }
        // A key's callbacks run between the frame's stages: looked at a frame later.
        ReadSwitches(afterChange);
        prefs->SetKeyValue<bool>(Symbol("LensKitEnabled"), true);
        return true;
    });
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(drawn) << "Hero's mesh was not drawn by frame " << kDrawn;
    ASSERT_TRUE(atStart.mbMeshWithoutColours);
    EXPECT_EQ(atStart.mColors[0], 0xFFFFFFFFu);
    EXPECT_EQ(atStart.mColors[1], 0xFFFFFFFFu);
    EXPECT_EQ(atStart.mListeners, 2u) << "Hero's and the Guide's objects listen for their mesh going (the hero's)";
    EXPECT_TRUE(atStart.mbWrap);
    EXPECT_FALSE(atStart.mbSkinning);
    EXPECT_TRUE(atStart.mbLensKit);
    EXPECT_FALSE(afterChange.mbWrap);
    EXPECT_TRUE(afterChange.mbSkinning);
    EXPECT_FALSE(afterChange.mbLensKit);
}

// The frame builder keeps its main-thread records of a frame (the scene
// items, their object entries and view lists) on the engine's global linear
// heap, and the end of the frame's render step rewinds it: between frames
// the heap has pages and nothing of them in use.
class DemoBootFrameRecords : public demoboot::DemoBootTest {};

TEST_F(DemoBootFrameRecords, TheFrameBuildersRecordsUseTheGlobalHeapAndGoAtTheFramesEnd) {
    demoboot::DemoBoot boot;
    constexpr int32_t kFirst = 30, kLast = 40;
    int32_t looked = 0, withPages = 0, rewound = 0;
    int32_t pageSize = 0;
    bool drawn = false;
    const int code = boot.Run([&](int32_t frame) {
        Agent* hero = Agent::FindAgent(Symbol("Hero"));
        RenderObject_Mesh* object = hero ? RenderObject_Mesh::FindForAgent(hero) : nullptr;
        if (!object) return frame >= 300;
        if (frame < kFirst) return false;
        drawn = drawn || object->mbDrawnLastFrame;
        const LinearHeap* heap = GameEngine::GetLinearHeap();
        if (!heap) return true;
        ++looked;
        pageSize = heap->GetPageSize();
        withPages += heap->GetPageCount() > 0;
        rewound += heap->GetFreeBytesInPage() == heap->GetPageSize();
        return frame >= kLast;
    });
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(drawn) << "Hero's mesh was not drawn";
    ASSERT_EQ(looked, kLast - kFirst + 1) << "the engine has its global linear heap";
    EXPECT_EQ(pageSize, 0x80000);
    EXPECT_EQ(withPages, looked) << "the frames' records were made on it";
    EXPECT_EQ(rewound, looked) << "and let go at each frame's end";
}

}  // namespace
}  // namespace demobootrenderstart_test
