// The OBJ-to-d3dmesh builder and the stored-mesh listing.
#include "gameengine/render/renderobjects/d3dmeshbuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <tuple>

#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/mesh/d3dmesh.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/materials/k7materialdata.h"
#include "gameengine/render/materials/k7materialinstance.h"
#include "gameengine/render/materials/k7materialtables.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace {

// The blend streams hold four values a vertex, and BuildMeshFromObj writes influence k of vertex v
// at 4 * v + k. ParseObj refuses a fifth weight, which keeps those writes inside the vertex's own
// four bytes.
constexpr uint32_t kMaxInfluences = 4;
// Marks an unused influence. Since 255 is taken by the marker, real bones can only be numbered 0
// to 254, which is where the limit of 255 bones comes from.
constexpr uint8_t kNoBone = 255;

// One face corner as 0-based indices into the ObjMesh arrays, with -1 for a part the face left
// out. After parsing only mPosition is certain to be valid. The ordering covers all four indices,
// so two corners are the same vertex only when every part matches, absent parts included.
struct Corner {
    int32_t mPosition = -1, mTexCoord = -1, mNormal = -1, mLighting = -1;
    bool operator<(const Corner& o) const {
        return std::tie(mPosition, mTexCoord, mNormal, mLighting) <
               std::tie(o.mPosition, o.mTexCoord, o.mNormal, o.mLighting);
    }
};

struct Influence {
    uint32_t mBone = 0;
    float mWeight = 0.0f;
};

// What ParseObj gathers. mMaterials and mTriangles grow together and share their index; a material
// may end up with an empty triangle list when no face follows its usemtl.
struct ObjMesh {
    std::vector<Vector3> mPositions, mNormals;
    std::vector<Vector2> mTexCoords;
    std::vector<Vector2> mLightingCoords;                // "vg": the indirect-lighting coordinates
    std::vector<std::string> mMaterials;                 // in first-use order
    std::vector<std::vector<Corner>> mTriangles;         // per material: corners, three a triangle
    std::vector<std::string> mBones;                     // in first-use order
    // Keyed by position index rather than by vertex, so every vertex later split off from one
    // position, for instance along a texture seam, gets the same weights.
    std::map<int32_t, std::vector<Influence>> mWeights;  // by position
};

bool Fail(std::string* error, int line, const std::string& what) {
    if (error) *error = "line " + std::to_string(line) + ": " + what;
    return false;
}

// A 1-based index, or a negative one counting back from the end; -1 when out of range.
int32_t ResolveIndex(const std::string& text, size_t count) {
    // The count is what has been read so far, so a statement can name only elements above it. With
    // 8 positions, "8" gives 7, "-1" gives 8 - 1 = 7, "-8" gives 0, and "9" gives -1. "0" takes
    // the negative branch, becomes 8 and is refused by the range test.
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // Text without digits leaves end at the start, and trailing characters as in "3x" leave it
    // before the terminator; both are refused instead of being read in part.
    if (end == text.c_str() || *end) return -1;
    const long index = value > 0 ? value - 1 : long(count) + value;
    return index >= 0 && size_t(index) < count ? int32_t(index) : -1;
}

// Reads exactly count numbers and ignores what follows them on the line, so a fourth value on a
// "v" line does no harm.
bool ReadFloats(std::istringstream& in, float* out, int count) {
    for (int i = 0; i < count; ++i)
        if (!(in >> out[i]) || !std::isfinite(out[i])) return false;
    return true;
}

// Reads line by line and stops at the first fault, which may leave the mesh partly filled. Indices
// are resolved while reading, so the order of statements in the text matters.
bool ParseObj(const std::string& text, ObjMesh* mesh, std::string* error) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    // The slot that faces are added to; -1 until a usemtl or the first face chooses one.
    int32_t material = -1;
    // Looks the name up before adding it, so a material that is selected again later continues its
    // old triangle list and still ends up as a single batch.
    auto useMaterial = [&](const std::string& name) {
        for (size_t i = 0; i < mesh->mMaterials.size(); ++i)
            if (mesh->mMaterials[i] == name) return int32_t(i);
        mesh->mMaterials.push_back(name);
        mesh->mTriangles.emplace_back();
        return int32_t(mesh->mMaterials.size() - 1);
    };
    while (std::getline(lines, line)) {
        ++number;
        // Everything from the first '#' is dropped, wherever it stands. A line left blank fails
        // the read of its keyword and is skipped, but it has already been counted, so error
        // messages keep the text's own line numbers.
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream in(line);
        std::string kind;
        if (!(in >> kind)) continue;
        if (kind == "v" || kind == "vn") {
            float f[3];
            if (!ReadFloats(in, f, 3)) return Fail(error, number, "a vertex needs three numbers");
            (kind == "v" ? mesh->mPositions : mesh->mNormals).push_back(Vector3(f[0], f[1], f[2]));
        } else if (kind == "vt") {
            float f[2];
            if (!ReadFloats(in, f, 2)) return Fail(error, number, "a texture coordinate needs two numbers");
            mesh->mTexCoords.push_back(Vector2(f[0], f[1]));
        } else if (kind == "vg") {
            float f[2];
            if (!ReadFloats(in, f, 2)) return Fail(error, number, "an indirect-lighting coordinate needs two numbers");
            mesh->mLightingCoords.push_back(Vector2(f[0], f[1]));
        } else if (kind == "usemtl") {
            std::string name;
            if (!(in >> name)) return Fail(error, number, "usemtl needs a material name");
            material = useMaterial(name);
        } else if (kind == "f") {
            std::vector<Corner> corners;
            std::string token;
            while (in >> token) {
                Corner c;
                std::string parts[4];
                size_t at = 0;
                // Splits a corner at its slashes into position, texture coordinate, normal and
                // lighting coordinate. "5//2" gives "5", "", "2", "", and "5/" gives "5" and an
                // empty second part. Anything after a fourth slash is ignored.
                for (int p = 0; p < 4 && at <= token.size(); ++p) {
                    const size_t slash = token.find('/', at);
                    parts[p] = token.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
                    if (slash == std::string::npos) break;
                    at = slash + 1;
                }
                c.mPosition = ResolveIndex(parts[0], mesh->mPositions.size());
                if (c.mPosition < 0) return Fail(error, number, "a face names a position that does not exist");
                // An empty part keeps the index at -1 and is legal; only a part that is written
                // but cannot be resolved is an error. BuildMeshFromObj fills the gaps with default
                // values.
                if (!parts[1].empty() && (c.mTexCoord = ResolveIndex(parts[1], mesh->mTexCoords.size())) < 0)
                    return Fail(error, number, "a face names a texture coordinate that does not exist");
                if (!parts[2].empty() && (c.mNormal = ResolveIndex(parts[2], mesh->mNormals.size())) < 0)
                    return Fail(error, number, "a face names a normal that does not exist");
                if (!parts[3].empty() && (c.mLighting = ResolveIndex(parts[3], mesh->mLightingCoords.size())) < 0)
                    return Fail(error, number, "a face names an indirect-lighting coordinate that does not exist");
                corners.push_back(c);
            }
            if (corners.size() < 3) return Fail(error, number, "a face needs three corners");
            // Faces ahead of any usemtl go to a material named "default", made only when such a
            // face appears. A later "usemtl default" finds the same slot.
            if (material < 0) material = useMaterial("default");
            // Every triangle of the fan starts at the first corner: a face a b c d e becomes a b
            // c, a c d and a d e, nine corners in all. The winding is kept, and the fan suits
            // convex polygons.
            for (size_t i = 1; i + 1 < corners.size(); ++i)
                for (const Corner& c : {corners[0], corners[i], corners[i + 1]})
                    mesh->mTriangles[size_t(material)].push_back(c);
        } else if (kind == "vw") {
            std::string position, bone;
            float weight = 0.0f;
            if (!(in >> position >> bone >> weight) || !std::isfinite(weight) || weight < 0.0f)
                return Fail(error, number, "vw needs a vertex, a bone and a weight of 0 or more");
            // The position must already have been read, as for a face, so vw lines have to follow
            // the v lines they refer to.
            const int32_t p = ResolveIndex(position, mesh->mPositions.size());
            if (p < 0) return Fail(error, number, "vw names a position that does not exist");
            uint32_t b = 0;
            while (b < mesh->mBones.size() && mesh->mBones[b] != bone)
                ++b;
            // The search ran off the end, so the bone is new and b is the index it will get. With
            // 255 bones stored b is 255, the marker of an unused influence, and the file is
            // refused.
            if (b == mesh->mBones.size()) {
                if (b >= kNoBone) return Fail(error, number, "more than 255 bones");
                mesh->mBones.push_back(bone);
            }
            std::vector<Influence>& list = mesh->mWeights[p];
            if (list.size() >= kMaxInfluences) return Fail(error, number, "more than four weights on a vertex");
            list.push_back({b, weight});
        }
        // Other statements (o, g, s, mtllib) name nothing a mesh stores.
    }
    // This counts corners, not triangles, but only zero matters. Refusing a mesh without faces
    // guarantees BuildMeshFromObj at least one vertex and one batch that is not empty.
    size_t triangles = 0;
    for (const auto& t : mesh->mTriangles)
        triangles += t.size();
    if (triangles == 0) return Fail(error, number, "the mesh has no faces");
    return true;
}

// The sphere passes through the corners of the box, so it encloses all of it. A box from (0, 0, 0)
// to (2, 4, 4) has its centre at (1, 2, 2) and a radius of sqrt(1 + 4 + 4) = 3.
Sphere SphereOf(const BoundingBox& box) {
    Sphere s;
    s.mCenter = Vector3((box.mMin.x + box.mMax.x) * 0.5f, (box.mMin.y + box.mMax.y) * 0.5f,
                        (box.mMin.z + box.mMax.z) * 0.5f);
    s.mRadius = Vector3(box.mMax.x - s.mCenter.x, box.mMax.y - s.mCenter.y, box.mMax.z - s.mCenter.z).Length();
    return s;
}

template <class T>
T* FillBuffer(K7GFXVertexState* state, uint32_t count, const K7GFXVertexAttributeDesc& desc, uint32_t usage) {
    // Each stream gets a buffer of its own with a single attribute. The count is in vertices, not
    // in T: format 3 gives three floats for each. T only types the returned pointer, which the
    // caller must fill; null means that either the buffer or its CPU data is missing.
    K7GFXBuffer* buffer = state->AddVertexBuffer(count, &desc, 1, eGFXPlatformAccess_Immutable, 0, usage);
    return buffer ? static_cast<T*>(buffer->GetCPUData()) : nullptr;
}

// Serializes the mesh into a stream without compression, detaches that stream and copies it whole
// into the file.
bool WriteMesh(D3DMesh& mesh, std::vector<uint8_t>* file) {
    MetaStream writer;
    bool compress = false;
    writer.BeginWrite(nullptr, &compress);
    if (Meta::PerformOperation(&mesh, GetMetaClassDescription<D3DMesh>(), nullptr, MetaOperation_Serialize,
                               &writer) != eMetaOp_Succeed)
        return false;
    Ptr<DataStream> written;
    writer.CloseAndDetachStream(written);
    if (!written) return false;
    // The vector must have its final size before the read, as the read writes straight into it.
    // After a short or failed read its contents are of no use, so callers must go by the result.
    file->resize(size_t(written->GetSize()));
    DataStreamOp op;
    op.mpBuffer = file->data();
    op.mSize = uint32_t(file->size());
    return written->Read(op) && op.mDone == op.mSize;
}

// Why a slot's material gives no programs to preload; empty when it can be read.
std::string MaterialFault(const K7MeshMaterial& slot) {
    // Each test guards the next: an empty handle is not asked for its object, only a set that
    // exists is asked for material data, and only data that exists is asked for its domain.
    PropertySet* set = slot.mhMaterial.IsEmpty() ? nullptr : slot.mhMaterial.GetObject();
    if (!set) return "cannot be read";
    const K7MaterialData* data = GetMaterialData(set);
    if (!data) return "holds no material data";
    if (data->mDomain != eMaterialDomain_Mesh) return "is not a mesh material";
    return std::string();
}

// The slot's material as a mesh object without settings of its own binds it
// at the level: the owner set has no keys but the material's runtime sets as
// parents, and every key callback is called once with what the sets hold
// (the parameters into blocks of the material's own).
struct DefaultMaterial {
    // Callbacks keep the address of the instance and its blocks point into mBlocks, so neither may
    // move once SetUpDefaultMaterial has run.
    K7MaterialInstance mInstance;
    std::vector<float> mBlocks;
};

void SetUpDefaultMaterial(DefaultMaterial& material, const K7MeshMaterial& slot, int32_t level,
                          const Handle<PropertySet>& owner) {
    K7MaterialInstance& instance = material.mInstance;
    RenderObject_Mesh::BindMaterialInstance(instance, slot, owner, level, false,
                                            K7MaterialTextureOverrides());
    // Without material data there are no blocks to back and no runtime sets to collect, so the
    // instance stays as the binding left it.
    if (!instance.mpMaterialData) return;
    K7MaterialParameterBlock* blocks[3] = {&instance.mBaseBlock, &instance.mMainBlock,
                                           &instance.mPreShaderBlock};
    // The three blocks share one allocation, so the total is needed first: growing the vector
    // later would invalidate the pointers already handed out. With scalar counts of 8, 4 and 2 it
    // holds 14 floats and the blocks start at 0, 8 and 12.
    size_t scalars = 0;
    for (const K7MaterialParameterBlock* b : blocks)
        scalars += b->mScalarCount;
    material.mBlocks.assign(scalars, 0.0f);
    size_t at = 0;
    for (K7MaterialParameterBlock* b : blocks) {
        b->mpData = material.mBlocks.data() + at;
        at += b->mScalarCount;
    }
    PropertySet* ownerSet = owner.GetObject();
    Set<Handle<PropertySet>> runtime;
    // The sets depend on the compiled data the instance was bound to, so this has to follow the
    // binding.
    K7MaterialData::CollectRuntimePropertySets(&runtime, instance.mpMaterialData, instance.mpCompiledData);
    for (const Handle<PropertySet>& parent : runtime)
        if (ownerSet) ownerSet->AddParent(parent);
    // Calls the callbacks only after the blocks have storage and the parents are in place: the
    // parameter callbacks write into the former with values found through the latter. The override
    // is applied on top, and pending callbacks are flushed before the instance is used.
    if (ownerSet) ownerSet->CallAllCallbacks(&instance);
    instance.ApplyOverride();
    PropertySet::FlushPendingCallbacks();
}

}  // namespace

// Rebuilds the mesh's preload list from nothing: for each allowed quality level it binds every
// usable material with default settings, asks which programs each batch would request and records
// the distinct ones. The flags, materials and batches must be final by then. A bad material leads
// to a message, not to a failure.
void BuildMeshEffectPreloads(K7MeshData* mesh, const std::vector<std::string>& slotNames,
                             std::vector<std::string>* messages) {
    if (!mesh) return;
    mesh->mMeshPreload.Clear();
    const int32_t slotCount = mesh->mMaterials.GetSize();
    // Slots whose material cannot tell its programs keep their batches out, reported once each.
    std::vector<bool> usable(static_cast<size_t>(slotCount), true);
    for (int32_t m = 0; m < slotCount; ++m) {
        const std::string fault = MaterialFault(mesh->mMaterials[m]);
        if (fault.empty()) continue;
        usable[size_t(m)] = false;
        // The slot is already marked unusable, so leaving out the message list changes only what
        // is reported.
        if (!messages) continue;
        // A caller may pass fewer names than there are slots; the others are named from the symbol
        // of their material handle.
        const std::string name =
            size_t(m) < slotNames.size()
                ? slotNames[size_t(m)]
                : Symbol::AsDebugString(mesh->mMaterials[m].mhMaterial.GetObjectName().GetCRC());
        messages->push_back("material " + name + " " + fault + ": its batches preload no programs");
    }
    // A mesh object's switches before any key of an agent's sets them.
    const RenderObject_Mesh defaults{Ptr<Scene>()};
    const bool skeleton = mesh->mFlags.Test(K7MeshData::eFlag_Skinned);
    const uint32_t levels = RenderConfig::GetAllowedQualityLevels();
    // Stops as soon as no higher bit is left; a mask of 0x3 visits levels 0 and 1 and ends at 2.
    // The bound of 32 keeps the shift defined when the top bit is set.
    for (int32_t level = 0; level < 32 && (levels >> level) != 0; ++level) {
        // A gap in the mask skips that level without ending the loop.
        if (!((levels >> level) & 1u)) continue;
        // Two scales are in use here: materials are bound by level, while features, program
        // requests and the stored record go by effect quality.
        const int32_t quality = MapQualityToEffectQuality(level);
        // Each level gets a new owner set, shared by all slots of that level, because the parents
        // added to it depend on the data compiled for the level.
        Handle<PropertySet> owner;
        HandleObjectTable::CreateInfo(owner, Symbol("mesh preload owner.prop"), new PropertySet(),
                                      GetMetaClassDescription<PropertySet>(), true);
        // Callbacks hold the instances' addresses: the list never grows.
        std::vector<DefaultMaterial> materials(static_cast<size_t>(slotCount));
        // Slots that are not usable keep an empty instance at their index, so materials can still
        // be indexed by slot; the batch loop tests usable again before reading one.
        for (int32_t m = 0; m < slotCount; ++m)
            if (usable[size_t(m)])
                SetUpDefaultMaterial(materials[size_t(m)], mesh->mMaterials[m], level, owner);
        K7MeshEffectPreload record;
        record.mEffectQuality = quality;
        std::vector<RenderObject_Mesh::BatchProgramRequest> requests;
        // Set 0 holds the main batches and set 1 the shadow batches. The set number is passed on
        // to the request call, so the same triangles can ask for different programs in each.
        for (const K7MeshLOD& lod : mesh->mLODs)
            for (int32_t set = 0; set < 2; ++set)
                for (const K7MeshBatch& batch : lod.mBatches[set]) {
                    const int32_t m = batch.mMaterialIndex;
                    // Batches without a valid slot, with an unusable material or with no indices
                    // contribute nothing.
                    if (m < 0 || m >= slotCount || !usable[size_t(m)] || batch.mNumIndices == 0) continue;
                    const K7MaterialInstance& material = materials[size_t(m)].mInstance;
                    // No compiled data at this quality: the batch draws nothing at it.
                    if (!material.mpCompiledData) continue;
                    const K7EffectStaticFeatures features =
                        RenderObject_Mesh::GetBatchStaticFeatures(*mesh, batch, quality, false);
                    requests.clear();
                    defaults.GetBatchProgramRequests(set, material, quality, skeleton, &requests);
                    for (const RenderObject_Mesh::BatchProgramRequest& r : requests) {
                        // An entry is identified by effect type, material key and both words of
                        // static features. An entry is added only when this search finds none, so
                        // at most one can match and the loop needs no early exit.
                        K7MeshEffectPreloadEntry* entry = nullptr;
                        for (K7MeshEffectPreloadEntry& e : record.mEntries)
                            if (e.mEffectType == uint32_t(r.mEffectType) &&
                                e.mMaterialCRC == r.mMaterialKey &&
                                e.mStaticEffectFeatures[0] == features.mWords[0] &&
                                e.mStaticEffectFeatures[1] == features.mWords[1])
                                entry = &e;
                        if (!entry) {
                            entry = record.mEntries.AddDefault();
                            entry->mEffectType = uint32_t(r.mEffectType);
                            entry->mStaticEffectFeatures[0] = features.mWords[0];
                            entry->mStaticEffectFeatures[1] = features.mWords[1];
                            entry->mMaterialCRC = r.mMaterialKey;
                        }
                        // Dynamic features are listed once under their entry. If two batches share
                        // an entry and both request variants 0x0 and 0x4, the result is one entry
                        // with two variants and a total of 2, not 4.
                        bool listed = false;
                        for (const K7MeshEffectPreloadDynamicFeatures& v : entry->mDynamicEffectFeatures)
                            listed |= v.mDynamicFeatures.mWords[0] == r.mDynamicFeatures;
                        if (listed) continue;
                        K7MeshEffectPreloadDynamicFeatures* variant =
                            entry->mDynamicEffectFeatures.AddDefault();
                        variant->mDynamicFeatures.mWords[0] = r.mDynamicFeatures;
                        variant->mPriority = 0;
                        // Counts variants, not entries, since each variant is a program of its
                        // own.
                        ++record.mTotalEffectCount;
                    }
                }
        // A level at which no batch asks for a program leaves no record behind.
        if (record.mTotalEffectCount > 0) mesh->mMeshPreload.PushBack(record);
    }
}

// The formats, usage flags and stream order in this text restate by hand what BuildMeshFromObj
// passes to FillBuffer, so a change on one side needs the same change on the other.
const char* GetMeshBuildFormatsText() {
    return "Input: a Wavefront OBJ mesh: v, vn, vt, f (polygons become triangle fans; indices 1-based or\n"
           "negative), usemtl (a batch per material, material <name>.prop), bone weights\n"
           "\"vw <vertex> <bone name> <weight>\", up to four a vertex, and indirect-lighting coordinates\n"
           "\"vg <u> <v>\" (into the texture of the mesh's lighting system, as qvgi-build --mesh writes\n"
           "them), named by a fourth corner index \"f p/t/n/g\".\n"
           "Output: a d3dmesh of one level. Buffers, each with its CPU data (usage bit 8):\n"
           "  positions           format 3 (3 x float32), usage flag 0x20\n"
           "  normals             format 3 (3 x float32), when the OBJ has normals (usage flag 0x20 when\n"
           "                      skinned)\n"
           "  smooth normals      format 3 (3 x float32), the second normal stream, when the OBJ has\n"
           "                      normals (usage flag 0x20 when skinned): at every vertex the\n"
           "                      normalized sum of the distinct normals of the vertices at its\n"
           "                      position (its own where they cancel), which the toon outline pushes\n"
           "                      its hull along\n"
           "  texture coordinates format 2 (2 x float32), set 0, when the OBJ has them\n"
           "  lighting coordinates format 2 (2 x float32), set 7 (the \"enlighten\" stream), when the\n"
           "                      OBJ has vg lines\n"
           "  blend weights       format 26 (4 x unorm16), kind 3, skinned meshes, usage flag 0x20\n"
           "  blend indices       format 32 (4 x uint8), kind 4, skinned meshes, usage flag 0x20\n"
           "  indices             16-bit, or 32-bit past 65535 vertices\n"
           "A skinned mesh has flags 0x1 | 0x10 | 0x20, its batches usage bit 0 (skinned), its bones in\n"
           "the mesh and the level, and a CPU skinning record: positions format 3, normals format 38,\n"
           "weights format 26, unused influences bone 255.\n";
}

// Parses the OBJ, merges equal corners into vertices, fills one buffer per stream, adds skinning
// data, then batches and preloads, and serializes the result. The file is not touched before that
// last step. Messages about materials do not make the build fail.
bool BuildMeshFromObj(const std::string& obj, const std::string& meshName, std::vector<uint8_t>* file,
                      std::string* error, std::vector<std::string>* messages) {
    ObjMesh source;
    if (!ParseObj(obj, &source, error)) return false;
    // Whether a stream exists depends on the OBJ having such lines at all, not on every corner
    // using them; corners without the part get a default value.
    const bool normals = !source.mNormals.empty(), texCoords = !source.mTexCoords.empty();
    const bool lightingCoords = !source.mLightingCoords.empty();
    // Skinned vertices arrive in the eighth coordinate set, where the lighting coordinates would go.
    if (lightingCoords && !source.mWeights.empty())
        return Fail(error, 0, "a skinned mesh takes no indirect-lighting coordinates");
    const bool skinned = !source.mWeights.empty();

    // The vertices: one per distinct corner, in first-use order.
    std::map<Corner, uint32_t> vertexOf;
    std::vector<Corner> vertices;
    std::vector<std::vector<uint32_t>> indices(source.mTriangles.size());
    for (size_t m = 0; m < source.mTriangles.size(); ++m)
        for (const Corner& c : source.mTriangles[m]) {
            // The number offered is the next free one; if the corner is already known, emplace
            // keeps the earlier number and nothing is added. A quad "f 1 2 3 4" yields six corners
            // but four vertices, with indices 0 1 2 0 2 3. The map spans all materials, so batches
            // can share vertices.
            auto [it, added] = vertexOf.emplace(c, uint32_t(vertices.size()));
            if (added) vertices.push_back(c);
            indices[m].push_back(it->second);
        }
    const uint32_t count = uint32_t(vertices.size());

    auto mesh = std::make_unique<D3DMesh>();
    mesh->mName = meshName.c_str();
    K7MeshData& d = mesh->mMeshData;
    d.mVertexCount = count;
    d.mPropertyKeyBase = Symbol(meshName.c_str());
    BoundingBox all;
    // The box is grown from the vertices in use, so positions that no face names do not widen it.
    all.SetEmpty();
    for (const Corner& c : vertices)
        all.Extend(source.mPositions[size_t(c.mPosition)]);

    Ptr<K7GFXVertexState> state(new K7GFXVertexState);
    // The descriptor is format, attribute kind and set. The returned pointer is read again when
    // the CPU skinning records are filled, so this buffer's data must stay where it is while
    // further buffers are added.
    auto* positions = FillBuffer<float>(state.get(), count, {3, 0, 0}, 0x20 | 0x8);
    if (!positions) return Fail(error, 0, "the position buffer could not be made");
    for (uint32_t v = 0; v < count; ++v) {
        const Vector3& p = source.mPositions[size_t(vertices[v].mPosition)];
        positions[3 * v] = p.x, positions[3 * v + 1] = p.y, positions[3 * v + 2] = p.z;
    }
    // One bit for each stream the mesh carries. Every block that adds a buffer must also set its
    // bit, as the finished mask is stored in both the level and the mesh.
    uint32_t streams = 1u << 0;
    if (normals) {
        // Compute skinning reads every skinned input through a raw view.
        auto* n = FillBuffer<float>(state.get(), count, {3, 1, 0}, skinned ? 0x20 | 0x8 : 0x8);
        if (!n) return Fail(error, 0, "the normal buffer could not be made");
        for (uint32_t v = 0; v < count; ++v) {
            // A corner that names no normal gets +Z, so the stream has a value for every vertex.
            const int32_t i = vertices[v].mNormal;
            const Vector3 value = i >= 0 ? source.mNormals[size_t(i)] : Vector3(0.0f, 0.0f, 1.0f);
            n[3 * v] = value.x, n[3 * v + 1] = value.y, n[3 * v + 2] = value.z;
        }
        streams |= 1u << 3;
        // The smooth normals: one direction for every vertex at a position,
        // so a hull pushed along them stays closed where faces meet at an edge.
        std::map<std::tuple<float, float, float>, std::vector<Vector3>> atPosition;
        // Groups by coordinates and not by position index, so a point that the OBJ lists twice
        // still counts as one. The match is exact, with no tolerance.
        const auto key = [&](uint32_t v) {
            const Vector3& p = source.mPositions[size_t(vertices[v].mPosition)];
            return std::make_tuple(p.x, p.y, p.z);
        };
        for (uint32_t v = 0; v < count; ++v) {
            std::vector<Vector3>& seen = atPosition[key(v)];
            const Vector3 value(n[3 * v], n[3 * v + 1], n[3 * v + 2]);
            // Each distinct normal counts once, however many vertices carry it. Otherwise a side
            // split into more vertices by its texture coordinates would pull the smooth normal
            // towards itself.
            bool known = false;
            for (const Vector3& o : seen)
                known = known || (o.x == value.x && o.y == value.y && o.z == value.z);
            if (!known) seen.push_back(value);
        }
        // Skinned like the normals (the compute skinning takes both).
        auto* smooth = FillBuffer<float>(state.get(), count, {3, 1, 1}, skinned ? 0x20 | 0x8 : 0x8);
        if (!smooth) return Fail(error, 0, "the smooth-normal buffer could not be made");
        for (uint32_t v = 0; v < count; ++v) {
            float sum[3] = {0.0f, 0.0f, 0.0f};
            for (const Vector3& o : atPosition[key(v)]) {
                const float length = std::sqrt(o.x * o.x + o.y * o.y + o.z * o.z);
                // Written as a negated comparison so that a NaN length is skipped together with
                // zero, before the division.
                if (!(length > 0.0f)) continue;
                sum[0] += o.x / length, sum[1] += o.y / length, sum[2] += o.z / length;
            }
            const float length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
            // A cube corner with normals +X, +Y and +Z sums to (1, 1, 1), of length 1.732, and
            // gives 0.577 on each axis. Opposite normals cancel to about zero, where dividing
            // would give a meaningless direction, so each vertex keeps its own normal there.
            for (int c = 0; c < 3; ++c)
                smooth[3 * v + c] = length > 1e-4f ? sum[c] / length : n[3 * v + c];
        }
        streams |= 1u << 5;
    }
    if (texCoords) {
        auto* t = FillBuffer<float>(state.get(), count, {2, 6, 0}, 0x8);
        if (!t) return Fail(error, 0, "the texture-coordinate buffer could not be made");
        for (uint32_t v = 0; v < count; ++v) {
            // A corner without a texture coordinate gets (0, 0). The values are stored as read; V
            // is not flipped.
            const int32_t i = vertices[v].mTexCoord;
            const Vector2 value = i >= 0 ? source.mTexCoords[size_t(i)] : Vector2(0.0f, 0.0f);
            t[2 * v] = value.x, t[2 * v + 1] = value.y;
        }
        streams |= 1u << 28;
    }
    if (lightingCoords) {
        // The "enlighten" stream (slot 9): texture coordinates of set 7.
        auto* t = FillBuffer<float>(state.get(), count, {2, 6, 7}, 0x8);
        if (!t) return Fail(error, 0, "the indirect-lighting coordinate buffer could not be made");
        for (uint32_t v = 0; v < count; ++v) {
            // Works as for the texture coordinates: a corner without a fourth index gets (0, 0).
            const int32_t i = vertices[v].mLighting;
            const Vector2 value = i >= 0 ? source.mLightingCoords[size_t(i)] : Vector2(0.0f, 0.0f);
            t[2 * v] = value.x, t[2 * v + 1] = value.y;
        }
        streams |= 1u << 9;
    }

    if (skinned) {
        // Weights scaled to sum to 1; a vertex without weights follows bone 0 whole.
        std::vector<uint8_t> bones(size_t(count) * 4, kNoBone);
        // Eight bytes a vertex: four 16-bit weights.
        std::vector<uint8_t> weights(size_t(count) * 8, 0);
        // How many vertices name each bone, stored later as the bone's mNumVerts. Vertices that
        // fall back to bone 0 for want of weights are not counted.
        std::vector<int32_t> influenced(source.mBones.size(), 0);
        for (uint32_t v = 0; v < count; ++v) {
            // The starting state is bone 0 at full weight with the other three slots unused; a
            // vertex that has weights overwrites it from slot 0 upwards.
            float w[4] = {1.0f, 0.0f, 0.0f, 0.0f};
            bones[4 * v] = 0;
            auto it = source.mWeights.find(vertices[v].mPosition);
            if (it != source.mWeights.end()) {
                float sum = 0.0f;
                for (const Influence& i : it->second)
                    sum += i.mWeight;
                for (size_t k = 0; k < it->second.size(); ++k) {
                    bones[4 * v + k] = uint8_t(it->second[k].mBone);
                    // Weights of 3 and 1 sum to 4 and become 0.75 and 0.25. If all are zero the
                    // division is avoided and the first bone listed takes the whole vertex.
                    w[k] = sum > 0.0f ? it->second[k].mWeight / sum : (k == 0 ? 1.0f : 0.0f);
                    ++influenced[it->second[k].mBone];
                }
            }
            ConvertVertexFormat(&weights[8 * v], w, 26);
        }
        auto* wb = FillBuffer<uint8_t>(state.get(), count, {26, 3, 0}, 0x20 | 0x8);
        auto* ib = FillBuffer<uint8_t>(state.get(), count, {32, 4, 0}, 0x20 | 0x8);
        if (!wb || !ib) return Fail(error, 0, "the blend buffers could not be made");
        // Unused slots go into the index stream as 255, paired with a weight of zero.
        std::memcpy(wb, weights.data(), weights.size());
        std::memcpy(ib, bones.data(), bones.size());
        streams |= (1u << 1) | (1u << 2);

        // Attached to the mesh at once, so the early return below leaves it with the mesh.
        auto* cpu = new K7MeshCPUSkinningData;
        d.mpCPUSkinningData = cpu;
        const uint32_t n = normals ? 1 : 0;
        cpu->mPositionFormat = 3;
        cpu->mNormalFormat = 38;
        cpu->mWeightFormat = 26;
        // Bit 3, the same bit that the normals have in the stream mask.
        cpu->mVertexStreams[0] = normals ? 0x8u : 0u;
        cpu->mNormalCount = n;
        // A record is 12 bytes of position and 4 bone indices, plus 4 bytes of packed normal if
        // there is one: 16 or 20 bytes. The copies below rely on exactly these offsets.
        cpu->mVertexSize = 16 + 4 * n;
        cpu->mWeightSize = 8;
        // The weights follow all the records in the same block. With 100 vertices and normals they
        // start at 2000, and the block is 2000 + 800 = 2800 bytes.
        cpu->mWeightOffset = count * cpu->mVertexSize;
        if (!cpu->mData.Allocate(int32_t(cpu->mWeightOffset + count * 8), nullptr))
            return Fail(error, 0, "the skinning data could not be made");
        uint8_t* block = cpu->mData.GetData();
        for (uint32_t v = 0; v < count; ++v) {
            uint8_t* record = block + size_t(v) * cpu->mVertexSize;
            std::memcpy(record, &positions[3 * v], 12);
            std::memcpy(record + 12, &bones[4 * v], 4);
            if (n) {
                const int32_t i = vertices[v].mNormal;
                const Vector3 value = i >= 0 ? source.mNormals[size_t(i)] : Vector3(0.0f, 0.0f, 1.0f);
                // Moves each component from -1..1 to 0..1 before packing: (0, 0, 1) becomes (0.5,
                // 0.5, 1) and a component of -1 becomes 0.
                const float encoded[4] = {value.x * 0.5f + 0.5f, value.y * 0.5f + 0.5f, value.z * 0.5f + 0.5f, 1.0f};
                ConvertVertexFormat(record + 16, encoded, 38);
            }
        }
        std::memcpy(block + cpu->mWeightOffset, weights.data(), weights.size());
        d.mFlags = Flags(K7MeshData::eFlag_Skinned | K7MeshData::eFlag_CPUSkinning | K7MeshData::eFlag_ComputeSkinning);
        for (size_t b = 0; b < source.mBones.size(); ++b) {
            K7MeshBoneEntry* entry = d.mBones.AddDefault();
            entry->mBoneName = Symbol(source.mBones[b].c_str());
            // Every bone gets the bounds of the whole mesh rather than of its own vertices: larger
            // than needed, but never too small for the unposed mesh.
            entry->mBoundingBox = all;
            entry->mBoundingSphere = SphereOf(all);
            entry->mNumVerts = influenced[b];
        }
    }

    // Indices, a batch per material.
    size_t total = 0;
    for (const auto& list : indices)
        total += list.size();
    // With 65535 vertices the highest index is 65534, so 16 bits are enough and 0xFFFF never
    // occurs as an index. One vertex more switches the whole buffer to 32 bits.
    const bool wide = count > 0xFFFF;
    Ptr<K7GFXBuffer> index(K7GFXBuffer::CreateIndexBuffer(uint32_t(total), wide ? eGFXPlatformFormat_U32
                                                                                : eGFXPlatformFormat_U16,
                                                          eGFXPlatformAccess_Immutable));
    void* indexData = index->GetCPUData();
    if (!indexData) return Fail(error, 0, "the index buffer could not be made");
    K7MeshLOD* lod = d.mLODs.AddDefault();
    std::vector<std::string> slotNames;
    // Runs on across all batches, as they share one index buffer; it is both the write position
    // and the next batch's first index.
    uint32_t start = 0;
    for (size_t m = 0; m < indices.size(); ++m) {
        // A material that no face uses gets neither a batch nor a slot. Slot numbers therefore
        // come from the size of mMaterials and not from m: if the first of two materials is
        // unused, the second becomes slot 0.
        if (indices[m].empty()) continue;
        K7MeshBatch* batch = lod->mBatches[0].AddDefault();
        batch->mMaterialIndex = int32_t(d.mMaterials.GetSize());
        batch->mStartIndex = start;
        batch->mNumIndices = uint32_t(indices[m].size());
        batch->mNumPrimitives = batch->mNumIndices / 3;
        // A batch of a skinned mesh is skinned: its programs take the skinned positions.
        if (skinned) batch->mBatchUsage.mFlags |= 0x1;
        BoundingBox box;
        box.SetEmpty();
        // Start values that any index replaces; the list is known not to be empty here, so both
        // end up as real vertex numbers.
        uint32_t lowest = 0xFFFFFFFF, highest = 0;
        for (uint32_t i : indices[m]) {
            if (wide)
                static_cast<uint32_t*>(indexData)[start] = i;
            else
                static_cast<uint16_t*>(indexData)[start] = uint16_t(i);
            ++start;
            lowest = std::min(lowest, i);
            highest = std::max(highest, i);
            box.Extend(source.mPositions[size_t(vertices[i].mPosition)]);
        }
        batch->mMinVertIndex = lowest;
        batch->mMaxVertIndex = highest;
        batch->mBoundingBox = box;
        batch->mBoundingSphere = SphereOf(box);
        K7MeshMaterial* material = d.mMaterials.AddDefault();
        // Pushed once for every material slot, so that slotNames and d.mMaterials keep the same
        // index; BuildMeshEffectPreloads looks its names up by slot.
        slotNames.push_back(source.mMaterials[m] + ".prop");
        material->mhMaterial = Handle<PropertySet>(String(slotNames.back().c_str()));
        material->mBaseMaterialName = Symbol(source.mMaterials[m].c_str());
        material->mBoundingBox = box;
        material->mBoundingSphere = SphereOf(box);
        lod->mNumPrimitives += batch->mNumPrimitives;
    }
    // The layouts are rebuilt only now, once every vertex buffer and the index buffer are in the
    // state.
    state->FindOrAddIndexBuffer(index.get());
    state->RebuildVertexLayouts();
    // Counts the main batches only, as mNumPrimitives does; the shadow copies added next appear in
    // neither number.
    lod->mNumBatches = uint32_t(lod->mBatches[0].GetSize());
    // The shadow batches: the same triangle sets, drawn alone into shadow
    // views by the materials that cast shadows.
    for (int32_t b = 0; b < lod->mBatches[0].GetSize(); ++b) *lod->mBatches[1].AddDefault() = lod->mBatches[0][b];
    lod->mVertexCount = count;
    lod->mVertexStreams[0] = streams;
    lod->mBoundingBox = all;
    lod->mBoundingSphere = SphereOf(all);
    for (const std::string& bone : source.mBones)
        lod->mBones.PushBack(Symbol(bone.c_str()));
    d.mVertexStreams[0] = streams;
    d.mBoundingBox = all;
    d.mBoundingSphere = SphereOf(all);
    d.mVertexStates.push_back(state);
    // Must come after the flags, materials and both batch sets are complete, because it reads them
    // all, and before the mesh is written, so that the records reach the file.
    BuildMeshEffectPreloads(&d, slotNames, messages);
    if (!WriteMesh(*mesh, file)) return Fail(error, 0, "the mesh could not be written");
    return true;
}

// Loads the bytes through the same serialization that WriteMesh uses and prints what came out, so
// the listing shows the mesh as the engine reads it. The error is set only on failure and the
// listing only on success.
bool ListMesh(const std::vector<uint8_t>& file, std::string* listing, std::string* error) {
    // The stream is made over this copy, which is declared first so that it is destroyed after the
    // stream.
    std::vector<uint8_t> bytes(file);
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("listing.d3dmesh"), bytes.data(), bytes.size());
    D3DMesh mesh;
    {
        MetaStream stream;
        bool compress = false;
        if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress) ||
            Meta::PerformOperation(&mesh, GetMetaClassDescription<D3DMesh>(), nullptr, MetaOperation_Serialize,
                                   &stream) != eMetaOp_Succeed) {
            if (error) *error = "not a mesh this engine reads";
            // The loaded vertex states may still have jobs running, so they are waited for before
            // the return destroys the mesh. The success path waits for the same reason before it
            // reads the buffers.
            for (const Ptr<K7GFXVertexState>& s : mesh.mMeshData.mVertexStates)
                if (s) s->GetJobOwner().Wait();
            return false;
        }
        for (const Ptr<K7GFXVertexState>& s : mesh.mMeshData.mVertexStates)
            if (s) s->GetJobOwner().Wait();
    }
    const K7MeshData& d = mesh.mMeshData;
    std::ostringstream out;
    // The hex setting stays on the stream until it is changed, so each hexadecimal value is
    // followed by a switch back to decimal.
    out << "  name " << mesh.mName.c_str() << ", layout " << mesh.mVersion << ", " << d.mVertexCount
        << " vertices, flags 0x" << std::hex << d.mFlags.mFlags << std::dec << "\n";
    for (int32_t l = 0; l < d.mLODs.GetSize(); ++l) {
        const K7MeshLOD& lod = d.mLODs[l];
        out << "  level " << l << ": state " << lod.mVertexStateIndex << ", " << lod.mNumPrimitives
            << " triangles, " << lod.mBones.GetSize() << " bones\n";
        // Lists the main batches only; the shadow set is left out.
        for (const K7MeshBatch& b : lod.mBatches[0])
            out << "    batch: material " << b.mMaterialIndex << ", indices " << b.mStartIndex << " + "
                << b.mNumIndices << ", vertices " << b.mMinVertIndex << " to " << b.mMaxVertIndex << "\n";
    }
    for (int32_t m = 0; m < d.mMaterials.GetSize(); ++m)
        out << "  material " << m << ": " << Symbol::AsDebugString(d.mMaterials[m].mhMaterial.GetObjectName().GetCRC())
            << "\n";
    for (const K7MeshBoneEntry& b : d.mBones)
        out << "  bone " << Symbol::AsDebugString(b.mBoneName.GetCRC()) << ": " << b.mNumVerts << " vertices\n";
    for (size_t s = 0; s < d.mVertexStates.size(); ++s) {
        const K7GFXVertexState& state = *d.mVertexStates[s];
        // Buffer slots may be empty and are skipped, but the number printed remains the slot's own
        // index.
        for (uint32_t i = 0; i < state.mIndexBufferCount; ++i)
            if (const K7GFXBuffer* b = state.mpIndexBuffers[i].get())
                out << "  state " << s << " index buffer " << i << ": " << b->mCount << " x " << b->mStride
                    << " bytes, format " << b->mBufferFormat << "\n";
        for (uint32_t i = 0; i < state.mVertexBufferCount; ++i)
            if (const K7GFXBuffer* b = state.mpVertexBuffers[i].get())
                out << "  state " << s << " vertex buffer " << i << ": " << b->mCount << " x " << b->mStride
                    << " bytes, format " << b->mBufferFormat << ", usage 0x" << std::hex << b->mBufferUsage
                    << std::dec << "\n";
    }
    for (const K7MeshEffectPreload& preload : d.mMeshPreload) {
        out << "  preload at effect quality " << preload.mEffectQuality << ": " << preload.mTotalEffectCount
            << " programs\n";
        // Prints a line for each variant, so for a mesh from BuildMeshFromObj the lines under a
        // level add up to the program count in its heading. The name depends on the entry, the
        // variant and the level's effect quality together.
        for (const K7MeshEffectPreloadEntry& entry : preload.mEntries)
            for (const K7MeshEffectPreloadDynamicFeatures& variant : entry.mDynamicEffectFeatures) {
                char name[512];
                MakeMeshPreloadEffectName(entry, name, int32_t(sizeof name), variant.mDynamicFeatures,
                                          preload.mEffectQuality);
                out << "    " << name << ", material key 0x" << std::hex << entry.mMaterialCRC << std::dec
                    << ", priority " << variant.mPriority << "\n";
            }
    }
    if (d.mpCPUSkinningData)
        out << "  CPU skinning: " << d.mpCPUSkinningData->mVertexSize << "-byte vertices, weights at "
            << d.mpCPUSkinningData->mWeightOffset << "\n";
    if (listing) *listing = out.str();
    return true;
}
