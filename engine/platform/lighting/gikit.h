// The indirect-lighting kit: a deterministic CPU solver of bounced light.
//
// A lighting system is a set of clusters (patches of sample points, each
// point a position and a normal). Each frame the engine lights the sample
// points with its point, spot and directional lights (direct input
// lighting), adds the bounce resampled from the last solve and the
// materials' emission (indirect input lighting), and then solves output
// texels and probes as fixed weighted sums of the clusters' exitance of
// every system a system depends on. The precomputed blocks (the system's
// radiosity core, its input workspace, its cluster-material table, its
// precomputed visibility and a probe set's core) are our own format
// (giblocks.h); the buffers made at run time live in memory the caller
// allocates from the sizes asked here.
//
// Every function is a pure function of its inputs: the same inputs give the
// same bytes on every run and on every thread. Nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gi {

// ---- The allocator the engine hands the kit ----------------------------------

class MemoryAllocator {
public:
    virtual ~MemoryAllocator() = default;
    virtual void* Allocate(size_t size, size_t alignment) = 0;
    virtual void Free(void* block) = 0;
    // Keeps the old contents up to the smaller of the two sizes.
    virtual void* Reallocate(void* block, size_t size, size_t alignment) = 0;
    virtual bool IsTracking() const = 0;
    virtual size_t GetAllocatedBytes() const = 0;
    virtual size_t GetPeakBytes() const = 0;
    virtual size_t GetAllocationCount() const = 0;
    virtual size_t GetFailedCount() const = 0;
};

// Where the kit's messages go (one line each); none: dropped.
using LogFunction = void (*)(const char* message);
void SetLogFunction(LogFunction function);

// ---- Identities ---------------------------------------------------------------

// A 16-byte material, mesh or instance identity; all ones matches any.
struct Guid {
    uint8_t mBytes[16];
    static Guid Any();
    bool IsAny() const;
    bool operator==(const Guid& o) const;
};

// ---- Lights -------------------------------------------------------------------

enum LightType : int32_t {
    eLight_Spot = 0,
    eLight_Point = 1,
    eLight_Directional = 2,
    eLight_Frustum = 3,
    eLight_Box = 4,
    eLight_Rect = 5,
    eLightTypeCount = 6,
};

constexpr int32_t kFalloffEntries = 64;

// The attenuation over the light's radius, sampled at t = i / (entries - 1)
// of distance / radius: (1 - t^2)^exponent (exponent below 0 taken as 0).
struct FalloffTable {
    float mValues[kFalloffEntries];
};
void GenerateFalloffTable(float exponent, FalloffTable* table);
// The table's value at distance / radius t (linear between entries, 0 past 1).
float SampleFalloff(const FalloffTable& table, float t);

// One light as the kit takes it. Directions are the way the light travels.
// Cone angles are half angles in degrees (inner full, outer zero).
struct LightRecord {
    int32_t mType = eLight_Point;
    float mPosition[3] = {};
    float mDirection[3] = {0.0f, 0.0f, 1.0f};
    float mColour[4] = {};
    float mRadius = 0.0f;
    float mInnerCone = 0.0f;
    float mOuterCone = 0.0f;
    FalloffTable mFalloff;
};

// Scratch bytes the direct input lighting needs for these lights: 496 + 36
// per light + per light by type (spot 1024, point 416, directional 80,
// frustum 128, box 512, rect 1120).
size_t CalcDirectInputLightingScratchSize(const LightRecord* const* lights, int32_t count);

// ---- Precomputed blocks (bound in place; giblocks.h) --------------------------

// Whether the block is one of ours of that kind, with every sub-block bound
// and consistent. Kinds: giblocks.h's eBlock_*.
bool IsKitBlock(const void* block, int32_t kind);

int32_t GetNumberOfPointsInInputWorkspace(const void* inputWorkspace);
// Test double's entry: the engine never calls this; tests read a workspace's cluster count.
int32_t GetNumberOfClustersInInputWorkspace(const void* inputWorkspace);
uint64_t GetInputWorkspaceSystemId(const void* inputWorkspace);
// Arrays of points x 4 floats (x, y, z, 1) and (nx, ny, nz, 0); null when invalid.
const float* GetInputWorkspacePositionArray(const void* inputWorkspace);
const float* GetInputWorkspaceNormalArray(const void* inputWorkspace);

// The byte size of the visibility object (its own record), -1 when the
// bytes are not one; reads at most `available` bytes.
int64_t GetPrecomputedVisibilityDataSize(const void* visibility, size_t available);

// ---- Sizes of the run-time buffers (-1 or 0 when the inputs are not valid) ----

int64_t CalcPrecomputedVisibilityWorkspaceSize(const void* inputWorkspace, const void* visibility);
size_t CalcInputLightingBufferSize(const void* inputWorkspace, int32_t precision);
size_t CalcIncidentLightingBufferSize(const void* inputWorkspace, int32_t precision);
size_t CalcBounceBufferSize(const void* inputWorkspace, int32_t precision);
size_t CalcDynamicMaterialWorkspaceSize(const void* clusterMaterial);
size_t CalcMaterialGuidsLookupWorkspaceSize(const void* clusterMaterial);
size_t CalcAlbedoBufferSize(const void* inputWorkspace);
size_t CalcEmissiveBufferSize(const void* inputWorkspace);
size_t CalcTransparencyBufferSize(const void* inputWorkspace);
size_t CalcRequiredPersistentDataSize(const void* radSystemCore);
// Per light type; 0 for a type without visibility.
size_t CalcLightVisibilitySize(const void* inputWorkspace, int32_t lightType);
// The probe-set core's output size (format 4: 4 coefficients x RGBA float per probe).
size_t GetProbeSetOutputSize(const void* probeSetCore);
int32_t GetProbeSetProbeCount(const void* probeSetCore);
// The irradiance output's texel size.
bool GetOutputSize(const void* radSystemCore, int32_t* width, int32_t* height);

// ---- Creation in the caller's memory (null when the inputs or size are wrong) --

void* CreatePrecomputedVisibilityWorkspace(void* memory, const void* inputWorkspace, const void* visibility);
void* CreateInputLightingBuffer(void* memory, const void* inputWorkspace, int32_t precision);
void* CreateIncidentLightingBuffer(void* memory, const void* inputWorkspace, int32_t precision);
void* CreateBounceBuffer(void* memory, const void* inputWorkspace, int32_t precision);
void* CreateDynamicMaterialWorkspace(void* memory, const void* clusterMaterial);
void* CreateAlbedoBuffer(void* memory, const void* inputWorkspace);
void* CreateEmissiveBuffer(void* memory, const void* inputWorkspace);
void* CreateTransparencyBuffer(void* memory, const void* inputWorkspace);

// ---- Dynamic materials --------------------------------------------------------

// A material matches when each given identity is Any, its own is Any, or they are equal.
// The scratch area is CalcMaterialGuidsLookupWorkspaceSize bytes. Each
// returns the number of materials touched.
int32_t InitialiseMaterialAlbedoAsDynamic(void* workspace, const Guid& instance, const Guid& mesh,
                                          const Guid& material, void* scratch, size_t scratchSize);
int32_t InitialiseMaterialEmissiveAsDynamic(void* workspace, const Guid& instance, const Guid& mesh,
                                            const Guid& material, void* scratch, size_t scratchSize);
int32_t InitialiseMaterialTransparencyAsDynamic(void* workspace, const Guid& instance, const Guid& mesh,
                                                const Guid& material, void* scratch, size_t scratchSize);
int32_t SetMaterialAlbedoColour(void* workspace, const Guid& instance, const Guid& mesh, const Guid& material,
                                const float colour[4], void* scratch, size_t scratchSize);
int32_t SetMaterialEmissiveColour(void* workspace, const Guid& instance, const Guid& mesh, const Guid& material,
                                  const float colour[4], void* scratch, size_t scratchSize);
int32_t SetMaterialTransparency(void* workspace, const Guid& instance, const Guid& mesh, const Guid& material,
                                float transparency, void* scratch, size_t scratchSize);
bool IsAlbedoChanged(const void* workspace);
bool IsEmissiveChanged(const void* workspace);
bool IsTransparencyChanged(const void* workspace);
// Per cluster from its material; clears the part's changed mark.
bool UpdateAlbedoBuffer(void* workspace, const void* clusterMaterial, void* albedoBuffer);
bool UpdateEmissiveBuffer(void* workspace, const void* clusterMaterial, void* emissiveBuffer);
bool UpdateTransparencyBuffer(void* workspace, const void* clusterMaterial, void* transparencyBuffer);
bool InitialiseAlbedoBufferFromMaterialWorkspace(void* workspace, const void* clusterMaterial, void* buffer);
bool InitialiseEmissiveBufferFromMaterialWorkspace(void* workspace, const void* clusterMaterial, void* buffer);
bool InitialiseTransparencyBufferFromMaterialWorkspace(void* workspace, const void* clusterMaterial, void* buffer);

// ---- Frame work ---------------------------------------------------------------

// Per-cluster visibility bytes of a directional light into `out`
// (CalcLightVisibilitySize bytes); false when something is missing.
bool SetDirectionalVisibility(const void* visibility, const void* visibilityWorkspace, const void* inputWorkspace,
                              void* out, size_t outSize, const float direction[3]);

// One visibility (0 hidden .. 255 visible) for every cluster of a local
// light into `out` (CalcLightVisibilitySize bytes); false when something is
// missing. For lights that see the whole system.
bool FillLightVisibility(const void* inputWorkspace, void* out, size_t outSize, uint8_t visibility);

struct DirectInputLightingParameters {
    const void* mpInputWorkspace = nullptr;
    const LightRecord* const* mppLights = nullptr;
    // Per light: its visibility (CalcLightVisibilitySize bytes) or null (all visible).
    const void* const* mppVisibility = nullptr;
    int32_t mLightCount = 0;
    void* mpIncidentLighting = nullptr;
};
// The irradiance of each cluster (the mean over its points). False, logging
// "DoDirectInputLighting - invalid DirectInputLightingParameters", when a
// part is missing or the scratch is too small.
bool DoDirectInputLighting(const DirectInputLightingParameters& params, void* scratch, size_t scratchSize);

// Exitance per cluster: albedo x (incident + bounceScale x bounce) + emissive,
// alpha the transparency (0 clear .. 1 opaque).
bool DoIndirectInputLightingInternal(const void* inputWorkspace, const void* incidentLighting, const void* bounce,
                                     const void* albedo, const void* emissive, const void* transparency,
                                     void* inputLighting, const float bounceScale[4]);

// A cluster's value in a per-cluster buffer (incident, input lighting,
// bounce, albedo, emissive, transparency): RGBA.
// Test double's entry: the engine never calls this; tests read the values the solver wrote.
bool GetClusterValue(const void* buffer, int32_t cluster, float out[4]);
// Test double's entry: the engine never calls this; tests read a buffer's cluster count.
int32_t GetBufferClusterCount(const void* buffer);

// The systems a core (or probe-set core) depends on, in its order.
int32_t GetInputWorkspaceListLength(const void* core);
// Fills `out` (GetInputWorkspaceListLength entries) with the buffer of each
// dependency among the given ones (null where absent); returns the found count.
int32_t PrepareInputLightingList(const void* core, const void* const* buffers, int32_t count, const void** out);

// Output formats: 6 is RGBA8 (irradiance x scale, clamped; the direction
// image holds 0.5 + 0.5 x the dominant direction, the unit luminance-weighted
// sum of the directions towards the sources (0.5 where no light arrives), and
// in alpha the light's directionality, |sum of luminance x direction| / sum of
// luminance: 255 for light from one way (253 by the stored directions'
// rounding), near 0 for equal light from opposite sides, 0 without light), 4
// is float RGBA per SH coefficient (L1: 4 coefficients).
enum OutputFormat : int32_t { eOutput_ProbeFloat = 4, eOutput_Rgba8 = 6 };

struct IrradianceOutput {
    void* mpIrradiance = nullptr;
    void* mpDirection = nullptr;
    uint32_t mPitch = 0;
};
bool SolveIrradianceTask(const void* radSystemCore, const void* const* inputList, void* persistent, int32_t format,
                         float scale, float temporalStep, const IrradianceOutput& output);
// Each cluster's bounce from its texel of the irradiance output.
bool DoResampleBounce(const void* radSystemCore, void* persistent, void* bounce, const void* irradiance,
                      int32_t width, int32_t height, uint32_t pitch, int32_t format, float scale, float temporalStep,
                      float blend);
// Output A: GetProbeSetOutputSize bytes in `format`; output B: 48 bytes a
// probe (4 coefficients x RGB float). Environment scale below 0: none.
bool SolveEntireProbeSetTask(const void* probeSetCore, const void* const* inputList, int32_t format, void* outputA,
                             void* outputB, float scale, float environmentScale);

}  // namespace gi
