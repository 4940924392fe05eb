// RenderObject_Text: the older text render object of an agent ("module_text.prop"):
// a plain string or a dialog source's text laid out with one bitmap font into
// pages and lines, revealed by a playback controller, drawn at the agent's
// projected position (or its scene depth) with an optional drop shadow and
// bevelled background box, one draw per glyph texture page per pass. Its
// property callbacks only store values and set dirty flags; the draw
// rebuilds the geometry when the layout changed, the progress page moved or
// a text refresh was asked for, and records the draws it kept from the view
// before again when nothing they were made from changed. Main thread only.
#pragma once

#include <cstdint>

#include "gameengine/core/math/color.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/math/matrix4.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/math/quaternion.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/types/metacommon.h"
#include "gameengine/meta/system/description/objowner.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/render/pipeline/renderobjectinterface.h"
#include "gameengine/render/text/rendertextdraw.h"
#include "gameengine/render/text/rendertextlayout.h"

class Agent;
class Camera;
class K7GFXVertexState;
class K7Texture;
struct K7EffectCacheProgram;
class PlaybackController;
class ResourceConcreteLocation;

// Where the text objects get a dialog source's text. The dialog areas sit
// above render: until they register, every source answers no text, so the
// plain "Text String" shows.
struct TextDialogSources {
    // True when the older dialog resource loads: `out` is then the display
    // text of its text element `name` (its line refreshed from the current
    // language database, director's comments removed), empty when there is
    // none, and this source wins over the graph's; false when it does not load.
    bool (*mpLegacyText)(const HandleBase& resource, const String& name, String* out) = nullptr;
    // The text of the first dialog-graph text node downstream of the node
    // named `node` (language database text, comments removed); false when none.
    bool (*mpDlgText)(const HandleBase& dlg, const String& node, String* out) = nullptr;
};

// Where a text sits on its view's virtual screen.
struct TextPlacement {
    Vector3 mPosition;  // virtual-screen x, y; the depth
    Vector3 mScale;
    float mVirtualWidth = 0, mVirtualHeight = 0;
    Matrix4 mProjection;
};

class RenderObject_Text : public RenderObjectInterface, public RenderTextLayout {
public:
    static constexpr const char* kModuleFile = "module_text.prop";

    explicit RenderObject_Text(Ptr<Scene>&& scene);
    ~RenderObject_Text() override;

    // Stores the agent and its name, registers the property callbacks and
    // runs them once with the current values.
    int32_t RegisterProperties(Agent* agent);
    // The callbacks of the property table on a set, run once; the set is
    // remembered so that destruction removes them.
    int32_t RegisterCallbacks(const Handle<PropertySet>& props);

    void PrepareForFrame(RenderFrame* frame) override;
    void Render(RenderObjectViewList* viewList, SceneRenderContext* renderParams) override;
    MetaClassDescription* GetMetaClassDescription() override;
    // Draws the text in one view (the view list's walk calls it for each).
    void DrawInView(RenderView* view);
    // The anchor projected by the camera, confined, on the virtual screen;
    // false when the text lies wholly outside it.
    bool PlaceInView(Camera* camera, const String& text, TextPlacement* out);

    // ---- script operations ----
    // The dialog source's text when it has one, else the text value; the
    // source is asked again only after it changed.
    const String& GetDisplayText() {
        if (mbSourceDirty) RefreshSourceText();
        return mDisplayText.empty() ? mTextValue : mDisplayText;
    }
    uint32_t GetNumPages();
    void SetCurPage(int32_t page);
    int32_t GetProgressPage();
    bool AdvancePagePlayback();
    float GetWidth();
    float GetWidth(const String& text);
    float GetHeight();
    float GetHeight(const String& text);
    float GetLineHeight();
    uint32_t GetLines(DCArray<String>& lines);
    uint32_t GetNumLines();
    uint32_t GetNumLines(const String& text);
    void SetPlaybackController(const Ptr<PlaybackController>& controller);

    // The font of mhFont (null when empty or not loaded), also given to the layout.
    TextFont* ResolveFont();

    // The render state of the glyph and background draws for a graphics
    // adapter vendor class (6: Vivante, whose depth test is less-than).
    static K7RenderStateBlock BuildRenderState(int32_t vendorClass);
    // The same, built once and kept while the vendor class stays.
    static const K7RenderStateBlock& GetRenderState(int32_t vendorClass);

    // TextRefreshRenderedText: every text built before this frame rebuilds.
    static void SetRefreshStamp(int32_t frame);
    // Test double's entry: the engine never asks; tests read the refresh stamp the script switch set.
    static int32_t GetRefreshStamp();

    static void SetDialogSources(const TextDialogSources& sources);

    // ---- the module ----
    // The module's keys with their defaults, but for the dialog handle keys,
    // whose types the dialog area describes: its writer adds them.
    static void FillDefaultProps(PropertySet& defaults);
    // FillDefaultProps merged into "module_text.prop" at the location.
    static void CreateDefaultPropFile(ResourceConcreteLocation* location);
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps);
    static RenderObject_Text* FindForAgent(Agent* agent);
    // The set-up routines and default-file writers of both text modules,
    // the scenes' text refresh and the text script functions.
    static void Install();
    // Binds the text script functions (luatext.cpp).
    static void BindScriptFunctions();

    // ---- property callbacks ----
    void SetColor(const Color& color);
    void SetFont(const HandleBase& font);
    void SetScale(float scale);
    void SetScaleNonProportional(const Vector3& scale);
    void SetKerning(float kerning);
    void SetLeading(float leading);
    void SetSkew(float skew);
    void SetTextString(const String& text);
    void SetAlignmentH(EnumHTextAlignmentType alignment);
    void SetAlignmentV(EnumVTextAlignmentType alignment);
    void SetBackground(bool on);
    void SetBackgroundColor(const Color& color);
    void SetShadowColor(const Color& color);
    void SetShadowHeight(float height);
    void SetTextWidth(float width);
    void SetMinWidth(float width);
    void SetMinHeight(float height);
    void SetExtrudeX(float extrude);
    void SetExtrudeY(float extrude);
    void SetOffset(const Vector3& offset);
    void SetConfine(bool on);
    void SetReferenceScreenSize(const Vector2& size);
    void SetMaxLines(int32_t lines);
    void SetPlaybackSpeed(float speed);
    void SetPercentToDisplay(float percent);
    void SetLayer(int32_t layer);
    void SetDialogFile(const HandleBase& resource);
    void SetDialogTextName(const String& name);
    void SetDlgFile(const HandleBase& dlg);
    void SetDlgNodeName(const String& name);
    void SetWorldSpaceZ(bool on);
    void SetTextAlphaScale(float scale);
    void SetBackgroundAlphaScale(float scale);

    Agent* mpAgent = nullptr;
    Handle<PropertySet> mhCallbackProps;
    HandleBase mhFont;
    // Made by the first build that writes them and let go only by the
    // destructor, which marks them used in the last frame a replay drew them
    // in, as it does the device slots below.
    Ptr<K7GFXVertexState> mpGlyphVertexState;
    Ptr<K7GFXVertexState> mpBackgroundVertexState;
    HandleBase mhDialogResource;
    String mDialogTextName;
    HandleBase mhDlg;
    String mDlgNodeName;
    String mDisplayText;
    String mTextValue;
    bool mbSourceDirty = false;
    bool mbDraw = true;
    float mScale = 1.0f;
    Vector3 mScaleNonProportional{1, 1, 1};
    Color mColor{1, 1, 1, 1};
    float mShadowHeight = 2.0f;
    Vector3 mOffset{0, 0, 0};
    Color mBackgroundColor{0.5f, 0, 0, 1};
    Color mShadowColor{0, 0, 0, 1};
    float mTextAlphaScale = 1.0f;
    float mBackgroundAlphaScale = 1.0f;
    Vector2 mReferenceScreenSize{800, 450};
    bool mbWorldSpaceZ = false;

    // What the draws keep across frames: the filled blocks of the background,
    // shadow and text draws (the glyph pages of one pass share theirs) and
    // the linear forms of their colours, each refreshed when its input changes.
    enum { kDrawBackground = 0, kDrawShadow = 1, kDrawText = 2, kDrawKinds = 3 };
    TextDraw::BlockImage mBlockImages[kDrawKinds];
    TextDraw::LinearColor mLinearColors[kDrawKinds];
    Ptr<TextDraw::DeviceBlocks> mpDeviceBlocks;  // the images' device slots, made at the first draw

    // The views drawn with the draws kept from the view before (a replay).
    uint32_t mReplays = 0;

private:
    // Everything a view's draws are made from besides the display text, the
    // font's page textures and the settings below: the font, the pass's
    // inputs (the camera's matrices and clip planes by their serial, the game
    // viewport, the adapter's depth test and the view's depth direction), the
    // agent's placement and selection box, the reveal's controller, the
    // layout's build (its revision stands for the geometry, bounds, page
    // tables and vertex states a build sets), the object's depth mode and
    // layer. Gathered whole when the draws are kept and compared in place,
    // value by value as bytes, with the kept record; the placement, the box
    // and the controller's times only while the node, the selectable and the
    // controller are there.
    struct DrawInputs {
        const void* mpFont;
        const void* mpController;
        const void* mpSelectable;
        const void* mpNode;
        TextDraw::PassInputs mPass;
        uint32_t mLayoutRevision;
        uint32_t mbWorldSpaceZ;
        int32_t mRenderLayer;
        float mControllerTime, mControllerLength;
        Quaternion mNodeRotation;
        Vector3 mNodePosition, mBoxMin, mBoxMax;
    };
    // The settings the draws are made from, kept as the bytes of two runs of
    // members: the layout's from mFlags to mCurPage (wrapping, kerning,
    // leading, skew, box sizes and extrusion, reveal, pages) and the object's
    // from mScale to mReferenceScreenSize (scales, colours, shadow, offset,
    // alpha scales, reference screen). rendertext.cpp checks that each run
    // holds just those members.
    static constexpr size_t kLayoutSettingBytes = 13 * 4;
    static constexpr size_t kObjectSettingBytes = 24 * 4;
    void GatherDrawInputs(RenderPass* pass, Camera* camera, const RenderView* view, DrawInputs* out);
    // What GatherDrawInputs would gather now is the kept record.
    bool InputsAsKept(RenderPass* pass, Camera* camera, const RenderView* view) const;
    bool SettingsAsKept() const;
    void KeepSettings();
    // The font still has the kept pages' textures, as the pass's texts find them.
    bool KeptPagesServe(RenderPass* pass, TextFont* font) const;

    // The draws of the last view drawn and what they were made from.
    DrawInputs mKeptInputs{};
    alignas(16) unsigned char mKeptLayoutSettings[kLayoutSettingBytes] = {};
    alignas(16) unsigned char mKeptObjectSettings[kObjectSettingBytes] = {};
    String mKeptText;
    // The glyph pages the kept draws bind and the font's textures of them.
    static constexpr int32_t kKeptPages = 8;
    int32_t mKeptPageCount = 0;
    int32_t mKeptPages[kKeptPages] = {};
    K7Texture* mKeptPageTextures[kKeptPages] = {};
    TextDraw::Replay mReplay;

    // The kept draws recorded into the pass when nothing they were made
    // from changed; else the draws made anew, and kept when they may be.
    bool ReplayKept(RenderPass* pass, RenderFrame* frame, Camera* camera, const RenderView* view,
                    TextFont* font, const String& text);
    void DrawAnew(RenderPass* pass, RenderFrame* frame, Camera* camera, const RenderView* view,
                  TextFont* font, const String& text);
    // `text`: the display text now.
    bool RebuildIfNeeded(RenderFrame* frame, const String& text);
    // Whether RebuildIfNeeded may rebuild: the layout is dirty, a controller
    // may have moved the page or a refresh came after the last build.
    bool MayNeedRebuild() const;
    void RefreshSourceText();
    // The shadow's and the text's draws, one per glyph texture page with revealed glyphs.
    void AddGlyphDraws(TextDraw::Setup& setup, const TextDraw::GlyphPrograms& glyphs, TextFont* font,
                       const String& text, const Vector3& S, const Vector3& P);
    void SetAlignmentBits(uint32_t mask, uint32_t bits);
};

QV_META_TYPE_NAME(RenderObject_Text, "class RenderObject_Text");

template <>
struct MetaType<RenderObject_Text> {
    static void RegisterMetaClass(MetaClassDescription* description);
};

// A plain text object is linked in front of its agent node's objects, as
// the older modules are; the 2.0 object takes the generic append.
template <>
inline RenderObject_Text* ObjOwner::AddObjData<RenderObject_Text>(RenderObject_Text* text, Symbol name) {
    return AddObjDataEntryAtFront(text, GetMetaClassDescription<RenderObject_Text>(), name) ? text : nullptr;
}
