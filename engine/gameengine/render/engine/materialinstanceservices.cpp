// The engine's material instance services.
#include "gameengine/render/engine/materialinstanceservices.h"

#include "gameengine/core/math/color.h"
#include "gameengine/render/draw/renderutility.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/lighting/renderenlighten.h"
#include "gameengine/render/materials/k7materialdata.h"
#include "gameengine/render/materials/k7materialinstance.h"

namespace {

// The render utility's layout defaults and toon ramps, the 2D transform
// and the scene's indirect-lighting runtime.
class EngineMaterialServices final : public K7MaterialInstanceServices {
public:
    K7Texture* GetDefaultLayoutTexture(int32_t layout, RenderFrame* frame) override {
        // Without a frame the lookup is made with frame number 0, so callers may pass null here.
        return RenderUtility::GetBlackTextureForLayout(layout, frame ? frame->GetFrameNumber() : 0);
    }
    K7Texture* GetToonRampTexture(int32_t shades, RenderFrame* frame) override {
        return RenderUtility::GetToonTexture(shades, frame);
    }
    // BuildMatrix writes six floats: m[0] to m[3] go to matrix in the same order, and m[4] and
    // m[5] become the translation's x and y.
    void BuildTransformMatrix(const float values[17], float matrix[4], float translation[2]) override {
        float m[6];
        K7MaterialTransform2D::BuildMatrix(values, m);
        for (int32_t i = 0; i < 4; ++i) matrix[i] = m[i];
        translation[0] = m[4];
        translation[1] = m[5];
    }
    // The scene's indirect-lighting runtime queues the material changes.
    bool HasIndirectLighting(Scene* scene) override { return RenderEnlighten::FindScene(scene) != nullptr; }
    // The runtime is looked up anew on each call, so no pointer to it is kept here. A scene
    // without one drops the change; nothing is held back for a runtime made later.
    void QueueMaterialAlbedo(Scene* scene, Symbol owner, Symbol material, const float c[4]) override {
        if (RenderEnlightenScene* gi = RenderEnlighten::FindScene(scene))
            gi->PostAlbedoColour(owner, material, Color{c[0], c[1], c[2], c[3]});
    }
    void QueueMaterialEmissive(Scene* scene, Symbol owner, Symbol material, const float c[4]) override {
        if (RenderEnlightenScene* gi = RenderEnlighten::FindScene(scene))
            gi->PostEmissiveColour(owner, material, Color{c[0], c[1], c[2], c[3]});
    }
    void QueueMaterialTransparency(Scene* scene, Symbol owner, Symbol material, float transparency) override {
        if (RenderEnlightenScene* gi = RenderEnlighten::FindScene(scene))
            gi->PostTransparency(owner, material, transparency);
    }
};
// Holds no state of its own; its address also serves as the identity that removal compares
// against.
EngineMaterialServices gMaterialServices;

}  // namespace

// A restart runs this again with the services still in place, which only sets the same pointer
// once more.
void InstallMaterialInstanceServices() { SetMaterialInstanceServices(&gMaterialServices); }

// Services that someone else has installed since are left alone, and a second call changes
// nothing. A restart's shutdown returns before reaching this, so the services then stay installed
// while the utility's textures are released.
void RemoveMaterialInstanceServices() {
    if (GetMaterialInstanceServices() == &gMaterialServices) SetMaterialInstanceServices(nullptr);
}
