// GPU layer: checks of descriptions and arguments shared by every back end.
#pragma once

#include <string>
#include <vector>

#include "platform/gpu/device.h"

namespace gpu {

// Each check answers true, or false with the reason in *why.
bool ValidateBufferDesc(const BufferDesc& desc, const SubresourceData* initial, std::string* why);
bool ResolveTexture2DDesc(const Texture2DDesc& desc, const SubresourceData* initial, TextureDesc* out,
                          std::string* why);
bool ResolveTexture3DDesc(const Texture3DDesc& desc, const SubresourceData* initial, TextureDesc* out,
                          std::string* why);
// Fills in a view description (null = the whole resource) and checks it against
// the resource, for a view of `kind`.
bool ResolveViewDesc(ObjectKind kind, const Resource* resource, const ViewDesc* desc, ViewDesc* out,
                     std::string* why);
// The checks every Create*View call starts with: an output, a resource of `device`, a
// description that fits. True with *resolved filled; false with the reason in *why.
bool CheckViewRequest(ObjectKind kind, const Device* device, const Resource* resource, const ViewDesc* desc,
                      const void* output, ViewDesc* resolved, std::string* why);
bool ValidateBlendDesc(const BlendDesc& desc, std::string* why);
bool ValidateDepthStencilDesc(const DepthStencilDesc& desc, std::string* why);
bool ValidateRasterizerDesc(const RasterizerDesc& desc, std::string* why);
bool ValidateSamplerDesc(const SamplerDesc& desc, std::string* why);
bool ValidateQueryDesc(const QueryDesc& desc, std::string* why);
bool ValidateSwapChainDesc(const SwapChainDesc& desc, std::string* why);
// What a ResizeBuffers call asks for: count 0 and format UNKNOWN keep the present
// ones, a size of 0 takes the fallback (the window's). Ok, or the refusal (logged):
// InvalidCall while references to the old buffer besides the swap chain's are held.
Result PrepareResize(const SwapChainDesc& current, const Texture* buffer, uint32_t count, uint32_t width,
                     uint32_t height, Format format, uint32_t flags, uint32_t fallbackWidth,
                     uint32_t fallbackHeight, SwapChainDesc* next);

// An input element with its location and byte offset worked out.
struct ResolvedElement {
    uint32_t location;
    uint32_t slot;
    uint32_t offset;
    Format format;
    bool perInstance;
    uint32_t stepRate;
};
bool ResolveInputLayout(const InputElementDesc* elements, uint32_t count, uint32_t maxSlots,
                        std::vector<ResolvedElement>* out, std::string* why);

bool IsVertexFormat(Format f);
bool IsIndexFormat(Format f);

// Size of a mip level of a texture; at least 1.
uint32_t MipExtent(uint32_t size, uint32_t mip);
uint32_t FullMipCount(uint32_t width, uint32_t height, uint32_t depth);
// Mip and array slice of a texture subresource; false when it has no such subresource.
bool SplitSubresource(const TextureDesc& desc, uint32_t subresource, uint32_t* mip, uint32_t* slice);

// Size of a texture subresource's mip in texels.
struct Extent {
    uint32_t width, height, depth;
};
Extent MipSize(const TextureDesc& desc, uint32_t mip);

bool ValidateMap(const Resource* resource, uint32_t subresource, MapType type, uint32_t flags,
                 std::string* why);
// box null: the whole subresource; on success *region is the box to write.
bool ValidateUpdate(const Resource* resource, uint32_t subresource, const Box* box, const void* data,
                    Box* region, std::string* why);
bool ValidateCopy(const Resource* dst, const Resource* src, std::string* why);
// On success *region is the source box (whole subresource when srcBox is null).
bool ValidateCopyRegion(const Resource* dst, uint32_t dstSub, uint32_t x, uint32_t y, uint32_t z,
                        const Resource* src, uint32_t srcSub, const Box* srcBox, Box* region,
                        std::string* why);
bool ValidateResolve(const Resource* dst, uint32_t dstSub, const Resource* src, uint32_t srcSub,
                     Format format, std::string* why);

// Logs "<call>: <stage> slots <first>..<last> are beyond the <limit> the device offers"
// and answers false when the range does not fit.
bool CheckSlotRange(const char* call, Stage stage, uint32_t start, uint32_t count, uint32_t limit);

// Logs "<call>: <why>" at error level.
void LogRefusal(const char* call, const std::string& why);

}  // namespace gpu
