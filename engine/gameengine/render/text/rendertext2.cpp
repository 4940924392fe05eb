// RenderObject_Text2: property table, geometry batches, placement per
// orientation, the per-view draw, the script operations and the
// "module_text2.prop" module.
#include "gameengine/render/text/rendertext2.h"

#include <algorithm>
#include <cmath>

#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/shell/window/gamewindow.h"
#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/core/math/transform.h"
#include "gameengine/core/shared/sharedcallbacks.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/text/rendertextdraw.h"
#include "gameengine/render/text/rendertextlayout.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/selection/selectable.h"

// Keeps one agent's text as laid-out glyph geometry and draws it into each view, either flat on a
// virtual screen or standing in the world. Property callbacks push values into the line builder or
// the object's own members, and a changed layout sets mbGeometryDirty. RebuildGeometry turns the
// builder's current page into glyph blocks and a background; it runs from PrepareForFrame, from
// RenderForView when something is still out of date, or from a size query that has no frame.
// RenderForView then places the result with ComputeTransform and hands it to the geometry group.
// Agent set-up creates the object and registers its callbacks, and the destructor takes them out
// again.
QV_ENUM_VALUES(EnumTextOrientationType, {"Screen", 0}, {"WorldZ", 1}, {"WorldXYZ", 2})

namespace {

// Frame of the last text refresh asked for. RebuildGeometry stamps a build with a frame number or
// -1, neither of which is below this starting -1, so NeedsRebuild sees no refresh until one is
// set.
int32_t gRefreshStamp = -1;
// While this is null, ComputeTransform skips inherited mesh scales and the object's own scale
// stands alone.
RenderObject_Text2::MeshScaleLookup gMeshScaleLookup = nullptr;

}  // namespace

// A glyph block holds a pointer to this callback, so losing a texture marks the whole object for a
// rebuild, whichever texture it was. A null owner makes the call do nothing.
void RenderObject_Text2::ForceRebuildGeometryCallback::OnDeleted(K7Texture*) {
    if (mpOwner) mpOwner->mbGeometryDirty = true;
}

RenderObject_Text2::RenderObject_Text2(Ptr<Scene>&& scene)
    : RenderObjectBase_PerView(std::move(scene), eRenderCategory_Text, 0),
      mpLineBuilder(std::make_unique<TextLineBuilder>()) {
    mForceRebuildCallback.mpOwner = this;
}

RenderObject_Text2::~RenderObject_Text2() {
    // The delegates hold a raw pointer to this object, so they must leave the property set before
    // the object goes. When the set itself is already gone the handle gives null and there is
    // nothing to remove.
    if (PropertySet* props = mhCallbackProps.GetObject()) props->RemoveAllCallbacks(this);
    mpLineBuilder.reset();
    // The blocks were built with the address of mForceRebuildCallback, so they are released while
    // that callback still has its owner; the owner is cleared after them.
    if (mpGeometry) mpGeometry->Clear();
    mpGeometry.reset();
    mForceRebuildCallback.mpOwner = nullptr;
    mpPlaybackController = nullptr;
    mpAgent = nullptr;
}

// Returns 0 without registering anything when there is no agent; RegisterCallbacks does the same
// when the agent has no loaded property set.
int32_t RenderObject_Text2::RegisterProperties(Agent* agent) {
    mpAgent = agent;
    if (!agent) return 0;
    mName = agent->GetNameSymbol();
    return RegisterCallbacks(agent->mhAgentProps);
}

int32_t RenderObject_Text2::RegisterCallbacks(const Handle<PropertySet>& set) {
    PropertySet* props = set.GetObject();
    if (!props) return 0;
    // Remembered so that the destructor can find the set again, even if the agent no longer leads
    // to it by then.
    mhCallbackProps = set;
    using T = RenderObject_Text2;
    const auto add = [&](Symbol key, FunctionBase* callback) {
        if (callback) props->AddKeyCallback(key, callback);
    };
    // Each key's value type has to suit the parameter of its setter, and the key text has to match
    // the one in FillDefaultProps exactly, or the default and the callback belong to different
    // keys.
    add("Runtime: Visible", MakeMethodDelegate(this, &T::SetRuntimeVisible));
    add("Text String", MakeMethodDelegate(this, &T::SetTextString));
    add("Text Dialog 2.0 File", MakeMethodDelegate(this, &T::SetDlgFile));
    add("Text Dialog 2.0 Node Name", MakeMethodDelegate(this, &T::SetDlgNodeName));
    add("Text Font", MakeMethodDelegate(this, &T::SetFont));
    add("Text Kerning", MakeMethodDelegate(this, &T::SetKerning));
    add("Text Leading", MakeMethodDelegate(this, &T::SetLeading));
    add("Text Skew", MakeMethodDelegate(this, &T::SetSkew));
    add("Text Width", MakeMethodDelegate(this, &T::SetTextWidth));
    add("Text Max Lines To Display", MakeMethodDelegate(this, &T::SetMaxLines));
    add("Text Color", MakeMethodDelegate(this, &T::SetColor));
    add("Text Image Color", MakeMethodDelegate(this, &T::SetImageColor));
    add("Text Shadow Color", MakeMethodDelegate(this, &T::SetShadowColor));
    add("Text Shadow Height", MakeMethodDelegate(this, &T::SetShadowHeight));
    add("Text Align to Selectable", MakeMethodDelegate(this, &T::SetAlignToSelectable));
    add("Text Alignment Horizontal", MakeMethodDelegate(this, &T::SetAlignmentH));
    add("Text Alignment Vertical", MakeMethodDelegate(this, &T::SetAlignmentV));
    add("Text Scale", MakeMethodDelegate(this, &T::SetScale));
    add("Text Glyph Scale", MakeMethodDelegate(this, &T::SetGlyphScale));
    add("Text Image Scale", MakeMethodDelegate(this, &T::SetImageScale));
    add("Text Scale Non-Proportional", MakeMethodDelegate(this, &T::SetScaleNonProportional));
    add("Text Orientation", MakeMethodDelegate(this, &T::SetOrientation));
    add("Text Background", MakeMethodDelegate(this, &T::SetBackground));
    add("Text Background Color", MakeMethodDelegate(this, &T::SetBackgroundColor));
    add("Text Min Width", MakeMethodDelegate(this, &T::SetMinWidth));
    add("Text Min Height", MakeMethodDelegate(this, &T::SetMinHeight));
    add("Text Extrude X", MakeMethodDelegate(this, &T::SetExtrudeX));
    add("Text Extrude Y", MakeMethodDelegate(this, &T::SetExtrudeY));
    add("Text Offset", MakeMethodDelegate(this, &T::SetOffset));
    add("Text Confine", MakeMethodDelegate(this, &T::SetConfine));
    add("Text Reference Screen Size", MakeMethodDelegate(this, &T::SetReferenceScreenSize));
    add("Text Playback Speed", MakeMethodDelegate(this, &T::SetPlaybackSpeed));
    add("Text Percent To Display", MakeMethodDelegate(this, &T::SetPercentToDisplay));
    add("Text Render Layer", MakeMethodDelegate(this, &T::SetLayer));
    add("Text Distance Field Smoothness", MakeMethodDelegate(this, &T::SetDistanceFieldSmoothness));
    add("Text Alpha Multiply", MakeMethodDelegate(this, &T::SetTextAlphaScale));
    add("Text Background Alpha Multiply", MakeMethodDelegate(this, &T::SetBackgroundAlphaScale));
    add("Text Pixels Per World Unit", MakeMethodDelegate(this, &T::SetPixelsPerWorldUnit));
    add("Text Depth Test", MakeMethodDelegate(this, &T::SetDepthTest));
    add("Text Double Sided", MakeMethodDelegate(this, &T::SetDoubleSided));
    add("Text Inherit Mesh Scales", MakeMethodDelegate(this, &T::SetInheritMeshScales));
    add("Text Render After Post-Effects", MakeMethodDelegate(this, &T::SetRenderAfterPostEffects));
    add("Text Right To Left", MakeMethodDelegate(this, &T::SetRightToLeft));
    add("Text Render Mask Test", MakeMethodDelegate(this, &T::SetRenderMaskTest));
    add("Text Shrink To Fit", MakeMethodDelegate(this, &T::SetShrinkToFit));
    add("Text Shrink To Fit Minimum Scale", MakeMethodDelegate(this, &T::SetShrinkToFitMinimumScale));
    add("Text Camera Facing", MakeMethodDelegate(this, &T::SetCameraFacing));
    add("Text Screen Space Offset", MakeMethodDelegate(this, &T::SetScreenSpaceOffset));
    add(Symbol(kText2KeyFitToWidth), MakeMethodDelegate(this, &T::SetFitToWidth));
    add(Symbol(kText2KeyFitToText), MakeMethodDelegate(this, &T::SetFitToText));
    add(Symbol(kText2KeyExtrudeExtraA), MakeMethodDelegate(this, &T::SetExtrudeExtraA));
    add(Symbol(kText2KeyExtrudeExtraB), MakeMethodDelegate(this, &T::SetExtrudeExtraB));
    // Runs the callbacks once so that the members and the line builder start from the values now
    // in the set rather than from their initial ones.
    return props->CallAllCallbacks(this);
}

// ---- property callbacks: relayout changes the builder and dirties ----

namespace {
// Stores a layout input and invalidates both stages: the builder's lines and the vertices made
// from them. An equal value changes nothing, so setting a property again to what it was costs no
// new layout. Returns whether the value changed.
template <class V>
bool Relayout(TextLineBuilder& builder, V& field, const V& value, bool& dirty) {
    if (field == value) return false;
    field = value;
    builder.MarkNotLaidOut();
    dirty = true;
    return true;
}
// Exact comparison on purpose of change detection: the smallest difference in a channel counts as
// a new colour.
bool SameColor(const Color& a, const Color& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}
void SetBit(uint32_t& flags, uint32_t bit, bool on) { flags = on ? flags | bit : flags & ~bit; }
}  // namespace

void RenderObject_Text2::SetTextString(const String& text) {
    // SetText answers false for text that brings no change, and then the page being shown is kept.
    // New text starts at page 0, since the old page number may not exist in it.
    if (!mpLineBuilder->SetText(text)) return;
    mCurPage = 0;
    mbGeometryDirty = true;
}
void RenderObject_Text2::SetDlgFile(const HandleBase& dlg) {
    if (mpLineBuilder->SetDialog(dlg)) mbGeometryDirty = true;
}
void RenderObject_Text2::SetDlgNodeName(const String& name) {
    if (mpLineBuilder->SetNodeName(name)) mbGeometryDirty = true;
}
void RenderObject_Text2::SetFont(const HandleBase& font) {
    // Compares the resource entries behind the handles, so a different handle to the same font
    // does not cause a new layout.
    if (font.GetObjectInfo() == mpLineBuilder->mhFont.GetObjectInfo()) return;
    mpLineBuilder->mhFont = Handle<Font>(font);
    mpLineBuilder->MarkNotLaidOut();
    mbGeometryDirty = true;
}
void RenderObject_Text2::SetKerning(float v) {
    Relayout(*mpLineBuilder, mpLineBuilder->mKerning, v, mbGeometryDirty);
}
void RenderObject_Text2::SetLeading(float v) {
    // Leading is kept twice: the builder's copy goes into the layout, while mLeading is read by
    // RebuildGeometry when it spaces lines with tunable text on.
    if (v != mLeading) {
        mLeading = v;
        mbGeometryDirty = true;
    }
    Relayout(*mpLineBuilder, mpLineBuilder->mLeading, v, mbGeometryDirty);
}
void RenderObject_Text2::SetSkew(float v) {
    Relayout(*mpLineBuilder, mpLineBuilder->mSkew, v, mbGeometryDirty);
}
void RenderObject_Text2::SetTextWidth(float v) {
    // The property is in hundreds of layout units: 2.5 wraps at 250. With the default 100 pixels
    // per world unit and scale 1, that makes 2.5 world units for text placed in the world.
    Relayout(*mpLineBuilder, mpLineBuilder->mWrapWidth, v * 100.0f, mbGeometryDirty);
}
void RenderObject_Text2::SetMaxLines(int32_t v) {
    Relayout(*mpLineBuilder, mpLineBuilder->mLinesPerPage, v, mbGeometryDirty);
}
void RenderObject_Text2::SetColor(const Color& c) {
    // Stored before the comparison because RenderForView tests this copy's alpha, while the
    // builder's copy colours the laid-out text. The two must both follow the property.
    mColor = c;
    if (SameColor(mpLineBuilder->mTextColor, c)) return;
    mpLineBuilder->mTextColor = c;
    mpLineBuilder->MarkNotLaidOut();
    mbGeometryDirty = true;
}
void RenderObject_Text2::SetImageColor(const Color& c) {
    if (SameColor(mpLineBuilder->mImageColor, c)) return;
    mpLineBuilder->mImageColor = c;
    mpLineBuilder->MarkNotLaidOut();
    mbGeometryDirty = true;
}
void RenderObject_Text2::SetShadowColor(const Color& c) {
    if (SameColor(mpLineBuilder->mShadowColor, c)) return;
    mpLineBuilder->mShadowColor = c;
    mpLineBuilder->MarkNotLaidOut();
    mbGeometryDirty = true;
}
void RenderObject_Text2::SetShadowHeight(float v) {
    // Heights under 0.1 count as no shadow: 0.05 clears the flag and gives the builder 0, while 2
    // sets the flag and passes 2 on.
    const bool on = v >= 0.1f;
    SetBit(mFlags, eTextFlag_Shadow, on);
    Relayout(*mpLineBuilder, mpLineBuilder->mShadowHeight, on ? v : 0.0f, mbGeometryDirty);
}
void RenderObject_Text2::SetAlignToSelectable(bool on) { SetBit(mFlags, eFlag_AlignToSelectable, on); }
void RenderObject_Text2::SetAlignmentH(EnumHTextAlignmentType alignment) {
    // Both tables are indexed by the property's value: 2 gives the centred flag and builder code
    // 1, and 0 gives no flag and code 3. The flag positions the lines in RebuildGeometry; the code
    // goes to the builder.
    static constexpr uint32_t kBits[] = {0, eTextFlag_Left, eTextFlag_Centered, eTextFlag_Right};
    static constexpr int32_t kCodes[] = {3, 0, 1, 2};
    // Values outside 0 to 3 would read past the tables, so they fall back to entry 0.
    const int32_t v = alignment.mVal >= 0 && alignment.mVal <= 3 ? alignment.mVal : 0;
    const uint32_t flags = (mFlags & ~uint32_t(eTextFlag_HorizontalMask)) | kBits[v];
    if (mpLineBuilder->mAlignment != kCodes[v]) {
        mpLineBuilder->mAlignment = kCodes[v];
        mpLineBuilder->MarkNotLaidOut();
    }
    if (flags == mFlags) return;
    mFlags = flags;
    mbGeometryDirty = true;
}
void RenderObject_Text2::SetAlignmentV(EnumVTextAlignmentType alignment) {
    static constexpr uint32_t kBits[] = {0, eTextFlag_Top, eTextFlag_Middle, eTextFlag_Bottom};
    // Same fallback as for the horizontal value. Entry 0 leaves the vertical bits clear, which
    // places the page like top alignment but also turns off alignment to the selectable.
    const int32_t v = alignment.mVal >= 0 && alignment.mVal <= 3 ? alignment.mVal : 0;
    const uint32_t flags = (mFlags & ~uint32_t(eTextFlag_VerticalMask)) | kBits[v];
    if (flags == mFlags) return;
    mFlags = flags;
    mbGeometryDirty = true;
}
void RenderObject_Text2::SetScale(float v) { mScale = v; }
void RenderObject_Text2::SetGlyphScale(float v) {
    Relayout(*mpLineBuilder, mpLineBuilder->mGlyphScale, v, mbGeometryDirty);
}
void RenderObject_Text2::SetImageScale(float v) {
    Relayout(*mpLineBuilder, mpLineBuilder->mImageScale, v, mbGeometryDirty);
}
void RenderObject_Text2::SetScaleNonProportional(const Vector3& v) { mScaleNonProportional = v; }
void RenderObject_Text2::SetOrientation(EnumTextOrientationType orientation) {
    mFlags &= ~uint32_t(eFlag_OrientationMask);
    // The old orientation bits are cleared first, so one orientation is set at a time; values
    // other than 1 and 2 mean the screen. The bits are read again at each draw by ComputeTransform
    // and BuildRenderState.
    mFlags |= orientation.mVal == 1 ? eFlag_WorldZ : orientation.mVal == 2 ? eFlag_WorldXYZ : eFlag_Screen;
}
void RenderObject_Text2::SetBackground(bool on) {
    const uint32_t flags = on ? mFlags | eTextFlag_Background : mFlags & ~uint32_t(eTextFlag_Background);
    if (flags == mFlags) return;
    mFlags = flags;
    mbGeometryDirty = true;
}
void RenderObject_Text2::SetBackgroundColor(const Color& c) { mBackgroundColor = c; }
void RenderObject_Text2::SetMinWidth(float v) {
    // Scaled by 100 like the text width, so both properties share one unit: 1.5 becomes 150 layout
    // units.
    mMinWidth = v * 100.0f;
    mbGeometryDirty = true;
}
void RenderObject_Text2::SetMinHeight(float v) {
    mMinHeight = v * 100.0f;
    mbGeometryDirty = true;
}
void RenderObject_Text2::SetExtrudeX(float v) {
    // Negative extrusion becomes 0. Unlike the widths, this value is already in layout units and
    // is not multiplied by 100. The clamp comes before the comparison, so changing from -1 to -5
    // rebuilds nothing.
    v = std::max(v, 0.0f);
    if (v == mExtrudeX) return;
    mExtrudeX = v;
    mbGeometryDirty = true;
}
void RenderObject_Text2::SetExtrudeY(float v) {
    v = std::max(v, 0.0f);
    if (v == mExtrudeY) return;
    mExtrudeY = v;
    mbGeometryDirty = true;
}
void RenderObject_Text2::SetOffset(const Vector3& v) { mOffset = v; }
void RenderObject_Text2::SetConfine(bool on) { SetBit(mFlags, eTextFlag_Confine, on); }
void RenderObject_Text2::SetReferenceScreenSize(const Vector2& v) { mReferenceScreenSize = v; }
void RenderObject_Text2::SetPlaybackSpeed(float v) { mPlaybackSpeed = v; }
void RenderObject_Text2::SetPercentToDisplay(float v) { mPercentToDisplay = v; }
void RenderObject_Text2::SetLayer(int32_t v) { SetRenderLayer(v); }
void RenderObject_Text2::SetDistanceFieldSmoothness(float v) { mDistanceFieldSmoothness = v; }
void RenderObject_Text2::SetTextAlphaScale(float v) { mTextAlphaScale = v; }
void RenderObject_Text2::SetBackgroundAlphaScale(float v) { mBackgroundAlphaScale = v; }
void RenderObject_Text2::SetPixelsPerWorldUnit(float v) { mPixelsPerWorldUnit = v; }
void RenderObject_Text2::SetDepthTest(bool on) { mbDepthTest = on; }
void RenderObject_Text2::SetDoubleSided(bool on) { mbDoubleSided = on; }
void RenderObject_Text2::SetInheritMeshScales(bool on) { mbInheritMeshScales = on; }
void RenderObject_Text2::SetRenderAfterPostEffects(bool on) { mbRenderAfterPostEffects = on; }
void RenderObject_Text2::SetRightToLeft(bool on) {
    Relayout(*mpLineBuilder, mpLineBuilder->mbRightToLeft, on, mbGeometryDirty);
}
void RenderObject_Text2::SetRenderMaskTest(EnumRenderMaskTest test) { mRenderMaskTest = test.mVal; }
void RenderObject_Text2::SetShrinkToFit(bool on) {
    Relayout(*mpLineBuilder, mpLineBuilder->mbShrinkToFit, on, mbGeometryDirty);
}
void RenderObject_Text2::SetShrinkToFitMinimumScale(float v) {
    Relayout(*mpLineBuilder, mpLineBuilder->mShrinkMinScale, v, mbGeometryDirty);
}
void RenderObject_Text2::SetCameraFacing(bool on) { mbCameraFacing = on; }
void RenderObject_Text2::SetScreenSpaceOffset(const Vector2& v) { mScreenSpaceOffset = v; }
void RenderObject_Text2::SetFitToWidth(bool on) { mbFitToWidth = on; }
void RenderObject_Text2::SetFitToText(bool on) { mbFitToText = on; }
void RenderObject_Text2::SetExtrudeExtraA(const Vector2& v) { mExtrudeExtraA = v; }
void RenderObject_Text2::SetExtrudeExtraB(const Vector2& v) { mExtrudeExtraB = v; }

// ---- geometry ----

void RenderObject_Text2::SetRefreshStamp(int32_t frame) { gRefreshStamp = frame; }

void RenderObject_Text2::SetMeshScaleLookup(MeshScaleLookup lookup) { gMeshScaleLookup = lookup; }

// The dirty flag by itself would remake the vertices from the lines already laid out; the builder
// has to be invalidated too for the lines to be broken anew.
void RenderObject_Text2::ForceRebuild() {
    mbGeometryDirty = true;
    mpLineBuilder->MarkNotLaidOut();
}

float RenderObject_Text2::GetRevealFraction() const {
    return TextRevealFraction(mPercentToDisplay, mpPlaybackController.get());
}

// Page that the playback has reached. Without a controller it is page 0, whatever fraction the
// percent property asks for.
int32_t RenderObject_Text2::GetProgressPage() {
    return mpPlaybackController ? mpLineBuilder->GetPageAtProgress(GetRevealFraction()) : 0;
}

// The stamp test serves text refreshes: geometry built in frame 120 is rebuilt after a refresh
// stamped 121, while geometry built in 121 is kept. A build made for a query carries stamp -1 and
// so is older than any refresh frame.
bool RenderObject_Text2::NeedsRebuild() {
    return mbGeometryDirty || GetProgressPage() != mCurPage || mBuildStamp < gRefreshStamp;
}

void RenderObject_Text2::PrepareForFrame(RenderFrame* frame) {
    // Builds ahead of the views when an edit or a page turn is already known. The refresh stamp is
    // not looked at here; RenderForView catches it through NeedsRebuild.
    if (!mbGeometryDirty && GetProgressPage() == mCurPage) return;
    RebuildGeometry(frame);
}

void RenderObject_Text2::RebuildGeometry(RenderFrame* frame) {
    // Cleared at the start so that it can be set again during the build, as the end of this method
    // does when there is no frame.
    mbGeometryDirty = false;
    mBuildStamp = int32_t(GameEngine::GetFrameNumber());
    TextLineBuilder& builder = *mpLineBuilder;
    builder.EnsureLaidOut();
    const bool background = (mFlags & eTextFlag_Background) != 0;
    // With neither pages nor a background there is nothing to build, and the earlier group stays
    // in place. RenderForView returns before drawing in that same state, so the old glyphs do not
    // show.
    if (builder.mPages.empty() && !background) return;
    const bool tunable = RenderConfig::GetTextTunable();
    if (mpGeometry) mpGeometry->Clear();
    const TextPage* page = nullptr;
    if (!builder.mPages.empty()) {
        // The page follows the playback before the geometry is made, which also settles the page
        // test in NeedsRebuild and PrepareForFrame.
        mCurPage = GetProgressPage();
        page = builder.GetPage(mCurPage);
    }
    // The group gets the extra extrusions added to the plain ones, whereas the glyph blocks below
    // get the plain ones. The extras thus widen what the group makes and not the blocks.
    mpGeometry = std::make_unique<TextGeometryGroup>(builder.mTotalChars, mMinWidth, mMinHeight,
                                                     mExtrudeX + mExtrudeExtraA.x + mExtrudeExtraB.x,
                                                     mExtrudeY + mExtrudeExtraA.y + mExtrudeExtraB.y, mFlags);
    // Starting from 0 keeps the anchor point inside the bounds. Without a page all four stay 0,
    // and the background has just the minimum size and extrusion to go by.
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
    if (page) {
        // Y grows upwards and the anchor is at 0. For a page 60 high, top alignment starts at 0
        // and runs down to -60, middle runs from 30 to -30, and bottom from 60 to 0.
        float top = (mFlags & eTextFlag_Middle)   ? page->mHeight * 0.5f
                    : (mFlags & eTextFlag_Bottom) ? page->mHeight
                                                  : 0.0f;
        const size_t lineCount = page->mLines.size();
        for (size_t first = 0; first < lineCount;) {
            // A block takes whole lines while its characters stay within the
            // limit; a longer single line is a block of its own.
            size_t last = first;
            int32_t chars = 0;
            // With a limit of 100, lines of 60, 30 and 20 characters give one block of 90 and one
            // of 20. The last == first test takes at least one line per block; without it a line
            // over the limit would never be passed and the outer loop would not end.
            while (last < lineCount &&
                   (last == first || chars + page->mLines[last].mCharCount <= TextGeometry::kMaxBlockChars)) {
                chars += page->mLines[last].mCharCount;
                ++last;
            }
            auto block = std::make_unique<TextGeometry>(chars, mMinWidth, mMinHeight, mExtrudeX, mExtrudeY,
                                                        mFlags, &mForceRebuildCallback);
            block->BeginBuild(chars);
            int32_t n = 0;  // characters from the block's start
            for (size_t l = first; l < last; ++l) {
                const TextLine& line = page->mLines[l];
                const float bottom = top - line.mHeight;
                minY = std::min(minY, bottom);
                maxY = std::max(maxY, top);
                float x = (mFlags & eTextFlag_Centered) ? -0.5f * line.mWidth
                          : (mFlags & eTextFlag_Right)  ? -line.mWidth
                                                        : 0.0f;
                // Every box of the line is emitted at this same level, so boxes of different
                // heights line up.
                const float level = bottom + line.mBottomDepth;
                for (const Ptr<IInlineBox>& box : line.mBoxes) {
                    // The box is emitted before x and n move on: it needs its own left edge and
                    // the number of characters already in this block. That count starts from 0 in
                    // every block, not from the page's start.
                    box->Emit(frame, x, level, line.mReferenceDescent, n, *block);
                    minX = std::min(minX, x);
                    x += box->GetWidth();
                    maxX = std::max(maxX, x);
                    n += box->GetCharCount();
                }
                top = bottom;
                if (tunable) top += (1.0f - mLeading) * line.mHeight;
            }
            block->Finalize(frame);
            mpGeometry->Add(std::move(block));
            first = last;
        }
    }
    mpGeometry->BuildBackground(frame, minX, maxX, minY, maxY);
    // Two sets of bounds are kept: these cover the glyph boxes alone, while mBounds takes the
    // corners reported by the group after its background is built. Placement, culling and
    // GetExtents use mBounds.
    mGlyphBounds[0] = minX;
    mGlyphBounds[1] = minY;
    mGlyphBounds[2] = maxX;
    mGlyphBounds[3] = maxY;
    mBounds[0] = mpGeometry->GetLowerLeft().x;
    mBounds[1] = mpGeometry->GetLowerLeft().y;
    mBounds[2] = mpGeometry->GetUpperRight().x;
    mBounds[3] = mpGeometry->GetUpperRight().y;
    // Built outside a frame (a query): the draw builds again with vertex memory.
    if (!frame) mBuildStamp = -1, mbGeometryDirty = true;
}

// Works out the matrices for one view and returns false when the text should not be drawn there.
// World text uses the camera's own matrices; the other two orientations project the anchor to a
// point and lay the text flat around it in an orthographic space. It relies on mBounds, so the
// geometry has to be up to date first.
bool RenderObject_Text2::ComputeTransform(Matrix4* world, Matrix4* viewMatrix, Matrix4* projection,
                                          RenderView* view) {
    Camera* camera = view ? view->mParams.mpCamera : nullptr;
    if (!camera) return false;
    Vector3 S = mScaleNonProportional * mScale;
    Vector3 meshScale;
    if (mbInheritMeshScales && gMeshScaleLookup && gMeshScaleLookup(mpAgent, &meshScale))
        S = Vector3(S.x * meshScale.x, S.y * meshScale.y, S.z * meshScale.z);
    Vector3 anchor = mOffset;
    Node* node = mpAgent ? mpAgent->GetNode() : nullptr;
    // Moves the anchor to the box's middle, upper or lower height, leaving x and z alone. For a
    // box from y 0 to 2, middle adds 1, top adds 2 and bottom adds 0. Without a vertical alignment
    // bit the box is ignored.
    if ((mFlags & eFlag_AlignToSelectable) && (mFlags & eTextFlag_VerticalMask))
        if (Selectable* selectable = Selectable::FindForAgent(mpAgent)) {
            const Vector3 lo = selectable->mBoundingBox.mMin, hi = selectable->mBoundingBox.mMax;
            anchor.y += (lo.y + hi.y) / 2.0f;
            if (mFlags & eTextFlag_Top) anchor.y += (hi.y - lo.y) / 2.0f;
            if (mFlags & eTextFlag_Bottom) anchor.y -= (hi.y - lo.y) / 2.0f;
        }
    const Quaternion rotation = node ? node->GetGlobalRotation() : Quaternion();
    // The offset is in the agent's own space, so it turns with the node before being added to its
    // position. Without a node the offset serves as the world position.
    const Vector3 worldAnchor = node ? node->GetGlobalPosition() + anchor * rotation : anchor;

    if (mFlags & eFlag_WorldXYZ) {
        // Turns layout units into world units: at 100 pixels per unit, a text 250 wide becomes 2.5
        // units. Zero skips the division and leaves one layout unit as one world unit.
        if (mPixelsPerWorldUnit != 0.0f) S = S * (1.0f / mPixelsPerWorldUnit);
        BoundingBox box;
        box.mMin = Vector3(mBounds[0], mBounds[1], 0.0f);
        box.mMax = Vector3(mBounds[2], mBounds[3], 0.0f);
        // The box is flat and in layout units; the scale and transform passed with it bring it
        // into the world. Text outside the camera's sight ends here, before any matrix is made.
        if (!camera->IsBoxVisible(box, Transform(rotation, worldAnchor), S)) return false;
        MatrixScaleRotationTranslation(*world, S, rotation, worldAnchor);
        *viewMatrix = camera->GetViewMatrix();
        *projection = camera->GetProjectionMatrix();
        if (mbCameraFacing) {
            // The cache is refreshed first so that the world matrix read next matches the camera's
            // present position and rotation.
            camera->UpdateWorldTransformCache();
            Matrix4 facing = camera->GetWorldMatrix();
            // Removes the camera's position, which sits in row 3, and resets the last column, so
            // that just its orientation is left to turn the text.
            facing.m[3][0] = facing.m[3][1] = facing.m[3][2] = 0.0f;
            facing.m[0][3] = facing.m[1][3] = facing.m[2][3] = 0.0f;
            facing.m[3][3] = 1.0f;
            Matrix4 placed, offset;
            MatrixScalingTranslation(placed, S, worldAnchor);
            // The product below applies from left to right: turn to the camera, scale and move to
            // the anchor, enter view space, shift there, and return to the world. The shift
            // therefore follows the screen's axes. The agent's rotation no longer turns the text
            // itself, though it has already turned the anchor offset.
            MatrixTranslation(offset, Vector3(mScreenSpaceOffset.x, mScreenSpaceOffset.y, 0.0f));
            *world = facing * placed * *viewMatrix * offset * viewMatrix->Inverse();
        }
        return true;
    }

    Vector3 screen;
    if (!TextDraw::ProjectToViewport(camera, worldAnchor, &screen)) return false;
    float x = screen.x, y = screen.y;
    int32_t width = 0, height = 0;
    RenderDevice::GetGameViewportSize(width, height);
    // An empty viewport has no aspect ratio, and everything below depends on it.
    if (width <= 0 || height <= 0) return false;
    const float aspect = float(width) / float(height);
    if (mFlags & eTextFlag_Confine) {
        // Text width as a fraction of the screen, counting 1000 layout units as the full width. At
        // scale 1 a text 400 wide gives 0.4, so left-aligned x is held between 0.025 and 0.575;
        // the other alignments shift that range by half or all of w.
        const float w = (mBounds[2] - mBounds[0]) * S.x * 0.001f;
        if (mFlags & eTextFlag_Left)
            x = Clamp(x, 0.025f, 0.975f - w);
        else if (mFlags & eTextFlag_Centered)
            x = Clamp(x, 0.025f + w / 2.0f, 0.975f - w / 2.0f);
        else
            x = Clamp(x, 0.025f + w, 0.975f);
        // Half the text's height as a fraction, since y is limited by the same amount on both
        // sides. Multiplying by the aspect makes the margins equal in pixels: on 1600 by 900,
        // 0.025 of the width and 0.0444 of the height are both 40.
        const float h = (mBounds[3] - mBounds[1]) * S.y * 0.0005f * aspect;
        y = Clamp(y, aspect * 0.025f + h, 1.0f - aspect * 0.025f - h);
    }
    const float H = mReferenceScreenSize.y, W = mReferenceScreenSize.x;
    // The reference width cancels out and V equals aspect * H: an 800 by 600 reference on a 16:9
    // viewport gives about 1067 by 600. Height is thus fixed and width follows the viewport. W
    // must not be zero, or the result is not a number.
    const float V = W * (aspect * H / W);
    const bool worldZ = (mFlags & eFlag_WorldZ) != 0;
    MatrixOrthoOffCenterLH(*projection, 0.0f, V, 0.0f, H, worldZ ? camera->GetNearClip() : 0.0f,
                           worldZ ? camera->GetFarClip() : 100.0f);
    float depth = 0.0f;
    if (worldZ) {
        // Makes the projection pass z through unchanged. The depth from ProjectToViewport is
        // already projected, so it must not be remapped by the near and far planes a second time;
        // S.z is set to 1 for the same reason.
        projection->m[2][2] = 1.0f;
        projection->m[3][2] = 0.0f;
        depth = screen.z;
        S.z = 1.0f;
    }
    const Vector3 P(V * x, H * y, depth);
    // Keeps the text if any part of its scaled bounds touches the virtual screen: with P.x at -50
    // and a right bound of 40, the edge lies at -10 and the text is dropped. Written as a negated
    // whole, the test also drops positions that are not numbers.
    if (!(S.x * mBounds[2] + P.x >= 0.0f && S.x * mBounds[0] + P.x < V && S.y * mBounds[3] + P.y >= 0.0f &&
          S.y * mBounds[1] + P.y < H))
        return false;
    MatrixScalingTranslation(*world, S, P);
    viewMatrix->SetIdentity();
    return true;
}

// Gives the draw a camera instead of two matrices. World text uses the view's camera; flat text
// gets a new one holding the orthographic projection, and its view matrix can be dropped because
// it is the identity.
bool RenderObject_Text2::ComputeTransform(Matrix4* world, Camera** camera, RenderView* view) {
    *camera = nullptr;
    Matrix4 viewMatrix, projection;
    if (!ComputeTransform(world, &viewMatrix, &projection, view)) return false;
    if (mFlags & eFlag_WorldXYZ) {
        *camera = view->mParams.mpCamera;
        return *camera != nullptr;
    }
    RenderFrameViews* views = view->mpScene ? view->mpScene->mpOwner : nullptr;
    LinearHeap* heap = views ? views->GetHeap() : nullptr;
    // Taken from the heap of the frame's views, so nothing here deletes it and the pointer must
    // not be kept by the object. Without a scene, views or heap there is no camera and the text is
    // not drawn.
    Camera* ortho = heap ? heap->New<Camera>() : nullptr;
    if (!ortho) return false;
    ortho->SetProjectionMatrix(projection);
    *camera = ortho;
    return true;
}

K7RenderStateBlock RenderObject_Text2::BuildRenderState(const RenderView* view) const {
    K7RenderStateBlock s = K7RenderStateBlock::sDefault;
    K7RenderStateBlock::SetBlendMode(s, BlendMode{BlendMode::eAlpha});
    K7RenderStateBlock::SetField(s, eRenderState_DepthFunc, 3);
    K7RenderStateBlock::SetField(s, eRenderState_InvertDepth, view && view->mbInvertedDepth ? 1 : 0);
    K7RenderStateBlock::SetField(s, eRenderState_CullMode, mbDoubleSided ? 0 : 1);
    K7RenderStateBlock::SetField(s, eRenderState_DepthWrite, 0);
    K7RenderStateBlock::SetField(s, eRenderState_ColorWriteMask, 7);
    // Depth testing applies to world text alone. The other orientations ignore the property, even
    // the one that carries a real depth, and the bias goes on and off together with the test.
    const bool depth = (mFlags & eFlag_WorldXYZ) && mbDepthTest;
    K7RenderStateBlock::SetField(s, eRenderState_DepthTest, depth ? 1 : 0);
    K7RenderStateBlock::SetField(s, eRenderState_DepthBias, depth ? 1 : 0);
    // Draws where bit 128 of the stencil is set when the mask value is eMask_Set, and where it is
    // clear for the other masked value. The read mask hides the remaining bits from the
    // comparison, and the zero write mask leaves the stencil as it was for later draws.
    if (mRenderMaskTest != eMask_None) {
        K7RenderStateBlock::SetField(s, eRenderState_StencilEnable, 1);
        K7RenderStateBlock::SetField(s, eRenderState_StencilFunc, 2);  // equal
        K7RenderStateBlock::SetField(s, eRenderState_StencilReadMask, 128);
        K7RenderStateBlock::SetField(s, eRenderState_StencilRef, mRenderMaskTest == eMask_Set ? 128 : 0);
        K7RenderStateBlock::SetField(s, eRenderState_StencilWriteMask, 0);
        K7RenderStateBlock::SetField(s, eRenderState_StencilPassOp, 0);
        K7RenderStateBlock::SetField(s, eRenderState_StencilFailOp, 0);
        K7RenderStateBlock::SetField(s, eRenderState_StencilDepthFailOp, 0);
    }
    return s;
}

// Checks the cheap reasons not to draw first, then brings the geometry up to date, and asks for
// the transform last because it needs the new bounds.
void RenderObject_Text2::RenderForView(RenderView* view) {
    const bool background = (mFlags & eTextFlag_Background) != 0;
    if (!mbDraw || !view) return;
    // Colour alpha times the multiplier decides visibility: 0.5 * 0 hides the text. A background
    // still has to be drawn behind invisible text, so it keeps the object going.
    if (mColor.a * mTextAlphaScale < 1e-6f && !background) return;
    if (!(view->mFlags & kViewFlagText) || !GameWindow::Get()) return;
    // Empty text is drawn just for its background, and then one minimum size must be above zero to
    // give that background an extent.
    if (mpLineBuilder->GetPageCount() == 0 && (!background || (mMinWidth < 1e-6f && mMinHeight < 1e-6f)))
        return;
    RenderFrame* frame = TextDraw::FrameOf(view);
    if (!frame) return;
    // Covers what PrepareForFrame did not: a text refresh, or a change or size query that came
    // after it.
    if (NeedsRebuild()) RebuildGeometry(frame);
    if (!mpGeometry) return;
    Matrix4 world;
    Camera* camera = nullptr;
    if (!ComputeTransform(&world, &camera, view)) return;
    TextGeometryDrawDesc desc;
    desc.mName = mName;
    desc.mRenderState = BuildRenderState(view);
    desc.mPassIndex = mbRenderAfterPostEffects ? 12 : 10;
    desc.mRenderLayer = mRenderLayer;
    desc.mWorld = world;
    desc.mBackgroundColor = mBackgroundColor;
    desc.mTextAlpha = mTextAlphaScale;
    desc.mBackgroundAlpha = mBackgroundAlphaScale;
    desc.mDistanceFieldSmoothness = mDistanceFieldSmoothness;
    // Reveal is applied as a range of characters at draw time, so progress within a page needs no
    // rebuild; reaching another page does.
    mpLineBuilder->GetRevealRange(mCurPage, GetRevealFraction(), mPlaybackSpeed, &desc.mFirst, &desc.mEnd);
    mpGeometry->Draw(view, view->mpScene ? view->mpScene->mRequest.mpScene : nullptr, camera, desc);
}

// Like the per-view and particle render objects, the object reports the
// interface's description; the cast below names its own class.
MetaClassDescription* RenderObject_Text2::GetMetaClassDescription() {
    return ::GetMetaClassDescription<RenderObjectInterface>();
}

// ---- script operations ----

int32_t RenderObject_Text2::GetNumPages() { return mpLineBuilder->GetPageCount(); }

void RenderObject_Text2::SetCurPage(int32_t page) {
    if (page == mCurPage) return;
    const int32_t pages = mpLineBuilder->GetPageCount();
    // With 3 pages, 0 to 2 are accepted, while -1 and 3 leave the page as it was. With no pages
    // every number is refused.
    if (page < 0 || page > pages - 1) return;
    mCurPage = page;
    mbGeometryDirty = true;
}

bool RenderObject_Text2::AdvancePagePlayback() {
    if (!mpPlaybackController) return false;
    // Jumps to the progress at which the page after the current one starts. The page itself is not
    // changed here: the next rebuild reads it from the controller. The result tells just whether
    // there is a controller.
    TextJumpControllerTo(mpPlaybackController.get(), mpLineBuilder->GetPageStartProgress(mCurPage + 1));
    return true;
}

// Runs a query with the given text in the builder, then puts back the dialog and the object's own
// text. The swap bypasses the object's dirty flag, so a query that rebuilds geometry must set the
// flag itself, as GetExtents does.
template <class F>
void RenderObject_Text2::WithText(const String& text, F&& query) {
    TextLineBuilder& b = *mpLineBuilder;
    String own;
    const HandleBase dlg = b.SwapText(&own, text);
    query();
    b.SetDialog(dlg);
    b.SetText(own);
}

int32_t RenderObject_Text2::GetNumLines() { return int32_t(mpLineBuilder->GetLineCount()); }

int32_t RenderObject_Text2::GetNumLines(const String& text) {
    int32_t lines = 0;
    WithText(text, [&] { lines = int32_t(mpLineBuilder->GetLineCount()); });
    return lines;
}

void RenderObject_Text2::GetLines(DCArray<String>& lines) { mpLineBuilder->GetLineTexts(lines); }

void RenderObject_Text2::GetLines(const String& text, DCArray<String>& lines) {
    WithText(text, [&] { mpLineBuilder->GetLineTexts(lines); });
}

void RenderObject_Text2::GetExtents(Vector2* min, Vector2* max) {
    // Builds without a frame, which yields valid bounds but leaves the object marked dirty, so the
    // next draw makes the geometry again with a frame.
    if (mbGeometryDirty || GetProgressPage() != mCurPage) RebuildGeometry(nullptr);
    float sx = mScale * mScaleNonProportional.x, sy = mScale * mScaleNonProportional.y;
    // Uses the same division as the world placement, so the answer is in world units there: bounds
    // 250 wide at 100 pixels per unit give 2.5. For the other orientations it stays in
    // virtual-screen units.
    if ((mFlags & eFlag_WorldXYZ) && mPixelsPerWorldUnit != 0.0f) {
        sx /= mPixelsPerWorldUnit;
        sy /= mPixelsPerWorldUnit;
    }
    if (min) *min = Vector2(sx * mBounds[0], sy * mBounds[1]);
    if (max) *max = Vector2(sx * mBounds[2], sy * mBounds[3]);
}

void RenderObject_Text2::GetExtents(const String& text, Vector2* min, Vector2* max) {
    WithText(text, [&] {
        // Without this the inner call could find the geometry current and report the bounds of the
        // object's own text.
        mbGeometryDirty = true;
        GetExtents(min, max);
    });
    // The geometry now belongs to the measured text. The flag is set again here because
    // RebuildGeometry clears it and returns early when the measured text has no pages and there is
    // no background.
    mbGeometryDirty = true;
}

void RenderObject_Text2::SetPlaybackController(const Ptr<PlaybackController>& controller) {
    mpPlaybackController = controller;
}

// ---- the module ----

RenderObject_Text2* RenderObject_Text2::FindForAgent(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<RenderObject_Text2>(Symbol(), false) : nullptr;
}

void RenderObject_Text2::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps) {
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    // Agents whose properties do not derive from the module's are skipped, and one that already
    // has a text object keeps it, so running the set-up twice adds nothing.
    if (!props || !node || !props->IsMyParent(moduleProps, true) || FindForAgent(agent)) return;
    Ptr<Scene> scene(agent->GetScene());
    auto* text = new RenderObject_Text2(std::move(scene));
    text->RegisterProperties(agent);
    // If the node does not take the object nobody owns it, so it is deleted here; its destructor
    // also removes the callbacks registered just above.
    if (!node->AddObjData(text, Symbol())) delete text;
}

// Starting values for the module's keys. Two keys that RegisterCallbacks listens to get no default
// here: "Runtime: Visible" and "Text Dialog 2.0 File".
void RenderObject_Text2::FillDefaultProps(PropertySet& d) {
    d.SetKeyValue(Symbol("Text String"), String());
    d.SetKeyValue(Symbol("Text Dialog 2.0 Node Name"), String());
    d.SetKeyValue(Symbol("Text Kerning"), 1.0f);
    d.SetKeyValue(Symbol("Text Leading"), 1.0f);
    d.SetKeyValue(Symbol("Text Skew"), 0.0f);
    d.SetKeyValue(Symbol("Text Width"), 0.0f);
    // The int32_t matches the setter's parameter; a float literal here would store the key with
    // another type.
    d.SetKeyValue(Symbol("Text Max Lines To Display"), int32_t(0));
    d.SetKeyValue(Symbol("Text Color"), Color{1, 1, 1, 1});
    d.SetKeyValue(Symbol("Text Image Color"), Color{1, 1, 1, 1});
    d.SetKeyValue(Symbol("Text Font"), Handle<Font>());
    d.SetKeyValue(Symbol("Text Shadow Color"), Color{0, 0, 0, 1});
    d.SetKeyValue(Symbol("Text Shadow Height"), 0.0f);
    d.SetKeyValue(Symbol("Text Align to Selectable"), true);
    // Through the setters' tables, 1 is left and the vertical 2 below is middle, so by default
    // text starts at the anchor and is centred on its height.
    d.SetKeyValue(Symbol("Text Alignment Horizontal"), EnumHTextAlignmentType(1));
    d.SetKeyValue(Symbol("Text Alignment Vertical"), EnumVTextAlignmentType(2));
    d.SetKeyValue(Symbol("Text Scale"), 1.0f);
    d.SetKeyValue(Symbol("Text Glyph Scale"), 1.0f);
    d.SetKeyValue(Symbol("Text Image Scale"), 1.0f);
    d.SetKeyValue(Symbol("Text Scale Non-Proportional"), Vector3(1, 1, 1));
    d.SetKeyValue(Symbol("Text Orientation"), EnumTextOrientationType(0));
    d.SetKeyValue(Symbol("Text Background"), false);
    d.SetKeyValue(Symbol("Text Background Color"),
                  Color{70.0f / 255.0f, 114.0f / 255.0f, 215.0f / 255.0f, 1.0f});
    d.SetKeyValue(Symbol("Text Min Width"), 0.0f);
    d.SetKeyValue(Symbol("Text Min Height"), 0.0f);
    d.SetKeyValue(Symbol("Text Extrude X"), 2.0f);
    d.SetKeyValue(Symbol("Text Extrude Y"), 2.0f);
    d.SetKeyValue(Symbol("Text Offset"), Vector3(0, 0, 0));
    d.SetKeyValue(Symbol("Text Confine"), false);
    d.SetKeyValue(Symbol("Text Reference Screen Size"), Vector2(800, 600));
    d.SetKeyValue(Symbol("Text Playback Speed"), 1.0f);
    d.SetKeyValue(Symbol("Text Percent To Display"), 1.0f);
    d.SetKeyValue(Symbol("Text Render Layer"), int32_t(0));
    d.SetKeyValue(Symbol("Text Distance Field Smoothness"), 0.0f);
    d.SetKeyValue(Symbol("Text Alpha Multiply"), 1.0f);
    d.SetKeyValue(Symbol("Text Background Alpha Multiply"), 1.0f);
    d.SetKeyValue(Symbol("Text Pixels Per World Unit"), 100.0f);
    d.SetKeyValue(Symbol("Text Depth Test"), false);
    d.SetKeyValue(Symbol("Text Double Sided"), true);
    d.SetKeyValue(Symbol("Text Inherit Mesh Scales"), false);
    d.SetKeyValue(Symbol("Text Render After Post-Effects"), false);
    d.SetKeyValue(Symbol("Text Right To Left"), false);
    d.SetKeyValue(Symbol("Text Render Mask Test"), EnumRenderMaskTest(1));
    d.SetKeyValue(Symbol("Text Shrink To Fit"), false);
    d.SetKeyValue(Symbol("Text Shrink To Fit Minimum Scale"), 0.1f);
    d.SetKeyValue(Symbol("Text Camera Facing"), false);
    d.SetKeyValue(Symbol("Text Screen Space Offset"), Vector2(0, 0));
    d.SetKeyValue(Symbol(kText2KeyFitToWidth), false);
    d.SetKeyValue(Symbol(kText2KeyFitToText), false);
    d.SetKeyValue(Symbol(kText2KeyExtrudeExtraA), Vector2(0, 0));
    d.SetKeyValue(Symbol(kText2KeyExtrudeExtraB), Vector2(0, 0));
    d.SetKeyValue(Symbol("Text Key Agent Name"), String());
    d.SetKeyValue(Symbol("Text Key Name"), String());
    d.SetKeyValue(Symbol("Text Key Format String"), String());
}

void RenderObject_Text2::CreateDefaultPropFile(ResourceConcreteLocation* location) {
    PropertySet d;
    FillDefaultProps(d);
    PropertySet::CreateOrMergePropFile(location, String(kModuleFile), d);
}

namespace {

// Made only by its agent's set-up: no New, nothing to construct or copy in
// place; the cast finds the complete object through the interface.
struct Text2TypeFunctions {
    static void Cast(void** object, MetaClassDescription** description) {
        // The incoming pointer must be the address of the complete text object, since it comes
        // from a void pointer. The conversion to the interface then adjusts it to that part before
        // GetObject is called.
        RenderObjectInterface* part = static_cast<RenderObject_Text2*>(*object);
        *description = ::GetMetaClassDescription<RenderObject_Text2>();
        *object = part->GetObject();
    }
    static void NothingCopied(void*, const void*) {}
    static constexpr MetaTypeFunctions kTable{
        nullptr,        &MetaAbstractTypeFunctions<RenderObject_Text2>::Delete,  &DoNothing,
        &NothingCopied, &MetaAbstractTypeFunctions<RenderObject_Text2>::Destroy, &Cast};
};

}  // namespace

// The interface's five values as the text object's own members, at their
// places inside the text object; describing it hands out no object id.
void MetaType<RenderObject_Text2>::RegisterMetaClass(MetaClassDescription* d) {
    // Static because the description keeps using these entries after the function returns. The
    // array's size has to match the AddMember calls below.
    static MetaMemberDescription sMembers[5];
    d->mTypeFunctions = &Text2TypeFunctions::kTable;
    // Constructing the probe uses up an object id, so the counter is remembered here and put back
    // once the probe is gone.
    const uint32_t nextId = RenderObjectInterface::GetNextObjectId();
    {
        // A real object without a scene or agent, made just to measure where the members lie. Its
        // property handle is empty, so destroying it removes no callbacks.
        const RenderObject_Text2 probe{Ptr<Scene>()};
        const RenderObjectInterface& base = probe;
        const auto at = [&probe](const void* part) {
            // Offsets count from the start of the complete text object and not from its interface
            // part, which may lie further in.
            return int64_t(static_cast<const char*>(part) - reinterpret_cast<const char*>(&probe));
        };
        d->AddMember(&sMembers[0], "mpScene", at(&base.mpScene), 0, GetMetaClassDescription<Ptr<PtrBase>>());
        d->AddMember(&sMembers[1], "mName", at(&base.mName), 0, GetMetaClassDescription<Symbol>());
        d->AddMember(&sMembers[2], "mRenderLayer", at(&base.mRenderLayer), 0,
                     GetMetaClassDescription<int32_t>());
        d->AddMember(&sMembers[3], "mRenderDirty", at(&base.mRenderDirty), 0,
                     GetMetaClassDescription<uint32_t>());
        d->AddMember(&sMembers[4], "mRenderCategory", at(&base.mRenderCategory), 0,
                     GetMetaClassDescription<uint32_t>());
    }
    RenderObjectInterface::SetNextObjectId(nextId);
}
