// RenderObject_Text: property table, display text, per-view drawing, the
// script operations and the "module_text.prop" module.
#include "gameengine/render/text/rendertext.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/app/shell/window/gamewindow.h"
#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/core/math/transform.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/types/flags.h"
#include "gameengine/meta/system/types/metacommon.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7gfxvertexstate.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/effects/k7parameterblocks.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/text/rendertext2.h"
#include "gameengine/render/text/rendertextdraw.h"
#include "gameengine/render/draw/renderutility.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/text/font.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/agents/agentmodules.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/selection/selectable.h"

namespace {

constexpr int32_t kPassMainAlpha = 10;
constexpr int32_t kGlyphVertexKind = 9;       // position xyz, texture coordinate uv
constexpr int32_t kBackgroundVertexKind = 1;  // position xy
constexpr int32_t kVendorVivante = 6;

// An object whose build stamp is lower than this rebuilds its geometry at its next draw; scripts
// raise it to the current frame number to refresh every text.
int32_t gRefreshStamp = -1;
// Shared by all text objects. RefreshSourceText tests each pointer before the call, so a source
// that was not set counts as one without text.
TextDialogSources gDialogSources;

// Whether two texts hold the same bytes: the longer ones sixteen bytes at a
// time (the last chunk overlapping the one before), the shorter ones as two
// overlapping words, so that no byte past either text is read.
bool SameText(const String& a, const String& b) {
    const size_t n = a.size();
    if (n != b.size()) return false;
    const char* p = a.data();
    const char* q = b.data();
    if (n >= 16) {
        using Chunk = uint64_t __attribute__((vector_size(16)));
        // Differences are gathered over the whole text and tested once at the end, without a
        // branch for each chunk.
        Chunk diff = {0, 0};
        const auto chunkAt = [&](size_t i) {
            Chunk x, y;
            __builtin_memcpy(&x, p + i, 16);
            __builtin_memcpy(&y, q + i, 16);
            diff |= x ^ y;
        };
        // The strict bound leaves the last sixteen bytes to the call after the loop. With 40 bytes
        // the loop takes 0 and 16 and the last chunk starts at 24; with exactly 16 the loop takes
        // nothing.
        for (size_t i = 0; i + 16 < n; i += 16)
            chunkAt(i);
        chunkAt(n - 16);
        return (diff[0] | diff[1]) == 0;
    }
    // The word's type comes from the argument, whose value is not used. The two words overlap when
    // the size is less than twice the word: 11 bytes are read as eight from 0 and eight from 3, 6
    // bytes as four from 0 and four from 2.
    const auto words = [&](auto word) {
        decltype(word) x0, y0, x1, y1;
        __builtin_memcpy(&x0, p, sizeof(word));
        __builtin_memcpy(&y0, q, sizeof(word));
        __builtin_memcpy(&x1, p + n - sizeof(word), sizeof(word));
        __builtin_memcpy(&y1, q + n - sizeof(word), sizeof(word));
        return ((x0 ^ y0) | (x1 ^ y1)) == 0;
    };
    if (n >= 8) return words(uint64_t());
    if (n >= 4) return words(uint32_t());
    // Up to three bytes: the first, the middle and the last cover them.
    return n == 0 || (p[0] == q[0] && p[n / 2] == q[n / 2] && p[n - 1] == q[n - 1]);
}

// Writes into the two reusable vertex states' frame memory.
class VertexStateTarget final : public TextGeometryTarget {
public:
    // Holds plain pointers and owns nothing; RebuildIfNeeded makes one on the stack for a single
    // build.
    VertexStateTarget(RenderObject_Text* owner, RenderFrame* frame) : mpOwner(owner), mpFrame(frame) {}
    float* MapGlyphVertices(uint32_t vertices) override {
        // Null tells the geometry builder that there is no memory to write to.
        if (!mpFrame || vertices == 0) return nullptr;
        Ptr<K7GFXVertexState>& state = mpOwner->mpGlyphVertexState;
        if (!state) {
            // Made at the first build and kept by the owner. Later builds only map new vertex
            // memory, as the shared quad indices fit any number of glyphs that the buffer covers.
            state = new K7GFXVertexState();
            state->FindOrAddIndexBuffer(RenderUtility::GetQuadIndexBuffer());
        }
        return static_cast<float*>(state->MapDynamicVertexBuffer(mpFrame, kGlyphVertexKind, vertices));
    }
    // The background has a fixed number of vertices and its own index buffer, so unlike the glyphs
    // it takes no count.
    float* MapBackgroundVertices() override {
        if (!mpFrame) return nullptr;
        Ptr<K7GFXVertexState>& state = mpOwner->mpBackgroundVertexState;
        if (!state) {
            state = new K7GFXVertexState();
            state->FindOrAddIndexBuffer(RenderUtility::GetTextBoxIndexBuffer());
        }
        return static_cast<float*>(state->MapDynamicVertexBuffer(mpFrame, kBackgroundVertexKind,
                                                                 RenderTextLayout::kBackgroundVertices));
    }

private:
    RenderObject_Text* mpOwner;
    RenderFrame* mpFrame;
};

}  // namespace

RenderObject_Text::RenderObject_Text(Ptr<Scene>&& scene)
    : RenderObjectInterface(std::move(scene), eRenderCategory_Text, 0) {}

RenderObject_Text::~RenderObject_Text() {
    // The set holds delegates bound to this object; they must go first, or a later key change
    // would call into freed memory.
    if (PropertySet* props = mhCallbackProps.GetObject()) props->RemoveAllCallbacks(this);
    mpPlaybackController = nullptr;
    // Replays draw the object's own vertex states and device slots without
    // marking them used, which saves a locked raise of each in every frame:
    // they are raised to the last replayed frame here, so that their deferred
    // release still waits for every frame that drew them.
    if (const uint32_t played = mReplay.PlayedFrameNumber()) {
        K7GFXResource::MarkUsedInFrame(mpGlyphVertexState.get(), played);
        K7GFXResource::MarkUsedInFrame(mpBackgroundVertexState.get(), played);
        K7GFXResource::MarkUsedInFrame(mpDeviceBlocks.get(), played);
    }
    // Let go only after the marks above, which decide how long the release is deferred.
    mpGlyphVertexState = nullptr;
    mpBackgroundVertexState = nullptr;
    mpDeviceBlocks = nullptr;
    mpAgent = nullptr;
}

// The agent pointer is kept even when its property set cannot be had; only the callbacks are
// missing then. Without an agent nothing is registered and the result is 0.
int32_t RenderObject_Text::RegisterProperties(Agent* agent) {
    mpAgent = agent;
    if (!agent) return 0;
    mName = agent->GetNameSymbol();
    return RegisterCallbacks(agent->mhAgentProps);
}

int32_t RenderObject_Text::RegisterCallbacks(const Handle<PropertySet>& set) {
    PropertySet* props = set.GetObject();
    if (!props) return 0;
    // Remembered so that the destructor can take the callbacks off the same set.
    mhCallbackProps = set;
    using T = RenderObject_Text;
    const auto add = [&](const char* key, FunctionBase* callback) {
        if (callback) props->AddKeyCallback(Symbol(key), callback);
    };
    // From here each key is tied to its setter. A key that is not listed can change without this
    // object noticing.
    add("Runtime: Visible", MakeMethodDelegate(this, &T::SetRuntimeVisible));
    add("Text Color", MakeMethodDelegate(this, &T::SetColor));
    add("Text Font", MakeMethodDelegate(this, &T::SetFont));
    add("Text Scale", MakeMethodDelegate(this, &T::SetScale));
    add("Non-Proportional Text Scale", MakeMethodDelegate(this, &T::SetScaleNonProportional));
    add("Text Kerning", MakeMethodDelegate(this, &T::SetKerning));
    add("Text Leading", MakeMethodDelegate(this, &T::SetLeading));
    add("Text Skew", MakeMethodDelegate(this, &T::SetSkew));
    add("Text String", MakeMethodDelegate(this, &T::SetTextString));
    add("Text Alignment Horizontal", MakeMethodDelegate(this, &T::SetAlignmentH));
    add("Text Alignment Vertical", MakeMethodDelegate(this, &T::SetAlignmentV));
    add("Text Background", MakeMethodDelegate(this, &T::SetBackground));
    add("Text Background Color", MakeMethodDelegate(this, &T::SetBackgroundColor));
    add("Text Shadow Color", MakeMethodDelegate(this, &T::SetShadowColor));
    add("Text Shadow Height", MakeMethodDelegate(this, &T::SetShadowHeight));
    add("Text Width", MakeMethodDelegate(this, &T::SetTextWidth));
    add("Text Min Width", MakeMethodDelegate(this, &T::SetMinWidth));
    add("Text Min Height", MakeMethodDelegate(this, &T::SetMinHeight));
    add("Text Extrude X", MakeMethodDelegate(this, &T::SetExtrudeX));
    add("Text Extrude Y", MakeMethodDelegate(this, &T::SetExtrudeY));
    add("Text Offset", MakeMethodDelegate(this, &T::SetOffset));
    add("Text Confine", MakeMethodDelegate(this, &T::SetConfine));
    add("Text Reference Screen Size", MakeMethodDelegate(this, &T::SetReferenceScreenSize));
    add("Text Max Lines To Display", MakeMethodDelegate(this, &T::SetMaxLines));
    add("Text Playback Speed", MakeMethodDelegate(this, &T::SetPlaybackSpeed));
    add("Text Percent To Display", MakeMethodDelegate(this, &T::SetPercentToDisplay));
    add("Text Render Layer", MakeMethodDelegate(this, &T::SetLayer));
    add("Text Dialog File", MakeMethodDelegate(this, &T::SetDialogFile));
    add("Text Dialog Text Resource", MakeMethodDelegate(this, &T::SetDialogTextName));
    add("Text Dialog 2.0 File", MakeMethodDelegate(this, &T::SetDlgFile));
    add("Text Dialog 2.0 Node Name", MakeMethodDelegate(this, &T::SetDlgNodeName));
    add("Text World Space Z", MakeMethodDelegate(this, &T::SetWorldSpaceZ));
    add("Text Alpha Multiply", MakeMethodDelegate(this, &T::SetTextAlphaScale));
    add("Text Background Alpha Multiply", MakeMethodDelegate(this, &T::SetBackgroundAlphaScale));
    // Runs the setters just registered with the set's present values, so the object starts from
    // its agent's properties and not from its member defaults.
    return props->CallAllCallbacks(this);
}

// ---- property callbacks ----

void RenderObject_Text::SetColor(const Color& color) { mColor = color; }
void RenderObject_Text::SetFont(const HandleBase& font) {
    // Handles are compared by the resource they refer to; setting the same font again costs no
    // layout.
    if (font.GetObjectInfo() == mhFont.GetObjectInfo()) return;
    mhFont = font;
    mbLayoutDirty = true;
}
// The scale enters in PlaceInView, which applies it to the finished geometry and its bounds; the
// layout itself stays unscaled.
void RenderObject_Text::SetScale(float scale) { mScale = scale; }
void RenderObject_Text::SetScaleNonProportional(const Vector3& scale) { mScaleNonProportional = scale; }
void RenderObject_Text::SetKerning(float kerning) {
    if (kerning == mKerning) return;
    mKerning = kerning;
    mbLayoutDirty = true;
}
void RenderObject_Text::SetLeading(float leading) {
    if (leading == mLeading) return;
    mLeading = leading;
    mbLayoutDirty = true;
}
void RenderObject_Text::SetSkew(float skew) {
    if (skew == mSkew) return;
    mSkew = skew;
    mbLayoutDirty = true;
}
void RenderObject_Text::SetTextString(const String& text) {
    // An equal text must leave here, otherwise setting the same text again would throw the reader
    // back to the first page.
    if (text == mTextValue) return;
    mTextValue = text;
    mCurPage = 0;
    mbLayoutDirty = true;
}
// Replaces the flag bits under the mask and asks for a layout only when the word really changes.
// The bits must lie within the mask, or they would be set without ever being cleared. The
// background flag goes through here as well.
void RenderObject_Text::SetAlignmentBits(uint32_t mask, uint32_t bits) {
    const uint32_t flags = (mFlags & ~mask) | bits;
    if (flags == mFlags) return;
    mFlags = flags;
    mbLayoutDirty = true;
}
void RenderObject_Text::SetAlignmentH(EnumHTextAlignmentType alignment) {
    static constexpr uint32_t kBits[] = {0, eTextFlag_Left, eTextFlag_Centered, eTextFlag_Right};
    const int32_t v = alignment.mVal;
    // Index 0 means no flag, and a value outside 0 to 3 is treated the same way, so the table is
    // never read out of range.
    SetAlignmentBits(eTextFlag_HorizontalMask, v >= 0 && v <= 3 ? kBits[v] : 0);
}
void RenderObject_Text::SetAlignmentV(EnumVTextAlignmentType alignment) {
    static constexpr uint32_t kBits[] = {0, eTextFlag_Top, eTextFlag_Middle, eTextFlag_Bottom};
    const int32_t v = alignment.mVal;
    SetAlignmentBits(eTextFlag_VerticalMask, v >= 0 && v <= 3 ? kBits[v] : 0);
}
void RenderObject_Text::SetBackground(bool on) {
    // The flag is its own mask. Going through the shared helper marks the layout dirty, so the
    // next build can make or drop the background geometry.
    SetAlignmentBits(eTextFlag_Background, on ? uint32_t(eTextFlag_Background) : 0u);
}
void RenderObject_Text::SetBackgroundColor(const Color& color) { mBackgroundColor = color; }
void RenderObject_Text::SetShadowColor(const Color& color) { mShadowColor = color; }
// Heights from 0.1 up turn the shadow on: 1 does, 0.05 does not. No new layout is needed, as the
// shadow draws the text's own vertices a second time, moved by this height.
void RenderObject_Text::SetShadowHeight(float height) {
    mShadowHeight = height;
    mFlags = height >= 0.1f ? mFlags | eTextFlag_Shadow : mFlags & ~uint32_t(eTextFlag_Shadow);
}
void RenderObject_Text::SetTextWidth(float width) {
    // The key's width times 100 is the wrapping width, and wrapping needs more than 10: a key of 3
    // wraps at 300, while 0.05 gives 5 and the default 0 gives 0, both without wrapping.
    mWrapWidth = width * 100.0f;
    mFlags = mWrapWidth > 10.0f ? mFlags | eTextFlag_Wrap : mFlags & ~uint32_t(eTextFlag_Wrap);
    mbLayoutDirty = true;
}
void RenderObject_Text::SetMinWidth(float width) {
    // Scaled by 100 like the wrapping width. With the background on, a minimum width or height
    // also makes DrawInView draw an empty text.
    mMinWidth = width * 100.0f;
    mbLayoutDirty = true;
}
void RenderObject_Text::SetMinHeight(float height) {
    mMinHeight = height * 100.0f;
    mbLayoutDirty = true;
}
void RenderObject_Text::SetExtrudeX(float extrude) {
    // Clamped before the comparison, so that a negative value following 0 counts as no change.
    extrude = std::max(extrude, 0.0f);
    if (extrude == mExtrudeX) return;
    mExtrudeX = extrude;
    mbLayoutDirty = true;
}
void RenderObject_Text::SetExtrudeY(float extrude) {
    extrude = std::max(extrude, 0.0f);
    if (extrude == mExtrudeY) return;
    mExtrudeY = extrude;
    mbLayoutDirty = true;
}
void RenderObject_Text::SetOffset(const Vector3& offset) { mOffset = offset; }
// Confining acts in PlaceInView alone, which reads the flag for every placement, so the layout
// stays valid.
void RenderObject_Text::SetConfine(bool on) {
    mFlags = on ? mFlags | eTextFlag_Confine : mFlags & ~uint32_t(eTextFlag_Confine);
}
void RenderObject_Text::SetReferenceScreenSize(const Vector2& size) { mReferenceScreenSize = size; }
void RenderObject_Text::SetMaxLines(int32_t lines) {
    mMaxLines = lines;
    mbLayoutDirty = true;
}
void RenderObject_Text::SetPlaybackSpeed(float speed) { mPlaybackSpeed = speed; }
void RenderObject_Text::SetPercentToDisplay(float percent) { mPercentToDisplay = percent; }
void RenderObject_Text::SetLayer(int32_t layer) { SetRenderLayer(layer); }
void RenderObject_Text::SetDialogFile(const HandleBase& resource) {
    if (resource.GetObjectInfo() == mhDialogResource.GetObjectInfo()) return;
    mhDialogResource = resource;
    // Both flags are needed: the text must be fetched from its source again, and the geometry
    // built from the old text no longer holds.
    mbSourceDirty = mbLayoutDirty = true;
}
void RenderObject_Text::SetDialogTextName(const String& name) {
    if (name == mDialogTextName) return;
    mDialogTextName = name;
    mbSourceDirty = mbLayoutDirty = true;
}
void RenderObject_Text::SetDlgFile(const HandleBase& dlg) {
    if (dlg.GetObjectInfo() == mhDlg.GetObjectInfo()) return;
    mhDlg = dlg;
    mbSourceDirty = mbLayoutDirty = true;
}
void RenderObject_Text::SetDlgNodeName(const String& name) {
    if (name == mDlgNodeName) return;
    mDlgNodeName = name;
    mbSourceDirty = mbLayoutDirty = true;
}
void RenderObject_Text::SetWorldSpaceZ(bool on) { mbWorldSpaceZ = on; }
void RenderObject_Text::SetTextAlphaScale(float scale) { mTextAlphaScale = scale; }
void RenderObject_Text::SetBackgroundAlphaScale(float scale) { mBackgroundAlphaScale = scale; }

// ---- text, pages and queries ----

void RenderObject_Text::SetDialogSources(const TextDialogSources& sources) { gDialogSources = sources; }
void RenderObject_Text::SetRefreshStamp(int32_t frame) { gRefreshStamp = frame; }
int32_t RenderObject_Text::GetRefreshStamp() { return gRefreshStamp; }

void RenderObject_Text::RefreshSourceText() {
    // Cleared whatever the sources answer. When none has a text, the display text stays empty
    // instead of keeping the previous source's text.
    mbSourceDirty = false;
    mDisplayText.clear();
    String text;
    // The legacy source wins: the graph is asked only when the resource does not load.
    const bool legacy = !mhDialogResource.IsEmpty() && gDialogSources.mpLegacyText &&
                        gDialogSources.mpLegacyText(mhDialogResource, mDialogTextName, &text);
    // The local string is copied only when a source reports success, so whatever a failing source
    // may have written does not reach the display text.
    if (legacy) {
        mDisplayText = text;
    } else if (!mhDlg.IsEmpty() && !mDlgNodeName.empty() && gDialogSources.mpDlgText &&
               gDialogSources.mpDlgText(mhDlg, mDlgNodeName, &text)) {
        mDisplayText = text;
    }
}

// Must run before text is measured, split or built: the result is kept in mpLayoutFont, which also
// counts among the inputs that decide whether kept draws can be replayed.
TextFont* RenderObject_Text::ResolveFont() {
    mpLayoutFont = TextFonts::Resolve(mhFont);
    return mpLayoutFont;
}

uint32_t RenderObject_Text::GetNumPages() {
    ResolveFont();
    const String& text = GetDisplayText();
    if (mPageStarts.IsEmpty() || mbLayoutDirty) BuildPages(text);
    // The table holds one more entry than there are pages, the last one being the end of the text:
    // starts of 0, 40 and 75 mean two pages. An empty table would give -1, which is raised to 0.
    return uint32_t(std::max(0, mPageStarts.GetSize() - 1));
}

// Checks the page against the table as it stands and does not build it, so callers first call
// GetNumPages. With starts of 0, 40 and 75 pages 0 and 1 are accepted; an empty table refuses
// every page.
void RenderObject_Text::SetCurPage(int32_t page) {
    if (page == mCurPage || page < 0 || page > mPageStarts.GetSize() - 2) return;
    mCurPage = page;
    mbLayoutDirty = true;
}

int32_t RenderObject_Text::GetProgressPage() {
    // Without a controller there is no progress, which counts as page 0.
    if (!mpPlaybackController) return 0;
    ResolveFont();
    return ComputeProgressPage(GetDisplayText());
}

// Sends the playback to the end of the current page. False only without a controller; the current
// page itself is not changed here.
bool RenderObject_Text::AdvancePagePlayback() {
    PlaybackController* controller = mpPlaybackController.get();
    if (!controller) return false;
    ResolveFont();
    const String& text = GetDisplayText();
    if (mPageStarts.IsEmpty() || mbLayoutDirty) BuildPages(text);
    // Stays 1, the end of the playback, when the text has no characters or the page has no
    // following entry.
    float f = 1.0f;
    const int32_t count = CountChars(text);
    // The start of the next page as a share of all characters: with starts of 0, 40 and 75 and 75
    // characters, page 0 gives 40 / 75, about 0.53, and page 1 gives 1.
    if (mCurPage < mPageStarts.GetSize() - 1 && count > 0)
        f = float(mPageStarts[mCurPage + 1]) / float(count);
    TextJumpControllerTo(controller, f);
    return true;
}

float RenderObject_Text::GetWidth() { return GetWidth(String(GetDisplayText())); }
// Measures any text with this object's settings; the font is resolved first, as in all the queries
// here, because it may have changed since the last draw.
float RenderObject_Text::GetWidth(const String& text) {
    ResolveFont();
    return MeasureLine(text, 0);
}
float RenderObject_Text::GetHeight() { return GetHeight(String(GetDisplayText())); }
float RenderObject_Text::GetHeight(const String& text) {
    ResolveFont();
    return MeasureHeight(text);
}
// The leading is a factor on the line height: 1.5 sets lines one and a half heights apart.
float RenderObject_Text::GetLineHeight() {
    ResolveFont();
    return RenderTextLayout::GetLineHeight() * mLeading;
}
uint32_t RenderObject_Text::GetLines(DCArray<String>& lines) {
    ResolveFont();
    return SplitLines(&lines, GetDisplayText());
}
uint32_t RenderObject_Text::GetNumLines() {
    ResolveFont();
    // A null list makes SplitLines count without storing the lines.
    return SplitLines(nullptr, GetDisplayText());
}
uint32_t RenderObject_Text::GetNumLines(const String& text) {
    ResolveFont();
    return SplitLines(nullptr, text);
}
void RenderObject_Text::SetPlaybackController(const Ptr<PlaybackController>& controller) {
    // Kept draws notice the exchange by themselves, since the controller pointer is one of the
    // compared inputs.
    mpPlaybackController = controller;
}

// ---- drawing ----

const K7RenderStateBlock& RenderObject_Text::GetRenderState(int32_t vendorClass) {
    // Main thread only, like the draws that ask.
    static int32_t sVendor = -1;
    static K7RenderStateBlock sState;
    // One state is cached for the last vendor class asked for. The initial -1 forces a build at
    // the first call, and a negative class is built again at every call.
    if (vendorClass != sVendor || sVendor < 0) {
        sState = BuildRenderState(vendorClass);
        sVendor = vendorClass;
    }
    return sState;
}

K7RenderStateBlock RenderObject_Text::BuildRenderState(int32_t vendorClass) {
    K7RenderStateBlock s = K7RenderStateBlock::sDefault;
    K7RenderStateBlock::SetBlendMode(s, BlendMode{BlendMode::eAlpha});
    K7RenderStateBlock::SetField(s, eRenderState_DepthTest, 1);
    // 1 less-than, 3 less-or-equal.
    K7RenderStateBlock::SetField(s, eRenderState_DepthFunc, vendorClass == kVendorVivante ? 1 : 3);
    // Text is tested against depth but does not write it: the see-through parts of a glyph's quad
    // would otherwise hide what is drawn behind them later.
    K7RenderStateBlock::SetField(s, eRenderState_DepthWrite, 0);
    K7RenderStateBlock::SetField(s, eRenderState_CullMode, 0);
    K7RenderStateBlock::SetField(s, eRenderState_ColorWriteMask, 7);
    return s;
}

// Nothing to prepare: geometry is built on demand in DrawInView, once the frame and the text are
// known.
void RenderObject_Text::PrepareForFrame(RenderFrame*) {}

MetaClassDescription* RenderObject_Text::GetMetaClassDescription() {
    return ::GetMetaClassDescription<RenderObject_Text>();
}

// Draws the object in every view of the list. The early returns leave the render dirty marks in
// place; they are cleared only once the views have been gone through.
void RenderObject_Text::Render(RenderObjectViewList* viewList, SceneRenderContext*) {
    if (!mbDraw || !ResolveFont()) return;
    // Text that is as good as transparent is skipped, but not when a background is on, as that has
    // its own colour and alpha scale.
    if (mTextAlphaScale * mColor.a < 1e-6f && !(mFlags & eTextFlag_Background)) return;
    if (!GameWindow::Get()) return;
    for (int32_t i = 0; viewList && i < viewList->mCount; ++i)
        if (RenderView* view = viewList->GetView(i)) DrawInView(view);
    ClearAllRenderDirty();
}

// A quick first test for every draw, joined without branches. It may say yes needlessly, as it
// does for any text with a controller; RebuildIfNeeded then makes the exact decision.
bool RenderObject_Text::MayNeedRebuild() const {
    return mbLayoutDirty | bool(mpPlaybackController) | (mBuildStamp < gRefreshStamp);
}

bool RenderObject_Text::RebuildIfNeeded(RenderFrame* frame, const String& text) {
    // Playback alone can call for new geometry: once it reaches a page other than mCurPage the
    // vertices of the old page no longer serve. This is why a controller makes MayNeedRebuild
    // answer yes.
    const int32_t progress = mpPlaybackController ? GetProgressPage() : 0;
    // Nothing changed in the layout, the page or the refresh stamp, so the vertices of the last
    // build stay in use.
    if (!mbLayoutDirty && progress == mCurPage && mBuildStamp >= gRefreshStamp) return false;
    VertexStateTarget target(this, frame);
    BuildGeometry(frame, text, &target);
    return true;
}

// Finds where the text stands in the view and whether it can be seen. False means nothing is to be
// drawn; the placement may then be filled in part or not at all, so callers use it only after
// true.
bool RenderObject_Text::PlaceInView(Camera* camera, const String& text, TextPlacement* out) {
    if (!camera || !out) return false;
    // The anchor in the agent's frame, moved onto the selection box when aligned to it.
    Vector3 anchor = mOffset;
    Node* node = mpAgent ? mpAgent->GetNode() : nullptr;
    if (Selectable* selectable = Selectable::FindForAgent(mpAgent)) {
        const Vector3 lo = selectable->mBoundingBox.mMin, hi = selectable->mBoundingBox.mMax;
        // Vertical alignment alone moves the anchor to the box, first to its middle and then by
        // half the height. For a box from y 0 to 2 and no offset, middle gives 1, top 2 and bottom
        // 0.
        if (mFlags & eTextFlag_VerticalMask) {
            anchor.y += (lo.y + hi.y) / 2.0f;
            if (mFlags & eTextFlag_Top) anchor.y += (hi.y - lo.y) / 2.0f;
            if (mFlags & eTextFlag_Bottom) anchor.y -= (hi.y - lo.y) / 2.0f;
        }
        // The sides and the depth of the box count only for confined text: left stands at the low
        // x, right at the high x, anything else in the middle, with z always in the middle. Other
        // text keeps its offset's x and z.
        if (mFlags & eTextFlag_Confine) {
            anchor.x += (lo.x + hi.x) / 2.0f;
            anchor.z += (lo.z + hi.z) / 2.0f;
            if (mFlags & eTextFlag_Left) anchor.x -= (hi.x - lo.x) / 2.0f;
            if (mFlags & eTextFlag_Right) anchor.x += (hi.x - lo.x) / 2.0f;
        }
    }
    // The anchor is in the agent's space, so it is turned with the node before the node's position
    // is added. Without a node it is taken as a world position.
    const Vector3 world = node ? node->GetGlobalPosition() + anchor * node->GetGlobalRotation() : anchor;
    Vector3 screen;
    // A point that does not project into the viewport has no place on the screen, and the text is
    // not drawn in this view.
    if (!TextDraw::ProjectToViewport(camera, world, &screen)) return false;
    float x = screen.x, y = screen.y;

    if (mFlags & eTextFlag_Confine) {
        // Turns the text's measures into fractions of the screen, the full width but only half the
        // height, because y is clamped by the same amount on both sides. A width of 200 gives 0.2,
        // a height of 100 gives 0.05.
        const float w = 0.001f * MeasureLine(text, 0), h = 0.0005f * MeasureHeight(text);
        // Keeps a margin of 0.025 at each edge, depending on which part of the text sits at x.
        // With w of 0.2, left-aligned text has x between 0.025 and 0.775, centred text between
        // 0.125 and 0.875, and other text between 0.225 and 0.975.
        if (mFlags & eTextFlag_Left)
            x = Clamp(x, 0.025f, 0.975f - w);
        else if (mFlags & eTextFlag_Centered)
            x = Clamp(x, 0.025f + w / 2.0f, 0.975f - w / 2.0f);
        else
            x = Clamp(x, 0.025f + w, 0.975f);
        y = Clamp(y, 0.025f + h, 0.975f - h);
    }

    const float H = mReferenceScreenSize.y, W = mReferenceScreenSize.x;
    int32_t width = 0, height = 0;
    RenderDevice::GetGameViewportSize(width, height);
    // A viewport without area would make the aspect ratio below meaningless.
    if (width <= 0 || height <= 0) return false;
    // The virtual screen is always H high, and its width works out as the viewport's aspect ratio
    // times H. For a reference of 800 x 600, a 1920 x 1080 viewport gives about 1066.7 x 600 and a
    // 4:3 viewport exactly 800 x 600, so text keeps its share of the screen's height.
    const float V = float(width) / float(height) * H / W * W;
    Matrix4& projection = out->mProjection;
    MatrixOrthoOffCenterLH(projection, 0.0f, V, 0.0f, H, mbWorldSpaceZ ? camera->GetNearClip() : 0.0f,
                           mbWorldSpaceZ ? camera->GetFarClip() : 100.0f);
    float depth = 0.0f;
    if (mbWorldSpaceZ) {
        // The vertex z passes through: it carries the anchor's normalised depth.
        projection.m[2][2] = 1.0f;
        projection.m[3][2] = 0.0f;
        depth = screen.z;
    }
    Vector3 S = mScaleNonProportional * mScale;
    // Keeps the text's scale out of the z axis, which carries depth in this mode.
    if (mbWorldSpaceZ) S.z = 1.0f;
    // From screen fractions to virtual units: the middle of a 1066.7 x 600 screen becomes (533.3,
    // 300).
    const Vector3 P(V * x, H * y, depth);

    const bool shadow = (mFlags & eTextFlag_Shadow) != 0;
    // The scaled bounds relative to the anchor; mBounds holds low x, low y, high x and high y in
    // that order.
    float x0 = S.x * mBounds[0], x1 = S.x * mBounds[2], y0 = S.y * mBounds[1], y1 = S.y * mBounds[3];
    // The shadow lies to the right of the text and below it, so only those two sides grow. This
    // must match the offset in AddGlyphDraws, or a text whose shadow alone reaches into the screen
    // would be dropped.
    if (shadow) {
        x1 += mShadowHeight;
        y0 -= mShadowHeight;
    }
    out->mPosition = P;
    out->mScale = S;
    out->mVirtualWidth = V;
    out->mVirtualHeight = H;
    // Visible when any part of the rectangle overlaps the virtual screen. At 1066.7 wide, a text
    // whose left side starts at 1066.7 is out, while one whose right side just reaches 0 still
    // counts as in.
    return !(P.x + x1 < 0.0f || P.x + x0 >= V || P.y + y1 < 0.0f || P.y + y0 >= H);
}

// Records what a set of draws depends on besides the text, the settings and the page textures.
// InputsAsKept compares the same fields, so an input added here must be added there too, or a
// change of it would go unnoticed and old draws would be replayed.
void RenderObject_Text::GatherDrawInputs(RenderPass* pass, Camera* camera, const RenderView* view,
                                         DrawInputs* out) {
    const PlaybackController* controller = mpPlaybackController.get();
    Node* node = mpAgent ? mpAgent->GetNode() : nullptr;
    const Selectable* selectable = mpAgent ? Selectable::FindForAgent(mpAgent) : nullptr;
    out->mpFont = mpLayoutFont;
    out->mpController = controller;
    out->mpSelectable = selectable;
    out->mpNode = node;
    const TextDraw::PassInputs* shared = TextDraw::GetPassInputs(pass, camera, view);
    // Without a pass record the default stands in; InputsAsKept refuses to replay in that case
    // anyway.
    out->mPass = shared ? *shared : TextDraw::PassInputs{};
    out->mLayoutRevision = GetLayoutRevision();
    out->mbWorldSpaceZ = mbWorldSpaceZ ? 1u : 0u;
    out->mRenderLayer = mRenderLayer;
    out->mControllerTime = controller ? controller->GetTime() : 0.0f;
    out->mControllerLength = controller ? controller->GetLength() : 0.0f;
    if (node) {
        const Transform& placed = node->GetGlobalTransform();
        out->mNodeRotation = placed.mRot;
        out->mNodePosition = placed.mTrans;
    } else {
        // Fixed defaults, so that the record has defined contents when there is no node.
        out->mNodeRotation = Quaternion();
        out->mNodePosition = Vector3();
    }
    const BoundingBox box = selectable ? selectable->mBoundingBox : BoundingBox();
    out->mBoxMin = box.mMin;
    out->mBoxMax = box.mMax;
}

namespace {

// The same bits, so that a float compares as the bytes the kept record holds.
inline bool SameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

}  // namespace

// Answers whether this view would get the same draws as those kept, by reading the current inputs
// straight from their owners instead of first gathering a second record. Own settings, text and
// pages are compared by ReplayKept.
[[gnu::always_inline]] inline bool RenderObject_Text::InputsAsKept(RenderPass* pass, Camera* camera,
                                                                   const RenderView* view) const {
    // Kept draws were made with a pass record: without one nothing is as kept.
    const TextDraw::PassInputs* shared = TextDraw::GetPassInputs(pass, camera, view);
    if (!shared) return false;
    const DrawInputs& k = mKeptInputs;
    const PlaybackController* controller = mpPlaybackController.get();
    Node* node = mpAgent ? mpAgent->GetNode() : nullptr;
    const Selectable* selectable = mpAgent ? Selectable::FindForAgent(mpAgent) : nullptr;
    // Joined with single & so that the usual case, where everything matches, runs without a branch
    // for each field.
    const bool same = (k.mpFont == mpLayoutFont) & (k.mpController == controller) &
                      (k.mpSelectable == selectable) & (k.mpNode == node) &
                      (k.mLayoutRevision == GetLayoutRevision()) &
                      (k.mbWorldSpaceZ == uint32_t(mbWorldSpaceZ)) & (k.mRenderLayer == mRenderLayer) &
                      TextDraw::SameBytes<sizeof(TextDraw::PassInputs)>(shared, &k.mPass);
    // Past this point the controller, node and selectable are the recorded ones, or absent in
    // both, so their contents can be compared with the record field by field.
    if (!same) return false;
    // What is read through the pointers, where they were there (the kept
    // record holds its defaults where they were not).
    if (controller && !(SameBits(controller->GetTime(), k.mControllerTime) &
                        SameBits(controller->GetLength(), k.mControllerLength)))
        return false;
    if (node) {
        const Transform& placed = node->GetGlobalTransform();
        if (!(TextDraw::SameBytes<sizeof(Quaternion)>(&placed.mRot, &k.mNodeRotation) &
              TextDraw::SameBytes<sizeof(Vector3)>(&placed.mTrans, &k.mNodePosition)))
            return false;
    }
    // The box matters because PlaceInView may anchor the text to it; without a selectable there is
    // nothing left to compare.
    return !selectable || (TextDraw::SameBytes<sizeof(Vector3)>(&selectable->mBoundingBox.mMin, &k.mBoxMin) &
                           TextDraw::SameBytes<sizeof(Vector3)>(&selectable->mBoundingBox.mMax, &k.mBoxMax));
}

// Compares two runs of neighbouring members as raw bytes, one starting at mFlags and one at
// mScale. A setting that affects the draws must lie inside one of these runs or raise the layout
// revision, otherwise changing it would leave the old draws on screen.
[[gnu::always_inline]] inline bool RenderObject_Text::SettingsAsKept() const {
    return TextDraw::SameBytes<kLayoutSettingBytes>(&mFlags, mKeptLayoutSettings) &
           TextDraw::SameBytes<kObjectSettingBytes>(&mScale, mKeptObjectSettings);
}

// Stores the two runs that SettingsAsKept compares. The assertions tie their lengths to the member
// order in the headers: a member added, moved or resized between the first and the last one stops
// the build until the constants fit again.
void RenderObject_Text::KeepSettings() {
    // Each run holds just the members its comment names: thirteen 32-bit
    // members, and ten floats, vectors and colours of floats.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static_assert(offsetof(RenderTextLayout, mCurPage) + sizeof(mCurPage) -
                      offsetof(RenderTextLayout, mFlags) ==
                  kLayoutSettingBytes);
    static_assert(offsetof(RenderObject_Text, mReferenceScreenSize) + sizeof(mReferenceScreenSize) -
                      offsetof(RenderObject_Text, mScale) ==
                  kObjectSettingBytes);
#pragma GCC diagnostic pop
    std::memcpy(mKeptLayoutSettings, &mFlags, kLayoutSettingBytes);
    std::memcpy(mKeptObjectSettings, &mScale, kObjectSettingBytes);
}

// The kept draws name their page textures, so each page is asked for again and must still give the
// same texture. Reading the arrays up to the count is in bounds because DrawAnew keeps nothing
// when more pages were drawn than fit. No pages at all serves as well.
[[gnu::always_inline]] inline bool RenderObject_Text::KeptPagesServe(RenderPass* pass, TextFont* font) const {
    for (int32_t i = 0; i < mKeptPageCount; ++i)
        if (TextDraw::GetPageTexture(pass, font, mKeptPages[i]) != mKeptPageTextures[i]) return false;
    return true;
}

// Adds one draw per texture page that shows glyphs, all from the one glyph vertex buffer, and
// notes the pages for later replays. The caller resets mKeptPageCount beforehand.
void RenderObject_Text::AddGlyphDraws(TextDraw::Setup& setup, const TextDraw::GlyphPrograms& glyphs,
                                      TextFont* font, const String& text, const Vector3& S,
                                      const Vector3& P) {
    const bool shadow = (mFlags & eTextFlag_Shadow) != 0;
    const Color textColor = mLinearColors[kDrawText].Of(mColor);
    Color shadowColor = mLinearColors[kDrawShadow].Of(mShadowColor);
    // The shadow fades with the text: a shadow alpha of 0.8 and a text alpha of 0.5 give 0.4, and
    // an alpha scale of 0.5 below makes that 0.2.
    shadowColor.a = mShadowColor.a * mColor.a;
    // The revealed glyphs of each texture page, the same for the shadow and the text.
    constexpr size_t kCountedPages = 8;
    // Only the entries of existing pages are filled and read. Pages from the ninth on are counted
    // one at a time in the loop.
    int32_t revealedOnPage[kCountedPages];
    const size_t pages = mTexturePageIndexEnds.size();
    CountRevealedGlyphsByPage(text, revealedOnPage, int32_t(std::min(pages, kCountedPages)));
    // Round 0 is the shadow and round 1 the text, so the text is added after its shadow and lies
    // over it. Without a shadow the loop starts at 1.
    for (int32_t k = shadow ? 0 : 1; k < 2; ++k) {
        const bool shadowPass = k == 0;
        Matrix4 at;
        MatrixScalingTranslation(at, S, shadowPass ? P + Vector3(mShadowHeight, -mShadowHeight, 0.0f) : P);
        Color c = shadowPass ? shadowColor : textColor;
        c.a *= mTextAlphaScale;
        // The first index of the page at hand. The page ends are running totals: with ends of 600,
        // 600 and 900 page 0 starts at 0, page 1 is empty, and page 2 starts at 600.
        int32_t N = 0;
        for (size_t j = 0; j < pages; ++j) {
            const int32_t end = mTexturePageIndexEnds[j];
            const int32_t revealed = end <= N            ? 0
                                     : j < kCountedPages ? revealedOnPage[j]
                                                         : CountRevealedGlyphs(text, int32_t(j));
            K7Texture* texture =
                revealed > 0 ? TextDraw::GetPageTexture(setup.mpPass, font, int32_t(j)) : nullptr;
            // Chosen by the texture of each page, so one text can mix pages of both kinds.
            K7EffectCacheProgram* program =
                TextFonts::IsCoveragePage(texture) ? glyphs.mpCoverage : glyphs.mpTextured;
            if (revealed > 0 && program) {
                // The pages a replay asks the font for again (the shadow draws the text's).
                if (!shadowPass) {
                    // The count goes on past the end of the arrays while nothing more is stored;
                    // DrawAnew reads a count above kKeptPages as too many pages to replay.
                    if (mKeptPageCount < kKeptPages) {
                        mKeptPages[mKeptPageCount] = int32_t(j);
                        mKeptPageTextures[mKeptPageCount] = texture;
                    }
                    ++mKeptPageCount;
                }
                if (GFXDrawCall* draw =
                        TextDraw::Add(setup, program, mpGlyphVertexState.get(), at, c, texture,
                                      &mBlockImages[shadowPass ? kDrawShadow : kDrawText])) {
                    // The vertex range spans the whole glyph buffer for every page; only the index
                    // start and the number of triangles pick out the page.
                    draw->SetVertexRange(0, uint16_t(mGlyphVertexCount - 1));
                    // Two triangles for each revealed glyph, from the page's first index: ten
                    // glyphs make twenty triangles. Hidden glyphs at the end of a page are left
                    // out simply by drawing fewer.
                    draw->SetPrimitives(eGFXPlatformPrimitive_Triangles, uint32_t(N), 2 * revealed, 1);
                }
            }
            // An empty page does not move the start, and it never goes back.
            N = std::max(N, end);
        }
    }
}

// Nothing the last view's draws were made from changed: the same draws
// again, with the same marks. Inlined into DrawInView, the path of every
// unchanged text, whose checks then share one call's set-up.
[[gnu::always_inline]] inline bool RenderObject_Text::ReplayKept(RenderPass* pass, RenderFrame* frame,
                                                                 Camera* camera, const RenderView* view,
                                                                 TextFont* font, const String& text) {
    // Ordered by cost, with Play last because it is the step that adds draws to the pass. Any
    // earlier mismatch therefore leaves the pass untouched, and DrawAnew can start from nothing.
    if (!((InputsAsKept(pass, camera, view) & SettingsAsKept()) && SameText(text, mKeptText) &&
          KeptPagesServe(pass, font) && mReplay.Play(pass, frame)))
        return false;
    // Only this object draws its vertex states and device slots: they are
    // marked with the last replayed frame when it lets them go.
    font->MarkUsedInFrame(frame);
    if (mpGlyphVertexState) mpGlyphVertexState->CheckCreationInFrame(frame);
    if (mpBackgroundVertexState) mpBackgroundVertexState->CheckCreationInFrame(frame);
    ++mReplays;
    return true;
}

// Brings the geometry up to date, then either replays the draws kept from the last view or makes
// new ones. A view without the pass, frame or camera that are needed is skipped.
void RenderObject_Text::DrawInView(RenderView* view) {
    RenderPass* pass = view ? view->GetPass(kPassMainAlpha) : nullptr;
    if (!pass || !GameWindow::Get()) return;
    RenderFrameViews* views = view->mpScene ? view->mpScene->mpOwner : nullptr;
    RenderFrame* frame = views ? views->GetFrame() : nullptr;
    TextFont* font = ResolveFont();
    Camera* camera = view->mParams.mpCamera;
    if (!frame || !font || !camera) return;
    const String& text = GetDisplayText();
    // Must come before the replay test: the kept draws are checked against the layout revision,
    // which has to be that of the geometry now in use.
    if (MayNeedRebuild()) RebuildIfNeeded(frame, text);
    const bool background = (mFlags & eTextFlag_Background) != 0;
    // An empty text still draws its background when a minimum width or height gives it a size;
    // otherwise there is nothing to show.
    if (text.empty() && !(background && (mMinWidth >= 1e-6f || mMinHeight >= 1e-6f))) return;

    if (mReplay.IsValid() && ReplayKept(pass, frame, camera, view, font, text)) return;
    DrawAnew(pass, frame, camera, view, font, text);
}

// The slow path, kept out of line so that DrawInView stays small for unchanged texts. It places
// the text, adds the background and glyph draws and, if possible, keeps them for the next view.
[[gnu::noinline]] void RenderObject_Text::DrawAnew(RenderPass* pass, RenderFrame* frame, Camera* camera,
                                                   const RenderView* view, TextFont* font,
                                                   const String& text) {
    // Dropped first, so that each early return below leaves no kept draws behind that no longer
    // match the object.
    mReplay.Invalidate();
    const bool background = (mFlags & eTextFlag_Background) != 0;
    DrawInputs now;
    // Taken before the draws are made but stored only at the end, once they have been kept.
    GatherDrawInputs(pass, camera, view, &now);

    TextPlacement placement;
    // A text outside the view keeps nothing, so the next view places it again from the start.
    if (!PlaceInView(camera, text, &placement)) return;
    font->MarkUsedInFrame(frame);
    const Vector3 S = placement.mScale, P = placement.mPosition;
    const Matrix4& projection = placement.mProjection;
    TextDraw::Setup setup;
    if (!TextDraw::Begin(&setup, pass, Matrix4(), projection)) return;
    setup.mState = GetRenderState(GFXPlatformContext_DX11::GetAdapterVendorClass());
    setup.mLayer = mRenderLayer;
    // Made once per object and divided into one slot for each kind of draw. Kind k starts at k
    // times kDeviceWords, so shadow, text and background do not overwrite each other's values.
    if (!mpDeviceBlocks) {
        auto* blocks = new TextDraw::DeviceBlocks();
        blocks->Configure(kDrawKinds * TextDraw::BlockImage::kDeviceWords,
                          K7EffectParameterBuffer::eUsage_Deferred);
        mpDeviceBlocks = blocks;
        for (int32_t k = 0; k < kDrawKinds; ++k)
            mBlockImages[k].mDeviceOffset = uint32_t(k) * TextDraw::BlockImage::kDeviceWords;
    }
    setup.mpDeviceBlocks = mpDeviceBlocks.get();
    setup.mbSlotsBound = mReplay.BoundSlotsIn(frame);
    // Glyphs of coverage pages (the glyph cache's) take the coverage program,
    // those of colour pages (prebuilt fonts) the textured one.
    const TextDraw::GlyphPrograms glyphs{TextDraw::GetProgram(setup, TextDraw::kEffectSimpleTexture),
                                         TextDraw::GetProgram(setup, TextDraw::kEffectText)};
    K7EffectCacheProgram* box = TextDraw::GetProgram(setup, TextDraw::kEffectSimple);
    // One of the glyph programs is enough to go on, since AddGlyphDraws passes over pages whose
    // program is missing. The box program is required even for a text without a background.
    if ((!glyphs.mpTextured && !glyphs.mpCoverage) || !box) return;
    // New draws mark the vertex states here; replays do not, which is why the destructor makes up
    // for them.
    if (mpGlyphVertexState) mpGlyphVertexState->UseInFrame(frame);
    if (mpBackgroundVertexState) mpBackgroundVertexState->UseInFrame(frame);
    Matrix4 placed;
    MatrixScalingTranslation(placed, S, P);
    // Added before the glyphs, so that the text lies over its background.
    if (background && mpBackgroundVertexState) {
        Color c = mLinearColors[kDrawBackground].Of(mBackgroundColor);
        c.a *= mBackgroundAlphaScale;
        if (GFXDrawCall* draw = TextDraw::Add(setup, box, mpBackgroundVertexState.get(), placed, c, nullptr,
                                              &mBlockImages[kDrawBackground])) {
            draw->SetVertexRange(0, RenderTextLayout::kBackgroundVertices - 1);
            // The background shape is a fixed list of 14 triangles, drawn from the first index.
            draw->SetPrimitives(eGFXPlatformPrimitive_Triangles, 0, 14, 1);
        }
    }
    // Reset before the glyph draws count up from it. A text with a background only stays at 0,
    // which KeptPagesServe accepts.
    mKeptPageCount = 0;
    if (!text.empty() && mpGlyphVertexState && mGlyphVertexCount != 0)
        AddGlyphDraws(setup, glyphs, font, text, S, P);
    // Kept with what they were made from, for the views after.
    if (mKeptPageCount <= kKeptPages && mReplay.Keep(setup, Matrix4(), projection)) {
        // Inputs, settings and text are stored together and only when the draws were kept;
        // ReplayKept checks all three, so they must describe the same set of draws.
        mKeptInputs = now;
        KeepSettings();
        mKeptText = text;
    }
}

// ---- the module ----

RenderObject_Text* RenderObject_Text::FindForAgent(Agent* agent) {
    // Null without an agent, a node or a text object; the lookup does not make one.
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<RenderObject_Text>(Symbol(), false) : nullptr;
}

void RenderObject_Text::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps) {
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    // Acts only on agents whose properties inherit from the module's set, and a second call for
    // the same agent finds the object and makes no other.
    if (!props || !node || !props->IsMyParent(moduleProps, true) || FindForAgent(agent)) return;
    Ptr<Scene> scene(agent->GetScene());
    auto* text = new RenderObject_Text(std::move(scene));
    text->RegisterProperties(agent);
    // When the node does not take the object it is deleted here, and its destructor removes the
    // callbacks registered on the line before.
    if (!node->AddObjData(text, Symbol())) delete text;
}

// The defaults that agents inherit from the module's set. A new key that should drive the object
// also needs its setter in RegisterCallbacks.
void RenderObject_Text::FillDefaultProps(PropertySet& d) {
    d.SetKeyValue(Symbol("Text Color"), Color{1, 1, 1, 1});
    d.SetKeyValue(Symbol("Text Font"), Handle<Font>());
    d.SetKeyValue(Symbol("Text Scale"), 1.0f);
    d.SetKeyValue(Symbol("Non-Proportional Text Scale"), Vector3(1, 1, 1));
    d.SetKeyValue(Symbol("Text Kerning"), 1.0f);
    d.SetKeyValue(Symbol("Text Leading"), 1.0f);
    d.SetKeyValue(Symbol("Text Skew"), 0.0f);
    d.SetKeyValue(Symbol("Text String"), String());
    // Code 2 is centred in SetAlignmentH's table, while the vertical 0 below sets no flag, so by
    // default the box does not shift the anchor.
    d.SetKeyValue(Symbol("Text Alignment Horizontal"), EnumHTextAlignmentType(2));
    d.SetKeyValue(Symbol("Text Alignment Vertical"), EnumVTextAlignmentType(0));
    d.SetKeyValue(Symbol("Text Background"), false);
    d.SetKeyValue(Symbol("Text Background Color"),
                  Color{70.0f / 255.0f, 114.0f / 255.0f, 215.0f / 255.0f, 1.0f});
    d.SetKeyValue(Symbol("Text Shadow Color"), Color{0, 0, 0, 1});
    // Above the threshold of 0.1 in SetShadowHeight, so texts have a shadow unless their agent
    // sets a lower height.
    d.SetKeyValue(Symbol("Text Shadow Height"), 1.0f);
    d.SetKeyValue(Symbol("Text Width"), 0.0f);
    d.SetKeyValue(Symbol("Text Min Width"), 0.0f);
    d.SetKeyValue(Symbol("Text Min Height"), 0.0f);
    d.SetKeyValue(Symbol("Text Extrude X"), 2.0f);
    d.SetKeyValue(Symbol("Text Extrude Y"), 2.0f);
    d.SetKeyValue(Symbol("Text Offset"), Vector3(0, 0, 0));
    d.SetKeyValue(Symbol("Text Confine"), false);
    d.SetKeyValue(Symbol("Text Reference Screen Size"), Vector2(800, 600));
    d.SetKeyValue(Symbol("Text Max Lines To Display"), int32_t(0));
    d.SetKeyValue(Symbol("Text Playback Speed"), 5.0f);
    d.SetKeyValue(Symbol("Text Percent To Display"), 1.0f);
    d.SetKeyValue(Symbol("Text Render Layer"), int32_t(0));
    d.SetKeyValue(Symbol("Text Dialog Text Resource"), String());
    d.SetKeyValue(Symbol("Text Dialog 2.0 Node Name"), String());
    d.SetKeyValue(Symbol("Text World Space Z"), false);
    d.SetKeyValue(Symbol("Text Alpha Multiply"), 1.0f);
    d.SetKeyValue(Symbol("Text Background Alpha Multiply"), 1.0f);
    // RegisterCallbacks ties no setter to this key or the two after it, so changing them does not
    // reach the object through its callbacks.
    d.SetKeyValue(Symbol("Text Key Agent Name"), String());
    d.SetKeyValue(Symbol("Text Key Name"), String());
    d.SetKeyValue(Symbol("Text Key Format String"), String());
}

void RenderObject_Text::CreateDefaultPropFile(ResourceConcreteLocation* location) {
    PropertySet d;
    FillDefaultProps(d);
    PropertySet::CreateOrMergePropFile(location, String(kModuleFile), d);
}

namespace {
void RefreshTextObject(Agent* agent) {
    // Only a text 2.0 object is rebuilt on this request; an agent without one is left alone.
    if (RenderObject_Text2* text = RenderObject_Text2::FindForAgent(agent)) text->ForceRebuild();
}
}  // namespace

// Registers both kinds of text object, their default property files, the refresh service and the
// script functions.
void RenderObject_Text::Install() {
    AgentModules::SetSetupRoutine("RenderObject_Text", &RenderObject_Text::SetupAgent);
    DefaultModuleFiles::SetWriter("text", &RenderObject_Text::CreateDefaultPropFile);
    AgentModules::SetSetupRoutine("RenderObject_Text2", &RenderObject_Text2::SetupAgent);
    DefaultModuleFiles::SetWriter("text2", &RenderObject_Text2::CreateDefaultPropFile);
    // Read, changed and written back as a whole, so that the services set by others stay as they
    // are.
    SceneRender::Services services = SceneRender::GetServices();
    services.mpRefreshTextObject = &RefreshTextObject;
    SceneRender::SetServices(services);
    BindScriptFunctions();
}

// The stored member list, in order: the flag word as Flags, the agent as a
// counted-pointer placeholder (never serialized), the font as Handle<Font>,
// then the drawn values; no base-class member. Offsets come from an object
// made outside every scene; its id is handed out again.
void MetaType<RenderObject_Text>::RegisterMetaClass(MetaClassDescription* d) {
    // Static because the description is handed the address of each entry; the array must hold at
    // least as many entries as AddMember is called for below.
    static MetaMemberDescription sMembers[12];
    // These three members are described as types other than their own or checked against them, so
    // the sizes must agree for the description to cover the right bytes.
    static_assert(sizeof(Flags) == sizeof(RenderObject_Text::mFlags));
    static_assert(sizeof(Ptr<PtrBase>) == sizeof(RenderObject_Text::mpAgent));
    static_assert(sizeof(Handle<Font>) == sizeof(RenderObject_Text::mhFont));
    // Never made, constructed in place or copied through the description;
    // Delete and Destroy through the virtual destructor, the cast through the
    // render object interface.
    static constexpr MetaTypeFunctions kFunctions{
        nullptr, &MetaAbstractTypeFunctions<RenderObject_Text>::Delete, nullptr, nullptr,
        &MetaAbstractTypeFunctions<RenderObject_Text>::Destroy,
        &MetaCastingTypeFunctions<RenderObject_Text, RenderObjectInterface>::Cast};
    d->mTypeFunctions = &kFunctions;
    // Building the probe uses up an object id. The number is saved before and put back after the
    // block, when the probe is already destroyed, so that registering the type does not shift the
    // ids of real objects.
    const uint32_t nextId = RenderObjectInterface::GetNextObjectId();
    {
        const RenderObject_Text probe{Ptr<Scene>()};
        // The offset is the distance in bytes from the start of the probe to the member, measured
        // on a real object.
        const auto at = [&probe](const void* part) {
            return int64_t(static_cast<const char*>(part) - reinterpret_cast<const char*>(&probe));
        };
        d->AddMember(&sMembers[0], "mFlags", at(&probe.mFlags), 0, GetMetaClassDescription<Flags>());
        d->AddMember(&sMembers[1], "mpAgent", at(&probe.mpAgent), 0, GetMetaClassDescription<Ptr<PtrBase>>());
        d->AddMember(&sMembers[2], "mhFont", at(&probe.mhFont), 0, GetMetaClassDescription<Handle<Font>>());
        d->AddMember(&sMembers[3], "mbDraw", at(&probe.mbDraw), 0, GetMetaClassDescription<bool>());
        d->AddMember(&sMembers[4], "mTextValue", at(&probe.mTextValue), 0, GetMetaClassDescription<String>());
        d->AddMember(&sMembers[5], "mScale", at(&probe.mScale), 0, GetMetaClassDescription<float>());
        d->AddMember(&sMembers[6], "mScaleNonProportional", at(&probe.mScaleNonProportional), 0,
                     GetMetaClassDescription<Vector3>());
        d->AddMember(&sMembers[7], "mColor", at(&probe.mColor), 0, GetMetaClassDescription<Color>());
        d->AddMember(&sMembers[8], "mShadowColor", at(&probe.mShadowColor), 0,
                     GetMetaClassDescription<Color>());
        d->AddMember(&sMembers[9], "mbWorldSpaceZ", at(&probe.mbWorldSpaceZ), 0,
                     GetMetaClassDescription<bool>());
        d->AddMember(&sMembers[10], "mTextAlphaScale", at(&probe.mTextAlphaScale), 0,
                     GetMetaClassDescription<float>());
        d->AddMember(&sMembers[11], "mBackgroundAlphaScale", at(&probe.mBackgroundAlphaScale), 0,
                     GetMetaClassDescription<float>());
    }
    RenderObjectInterface::SetNextObjectId(nextId);
}
