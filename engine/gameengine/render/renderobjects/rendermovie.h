// RenderObject_HLSMovie: a streamed movie on a rectangle that follows its
// agent. It owns the agent's player holder (the movie module's list entry
// with the player and its pause count), feeds the player the agent's movie
// keys, and in every main view that allows movies ticks the player and
// draws its current video frame as a textured quad into "Main_Opaque" (and,
// black, into "Glow", where it hides the glow of whatever lies behind it).
#pragma once

#include <cstdint>
#include <memory>

#include "gameengine/core/math/matrix4.h"
#include "gameengine/core/base/string.h"
#include "gameengine/render/pipeline/renderobjectinterface.h"

class Agent;
class K7Texture;
struct MoviePlayerHolder;
namespace gpu {
class Texture;
}

class RenderObject_HLSMovie final : public RenderObjectBase_PerView {
public:
    static constexpr int32_t kEffectType = 63;  // the engine package's "HLS Shader"
    static constexpr uint32_t kViewAllowsMovies = 0x40;
    static constexpr int32_t kOpaquePass = 6;  // Main_Opaque
    static constexpr int32_t kGlowPass = 17;   // Glow: the glow's intensities
    static constexpr float kChangeEpsilon = 1e-6f;

    // Takes the holder (may be null); Bind takes the agent's values.
    RenderObject_HLSMovie(Ptr<Scene>&& scene, MoviePlayerHolder* holder);
    ~RenderObject_HLSMovie() override;

    void Bind(Agent* agent);
    void RenderForView(RenderView* view) override;
    // Whether any movie drew its picture in the frame numbered so: the
    // scene's next frame starts its temporal history anew (the movie's
    // pictures are no history for the scene, nor for each other).
    static bool DrewInFrame(uint32_t frameNumber);
    // Notes that a movie's picture is drawn in the frame numbered so.
    static void NoteDrawnInFrame(uint32_t frameNumber);
    MetaClassDescription* GetMetaClassDescription() override;
    void* GetObject() override { return this; }

    // The script library's playback queries; 0 without a player.
    void SetTime(float seconds);
    float GetTime();
    float GetDuration();
    int32_t GetStatus();

    // Scale (width, height, 1), then the agent node's rotation and position.
    Matrix4 GetWorldMatrix() const;
    // Test double's entry: the engine never asks; tests reach the movie's player through it.
    MoviePlayerHolder* GetHolder() const { return mpHolder; }

    void OnSource(const String& source);
    void OnWidthScale(float scale);
    void OnHeightScale(float scale);
    void OnPaused(bool paused);
    void OnVolume(float volume);
    void OnStallTime(float seconds);
    void OnVisible(bool on);

    Ptr<Agent> mpAgent;
    String mSource;
    float mWidthScale = 0.0f;
    float mHeightScale = 0.0f;
    bool mbPaused = false;
    float mVolume = 1.0f;
    float mStallTime = 0.0f;

    // The player's device textures as the frame binds them, rewrapped when
    // the player makes new ones.
    K7Texture* WrapTexture(gpu::Texture* texture);

private:
    MoviePlayerHolder* mpHolder = nullptr;
    std::unique_ptr<K7Texture> mpTextures[2];
    gpu::Texture* mpWrapped[2] = {nullptr, nullptr};
    int32_t mNextWrap = 0;
};

QV_META_TYPE_NAME(RenderObject_HLSMovie, "class RenderObject_HLSMovie");

template <>
struct MetaType<RenderObject_HLSMovie> {
    static void RegisterMetaClass(MetaClassDescription* description);
};

// The render area's factory for the movie module.
void InstallMovieObjects();
