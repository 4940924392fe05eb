// GPU layer, GL back end: the immediate context.
#include "platform/gpu/glcontext.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/gpu/log.h"
#include "platform/gpu/validate.h"

namespace gpu {

namespace {

// Front faces: glClipControl(GL_UPPER_LEFT) keeps GL's winding test in clip-space
// terms, so triangles clockwise on the engine's screen are clockwise to GL.
constexpr GLenum kFrontClockwise = GL_CW;
constexpr GLenum kFrontCounterClockwise = GL_CCW;

constexpr uint32_t kLiftScissor = 1, kLiftColor = 2, kLiftDepth = 4, kLiftStencil = 8;

GLenum GlBlendFactor(Blend b) {
    switch (b) {
        case Blend::Zero:
            return GL_ZERO;
        case Blend::One:
            return GL_ONE;
        case Blend::SrcColor:
            return GL_SRC_COLOR;
        case Blend::InvSrcColor:
            return GL_ONE_MINUS_SRC_COLOR;
        case Blend::SrcAlpha:
            return GL_SRC_ALPHA;
        case Blend::InvSrcAlpha:
            return GL_ONE_MINUS_SRC_ALPHA;
        case Blend::DestAlpha:
            return GL_DST_ALPHA;
        case Blend::InvDestAlpha:
            return GL_ONE_MINUS_DST_ALPHA;
        case Blend::DestColor:
            return GL_DST_COLOR;
        case Blend::InvDestColor:
            return GL_ONE_MINUS_DST_COLOR;
        case Blend::SrcAlphaSat:
            return GL_SRC_ALPHA_SATURATE;
        case Blend::BlendFactor:
            return GL_CONSTANT_COLOR;
        case Blend::InvBlendFactor:
            return GL_ONE_MINUS_CONSTANT_COLOR;
        case Blend::Src1Color:
            return GL_SRC1_COLOR;
        case Blend::InvSrc1Color:
            return GL_ONE_MINUS_SRC1_COLOR;
        case Blend::Src1Alpha:
            return GL_SRC1_ALPHA;
        case Blend::InvSrc1Alpha:
            return GL_ONE_MINUS_SRC1_ALPHA;
    }
    return GL_ONE;
}

GLenum GlBlendOp(BlendOp o) {
    switch (o) {
        case BlendOp::Add:
            return GL_FUNC_ADD;
        case BlendOp::Subtract:
            return GL_FUNC_SUBTRACT;
        case BlendOp::RevSubtract:
            return GL_FUNC_REVERSE_SUBTRACT;
        case BlendOp::Min:
            return GL_MIN;
        case BlendOp::Max:
            return GL_MAX;
    }
    return GL_FUNC_ADD;
}

// The table is read by the comparison's number: 1 gives GL_NEVER, 2 GL_LESS, 8 GL_ALWAYS. Entry 0
// repeats GL_NEVER, and a number above 8 is sent there too, so the lookup stays inside the table.
GLenum GlCompareFn(Comparison c) {
    static const GLenum k[] = {GL_NEVER,   GL_NEVER,    GL_LESS,   GL_EQUAL, GL_LEQUAL,
                               GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return k[uint32_t(c) <= 8 ? uint32_t(c) : 0];
}

// IncrSat and DecrSat stop at the ends of the stencil range, as plain GL_INCR and GL_DECR do,
// while Incr and Decr need the WRAP forms. From 255, IncrSat stays at 255 and Incr goes to 0.
GLenum GlStencilOp(StencilOp o) {
    switch (o) {
        case StencilOp::Keep:
            return GL_KEEP;
        case StencilOp::Zero:
            return GL_ZERO;
        case StencilOp::Replace:
            return GL_REPLACE;
        case StencilOp::IncrSat:
            return GL_INCR;
        case StencilOp::DecrSat:
            return GL_DECR;
        case StencilOp::Invert:
            return GL_INVERT;
        case StencilOp::Incr:
            return GL_INCR_WRAP;
        case StencilOp::Decr:
            return GL_DECR_WRAP;
    }
    return GL_KEEP;
}

GLenum GlMode(PrimitiveTopology t) {
    switch (t) {
        case PrimitiveTopology::PointList:
            return GL_POINTS;
        case PrimitiveTopology::LineList:
            return GL_LINES;
        case PrimitiveTopology::LineStrip:
            return GL_LINE_STRIP;
        case PrimitiveTopology::TriangleList:
            return GL_TRIANGLES;
        case PrimitiveTopology::TriangleStrip:
            return GL_TRIANGLE_STRIP;
        case PrimitiveTopology::LineListAdj:
            return GL_LINES_ADJACENCY;
        case PrimitiveTopology::LineStripAdj:
            return GL_LINE_STRIP_ADJACENCY;
        case PrimitiveTopology::TriangleListAdj:
            return GL_TRIANGLES_ADJACENCY;
        case PrimitiveTopology::TriangleStripAdj:
            return GL_TRIANGLE_STRIP_ADJACENCY;
        default:
            return 0;
    }
}

// Indexed by stage number: 0 vertex, 1 pixel, 2 geometry, so the order must follow the Stage
// enumeration. Compute, stage 3, has no entry because DoSetShader keeps it out of the program
// pipeline.
const GLbitfield kStageBits[3] = {GL_VERTEX_SHADER_BIT, GL_FRAGMENT_SHADER_BIT, GL_GEOMETRY_SHADER_BIT};

// Covers the fields ApplyBlend sends for one target. A field missing here would let ApplyBlend
// skip a target in which that field alone had changed.
bool SameTarget(const RenderTargetBlendDesc& a, const RenderTargetBlendDesc& b) {
    return a.blendEnable == b.blendEnable && a.srcBlend == b.srcBlend && a.destBlend == b.destBlend &&
           a.blendOp == b.blendOp && a.srcBlendAlpha == b.srcBlendAlpha &&
           a.destBlendAlpha == b.destBlendAlpha && a.blendOpAlpha == b.blendOpAlpha &&
           a.renderTargetWriteMask == b.renderTargetWriteMask;
}

bool SameStencilFace(const DepthStencilOpDesc& a, const DepthStencilOpDesc& b) {
    return a.stencilFailOp == b.stencilFailOp && a.stencilDepthFailOp == b.stencilDepthFailOp &&
           a.stencilPassOp == b.stencilPassOp && a.stencilFunc == b.stencilFunc;
}

// A layered attachment takes the whole mip level, so a geometry shader can choose the layer it
// writes to; otherwise at.layer picks the one layer to attach.
void Attach(GLuint fbo, GLenum point, const GlAttachment& at) {
    if (at.layered)
        glNamedFramebufferTexture(fbo, point, at.texture, at.level);
    else
        glNamedFramebufferTextureLayer(fbo, point, at.texture, at.level, at.layer);
}

const BlendDesc kDefaultBlend;
const DepthStencilDesc kDefaultDepthStencil;
const RasterizerDesc kDefaultRasterizer;

}  // namespace

// The array holds plain pointers without padding, so comparing bytes is exact. Views are told
// apart by address, which is why a dying view's entries must leave fbos_ through PurgeFramebuffers
// before its address can be used again.
bool GlContext::FboKey::operator==(const FboKey& o) const {
    return std::memcmp(views, o.views, sizeof views) == 0;
}

// The pointers are mixed in slot order with a multiplication between them, so the same two views
// in swapped slots normally hash differently. The multiplication carries differences to the high
// bits, and the shift folds them back into the low ones.
size_t GlContext::FboKeyHash::operator()(const FboKey& k) const {
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (const void* v : k.views) {
        h ^= uint64_t(reinterpret_cast<uintptr_t>(v));
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 29;
    }
    return size_t(h);
}

GlContext::GlContext(GlDevice* device) : FrontContext(device), dev_(device), bind_(device->Bindings()) {
    // No rectangle matches these, so the first SetScissorRects always reaches GL.
    for (Rect& r : scissors_)
        r = Rect{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
}

GlContext::~GlContext() = default;

// Sets the GL state that lasts for the life of the context and creates the objects the other
// methods lean on. The vertex array and the program pipeline are bound once here and then edited
// in place. It needs a current context and must run before the state setters. The result is false
// if GL has an error recorded by the end.
bool GlContext::InitGl() {
    // The engine's conventions: 0..1 depth and the top-left origin.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    // GL now encodes what is written to sRGB attachments and leaves other formats alone, so the
    // attachment's format decides. PresentToWindow turns this off for its blit and has to turn it
    // on again.
    glEnable(GL_FRAMEBUFFER_SRGB);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    // The restart index follows the index type, 0xFFFF for 16-bit and 0xFFFFFFFF for 32-bit
    // indices, so a change of index format needs no further call.
    glEnable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    // GL's default rounds row starts up to 4 bytes. With 1, a row of 3 one-byte texels takes 3
    // bytes, so the strides GL derives from the row lengths set in CopyTextureRegion carry no
    // padding.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glCreateVertexArrays(1, &vao_);
    glBindVertexArray(vao_);
    glCreateProgramPipelines(1, &pipeline_);
    glBindProgramPipeline(pipeline_);
    GLint maxW = 16384, maxH = 16384;
    glGetIntegerv(GL_MAX_FRAMEBUFFER_WIDTH, &maxW);
    glGetIntegerv(GL_MAX_FRAMEBUFFER_HEIGHT, &maxH);
    // A framebuffer without attachments needs a default width and height to be complete. The
    // largest size GL allows leaves it to the viewport to bound draws that write through unordered
    // access views alone.
    glCreateFramebuffers(1, &emptyFbo_);
    glNamedFramebufferParameteri(emptyFbo_, GL_FRAMEBUFFER_DEFAULT_WIDTH, maxW);
    glNamedFramebufferParameteri(emptyFbo_, GL_FRAMEBUFFER_DEFAULT_HEIGHT, maxH);
    glCreateFramebuffers(2, scratch_);
    // The sampler that serves a sampler slot with nothing bound.
    glCreateSamplers(1, &defaultSampler_);
    glSamplerParameteri(defaultSampler_, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glSamplerParameteri(defaultSampler_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    for (GLenum w : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
        glSamplerParameteri(defaultSampler_, w, GL_CLAMP_TO_EDGE);
    const float one[4] = {1, 1, 1, 1};
    glSamplerParameterfv(defaultSampler_, GL_TEXTURE_BORDER_COLOR, one);
    ResetStateShadow();
    BindFramebuffer(emptyFbo_);
    return glGetError() == GL_NO_ERROR;
}

// Forces the default states into GL and into the shadow copies, whatever either held. The pointers
// become null because null stands for these same defaults in the three state setters, so a later
// call with null and the same factor, mask or reference can be skipped.
void GlContext::ResetStateShadow() {
    blendPtr_ = dsPtr_ = rsPtr_ = nullptr;
    const float one[4] = {1, 1, 1, 1};
    ApplyBlend(kDefaultBlend, one, 0xFFFFFFFFu, true);
    ApplyDepthStencil(kDefaultDepthStencil, 0, true);
    ApplyRasterizer(kDefaultRasterizer, true);
}

// The context must still be current. Framebuffer, pipeline and vertex array are unbound before
// they are deleted. The framebuffers that clears create are held in the views' clearFbo, not in
// fbos_, and are no part of this.
void GlContext::DestroyGl() {
    for (auto& f : fbos_)
        glDeleteFramebuffers(1, &f.second);
    fbos_.clear();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindProgramPipeline(0);
    glBindVertexArray(0);
    glDeleteFramebuffers(1, &emptyFbo_);
    glDeleteFramebuffers(2, scratch_);
    // This buffer exists only after an indexed indirect draw with an index offset. Name and size
    // are cleared together, because DoDrawIndexedInstancedIndirect decides from the size whether
    // the buffer will do.
    if (offsetIndices_) glDeleteBuffers(1, &offsetIndices_);
    offsetIndices_ = 0;
    offsetIndexBytes_ = 0;
    glDeleteSamplers(1, &defaultSampler_);
    glDeleteProgramPipelines(1, &pipeline_);
    glDeleteVertexArrays(1, &vao_);
}

// ---- Filtered GL binds ---------------------------------------------------------

void GlContext::BindUbo(GLuint binding, const Range& r) {
    // The Bind helpers share this filter: the shadow copy mirrors what GL holds, and an equal
    // request makes no GL call. The copy must not outlive a deleted object, since GL may give the
    // same name to a new one and its bind would then be skipped. DoForget clears entries for that
    // reason.
    if (!(ubo_[binding] != r)) return;
    ubo_[binding] = r;
    if (r.buffer)
        glBindBufferRange(GL_UNIFORM_BUFFER, binding, r.buffer, r.offset, r.size);
    else
        glBindBufferBase(GL_UNIFORM_BUFFER, binding, 0);
}

void GlContext::BindSsbo(GLuint binding, const Range& r) {
    if (!(ssbo_[binding] != r)) return;
    ssbo_[binding] = r;
    if (r.buffer)
        glBindBufferRange(GL_SHADER_STORAGE_BUFFER, binding, r.buffer, r.offset, r.size);
    else
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding, 0);
}

void GlContext::BindUnit(GLuint unit, GLuint texture) {
    if (units_[unit] == texture) return;
    units_[unit] = texture;
    glBindTextureUnit(unit, texture);
}

void GlContext::BindSamplerUnit(GLuint unit, GLuint sampler) {
    if (unitSamplers_[unit] == sampler) return;
    unitSamplers_[unit] = sampler;
    glBindSampler(unit, sampler);
}

void GlContext::BindImage(GLuint unit, const Image& image) {
    if (!(images_[unit] != image)) return;
    images_[unit] = image;
    glBindImageTexture(unit, image.texture, image.level, image.layered, image.layer, GL_READ_WRITE,
                       image.format);
}

// This touches the draw binding alone. Clears, blits and resolves name their framebuffers in the
// call, so boundFbo_ stays true across them.
void GlContext::BindFramebuffer(GLuint fbo) {
    if (boundFbo_ == fbo) return;
    boundFbo_ = fbo;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
}

// ---- Shaders and resources ---------------------------------------------------------

void GlContext::DoSetShader(Stage stage, Shader* shader) {
    auto* s = static_cast<GlShader*>(shader);
    uint32_t i = uint32_t(stage);
    if (ShaderOf(stage) == s) return;
    // Which sampler goes with which texture belongs to the shader, so a new shader needs its
    // samplers applied again even if no sampler slot changed. The work waits for the next draw or
    // dispatch, so several changes in a row cost one pass.
    samplersDirty_ |= 1u << i;
    // Graphics programs are attached to the pipeline object, where program 0 empties the stage.
    // The compute program is left to PrepareDispatch, which makes it current with glUseProgram.
    if (stage != Stage::Compute) {
        GLuint program = s ? s->program : 0;
        if (stagePrograms_[i] != program) {
            stagePrograms_[i] = program;
            glUseProgramStages(pipeline_, kStageBits[i], program);
        }
    }
}

// GL takes one sampler per texture unit, while the shaders here join texture slots and sampler
// slots freely. A pair of texture slot 3 and sampler slot 0 puts whatever is in sampler slot 0 on
// the unit of texture slot 3. pairedUnits_ remembers the units written for the stage, so the next
// shader can clear those it does not sample.
void GlContext::ApplySamplers(Stage stage) {
    GlShader* s = ShaderOf(stage);
    std::vector<GLuint>& paired = pairedUnits_[uint32_t(stage)];
    // Units an earlier shader sampled and this one does not go back to no sampler,
    // so that loads of integer textures there stay complete; units both sample keep
    // theirs, so switching between shaders of one layout binds no sampler twice.
    for (GLuint unit : paired) {
        bool kept = s && std::any_of(s->samplers.begin(), s->samplers.end(), [&](const ShaderSamplerPair& p) {
                        return bind_.TextureUnit(stage, p.textureSlot) == unit;
                    });
        if (!kept) BindSamplerUnit(unit, 0);
    }
    paired.clear();
    if (!s) return;
    for (const ShaderSamplerPair& p : s->samplers) {
        GlSampler* smp = samplers_[uint32_t(stage)][p.samplerSlot];
        GLuint unit = bind_.TextureUnit(stage, p.textureSlot);
        BindSamplerUnit(unit, smp ? smp->name : defaultSampler_);
        paired.push_back(unit);
    }
}

// A null array clears the run of slots. first and num can narrow a buffer to a window, which
// ConstantWindowOf works out with the device's alignment. If it gives none, the range stays empty
// and the point is unbound, though cbs_ still records the buffer so that DoForget can find it.
void GlContext::DoSetConstantBuffers(Stage stage, uint32_t start, uint32_t count, Buffer* const* buffers,
                                     const uint32_t* first, const uint32_t* num) {
    for (uint32_t i = 0; i < count; ++i) {
        auto* b = static_cast<GlBuffer*>(buffers ? buffers[i] : nullptr);
        Range r;
        ConstantWindow w;
        if (b && ConstantWindowOf(b->GetDesc(), first, num, i, dev_->ConstantAlignment(), &w))
            r = Range{b->name, GLintptr(w.offset), GLsizeiptr(w.size)};
        cbs_[uint32_t(stage)][start + i] = b;
        BindUbo(bind_.ConstantBuffer(stage, start + i), r);
    }
}

// A view reaches the shader as a texture or as a storage buffer, and the two have separate binding
// points. Setting one kind clears the other, so nothing of the slot's previous view stays visible.
// Slots from shaderResourceBuffers upward have no storage point to set.
void GlContext::DoSetShaderResources(Stage stage, uint32_t start, uint32_t count,
                                     ShaderResourceView* const* views) {
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t slot = start + i;
        auto* v = static_cast<GlSrv*>(views ? views[i] : nullptr);
        if (srvs_[uint32_t(stage)][slot] == v) continue;
        bool storage = v && v->kind == GlSrv::Kind::StorageBuffer;
        srvs_[uint32_t(stage)][slot] = v;
        BindUnit(bind_.TextureUnit(stage, slot), v && !storage ? v->texture : 0);
        if (slot < bind_.limits.shaderResourceBuffers)
            BindSsbo(bind_.SrvStorage(stage, slot), storage ? Range{v->buffer, v->offset, v->size} : Range{});
    }
}

// The samplers are just recorded here. Which units they belong on depends on the shader in place
// at the next draw or dispatch, so the GL binds are left to ApplySamplers.
void GlContext::DoSetSamplers(Stage stage, uint32_t start, uint32_t count, SamplerState* const* samplers) {
    for (uint32_t i = 0; i < count; ++i) {
        auto* s = static_cast<GlSampler*>(samplers ? samplers[i] : nullptr);
        if (samplers_[uint32_t(stage)][start + i] != s) {
            samplers_[uint32_t(stage)][start + i] = s;
            samplersDirty_ |= 1u << uint32_t(stage);
        }
    }
}

void GlContext::DoSetUnorderedAccessViews(Stage stage, uint32_t start, uint32_t count,
                                          UnorderedAccessView* const* views) {
    // Row 1 of uavs_ belongs to compute and row 0 to the draw stages, which is why DoForget and
    // DoClearState name Stage::Pixel for row 0.
    uint32_t which = stage == Stage::Compute ? 1 : 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t slot = start + i;
        auto* v = static_cast<GlUav*>(views ? views[i] : nullptr);
        uavs_[which][slot] = v;
        bool storage = v && v->kind == GlUav::Kind::StorageBuffer;
        BindImage(bind_.ImageUnit(stage, slot),
                  v && !storage ? Image{v->texture, v->level, v->layered, v->layer, v->format} : Image{});
        BindSsbo(bind_.UavStorage(stage, slot), storage ? Range{v->buffer, v->offset, v->size} : Range{});
    }
    if (!which) {
        // One past the highest occupied slot: views in slots 1 and 3 give 4. The row is scanned
        // from the start because this call may have emptied the slot that was highest. FinishDraw
        // tests the count for zero.
        pixelUavCount_ = 0;
        for (uint32_t i = 0; i < bind_.limits.unorderedAccessViews; ++i)
            if (uavs_[0][i]) pixelUavCount_ = i + 1;
    }
}

// ---- Input assembly -------------------------------------------------------------------

void GlContext::ApplyLayout(GlLayout* layout) {
    static const GlAttrib kOff;
    for (uint32_t loc = 0; loc < kMaxVertexInputs; ++loc) {
        const GlAttrib& want = layout ? layout->attribs[loc] : kOff;
        GlAttrib& have = attribs_[loc];
        // Formats are compared location by location, so switching between layouts that share
        // attributes sends just the ones that differ. The buffers are not involved: they sit in
        // slots, which glVertexArrayAttribBinding joins to the attributes.
        if (want == have) continue;
        if (want.enabled) {
            if (want.integer)
                glVertexArrayAttribIFormat(vao_, loc, want.size, want.type, want.offset);
            else
                glVertexArrayAttribFormat(vao_, loc, want.size, want.type, want.normalized, want.offset);
            glVertexArrayAttribBinding(vao_, loc, want.slot);
            if (!have.enabled) glEnableVertexArrayAttrib(vao_, loc);
        } else {
            glDisableVertexArrayAttrib(vao_, loc);
        }
        have = want;
    }
    if (layout) {
        for (uint32_t slot = 0; slot < bind_.limits.vertexBuffers; ++slot) {
            // Bit n of slotMask says that the layout reads slot n, so slot 2 is tested with 4. The
            // divisor of an unread slot stays as it is in GL and in divisors_, until a layout that
            // reads the slot compares against it.
            if (!(layout->slotMask & (1u << slot)) || divisors_[slot] == layout->divisors[slot]) continue;
            divisors_[slot] = layout->divisors[slot];
            glVertexArrayBindingDivisor(vao_, slot, divisors_[slot]);
        }
    }
}

void GlContext::DoSetInputLayout(InputLayout* layout) {
    auto* l = static_cast<GlLayout*>(layout);
    if (l == layout_) return;
    layout_ = l;
    ApplyLayout(l);
}

// vbs_ keeps the buffer object, for DoForget to find, while vertexBuffers_ and strides_ mirror
// what the vertex array holds and decide whether GL must be called. A slot without a buffer gets
// name, offset and stride 0. The Range's size stays 0, since the GL call takes none.
void GlContext::DoSetVertexBuffers(uint32_t start, uint32_t count, Buffer* const* buffers,
                                   const uint32_t* strides, const uint32_t* offsets) {
    for (uint32_t i = 0; i < count; ++i) {
        auto* b = static_cast<GlBuffer*>(buffers ? buffers[i] : nullptr);
        uint32_t slot = start + i;
        uint32_t stride = b && strides ? strides[i] : 0;
        uint32_t offset = b && offsets ? offsets[i] : 0;
        vbs_[slot] = VertexBinding{b, stride, offset};
        Range r{b ? b->name : 0, GLintptr(offset), 0};
        if (vertexBuffers_[slot] != r || strides_[slot] != stride) {
            vertexBuffers_[slot] = r;
            strides_[slot] = stride;
            glVertexArrayVertexBuffer(vao_, slot, r.buffer, r.offset, GLsizei(stride));
        }
    }
}

// Format and offset are ignored: the vertex array holds just the buffer's name, and the draws take
// the rest from BoundIndexFormat and BoundIndexOffset. A change of these alone makes no GL call.
void GlContext::DoSetIndexBuffer(Buffer* buffer, Format, uint32_t) {
    auto* b = static_cast<GlBuffer*>(buffer);
    GLuint name = b ? b->name : 0;
    if (elementBuffer_ != name) {
        elementBuffer_ = name;
        glVertexArrayElementBuffer(vao_, name);
    }
}

void GlContext::DoSetPrimitiveTopology(PrimitiveTopology topology) { mode_ = GlMode(topology); }

// ---- Fixed-function state ------------------------------------------------------------

void GlContext::ApplyBlend(const BlendDesc& d, const float factor[4], uint32_t sampleMask, bool force) {
    if (!d.independentBlendEnable) {
        // One state for every target: the calls without an index keep GL (and Mesa)
        // on its shared blend path instead of eight per-target copies.
        const RenderTargetBlendDesc& want = d.renderTarget[0];
        const RenderTargetBlendDesc& have = blendRt_[0];
        // After per-target calls, blendRt_[0] speaks for target 0 alone and the others may differ.
        // Coming back to one shared state therefore sends everything, even if target 0 already
        // matches.
        bool all = force || !blendUniform_;
        if (all || want.blendEnable != have.blendEnable) {
            if (want.blendEnable)
                glEnable(GL_BLEND);
            else
                glDisable(GL_BLEND);
        }
        if (all || want.srcBlend != have.srcBlend || want.destBlend != have.destBlend ||
            want.srcBlendAlpha != have.srcBlendAlpha || want.destBlendAlpha != have.destBlendAlpha)
            glBlendFuncSeparate(GlBlendFactor(want.srcBlend), GlBlendFactor(want.destBlend),
                                GlBlendFactor(want.srcBlendAlpha), GlBlendFactor(want.destBlendAlpha));
        if (all || want.blendOp != have.blendOp || want.blendOpAlpha != have.blendOpAlpha)
            glBlendEquationSeparate(GlBlendOp(want.blendOp), GlBlendOp(want.blendOpAlpha));
        if (all || want.renderTargetWriteMask != have.renderTargetWriteMask) {
            uint8_t m = want.renderTargetWriteMask;
            glColorMask(m & ColorWrite::Red, m & ColorWrite::Green, m & ColorWrite::Blue,
                        m & ColorWrite::Alpha);
        }
        for (RenderTargetBlendDesc& t : blendRt_)
            t = want;
        blendUniform_ = true;
    } else {
        for (uint32_t i = 0; i < kMaxRenderTargets; ++i) {
            const RenderTargetBlendDesc& want = d.renderTarget[i];
            RenderTargetBlendDesc& have = blendRt_[i];
            // blendUniform_ keeps its value until the loop has ended, so the first per-target
            // state after a shared one sends the full set of calls for each target. Clearing it
            // inside the loop would do so for the first target alone.
            bool all = force || blendUniform_;
            if (!all && SameTarget(want, have)) continue;
            if (all || want.blendEnable != have.blendEnable) {
                if (want.blendEnable)
                    glEnablei(GL_BLEND, i);
                else
                    glDisablei(GL_BLEND, i);
            }
            if (all || want.srcBlend != have.srcBlend || want.destBlend != have.destBlend ||
                want.srcBlendAlpha != have.srcBlendAlpha || want.destBlendAlpha != have.destBlendAlpha)
                glBlendFuncSeparatei(i, GlBlendFactor(want.srcBlend), GlBlendFactor(want.destBlend),
                                     GlBlendFactor(want.srcBlendAlpha), GlBlendFactor(want.destBlendAlpha));
            if (all || want.blendOp != have.blendOp || want.blendOpAlpha != have.blendOpAlpha)
                glBlendEquationSeparatei(i, GlBlendOp(want.blendOp), GlBlendOp(want.blendOpAlpha));
            if (all || want.renderTargetWriteMask != have.renderTargetWriteMask) {
                uint8_t m = want.renderTargetWriteMask;
                glColorMaski(i, m & ColorWrite::Red, m & ColorWrite::Green, m & ColorWrite::Blue,
                             m & ColorWrite::Alpha);
            }
            have = want;
        }
        blendUniform_ = false;
    }
    if (force || d.alphaToCoverageEnable != alphaToCoverage_) {
        alphaToCoverage_ = d.alphaToCoverageEnable;
        if (alphaToCoverage_)
            glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
        else
            glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    }
    // The factor and the sample mask come with the call and not with the state object, so they are
    // compared separately: the same state may return with other values.
    if (force || std::memcmp(factor, blendFactor_, sizeof blendFactor_) != 0) {
        std::memcpy(blendFactor_, factor, sizeof blendFactor_);
        glBlendColor(factor[0], factor[1], factor[2], factor[3]);
    }
    if (force || sampleMask != sampleMask_) {
        sampleMask_ = sampleMask;
        // With all bits set no sample is held back, so the mask is switched off. Another value
        // enables it and sends its bits: 0x5 lets samples 0 and 2 through.
        if (sampleMask == 0xFFFFFFFFu) {
            glDisable(GL_SAMPLE_MASK);
        } else {
            glEnable(GL_SAMPLE_MASK);
            glSampleMaski(0, sampleMask);
        }
    }
}

// h refers to the shadow copy ds_, so it is overwritten last, after the comparisons. BeginRawWrite
// and EndRawWrite read the write masks from ds_, so it must match GL on return.
void GlContext::ApplyDepthStencil(const DepthStencilDesc& d, uint32_t ref, bool force) {
    DepthStencilDesc& h = ds_;
    if (force || d.depthEnable != h.depthEnable) {
        if (d.depthEnable)
            glEnable(GL_DEPTH_TEST);
        else
            glDisable(GL_DEPTH_TEST);
    }
    if (force || d.depthWriteMask != h.depthWriteMask) glDepthMask(d.depthWriteMask == DepthWriteMask::All);
    if (force || d.depthFunc != h.depthFunc) glDepthFunc(GlCompareFn(d.depthFunc));
    if (force || d.stencilEnable != h.stencilEnable) {
        if (d.stencilEnable)
            glEnable(GL_STENCIL_TEST);
        else
            glDisable(GL_STENCIL_TEST);
    }
    // glStencilFuncSeparate takes comparison, reference and read mask together, so a change of one
    // repeats the call. GL gets the low 8 bits of the reference, 0x1FF becoming 0xFF, but
    // stencilRef_ keeps the uncut number, because DoSetDepthStencilState compares against that.
    bool refChanged = ref != stencilRef_;
    if (force || refChanged || d.stencilReadMask != h.stencilReadMask ||
        d.frontFace.stencilFunc != h.frontFace.stencilFunc)
        glStencilFuncSeparate(GL_FRONT, GlCompareFn(d.frontFace.stencilFunc), GLint(ref & 0xFF),
                              d.stencilReadMask);
    if (force || refChanged || d.stencilReadMask != h.stencilReadMask ||
        d.backFace.stencilFunc != h.backFace.stencilFunc)
        glStencilFuncSeparate(GL_BACK, GlCompareFn(d.backFace.stencilFunc), GLint(ref & 0xFF),
                              d.stencilReadMask);
    if (force || !SameStencilFace(d.frontFace, h.frontFace))
        glStencilOpSeparate(GL_FRONT, GlStencilOp(d.frontFace.stencilFailOp),
                            GlStencilOp(d.frontFace.stencilDepthFailOp),
                            GlStencilOp(d.frontFace.stencilPassOp));
    if (force || !SameStencilFace(d.backFace, h.backFace))
        glStencilOpSeparate(GL_BACK, GlStencilOp(d.backFace.stencilFailOp),
                            GlStencilOp(d.backFace.stencilDepthFailOp),
                            GlStencilOp(d.backFace.stencilPassOp));
    if (force || d.stencilWriteMask != h.stencilWriteMask)
        glStencilMaskSeparate(GL_FRONT_AND_BACK, d.stencilWriteMask);
    h = d;
    stencilRef_ = ref;
}

void GlContext::ApplyRasterizer(const RasterizerDesc& d, bool force) {
    RasterizerDesc& h = rs_;
    if (force || d.fillMode != h.fillMode)
        glPolygonMode(GL_FRONT_AND_BACK, d.fillMode == FillMode::Wireframe ? GL_LINE : GL_FILL);
    // Turning culling off leaves GL's choice of face as it was. Turning it on again is a change of
    // cullMode as well, so the face is sent along with the enable.
    if (force || d.cullMode != h.cullMode) {
        if (d.cullMode == CullMode::Off) {
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_CULL_FACE);
            glCullFace(d.cullMode == CullMode::Front ? GL_FRONT : GL_BACK);
        }
    }
    if (force || d.frontCounterClockwise != h.frontCounterClockwise)
        glFrontFace(d.frontCounterClockwise ? kFrontCounterClockwise : kFrontClockwise);
    bool bias = d.depthBias != 0 || d.slopeScaledDepthBias != 0;
    bool hadBias = h.depthBias != 0 || h.slopeScaledDepthBias != 0;
    if (force || bias != hadBias) {
        for (GLenum e : {GL_POLYGON_OFFSET_FILL, GL_POLYGON_OFFSET_LINE, GL_POLYGON_OFFSET_POINT}) {
            if (bias)
                glEnable(e);
            else
                glDisable(e);
        }
    }
    // Without a bias the numbers are not sent, so h may hold a clamp that GL has not seen. When
    // the bias comes back they are sent all the same, because at least one of the two biases then
    // differs from the zero in h.
    if (bias && (force || d.depthBias != h.depthBias || d.slopeScaledDepthBias != h.slopeScaledDepthBias ||
                 d.depthBiasClamp != h.depthBiasClamp)) {
        // Without the clamp call (GL 4.6 or an extension) the bias goes unclamped.
        if (dev_->HasOffsetClamp() && d.depthBiasClamp != 0)
            glPolygonOffsetClamp(d.slopeScaledDepthBias, float(d.depthBias), d.depthBiasClamp);
        else
            glPolygonOffset(d.slopeScaledDepthBias, float(d.depthBias));
    }
    // GL states this the other way round: depth clamping on means that nothing is clipped at the
    // near and far planes.
    if (force || d.depthClipEnable != h.depthClipEnable) {
        if (d.depthClipEnable)
            glDisable(GL_DEPTH_CLAMP);
        else
            glEnable(GL_DEPTH_CLAMP);
    }
    if (force || d.scissorEnable != h.scissorEnable) {
        if (d.scissorEnable)
            glEnable(GL_SCISSOR_TEST);
        else
            glDisable(GL_SCISSOR_TEST);
    }
    // Multisampling overrides line smoothing. The combined value is compared, so a change of one
    // flag that does not alter the outcome makes no GL call.
    bool smooth = d.antialiasedLineEnable && !d.multisampleEnable;
    bool hadSmooth = h.antialiasedLineEnable && !h.multisampleEnable;
    if (force || smooth != hadSmooth) {
        if (smooth)
            glEnable(GL_LINE_SMOOTH);
        else
            glDisable(GL_LINE_SMOOTH);
    }
    h = d;
}

// The same object with the same factor and mask needs no work. A different object with equal
// contents gets past this test, but ApplyBlend then compares field by field and sends little or
// nothing.
void GlContext::DoSetBlendState(BlendState* state, const float factor[4], uint32_t sampleMask) {
    if (blendPtr_ == state && sampleMask == sampleMask_ &&
        std::memcmp(factor, blendFactor_, sizeof blendFactor_) == 0)
        return;
    blendPtr_ = state;
    ApplyBlend(state ? state->GetDesc() : kDefaultBlend, factor, sampleMask, false);
}

void GlContext::DoSetDepthStencilState(DepthStencilState* state, uint32_t stencilRef) {
    if (dsPtr_ == state && stencilRef == stencilRef_) return;
    dsPtr_ = state;
    ApplyDepthStencil(state ? state->GetDesc() : kDefaultDepthStencil, stencilRef, false);
}

void GlContext::DoSetRasterizerState(RasterizerState* state) {
    if (rsPtr_ == state) return;
    rsPtr_ = state;
    ApplyRasterizer(state ? state->GetDesc() : kDefaultRasterizer, false);
}

// viewportCount_ is the highest count set so far. An entry beyond it goes to GL whatever
// viewports_ holds there; entries below it are compared. The count does not shrink when a later
// call sets fewer, because GL still holds the others as recorded.
void GlContext::DoSetViewports(uint32_t count, const Viewport* v) {
    for (uint32_t i = 0; i < count; ++i) {
        if (i < viewportCount_ && std::memcmp(&viewports_[i], &v[i], sizeof(Viewport)) == 0) continue;
        viewports_[i] = v[i];
        // With the upper-left clip origin GL's window rows count from the top, as the engine's do.
        glViewportIndexedf(i, v[i].topLeftX, v[i].topLeftY, v[i].width, v[i].height);
        glDepthRangeIndexed(i, v[i].minDepth, v[i].maxDepth);
    }
    if (count > viewportCount_) viewportCount_ = count;
}

void GlContext::DoSetScissorRects(uint32_t count, const Rect* r) {
    for (uint32_t i = 0; i < count; ++i) {
        if (std::memcmp(&scissors_[i], &r[i], sizeof(Rect)) == 0) continue;
        scissors_[i] = r[i];
        // GL takes an origin and a size where Rect holds edges: left 10 and right 50 give width
        // 40. Swapped edges would give a negative size, which GL rejects, so they become an empty
        // rectangle that lets nothing through.
        int32_t w = r[i].right - r[i].left, h = r[i].bottom - r[i].top;
        glScissorIndexed(i, r[i].left, r[i].top, w > 0 ? w : 0, h > 0 ? h : 0);
    }
}

// ---- Render targets and clears ------------------------------------------------------------

GLuint GlContext::FramebufferFor(const FboKey& key) {
    // A framebuffer is built once for a combination of views and then found again by key. A key
    // without views gives emptyFbo_, which is not kept in fbos_, so PurgeFramebuffers cannot
    // delete it.
    bool any = false;
    for (const void* v : key.views)
        any |= v != nullptr;
    if (!any) return emptyFbo_;
    auto it = fbos_.find(key);
    if (it != fbos_.end()) return it->second;
    GLuint fbo = 0;
    glCreateFramebuffers(1, &fbo);
    GLenum drawBuffers[kMaxRenderTargets];
    GLenum read = GL_NONE;
    for (uint32_t i = 0; i < kMaxRenderTargets; ++i) {
        auto* rtv = static_cast<const GlRtv*>(key.views[i]);
        // Empty slots keep their place, so that shader output i writes to slot i: targets in slots
        // 0 and 2 give attachment 0, GL_NONE, attachment 2.
        drawBuffers[i] = rtv ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
        if (rtv) {
            Attach(fbo, GL_COLOR_ATTACHMENT0 + i, rtv->at);
            if (read == GL_NONE) read = GL_COLOR_ATTACHMENT0 + i;
        }
    }
    if (auto* dsv = static_cast<const GlDsv*>(key.views[kMaxRenderTargets]))
        Attach(fbo, dsv->attachment, dsv->at);
    glNamedFramebufferDrawBuffers(fbo, GLsizei(kMaxRenderTargets), drawBuffers);
    glNamedFramebufferReadBuffer(fbo, read);
    GLenum status = glCheckNamedFramebufferStatus(fbo, GL_DRAW_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
        LogOnce(kOnceIncomplete,
                "SetRenderTargets: GL cannot draw to this set of targets (status 0x%x); draws to it fail",
                status);
    // An incomplete framebuffer is stored too, so setting the same targets again neither builds
    // nor checks it a second time.
    fbos_[key] = fbo;
    return fbo;
}

// An entry that outlived its view could be found for a new view at the same address and send draws
// to the wrong texture. A framebuffer that is bound is first replaced by emptyFbo_, since deleting
// it would make GL fall back to framebuffer 0, the window, without boundFbo_ knowing.
void GlContext::PurgeFramebuffers(const void* view) {
    for (auto it = fbos_.begin(); it != fbos_.end();) {
        bool uses = false;
        for (const void* v : it->first.views)
            uses |= v == view;
        if (uses) {
            if (boundFbo_ == it->second) BindFramebuffer(emptyFbo_);
            glDeleteFramebuffers(1, &it->second);
            it = fbos_.erase(it);
        } else {
            ++it;
        }
    }
}

// The key holds the color views by slot and the depth view last. Slots from count upward stay
// null, so setting one target also removes those set earlier in higher slots. A set equal to the
// current one ends the call before any lookup.
void GlContext::DoSetRenderTargets(uint32_t count, RenderTargetView* const* views, DepthStencilView* depth) {
    FboKey key{};
    for (uint32_t i = 0; i < count; ++i)
        key.views[i] = views ? views[i] : nullptr;
    key.views[kMaxRenderTargets] = depth;
    bool same = dsv_ == depth;
    for (uint32_t i = 0; i < kMaxRenderTargets && same; ++i)
        same = rtvs_[i] == key.views[i];
    if (same) return;
    for (uint32_t i = 0; i < kMaxRenderTargets; ++i)
        rtvs_[i] = static_cast<GlRtv*>(const_cast<void*>(key.views[i]));
    dsv_ = static_cast<GlDsv*>(depth);
    BindFramebuffer(FramebufferFor(key));
}

// GL applies the scissor test to clears and blits and the write masks to clears, while the
// operations that call this are meant to write regardless of them. What is in the way is lifted
// and noted in lifted_. The shadow copies keep their values, and EndRawWrite restores from them,
// so no state may be set in between. Pairs must not nest, because lifted_ starts again from 0.
void GlContext::BeginRawWrite(bool color, bool depth, bool stencil) {
    lifted_ = 0;
    if (rs_.scissorEnable) {
        glDisable(GL_SCISSOR_TEST);
        lifted_ |= kLiftScissor;
    }
    // The clears and color resolves write through draw buffer 0 of their own framebuffers, so the
    // mask of index 0 is the one that counts.
    if (color && blendRt_[0].renderTargetWriteMask != ColorWrite::All) {
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        lifted_ |= kLiftColor;
    }
    if (depth && ds_.depthWriteMask != DepthWriteMask::All) {
        glDepthMask(GL_TRUE);
        lifted_ |= kLiftDepth;
    }
    if (stencil && ds_.stencilWriteMask != 0xFF) {
        glStencilMaskSeparate(GL_FRONT_AND_BACK, 0xFF);
        lifted_ |= kLiftStencil;
    }
}

void GlContext::EndRawWrite() {
    if (lifted_ & kLiftScissor) glEnable(GL_SCISSOR_TEST);
    if (lifted_ & kLiftColor) {
        uint8_t m = blendRt_[0].renderTargetWriteMask;
        glColorMaski(0, m & ColorWrite::Red, m & ColorWrite::Green, m & ColorWrite::Blue,
                     m & ColorWrite::Alpha);
    }
    if (lifted_ & kLiftDepth) glDepthMask(GL_FALSE);
    if (lifted_ & kLiftStencil) glStencilMaskSeparate(GL_FRONT_AND_BACK, ds_.stencilWriteMask);
    lifted_ = 0;
}

// The view gets a framebuffer of its own on its first clear and keeps it in clearFbo, so the bound
// targets stay bound. Integer formats need the call of their own type, because GL leaves the
// result of the float one undefined; the values are cut to whole numbers, 3.7 to 3.
void GlContext::DoClearRenderTargetView(RenderTargetView* view, const float c[4]) {
    Barrier();
    auto* v = static_cast<GlRtv*>(view);
    if (!v->at.clearFbo) {
        glCreateFramebuffers(1, &v->at.clearFbo);
        Attach(v->at.clearFbo, GL_COLOR_ATTACHMENT0, v->at);
        glNamedFramebufferDrawBuffer(v->at.clearFbo, GL_COLOR_ATTACHMENT0);
    }
    BeginRawWrite(true, false, false);
    if (v->uinteger) {
        GLuint u[4] = {GLuint(c[0]), GLuint(c[1]), GLuint(c[2]), GLuint(c[3])};
        glClearNamedFramebufferuiv(v->at.clearFbo, GL_COLOR, 0, u);
    } else if (v->integer) {
        GLint s[4] = {GLint(c[0]), GLint(c[1]), GLint(c[2]), GLint(c[3])};
        glClearNamedFramebufferiv(v->at.clearFbo, GL_COLOR, 0, s);
    } else {
        glClearNamedFramebufferfv(v->at.clearFbo, GL_COLOR, 0, c);
    }
    EndRawWrite();
}

void GlContext::DoClearDepthStencilView(DepthStencilView* view, uint32_t flags, float depth,
                                        uint8_t stencil) {
    Barrier();
    auto* v = static_cast<GlDsv*>(view);
    if (!v->at.clearFbo) {
        glCreateFramebuffers(1, &v->at.clearFbo);
        Attach(v->at.clearFbo, v->attachment, v->at);
        glNamedFramebufferDrawBuffer(v->at.clearFbo, GL_NONE);
    }
    bool d = flags & ClearFlag::Depth;
    // A stencil clear asked of a view whose attachment has no stencil plane is dropped, and a
    // depth clear in the same call still goes ahead.
    bool s = (flags & ClearFlag::Stencil) && v->attachment == GL_DEPTH_STENCIL_ATTACHMENT;
    BeginRawWrite(false, d, s);
    float z = depth < 0 ? 0 : depth > 1 ? 1 : depth;
    if (d && s) {
        glClearNamedFramebufferfi(v->at.clearFbo, GL_DEPTH_STENCIL, 0, z, stencil);
    } else if (d) {
        glClearNamedFramebufferfv(v->at.clearFbo, GL_DEPTH, 0, &z);
    } else if (s) {
        GLint st = stencil;
        glClearNamedFramebufferiv(v->at.clearFbo, GL_STENCIL, 0, &st);
    }
    EndRawWrite();
}

// ---- Draws and dispatches -------------------------------------------------------------------

void GlContext::PrepareDraw() {
    // A program made current with glUseProgram takes precedence over the bound pipeline, so the
    // compute program left by a dispatch has to go before the graphics stages can run.
    if (activeProgram_) {
        glUseProgram(0);
        activeProgram_ = 0;
    }
    // Bits 0 to 2 are the graphics stages. Bit 3, compute, is left standing for PrepareDispatch.
    if (samplersDirty_ & 7) {
        for (uint32_t s = 0; s < 3; ++s)
            if (samplersDirty_ & (1u << s)) ApplySamplers(Stage(s));
        samplersDirty_ &= ~7u;
    }
    Barrier();
}

// A compute shader must be set, as its program is read without a test. The program stays current
// afterwards, so a run of dispatches with one shader calls glUseProgram once.
void GlContext::PrepareDispatch() {
    GlShader* cs = ShaderOf(Stage::Compute);
    if (activeProgram_ != cs->program) {
        activeProgram_ = cs->program;
        glUseProgram(cs->program);
    }
    if (samplersDirty_ & 8) {
        ApplySamplers(Stage::Compute);
        samplersDirty_ &= ~8u;
    }
    Barrier();
}

void GlContext::FinishDraw() {
    // Later reads see what pixel shaders wrote through their views.
    if (pixelUavCount_) barrierPending_ = true;
}

namespace {
// Formats other than R32_UINT count as 16-bit both here and in IndexBytes, so the type given to GL
// and the byte offsets stay in step.
GLenum IndexType(Format f) { return f == Format::R32_UINT ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT; }
uint32_t IndexBytes(Format f) { return f == Format::R32_UINT ? 4 : 2; }
const void* Offset(uint64_t bytes) { return reinterpret_cast<const void*>(uintptr_t(bytes)); }
void* PackOffset(uint64_t bytes) { return reinterpret_cast<void*>(uintptr_t(bytes)); }
}  // namespace

void GlContext::DoDraw(uint32_t n, uint32_t start) {
    if (!DrawReady("Draw")) return;
    PrepareDraw();
    glDrawArrays(mode_, GLint(start), GLsizei(n));
    FinishDraw();
}

// start counts indices and BoundIndexOffset counts bytes, so start is scaled first: offset 100 and
// start 6 with 16-bit indices give byte 112. GL adds base to the index values after reading them.
void GlContext::DoDrawIndexed(uint32_t n, uint32_t start, int32_t base) {
    if (!IndexedDrawReady("DrawIndexed")) return;
    PrepareDraw();
    Format f = BoundIndexFormat();
    glDrawElementsBaseVertex(mode_, GLsizei(n), IndexType(f),
                             Offset(BoundIndexOffset() + uint64_t(start) * IndexBytes(f)), base);
    FinishDraw();
}

void GlContext::DoDrawInstanced(uint32_t n, uint32_t instances, uint32_t start, uint32_t startInstance) {
    if (!DrawReady("DrawInstanced")) return;
    PrepareDraw();
    glDrawArraysInstancedBaseInstance(mode_, GLint(start), GLsizei(n), GLsizei(instances), startInstance);
    FinishDraw();
}

void GlContext::DoDrawIndexedInstanced(uint32_t n, uint32_t instances, uint32_t start, int32_t base,
                                       uint32_t startInstance) {
    if (!IndexedDrawReady("DrawIndexedInstanced")) return;
    PrepareDraw();
    Format f = BoundIndexFormat();
    glDrawElementsInstancedBaseVertexBaseInstance(
        mode_, GLsizei(n), IndexType(f), Offset(BoundIndexOffset() + uint64_t(start) * IndexBytes(f)),
        GLsizei(instances), base, startInstance);
    FinishDraw();
}

void GlContext::DoDrawInstancedIndirect(Buffer* args, uint32_t offset) {
    if (!DrawReady("DrawInstancedIndirect")) return;
    PrepareDraw();
    GLuint name = static_cast<GlBuffer*>(args)->name;
    if (drawIndirect_ != name) {
        drawIndirect_ = name;
        glBindBuffer(GL_DRAW_INDIRECT_BUFFER, name);
    }
    glDrawArraysIndirect(mode_, Offset(offset));
    FinishDraw();
}

void GlContext::DoDrawIndexedInstancedIndirect(Buffer* args, uint32_t offset) {
    if (!IndexedDrawReady("DrawIndexedInstancedIndirect")) return;
    PrepareDraw();
    GLuint name = static_cast<GlBuffer*>(args)->name;
    if (drawIndirect_ != name) {
        drawIndirect_ = name;
        glBindBuffer(GL_DRAW_INDIRECT_BUFFER, name);
    }
    // GL counts the first index of an indirect draw from the start of the
    // element buffer and takes no offset for it, while the arguments (often
    // written on the GPU) count from the bound offset. An offset binding
    // draws from a copy of the index buffer's bytes past the offset.
    const uint32_t indexOffset = BoundIndexOffset();
    auto* indices = static_cast<GlBuffer*>(BoundIndexBuffer());
    const uint32_t indexBytes = indices->GetDesc().byteWidth;
    // With 1200 bytes of indices bound at offset 200, bytes 200 to 1199 are copied to the start of
    // offsetIndices_, so first index 0 in the arguments reads byte 200 of the original. An offset
    // at or beyond the end leaves no indices, and neither branch draws.
    if (indexOffset && indexOffset < indexBytes) {
        const uint32_t bytes = indexBytes - indexOffset;
        // The copy buffer grows and does not shrink. Its storage is immutable, so more room means
        // a new buffer. The old one is not attached to the vertex array at this point, because the
        // previous draw put elementBuffer_ back.
        if (offsetIndexBytes_ < bytes) {
            if (offsetIndices_) glDeleteBuffers(1, &offsetIndices_);
            glCreateBuffers(1, &offsetIndices_);
            glNamedBufferStorage(offsetIndices_, bytes, nullptr, 0);
            offsetIndexBytes_ = bytes;
        }
        glCopyNamedBufferSubData(indices->name, offsetIndices_, GLintptr(indexOffset), 0, GLsizeiptr(bytes));
        glVertexArrayElementBuffer(vao_, offsetIndices_);
        glDrawElementsIndirect(mode_, IndexType(BoundIndexFormat()), Offset(offset));
        // elementBuffer_ still names the caller's buffer, so the vertex array must agree with it
        // again. Otherwise DoSetIndexBuffer would skip a bind that GL needs.
        glVertexArrayElementBuffer(vao_, elementBuffer_);
    } else if (!indexOffset) {
        glDrawElementsIndirect(mode_, IndexType(BoundIndexFormat()), Offset(offset));
    }
    FinishDraw();
}

void GlContext::DoDispatch(uint32_t x, uint32_t y, uint32_t z) {
    if (!DispatchReady("Dispatch")) return;
    PrepareDispatch();
    glDispatchCompute(x, y, z);
    // A dispatch is taken to have written something, so a barrier is noted as due without a look
    // at the bound views, unlike in FinishDraw.
    barrierPending_ = true;
}

void GlContext::DoDispatchIndirect(Buffer* args, uint32_t offset) {
    if (!DispatchReady("DispatchIndirect")) return;
    PrepareDispatch();
    GLuint name = static_cast<GlBuffer*>(args)->name;
    if (dispatchIndirect_ != name) {
        dispatchIndirect_ = name;
        glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, name);
    }
    glDispatchComputeIndirect(GLintptr(offset));
    barrierPending_ = true;
}

// ---- Maps, updates and copies --------------------------------------------------------------

void GlContext::FlipDepthStencilWords(GlTexture* t, bool toGl) {
    // Depth-stencil words in a staging texture stand in one of two orders, and glPacked says
    // which: maps want the stencil in the top 8 bits, GL's packed transfers want it in the bottom
    // 8. Words already in the wanted order are left alone. Formats outside this family have one
    // order, so their flag is held at false.
    if (t->glPacked == toGl || GetFormatInfo(t->GetDesc().format).family != Format::R24G8_TYPELESS) {
        t->glPacked = toGl && GetFormatInfo(t->GetDesc().format).family == Format::R24G8_TYPELESS;
        return;
    }
    // A texture that is mapped is converted through its existing mapping, which stays in place, as
    // GL does not map a buffer twice. Otherwise the buffer is mapped for the conversion alone.
    uint8_t* p = t->mapCount ? t->mappedBase
                             : static_cast<uint8_t*>(glMapNamedBufferRange(
                                   t->pbo, 0, t->bytes, GL_MAP_READ_BIT | GL_MAP_WRITE_BIT));
    if (p) {
        for (uint32_t i = 0; i + 4 <= t->bytes; i += 4) {
            uint32_t v;
            std::memcpy(&v, p + i, 4);
            // A rotation by 8 bits: towards GL, 0xAB123456 with stencil 0xAB and depth 0x123456
            // becomes 0x123456AB, and the other direction undoes it.
            v = toGl ? (v << 8 | v >> 24) : (v >> 8 | v << 24);
            std::memcpy(p + i, &v, 4);
        }
        if (!t->mapCount) glUnmapNamedBuffer(t->pbo);
    }
    t->glPacked = toGl;
}

// Buffers are mapped directly, dynamic textures hand out the memory in upload, which DoUnmap sends
// to GL, and other textures map their pixel buffer. When the result is not Ok, mapped is left
// unwritten and the call adds no mapping.
Result GlContext::DoMap(Resource* resource, uint32_t sub, MapType type, uint32_t flags,
                        MappedSubresource* mapped) {
    const char* call = "Map";
    Barrier();
    if (resource->GetDimension() == ResourceDimension::Buffer) {
        auto* b = static_cast<GlBuffer*>(resource);
        const BufferDesc& d = b->GetDesc();
        // A timeout of 0 polls the fence of the last copy into the buffer. The flush bit matters:
        // without it, a caller that polls in a loop could wait on a fence that had not been sent
        // to the GPU.
        if ((flags & MapFlag::DoNotWait) && b->lastCopy &&
            glClientWaitSync(b->lastCopy, GL_SYNC_FLUSH_COMMANDS_BIT, 0) == GL_TIMEOUT_EXPIRED)
            return Result::WasStillDrawing;
        GLbitfield access = 0;
        switch (type) {
            case MapType::WriteDiscard:
                // Fresh storage: draws issued earlier keep reading the old contents.
                glNamedBufferData(b->name, d.byteWidth, nullptr, GL_STREAM_DRAW);
                // The map need not wait for the GPU, because the storage has just been replaced
                // and no queued command refers to the new one.
                access = GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT;
                break;
            case MapType::WriteNoOverwrite:
                // The caller writes only what no queued draw reads.
                access = GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT;
                break;
            case MapType::Read:
                access = GL_MAP_READ_BIT;
                break;
            case MapType::Write:
                access = GL_MAP_WRITE_BIT;
                break;
            case MapType::ReadWrite:
                access = GL_MAP_READ_BIT | GL_MAP_WRITE_BIT;
                break;
        }
        void* p = glMapNamedBufferRange(b->name, 0, d.byteWidth, access);
        if (!p) {
            LogRefusal(call, "GL could not map the buffer");
            return Result::Fail;
        }
        *mapped = MappedSubresource{p, d.byteWidth, d.byteWidth};
        return Result::Ok;
    }
    auto* t = static_cast<GlTexture*>(resource);
    const TextureDesc& d = t->GetDesc();
    // Subresources are numbered mip first: with 4 mips, number 6 is mip 2 of slice 1.
    uint32_t mip = sub % d.mipLevels;
    Extent e = MipSize(d, mip);
    uint32_t row = FormatRowPitch(d.format, e.width), rows = FormatRowCount(d.format, e.height);
    if (d.usage == Usage::Dynamic) {
        *mapped = MappedSubresource{t->upload.data(), row, row * rows};
        return Result::Ok;
    }
    if ((flags & MapFlag::DoNotWait) && t->lastCopy &&
        glClientWaitSync(t->lastCopy, GL_SYNC_FLUSH_COMMANDS_BIT, 0) == GL_TIMEOUT_EXPIRED)
        return Result::WasStillDrawing;
    if (!t->mapCount) {
        // Subresources share one pixel buffer, which GL maps once.
        t->mappedBase = static_cast<uint8_t*>(
            glMapNamedBufferRange(t->pbo, 0, t->bytes, GL_MAP_READ_BIT | GL_MAP_WRITE_BIT));
        if (!t->mappedBase) {
            LogRefusal(call, "GL could not map the texture's memory");
            return Result::Fail;
        }
    }
    // The count goes up before the flip, so that FlipDepthStencilWords works in this mapping
    // instead of mapping and unmapping the buffer itself.
    ++t->mapCount;
    FlipDepthStencilWords(t, false);
    *mapped = MappedSubresource{t->mappedBase + t->offsets[sub], row, row * rows};
    return Result::Ok;
}

void GlContext::DoUnmap(Resource* resource, uint32_t, MapType) {
    if (resource->GetDimension() == ResourceDimension::Buffer) {
        glUnmapNamedBuffer(static_cast<GlBuffer*>(resource)->name);
        return;
    }
    auto* t = static_cast<GlTexture*>(resource);
    const TextureDesc& d = t->GetDesc();
    if (d.usage == Usage::Dynamic) {
        GlUploadTexture(t, 0, 0, Box{0, 0, 0, d.width, d.height, d.depth}, t->upload.data(), 0, 0);
        return;
    }
    // The buffer stays mapped while another subresource is in use: with two mapped, the first
    // unmap leaves the count at 1 and the other pointer valid.
    if (--t->mapCount == 0) {
        glUnmapNamedBuffer(t->pbo);
        t->mappedBase = nullptr;
    }
}

// For a buffer the region's edges are bytes: left 16 and right 80 write 64 bytes at offset 16, and
// the pitches play no part.
void GlContext::DoUpdateSubresource(Resource* resource, uint32_t sub, const Box& region, const void* data,
                                    uint32_t rowPitch, uint32_t depthPitch) {
    Barrier();
    if (resource->GetDimension() == ResourceDimension::Buffer) {
        glNamedBufferSubData(static_cast<GlBuffer*>(resource)->name, region.left, region.right - region.left,
                             data);
        return;
    }
    auto* t = static_cast<GlTexture*>(resource);
    uint32_t mip, slice;
    SplitSubresource(t->GetDesc(), sub, &mip, &slice);
    GlUploadTexture(t, mip, slice, region, data, rowPitch, depthPitch);
}

// A staging texture is one with a pixel buffer (pbo), and which sides have one selects among four
// paths: GPU to GPU, staging to staging, GPU to staging, staging to GPU. Positions and box are in
// texels; byte offsets are derived from them. Callers run Barrier first.
void GlContext::CopyTextureRegion(GlTexture* dst, uint32_t dstSub, uint32_t x, uint32_t y, uint32_t z,
                                  GlTexture* src, uint32_t srcSub, const Box& box) {
    const TextureDesc& dd = dst->GetDesc();
    const TextureDesc& sd = src->GetDesc();
    uint32_t dm, ds, sm, ss;
    SplitSubresource(dd, dstSub, &dm, &ds);
    SplitSubresource(sd, srcSub, &sm, &ss);
    uint32_t w = box.right - box.left, h = box.bottom - box.top, d = box.back - box.front;
    bool src3D = sd.dimension == ResourceDimension::Texture3D,
         dst3D = dd.dimension == ResourceDimension::Texture3D;
    // GL addresses array layers and depth slices through the same z argument. A 3D side takes it
    // from the box or from z, another kind from the slice of its subresource, so a slice of a 3D
    // texture can be copied to an array layer and back.
    GLint srcZ = src3D ? GLint(box.front) : GLint(ss);
    GLint dstZ = dst3D ? GLint(z) : GLint(ds);
    GLsizei depth = GLsizei(src3D ? d : 1);
    const Format layout = src->pbo ? dst->storage : src->storage;  // the GPU side names the transfer
    const FormatInfo& fi = GetFormatInfo(layout);
    const bool compressed = fi.flags & FormatFlag::Compressed;
    // blk is the block's edge in texels and unit its size in bytes. With 4-texel blocks of 16
    // bytes, a box whose left edge is 8 starts 8 / 4 * 16 = 32 bytes into the row.
    const uint32_t blk = fi.blockSize, unit = fi.bitsPerUnit / 8;

    if (!dst->pbo && !src->pbo) {
        glCopyImageSubData(src->name, src->target, GLint(sm), GLint(box.left), GLint(box.top), srcZ,
                           dst->name, dst->target, GLint(dm), GLint(x), GLint(y), dstZ, GLsizei(w),
                           GLsizei(h), depth);
        return;
    }
    if (dst->pbo && src->pbo) {
        // Staging to staging: row by row within the pixel buffers.
        Extent se = MipSize(sd, sm), de = MipSize(dd, dm);
        uint32_t sRow = FormatRowPitch(sd.format, se.width), dRow = FormatRowPitch(dd.format, de.width);
        uint32_t sRows = FormatRowCount(sd.format, se.height), dRows = FormatRowCount(dd.format, de.height);
        uint32_t bytes = FormatRowPitch(sd.format, w);
        // Raw bytes are copied, so both sides need their words in the same order. The source is
        // turned to fit the destination, whose words outside the box stay as they are.
        FlipDepthStencilWords(src, dst->glPacked);
        // k counts slices and r rows of blocks. A position is the subresource's start, plus the
        // rows before it times the row pitch, plus the bytes to its left. With 16 rows in a slice,
        // row 3 of slice 1 is row 19.
        for (uint32_t k = 0; k < d; ++k)
            for (uint32_t r = 0; r < FormatRowCount(sd.format, h); ++r)
                glCopyNamedBufferSubData(
                    src->pbo, dst->pbo,
                    src->offsets[srcSub] + ((box.front + k) * sRows + box.top / blk + r) * sRow +
                        box.left / blk * unit,
                    dst->offsets[dstSub] + ((z + k) * dRows + y / blk + r) * dRow + x / blk * unit, bytes);
        return;
    }
    const GlFormat* g = GlFormatOf(layout);
    if (dst->pbo) {
        // GPU to staging: the GPU writes into the pixel buffer; maps wait for it.
        GlTexture* st = dst;
        // The copy may cover just a part of the pixel buffer. Turning the words already there into
        // GL's order before GL writes its own keeps the one flag true for the whole buffer.
        if (src->storage == Format::D24_UNORM_S8_UINT) FlipDepthStencilWords(st, true);
        Extent de = MipSize(dd, dm);
        uint32_t dRow = FormatRowPitch(dd.format, de.width), dRows = FormatRowCount(dd.format, de.height);
        // While a buffer is bound here, GL takes the pointer argument of the download calls as an
        // offset into it. It must be unbound afterwards, or a later download to plain memory would
        // go to the buffer.
        glBindBuffer(GL_PIXEL_PACK_BUFFER, st->pbo);
        if (compressed) {
            for (uint32_t k = 0; k < uint32_t(depth); ++k)
                for (uint32_t r = 0; r < FormatRowCount(layout, h); ++r) {
                    uint32_t off =
                        st->offsets[dstSub] + ((z + k) * dRows + y / blk + r) * dRow + x / blk * unit;
                    // The last row of blocks may be cut short by the edge: a height of 10 with
                    // 4-texel blocks gives rows of 4, 4 and 2 texels.
                    uint32_t rh = std::min(blk, h - r * blk);
                    glGetCompressedTextureSubImage(src->name, GLint(sm), GLint(box.left),
                                                   GLint(box.top + r * blk), srcZ + GLint(k), GLsizei(w),
                                                   GLsizei(rh), 1, GLsizei(st->bytes - off), PackOffset(off));
                }
        } else {
            // Rows are spaced as in the staging texture's full mip, not as in the box. For a box
            // 16 wide in a mip 64 wide, GL steps 64 texels from row to row and leaves the 48 in
            // between untouched. The settings belong to the context, so they go back to 0 before
            // the next transfer.
            glPixelStorei(GL_PACK_ROW_LENGTH, GLint(de.width));
            glPixelStorei(GL_PACK_IMAGE_HEIGHT, GLint(de.height));
            uint32_t off = st->offsets[dstSub] + (z * dRows + y) * dRow + x * unit;
            glGetTextureSubImage(src->name, GLint(sm), GLint(box.left), GLint(box.top), srcZ, GLsizei(w),
                                 GLsizei(h), depth, g->transferFormat, g->transferType,
                                 GLsizei(st->bytes - off), PackOffset(off));
            glPixelStorei(GL_PACK_ROW_LENGTH, 0);
            glPixelStorei(GL_PACK_IMAGE_HEIGHT, 0);
        }
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        // DoMap with DoNotWait polls this fence to learn whether the copy is done. GL completes
        // fences in order, so the newest one covers the earlier copies and the older one can go.
        if (st->lastCopy) glDeleteSync(st->lastCopy);
        st->lastCopy = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        return;
    }
    // Staging to GPU.
    GlTexture* st = src;
    // A D24_UNORM_S8_UINT destination reads the words in GL's order. For other destinations they
    // are brought back to the order that maps use.
    FlipDepthStencilWords(st, dst->storage == Format::D24_UNORM_S8_UINT);
    Extent se = MipSize(sd, sm);
    uint32_t sRow = FormatRowPitch(sd.format, se.width), sRows = FormatRowCount(sd.format, se.height);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, st->pbo);
    if (compressed) {
        for (uint32_t k = 0; k < d; ++k)
            for (uint32_t r = 0; r < FormatRowCount(layout, h); ++r) {
                uint32_t off = st->offsets[srcSub] + ((box.front + k) * sRows + box.top / blk + r) * sRow +
                               box.left / blk * unit;
                uint32_t rh = std::min(blk, h - r * blk);
                glCompressedTextureSubImage3D(dst->name, GLint(dm), GLint(x), GLint(y + r * blk),
                                              dstZ + GLint(k), GLsizei(w), GLsizei(rh), 1, g->internal,
                                              GLsizei(FormatRowPitch(layout, w)), Offset(off));
            }
    } else {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(se.width));
        glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, GLint(se.height));
        uint32_t off = st->offsets[srcSub] + (box.front * sRows + box.top) * sRow + box.left * unit;
        glTextureSubImage3D(dst->name, GLint(dm), GLint(x), GLint(y), dstZ, GLsizei(w), GLsizei(h),
                            GLsizei(dst3D ? d : 1), g->transferFormat, g->transferType, Offset(off));
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    }
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

void GlContext::DoCopyResource(Resource* dst, Resource* src) {
    Barrier();
    if (dst->GetDimension() == ResourceDimension::Buffer) {
        auto* d = static_cast<GlBuffer*>(dst);
        glCopyNamedBufferSubData(static_cast<GlBuffer*>(src)->name, d->name, 0, 0, d->GetDesc().byteWidth);
        // The copy above takes its length from the destination, so the source must be at least as
        // long. Staging buffers get a fence that DoMap can poll.
        if (d->GetDesc().usage == Usage::Staging) {
            if (d->lastCopy) glDeleteSync(d->lastCopy);
            d->lastCopy = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        }
        return;
    }
    auto* d = static_cast<GlTexture*>(dst);
    auto* s = static_cast<GlTexture*>(src);
    const TextureDesc& t = s->GetDesc();
    for (uint32_t sub = 0; sub < s->SubresourceCount(); ++sub) {
        Extent e = MipSize(t, sub % t.mipLevels);
        CopyTextureRegion(d, sub, 0, 0, 0, s, sub, Box{0, 0, 0, e.width, e.height, e.depth});
    }
}

// For buffers the box edges and x are byte positions: left 32, right 96 and x 0 move bytes 32 to
// 95 to the front. y and z play no part.
void GlContext::DoCopySubresourceRegion(Resource* dst, uint32_t dstSub, uint32_t x, uint32_t y, uint32_t z,
                                        Resource* src, uint32_t srcSub, const Box& b) {
    Barrier();
    if (dst->GetDimension() == ResourceDimension::Buffer) {
        auto* d = static_cast<GlBuffer*>(dst);
        glCopyNamedBufferSubData(static_cast<GlBuffer*>(src)->name, d->name, b.left, x, b.right - b.left);
        if (d->GetDesc().usage == Usage::Staging) {
            if (d->lastCopy) glDeleteSync(d->lastCopy);
            d->lastCopy = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        }
        return;
    }
    CopyTextureRegion(static_cast<GlTexture*>(dst), dstSub, x, y, z, static_cast<GlTexture*>(src), srcSub, b);
}

// One plane of a multisampled depth-stencil texture blitted into a
// single-sample one of the same storage: GL gives each pixel one of its
// samples' values (stencil codes cannot be averaged, and a depth average
// would lie between surfaces). The other plane is left as it is.
void GlContext::ResolveDepthStencilPlane(Resource* dst, uint32_t dstSub, Resource* src, uint32_t srcSub,
                                         bool depth) {
    auto* d = static_cast<GlTexture*>(dst);
    auto* s = static_cast<GlTexture*>(src);
    // GL blits depth and stencil between identical formats only, so a mismatch is refused before
    // anything is attached.
    if (d->internal != s->internal) {
        LogRefusal("ResolveSubresource",
                   depth ? "the depth resolves between textures of one storage only"
                         : "the stencil resolves between textures of one storage only");
        return;
    }
    Barrier();
    uint32_t dm, ds, sm, ss;
    SplitSubresource(d->GetDesc(), dstSub, &dm, &ds);
    SplitSubresource(s->GetDesc(), srcSub, &sm, &ss);
    const auto attach = [](GLuint fbo, const GlTexture* t, GLint level, GLint layer) {
        if (t->GetDesc().arraySize > 1)
            glNamedFramebufferTextureLayer(fbo, GL_DEPTH_STENCIL_ATTACHMENT, t->name, level, layer);
        else
            glNamedFramebufferTexture(fbo, GL_DEPTH_STENCIL_ATTACHMENT, t->name, level);
    };
    attach(scratch_[0], s, 0, GLint(ss));
    attach(scratch_[1], d, GLint(dm), GLint(ds));
    glNamedFramebufferReadBuffer(scratch_[0], GL_NONE);
    glNamedFramebufferDrawBuffer(scratch_[1], GL_NONE);
    GLint w = GLint(s->GetDesc().width), h = GLint(s->GetDesc().height);
    BeginRawWrite(false, depth, !depth);
    // The two rectangles are equal because GL does not scale a multisampled source, and depth and
    // stencil accept no filter but the nearest. The mask names one plane, which is what spares the
    // other.
    glBlitNamedFramebuffer(scratch_[0], scratch_[1], 0, 0, w, h, 0, 0, w, h,
                           depth ? GL_DEPTH_BUFFER_BIT : GL_STENCIL_BUFFER_BIT, GL_NEAREST);
    EndRawWrite();
    // The scratch framebuffers also serve the color resolve and PresentToWindow. A depth
    // attachment left here would join theirs, and a different sample count could make the
    // framebuffer incomplete.
    glNamedFramebufferTexture(scratch_[0], GL_DEPTH_STENCIL_ATTACHMENT, 0, 0);
    glNamedFramebufferTexture(scratch_[1], GL_DEPTH_STENCIL_ATTACHMENT, 0, 0);
    glNamedFramebufferReadBuffer(scratch_[0], GL_COLOR_ATTACHMENT0);
    glNamedFramebufferDrawBuffer(scratch_[1], GL_COLOR_ATTACHMENT0);
}

// The format passed in selects the path, not the textures' own. One that reads the stencil or the
// depth plane goes to ResolveDepthStencilPlane, and the rest have to be renderable in color, or
// the call is refused with a log line.
void GlContext::DoResolveSubresource(Resource* dst, uint32_t dstSub, Resource* src, uint32_t srcSub,
                                     Format format) {
    const uint32_t flags = GetFormatInfo(format).flags;
    if (flags & FormatFlag::Stencil) return ResolveDepthStencilPlane(dst, dstSub, src, srcSub, false);
    if (flags & FormatFlag::ReadsDepthPlane) return ResolveDepthStencilPlane(dst, dstSub, src, srcSub, true);
    const GlFormat* g = GlFormatOf(format);
    if (!g || !(g->caps & GlCap::Renderable)) {
        LogRefusal("ResolveSubresource", std::string("GL cannot resolve as ") + FormatName(format));
        return;
    }
    Barrier();
    auto* d = static_cast<GlTexture*>(dst);
    auto* s = static_cast<GlTexture*>(src);
    uint32_t dm, ds, sm, ss;
    SplitSubresource(d->GetDesc(), dstSub, &dm, &ds);
    SplitSubresource(s->GetDesc(), srcSub, &sm, &ss);
    // The resolve format decides how samples average (sRGB ones in linear light),
    // so both sides are seen through views of it when their storage differs.
    GLuint srcTex = s->name, dstTex = d->name, views[2] = {0, 0};
    GLint srcLayer = GLint(ss), dstLayer = GLint(ds), dstLevel = GLint(dm);
    if (g->internal != s->internal) {
        // glTextureView needs a name with no texture behind it yet. glGenTextures gives one, while
        // glCreateTextures would not.
        glGenTextures(1, &views[0]);
        glTextureView(views[0], GL_TEXTURE_2D_MULTISAMPLE_ARRAY, s->name, g->internal, 0, 1, ss, 1);
        srcTex = views[0];
        // The view shows slice ss alone, as its layer 0. The destination's view below does the
        // same for its level and slice, so their indices drop to 0 too.
        srcLayer = 0;
    }
    if (g->internal != d->internal) {
        glGenTextures(1, &views[1]);
        glTextureView(views[1], GL_TEXTURE_2D_ARRAY, d->name, g->internal, dm, 1, ds, 1);
        dstTex = views[1];
        dstLayer = 0;
        dstLevel = 0;
    }
    glNamedFramebufferTextureLayer(scratch_[0], GL_COLOR_ATTACHMENT0, srcTex, 0, srcLayer);
    glNamedFramebufferTextureLayer(scratch_[1], GL_COLOR_ATTACHMENT0, dstTex, dstLevel, dstLayer);
    glNamedFramebufferReadBuffer(scratch_[0], GL_COLOR_ATTACHMENT0);
    glNamedFramebufferDrawBuffer(scratch_[1], GL_COLOR_ATTACHMENT0);
    GLint w = GLint(s->GetDesc().width), h = GLint(s->GetDesc().height);
    BeginRawWrite(true, false, false);
    glBlitNamedFramebuffer(scratch_[0], scratch_[1], 0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    EndRawWrite();
    glNamedFramebufferTextureLayer(scratch_[0], GL_COLOR_ATTACHMENT0, 0, 0, 0);
    glNamedFramebufferTextureLayer(scratch_[1], GL_COLOR_ATTACHMENT0, 0, 0, 0);
    if (views[0]) glDeleteTextures(1, &views[0]);
    if (views[1]) glDeleteTextures(1, &views[1]);
}

void GlContext::PresentToWindow(GlTexture* buffer) {
    int dw = 0, dh = 0;
    dev_->System()->DrawableSize(&dw, &dh);
    if (dw <= 0 || dh <= 0) return;
    GLint w = GLint(buffer->GetDesc().width), h = GLint(buffer->GetDesc().height);
    glNamedFramebufferTextureLayer(scratch_[0], GL_COLOR_ATTACHMENT0, buffer->name, 0, 0);
    glNamedFramebufferReadBuffer(scratch_[0], GL_COLOR_ATTACHMENT0);
    BeginRawWrite(false, false, false);
    // The window's framebuffer keeps its rows bottom first: the copy flips them.
    glDisable(GL_FRAMEBUFFER_SRGB);
    // The destination's rows run from dh down to 0, so source row 0 lands at the top of the
    // window. Equal sizes copy texel for texel; a 1280x720 buffer in a 1920x1080 window is scaled
    // with linear filtering.
    glBlitNamedFramebuffer(scratch_[0], 0, 0, 0, w, h, 0, dh, dw, 0, GL_COLOR_BUFFER_BIT,
                           w == dw && h == dh ? GL_NEAREST : GL_LINEAR);
    glEnable(GL_FRAMEBUFFER_SRGB);
    EndRawWrite();
    glNamedFramebufferTextureLayer(scratch_[0], GL_COLOR_ATTACHMENT0, 0, 0, 0);
}

// ---- Queries, fences and the rest ------------------------------------------------------------

void GlContext::DoEnd(FrontQuery* query) {
    auto* q = static_cast<GlQuery*>(query);
    if (q->sync) glDeleteSync(q->sync);
    // The query is a fence that completes once the GPU has passed this point. Ending the query
    // again drops the older fence, so DoGetData answers for the latest end.
    q->sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
}

Result GlContext::DoGetData(FrontQuery* query, void* data, uint32_t flags) {
    auto* q = static_cast<GlQuery*>(query);
    bool flush = !(flags & GetDataFlag::DoNotFlush);
    if (q->sync) {
        // A timeout of 0 asks without waiting. Unless DoNotFlush is given, the poll also flushes,
        // so that a loop on NotReady can come to an end.
        GLenum r = glClientWaitSync(q->sync, flush ? GL_SYNC_FLUSH_COMMANDS_BIT : 0, 0);
        if (r != GL_ALREADY_SIGNALED && r != GL_CONDITION_SATISFIED) return Result::NotReady;
    }
    // The answer is a 32-bit 1, so data needs room for 4 bytes. Null data just asks whether the
    // GPU has got there. A query without a fence counts as done.
    if (data) {
        uint32_t one = 1;
        std::memcpy(data, &one, 4);
    }
    return Result::Ok;
}

// Value and fence are added at the end of pending, so the entries stand in the order in which GL
// completes them. Nothing is flushed here, so the fence may not reach the GPU until something else
// flushes, such as DoFlush.
void GlContext::DoSignal(Fence* fence, uint64_t value) {
    auto* f = static_cast<GlFence*>(fence);
    f->pending.emplace_back(value, glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
}

void GlContext::DoFlush() {
    dev_->DrainReleased();
    glFlush();
}

void GlContext::DoClearState() {
    dev_->DrainReleased();
    for (uint32_t s = 0; s < kStageCount; ++s) {
        DoSetShader(Stage(s), nullptr);
        for (uint32_t i = 0; i < bind_.limits.constantBuffers; ++i) {
            cbs_[s][i] = nullptr;
            BindUbo(bind_.ConstantBuffer(Stage(s), i), Range{});
        }
        for (uint32_t i = 0; i < bind_.limits.shaderResources; ++i) {
            srvs_[s][i] = nullptr;
            BindUnit(bind_.TextureUnit(Stage(s), i), 0);
            // Samplers come off the units here and not through ApplySamplers, so pairedUnits_ can
            // be emptied below without leaving a sampler behind on a unit.
            BindSamplerUnit(bind_.TextureUnit(Stage(s), i), 0);
        }
        for (uint32_t i = 0; i < bind_.limits.shaderResourceBuffers; ++i)
            BindSsbo(bind_.SrvStorage(Stage(s), i), Range{});
        for (auto& smp : samplers_[s])
            smp = nullptr;
        pairedUnits_[s].clear();
    }
    for (uint32_t w = 0; w < 2; ++w) {
        Stage stage = w ? Stage::Compute : Stage::Pixel;
        for (uint32_t i = 0; i < bind_.limits.unorderedAccessViews; ++i) {
            uavs_[w][i] = nullptr;
            BindImage(bind_.ImageUnit(stage, i), Image{});
            BindSsbo(bind_.UavStorage(stage, i), Range{});
        }
    }
    pixelUavCount_ = 0;
    if (activeProgram_) {
        glUseProgram(0);
        activeProgram_ = 0;
    }
    layout_ = nullptr;
    // Called directly and not through DoSetInputLayout, which would return early now that layout_
    // is null.
    ApplyLayout(nullptr);
    for (uint32_t i = 0; i < bind_.limits.vertexBuffers; ++i) {
        vbs_[i] = VertexBinding{};
        if (vertexBuffers_[i].buffer) {
            vertexBuffers_[i] = Range{};
            strides_[i] = 0;
            glVertexArrayVertexBuffer(vao_, i, 0, 0, 0);
        }
    }
    DoSetIndexBuffer(nullptr, Format::R16_UINT, 0);
    mode_ = 0;
    const float one[4] = {1, 1, 1, 1};
    DoSetBlendState(nullptr, one, 0xFFFFFFFFu);
    DoSetDepthStencilState(nullptr, 0);
    DoSetRasterizerState(nullptr);
    // This returns early when no target was set, so emptyFbo_ is asked for once more below;
    // BindFramebuffer drops the call if it is bound already.
    DoSetRenderTargets(0, nullptr, nullptr);
    BindFramebuffer(emptyFbo_);
}

// Takes a dying object out of the slots and shadow copies that name it. A later object at the same
// address, or a GL object given the same name, would otherwise look as if it were already bound
// and the filtered setters would skip it. The object's members are read here, so it must still be
// intact.
void GlContext::DoForget(Object* o) {
    switch (o->GetKind()) {
        case ObjectKind::Buffer: {
            auto* b = static_cast<GlBuffer*>(o);
            for (uint32_t s = 0; s < kStageCount; ++s)
                for (uint32_t i = 0; i < 16; ++i)
                    if (cbs_[s][i] == b) {
                        cbs_[s][i] = nullptr;
                        BindUbo(bind_.ConstantBuffer(Stage(s), i), Range{});
                    }
            for (uint32_t i = 0; i < 32; ++i)
                if (vbs_[i].buffer == b) {
                    vbs_[i] = VertexBinding{};
                    vertexBuffers_[i] = Range{};
                    strides_[i] = 0;
                    glVertexArrayVertexBuffer(vao_, i, 0, 0, 0);
                }
            if (BoundIndexBuffer() == b) DoSetIndexBuffer(nullptr, Format::R16_UINT, 0);
            // GL unbinds a deleted buffer from the current context's points.
            if (drawIndirect_ == b->name) drawIndirect_ = 0;
            if (dispatchIndirect_ == b->name) dispatchIndirect_ = 0;
            break;
        }
        case ObjectKind::ShaderResourceView:
            for (uint32_t s = 0; s < kStageCount; ++s)
                for (uint32_t i = 0; i < 128; ++i)
                    if (srvs_[s][i] == o) {
                        ShaderResourceView* none = nullptr;
                        DoSetShaderResources(Stage(s), i, 1, &none);
                    }
            break;
        case ObjectKind::UnorderedAccessView:
            for (uint32_t w = 0; w < 2; ++w)
                for (uint32_t i = 0; i < 32; ++i)
                    if (uavs_[w][i] == o) {
                        UnorderedAccessView* none = nullptr;
                        // Going through the setter also empties the GL binding points and counts
                        // pixelUavCount_ again for the draw stages.
                        DoSetUnorderedAccessViews(w ? Stage::Compute : Stage::Pixel, i, 1, &none);
                    }
            break;
        case ObjectKind::RenderTargetView:
        case ObjectKind::DepthStencilView: {
            bool bound = dsv_ == o;
            for (GlRtv* r : rtvs_)
                bound |= r == o;
            PurgeFramebuffers(o);
            if (bound) {
                RenderTargetView* keep[kMaxRenderTargets];
                for (uint32_t i = 0; i < kMaxRenderTargets; ++i)
                    keep[i] = rtvs_[i] == o ? nullptr : rtvs_[i];
                DepthStencilView* depth = dsv_ == o ? nullptr : dsv_;
                // Empty slots and a boundFbo_ that matches no framebuffer make DoSetRenderTargets
                // see a change and bind again. With A and B bound and B dying, it sets a
                // framebuffer with A alone. If no target is left it returns early, and emptyFbo_,
                // which PurgeFramebuffers has bound, stays in place.
                for (auto& r : rtvs_)
                    r = nullptr;
                dsv_ = nullptr;
                boundFbo_ = ~0u;
                DoSetRenderTargets(bind_.limits.renderTargets, keep, depth);
            }
            break;
        }
        case ObjectKind::SamplerState: {
            auto* smp = static_cast<GlSampler*>(o);
            for (uint32_t s = 0; s < kStageCount; ++s)
                for (auto& slot : samplers_[s])
                    if (slot == smp) {
                        slot = nullptr;
                        samplersDirty_ |= 1u << s;
                    }
            // The units are searched by GL name as well as the slots, because a unit may still
            // hold this sampler after its slot was given another one, until the next draw or
            // dispatch applies the change.
            for (uint32_t u = 0; u < kMaxUnits; ++u)
                if (unitSamplers_[u] == smp->name) BindSamplerUnit(u, 0);
            break;
        }
        case ObjectKind::Shader: {
            auto* sh = static_cast<GlShader*>(o);
            for (uint32_t s = 0; s < kStageCount; ++s)
                if (ShaderOf(Stage(s)) == sh) DoSetShader(Stage(s), nullptr);
            // A compute program stays current after its dispatch, so it may still be in use
            // although no stage holds the shader any more. GL puts off deleting a program while it
            // is current.
            if (activeProgram_ == sh->program) {
                glUseProgram(0);
                activeProgram_ = 0;
            }
            break;
        }
        case ObjectKind::InputLayout:
            if (layout_ == o) layout_ = nullptr;
            break;
        case ObjectKind::BlendState:
            // Null would not do as the marker, because it stands for the defaults: a following
            // DoSetBlendState(nullptr) could be skipped while GL still has the dead object's
            // settings. blendRt_ keeps matching GL, so the next state is still sent as
            // differences.
            if (blendPtr_ == o) blendPtr_ = &kDefaultBlend;  // never equal to a state object
            break;
        case ObjectKind::DepthStencilState:
            if (dsPtr_ == o) dsPtr_ = &kDefaultDepthStencil;
            break;
        case ObjectKind::RasterizerState:
            if (rsPtr_ == o) rsPtr_ = &kDefaultRasterizer;
            break;
        default:
            break;
    }
}

}  // namespace gpu
