// Shader packages: the package reader that files programs in the effect
// cache, the order packages are loaded in, and the creation jobs' bodies.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "gameengine/app/qvplatform.h"
#include "gameengine/core/memory.h"
#include "gameengine/render/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/k7effectcache.h"
#include "gameengine/render/k7effectcachejobs.h"
#include "gameengine/render/k7effecttypes.h"
#include "gameengine/render/renderconfig.h"
#include "gameengine/render/renderlog.h"
#include "gameengine/resource/resourcepatchset.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamcontainer.h"

namespace {

// Reads shader packages into the effect cache and holds the job bodies that turn filed shaders
// into platform objects. LoadShaderPackages ranks the packages by patch-set priority and hands
// those not yet loaded to LoadShaderPackage, which checks the table, builds programs for the
// wanted qualities and files them as Loaded. Loading keeps just the place of the byte code; the
// shader job makes a platform shader from bytes read for it, and the program job joins the shaders
// of a pass. gLoadedLock guards the loaded names, the cache's mProgramLock its shader list,
// program lookup and platform pointers.
std::mutex gLoadedLock;
std::vector<Symbol> gLoadedNames;

constexpr uint32_t kHeaderBytes = 20;
constexpr uint32_t kShaderRecordBytes = 32;
constexpr uint32_t kProgramFixedBytes = 40;
// Tables beyond this are not a package this engine writes.
constexpr uint64_t kMaxTableBytes = 64ull << 20;

// Put together byte by byte, so it reads little-endian from any address, whatever the machine's
// byte order or alignment rules. The bytes 01 02 00 00 give 0x0201.
uint32_t LoadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t LoadU64(const uint8_t* p) { return uint64_t(LoadU32(p)) | uint64_t(LoadU32(p + 4)) << 32; }

// A read that succeeds but delivers fewer bytes counts as a failure, so a partly filled buffer is
// not taken for good data.
bool ReadAt(DataStream* stream, uint64_t offset, void* out, uint32_t size) {
    DataStreamOp op;
    op.mpBuffer = static_cast<uint8_t*>(out);
    op.mSize = size;
    op.mOffset = offset;
    return stream->Read(op) && op.mDone == size;
}

// mpShader stays null until a wanted program's pass first names the record; after that it is the
// cache object which later passes share.
struct ShaderRecord {
    uint32_t mStage;
    K7EffectParameterMask mMask;
    uint32_t mOffset;
    uint32_t mSize;
    K7EffectCacheShader* mpShader;
};

// One program record as it lies in the table; `mpPasses` points at its
// pass words and `mpOverrides` at its sampler overrides.
struct ProgramRecord {
    uint32_t mType;
    K7EffectFeatures mFeatures;
    uint64_t mUserValue;
    uint32_t mQuality;
    uint32_t mPassCount;
    uint32_t mOverrideCount;
    // Both pointers lead into the table vector of LoadShaderPackage, so a record must not outlive
    // it.
    const uint8_t* mpOverrides;
    const uint8_t* mpPasses;
};

// Decides the size of a pass record, so the checking loop and the building loop must both ask it.
// Both pass a type already checked against kEffectTypeCount.
bool IsCompute(uint32_t type) {
    return GetEffectDescription(int32_t(type)).mCategory == eEffectCategory_Compute;
}

}  // namespace

Ptr<DataStream> OpenShaderPackageStream(const Ptr<DataStream>& stream);

// A stream without a container tag is read as it is.
Ptr<DataStream> OpenShaderPackageStream(const Ptr<DataStream>& stream) {
    if (!stream) return nullptr;
    uint8_t tag[4] = {};
    // A stream too short for a tag is handed back as well; LoadShaderPackage then finds the header
    // cut short and reports that.
    if (!ReadAt(stream.get(), 0, tag, 4)) return stream;
    switch (LoadU32(tag)) {
        case eContainerTag_Stored:
        case eContainerTag_Chunked:
        case eContainerTag_ChunkedTyped:
        case eContainerTag_Enciphered:
        case eContainerTag_EncipheredTyped: {
            Ptr<DataStream> out;
            // A container that fails to open gives null and not the raw stream, whose wrapped
            // bytes would otherwise be read as a package header.
            if (!DataStreamContainer::Open(&out, stream, 0)) return nullptr;
            return out;
        }
        default:
            return stream;
    }
}

// A package is accepted only if its second header word equals this code for the running platform.
// Platforms not listed share 193.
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

// The package code moved up by 15: on PC 196 + 15 = 211.
uint32_t K7EffectCache::GetProgramFilePlatformCode() {
    return GetPackagePlatformCode(QVPlatform::GetPlatformType()) + 15;
}

// Returns a copy, so the caller can walk the names without the lock while another load adds to the
// list.
std::vector<Symbol> K7EffectCache::GetLoadedPackageNames() {
    std::lock_guard<std::mutex> lock(gLoadedLock);
    return gLoadedNames;
}

// After this LoadShaderPackages opens the same packages again, but programs still filed in the
// cache win over the ones read anew.
void K7EffectCache::ClearLoadedPackageNames() {
    std::lock_guard<std::mutex> lock(gLoadedLock);
    gLoadedNames.clear();
}

void K7EffectCache::LoadShaderPackages(const ResourceLocationMap& packages) {
    // The sets that map into the root, in the order of their names.
    std::map<Symbol, Ptr<ResourcePatchSet>> all;
    ResourcePatchSet::GetAll(all);
    const Symbol root("<>");
    // Bare pointers are enough because the references in the map above keep the sets alive until
    // the function returns.
    std::vector<ResourcePatchSet*> sets;
    for (auto& [name, set] : all) {
        if (!set) continue;
        for (const ResourcePatchSet::SetData& m : set->GetMappings())
            if (m.mDstLocation == root) {
                sets.push_back(set.get());
                // One mapping into the root is enough; going on could list the same set twice.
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
        // Priority -1 stands for a package that no enabled set provides. Otherwise the first
        // enabled set in the list that locates it gives the priority, and the search ends there.
        Entry e{it->first, it->second.get(), -1};
        for (ResourcePatchSet* set : sets)
            if (set->IsEnabled() && set->LocateResource(e.mName)) {
                e.mPriority = set->GetPriority();
                break;
            }
        entries.push_back(e);
    }
    // Highest first, because LoadShaderPackage keeps a program that is already filed. If packages
    // at priority 10 and -1 hold the same program, the one at 10 is read first and its version
    // stays.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.mPriority > b.mPriority; });
    for (const Entry& e : entries) {
        if (!e.mpLocation) continue;
        const String name = e.mpLocation->GetResourceName(e.mName);
        bool seen = false;
        {
            // Held for the search alone, so that opening and reading a package does not block
            // GetLoadedPackageNames.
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
        // A refused package is not recorded, so a later call tries it again.
        if (LoadShaderPackage(stream, name.c_str())) {
            std::lock_guard<std::mutex> lock(gLoadedLock);
            gLoadedNames.push_back(e.mName);
        }
    }
}

bool K7EffectCache::LoadShaderPackage(const Ptr<DataStream>& source, const char* location) {
    if (!location) location = "";
    Ptr<DataStream> stream = OpenShaderPackageStream(source);
    if (!stream) {
        RenderLog("shader package %s: the container cannot be opened", location);
        return false;
    }
    uint8_t header[kHeaderBytes];
    if (!ReadAt(stream.get(), 0, header, kHeaderBytes)) {
        RenderLog("shader package %s: the header is cut short", location);
        return false;
    }
    if (LoadU32(header) != kPackageMagic) {
        RenderLog("shader package %s: not a shader package", location);
        return false;
    }
    if (LoadU32(header + 4) != GetPackagePlatformCode(QVPlatform::GetPlatformType())) {
        RenderLog("shader package %s: made for platform code %u", location, LoadU32(header + 4));
        return false;
    }
    const uint32_t programCount = LoadU32(header + 8);
    const uint32_t shaderCount = LoadU32(header + 12);
    // An offset from the start of the stream, header included: two shaders and no programs need at
    // least 20 + 2 * 32 = 84.
    const uint32_t tableEnd = LoadU32(header + 16);
    const uint64_t streamSize = stream->GetSize();
    const auto refuse = [&](const char* why) {
        RenderLog("shader package %s refused: %s", location, why);
        return false;
    };
    // The whole table is checked before anything is filed: a package is taken whole or not at all.
    if (uint64_t(tableEnd) < kHeaderBytes + uint64_t(kShaderRecordBytes) * shaderCount)
        return refuse("its table ends before its shader records");
    if (tableEnd > streamSize) return refuse("its table ends past the stream");
    // The first check ruled out a tableEnd below 20, so the subtraction cannot wrap. As the table
    // must also hold 32 bytes per shader, this limit caps shaderCount at 2097152 before a vector
    // is sized from it.
    if (tableEnd - kHeaderBytes > kMaxTableBytes) return refuse("its table is too large");
    std::vector<uint8_t> table(tableEnd - kHeaderBytes);
    if (!table.empty() && !ReadAt(stream.get(), kHeaderBytes, table.data(), uint32_t(table.size())))
        return refuse("its table cannot be read whole");

    std::vector<ShaderRecord> shaders(shaderCount);
    for (uint32_t i = 0; i < shaderCount; ++i) {
        const uint8_t* r = table.data() + size_t(i) * kShaderRecordBytes;
        ShaderRecord& s = shaders[i];
        s.mStage = LoadU32(r);
        for (int32_t w = 0; w < 5; ++w)
            s.mMask.mWords[w] = LoadU32(r + 4 + 4 * w);
        s.mOffset = LoadU32(r + 24);
        s.mSize = LoadU32(r + 28);
        s.mpShader = nullptr;
        if (s.mStage > eEffectShader_Compute) return refuse("a shader has an unknown stage");
        // Word 4 covers parameters 128 and up, and bits past the last parameter must be clear.
        // Were the count 130, the mask would be 3 and bits 0 and 1 alone would be allowed.
        if (s.mMask.mWords[4] & ~((1u << (kK7EffectParameterCount - 128)) - 1))
            return refuse("a shader names parameters the table does not have");
        // Added in 64 bits, since a large offset plus a size could wrap in 32 bits and pass the
        // test.
        if (uint64_t(s.mOffset) + s.mSize > streamSize)
            return refuse("a shader's byte code lies past the stream");
    }

    std::vector<ProgramRecord> programs;
    size_t at = size_t(shaderCount) * kShaderRecordBytes;
    for (uint32_t i = 0; i < programCount; ++i) {
        // The position never passes the end of the table: the shader records were checked against
        // tableEnd, and each program is checked before the position moves over it. The unsigned
        // differences here and below therefore cannot wrap.
        if (table.size() - at < kProgramFixedBytes) return refuse("a program record is cut short");
        const uint8_t* r = table.data() + at;
        ProgramRecord p;
        p.mType = LoadU32(r);
        for (int32_t w = 0; w < 3; ++w)
            p.mFeatures.mWords[w] = LoadU32(r + 4 + 4 * w);
        p.mUserValue = LoadU64(r + 16);
        p.mQuality = LoadU32(r + 24);
        p.mPassCount = LoadU32(r + 28);
        p.mOverrideCount = LoadU32(r + 32);
        if (p.mType >= uint32_t(kEffectTypeCount)) return refuse("a program has an unknown effect type");
        // The cache program keeps both counts in 8 bits, where 256 would turn into 0.
        if (p.mPassCount > 0xFF || p.mOverrideCount > 0xFF)
            return refuse("a program has too many passes or overrides");
        // A compute pass takes 4 words, any other 9, and an override 3. A graphics program with
        // two passes and one override has 2 * 9 + 3 = 21 words, so its record is 40 + 84 = 124
        // bytes long.
        const uint64_t words =
            uint64_t(p.mPassCount) * (IsCompute(p.mType) ? 4 : 9) + 3ull * p.mOverrideCount;
        if (table.size() - at - kProgramFixedBytes < words * 4)
            return refuse("a program record is cut short");
        // The overrides come before the passes. Bytes 36 to 39 of the fixed part are not read.
        p.mpOverrides = r + kProgramFixedBytes;
        p.mpPasses = p.mpOverrides + 12 * p.mOverrideCount;
        at += kProgramFixedBytes + size_t(words) * 4;
        // Qualities above 4 are simply not wanted (below).
        programs.push_back(p);
    }

    // Gets a bit for each effect quality that an allowed render level maps to; levels that map to
    // the same quality share a bit.
    uint32_t wanted = 0;
    const uint32_t levels = RenderConfig::GetAllowedQualityLevels();
    for (int32_t level = 0; level < 32; ++level)
        if ((levels >> level) & 1u) {
            EffectTrace("Using %s Render Quality from %s\n", RenderConfig::GetQualityLevelName(level),
                        location);
            wanted |= 1u << MapQualityToEffectQuality(level);
        }
    for (int32_t q = 0; q < kEffectQualityCount; ++q)
        if ((wanted >> q) & 1u)
            EffectTrace("Using %s Effect Quality from %s\n", RenderConfig::GetQualityLevelName(q), location);

    // Built programs wait here and are filed in the last loop. LookUpProgram does not find them
    // until then, so the key set catches a program listed twice in this package, and the first one
    // stays.
    std::vector<K7EffectCacheProgram*> made;
    std::set<std::pair<K7EffectCacheEffect*, K7EffectDynamicFeatures>> keys;
    for (const ProgramRecord& r : programs) {
        // The range test has to come first, as it keeps the shift count within the bits of wanted.
        if (r.mQuality >= uint32_t(kEffectQualityCount) || !((wanted >> r.mQuality) & 1u)) continue;
        K7EffectCacheEffectKey key;
        // Type, static features, quality and user value pick the effect; the dynamic features pick
        // the program within it. Programs that differ in dynamic features alone share one effect.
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

        void* block = HeapAlloc(sizeof(K7EffectCacheProgram), alignof(K7EffectCacheProgram));
        // A count of 0 still asks for one element, so the test below is not put to a request for
        // zero bytes.
        void* passes = HeapAlloc(sizeof(K7EffectCachePass) * (r.mPassCount ? r.mPassCount : 1), 16);
        void* overrides = HeapAlloc(sizeof(K7SamplerOverride) * (r.mOverrideCount ? r.mOverrideCount : 1), 8);
        if (!block || !passes || !overrides) return refuse("the cache heap is exhausted");
        auto* program = new (block) K7EffectCacheProgram();
        // The opened stream and not the source: the byte code is not read here, and the recorded
        // offsets count from the start of the unwrapped data.
        program->mpStream = stream;
        program->mpEffect = effect;
        program->mDynamicFeatures = dynamic;
        program->mPassCount = uint8_t(r.mPassCount);
        program->mBindingCount = uint8_t(r.mOverrideCount);
        program->mpPasses = new (passes) K7EffectCachePass[r.mPassCount ? r.mPassCount : 1];
        program->mpSamplerOverrides =
            new (overrides) K7SamplerOverride[r.mOverrideCount ? r.mOverrideCount : 1];
        for (uint32_t o = 0; o < r.mOverrideCount; ++o) {
            K7SamplerOverride& so = program->mpSamplerOverrides[o];
            so.mTextureIndex = LoadU32(r.mpOverrides + 12 * o);
            so.mValue = LoadU32(r.mpOverrides + 12 * o + 4);
            so.mMask = LoadU32(r.mpOverrides + 12 * o + 8);
        }
        const bool compute = IsCompute(r.mType);
        const uint8_t* pw = r.mpPasses;
        for (uint32_t pi = 0; pi < r.mPassCount; ++pi) {
            K7EffectCachePass& pass = program->mpPasses[pi];
            // All ones is never below shaderCount, so an entry left at this value names no shader.
            // A compute pass fills the first entry alone.
            uint32_t indices[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
            if (compute) {
                for (int32_t k = 0; k < 3; ++k)
                    pass.mGroupSize[k] = LoadU32(pw + 4 * k);
                indices[0] = LoadU32(pw + 12);
                pw += 16;
            } else {
                for (int32_t k = 0; k < 3; ++k) {
                    pass.mStateValue.mData[k] = LoadU32(pw + 4 * k);
                    pass.mStateMask.mData[k] = LoadU32(pw + 12 + 4 * k);
                    indices[k] = LoadU32(pw + 24 + 4 * k);
                }
                pw += 36;
            }
            for (int32_t k = 0; k < (compute ? 1 : 3); ++k) {
                // An index past the records means that the pass has no shader in that place and is
                // not an error. For graphics the places are vertex, pixel and geometry, the order
                // in which the program job reads them.
                if (indices[k] >= shaderCount) continue;
                ShaderRecord& s = shaders[indices[k]];
                // The cache object is made on first use and shared afterwards: two programs that
                // name record 3 get the same object, so its platform shader can serve both.
                // Records that no wanted program names get none.
                if (!s.mpShader) {
                    void* mem = HeapAlloc(sizeof(K7EffectCacheShader), alignof(K7EffectCacheShader));
                    if (!mem) return refuse("the cache heap is exhausted");
                    auto* shader = new (mem) K7EffectCacheShader();
                    shader->mStage = s.mStage;
                    shader->mParameterMask = s.mMask;
                    shader->mByteCodeOffset = s.mOffset;
                    shader->mByteCodeSize = s.mSize;
                    // Taken once the object is filled in, so a thread that walks the list under
                    // the lock meets finished records only. New shaders go in at the head.
                    os::ScopedLock lock(mProgramLock);
                    shader->mpNext = mpShaders;
                    if (mpShaders) mpShaders->mpPrev = shader;
                    mpShaders = shader;
                    ++mShaderCount;
                    s.mpShader = shader;
                }
                pass.mpShaders[k] = s.mpShader;
                // A pass collects the parameters of its shaders, and the program those of all its
                // passes.
                pass.mParameterMask.Or(s.mMask);
                program->mParameterMask.Or(s.mMask);
            }
        }
        made.push_back(program);
    }
    for (K7EffectCacheProgram* program : made) {
        os::ScopedLock lock(mProgramLock);
        // The state is set before the program is added, both under one lock, so a lookup that
        // takes the lock finds it already Loaded.
        SetProgramState(program, eProgramState_Loaded);
        AddProgramNode(program->mpEffect, program->mDynamicFeatures, program);
    }
    EffectTrace("Effect cache is using %d bytes\n", int(GetHeapBytes()));
    return true;
}

// ---- Jobs ----

K7EffectCacheCreateShaderJob::K7EffectCacheCreateShaderJob(K7EffectCache* cache,
                                                           K7EffectCacheProgram* program,
                                                           K7EffectCacheShader* shader,
                                                           const JobPriority& priority,
                                                           const JobHandleBase& read, uint8_t* byteCode)
    : Job(eJobQueue_Default, priority, eJobFlag_StorePrerequisites),
      mpCache(cache),
      mpProgram(program),
      mpShader(shader),
      mRead(read),
      mpByteCode(byteCode) {}

// The job owns the byte code buffer; it is freed here whether Run used it or never ran.
K7EffectCacheCreateShaderJob::~K7EffectCacheCreateShaderJob() {
    mRead.Clear();
    Memory::Free(mpByteCode);
}

// The result is 0 when the shader was made, 2 when the bytes did not arrive in full and 3 when the
// platform made no shader from them.
Job* K7EffectCacheCreateShaderJob::Run(JobWorker*) {
    int32_t result = 2;
    GFXPlatformShader_DX11* made = nullptr;
    const auto* op =
        mRead.IsEmpty() ? nullptr : static_cast<const DataStreamOp*>(mRead.GetSingleJobResultData());
    // The read can report success and still fall short, so its byte count is held against the size
    // wanted: 900 of 1000 bytes leaves the result at 2.
    if (op && mRead.GetResult() == 0 && op->mDone >= mpShader->mByteCodeSize && mpByteCode) {
        GFXPlatformShaderParams params;
        params.mStage = int32_t(mpShader->mStage);
        params.mpData = mpByteCode;
        params.mSize = mpShader->mByteCodeSize;
        made = GFXPlatformContext_DX11::CreateShader(params);
        // A wrapper without a device shader inside counts as a failure. It is destroyed here, as
        // nothing else would hold it once the pointer is set to null.
        if (made && !made->mpShader) {
            GFXPlatformContext_DX11::DestroyShader(made);
            made = nullptr;
        }
        result = made ? 0 : 3;
    }
    {
        // Both fields change under one lock, so a thread that takes it sees the pending job gone
        // together with its outcome, a null shader after a failure. The result is set afterwards,
        // when the pointer is already in place for whoever waits on it.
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
    : Job(eJobQueue_Default, priority, eJobFlag_StorePrerequisites),
      mpCache(cache),
      mpProgram(program),
      mpName(name),
      mShaders(shaders) {}

// Starts from the shared result of the shader jobs: a nonzero one skips all creation, marks the
// program Failed and is passed on as this job's own result.
Job* K7EffectCacheCreateProgramJob::Run(JobWorker*) {
    int32_t r = mShaders.GetResult();
    mShaders.Clear();
    K7EffectCacheProgram* p = mpProgram;
    // Compute programs get no platform program; once their shaders are made they count as Created.
    if (r == 0 && !K7EffectCache::IsComputeProgram(p)) {
        for (uint32_t i = 0; i < p->mPassCount && r == 0; ++i) {
            K7EffectCachePass& pass = p->mpPasses[i];
            GFXPlatformProgramParams params;
            {
                // The pointers are copied out under the lock, and CreateProgram then runs without
                // it. A stage the pass does not have goes in as null.
                os::ScopedLock lock(mpCache->mProgramLock);
                params.mpVertexShader = pass.mpShaders[0] ? pass.mpShaders[0]->mpPlatformShader : nullptr;
                params.mpPixelShader = pass.mpShaders[1] ? pass.mpShaders[1]->mpPlatformShader : nullptr;
                params.mpGeometryShader = pass.mpShaders[2] ? pass.mpShaders[2]->mpPlatformShader : nullptr;
            }
            GFXPlatformProgram_DX11* made = GFXPlatformContext_DX11::CreateProgram(params);
            // One failed pass fails the whole program. Passes finished before it keep their
            // platform programs, though the state becomes Failed.
            if (!made) {
                r = 2;
                break;
            }
            os::ScopedLock lock(mpCache->mProgramLock);
            // A platform program the pass held from before is destroyed ahead of the overwrite,
            // which would lose the last pointer to it here. The lock keeps other holders from
            // reading the pointer in between.
            GFXPlatformContext_DX11::DestroyProgram(pass.mpPlatformProgram);
            pass.mpPlatformProgram = made;
        }
    }
    mpCache->SetProgramState(p, r == 0 ? eProgramState_Created : eProgramState_Failed);
    SetResult(r);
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
