// The device layer's cache records in described arrays: each array found by
// its clean name with the array template's shape and a memberless record; a
// stored array reads back empty records; copying an array of view records
// adds one reference to each view, and destroying the copy releases it.
#include <gtest/gtest.h>

#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/render/gfx/dx11/dx11caches.h"
#include "gameengine/render/gfx/k7texture.h"
#include "render/rendertest.h"
#include "support/describedobject.h"
#include "support/goldenstream.h"

namespace dx11caches_test {

using Made = testsupport::DescribedObject;

// The null device is enough here, because the tests look at descriptions, record fields and
// reference counts and never at pixels.
class Dx11Caches : public rendertest::BackendTest {
protected:
    Dx11Caches() : BackendTest(rendertest::Device::Null) {}
    void SetUp() override {
        BackendTest::SetUp();
        // The name lookups in the test bodies need the catalogues and the engine types in place,
        // so both calls sit in the set-up, after the base fixture's own.
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
    }
};

TEST_F(Dx11Caches, EachArrayIsFoundByItsCleanNameWithAMemberlessRecord) {
    const char* const names[] = {
        "DCArray<K7Texture_DX11::SRView>",
        "DCArray<K7Texture_DX11::UAView>",
        "DCArray<K7Texture_DX11::RTView>",
        "DCArray<K7Texture_DX11::DSView>",
        "DCArray<GFXPlatformBuffer_DX11::SRView>",
        "DCArray<GFXPlatformBuffer_DX11::UAView>",
        "DCArray<GFXPlatformContext_DX11::RenderState>",
        "DCArray<GFXPlatformContext_DX11::SamplerState>",
    };
    for (const char* name : names) {
        MetaClassDescription* d = MetaClassDescription::FindByTypeSymbol(Symbol(name));
        testsupport::ExpectContainerShape(d, testsupport::ArrayShape(name));
        // The shape check is handed the description even when the lookup found none. Everything
        // after it needs a real one, so a missing name moves on to the next and the other arrays
        // are still checked, whereas a failed ASSERT ends the whole test.
        if (!d) continue;
        Made made(d);
        MetaClassDescription* record = made.Container()->GetValueClassDescription();
        ASSERT_NE(record, nullptr) << name;
        EXPECT_EQ(record->mFirstMember, nullptr) << name;
        EXPECT_EQ(record->mFirstOperation.load(), nullptr) << name << ": a record installs no operation";
        ASSERT_NE(record->mTypeFunctions, nullptr) << name;

        // Three stored records are the count alone and read back empty.
        golden::Reader reader(golden::U32(3));
        // The stream holds one 32-bit count and no record data. Reading three elements with
        // nothing left over therefore shows that each record takes no bytes of its own.
        Made read(d);
        ASSERT_EQ(Meta::SerializeObject(&reader.Stream(), read.Get(), d), eMetaOp_Succeed) << name;
        EXPECT_EQ(reader.Left(), 0u) << name;
        EXPECT_EQ(read.Container()->GetNumElements(), 3) << name;
    }
    DCArray<GFXPlatformContext_DX11::RenderState> states;
    // The array is built directly here, without its description, to show that a default record
    // starts with a null pointer and a zero key and not with leftover memory.
    ASSERT_NE(states.AddDefault(), nullptr);
    EXPECT_EQ(states[0].mpBlend, nullptr);
    EXPECT_EQ(states[0].mSortKey, 0u);
}

TEST_F(Dx11Caches, CopiedViewRecordsHoldOneMoreReferenceUntilTheCopyGoes) {
    K7Texture texture;
    ASSERT_TRUE(texture.CreateRenderTarget(4, 4, eSurface_RGBA8, false));
    gpu::RenderTargetView* view = texture.GetRenderTargetView(0, 0, false);
    ASSERT_NE(view, nullptr);
    // The texture already holds references to its cached view, so the later checks count from this
    // number and not from zero.
    const uint32_t cached = view->GetRefCount();
    MetaClassDescription* d = GetMetaClassDescription<DCArray<K7Texture_DX11::RTView>>();
    struct Case {
        const char* what;
        int32_t records;  // each holding the view
    };
    const Case cases[] = {{"empty", 0}, {"one", 1}, {"three", 3}};
    for (const Case& c : cases) {
        {
            // The array lives in an inner block so that its destructor has run before the last
            // check of the loop body, which expects the count back at its starting value.
            DCArray<K7Texture_DX11::RTView> source;
            for (int32_t i = 0; i < c.records; ++i) {
                K7Texture_DX11::RTView* record = source.AddDefault();
                ASSERT_NE(record, nullptr);
                // A record releases its view when it is destroyed but takes no reference when the
                // raw pointer is assigned. Without this call, the end of the source array would
                // give away references that belong to the texture.
                view->AddRef();
                record->mpView = view;
                record->mSlice = i;
            }
            ASSERT_EQ(view->GetRefCount(), cached + uint32_t(c.records)) << c.what;
            void* copy = d->New();
            ASSERT_NE(copy, nullptr);
            // New returns an array that is already constructed, while CopyConstruct builds one in
            // raw storage. The default array is destroyed first so that the copy does not
            // overwrite a live object; the storage itself stays and is freed by Delete below.
            d->mTypeFunctions->Destroy(copy);
            d->mTypeFunctions->CopyConstruct(copy, &source);
            // With three records the source has raised the count by 3 and the copy raises it by 3
            // more, giving cached + 6. With no records both sums are just the starting count.
            EXPECT_EQ(view->GetRefCount(), cached + 2 * uint32_t(c.records)) << c.what;
            const auto* copied = static_cast<DCArray<K7Texture_DX11::RTView>*>(copy);
            ASSERT_EQ(copied->GetSize(), c.records) << c.what;
            for (int32_t i = 0; i < c.records; ++i) {
                EXPECT_EQ((*copied)[i].mpView, view) << c.what;
                EXPECT_EQ((*copied)[i].mSlice, i) << c.what;
            }
            d->Delete(copy);
            EXPECT_EQ(view->GetRefCount(), cached + uint32_t(c.records)) << c.what;
        }
        EXPECT_EQ(view->GetRefCount(), cached) << c.what << ": the source's records released theirs";
    }
    // The texture gives up its views only after the last count is read, since the view pointer is
    // used up to that point.
    texture.ReleaseResources();
}

}  // namespace dx11caches_test
