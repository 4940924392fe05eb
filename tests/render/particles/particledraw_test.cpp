// What a particle bucket's device draws carry: the effect features its key
// asks for, the render state of its blend class (opaque, blended, blended
// with the shader depth test, the render-mask stencil), and the primitives
// a finalised draw record gives its draw call (none, the quad triangles of
// a chunk at its vertex offset, a strip).
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/particles/particlebucket.h"
#include "gameengine/render/particles/particlegeometry.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/meta/records/enumcatalogue.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/materials/k7lightselection.h"
#include "gameengine/render/renderobjects/meshlighting.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "meta/propertysetfixture.h"
#include "support/unloadeverything.h"

namespace particledraw_test {

using Geometry = EnumParticleGeometryType;
using RS = K7RenderStateBlock;

uint32_t Field(const K7RenderStateBlock& s, uint32_t field) { return RS::GetField(s, field); }

// The lighting area's services as a bucket calls them: which selection was
// attached with which group, and which were detached.
class RecordingLightServices final : public MeshLightServices {
public:
    void Attach(Scene*, RenderObject_Mesh*, int32_t group, ObjectLightSelection* selection) override {
        mAttached.push_back({selection, group});
    }
    void Detach(Scene*, RenderObject_Mesh*, ObjectLightSelection* selection) override {
        mDetached.push_back(selection);
    }
    void BindParameters(ObjectLightSelection*, K7EffectParameterGroup*) override {}
    void LeaveRig(void*, RenderObject_Mesh*) override {}
    std::vector<std::pair<ObjectLightSelection*, int32_t>> mAttached;
    std::vector<ObjectLightSelection*> mDetached;
};

// A material set of that light model, as a loaded handle.
Handle<PropertySet> MaterialOfLightModel(const char* name, int32_t model) {
    auto* set = new PropertySet();
    set->SetKeyValue(Symbol("Material - Light Model"), EnumK7MaterialLightModelType(model));
    Handle<PropertySet> handle;
    const Symbol symbol(name);
    HandleObjectTable::AddCacheObject(handle, set, GetMetaClassDescription<PropertySet>(), true, &symbol);
    return handle;
}

}  // namespace particledraw_test

using namespace particledraw_test;

class ParticleDraws : public ::testing::Test {
protected:
    void SetUp() override {
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        K7RenderStateBlock::InitializeFieldTable();  // as the render engine's start-up does
    }
};

TEST_F(ParticleDraws, TheFeaturesOfTheKey) {
    struct Case {
        int32_t geometry;
        bool facing, rotation3D, smooth, shaderDepth, softDepth;
        uint32_t features;
    };
    const Case cases[] = {
        {Geometry::eParticleGeometry_Sprite, false, false, false, false, false, 0},
        {Geometry::eParticleGeometry_Sprite, true, false, true, false, false, 0x200 | 0x800},
        {Geometry::eParticleGeometry_Streak, false, false, false, false, false, 0x200 | 0x400},
        // Streaks face along their axis whatever the rotation asks.
        {Geometry::eParticleGeometry_Streak, false, true, false, true, false, 0x200 | 0x400 | 0x80},
        // Without the properties' fourth texture: no rotation texture.
        {Geometry::eParticleGeometry_Quad, true, true, false, false, true, 0x1000 | 0x80},
        {Geometry::eParticleGeometry_Strip, false, false, false, false, false, 0x4000},
        {Geometry::eParticleGeometry_StripFacing, false, false, false, false, false, 0x200 | 0x400 | 0x4000},
    };
    for (const Case& c : cases) {
        ParticleBucketKey key;
        key.mGeometryType = c.geometry;
        key.mbFacing = c.facing;
        key.mbRotation3D = c.rotation3D;
        key.mbSmoothAnimation = c.smooth;
        key.mbShaderDepthTest = c.shaderDepth;
        key.mbSoftDepth = c.softDepth;
        std::unique_ptr<ParticleBucket> bucket(ParticleBucket::Create(key, nullptr));
        EXPECT_EQ(bucket->GetEffectFeatureBits(), c.features) << c.geometry << " " << c.features;
    }
}

TEST_F(ParticleDraws, TheRenderStateOfEachBlendClass) {
    struct Case {
        int32_t blend;
        bool shaderDepth, depthTest;
        int32_t maskTest;
        uint32_t depthWrite, depthOn, colorMask, separateAlpha, stencil, stencilRef;
    };
    const int32_t none = EnumRenderMaskTest::eRenderMaskTest_None;
    const int32_t set = EnumRenderMaskTest::eRenderMaskTest_Set;
    const int32_t clear = EnumRenderMaskTest::eRenderMaskTest_Clear;
    const Case cases[] = {
        // Opaque: depth written, tested as the key says, every channel.
        {0, false, true, none, 1, 1, 15, 0, 0, 0},
        {0, false, false, none, 1, 0, 15, 0, 0, 0},
        // Blended: no depth write, no alpha written.
        {1, false, true, none, 0, 1, 7, 0, 0, 0},
        // The shader's own depth test: the hardware test off, alpha written apart.
        {1, true, true, none, 0, 0, 15, 1, 0, 0},
        // An alpha-test mode is not opaque either.
        {2, false, true, set, 0, 1, 7, 0, 1, 128},
        {6, false, true, clear, 0, 1, 7, 0, 1, 0},
    };
    for (const Case& c : cases) {
        ParticleBucketKey key;
        key.mBlendMode = c.blend;
        key.mbShaderDepthTest = c.shaderDepth;
        key.mbDepthTest = c.depthTest;
        key.mRenderMaskTest = c.maskTest;
        std::unique_ptr<ParticleBucket> bucket(ParticleBucket::Create(key, nullptr));
        const K7RenderStateBlock s = bucket->BuildRenderState();
        SCOPED_TRACE(::testing::Message() << "blend " << c.blend << ", shader depth " << c.shaderDepth);
        EXPECT_EQ(Field(s, eRenderState_CullMode), 0u) << "seen from both sides";
        EXPECT_EQ(Field(s, eRenderState_DepthWrite), c.depthWrite);
        EXPECT_EQ(Field(s, eRenderState_DepthTest), c.depthOn);
        EXPECT_EQ(Field(s, eRenderState_ColorWriteMask), c.colorMask);
        EXPECT_EQ(Field(s, eRenderState_SeparateAlphaBlend), c.separateAlpha);
        if (c.separateAlpha) {
            EXPECT_EQ(Field(s, eRenderState_AlphaSrcBlend), 0u);
            EXPECT_EQ(Field(s, eRenderState_AlphaDestBlend), 5u);
        }
        EXPECT_EQ(Field(s, eRenderState_StencilEnable), c.stencil);
        if (c.stencil) {
            EXPECT_EQ(Field(s, eRenderState_StencilFunc), 2u);
            EXPECT_EQ(Field(s, eRenderState_StencilReadMask), 128u);
            EXPECT_EQ(Field(s, eRenderState_StencilWriteMask), 0u);
            EXPECT_EQ(Field(s, eRenderState_StencilRef), c.stencilRef);
        }
    }
}

TEST_F(ParticleDraws, AFinalisedRecordGivesItsDrawItsPrimitives) {
    struct Case {
        int32_t kind, primitives, instances, offset, first, last;
        uint32_t type, indices;
        uint16_t maxVertex;
    };
    const Case cases[] = {
        // Nothing rendered: never submitted.
        {eParticlePrimitive_None, 0, 0, 0, 0, -1, 0, 0, 0xFFFF},
        // The second chunk of quads: its own vertex offset, its corners' range.
        {eParticlePrimitive_TriangleList, 2 * 100, 1, 65536, 0, 399, eGFXPlatformPrimitive_Triangles, 600, 399},
        // A strip of 5 points: 8 triangles, no index range.
        {eParticlePrimitive_TriangleStrip, 8, 1, 0, 0, -1, eGFXPlatformPrimitive_TriangleStrip, 10, 0xFFFF},
        // Quad primitives are not the device's: nothing drawn.
        {eParticlePrimitive_Quad, 100, 1, 0, 0, -1, 0, 0, 0xFFFF},
    };
    for (const Case& c : cases) {
        ParticleDrawRecord r;
        r.mPrimitiveKind = c.kind;
        r.mPrimitiveCount = c.primitives;
        r.mInstanceCount = c.instances;
        r.mVertexOffset = c.offset;
        r.mVertexRangeFirst = c.first;
        r.mVertexRangeLast = c.last;
        GFXDrawCall draw;
        ApplyDrawPrimitives(draw, r);
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind);
        EXPECT_EQ(draw.mPrimitiveType, c.type);
        EXPECT_EQ(draw.mIndexCount, c.indices);
        EXPECT_EQ(draw.mMaxVertex, c.maxVertex);
        if (c.type) {
            EXPECT_EQ(draw.mVertexOffset, uint32_t(c.offset));
            EXPECT_EQ(draw.mInstanceCount, 1u);
        }
    }
}

// The light-environment group index of the key, and the light selection:
// made at render quality levels other than 0 and 1 for groups 0 to 7,
// attached with that group and detached when the bucket goes.
TEST_F(ParticleDraws, ALitBucketsLightSelectionFollowsTheQualityAndTheGroup) {
    struct GroupCase {
        int32_t mGroup, mIndex;
    };
    for (const GroupCase& g : {GroupCase{-2, -1}, {-1, 0}, {0, 0}, {7, 7}, {16, 16}, {19, 19}, {25, 19}}) {
        ParticleBucketKey key;
        key.mLightEnvGroup = g.mGroup;
        EXPECT_EQ(ParticleBucket::LightEnvGroupIndex(key), g.mIndex) << g.mGroup;
    }
    MeshLightServices* previous = RenderObject_Mesh::GetLightServices();
    RecordingLightServices lights;
    RenderObject_Mesh::SetLightServices(&lights);
    struct Case {
        int32_t mQuality, mGroup;
        bool mSelection;
        int32_t mAttachedGroup;
    };
    const Case cases[] = {
        {2, 3, true, 3}, {0, 3, false, 0}, {1, 3, false, 0}, {-1, 3, true, 3}, {4, -1, true, 0},
        {3, -2, false, 0}, {2, 16, false, 0}, {2, 7, true, 7},
    };
    for (const Case& c : cases) {
        lights.mAttached.clear();
        lights.mDetached.clear();
        ParticleBucketKey key;
        key.mbLit = true;
        key.mLightEnvGroup = c.mGroup;
        std::unique_ptr<ParticleBucket> bucket(ParticleBucket::Create(key, nullptr));
        bucket->CreateLightSelection(c.mQuality);
        ObjectLightSelection* selection = bucket->GetLightSelection();
        EXPECT_EQ(selection != nullptr, c.mSelection) << c.mQuality << " " << c.mGroup;
        if (!selection) continue;
        ASSERT_FALSE(lights.mAttached.empty());
        EXPECT_EQ(lights.mAttached.back().first, selection);
        EXPECT_EQ(lights.mAttached.back().second, c.mAttachedGroup);
        bucket.reset();
        ASSERT_FALSE(lights.mDetached.empty());
        EXPECT_EQ(lights.mDetached.back(), selection);
    }
    RenderObject_Mesh::SetLightServices(previous);
}

// A draw's object flags without material instance: the view's, the
// bucket's and the selection's, without the linear-depth fetch and the key
// light bits.
TEST_F(ParticleDraws, ASpriteBucketsDrawFlagsLeaveTheKeyLightAndDepthFetchOut) {
    ParticleBucketKey key;
    key.mbLit = true;
    key.mLightEnvGroup = 2;
    std::unique_ptr<ParticleBucket> bucket(ParticleBucket::Create(key, nullptr));
    bucket->ReleaseLightSelection();
    EXPECT_EQ(bucket->GetDrawObjectFlags(0x400000u | 0x60u | 0x8u | 0x4000u), 0x8u | 0x4000u);
    bucket->CreateLightSelection(2);
    ASSERT_NE(bucket->GetLightSelection(), nullptr);
    bucket->GetLightSelection()->mShaderFlags = 0x80 | 0x20 | 0x8;
    EXPECT_EQ(bucket->GetDrawObjectFlags(0), 0x80u | 0x8u);
}

// A material set whose light model is not Unlit asks for the lit layout.
TEST_F(ParticleDraws, AMaterialOfALightModelGivesTheLitLayout) {
    propset_test::HandleTableScope table;
    struct Case {
        const char* mName;
        int32_t mModel;
        bool mLit;
    };
    for (const Case& c : {Case{"particle_unlit_test.prop", 0, false}, {"particle_phong_test.prop", 3, true}}) {
        ParticleBucketKey key;
        key.mhMaterialProps = MaterialOfLightModel(c.mName, c.mModel);
        ASSERT_NE(key.mhMaterialProps.GetObject(), nullptr) << c.mName;
        EXPECT_EQ(ParticleBucket::MaterialWantsLighting(key), c.mLit) << c.mName;
        std::unique_ptr<ParticleBucket> bucket(ParticleBucket::Create(key, nullptr));
        EXPECT_EQ((bucket->GetLayoutMask() & 8) != 0, c.mLit) << c.mName;
    }
    EXPECT_FALSE(ParticleBucket::MaterialWantsLighting(ParticleBucketKey()));
    testsupport::UnloadEverything();
}
