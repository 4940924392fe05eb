// The containers of meshes by address and of a cinematic light's rig
// entries through their descriptions: their shapes (no object CRC for the
// set), entries copied with their rig and count, slots without a value; and
// cinematic lights and rigs made and copied detached by theirs.
#include <gtest/gtest.h>

#include <cstdint>

#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/render/lighting/cinematiclight.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "support/describedobject.h"

namespace meshsets_test {
namespace {

// Lookups go by the symbol of this exact text, spaces and __ptr64 included, so a reworded name
// would no longer find the registered type.
constexpr const char kMeshes[] = "Set<RenderObject_Mesh * __ptr64,less<RenderObject_Mesh * __ptr64> >";
constexpr const char kRigEntries[] = "DCArray<CinematicLight::LightRigEntry>";
using RigEntries = DCArray<CinematicLight::LightRigEntry>;

// Every test finds its types by symbol and not by template, so the registry has to be filled
// before a body runs.
class MeshSets : public ::testing::Test {
protected:
    void SetUp() override {
        // SetUp runs before each test, so when the whole suite shares one process both calls are
        // made again on an already filled registry and have to tolerate that.
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
    }
};

TEST_F(MeshSets, MeshesAreKeptByAddressWithoutAnObjectCrc) {
    MetaClassDescription* d = MetaClassDescription::FindByTypeSymbol(Symbol(kMeshes));
    testsupport::ExpectContainerShape(d, testsupport::SetShape(kMeshes));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->FindOperation(MetaOperation_ObjectCrc), nullptr) << "the default CRC answers for it";
    MetaClassDescription* pointer = MetaClassDescription::FindByTypeSymbol(Symbol("RenderObject_Mesh * __ptr64"));
    ASSERT_NE(pointer, nullptr);
    // The element type is described by its size alone, with no type functions: an entry is just an
    // address, and the set has no described way to make, copy or destroy a mesh through it.
    EXPECT_EQ(pointer->mSize, sizeof(void*));
    EXPECT_EQ(pointer->mTypeFunctions, nullptr);
    testsupport::DescribedObject made(d);
    // Index 0 with neither key nor value still grows the set by one entry, and that entry is a
    // null address.
    made.Container()->AddElement(0, nullptr, nullptr, made.Container()->GetValueClassDescription());
    ASSERT_EQ(made.Container()->GetNumElements(), 1);
    // GetElement returns the address of the stored element, and the element is itself a pointer,
    // hence the double indirection in the cast.
    EXPECT_EQ(*static_cast<RenderObject_Mesh**>(made.Container()->GetElement(0)), nullptr);
}

TEST_F(MeshSets, RigEntriesCopyTheirRigAndCount) {
    MetaClassDescription* d = MetaClassDescription::FindByTypeSymbol(Symbol(kRigEntries));
    testsupport::ExpectContainerShape(d, testsupport::ArrayShape(kRigEntries));
    ASSERT_NE(d, nullptr);
    MetaClassDescription* entry = MetaClassDescription::FindByTypeSymbol(Symbol("CinematicLight::LightRigEntry"));
    ASSERT_NE(entry, nullptr);
    // With no members described, a copy of an entry can't be put together member by member from
    // its description; the rig and count checked below have to arrive by the type's own copy.
    EXPECT_TRUE(golden::MemberNames(entry).empty());

    // Never reached through: the entries only carry the address.
    auto* rig = reinterpret_cast<CinematicLightRig*>(uintptr_t(0x1000));
    // The same object is seen two ways from here on: typed through entries, and through its
    // description by made.Container(). A change made by one must show in the other.
    testsupport::DescribedObject made(d);
    auto* entries = static_cast<RigEntries*>(made.Get());
    entries->PushBack({rig, 3});
    entries->PushBack({rig, 1});
    {
        // Raw storage of the right size and alignment, because CopyConstruct builds in place. The
        // bytes have no destructor of their own, so the Destroy at the end of the block has to
        // match it.
        alignas(RigEntries) unsigned char copy[sizeof(RigEntries)];
        d->CopyConstruct(copy, made.Get());
        auto* copied = reinterpret_cast<RigEntries*>(copy);
        ASSERT_EQ(copied->GetSize(), 2);
        EXPECT_EQ((*copied)[0].rig, rig);
        EXPECT_EQ((*copied)[0].count, 3);
        // The copy goes before the source is looked at again: had the two arrays shared storage,
        // the source's entries would be gone or damaged in the checks that follow.
        d->Destroy(copy);
    }
    EXPECT_EQ((*entries)[0].rig, rig) << "the source's entries stay";
    EXPECT_EQ((*entries)[1].count, 1);

    // Setting without a value resets the slot instead of leaving it: entry 1 goes from {rig, 1} to
    // a null rig with count 0, while the array keeps its size.
    made.Container()->SetElement(1, nullptr, nullptr, made.Container()->GetValueClassDescription());
    EXPECT_EQ((*entries)[1].rig, nullptr) << "without a value: no rig";
    EXPECT_EQ((*entries)[1].count, 0);
    // A fresh entry has to match the reset slot above, null and 0. New allocates, so it is paired
    // with Delete and not with Destroy.
    void* fresh = entry->New();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(static_cast<CinematicLight::LightRigEntry*>(fresh)->rig, nullptr);
    EXPECT_EQ(static_cast<CinematicLight::LightRigEntry*>(fresh)->count, 0);
    entry->Delete(fresh);
}

TEST_F(MeshSets, LightsAndRigsAreMadeAndCopiedDetached) {
    MetaClassDescription* lightType = MetaClassDescription::FindByTypeSymbol(Symbol("CinematicLight"));
    MetaClassDescription* rigType = MetaClassDescription::FindByTypeSymbol(Symbol("CinematicLightRig"));
    ASSERT_NE(lightType, nullptr);
    ASSERT_NE(rigType, nullptr);
    // A made-up address that nothing may follow. It only serves to show whether the copy took over
    // the source's rig entries.
    auto* rig = reinterpret_cast<CinematicLightRig*>(uintptr_t(0x1000));

    CinematicLight light;
    light.intensity = 2.5f;
    light.color = Color{0.5f, 0.25f, 1.0f, 1.0f};
    light.flags = CinematicLight::eFlag_Enabled;
    light.rigs.PushBack({rig, 2});
    light.mpNext = &light;  // as if listed: the copy must not be
    alignas(CinematicLight) unsigned char copy[sizeof(CinematicLight)];
    lightType->CopyConstruct(copy, &light);
    auto* copied = reinterpret_cast<CinematicLight*>(copy);
    // Exact comparison is fine for these floats: the values are copied, not computed.
    EXPECT_EQ(copied->intensity, 2.5f);
    EXPECT_EQ(copied->color.b, 1.0f);
    EXPECT_EQ(copied->flags, uint32_t(CinematicLight::eFlag_Enabled));
    // Of the links checked here, mpNext and rigs are the ones the source was given above, so those
    // two tell a reset from a plain member copy.
    EXPECT_EQ(copied->mpNext, nullptr);
    EXPECT_EQ(copied->mpPrev, nullptr);
    EXPECT_EQ(copied->mpNode, nullptr);
    EXPECT_EQ(copied->lightManager, nullptr);
    EXPECT_TRUE(copied->rigs.IsEmpty()) << "no rig caches the copy";
    lightType->Destroy(copy);
    // The light is destroyed at the end of the test, and destruction detaches it. The link to
    // itself and the made-up rig address must be gone by then, or detaching would follow them.
    light.mpNext = nullptr;
    light.rigs.Clear();

    CinematicLightRig source;
    source.intensityCinLight = 0.75f;
    // Names and cached lights share an index: the copy keeps the name in place 1 while its
    // lights[1] is null, so it still has to find its own light.
    source.SetLightAgentName(1, Symbol("fill_light"));
    alignas(CinematicLightRig) unsigned char rigCopy[sizeof(CinematicLightRig)];
    rigType->CopyConstruct(rigCopy, &source);
    auto* copiedRig = reinterpret_cast<CinematicLightRig*>(rigCopy);
    EXPECT_EQ(copiedRig->intensityCinLight, 0.75f);
    EXPECT_EQ(copiedRig->lightAgentNames[1], Symbol("fill_light"));
    EXPECT_EQ(copiedRig->lights[1], nullptr);
    EXPECT_TRUE(copiedRig->meshes.empty());
    rigType->Destroy(rigCopy);

    for (MetaClassDescription* d : {lightType, rigType}) {
        void* made = d->New();
        ASSERT_NE(made, nullptr) << d->GetCleanTypeName();
        d->Delete(made);
        // The sum of both sizes leaves room for either type, so one buffer serves both turns of
        // the loop.
        alignas(16) unsigned char place[sizeof(CinematicLight) + sizeof(CinematicLightRig)];
        // A default-made object is destroyed without ever having been listed, so detaching has to
        // cope with an object that is in no manager.
        d->Construct(place);
        d->Destroy(place);
    }
}

// A copy is in no list and caches no rig, so destroying it (which detaches
// it) leaves its source listed in the manager and known to its rig; a copy
// that shared the manager and the rig entries would unlink the source's
// place, and keep entries of a rig that never learns of it.
TEST_F(MeshSets, DestroyingACopyLeavesItsSourceListedAndCached) {
    MetaClassDescription* lightType = MetaClassDescription::FindByTypeSymbol(Symbol("CinematicLight"));
    MetaClassDescription* rigType = MetaClassDescription::FindByTypeSymbol(Symbol("CinematicLightRig"));
    ASSERT_NE(lightType, nullptr);
    ASSERT_NE(rigType, nullptr);
    // Declared first so that it is destroyed last: the rig and the light hold its address, and
    // their destruction may still go through it.
    LightManager manager{nullptr};
    CinematicLightRig rig;
    rig.lightManager = &manager;
    manager.AddCinematicLightRig(&rig);
    CinematicLight light;
    light.lightManager = &manager;
    manager.AddCinematicLight(&light);
    // The link has two sides. AddRig records the rig in the light's entries, and the next line
    // sets the rig's cached light by hand; both must exist for the checks below to mean anything.
    light.AddRig(&rig);
    rig.lights[0] = &light;

    alignas(CinematicLight) unsigned char copy[sizeof(CinematicLight)];
    lightType->CopyConstruct(copy, &light);
    EXPECT_EQ(manager.cinematicLights.GetCount(), 1) << "the copy is not listed";
    lightType->Destroy(copy);
    EXPECT_EQ(manager.cinematicLights.GetCount(), 1);
    EXPECT_EQ(manager.cinematicLights.GetHead(), &light);
    EXPECT_EQ(rig.lights[0], &light) << "the rig still caches the source";
    ASSERT_EQ(light.rigs.GetSize(), 1);
    EXPECT_EQ(light.rigs[0].rig, &rig);

    alignas(CinematicLightRig) unsigned char rigCopy[sizeof(CinematicLightRig)];
    rigType->CopyConstruct(rigCopy, &rig);
    // The source's lights[0] is set this time, so a null here proves that the copy drops the
    // cached light.
    EXPECT_EQ(reinterpret_cast<CinematicLightRig*>(rigCopy)->lights[0], nullptr);
    rigType->Destroy(rigCopy);
    EXPECT_EQ(manager.cinematicLightRigs.GetCount(), 1);
    EXPECT_EQ(manager.cinematicLightRigs.GetHead(), &rig);
    EXPECT_EQ(light.rigs.GetSize(), 1) << "the copy released no use of the source's light";

    // The light leaves first, while its rig entry still leads to the rig, which is how lights[0]
    // gets cleared. After both calls the manager holds neither local.
    light.Detach();
    EXPECT_EQ(rig.lights[0], nullptr);
    EXPECT_EQ(manager.cinematicLights.GetCount(), 0);
    rig.Detach();
    EXPECT_EQ(manager.cinematicLightRigs.GetCount(), 0);
}

}  // namespace
}  // namespace meshsets_test
