// K7Texture: the engine's texture resource, the object behind every
// Handle<K7Texture> and the reader and writer of "d3dtx" files: its
// description queries and names, creation (from parameters, a solid colour,
// a gradient, as a render target), copying, the texture-level surface lock,
// release, and the meta operations. Texture streaming fills the device
// texture of a loaded texture from its region stream (k7texturestreaming.cpp).
#pragma once

#include <atomic>
#include <cstdint>

#include "gameengine/app/shell/input/inputstandins.h"
#include "gameengine/core/math/color.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/core/jobs/jobhandle.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/callbacks/callbacklist.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/records/enumcatalogue.h"
#include "gameengine/meta/records/texturerecords.h"
#include "gameengine/meta/resources/toolprops.h"
#include "gameengine/render/gfx/dx11/k7texture_dx11.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"

class DataStream;
class MetaStream;
class RenderFrame;
struct RenderTargetDesc;

// One source channel per output channel.
struct RenderSwizzleParams {
    uint8_t mSwizzle[4] = {0, 1, 2, 3};
};

// What a texture holds (mType): material hints and the memory booking of a loaded texture.
enum TextureType : int32_t {
    eTxUnknown = 0,
    eTxLightmap_V0 = 1,
    eTxBumpmap = 2,
    eTxNormalMap = 3,
    eTxSubsurfaceScatteringMap_V0 = 6,
    eTxSubsurfaceScatteringMap = 7,
    eTxDetailMap = 8,
    eTxStaticShadowMap = 9,
    eTxLightmapHDR = 10,
    eTxSDFDetailMap = 11,
    eTxEnvMap = 12,
    eTxSpecularColor = 13,
    eTxToonLookup = 14,
    eTxStandard = 15,
    eTxOutlineDiscontinuity = 16,
    eTxLightmapHDRScaled = 17,
    eTxEmissiveMap = 18,
    eTxParticleProperties = 19,
    eTxNormalGlossMap = 22,
    eTxLookup = 23,
    eTxAmbientOcclusion = 24,
    eTxPrefilteredEnvCubeMapHDR = 25,
    eTxBrushLookupMap = 26,
    eTxVector2Map = 27,
    eTxNormalDxDyMap = 28,
    eTxPackedSDFDetailMap = 29,
    eTxSingleChannelSDFDetailMap = 30,
    eTxLightmapDirection = 31,
    eTxLightmapStaticShadows = 32,
    eTxLightStaticShadowMapAtlas = 33,
    eTxLightStaticShadowMap = 34,
    eTxPrefilteredEnvCubeMapHDRScaled = 35,
    eTxLightStaticShadowVolume = 36,
    eTxLightmapAtlas = 37,
    eTxNormalXYMap = 38,
    eTxLightmapFlatAtlas = 39,
    eTxLookupXY = 40,
    eTxObjectNormalMap = 41,
};

// The stored names keep the spelling "Unkown".
enum TextureAlphaMode : int32_t { eTxAlphaUnkown = -1, eTxNoAlpha = 0, eTxAlphaTest = 1, eTxAlphaBlend = 2 };

enum TextureColorMode : int32_t {
    eTxColorUnknown = -1,
    eTxColorFull = 0,
    eTxColorBlack = 1,
    eTxColorGrayscale = 2,
    eTxColorGrayscaleAlpha = 3,
};

class K7Texture : public K7Texture_DX11 {
public:
    using CreateParams = K7TextureCreateParams;
    // The stored records, described with the meta tables (meta/records/texturerecords.h).
    using StreamHeader = K7TextureRecords::StreamHeader;
    using RegionStreamHeader = K7TextureRecords::RegionStreamHeader;
    using AuxiliaryData = K7TextureRecords::AuxiliaryData;
    // A node of the texture's own list of auxiliary records.
    struct AuxiliaryNode : ListNode<AuxiliaryNode> {
        AuxiliaryData mData;
    };

    // The size the type description and the handle record give a texture.
    static constexpr uint32_t kTypeSize = 744;
    // The file version the writer stores.
    static constexpr int32_t kWriteVersion = 9;
    // Regions one streaming read gathers.
    static constexpr uint64_t kStreamJobBytes = 65536;
    // A lock of this mip index skips the streaming and residency checks.
    static constexpr int32_t kUncheckedMip = 256;

    K7Texture();
    ~K7Texture() override;

    // ---- Description ----

    // Mip levels of a full chain: halving until a side drops below the format's block.
    static int32_t ComputeMipCount(int32_t format, int32_t width, int32_t height);
    // 6 for Cube, the array size for 2DArray, 6 x the array size for CubeArray, else 1.
    uint32_t GetNumFaces() const;
    uint32_t GetNumSlices() const;
    bool IsInvalid() const { return mWidth == 0 || mHeight == 0 || mNumMipLevels == 0; }
    bool IsCreated() const { return mpResource != nullptr; }
    // "DiffuseColorMap" for eTxStandard; "InvalidMap" for values without a name.
    // Specified with no engine user named.
    static const char* GetTypeName(int32_t type);
    // "2D", "Cube", "3D", "2DArray", "CubeArray"; "Unknown" otherwise.
    // Specified with no engine user named.
    static const char* GetLayoutName(int32_t layout);
    // The render-memory usage a loaded texture of the type is booked under.
    static uint32_t GetMemoryUsageOfType(int32_t type);
    void SetAlphaMode(int32_t mode) { mAlphaMode = mode; }
    void SetColorMode(int32_t mode) { mColorMode = mode; }

    // ---- Creation and copying (main or render thread) ----

    // False for a zero width or height, or when the device refuses. Fully resident on success.
    bool Create(const CreateParams& params);
    // A single-mip 2D render target, booked as "RenderTarget".
    bool CreateRenderTarget(uint32_t width, uint32_t height, int32_t format, bool typedFormat);
    // A render target as the description's usage makes it (format, gamma,
    // sampling); a texture already of the description's size is kept as it is.
    bool CreateRenderTargetFromDesc(const RenderTargetDesc& desc);
    // One RGBA8 texel per face.
    bool CreateSolidColor(const Color& color, int32_t layout);
    // A 64 x 1 RGBA8 toon ramp of `steps` bands from `from` towards `to`.
    bool CreateGradient(const Color& from, const Color& to, int32_t steps);
    // A copy of the source's description and surfaces (format -1: the
    // source's own; at most maxMips mips). Surfaces the device cannot read
    // stay as created.
    // Specified with no engine user named.
    bool CopyFrom(K7Texture& source, int32_t format = -1, uint32_t maxMips = 0xFFFFFFFFu);
    // Specified with no engine user named.
    K7Texture& Assign(K7Texture& source);
    // The constructor's defaults, then CopyFrom.
    // Specified with no engine user named.
    void CopyConstruct(K7Texture& source);

    // ---- Surface locks ----

    // One surface of the texture at a time: null when one is locked, when the
    // mip is not held by the device texture, or when the device gives no data.
    // A read lock first streams in what the texture still has to stream.
    void* LockSurface(LockContext* out, const LockParams& params);
    void UnlockSurface(LockContext* ctx);
    // Test double's entry: the engine never asks; tests check locks pair.
    bool IsLocked() const { return mbLocked; }

    // Waits for streaming, releases the device texture and resets the
    // description (also run by the destructor).
    void ReleaseResources();

    // ---- Streaming (k7texturestreaming.cpp) ----

    // The surfaces streaming aims at: every mip less the texture quality's
    // top mips (except for lookup and environment types), times the faces.
    int32_t GetStreamableSurfaceCount() const;
    bool RequestSurfaces(uint32_t required, uint32_t requested, bool raisePriority);
    // Requires floor(mips + 0.5) and requests floor(mips + 1) mips (times the faces).
    bool RequestMipLevels(float mips);
    // Requires nothing and requests floor(mips + 0.5) mips.
    // Specified with no engine user named.
    bool RequestMipLevelsDeferred(float mips);
    bool RequireAllSurfaces();
    // Everything streamable, now (serving the callback queue while it waits).
    void StreamAllNow();
    bool IsFullyStreamed() const;
    // While the hold frame is the streaming frame, only required surfaces stream.
    // Specified with no engine user named.
    void SetStreamHoldFrame(int32_t frames);
    void WaitForStreaming();
    bool IsStreamPending() const;
    bool IsStreamBusy() const;
    // Specified with no engine user named.
    void AddQueuedRequests(int32_t delta) { mStreamQueuedCount.fetch_add(delta, std::memory_order_relaxed); }
    // Specified with no engine user named.
    void AddFrameRequests(int32_t delta) { mStreamFrameRequestCount += delta; }
    // Asks the frame to stream the texture (or marks it used where it
    // declines) and stamps the handle record as used now.
    void MarkUsedInFrame(RenderFrame* frame);
    // Gathers about kStreamJobBytes of regions and starts their read; false
    // when the regions ran out or the device texture cannot be made.
    bool StartStreamJob();
    // Callback queue 1: places what a read brought into the device texture.
    static void OnStreamJobComplete(void* user);
    // Whether a region stream with headers remains to stream from.
    bool HasRegionData() const { return mbHasRegionStream.load(std::memory_order_acquire); }
    // Test double's entry: streaming reads the count itself; tests read it.
    uint64_t GetBytesStreamed() const { return uint64_t(mBytesStreamed); }

    // ---- Meta operations ----

    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_SerializeFinish(void* object, MetaClassDescription* d,
                                                 MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_AddToCache(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                            void* userData);
    static int32_t MetaOperation_LoadDependentResources(void* object, MetaClassDescription* d,
                                                        MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_SetObjectName(void* object, MetaClassDescription* d,
                                               MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_GetLength(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_Destroy(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                         void* userData);
    static int32_t MetaOperation_GetSize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                         void* userData);
    // Slot 1: the release callbacks run and the handle record is let go.
    void OnDestroyRequested() override;

    // ---- Fields ----

    HandleBase mhHandle;             // the resource cache's record, once attached
    CallbackList mReleaseCallbacks;  // called with the texture and its description on release
    bool mbLocked = false;
    bool mbLockTookDevice = false;  // the lock took the device here, and the unlock gives it back
    int32_t mVersion = 0;
    String mImportName;
    float mImportScale = 1.0f;
    ToolProps mToolProps;
    EnumPlatformType mPlatform{ePlatform_PC};
    int32_t mType = eTxStandard;
    float mSpecularGlossExponent = 8.0f;
    RenderSwizzleParams mSwizzle;
    int32_t mAlphaMode = eTxAlphaUnkown;
    int32_t mColorMode = eTxColorUnknown;
    float mHDRLightmapScale = 6.0f;
    float mToonGradientCutoff = -1.0f;
    Vector2 mUVOffset{0.0f, 0.0f};
    Vector2 mUVScale{1.0f, 1.0f};
    DCArray<K7ToonGradientRegion> mToonRegions;
    DCArray<Symbol> mArrayFrameNames;
    LinkedList<AuxiliaryNode> mAuxiliaryData;  // owned
    DCArray<RegionStreamHeader> mRegionHeaders;

    // Streaming state: regions before the next to place are in the device
    // texture, those up to the next to read are being read. The region stream
    // and the lock are touched by the thread that holds the device.
    std::atomic<int32_t> mNextRegionToPlace{0};
    int32_t mNextRegionToRead = 0;
    LockContext mStreamLock;      // a read going straight into a surface
    bool mbStreamDirect = false;  // the pending read goes into mStreamLock's surface
    int32_t mStreamHoldFrame = 0;
    int64_t mBytesStreamed = 0;  // of the regions placed
    int64_t mBytesRead = 0;      // of the regions handed to reads: where the next read starts
    Ptr<DataStream> mpRegionStream;
    std::atomic<bool> mbHasRegionStream{false};
    JobCallbackRef mStreamCallback;
    JobHandleBase mStreamJob;      // the read placed next, ending before region mStreamReadEnd
    int32_t mStreamReadEnd = 0;
    JobHandleBase mNextStreamJob;  // the read after it, up to mNextRegionToRead (no callback yet)
    float mStreamDeadline = 0.0f;
    // Entries of the stream queue (changed under the queue lock) and stream
    // requests of frames naming the texture, and the stream frame of the last request.
    std::atomic<int32_t> mStreamQueuedCount{0};
    int32_t mStreamFrameRequestCount = 0;
    uint32_t mStreamRequestFrame = 0;

private:
    // The device for work off the render thread, given back at the scope's
    // end by the thread that took it here (one that held it already keeps
    // it). The main thread gives it back too: the frame loop renders nothing
    // while the device is away from the render thread, so a device kept
    // "until the next submission" would never come back.
    class DeviceScope {
    public:
        DeviceScope();
        ~DeviceScope();
        DeviceScope(const DeviceScope&) = delete;
        DeviceScope& operator=(const DeviceScope&) = delete;

    private:
        bool mbTook = false;
    };

    // The loaded count is read by other threads while the device holder streams.
    uint32_t LoadedSurfaces() const {
        return std::atomic_ref<const uint32_t>(mNumSurfacesLoaded).load(std::memory_order_acquire);
    }
    void StoreLoadedSurfaces(uint32_t n) {
        std::atomic_ref<uint32_t>(mNumSurfacesLoaded).store(n, std::memory_order_release);
    }
    // Loaded, requested and required all become n.
    void StoreSurfaceCounts(uint32_t n);
    // The device the surface lock took, given back.
    void GiveBackLockDevice();
    // Lets go of a read's lock that went straight into a surface, without uploading it.
    void DiscardStreamLock();
    // The description reset of ReleaseResources and the constructor.
    void ResetDescription();
    void FreeAuxiliaryData();
    // Drops the region stream (a release store of the flag).
    void DropRegionStream();
    // The d3dtx writer and reader.
    int32_t Write(MetaStream* stream, MetaClassDescription* d, MetaMemberDescription* m);
    int32_t Read(MetaStream* stream, MetaClassDescription* d, MetaMemberDescription* m);
    bool ReadRegionHeaders(MetaStream* stream, const StreamHeader& header);
    bool ReadAuxiliaryData(MetaStream* stream, int32_t count);
    // Reads about kStreamJobBytes of the regions still to read into `job`
    // (the mapped surface's lock with allowDirect); *issued tells whether a
    // read started. False as StartStreamJob.
    bool IssueRead(JobHandleBase& job, bool allowDirect, bool* issued);
    // While a read is pending, the read after it, so that the reads follow
    // one another while the device places.
    void StartReadAhead();
    // Surfaces of the regions read or being read and not yet placed.
    uint32_t InFlightSurfaces() const;
    // Whether the requests ask for more than `loaded` surfaces now.
    bool WantsMoreThan(uint32_t loaded) const;
    // The placement of the regions up to `end` that a read brought (callback queue 1).
    void PlaceRegions(const uint8_t* data, uint64_t size, bool direct, int32_t end);
    // Uploads a region straight from the read's bytes when they hold every
    // row and slice the surface takes at the region's pitches; false leaves
    // it to a lock and a copy.
    bool UploadRegion(const RegionStreamHeader& h, const uint8_t* data, uint64_t available);
    // A write lock for placement: the checks of LockSurface without its
    // streaming and waiting (placement runs inside the streaming itself).
    void* LockForPlacement(LockContext* ctx, const LockParams& params);
};

QV_META_TYPE_NAME(RenderSwizzleParams, "struct RenderSwizzleParams");
QV_META_DECLARE_TYPE(RenderSwizzleParams);
