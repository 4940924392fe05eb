// The frame's indirect-lighting work: RenderEnlighten::ScheduleJobs turns a
// view's lights into kit light records and queues, per system, the input
// lighting, then (after all of those) the probe-set and irradiance solves;
// the irradiance goes straight into the frame's texture update of each
// system's "EnlightenTexture". Also the runtime's start-up: the light
// manager's factory of runtimes and the material instances' queue.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/log/log.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/renderenlighten.h"
#include "gameengine/render/materials/k7lightselection.h"
#include "gameengine/render/gfx/renderframe.h"
#include "platform/lighting/giblocks.h"

namespace {

// While null, Submit hands jobs to the global scheduler. It is a plain pointer that Submit reads
// without a lock, so change it only while nothing is being scheduled.
EnlightenJobQueue* gpJobQueue = nullptr;
// Read once near the start of each ScheduleJobs call, so one call treats its systems alike. A
// change leaves jobs that are already built as they are.
std::atomic<bool> gLightVisibility{true};

void Submit(Job* job, const JobHandleBase& after) {
    if (gpJobQueue)
        gpJobQueue->Submit(job, after);
    else
        JobScheduler::SubmitAfter(job, after);
}

// A light taken for the kit: its record in its own tile's space (or world
// for a light without a tile) and where it came from.
struct GatheredLight {
    gi::LightRecord mRecord;
    // -1 marks a light without a valid tile: it stays in world space and is offered to each system
    // in view.
    int32_t mTile = -1;
    // Points into the environment's light vectors, so it holds only during the ScheduleJobs call.
    // Jobs get copies of the record and never this pointer.
    const EnlightenLightInput* mpSource = nullptr;
};

Vector3 Forward(const Quaternion& rotation) { return (Vector3{0.0f, 0.0f, 1.0f} * rotation).Normalized(); }

// Position and direction into the space of `tile`.
void MoveIntoTile(gi::LightRecord& r, const Transform& tile) {
    // The position is copied out first because the record's own fields are overwritten below.
    Vector3 p{r.mPosition[0], r.mPosition[1], r.mPosition[2]};
    Vector3 local;
    tile.InverseTransformPoint(local, p);
    // A direction takes only the inverse rotation, not the tile's translation. It is normalised
    // again so that rounding does not change its length.
    const Vector3 d = (Vector3{r.mDirection[0], r.mDirection[1], r.mDirection[2]} * tile.mRot.Conjugate()).Normalized();
    r.mPosition[0] = local.x;
    r.mPosition[1] = local.y;
    r.mPosition[2] = local.z;
    r.mDirection[0] = d.x;
    r.mDirection[1] = d.y;
    r.mDirection[2] = d.z;
}

gi::LightRecord MakeRecord(const EnlightenLightInput& l, int32_t kitType) {
    gi::LightRecord r;
    r.mType = kitType;
    // Intensity and both multipliers are folded into the colour, because the record has no
    // intensity of its own. Intensity 2 with multipliers 0.5 and 1 gives a scale of 1, so a red of
    // 0.8 stays 0.8.
    const float scale = l.mIntensity * l.mColorMultiplier[0] * l.mColorMultiplier[1];
    r.mColour[0] = l.mColor.r * scale;
    r.mColour[1] = l.mColor.g * scale;
    r.mColour[2] = l.mColor.b * scale;
    r.mColour[3] = 1.0f;
    r.mPosition[0] = l.mPose.mTrans.x;
    r.mPosition[1] = l.mPose.mTrans.y;
    r.mPosition[2] = l.mPose.mTrans.z;
    const Vector3 d = Forward(l.mPose.mRot);
    r.mDirection[0] = d.x;
    r.mDirection[1] = d.y;
    r.mDirection[2] = d.z;
    r.mRadius = l.mRadius;
    r.mInnerCone = l.mInnerConeAngle;
    r.mOuterCone = l.mOuterConeAngle;
    // Only point and spot lights fade with distance. A directional record keeps the falloff it was
    // constructed with.
    if (kitType != gi::eLight_Directional) gi::GenerateFalloffTable(l.mFalloffExponent, &r.mFalloff);
    return r;
}

bool TakesLocalLight(const EnlightenLightInput& l, const EnlightenLightEnvironment& env) {
    // Luminance rejects black lights but keeps saturated ones: pure blue still scores 0.11. The
    // comparisons below are written so that a NaN intensity, radius or luminance fails them.
    const float luminance = 0.3f * l.mColor.r + 0.59f * l.mColor.g + 0.11f * l.mColor.b;
    return l.mpLight && l.mIntensity >= 1e-8f && (l.mGroupMask & env.mGroupMask) != 0 && l.mbEnabled[0] &&
           l.mbEnabled[1] && l.mbEnabled[2] && l.mColorMultiplier[0] != 0.0f && l.mColorMultiplier[1] > 0.0f &&
           luminance > 0.0f && l.mRadius > 1e-6f && !(env.mbExcludeFlaggedLights && l.mbExcludedHere);
}

int32_t ValidTile(const EnlightenLightEnvironment& env, int32_t tile) {
    // An index outside the list becomes -1, so the light is treated as a world light instead of
    // reading past the tiles. With three tiles, index 3 gives -1.
    return tile >= 0 && size_t(tile) < env.mTiles.size() ? tile : -1;
}

}  // namespace

void RenderEnlighten::SetJobQueue(EnlightenJobQueue* queue) { gpJobQueue = queue; }
void RenderEnlighten::SetLightVisibilityEnabled(bool enabled) { gLightVisibility.store(enabled); }
bool RenderEnlighten::IsLightVisibilityEnabled() { return gLightVisibility.load(); }

void RenderEnlighten::ScheduleJobs(RenderEnlightenScene* scene, JobHandleBase* out,
                                   const EnlightenLightEnvironment& env, RenderFrame* frame, LightManager*,
                                   RenderView* view) {
    // Cleared before the null check, so a caller without a scene gets an empty handle and not a
    // stale one.
    if (out) out->Clear();
    if (!scene) return;

    // 1, 2: the lights the kit is given.
    std::vector<GatheredLight> lights;
    for (const EnlightenLightInput& l : env.mLocalLights) {
        if (!TakesLocalLight(l, env)) continue;
        int32_t kitType;
        if (l.mKind == eLightEnvType_Point)
            kitType = gi::eLight_Point;
        else if (l.mKind == eLightEnvType_Spot)
            kitType = gi::eLight_Spot;
        else
            continue;
        GatheredLight g{MakeRecord(l, kitType), ValidTile(env, l.mEnvTileIndex), &l};
        // Tile 0 counts as world space, so its lights are not moved. Only tiles from 1 up have a
        // transform applied, and the per-system loop below relies on the same convention.
        if (g.mTile > 0) MoveIntoTile(g.mRecord, env.mTiles[size_t(g.mTile)].mTransform);
        lights.push_back(g);
    }
    for (const EnlightenLightInput& l : env.mDirectionalLights) {
        // Directional lights are tested on intensity and group mask only; radius and colour do not
        // matter here. The negated comparison also drops a NaN intensity.
        if (!(l.mIntensity >= 1e-8f) || !(l.mGroupMask & env.mGroupMask)) continue;
        GatheredLight g{MakeRecord(l, gi::eLight_Directional), ValidTile(env, l.mEnvTileIndex), &l};
        if (g.mTile > 0) MoveIntoTile(g.mRecord, env.mTiles[size_t(g.mTile)].mTransform);
        lights.push_back(g);
    }

    // 3: the commands move to the frame.
    auto commands = std::make_shared<EnlightenCommandList>();
    // The swap leaves the scene an empty list, so each command is handed out once. When several
    // views are scheduled in a frame, the first call takes the pending commands and later ones
    // find only what was added since. The shared list lives as long as the jobs that hold it.
    std::swap(commands->mCommands, scene->mCommands);

    // 4, 5: the input lighting of each system in view.
    auto inputs = std::make_shared<std::vector<void*>>();
    // Holds a handle to each job until this function returns, which is after the last Submit. The
    // raw pointers in the two job lists depend on that.
    std::vector<JobHandleBase> owned;
    std::vector<Job*> inputJobs;
    std::vector<RenderEnlightenSystem*> inView;
    // The view serves only this test: without one, lights are still queued but carry no visibility
    // bytes.
    const bool visibility = view && IsLightVisibilityEnabled();
    for (int32_t index = 0; index < scene->mSystems.GetSize(); ++index) {
        RenderEnlightenSystem* system = scene->mSystems[index].get();
        int32_t tile = -1;
        // A system with no tile name belongs to tile 0, the world. A named one takes the first
        // tile of that name.
        if (system->GetEnvTileName().GetCRC() == 0) {
            tile = env.mTiles.empty() ? -1 : 0;
        } else {
            for (size_t t = 0; t < env.mTiles.size() && tile < 0; ++t)
                if (env.mTiles[t].mName == system->GetEnvTileName()) tile = int32_t(t);
        }
        // A system whose tile is not in this frame gets neither input lighting nor an irradiance
        // solve, and its buffer is left out of the inputs.
        if (tile < 0) continue;
        system->ScheduleSamplePointUpload(frame);
        auto* job = new EnlightenInputLightingJob(system, commands);
        owned.push_back(JobHandleBase::Adopt(job));
        for (const GatheredLight& g : lights) {
            // A system takes the lights of its own tile and those without one. For a system in
            // tile 2, a light in tile 1 is skipped, while a light with -1 is taken.
            if (g.mTile != tile && g.mTile >= 0) continue;
            // Work on a copy: the same world light may be moved into a different tile for the next
            // system. The move has to come before the visibility step, which reads the record's
            // direction.
            gi::LightRecord record = g.mRecord;
            if (g.mTile < 0 && tile != 0) MoveIntoTile(record, env.mTiles[size_t(tile)].mTransform);
            // -1 means no visibility data and becomes a null pointer when the job runs. Offsets
            // are stored because the byte vector can reallocate while later lights are added,
            // which would leave pointers dangling.
            int64_t offset = -1;
            if (visibility && g.mpSource->mpShadow) {
                // This numbering has to agree with the light type that GetLightVisibilitySize
                // expects, as it decides how many bytes are reserved.
                const int32_t kind = record.mType == gi::eLight_Directional ? 2
                                     : record.mType == gi::eLight_Spot      ? 1
                                                                            : 0;
                const size_t size = system->GetLightVisibilitySize(kind);
                const size_t at = job->mVisibilityBytes.size();
                if (size) {
                    job->mVisibilityBytes.resize(at + size, 0);
                    bool filled = false;
                    // Directional visibility is computed here from the direction in the system's
                    // space. Point and spot lights bring their own bytes instead; their mpLight
                    // cannot be null, since TakesLocalLight requires it.
                    if (kind == 2) {
                        filled = gi::SetDirectionalVisibility(
                            system->GetData()->mpPrecomputedVisibility, system->mpPrecomputedVisibilityWorkspace,
                            system->GetData()->mpInputWorkspace, job->mVisibilityBytes.data() + at, size,
                            record.mDirection);
                    } else if (const void* own = g.mpSource->mpLight->GetEnlightenLightRecord(scene, int32_t(index))) {
                        // Copied into the job, so later changes to the light's own record do not
                        // reach a job that is already queued.
                        std::memcpy(job->mVisibilityBytes.data() + at, own, size);
                        filled = true;
                    }
                    // On failure the reserved bytes are given back. If 1024 bytes were added at
                    // 4096, the vector shrinks to 4096 and the light goes on with offset -1.
                    if (filled)
                        offset = int64_t(at);
                    else
                        job->mVisibilityBytes.resize(at);
                }
            }
            // The two vectors run in parallel: Run pairs light i with offset i, so always push to
            // both.
            job->mLights.push_back(record);
            job->mVisibilityOffsets.push_back(offset);
        }
        inputs->push_back(system->mpInputLighting);
        inputJobs.push_back(job);
        inView.push_back(system);
    }
    const JobHandleBase inputHandle = JobHandleBase::FromJobs(inputJobs.data(), int32_t(inputJobs.size()));
    // The last frame's (or view's) solves may still read these systems' buffers.
    for (Job* job : inputJobs)
        Submit(job, scene->mLastResult);

    // 6, 7: the solves, after every input lighting.
    std::vector<Job*> solveJobs;
    // Probe sets are solved whatever their tile, unlike irradiance, which is solved only for the
    // systems in view.
    for (const auto& set : scene->mProbeSets) {
        auto* job = new EnlightenSolveProbeSetJob(set.get(), inputs);
        owned.push_back(JobHandleBase::Adopt(job));
        solveJobs.push_back(job);
    }
    const EnlightenOutputFormat* format = FindEnlightenOutputFormat(10, false);
    for (RenderEnlightenSystem* system : inView) {
        auto* job = new EnlightenSolveIrradianceJob(system, inputs);
        owned.push_back(JobHandleBase::Adopt(job));
        // Negative sizes are clamped before the cast; -1 would otherwise become 4294967295.
        const uint32_t w = uint32_t(std::max(system->GetOutputWidth(), 0));
        const uint32_t h = uint32_t(std::max(system->GetOutputHeight(), 0));
        // Rounds up so that a partial block still gets storage. With 4x4 blocks of 128 bits, a
        // 10x10 output needs (10 + 3) / 4 = 3 blocks each way, a pitch of 48 bytes and an image of
        // 144.
        job->mBlocksAcross = (w + format->mBlockWidth - 1) / format->mBlockWidth;
        job->mBlocksDown = (h + format->mBlockHeight - 1) / format->mBlockHeight;
        job->mPitch = (job->mBlocksAcross * format->mBitsPerBlock + 7) / 8;
        job->mImageSize = job->mBlocksDown * job->mPitch;
        K7Texture* texture = system->GetIrradianceTexture();
        // The texture's two layers, irradiance then direction, are the job's
        // two images: the frame's upload (frame memory, or a large
        // allocation of its own past the frame's budget) is the output.
        RenderFrame::TextureData upload;
        if (frame && texture && w > 0 && h > 0)
            job->mpOutput = static_cast<uint8_t*>(
                frame->AllocateTextureArrayUpload(&upload, texture, w, h, 2, format->mSurfaceFormat, 0, 0));
        if (job->mpOutput && (upload.mSlicePitch != job->mImageSize || upload.mRowPitch != job->mPitch)) {
            // An upload laid out otherwise than the solve writes: it goes up
            // black and the solve keeps its own images.
            std::memset(job->mpOutput, 0, size_t(upload.mSlicePitch) * 2);
            job->mpOutput = nullptr;
        }
        if (!job->mpOutput) {
            // With its own images the solve can still run and feed the bounce buffer, though
            // nothing is uploaded from them. The job owns the memory, so it lasts as long as the
            // job. A zero-sized output leaves this vector empty.
            job->mOwnOutput.assign(size_t(job->mImageSize) * 2, 0);
            job->mpOutput = job->mOwnOutput.data();
        }
        solveJobs.push_back(job);
    }
    for (Job* job : solveJobs)
        Submit(job, inputHandle);

    // 8: one handle over the solves.
    JobHandleBase result = JobHandleBase::FromJobs(solveJobs.data(), int32_t(solveJobs.size()));
    // The solves write straight into the frame's upload memory, so the frame has to depend on
    // them.
    if (frame && !result.IsEmpty()) frame->AddJobDependency(result, true, true);
    // The next call's input jobs wait on this handle. That also puts the views of one frame in
    // sequence, since they share the same system buffers.
    scene->mLastResult = result;
    if (out) *out = result;
}

// ---- The jobs ----

EnlightenInputLightingJob::EnlightenInputLightingJob(RenderEnlightenSystem* system,
                                                     std::shared_ptr<const EnlightenCommandList> commands)
    : mpSystem(system), mpCommands(std::move(commands)) {}

Job* EnlightenInputLightingJob::Run(JobWorker*) {
    RenderEnlightenSystem* s = mpSystem.get();
    const EnlightenSystemData* data = s ? s->GetData() : nullptr;
    if (!data) return nullptr;
    void* mw = s->mpDynamicMaterialWorkspace;
    // At least one byte, so that data() is a real pointer even when the system reports a lookup
    // size of 0. The kit is still told the true size.
    std::vector<uint8_t> lookup(std::max<size_t>(s->GetMaterialLookupSize(), 1));
    // Commands name an instance and a material but no mesh, so the mesh is left as a wildcard.
    const gi::Guid mesh = gi::Guid::Any();
    // Commands are applied in the order they were queued, so for the same target the later value
    // stands.
    for (const EnlightenCommand& c : mpCommands->mCommands) {
        const float colour[4] = {c.mValue[0], c.mValue[1], c.mValue[2], 1.0f};
        switch (c.mKind) {
            case EnlightenCommand::eKind_Albedo:
                gi::SetMaterialAlbedoColour(mw, c.GetInstanceGuid(), mesh, c.GetMaterialGuid(), colour, lookup.data(),
                                            s->GetMaterialLookupSize());
                break;
            case EnlightenCommand::eKind_Emissive:
                gi::SetMaterialEmissiveColour(mw, c.GetInstanceGuid(), mesh, c.GetMaterialGuid(), colour,
                                              lookup.data(), s->GetMaterialLookupSize());
                break;
            case EnlightenCommand::eKind_Transparency:
                gi::SetMaterialTransparency(mw, c.GetInstanceGuid(), mesh, c.GetMaterialGuid(), c.mValue[0],
                                            lookup.data(), s->GetMaterialLookupSize());
                break;
            default:
                break;
        }
    }
    const void* materials = data->mpClusterAlbedoWorkspaceMaterial;
    // Each buffer is rebuilt only when its property changed. This has to follow the command loop
    // and precede the indirect step below, which reads all three buffers.
    if (gi::IsAlbedoChanged(mw)) gi::UpdateAlbedoBuffer(mw, materials, s->mpAlbedoBuffer);
    if (gi::IsEmissiveChanged(mw)) gi::UpdateEmissiveBuffer(mw, materials, s->mpEmissiveBuffer);
    if (gi::IsTransparencyChanged(mw)) gi::UpdateTransparencyBuffer(mw, materials, s->mpTransparencyBuffer);

    std::vector<const gi::LightRecord*> records;
    std::vector<const void*> visibility;
    for (size_t i = 0; i < mLights.size(); ++i) {
        records.push_back(&mLights[i]);
        // Pointers are taken only now, when the job's vectors no longer grow.
        visibility.push_back(mVisibilityOffsets[i] >= 0 ? mVisibilityBytes.data() + mVisibilityOffsets[i] : nullptr);
    }
    std::vector<uint8_t> scratch(gi::CalcDirectInputLightingScratchSize(records.data(), int32_t(records.size())));
    gi::DirectInputLightingParameters params;
    params.mpInputWorkspace = data->mpInputWorkspace;
    params.mppLights = records.data();
    params.mppVisibility = visibility.data();
    params.mLightCount = int32_t(records.size());
    params.mpIncidentLighting = s->mpIncidentLighting;
    // Direct lighting fills mpIncidentLighting, which the next call combines with the materials
    // and the bounce buffer. That buffer comes from an earlier irradiance solve, so further
    // bounces build up from one solve to the next.
    gi::DoDirectInputLighting(params, scratch.data(), scratch.size());
    const float bounceScale[4] = {0.9f, 0.9f, 0.9f, 0.9f};
    gi::DoIndirectInputLightingInternal(data->mpInputWorkspace, s->mpIncidentLighting, s->mpBounceBuffer,
                                        s->mpAlbedoBuffer, s->mpEmissiveBuffer, s->mpTransparencyBuffer,
                                        s->mpInputLighting, bounceScale);
    mpSystem = nullptr;
    return nullptr;
}

EnlightenSolveProbeSetJob::EnlightenSolveProbeSetJob(RenderEnlightenProbeSet* set,
                                                     std::shared_ptr<const std::vector<void*>> inputs)
    : mpProbeSet(set), mpInputs(std::move(inputs)) {}

Job* EnlightenSolveProbeSetJob::Run(JobWorker*) {
    RenderEnlightenProbeSet* set = mpProbeSet.get();
    const void* core = set && set->GetData() ? set->GetData()->mpRadProbeSetCore : nullptr;
    if (core) {
        // The core reports how many input workspaces it needs. The list is sized to that and then
        // picked from the buffers of all systems in view.
        std::vector<const void*> list(size_t(std::max(gi::GetInputWorkspaceListLength(core), 0)));
        const std::vector<const void*> all(mpInputs->begin(), mpInputs->end());
        gi::PrepareInputLightingList(core, all.data(), int32_t(all.size()), list.data());
        // Coefficients are published only after a successful solve; otherwise the ones published
        // before remain.
        if (!set->mOutput.empty() &&
            gi::SolveEntireProbeSetTask(core, list.data(), gi::eOutput_ProbeFloat, set->mOutput.data(),
                                        set->mProbeOutput.data(), 1.0f, -1.0f))
            set->PublishCoefficients();
    }
    mpProbeSet = nullptr;
    return nullptr;
}

EnlightenSolveIrradianceJob::EnlightenSolveIrradianceJob(RenderEnlightenSystem* system,
                                                         std::shared_ptr<const std::vector<void*>> inputs)
    : mpSystem(system), mpInputs(std::move(inputs)) {}

Job* EnlightenSolveIrradianceJob::Run(JobWorker*) {
    RenderEnlightenSystem* s = mpSystem.get();
    const void* core = s && s->GetData() ? s->GetData()->mpRadSystemCore : nullptr;
    // The frame uploads the images whatever the solve does: never unwritten memory.
    if (mpOutput && !core) std::memset(mpOutput, 0, size_t(mImageSize) * 2);
    if (core && mpOutput) {
        std::vector<const void*> list(size_t(std::max(gi::GetInputWorkspaceListLength(core), 0)));
        const std::vector<const void*> all(mpInputs->begin(), mpInputs->end());
        gi::PrepareInputLightingList(core, all.data(), int32_t(all.size()), list.data());
        // Cleared even when a solve follows, so texels the solve does not write, or a failed
        // solve, come out black.
        std::memset(mpOutput, 0, size_t(mImageSize) * 2);
        gi::IrradianceOutput output;
        output.mpIrradiance = mpOutput;
        // Direction follows irradiance without a gap. ScheduleJobs therefore accepts an upload
        // only if its slice pitch equals mImageSize.
        output.mpDirection = mpOutput + mImageSize;
        output.mPitch = mPitch;
        mbSolved = gi::SolveIrradianceTask(core, list.data(), s->mpPersistentData, gi::eOutput_Rgba8, 1.0f, 0.125f,
                                           output);
        // Turns the irradiance just written into the bounce buffer for the next input lighting.
        // Pitch, format and the 1.0f and 0.125f values repeat those of the solve because both
        // calls work on the same pixels; change them together.
        if (mbSolved)
            gi::DoResampleBounce(core, s->mpPersistentData, s->mpBounceBuffer, mpOutput, s->GetOutputWidth(),
                                 s->GetOutputHeight(), mPitch, gi::eOutput_Rgba8, 1.0f, 0.125f, 1.0f);
    }
    mpSystem = nullptr;
    return nullptr;
}

// ---- Start-up ----

namespace {

// The message goes in as an argument, so a percent sign in it is printed and not read as a format.
void KitLog(const char* message) { EngineLog("Enlighten", "%s", message); }

// The light manager's side: "<scene>.enl" into a runtime.
class EnlightenFactory final : public IndirectLightingFactory {
public:
    bool Load(const String& fileName, uint32_t& magic, int32_t& version) override {
        // Kept until Create takes it. There is one slot, so a second Load before Create replaces
        // the first.
        mhLoaded = Handle<EnlightenData>(fileName);
        EnlightenData* data = mhLoaded.GetObject();
        if (!data) {
            mhLoaded.Clear();
            return false;
        }
        // Both outputs are written only on success; after a false return the caller's values are
        // unchanged.
        magic = data->mSignature.mMagicNumber;
        version = int32_t(data->mSignature.mVersion);
        return true;
    }
    RenderEnlighten* Create() override {
        auto* scene = new RenderEnlightenScene();
        const bool made = scene->SetData(mhLoaded);
        // Released whether or not SetData succeeded, so each Create needs a Load of its own before
        // it.
        mhLoaded.Clear();
        if (!made) {
            delete scene;
            return nullptr;
        }
        return scene;
    }
    void Destroy(RenderEnlighten* runtime) override {
        // Queued jobs still work on the scene's buffers, so they have to finish before it is
        // deleted. A null runtime skips the wait, and deleting null does nothing.
        if (auto* scene = static_cast<RenderEnlightenScene*>(runtime)) scene->WaitForJobs();
        delete runtime;
    }

private:
    Handle<EnlightenData> mhLoaded;
};
EnlightenFactory gFactory;

// The environment lights' query: the visibility bytes of a light type in
// system `index` of the runtime, -1 where it has no such system.
int32_t LightVisibilitySize(void* giScene, int32_t index, int32_t lightType) {
    const auto* scene = static_cast<const RenderEnlightenScene*>(giScene);
    if (!scene || index < 0 || index >= scene->GetSystems().GetSize()) return -1;
    const size_t size = scene->GetSystems()[index]->GetLightVisibilitySize(lightType);
    // A size beyond the signed range is reported as -1 instead of wrapping to a negative number in
    // the cast.
    return size > size_t(INT32_MAX) ? -1 : int32_t(size);
}

}  // namespace

const void* EnvironmentLightVisibility::GetEnlightenLightRecord(RenderEnlightenScene* scene, int32_t index) {
    EnlightenLightRecord* record = mpLight && scene ? mpLight->GetEnlightenLightRecord(scene, index) : nullptr;
    if (!record || record->mDataSize <= 0) return nullptr;
    // The bytes are allocated on first use and then kept in the record, so later calls return the
    // same pointer. The caller must not free it.
    if (!record->mpData) {
        record->mpData = new uint8_t[size_t(record->mDataSize)];
        record->mbNeedsUpdate = 1;
    }
    if (record->mbNeedsUpdate) {
        // The index is not checked here; it has to be a valid system index of this scene, as it is
        // in the ScheduleJobs loop.
        const EnlightenSystemData* data = scene->GetSystems()[index]->GetData();
        // If the fill fails, mbNeedsUpdate stays set: the caller gets null for now and the next
        // call tries again with the memory already allocated.
        if (!gi::FillLightVisibility(data ? data->mpInputWorkspace : nullptr, record->mpData,
                                     size_t(record->mDataSize), 255))
            return nullptr;
        record->mbNeedsUpdate = 0;
    }
    return record->mpData;
}

void RenderEnlighten::Install() {
    gi::SetLogFunction(&KitLog);
    LightManager::SetIndirectLightingFactory(&gFactory);
    EnvironmentLight::SetVisibilitySizeQuery(&LightVisibilitySize);
}

void RenderEnlighten::Uninstall() {
    // The factory is removed only if it is still this one, so another installed in the meantime
    // stays. The query and log function are cleared unconditionally.
    if (LightManager::GetIndirectLightingFactory() == &gFactory) LightManager::SetIndirectLightingFactory(nullptr);
    EnvironmentLight::SetVisibilitySizeQuery(nullptr);
    gi::SetLogFunction(nullptr);
}

RenderEnlightenScene* RenderEnlighten::FindScene(Scene* scene) {
    LightManager* manager = LightManager::GetIfAny(scene);
    // Null when the scene has no light manager, or when its manager holds no runtime. The cast
    // relies on the runtime having been made by EnlightenFactory, which creates only
    // RenderEnlightenScene objects.
    return manager ? static_cast<RenderEnlightenScene*>(manager->GetRenderEnlighten()) : nullptr;
}
