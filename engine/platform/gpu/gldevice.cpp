// GPU layer, GL back end: the device: set-up, limits, threads, resources, views and states.
#include "platform/gpu/gldevice.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <unordered_map>

#include "platform/gpu/glcontext.h"
#include "platform/gpu/log.h"
#include "platform/gpu/validate.h"
#include "platform/os/heap.h"

namespace gpu {

namespace {

// The device bound on this thread. A device may be torn down on another
// thread (its last reference goes there); it then clears the slot of the
// thread it was bound on, so that thread makes or binds a new device instead
// of finding a gone one. Each bound device's slot is in the table below; the
// table's lock orders that one outside write against the thread's end.
thread_local std::atomic<GlDevice*> tBound{nullptr};

// Allocated once and left undeleted on purpose of order: thread-end destructors such as
// ThreadEnd's may run during process exit, and a static mutex could be gone by then.
std::mutex& BindLock() {
    static auto* m = new std::mutex;
    return *m;
}
// Maps each bound device to the thread slot that names it. Reads and writes need BindLock; like
// the lock, the table outlives static destruction.
std::unordered_map<const GlDevice*, std::atomic<GlDevice*>*>& BoundSlots() {
    static auto* m = new std::unordered_map<const GlDevice*, std::atomic<GlDevice*>*>;
    return *m;
}

// A thread that ends with a device bound takes its slot out of the table.
struct ThreadEnd {
    // Written by SetBound just to touch the object. A thread_local with a destructor is
    // constructed on first use in a thread, and without that use its destructor would not run
    // there.
    bool armed = false;
    ~ThreadEnd() {
        std::lock_guard<std::mutex> lock(BindLock());
        auto& slots = BoundSlots();
        auto it = slots.find(tBound.load());
        // Erases the entry only if it points at this thread's slot, since the same device may have
        // been bound on another thread since. Leaving a stale entry would let UnbindElsewhere
        // write into the storage of an ended thread.
        if (it != slots.end() && it->second == &tBound) slots.erase(it);
    }
};
thread_local ThreadEnd tThreadEnd;

// Binds `d` (or nothing) to this thread.
void SetBound(GlDevice* d) {
    // The old entry goes and the new one comes under a single lock, so a teardown on another
    // thread sees the table either before or after the switch.
    std::lock_guard<std::mutex> lock(BindLock());
    auto& slots = BoundSlots();
    auto it = slots.find(tBound.load());
    if (it != slots.end() && it->second == &tBound) slots.erase(it);
    tBound = d;
    if (d) {
        slots[d] = &tBound;
        tThreadEnd.armed = true;
    }
}

// Whether `d` is still bound to this thread (a device set aside for a creation
// scope may have been torn down elsewhere meanwhile).
bool StillBoundHere(const GlDevice* d) {
    // Looks in the table and compares slots without dereferencing the device, so it can be asked
    // about a pointer whose device may already be deleted.
    std::lock_guard<std::mutex> lock(BindLock());
    auto it = BoundSlots().find(d);
    return it != BoundSlots().end() && it->second == &tBound;
}

// Called as a device is torn down off its thread: the thread it is bound on forgets it.
void UnbindElsewhere(GlDevice* d) {
    std::lock_guard<std::mutex> lock(BindLock());
    auto& slots = BoundSlots();
    auto it = slots.find(d);
    // An entry for the calling thread is left alone; this function deals with a slot that belongs
    // to some other thread.
    if (it == slots.end() || it->second == &tBound) return;
    GlDevice* expected = d;
    // Clears the slot only if it still holds this device. During a creation scope the slot is null
    // while the table entry stays, and a plain store could overwrite another value the owning
    // thread has put there.
    it->second->compare_exchange_strong(expected, nullptr);
    slots.erase(it);
}
// The device whose worker context is current on this thread (creation scopes).
thread_local GlDevice* tCreating = nullptr;

constexpr size_t kMaxWorkers = 8;
constexpr size_t kSdlWorkers = 4;

// GL objects are deleted only where the device's context is current; without
// it (a device torn down off its thread) they are left to the context's end.
bool Live(const Object* o) { return tBound == o->GetDevice() || tCreating == o->GetDevice(); }

// Runs inside the GL call that raised the message, because InstallDebugOutput asks for synchronous
// output. Errors are counted on the device as well as logged; other messages are logged at high
// severity only.
void GLAPIENTRY OnGlDebug(GLenum source, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* message,
                          const void* user) {
    auto* dev = static_cast<GlDevice*>(const_cast<void*>(user));
    // Compiler messages reach the log through CreateShader already.
    if (source == GL_DEBUG_SOURCE_SHADER_COMPILER) return;
    if (type == GL_DEBUG_TYPE_ERROR) {
        dev->CountGlError();
        Log(LogLevel::Error, "GL error: %s", message);
    } else if (severity == GL_DEBUG_SEVERITY_HIGH) {
        Log(LogLevel::Warning, "GL: %s", message);
    }
}

// GL strings can be null when a query fails, so a null text simply contains nothing.
bool Contains(const char* text, const char* word) { return text && std::strstr(text, word); }

// Rounds down: 8 gives 3 and 1 gives 0. Sample counts use the result as a bit number, so 8 samples
// become bit 3.
uint32_t Log2(uint32_t n) {
    uint32_t l = 0;
    while (n > 1) {
        n >>= 1;
        ++l;
    }
    return l;
}

// Tight bytes of one subresource of a staging texture.
uint32_t TightBytes(const TextureDesc& t, uint32_t mip) {
    // Rows are counted through FormatRowCount, which lets block-compressed formats have fewer
    // stored rows than texels in height. The result covers all depth slices of the mip.
    Extent e = MipSize(t, mip);
    return FormatRowPitch(t.format, e.width) * FormatRowCount(t.format, e.height) * e.depth;
}

GLenum ViewTarget(ViewDimension d) {
    switch (d) {
        case ViewDimension::Texture2D:
            return GL_TEXTURE_2D;
        case ViewDimension::Texture2DArray:
            return GL_TEXTURE_2D_ARRAY;
        case ViewDimension::Texture2DMS:
            return GL_TEXTURE_2D_MULTISAMPLE;
        case ViewDimension::Texture2DMSArray:
            return GL_TEXTURE_2D_MULTISAMPLE_ARRAY;
        case ViewDimension::Texture3D:
            return GL_TEXTURE_3D;
        case ViewDimension::TextureCube:
            return GL_TEXTURE_CUBE_MAP;
        case ViewDimension::TextureCubeArray:
            return GL_TEXTURE_CUBE_MAP_ARRAY;
        default:
            // No texture target fits, as for a buffer view; callers take the buffer path before
            // they get here.
            return 0;
    }
}

// The enum value is used as an index, and index 0 and values above 8 both fall back to GL_NEVER.
GLenum GlCompare(Comparison c) {
    static const GLenum k[] = {GL_NEVER,   GL_NEVER,    GL_LESS,   GL_EQUAL, GL_LEQUAL,
                               GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return k[uint32_t(c) <= 8 ? uint32_t(c) : 0];
}

GLenum GlAddress(AddressMode a) {
    switch (a) {
        case AddressMode::Wrap:
            return GL_REPEAT;
        case AddressMode::Mirror:
            return GL_MIRRORED_REPEAT;
        case AddressMode::Clamp:
            return GL_CLAMP_TO_EDGE;
        case AddressMode::Border:
            return GL_CLAMP_TO_BORDER;
        case AddressMode::MirrorOnce:
            return GL_MIRROR_CLAMP_TO_EDGE;
    }
    return GL_CLAMP_TO_EDGE;
}

// Depth-stencil words: the engine keeps depth in the low 24 bits, GL in the high 24.
uint32_t ToGlDepthStencil(uint32_t v) { return v << 8 | v >> 24; }

}  // namespace

// ---- GL object teardown -----------------------------------------------------

GlBuffer::~GlBuffer() {
    if (!Live(this)) return;
    if (lastCopy) glDeleteSync(lastCopy);
    if (name) glDeleteBuffers(1, &name);
}

GlTexture::~GlTexture() {
    if (!Live(this)) return;
    if (lastCopy) glDeleteSync(lastCopy);
    if (name) glDeleteTextures(1, &name);
    if (pbo) glDeleteBuffers(1, &pbo);
}

GlSrv::~GlSrv() {
    // A texture here is one made for this view by glTextureView or as a buffer texture, so the
    // view deletes it without an ownership flag.
    if (Live(this) && texture) glDeleteTextures(1, &texture);
}

GlUav::~GlUav() {
    // Some of these views use the resource's own texture name. Deleting that would take the
    // texture away from the resource, hence the ownsTexture test.
    if (Live(this) && ownsTexture && texture) glDeleteTextures(1, &texture);
}

namespace {
// Shared by the render-target and depth-stencil views. The framebuffer goes first, then the
// texture, and the texture only if it was created for the attachment instead of borrowed from the
// resource.
void DropAttachment(const Object* o, GlAttachment& a) {
    if (!Live(o)) return;
    if (a.clearFbo) glDeleteFramebuffers(1, &a.clearFbo);
    if (a.ownsTexture && a.texture) glDeleteTextures(1, &a.texture);
}
}  // namespace

GlRtv::~GlRtv() { DropAttachment(this, at); }
GlDsv::~GlDsv() { DropAttachment(this, at); }

GlSampler::~GlSampler() {
    if (Live(this) && name) glDeleteSamplers(1, &name);
}

GlShader::~GlShader() {
    if (Live(this) && program) glDeleteProgram(program);
}

GlQuery::~GlQuery() {
    if (!Live(this)) return;
    if (sync) glDeleteSync(sync);
}

// The completed value starts at the initial one, so waits for values up to it succeed at once with
// no sync object behind them.
GlFence::GlFence(GlDevice* d, uint64_t value) : Fence(d), dev(d), completed(value) {}

GlFence::~GlFence() {
    if (!Live(this)) return;
    for (auto& p : pending)
        glDeleteSync(p.second);
}

// Retires signalled syncs from the front of the queue and stops at the first unfinished one. The
// values therefore complete in the order they were queued. GL calls are made here, so a context of
// the device must be current.
void GlFence::Poll(bool flush) {
    while (!pending.empty()) {
        // A timeout of zero makes this a test and not a wait.
        GLenum r = glClientWaitSync(pending.front().second, flush ? GL_SYNC_FLUSH_COMMANDS_BIT : 0, 0);
        if (r != GL_ALREADY_SIGNALED && r != GL_CONDITION_SATISFIED) return;
        completed.store(pending.front().first);
        glDeleteSync(pending.front().second);
        pending.pop_front();
        // One flush covers the commands issued so far, so the following syncs in the same pass are
        // tested without another.
        flush = false;
    }
}

uint64_t GlFence::GetCompletedValue() {
    // Other threads have no right to the device's GL context, so they read the value left by the
    // last poll on the device's thread. It may lag behind the GPU but is not ahead of it.
    if (dev->OnThread()) Poll(false);
    return completed.load();
}

bool GlFence::WaitForValue(uint64_t value, int timeoutMs) {
    // Checked before the thread test, so a value that is already known to be reached can be
    // confirmed from any thread.
    if (completed.load() >= value) return true;
    if (!dev->OnThread()) {
        Log(LogLevel::Error, "Fence::WaitForValue: fences are waited for on the device's thread");
        return false;
    }
    // Waits on the oldest sync and lets Poll retire what has finished, until the value is reached
    // or the queue runs dry.
    while (!pending.empty() && completed.load() < value) {
        // Milliseconds become nanoseconds: 5 gives 5000000. A negative timeout means no limit,
        // which the next call turns into waits of one second each.
        GLuint64 ns = timeoutMs < 0 ? GL_TIMEOUT_IGNORED : GLuint64(timeoutMs) * 1000000u;
        GLenum r = glClientWaitSync(pending.front().second, GL_SYNC_FLUSH_COMMANDS_BIT,
                                    timeoutMs < 0 ? 1000000000ull : ns);
        if (r == GL_WAIT_FAILED) return false;
        // With no limit set, an expired one-second wait just leads to the next round. With a
        // limit, it ends the wait with failure.
        if (r == GL_TIMEOUT_EXPIRED && timeoutMs >= 0) return false;
        Poll(false);
    }
    // False when the queue emptied before the value was reached, which is what happens if nobody
    // has signalled that value yet.
    return completed.load() >= value;
}

// ---- Upload helper ----------------------------------------------------------

void GlUploadTexture(GlTexture* t, uint32_t mip, uint32_t slice, const Box& box, const void* data,
                     uint32_t rowPitch, uint32_t slicePitch) {
    // Works from the storage format, not the format the texture was declared with, because the
    // bytes handed to GL must match the storage.
    const GlFormat* g = GlFormatOf(t->storage);
    const bool compressed = GetFormatInfo(t->storage).flags & FormatFlag::Compressed;
    uint32_t w = box.right - box.left, h = box.bottom - box.top, d = box.back - box.front;
    // Tight sizes for the box. Zero pitches from the caller mean tightly packed data, so they are
    // replaced by these.
    uint32_t row = FormatRowPitch(t->storage, w), rows = FormatRowCount(t->storage, h);
    uint32_t pitch = rowPitch ? rowPitch : row;
    uint32_t zPitch = slicePitch ? slicePitch : pitch * rows;
    const uint8_t* src = static_cast<const uint8_t*>(data);
    std::vector<uint8_t> packed;
    const bool flip = t->storage == Format::D24_UNORM_S8_UINT;
    // GL is given tightly packed data. If a tight row is 100 bytes and the caller's pitch is 256,
    // the rows are copied together first; data that is already tight is passed on without a copy.
    // The slice pitch matters only when there is more than one slice.
    if (pitch != row || (d > 1 && zPitch != row * rows) || flip) {
        packed.resize(size_t(row) * rows * d);
        for (uint32_t z = 0; z < d; ++z)
            for (uint32_t y = 0; y < rows; ++y)
                std::memcpy(&packed[(size_t(z) * rows + y) * row],
                            src + size_t(z) * zPitch + size_t(y) * pitch, row);
        // The words are rotated in the packed copy, so the caller's const data stays as it was.
        // This is why a flip forces the copy even when the pitches are tight.
        if (flip) {
            for (size_t i = 0; i + 4 <= packed.size(); i += 4) {
                uint32_t v;
                std::memcpy(&v, &packed[i], 4);
                v = ToGlDepthStencil(v);
                std::memcpy(&packed[i], &v, 4);
            }
        }
        src = packed.data();
    }
    // Third coordinate and depth have two meanings: in a 3D texture they are the box's depth
    // range, in an array they pick one layer, and the box's front and back are then not used for
    // placement.
    GLint z = t->target == GL_TEXTURE_3D ? GLint(box.front) : GLint(slice);
    GLsizei depth = t->target == GL_TEXTURE_3D ? GLsizei(d) : 1;
    if (compressed)
        glCompressedTextureSubImage3D(t->name, GLint(mip), GLint(box.left), GLint(box.top), z, GLsizei(w),
                                      GLsizei(h), depth, g->internal, GLsizei(size_t(row) * rows * d), src);
    else
        glTextureSubImage3D(t->name, GLint(mip), GLint(box.left), GLint(box.top), z, GLsizei(w), GLsizei(h),
                            depth, g->transferFormat, g->transferType, src);
}

// ---- Device set-up ------------------------------------------------------------

bool GlDevice::OnThread() const { return tBound == this; }

GlDevice::GlDevice(const DeviceParams& params)
    : FrontDevice(params), debug_(params.flags & DeviceFlag::Debug) {}

// Matches the factory signature passed to FrontDevice::Open. A thread can have one device bound at
// a time, so a second creation is refused before anything is built. On failure the half-made
// device is released, and *made is not written.
Result GlDevice::Make(const DeviceParams& params, FeatureLevel level, FrontDevice** made) {
    if (tBound) {
        Log(LogLevel::Error, "CreateDevice: another device is bound to this thread");
        return Result::InvalidCall;
    }
    auto* dev = new GlDevice(params);
    dev->level_ = level;
    std::string error;
    if (!dev->Init(&error)) {
        Log(LogLevel::Error, "CreateDevice: %s", error.c_str());
        dev->Release();
        return Result::Unsupported;
    }
    *made = dev;
    return Result::Ok;
}

// Brings the device up in a fixed order: window system, main context, version, limits, adapter
// data, sample counts, immediate context, workers. A false return leaves members partly set; the
// destructor tests system_ and context_ for that reason.
bool GlDevice::Init(std::string* error) {
    system_ =
        params_.window ? CreateSdlSystem(params_.window, debug_, error) : CreateEglSystem(debug_, error);
    if (!system_) return false;
    if (!system_->MakeMainCurrent()) {
        *error = std::string("the ") + system_->Name() + " context cannot be made current";
        return false;
    }
    // Done before the remaining checks, so that if one of them fails the destructor finds the
    // device bound here and can free its GL objects.
    SetBound(this);
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // Version 4.5 gives 45 and passes, 4.3 gives 43 and is turned down. The texture, buffer and
    // sampler calls in this code without a bind step depend on 4.5.
    if (major * 10 + minor < 45) {
        *error = "the driver offers OpenGL " + std::to_string(major) + "." + std::to_string(minor) +
                 ", 4.5 is needed";
        return false;
    }
    if (debug_) InstallDebugOutput();
    // GL 4.6 gives 460, which is also the ceiling for later versions; 4.5 gives 450.
    maxShaderVersion_ = major * 100 + minor * 10 >= 460 ? 460 : 450;
    s3tc_ = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
    offsetClamp_ = major * 10 + minor >= 46 || epoxy_has_gl_extension("GL_ARB_polygon_offset_clamp") ||
                   epoxy_has_gl_extension("GL_EXT_polygon_offset_clamp");
    aniso_ = epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
             epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");

    // Reads one integer limit. A query that fails leaves zero and a negative answer is raised to
    // zero, so the checks below see it as too few.
    auto get = [](GLenum e) {
        GLint v = 0;
        glGetIntegerv(e, &v);
        return uint32_t(v < 0 ? 0 : v);
    };
    glGetIntegerv(GL_TEXTURE_BUFFER_OFFSET_ALIGNMENT, &tboAlign_);
    glGetIntegerv(GL_SHADER_STORAGE_BUFFER_OFFSET_ALIGNMENT, &ssboAlign_);
    GLint uboAlign = 256;
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &uboAlign);
    // Kept at 1 or more, since it is meant to serve as a divisor or multiple.
    constantAlignment_ = uboAlign > 0 ? uint32_t(uboAlign) : 1;
    SlotLimits& l = bindings_.limits;
    // The engine offers the same slot count in each stage, so the weakest of the four stages
    // decides.
    uint32_t stageBlocks =
        std::min({get(GL_MAX_VERTEX_UNIFORM_BLOCKS), get(GL_MAX_FRAGMENT_UNIFORM_BLOCKS),
                  get(GL_MAX_GEOMETRY_UNIFORM_BLOCKS), get(GL_MAX_COMPUTE_UNIFORM_BLOCKS)});
    l.constantBuffers = std::min({14u, get(GL_MAX_UNIFORM_BUFFER_BINDINGS) / kStageCount, stageBlocks});
    // Texture units are one pool for all stages in GL, so the pool is divided evenly. A stage gets
    // at most 128, the size of its row in the context's table.
    l.shaderResources = std::min(128u, get(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS) / kStageCount);
    l.samplers = 16;
    // Pixel and compute stages have separate slots, hence half the image units each. Taking a
    // quarter of the storage bindings for each leaves at least half of them for read-only buffers.
    l.unorderedAccessViews =
        std::min({8u, get(GL_MAX_IMAGE_UNITS) / 2, get(GL_MAX_SHADER_STORAGE_BUFFER_BINDINGS) / 4});
    uint32_t ssbo = get(GL_MAX_SHADER_STORAGE_BUFFER_BINDINGS);
    // Read-only storage buffers share GL's binding points with the unordered access views. With 16
    // bindings and 4 views per stage, 8 are taken by the two stages and the other 8 are split over
    // kStageCount.
    l.shaderResourceBuffers =
        std::min(l.shaderResources,
                 ssbo > 2 * l.unorderedAccessViews ? (ssbo - 2 * l.unorderedAccessViews) / kStageCount : 0);
    l.vertexBuffers = std::min(32u, get(GL_MAX_VERTEX_ATTRIB_BINDINGS));
    l.renderTargets = std::min({kMaxRenderTargets, get(GL_MAX_DRAW_BUFFERS), get(GL_MAX_COLOR_ATTACHMENTS)});
    l.viewports = std::min(16u, get(GL_MAX_VIEWPORTS));
    // A zero in one of these would leave a kind of binding unusable, so the device is refused here
    // and later code can count on at least one slot of each.
    if (!l.constantBuffers || !l.shaderResources || !l.unorderedAccessViews || !l.shaderResourceBuffers ||
        !l.vertexBuffers || !l.renderTargets || !l.viewports ||
        get(GL_MAX_VERTEX_ATTRIBS) < kMaxVertexInputs) {
        *error = "the driver offers too few binding points";
        return false;
    }
    limits_ = l;

    // The adapter as far as GL tells it.
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    std::snprintf(adapter_.description, sizeof adapter_.description, "%s",
                  renderer ? renderer : "OpenGL device");
    // GL has no numeric adapter ids, so the id is derived from the vendor string. With no match
    // the field keeps its earlier value.
    if (Contains(vendor, "NVIDIA"))
        adapter_.vendorId = 0x10DE;
    else if (Contains(vendor, "AMD") || Contains(vendor, "ATI"))
        adapter_.vendorId = 0x1002;
    else if (Contains(vendor, "Intel"))
        adapter_.vendorId = 0x8086;
    if (Contains(renderer, "llvmpipe") || Contains(renderer, "softpipe") || Contains(renderer, "swrast") ||
        Contains(renderer, "SWR"))
        adapter_.flags |= AdapterFlag::Software;
    // Dedicated memory is known only through driver extensions; both report KiB. Their enums are
    // written as numbers, with the names beside them. The second one reports free memory, so its
    // figure is what is available at start-up.
    if (epoxy_has_gl_extension("GL_NVX_gpu_memory_info")) {
        GLint kib = 0;
        glGetIntegerv(0x9047 /* GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX */, &kib);
        adapter_.dedicatedVideoMemory = uint64_t(kib) * 1024;
    } else if (epoxy_has_gl_extension("GL_ATI_meminfo")) {
        GLint kib[4] = {};
        glGetIntegerv(0x87FC /* TEXTURE_FREE_MEMORY_ATI */, kib);
        adapter_.dedicatedVideoMemory = uint64_t(kib[0]) * 1024;
    }
    os::MemoryFigures mem = os::QueryMemoryFigures();
    if (mem.ok) adapter_.sharedSystemMemory = mem.totalPhysical / 2;

    // Sample counts of every format that can be rendered to.
    for (uint32_t v = 0; v < 116; ++v) {
        const GlFormat* g = GlFormatOf(Format(v));
        // Several engine formats can share one GL internal format; each internal format is asked
        // about once.
        if (!g || sampleCounts_.count(g->internal)) continue;
        // Bit n stands for 2 to the power n samples. Bit 0 is set from the start, as single
        // sampling needs no driver support. A driver listing 8, 4 and 2 gives bits 3, 2, 1 and 0,
        // a mask of 15.
        uint32_t mask = 1;
        GLint n = 0;
        glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, g->internal, GL_NUM_SAMPLE_COUNTS, 1, &n);
        // The list is read into 16 entries, so a longer one is not fetched and the format keeps
        // single sampling alone.
        if (n > 0 && n <= 16) {
            GLint counts[16] = {};
            glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, g->internal, GL_SAMPLES, n, counts);
            for (GLint i = 0; i < n; ++i)
                if (counts[i] > 1 && counts[i] <= 16) mask |= 1u << Log2(uint32_t(counts[i]));
        }
        sampleCounts_[g->internal] = mask;
    }
    // Empties the error queue. The creation functions judge success by glGetError, and an error
    // left over from the queries above would make the first of them fail.
    while (glGetError() != GL_NO_ERROR) {
    }

    // Both members name the same object; this class owns it and deletes it in the destructor.
    context_ = new GlContext(this);
    immediate_ = context_;
    if (!context_->InitGl()) {
        *error = "the context's GL objects could not be created";
        return false;
    }
    // Some window systems can create a shared context only while the main one is current. Creation
    // on demand from another thread is impossible there, so a few workers are made now. If none
    // can be made, the device still works, but AcquireWorker will return null.
    if (system_->WorkersNeedMainCurrent()) {
        for (size_t i = 0; i < kSdlWorkers; ++i) {
            void* w = system_->CreateWorker();
            if (!w) break;
            allWorkers_.push_back(w);
            freeWorkers_.push_back(w);
        }
    }
    return true;
}

void GlDevice::InstallDebugOutput() {
    glEnable(GL_DEBUG_OUTPUT);
    // Synchronous output makes a message arrive on the calling thread during the offending call,
    // where the callback can be matched to its cause. Debug state belongs to one context, so
    // worker contexts have this installed again on entry.
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(&OnGlDebug, this);
}

// Can run on any thread, because the last reference may be dropped anywhere. It tries to have GL
// current so names can be freed; failing that, Live is false for the children and their names go
// with the context.
GlDevice::~GlDevice() {
    bool current = OnThread();
    if (!current) UnbindElsewhere(this);
    // A thread with no device of its own can adopt the main context for the teardown, provided the
    // context is not current elsewhere. A thread with another device bound keeps that one.
    if (!current && !tBound && system_ && system_->MakeMainCurrent()) {
        SetBound(this);
        current = true;
    }
    if (!current && system_ && !retired_)
        Log(LogLevel::Warning, "the device is destroyed off its thread; its GL objects go with the context");
    // Deleting an object can queue further ones, so the list is taken again until it stays empty.
    // The lock is dropped before deletion, because RetireChild takes the same non-recursive mutex.
    for (;;) {
        std::vector<Object*> items;
        {
            std::lock_guard<std::mutex> lock(pendingLock_);
            items.swap(pending_);
        }
        if (items.empty()) break;
        for (Object* o : items)
            DeleteObject(o);
    }
    if (context_) {
        // DestroyGl makes GL calls, so it is skipped when no context is current. The context
        // object itself is freed either way.
        if (current) context_->DestroyGl();
        delete context_;
    }
    if (system_) {
        CloseWorkers();
        if (current) system_->ReleaseCurrent();
        delete system_;
    }
    // Last, because the destructors of GL objects ask through tBound whether they may delete their
    // names.
    if (tBound == this) SetBound(nullptr);
}

// Takes over the main context on a thread without a device. The refusal for a taken thread also
// covers this same device being bound here already.
Result GlDevice::DoBindToCurrentThread() {
    if (tBound) {
        Log(LogLevel::Error, "BindToCurrentThread: another device is bound to this thread");
        return Result::InvalidCall;
    }
    if (!system_->MakeMainCurrent()) {
        Log(LogLevel::Error,
            "BindToCurrentThread: the device is bound to another thread, or its window is gone");
        return Result::InvalidCall;
    }
    SetBound(this);
    // Objects released while no thread, or another one, had the device could not be freed then;
    // now that GL is current they can be.
    DrainReleased();
    return Result::Ok;
}

// The queue is drained first, while GL is still current. The flush hands the recorded commands to
// the GPU, which would otherwise sit in the context until some thread flushes it.
void GlDevice::DoUnbindFromCurrentThread() {
    DrainReleased();
    glFlush();
    system_->ReleaseCurrent();
    SetBound(nullptr);
}

void GlDevice::DoDetachWindow() {
    // Waits for the GPU to finish, so no drawing to the window is outstanding when the window
    // system lets go of it.
    glFinish();
    system_->ForgetWindow();
}

// Shuts GL down while children may still be alive. GL work comes first and the context is released
// after it; the flag is set at the very end, so children released later are deleted without a GL
// call.
void GlDevice::DoRetire() {
    // Nothing bound stays in the context's state: released objects go
    // without being looked for there once the contexts are gone.
    context_->ClearState();
    DrainReleased();
    glFinish();
    context_->DestroyGl();
    CloseWorkers();
    system_->ReleaseCurrent();
    system_->Close();
    SetBound(nullptr);
    // The release store pairs with the acquire load in RetireChild: a thread that sees the flag
    // also sees the finished shutdown.
    retired_.store(true, std::memory_order_release);
}

void GlDevice::DoSimulateDeviceLoss(Result reason) {
    Log(LogLevel::Warning, "the device is made lost (%s)", ResultText(reason));
}

// Decides where a child with no references left is deleted. On the device's thread it goes at
// once, after the context has dropped its bindings. Elsewhere, worker scopes included, it is
// queued, since the context's tables belong to the device's thread.
void GlDevice::RetireChild(Object* child) {
    // A retired device has no GL to free names in and no bindings to forget.
    if (retired_.load(std::memory_order_acquire)) {
        DeleteObject(child);
        return;
    }
    if (OnThread()) {
        context_->Forget(child);
        DeleteObject(child);
        return;
    }
    std::lock_guard<std::mutex> lock(pendingLock_);
    pending_.push_back(child);
    // Relaxed order is enough for this hint: the list itself is guarded by pendingLock_, and a
    // drain that misses the flag leaves the object for the next one.
    hasPending_.store(true, std::memory_order_relaxed);
}

// Must run on the device's thread with GL current. It swaps the list out under the lock and
// deletes outside it, because a deletion may release other objects and come back to RetireChild.
void GlDevice::DrainPending() {
    for (;;) {
        std::vector<Object*> items;
        {
            std::lock_guard<std::mutex> lock(pendingLock_);
            items.swap(pending_);
            hasPending_.store(false, std::memory_order_relaxed);
        }
        if (items.empty()) return;
        for (Object* o : items) {
            // Before the deletion, as the context stores plain pointers and would otherwise
            // compare against or use a freed object.
            context_->Forget(o);
            DeleteObject(o);
        }
    }
}

void GlDevice::CloseWorkers() {
    std::unique_lock<std::mutex> lock(workerLock_);
    // Set under the lock and before the wake-up, so threads blocked in AcquireWorker see it and
    // return null instead of taking a context that is about to be destroyed.
    workersClosed_ = true;
    workerFree_.notify_all();
    // A worker context destroyed while a scope on another thread still has it
    // current leaves that thread calling GL through a context EGL no longer
    // knows. The wait is bounded: a scope waiting on the destroying thread
    // would otherwise hold the teardown for good.
    if (!workerFree_.wait_for(lock, std::chrono::seconds(10),
                              [this] { return freeWorkers_.size() == allWorkers_.size(); }))
        Log(LogLevel::Warning, "%zu GL worker contexts are still in use as the device goes",
            allWorkers_.size() - freeWorkers_.size());
    for (void* w : allWorkers_)
        system_->DestroyWorker(w);
    // Clearing this list also tells a late ReleaseWorker that its context is gone, so that one is
    // not put back.
    allWorkers_.clear();
    freeWorkers_.clear();
}

// Hands out an idle worker, makes a new one up to kMaxWorkers where that is possible on demand, or
// blocks until one is returned. Null means the device is closing or no context could be made; the
// caller must pass a result back through ReleaseWorker.
void* GlDevice::AcquireWorker() {
    std::unique_lock<std::mutex> lock(workerLock_);
    if (workersClosed_) return nullptr;
    while (freeWorkers_.empty()) {
        if (!system_->WorkersNeedMainCurrent() && allWorkers_.size() < kMaxWorkers) {
            void* w = system_->CreateWorker();
            if (!w) return nullptr;
            // The new context is listed as existing but not as free, since it goes straight to the
            // caller. CloseWorkers compares the two lists to see whether some are still out.
            allWorkers_.push_back(w);
            return w;
        }
        // With no worker in existence nobody could ever wake this thread, so it gives up instead
        // of waiting.
        if (allWorkers_.empty()) return nullptr;
        workerFree_.wait(lock);
        if (workersClosed_) return nullptr;
    }
    void* w = freeWorkers_.back();
    freeWorkers_.pop_back();
    return w;
}

void GlDevice::ReleaseWorker(void* worker) {
    {
        std::lock_guard<std::mutex> lock(workerLock_);
        // One the device's teardown already destroyed does not come back.
        if (std::find(allWorkers_.begin(), allWorkers_.end(), worker) != allWorkers_.end())
            freeWorkers_.push_back(worker);
    }
    // Wakes both kinds of waiter: threads that want a context, and CloseWorkers, which waits for
    // the full set to return.
    workerFree_.notify_all();
}

// Makes some GL context of the device current for object creation. On the device's thread, or in a
// nested scope, nothing is switched and the token is not written, so the caller must start with a
// null token. Otherwise the token receives the worker and the device to go back to.
bool GlDevice::EnterCreation(void* token[2]) {
    if (tBound == this) {
        DrainReleased();
        return true;
    }
    // A scope inside another one on this thread keeps the outer one's worker
    // context (leaving its own would take the context from the outer scope).
    if (tCreating == this) return true;
    // May be null. A thread can have one device bound and still create objects on another, whose
    // worker then takes the place of the bound device's context.
    GlDevice* restore = tBound;
    void* worker = AcquireWorker();
    if (!worker || !system_->MakeWorkerCurrent(worker)) {
        bool closed;
        {
            std::lock_guard<std::mutex> lock(workerLock_);
            closed = workersClosed_;
        }
        Log(LogLevel::Error, closed ? "the device is going; no object is made on this thread"
                                    : "no GL context is free for creating objects on this thread");
        if (worker) ReleaseWorker(worker);
        // The failed switch may have disturbed the current context, so the thread's own device
        // gets its main context back.
        if (restore) restore->system_->MakeMainCurrent();
        return false;
    }
    token[0] = worker;
    token[1] = restore;
    // The set-aside device keeps its slot here, so LeaveCreation can tell
    // whether it is still there to go back to.
    tBound = nullptr;
    tCreating = this;
    if (debug_) InstallDebugOutput();
    return true;
}

void GlDevice::LeaveCreation(void* const token[2]) {
    // A null worker means EnterCreation switched nothing, so there is nothing to undo.
    if (!token[0]) return;
    // Other contexts see the objects once this one has finished with them.
    glFinish();
    // The context must leave this thread before it goes back to the pool, because a GL context can
    // be current on one thread at a time.
    system_->ReleaseCurrent();
    ReleaseWorker(token[0]);
    tCreating = nullptr;
    auto* restore = static_cast<GlDevice*>(token[1]);
    // Null if the set-aside device was torn down during the scope; the thread is then left without
    // a device.
    if (restore && !StillBoundHere(restore)) restore = nullptr;
    tBound = restore;
    if (restore) restore->system_->MakeMainCurrent();
}

// Sizes are at least 1 in both directions, so a missing or minimised window does not lead to
// textures of size zero.
void GlDevice::WindowSize(WindowHandle* window, uint32_t* width, uint32_t* height) const {
    int w = 0, h = 0;
    if (window) system_->DrawableSize(&w, &h);
    *width = w > 0 ? uint32_t(w) : 1;
    *height = h > 0 ? uint32_t(h) : 1;
}

// A format that was not queried counts as single-sampled, mask 1.
uint32_t GlDevice::SampleCounts(GLenum internal) const {
    auto it = sampleCounts_.find(internal);
    return it == sampleCounts_.end() ? 1 : it->second;
}

// ---- Formats ------------------------------------------------------------------

uint32_t GlDevice::FormatSupportOf(Format format) const {
    const FormatInfo& fi = GetFormatInfo(format);
    namespace FS = FormatSupport;
    uint32_t s = 0;
    GlVertexFormat vf;
    if (GlVertexFormatOf(format, &vf)) s |= FS::VertexBuffer;
    if (IsIndexFormat(format)) s |= FS::IndexBuffer;
    // A typeless format names storage only. It gets texture bits if colour or depth storage exists
    // for it, but no load, sample or render bits, as those depend on the view's format.
    if (fi.flags & FormatFlag::Typeless) {
        Format color = GlStorageFormat(format, false), depth = GlStorageFormat(format, true);
        if (color != Format::UNKNOWN) {
            const GlFormat* g = GlFormatOf(color);
            if (!(g->caps & GlCap::S3tc) || s3tc_)
                s |= FS::Texture2D | FS::TextureCube |
                     (fi.flags & FormatFlag::Compressed ? 0u : uint32_t(FS::Texture3D));
        }
        if (depth != Format::UNKNOWN) s |= FS::Texture2D | FS::TextureCube;
    } else if (fi.flags & FormatFlag::ViewOnly) {
        s |= FS::ShaderLoad | FS::ShaderSample | FS::ShaderSampleComparison;
    } else if (const GlFormat* g = GlFormatOf(format)) {
        // Block compression of this kind is an extension; without it the format keeps just the
        // bits found above.
        if ((g->caps & GlCap::S3tc) && !s3tc_) return s;
        // GL neither filters integer textures nor averages their samples, so integers lose the
        // sample, automatic mip and resolve bits below even where the table allows rendering.
        const bool integer = fi.flags & (FormatFlag::UInt | FormatFlag::SInt);
        uint32_t samples = SampleCounts(g->internal);
        if (fi.flags & FormatFlag::Depth) {
            s |= FS::Texture2D | FS::TextureCube | FS::DepthStencil;
            if (samples > 1) s |= FS::MultisampleRenderTarget;
        } else {
            s |= FS::Texture2D | FS::TextureCube | FS::ShaderLoad | FS::Mip | FS::CpuLockable;
            if (!(fi.flags & FormatFlag::Compressed)) s |= FS::Texture3D;
            if (g->caps & GlCap::Filterable && !integer) s |= FS::ShaderSample;
            if (fi.flags & FormatFlag::ReadsDepthPlane) s |= FS::ShaderSampleComparison;
            if (g->caps & GlCap::Renderable)
                s |= FS::RenderTarget | (integer ? 0u : uint32_t(FS::MipAutogen));
            if (g->caps & GlCap::Blendable) s |= FS::Blendable;
            if (g->caps & GlCap::Image) s |= FS::TypedUnorderedAccessView;
            if (g->caps & GlCap::TextureBuffer) s |= FS::Buffer;
            if ((g->caps & GlCap::Renderable) && samples > 1)
                s |= FS::MultisampleRenderTarget | FS::MultisampleLoad |
                     (integer ? 0u : uint32_t(FS::MultisampleResolve));
        }
        if (format == Format::R8G8B8A8_UNORM || format == Format::R8G8B8A8_UNORM_SRGB ||
            format == Format::B8G8R8A8_UNORM || format == Format::B8G8R8A8_UNORM_SRGB ||
            format == Format::R10G10B10A2_UNORM || format == Format::R16G16B16A16_FLOAT)
            s |= FS::Display;
    }
    return s;
}

// Tries colour storage first and depth storage second, so typeless depth formats are answered too.
// A count of 4 tests bit 2 of the mask; a count of 1 is accepted for any format that GL can store.
bool GlDevice::OffersSampleCount(Format format, uint32_t count) const {
    Format storage = GlStorageFormat(format, GetFormatInfo(format).flags & FormatFlag::Depth);
    if (storage == Format::UNKNOWN) storage = GlStorageFormat(format, true);
    const GlFormat* g = storage == Format::UNKNOWN ? nullptr : GlFormatOf(storage);
    return g && (count == 1 || (SampleCounts(g->internal) & (1u << Log2(count))));
}

// ---- Buffers and textures -------------------------------------------------------

Result GlDevice::MakeBuffer(const BufferDesc& desc, const SubresourceData* initial, Buffer** buffer) {
    // Ensures a context is current from here on: the main one on the device's thread, a worker
    // elsewhere. The name made below is shared between the device's contexts.
    Creation scope(this);
    if (!scope.ok()) return Result::Fail;
    // Null data is allowed and leaves the contents undefined.
    const void* data = initial ? initial->sysMem : nullptr;
    GLuint name = 0;
    glCreateBuffers(1, &name);
    switch (desc.usage) {
        case Usage::Dynamic:
            // Mutable storage, so that each discard can hand out fresh memory.
            glNamedBufferData(name, desc.byteWidth, data, GL_STREAM_DRAW);
            break;
        case Usage::Staging:
            // Immutable storage must declare its later uses now: mapping both ways, and updates
            // through glNamedBufferSubData. The client-storage bit hints that the memory should
            // sit on the CPU side.
            glNamedBufferStorage(
                name, desc.byteWidth, data,
                GL_MAP_READ_BIT | GL_MAP_WRITE_BIT | GL_DYNAMIC_STORAGE_BIT | GL_CLIENT_STORAGE_BIT);
            break;
        case Usage::Immutable:
            // With no flags, the CPU can neither map nor update the buffer afterwards, so its
            // contents have to come from this call.
            glNamedBufferStorage(name, desc.byteWidth, data, 0);
            break;
        default:
            // The CPU cannot map this buffer, but updates through GL's sub-data calls stay
            // possible.
            glNamedBufferStorage(name, desc.byteWidth, data, GL_DYNAMIC_STORAGE_BIT);
            break;
    }
    // Allocation failures show up only through the error queue. The name is deleted before
    // refusing, and out-of-memory is told apart from other errors for the caller.
    GLenum err = glGetError();
    if (err != GL_NO_ERROR) {
        glDeleteBuffers(1, &name);
        return Refuse("CreateBuffer", "GL refused " + std::to_string(desc.byteWidth) + " bytes",
                      err == GL_OUT_OF_MEMORY ? Result::OutOfMemory : Result::Fail);
    }
    auto* b = new GlBuffer(this, desc);
    b->name = name;
    *buffer = b;
    return Result::Ok;
}

// Refuses what GL cannot do before it enters a creation scope, so a refusal costs no worker
// context. Then it makes either a pixel buffer, for staging textures, or an array or 3D texture,
// and fills in initial data.
Result GlDevice::MakeTexture(const char* call, const TextureDesc& t, const SubresourceData* initial,
                             Texture** out) {
    *out = nullptr;
    const bool depthBound = t.bindFlags & BindFlag::DepthStencil;
    Format storage = GlStorageFormat(t.format, depthBound);
    // A staging texture has no bind flags to show that it will hold depth, so depth storage is
    // tried when the format has no colour storage.
    if (storage == Format::UNKNOWN && t.usage == Usage::Staging) storage = GlStorageFormat(t.format, true);
    if (storage == Format::UNKNOWN)
        return Refuse(call, std::string("GL cannot store ") + FormatName(t.format) + " textures",
                      Result::Unsupported);
    const GlFormat* g = GlFormatOf(storage);
    const FormatInfo& si = GetFormatInfo(storage);
    if ((g->caps & GlCap::S3tc) && !s3tc_)
        return Refuse(call, std::string(FormatName(t.format)) + " needs S3TC, which the driver lacks",
                      Result::Unsupported);
    if ((si.flags & FormatFlag::Compressed) && t.dimension == ResourceDimension::Texture3D)
        return Refuse(call, "GL takes no block-compressed 3D textures", Result::Unsupported);
    // Typeless textures skip the next two tests, because the format that counts is the one a view
    // names; MakeView and PlanUnorderedAccessView test it then.
    const bool typed = !(GetFormatInfo(t.format).flags & FormatFlag::Typeless);
    if (typed && (t.bindFlags & BindFlag::RenderTarget) && !(g->caps & GlCap::Renderable))
        return Refuse(call, std::string("GL cannot render to ") + FormatName(t.format), Result::Unsupported);
    if (typed && (t.bindFlags & BindFlag::UnorderedAccess) && !(g->caps & GlCap::Image))
        return Refuse(call, std::string(FormatName(t.format)) + " cannot back GL images",
                      Result::Unsupported);
    // The sample count becomes a bit number: 4 samples test bit 2 of the driver's mask.
    if (t.sampleDesc.count > 1 && !(SampleCounts(g->internal) & (1u << Log2(t.sampleDesc.count))))
        return RefuseSampleCount(call, t.sampleDesc.count, t.format, SampleCounts(g->internal));
    Creation scope(this);
    if (!scope.ok()) return Result::Fail;

    auto* tex = new GlTexture(this, t);
    tex->storage = storage;
    tex->internal = g->internal;
    tex->depth = si.flags & FormatFlag::Depth;
    tex->stencil = si.flags & FormatFlag::Stencil;
    // A 3D texture has one subresource per mip, holding all of its depth; arrays have one per mip
    // and layer.
    const uint32_t slices = t.dimension == ResourceDimension::Texture3D ? 1 : t.arraySize;
    // Staging textures have no GL texture. Their subresources lie one after another in a pixel
    // buffer, which can be mapped and used as source or target of transfers.
    if (t.usage == Usage::Staging) {
        for (uint32_t s = 0; s < slices; ++s)
            for (uint32_t m = 0; m < t.mipLevels; ++m) {
                // Slices run in the outer loop and mips in the inner, so the position in the list
                // is mip + slice * mipLevels. With 3 mips, mip 2 of slice 1 is entry 5.
                tex->offsets.push_back(tex->bytes);
                // Rounds each size up to 16, so each subresource starts on a multiple of 16 bytes:
                // one of 100 bytes is followed by the next at offset 112.
                tex->bytes += (TightBytes(t, m) + 15) & ~15u;
            }
        glCreateBuffers(1, &tex->pbo);
        glNamedBufferStorage(
            tex->pbo, tex->bytes, nullptr,
            GL_MAP_READ_BIT | GL_MAP_WRITE_BIT | GL_DYNAMIC_STORAGE_BIT | GL_CLIENT_STORAGE_BIT);
        if (initial) {
            for (uint32_t s = 0; s < slices; ++s)
                for (uint32_t m = 0; m < t.mipLevels; ++m) {
                    uint32_t sub = m + s * t.mipLevels;
                    Extent e = MipSize(t, m);
                    uint32_t row = FormatRowPitch(t.format, e.width),
                             rows = FormatRowCount(t.format, e.height);
                    uint32_t pitch = initial[sub].sysMemPitch ? initial[sub].sysMemPitch : row;
                    uint32_t zPitch =
                        initial[sub].sysMemSlicePitch ? initial[sub].sysMemSlicePitch : pitch * rows;
                    // Goes row by row, because the caller's pitches may include padding while the
                    // buffer is tight. Depth-stencil words are stored here in the engine's order,
                    // without the rotation that GlUploadTexture applies.
                    for (uint32_t z = 0; z < e.depth; ++z)
                        for (uint32_t y = 0; y < rows; ++y)
                            glNamedBufferSubData(
                                tex->pbo, tex->offsets[sub] + (z * rows + y) * row, row,
                                static_cast<const uint8_t*>(initial[sub].sysMem) + z * zPitch + y * pitch);
                }
        }
    } else {
        const bool ms = t.sampleDesc.count > 1;
        // Single 2D textures are made as arrays of one layer. That lets upload and view code
        // address a layer in the same way for each 2D texture.
        tex->target = t.dimension == ResourceDimension::Texture3D ? GL_TEXTURE_3D
                      : ms                                        ? GL_TEXTURE_2D_MULTISAMPLE_ARRAY
                                                                  : GL_TEXTURE_2D_ARRAY;
        glCreateTextures(tex->target, 1, &tex->name);
        // Storage is allocated as immutable in both branches, which glTextureView requires of its
        // source texture.
        if (ms)
            glTextureStorage3DMultisample(tex->name, GLsizei(t.sampleDesc.count), g->internal,
                                          GLsizei(t.width), GLsizei(t.height), GLsizei(t.arraySize), GL_TRUE);
        else
            glTextureStorage3D(tex->name, GLsizei(t.mipLevels), g->internal, GLsizei(t.width),
                               GLsizei(t.height),
                               GLsizei(t.dimension == ResourceDimension::Texture3D ? t.depth : t.arraySize));
        if (initial) {
            for (uint32_t s = 0; s < slices; ++s)
                for (uint32_t m = 0; m < t.mipLevels; ++m) {
                    Extent e = MipSize(t, m);
                    const SubresourceData& d = initial[m + s * t.mipLevels];
                    GlUploadTexture(tex, m, s, Box{0, 0, 0, e.width, e.height, e.depth}, d.sysMem,
                                    d.sysMemPitch, d.sysMemSlicePitch);
                }
        }
        // Room on the CPU for the top mip, tightly packed, so writes to a dynamic texture can be
        // gathered before they go to GL.
        if (t.usage == Usage::Dynamic) tex->upload.resize(TightBytes(t, 0));
    }
    // One check covers allocation and upload alike; a failure in either one gives up the whole
    // texture.
    GLenum err = glGetError();
    if (err != GL_NO_ERROR) {
        tex->Release();
        return Refuse(call, std::string("GL refused the ") + FormatName(t.format) + " texture",
                      err == GL_OUT_OF_MEMORY ? Result::OutOfMemory : Result::Fail);
    }
    *out = tex;
    return Result::Ok;
}

// ---- Views ----------------------------------------------------------------------

namespace {

// What MakeTextureView needs to know about a format. A null gl pointer means no swizzle is
// applied, and a zero stencilMode leaves GL's default, which reads depth.
struct ViewPlan {
    GLenum internal = 0;
    GLint stencilMode = 0;  // GL_STENCIL_INDEX for stencil-plane views
    const GlFormat* gl = nullptr;
};

// How a texture view of `format` reads a texture: depth storage is read through
// its own format with the plane the view names.
bool PlanTextureView(const GlTexture* t, Format format, ViewPlan* plan, std::string* why) {
    const FormatInfo& fi = GetFormatInfo(format);
    // GL does not allow a depth texture to be viewed with a colour format, so the view keeps the
    // storage format. A stencil view changes which part is sampled, not the format.
    if (t->depth) {
        if (fi.flags & FormatFlag::Depth) {
            plan->internal = t->internal;
        } else if (fi.flags & FormatFlag::ReadsStencilPlane) {
            plan->internal = t->internal;
            plan->stencilMode = GL_STENCIL_INDEX;
        } else if (fi.flags & FormatFlag::ReadsDepthPlane) {
            plan->internal = t->internal;
        } else {
            *why =
                std::string("GL reads depth textures only as depth or stencil, not as ") + FormatName(format);
            return false;
        }
        return true;
    }
    plan->gl = GlFormatOf(format);
    if (!plan->gl) {
        *why = std::string("GL has no format for ") + FormatName(format);
        return false;
    }
    plan->internal = plan->gl->internal;
    return true;
}

// Creates a second texture name over the same storage, limited to the given mips and layers.
// Within the view they count from zero: a view that starts at mip 3 has that mip as its level 0.
GLuint MakeTextureView(const GlTexture* t, GLenum target, const ViewPlan& plan, GLuint minLevel,
                       GLuint levels, GLuint minLayer, GLuint layers) {
    GLuint v = 0;
    // Uses glGenTextures on purpose: glTextureView wants a name that has no target yet, and
    // glCreateTextures would have given it one.
    glGenTextures(1, &v);
    glTextureView(v, target, t->name, plan.internal, minLevel, levels, minLayer, layers);
    if (plan.stencilMode) glTextureParameteri(v, GL_DEPTH_STENCIL_TEXTURE_MODE, plan.stencilMode);
    if (plan.gl && (plan.gl->caps & GlCap::Swizzled))
        glTextureParameteriv(v, GL_TEXTURE_SWIZZLE_RGBA, plan.gl->swizzle);
    return v;
}

// Size of one element for offsets and lengths. Raw views count in 4-byte words whatever the buffer
// holds, structured ones in the buffer's stride, typed ones in the view format's size.
uint32_t BufferElementBytes(const BufferDesc& b, const ViewDesc& v) {
    if (v.flags & ViewFlag::Raw) return 4;
    if (b.miscFlags & ResourceMisc::BufferStructured) return b.structureByteStride;
    return FormatElementBytes(v.format);
}

}  // namespace

template <class V>
bool GlDevice::PlanBufferView(V* out, const ViewDesc& v, uint32_t caps, const char* cannot,
                              std::string* why) {
    auto* b = static_cast<GlBuffer*>(out->GetResource());
    uint32_t bytes = BufferElementBytes(b->GetDesc(), v);
    out->offset = GLintptr(v.firstElement) * bytes;
    out->size = GLsizeiptr(v.numElements) * bytes;
    if (IsStorageView(out)) {
        out->kind = V::Kind::StorageBuffer;
        out->buffer = b->name;
        // GL rejects misaligned ranges when they are bound, so they are refused here, where a
        // reason can be given. With a stride of 16, element 3 starts at byte 48, which fails an
        // alignment of 32.
        if (out->offset % ssboAlign_ == 0) return true;
        *why = "GL starts storage-buffer views on multiples of " + std::to_string(ssboAlign_) + " bytes";
        return false;
    }
    const GlFormat* g = GlFormatOf(v.format);
    // Every bit in caps must be present: unordered access views ask for buffer-texture and image
    // support together.
    if (!g || (g->caps & caps) != caps) {
        *why = std::string(cannot) + FormatName(v.format);
        return false;
    }
    if (out->offset % tboAlign_) {
        *why = "GL starts typed buffer views on multiples of " + std::to_string(tboAlign_) + " bytes";
        return false;
    }
    glCreateTextures(GL_TEXTURE_BUFFER, 1, &out->texture);
    // The texture refers to the buffer's memory and copies nothing, so later writes to the buffer
    // show through the view.
    glTextureBufferRange(out->texture, g->internal, b->name, out->offset, out->size);
    return true;
}

bool GlDevice::PlanShaderResourceView(GlSrv* out, const ViewDesc& v, std::string* why) {
    if (out->GetResource()->GetDimension() == ResourceDimension::Buffer)
        return PlanBufferView(out, v, GlCap::TextureBuffer, "GL cannot type buffer views as ", why);
    auto* t = static_cast<GlTexture*>(out->GetResource());
    ViewPlan plan;
    if (!PlanTextureView(t, v.format, &plan, why)) return false;
    // GL counts cube faces as layers, so a cube takes 6 and an array of 2 cubes takes 12. A 3D
    // texture counts as one layer for glTextureView, whatever its depth.
    GLuint layers = v.dimension == ViewDimension::TextureCube        ? 6
                    : v.dimension == ViewDimension::TextureCubeArray ? 6 * v.arraySize
                    : v.dimension == ViewDimension::Texture3D        ? 1
                                                                     : v.arraySize;
    GLuint first = v.dimension == ViewDimension::Texture3D ? 0 : v.firstArraySlice;
    // Multisample textures have a single level, and GL raises an error for filter settings on
    // them, which MakeView would take for a failed view. They are therefore left out below.
    bool ms = v.dimension == ViewDimension::Texture2DMS || v.dimension == ViewDimension::Texture2DMSArray;
    out->texture =
        MakeTextureView(t, ViewTarget(v.dimension), plan, ms ? 0 : v.mip, ms ? 1 : v.mipCount, first, layers);
    if (!ms) {
        // Loads need no sampler; without one GL filters by the texture's own state,
        // and integer (and stencil) textures are complete only when that is nearest.
        glTextureParameteri(out->texture, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTextureParameteri(out->texture, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    return true;
}

bool GlDevice::PlanUnorderedAccessView(GlUav* out, const ViewDesc& v, std::string* why) {
    if (out->GetResource()->GetDimension() == ResourceDimension::Buffer) {
        if (!PlanBufferView(out, v, GlCap::TextureBuffer | GlCap::Image, "GL cannot write buffers as ", why))
            return false;
        // Storage buffers have no format of their own, so clears treat them as 32-bit words. A
        // typed view keeps its own format and is bound as an image through the buffer texture made
        // for it.
        if (out->kind == GlUav::Kind::StorageBuffer) {
            out->clearFormat = Format::R32_UINT;
        } else {
            out->ownsTexture = true;
            out->format = GlFormatOf(v.format)->internal;
            out->clearFormat = v.format;
            out->buffer = static_cast<GlBuffer*>(out->GetResource())->name;
        }
        return true;
    }
    auto* t = static_cast<GlTexture*>(out->GetResource());
    const GlFormat* g = GlFormatOf(v.format);
    if (!g || !(g->caps & GlCap::Image)) {
        *why = std::string(FormatName(v.format)) + " cannot back GL images";
        return false;
    }
    out->format = g->internal;
    out->clearFormat = v.format;
    out->level = GLint(v.mip);
    // One slice needs no view of its own: the image binding can name level and layer of the
    // original texture, and supplies the format itself. ownsTexture is not set, so the destructor
    // leaves the texture alone.
    if (v.dimension == ViewDimension::Texture2D) {
        out->texture = t->name;
        out->layer = GLint(v.firstArraySlice);
    } else if (v.dimension == ViewDimension::Texture2DArray) {
        ViewPlan plan;
        plan.internal = g->internal;
        // A layered image binding covers all layers of a texture, so a range of slices needs a
        // view that holds just that range. The view starts at the chosen mip, hence level 0 below.
        out->texture =
            MakeTextureView(t, GL_TEXTURE_2D_ARRAY, plan, v.mip, 1, v.firstArraySlice, v.arraySize);
        out->ownsTexture = true;
        out->level = 0;
        out->layered = GL_TRUE;
    } else {
        // The depth shrinks with the mip, so the test for all slices uses the mip's depth: a
        // texture 16 deep has 4 slices at mip 2.
        uint32_t depth = MipExtent(t->GetDesc().depth, v.mip);
        out->texture = t->name;
        if (v.arraySize == 1) {
            out->layer = GLint(v.firstArraySlice);
        } else if (v.firstArraySlice == 0 && v.arraySize == depth) {
            out->layered = GL_TRUE;
        } else {
            *why = "GL writes one depth slice or all of them, not a part";
            return false;
        }
    }
    return true;
}

namespace {

// Where a render-target or depth-stencil view attaches.
bool PlanAttachment(const GlTexture* t, const ViewDesc& v, GLenum internal, GlAttachment* at,
                    std::string* why) {
    const TextureDesc& d = t->GetDesc();
    if (t->target == GL_TEXTURE_3D) {
        uint32_t depth = MipExtent(d.depth, v.mip);
        if (v.arraySize > 1 && !(v.firstArraySlice == 0 && v.arraySize == depth)) {
            *why = "GL renders to one depth slice or all of them, not a part";
            return false;
        }
        // Rendering in another format, for example an sRGB variant, needs a view with that format.
        // For 3D textures the layer is still recorded below, since the view spans the full depth.
        if (internal == t->internal) {
            at->texture = t->name;
            at->level = GLint(v.mip);
        } else {
            ViewPlan plan;
            plan.internal = internal;
            at->texture = MakeTextureView(t, GL_TEXTURE_3D, plan, v.mip, 1, 0, 1);
            at->ownsTexture = true;
        }
        at->layer = GLint(v.firstArraySlice);
        at->layered = v.arraySize > 1;
        return true;
    }
    // The cheap case: same format and one slice, attached directly by level and layer.
    if (internal == t->internal && v.arraySize == 1) {
        at->texture = t->name;
        at->level = GLint(v.mip);
        at->layer = GLint(v.firstArraySlice);
        return true;
    }
    ViewPlan plan;
    plan.internal = internal;
    bool ms = d.sampleDesc.count > 1;
    // The view begins at the chosen mip and slice, so neither level nor layer is recorded for it.
    at->texture = MakeTextureView(t, ms ? GL_TEXTURE_2D_MULTISAMPLE_ARRAY : GL_TEXTURE_2D_ARRAY, plan, v.mip,
                                  1, v.firstArraySlice, v.arraySize);
    at->ownsTexture = true;
    at->layered = v.arraySize > 1;
    return true;
}

}  // namespace

// Creates the view object first and lets a planning function fill in its GL side. A failure at
// either check releases the object, and the planning reason goes into the refusal.
Result GlDevice::MakeView(const char* call, ObjectKind kind, Resource* resource, const ViewDesc& v,
                          View** view) {
    const GlFormat* g = GlFormatOf(v.format);
    // Render-target formats are tested before the scope is entered. The g pointer may be null for
    // other kinds, so they do not use it without a test of their own.
    if (kind == ObjectKind::RenderTargetView && (!g || !(g->caps & GlCap::Renderable)))
        return Refuse(call, std::string("GL cannot render to ") + FormatName(v.format), Result::Unsupported);
    Creation scope(this);
    if (!scope.ok()) return Result::Fail;
    std::string why;
    View* out;
    bool planned;
    switch (kind) {
        case ObjectKind::ShaderResourceView: {
            auto* srv = new GlSrv(this, resource, v);
            out = srv;
            planned = PlanShaderResourceView(srv, v, &why);
            break;
        }
        case ObjectKind::UnorderedAccessView: {
            auto* uav = new GlUav(this, resource, v);
            out = uav;
            planned = PlanUnorderedAccessView(uav, v, &why);
            break;
        }
        case ObjectKind::RenderTargetView: {
            auto* rtv = new GlRtv(this, resource, v);
            out = rtv;
            const FormatInfo& fi = GetFormatInfo(v.format);
            // GL clears signed, unsigned and floating-point targets through different calls, so
            // the kind of integer is noted while the view's format is at hand.
            rtv->integer = fi.flags & FormatFlag::SInt;
            rtv->uinteger = fi.flags & FormatFlag::UInt;
            planned = PlanAttachment(static_cast<GlTexture*>(resource), v, g->internal, &rtv->at, &why);
            break;
        }
        // Depth-stencil views. The attachment point follows the texture's storage: if it has
        // stencil, both planes are attached together.
        default: {
            auto* t = static_cast<GlTexture*>(resource);
            auto* dsv = new GlDsv(this, resource, v);
            out = dsv;
            dsv->attachment = t->stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
            planned = PlanAttachment(t, v, t->internal, &dsv->at, &why);
            break;
        }
    }
    if (!planned) {
        out->Release();
        return Refuse(call, why, Result::Unsupported);
    }
    // Catches errors from the GL calls of the planning step, such as a format the driver will not
    // accept for a view.
    if (glGetError() != GL_NO_ERROR) {
        out->Release();
        return Refuse(call, "GL refused the view", Result::Fail);
    }
    *view = out;
    return Result::Ok;
}

// ---- States -------------------------------------------------------------------------

SamplerState* GlDevice::MakeSampler(const SamplerDesc& s) {
    auto* out = new GlSampler(this, s);
    glCreateSamplers(1, &out->name);
    uint32_t f = uint32_t(s.filter);
    // Bit 7 selects comparison and is handled at the end; the lower bits describe filtering. A
    // value of 0x14 sets min and mag but not mip, which gives GL_LINEAR_MIPMAP_NEAREST and
    // GL_LINEAR.
    uint32_t base = f & 0x7F;
    bool aniso = base == 0x55;
    bool minLinear = base & 0x10, magLinear = base & 0x04, mipLinear = base & 0x01;
    GLenum minFilter = minLinear ? (mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                 : (mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
    glSamplerParameteri(out->name, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
    glSamplerParameteri(out->name, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    // The value 0x55 also has the three linear bits set, so without the extension the sampler
    // falls back to trilinear filtering.
    if (aniso && aniso_) glSamplerParameterf(out->name, GL_TEXTURE_MAX_ANISOTROPY, float(s.maxAnisotropy));
    glSamplerParameteri(out->name, GL_TEXTURE_WRAP_S, GLint(GlAddress(s.addressU)));
    glSamplerParameteri(out->name, GL_TEXTURE_WRAP_T, GLint(GlAddress(s.addressV)));
    glSamplerParameteri(out->name, GL_TEXTURE_WRAP_R, GLint(GlAddress(s.addressW)));
    glSamplerParameterf(out->name, GL_TEXTURE_LOD_BIAS, s.mipLODBias);
    glSamplerParameterf(out->name, GL_TEXTURE_MIN_LOD, s.minLOD);
    glSamplerParameterf(out->name, GL_TEXTURE_MAX_LOD, s.maxLOD);
    glSamplerParameterfv(out->name, GL_TEXTURE_BORDER_COLOR, s.borderColor);
    // Comparison mode is off in a new GL sampler, so the other samplers need no call here.
    if (f & 0x80) {
        glSamplerParameteri(out->name, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glSamplerParameteri(out->name, GL_TEXTURE_COMPARE_FUNC, GLint(GlCompare(s.comparisonFunc)));
    }
    return out;
}

// ---- Queries and fences ----------------------------------------------------------------

Result GlDevice::MakeQuery(const QueryDesc& desc, Query** query) {
    // GL query objects belong to one context: occlusion queries get theirs at the first Begin.
    *query = new GlQuery(this, desc);
    return Result::Ok;
}

Result GlDevice::MakeFence(uint64_t initialValue, Fence** fence) {
    *fence = new GlFence(this, initialValue);
    return Result::Ok;
}

Result CreateDevice(const DeviceParams& params, Device** device, FeatureLevel* level, Context** context) {
    // The front layer checks and sets up; GlDevice::Make is the hook that it calls to build a
    // device of this back end.
    return FrontDevice::Open("CreateDevice", params, &GlDevice::Make, device, level, context);
}

}  // namespace gpu
