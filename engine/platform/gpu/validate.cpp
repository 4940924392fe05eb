// GPU layer: checks of descriptions and arguments shared by every back end.
#include "platform/gpu/validate.h"

#include <cmath>

#include "platform/gpu/log.h"

namespace gpu {

namespace {

// Size limits shared by the texture, buffer and swap chain checks. They bound later 32-bit
// arithmetic as well: a 2D texture has at most 15 mips (16384 halves 14 times down to 1) and 2048
// slices, so mips times slices stays at or below 30720.
constexpr uint32_t kMaxTexture2D = 16384;
constexpr uint32_t kMaxTexture3D = 2048;
constexpr uint32_t kMaxArraySize = 2048;
constexpr uint32_t kMaxStructureStride = 2048;
constexpr uint32_t kMaxConstantBufferBytes = 65536;

// Stores the refusal text and returns false, so a check can refuse in one statement with "return
// Fail(...)". The pointer is dereferenced without a test, so callers must pass a real string.
// Checks that succeed leave the string as it was; read it after a false result and not otherwise.
bool Fail(std::string* why, std::string text) {
    *why = std::move(text);
    return false;
}

std::string U(uint32_t v) { return std::to_string(v); }

// Checks usage against CPU access, and against bind flags or initial data where the usage
// restricts them. Buffers and textures share it, and later checks lean on its results: a staging
// resource that passes has no bind flags, and an immutable one has initial data.
bool CheckUsage(Usage usage, uint32_t bind, uint32_t cpu, const SubresourceData* initial, std::string* why) {
    switch (usage) {
        case Usage::Default:
            if (cpu) return Fail(why, "default usage takes no CPU access");
            return true;
        case Usage::Immutable:
            if (cpu) return Fail(why, "immutable usage takes no CPU access");
            if (!initial) return Fail(why, "immutable resources need initial data");
            return true;
        case Usage::Dynamic:
            // An exact comparison, not a bit test: read and write together are refused, and so is
            // no access at all.
            if (cpu != CpuAccess::Write) return Fail(why, "dynamic usage needs CPU write access alone");
            if (bind & (BindFlag::UnorderedAccess | BindFlag::StreamOutput | BindFlag::RenderTarget |
                        BindFlag::DepthStencil))
                return Fail(why, "dynamic resources cannot be written by the GPU");
            return true;
        case Usage::Staging:
            if (bind) return Fail(why, "staging resources take no bind flags");
            // At least one of the two access bits must be set and no other bit may be. Read alone,
            // write alone and both together pass.
            if (!cpu || (cpu & ~(CpuAccess::Read | CpuAccess::Write)))
                return Fail(why, "staging resources need CPU read or write access");
            return true;
    }
    // Reached when the value matches none of the cases, which a cast integer can do. Keeping it
    // after the switch instead of in a default label lets compilers warn when a new enumerator is
    // not handled.
    return Fail(why, "unknown usage " + U(uint32_t(usage)));
}

// Linear search over a short list, for enumerations and bit patterns whose valid values have gaps
// that a range test would let through.
bool InList(uint32_t v, std::initializer_list<uint32_t> list) {
    for (uint32_t x : list)
        if (x == v) return true;
    return false;
}

// The valid values are not contiguous: 12 and 13 are refused although they lie between accepted
// ones, so this must stay a list. Zero is refused too, which means a zero-filled blend target does
// not pass ValidateBlendDesc.
bool ValidBlend(Blend b) {
    return InList(uint32_t(b), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15, 16, 17, 18, 19});
}
// These four enumerations have contiguous valid values starting at 1, so a range test on the
// integer is enough. Zero fails in each of them, so a description left zero-filled is reported as
// unknown instead of silently taking a first value. A new enumerator past the upper bound needs
// the bound raised here.
bool ValidBlendOp(BlendOp o) { return uint32_t(o) >= 1 && uint32_t(o) <= 5; }
bool ValidComparison(Comparison c) { return uint32_t(c) >= 1 && uint32_t(c) <= 8; }
bool ValidStencilOp(StencilOp o) { return uint32_t(o) >= 1 && uint32_t(o) <= 8; }
bool ValidAddress(AddressMode a) { return uint32_t(a) >= 1 && uint32_t(a) <= 5; }

// Absent initial data passes here; usages that require it are handled in CheckUsage. When present,
// the array must hold count entries, one per subresource, since each is read. The pointers alone
// are examined, not the pitches or the amount of data behind them.
bool CheckInitialData(const SubresourceData* initial, uint32_t count, std::string* why) {
    if (!initial) return true;
    for (uint32_t i = 0; i < count; ++i)
        if (!initial[i].sysMem) return Fail(why, "initial data of subresource " + U(i) + " is null");
    return true;
}

// Supplies the word for refusal messages in ResolveViewDesc. Kinds without their own case read as
// depth-stencil, matching the fallback that picks the bind flag there.
const char* ViewKindCall(ObjectKind kind) {
    switch (kind) {
        case ObjectKind::ShaderResourceView:
            return "shader-resource";
        case ObjectKind::UnorderedAccessView:
            return "unordered-access";
        case ObjectKind::RenderTargetView:
            return "render-target";
        default:
            return "depth-stencil";
    }
}

// Chooses the dimension of a view requested without a description, from the shape of the texture.
// The order matters: 3D is settled first, then multisampling, then cubes, and plain 2D is what
// remains.
ViewDimension DefaultDimension(ObjectKind kind, const TextureDesc& t) {
    if (t.dimension == ResourceDimension::Texture3D) return ViewDimension::Texture3D;
    bool ms = t.sampleDesc.count > 1;
    if (ms) return t.arraySize > 1 ? ViewDimension::Texture2DMSArray : ViewDimension::Texture2DMS;
    // Cubes are a way of sampling, so shader views alone get a cube dimension. With 6 slices the
    // result is TextureCube, with 12 it is TextureCubeArray; a render-target view of the same
    // 6-slice texture becomes a Texture2DArray over its faces.
    if (kind == ObjectKind::ShaderResourceView && (t.miscFlags & ResourceMisc::TextureCube))
        return t.arraySize > 6 ? ViewDimension::TextureCubeArray : ViewDimension::TextureCube;
    return t.arraySize > 1 ? ViewDimension::Texture2DArray : ViewDimension::Texture2D;
}

// Checks a buffer view and completes it in place. It first finds the bytes per element, which
// depends on whether the view is raw, structured or typed, and then tests the element range
// against the buffer's size. The caller passes a working copy, so a refused view never reaches its
// output.
bool ResolveBufferView(ObjectKind kind, const BufferDesc& b, ViewDesc* v, std::string* why) {
    if (kind == ObjectKind::RenderTargetView || kind == ObjectKind::DepthStencilView)
        return Fail(why, "buffers take no render-target or depth-stencil views");
    if (v->dimension != ViewDimension::Buffer)
        return Fail(why, "a buffer view must have the Buffer dimension");
    if (v->flags & ~ViewFlag::Raw) return Fail(why, "unknown buffer view flags " + U(v->flags));
    uint32_t elementBytes;
    // Raw is chosen by the view's flag, structured by the buffer's own flag. Since
    // ValidateBufferDesc refuses a buffer that is both, a raw request on a structured buffer ends
    // at the BufferAllowRawViews test.
    if (v->flags & ViewFlag::Raw) {
        if (!(b.miscFlags & ResourceMisc::BufferAllowRawViews))
            return Fail(why, "raw views need a buffer created with BufferAllowRawViews");
        if (v->format != Format::R32_TYPELESS) return Fail(why, "raw views use the format R32_TYPELESS");
        // Raw views count in 32-bit words, so numElements is the byte length divided by 4.
        elementBytes = 4;
    } else if (b.miscFlags & ResourceMisc::BufferStructured) {
        if (v->format != Format::UNKNOWN)
            return Fail(why, "views of structured buffers have the format UNKNOWN");
        // The element is one whole structure, so its size comes from the buffer; the view has no
        // format to derive it from, which is why UNKNOWN is demanded above.
        elementBytes = b.structureByteStride;
    } else {
        const FormatInfo& fi = GetFormatInfo(v->format);
        // The missing name is tested first because it marks a format without a table entry, whose
        // flags would mean nothing. The messages below use FormatName instead of fi.name for the
        // same reason.
        if (!fi.name || v->format == Format::UNKNOWN ||
            (fi.flags &
             (FormatFlag::Typeless | FormatFlag::Compressed | FormatFlag::Depth | FormatFlag::ViewOnly)))
            return Fail(why, std::string("format ") + FormatName(v->format) + " cannot type a buffer view");
        // The division by 8 below would round a format of partial bytes down, and the range test
        // would then accept views that are too long.
        if (fi.bitsPerUnit % 8)
            return Fail(why, std::string("format ") + FormatName(v->format) + " is not whole bytes");
        elementBytes = fi.bitsPerUnit / 8;
    }
    if (v->numElements == 0) return Fail(why, "a buffer view needs at least one element");
    // Computed in 64 bits because the view's numbers come from the caller unchecked. With 4-byte
    // elements, a first element of 0x40000000 gives an offset of 2^32, which would wrap to 0 in 32
    // bits and appear to fit. An end equal to the buffer size is allowed.
    uint64_t end = (uint64_t(v->firstElement) + v->numElements) * elementBytes;
    if (end > b.byteWidth)
        return Fail(why, "elements " + U(v->firstElement) + "+" + U(v->numElements) + " of " +
                             U(elementBytes) + " bytes reach past the buffer's " + U(b.byteWidth) + " bytes");
    // The texture fields mean nothing for a buffer, so they get fixed values. Whatever the caller
    // left in them does not reach the resolved description.
    v->mip = 0;
    v->mipCount = 1;
    v->firstArraySlice = 0;
    v->arraySize = 1;
    return true;
}

// Checks a texture view and completes it in place: format first, then flags, dimension, mips and
// slices. Later steps rely on earlier ones; the slice count of a 3D texture, for instance, needs a
// mip already known to exist. A count of ~0u means "the rest" and is replaced by a real number, so
// back ends see resolved counts.
bool ResolveTextureView(ObjectKind kind, const TextureDesc& t, ViewDesc* v, std::string* why) {
    const bool srv = kind == ObjectKind::ShaderResourceView;
    const bool ms = t.sampleDesc.count > 1;
    const bool is3D = t.dimension == ResourceDimension::Texture3D;
    const FormatInfo& fi = GetFormatInfo(v->format);
    const FormatInfo& ri = GetFormatInfo(t.format);
    if (!fi.name || v->format == Format::UNKNOWN)
        return Fail(why, std::string("the view format ") + FormatName(v->format) + " is not known");
    if (fi.flags & FormatFlag::Typeless)
        return Fail(why, std::string("the view format ") + fi.name + " is typeless");
    // Swap chain buffers may be viewed in a format that differs from their own just by sRGB
    // encoding. A R8G8B8A8_UNORM buffer can then be rendered through a R8G8B8A8_UNORM_SRGB view,
    // whatever FormatsCompatible says of the pair.
    bool cast = (t.miscFlags & ResourceMisc::SwapChainBuffer) &&
                FormatToLinear(t.format) == FormatToLinear(v->format);
    if (!cast && !FormatsCompatible(t.format, v->format))
        return Fail(why,
                    std::string("the view format ") + fi.name + " cannot read a " + ri.name + " resource");
    // The read-only flags belong to depth-stencil views. Other kinds must pass zero, so the second
    // half of the test refuses even the known flags for them.
    if (v->flags & ~(ViewFlag::ReadOnlyDepth | ViewFlag::ReadOnlyStencil) ||
        (kind != ObjectKind::DepthStencilView && v->flags))
        return Fail(why, "unknown view flags " + U(v->flags));
    // Shader views use this below: a resource that can be bound as depth-stencil must be read
    // through a format that names one plane, depth or stencil.
    const bool depthResource = (t.bindFlags & BindFlag::DepthStencil) != 0;
    switch (kind) {
        case ObjectKind::DepthStencilView:
            if (!(fi.flags & FormatFlag::Depth))
                return Fail(why, std::string(fi.name) + " is not a depth format");
            break;
        case ObjectKind::RenderTargetView:
            if (fi.flags & (FormatFlag::Depth | FormatFlag::ViewOnly | FormatFlag::Compressed))
                return Fail(why, std::string(fi.name) + " cannot be rendered to");
            break;
        case ObjectKind::UnorderedAccessView:
            // Adds sRGB to the formats refused for render targets: unordered-access views must use
            // the linear format, while render targets may use either.
            if (fi.flags &
                (FormatFlag::Depth | FormatFlag::ViewOnly | FormatFlag::Compressed | FormatFlag::Srgb))
                return Fail(why, std::string(fi.name) + " cannot be an unordered-access format");
            break;
        default:
            if (fi.flags & FormatFlag::Depth)
                return Fail(why, std::string(fi.name) +
                                     " is a depth-stencil view format; shader views read " +
                                     "the depth or stencil plane through their own formats");
            if (depthResource && !(fi.flags & (FormatFlag::ReadsDepthPlane | FormatFlag::ReadsStencilPlane)))
                return Fail(why, std::string(fi.name) + " cannot read a depth-stencil resource");
            break;
    }

    // Dimension against the resource.
    const ViewDimension d = v->dimension;
    bool fits = false;
    // Lists the dimensions that can describe this texture for this kind of view. An array
    // dimension is accepted on a one-slice texture and a single-slice dimension on an array, since
    // both can address part of the resource; the slice checks below settle the range.
    if (is3D) {
        fits = d == ViewDimension::Texture3D && kind != ObjectKind::DepthStencilView;
    } else if (ms) {
        fits = (d == ViewDimension::Texture2DMS || d == ViewDimension::Texture2DMSArray) &&
               kind != ObjectKind::UnorderedAccessView;
    } else {
        fits = d == ViewDimension::Texture2D || d == ViewDimension::Texture2DArray ||
               (srv && (d == ViewDimension::TextureCube || d == ViewDimension::TextureCubeArray));
    }
    if (!fits) return Fail(why, "the view dimension " + U(uint32_t(d)) + " does not fit the resource");
    // Passing the test above shows that the dimension is a cube and the view a shader view, but
    // not that the texture was created as a cube. That flag also guarantees square faces and a
    // slice count divisible by 6, through ResolveTexture2DDesc.
    if ((d == ViewDimension::TextureCube || d == ViewDimension::TextureCubeArray) &&
        !(t.miscFlags & ResourceMisc::TextureCube))
        return Fail(why, "cube views need a resource created with TextureCube");

    // Mips.
    if (v->mip >= t.mipLevels)
        return Fail(why, "mip " + U(v->mip) + " is beyond the " + U(t.mipLevels) + " mips");
    // Must follow the test of the first mip, or the subtraction could wrap. With 10 mips and a
    // first mip of 3, a count of ~0u becomes 7, and 8 is refused. A count of zero is refused
    // instead of meaning the rest.
    if (srv) {
        uint32_t rest = t.mipLevels - v->mip;
        if (v->mipCount == ~0u) v->mipCount = rest;
        if (v->mipCount == 0 || v->mipCount > rest)
            return Fail(why, "mips " + U(v->mip) + "+" + U(v->mipCount) + " reach past the " +
                                 U(t.mipLevels) + " mips");
    } else {
        // The other kinds of view address one mip, so a count given by the caller is overwritten
        // without complaint.
        v->mipCount = 1;
    }

    // Slices (faces for cubes, depth slices for 3D).
    uint32_t slices = is3D ? MipExtent(t.depth, v->mip) : t.arraySize;
    // A shader view of a 3D texture covers the whole volume, so slice numbers from the caller are
    // replaced. Render-target and unordered-access views of 3D textures go on to the last branch
    // and may pick a range of depth slices.
    if (d == ViewDimension::Texture3D && srv) {
        v->firstArraySlice = 0;
        v->arraySize = 1;
    } else if (d == ViewDimension::TextureCube) {
        if (v->arraySize == ~0u) v->arraySize = 1;
        if (v->arraySize != 1 || v->firstArraySlice % 6 || v->firstArraySlice + 6 > slices)
            return Fail(why, "a cube view takes 6 faces from a multiple of 6");
    } else if (d == ViewDimension::TextureCubeArray) {
        if (v->firstArraySlice >= slices) return Fail(why, "the first face is beyond the resource's slices");
        // Here arraySize counts cubes while firstArraySlice counts faces. With 18 slices and a
        // first face of 6, ~0u becomes (18 - 6) / 6 = 2 cubes. If fewer than 6 faces remain, the
        // division gives 0 and the next test refuses the view.
        if (v->arraySize == ~0u) v->arraySize = (slices - v->firstArraySlice) / 6;
        // Widened to 64 bits because six times a count from the caller can exceed 32 bits and wrap
        // to a small number.
        if (v->arraySize == 0 || uint64_t(v->firstArraySlice) + uint64_t(v->arraySize) * 6 > slices)
            return Fail(why, "the cubes reach past the resource's slices");
    } else {
        if (v->firstArraySlice >= slices)
            return Fail(why, "slice " + U(v->firstArraySlice) + " is beyond the " + U(slices) + " slices");
        // Cannot wrap, as the first slice was just shown to be below slices. Comparing a count
        // with rest also avoids adding two numbers from the caller.
        uint32_t rest = slices - v->firstArraySlice;
        // Single-slice dimensions read ~0u as one slice, and array dimensions read it as all that
        // remain. On an 8-slice texture with first slice 3, Texture2D resolves to 1 and
        // Texture2DArray to 5.
        if (d == ViewDimension::Texture2D || d == ViewDimension::Texture2DMS) {
            if (v->arraySize == ~0u) v->arraySize = 1;
            if (v->arraySize != 1) return Fail(why, "a single-slice view takes one slice");
        } else if (v->arraySize == ~0u) {
            v->arraySize = rest;
        }
        if (v->arraySize == 0 || v->arraySize > rest)
            return Fail(why, "slices " + U(v->firstArraySlice) + "+" + U(v->arraySize) + " reach past the " +
                                 U(slices) + " slices");
    }
    // The counterpart of the reset in ResolveBufferView: buffer fields are cleared so that they
    // carry nothing from the caller.
    v->firstElement = 0;
    v->numElements = 0;
    return true;
}

}  // namespace

// Extent of one side at a mip: halved and rounded down per level, but never below 1. A side of 5
// gives 5, 2, 1, 1. Shifting a 32-bit value by 32 or more is undefined in C++, hence the separate
// case for large mips.
uint32_t MipExtent(uint32_t size, uint32_t mip) {
    uint32_t s = mip >= 32 ? 0 : size >> mip;
    return s ? s : 1;
}

// Counts the levels until the longest side reaches 1, including the top one. For 300x200 the sides
// run 300, 150, 75, 37, 18, 9, 4, 2, 1, which makes 9 mips. Shorter sides stay at 1 meanwhile, as
// MipExtent does.
uint32_t FullMipCount(uint32_t width, uint32_t height, uint32_t depth) {
    uint32_t m = width > height ? width : height;
    if (depth > m) m = depth;
    uint32_t n = 1;
    while (m > 1) {
        m >>= 1;
        ++n;
    }
    return n;
}

// Splits a subresource index into mip and slice. Indices run through the mips of one slice before
// the next slice starts: with 4 mips, index 9 is mip 1 of slice 2. A 3D texture counts as one
// slice, whatever its depth. On false the outputs are not written, so callers must test the result
// before using them.
bool SplitSubresource(const TextureDesc& desc, uint32_t subresource, uint32_t* mip, uint32_t* slice) {
    uint32_t slices = desc.dimension == ResourceDimension::Texture3D ? 1 : desc.arraySize;
    // Testing for zero mips first also protects the modulo and division below. A description that
    // went through ResolveTextureCommon has its real mip count here, not the 0 that asks for a
    // full chain.
    if (desc.mipLevels == 0 || subresource >= desc.mipLevels * slices) return false;
    *mip = subresource % desc.mipLevels;
    *slice = subresource / desc.mipLevels;
    return true;
}

// Checks a buffer description as it stands; unlike the texture functions it fills in nothing.
// Several results are relied on later: a structured buffer has a nonzero stride that divides its
// size, and neither render-target nor depth-stencil binding gets through.
bool ValidateBufferDesc(const BufferDesc& d, const SubresourceData* initial, std::string* why) {
    if (d.byteWidth == 0) return Fail(why, "a buffer needs at least one byte");
    if (d.byteWidth > 0x7FFFFFFFu) return Fail(why, "a buffer is limited to 2 GiB");
    if (!CheckUsage(d.usage, d.bindFlags, d.cpuAccessFlags, initial, why)) return false;
    if (d.bindFlags & ~0xFFu) return Fail(why, "unknown bind flags " + U(d.bindFlags));
    if (d.bindFlags & (BindFlag::RenderTarget | BindFlag::DepthStencil))
        return Fail(why, "buffers cannot be render targets or depth-stencil targets");
    if (d.bindFlags & BindFlag::StreamOutput) return Fail(why, "stream output is not offered");
    // Equality with the single flag is what forbids combinations, such as a constant buffer that
    // is also a vertex buffer.
    if ((d.bindFlags & BindFlag::ConstantBuffer) && d.bindFlags != BindFlag::ConstantBuffer)
        return Fail(why, "a constant buffer takes no other bind flags");
    if ((d.bindFlags & BindFlag::ConstantBuffer) &&
        (d.byteWidth % 16 || d.byteWidth > kMaxConstantBufferBytes))
        return Fail(why, "a constant buffer's size must be a multiple of 16 bytes up to 64 KiB (asked " +
                             U(d.byteWidth) + ")");
    if (d.miscFlags & ~(ResourceMisc::DrawIndirectArgs | ResourceMisc::BufferAllowRawViews |
                        ResourceMisc::BufferStructured))
        return Fail(why, "unknown or texture-only misc flags " + U(d.miscFlags) + " on a buffer");
    const bool structured = d.miscFlags & ResourceMisc::BufferStructured;
    const bool raw = d.miscFlags & ResourceMisc::BufferAllowRawViews;
    if (structured && raw) return Fail(why, "a buffer cannot be both structured and raw");
    if (structured) {
        // Zero has to be refused before the size is divided by the stride below. ResolveViewDesc
        // divides by it again when it builds a default view, without a test of its own.
        if (d.structureByteStride == 0 || d.structureByteStride % 4 ||
            d.structureByteStride > kMaxStructureStride)
            return Fail(why, "a structured buffer's stride must be a multiple of 4 up to 2048 (asked " +
                                 U(d.structureByteStride) + ")");
        if (d.byteWidth % d.structureByteStride)
            return Fail(why, "a structured buffer holds whole structures");
    }
    // Staging buffers are exempt because CheckUsage has already required them to have no bind
    // flags. They can still be structured or raw.
    if ((structured || raw) && !(d.bindFlags & (BindFlag::ShaderResource | BindFlag::UnorderedAccess)) &&
        d.usage != Usage::Staging)
        return Fail(why,
                    "structured and raw buffers are bound as shader resources or unordered-access views");
    if (raw && d.byteWidth % 4) return Fail(why, "a raw buffer holds whole 32-bit words");
    return CheckInitialData(initial, 1, why);
}

namespace {

// The checks shared by 2D and 3D textures, run on a working copy of the description. Callers must
// have checked the sizes and the slice count first, because the mip count and the subresource
// product are computed from them. It changes one field, replacing a mip count of 0 with the full
// chain.
bool ResolveTextureCommon(TextureDesc* t, const SubresourceData* initial, std::string* why) {
    const FormatInfo& fi = GetFormatInfo(t->format);
    if (!fi.name || t->format == Format::UNKNOWN)
        return Fail(why, std::string("the format ") + FormatName(t->format) + " is not known");
    if (fi.flags & FormatFlag::ViewOnly)
        return Fail(why, std::string(fi.name) + " is a view format; create the resource typeless");
    if (!CheckUsage(t->usage, t->bindFlags, t->cpuAccessFlags, initial, why)) return false;
    if (t->bindFlags & ~0xFFu) return Fail(why, "unknown bind flags " + U(t->bindFlags));
    if (t->bindFlags &
        (BindFlag::VertexBuffer | BindFlag::IndexBuffer | BindFlag::ConstantBuffer | BindFlag::StreamOutput))
        return Fail(why, "textures cannot be vertex, index, constant or stream-output buffers");
    // The cube flag passes here for either dimension; ResolveTexture3DDesc refuses it beforehand.
    if (t->miscFlags & ~(ResourceMisc::GenerateMips | ResourceMisc::TextureCube))
        return Fail(why, "unknown or buffer-only misc flags " + U(t->miscFlags) + " on a texture");
    uint32_t full = FullMipCount(t->width, t->height, t->depth);
    // Must come before the uses of the mip count below. A dynamic 256x256 texture that asks for 0
    // mips becomes one with 9 and is refused further down; it has to ask for 1.
    if (t->mipLevels == 0) t->mipLevels = full;
    if (t->mipLevels > full) return Fail(why, U(t->mipLevels) + " mips asked, the size has " + U(full));
    const bool depthBind = t->bindFlags & BindFlag::DepthStencil;
    if (depthBind) {
        // Typeless formats that have a depth interpretation are allowed too, so that one resource
        // can have both depth-stencil views and shader views of a plane.
        if (!(fi.flags & (FormatFlag::Depth | FormatFlag::DepthTypeless)))
            return Fail(why, std::string(fi.name) + " cannot be a depth-stencil target");
        if (t->bindFlags & (BindFlag::RenderTarget | BindFlag::UnorderedAccess))
            return Fail(why,
                        "a depth-stencil target cannot also be a render target or unordered-access view");
    } else if (fi.flags & FormatFlag::Depth) {
        if (t->bindFlags)
            return Fail(why, std::string(fi.name) + " textures are bound as depth-stencil targets");
    }
    if (t->bindFlags & (BindFlag::RenderTarget | BindFlag::UnorderedAccess)) {
        if (fi.flags & FormatFlag::Compressed)
            return Fail(why, std::string(fi.name) + " textures cannot be rendered to or written by shaders");
    }
    if (fi.flags & FormatFlag::Compressed) {
        // The rule is for the top level alone. Smaller mips may end in partial blocks: an 8x8
        // texture has mips of 2x2 and 1x1, which CheckBlockAligned allows for.
        if (t->width % 4 || t->height % 4)
            return Fail(why, "block-compressed textures are sized in whole 4x4 blocks (asked " + U(t->width) +
                                 "x" + U(t->height) + ")");
    }
    // Comparing the masked flags with the full pair requires both bits; a plain test of the mask
    // would accept either one.
    if ((t->miscFlags & ResourceMisc::GenerateMips) &&
        (t->bindFlags & (BindFlag::RenderTarget | BindFlag::ShaderResource)) !=
            (BindFlag::RenderTarget | BindFlag::ShaderResource))
        return Fail(why, "mip generation needs the render-target and shader-resource bind flags");
    if (t->usage == Usage::Dynamic && (t->mipLevels != 1 || t->arraySize != 1))
        return Fail(why, "dynamic textures have one mip and one slice");
    // One entry of initial data is expected per mip of each slice, so 9 mips and 6 slices read 54
    // entries of the caller's array. The product is small, given the limits already checked.
    uint32_t subresources = t->mipLevels * (t->dimension == ResourceDimension::Texture3D ? 1 : t->arraySize);
    return CheckInitialData(initial, subresources, why);
}

}  // namespace

// Copies the description into the general form, checks what is specific to 2D textures and leaves
// the rest to ResolveTextureCommon. The output is written at the very end, so on false it keeps
// its old contents, while on true it holds a real mip count.
bool ResolveTexture2DDesc(const Texture2DDesc& d, const SubresourceData* initial, TextureDesc* out,
                          std::string* why) {
    TextureDesc t;
    t.dimension = ResourceDimension::Texture2D;
    t.width = d.width;
    t.height = d.height;
    t.depth = 1;
    t.mipLevels = d.mipLevels;
    t.arraySize = d.arraySize;
    t.format = d.format;
    t.sampleDesc = d.sampleDesc;
    t.usage = d.usage;
    t.bindFlags = d.bindFlags;
    t.cpuAccessFlags = d.cpuAccessFlags;
    t.miscFlags = d.miscFlags;
    if (d.width == 0 || d.height == 0 || d.width > kMaxTexture2D || d.height > kMaxTexture2D)
        return Fail(why, "a 2D texture is 1 to 16384 texels wide and high (asked " + U(d.width) + "x" +
                             U(d.height) + ")");
    if (d.arraySize == 0 || d.arraySize > kMaxArraySize)
        return Fail(why, "a 2D texture has 1 to 2048 slices (asked " + U(d.arraySize) + ")");
    if (d.miscFlags & ResourceMisc::TextureCube) {
        if (d.arraySize % 6)
            return Fail(why, "a cube texture has 6 slices per cube (asked " + U(d.arraySize) + ")");
        if (d.width != d.height) return Fail(why, "cube faces are square");
    }
    // Compared one by one, since a power-of-two test or an upper bound would admit other counts.
    uint32_t n = d.sampleDesc.count;
    if (n != 1 && n != 2 && n != 4 && n != 8 && n != 16)
        return Fail(why, "sample counts are 1, 2, 4, 8 or 16 (asked " + U(n) + ")");
    if (d.sampleDesc.quality != 0 && d.sampleDesc.quality != kStandardMultisamplePattern)
        return Fail(why, "sample quality is 0 or the standard pattern");
    if (n > 1) {
        // This looks at the count as asked, before 0 is turned into a full chain, so a
        // multisampled texture must say 1 outright; 0 is refused.
        if (d.mipLevels != 1) return Fail(why, "multisampled textures have one mip");
        if (d.usage != Usage::Default) return Fail(why, "multisampled textures have default usage");
        if (d.bindFlags & BindFlag::UnorderedAccess)
            return Fail(why, "multisampled textures cannot be unordered-access views");
        if (d.miscFlags) return Fail(why, "multisampled textures cannot be cubes or generate mips");
        if (!(d.bindFlags & (BindFlag::RenderTarget | BindFlag::DepthStencil)))
            return Fail(why, "multisampled textures are render targets or depth-stencil targets");
    }
    if (!ResolveTextureCommon(&t, initial, why)) return false;
    // With more than one sample the usage is Default by now, and that usage does not need initial
    // data, so no valid description is caught between the two rules.
    if (n > 1 && initial) return Fail(why, "multisampled textures take no initial data");
    *out = t;
    return true;
}

// Works like ResolveTexture2DDesc, with a tighter limit on each side and a fixed slice count of 1.
// Depth takes part in the mip count: 16x16x64 has 7 mips, where 16x16 alone would have 5.
bool ResolveTexture3DDesc(const Texture3DDesc& d, const SubresourceData* initial, TextureDesc* out,
                          std::string* why) {
    TextureDesc t;
    t.dimension = ResourceDimension::Texture3D;
    t.width = d.width;
    t.height = d.height;
    t.depth = d.depth;
    t.mipLevels = d.mipLevels;
    t.arraySize = 1;
    t.format = d.format;
    t.usage = d.usage;
    t.bindFlags = d.bindFlags;
    t.cpuAccessFlags = d.cpuAccessFlags;
    t.miscFlags = d.miscFlags;
    if (!d.width || !d.height || !d.depth || d.width > kMaxTexture3D || d.height > kMaxTexture3D ||
        d.depth > kMaxTexture3D)
        return Fail(why, "a 3D texture is 1 to 2048 texels on each side (asked " + U(d.width) + "x" +
                             U(d.height) + "x" + U(d.depth) + ")");
    if (d.bindFlags & BindFlag::DepthStencil) return Fail(why, "3D textures cannot be depth-stencil targets");
    if (d.miscFlags & ResourceMisc::TextureCube) return Fail(why, "3D textures cannot be cubes");
    if (!ResolveTextureCommon(&t, initial, why)) return false;
    *out = t;
    return true;
}

// Turns a view request into a complete description, or refuses it. It checks that the resource was
// created for this kind of view, takes the caller's description or derives one, and has the buffer
// or texture function check and complete the copy. Derived descriptions pass the same checks as
// given ones, and the output is written on success alone.
bool ResolveViewDesc(ObjectKind kind, const Resource* resource, const ViewDesc* desc, ViewDesc* out,
                     std::string* why) {
    if (!resource) return Fail(why, "no resource");
    uint32_t needBind = kind == ObjectKind::ShaderResourceView    ? BindFlag::ShaderResource
                        : kind == ObjectKind::UnorderedAccessView ? BindFlag::UnorderedAccess
                        : kind == ObjectKind::RenderTargetView    ? BindFlag::RenderTarget
                                                                  : BindFlag::DepthStencil;
    ViewDesc v;
    // The dimension decides which class the resource is cast to. The casts are static and
    // unchecked, so a resource must report the dimension that matches its class.
    if (resource->GetDimension() == ResourceDimension::Buffer) {
        const BufferDesc& b = static_cast<const Buffer*>(resource)->GetDesc();
        if (!(b.bindFlags & needBind))
            return Fail(why, std::string("the buffer was not created for ") + ViewKindCall(kind) + " views");
        if (desc) {
            v = *desc;
        } else {
            // The buffer's stride is what makes a default view possible. A typed view would need a
            // format and a raw view its flag, and neither can be read from the buffer's
            // description.
            if (!(b.miscFlags & ResourceMisc::BufferStructured))
                return Fail(why, "only structured buffers take views without a description");
            v.dimension = ViewDimension::Buffer;
            // Covers the whole buffer. The division leaves no remainder because ValidateBufferDesc
            // requires whole structures: 256 bytes with a stride of 16 give 16 elements.
            v.numElements = b.byteWidth / b.structureByteStride;
        }
        if (!ResolveBufferView(kind, b, &v, why)) return false;
    } else {
        const TextureDesc& t = static_cast<const Texture*>(resource)->GetDesc();
        if (!(t.bindFlags & needBind))
            return Fail(why, std::string("the texture was not created for ") + ViewKindCall(kind) + " views");
        if (desc) {
            v = *desc;
        } else {
            v.format = t.format;
            v.dimension = DefaultDimension(kind, t);
            // A typeless format does not say how to interpret the texels, so it cannot be borrowed
            // for the view. Checking here gives a message that tells the caller to pass a
            // description, before ResolveTextureView would refuse the format in general terms.
            if (GetFormatInfo(t.format).flags & FormatFlag::Typeless)
                return Fail(why, std::string("views of a typeless ") + FormatName(t.format) +
                                     " resource need a description with a format");
        }
        if (!ResolveTextureView(kind, t, &v, why)) return false;
    }
    *out = v;
    return true;
}

// Adds to ResolveViewDesc the two checks that need the call's other arguments. A null resource
// passes the device test on purpose of order: ResolveViewDesc refuses it with its own message.
// Devices are compared by identity.
bool CheckViewRequest(ObjectKind kind, const Device* device, const Resource* resource, const ViewDesc* desc,
                      const void* output, ViewDesc* resolved, std::string* why) {
    if (!output) return Fail(why, "no output");
    if (resource && resource->GetDevice() != device)
        return Fail(why, "the resource belongs to another device");
    return ResolveViewDesc(kind, resource, desc, resolved, why);
}

bool ValidateBlendDesc(const BlendDesc& d, std::string* why) {
    // Without independent blending target 0 alone is examined, so the other entries may hold
    // anything. With it, each of the kMaxRenderTargets entries must be valid, including those the
    // caller does not intend to use.
    uint32_t n = d.independentBlendEnable ? kMaxRenderTargets : 1;
    for (uint32_t i = 0; i < n; ++i) {
        const RenderTargetBlendDesc& r = d.renderTarget[i];
        if (!ValidBlend(r.srcBlend) || !ValidBlend(r.destBlend) || !ValidBlend(r.srcBlendAlpha) ||
            !ValidBlend(r.destBlendAlpha))
            return Fail(why, "target " + U(i) + " has an unknown blend factor");
        if (!ValidBlendOp(r.blendOp) || !ValidBlendOp(r.blendOpAlpha))
            return Fail(why, "target " + U(i) + " has an unknown blend operation");
        if (r.renderTargetWriteMask > ColorWrite::All)
            return Fail(why, "target " + U(i) + " has write-mask bits above the four colour channels");
    }
    return true;
}

bool ValidateDepthStencilDesc(const DepthStencilDesc& d, std::string* why) {
    if (uint32_t(d.depthWriteMask) > 1) return Fail(why, "unknown depth write mask");
    if (!ValidComparison(d.depthFunc)) return Fail(why, "unknown depth comparison");
    // Both faces are checked by one loop body, and no enable setting is consulted. The stencil
    // operations and comparisons must therefore hold valid values even in a description that makes
    // no use of stencil.
    for (const DepthStencilOpDesc* f : {&d.frontFace, &d.backFace}) {
        if (!ValidStencilOp(f->stencilFailOp) || !ValidStencilOp(f->stencilDepthFailOp) ||
            !ValidStencilOp(f->stencilPassOp))
            return Fail(why, "unknown stencil operation");
        if (!ValidComparison(f->stencilFunc)) return Fail(why, "unknown stencil comparison");
    }
    return true;
}

bool ValidateRasterizerDesc(const RasterizerDesc& d, std::string* why) {
    if (d.fillMode != FillMode::Solid && d.fillMode != FillMode::Wireframe)
        return Fail(why, "unknown fill mode");
    if (uint32_t(d.cullMode) < 1 || uint32_t(d.cullMode) > 3) return Fail(why, "unknown cull mode");
    // Refuses infinities as well as NaN, unlike the LOD checks of ValidateSamplerDesc, which
    // refuse NaN alone.
    if (!std::isfinite(d.depthBiasClamp) || !std::isfinite(d.slopeScaledDepthBias))
        return Fail(why, "depth bias values must be finite");
    return true;
}

bool ValidateSamplerDesc(const SamplerDesc& d, std::string* why) {
    uint32_t f = uint32_t(d.filter);
    // The low seven bits select the filter and bit 0x80 selects its comparison form, so one list
    // serves both: 0x15 and 0x95 have the same base. Bits above the low eight are refused.
    uint32_t base = f & 0x7F;
    if ((f & ~0xFFu) || !(InList(base, {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15, 0x55})))
        return Fail(why, "unknown filter " + U(f));
    if (!ValidAddress(d.addressU) || !ValidAddress(d.addressV) || !ValidAddress(d.addressW))
        return Fail(why, "unknown address mode");
    // The anisotropy limit is tested for base 0x55 alone, so other filters may leave it at 0. The
    // comparison function is treated the same way below and matters just when bit 0x80 is set.
    if (base == 0x55 && (d.maxAnisotropy < 1 || d.maxAnisotropy > 16))
        return Fail(why, "anisotropy is 1 to 16 (asked " + U(d.maxAnisotropy) + ")");
    if ((f & 0x80) && !ValidComparison(d.comparisonFunc)) return Fail(why, "unknown comparison");
    // NaN needs its own tests because a comparison with it is false, so minLOD > maxLOD would not
    // catch it. Equal limits are fine and pin sampling to one level; infinite limits pass too.
    if (std::isnan(d.minLOD) || std::isnan(d.maxLOD) || std::isnan(d.mipLODBias) || d.minLOD > d.maxLOD)
        return Fail(why, "the LOD range is not a range");
    return true;
}

bool ValidateQueryDesc(const QueryDesc& d, std::string* why) {
    if (d.type != QueryType::Event)
        return Fail(why, "query type " + U(uint32_t(d.type)) + " is not offered (event queries are)");
    if (d.miscFlags) return Fail(why, "queries take no misc flags");
    return true;
}

// Sets upper bounds on the size but accepts a width or height of 0. PrepareResize replaces zeros
// with its fallback sizes before it calls this; other callers have to deal with a zero themselves.
bool ValidateSwapChainDesc(const SwapChainDesc& d, std::string* why) {
    if (d.width > kMaxTexture2D || d.height > kMaxTexture2D) return Fail(why, "the swap chain is too large");
    if (d.format != Format::R8G8B8A8_UNORM && d.format != Format::R8G8B8A8_UNORM_SRGB &&
        d.format != Format::B8G8R8A8_UNORM && d.format != Format::B8G8R8A8_UNORM_SRGB &&
        d.format != Format::R10G10B10A2_UNORM && d.format != Format::R16G16B16A16_FLOAT)
        return Fail(why, std::string("swap chains cannot have the format ") + FormatName(d.format));
    if (d.sampleDesc.count != 1) return Fail(why, "swap chain buffers are not multisampled");
    if (d.stereo) return Fail(why, "stereo swap chains are not offered");
    if (d.bufferCount < 1 || d.bufferCount > 16) return Fail(why, "a swap chain has 1 to 16 buffers");
    if (!(d.bufferUsage & BufferUsage::RenderTargetOutput))
        return Fail(why, "swap chain buffers are render targets (RenderTargetOutput)");
    return true;
}

// Builds the description a swap chain would have after a resize. Zero for count, width or height
// and UNKNOWN for the format mean "not given": count and format then keep their current values,
// while the size comes from the fallbacks. Flags are taken as passed, even 0. The buffer must not
// be null.
Result PrepareResize(const SwapChainDesc& current, const Texture* buffer, uint32_t count, uint32_t width,
                     uint32_t height, Format format, uint32_t flags, uint32_t fallbackWidth,
                     uint32_t fallbackHeight, SwapChainDesc* next) {
    // One reference is accepted as the holder's own; more mean someone still uses the old buffer.
    // This comes first, so on InvalidCall the output is untouched. After InvalidArg it has already
    // been overwritten with the refused values, so use it after Ok alone.
    if (buffer->GetRefCount() > 1) {
        Log(LogLevel::Error, "ResizeBuffers: references to the old buffers are still held");
        return Result::InvalidCall;
    }
    *next = current;
    if (count) next->bufferCount = count;
    if (format != Format::UNKNOWN) next->format = format;
    next->width = width ? width : fallbackWidth;
    next->height = height ? height : fallbackHeight;
    next->flags = flags;
    std::string why;
    if (!ValidateSwapChainDesc(*next, &why)) {
        LogRefusal("ResizeBuffers", why);
        return Result::InvalidArg;
    }
    return Result::Ok;
}

// A list of what is accepted, so a new format is refused as vertex data until it is added here.
// Typeless, sRGB, depth and compressed formats are absent, as are three-component formats other
// than the 32-bit ones.
bool IsVertexFormat(Format f) {
    switch (f) {
        case Format::R32G32B32A32_FLOAT:
        case Format::R32G32B32A32_UINT:
        case Format::R32G32B32A32_SINT:
        case Format::R32G32B32_FLOAT:
        case Format::R32G32B32_UINT:
        case Format::R32G32B32_SINT:
        case Format::R16G16B16A16_FLOAT:
        case Format::R16G16B16A16_UNORM:
        case Format::R16G16B16A16_UINT:
        case Format::R16G16B16A16_SNORM:
        case Format::R16G16B16A16_SINT:
        case Format::R32G32_FLOAT:
        case Format::R32G32_UINT:
        case Format::R32G32_SINT:
        case Format::R10G10B10A2_UNORM:
        case Format::R10G10B10A2_UINT:
        case Format::R11G11B10_FLOAT:
        case Format::R8G8B8A8_UNORM:
        case Format::R8G8B8A8_UINT:
        case Format::R8G8B8A8_SNORM:
        case Format::R8G8B8A8_SINT:
        case Format::R16G16_FLOAT:
        case Format::R16G16_UNORM:
        case Format::R16G16_UINT:
        case Format::R16G16_SNORM:
        case Format::R16G16_SINT:
        case Format::R32_FLOAT:
        case Format::R32_UINT:
        case Format::R32_SINT:
        case Format::R8G8_UNORM:
        case Format::R8G8_UINT:
        case Format::R8G8_SNORM:
        case Format::R8G8_SINT:
        case Format::R16_FLOAT:
        case Format::R16_UNORM:
        case Format::R16_UINT:
        case Format::R16_SNORM:
        case Format::R16_SINT:
        case Format::R8_UNORM:
        case Format::R8_UINT:
        case Format::R8_SNORM:
        case Format::R8_SINT:
        case Format::B8G8R8A8_UNORM:
            return true;
        default:
            return false;
    }
}

bool IsIndexFormat(Format f) { return f == Format::R16_UINT || f == Format::R32_UINT; }

// Turns the caller's vertex elements into locations, slots and explicit offsets. The output is
// cleared at once and filled element by element, so after a refusal it can hold the elements that
// came before the bad one. A count of 0 is valid, even with a null array, and gives an empty
// layout.
bool ResolveInputLayout(const InputElementDesc* elements, uint32_t count, uint32_t maxSlots,
                        std::vector<ResolvedElement>* out, std::string* why) {
    out->clear();
    if (count && !elements) return Fail(why, "no elements");
    // The running end of the last element in each slot, used for appended elements. Its fixed
    // length is why a slot of 32 or more is refused below whatever maxSlots says.
    uint32_t nextOffset[32] = {};
    uint32_t usedLocations = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const InputElementDesc& e = elements[i];
        int32_t loc = VertexInputLocation(e.semanticName, e.semanticIndex);
        if (loc < 0)
            return Fail(why, "element " + U(i) + ": the semantic " +
                                 (e.semanticName ? e.semanticName : "(null)") + U(e.semanticIndex) +
                                 " is not in the vertex semantic table");
        // One bit per location, which needs locations below 32. Two elements that map to one
        // location would feed the same shader input, so the second is refused.
        if (usedLocations & (1u << loc)) return Fail(why, "element " + U(i) + " repeats a semantic");
        usedLocations |= 1u << loc;
        if (!IsVertexFormat(e.format))
            return Fail(why, "element " + U(i) + ": " + FormatName(e.format) + " is not a vertex format");
        // Must stay ahead of the offset code, which indexes nextOffset with this slot.
        if (e.inputSlot >= maxSlots || e.inputSlot >= 32)
            return Fail(why, "element " + U(i) + ": input slot " + U(e.inputSlot) + " is beyond the " +
                                 U(maxSlots) + " the device offers");
        if (e.inputSlotClass != InputClassification::PerVertex &&
            e.inputSlotClass != InputClassification::PerInstance)
            return Fail(why, "element " + U(i) + ": unknown input classification");
        ResolvedElement r;
        r.location = uint32_t(loc);
        r.slot = e.inputSlot;
        r.format = e.format;
        // Appending continues right after the previous element of the same slot, with no padding.
        // In one slot, R32G32B32_FLOAT followed by an appended R8G8B8A8_UNORM gives offsets 0 and
        // 12, and the next append lands at 16.
        r.offset =
            e.alignedByteOffset == kAppendAlignedElement ? nextOffset[e.inputSlot] : e.alignedByteOffset;
        // Since appending adds no padding, it can produce an offset refused here: R8_UNORM at 0
        // puts an appended R32_FLOAT at 1, and a format of 4 bytes or more needs a multiple of 4.
        // The caller must then give the offset explicitly.
        if (r.offset > 2047 || (r.offset % 4 && FormatElementBytes(e.format) >= 4))
            return Fail(why,
                        "element " + U(i) + ": offset " + U(r.offset) + " is not a usable attribute offset");
        r.perInstance = e.inputSlotClass == InputClassification::PerInstance;
        // The rate is forced to 0 for per-vertex data, so that a stray value there does not make
        // two elements of one slot look different in the loop below.
        r.stepRate = r.perInstance ? e.instanceDataStepRate : 0;
        // A slot advances as a whole, so its elements must agree on class and rate. Comparing with
        // the elements accepted so far is enough, because those already agree among themselves.
        for (const ResolvedElement& o : *out) {
            if (o.slot == r.slot && (o.perInstance != r.perInstance || o.stepRate != r.stepRate))
                return Fail(why, "element " + U(i) +
                                     ": elements of one input slot step alike (per vertex or per "
                                     "instance, one rate)");
        }
        // Follows the element just handled, not the farthest one: after an explicit offset of 0,
        // an append goes behind that element even if an earlier one reached further.
        nextOffset[e.inputSlot] = r.offset + FormatElementBytes(e.format);
        out->push_back(r);
    }
    return true;
}

// Size of one mip in texels. Depth shrinks for 3D textures and is 1 otherwise; array slices are
// not part of it, as they are separate subresources.
Extent MipSize(const TextureDesc& d, uint32_t mip) {
    return Extent{MipExtent(d.width, mip), MipExtent(d.height, mip),
                  d.dimension == ResourceDimension::Texture3D ? MipExtent(d.depth, mip) : 1};
}

// Decides from usage and CPU access whether a subresource can be mapped in the way asked. Default
// and immutable resources are refused outright.
bool ValidateMap(const Resource* r, uint32_t sub, MapType type, uint32_t flags, std::string* why) {
    if (!r) return Fail(why, "no resource");
    if (flags & ~MapFlag::DoNotWait) return Fail(why, "unknown map flags " + U(flags));
    Usage usage;
    uint32_t cpu;
    bool constantBuffer = false;
    if (r->GetDimension() == ResourceDimension::Buffer) {
        const BufferDesc& b = static_cast<const Buffer*>(r)->GetDesc();
        if (sub != 0) return Fail(why, "buffers have one subresource");
        usage = b.usage;
        cpu = b.cpuAccessFlags;
        constantBuffer = b.bindFlags & BindFlag::ConstantBuffer;
    } else {
        const TextureDesc& t = static_cast<const Texture*>(r)->GetDesc();
        uint32_t mip, slice;
        // Called to learn whether the subresource exists; the mip and slice it yields are not
        // needed here.
        if (!SplitSubresource(t, sub, &mip, &slice))
            return Fail(why, "subresource " + U(sub) + " does not exist");
        usage = t.usage;
        cpu = t.cpuAccessFlags;
    }
    (void)constantBuffer;
    switch (usage) {
        case Usage::Dynamic:
            if (type == MapType::WriteDiscard) return true;
            // WriteNoOverwrite promises to leave data in use alone, which suits appending to a
            // buffer; dynamic textures have to discard.
            if (type == MapType::WriteNoOverwrite && r->GetDimension() == ResourceDimension::Buffer)
                return true;
            return Fail(why, "dynamic resources map with WriteDiscard (buffers also WriteNoOverwrite)");
        case Usage::Staging: {
            // Translates the map type into the access bits it requires. The result 0 stands for a
            // type that staging resources do not take, such as WriteDiscard, and is refused next.
            uint32_t need = type == MapType::Read        ? CpuAccess::Read
                            : type == MapType::Write     ? CpuAccess::Write
                            : type == MapType::ReadWrite ? CpuAccess::Read | CpuAccess::Write
                                                         : 0;
            if (!need) return Fail(why, "staging resources map with Read, Write or ReadWrite");
            // Requires each needed bit, not just one: a staging resource created with read access
            // maps with Read but not with ReadWrite.
            if ((cpu & need) != need) return Fail(why, "the resource was not created with that CPU access");
            return true;
        }
        default:
            return Fail(why, "only dynamic and staging resources can be mapped");
    }
}

namespace {

// Boxes are half-open: left, top and front are inside, right, bottom and back are not. An empty
// box is an error here, not a copy of nothing. Once this passes, right - left and its like cannot
// wrap, and callers depend on that.
bool CheckBoxIn(const Box& b, uint32_t w, uint32_t h, uint32_t d, std::string* why) {
    if (b.left >= b.right || b.top >= b.bottom || b.front >= b.back)
        return Fail(why, "the box is empty or inverted");
    if (b.right > w || b.bottom > h || b.back > d)
        return Fail(why, "the box reaches past the subresource (" + U(w) + "x" + U(h) + "x" + U(d) + ")");
    return true;
}

// Keeps a box on whole compression blocks. The near edges must be multiples of the block size,
// while the far edges may instead coincide with the end of the mip, where the last block is
// partial. In a mip 10 texels wide with blocks of 4, the span 8 to 10 passes and 4 to 6 does not.
bool CheckBlockAligned(Format f, const Box& b, const Extent& e, std::string* why) {
    uint32_t bs = GetFormatInfo(f).blockSize;
    if (bs == 1) return true;
    auto ok = [&](uint32_t v, uint32_t size) { return v % bs == 0 || v == size; };
    if (b.left % bs || b.top % bs || !ok(b.right, e.width) || !ok(b.bottom, e.height))
        return Fail(why, "boxes of block-compressed data lie on 4x4 block edges");
    return true;
}

}  // namespace

// Checks an update from CPU memory and reports the region to write. A missing box means the whole
// subresource. The region is set on success alone. The amount of data behind the pointer cannot be
// checked here, so the caller answers for it.
bool ValidateUpdate(const Resource* r, uint32_t sub, const Box* box, const void* data, Box* region,
                    std::string* why) {
    if (!r) return Fail(why, "no resource");
    if (!data) return Fail(why, "no data");
    if (r->GetDimension() == ResourceDimension::Buffer) {
        const BufferDesc& b = static_cast<const Buffer*>(r)->GetDesc();
        if (sub != 0) return Fail(why, "buffers have one subresource");
        if (b.usage != Usage::Default) return Fail(why, "only default-usage resources take updates");
        // A buffer is treated as one row of bytes: left and right are byte offsets, and the other
        // two axes must run from 0 to 1.
        Box whole{0, 0, 0, b.byteWidth, 1, 1};
        Box bx = box ? *box : whole;
        // What counts is that a box was passed, so even one that covers the entire constant buffer
        // is refused.
        if (b.bindFlags & BindFlag::ConstantBuffer && box)
            return Fail(why, "constant buffers are updated whole");
        if (!CheckBoxIn(bx, b.byteWidth, 1, 1, why)) return false;
        *region = bx;
        return true;
    }
    const TextureDesc& t = static_cast<const Texture*>(r)->GetDesc();
    uint32_t mip, slice;
    if (!SplitSubresource(t, sub, &mip, &slice))
        return Fail(why, "subresource " + U(sub) + " does not exist");
    if (t.usage != Usage::Default) return Fail(why, "only default-usage resources take updates");
    if (t.sampleDesc.count > 1 || (t.bindFlags & BindFlag::DepthStencil))
        return Fail(why, "multisampled and depth-stencil textures take no updates");
    Extent e = MipSize(t, mip);
    Box whole{0, 0, 0, e.width, e.height, e.depth};
    Box bx = box ? *box : whole;
    if (!CheckBoxIn(bx, e.width, e.height, e.depth, why) || !CheckBlockAligned(t.format, bx, e, why))
        return false;
    *region = bx;
    return true;
}

// Checks a copy of a whole resource, which needs equal shapes on both sides because no regions are
// given. Formats may differ within one family, since the copy moves bits and converts nothing.
bool ValidateCopy(const Resource* dst, const Resource* src, std::string* why) {
    if (!dst || !src) return Fail(why, "no resource");
    if (dst == src) return Fail(why, "a resource cannot be copied onto itself");
    if (dst->GetDimension() != src->GetDimension()) return Fail(why, "the resources are of different kinds");
    if (dst->GetDimension() == ResourceDimension::Buffer) {
        const BufferDesc& d = static_cast<const Buffer*>(dst)->GetDesc();
        const BufferDesc& s = static_cast<const Buffer*>(src)->GetDesc();
        if (d.usage == Usage::Immutable) return Fail(why, "immutable resources cannot be copied to");
        if (d.byteWidth != s.byteWidth) return Fail(why, "the buffers differ in size");
        return true;
    }
    const TextureDesc& d = static_cast<const Texture*>(dst)->GetDesc();
    const TextureDesc& s = static_cast<const Texture*>(src)->GetDesc();
    if (d.usage == Usage::Immutable) return Fail(why, "immutable resources cannot be copied to");
    if (d.width != s.width || d.height != s.height || d.depth != s.depth || d.mipLevels != s.mipLevels ||
        d.arraySize != s.arraySize)
        return Fail(why, "the textures differ in size, mips or slices");
    if (d.sampleDesc.count != s.sampleDesc.count) return Fail(why, "the textures differ in sample count");
    if (GetFormatInfo(d.format).family != GetFormatInfo(s.format).family)
        return Fail(why, std::string("formats ") + FormatName(s.format) + " and " + FormatName(d.format) +
                             " are of different families");
    return true;
}

// Checks a copy of one region to a position in the destination, and returns the source box, with a
// missing one filled in as the whole subresource. Unlike ValidateCopy it lets source and
// destination be the same resource, as long as buffer ranges do not overlap and texture
// subresources differ.
bool ValidateCopyRegion(const Resource* dst, uint32_t dstSub, uint32_t x, uint32_t y, uint32_t z,
                        const Resource* src, uint32_t srcSub, const Box* srcBox, Box* region,
                        std::string* why) {
    if (!dst || !src) return Fail(why, "no resource");
    if (dst->GetDimension() != src->GetDimension()) return Fail(why, "the resources are of different kinds");
    if (dst->GetDimension() == ResourceDimension::Buffer) {
        const BufferDesc& d = static_cast<const Buffer*>(dst)->GetDesc();
        const BufferDesc& s = static_cast<const Buffer*>(src)->GetDesc();
        if (dstSub || srcSub) return Fail(why, "buffers have one subresource");
        if (d.usage == Usage::Immutable) return Fail(why, "immutable resources cannot be copied to");
        Box whole{0, 0, 0, s.byteWidth, 1, 1};
        Box b = srcBox ? *srcBox : whole;
        if (!CheckBoxIn(b, s.byteWidth, 1, 1, why)) return false;
        // The sum is widened because x comes from the caller unchecked and could wrap. CheckBoxIn
        // has run, so the length is positive. Passing this also means that the 32-bit sum in the
        // overlap test below cannot wrap.
        if (uint64_t(x) + (b.right - b.left) > d.byteWidth)
            return Fail(why, "the copy reaches past the destination");
        // The usual test for two half-open ranges. Copying bytes 0 to 16 to offset 8 overlaps and
        // is refused; copying them to offset 16 just touches and passes.
        if (dst == src && x < b.right && b.left < x + (b.right - b.left))
            return Fail(why, "source and destination ranges overlap");
        *region = b;
        return true;
    }
    const TextureDesc& d = static_cast<const Texture*>(dst)->GetDesc();
    const TextureDesc& s = static_cast<const Texture*>(src)->GetDesc();
    uint32_t dm, ds, sm, ss;
    if (!SplitSubresource(d, dstSub, &dm, &ds))
        return Fail(why, "destination subresource " + U(dstSub) + " does not exist");
    if (!SplitSubresource(s, srcSub, &sm, &ss))
        return Fail(why, "source subresource " + U(srcSub) + " does not exist");
    if (dst == src && dstSub == srcSub) return Fail(why, "a subresource cannot be copied onto itself");
    if (d.usage == Usage::Immutable) return Fail(why, "immutable resources cannot be copied to");
    if (d.sampleDesc.count != s.sampleDesc.count) return Fail(why, "the textures differ in sample count");
    if (GetFormatInfo(d.format).family != GetFormatInfo(s.format).family)
        return Fail(why, std::string("formats ") + FormatName(s.format) + " and " + FormatName(d.format) +
                             " are of different families");
    // Giving a box counts as a partial copy even if it spans everything, and a destination offset
    // other than 0 is refused as well.
    if ((d.sampleDesc.count > 1 || (d.bindFlags & BindFlag::DepthStencil)) && (srcBox || x || y || z))
        return Fail(why, "multisampled and depth-stencil subresources are copied whole");
    Extent se = MipSize(s, sm), de = MipSize(d, dm);
    Box whole{0, 0, 0, se.width, se.height, se.depth};
    Box b = srcBox ? *srcBox : whole;
    if (!CheckBoxIn(b, se.width, se.height, se.depth, why) || !CheckBlockAligned(s.format, b, se, why))
        return false;
    uint32_t bs = GetFormatInfo(d.format).blockSize;
    if (x % bs || y % bs) return Fail(why, "block-compressed copies land on 4x4 block edges");
    // Sizes are widened so that a large offset cannot wrap. The bs - 1 makes room for a whole
    // block in a mip smaller than one: 4 texels into a 2-texel mip give 4 <= 2 + 3. For
    // uncompressed formats bs is 1 and nothing is added. Depth has no blocks and gets no such
    // room.
    if (uint64_t(x) + (b.right - b.left) > de.width + (bs - 1) ||
        uint64_t(y) + (b.bottom - b.top) > de.height + (bs - 1) ||
        uint64_t(z) + (b.back - b.front) > de.depth)
        return Fail(why, "the copy reaches past the destination subresource");
    *region = b;
    return true;
}

// Checks that a multisampled subresource can be resolved into a single-sampled one under the given
// format. Both textures must be compatible with that format, so typeless resources can be resolved
// through a typed one.
bool ValidateResolve(const Resource* dst, uint32_t dstSub, const Resource* src, uint32_t srcSub,
                     Format format, std::string* why) {
    if (!dst || !src || dst->GetDimension() != ResourceDimension::Texture2D ||
        src->GetDimension() != ResourceDimension::Texture2D)
        return Fail(why, "resolves take two 2D textures");
    const TextureDesc& d = static_cast<const Texture*>(dst)->GetDesc();
    const TextureDesc& s = static_cast<const Texture*>(src)->GetDesc();
    uint32_t dm, ds, sm, ss;
    if (!SplitSubresource(d, dstSub, &dm, &ds) || !SplitSubresource(s, srcSub, &sm, &ss))
        return Fail(why, "the subresource does not exist");
    if (s.sampleDesc.count < 2) return Fail(why, "the source is not multisampled");
    if (d.sampleDesc.count != 1) return Fail(why, "the destination is multisampled");
    if (d.usage != Usage::Default) return Fail(why, "the destination must have default usage");
    Extent de = MipSize(d, dm);
    // The source's top-level size can be used directly, because a multisampled texture has exactly
    // one mip. The destination may be a smaller mip of a larger texture: a 512x512 source fits mip
    // 1 of a 1024x1024 one.
    if (de.width != s.width || de.height != s.height)
        return Fail(why, "source and destination differ in size");
    const FormatInfo& fi = GetFormatInfo(format);
    // A depth-stencil format resolves the stencil plane alone, a format that
    // reads the depth plane (R24_UNORM_X8_TYPELESS, R32_FLOAT_X8X24_TYPELESS)
    // the depth plane alone; each pixel takes one of its samples' values:
    // stencil codes cannot be averaged, nor depths of different surfaces. A
    // caller that needs the nearest or farthest sample resolves in a shader.
    const bool stencil = (fi.flags & FormatFlag::Stencil) && (fi.flags & FormatFlag::Depth);
    // The stencil case is exempted first, because such a format carries the Depth flag that is
    // refused otherwise. Integer formats are refused since their samples cannot be averaged into a
    // meaningful value.
    if (!fi.name || (!stencil && (fi.flags & (FormatFlag::Typeless | FormatFlag::Depth | FormatFlag::UInt |
                                              FormatFlag::SInt))))
        return Fail(why, std::string("cannot resolve as ") + FormatName(format));
    if (!FormatsCompatible(s.format, format) || !FormatsCompatible(d.format, format))
        return Fail(why, std::string(FormatName(format)) + " does not fit both textures");
    return true;
}

// Checks a range of binding slots and logs the refusal itself, instead of handing back a reason.
// The sum is 64-bit so that a huge start cannot wrap into range. With a limit of 16, start 14 and
// count 2 pass, while count 4 is reported as slots 14..17.
bool CheckSlotRange(const char* call, Stage stage, uint32_t start, uint32_t count, uint32_t limit) {
    if (uint64_t(start) + count <= limit) return true;
    Log(LogLevel::Error, "%s: %s-stage slots %u..%u are beyond the %u the device offers; nothing bound", call,
        StageName(stage), start, start + count - 1, limit);
    return false;
}

// Logs a reason gathered by the checks above under the name of the call that failed. The text goes
// in as an argument, not as the format string, so a percent sign in it is printed as it is.
void LogRefusal(const char* call, const std::string& why) {
    Log(LogLevel::Error, "%s: %s", call, why.c_str());
}

}  // namespace gpu
