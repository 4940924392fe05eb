// End to end, headless: a texture written by the engine as a d3dtx file,
// packed into a qvarch2 archive by qvarch-pack and mounted, is loaded by name
// through its handle, streamed in by a frame's stream request, and sampled by
// a draw of each mip level through the back end; the pixels read back are
// the stored texels.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/resource/archives/resourcelocationqvarchive.h"
#include "gameengine/stream/chunkcodec.h"
#include "gameengine/stream/datastreamcontainercache.h"
#include "render/renderframetest.h"
#include "stream/resourcetest.h"
#include "render/texturetest.h"

namespace textureendtoend_test {

using namespace rendertest;
using namespace texturetest;

class TextureEndToEnd : public TextureTest {
protected:
    void SetUp() override {
        TextureTest::SetUp();
        Codec::Initialize();
        ASSERT_TRUE(DataStreamContainerCache::Initialize());
        ASSERT_TRUE(HandleObjectTable::Initialize());
        HandleObjectInfo::CreateEmptyInfo();
        InitializeAddressInterning();
        ResourceCreateRootLocation();
        DeclareParameterBuffers();
    }
    void TearDown() override {
        // The loaded texture goes before the device does, even when the test stopped early.
        mFrame.reset();
        if (handle.GetObjectInfo() && handle.GetObjectInfo()->GetLoadedObject()) {
            gRenderStamp.fetch_add(1, std::memory_order_relaxed);
            handle.GetObjectInfo()->Unload();
        }
        handle.Clear();
        K7GFXBufferPool::CloseFrame(&mPool, 0);
        archive.Clear();
        packsLocation.Clear();
        ResourceShutdownLocations();
        HandleObjectTable::Shutdown();
        HandleObjectInfo::ReleaseEmptyInfo();
        for (uint32_t type = 0; type < eCompressionType_Count; ++type)
            Codec::SetFunctions(type, nullptr);
        DataStreamContainerCache::Shutdown();
        TextureTest::TearDown();
    }

    // Packs the source folder with the tool and mounts the archive it wrote.
    void PackAndMount() {
#ifdef QV_QVARCH_PACK
        const std::string path = packs.File("Art.qvarch2");
        const std::string command = std::string("'") + QV_QVARCH_PACK + "' '" + source.Folder().c_str() +
                                    "' '" + path + "' >/dev/null";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
#endif
        packsLocation =
            ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Packs>/"), packs.Folder(), false);
        ASSERT_TRUE(packsLocation);
        Ptr<DataStream> file = packsLocation->OpenStream(Symbol("Art.qvarch2"), kResourceStreamRead, 0);
        ASSERT_TRUE(file);
        archive =
            ResourceLocation_QVArchive::Create(Symbol("<Art>/"), file, eArchiveCache_None, ResourceAddress());
        ASSERT_TRUE(archive);
        ResourceGetRootLocation()->AddChild(Symbol("art"), 0, archive.get());
    }

    Handle<K7Texture> handle;
    restest::TempFolder source, packs;
    Ptr<ResourceConcreteLocation> packsLocation, archive;
    renderframetest::ScopedGfxResources mScope;
    LinearHeap mHeap{0x80000};
    K7GFXBufferPoolContext mPool;
    std::optional<RenderFrame> mFrame{std::in_place, &mHeap, &mPool, 40, 0};
};

TEST_F(TextureEndToEnd, APackedTextureLoadedByNameStreamsInAndEveryMipSamplesBack) {
#ifndef QV_QVARCH_PACK
    GTEST_SKIP() << "qvarch-pack is not built";
#else
    // 16 x 8 RGBA8, four mips, written as the engine writes textures.
    const K7Texture::CreateParams p = Params(eSurface_RGBA8, 16, 8);
    {
        K7Texture made;
        ASSERT_TRUE(MakeFilled(made, p));
        made.mName = "wall";
        const Written w = Write(made);
        ASSERT_EQ(w.mResult, eMetaOp_Succeed);
        const Bytes file = w.File();
        source.Write("wall.d3dtx", std::string(file.begin(), file.end()));
    }
    ASSERT_NO_FATAL_FAILURE(PackAndMount());
    ASSERT_TRUE(archive->HasResource(Symbol("wall.d3dtx")));

    handle = Handle<K7Texture>(Symbol("wall.d3dtx"));
    K7Texture* texture = handle.GetObject();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->mName, String("wall"));
    EXPECT_EQ(texture->mNumMipLevels, 4u);
    EXPECT_TRUE(texture->HasRegionData());
    EXPECT_EQ(texture->mhHandle.GetObjectInfo(), handle.GetObjectInfo());
    EXPECT_EQ(texture->mStreamQueuedCount.load(), 1);  // loaded outside a frame: the stream queue has it

    // Used in a frame: its stream request streams it in when the frame is processed.
    texture->MarkUsedInFrame(&*mFrame);
    EXPECT_EQ(mFrame->GetCount(RenderFrame::eList_StreamRequests), 1);
    mFrame->Process(nullptr, nullptr, nullptr, RenderFrame::eMode_Attempt, 40, 1, 0);
    EXPECT_TRUE(texture->IsFullyStreamed());
    EXPECT_EQ(texture->mStreamQueuedCount.load(), 0);

    GFXPlatformShader_DX11* vs = MakeShader(0, {}, R"(
layout(location = QV_IN_POSITION(0)) in vec2 pos;
layout(location = 0) out vec2 uv;
void main() {
    uv = vec2(pos.x * 0.5 + 0.5, 0.5 - pos.y * 0.5);
    gl_Position = vec4(pos, 0.0, 1.0);
}
)",
                                            1);
    GFXPlatformShader_DX11* ps = MakeShader(1, {{30, 0, 0, 0}}, R"(
layout(binding = QV_SRV(0)) uniform sampler2D image;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 outColor;
void main() { outColor = texture(image, uv); }
)",
                                            0, "#qvsampler 0 0\n");
    GFXPlatformProgram_DX11* program = MakeProgram(vs, ps);
    const float cover[] = {-1, -1, 3, -1, -1, 3};
    GFXPlatformVertexState_DX11* full =
        MakePositionState(vs, MakeBuffer(eGFXPlatformBuffer_Vertex, 0, 0, 8, cover, 24));
    const K7SamplerStateBlock point{0};  // clamped, unfiltered

    for (int32_t mip = 0; mip < 4; ++mip) {
        SCOPED_TRACE(mip);
        const uint32_t w = 16u >> mip, h = 8u >> mip;
        K7Texture target;
        ASSERT_TRUE(target.CreateRenderTarget(w, h, eSurface_RGBA8, false));
        GFXClearParams clear;
        clear.mbClearColor = true;
        Context()->SetRenderTargets(RenderTargetSetDesc(&target), clear, true, false, true);
        Context()->SetProgram(program);
        ResourceViewDesc level;
        level.mFirstMip = uint8_t(mip);
        level.mMipCount = 1;
        Context()->SetShaderResources(30, texture, point, level);
        Context()->Draw(TriangleDraw(full, 3));
        Context()->FlushBindings();
        const std::vector<Rgba8> px = ReadRgba8(&target);
        const std::vector<uint8_t> texels = Pattern(*texture, mip, 0);
        ASSERT_EQ(px.size() * 4, texels.size());
        EXPECT_EQ(0, std::memcmp(px.data(), texels.data(), texels.size()));
        target.ReleaseResources();
    }
    // Used by the frame being rendered, it stays; once that frame is done it can go.
    EXPECT_FALSE(handle.GetObjectInfo()->Unload());
    mFrame.reset();
    gRenderStamp.fetch_add(1, std::memory_order_relaxed);
    // Unloaded, the texture gives its device resources back through its destroy operation.
    EXPECT_TRUE(handle.GetObjectInfo()->Unload());
    EXPECT_EQ(handle.GetObjectInfo()->GetLoadedObject(), nullptr);
#endif
}

}  // namespace textureendtoend_test
