// qvgi-build: writes a scene's precomputed indirect lighting ("<scene>.enl")
// from an OBJ file, in the blocks of the engine's own lighting kit.
//
// usage: qvgi-build [--patch-area A] [--probe X,Y,Z]... [--signature N] [--mesh out.obj] input.obj output.enl
//
// Each OBJ group ("g <tile>") is one environment tile and one lighting
// system named after it; faces before any group form the system "Default"
// of the scene's default tile. Every face is cut into triangle patches of
// at most the patch area (default 1); each patch is a cluster, and the
// output texels gather from every cluster of every system by form factors
// without occlusion. "usemtl <name>" names the material of the faces after
// it (the identity material instances post their changes under). Probes
// given with --probe form one probe set of the default tile.
//
// --mesh writes the system "Default" (the faces before any group) as the
// OBJ of a mesh that receives its indirect lighting: every patch a triangle
// of its own, with its normal and, as "vg", the centre of its texel in the
// system's "EnlightenTexture", named by each corner ("f p//n/g"), which
// d3dmesh-build stores as the mesh's indirect-lighting coordinates.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/toolengine.h"
#include "common/toolfiles.h"
#include "common/toolstream.h"
#include "common/toolusage.h"
#include "gameengine/render/lighting/enlightendata.h"
#include "gameengine/render/lighting/renderenlighten.h"
#include "platform/lighting/giblocks.h"

namespace {

// Converts OBJ geometry into lighting systems and stores their blocks in one EnlightenData file.
// ReadObj sorts triangles into tiles and gives them material indices, Cut splits them into
// patches, and main makes one system from the patches of each tile that has some. The systems are
// built together, and their blocks are then copied into the data alongside an optional probe set.
// The tile, material and system lists are linked by index, so their order must hold from reading
// to writing. Bad options return through the command line, whereas bad input ends the process in
// Fail.
struct Vec {
    float v[3];
};

// The material is an index into ObjScene::mMaterials, and later into the parallel list of build
// materials in main.
struct Face {
    Vec mCorners[3];
    int32_t mMaterial;
};

struct Tile {
    std::string mName;  // "" the default tile
    std::vector<Face> mFaces;
};

// Tile 0 is the default tile and exists even when no face uses it. An empty material name stands
// for faces that came before a "usemtl".
struct ObjScene {
    std::vector<Tile> mTiles;
    std::vector<std::string> mMaterials;
};

// Exits on the spot, so callers need no error path; it is declared noreturn for that reason.
[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "qvgi-build: %s\n", message.c_str());
    std::exit(1);
}

constexpr char kUsage[] =
    "usage: qvgi-build [--patch-area A] [--probe X,Y,Z]... [--signature N] [--mesh out.obj] input.obj "
    "output.enl\n"
    "       qvgi-build --help\n";

// The whole text must be one finite number: "1.5x", "inf" and an empty text are refused. The
// target is written only on success, so a default in it survives a failure.
bool ParseFloat(const std::string& text, float* out) {
    char* end = nullptr;
    const float f = std::strtof(text.c_str(), &end);
    if (text.empty() || !end || *end || !std::isfinite(f)) return false;
    *out = f;
    return true;
}

// Turns a 1-based OBJ index into a 0-based one, looking only at the part before the first slash.
// With 5 vertices, "3/1/2" gives 2 and "-1" gives 4, the latest vertex. Zero and indices beyond
// either end are refused.
bool ParseIndex(const std::string& text, int64_t count, int64_t* out) {
    const std::string head = text.substr(0, text.find('/'));
    char* end = nullptr;
    const long long i = std::strtoll(head.c_str(), &end, 10);
    if (head.empty() || !end || *end || i == 0) return false;
    const int64_t index = i > 0 ? i - 1 : count + i;
    if (index < 0 || index >= count) return false;
    *out = index;
    return true;
}

ObjScene ReadObj(const std::string& path) {
    std::string text;
    if (!toolfiles::ReadFile(path, &text)) Fail("cannot read \"" + path + "\"");
    ObjScene scene;
    scene.mTiles.push_back(Tile{});
    // Names the default tile "" in advance, so a "g" line without a name leads back to tile 0.
    std::map<std::string, size_t> tiles{{"", 0}};
    std::map<std::string, int32_t> materials;
    std::vector<Vec> vertices;
    size_t tile = 0;
    // -1 means that no material has been chosen yet; the first face to meet it creates the
    // nameless one.
    int32_t material = -1;
    std::istringstream lines(text);
    std::string line;
    for (int32_t number = 1; std::getline(lines, line); ++number) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        const std::string where = path + ":" + std::to_string(number) + ": ";
        // Line kinds other than the four handled here, such as "vn", "vt" and comments, are
        // skipped.
        if (kind == "v") {
            Vec p{};
            std::string t;
            for (float& c : p.v)
                if (!(fields >> t) || !ParseFloat(t, &c)) Fail(where + "a vertex needs three numbers");
            vertices.push_back(p);
        } else if (kind == "f") {
            std::vector<Vec> corners;
            std::string t;
            while (fields >> t) {
                int64_t i = 0;
                // The count is that of the vertices read so far, so negative indices count back
                // from this line and a face cannot use a vertex defined after it.
                if (!ParseIndex(t, int64_t(vertices.size()), &i)) Fail(where + "face index \"" + t + "\" is not a vertex");
                corners.push_back(vertices[size_t(i)]);
            }
            if (corners.size() < 3) Fail(where + "a face needs three corners");
            // The nameless material is added only when a face needs it, so a file that names a
            // material before its first face does not carry an extra entry.
            if (material < 0) {
                material = int32_t(scene.mMaterials.size());
                scene.mMaterials.push_back("");
                materials[""] = material;
            }
            // Splits a polygon into a fan around its first corner: a quad 0 1 2 3 becomes 0 1 2
            // and 0 2 3, both with the winding of the quad.
            for (size_t k = 1; k + 1 < corners.size(); ++k)
                scene.mTiles[tile].mFaces.push_back(Face{{corners[0], corners[k], corners[k + 1]}, material});
        } else if (kind == "g") {
            std::string name;
            fields >> name;
            // A group that appears again continues its earlier tile, so its faces need not stand
            // together in the file.
            auto it = tiles.find(name);
            if (it == tiles.end()) {
                it = tiles.emplace(name, scene.mTiles.size()).first;
                scene.mTiles.push_back(Tile{name, {}});
            }
            tile = it->second;
        } else if (kind == "usemtl") {
            std::string name;
            fields >> name;
            auto it = materials.find(name);
            if (it == materials.end()) {
                it = materials.emplace(name, int32_t(scene.mMaterials.size())).first;
                scene.mMaterials.push_back(name);
            }
            material = it->second;
        }
    }
    return scene;
}

// Half the length of the cross product of two edges. Corners (0,0,0), (2,0,0) and (0,2,0) give the
// vector (0,0,4) and the area 2. Corners on one line give 0, which Cut uses to drop a face.
float Area(const Face& f) {
    float e1[3], e2[3];
    for (int32_t k = 0; k < 3; ++k) {
        e1[k] = f.mCorners[1].v[k] - f.mCorners[0].v[k];
        e2[k] = f.mCorners[2].v[k] - f.mCorners[0].v[k];
    }
    const float c[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    return 0.5f * std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
}

// Halves the face across its longest edge until the patches are small enough.
void Cut(const Face& f, float maxArea, int32_t depth, std::vector<gi::TrianglePatch>& out) {
    // Each cut halves the area, so a face of area 8 with a limit of 1 takes three levels and gives
    // 8 patches. The depth limit caps a face at 4096 patches; one larger than 4096 times the limit
    // therefore ends in patches above it.
    if (Area(f) <= maxArea || depth >= 12) {
        // A face without area has no normal and contributes no patch.
        if (Area(f) <= 0.0f) return;
        gi::TrianglePatch p{};
        for (int32_t c = 0; c < 3; ++c)
            for (int32_t k = 0; k < 3; ++k)
                p.mCorners[c][k] = f.mCorners[c].v[k];
        p.mMaterial = f.mMaterial;
        out.push_back(p);
        return;
    }
    int32_t longest = 0;
    float best = -1.0f;
    // Compares squared lengths, which order the edges the same way without a square root. On a tie
    // the first edge wins.
    for (int32_t e = 0; e < 3; ++e) {
        const Vec& a = f.mCorners[e];
        const Vec& b = f.mCorners[(e + 1) % 3];
        const float d = (a.v[0] - b.v[0]) * (a.v[0] - b.v[0]) + (a.v[1] - b.v[1]) * (a.v[1] - b.v[1]) +
                        (a.v[2] - b.v[2]) * (a.v[2] - b.v[2]);
        if (d > best) {
            best = d;
            longest = e;
        }
    }
    // Names the corners from the longest edge on, keeping their cyclic order. For (0,0), (2,0),
    // (0,2) the longest edge is the second, so a is (2,0), b is (0,2), c is (0,0) and the midpoint
    // is (1,1).
    const Vec& a = f.mCorners[longest];
    const Vec& b = f.mCorners[(longest + 1) % 3];
    const Vec& c = f.mCorners[(longest + 2) % 3];
    const Vec m{{0.5f * (a.v[0] + b.v[0]), 0.5f * (a.v[1] + b.v[1]), 0.5f * (a.v[2] + b.v[2])}};
    // Both halves list their corners in the order of the original face, so their normals point the
    // same way. Cutting the longest edge keeps the patches from turning into slivers.
    Cut(Face{{a, m, c}, f.mMaterial}, maxArea, depth + 1, out);
    Cut(Face{{m, b, c}, f.mMaterial}, maxArea, depth + 1, out);
}

// The 64-bit FNV-1a hash. It gives a system its identifier from its name and the file its default
// signature, so changing it would change both in newly written files.
uint64_t Fnv(const std::string& text) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (unsigned char c : text)
        h = (h ^ c) * 0x100000001B3ull;
    return h;
}

// The OBJ of the patches of one system: a triangle each, its texel's centre
// as the corners' indirect-lighting coordinates.
std::string PatchMeshObj(const std::vector<gi::TrianglePatch>& patches, const gi::BuildSystem& system,
                         const std::vector<std::string>& materials, const std::string& source) {
    std::string out = "# The patches of the system \"Default\" of " + source +
                      ", written by qvgi-build --mesh:\n# each patch a triangle with its texel's centre "
                      "(vg) in the system's texture.\n";
    char line[160];
    // No patch has material -1, so the first patch writes a "usemtl" line; later ones do so only
    // when the material changes.
    int32_t material = -1;
    for (size_t i = 0; i < patches.size(); ++i) {
        const gi::TrianglePatch& p = patches[i];
        for (const auto& c : p.mCorners) {
            std::snprintf(line, sizeof line, "v %.9g %.9g %.9g\n", c[0], c[1], c[2]);
            out += line;
        }
        float e1[3], e2[3];
        for (int32_t k = 0; k < 3; ++k) {
            e1[k] = p.mCorners[1][k] - p.mCorners[0][k];
            e2[k] = p.mCorners[2][k] - p.mCorners[0][k];
        }
        float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // A cross product whose length comes out as 0 gives a zero normal instead of a division by
        // zero.
        for (float& c : n)
            c = length > 0.0f ? c / length : 0.0f;
        std::snprintf(line, sizeof line, "vn %.9g %.9g %.9g\n", n[0], n[1], n[2]);
        out += line;
        const int32_t texel = int32_t(i);
        // Patch i is taken to own texel i, counted row by row. In a texture 4 wide and 2 high,
        // texel 5 lies in column 1 of row 1, so its centre is (1.5 / 4, 1.5 / 2) = (0.375, 0.75).
        // The patches must therefore come in the order the system was made from.
        std::snprintf(line, sizeof line, "vg %.9g %.9g\n", (float(texel % system.mWidth) + 0.5f) / float(system.mWidth),
                      (float(texel / system.mWidth) + 0.5f) / float(system.mHeight));
        out += line;
        if (p.mMaterial != material) {
            material = p.mMaterial;
            const std::string& name = materials[size_t(material)];
            out += "usemtl " + (name.empty() ? std::string("default") : name) + "\n";
        }
        // OBJ indices start at 1. Each patch adds three vertices but one normal and one "vg", so
        // patch 2 has the vertices 7, 8 and 9 and uses 3 for the other two: "f 7//3/3 8//3/3
        // 9//3/3".
        const int32_t v = int32_t(i) * 3 + 1, k = int32_t(i) + 1;
        std::snprintf(line, sizeof line, "f %d//%d/%d %d//%d/%d %d//%d/%d\n", v, k, k, v + 1, k, k, v + 2, k, k);
        out += line;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const toolusage::CommandLine line(
        argc, argv, "qvgi-build", kUsage,
        {{"--patch-area", true}, {"--probe", true}, {"--signature", true}, {"--mesh", true}});
    if (line.Answer() >= 0) return line.Answer();
    float patchArea = 1.0f;
    if (const char* text = line.Value("--patch-area"); text && (!ParseFloat(text, &patchArea) || patchArea <= 0.0f))
        return line.Wrong("--patch-area needs a positive number");
    std::vector<Vec> probes;
    // Each text is copied because the loop below consumes it from the front.
    for (std::string t : line.Values("--probe")) {
        Vec p{};
        for (float& c : p.v) {
            const size_t comma = t.find(',');
            if (!ParseFloat(t.substr(0, comma), &c)) return line.Wrong("--probe needs X,Y,Z");
            // After the last comma the rest becomes empty, so "1,2" fails when the third number is
            // parsed.
            t = comma == std::string::npos ? std::string() : t.substr(comma + 1);
        }
        probes.push_back(p);
    }
    uint64_t signature = 0;
    const bool signatureGiven = line.Has("--signature");
    if (signatureGiven) {
        char* end = nullptr;
        // Base 0 lets the prefix choose the notation: "0x10" is 16 and "16" is 16 too.
        signature = std::strtoull(line.Value("--signature"), &end, 0);
        if (!end || *end) return line.Wrong("--signature needs a number");
    }
    const std::string meshPath = line.Has("--mesh") ? line.Value("--mesh") : "";
    if (const int answer = line.NeedFiles(2, "an input and an output file are needed"); answer >= 0) return answer;
    const std::vector<std::string>& files = line.Files();
    const ObjScene scene = ReadObj(files[0]);

    // Materials: the identity "<name>" as material instances post it.
    const float zero[3] = {};
    std::vector<gi::BuildMaterial> materials;
    // One entry is added per name, even for the nameless material, which keeps its constructed
    // identity. Skipping it would shift the indices stored in the patches.
    for (const std::string& name : scene.mMaterials) {
        gi::BuildMaterial m;
        if (!name.empty()) m.mMaterial = EnlightenCommand::Make(Symbol(), Symbol(name.c_str()), 0, zero).GetMaterialGuid();
        materials.push_back(m);
    }
    std::vector<gi::BuildSystem> systems;
    // Runs parallel to the systems: entry i is the tile that system i came from. The pointers stay
    // valid because the scene is constant and outlives them.
    std::vector<const Tile*> used;
    std::string meshObj;
    for (const Tile& t : scene.mTiles) {
        std::vector<gi::TrianglePatch> patches;
        for (const Face& f : t.mFaces)
            Cut(f, patchArea, 0, patches);
        // A tile without patches gets no system, which is why the tile index cannot stand in for
        // the system index later on.
        if (patches.empty()) continue;
        const std::string name = t.mName.empty() ? "Default" : t.mName;
        systems.push_back(gi::MakeTriangleSystem(Fnv(name), patches, materials));
        used.push_back(&t);
        // Must run inside this loop, while the patches of the default tile still exist and the
        // last system is the one made from them.
        if (!meshPath.empty() && t.mName.empty()) meshObj = PatchMeshObj(patches, systems.back(), scene.mMaterials, files[0]);
    }
    if (systems.empty()) Fail("\"" + files[0] + "\" holds no faces");
    // The mesh text stays empty when the default tile has no patches; this stops the run before
    // either output is written.
    if (!meshPath.empty() && meshObj.empty()) Fail("--mesh: \"" + files[0] + "\" has no faces before its groups");

    toolengine::StartTypes("qvgi-build");
    // Takes the complete list, since texels gather from the clusters of other systems as well.
    // Result i belongs to system i.
    const auto built = gi::BuildSystems(systems);
    EnlightenData data;
    // Without --signature the value comes from the input path as given on the command line, so the
    // same file named by another path gets another signature.
    data.mSignature.mSignature = signatureGiven ? signature : Fnv(files[0]);
    data.mSignature.mMagicNumber = EnlightenSignature::kMagic;
    data.mSignature.mVersion = 2;
    // The data is named after the output file without its folder but with its extension:
    // "out/yard.enl" gives "yard.enl".
    std::string base = files[1];
    const size_t slash = base.find_last_of('/');
    if (slash != std::string::npos) base = base.substr(slash + 1);
    data.mName = base.c_str();
    for (size_t i = 0; i < systems.size(); ++i) {
        EnlightenSystemData s;
        const std::string name = used[i]->mName.empty() ? "Default" : used[i]->mName;
        s.mName = Symbol(name.c_str());
        // The default tile leaves the tile name as constructed, although its system is called
        // "Default".
        if (!used[i]->mName.empty()) s.mEnvTileName = Symbol(used[i]->mName.c_str());
        // The two arrays are matched by position: block b is copied into buffer b. Reordering one
        // without the other would store a block under the wrong member.
        const std::vector<uint8_t>* blocks[] = {&built[i].mRadSystemCore, &built[i].mInputWorkspace,
                                                &built[i].mClusterMaterial, &built[i].mVisibility};
        BinaryBuffer* buffers[] = {&s.mRadSystemCore, &s.mInputWorkspace, &s.mClusterAlbedoWorkspaceMaterial,
                                   &s.mPrecomputedVisibility};
        for (int32_t b = 0; b < 4; ++b)
            buffers[b]->Allocate(int32_t(blocks[b]->size()), blocks[b]->data());
        data.mSystemData.PushBack(s);
    }
    // Without probes the probe list of the data stays empty. The set is built against the finished
    // systems, so it comes after them.
    if (!probes.empty()) {
        gi::BuildProbeSet set;
        for (const Vec& p : probes)
            set.mProbes.push_back(gi::BuildPoint{{p.v[0], p.v[1], p.v[2]}, {0.0f, 1.0f, 0.0f}});
        const std::vector<uint8_t> core = gi::BuildProbeSetCore(set, systems);
        EnlightenProbeData p;
        p.mRadProbeSetCore.Allocate(int32_t(core.size()), core.data());
        data.mProbeData.PushBack(p);
    }
    // The data is serialized in memory first, so a failure there leaves an existing output file as
    // it was.
    std::vector<uint8_t> file;
    if (!toolstream::WriteObject(&data, GetMetaClassDescription<EnlightenData>(), &file))
        Fail("the data could not be written");
    if (!toolfiles::ReplaceFile(files[1], file)) Fail("cannot write \"" + files[1] + "\"");
    if (!meshPath.empty() && !toolfiles::ReplaceFile(meshPath, std::vector<uint8_t>(meshObj.begin(), meshObj.end())))
        Fail("cannot write \"" + meshPath + "\"");
    // Counted from the systems, not from the faces, so the figure reflects the cutting.
    size_t clusters = 0;
    for (const auto& s : systems)
        clusters += s.mClusters.size();
    std::printf("qvgi-build: %s: %zu system(s), %zu cluster(s), %zu probe(s)\n", files[1].c_str(), systems.size(),
                clusters, probes.size());
    return 0;
}
