// Resources on the GL device: updates with boxes, copies between subresources, mip generation,
// array, cube and 3D textures, image writes, indexed, instanced and indirect draws, stencil,
// occlusion queries and dynamic textures.
#include <cstring>

#include "gputest.h"

namespace gputest {
namespace {

using namespace gpu;

using GpuResources = GlDeviceTest;

// Fields not set here, such as usage, CPU access and the cube flag, keep the defaults of
// Texture2DDesc. Tests that need others change them on the returned copy before they create the
// texture.
Texture2DDesc Desc2D(uint32_t w, uint32_t h, Format f, uint32_t bind, uint32_t mips = 1,
                     uint32_t slices = 1) {
    Texture2DDesc d;
    d.width = w;
    d.height = h;
    d.format = f;
    d.bindFlags = bind;
    d.mipLevels = mips;
    d.arraySize = slices;
    return d;
}

// A box written into one slice of an array lands there and nowhere else; a region copy moves it.
TEST_F(GpuResources, UpdateWithBoxAndRegionCopy) {
    Ref<Texture> tex;
    // Created without texels, and the check on slice 0 below expects zeros there. With a single
    // mip level the subresource number equals the slice number, so 1 and 2 below name slices.
    ASSERT_EQ(device_->CreateTexture2D(Desc2D(4, 4, Format::R8_UNORM, BindFlag::ShaderResource, 1, 3),
                                       nullptr, tex.Out()),
              Result::Ok);
    // Rows of 2 bytes with a pitch of 8.
    const uint8_t data[] = {10, 11, 0, 0, 0, 0, 0, 0, 20, 21, 0, 0, 0, 0, 0, 0};
    // The box runs left, top, front, right, bottom, back with exclusive ends, so it covers columns
    // 1-2 and rows 2-3 of depth 0.
    Box box{1, 2, 0, 3, 4, 1};
    // The source pointer stands for the box's first texel, not the texture's origin: data[0] lands
    // at column 1, row 2, and data[8], one pitch further on, at column 1, row 3.
    ctx_->UpdateSubresource(tex.get(), 1, &box, data, 8, 0);
    std::vector<uint8_t> slice1 = ReadBack(tex.get(), 1), slice0 = ReadBack(tex.get(), 0);
    ASSERT_EQ(slice1.size(), 16u);
    // ReadBack gives rows without padding, 16 bytes for 4x4, so a texel sits at row * 4 + column.
    EXPECT_EQ(slice1[2 * 4 + 1], 10);
    EXPECT_EQ(slice1[2 * 4 + 2], 11);
    EXPECT_EQ(slice1[3 * 4 + 1], 20);
    EXPECT_EQ(slice1[3 * 4 + 2], 21);
    // The same texel one slice earlier. A 10 here would mean the update had gone to the wrong
    // slice.
    EXPECT_EQ(slice0[2 * 4 + 1], 0);
    // Copy that 2x2 square into slice 2 at the top-left.
    Box from{1, 2, 0, 3, 4, 1};
    // Source and destination are one texture but different subresources, so the regions cannot
    // overlap. The destination takes only a corner (0, 0, 0), as its size follows from the source
    // box.
    ctx_->CopySubresourceRegion(tex.get(), 2, 0, 0, 0, tex.get(), 1, &from);
    std::vector<uint8_t> slice2 = ReadBack(tex.get(), 2);
    EXPECT_EQ(slice2[0], 10);
    EXPECT_EQ(slice2[1], 11);
    // Index 4 is row 1, column 0: the second row of the square moved up from row 3.
    EXPECT_EQ(slice2[4], 20);
    EXPECT_EQ(slice2[5], 21);
}

// A 3D texture keeps its depth slices apart; a cube view samples the face a direction points at.
TEST_F(GpuResources, VolumeAndCubeTextures) {
    Texture3DDesc vd;
    vd.width = vd.height = 2;
    vd.depth = 3;
    vd.format = Format::R8_UNORM;
    vd.bindFlags = BindFlag::ShaderResource;
    vd.usage = Usage::Immutable;
    uint8_t voxels[12];
    // Values run from 0 to 110, each voxel differing from the others, so a swapped row or depth
    // slice shows up as a wrong number.
    for (int i = 0; i < 12; ++i)
        voxels[i] = uint8_t(i * 10);
    // Row pitch 2 and slice pitch 4: a 2x2 slice of one-byte texels with no padding.
    SubresourceData init{voxels, 2, 4};
    Ref<Texture> volume;
    ASSERT_EQ(device_->CreateTexture3D(vd, &init, volume.Out()), Result::Ok);
    // The immutable volume is read through a staging twin of the same size and format, which a
    // whole-resource copy needs. The twin has no bind flags, as it serves only the copy and the
    // map.
    Texture3DDesc sd = vd;
    sd.usage = Usage::Staging;
    sd.bindFlags = 0;
    sd.cpuAccessFlags = CpuAccess::Read;
    Ref<Texture> staging;
    ASSERT_EQ(device_->CreateTexture3D(sd, nullptr, staging.Out()), Result::Ok);
    ctx_->CopyResource(staging.get(), volume.get());
    MappedSubresource m;
    ASSERT_EQ(ctx_->Map(staging.get(), 0, MapType::Read, 0, &m), Result::Ok);
    EXPECT_EQ(m.rowPitch, 2u);
    EXPECT_EQ(m.depthPitch, 4u);
    // The last voxel: depth slice 2 at 2 * 4, plus 3 for row 1, column 1, is index 11, which was
    // filled with 110. The index relies on the tight pitches checked just above.
    EXPECT_EQ(static_cast<uint8_t*>(m.data)[2 * 4 + 3], 110);
    ctx_->Unmap(staging.get(), 0);

    // Faces +X, -X, +Y, -Y, +Z, -Z in six grey levels.
    Texture2DDesc cd = Desc2D(1, 1, Format::R8_UNORM, BindFlag::ShaderResource, 1, 6);
    // With this flag the six array slices are taken as the faces of one cube, in the order +X, -X,
    // +Y, -Y, +Z, -Z.
    cd.miscFlags = ResourceMisc::TextureCube;
    cd.usage = Usage::Immutable;
    uint8_t faces[6] = {10, 20, 30, 40, 50, 60};
    // One entry for each slice, since each has a single mip. The entries point into faces, which
    // must stay alive until the texture is created.
    SubresourceData fi[6];
    for (int f = 0; f < 6; ++f)
        fi[f] = SubresourceData{&faces[f], 1, 0};
    Ref<Texture> cube;
    ASSERT_EQ(device_->CreateTexture2D(cd, fi, cube.Out()), Result::Ok);
    Ref<ShaderResourceView> cubeView;
    // With no description the view takes its shape from the resource, and six slices with the cube
    // flag must give a plain cube rather than an array.
    ASSERT_EQ(device_->CreateShaderResourceView(cube.get(), nullptr, cubeView.Out()), Result::Ok);
    EXPECT_EQ(cubeView->GetDesc().dimension, ViewDimension::TextureCube);
    Ref<SamplerState> point(MakePointSampler());
    // Pixel centres lie at 0.5 to 5.5, so truncating gl_FragCoord.x gives faces 0 to 5, one for
    // each pixel of the 6x1 target. The extra text after the source pairs the texture with its
    // sampler, because a GLSL samplerCube reads through both at once.
    Ref<Shader> ps(MakeShader(Stage::Pixel, R"(
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
layout(binding = QV_SRV(0)) uniform samplerCube cube;
void main() {
    int face = int(gl_FragCoord.x);
    vec3 dirs[6] = vec3[6](vec3(1, 0, 0), vec3(-1, 0, 0), vec3(0, 1, 0), vec3(0, -1, 0), vec3(0, 0, 1), vec3(0, 0, -1));
    color = vec4(texture(cube, dirs[face]).r);
}
)",
                              "#qvsampler 0 0\n"));
    Ref<Texture> target(MakeTarget(6, 1, Format::R8G8B8A8_UNORM));
    Ref<RenderTargetView> rtv(MakeRtv(target.get()));
    DrawFullscreen(rtv.get(), 6, 1, ps.get(), cubeView.get(), 0, point.get(), 0);
    std::vector<Rgba8> px = ReadRgba8(target.get());
    ASSERT_EQ(px.size(), 6u);
    // One step of tolerance covers the rounding from byte to float and back. The greys lie 10
    // apart, so it cannot hide a wrong face.
    for (int f = 0; f < 6; ++f)
        EXPECT_NEAR(px[f].r, faces[f], 1) << "face " << f;
}

// A cube array of two cubes: each view samples the faces of the cube it starts at, and a view whose
// cubes run past the slices is refused with a log line.
TEST_F(GpuResources, CubeArrayViewsSampleTheirCubes) {
    // Twelve faces in twelve grey levels: cube 0 is faces 0-5, cube 1 faces 6-11.
    Texture2DDesc cd = Desc2D(1, 1, Format::R8_UNORM, BindFlag::ShaderResource, 1, 12);
    cd.miscFlags = ResourceMisc::TextureCube;
    cd.usage = Usage::Immutable;
    uint8_t faces[12];
    SubresourceData fi[12];
    for (int f = 0; f < 12; ++f) {
        // Levels run from 20 to 240 in steps of 20, which still fits a byte and leaves
        // neighbouring faces far apart against the tolerance of 1 below.
        faces[f] = uint8_t(20 * (f + 1));
        fi[f] = SubresourceData{&faces[f], 1, 0};
    }
    Ref<Texture> cubes;
    ASSERT_EQ(device_->CreateTexture2D(cd, fi, cubes.Out()), Result::Ok);

    // The six axis directions of +X, -X, +Y, -Y, +Z, -Z, one per pixel; the cube of the
    // array comes from the constant buffer.
    const char* kDirections =
        "vec3 dirs[6] = vec3[6](vec3(1, 0, 0), vec3(-1, 0, 0), vec3(0, 1, 0), vec3(0, -1, 0), "
        "vec3(0, 0, 1), vec3(0, 0, -1));\n";
    // The direction table is spliced in as the first statement of main. A cube array takes a vec4
    // whose last part is the index of a cube, not of a face, so cube 1 here means faces 6 to 11.
    Ref<Shader> arrayPs(MakeShader(Stage::Pixel, std::string(R"(
layout(location = 0) out vec4 color;
layout(binding = QV_SRV(0)) uniform samplerCubeArray cubes;
layout(std140, binding = QV_CB(0)) uniform Params { int cube; };
void main() {
    )") + kDirections + R"(
    color = vec4(texture(cubes, vec4(dirs[int(gl_FragCoord.x)], float(cube))).r);
}
)",
                                   "#qvsampler 0 0\n"));
    Ref<Shader> cubePs(MakeShader(Stage::Pixel, std::string(R"(
layout(location = 0) out vec4 color;
layout(binding = QV_SRV(0)) uniform samplerCube cube;
void main() {
    )") + kDirections + R"(
    color = vec4(texture(cube, dirs[int(gl_FragCoord.x)]).r);
}
)",
                                  "#qvsampler 0 0\n"));
    Ref<SamplerState> point(MakePointSampler());
    Ref<Texture> target(MakeTarget(6, 1, Format::R8G8B8A8_UNORM));
    Ref<RenderTargetView> rtv(MakeRtv(target.get()));

    // With defaultView set no description is passed, so dimension and firstFace act only as
    // expected results and cubeCount goes unused. The expected face is firstFace plus six for each
    // cube skipped: 0 + 6 * 1 = 6 in the first row, 6 + 6 * 0 = 6 in the third.
    struct Case {
        const char* name;
        bool defaultView;
        ViewDimension dimension;
        // The start is counted in faces but the length in cubes. A count of ~0u takes what is
        // left: from face 6 of 12 that is 6 / 6 = 1 cube.
        uint32_t firstFace, cubeCount;  // a cube view takes no count
        int32_t cube;                   // the cube of the view that the shader samples
        uint32_t expectedCubes;
        int firstExpectedFace;
    } cases[] = {
        {"whole array, its second cube", true, ViewDimension::TextureCubeArray, 0, 0, 1, 2, 6},
        {"whole array, its first cube", true, ViewDimension::TextureCubeArray, 0, 0, 0, 2, 0},
        {"array view from face 6", false, ViewDimension::TextureCubeArray, 6, 1, 0, 1, 6},
        {"array view to the last slice", false, ViewDimension::TextureCubeArray, 6, ~0u, 0, 1, 6},
        {"cube view from face 6", false, ViewDimension::TextureCube, 6, ~0u, 0, 1, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewDesc v;
        v.format = Format::R8_UNORM;
        v.dimension = c.dimension;
        v.firstArraySlice = c.firstFace;
        v.arraySize = c.cubeCount;
        Ref<ShaderResourceView> view;
        // The device gets either no description or the one filled above. The checks after it read
        // the description back from the view, so they show what the device made of the defaults
        // and of ~0u.
        ASSERT_EQ(device_->CreateShaderResourceView(cubes.get(), c.defaultView ? nullptr : &v, view.Out()),
                  Result::Ok);
        EXPECT_EQ(view->GetDesc().dimension, c.dimension);
        EXPECT_EQ(view->GetDesc().firstArraySlice, c.firstFace);
        // The size comes back in cubes too: the whole array of twelve slices reports 2, not 12,
        // and the open-ended counts come back resolved to 1.
        EXPECT_EQ(view->GetDesc().arraySize, c.expectedCubes);
        // The shader reads one int. The other three fill the buffer up to 16 bytes, the size of
        // one std140 row.
        const int32_t params[4] = {c.cube, 0, 0, 0};
        Ref<Buffer> cb(MakeConstantBuffer(params, sizeof params));
        Buffer* cbs[] = {cb.get()};
        ctx_->SetConstantBuffers(Stage::Pixel, 0, 1, cbs);
        // The sampler type in the shader has to match the view's dimension, so a cube view is
        // drawn with samplerCube and an array view with samplerCubeArray, even when the array
        // holds one cube.
        const bool array = c.dimension == ViewDimension::TextureCubeArray;
        DrawFullscreen(rtv.get(), 6, 1, array ? arrayPs.get() : cubePs.get(), view.get(), 0, point.get(), 0);
        std::vector<Rgba8> px = ReadRgba8(target.get());
        ASSERT_EQ(px.size(), 6u);
        for (int f = 0; f < 6; ++f)
            EXPECT_NEAR(px[f].r, faces[c.firstExpectedFace + f], 1) << "face " << f;
        ctx_->SetShaderResources(Stage::Pixel, 0, 1, nullptr);
    }

    // Two cubes from face 6 reach past the twelve slices; so does a cube view from face 12.
    struct Bad {
        // The twelve slices end at face 11, while two cubes from face 6 would need faces up to 17.
        // In the last row 12 is a multiple of 6, so that view fails for want of six faces there
        // and not for its alignment.
        ViewDimension dimension;
        uint32_t firstFace, cubeCount;
        const char* why;
    } bad[] = {{ViewDimension::TextureCubeArray, 6, 2, "the cubes reach past the resource's slices"},
               {ViewDimension::TextureCubeArray, 12, 1, "the first face is beyond the resource's slices"},
               {ViewDimension::TextureCube, 12, ~0u, "a cube view takes 6 faces from a multiple of 6"}};
    for (const Bad& b : bad) {
        // Emptied each time, so that a line logged by an earlier step cannot satisfy the check at
        // the end of this one.
        log_.Clear();
        ViewDesc v;
        v.format = Format::R8_UNORM;
        v.dimension = b.dimension;
        v.firstArraySlice = b.firstFace;
        v.arraySize = b.cubeCount;
        Ref<ShaderResourceView> view;
        EXPECT_NE(device_->CreateShaderResourceView(cubes.get(), &v, view.Out()), Result::Ok)
            << "from face " << b.firstFace << ", " << b.cubeCount << " cubes";
        // A refused creation must also leave the output reference empty.
        EXPECT_FALSE(view);
        // The reason is matched along with the name of the call, so a refusal for some other cause
        // does not pass.
        EXPECT_TRUE(log_.Contains(std::string("CreateShaderResourceView: ") + b.why)) << b.why;
    }
}

// A compute shader writes a texture through an image view; the write reads back.
TEST_F(GpuResources, ComputeWritesTextureThroughImage) {
    Ref<Texture> tex;
    // A known filling tells an untouched texel from one that was cleared or overwritten: texel (6,
    // 5) would hold 46 if the shader had written it, and 7 if it was left alone.
    const std::vector<uint32_t> sevens(64, 7u);
    const SubresourceData texels{sevens.data(), 8 * 4, 0};
    ASSERT_EQ(device_->CreateTexture2D(
                  Desc2D(8, 8, Format::R32_TYPELESS, BindFlag::UnorderedAccess | BindFlag::ShaderResource),
                  &texels, tex.Out()),
              Result::Ok);
    // The texture is typeless, so the view supplies the type. R32_UINT has to agree with the r32ui
    // layout that the shader declares for its image.
    ViewDesc uv;
    uv.format = Format::R32_UINT;
    uv.dimension = ViewDimension::Texture2D;
    Ref<UnorderedAccessView> uav;
    ASSERT_EQ(device_->CreateUnorderedAccessView(tex.get(), &uv, uav.Out()), Result::Ok);
    // Groups of 4x4 texels, two each way, cover all of the 8x8 texture, but only the left half is
    // stored to. The right half is visited without a write.
    Ref<Shader> cs(MakeShader(Stage::Compute, R"(
layout(local_size_x = 4, local_size_y = 4) in;
layout(r32ui, binding = QV_UAV(2)) uniform uimage2D outImage;
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x < 4) imageStore(outImage, p, uvec4(uint(p.y * 8 + p.x)));
}
)"));
    ctx_->SetShader(Stage::Compute, cs.get());
    UnorderedAccessView* uavs[] = {uav.get()};
    // Slot 2 is the one the shader names in QV_UAV(2), so the test also covers a start slot other
    // than 0.
    ctx_->SetUnorderedAccessViews(Stage::Compute, 2, 1, uavs);
    // The group counts come from an argument buffer.
    const uint32_t groups[3] = {2, 2, 1};
    BufferDesc ad;
    ad.byteWidth = sizeof groups;
    ad.usage = Usage::Immutable;
    ad.bindFlags = BindFlag::ShaderResource;
    // The first flag is what lets the buffer serve as the source of indirect arguments.
    ad.miscFlags = ResourceMisc::DrawIndirectArgs | ResourceMisc::BufferAllowRawViews;
    SubresourceData init{groups, 0, 0};
    Ref<Buffer> args;
    ASSERT_EQ(device_->CreateBuffer(ad, &init, args.Out()), Result::Ok);
    // The three words at byte 0 are the group counts in x, y and z.
    ctx_->DispatchIndirect(args.get(), 0);
    std::vector<uint8_t> bytes = ReadBack(tex.get());
    ASSERT_EQ(bytes.size(), 256u);
    // Reads one texel of the tightly packed rows. The bytes are copied out because a byte vector
    // should not be read through a uint32_t pointer.
    auto at = [&](int x, int y) {
        uint32_t v;
        std::memcpy(&v, &bytes[(y * 8 + x) * 4], 4);
        return v;
    };
    // Row 5 belongs to the second row of groups, so the value 43 also shows that the y count of 2
    // was read from the buffer.
    EXPECT_EQ(at(3, 5), 5u * 8 + 3);
    EXPECT_EQ(at(6, 5), 7u);  // left as it was made
}

// Indexed, instanced and indirect draws place their triangles where their arguments say.
TEST_F(GpuResources, IndexedInstancedAndIndirectDraws) {
    Ref<Texture> target(MakeTarget(4, 1, Format::R8G8B8A8_UNORM));
    Ref<RenderTargetView> rtv(MakeRtv(target.get()));
    const float black[4] = {0, 0, 0, 0};
    ctx_->ClearRenderTargetView(rtv.get(), black);
    // A quad per pixel column, chosen by the instance (per-instance column) and by base vertex.
    Ref<Shader> vs(MakeShader(Stage::Vertex, R"(
layout(location = QV_IN_POSITION(0)) in vec2 corner;
layout(location = QV_IN_TEXCOORD(0)) in float column;
layout(location = 0) flat out float shade;
void main() {
    float x0 = -1.0 + 0.5 * column;
    gl_Position = vec4(x0 + corner.x * 0.5, corner.y, 0.5, 1.0);
    shade = 0.25 * (column + 1.0);
}
)"));
    // Red tells which instance drew a pixel: column 1 gives 0.25 * 2 = 0.5, stored as about 128. A
    // quad is 0.5 wide in clip space, one pixel of the four.
    Ref<Shader> ps(MakeShader(Stage::Pixel, R"(
layout(location = 0) flat in float shade;
layout(location = 0) out vec4 color;
void main() { color = vec4(shade, 0, 0, 1); }
)"));
    // Slot 0 advances with each vertex and slot 1 once for each instance, so one value from the
    // second buffer holds for a whole quad and the start instance picks which.
    const InputElementDesc elements[] = {
        {"POSITION", 0, Format::R32G32_FLOAT, 0, 0, InputClassification::PerVertex, 0},
        {"TEXCOORD", 0, Format::R32_FLOAT, 1, 0, InputClassification::PerInstance, 1},
    };
    Ref<InputLayout> layout;
    ASSERT_EQ(device_->CreateInputLayout(elements, 2, vs.get(), layout.Out()), Result::Ok);
    // Corners twice: the second copy is reached through a base vertex of 4.
    const float corners[16] = {0, 1, 1, 1, 0, -1, 1, -1, 0, 1, 1, 1, 0, -1, 1, -1};
    // Each value equals its own index, so the number of the instance is the number of the column
    // it lights.
    const float columns[4] = {0, 1, 2, 3};
    // The corners run top left, top right, bottom left, bottom right, and the two triangles share
    // the edge from top right to bottom left.
    const uint16_t indices[6] = {0, 1, 2, 1, 3, 2};
    // ASSERT_EQ returns from the function it stands in and so needs one that returns void. That is
    // why the buffer comes back through a pointer. A failure ends the lambda, not the test around
    // it.
    auto make = [&](const void* data, uint32_t bytes, uint32_t bind, uint32_t misc, Ref<Buffer>* out) {
        BufferDesc d;
        d.byteWidth = bytes;
        d.usage = Usage::Immutable;
        d.bindFlags = bind;
        d.miscFlags = misc;
        SubresourceData init{data, 0, 0};
        ASSERT_EQ(device_->CreateBuffer(d, &init, out->Out()), Result::Ok);
    };
    Ref<Buffer> vb, ib, inst, args;
    make(corners, sizeof corners, BindFlag::VertexBuffer, 0, &vb);
    make(columns, sizeof columns, BindFlag::VertexBuffer, 0, &inst);
    make(indices, sizeof indices, BindFlag::IndexBuffer, 0, &ib);
    // Indexed indirect: 6 indices, 1 instance from instance 3, base vertex 4.
    const uint32_t indirect[5] = {6, 1, 0, 4, 3};
    // The five words are index count, instance count, first index, base vertex and start instance,
    // the same order as the parameters of the direct draw.
    make(indirect, sizeof indirect, BindFlag::ShaderResource,
         ResourceMisc::DrawIndirectArgs | ResourceMisc::BufferAllowRawViews, &args);
    RenderTargetView* rtvs[] = {rtv.get()};
    ctx_->SetRenderTargets(1, rtvs, nullptr);
    SetViewport(4, 1);
    ctx_->SetShader(Stage::Vertex, vs.get());
    ctx_->SetShader(Stage::Pixel, ps.get());
    ctx_->SetInputLayout(layout.get());
    // The order follows the input slots in the layout: corners in slot 0 with two floats, 8 bytes,
    // a vertex; columns in slot 1 with one float, 4 bytes, an instance.
    Buffer* vbs[] = {vb.get(), inst.get()};
    uint32_t strides[] = {8, 4}, offsets[] = {0, 0};
    ctx_->SetVertexBuffers(0, 2, vbs, strides, offsets);
    ctx_->SetIndexBuffer(ib.get(), Format::R16_UINT, 0);
    ctx_->SetPrimitiveTopology(PrimitiveTopology::TriangleList);
    RasterizerDesc rd;
    // With culling off, the winding of the triangles plays no part in whether a column lights.
    rd.cullMode = CullMode::Off;
    Ref<RasterizerState> rs;
    ASSERT_EQ(device_->CreateRasterizerState(rd, rs.Out()), Result::Ok);
    ctx_->SetRasterizerState(rs.get());
    ctx_->DrawIndexedInstanced(6, 2, 0, 0, 0);          // columns 0 and 1
    // Base vertex 4 is added to each index, so 0 to 3 fetch vertices 4 to 7. It does not move the
    // per-instance data, which starts at instance 2.
    ctx_->DrawIndexedInstanced(6, 1, 0, 4, 2);          // column 2, second corner copy
    ctx_->DrawIndexedInstancedIndirect(args.get(), 0);  // column 3
    std::vector<Rgba8> px = ReadRgba8(target.get());
    ASSERT_EQ(px.size(), 4u);
    // The expected reds are 64, 128, 192 and 255. The last is one less than 64 * 4 because a byte
    // ends at 255. A draw that missed its column would leave the cleared 0 there.
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(px[c].r, 64 * (c + 1) - (c == 3 ? 1 : 0), 2) << "column " << c;
}

// Indexed indirect draws whose arguments a compute shader wrote count their
// first index from the index buffer's bound offset, as direct draws do: each
// case lights the column its arguments name and no other.
TEST_F(GpuResources, ComputeWrittenIndirectDrawsCountIndicesFromTheBoundOffset) {
    Ref<Shader> vs(MakeShader(Stage::Vertex, R"(
layout(location = QV_IN_POSITION(0)) in vec2 corner;
layout(location = QV_IN_TEXCOORD(0)) in float column;
void main() {
    gl_Position = vec4(-1.0 + 0.5 * column + corner.x * 0.5, corner.y, 0.5, 1.0);
}
)"));
    Ref<Shader> ps(MakeShader(Stage::Pixel, R"(
layout(location = 0) out vec4 color;
void main() { color = vec4(1, 0, 0, 1); }
)"));
    // One group of five invocations copies five words, one for each argument of an indexed
    // indirect draw.
    Ref<Shader> cs(MakeShader(Stage::Compute, R"(
layout(local_size_x = 5) in;
layout(std430, binding = QV_SRV_BUFFER(0)) readonly buffer In { uint wanted[]; };
layout(std430, binding = QV_UAV_BUFFER(0)) buffer Out { uint args[]; };
void main() { args[gl_GlobalInvocationID.x] = wanted[gl_GlobalInvocationID.x]; }
)"));
    const InputElementDesc elements[] = {
        {"POSITION", 0, Format::R32G32_FLOAT, 0, 0, InputClassification::PerVertex, 0},
        {"TEXCOORD", 0, Format::R32_FLOAT, 1, 0, InputClassification::PerInstance, 1},
    };
    Ref<InputLayout> layout;
    ASSERT_EQ(device_->CreateInputLayout(elements, 2, vs.get(), layout.Out()), Result::Ok);
    // A degenerate corner copy (vertices 0 to 3) and the quad's corners (4 to 7).
    const float corners[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, -1, 1, -1};
    const float columns[4] = {0, 1, 2, 3};
    // Six degenerate indices, then the quad's, then the quad's again.
    const uint16_t indices[18] = {0, 0, 0, 0, 0, 0, 4, 5, 6, 5, 7, 6, 0, 1, 2, 1, 3, 2};
    // As in the test above, but the usage is chosen by the caller, and null data makes a buffer
    // without initial contents for the compute shader to fill.
    auto make = [&](const void* data, uint32_t bytes, uint32_t bind, uint32_t misc, Usage usage,
                    Ref<Buffer>* out) {
        BufferDesc d;
        d.byteWidth = bytes;
        d.usage = usage;
        d.bindFlags = bind;
        d.miscFlags = misc;
        SubresourceData init{data, 0, 0};
        ASSERT_EQ(device_->CreateBuffer(d, data ? &init : nullptr, out->Out()), Result::Ok);
    };
    Ref<Buffer> vb, ib, inst;
    make(corners, sizeof corners, BindFlag::VertexBuffer, 0, Usage::Immutable, &vb);
    make(columns, sizeof columns, BindFlag::VertexBuffer, 0, Usage::Immutable, &inst);
    make(indices, sizeof indices, BindFlag::IndexBuffer, 0, Usage::Immutable, &ib);
    RasterizerDesc rd;
    rd.cullMode = CullMode::Off;
    Ref<RasterizerState> rs;
    ASSERT_EQ(device_->CreateRasterizerState(rd, rs.Out()), Result::Ok);

    // Each row must start at the quad's indices. An index is 2 bytes, so offset 12 skips 6, and
    // offset 4 skips 2 and first index 4 adds up to 6 again. Offset 24 skips 12, where indices 0
    // to 3 need base vertex 4 to reach the quad. If the offset were ignored, the last three rows
    // would draw nothing but degenerate triangles and light no pixel.
    const struct {
        const char* what;
        uint32_t indexOffset;  // bytes
        uint32_t firstIndex, baseVertex, column;
    } cases[] = {
        {"no offset", 0, 6, 0, 0},
        {"offset past the degenerate indices", 12, 0, 0, 1},
        {"offset and first index together", 4, 4, 0, 2},
        {"offset with a base vertex", 24, 0, 4, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new target for each case keeps a column lit by an earlier one from being counted here.
        Ref<Texture> target(MakeTarget(4, 1, Format::R8G8B8A8_UNORM));
        Ref<RenderTargetView> rtv(MakeRtv(target.get()));
        const float black[4] = {0, 0, 0, 0};
        ctx_->ClearRenderTargetView(rtv.get(), black);
        // The arguments reach the draw only through the compute shader.
        const uint32_t wanted[8] = {6, 1, c.firstIndex, c.baseVertex, c.column, 0, 0, 0};
        // The buffers hold eight words, of which the draw uses five. The three zeros fill them up
        // to the eight elements of the raw views below.
        Ref<Buffer> in, args;
        make(wanted, sizeof wanted, BindFlag::ShaderResource, ResourceMisc::BufferAllowRawViews, Usage::Immutable,
             &in);
        make(nullptr, sizeof wanted, BindFlag::UnorderedAccess,
             ResourceMisc::DrawIndirectArgs | ResourceMisc::BufferAllowRawViews, Usage::Default, &args);
        // One description serves both views, since both buffers are 32 bytes long: eight raw
        // 32-bit words.
        ViewDesc raw;
        raw.format = Format::R32_TYPELESS;
        raw.dimension = ViewDimension::Buffer;
        raw.flags = ViewFlag::Raw;
        raw.firstElement = 0;
        raw.numElements = 8;
        Ref<ShaderResourceView> srv;
        Ref<UnorderedAccessView> uav;
        ASSERT_EQ(device_->CreateShaderResourceView(in.get(), &raw, srv.Out()), Result::Ok);
        ASSERT_EQ(device_->CreateUnorderedAccessView(args.get(), &raw, uav.Out()), Result::Ok);
        ctx_->SetShader(Stage::Compute, cs.get());
        ShaderResourceView* srvs[] = {srv.get()};
        ctx_->SetShaderResources(Stage::Compute, 0, 1, srvs);
        UnorderedAccessView* uavs[] = {uav.get()};
        ctx_->SetUnorderedAccessViews(Stage::Compute, 0, 1, uavs);
        // A single group is enough, because its local size of 5 already covers the five arguments.
        ctx_->Dispatch(1, 1, 1);
        // The argument buffer leaves its writable slot before the draw reads it, so it is not
        // bound for writing and used as a source at once.
        UnorderedAccessView* none[] = {nullptr};
        ctx_->SetUnorderedAccessViews(Stage::Compute, 0, 1, none);

        RenderTargetView* rtvs[] = {rtv.get()};
        ctx_->SetRenderTargets(1, rtvs, nullptr);
        SetViewport(4, 1);
        ctx_->SetShader(Stage::Vertex, vs.get());
        ctx_->SetShader(Stage::Pixel, ps.get());
        ctx_->SetInputLayout(layout.get());
        Buffer* vbs[] = {vb.get(), inst.get()};
        uint32_t strides[] = {8, 4}, offsets[] = {0, 0};
        ctx_->SetVertexBuffers(0, 2, vbs, strides, offsets);
        // The offset is given in bytes here, while the first index in the arguments counts whole
        // indices from that point.
        ctx_->SetIndexBuffer(ib.get(), Format::R16_UINT, c.indexOffset);
        ctx_->SetPrimitiveTopology(PrimitiveTopology::TriangleList);
        ctx_->SetRasterizerState(rs.get());
        ctx_->DrawIndexedInstancedIndirect(args.get(), 0);
        std::vector<Rgba8> px = ReadRgba8(target.get());
        ASSERT_EQ(px.size(), 4u);
        // The pixel shader writes exactly 1 and the clear exactly 0, so no tolerance is needed.
        // The loop also catches a quad drawn in the wrong column.
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(px[x].r, x == c.column ? 255 : 0) << "column " << x;
    }
    // The picture alone would not show a complaint logged along the way, so the log is checked for
    // any line that names the call.
    EXPECT_FALSE(log_.Contains("DrawIndexedInstancedIndirect"));
}

// The stencil test keeps a draw off the pixels an earlier draw marked.
TEST_F(GpuResources, StencilMasksLaterDraws) {
    Ref<Texture> target(MakeTarget(2, 1, Format::R8G8B8A8_UNORM));
    Ref<RenderTargetView> rtv(MakeRtv(target.get()));
    Ref<Texture> ds;
    ASSERT_EQ(device_->CreateTexture2D(Desc2D(2, 1, Format::D24_UNORM_S8_UINT, BindFlag::DepthStencil),
                                       nullptr, ds.Out()),
              Result::Ok);
    Ref<DepthStencilView> dsv;
    ASSERT_EQ(device_->CreateDepthStencilView(ds.get(), nullptr, dsv.Out()), Result::Ok);
    Ref<Shader> vs(MakeShader(Stage::Vertex, kFullscreenVs));
    Ref<Shader> ps(MakeShader(Stage::Pixel, R"(
layout(location = 0) out vec4 color;
layout(std140, binding = QV_CB(0)) uniform Params { vec4 solid; };
void main() { color = solid; }
)"));
    // The comparison stays at its default, which has to let the marking draw through although the
    // stencil holds 0 and the reference is 5. Depth is off, so the cleared depth of 1 survives
    // both draws for the check at the end.
    DepthStencilDesc mark;
    mark.depthEnable = false;
    mark.stencilEnable = true;
    mark.frontFace.stencilPassOp = mark.backFace.stencilPassOp = StencilOp::Replace;
    // The second state starts from the first but keeps the stencil as it is and passes only where
    // it differs from the reference. Both faces are set alike, so the winding of the triangle does
    // not matter.
    DepthStencilDesc test = mark;
    test.frontFace.stencilPassOp = test.backFace.stencilPassOp = StencilOp::Keep;
    test.frontFace.stencilFunc = test.backFace.stencilFunc = Comparison::NotEqual;
    Ref<DepthStencilState> markState, testState;
    ASSERT_EQ(device_->CreateDepthStencilState(mark, markState.Out()), Result::Ok);
    ASSERT_EQ(device_->CreateDepthStencilState(test, testState.Out()), Result::Ok);
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    Ref<Buffer> redCb(MakeConstantBuffer(red, 16)), greenCb(MakeConstantBuffer(green, 16));
    const float black[4] = {0, 0, 0, 0};
    ctx_->ClearRenderTargetView(rtv.get(), black);
    // Stencil starts at 0, so that after the first draw only pixel 0 differs from the rest.
    ctx_->ClearDepthStencilView(dsv.get(), ClearFlag::Depth | ClearFlag::Stencil, 1, 0);
    RenderTargetView* rtvs[] = {rtv.get()};
    ctx_->SetRenderTargets(1, rtvs, dsv.get());
    ctx_->SetShader(Stage::Vertex, vs.get());
    ctx_->SetShader(Stage::Pixel, ps.get());
    ctx_->SetPrimitiveTopology(PrimitiveTopology::TriangleList);
    // Mark pixel 0 with 5.
    Viewport left{0, 0, 1, 1, 0, 1}, both{0, 0, 2, 1, 0, 1};
    // The triangle would fill the whole target. A viewport one pixel wide confines it, and thus
    // the mark, to pixel 0.
    ctx_->SetViewports(1, &left);
    // The reference value is passed with the state rather than stored in it, and Replace writes
    // this 5 into the stencil.
    ctx_->SetDepthStencilState(markState.get(), 5);
    Buffer* cbs[] = {redCb.get()};
    ctx_->SetConstantBuffers(Stage::Pixel, 0, 1, cbs);
    ctx_->Draw(3, 0);
    // Green where the stencil is not 5.
    ctx_->SetViewports(1, &both);
    // Pixel 0 holds 5, fails the test and stays red. Pixel 1 holds 0, passes and turns green.
    ctx_->SetDepthStencilState(testState.get(), 5);
    cbs[0] = greenCb.get();
    ctx_->SetConstantBuffers(Stage::Pixel, 0, 1, cbs);
    ctx_->Draw(3, 0);
    std::vector<Rgba8> px = ReadRgba8(target.get());
    ASSERT_EQ(px.size(), 2u);
    EXPECT_EQ(px[0].r, 255);
    EXPECT_EQ(px[0].g, 0);
    EXPECT_EQ(px[1].g, 255);
    // The depth-stencil words read back with depth in the low 24 bits and stencil above.
    std::vector<uint8_t> words = ReadBack(ds.get());
    ASSERT_EQ(words.size(), 8u);
    uint32_t w0;
    std::memcpy(&w0, &words[0], 4);
    // The second draw only kept the stencil, so the mark of 5 is still there.
    EXPECT_EQ(w0 >> 24, 5u);
    // A depth of 1.0 is all ones in 24 bits, the value of the clear.
    EXPECT_EQ(w0 & 0xFFFFFF, 0xFFFFFFu);
}

// A dynamic texture takes new texels at each discard map.
TEST_F(GpuResources, DynamicTextureMaps) {
    Texture2DDesc d = Desc2D(2, 2, Format::B8G8R8A8_UNORM, BindFlag::ShaderResource);
    // Dynamic usage with write access is what allows the texture to be mapped directly, without a
    // staging copy.
    d.usage = Usage::Dynamic;
    d.cpuAccessFlags = CpuAccess::Write;
    Ref<Texture> tex;
    ASSERT_EQ(device_->CreateTexture2D(d, nullptr, tex.Out()), Result::Ok);
    MappedSubresource m;
    // Discarding gives up the old contents, so all four texels have to be written before the
    // unmap.
    ASSERT_EQ(ctx_->Map(tex.get(), 0, MapType::WriteDiscard, 0, &m), Result::Ok);
    // Two texels of 4 bytes with no padding. The loop below steps through all four texels in one
    // run and depends on this pitch.
    EXPECT_EQ(m.rowPitch, 8u);
    // Bytes in B, G, R, A order: pure red.
    for (int i = 0; i < 4; ++i) {
        uint8_t* p = static_cast<uint8_t*>(m.data) + i * 4;
        p[0] = 0;
        p[1] = 0;
        p[2] = 255;
        p[3] = 255;
    }
    ctx_->Unmap(tex.get(), 0);
    Ref<ShaderResourceView> srv;
    ASSERT_EQ(device_->CreateShaderResourceView(tex.get(), nullptr, srv.Out()), Result::Ok);
    // The texel is fetched by its coordinates without filtering, so the draw below passes no
    // sampler.
    Ref<Shader> ps(MakeShader(Stage::Pixel, R"(
layout(location = 0) out vec4 color;
layout(binding = QV_SRV(0)) uniform sampler2D tex;
void main() { color = texelFetch(tex, ivec2(0), 0); }
)"));
    Ref<Texture> target(MakeTarget(1, 1, Format::R8G8B8A8_UNORM));
    Ref<RenderTargetView> rtv(MakeRtv(target.get()));
    DrawFullscreen(rtv.get(), 1, 1, ps.get(), srv.get());
    std::vector<Rgba8> px = ReadRgba8(target.get());
    ASSERT_EQ(px.size(), 1u);
    EXPECT_EQ(px[0].r, 255);
    // The view has to bring the stored B, G, R, A order back to r, g, b, a. If red and blue were
    // swapped, blue would be 255 here and red 0.
    EXPECT_EQ(px[0].b, 0);
}

// The adapter reports what GL tells of it; llvmpipe counts as software.
TEST_F(GpuResources, DescribesTheAdapter) {
    AdapterDesc a;
    device_->GetAdapterDesc(&a);
    EXPECT_GT(std::strlen(a.description), 0u);
    // Only a known software renderer is held to the flag. On other adapters its value is not
    // checked.
    if (std::strstr(a.description, "llvmpipe")) {
        EXPECT_TRUE(a.flags & AdapterFlag::Software);
    }
    EXPECT_EQ(device_->GetFeatureLevel(), FeatureLevel::Level11_1);
    DeviceOptions o = device_->GetOptions();
    EXPECT_TRUE(o.constantBufferOffsetting && o.constantBufferPartialUpdate &&
                o.mapNoOverwriteOnDynamicConstantBuffer);
    uint32_t support = 0;
    // The support bits come back through the pointer and the verdict as the result, so the bits
    // are looked at only after an Ok.
    ASSERT_EQ(device_->CheckFormatSupport(Format::R32_FLOAT, &support), Result::Ok);
    EXPECT_TRUE(support & FormatSupport::TypedUnorderedAccessView);
    EXPECT_EQ(device_->CheckFormatSupport(Format(103), &support), Result::Unsupported);
}

// The stencil plane of a depth-stencil texture reads through its own view.
TEST_F(GpuResources, StencilPlaneReadsThroughView) {
    // A typeless format lets the same memory be seen three ways below: as a depth-stencil target,
    // as stencil integers and as depth fractions.
    Ref<Texture> ds;
    ASSERT_EQ(device_->CreateTexture2D(
                  Desc2D(2, 1, Format::R24G8_TYPELESS, BindFlag::DepthStencil | BindFlag::ShaderResource),
                  nullptr, ds.Out()),
              Result::Ok);
    ViewDesc v;
    v.dimension = ViewDimension::Texture2D;
    v.format = Format::D24_UNORM_S8_UINT;
    Ref<DepthStencilView> dsv;
    ASSERT_EQ(device_->CreateDepthStencilView(ds.get(), &v, dsv.Out()), Result::Ok);
    // Two unlike values, one for each plane, so that a view reading the wrong plane cannot give
    // the expected colour.
    ctx_->ClearDepthStencilView(dsv.get(), ClearFlag::Depth | ClearFlag::Stencil, 0.5f, 42);
    // The description is reused and only its format changes, and the format picks the plane. A GL
    // texture object reads either depth or stencil according to its mode, so a shader that needs
    // both at once needs two of them.
    v.format = Format::X24_TYPELESS_G8_UINT;
    Ref<ShaderResourceView> stencil;
    ASSERT_EQ(device_->CreateShaderResourceView(ds.get(), &v, stencil.Out()), Result::Ok);
    v.format = Format::R24_UNORM_X8_TYPELESS;
    Ref<ShaderResourceView> depth;
    ASSERT_EQ(device_->CreateShaderResourceView(ds.get(), &v, depth.Out()), Result::Ok);
    // Stencil comes as integers and needs a usampler2D, while depth comes as a float. Dividing by
    // 255 makes the 8-bit target store the stencil value unchanged: 42 / 255 is written as 42.
    Ref<Shader> ps(MakeShader(Stage::Pixel, R"(
layout(location = 0) out vec4 color;
layout(binding = QV_SRV(0)) uniform usampler2D stencilPlane;
layout(binding = QV_SRV(1)) uniform sampler2D depthPlane;
void main() {
    color = vec4(float(texelFetch(stencilPlane, ivec2(0), 0).r) / 255.0, texelFetch(depthPlane, ivec2(0), 0).r, 0, 1);
}
)"));
    ShaderResourceView* both[] = {stencil.get(), depth.get()};
    ctx_->SetShaderResources(Stage::Pixel, 0, 2, both);
    Ref<Texture> target(MakeTarget(1, 1, Format::R8G8B8A8_UNORM));
    Ref<RenderTargetView> rtv(MakeRtv(target.get()));
    // No view is passed, so the shader reads the two bound above.
    DrawFullscreen(rtv.get(), 1, 1, ps.get());
    std::vector<Rgba8> px = ReadRgba8(target.get());
    ASSERT_EQ(px.size(), 1u);
    EXPECT_EQ(px[0].r, 42);
    // A depth of 0.5 becomes 127.5 in eight bits, which may round either way.
    EXPECT_NEAR(px[0].g, 128, 1);
}

// A pixel shader writes through an unordered-access view beside its render target.
TEST_F(GpuResources, PixelShaderWritesUnorderedAccessView) {
    BufferDesc d;
    d.byteWidth = 16;
    d.bindFlags = BindFlag::UnorderedAccess;
    d.miscFlags = ResourceMisc::BufferAllowRawViews;
    // The count is only meaningful from a known start, so the buffer is filled with zeros at
    // creation.
    const uint32_t zero[4] = {0, 0, 0, 0};
    const SubresourceData initial{zero, 0, 0};
    Ref<Buffer> counter;
    ASSERT_EQ(device_->CreateBuffer(d, &initial, counter.Out()), Result::Ok);
    ViewDesc v;
    v.format = Format::R32_TYPELESS;
    v.dimension = ViewDimension::Buffer;
    v.numElements = 4;
    v.flags = ViewFlag::Raw;
    Ref<UnorderedAccessView> uav;
    ASSERT_EQ(device_->CreateUnorderedAccessView(counter.get(), &v, uav.Out()), Result::Ok);
    // Fragments run in parallel, so the counter needs an atomic add. A plain read and write could
    // lose counts.
    Ref<Shader> ps(MakeShader(Stage::Pixel, R"(
layout(location = 0) out vec4 color;
layout(std430, binding = QV_UAV_BUFFER(1)) buffer Count { uint fragments; };
void main() { atomicAdd(fragments, 1u); color = vec4(1); }
)"));
    UnorderedAccessView* uavs[] = {uav.get()};
    // Bound before DrawFullscreen sets up its render target, so the view must stay bound through
    // that change. Slot 1 matches QV_UAV_BUFFER(1) in the shader.
    ctx_->SetUnorderedAccessViews(Stage::Pixel, 1, 1, uavs);
    Ref<Texture> target(MakeTarget(8, 4, Format::R8G8B8A8_UNORM));
    Ref<RenderTargetView> rtv(MakeRtv(target.get()));
    DrawFullscreen(rtv.get(), 8, 4, ps.get());
    std::vector<uint8_t> bytes = ReadBuffer(counter.get());
    ASSERT_EQ(bytes.size(), 16u);
    uint32_t n;
    std::memcpy(&n, bytes.data(), 4);
    // 8 * 4 pixels, each shaded exactly once. A smaller count would mean lost writes, a larger one
    // pixels shaded twice.
    EXPECT_EQ(n, 32u);
}

// Scissor rectangles bound draws when the rasterizer asks for them; clears ignore them.
TEST_F(GpuResources, ScissorBoundsDrawsNotClears) {
    Ref<Shader> ps(
        MakeShader(Stage::Pixel, "layout(location = 0) out vec4 c;\nvoid main() { c = vec4(1); }\n"));
    Ref<Texture> target(MakeTarget(4, 4, Format::R8G8B8A8_UNORM));
    Ref<RenderTargetView> rtv(MakeRtv(target.get()));
    RasterizerDesc rd;
    rd.scissorEnable = true;
    Ref<RasterizerState> rs;
    ASSERT_EQ(device_->CreateRasterizerState(rd, rs.Out()), Result::Ok);
    // Right and bottom are exclusive. The rectangle touches the bottom edge but not the top, so a
    // rectangle flipped vertically, as GL counts rows from the bottom, would light rows 0 and 1
    // and fail.
    Rect r{1, 2, 3, 4};  // columns 1-2 of rows 2-3
    ctx_->SetScissorRects(1, &r);
    ctx_->SetRasterizerState(rs.get());
    const float black[4] = {0, 0, 0, 1};
    // The scissor state is set before this clear on purpose. GL applies the scissor test to clears
    // as well, so the device has to lift it here, or the pixels outside would keep whatever the
    // target held before.
    ctx_->ClearRenderTargetView(rtv.get(), black);
    DrawFullscreen(rtv.get(), 4, 4, ps.get());
    std::vector<Rgba8> px = ReadRgba8(target.get());
    ASSERT_EQ(px.size(), 16u);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // No upper bound on y is needed, since the rectangle's bottom of 4 is the target's own
            // edge.
            bool inside = x >= 1 && x < 3 && y >= 2;
            EXPECT_EQ(px[y * 4 + x].r, inside ? 255 : 0) << x << "," << y;
        }
}

// Texels written through a staging map reach a default texture by a copy.
TEST_F(GpuResources, StagingUploadReachesTexture) {
    // A staging texture is only mapped and copied, so it gets no bind flags, and write access
    // alone is enough for an upload.
    Texture2DDesc sd = Desc2D(4, 2, Format::R8G8B8A8_UNORM, 0);
    sd.usage = Usage::Staging;
    sd.cpuAccessFlags = CpuAccess::Write;
    Ref<Texture> staging, tex;
    ASSERT_EQ(device_->CreateTexture2D(sd, nullptr, staging.Out()), Result::Ok);
    ASSERT_EQ(device_->CreateTexture2D(Desc2D(4, 2, Format::R8G8B8A8_UNORM, BindFlag::ShaderResource),
                                       nullptr, tex.Out()),
              Result::Ok);
    MappedSubresource m;
    ASSERT_EQ(ctx_->Map(staging.get(), 0, MapType::Write, 0, &m), Result::Ok);
    // 4 * 2 texels of 4 bytes are 32 bytes, written in one run, which assumes a mapped row pitch
    // of 16. The largest value, 31 * 7 = 217, fits a byte, so all 32 differ and a shifted row
    // shows.
    for (uint32_t i = 0; i < 32; ++i)
        static_cast<uint8_t*>(m.data)[i] = uint8_t(i * 7);
    // The map ends before the copy, so that the written bytes are there for the copy to read.
    ctx_->Unmap(staging.get(), 0);
    ctx_->CopyResource(tex.get(), staging.get());
    std::vector<uint8_t> back = ReadBack(tex.get());
    ASSERT_EQ(back.size(), 32u);
    for (uint32_t i = 0; i < 32; ++i)
        EXPECT_EQ(back[i], uint8_t(i * 7)) << i;
}

// Releasing the last references of bound objects unbinds them; later draws still work.
TEST_F(GpuResources, ReleasingBoundObjectsUnbindsThem) {
    Ref<Texture> target(MakeTarget(2, 2, Format::R8G8B8A8_UNORM));
    Ref<RenderTargetView> rtv(MakeRtv(target.get()));
    const uint8_t texels[16] = {};
    // Raw pointers with references counted by hand, so the test can choose when the last one goes
    // and check the count that Release returns.
    Texture* tex = nullptr;
    ShaderResourceView* srv = nullptr;
    {
        Ref<Texture> t;
        Ref<ShaderResourceView> v;
        MakeImmutableTexture(2, 2, Format::R8G8B8A8_UNORM, texels, 8, &t, &v);
        tex = t.get();
        srv = v.get();
        // These references outlive the block. When t and v end, the texture is held by this one
        // and by its view, and the view by its own one.
        tex->AddRef();
        srv->AddRef();
    }
    // The view holds its texture.
    EXPECT_EQ(tex->Release(), 1u);
    ctx_->SetShaderResources(Stage::Pixel, 0, 1, &srv);
    Ref<Buffer> cb(MakeConstantBuffer(nullptr, 16));
    Buffer* cbs[] = {cb.get()};
    ctx_->SetConstantBuffers(Stage::Pixel, 0, 1, cbs);
    // The count falls to 0 although the view is still bound, so a binding does not show up as a
    // reference. The view goes away here and gives up its hold on the texture.
    EXPECT_EQ(srv->Release(), 0u);
    // The same for a buffer: its only owner lets go while it is still bound to the pixel stage.
    cb.Reset();
    // The shader still names slot 0, where the released view was. Blue is 1 plus what the fetch
    // gives, so zeros from an empty slot still end as 255, and the check depends on the draw
    // having run.
    Ref<Shader> ps(MakeShader(Stage::Pixel, R"(
layout(location = 0) out vec4 color;
layout(binding = QV_SRV(0)) uniform sampler2D tex;
void main() { color = texelFetch(tex, ivec2(0), 0) + vec4(0, 0, 1, 1); }
)"));
    DrawFullscreen(rtv.get(), 2, 2, ps.get());
    std::vector<Rgba8> px = ReadRgba8(target.get());
    ASSERT_EQ(px.size(), 4u);
    EXPECT_EQ(px[0].b, 255);
}

// A shader's paired sampler stays on its unit while the next shader pairs the same unit, and
// leaves it for one that does not, whose integer texture then stays complete.
TEST_F(GpuResources, PairedSamplersFollowTheShaders) {
    Ref<Texture> target(MakeTarget(1, 1, Format::R8G8B8A8_UNORM));
    Ref<RenderTargetView> rtv(MakeRtv(target.get()));
    const uint8_t unorm[4] = {255, 0, 0, 255};
    const uint8_t uint[4] = {7, 0, 0, 1};
    Ref<Texture> unormTex, uintTex;
    Ref<ShaderResourceView> unormSrv, uintSrv;
    MakeImmutableTexture(1, 1, Format::R8G8B8A8_UNORM, unorm, 4, &unormTex, &unormSrv);
    MakeImmutableTexture(1, 1, Format::R8G8B8A8_UINT, uint, 4, &uintTex, &uintSrv);
    // The sampler is passed at each step below, so it is the pairing in the shader that decides
    // whether it reaches the texture unit.
    SamplerDesc sd;  // linear filtering, which an integer texture cannot take
    Ref<SamplerState> linear;
    ASSERT_EQ(device_->CreateSamplerState(sd, linear.Out()), Result::Ok);
    const char* kSampled = R"(
layout(location = 0) out vec4 color;
layout(binding = QV_SRV(0)) uniform sampler2D tex;
void main() { color = texture(tex, vec2(0.5)); }
)";
    Ref<Shader> sampled(MakeShader(Stage::Pixel, kSampled, "#qvsampler 0 0\n"));
    // The added comment makes the source text differ while the code stays the same, so this is a
    // second shader that pairs the same unit.
    Ref<Shader> sampledToo(
        MakeShader(Stage::Pixel, std::string(kSampled) + "// another\n", "#qvsampler 0 0\n"));
    // No pairing is given here, as texelFetch does not filter. Dividing by 255 turns the stored
    // integer 7 back into a red of 7 in the target.
    Ref<Shader> fetched(MakeShader(Stage::Pixel, R"(
layout(location = 0) out vec4 color;
layout(binding = QV_SRV(0)) uniform usampler2D tex;
void main() { color = vec4(texelFetch(tex, ivec2(0), 0)) / 255.0; }
)"));
    // The pointers are not counted. The references declared above keep the shaders and views alive
    // through the loop.
    struct Step {
        Shader* shader;
        ShaderResourceView* srv;
        uint8_t red;
    };
    // The order is the test: a paired shader, another that pairs the same unit, one without a
    // pairing, then the first again, which must get its sampler back. In the third step a linear
    // sampler left on the unit would make the integer texture incomplete in GL, and the red of 7
    // could not be relied on.
    const Step steps[] = {{sampled.get(), unormSrv.get(), 255},
                          {sampledToo.get(), unormSrv.get(), 255},
                          {fetched.get(), uintSrv.get(), 7},
                          {sampled.get(), unormSrv.get(), 255}};
    for (const Step& step : steps) {
        DrawFullscreen(rtv.get(), 1, 1, step.shader, step.srv, 0, linear.get(), 0);
        std::vector<Rgba8> px = ReadRgba8(target.get());
        ASSERT_EQ(px.size(), 1u);
        EXPECT_EQ(px[0].r, step.red);
    }
}

}  // namespace
}  // namespace gputest
