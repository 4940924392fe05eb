// What New makes for the types start-up registers, reached by name as the
// stored data reaches them: each row's object is made, its listed members
// read where their member records put them, and deleted. A new render-state
// block copies the engine's default block, whatever that holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gameengine/meta/records/k7stateblocks.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/records/recordcatalogue.h"

namespace newdefaults_test {

// Tells Check how many bytes to read at the located address and how to interpret them. The kind is
// chosen by hand in the table and is not compared with the member's described type, so a new row
// must name the right one.
enum Kind { eF32, eI32, eU32, eU64, eBool, eZeroBytes };

// A member path ("a.b" walks into a's type), its kind and the value
// expected; eZeroBytes checks the whole member (or, for "", the whole
// object) is zero.
struct Expect {
    const char* mPath;
    Kind mKind;
    // A double holds every float and every 32-bit integer exactly, so 4294967295 compares without
    // loss. 64-bit integers are exact only up to 2 to the 53rd; the eU64 rows here all expect 0.
    // eZeroBytes ignores this value.
    double mValue;
};

struct Row {
    // Find turns this text into a Symbol, so it must match the registered name to the letter,
    // including the space in "> >".
    const char* mName;
    // With an empty list the row still checks that the type is found, that New makes an object and
    // that Delete takes it back.
    std::vector<Expect> mExpect;
};

MetaClassDescription* Find(const char* name) {
    // Descriptions already registered win. Otherwise the catalogue entry's getter supplies the
    // description, and a name neither side knows gives null, which the table test reports for that
    // row.
    if (MetaClassDescription* d = MetaClassDescription::FindByTypeSymbol(Symbol(name))) return d;
    const MetaCatalogueEntry* entry = Meta::FindCatalogueEntry(name);
    return entry ? entry->mGetter() : nullptr;
}

// The address and description of the member at `path` inside `object`.
bool Locate(void* object, MetaClassDescription* d, const std::string& path, char** at, MetaClassDescription** type) {
    // A char pointer, so that member offsets add up in bytes.
    char* base = static_cast<char*>(object);
    size_t start = 0;
    while (true) {
        // For "mValue.mfDampingFactor" the first pass finds the dot at 6 and looks up "mValue";
        // the second starts at 7, finds no dot and takes the rest. An index gets no special
        // handling: "mEntryForQuality[2]" is looked up whole, as the name of a member.
        const size_t dot = path.find('.', start);
        const std::string name = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        const MetaMemberDescription* m = d->GetMemberDescription(name.c_str());
        // Leaves before either output is written, so the caller's address and type stay as they
        // were.
        if (!m) return false;
        // An offset counts from the start of the type that holds the member, so the offsets along
        // the path are summed while d moves on to the member's own type for the next lookup.
        base += m->mOffset;
        d = m->mMemberType;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    *at = base;
    *type = d;
    return true;
}

// An ASSERT that fails in here returns from Check alone, so the table test goes on to the row's
// next member and still deletes the object.
void Check(void* object, MetaClassDescription* d, const Expect& e) {
    SCOPED_TRACE(e.mPath);
    char* at = static_cast<char*>(object);
    MetaClassDescription* type = d;
    // An empty path skips the lookup and leaves the object itself with its own description, which
    // is how a row checks a whole object for zero.
    if (*e.mPath) {
        ASSERT_TRUE(Locate(object, d, e.mPath, &at, &type)) << "no such member";
    }
    switch (e.mKind) {
        case eF32: {
            // Copied out with memcpy because the address is a plain byte position inside the
            // object. The comparison is exact, which suits the expected floats: 12.5 and 1.0 have
            // exact binary forms.
            float v;
            std::memcpy(&v, at, sizeof v);
            EXPECT_EQ(double(v), e.mValue);
            break;
        }
        case eI32: {
            int32_t v;
            std::memcpy(&v, at, sizeof v);
            EXPECT_EQ(double(v), e.mValue);
            break;
        }
        case eU32: {
            uint32_t v;
            std::memcpy(&v, at, sizeof v);
            EXPECT_EQ(double(v), e.mValue);
            break;
        }
        case eU64: {
            uint64_t v;
            std::memcpy(&v, at, sizeof v);
            EXPECT_EQ(double(v), e.mValue);
            break;
        }
        case eBool:
            // A bool turns into 1.0 or 0.0, so rows write true as 1.0.
            EXPECT_EQ(double(*reinterpret_cast<const bool*>(at)), e.mValue);
            break;
        case eZeroBytes: {
            // The length comes from the description of the located type, so bytes between its
            // members, if there are any, must be zero too.
            const uint32_t size = type->mSize;
            for (uint32_t i = 0; i < size; ++i)
                EXPECT_EQ(static_cast<unsigned char>(at[i]), 0u) << "byte " << i;
            break;
        }
    }
}

// The keyframe samples of the four value types share their defaults.
std::vector<Expect> SampleDefaults(std::vector<Expect> value) {
    std::vector<Expect> out = {{"mTime", eF32, 0.0},
                               {"mRecipTimeToNextSample", eF32, 1.0},
                               {"mbInterpolateToNextKey", eBool, 1.0},
                               {"mTangentMode", eI32, 0.0}};
    // The members particular to one value type follow the four shared ones. The String sample
    // passes an empty list and so checks the shared four alone.
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// This and kPathKey stand above kRows because the table copies them while it is initialised, and
// such objects in one source file are initialised in the order they are written.
const std::vector<Expect> kEmptyArray = {{"mSize", eI32, 0.0}, {"mCapacity", eI32, 0.0}};
const std::vector<Expect> kPathKey = {{"mFocusAgentName", eU64, 0.0},
                                      {"mFocusAgentBoneName", eU64, 0.0},
                                      {"mFocusAgentOffset", eZeroBytes, 0.0},
                                      {"mfDampingFactor", eF32, 12.5}};

// Two values read more easily in binary: 4294967295 is a 32-bit word with all bits set, and 31 is
// the five lowest bits set.
const Row kRows[] = {
    {"Meta::AgentResourceContext", {}},
    {"CompressedPathBlockingValue::CompressedPathInfoKey", kPathKey},
    {"Meta::DependentResource", {{"mResourceName", eU64, 0.0}, {"mRenderQualities", eU32, 31.0}}},
    {"DlgNodeInstanceParallel::ElemInstanceData", {}},
    {"DlgNodeInstanceSequence::ElemInstanceData", {{"miCurNumUsesRemaining", eI32, 0.0}}},
    {"EnlightenModule::EnlightenSystemSettings", {}},
    {"EnlightenModule::EnlightenPrimitiveSettings", {}},
    {"EnlightenModule::EnlightenProbeVolumeSettings", {}},
    {"EnlightenModule::EnlightenAutoProbeVolumeSettings", {}},
    {"EnlightenModule::EnlightenAdaptiveProbeVolumeSettings", {}},
    {"EnlightenModule::EnlightenCubemapSettings", {}},
    {"FootSteps::FootstepBank", {}},
    {"Footsteps2::FootstepBank", {}},
    {"K7LightEnvInternalData::QualityEntry", {{"mShadowLayer", eU32, 4294967295.0}, {"mFlags", eU32, 0.0}}},
    {"K7LightEnvInternalData",
     {{"mEntryForQuality[0].mShadowLayer", eU32, 4294967295.0},
      {"mEntryForQuality[1].mShadowLayer", eU32, 4294967295.0},
      {"mEntryForQuality[2].mShadowLayer", eU32, 4294967295.0},
      {"mEntryForQuality[3].mShadowLayer", eU32, 4294967295.0},
      {"mStationaryLightIndex", eI32, -1.0}}},
    {"K7MaterialEnlightenPrecomputeParams",
     {{"mIndirectReflectivity", eF32, 1.0}, {"mIndirectTransparency", eF32, 0.0}}},
    {"AnimatedValueInterface<CompressedPathBlockingValue::CompressedPathInfoKey>", {}},
    {"AnimatedValueInterface<Handle<Chore> >", {}},
    {"AnimatedValueInterface<K7VertexBufferSample<K7NormalSampleData,K7HeapAllocator> >", {}},
    {"AnimatedValueInterface<String>", {}},
    {"BitSetBase<5>", {{"", eZeroBytes, 0.0}}},
    {"BitSetBase<7>", {{"", eZeroBytes, 0.0}}},
    {"BitSetBase<9>", {{"", eZeroBytes, 0.0}}},
    {"DCArray<Handle<SoundData> >", kEmptyArray},
    {"DCArray<Guide>", kEmptyArray},
    {"DCArray<KeyframedValue<CompressedPathBlockingValue::CompressedPathInfoKey>::Sample>", kEmptyArray},
    {"DCArray<KeyframedValue<Handle<Chore> >::Sample>", kEmptyArray},
    {"DCArray<KeyframedValue<K7VertexBufferSample<K7NormalSampleData,K7HeapAllocator> >::Sample>", kEmptyArray},
    {"DCArray<KeyframedValue<String>::Sample>", kEmptyArray},
    {"KeyframedValue<CompressedPathBlockingValue::CompressedPathInfoKey>", {}},
    {"KeyframedValue<Handle<Chore> >", {}},
    {"KeyframedValue<K7VertexBufferSample<K7NormalSampleData,K7HeapAllocator> >", {}},
    {"KeyframedValue<String>", {}},
    {"Map<SoundFootsteps::EnumMaterial,int,less<SoundFootsteps::EnumMaterial> >", {}},
    {"Map<SoundFootsteps::EnumMaterial,DCArray<Handle<SoundData> >,less<SoundFootsteps::EnumMaterial> >", {}},
    {"Map<SoundFootsteps::EnumMaterial,SoundEventName<0>,less<SoundFootsteps::EnumMaterial> >", {}},
    {"SArray<unsigned char,32>", {{"", eZeroBytes, 0.0}}},
    {"Set<Meta::DependentResource,less<Meta::DependentResource> >", {}},
    {"PointOfInterestBlocking", {}},
    {"BlendCameraResource", {}},
    {"CameraSelect", {{"mCameraNames.mSize", eI32, 0.0}}},
    {"CompressedPathBlockingValue", {}},
    {"DateStamp", {{"", eZeroBytes, 0.0}}},
    {"FilterArea", {}},
    {"Guide", {{"m_Time", eF32, 0.0}, {"m_Bitfield", eI32, 0.0}, {"m_AutoActRole", eI32, 0.0}}},
    {"KeyframedValueSteppedString", {}},
    {"MovieCaptureInfo", {{"mFPS", eI32, 30.0}, {"mCType", eI32, 1.0}}},
    {"KeyframedValue<CompressedPathBlockingValue::CompressedPathInfoKey>::Sample",
     SampleDefaults({{"mValue.mfDampingFactor", eF32, 12.5}})},
    {"KeyframedValue<Handle<Chore> >::Sample", SampleDefaults({{"mValue", eU64, 0.0}})},
    {"KeyframedValue<K7VertexBufferSample<K7NormalSampleData,K7HeapAllocator> >::Sample",
     SampleDefaults({{"mValue", eU64, 0.0}})},
    {"KeyframedValue<String>::Sample", SampleDefaults({})},
    {"SingleQuaternionValue", {}},
    {"SingleVector3Value", {}},
    {"SoundEventBankMap", {}},
    {"StringFilter", {}},
    {"StyleIdleTransitionsRes", {}},
    {"K7RenderStateBlock", {{"mData", eZeroBytes, 0.0}}},
};

TEST(NewDefaults, EachRegisteredTypeIsMadeWithItsDefaults) {
    // Both calls come before the first Find, which searches the registered descriptions and then
    // the catalogue.
    Meta::InstallAreaCatalogues();
    Meta::RegisterEngineTypes();
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.mName);
        MetaClassDescription* d = Find(row.mName);
        // An EXPECT with a continue, not an ASSERT, so one missing name does not hide the rows
        // after it.
        EXPECT_NE(d, nullptr) << "not registered";
        if (!d) continue;
        // New needs the type functions to make anything, so a description without them ends the
        // test here with a clearer message than a null object would give.
        ASSERT_NE(d->mTypeFunctions, nullptr);
        void* made = d->New();
        ASSERT_NE(made, nullptr);
        for (const Expect& e : row.mExpect)
            Check(made, d, e);
        d->Delete(made);
    }
}

TEST(NewDefaults, ANewRenderStateBlockCopiesTheEngineDefault) {
    MetaClassDescription* d = Find("K7RenderStateBlock");
    ASSERT_NE(d, nullptr);
    // sDefault is shared by the whole process, so its value is kept here to be put back once New
    // has run.
    const K7RenderStateBlock kept = K7RenderStateBlock::sDefault;
    // The three values occupy different bytes as well as different words, so a word copied into
    // the wrong slot cannot match.
    K7RenderStateBlock::sDefault.mData[0] = 0x11u;
    K7RenderStateBlock::sDefault.mData[1] = 0x2200u;
    K7RenderStateBlock::sDefault.mData[2] = 0x330000u;
    auto* made = static_cast<K7RenderStateBlock*>(d->New());
    // Restored before the next ASSERT can leave the test, since the table's K7RenderStateBlock row
    // expects zeros and may run later in the same process. Restoring before the checks also shows
    // that the new block holds its own copy and does not refer to the default.
    K7RenderStateBlock::sDefault = kept;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mData[0], 0x11u);
    EXPECT_EQ(made->mData[1], 0x2200u);
    EXPECT_EQ(made->mData[2], 0x330000u);
    d->Delete(made);
    // A record made by its constructor stays all zero.
    const K7RenderStateBlock constructed;
    // The OR of the three words is 0 only if each of them is 0.
    EXPECT_EQ(constructed.mData[0] | constructed.mData[1] | constructed.mData[2], 0u);
}

}  // namespace newdefaults_test
