// RenderObject_HLSMovie: the movie keys and the player's pause count, the
// per-view draw of the player's current frame, and the movie module's factory.
#include "gameengine/render/renderobjects/rendermovie.h"

#include <atomic>
#include <cmath>

#include "gameengine/app/graphics/hlsplayer.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/types/metacommon.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/effects/k7parameterblocks.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/draw/renderutility.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/rendermodules/moviemodule.h"

namespace {

// The last frame a movie's picture was drawn in, plus one (0: none yet).
std::atomic<uint64_t> gLastMovieFrame{0};


// This is the same key name the post material listens to, so one agent property shows or hides
// whichever render object is bound to the agent.
const Symbol kVisibleKey("Runtime: Visible");

// These numbers serve twice in AddQuadDraw: as the bits set in the parameter mask and, for the
// three buffers, as the indices into the block array that AllocateBuffers fills. Both uses must
// agree, or a block would be filled with another buffer's layout.
constexpr uint32_t kBufferCamera = 0;
constexpr uint32_t kBufferObject = 3;
constexpr uint32_t kBufferSimple = 12;
constexpr uint32_t kMovieTexture = 61;  // the textured effects' diffuse map

// Ties one property key to one member function. The delegate may come back null, and then the key
// is left without a callback. The delegate keeps the raw movie pointer, which is why the
// destructor has to remove the callbacks.
template <class F>
void Listen(PropertySet* set, Symbol key, RenderObject_HLSMovie* movie, F method) {
    if (FunctionBase* callback = MakeMethodDelegate(movie, method)) set->AddKeyCallback(key, callback);
}

// The player's view of the frame being built: its transfers become the
// frame's render-thread callbacks, its texture the draw's.
class FrameForPlayer final : public MovieRenderFrame {
public:
    FrameForPlayer(RenderFrame* frame, RenderObject_HLSMovie* movie) : mpFrame(frame), mpMovie(movie) {}
    // The player hands over a plain function with one argument, while the frame wants a function
    // of Run's shape. The pair is therefore packed into a Call on the frame's heap. It can't live
    // in this object, which sits on RenderForView's stack and is gone before the render thread
    // runs the call.
    void AddRenderThreadCallback(void (*callback)(void* data), void* data) override {
        auto* call = mpFrame->GetHeap()->New<Call>();
        if (!call) return;
        call->mpFunction = callback;
        call->mpData = data;
        mpFrame->AddRenderThreadCallback(&Run, call);
    }
    // Called by the player during PrepareRender. The wrapper belongs to the movie, not to this
    // object, and is marked as used by the frame because the draw will refer to it. A null texture
    // gives a null wrapper, and the quad is then drawn without a texture binding.
    void SetMovieTexture(gpu::Texture* texture) override {
        mpTexture = mpMovie->WrapTexture(texture);
        if (mpTexture) mpTexture->MarkUsedInFrame(mpFrame);
    }
    K7Texture* mpTexture = nullptr;

private:
    struct Call {
        void (*mpFunction)(void*) = nullptr;
        void* mpData = nullptr;
    };
    // Unpacks the Call and runs the player's function. Nothing is deleted here, because the Call's
    // memory belongs to the frame's heap.
    static int32_t Run(uint32_t, void* user) {
        auto* call = static_cast<Call*>(user);
        call->mpFunction(call->mpData);
        return 1;
    }
    RenderFrame* mpFrame;
    RenderObject_HLSMovie* mpMovie;
};

MetaClassDescription* MovieType() { return GetMetaClassDescription<RenderObject_HLSMovie>(); }

// The movie module's create function. The new object takes over the holder and destroys it in its
// own destructor; without an agent nothing is made and the holder is left untouched. Bind runs
// after construction because it registers callbacks on the finished object and at once runs them.
void* MakeMovie(Agent* agent, MoviePlayerHolder* holder) {
    if (!agent) return nullptr;
    auto* movie = new RenderObject_HLSMovie(Ptr<Scene>(agent->GetScene()), holder);
    movie->Bind(agent);
    return movie;
}

}  // namespace

RenderObject_HLSMovie::RenderObject_HLSMovie(Ptr<Scene>&& scene, MoviePlayerHolder* holder)
    : RenderObjectBase_PerView(std::move(scene), eRenderCategory_Movie, 0), mpHolder(holder) {}

// The order matters. The callbacks go first, so that no key change can reach a half-destroyed
// movie, and they are found through mpAgent, so the agent reference is dropped last. The holder,
// and the player inside it, are destroyed in between, once nothing can call into them through the
// keys.
RenderObject_HLSMovie::~RenderObject_HLSMovie() {
    if (PropertySet* props = mpAgent ? mpAgent->mhAgentProps.GetObject() : nullptr)
        props->RemoveAllCallbacks(this);
    MovieModule::DestroyPlayerHolder(mpHolder);
    mpHolder = nullptr;
    mpAgent.Clear();
}

// Registers every key first and then runs the callbacks, so that values the agent already has
// reach the movie and its player without waiting for a change. With no agent or no property set
// the movie keeps its defaults, and with both scales at 0 its quad has no area.
void RenderObject_HLSMovie::Bind(Agent* agent) {
    mpAgent = Ptr<Agent>(agent);
    if (!agent) return;
    mName = agent->GetNameSymbol();
    PropertySet* props = agent->mhAgentProps.GetObject();
    if (!props) return;
    Listen(props, MovieModule::kSourceKey, this, &RenderObject_HLSMovie::OnSource);
    Listen(props, MovieModule::kScaleXKey, this, &RenderObject_HLSMovie::OnWidthScale);
    Listen(props, MovieModule::kScaleYKey, this, &RenderObject_HLSMovie::OnHeightScale);
    Listen(props, MovieModule::kPausedKey, this, &RenderObject_HLSMovie::OnPaused);
    Listen(props, MovieModule::kVolumeKey, this, &RenderObject_HLSMovie::OnVolume);
    Listen(props, MovieModule::kStallLimitKey, this, &RenderObject_HLSMovie::OnStallTime);
    Listen(props, kVisibleKey, this, &RenderObject_HLSMovie::OnVisible);
    props->CallAllCallbacks(this);
}

// ---- Keys ----

void RenderObject_HLSMovie::OnSource(const String& source) {
    // The callback also runs when the key is set to the value it already has. Without this test
    // the player would open the same source again.
    if (source == mSource) return;
    mSource = source;
    if (mpHolder) mpHolder->mPlayer.Open(mSource);
}

void RenderObject_HLSMovie::OnWidthScale(float scale) { mWidthScale = scale; }
void RenderObject_HLSMovie::OnHeightScale(float scale) { mHeightScale = scale; }

// The key's pause is one of the holder's pauses, beside the shell's.
void RenderObject_HLSMovie::OnPaused(bool paused) {
    // Two tests guard the shared count. This one drops a repeated key value; the one on the
    // holder's own flag drops a change the holder has already counted. Either way the key adds at
    // most one pause.
    if (paused == mbPaused) return;
    mbPaused = paused;
    MoviePlayerHolder* h = mpHolder;
    if (!h || (h->mPaused != 0) == paused) return;
    h->mPaused = paused ? 1 : 0;
    if (paused) {
        // The player is touched only when the count leaves or reaches 0. If the shell already
        // holds one pause, pausing by key takes the count from 1 to 2 and makes no call; clearing
        // the key takes it back to 1, and the movie stays paused until the shell lets go as well.
        if (h->mPauseCount++ == 0) h->mPlayer.SetPaused(true);
    } else if (h->mPauseCount > 0 && --h->mPauseCount == 0) {
        h->mPlayer.SetPaused(false);
    }
}

void RenderObject_HLSMovie::OnVolume(float volume) {
    // The comparison is with the last value passed on, not the last one received, so a slow fade
    // made of tiny steps still gets through once the steps add up to more than the epsilon.
    if (std::fabs(volume - mVolume) <= kChangeEpsilon) return;
    mVolume = volume;
    if (mpHolder) mpHolder->mPlayer.SetVolume(volume);
}

void RenderObject_HLSMovie::OnStallTime(float seconds) {
    if (std::fabs(seconds - mStallTime) <= kChangeEpsilon) return;
    mStallTime = seconds;
    // The limit is a plain field of the player, so the new value is simply stored there and takes
    // no call.
    if (mpHolder) mpHolder->mPlayer.mStallLimit = seconds;
}

void RenderObject_HLSMovie::OnVisible(bool on) { SetCategoryFlag(eRenderCategory_Visible, on); }

// ---- Queries ----

void RenderObject_HLSMovie::SetTime(float seconds) {
    if (mpHolder) mpHolder->mPlayer.SetCurrentTime(seconds);
}
float RenderObject_HLSMovie::GetTime() { return mpHolder ? mpHolder->mPlayer.GetCurrentTime() : 0.0f; }
float RenderObject_HLSMovie::GetDuration() { return mpHolder ? mpHolder->mPlayer.GetDuration() : 0.0f; }
int32_t RenderObject_HLSMovie::GetStatus() { return mpHolder ? mpHolder->mPlayer.GetState() : 0; }

// ---- Drawing ----

Matrix4 RenderObject_HLSMovie::GetWorldMatrix() const {
    Matrix4 scale, place;
    MatrixScaling(scale, mWidthScale, mHeightScale, 1.0f);
    Node* node = mpAgent ? mpAgent->GetNode() : nullptr;
    if (node)
        MatrixRotationTranslation(place, node->GetGlobalRotation(), node->GetGlobalPosition());
    else
        place.SetIdentity();
    return scale * place;
}

// A cache of two wrappers, matched by device texture pointer, so that a player alternating between
// two textures makes no new wrappers. On a miss the slots are replaced in turn: A goes to slot 0,
// B to slot 1, A and B are then found again, and a third texture C takes slot 0 from A. The
// K7Texture objects are kept and pointed at the new texture, so a returned pointer stays valid but
// may later stand for another texture.
K7Texture* RenderObject_HLSMovie::WrapTexture(gpu::Texture* texture) {
    if (!texture) return nullptr;
    for (int32_t i = 0; i < 2; ++i)
        if (mpWrapped[i] == texture && mpTextures[i]) return mpTextures[i].get();
    const int32_t slot = mNextWrap;
    mNextWrap ^= 1;
    if (!mpTextures[slot]) mpTextures[slot] = std::make_unique<K7Texture>();
    mpTextures[slot]->SetFromSwapChainBuffer(texture);
    // The player's textures hold the frame's bytes in a plain unorm format,
    // which has no sRGB view: they are read as they are.
    mpTextures[slot]->mSurfaceGamma = eSurfaceGamma_Linear;
    mpWrapped[slot] = texture;
    return mpTextures[slot].get();
}

namespace {

// One draw of the movie's quad into `pass`: the program, the camera, the
// quad's place and the tint, the video texture, the pass's own parameters;
// depth-tested and depth-writing, both faces.
void AddQuadDraw(RenderView* view, RenderPass* pass, RenderFrame* frame, uint32_t frameNumber,
                 K7EffectCacheProgram* program, const Matrix4& world, const Color& tint, K7Texture* texture) {
    GFXDrawCall* draw = pass->AddDrawCall();
    if (!draw) return;
    draw->mpProgram = program;
    RenderUtility::SetCenteredQuad(draw, frameNumber);
    K7EffectParameterMask mask;
    Camera* camera = view->mParams.mpCamera;
    if (camera) mask.Set(kBufferCamera);
    mask.Set(kBufferObject);
    mask.Set(kBufferSimple);
    void* blocks[kK7EffectParameterBufferCount] = {};
    // Fills the block array with a pointer for each buffer in the mask. Each entry is tested
    // before it is written, since entries start as null and the camera's bit is set only when the
    // view has a camera.
    draw->mParameters.AllocateBuffers(frame, blocks, mask);
    // With a camera the draw gets its own camera constants, built from this pass's viewport and
    // target size. The size is taken from the pass because the same view is drawn into two passes
    // here. Otherwise the pass's shared camera parameters are appended, if it has them.
    if (camera && blocks[kBufferCamera]) {
        CameraRenderDesc desc;
        BuildCameraRenderDesc(desc, nullptr, *camera, false);
        desc.mViewport[0] = pass->mViewport.mX;
        desc.mViewport[1] = pass->mViewport.mY;
        desc.mViewport[2] = pass->mViewport.mWidth;
        desc.mViewport[3] = pass->mViewport.mHeight;
        desc.mTargetWidth = pass->mWidth;
        desc.mTargetHeight = pass->mHeight;
        desc.mbInvertedDepth = view->mbInvertedDepth ? 1 : 0;
        FillBufferCameraParameters(static_cast<float*>(blocks[kBufferCamera]), desc);
    } else if (pass->mpCameraParams) {
        draw->mParameters.Append(pass->mpHeap, pass->mpCameraParams->mParameters);
    }
    if (blocks[kBufferObject])
        FillBufferObjectParameters(static_cast<float*>(blocks[kBufferObject]), world, RenderObjectParams());
    if (blocks[kBufferSimple])
        RenderUtility::InitDrawParams(static_cast<float*>(blocks[kBufferSimple]), tint,
                                      Vector4(0.0f, 0.0f, 0.0f, 0.0f));
    if (texture) {
        // The texture travels in its own parameter group, made for a mask with just this one slot;
        // the table maps the slot to the wrapper, and the group picks it up from there.
        SceneResourceTable table;
        table.SetTexture(kMovieTexture, texture);
        K7EffectParameterMask textureMask;
        textureMask.Set(kMovieTexture);
        if (K7EffectParameterGroup* group = draw->mParameters.AddGroupForMask(pass->mpHeap, textureMask))
            group->BindSceneResources(table);
    }
    if (!pass->mParams.mParameters.IsEmpty())
        draw->mParameters.Append(pass->mpHeap, pass->mParams.mParameters);

    K7RenderStateBlock& s = draw->mRenderState;
    // Starts from the default block, so that fields not named below have known values; a SetField
    // placed before this line would be lost.
    s = K7RenderStateBlock::sDefault;
    K7RenderStateBlock::SetField(s, eRenderState_CullMode, 0);
    K7RenderStateBlock::SetField(s, eRenderState_DepthWrite, 1);
    K7RenderStateBlock::SetField(s, eRenderState_DepthFunc, 3);
    K7RenderStateBlock::SetField(s, eRenderState_DepthTest, 1);
    K7RenderStateBlock::SetField(s, eRenderState_DepthClip, view->mbDepthClip ? 1 : 0);
    // This must match the inverted-depth flag given to the camera constants above. If the two
    // disagreed, the depth test would run the wrong way round for the projected quad.
    K7RenderStateBlock::SetField(s, eRenderState_InvertDepth, view->mbInvertedDepth ? 1 : 0);
}

}  // namespace

void RenderObject_HLSMovie::RenderForView(RenderView* view) {
    // Cheap rejections come first. Below them, the passes, frame and shader program are all found
    // before the player is ticked, so the player is not advanced or asked for a picture in a view
    // that cannot draw it.
    if (!view || view->mParams.mKind != eRenderView_Main || !(view->mFlags & kViewAllowsMovies) || !mpAgent ||
        !mpHolder)
        return;
    RenderPass* pass = view->GetPass(kOpaquePass);
    RenderFrame* frame =
        view->mpScene && view->mpScene->mpOwner ? view->mpScene->mpOwner->GetFrame() : nullptr;
    K7EffectCache* cache = K7EffectCache::Get();
    if (!pass || !frame || !cache) return;
    const uint32_t frameNumber = frame->GetFrameNumber();
    K7EffectCacheEffect* effect = cache->FindEffect(kEffectType, K7EffectStaticFeatures(), 0, -1);
    K7EffectCacheProgram* program =
        effect ? cache->GetProgramForEffect(frame, frameNumber, effect, 0, "HLS Shader") : nullptr;
    if (!program) return;
    HLSPlayer_MediaEngine& player = mpHolder->mPlayer;
    // Without a picture to show, nothing is drawn in either pass, and the frame is not noted as a
    // movie frame.
    if (!player.Update()) return;
    FrameForPlayer target(frame, this);
    // PrepareRender answers through target: it queues its transfers on the frame and sets
    // target.mpTexture. It must therefore come before the draw that reads that texture.
    player.PrepareRender(target);

    const Matrix4 world = GetWorldMatrix();
    AddQuadDraw(view, pass, frame, frameNumber, program, world, Color{1.0f, 1.0f, 1.0f, 1.0f}, target.mpTexture);
    NoteDrawnInFrame(frameNumber);
    // The glow's intensities are drawn before the opaque pass, tested
    // against the depth the scene's meshes laid down by then, which the
    // quad's is not part of: it draws there too, black (no glow) and
    // writing its depth, so that what lies behind it neither glows through
    // it nor spills its glow over it. The tint alone makes it black, so it
    // needs no video texture.
    if (RenderPass* glow = view->GetPass(kGlowPass))
        AddQuadDraw(view, glow, frame, frameNumber, program, world, Color{0.0f, 0.0f, 0.0f, 1.0f}, nullptr);
}

void RenderObject_HLSMovie::NoteDrawnInFrame(uint32_t frameNumber) {
    // The sum is made in 64 bits, so even frame number 0xFFFFFFFF is stored as 0x100000000 and
    // never becomes 0, the value for no frame. Relaxed order is enough because the number stands
    // alone and guards no other data.
    gLastMovieFrame.store(uint64_t(frameNumber) + 1, std::memory_order_relaxed);
}

bool RenderObject_HLSMovie::DrewInFrame(uint32_t frameNumber) {
    // Only the latest noted frame is remembered: after a draw in frame 8 the store holds 9, so
    // asking about 8 gives true and asking about 7 gives false.
    return gLastMovieFrame.load(std::memory_order_relaxed) == uint64_t(frameNumber) + 1;
}

MetaClassDescription* RenderObject_HLSMovie::GetMetaClassDescription() {
    return ::GetMetaClassDescription<RenderObject_HLSMovie>();
}

void MetaType<RenderObject_HLSMovie>::RegisterMetaClass(MetaClassDescription* d) {
    // Static because the description is handed the member's address, which has to remain valid
    // after this function returns.
    static MetaMemberDescription sMembers[1];
    d->mTypeFunctions = &MetaAbstractCastingTypeFunctions<RenderObject_HLSMovie, RenderObjectInterface>::kTable;
    d->AddBaseClass(&sMembers[0], "Baseclass_RenderObjectInterface", 0,
                    ::GetMetaClassDescription<RenderObjectInterface>());
}

// Hands the module the type and the create function together, so that it can make movies without
// knowing this class.
void InstallMovieObjects() {
    MovieModule::ObjectFactory factory;
    factory.mpGetType = &MovieType;
    factory.mpCreate = &MakeMovie;
    MovieModule::SetObjectFactory(factory);
}
