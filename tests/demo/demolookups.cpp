/*
 * Reads one texture out of the demo archive and copies its description and region bytes into a
 * plain struct. Control runs down a chain: data folder, archive file, stored file, bytes in
 * memory, then the texture's serialize operation. A link that comes back null makes the later ones
 * null too, so a failure anywhere returns the struct's defaults with mbRead false.
 */
#include "demolookups.h"

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/archives/resourcelocationqvarchive.h"
#include "stream/containertest.h"
#include "support/memorymetastream.h"

namespace demolookups {

// The extern declarations in the header give these external linkage; a namespace-scope const
// without one would be local to this file and other files would fail to link.
const int32_t kFormatRGBA8 = eSurface_RGBA8, kGammaLinear = eSurfaceGamma_Linear, kLayout2D = eTextureLayout_2D,
              kTypeLookup = eTxLookup;

Stored ReadFromDemoArchive(const char* dataFolder, const char* name) {
    Stored out;
    Ptr<ResourceConcreteLocation> folder =
        ResourceConcreteLocation_Directory::CreateForPath(Symbol("<DemoLookups>/"), dataFolder, false);
    Ptr<DataStream> file = folder ? folder->OpenStream(Symbol("demo.qvarch2"), kResourceStreamRead, 0) : nullptr;
    Ptr<ResourceConcreteLocation> archive =
        file ? ResourceLocation_QVArchive::Create(Symbol("<DemoLookupsArchive>/"), file, 0, ResourceAddress())
             : Ptr<ResourceConcreteLocation>();
    Ptr<DataStream> stored = archive ? archive->OpenStream(Symbol(name), kResourceStreamRead, 0) : nullptr;
    if (!stored) return out;
    // Declared before the MetaStream, so the bytes are destroyed after the reader attached to
    // them.
    const containertest::Bytes bytes = containertest::ReadWhole(stored);
    stored = nullptr;
    MetaStream stream;
    if (!AttachReader(stream, bytes)) return out;
    // The reader alone: the load's finish would queue the texture for streaming.
    K7Texture texture;
    if (Meta::PerformOperation(&texture, GetMetaClassDescription<K7Texture>(), nullptr, MetaOperation_Serialize,
                               &stream) != eMetaOp_Succeed)
        return out;
    out.mbRead = true;
    out.mWidth = texture.mWidth;
    out.mHeight = texture.mHeight;
    out.mDepth = texture.mDepth;
    out.mArraySize = texture.mArraySize;
    out.mMips = texture.mNumMipLevels;
    out.mFormat = texture.mSurfaceFormat;
    out.mGamma = texture.mSurfaceGamma;
    out.mLayout = texture.mTextureLayout;
    out.mType = texture.mType;
    out.mSamplerWord = texture.mSamplerState.mData;
    out.mRegions = texture.mRegionHeaders.GetSize();
    // Only the first region's pitch is kept; with no regions it stays 0.
    if (out.mRegions > 0) out.mPitch = texture.mRegionHeaders[0].mPitch;
    if (texture.mpRegionStream) out.mData = containertest::ReadWhole(texture.mpRegionStream);
    return out;
}

}  // namespace demolookups
