// Walk-box files: libFuzzer target for the wbox reader (its members, the
// quads turned into triangles with their corner indices checked, the one
// update). Built and run by scripts/fuzz.sh; the seeds in
// tests/data/scene/wbox are made by the walk-box seed test.
//
// An input is one stream file read as walk boxes. Boxes read whole must
// name only their own vertices and normals, answer queries and a path
// search without leaving them, and read back the same after a write.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/scene/world/walk/pathrequest.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/walk/walkboxes.h"
#include "gameengine/scene/world/walk/walkpath.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"

namespace {

MetaClassDescription* WalkBoxesType() {
    static MetaClassDescription* type = [] {
        Meta::RegisterEngineTypes();
        Meta::InstallTypeCatalogue(MetaCatalogue_scene());
        Thread::InitMainThread();
        return GetMetaClassDescription<WalkBoxes>();
    }();
    return type;
}

int32_t Read(WalkBoxes& box, MetaStream& stream) {
    const int32_t read =
        Meta::PerformOperation(&box, WalkBoxesType(), nullptr, MetaOperation_Serialize, &stream);
    if (stream.GetPos() > stream.GetSize()) __builtin_trap();
    return read;
}

void Check(const WalkBoxes& box) {
    if (box.mQuads.GetSize() != 0) __builtin_trap();
    const int32_t verts = box.mVerts.GetSize();
    const int32_t normals = box.mNormals.GetSize();
    for (const WalkBoxes::Tri& tri : box.mTris) {
        if (tri.mNormal < 0 || tri.mNormal >= normals) __builtin_trap();
        if (tri.mQuadBuddy < -1 || tri.mQuadBuddy >= box.mTris.GetSize()) __builtin_trap();
        for (int32_t i = 0; i < 3; ++i) {
            if (tri.mVerts[i] < 0 || tri.mVerts[i] >= verts) __builtin_trap();
            if (tri.mVertOffsets[i] < 0 || tri.mVertOffsets[i] >= normals) __builtin_trap();
            if (!std::isfinite(tri.mVertScales[i])) __builtin_trap();
            const int32_t dest = tri.mEdgeInfo[i].mEdgeDest;
            if (dest < -1 || dest >= box.mTris.GetSize()) __builtin_trap();
        }
    }
}

// Queries and a search from the first usable triangle's centre to the last's.
void Exercise(WalkBoxes& box) {
    int32_t first = -1, last = -1;
    for (int32_t t = 0; t < box.mTris.GetSize(); ++t)
        if (box.IsUsable(t)) {
            if (first < 0) first = t;
            last = t;
        }
    if (first < 0) return;
    const auto centre = [&box](int32_t t) {
        return (box.GetVertPos(t, 0) + box.GetVertPos(t, 1) + box.GetVertPos(t, 2)) * (1.0f / 3.0f);
    };
    const Vector3 a = centre(first), b = centre(last);
    Vector3 on;
    box.GetPosOnWalkBoxes(a, 0.1f, &on, false);
    box.FindTriangle(on);
    box.GetPosOnWalkBoxesAlongDir(b + Vector3(0, 1, 0), Vector3(0, -1, 0), 0.0f, &on, false, 2.0f);
    WalkPath path;
    PathRequest request(a, b, {}, nullptr, Quaternion());
    request.mFlags |= PathRequest::eFlag_PartialPath;
    request.mRadius = 0.05f;
    request.SetPath(&path, false);
    if (box.FindPathForRequest(request)) {
        if (path.IsEmpty()) __builtin_trap();
        // Each segment starts on the bits the one before it ends on.
        for (PathBase* s = path.GetFirstSegment(); s && s->GetNext(); s = s->GetNext()) {
            const Vector3 end = s->GetEnd(), start = s->GetNext()->GetStart();
            if (std::memcmp(&end, &start, sizeof(Vector3)) != 0) __builtin_trap();
        }
        path.GetPointAtDistance(path.GetLength() * 0.5f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MetaClassDescription* type = WalkBoxesType();
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("fuzz.wbox"), const_cast<uint8_t*>(data), size);
    MetaStream stream;
    bool compress = false;
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress)) return 0;
    WalkBoxes box;
    const int32_t read = Read(box, stream);
    stream.Close();
    if (read != eMetaOp_Succeed) return 0;
    Check(box);
    Exercise(box);
    Check(box);
    MetaStream writer;
    writer.BeginWrite(nullptr, &compress);
    if (Meta::PerformOperation(&box, type, nullptr, MetaOperation_Serialize, &writer) != eMetaOp_Succeed)
        return 0;
    Ptr<DataStream> written;
    writer.CloseAndDetachStream(written);
    MetaStream again;
    if (!written || !again.Attach(written, MetaStream::eMode_Read, &compress)) __builtin_trap();
    WalkBoxes back;
    if (Read(back, again) != eMetaOp_Succeed) __builtin_trap();
    Check(back);
    if (back.mTris.GetSize() != box.mTris.GetSize() || back.mVerts.GetSize() != box.mVerts.GetSize())
        __builtin_trap();
    return 0;
}
