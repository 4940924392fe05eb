// K7Texture_DX11: a texture's device resource, its surface locks and the
// views binders ask for, created on first request and cached.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/render/gfx/k7texturebase.h"
#include "platform/gpu/device.h"

struct K7TextureCreateParams;

// The 8-byte description of what a binding views. Textures read it as below;
// buffers read the same bytes as {u32 first, u32 count} in 4-byte units.
struct ResourceViewDesc {
    enum : uint8_t {
        eFlag_NoSRGB = 0x1,
        eFlag_Alternate = 0x2,  // the alternate format: the stencil plane of depth-stencil formats
        eFlag_RawUint = 0x4,    // unordered access as R32_UINT
    };
    uint16_t mFirstSlice = 0;       // array slice, first cube, or first depth slice
    uint16_t mSliceCount = 0xFFFF;  // 0xFFFF: to the last
    uint8_t mFlags = 0;
    uint8_t mUnused = 0;
    uint8_t mFirstMip = 0;
    uint8_t mMipCount = 0xFF;  // clamped to the device's mips

    // Inline: binders compare views for every parameter of every draw.
    uint64_t Key() const {
        uint64_t k;
        __builtin_memcpy(&k, this, sizeof k);
        return k;
    }
    static ResourceViewDesc ForBuffer(uint32_t first, uint32_t count);
    uint32_t BufferFirst() const {
        uint32_t v;
        __builtin_memcpy(&v, this, 4);
        return v;
    }
    uint32_t BufferCount() const {
        uint32_t v;
        __builtin_memcpy(&v, reinterpret_cast<const char*>(this) + 4, 4);
        return v;
    }
};
static_assert(sizeof(ResourceViewDesc) == 8);

class K7Texture_DX11 : public K7TextureBase {
public:
    // Each record holds one reference to its view.
    template <class V>
    struct ViewRecord {
        V* mpView = nullptr;
        ViewRecord() = default;
        ViewRecord(const ViewRecord& o) : mpView(o.mpView) {
            if (mpView) mpView->AddRef();
        }
        ViewRecord& operator=(const ViewRecord& o) {
            if (o.mpView != mpView) {
                V* old = mpView;
                mpView = o.mpView;
                if (mpView) mpView->AddRef();
                if (old) old->Release();
            }
            return *this;
        }
        ~ViewRecord() { Release(); }
        void Release() {
            V* v = mpView;
            mpView = nullptr;
            if (v) v->Release();
        }
    };
    struct SRView : ViewRecord<gpu::ShaderResourceView> {
        uint64_t mDesc = 0;
        int32_t mSRGB = 0;
    };
    struct UAView : ViewRecord<gpu::UnorderedAccessView> {
        uint64_t mDesc = 0;
    };
    struct RTView : ViewRecord<gpu::RenderTargetView> {
        int32_t mMip = 0;
        int32_t mSlice = 0;
        int32_t mSRGB = 0;
    };
    struct DSView : ViewRecord<gpu::DepthStencilView> {
        int32_t mMip = 0;
        int32_t mSlice = 0;
    };

    K7Texture_DX11() = default;
    ~K7Texture_DX11() override;

    bool CreateFromParams(const K7TextureCreateParams& params);
    // Params may be null (the description as it is); skip drops the largest mips.
    bool CreateTexture(const K7TextureCreateParams* params, uint32_t mipSkip);
    // Creates the smallest mipCount levels when no resource exists yet.
    bool EnsureCreated(uint32_t mipCount);
    void SetFromSwapChainBuffer(gpu::Texture* buffer);
    void ReleaseResources();
    // Specified with no engine user named.
    void Swap(K7Texture_DX11& other);

    // What a lock of `params` describes (format, mip, face, sizes in blocks,
    // depth, bits per block, flags), without data; false for a mip outside 0 to 31.
    bool DescribeSurface(LockContext* ctx, const LockParams& params) const;
    bool LockSurface(LockContext* ctx, const LockParams& params);
    void UnlockSurface(LockContext* ctx);
    // Uploads one surface that `ctx` describes (DescribeSurface) from CPU
    // memory at the given pitches, as the unlock of a write lock does; false
    // when the device texture does not hold the mip. Not for textures whose
    // locks map the device's memory (system usage).
    bool WriteSurface(const LockContext& ctx, const void* data, uint32_t rowPitch, uint32_t slicePitch);
    // Whether a lock of the texture's own format maps the device's memory
    // rather than giving a CPU block that the unlock uploads.
    bool LocksMapDeviceMemory() const { return mResourceUsage == eResourceUsage_System; }
    // A CPU-readable twin of the whole device texture (a staging texture the
    // device copies into), for reading surfaces a lock gives no data for;
    // null when none can be made. The caller releases it.
    gpu::Texture* CreateReadBackCopy() const;
    // Maps, for reading, the surface of such a twin that a read lock of the
    // texture described in `ctx` (its mip and face); the data and pitches
    // go into `ctx` until UnmapReadBack.
    bool MapReadBack(gpu::Texture* copy, LockContext* ctx) const;
    void UnmapReadBack(gpu::Texture* copy, LockContext* ctx) const;

    gpu::ShaderResourceView* GetShaderResourceView(const ResourceViewDesc& desc, bool allowSRGB);
    gpu::UnorderedAccessView* GetUnorderedAccessView(const ResourceViewDesc& desc);
    gpu::RenderTargetView* GetRenderTargetView(int32_t mip, int32_t slice, bool allowSRGB);
    gpu::DepthStencilView* GetDepthStencilView(int32_t mip, int32_t slice);

    gpu::Texture* GetResource() const { return mpResource; }
    // Test double's entry: the engine never asks; tests read how a texture was made.
    uint32_t GetBindFlags() const { return mBindFlags; }
    // Whether views of this texture take the sRGB form when allowed.
    bool HasSRGBForm() const;
    size_t GetViewCount() const {
        return mSRViews.size() + mUAViews.size() + mRTViews.size() + mDSViews.size();
    }

protected:
    gpu::Texture* mpResource = nullptr;
    std::vector<SRView> mSRViews;
    std::vector<UAView> mUAViews;
    std::vector<RTView> mRTViews;
    std::vector<DSView> mDSViews;
    uint32_t mBindFlags = 0;
    int32_t mReserved = -1;

private:
    uint32_t Subresource(int32_t mip, int32_t face) const;
    void ReleaseViews();
};
