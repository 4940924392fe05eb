// The glue of the navigation camera, the path request and the lights: the
// object-data accessors of their companions, the two enumerations' names,
// the navigation camera's pool, orbit clamping and delegates, the polar
// value's type functions, a light's rig entries and copies of probe data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gameengine/animation/walk/navcam.h"
#include "gameengine/animation/walk/pathmover.h"
#include "gameengine/core/base/objectpool.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/records/enumcatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/description/objowner.h"
#include "gameengine/render/lighting/cinematiclight.h"
#include "gameengine/render/lighting/lightprobedata.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/physics/physics.h"

namespace navlightglue_test {
namespace {

std::vector<MetaClassDescription*> EntryTypes(const ObjOwner& owner) {
    std::vector<MetaClassDescription*> out;
    for (ObjOwner::ObjData* e = owner.GetFirstObjData(); e; e = e->mpNext)
        out.push_back(e->mpType);
    return out;
}

// Found by type and name; a missing camera is made only when asked, at
// the end; the same name under another type is another object.
TEST(NavLightObjData, CompanionsAreFoundByTypeAndNameAndMadeAtTheEnd) {
    ObjOwner owner;
    MetaClassDescription* cameraType = GetMetaClassDescription<Camera>();
    MetaClassDescription* pathType = GetMetaClassDescription<PathTo>();
    auto* path = new PathTo();
    ASSERT_EQ(owner.AddObjData<PathTo>(path, Symbol("view")), path);
    EXPECT_EQ(owner.GetObjData<Camera>(Symbol("view"), false), nullptr);
    EXPECT_EQ(owner.GetObjDataCount(), 1) << "a lookup without create adds nothing";
    Camera* camera = owner.GetObjData<Camera>(Symbol("view"), true);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(owner.GetObjDataCount(), 2);
    EXPECT_EQ(EntryTypes(owner), (std::vector<MetaClassDescription*>{pathType, cameraType}));
    EXPECT_EQ(owner.GetObjData<Camera>(Symbol("view"), true), camera);
    EXPECT_EQ(owner.GetObjData<PathTo>(Symbol("view"), false), path);
    EXPECT_EQ(owner.GetObjData<Camera>(Symbol("other"), false), nullptr);
    EXPECT_EQ(owner.GetObjDataCount(), 2);
}

// An entry of the name without an object ends the walk; a create appends a
// second entry of that name behind it.
TEST(NavLightObjData, AnEntryWithoutAnObjectEndsTheWalk) {
    ObjOwner owner;
    MetaClassDescription* cameraType = GetMetaClassDescription<Camera>();
    ASSERT_TRUE(owner.AddObjDataEntry(nullptr, cameraType, Symbol("cam")));
    EXPECT_EQ(owner.GetObjData<Camera>(Symbol("cam"), false), nullptr);
    Camera* made = owner.GetObjData<Camera>(Symbol("cam"), true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(owner.GetObjDataCount(), 2);
    ASSERT_NE(owner.GetFirstObjData()->mpNext, nullptr);
    EXPECT_EQ(owner.GetFirstObjData()->mpObject, nullptr);
    EXPECT_EQ(owner.GetFirstObjData()->mpNext->mpObject, made);
    EXPECT_EQ(owner.GetFirstObjData()->mpNext->mName, Symbol("cam"));
    // The first entry still decides.
    EXPECT_EQ(owner.GetObjData<Camera>(Symbol("cam"), false), nullptr);

    // Light modules are made detached: no agent, no manager.
    EXPECT_EQ(owner.GetObjData<CinematicLight>(Symbol("cam"), false), nullptr);
    CinematicLightRig* rig = owner.GetObjData<CinematicLightRig>(Symbol("cam"), true);
    ASSERT_NE(rig, nullptr);
    EXPECT_EQ(rig->lightManager, nullptr);
    EXPECT_EQ(owner.GetObjData<CinematicLightRig>(Symbol("cam"), true), rig);
    CinematicLight* light = owner.GetObjData<CinematicLight>(Symbol("cam"), true);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->agent.get(), nullptr);
    EXPECT_EQ(owner.GetObjDataCount(), 4);
}

// Copies and in-place constructions through the descriptions are whole,
// detached modules: a copy keeps the settings and joins no rig or list.
TEST(NavLightObjData, LightModulesCopyDetachedWithTheirSettings) {
    MetaClassDescription* lightType = GetMetaClassDescription<CinematicLight>();
    MetaClassDescription* rigType = GetMetaClassDescription<CinematicLightRig>();
    CinematicLight light;
    light.intensity = 3.0f;
    light.hbaoParticipation = 2;
    CinematicLightRig rig;
    rig.intensityEnvLight = 0.5f;
    rig.lightAgentNames[2] = Symbol("rim");
    light.AddRig(&rig);

    alignas(CinematicLight) unsigned char lightCopy[sizeof(CinematicLight)];
    lightType->mTypeFunctions->CopyConstruct(lightCopy, &light);
    auto* copiedLight = reinterpret_cast<CinematicLight*>(lightCopy);
    EXPECT_EQ(copiedLight->intensity, 3.0f);
    EXPECT_EQ(copiedLight->hbaoParticipation, 2);
    EXPECT_TRUE(copiedLight->rigs.IsEmpty());
    EXPECT_EQ(copiedLight->lightManager, nullptr);
    lightType->mTypeFunctions->Destroy(lightCopy);
    ASSERT_EQ(light.rigs.GetSize(), 1) << "the source keeps its rig";

    alignas(CinematicLightRig) unsigned char rigCopy[sizeof(CinematicLightRig)];
    rigType->mTypeFunctions->CopyConstruct(rigCopy, &rig);
    auto* copiedRig = reinterpret_cast<CinematicLightRig*>(rigCopy);
    EXPECT_EQ(copiedRig->intensityEnvLight, 0.5f);
    EXPECT_EQ(copiedRig->lightAgentNames[2], Symbol("rim"));
    EXPECT_EQ(copiedRig->GetLight(2), nullptr);
    rigType->mTypeFunctions->Destroy(rigCopy);
    rigType->mTypeFunctions->Construct(rigCopy);
    EXPECT_EQ(reinterpret_cast<CinematicLightRig*>(rigCopy)->intensityEnvLight, 0.0f);
    rigType->mTypeFunctions->Destroy(rigCopy);
    light.ReleaseRig(&rig);  // the rig goes first
}

// Removal takes the first state of the name only, and leaves other types.
TEST(NavLightObjData, RemovingAPhysicsStateTakesTheFirstOfItsName) {
    ObjOwner owner;
    auto* first = new Physics::State();
    auto* second = new Physics::State();
    auto* camera = new Camera();
    ASSERT_NE(owner.AddObjData<Physics::State>(first, Symbol()), nullptr);
    ASSERT_NE(owner.AddObjData<Camera>(camera, Symbol()), nullptr);
    ASSERT_NE(owner.AddObjData<Physics::State>(second, Symbol()), nullptr);
    EXPECT_EQ(owner.GetObjData<Physics::State>(Symbol(), false), first);
    EXPECT_FALSE(owner.RemoveObjData<Physics::State>(Symbol("elsewhere")));
    EXPECT_EQ(owner.GetObjDataCount(), 3);
    EXPECT_TRUE(owner.RemoveObjData<Physics::State>(Symbol()));
    EXPECT_EQ(owner.GetObjDataCount(), 2);
    EXPECT_EQ(owner.GetObjData<Physics::State>(Symbol(), false), second);
    EXPECT_EQ(owner.GetObjData<Camera>(Symbol(), false), camera);
}

// Exact, case-sensitive names; numbers without a name have no text.
TEST(NavLightEnums, NamesConvertExactlyAndUnnamedNumbersHaveNoText) {
    const struct {
        const char* what;
        MetaClassDescription* type;
        const char* text;
        bool ok;
        int32_t value;
    } from[] = {
        {"participation", GetMetaClassDescription<EnumHBAOParticipationType>(), "eHBAOParticipationTypeForceOn",
         true, 1},
        {"participation", GetMetaClassDescription<EnumHBAOParticipationType>(), "eHBAOParticipationTypeForceOff",
         true, 2},
        {"participation", GetMetaClassDescription<EnumHBAOParticipationType>(), "ehbaoparticipationtypeforceon",
         false, 7},
        {"mode", GetMetaClassDescription<NavCam::EnumMode>(), "eOrbit", true, 3},
        {"mode", GetMetaClassDescription<NavCam::EnumMode>(), "eDynamicConversationCamera", true, 8},
        {"mode", GetMetaClassDescription<NavCam::EnumMode>(), "eorbit", false, 7},
    };
    for (const auto& c : from) {
        SCOPED_TRACE(std::string(c.what) + " " + c.text);
        EXPECT_EQ(c.type->GetFlags() & 0x8008u, 0x8008u);
        int32_t value[2] = {7, 0};  // the value, and room for the wrapper
        String text(c.text);
        EXPECT_EQ(Meta::PerformOperation(value, c.type, nullptr, MetaOperation_FromString, &text) ==
                      eMetaOp_Succeed,
                  c.ok);
        EXPECT_EQ(value[0], c.value);
    }
    const struct {
        MetaClassDescription* type;
        int32_t value;
        const char* text;  // null: no name
    } to[] = {
        {GetMetaClassDescription<EnumHBAOParticipationType>(), 0, "eHBAOParticipationTypeAuto"},
        {GetMetaClassDescription<EnumHBAOParticipationType>(), 3, nullptr},
        {GetMetaClassDescription<NavCam::EnumMode>(), 1, "eNone"},
        {GetMetaClassDescription<NavCam::EnumMode>(), 0, nullptr},
    };
    for (const auto& c : to) {
        SCOPED_TRACE(c.value);
        int32_t value[2] = {c.value, 0};
        String text;
        const int32_t result = Meta::PerformOperation(value, c.type, nullptr, MetaOperation_ToString, &text);
        EXPECT_EQ(result == eMetaOp_Succeed, c.text != nullptr);
        if (c.text) {
            EXPECT_STREQ(text.c_str(), c.text);
        }
    }
}

// A polar value made by the meta system is (1, 0, 0); its description
// carries no class flags (it is written inside a length block).
TEST(NavLightPolar, NewAndConstructGiveTheUnitRadius) {
    MetaClassDescription* type = GetMetaClassDescription<Polar>();
    EXPECT_EQ(type->GetFlags() & 0x6u, 0u);
    auto* made = static_cast<Polar*>(type->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mR, 1.0f);
    EXPECT_EQ(made->mTheta, 0.0f);
    EXPECT_EQ(made->mPhi, 0.0f);
    Polar placed{5.0f, 6.0f, 7.0f};
    type->mTypeFunctions->Destroy(&placed);
    type->mTypeFunctions->Construct(&placed);
    EXPECT_EQ(placed.mR, 1.0f);
    EXPECT_EQ(placed.mPhi, 0.0f);
    type->Delete(made);
}

// The pool's growth when it holds no free element.
TEST(NavCamGlue, AnEmptyPoolGrowsByThirtyTwo) {
    ObjectPool* pool = NavCam::GetAllocationPool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->GetGrowCount(), 32);
    std::vector<void*> taken;
    while (pool->GetUsedBytes() < pool->GetCapacityBytes())
        taken.push_back(pool->Alloc(0, "NavCam"));
    const int64_t full = pool->GetCapacityBytes();
    MetaClassDescription* type = GetMetaClassDescription<NavCam>();
    void* camera = type->New();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(pool->GetCapacityBytes(), full + 32 * int64_t(pool->GetElementSize()));
    type->Delete(camera);
    for (void* block : taken)
        pool->Free(block);
}

// Clamping once both limits are known, component by component, the maximum
// winning over a larger minimum; before that the position is parked.
TEST(NavCamGlue, OrbitPositionsAreClampedOnceBothLimitsAreKnown) {
    const struct {
        const char* what;
        float r;
        float expected;
    } cases[] = {{"above both", 5.0f, 1.0f}, {"below both", 0.0f, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NavCam nav;
        nav.mOrbitFlags = 0;
        Polar before = nav.mOrbitPos;
        Polar wanted{c.r, 0.5f, -3.0f};
        nav.SetOrbitPos(wanted);
        EXPECT_EQ(nav.mOrbitPos.mR, before.mR) << "parked";
        EXPECT_EQ(nav.mPendingOrbitPos.mR, c.r);
        EXPECT_EQ(nav.mOrbitFlags, 0);
        Polar low{2.0f, -1.0f, -1.0f};
        Polar high{1.0f, 1.0f, 1.0f};
        nav.SetOrbitMin(low);
        nav.SetOrbitMax(high);
        nav.SetOrbitPos(wanted);
        EXPECT_EQ(nav.mOrbitPos.mR, c.expected);
        EXPECT_EQ(nav.mOrbitPos.mTheta, 0.5f);
        EXPECT_EQ(nav.mOrbitPos.mPhi, -1.0f);
        EXPECT_EQ(nav.mOrbitFlags, NavCam::eOrbitMinKnown | NavCam::eOrbitMaxKnown | NavCam::eOrbitPositionApplied);
    }
}

// Delegates of one argument type on one camera are equal for the same
// function, and for neither another function nor another camera.
TEST(NavCamGlue, DelegatesCompareByCameraAndFunction) {
    NavCam a;
    NavCam b;
    FunctionBase* dampen = MakeMethodDelegate(&a, &NavCam::SetDampenValue);
    FunctionBase* dampenAgain = MakeMethodDelegate(&a, &NavCam::SetDampenValue);
    FunctionBase* time = MakeMethodDelegate(&a, &NavCam::SetConversationDistance);
    FunctionBase* other = MakeMethodDelegate(&b, &NavCam::SetDampenValue);
    FunctionBase* orbit = MakeMethodDelegate(&a, &NavCam::SetOrbitMax);
    ASSERT_NE(dampen, nullptr);
    using Optimized = MethodOptimizedImpl<NavCam, void(float)>;
    EXPECT_NE(dynamic_cast<Optimized*>(dampen), nullptr);
    EXPECT_TRUE(dampen->IsEqual(dampenAgain));
    EXPECT_FALSE(dampen->IsEqual(time));
    EXPECT_FALSE(dampen->IsEqual(other));
    EXPECT_FALSE(dampen->IsEqual(orbit));
    EXPECT_EQ(orbit->GetArgClassDescription(), GetMetaClassDescription<Polar>());
    float value = 0.25f;
    dampen->Invoke1(&value, GetMetaClassDescription<float>());
    EXPECT_EQ(a.mDampenValue, 0.25f);
    Polar limit{3.0f, 0.0f, 0.0f};
    orbit->Invoke1(&limit, GetMetaClassDescription<Polar>());
    EXPECT_EQ(a.mOrbitMax.mR, 3.0f);
    EXPECT_TRUE(a.mOrbitFlags & NavCam::eOrbitMaxKnown);
    // By-value arguments reach the setter as copies: the caller's text and
    // handles are left as they were.
    FunctionBase* agent = MakeMethodDelegate(&a, &NavCam::SetConversationAgent);
    String name("Guide");
    agent->Invoke1(&name, GetMetaClassDescription<String>());
    EXPECT_STREQ(a.mConversationAgentName.c_str(), "Guide");
    EXPECT_NE(a.mConversationAgentName.c_str(), name.c_str());
    EXPECT_STREQ(name.c_str(), "Guide");
    for (FunctionBase* f : {dampen, dampenAgain, time, other, orbit, agent})
        f->Delete(FunctionBase::kDelete_Free);
}

// A light's rig entries: one use fewer removes the entry at zero; the last
// one leaves nothing behind.
TEST(NavLightRigs, ReleasingTheLastRigEntryEmptiesTheArray) {
    CinematicLight light;
    CinematicLightRig first;
    CinematicLightRig second;
    light.AddRig(&first);
    light.AddRig(&second);
    light.AddRig(&first);
    ASSERT_EQ(light.rigs.GetSize(), 2);
    EXPECT_EQ(light.rigs[0].count, 2);
    light.ReleaseRig(&first);
    light.ReleaseRig(&first);
    ASSERT_EQ(light.rigs.GetSize(), 1);
    EXPECT_EQ(light.rigs[0].rig, &second);
    light.ReleaseRig(&second);
    EXPECT_TRUE(light.rigs.IsEmpty());
    light.ReleaseRig(&second);
    EXPECT_TRUE(light.rigs.IsEmpty());
}

// Removing a rig entry by index: the later entries move down, the count
// drops by one and the vacated last slot keeps no rig pointer; an index
// outside the entries (or an empty array) changes nothing.
TEST(NavLightRigs, RemovingAnEntryMovesTheLaterOnesDownAndClearsTheVacatedSlot) {
    CinematicLightRig a, b, c;
    CinematicLightRig* const all[] = {&a, &b, &c};
    const struct {
        int32_t index;
        std::vector<CinematicLightRig*> left;
    } cases[] = {
        {0, {&b, &c}}, {1, {&a, &c}}, {2, {&a, &b}}, {3, {&a, &b, &c}}, {-1, {&a, &b, &c}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.index);
        CinematicLight light;
        for (CinematicLightRig* rig : all) light.AddRig(rig);
        light.rigs[2].count = 7;
        light.RemoveRigEntry(k.index);
        ASSERT_EQ(light.rigs.GetSize(), int32_t(k.left.size()));
        for (int32_t i = 0; i < light.rigs.GetSize(); ++i)
            EXPECT_EQ(light.rigs[i].rig, k.left[i]) << i;
        if (k.left.size() == 2) {
            EXPECT_EQ(light.rigs[1].count, k.index == 2 ? 1 : 7) << "the count moves with its rig";
            EXPECT_EQ(light.rigs.GetData()[2].rig, nullptr) << "the vacated slot";
        }
        light.rigs.Clear();
    }
    CinematicLight one;
    one.AddRig(&a);
    one.RemoveRigEntry(0);
    EXPECT_TRUE(one.rigs.IsEmpty());
    ASSERT_GE(one.rigs.GetCapacity(), 1);
    EXPECT_EQ(one.rigs.GetData()[0].rig, nullptr) << "the last entry's slot holds no rig";
    one.RemoveRigEntry(0);
    EXPECT_TRUE(one.rigs.IsEmpty()) << "an empty array is left as it is";
}

// A copy owns copies of the mesh block and of each present level.
TEST(NavLightProbes, ACopyOwnsItsBlocks) {
    MetaClassDescription* type = GetMetaClassDescription<LightProbeData>();
    ASSERT_NE(type->mTypeFunctions->CopyConstruct, nullptr);
    LightProbeData source;
    source.mName = "copied.probe";
    TetrahedralMeshData& mesh = source.mTetrahedralMeshData;
    mesh.mVertexCount = 4;
    mesh.mTetrahedraCount = 1;
    ASSERT_TRUE(mesh.Allocate());
    std::memset(mesh.mpBlock, 0x5A, size_t(mesh.mBlockSize));
    LightProbeSH* level = source.GetOrCreateSHArray(4, 2);
    ASSERT_NE(level, nullptr);
    level[3].mValues[11] = 1234;

    alignas(LightProbeData) unsigned char storage[sizeof(LightProbeData)];
    type->mTypeFunctions->CopyConstruct(storage, &source);
    auto* copy = reinterpret_cast<LightProbeData*>(storage);
    EXPECT_STREQ(copy->mName.c_str(), "copied.probe");
    EXPECT_EQ(copy->GetProbeCount(), 4);
    ASSERT_NE(copy->mTetrahedralMeshData.mpBlock, nullptr);
    EXPECT_NE(copy->mTetrahedralMeshData.mpBlock, mesh.mpBlock);
    EXPECT_EQ(std::memcmp(copy->mTetrahedralMeshData.mpBlock, mesh.mpBlock, size_t(mesh.mBlockSize)), 0);
    EXPECT_EQ(copy->GetSHArray(0), nullptr);
    ASSERT_NE(copy->GetSHArray(2), nullptr);
    EXPECT_NE(copy->GetSHArray(2), source.GetSHArray(2));
    EXPECT_EQ(copy->GetSHArray(2)[3].mValues[11], 1234);
    type->mTypeFunctions->Destroy(storage);
    EXPECT_EQ(source.GetSHArray(2)[3].mValues[11], 1234);
}

}  // namespace
}  // namespace navlightglue_test
