// RenderObject_Text2: the dialog text 2.0 render object of an agent
// ("module_text2.prop"): its text laid out by the markup layout
// (TextLineBuilder), placed per view in screen space, at the anchor's scene
// depth or as a flat object in the scene (optionally facing the camera),
// with a background box, a reveal driven by a playback controller and an
// optional stencil mask test. Geometry is rebuilt in batches of at most 5451
// glyphs (lines are never split) when something that changes it is dirty.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "gameengine/core/math/color.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/math/matrix4.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/types/enumbase.h"
#include "gameengine/meta/system/types/metacommon.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/render/pipeline/rendermasktypes.h"
#include "gameengine/render/pipeline/renderobjectinterface.h"
#include "gameengine/render/text/textgeometry.h"
#include "gameengine/render/text/textlayout.h"

class Agent;
class Camera;
class PlaybackController;
class ResourceConcreteLocation;

QV_ENUM_WRAPPER(EnumTextOrientationType);
QV_ENUM_WRAPPER_META(EnumTextOrientationType, "struct EnumTextOrientationType");

// The four keys known only by their Symbols.
inline constexpr uint64_t kText2KeyFitToWidth = 0x12ED0CAF9452BB21ull;
inline constexpr uint64_t kText2KeyFitToText = 0xB93511067E73D469ull;
inline constexpr uint64_t kText2KeyExtrudeExtraA = 0x8FDACBE5AA46970Aull;
inline constexpr uint64_t kText2KeyExtrudeExtraB = 0x7CF3020780EC19E0ull;

class RenderObject_Text2 : public RenderObjectBase_PerView {
public:
    static constexpr const char* kModuleFile = "module_text2.prop";
    static constexpr int32_t kMaxBatchGlyphs = TextGeometry::kMaxBlockChars;

    enum : uint32_t {
        eFlag_Screen = 0x400,
        eFlag_WorldZ = 0x800,
        eFlag_WorldXYZ = 0x1000,
        eFlag_OrientationMask = 0x1C00,
        eFlag_AlignToSelectable = 0x2000,
    };
    enum : int32_t { eMask_None = 1, eMask_Set = 2, eMask_Clear = 3 };
    // The view flag of the views that draw these texts.
    static constexpr uint32_t kViewFlagText = 0x400;

    // Its deleted-texture call sets the owner's mbGeometryDirty.
    class ForceRebuildGeometryCallback final : public TextGeometry::IDeletedCallback {
    public:
        void OnDeleted(K7Texture* texture) override;
        RenderObject_Text2* mpOwner = nullptr;
    };

    explicit RenderObject_Text2(Ptr<Scene>&& scene);
    ~RenderObject_Text2() override;

    int32_t RegisterProperties(Agent* agent);
    // The callbacks of the property table on a set, run once; the set is
    // remembered so that destruction removes them.
    int32_t RegisterCallbacks(const Handle<PropertySet>& props);
    void PrepareForFrame(RenderFrame* frame) override;
    void RenderForView(RenderView* view) override;
    MetaClassDescription* GetMetaClassDescription() override;

    void ForceRebuild();
    void RebuildGeometry(RenderFrame* frame);
    float GetRevealFraction() const;
    int32_t GetProgressPage();
    // The world matrix and the view and projection matrices of the view;
    // false when the text is culled.
    bool ComputeTransform(Matrix4* world, Matrix4* viewMatrix, Matrix4* projection, RenderView* view);
    // The world matrix and the camera the text draws with: the view's camera
    // for WorldXYZ, else an orthographic camera made in the view's frame
    // heap (destroyed with the heap's context at the end of the frame);
    // false when the text is culled or there is no frame heap for it.
    bool ComputeTransform(Matrix4* world, Camera** camera, RenderView* view);
    K7RenderStateBlock BuildRenderState(const RenderView* view) const;

    // ---- script operations ----
    int32_t GetNumPages();
    int32_t GetCurPage() const { return mCurPage; }
    void SetCurPage(int32_t page);
    bool AdvancePagePlayback();
    int32_t GetNumLines();
    int32_t GetNumLines(const String& text);
    void GetLines(DCArray<String>& lines);
    void GetLines(const String& text, DCArray<String>& lines);
    void GetExtents(Vector2* min, Vector2* max);
    void GetExtents(const String& text, Vector2* min, Vector2* max);
    void SetPlaybackController(const Ptr<PlaybackController>& controller);

    static void SetRefreshStamp(int32_t frame);
    // The mesh object's scales an agent's texts inherit with "Text Inherit
    // Mesh Scales": per axis `mOffsetScale` x `mAxisScale` x `mObjectScale`;
    // false when the agent has no mesh object. Registered by the mesh object.
    using MeshScaleLookup = bool (*)(Agent* agent, Vector3* scale);
    static void SetMeshScaleLookup(MeshScaleLookup lookup);
    // The module's keys with their defaults, but for the dialog handle key,
    // whose type the dialog area describes: its writer adds it.
    static void FillDefaultProps(PropertySet& defaults);
    // FillDefaultProps merged into "module_text2.prop" at the location.
    static void CreateDefaultPropFile(ResourceConcreteLocation* location);
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps);
    static RenderObject_Text2* FindForAgent(Agent* agent);

    // ---- property callbacks ----
    void SetTextString(const String& text);
    void SetDlgFile(const HandleBase& dlg);
    void SetDlgNodeName(const String& name);
    void SetFont(const HandleBase& font);
    void SetKerning(float kerning);
    void SetLeading(float leading);
    void SetSkew(float skew);
    void SetTextWidth(float width);
    void SetMaxLines(int32_t lines);
    void SetColor(const Color& color);
    void SetImageColor(const Color& color);
    void SetShadowColor(const Color& color);
    void SetShadowHeight(float height);
    void SetAlignToSelectable(bool on);
    void SetAlignmentH(EnumHTextAlignmentType alignment);
    void SetAlignmentV(EnumVTextAlignmentType alignment);
    void SetScale(float scale);
    void SetGlyphScale(float scale);
    void SetImageScale(float scale);
    void SetScaleNonProportional(const Vector3& scale);
    void SetOrientation(EnumTextOrientationType orientation);
    void SetBackground(bool on);
    void SetBackgroundColor(const Color& color);
    void SetMinWidth(float width);
    void SetMinHeight(float height);
    void SetExtrudeX(float extrude);
    void SetExtrudeY(float extrude);
    void SetOffset(const Vector3& offset);
    void SetConfine(bool on);
    void SetReferenceScreenSize(const Vector2& size);
    void SetPlaybackSpeed(float speed);
    void SetPercentToDisplay(float percent);
    void SetLayer(int32_t layer);
    void SetDistanceFieldSmoothness(float smoothness);
    void SetTextAlphaScale(float scale);
    void SetBackgroundAlphaScale(float scale);
    void SetPixelsPerWorldUnit(float pixels);
    void SetDepthTest(bool on);
    void SetDoubleSided(bool on);
    void SetInheritMeshScales(bool on);
    void SetRenderAfterPostEffects(bool on);
    void SetRightToLeft(bool on);
    void SetRenderMaskTest(EnumRenderMaskTest test);
    void SetShrinkToFit(bool on);
    void SetShrinkToFitMinimumScale(float scale);
    void SetCameraFacing(bool on);
    void SetScreenSpaceOffset(const Vector2& offset);
    void SetFitToWidth(bool on);
    void SetFitToText(bool on);
    void SetExtrudeExtraA(const Vector2& extra);
    void SetExtrudeExtraB(const Vector2& extra);

    Agent* mpAgent = nullptr;
    Handle<PropertySet> mhCallbackProps;
    float mLeading = 1.0f;
    float mTextAlphaScale = 1.0f;
    float mBackgroundAlphaScale = 1.0f;
    float mMinWidth = 0.0f;
    float mMinHeight = 0.0f;
    float mExtrudeX = 20.0f;
    float mExtrudeY = 20.0f;
    float mPercentToDisplay = 1.0f;
    float mPlaybackSpeed = 1.0f;
    float mDistanceFieldSmoothness = 0.0f;
    float mScale = 1.0f;
    float mGlyphBounds[4] = {0, 0, 0, 0};
    Vector3 mOffset{0, 0, 0};
    Vector3 mScaleNonProportional{1, 1, 1};
    Vector2 mScreenSpaceOffset{0, 0};
    Color mColor{1, 1, 1, 1};
    Color mBackgroundColor{0.5f, 0, 0, 1};
    Vector2 mReferenceScreenSize{800, 450};
    uint32_t mFlags = 0;
    float mPixelsPerWorldUnit = 100.0f;
    bool mbDepthTest = false;
    bool mbDoubleSided = true;
    bool mbInheritMeshScales = false;
    bool mbRenderAfterPostEffects = false;
    bool mbCameraFacing = false;
    int32_t mRenderMaskTest = eMask_None;
    bool mbDraw = true;
    int32_t mBuildStamp = -1;
    Ptr<PlaybackController> mpPlaybackController;
    int32_t mCurPage = 0;
    bool mbGeometryDirty = false;
    std::unique_ptr<TextLineBuilder> mpLineBuilder;
    std::unique_ptr<TextGeometryGroup> mpGeometry;
    float mBounds[4] = {0, 0, 0, 0};
    ForceRebuildGeometryCallback mForceRebuildCallback;
    bool mbFitToWidth = false;
    bool mbFitToText = false;
    Vector2 mExtrudeExtraA{0, 0};
    Vector2 mExtrudeExtraB{0, 0};

private:
    bool NeedsRebuild();
    // Lays out `text` with no dialog for a query, then puts the text and dialog back.
    template <class F>
    void WithText(const String& text, F&& query);
};

QV_META_TYPE_NAME(RenderObject_Text2, "class RenderObject_Text2");

template <>
struct MetaType<RenderObject_Text2> {
    static void RegisterMetaClass(MetaClassDescription* description);
};
