// GPU layer: the front: every call's checks, refusals and bookkeeping, before the back end's hook.
#include "platform/gpu/front.h"

#include <algorithm>
#include <cstdarg>
#include <type_traits>

#include "platform/gpu/log.h"

namespace gpu {

namespace {

// Stands between the caller and the back end: each public call tests its thread, objects, slots
// and descriptions here, and then passes on to a Do or Make hook that does the actual work.
// Creation calls log a refusal and return a result, while most context calls log and do nothing.
// The context also records the bound shaders, index buffer, topology and open maps, which its
// readiness and map checks read later. That record changes after the hook on binding and mapping,
// and Forget must clear an object from it before the object goes away.
const float kOne[4] = {1, 1, 1, 1};

// Any topology outside this list is refused, Undefined included, which is the value ClearState
// leaves behind. DrawReady relies on that to skip draws until a topology is set.
bool Drawable(PrimitiveTopology t) {
    switch (t) {
        case PrimitiveTopology::PointList:
        case PrimitiveTopology::LineList:
        case PrimitiveTopology::LineStrip:
        case PrimitiveTopology::TriangleList:
        case PrimitiveTopology::TriangleStrip:
        case PrimitiveTopology::LineListAdj:
        case PrimitiveTopology::LineStripAdj:
        case PrimitiveTopology::TriangleListAdj:
        case PrimitiveTopology::TriangleStripAdj:
            return true;
        default:
            return false;
    }
}

// Calls bind(first, count) for each run of the elements that pass ok(i); ok sees every
// element once, in order. A call of no elements is one empty run.
template <class Ok, class Bind>
void BindRuns(uint32_t count, Ok ok, Bind bind) {
    // Start of the current run. With 5 elements of which number 2 fails, bind gets (0, 2) and then
    // (3, 2), so one bad element costs its own slot and its neighbours are still bound.
    uint32_t first = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // ok may log its refusal, so calling it once per element also keeps a bad element from
        // being reported twice.
        if (ok(i)) continue;
        if (i > first) bind(first, i - first);
        first = i + 1;
    }
    // Closes the run that reaches the end. If the last element failed, first equals count and
    // nothing is left to bind; with a count of 0 the back end still gets one call, bind(0, 0).
    if (count > first || count == 0) bind(first, count - first);
}

// Element `first` on of an array the caller may leave null.
template <class T>
T* From(T* items, uint32_t first) {
    // Adding an offset to a null pointer would give an address that no longer looks null, and the
    // back end could not tell that the array was left out.
    return items ? items + first : nullptr;
}

}  // namespace

// Builds text such as the kind name followed by "#12" for logs. The cast from void* adjusts
// nothing, so the pointer passed in must be the address of the object's Object base.
std::string ObjectName(const void* object) {
    if (!object) return "null";
    const Object* o = static_cast<const Object*>(object);
    return std::string(ObjectKindName(o->GetKind())) + "#" + std::to_string(o->GetId());
}

// True for views of raw or structured buffers. The dimension test comes first because only then
// may the resource be cast to Buffer; a texture view gives false. The view must not be null, so
// SetShaderResources tests it beforehand.
bool IsStorageView(const View* v) {
    const Resource* r = v->GetResource();
    return r->GetDimension() == ResourceDimension::Buffer &&
           ((v->GetDesc().flags & ViewFlag::Raw) ||
            (static_cast<const Buffer*>(r)->GetDesc().miscFlags & ResourceMisc::BufferStructured));
}

// ---- Device -------------------------------------------------------------------

Result FrontDevice::Open(const char* call, const DeviceParams& params, MakeDeviceFn make, Device** device,
                         FeatureLevel* level, Context** context) {
    // Both outputs are cleared before anything can fail, so a caller that ignores the result finds
    // null and not an old pointer. The level is written on success only.
    if (device) *device = nullptr;
    if (context) *context = nullptr;
    FeatureLevel chosen = FeatureLevel::Level11_1;
    // With no list, or an empty one, the device is asked for at level 11_1.
    if (params.featureLevels && params.featureLevelCount) {
        // Zero means that nothing has been chosen yet, and it also ends the loop. The list is in
        // the caller's order of preference: for 11_0 followed by 11_1 the choice is 11_0, and
        // levels not among the four are passed over.
        chosen = FeatureLevel(0);
        for (uint32_t i = 0; i < params.featureLevelCount && chosen == FeatureLevel(0); ++i) {
            FeatureLevel l = params.featureLevels[i];
            if (l == FeatureLevel::Level11_1 || l == FeatureLevel::Level11_0 ||
                l == FeatureLevel::Level10_1 || l == FeatureLevel::Level10_0)
                chosen = l;
        }
        if (chosen == FeatureLevel(0)) {
            Log(LogLevel::Error, "%s: none of the asked feature levels is offered", call);
            return Result::Unsupported;
        }
    }
    FrontDevice* made = nullptr;
    Result r = make(params, chosen, &made);
    if (Failed(r)) return r;
    // Reports the level held by the finished device, not the one passed to make.
    if (level) *level = made->level_;
    // Takes the context's reference while this function still holds the device, so it has to come
    // before the Release below.
    if (context) made->GetImmediateContext(context);
    if (device)
        *device = made;
    else
        made->Release();
    return Result::Ok;
}

// One exit for refused creations: it logs the reason, tells the back end through NoteRefusal and
// hands back the result, so that callers can refuse and return in one statement.
Result FrontDevice::Refuse(const char* call, const std::string& why, Result r) {
    LogRefusal(call, why);
    NoteRefusal(call, r);
    return r;
}

void FrontDevice::WindowSize(WindowHandle*, uint32_t* width, uint32_t* height) const {
    *width = 1;
    *height = 1;
}

// Bit i of offered stands for 1 << i samples, so a mask of binary 10101 is listed as "1, 4, 16".
// The five bits cover the same counts, 1 to 16, that CheckMultisampleQualityLevels accepts.
Result FrontDevice::RefuseSampleCount(const char* call, uint32_t count, Format format, uint32_t offered) {
    std::string list;
    for (uint32_t i = 0; i < 5; ++i)
        if (offered & (1u << i)) list += (list.empty() ? "" : ", ") + std::to_string(1u << i);
    return Refuse(call,
                  std::to_string(count) + " samples of " + FormatName(format) +
                      " are not offered (the device offers " + list + ")",
                  Result::Unsupported);
}

// Samplers are the one state kind with a hook, because a back end may need an object of its own
// for them. The default makes the same plain holder of the description that the other states get.
SamplerState* FrontDevice::MakeSampler(const SamplerDesc& desc) {
    return new PlainState<SamplerState, SamplerDesc>(this, desc);
}
// Default creation scope for a back end that needs no preparation. An override that returns false
// makes CreateState fail before the cache is touched.
bool FrontDevice::EnterCreation(void* [2]) { return true; }
void FrontDevice::LeaveCreation(void* const[2]) {}
void FrontDevice::NoteRefusal(const char*, Result) {}
void FrontDevice::NoteState(const char*, Object*, bool) {}

// Runs when a child of the device dies. The state cache must drop its entry before the object is
// retired, or a later lookup could hand out a dead state.
void FrontDevice::DestroyChild(Object* child) {
    states_.ForgetObject(child);
    RetireChild(child);
}

void FrontDevice::GetImmediateContext(Context** context) {
    if (!context) return;
    // The caller receives a reference of its own and has to release it.
    immediate_->AddRef();
    *context = immediate_;
}

Result FrontDevice::CheckFormatSupport(Format format, uint32_t* support) const {
    if (!support) return Result::InvalidArg;
    *support = 0;
    // Values without a table entry stop here, so FormatSupportOf is asked about named formats
    // only. A named format with no support bits also returns Unsupported, and the support value is
    // 0 in both cases.
    if (!GetFormatInfo(format).name) return Result::Unsupported;
    *support = FormatSupportOf(format);
    return *support ? Result::Ok : Result::Unsupported;
}

Result FrontDevice::CheckMultisampleQualityLevels(Format format, uint32_t count, uint32_t* levels) const {
    if (!levels) return Result::InvalidArg;
    // Clearing the lowest set bit leaves 0 only for a power of two: 8 & 7 is 0, but 6 & 5 is 4.
    // The leading test keeps a count of 0 from passing.
    bool power = count && count <= 16 && !(count & (count - 1));
    *levels = power && OffersSampleCount(format, count) ? 1 : 0;
    // An unsupported count is an answer and not an error: the call returns Ok with 0 levels.
    return Result::Ok;
}

Result FrontDevice::EnumOutputs(uint32_t index, Output** output) {
    if (!output) return Result::InvalidArg;
    *output = nullptr;
    return MakeOutput(index, output);
}

void FrontDevice::SimulateDeviceLoss(Result reason) {
    // The hook runs before the reason is stored in lost_, so during the hook lost_ still holds its
    // previous value.
    DoSimulateDeviceLoss(reason);
    lost_.store(reason);
}

// Binding again on the thread that already holds the device returns Ok without calling the back
// end.
Result FrontDevice::BindToCurrentThread() { return OnThread() ? Result::Ok : DoBindToCurrentThread(); }

namespace {

// What only the bound thread may do, done there; refused elsewhere.
template <class Do>
Result OnBoundThread(const FrontDevice& device, const char* call, Do&& work) {
    // Shared by the calls that give up or take down what belongs to the bound thread. From another
    // thread the work is not run at all, and the caller gets InvalidCall.
    if (!device.OnThread()) {
        Log(LogLevel::Error, "%s: the device is not bound to this thread", call);
        return Result::InvalidCall;
    }
    work();
    return Result::Ok;
}

}  // namespace

Result FrontDevice::UnbindFromCurrentThread() {
    return OnBoundThread(*this, "UnbindFromCurrentThread", [this] { DoUnbindFromCurrentThread(); });
}

Result FrontDevice::DetachWindow() {
    return OnBoundThread(*this, "DetachWindow", [this] { DoDetachWindow(); });
}

Result FrontDevice::Retire() {
    return OnBoundThread(*this, "Retire", [this] { DoRetire(); });
}

Result FrontDevice::CreateBuffer(const BufferDesc& desc, const SubresourceData* initial, Buffer** buffer) {
    std::string why;
    // The usual order of the create calls: a missing output is refused first, then the output is
    // cleared, and only then is the description checked. A refused description therefore leaves
    // the caller with null.
    if (!buffer) return Refuse("CreateBuffer", "no output");
    *buffer = nullptr;
    if (!ValidateBufferDesc(desc, initial, &why)) return Refuse("CreateBuffer", why);
    return MakeBuffer(desc, initial, buffer);
}

// Both texture calls end up here. The resolve function checks the 2D or 3D description and turns
// it into the common TextureDesc, so MakeTexture has a single form to handle.
template <class D>
Result FrontDevice::CreateTexture(const char* call, const D& desc, const SubresourceData* initial,
                                  Texture** texture,
                                  bool (*resolve)(const D&, const SubresourceData*, TextureDesc*,
                                                  std::string*)) {
    std::string why;
    TextureDesc t;
    if (!texture) return Refuse(call, "no output");
    *texture = nullptr;
    if (!resolve(desc, initial, &t, &why)) return Refuse(call, why);
    return MakeTexture(call, t, initial, texture);
}

Result FrontDevice::CreateTexture2D(const Texture2DDesc& d, const SubresourceData* initial, Texture** t) {
    return CreateTexture("CreateTexture2D", d, initial, t, &ResolveTexture2DDesc);
}
Result FrontDevice::CreateTexture3D(const Texture3DDesc& d, const SubresourceData* initial, Texture** t) {
    return CreateTexture("CreateTexture3D", d, initial, t, &ResolveTexture3DDesc);
}

template <class V>
Result FrontDevice::CreateView(const char* call, ObjectKind kind, Resource* resource, const ViewDesc* desc,
                               V** view) {
    std::string why;
    // A null output is not refused here but passed to CheckViewRequest, which tests it along with
    // the kind, the resource and the description.
    if (view) *view = nullptr;
    ViewDesc v;
    // Fills v with the description that the back end will use; the caller's own desc may be null
    // and is not looked at again.
    if (!CheckViewRequest(kind, this, resource, desc, view, &v, &why)) return Refuse(call, why);
    View* out = nullptr;
    Result r = MakeView(call, kind, resource, v, &out);
    // The cast is unchecked, so MakeView must return an object whose type matches the kind. The
    // four public calls pair each kind with its type.
    if (Succeeded(r)) *view = static_cast<V*>(out);
    return r;
}

Result FrontDevice::CreateShaderResourceView(Resource* r, const ViewDesc* d, ShaderResourceView** v) {
    return CreateView("CreateShaderResourceView", ObjectKind::ShaderResourceView, r, d, v);
}
Result FrontDevice::CreateUnorderedAccessView(Resource* r, const ViewDesc* d, UnorderedAccessView** v) {
    return CreateView("CreateUnorderedAccessView", ObjectKind::UnorderedAccessView, r, d, v);
}
Result FrontDevice::CreateRenderTargetView(Resource* r, const ViewDesc* d, RenderTargetView** v) {
    return CreateView("CreateRenderTargetView", ObjectKind::RenderTargetView, r, d, v);
}
Result FrontDevice::CreateDepthStencilView(Resource* r, const ViewDesc* d, DepthStencilView** v) {
    return CreateView("CreateDepthStencilView", ObjectKind::DepthStencilView, r, d, v);
}

// Equal descriptions share one object: the description becomes a key, and the cache calls the
// maker only if it holds no state under that key. The type pair T and D is fixed by the check
// function that each public call passes.
template <class T, class D>
Result FrontDevice::CreateState(const char* call, const D& desc, T** state,
                                bool (*check)(const D&, std::string*)) {
    std::string why;
    if (!state) return Refuse(call, "no output");
    *state = nullptr;
    if (!check(desc, &why)) return Refuse(call, why);
    // Samplers may be back-end objects: the creation scope comes before the cache's lock.
    Creation scope(this);
    if (!scope.ok()) return Result::Fail;
    // Carries the arguments through the cache's plain function pointer and void* parameter. It
    // lives on the stack, so the cache may use it only during the FindOrCreate call.
    struct Maker {
        FrontDevice* dev;
        const D* desc;
        // Stays false when the cache finds an existing state, which is how NoteState learns
        // whether the object is new or shared.
        bool made;
        static Object* Make(void* user) {
            auto* m = static_cast<Maker*>(user);
            m->made = true;
            // Chosen at compile time: samplers go through the virtual MakeSampler, while blend,
            // depth-stencil and rasterizer states are plain holders of their description in every
            // back end.
            if constexpr (std::is_same_v<D, SamplerDesc>)
                return m->dev->MakeSampler(*m->desc);
            else
                return new PlainState<T, D>(m->dev, *m->desc);
        }
    } maker{this, &desc, false};
    Object* o = states_.FindOrCreate(MakeStateKey(desc), &Maker::Make, &maker);
    // Null means that the maker produced nothing. This is reported as Fail and not as a bad
    // argument, since the description has already passed its check.
    if (!o) return Refuse(call, "the device could not make the state", Result::Fail);
    NoteState(call, o, maker.made);
    *state = static_cast<T*>(o);
    return Result::Ok;
}

Result FrontDevice::CreateBlendState(const BlendDesc& d, BlendState** s) {
    return CreateState("CreateBlendState", d, s, &ValidateBlendDesc);
}
Result FrontDevice::CreateDepthStencilState(const DepthStencilDesc& d, DepthStencilState** s) {
    return CreateState("CreateDepthStencilState", d, s, &ValidateDepthStencilDesc);
}
Result FrontDevice::CreateRasterizerState(const RasterizerDesc& d, RasterizerState** s) {
    return CreateState("CreateRasterizerState", d, s, &ValidateRasterizerDesc);
}
Result FrontDevice::CreateSamplerState(const SamplerDesc& d, SamplerState** s) {
    return CreateState("CreateSamplerState", d, s, &ValidateSamplerDesc);
}

Result FrontDevice::CreateShader(Stage stage, const void* code, size_t size, Shader** shader) {
    const char* call = "CreateShader";
    std::string why;
    if (!shader) return Refuse(call, "no output");
    *shader = nullptr;
    // The stage comes from the caller and an enum can hold any number, so its range is tested
    // before the blob is parsed for it.
    if (uint32_t(stage) >= kStageCount) return Refuse(call, "unknown stage");
    ShaderBlob blob;
    if (!ParseShaderBlob(code, size, stage, &blob, &why)) return Refuse(call, why);
    // Compared before any compile is tried, so the caller gets a message with both versions: a
    // blob asking for 450 on a driver that offers 430 is refused here.
    if (blob.version > maxShaderVersion_)
        return Refuse(call, "the blob asks for GLSL " + std::to_string(blob.version) +
                                "; the driver offers " + std::to_string(maxShaderVersion_));
    // Each pair ties a texture slot to a sampler slot. Slots count from zero, so a slot equal to
    // the limit is already outside. One bad pair refuses the whole shader.
    for (const ShaderSamplerPair& p : blob.samplers) {
        if (p.textureSlot >= limits_.shaderResources || p.samplerSlot >= limits_.samplers)
            return Refuse(call, "\"#qvsampler " + std::to_string(p.textureSlot) + " " +
                                    std::to_string(p.samplerSlot) +
                                    "\" names a slot beyond the stage's slots");
    }
    return MakeShader(stage, blob, code, size, shader);
}

Result FrontDevice::CreateInputLayout(const InputElementDesc* elements, uint32_t count, Shader* vertexShader,
                                      InputLayout** layout) {
    const char* call = "CreateInputLayout";
    std::string why;
    if (!layout) return Refuse(call, "no output");
    *layout = nullptr;
    // The null test must come first, as the other two conditions read the shader.
    if (!vertexShader || vertexShader->GetDevice() != this || vertexShader->GetStage() != Stage::Vertex)
        return Refuse(call, "the layout needs a vertex shader of this device");
    std::vector<ResolvedElement> resolved;
    // Turns the caller's elements into resolved ones and checks them against the number of vertex
    // buffer slots; MakeInputLayout sees only the resolved list.
    if (!ResolveInputLayout(elements, count, limits_.vertexBuffers, &resolved, &why))
        return Refuse(call, why);
    return MakeInputLayout(resolved, vertexShader, layout);
}

Result FrontDevice::CreateQuery(const QueryDesc& desc, Query** query) {
    std::string why;
    if (!query) return Refuse("CreateQuery", "no output");
    *query = nullptr;
    if (!ValidateQueryDesc(desc, &why)) return Refuse("CreateQuery", why);
    return MakeQuery(desc, query);
}

Result FrontDevice::CreateFence(uint64_t initialValue, Fence** fence) {
    if (!fence) return Refuse("CreateFence", "no output");
    return MakeFence(initialValue, fence);
}

Result FrontDevice::CreateSwapChain(WindowHandle* window, const SwapChainDesc& desc, SwapChain** swapChain) {
    const char* call = "CreateSwapChain";
    std::string why;
    if (!swapChain) return Refuse(call, "no output");
    *swapChain = nullptr;
    if (!ValidateSwapChainDesc(desc, &why)) return Refuse(call, why);
    // A null window is let through. Any other window must be the one the device was created with.
    if (window && window != params_.window)
        return Refuse(call, "the window is not the device's (create the device on it)");
    SwapChainDesc d = desc;
    // A size of 0 means the window's size, and each side is filled in by itself: a request of 0 x
    // 720 on a window of 1280 x 800 becomes 1280 x 720. The copy is needed because desc is
    // constant.
    if (!d.width || !d.height) {
        uint32_t w, h;
        WindowSize(window, &w, &h);
        if (!d.width) d.width = w;
        if (!d.height) d.height = h;
    }
    return MakeSwapChain(window, d, swapChain);
}

// ---- Swap chain ---------------------------------------------------------------

Result FrontSwapChain::Present(uint32_t syncInterval, uint32_t flags) {
    // Presenting off the bound thread is refused before the back end is reached.
    if (!front_->OnThread()) {
        Log(LogLevel::Error, "Present: the swap chain is presented on a thread the device is not bound to");
        return Result::InvalidCall;
    }
    Result r = DoPresent(syncInterval, flags);
    // Failed presents are not counted, so presents_ is the number of successful ones.
    if (Succeeded(r)) ++presents_;
    return r;
}

Result FrontSwapChain::ResizeBuffers(uint32_t count, uint32_t width, uint32_t height, Format format,
                                     uint32_t flags) {
    if (!front_->OnThread()) {
        Log(LogLevel::Error,
            "ResizeBuffers: the swap chain is resized on a thread the device is not bound to");
        return Result::InvalidCall;
    }
    uint32_t windowWidth, windowHeight;
    // The window size is read before PrepareResize, which needs it to work out the next
    // description from the current one and the arguments.
    front_->WindowSize(window_, &windowWidth, &windowHeight);
    SwapChainDesc next;
    Result r =
        PrepareResize(desc_, buffer_, count, width, height, format, flags, windowWidth, windowHeight, &next);
    if (Failed(r)) {
        // The back end is told the size that was asked for, since no valid next description
        // exists. The current desc_ is not changed by this path.
        NoteResizeRefusal(width, height, r);
        return r;
    }
    return DoResizeBuffers(next);
}

void FrontSwapChain::NoteResizeRefusal(uint32_t, uint32_t, Result) {}

// ---- Context: checks ----------------------------------------------------------

bool FrontContext::OffThread(const char* call) {
    // The failure half of the thread check: it logs on each misuse and returns false, so that a
    // check can report and fail in one expression. Foreign and UnknownStage follow the same
    // pattern.
    Log(LogLevel::Error,
        "%s: the immediate context is used on a thread the device is not bound to; nothing done", call);
    return false;
}

bool FrontContext::Foreign(const char* call) {
    // Logged once per context, because the same mistake is likely to repeat every frame.
    LogOnce(kOnceForeign, "%s: an object of another device was passed; nothing done", call);
    return false;
}

bool FrontContext::UnknownStage(Stage stage, const char* call) {
    Log(LogLevel::Error, "%s: unknown stage %u; nothing bound", call, uint32_t(stage));
    return false;
}

void FrontContext::LogOnce(uint32_t kind, const char* format, ...) {
    // Each kind is a bit number in logged_, so kinds must stay below 32. The message names the
    // call that met the problem first; if Draw reports a missing vertex shader, a later
    // DrawIndexed with the same problem stays silent.
    if (logged_ & (1u << kind)) return;
    logged_ |= 1u << kind;
    va_list args;
    va_start(args, format);
    LogV(LogLevel::Error, format, args);
    va_end(args);
}

// Reads what SetShader and SetPrimitiveTopology recorded. A vertex shader and a drawable topology
// are required; a missing pixel shader does not stop the draw.
bool FrontContext::DrawReady(const char* call) {
    if (!shaders_[uint32_t(Stage::Vertex)]) {
        LogOnce(kOnceNoVertexShader, "%s: no vertex shader is bound; draws are skipped", call);
        return false;
    }
    if (!Drawable(topology_)) {
        LogOnce(kOnceNoTopology, "%s: the primitive topology is not one the device draws; draws are skipped",
                call);
        return false;
    }
    return true;
}

bool FrontContext::IndexedDrawReady(const char* call) {
    // The common draw conditions come first, so with both a shader and an index buffer missing,
    // the shader is the one reported.
    if (!DrawReady(call)) return false;
    if (indexBuffer_) return true;
    LogOnce(kOnceNoIndexBuffer, "%s: no index buffer is bound; indexed draws are skipped", call);
    return false;
}

bool FrontContext::DispatchReady(const char* call) {
    if (shaders_[uint32_t(Stage::Compute)]) return true;
    LogOnce(kOnceNoComputeShader, "%s: no compute shader is bound; dispatches are skipped", call);
    return false;
}

// The buffer must exist, be created for arguments, and hold all the bytes from a 4-byte aligned
// offset. For 16 bytes in a buffer of 64, offset 48 passes and offset 52 fails. The sum is done in
// 64 bits, because an offset of 0xFFFFFFFC plus 16 would wrap to 12 in 32 bits and pass.
bool FrontContext::IndirectArgs(Buffer* args, uint32_t offset, uint32_t bytes, const char* call) {
    if (args && (args->GetDesc().miscFlags & ResourceMisc::DrawIndirectArgs) && offset % 4 == 0 &&
        uint64_t(offset) + bytes <= args->GetDesc().byteWidth)
        return true;
    Log(LogLevel::Error,
        "%s: the argument buffer is missing, not made for arguments or too short at offset %u", call, offset);
    return false;
}

void FrontContext::NoteMapRefusal(Resource*, uint32_t, MapType, Result) {}

void FrontContext::Forget(Object* o) {
    // The hook goes first, while the front's own record still shows the object where it was bound.
    DoForget(o);
    // These are bare pointers that hold no reference. If one were left behind, DrawReady would
    // take a dead shader for a bound one, and a new object at the same address could be mistaken
    // for the old. One shader may be cleared from several slots.
    for (Shader*& s : shaders_)
        if (s == o) s = nullptr;
    if (indexBuffer_ == o) {
        // Format and offset go back to the same values that ClearState and an unbind through
        // SetIndexBuffer leave, so "no index buffer" has a single form.
        indexBuffer_ = nullptr;
        indexFormat_ = Format::R16_UINT;
        indexOffset_ = 0;
    }
    // Drops the open maps of every subresource of the object without calling DoUnmap.
    maps_.erase(std::remove_if(maps_.begin(), maps_.end(), [o](const OpenMap& m) { return m.resource == o; }),
                maps_.end());
}

// ---- Context: shaders and resources -------------------------------------------

void FrontContext::SetShader(Stage stage, Shader* shader) {
    const char* call = "SetShader";
    if (!OnThread(call) || !Mine(shader, call) || !KnownStage(stage, call)) return;
    // A null shader unbinds the stage, so only a real shader has its stage compared.
    if (shader && shader->GetStage() != stage) {
        Log(LogLevel::Error, "SetShader: a %s shader cannot run in the %s stage; nothing bound",
            StageName(shader->GetStage()), StageName(stage));
        return;
    }
    DoSetShader(stage, shader);
    // Recorded only once all the checks have passed; a refused call leaves the previous shader
    // bound.
    shaders_[uint32_t(stage)] = shader;
}

void FrontContext::SetConstantBuffers(Stage stage, uint32_t start, uint32_t count, Buffer* const* buffers,
                                      const uint32_t* first, const uint32_t* num) {
    const char* call = "SetConstantBuffers";
    if (!OnThread(call) || !KnownStage(stage, call) ||
        !CheckSlotRange(call, stage, start, count, front_->Limits().constantBuffers))
        return;
    // Judges one slot and logs why it is refused. The slot named in messages is start + i, the
    // caller's numbering and not the position in the array.
    auto ok = [&](uint32_t i) {
        Buffer* b = buffers ? buffers[i] : nullptr;
        if (!Mine(b, call)) return false;
        // A null buffer is a valid element that empties the slot; it has no description to test.
        if (!b) return true;
        if (!(b->GetDesc().bindFlags & BindFlag::ConstantBuffer)) {
            Log(LogLevel::Error, "%s: %s slot %u: the buffer was not created as a constant buffer", call,
                StageName(stage), start + i);
            return false;
        }
        ConstantWindow w;
        // Only the success matters here, and the window itself is not kept. The hook is given the
        // caller's original first and num arrays.
        if (!ConstantWindowOf(b->GetDesc(), first, num, i, front_->ConstantAlignment(), &w)) {
            Log(LogLevel::Error,
                "%s: %s slot %u: constants %u+%u do not start on a multiple of 16 inside the buffer", call,
                StageName(stage), start + i, first ? first[i] : 0, num ? num[i] : 0);
            return false;
        }
        return true;
    };
    // Every array moves forward by the same f, which keeps buffers, first and num in step with the
    // slots. With start 2 and element 0 refused, the next run begins at slot 3 and array index 1.
    BindRuns(count, ok, [&](uint32_t f, uint32_t n) {
        DoSetConstantBuffers(stage, start + f, n, From(buffers, f), From(first, f), From(num, f));
    });
}

void FrontContext::SetShaderResources(Stage stage, uint32_t start, uint32_t count,
                                      ShaderResourceView* const* views) {
    const char* call = "SetShaderResources";
    const SlotLimits& limits = front_->Limits();
    if (!OnThread(call) || !KnownStage(stage, call) ||
        !CheckSlotRange(call, stage, start, count, limits.shaderResources))
        return;
    auto ok = [&](uint32_t i) {
        ShaderResourceView* v = views ? views[i] : nullptr;
        if (!Mine(v, call)) return false;
        // Raw and structured buffers have a limit of their own for slots. Were it 16, a call
        // starting at slot 14 would refuse such a view as its third element and still bind the two
        // before it. Other views are held only to the general range tested above.
        if (v && IsStorageView(v) && start + i >= limits.shaderResourceBuffers) {
            Log(LogLevel::Error, "%s: %s slot %u is beyond the %u slots that take structured or raw buffers",
                call, StageName(stage), start + i, limits.shaderResourceBuffers);
            return false;
        }
        return true;
    };
    BindRuns(count, ok,
             [&](uint32_t f, uint32_t n) { DoSetShaderResources(stage, start + f, n, From(views, f)); });
}

void FrontContext::SetSamplers(Stage stage, uint32_t start, uint32_t count, SamplerState* const* samplers) {
    const char* call = "SetSamplers";
    if (!OnThread(call) || !KnownStage(stage, call) ||
        !CheckSlotRange(call, stage, start, count, front_->Limits().samplers))
        return;
    // The only test per sampler is which device it belongs to; a refused one leaves its slot as it
    // was, and those around it are bound.
    BindRuns(
        count, [&](uint32_t i) { return Mine(samplers ? samplers[i] : nullptr, call); },
        [&](uint32_t f, uint32_t n) { DoSetSamplers(stage, start + f, n, From(samplers, f)); });
}

void FrontContext::SetUnorderedAccessViews(Stage stage, uint32_t start, uint32_t count,
                                           UnorderedAccessView* const* views) {
    const char* call = "SetUnorderedAccessViews";
    if (!OnThread(call)) return;
    // Takes the place of the known-stage check, as every value other than Pixel and Compute is
    // turned away, unknown numbers included.
    if (stage != Stage::Pixel && stage != Stage::Compute) {
        Log(LogLevel::Error, "%s: the %s stage has no unordered-access slots; nothing bound", call,
            StageName(stage));
        return;
    }
    if (!CheckSlotRange(call, stage, start, count, front_->Limits().unorderedAccessViews)) return;
    BindRuns(
        count, [&](uint32_t i) { return Mine(views ? views[i] : nullptr, call); },
        [&](uint32_t f, uint32_t n) { DoSetUnorderedAccessViews(stage, start + f, n, From(views, f)); });
}

// ---- Context: input assembly --------------------------------------------------

void FrontContext::SetInputLayout(InputLayout* layout) {
    if (OnThread("SetInputLayout") && Mine(layout, "SetInputLayout")) DoSetInputLayout(layout);
}

void FrontContext::SetVertexBuffers(uint32_t start, uint32_t count, Buffer* const* buffers,
                                    const uint32_t* strides, const uint32_t* offsets) {
    const char* call = "SetVertexBuffers";
    // The vertex stage is passed only because the range check wants one; vertex buffers have a
    // single set of slots.
    if (!OnThread(call) || !CheckSlotRange(call, Stage::Vertex, start, count, front_->Limits().vertexBuffers))
        return;
    auto ok = [&](uint32_t i) {
        Buffer* b = buffers ? buffers[i] : nullptr;
        if (!Mine(b, call)) return false;
        if (!b) return true;
        if (!(b->GetDesc().bindFlags & BindFlag::VertexBuffer)) {
            Log(LogLevel::Error, "%s: slot %u: the buffer was not created as a vertex buffer", call,
                start + i);
            return false;
        }
        // Strides may be left out, which counts as 0 here and passes the test. A stride of exactly
        // 2048 is still accepted.
        uint32_t stride = strides ? strides[i] : 0;
        if (stride > 2048) {
            Log(LogLevel::Error, "%s: slot %u: stride %u is beyond 2048 bytes", call, start + i, stride);
            return false;
        }
        return true;
    };
    // Refused buffers leave gaps, and the three arrays advance together, so each buffer keeps its
    // own stride and offset.
    BindRuns(count, ok, [&](uint32_t f, uint32_t n) {
        DoSetVertexBuffers(start + f, n, From(buffers, f), From(strides, f), From(offsets, f));
    });
}

void FrontContext::SetIndexBuffer(Buffer* buffer, Format format, uint32_t offset) {
    const char* call = "SetIndexBuffer";
    if (!OnThread(call) || !Mine(buffer, call)) return;
    // With a null buffer the format and offset are not checked, so an unbind cannot be refused for
    // them.
    if (buffer && !IsIndexFormat(format)) {
        Log(LogLevel::Error, "%s: %s is not an index format (R16_UINT or R32_UINT); nothing bound", call,
            FormatName(format));
        return;
    }
    if (buffer && !(buffer->GetDesc().bindFlags & BindFlag::IndexBuffer)) {
        Log(LogLevel::Error, "%s: the buffer was not created as an index buffer; nothing bound", call);
        return;
    }
    // The offset must fall on an index boundary: 6 is fine for R16_UINT but not for R32_UINT.
    if (buffer && offset % (format == Format::R32_UINT ? 4 : 2)) {
        Log(LogLevel::Error, "%s: offset %u is not a whole index", call, offset);
        return;
    }
    DoSetIndexBuffer(buffer, format, offset);
    indexBuffer_ = buffer;
    // On an unbind the caller's format and offset are dropped from the record, although the hook
    // above was given them as they came.
    indexFormat_ = buffer ? format : Format::R16_UINT;
    indexOffset_ = buffer ? offset : 0;
}

void FrontContext::SetPrimitiveTopology(PrimitiveTopology topology) {
    if (!OnThread("SetPrimitiveTopology")) return;
    DoSetPrimitiveTopology(topology);
    topology_ = topology;
}

// ---- Context: fixed-function state --------------------------------------------

void FrontContext::SetBlendState(BlendState* state, const float factor[4], uint32_t sampleMask) {
    if (OnThread("SetBlendState") && Mine(state, "SetBlendState"))
        DoSetBlendState(state, factor ? factor : kOne, sampleMask);
}

void FrontContext::SetDepthStencilState(DepthStencilState* state, uint32_t stencilRef) {
    if (OnThread("SetDepthStencilState") && Mine(state, "SetDepthStencilState"))
        DoSetDepthStencilState(state, stencilRef);
}

void FrontContext::SetRasterizerState(RasterizerState* state) {
    if (OnThread("SetRasterizerState") && Mine(state, "SetRasterizerState")) DoSetRasterizerState(state);
}

// The shared check for viewports and scissor rectangles, which have the same slot limit. A null
// array is accepted only with a count of 0.
bool FrontContext::ViewportRange(const char* call, uint32_t count, const void* items) {
    if (!OnThread(call) || !CheckSlotRange(call, Stage::Pixel, 0, count, front_->Limits().viewports))
        return false;
    if (!count || items) return true;
    Log(LogLevel::Error, "%s: %u slots asked and no array given; nothing set", call, count);
    return false;
}

void FrontContext::SetViewports(uint32_t count, const Viewport* viewports) {
    if (ViewportRange("SetViewports", count, viewports)) DoSetViewports(count, viewports);
}

void FrontContext::SetScissorRects(uint32_t count, const Rect* rects) {
    if (ViewportRange("SetScissorRects", count, rects)) DoSetScissorRects(count, rects);
}

// ---- Context: targets and clears ----------------------------------------------

void FrontContext::SetRenderTargets(uint32_t count, RenderTargetView* const* views, DepthStencilView* depth) {
    const char* call = "SetRenderTargets";
    if (!OnThread(call) || !CheckSlotRange(call, Stage::Pixel, 0, count, front_->Limits().renderTargets) ||
        !Mine(depth, call))
        return;
    // One foreign view drops the whole call, unlike the slot setters, which go on with the good
    // runs. The targets and depth view are thus bound as one set or not at all.
    for (uint32_t i = 0; i < count; ++i)
        if (!Mine(views ? views[i] : nullptr, call)) return;
    DoSetRenderTargets(count, views, depth);
}

void FrontContext::ClearRenderTargetView(RenderTargetView* view, const float color[4]) {
    const char* call = "ClearRenderTargetView";
    if (!OnThread(call) || !Mine(view, call)) return;
    // The null test is separate from Mine, which lets a null object through so that the setters
    // can unbind with it.
    if (!view || !color) {
        Log(LogLevel::Error, "%s: no view or colour", call);
        return;
    }
    DoClearRenderTargetView(view, color);
}

void FrontContext::ClearDepthStencilView(DepthStencilView* view, uint32_t flags, float depth,
                                         uint8_t stencil) {
    const char* call = "ClearDepthStencilView";
    if (!OnThread(call) || !Mine(view, call)) return;
    if (!view) {
        Log(LogLevel::Error, "%s: no view", call);
        return;
    }
    DoClearDepthStencilView(view, flags, depth, stencil);
}

// ---- Context: draws and dispatches --------------------------------------------

void FrontContext::Draw(uint32_t n, uint32_t start) {
    // The front checks only the thread for direct draws and passes the numbers on as they are,
    // zero counts included.
    if (OnThread("Draw")) DoDraw(n, start);
}

void FrontContext::DrawIndexed(uint32_t n, uint32_t start, int32_t base) {
    if (OnThread("DrawIndexed")) DoDrawIndexed(n, start, base);
}

void FrontContext::DrawInstanced(uint32_t n, uint32_t instances, uint32_t start, uint32_t startInstance) {
    if (OnThread("DrawInstanced")) DoDrawInstanced(n, instances, start, startInstance);
}

void FrontContext::DrawIndexedInstanced(uint32_t n, uint32_t instances, uint32_t start, int32_t base,
                                        uint32_t startInstance) {
    if (OnThread("DrawIndexedInstanced")) DoDrawIndexedInstanced(n, instances, start, base, startInstance);
}

void FrontContext::DrawInstancedIndirect(Buffer* args, uint32_t offset) {
    const char* call = "DrawInstancedIndirect";
    // The arguments are four 32-bit values, as many as DrawInstanced takes, hence 16 bytes.
    if (Mine(args, call) && IndirectArgs(args, offset, 16, call) && OnThread(call))
        DoDrawInstancedIndirect(args, offset);
}

void FrontContext::DrawIndexedInstancedIndirect(Buffer* args, uint32_t offset) {
    const char* call = "DrawIndexedInstancedIndirect";
    // Indexed arguments have a fifth value, the base vertex, which makes 20 bytes.
    if (Mine(args, call) && IndirectArgs(args, offset, 20, call) && OnThread(call))
        DoDrawIndexedInstancedIndirect(args, offset);
}

void FrontContext::Dispatch(uint32_t x, uint32_t y, uint32_t z) {
    if (OnThread("Dispatch")) DoDispatch(x, y, z);
}

void FrontContext::DispatchIndirect(Buffer* args, uint32_t offset) {
    const char* call = "DispatchIndirect";
    // Three group counts of 4 bytes each make 12.
    if (OnThread(call) && Mine(args, call) && IndirectArgs(args, offset, 12, call))
        DoDispatchIndirect(args, offset);
}

// ---- Context: maps, updates and copies ----------------------------------------

Result FrontContext::Map(Resource* resource, uint32_t sub, MapType type, uint32_t flags,
                         MappedSubresource* mapped) {
    const char* call = "Map";
    if (!OnThread(call)) return Result::InvalidCall;
    if (!Mine(resource, call)) return Result::InvalidArg;
    // An empty reason means that the map may go ahead, so ValidateMap has to fill it in whenever
    // it returns false.
    std::string why;
    Result refusal = Result::InvalidArg;
    if (!mapped) {
        why = "no output";
    } else {
        *mapped = MappedSubresource{};
        if (ValidateMap(resource, sub, type, flags, &why)) {
            // A subresource can be open only once; other subresources of the same resource may be
            // mapped at the same time. The double map is answered with InvalidCall, where the
            // other refusals below the thread check give InvalidArg.
            for (const OpenMap& m : maps_)
                if (m.resource == resource && m.subresource == sub) {
                    why = "the subresource is mapped already";
                    refusal = Result::InvalidCall;
                }
        }
    }
    if (!why.empty()) {
        LogRefusal(call, why);
        NoteMapRefusal(resource, sub, type, refusal);
        return refusal;
    }
    Result r = DoMap(resource, sub, type, flags, mapped);
    // Only successful maps are recorded, so an Unmap after a failed Map is reported as not mapped.
    // The type is kept because Unmap's caller does not supply it.
    if (Succeeded(r)) maps_.push_back(OpenMap{resource, sub, type});
    return r;
}

void FrontContext::Unmap(Resource* resource, uint32_t sub) {
    if (!OnThread("Unmap") || !Mine(resource, "Unmap")) return;
    for (size_t i = 0; i < maps_.size(); ++i) {
        if (maps_[i].resource == resource && maps_[i].subresource == sub) {
            // Copied out before the erase, which destroys the entry it is read from. The entry is
            // gone by the time the hook runs.
            MapType type = maps_[i].type;
            maps_.erase(maps_.begin() + long(i));
            DoUnmap(resource, sub, type);
            return;
        }
    }
    // Reached when no entry matches, for instance on a second Unmap of the same subresource; the
    // back end is not called.
    Log(LogLevel::Error, "Unmap: %s subresource %u is not mapped", ObjectName(resource).c_str(), sub);
}

void FrontContext::UpdateSubresource(Resource* resource, uint32_t sub, const Box* box, const void* data,
                                     uint32_t rowPitch, uint32_t depthPitch) {
    const char* call = "UpdateSubresource";
    if (!OnThread(call) || !Mine(resource, call)) return;
    std::string why;
    Box region;
    // On success region holds the box to write, also when the caller gave none, so the hook needs
    // no null case.
    if (!ValidateUpdate(resource, sub, box, data, &region, &why)) return LogRefusal(call, why);
    DoUpdateSubresource(resource, sub, region, data, rowPitch, depthPitch);
}

void FrontContext::CopyResource(Resource* dst, Resource* src) {
    const char* call = "CopyResource";
    if (!OnThread(call) || !Mine(dst, call) || !Mine(src, call)) return;
    std::string why;
    // Ownership has been checked for both resources by now; this compares the two with each other
    // before anything is copied.
    if (!ValidateCopy(dst, src, &why)) return LogRefusal(call, why);
    DoCopyResource(dst, src);
}

void FrontContext::CopySubresourceRegion(Resource* dst, uint32_t dstSub, uint32_t x, uint32_t y, uint32_t z,
                                         Resource* src, uint32_t srcSub, const Box* srcBox) {
    const char* call = "CopySubresourceRegion";
    if (!OnThread(call) || !Mine(dst, call) || !Mine(src, call)) return;
    std::string why;
    Box region;
    // Checks source box and destination position together and resolves the box into region, which
    // the hook receives in place of the caller's optional pointer.
    if (!ValidateCopyRegion(dst, dstSub, x, y, z, src, srcSub, srcBox, &region, &why))
        return LogRefusal(call, why);
    DoCopySubresourceRegion(dst, dstSub, x, y, z, src, srcSub, region);
}

void FrontContext::ResolveSubresource(Resource* dst, uint32_t dstSub, Resource* src, uint32_t srcSub,
                                      Format format) {
    const char* call = "ResolveSubresource";
    if (!OnThread(call) || !Mine(dst, call) || !Mine(src, call)) return;
    std::string why;
    // Nothing reaches the back end unless both subresources and the format agree.
    if (!ValidateResolve(dst, dstSub, src, srcSub, format, &why)) return LogRefusal(call, why);
    DoResolveSubresource(dst, dstSub, src, srcSub, format);
}

// ---- Context: queries, fences and the rest ------------------------------------

void FrontContext::End(Query* query) {
    if (!OnThread("End") || !Mine(query, "End") || !query) return;
    // The cast holds because queries of this device are made as FrontQuery, which is why the
    // device and null tests have to come before it.
    auto* q = static_cast<FrontQuery*>(query);
    DoEnd(q);
    // Set after the hook, so DoEnd can still see whether the query had been issued before.
    q->issued = true;
}

Result FrontContext::GetData(Query* query, void* data, uint32_t size, uint32_t flags) {
    if (!OnThread("GetData")) return Result::InvalidCall;
    if (!Mine(query, "GetData") || !query) return Result::InvalidArg;
    auto* q = static_cast<FrontQuery*>(query);
    // A null data pointer is allowed with any size, which lets a caller ask for the status alone.
    // With a pointer the size must be exactly 4.
    if (data && size != 4) {
        Log(LogLevel::Error, "GetData: the query's data is 4 bytes, not %u", size);
        return Result::InvalidArg;
    }
    return DoGetData(q, data, flags);
}

void FrontContext::Signal(Fence* fence, uint64_t value) {
    // A null fence is ignored without a message.
    if (OnThread("Signal") && Mine(fence, "Signal") && fence) DoSignal(fence, value);
}

void FrontContext::Flush() {
    if (OnThread("Flush")) DoFlush();
}

void FrontContext::ClearState() {
    if (!OnThread("ClearState")) return;
    // The hook runs first, then the front's record is brought back to nothing bound. Until a
    // vertex shader and a topology are set again, DrawReady returns false. Open maps are not
    // bindings and stay in maps_, so they can still be unmapped afterwards.
    DoClearState();
    for (Shader*& s : shaders_)
        s = nullptr;
    indexBuffer_ = nullptr;
    indexFormat_ = Format::R16_UINT;
    indexOffset_ = 0;
    topology_ = PrimitiveTopology::Undefined;
}

}  // namespace gpu
