// Shader packages: the package reader that files programs in the effect
// cache, the order packages are loaded in, and the creation jobs' bodies.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "gameengine/app/shell/platform/qvplatform.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/effects/k7effectcachejobs.h"
#include "gameengine/render/gfx/effects/k7effecttypes.h"
#include "gameengine/render/gfx/effects/k7shaderpackageformat.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/resource/tree/resourcepatchset.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamcontainer.h"
#include "gameengine/stream/resourcestreams.h"

namespace {

// Held just for a search, a copy or a change of gLoadedNames, not while a package is opened or
// read.
std::mutex gLoadedLock;
// Holds only packages that loaded whole. One that was refused is not added, so the next
// LoadShaderPackages call tries it again.
std::vector<Symbol> gLoadedNames;

// Tables beyond this are not a package this engine writes.
constexpr uint64_t kMaxTableBytes = 64ull << 20;

// Puts the word together low byte first, whatever the byte order of the host, and needs no
// alignment of p. The bytes 01 02 00 00 give 0x201, which is 513.
uint32_t LoadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A short read counts as a failure, so a true result means that all `size` bytes of `out` were
// filled.
bool ReadAt(DataStream* stream, uint64_t offset, void* out, uint32_t size) {
    DataStreamOp op;
    op.mpBuffer = static_cast<uint8_t*>(out);
    op.mSize = size;
    op.mOffset = offset;
    return stream->Read(op) && op.mDone == size;
}

bool IsCompute(uint32_t type) {
    return GetEffectDescription(int32_t(type)).mCategory == eEffectCategory_Compute;
}

}  // namespace

Ptr<DataStream> OpenShaderPackageStream(const Ptr<DataStream>& stream);

// A stream without a container tag is read as it is.
Ptr<DataStream> OpenShaderPackageStream(const Ptr<DataStream>& stream) {
    if (!stream) return nullptr;
    uint8_t tag[4] = {};
    // A stream too short for a tag is no error here; it goes back unchanged and the caller's
    // header read decides about it.
    if (!ReadAt(stream.get(), 0, tag, 4)) return stream;
    switch (LoadU32(tag)) {
        case eContainerTag_Stored:
        case eContainerTag_Chunked:
        case eContainerTag_ChunkedTyped:
        case eContainerTag_Enciphered:
        case eContainerTag_EncipheredTyped: {
            Ptr<DataStream> out;
            // Null now means that a container tag was found but its container did not open, which
            // LoadShaderPackage reports differently from a bad header.
            if (!DataStreamContainer::Open(&out, stream, 0)) return nullptr;
            return out;
        }
        default:
            return stream;
    }
}

// The listed platforms all have different codes, so a package header can be matched against
// exactly one of them. Every other platform shares 193.
uint32_t K7EffectCache::GetPackagePlatformCode(int32_t platform) {
    switch (platform) {
        case ePlatform_PC:
            return 196;
        case ePlatform_Xbox:
            return 197;
        case ePlatform_Mac:
            return 201;
        case ePlatform_iPhone:
            return 222;
        case ePlatform_Android:
            return 220;
        case ePlatform_PS4:
            return 202;
        case ePlatform_XBOne:
            return 194;
        case ePlatform_NX:
            return 218;
        default:
            return 193;
    }
}

// Follows the running platform, while LoadShaderPackage expects the PC code. On PC this gives 196
// + 15 = 211. None of the sums equals a code from GetPackagePlatformCode, so the two kinds of file
// cannot be taken for each other by their code.
uint32_t K7EffectCache::GetProgramFilePlatformCode() {
    return GetPackagePlatformCode(QVPlatform::GetPlatformType()) + 15;
}

// Returns a copy made under the lock, so the caller can walk it while another thread adds names.
std::vector<Symbol> K7EffectCache::GetLoadedPackageNames() {
    std::lock_guard<std::mutex> lock(gLoadedLock);
    return gLoadedNames;
}

// Forgets the names only; filed programs stay in the cache. A later LoadShaderPackages call opens
// the packages again, and LoadShaderPackage then skips each program it finds already filed.
void K7EffectCache::ClearLoadedPackageNames() {
    std::lock_guard<std::mutex> lock(gLoadedLock);
    gLoadedNames.clear();
}

// Gives each package the priority of a patch set that holds it, then loads from the highest
// priority down. The order matters because LoadShaderPackage keeps the program that was filed
// first, so a patch overrides the base package by being loaded before it.
void K7EffectCache::LoadShaderPackages(const ResourceLocationMap& packages) {
    // The sets that map into the root, in the order of their names.
    Map<Symbol, Ptr<ResourcePatchSet>> all;
    ResourcePatchSet::GetAll(all);
    const Symbol root("<>");
    // These plain pointers stay valid because `all` holds the sets until the function returns.
    std::vector<ResourcePatchSet*> sets;
    for (auto& [name, set] : all) {
        if (!set) continue;
        for (const ResourcePatchSet::SetData& m : set->GetMappings())
            if (m.mDstLocation == root) {
                sets.push_back(set.get());
                // One mapping into the root is enough; going on would list the set once for each
                // such mapping.
                break;
            }
    }
    struct Entry {
        Symbol mName;
        ResourceConcreteLocation* mpLocation;
        int32_t mPriority;
    };
    std::vector<Entry> entries;
    for (auto it = packages.begin(); it != packages.end(); ++it) {
        // A priority of -1 marks a package that no enabled root set holds, which puts it behind
        // those from sets of priority 0 or more.
        Entry e{it->first, it->second.get(), -1};
        for (ResourcePatchSet* set : sets)
            if (set->IsEnabled() && set->LocateResource(e.mName)) {
                e.mPriority = set->GetPriority();
                // The first set in map order that holds the package decides its priority, even
                // when a later set has a higher one.
                break;
            }
        entries.push_back(e);
    }
    // Sorts in descending order: priorities 5, -1 and 10 load as 10, 5, -1. A program found in
    // both the 10 and the 5 package is then taken from the 10 one.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.mPriority > b.mPriority; });
    for (const Entry& e : entries) {
        if (!e.mpLocation) continue;
        const String name = e.mpLocation->GetResourceName(e.mName);
        bool seen = false;
        {
            std::lock_guard<std::mutex> lock(gLoadedLock);
            seen = std::find(gLoadedNames.begin(), gLoadedNames.end(), e.mName) != gLoadedNames.end();
        }
        if (seen) {
            EffectTrace("Skipping previously loaded shader package %s\n", name.c_str());
            continue;
        }
        Ptr<DataStream> stream = e.mpLocation->OpenStream(e.mName, 1, 0);
        if (!stream) continue;
        EffectTrace("Loading shader package %s at priority %d\n", name.c_str(), e.mPriority);
        if (LoadShaderPackage(stream, name.c_str())) {
            std::lock_guard<std::mutex> lock(gLoadedLock);
            gLoadedNames.push_back(e.mName);
        }
    }
}

// Works in two stages: the header and table are read and checked, then the wanted programs are
// built in `made` and filed together at the end. Byte code is not read here; each shader only gets
// its offset and size. A package with no program of a wanted quality still returns true and so
// counts as loaded.
bool K7EffectCache::LoadShaderPackage(const Ptr<DataStream>& source, const char* location) {
    if (!location) location = "";
    Ptr<DataStream> stream = OpenShaderPackageStream(source);
    if (!stream) {
        RenderLog("shader package %s: the container cannot be opened", location);
        return false;
    }
    uint8_t header[kShaderPackageHeaderBytes];
    uint32_t platform = 0, programCount = 0, shaderCount = 0, tableEnd = 0;
    // The order of the two tests matters: the header is decoded only after all its bytes have
    // arrived.
    if (!ReadAt(stream.get(), 0, header, kShaderPackageHeaderBytes) ||
        !ReadShaderPackageHeader(header, &platform, &programCount, &shaderCount, &tableEnd)) {
        RenderLog("shader package %s: not a shader package", location);
        return false;
    }
    // The package builder makes PC packages, the kind this engine is built
    // as; a test running as another kind (QVPlatform::SetPlatformTypeForTests)
    // still reads them.
    if (platform != GetPackagePlatformCode(ePlatform_PC)) {
        RenderLog("shader package %s: made for platform code %u", location, platform);
        return false;
    }
    const uint64_t streamSize = stream->GetSize();
    // Always returns false, so that a check can log its reason and leave in one statement.
    const auto refuse = [&](const char* why) {
        RenderLog("shader package %s refused: %s", location, why);
        return false;
    };
    // The whole table is checked before anything is filed: a package is taken whole or not at all.
    if (tableEnd < kShaderPackageHeaderBytes || tableEnd > streamSize)
        return refuse("its table ends past the stream");
    // Comes after the range test, so the subtraction cannot wrap, and before the vector is sized,
    // so a wrong header cannot ask for more than 64 MiB.
    if (tableEnd - kShaderPackageHeaderBytes > kMaxTableBytes) return refuse("its table is too large");
    std::vector<uint8_t> table(tableEnd - kShaderPackageHeaderBytes);
    if (!table.empty() &&
        !ReadAt(stream.get(), kShaderPackageHeaderBytes, table.data(), uint32_t(table.size())))
        return refuse("its table cannot be read whole");
    K7ShaderPackageTables tables;
    std::string why;
    if (!ParseShaderPackageTables(header, table.data(), table.size(), streamSize, &tables, &why))
        return refuse(why.c_str());
    // One slot for each shader record, null until a wanted program first uses it. Passes that name
    // the same index share one K7EffectCacheShader, and records used only by skipped programs are
    // never made.
    std::vector<K7EffectCacheShader*> shaders(tables.mShaders.size(), nullptr);

    uint32_t wanted = 0;
    const uint32_t levels = RenderConfig::GetAllowedQualityLevels();
    for (int32_t level = 0; level < 32; ++level)
        if ((levels >> level) & 1u) {
            EffectTrace("Using %s Render Quality from %s\n", RenderConfig::GetQualityLevelName(level),
                        location);
            // Several render levels may map to one effect quality, which is why this is a mask. If
            // levels 0 and 2 are allowed and both map to quality 1, `wanted` ends as 2.
            wanted |= 1u << MapQualityToEffectQuality(level);
        }
    for (int32_t q = 0; q < kEffectQualityCount; ++q)
        if ((wanted >> q) & 1u)
            EffectTrace("Using %s Effect Quality from %s\n", RenderConfig::GetQualityLevelName(q), location);

    // Programs built but not yet filed; LookUpProgram cannot find them until the last loop.
    std::vector<K7EffectCacheProgram*> made;
    // Nothing is filed before the last record: what was made goes again.
    const auto abandon = [&](const char* why) {
        // The destructor is called by hand because the program was constructed in place in
        // HeapAlloc memory, where delete must not be used.
        for (K7EffectCacheProgram* p : made)
            p->~K7EffectCacheProgram();
        return refuse(why);
    };
    // Catches two records of this package with the same effect and dynamic features. LookUpProgram
    // would miss the pair, since the first is not filed yet. The first record wins.
    std::set<std::pair<K7EffectCacheEffect*, K7EffectDynamicFeatures>> keys;
    for (const K7ShaderPackageProgram& r : tables.mPrograms) {
        // The range test must come first, because shifting by an unchecked quality of 32 or more
        // would be undefined.
        if (r.mQuality >= uint32_t(kEffectQualityCount) || !((wanted >> r.mQuality) & 1u)) continue;
        K7EffectCacheEffectKey key;
        // The feature set is split in two: the static part helps to select the effect, and the
        // dynamic part selects the program within it.
        key.mStaticFeatures = ExtractStaticFeatures(r.mFeatures);
        key.mQuality = int32_t(r.mQuality);
        key.mUserValue = r.mUserValue;
        K7EffectCacheEffect* effect = FindOrCreateEffect(int32_t(r.mType), key);
        if (!effect) continue;
        const K7EffectDynamicFeatures dynamic = ExtractDynamicFeatures(r.mFeatures);
        {
            // Programs filed before, from packages of higher priority, are kept.
            os::ScopedLock lock(mProgramLock);
            if (LookUpProgram(effect, dynamic)) continue;
        }
        if (!keys.insert({effect, dynamic}).second) continue;

        const uint32_t passCount = uint32_t(r.mPasses.size());
        const uint32_t overrideCount = uint32_t(r.mSamplerOverrides.size());
        void* block = HeapAlloc(sizeof(K7EffectCacheProgram), alignof(K7EffectCacheProgram));
        // At least one element is requested even for a program without passes, so the heap is
        // never asked for zero bytes and a null can be read as exhaustion.
        auto* passes = static_cast<K7EffectCachePass*>(
            HeapAlloc(sizeof(K7EffectCachePass) * std::max(passCount, 1u), 16));
        auto* overrides = static_cast<K7SamplerOverride*>(
            HeapAlloc(sizeof(K7SamplerOverride) * std::max(overrideCount, 1u), 8));
        if (!block || !passes || !overrides) return abandon("the cache heap is exhausted");
        auto* program = new (block) K7EffectCacheProgram();
        // This is the opened stream, not `source`: the table was checked against its size, and the
        // byte code offsets count within it.
        program->mpStream = stream;
        program->mpEffect = effect;
        program->mDynamicFeatures = dynamic;
        program->mPassCount = uint8_t(passCount);
        program->mBindingCount = uint8_t(overrideCount);
        // The block is raw memory, so each pass has to be constructed before its fields are
        // assigned below.
        for (uint32_t i = 0; i < passCount; ++i)
            new (passes + i) K7EffectCachePass();
        program->mpPasses = passes;
        program->mpSamplerOverrides = overrides;
        made.push_back(program);
        for (size_t o = 0; o < r.mSamplerOverrides.size(); ++o)
            program->mpSamplerOverrides[o] = r.mSamplerOverrides[o];
        const bool compute = IsCompute(r.mType);
        for (size_t pi = 0; pi < r.mPasses.size(); ++pi) {
            const K7ShaderPackagePass& in = r.mPasses[pi];
            K7EffectCachePass& pass = program->mpPasses[pi];
            pass.mStateValue = in.mStateValue;
            pass.mStateMask = in.mStateMask;
            for (int32_t k = 0; k < 3; ++k)
                pass.mGroupSize[k] = in.mGroupSize[k];
            // A compute program uses slot 0 alone. For the others, slots 0, 1 and 2 are the
            // vertex, pixel and geometry shader, the order in which K7EffectCacheCreateProgramJob
            // reads them.
            for (int32_t k = 0; k < (compute ? 1 : 3); ++k) {
                const uint32_t index = in.mShaders[k];
                // An index outside the shader table leaves the slot unfilled and adds nothing to
                // the masks.
                if (index >= shaders.size()) continue;
                const K7ShaderPackageShader& s = tables.mShaders[index];
                if (!shaders[index]) {
                    void* mem = HeapAlloc(sizeof(K7EffectCacheShader), alignof(K7EffectCacheShader));
                    if (!mem) return abandon("the cache heap is exhausted");
                    auto* shader = new (mem) K7EffectCacheShader();
                    shader->mStage = s.mStage;
                    shader->mParameterMask = s.mMask;
                    shader->mByteCodeOffset = s.mByteCodeOffset;
                    shader->mByteCodeSize = s.mByteCodeSize;
                    // The shader list and its count are shared by the whole cache. The new shader
                    // becomes the head, and the old head's back link has to be set before
                    // mpShaders moves on.
                    os::ScopedLock lock(mProgramLock);
                    shader->mpNext = mpShaders;
                    if (mpShaders) mpShaders->mpPrev = shader;
                    mpShaders = shader;
                    ++mShaderCount;
                    shaders[index] = shader;
                }
                pass.mpShaders[k] = shaders[index];
                // Masks are united upwards, from shader to pass to program, and on filing into
                // mFiledParameterMask. Shaders that use parameters 1, 2 and 2, 5 give a pass mask
                // of 1, 2, 5.
                pass.mParameterMask.Or(s.mMask);
                program->mParameterMask.Or(s.mMask);
            }
        }
    }
    // Reached only when every record succeeded. The state is set before the node is added, under
    // one lock, so a program that can be looked up is already marked loaded.
    for (K7EffectCacheProgram* program : made) {
        os::ScopedLock lock(mProgramLock);
        mFiledParameterMask.Or(program->mParameterMask);
        SetProgramState(program, eProgramState_Loaded);
        AddProgramNode(program->mpEffect, program->mDynamicFeatures, program);
    }
    EffectTrace("Effect cache is using %d bytes\n", int(GetHeapBytes()));
    return true;
}

// ---- Program files ----

void K7EffectCache::SetProgramCacheLocation(const Ptr<ResourceConcreteLocation>& location) {
    // Uses the lock that WriteProgramFile holds throughout, so the location cannot change in the
    // middle of a write.
    os::ScopedLock lock(mProgramFileLock);
    mpProgramCacheLocation = location;
}

// Writes a small record of three words: the magic, the platform code and the pass count. Without a
// location nothing is written and false comes back with no log line.
bool K7EffectCache::WriteProgramFile(const K7EffectCacheProgram* program) {
    // Creation jobs finishing together write one file at a time.
    os::ScopedLock lock(mProgramFileLock);
    Ptr<ResourceConcreteLocation> location = mpProgramCacheLocation;
    if (!location || !program) return false;
    char name[1024];
    GetProgramName(program, name, sizeof name, ".k7fxprogram");
    uint8_t bytes[12];
    const uint32_t words[3] = {kProgramFileMagic, GetProgramFilePlatformCode(), uint32_t(program->mPassCount)};
    // Stores each word low byte first on any host; a pass count of 2 becomes 2, 0, 0, 0 in bytes 8
    // to 11.
    for (int w = 0; w < 3; ++w)
        for (int b = 0; b < 4; ++b)
            bytes[w * 4 + b] = uint8_t(words[w] >> (8 * b));
    Ptr<DataStream> stream =
        ResourceConcreteLocation::OpenResource(location.get(), String(name), kResourceStreamWrite);
    DataStreamOp op;
    op.mpBuffer = bytes;
    op.mSize = sizeof bytes;
    // The order of the tests ensures that Commit is called only after all twelve bytes were
    // written.
    if (!stream || !stream->Write(op) || op.mDone != sizeof bytes || !stream->Commit()) {
        RenderLog("program file %s could not be written", name);
        return false;
    }
    return true;
}

// ---- Jobs ----

namespace {

// Shader and program creation are render-thread jobs: workers take them
// while the render-job limit is above 0, the render thread (or a thread that
// may use the device and waits for them) otherwise.
constexpr int32_t kCreationJobFlags = eJobFlag_StorePrerequisites | eJobFlag_RenderThread;

}  // namespace

K7EffectCacheCreateShaderJob::K7EffectCacheCreateShaderJob(K7EffectCache* cache,
                                                           K7EffectCacheProgram* program,
                                                           K7EffectCacheShader* shader,
                                                           const JobPriority& priority,
                                                           const JobHandleBase& read, uint8_t* byteCode)
    : Job(eJobQueue_Default, priority, kCreationJobFlags),
      mpCache(cache),
      mpProgram(program),
      mpShader(shader),
      mRead(read),
      mpByteCode(byteCode) {}

// The job owns the byte code buffer and frees it even if Run was never reached. The creator must
// therefore pass memory that Memory::Free accepts and must not free it itself.
K7EffectCacheCreateShaderJob::~K7EffectCacheCreateShaderJob() {
    mRead.Clear();
    Memory::Free(mpByteCode);
}

// The result is 0 for a created shader, 2 when the read failed or fell short, and 3 when the
// device made none. With a byte code size of 400 and only 380 bytes read, the result is 2 and the
// device is not called.
Job* K7EffectCacheCreateShaderJob::Run(JobWorker*) {
    int32_t result = 2;
    GFXPlatformShader_DX11* made = nullptr;
    const auto* op =
        mRead.IsEmpty() ? nullptr : static_cast<const DataStreamOp*>(mRead.GetSingleJobResultData());
    if (op && mRead.GetResult() == 0 && op->mDone >= mpShader->mByteCodeSize && mpByteCode) {
        GFXPlatformShaderParams params;
        params.mStage = int32_t(mpShader->mStage);
        params.mpData = mpByteCode;
        params.mSize = mpShader->mByteCodeSize;
        made = GFXPlatformContext_DX11::CreateShader(params);
        // A wrapper without a device shader inside counts as a failure. It is destroyed here so
        // that mpPlatformShader ends up either null or usable.
        if (made && !made->mpShader) {
            GFXPlatformContext_DX11::DestroyShader(made);
            made = nullptr;
        }
        result = made ? 0 : 3;
    }
    {
        // The shader pointer and the pending job change under one lock, so a thread holding it
        // never sees the job gone while the pointer is still the old one. Both are set before
        // SetResult, ready for whoever waits on the result.
        os::ScopedLock lock(mpCache->mProgramLock);
        mpShader->mpPlatformShader = made;
        mpShader->mPendingJob.Clear();
    }
    SetResult(result);
    return nullptr;
}

K7EffectCacheCreateProgramJob::K7EffectCacheCreateProgramJob(K7EffectCache* cache,
                                                             K7EffectCacheProgram* program,
                                                             const JobPriority& priority, const char* name,
                                                             const JobHandleBase& shaders)
    : Job(eJobQueue_Default, priority, kCreationJobFlags),
      mpCache(cache),
      mpProgram(program),
      mpName(name),
      mShaders(shaders) {}

// Starts from the result of the shader jobs and links one platform program per pass. Any failure,
// there or here, marks the whole program as failed.
Job* K7EffectCacheCreateProgramJob::Run(JobWorker*) {
    int32_t r = mShaders.GetResult();
    mShaders.Clear();
    K7EffectCacheProgram* p = mpProgram;
    // Compute programs have no stages to link, so their outcome is that of the shader jobs alone.
    if (r == 0 && !K7EffectCache::IsComputeProgram(p)) {
        for (uint32_t i = 0; i < p->mPassCount && r == 0; ++i) {
            K7EffectCachePass& pass = p->mpPasses[i];
            GFXPlatformProgramParams params;
            {
                // The lock covers just the copying of the pointers; the device call that follows
                // runs without it and does not hold up other users of the cache.
                os::ScopedLock lock(mpCache->mProgramLock);
                params.mpVertexShader = pass.mpShaders[0] ? pass.mpShaders[0]->mpPlatformShader : nullptr;
                params.mpPixelShader = pass.mpShaders[1] ? pass.mpShaders[1]->mpPlatformShader : nullptr;
                params.mpGeometryShader = pass.mpShaders[2] ? pass.mpShaders[2]->mpPlatformShader : nullptr;
            }
            GFXPlatformProgram_DX11* made = GFXPlatformContext_DX11::CreateProgram(params);
            if (!made) {
                r = 2;
                break;
            }
            os::ScopedLock lock(mpCache->mProgramLock);
            // A pass may still hold a platform program from an earlier creation, which has to be
            // released before its pointer is overwritten.
            GFXPlatformContext_DX11::DestroyProgram(pass.mpPlatformProgram);
            pass.mpPlatformProgram = made;
        }
    }
    // The state is set before the result, so a job waiting on this one finds the program already
    // marked created or failed.
    mpCache->SetProgramState(p, r == 0 ? eProgramState_Created : eProgramState_Failed);
    SetResult(r);
    // Written last and with its outcome ignored: a file that cannot be written does not turn a
    // created program into a failed one.
    if (r == 0) mpCache->WriteProgramFile(p);
    return nullptr;
}

K7EffectCachePreloadJob::K7EffectCachePreloadJob(K7EffectCache* cache, K7EffectCacheProgram* program,
                                                 uint64_t packId)
    : Job(eJobQueue_Default, JobPriority::Now(), eJobFlag_RenderThread),
      mpCache(cache),
      mpProgram(program),
      mPackId(packId) {}

Job* K7EffectCachePreloadJob::Run(JobWorker*) {
    SetResult(0);
    return nullptr;
}
