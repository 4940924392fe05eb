// The font resource: size records, glyph lookup and rasterization, the
// page array of whole textures, the stored form's operations and the text
// objects' view of a font.
#include "gameengine/render/text/font.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "gameengine/animation/values/singlevalueimpl.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/diag/memorycategory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/containers/containerops.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/handles/metaembedded.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/render/gfx/renderthread.h"
#include "gameengine/render/text/glyphcache.h"
#include "gameengine/render/text/truetypecheck.h"

// The rasterizer's functions stay private to this file (the prompt windows
// of the app area build their own copy the same way).
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
// The rasterizer's own asserts stay out in every build, as they are in the
// release one: one of them fires on its own rounding when an outline's edge
// starts a hair above a scanline (its comment says so), on fonts it draws
// correctly; the damaged outlines are refused before it (TrueTypeCheck).
#define STBTT_assert(x) ((void)0)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_truetype.h>
#pragma GCC diagnostic pop

namespace {

// Pixels from a scaled font-unit value: a size read from a file can make it
// huge, infinite or not a number, none of which converts to an integer.
int32_t ToPixels(float value) {
    // 2^24 is 16777216, up to which a float holds each whole number exactly. Two clamped edges
    // differ by at most 2^25, so the box widths and heights taken from them later cannot overflow
    // an int32_t.
    constexpr float kLimit = float(1 << 24);
    // The negated comparison is also true for not-a-number, which then fails value < 0 and gives
    // 0; minus infinity and very low values give -(1 << 24). Written as value <= -kLimit, it would
    // let not-a-number through to the next line.
    if (!(value > -kLimit)) return value < 0.0f ? -(1 << 24) : 0;
    return value < kLimit ? int32_t(value) : 1 << 24;
}

// An outline reaching further than this from the origin at a size is not
// rasterized: its box came from the glyph's header, and points far outside
// it only cost the rasterizer time.
constexpr double kMaxOutlinePixels = 8192.0;

}  // namespace

// What a runtime font keeps open between glyph requests. The rasterizer's info points into the
// font's mTtfData instead of copying it, so this object has to go before that data is freed or
// replaced.
struct Font::TrueType {
    stbtt_fontinfo mInfo{};
    // The bounds of the data, checked before the rasterizer reads it.
    TrueTypeCheck mCheck;
    // Glyph indices the check refused: reported once, answered by the placeholder.
    std::set<int32_t> mRefused;
    // Code points whose bitmap cannot be placed in a glyph cache page, by
    // size record: refused once, drawn as empty boxes from then on.
    std::set<std::pair<const FontSize*, uint32_t>> mUnplaceable;
};

// The two null slots match the page array's table further down: a font, like its pages, is made
// and destroyed through its description but not copied.
constexpr MetaTypeFunctions Font::kTypeFunctions{
    &MetaTypeFunctionsOf<Font>::New,       &MetaTypeFunctionsOf<Font>::Delete,
    &MetaTypeFunctionsOf<Font>::Construct, nullptr,
    &MetaTypeFunctionsOf<Font>::Destroy,   nullptr,
};

// ---------------------------------------------------------------------------
// The page array

DCArray<K7Texture>::~DCArray() { Clear(); }

// The pages are moved to a local vector and the counts brought to zero before the first page is
// destroyed, so whatever looks at the array during the destruction finds it empty and not full of
// dying textures.
void DCArray<K7Texture>::Clear() {
    std::vector<K7Texture*> pages;
    pages.swap(mPages);
    SyncCounts();
    for (K7Texture* page : pages)
        K7RenderResource::Destroy(page);
}

// Gives null when no texture could be made, with the array unchanged; the reading code below turns
// that into an out-of-memory result. The array owns the new page from here on.
K7Texture* DCArray<K7Texture>::AddDefault() {
    auto* page = static_cast<K7Texture*>(MetaTypeFunctionsOf<K7Texture>::New());
    if (page) mPages.push_back(page);
    SyncCounts();
    return page;
}

// Out of range gives null, so callers can probe an index without asking for the size first.
void* DCArray<K7Texture>::GetElement(int32_t index) {
    return index >= 0 && index < GetSize() ? mPages[size_t(index)] : nullptr;
}

// A negative index or an empty array does nothing, but an index past the end removes the last
// page: with 3 pages, index 7 becomes 2. The page leaves the array before it is destroyed, for the
// same reason as in Clear.
void DCArray<K7Texture>::RemoveElement(int32_t index) {
    if (index < 0 || mPages.empty()) return;
    const size_t at = std::min(size_t(index), mPages.size() - 1);
    K7Texture* page = mPages[at];
    mPages.erase(mPages.begin() + ptrdiff_t(at));
    SyncCounts();
    K7RenderResource::Destroy(page);
}

// Textures are not copied: an added element is a new empty texture, and
// setting one from another leaves it as it is.
void DCArray<K7Texture>::AddElement(int32_t index, const void*, const void*, MetaClassDescription*) {
    // The place is clamped, not refused: with 2 pages, index -1 inserts at the front and index 9
    // appends. The texture is made first, so a failure leaves the array as it was.
    auto* page = static_cast<K7Texture*>(MetaTypeFunctionsOf<K7Texture>::New());
    if (!page) return;
    const size_t at = std::clamp<size_t>(size_t(std::max(index, 0)), 0, mPages.size());
    mPages.insert(mPages.begin() + ptrdiff_t(at), page);
    SyncCounts();
}

void DCArray<K7Texture>::SetElement(int32_t, const void*, const void*, MetaClassDescription*) {}

// One function both writes and reads. The count goes ahead of the "DCArray" object, then each page
// sits in an anonymous object of its own; a change to this order changes the stored form.
int32_t DCArray<K7Texture>::MetaOperation_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                    void* userData) {
    auto* self = static_cast<DCArray*>(object);
    MetaStream* stream = Meta::StreamOf(userData, "DCArray");
    if (!self || !stream) return eMetaOp_Fail;
    int32_t count = 0;
    if (!Meta::SerializeCount(stream, self->mPages.size(), &count, "DCArray")) return eMetaOp_Fail;
    stream->BeginObject("DCArray", nullptr);
    stream->SetObjectAsArrayType();
    MetaClassDescription* type = GetMetaClassDescription<K7Texture>();
    const Meta::ElementOperation serialize(type, ::MetaOperation_Serialize);
    int32_t result = eMetaOp_Succeed;
    // Writing stops at the first page that fails, but after its anonymous object is ended, so
    // begin and end calls stay paired in the stream.
    if (stream->IsWrite()) {
        for (K7Texture* page : self->mPages) {
            const uint32_t token = stream->BeginAnonObject(page);
            result = serialize(page, stream);
            stream->EndAnonObject(token);
            if (result != eMetaOp_Succeed) break;
        }
    } else if (count > 0 && !Meta::StoredCountFits(stream, count, type, "DCArray")) {
        // A count the stream cannot hold is refused before Clear, so the pages already in the
        // array survive and no run of textures is allocated for a damaged number.
        result = eMetaOp_Fail;
    } else {
        // Reading replaces the old pages. A count of zero also comes here and leaves the array
        // empty.
        self->Clear();
        for (int32_t i = 0; i < count && result == eMetaOp_Succeed; ++i) {
            const uint32_t token = stream->BeginAnonObject(nullptr);
            // The page joins the array before it is read, so a page that fails halfway is still
            // owned and goes with the next Clear. Pages read before the failure stay too.
            K7Texture* page = self->AddDefault();
            result = page ? serialize(page, stream) : int32_t(eMetaOp_OutOfMemory);
            stream->EndAnonObject(token);
            if (result == eMetaOp_Fail) RenderLog("font: stored page %d of %d did not read", int(i), int(count));
        }
    }
    stream->EndObject("DCArray");
    return result;
}

// Stops at the first page that does not finish and reports failure for the whole array; the pages
// after it are left unfinished.
int32_t DCArray<K7Texture>::MetaOperation_SerializeFinish(void* object, MetaClassDescription*,
                                                          MetaMemberDescription*, void* userData) {
    auto* self = static_cast<DCArray*>(object);
    if (!self) return eMetaOp_Fail;
    const Meta::ElementOperation finish(GetMetaClassDescription<K7Texture>(), ::MetaOperation_SerializeFinish);
    for (K7Texture* page : self->mPages)
        if (finish(page, userData) != eMetaOp_Succeed) return eMetaOp_Fail;
    return eMetaOp_Succeed;
}

// Each page's CRC, the running value then one more, as every array does.
int32_t DCArray<K7Texture>::MetaOperation_ObjectCrc(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                    void* userData) {
    auto* self = static_cast<DCArray*>(object);
    auto* state = static_cast<ObjectCrcState*>(userData);
    if (!self || !state) return eMetaOp_Fail;
    const Meta::ElementOperation crc(GetMetaClassDescription<K7Texture>(), ::MetaOperation_ObjectCrc);
    // A failing page does not end the loop: the later pages still add to the value, and the
    // failure is reported at the end.
    bool ok = true;
    for (K7Texture* page : self->mPages) {
        if (crc(page, state) != eMetaOp_Succeed) ok = false;
        // The step makes the number of pages count even when a page adds nothing: three such pages
        // take a running value of 10 to 13.
        ++state->mCrc;
    }
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

// The result says whether the comparison could run, and mbEqual holds its answer. Arrays that
// differ still return success.
int32_t DCArray<K7Texture>::MetaOperation_Equivalence(void* object, MetaClassDescription*,
                                                      MetaMemberDescription*, void* userData) {
    auto* self = static_cast<DCArray*>(object);
    auto* request = static_cast<EquivalenceRequest*>(userData);
    if (!self || !request || !request->mpOther) return eMetaOp_Fail;
    const auto& other = *static_cast<const DCArray*>(request->mpOther);
    // Set to false first, so that the early returns for a different size or an unequal page need
    // no more than to leave.
    request->mbEqual = false;
    if (self->mPages.size() != other.mPages.size()) return eMetaOp_Succeed;
    const Meta::ElementOperation equivalence(GetMetaClassDescription<K7Texture>(), ::MetaOperation_Equivalence);
    for (size_t i = 0; i < self->mPages.size(); ++i)
        if (!Meta::ElementsEqual(equivalence, self->mPages[i], other.mPages[i])) return eMetaOp_Succeed;
    request->mbEqual = true;
    return eMetaOp_Succeed;
}

int32_t DCArray<K7Texture>::MetaOperation_PreloadDependentResources(void* object, MetaClassDescription*,
                                                                    MetaMemberDescription*, void* userData) {
    auto* self = static_cast<DCArray*>(object);
    if (!self) return eMetaOp_Fail;
    const Meta::ElementOperation preload(GetMetaClassDescription<K7Texture>(),
                                         ::MetaOperation_PreloadDependentResources);
    // The pages' own results are dropped: preloading is a head start, and one page that cannot do
    // it does not hold back the others or fail the array.
    for (K7Texture* page : self->mPages)
        preload(page, userData);
    return eMetaOp_Succeed;
}

template class ContainerBase<DCArray<K7Texture>, K7Texture>;

// Describes the page array by hand: its operations, its container base and its two count fields.
// The descriptions are static because their addresses are handed over and have to outlive this
// call.
void MetaType<DCArray<K7Texture>>::RegisterMetaClass(MetaClassDescription* d) {
    using A = DCArray<K7Texture>;
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_Serialize, &A::MetaOperation_Serialize},
        {MetaOperation_SerializeFinish, &A::MetaOperation_SerializeFinish},
        {MetaOperation_ObjectCrc, &A::MetaOperation_ObjectCrc},
        {MetaOperation_Equivalence, &A::MetaOperation_Equivalence},
        {MetaOperation_FromString, &ContainerInterface::MetaOperation_FromString},
        {MetaOperation_ToString, &ContainerInterface::MetaOperation_ToString},
        {MetaOperation_PreloadDependentResources, &A::MetaOperation_PreloadDependentResources},
    };
    static MetaMemberDescription sBase, sSize, sCapacity;
    static constexpr MetaTypeFunctions kFunctions{
        &MetaTypeFunctionsOf<A>::New,       &MetaTypeFunctionsOf<A>::Delete,
        &MetaTypeFunctionsOf<A>::Construct, nullptr,
        &MetaTypeFunctionsOf<A>::Destroy,   nullptr,
    };
    // As every container is described, with type functions that never copy.
    const A probe;
    // The cast moves the pointer to where the base really lies in the object, so the difference of
    // the two addresses is the base's offset, whatever the layout of the class.
    const auto offset = reinterpret_cast<const char*>(static_cast<const ContainerInterface*>(&probe)) -
                        reinterpret_cast<const char*>(&probe);
    d->AddFlags(MetaFlag_Container);
    d->mTypeFunctions = &kFunctions;
    d->InstallOperations(sOperations);
    d->AddBaseClass(&sBase, "Baseclass_ContainerInterface", offset, GetMetaClassDescription<ContainerInterface>());
    // Member offsets are measured on the probe in the same way, as distances in bytes from the
    // start of the array object.
    const auto at = [&probe](const int32_t& field) {
        return int64_t(reinterpret_cast<const char*>(&field) - reinterpret_cast<const char*>(&probe));
    };
    d->AddMember(&sSize, "mSize", at(probe.mSize), 0, GetMetaClassDescription<int32_t>());
    d->AddMember(&sCapacity, "mCapacity", at(probe.mCapacity), 0, GetMetaClassDescription<int32_t>());
}

// ---------------------------------------------------------------------------
// Font

Font::Font() = default;

// The pages and the rest of the font go while the calling thread holds the
// graphics device: a thread that may not use it takes it from the render
// thread for the whole teardown (the pages then take it no further).
Font::~Font() {
    // Remembered in a local, so that the device is given back at the end just when it was taken
    // here; a thread that already had the use of it keeps it.
    const bool take = !RenderThread::CanUseDeviceHere();
    if (take) RenderThread::AcquireDevice();
    // Order matters: the size records point back to this font, and the rasterizer's info points
    // into mTtfData, so both go before the data is freed. The pages are cleared by hand because
    // their own destructor would run after ReleaseDevice.
    mSizes.clear();
    mpTrueType.reset();
    mPreferredPointSizes.Clear();
    mTtfData.Free();
    mTexturePages.Clear();
    mGlyphInfo.clear();
    mName.clear();
    if (take) RenderThread::ReleaseDevice();
}

// Passes the request on to the font's own pages. The glyph cache's pages are not touched, since
// they do not belong to one font.
void Font::OnDestroyRequested() {
    for (int32_t i = 0; i < mTexturePages.GetSize(); ++i)
        mTexturePages[i].RequestDestroy();
}

// The factor from a glyph's stored metrics to the wanted scale. A runtime glyph was measured at
// its record's pixel size: with base size 20, scale 1.5 and a record of 40 it is 1.5 * 20 / 40 =
// 0.75, so a width of 40 is shown as 30. For a stored font, or a glyph without a record, the scale
// itself is the factor.
float Font::GlyphInfo::GetSizeFactor(const GlyphInfo* glyph, float scale) {
    const FontSize* size = glyph ? glyph->mpSize : nullptr;
    if (!size || !size->mpFont->mIsRuntime || size->mPointSize <= 0.0f) return scale;
    return scale * size->mpFont->mBasePointSize / size->mPointSize;
}

// Opens the TrueType data and makes the size records. The old state goes first, so after a refusal
// the font has no records, GetSize gives null and glyph requests get the placeholder.
bool Font::PrepareRuntime() {
    mSizes.clear();
    mpTrueType.reset();
    const unsigned char* data = mTtfData.GetData();
    const int32_t bytes = mTtfData.GetSize();
    // Built in a local and moved into the font when the data has passed. A new object also starts
    // with an empty mUnplaceable, whose keys are addresses of records that have just been deleted
    // and could be used again.
    auto trueType = std::make_unique<TrueType>();
    // The rasterizer reads the tables it finds without bounds of its own: the
    // check proves every read inside the data first.
    const int64_t offset = TrueTypeCheck::FirstFontStart(data, bytes);
    // The check has to come before stbtt_InitFont, and the test below skips that call after a
    // refusal.
    const char* refusal = trueType->mCheck.CheckFont(data, bytes, offset);
    if (!refusal && !stbtt_InitFont(&trueType->mInfo, data, int(offset))) refusal = "the tables do not open";
    if (refusal) {
        RenderLog("font \"%s\": the runtime font data (%d bytes) is not a TrueType font the engine reads: %s",
                  mName.c_str(), int(bytes), refusal);
        return false;
    }
    // Must be in place before the first FontSize is made: its constructor takes scale, ascent and
    // line height from it, and without it would fall back to the stored font's values.
    mpTrueType = std::move(trueType);
    for (uint32_t size : mPreferredPointSizes)
        mSizes.push_back(std::make_unique<FontSize>(this, float(size)));
    // A font naming no preferred size still answers: one record at its base size.
    if (mSizes.empty())
        mSizes.push_back(std::make_unique<FontSize>(this, mBasePointSize > 0.0f ? mBasePointSize
                                                                                : kFallbackPointSize));
    return true;
}

FontSize* Font::GetSize(float scale) {
    if (!mIsRuntime) {
        // A stored font has one record whatever the scale, made on first use from the stored
        // glyphs. Reading the font again empties mSizes, so the next call builds it anew.
        if (mSizes.empty()) mSizes.push_back(std::make_unique<FontSize>(this, mBasePointSize));
        return mSizes.front().get();
    }
    // Null is reached just for a runtime font without records, such as one whose data was refused;
    // callers answer with the placeholder or a height of 0.
    if (mSizes.empty()) return nullptr;
    // With records 16, 32, 64 and base size 20, scale 1.5 gives the target 30: the search passes
    // 64 and 32, stops at 16 and picks 32, so the glyph is shrunk rather than blown up. This holds
    // for records in ascending order.
    const float target = scale * mBasePointSize;
    // From the last size down to the first one smaller than the target; the one after it.
    int32_t i = int32_t(mSizes.size()) - 1;
    while (i >= 0 && !(mSizes[size_t(i)]->mPointSize < target))
        --i;
    // Covers both ends. When no record is smaller, i is -1 and the first one is picked; when the
    // last is already smaller, as 64 is for a target of 100, i + 1 lies past the end and the last
    // one is used, enlarged.
    const size_t pick = std::min(size_t(i + 1), mSizes.size() - 1);
    return mSizes[pick].get();
}

// Measures but does not draw, so text can be laid out without taking room in a glyph cache page.
// The answer is not null, even for a font without records.
const Font::GlyphInfo* Font::GetGlyph(uint32_t codePoint, float scale) {
    FontSize* size = GetSize(scale);
    return size ? size->GetGlyph(codePoint) : &FontSize::Placeholder();
}

// For drawing: unlike GetGlyph, it may rasterize a runtime glyph and place it in a cache page,
// with the upload tied to the given frame.
const Font::GlyphInfo* Font::GetGlyphForFrame(RenderFrame* frame, uint32_t codePoint, float scale) {
    FontSize* size = GetSize(scale);
    return size ? size->GetGlyphForFrame(frame, codePoint) : &FontSize::Placeholder();
}

float Font::GetLineHeight(float scale) {
    const FontSize* size = GetSize(scale);
    if (!size) return 0.0f;
    if (!mIsRuntime) return scale * size->mLineHeight;
    // The record's line height is in pixels of its own size. With base size 20, scale 1.5 and a
    // record of 32 whose line height is 40, the result is 30 / 32 * 40 = 37.5. A preferred size of
    // 0 gives 0 and not a division by zero.
    return size->mPointSize > 0.0f ? scale * mBasePointSize / size->mPointSize * size->mLineHeight : 0.0f;
}

// The distance from the top of the line to the baseline, rescaled from the record in the same way
// as the line height so that the two agree.
float Font::GetBase(float scale) {
    const FontSize* size = GetSize(scale);
    if (!size) return 0.0f;
    if (!mIsRuntime) return scale * size->mAscent;
    return size->mPointSize > 0.0f ? scale * mBasePointSize / size->mPointSize * size->mAscent : 0.0f;
}

// A glyph's page number means two things: for a runtime font it counts pages of the glyph cache,
// for a stored font it indexes the font's own pages, with null out of range.
K7Texture* Font::GetPageTexture(int32_t page) {
    if (mIsRuntime) return GlyphCache::Get()->GetPage(page);
    return page >= 0 && page < mTexturePages.GetSize() ? &mTexturePages[page] : nullptr;
}

// Keeps the font and its pages marked as in use by the frame that draws them. Without a frame
// given, the render thread's current one is taken; when there is none, nothing is marked.
void Font::MarkUsedInFrame(RenderFrame* frame) {
    if (!frame) {
        if (!RenderThread::Exists()) return;
        frame = RenderThread::GetCurrentFrame();
        if (!frame) return;
    }
    // Text objects may mark the same font many times in a frame, and the repeats end here. Pointer
    // and number are both compared, so a frame object that comes back with a new number counts as
    // a new frame.
    if (frame == mpMarkedFrame && frame->GetFrameNumber() == mMarkedFrameNumber) return;
    mpMarkedFrame = frame;
    mMarkedFrameNumber = frame->GetFrameNumber();
    K7RenderResource::TouchInFrame(this, frame);
    for (int32_t i = 0; i < mTexturePages.GetSize(); ++i)
        mTexturePages[i].MarkUsedInFrame(frame);
    // Glyphs placed while no frame was at hand reach their pages now.
    if (mIsRuntime)
        if (GlyphCache* cache = GlyphCache::Find()) cache->UploadPending(frame);
}

int32_t Font::MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                      void* userData) {
    auto* self = static_cast<Font*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!self || !stream) return eMetaOp_Fail;
    const int32_t result = Meta::DefaultSerialize(object, d, m, userData);
    if (result != eMetaOp_Succeed) {
        if (stream->IsRead()) RenderLog("font \"%s\": the stored font did not read", self->mName.c_str());
        return result;
    }
    // The steps below prepare a font that has just been read; after a write there is nothing to
    // rebuild.
    if (!stream->IsRead()) return result;
    for (int32_t i = 0; i < self->mTexturePages.GetSize(); ++i)
        self->mTexturePages[i].SetManagerCategory(GlyphCache::kTextureCategory);
    // Records of an earlier read go: glyphs point into them no longer.
    self->mSizes.clear();
    // The result is left aside on purpose of loading: refused TrueType data has been logged, the
    // font still counts as read, and its glyphs come out as placeholders.
    if (self->mIsRuntime) self->PrepareRuntime();
    return result;
}

int32_t Font::MetaOperation_SerializeFinish(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                            void* userData) {
    auto* self = static_cast<Font*>(object);
    if (!self) return eMetaOp_Fail;
    const int32_t result = Meta::DefaultSerializeFinish(object, d, m, userData);
    if (result != eMetaOp_Succeed) return result;
    // Taken once from the scope this thread is in, so that all the pages are booked under the same
    // category.
    const Symbol category = MemoryCategoryScope::GetCurrent();
    for (int32_t i = 0; i < self->mTexturePages.GetSize(); ++i) {
        K7Texture* page = self->mIsRuntime ? GlyphCache::Get()->GetPage(i) : &self->mTexturePages[i];
        if (page) page->SetMemoryCategory(category);
    }
    // Finishing may run before there is a render thread or a frame; the font is then first marked
    // when it is used.
    if (RenderThread::Exists())
        if (RenderFrame* frame = RenderThread::GetCurrentFrame()) self->MarkUsedInFrame(frame);
    return eMetaOp_Succeed;
}

int32_t Font::MetaOperation_AddToCache(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                       void* userData) {
    const int32_t result = Meta::RegisterEmbeddedResources(object, d, m, userData);
    auto* self = static_cast<Font*>(object);
    auto* info = static_cast<HandleObjectInfo*>(userData);
    // Counts the objects themselves: the font, its page objects and its glyph records, in 64 bits.
    // The pixels of the pages and the TrueType data are not part of this sum.
    if (result == eMetaOp_Succeed && self && info)
        info->SetSizeBytes(sizeof(Font) + uint64_t(self->mTexturePages.GetSize()) * sizeof(K7Texture) +
                           uint64_t(self->mGlyphInfo.size()) * sizeof(GlyphInfo));
    return result;
}

// Goes through the render resource's Destroy, as the pages do, and not through a plain delete.
int32_t Font::MetaOperation_Destroy(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    K7RenderResource::Destroy(static_cast<Font*>(object));
    return eMetaOp_Succeed;
}

int32_t Font::MetaOperation_GetSize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                    void* userData) {
    auto* self = static_cast<Font*>(object);
    auto* size = static_cast<uint32_t*>(userData);
    // Nobody waits for an answer, which is no failure.
    if (!size) return eMetaOp_Succeed;
    // Summed in 64 bits and cut at the largest 32-bit value: two pages of 3 GiB report 4294967295
    // instead of wrapping round to 2 GiB.
    uint64_t total = 0;
    if (self) {
        MetaClassDescription* type = GetMetaClassDescription<K7Texture>();
        for (int32_t i = 0; i < self->mTexturePages.GetSize(); ++i)
            total += uint32_t(Meta::GetObjectSize(&self->mTexturePages[i], type));
    }
    *size = uint32_t(std::min<uint64_t>(total, UINT32_MAX));
    return eMetaOp_Succeed;
}

// ---------------------------------------------------------------------------
// The text objects' view

TextFont* Font::ResolveTextFont(const HandleBase& handle) {
    static MetaClassDescription* const sType = GetMetaClassDescription<Font>();
    HandleObjectInfo* info = handle.GetObjectInfo();
    // The type is compared before the cast below, which has no check of its own.
    if (!info || info->mpType != sType) return nullptr;
    void* object = info->GetLoadedObject();
    // Loading on demand is left to the main thread; other threads get what is already loaded. A
    // load that failed once is not tried again, or a missing font would cost a load attempt at
    // each lookup.
    if (!object && Thread::GetCurrentRole() == eThreadRole_Main &&
        !info->HasFlags(HandleObjectInfo::eLoadFailed))
        object = info->GetObject();
    return object ? static_cast<Font*>(object)->AsTextFont() : nullptr;
}

bool Font::TextView::IsUnicode() const { return mpFont->mbUnicode; }

int32_t Font::TextView::GetPageCount() const {
    if (!mpFont->mIsRuntime) return mpFont->mTexturePages.GetSize();
    // Find and not Get: asking for a count should work without a cache, and then there are 0
    // pages.
    const GlyphCache* cache = GlyphCache::Find();
    return cache ? cache->GetPageCount() : 0;
}

bool Font::TextView::IsRuntimeFont() const { return mpFont->mIsRuntime; }

namespace {

// Metrics in units of `size`; a missing glyph (negative width) shows nothing and takes no room.
TextFont::GlyphInfo ToTextGlyph(const Font::GlyphInfo* g, float size) {
    TextFont::GlyphInfo out;
    if (!g || g->mWidth < 0.0f) return out;
    // Sizes, offsets and advance take this factor. The four edges above them are fractions of the
    // page texture and are copied as they are, because they do not depend on the size drawn.
    const float f = Font::GlyphInfo::GetSizeFactor(g, size);
    out.mTexturePage = g->mTexturePage;
    out.mChannel = g->mChannel;
    out.mLeft = g->mGlyph.left;
    out.mRight = g->mGlyph.right;
    out.mTop = g->mGlyph.top;
    out.mBottom = g->mGlyph.bottom;
    out.mWidth = g->mWidth * f;
    out.mHeight = g->mHeight * f;
    out.mXOffset = g->mXOffset * f;
    out.mYOffset = g->mYOffset * f;
    out.mXAdvance = g->mXAdvance * f;
    return out;
}

}  // namespace

TextFont::GlyphInfo Font::TextView::GetGlyph(uint32_t codePoint, float size) {
    return ToTextGlyph(mpFont->GetGlyph(codePoint, size), size);
}

TextFont::GlyphInfo Font::TextView::GetGlyphPageTexture(RenderFrame* frame, uint32_t codePoint, float size) {
    return ToTextGlyph(mpFont->GetGlyphForFrame(frame, codePoint, size), size);
}

float Font::TextView::GetLineHeight(float size) { return mpFont->GetLineHeight(size); }

void Font::TextView::MarkUsedInFrame(RenderFrame* frame) { mpFont->MarkUsedInFrame(frame); }

// The index is passed on as it is, so the caller keeps it within the font's own pages; pages of
// the glyph cache are reached through GetPageTexture.
K7Texture* Font::TextView::GetOwnPageTexture(int32_t page) { return &mpFont->mTexturePages[page]; }

// ---------------------------------------------------------------------------
// FontSize

FontSize::FontSize(Font* font, float pointSize) : mpFont(font), mPointSize(pointSize) {
    if (font->mIsRuntime && font->mpTrueType) {
        const stbtt_fontinfo& info = font->mpTrueType->mInfo;
        // Pixels per font unit, so that the em square is pointSize pixels high: at 2048 units to
        // the em, a size of 32 gives 1/64.
        mScale = stbtt_ScaleForMappingEmToPixels(&info, pointSize);
        int ascent = 0, descent = 0, gap = 0;
        stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
        mAscent = float(ascent) * mScale;
        // The descent is negative below the baseline, so subtracting it adds its depth: ascent
        // 1900, descent -500 and gap 0 make 2400 units, or 37.5 pixels at 1/64.
        mLineHeight = float(ascent - descent + gap) * mScale;
        return;
    }
    // A stored font's metrics are already in its own units. The glyphs are copied into the record,
    // so both kinds of font are looked up in mGlyphs in the same way.
    mScale = 1.0f;
    mAscent = font->mBase;
    mLineHeight = font->mHeight;
    for (const auto& [code, glyph] : font->mGlyphInfo)
        mGlyphs.emplace(code, glyph);
}

// One shared constant object, so its address stays good after records and fonts are gone, and
// callers can compare or keep it.
const Font::GlyphInfo& FontSize::Placeholder() {
    static const Font::GlyphInfo kPlaceholder;
    return kPlaceholder;
}

// Index, pixel box and advance of a code point at this record's size. It needs mpTrueType, which
// both callers test first, and it stores nothing in mGlyphs.
FontSize::Box FontSize::MeasureRuntime(uint32_t codePoint) const {
    Font::TrueType& trueType = *mpFont->mpTrueType;
    const stbtt_fontinfo& info = trueType.mInfo;
    Box box;
    // Past Unicode the rasterizer's lookup would take the code point as negative.
    box.mIndex = codePoint <= 0x10FFFF ? stbtt_FindGlyphIndex(&info, int(codePoint)) : 0;
    const TrueTypeCheck::Glyph& checked = trueType.mCheck.CheckGlyph(uint32_t(box.mIndex));
    if (checked.mpRefusal) {
        // Several code points can share a glyph, so the log is kept to one line per glyph index,
        // not per character.
        if (trueType.mRefused.insert(box.mIndex).second)
            RenderLog("font \"%s\": glyph %d (U+%04X) is damaged and is not drawn: %s", mpFont->mName.c_str(),
                      int(box.mIndex), unsigned(codePoint), checked.mpRefusal);
        box.mbRefused = true;
        return box;
    }
    // The reach of the outline's points, in pixels and in double; GetGlyphForFrame holds it
    // against kMaxOutlinePixels before it draws.
    box.mExtent = std::max(checked.mExtentX, checked.mExtentY) * double(mScale);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Unscaled, so that the rounding below is this record's own.
    if (stbtt_GetGlyphBox(&info, box.mIndex, &x0, &y0, &x1, &y1)) {
        // Font units run upward and pixel rows downward, so the top edge comes from -y1. Low edges
        // are rounded down and high edges up, to cover partly filled pixels: at 1/64, y from -300
        // to 1500 gives -23.4 to 4.7, so rows -24 to 5, a height of 29.
        box.mX0 = ToPixels(std::floor(float(x0) * mScale));
        box.mY0 = ToPixels(std::floor(-float(y1) * mScale));
        box.mX1 = ToPixels(std::ceil(float(x1) * mScale));
        box.mY1 = ToPixels(std::ceil(-float(y0) * mScale));
    }
    int advance = 0, bearing = 0;
    stbtt_GetGlyphHMetrics(&info, box.mIndex, &advance, &bearing);
    // Kept as a fraction: rounding it here would add up along a line of text. A glyph without an
    // outline, such as a space, skips the box above but still gets its advance.
    box.mAdvance = float(advance) * mScale;
    return box;
}

const Font::GlyphInfo* FontSize::Fallback() {
    // Code point 0 serves for missing characters when the font has it. Looking at the first entry
    // alone relies on mGlyphs being ordered by code point.
    if (!mGlyphs.empty() && mGlyphs.begin()->first == 0) return &mGlyphs.begin()->second;
    return &Placeholder();
}

const Font::GlyphInfo* FontSize::GetGlyph(uint32_t codePoint) {
    const auto found = mGlyphs.find(codePoint);
    // A width of 0 marks an entry that cannot be used. Runtime entries are given a width of at
    // least 1 below, so they are found here on the second request.
    if (found != mGlyphs.end() && found->second.mWidth != 0.0f) return &found->second;
    // A stored font cannot make new glyphs, and an entry found with width 0 is not measured again;
    // both take the fallback.
    if (!mpFont->mIsRuntime || !mpFont->mpTrueType || found != mGlyphs.end()) return Fallback();
    const Box box = MeasureRuntime(codePoint);
    if (box.mbRefused) return &Placeholder();
    Font::GlyphInfo g;
    g.mWidth = float(std::max(box.mX1 - box.mX0, 1));
    g.mHeight = float(std::max(box.mY1 - box.mY0, 1));
    g.mXOffset = float(box.mX0);
    // The box is measured from the baseline and the offset from the top of the line, so the ascent
    // is added: a top row of -24 with an ascent of 29.6875 gives 5.6875.
    g.mYOffset = float(box.mY0) + mAscent;
    g.mXAdvance = box.mAdvance;
    g.mpSize = this;
    // Stored with metrics but without page or channel, which is how GetGlyphForFrame later sees
    // that it still has to be drawn.
    return &mGlyphs.emplace(codePoint, g).first->second;
}

const Font::GlyphInfo* FontSize::GetGlyphForFrame(RenderFrame* frame, uint32_t codePoint) {
    const auto found = mGlyphs.find(codePoint);
    // A channel other than 0 means the glyph already has its place in a page. An entry left by
    // GetGlyph does not pass and goes on to be rasterized.
    if (found != mGlyphs.end() && found->second.mChannel != 0) return &found->second;
    if (!mpFont->mIsRuntime || !mpFont->mpTrueType) return GetGlyph(codePoint);
    auto& unplaceable = mpFont->mpTrueType->mUnplaceable;
    // Keeps a glyph that failed once from being measured, tried and logged again in each frame.
    // The record is part of the key, since the same character may fit at a smaller size.
    if (unplaceable.count({this, codePoint})) return GetGlyph(codePoint);
    const Box box = MeasureRuntime(codePoint);
    if (box.mbRefused) return &Placeholder();
    const int32_t w = box.mX1 - box.mX0, h = box.mY1 - box.mY0;
    // Written as a negation so that an extent that is not a number is refused as well.
    if (!(box.mExtent <= kMaxOutlinePixels)) {
        RenderLog("font \"%s\": glyph U+%04X at %g pixels reaches too far from its origin to be drawn",
                  mpFont->mName.c_str(), unsigned(codePoint), double(mPointSize));
        unplaceable.insert({this, codePoint});
        return GetGlyph(codePoint);
    }
    GlyphCache* cache = GlyphCache::Get();
    GlyphCache::Rect rect;
    // Tried before any drawing, because the rasterizer writes straight into the memory of the
    // rectangle it gets.
    if (!cache->AllocateRect(w, h, &rect)) {
        // Too large for a page: its metrics stand, drawn as an empty box.
        RenderLog("font \"%s\": glyph U+%04X at %g pixels (%d x %d) does not fit in a glyph cache page",
                  mpFont->mName.c_str(), unsigned(codePoint), double(mPointSize), int(w), int(h));
        unplaceable.insert({this, codePoint});
        return GetGlyph(codePoint);
    }
    // An empty outline has no pixels to draw, but it goes on to be recorded as placed, so it does
    // not come back here.
    if (w > 0 && h > 0)
        stbtt_MakeGlyphBitmapSubpixel(&mpFont->mpTrueType->mInfo, rect.mpPixels, w, h, rect.mRowPitch, mScale,
                                      mScale, 0.0f, 0.0f, box.mIndex);
    // After the drawing, so that the upload finds the finished pixels. The frame may be null;
    // MarkUsedInFrame then sends the waiting pages once there is one.
    cache->ScheduleUpload(frame, rect.mPage);
    Font::GlyphInfo g;
    g.mTexturePage = rect.mPage;
    g.mChannel = 1;
    // Texture coordinates are fractions of the page: columns 64 to 84 of a page 512 wide give
    // 0.125 to 0.1640625.
    g.mGlyph.left = float(rect.mX0) / float(rect.mPageWidth);
    g.mGlyph.right = float(rect.mX1) / float(rect.mPageWidth);
    g.mGlyph.top = float(rect.mY0) / float(rect.mPageHeight);
    g.mGlyph.bottom = float(rect.mY1) / float(rect.mPageHeight);
    g.mWidth = float(std::max(w, 1));
    g.mHeight = float(std::max(h, 1));
    g.mXOffset = float(box.mX0);
    g.mYOffset = float(box.mY0) + mAscent;
    g.mXAdvance = box.mAdvance;
    g.mpSize = this;
    // An entry that had metrics alone is overwritten in place, so a pointer handed out by GetGlyph
    // before now shows the placed glyph.
    if (found != mGlyphs.end()) {
        found->second = g;
        return &found->second;
    }
    return &mGlyphs.emplace(codePoint, g).first->second;
}

template class SingleValue<Handle<Font>>;
