// The demo data of the table-described types end to end: demo/layouts.prop
// (a property set whose keys hold values of those types) and
// demo/crate.k7bullet (physics data) are what the engine writes for the values
// built here; the demo folder packed by qvarch-pack and mounted as an archive
// gives both back by name, through Handle<PropertySet> and Handle<PhysicsData>.
// QV_WRITE_DEMO_DATA=1 rewrites the two files. The registered containers'
// keys also seed the property-set fuzz target.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "resource/archivetest.h"
#include "gameengine/animation/walk/guide.h"
#include "gameengine/app/shell/storefront/storefrontrail.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/dialog/language/languagedb.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/types/metacommon.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/system/types/metavaluetypes.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/records/recordcatalogue.h"
#include "gameengine/render/mesh/k7meshpropertyentry.h"
#include "gameengine/render/gfx/renderhandlecontainers.h"
#include "gameengine/render/text/font.h"
#include "gameengine/resource/archives/archiverecords.h"
#include "gameengine/resource/loading/preloadpackage.h"
#include "gameengine/resource/archives/resourcelocationqvarchive.h"
#include "gameengine/sound/resources/soundhandlecontainers.h"
#include "meta/propertysetfixture.h"
#include "stream/resourcetest.h"
#include "support/fuzzseeds.h"
#include "support/memorymetastream.h"

namespace demolayouts_test {

using containertest::Bytes;

// Builds one property set and one small physics object in code and holds them against three
// things: the files in the demo folder, a set read back from memory, and the objects loaded from a
// packed archive. FileOf turns an object into its file bytes, and ExpectDemoFile compares or
// rewrites them. FillLayouts ends by calling FillRegisteredContainers, so a change to the latter
// alters both layouts.prop and the fuzz seed. After such a change both have to be written again.
constexpr uint8_t kCrateBytes[] = {'B',  'U',  'L',  'L', 'E', 'T', 0x00, 0x01, 0x02,
                                   0x03, 0xFE, 0xFF, 'c', 'r', 'a', 't',  'e',  0x10};

// The size is passed along because the data has a zero byte in the middle and cannot be measured
// as a string.
void FillCrate(PhysicsData& crate) { crate.mDataBuffer.Allocate(int32_t(sizeof(kCrateBytes)), kCrateBytes); }

// A key of each container type start-up registers for stored data to name
// and no engine class holds.
void FillRegisteredContainers(PropertySet& set) {
    // The audio, sound, texture and mesh handles in this function serve as names only: no test
    // asks them for their objects, so the resources need not exist in the demo folder.
    DCArray<Handle<AudioData>> voices;
    voices.PushBack(Handle<AudioData>(Symbol("guard_bark.aud")));
    set.SetKeyValue("voice array", voices);
    List<Handle<AudioData>> voiceList{Handle<AudioData>(Symbol("guard_bark.aud"))};
    set.SetKeyValue("voice list", voiceList);
    List<Handle<SoundData>> sounds{Handle<SoundData>(Symbol("1.wav")), Handle<SoundData>(Symbol("2.wav"))};
    set.SetKeyValue("sound list", sounds);

    DCArray<Handle<K7Texture>> textures;
    textures.PushBack(Handle<K7Texture>(Symbol("hero_skin.d3dtx")));
    set.SetKeyValue("texture array", textures);
    List<Handle<K7Texture>> textureList{Handle<K7Texture>(Symbol("random_lookup.d3dtx")),
                                        Handle<K7Texture>(Symbol("bluenoise.d3dtx"))};
    set.SetKeyValue("texture list", textureList);
    List<Handle<D3DMesh>> meshes{Handle<D3DMesh>(Symbol("crate.d3dmesh")),
                                 Handle<D3DMesh>(Symbol("hero.d3dmesh"))};
    set.SetKeyValue("mesh list", meshes);
    K7MeshPropertyEntry entry;
    entry.mIncludeFilter = "hero*";
    entry.mExcludeFilter = "*_shadow";
    entry.mhProperties = Handle<PropertySet>(Symbol("module_renderable.prop"));
    entry.mPriority = 2;
    DCArray<K7MeshPropertyEntry> entries;
    entries.PushBack(entry);
    set.SetKeyValue("mesh properties", entries);

    // A stream holds no description pointer: the one entry stored is the
    // null key's, as every read gives it.
    Map<const MetaClassDescription*, int32_t> counts{{nullptr, 4}};
    set.SetKeyValue("description counts", counts);

    PreloadPackage::ResourceKey key;
    key.mResourceName = Symbol("crate.d3dmesh");
    // The type is stored as the CRC of its name, spelled out here. The dependency set in
    // FillLayouts takes the same kind of value from the class description.
    key.mMetaClassDescriptionCrc = Symbol("D3DMesh").GetCRC();
    key.mVisible = true;
    PreloadPackage::ResourceSeenTimes seen;
    seen.mfEarliest = 0.5f;
    seen.mfLatest = 12.25f;
    seen.mAdditionalScenes.insert(Symbol("demo_market.scene"));
    Map<PreloadPackage::ResourceKey, PreloadPackage::ResourceSeenTimes> preload{{key, seen}};
    set.SetKeyValue("preload times", preload);

    LanguageResLocal hello;
    hello.mText = "Hello.";
    DCArray<LanguageResLocal> greeting;
    greeting.PushBack(hello);
    Map<Symbol, DCArray<LanguageResLocal>> lines;
    lines[Symbol("greeting")] = greeting;
    set.SetKeyValue("localized lines", lines);
    Map<uint32_t, LanguageRes> resources;
    // The lookup creates the record for key 7, and the reference fills it in place inside the map.
    // The record repeats its key in mID.
    LanguageRes& line = resources[7u];
    line.mID = 7;
    line.mLocalData = greeting;
    set.SetKeyValue("language resources", resources);

    Font::GlyphInfo glyph;
    glyph.mGlyph = {0.0f, 0.25f, 0.0f, 0.5f};
    glyph.mWidth = 10.0f;
    glyph.mHeight = 16.0f;
    glyph.mXAdvance = 11.0f;
    Map<uint32_t, Font::GlyphInfo> glyphs;
    glyphs[uint32_t('A')] = glyph;
    // The top bit is set in this key. Treated as a signed number it would be negative and sort
    // before 'A' (65), while the load test expects it last.
    glyphs[0x8000FFFFu] = glyph;
    set.SetKeyValue("glyphs", glyphs);

    // A synchronized folder's file sizes by name symbol, one above 4 GiB.
    Map<Symbol, uint64_t> sizes{{Symbol("a.bin"), 5000000000ull}, {Symbol("b.bin"), 3}};
    // Cut to 32 bits, the first size would come back as 705032704, so the key fails to match if a
    // reader or writer narrows the value.
    set.SetKeyValue("file sizes", sizes);
    // The two flags are opposite in the two entries, so a mix-up of their order changes both
    // records.
    Map<String, RailAchievementManager::Achievement> achievements;
    achievements[String("ACH_TOWN")] = {"ACH_TOWN", true, false};
    achievements[String("ACH_FIRST_STEPS")] = {"ACH_FIRST_STEPS", false, true};
    set.SetKeyValue("rail achievements", achievements);
}

// The demo set: a key of each kind of table-described value.
void FillLayouts(PropertySet& set) {
    // Four different numbers, so that swapped sides cannot go unnoticed. The load test looks for
    // 632 as right and 464 as bottom.
    set.SetKeyValue("frame", Rect{8, 16, 632, 464});

    // The braces zero the matrix, which the loop relies on, since it sets only the diagonal. The
    // result is the identity with an offset of 2.5, 0, -4 in the last row.
    Matrix4 placement{};
    for (int i = 0; i < 4; ++i)
        placement.m[i][i] = 1.0f;
    placement.m[3][0] = 2.5f;
    placement.m[3][2] = -4.0f;
    set.SetKeyValue("placement", placement);

    // The fields count as in struct tm, with month and day of the year starting at 0. Day 14 of
    // month 2 is therefore 31 + 28 + 13 = 72 in mYday.
    DateStamp built;
    built.mSec = 30;
    built.mMin = 45;
    built.mHour = 9;
    built.mMday = 14;
    built.mMon = 2;
    built.mYear = 125;
    built.mWday = 5;
    built.mYday = 72;
    set.SetKeyValue("built", built);

    // The values run 3, 2, 1, 0, so none equals its own index and a swizzle left in plain order
    // would be noticed.
    K7MaterialSwizzleParams swizzle;
    for (int i = 0; i < 4; ++i)
        swizzle.mSwizzle[i].mVal = 3 - i;
    set.SetKeyValue("swizzle", swizzle);

    DCArray<K7ToonGradientRegion> ramp;
    ramp.PushBack(K7ToonGradientRegion{Color{0.25f, 0.5f, 0.75f, 1.0f}, 0.5f, 0.125f});
    ramp.PushBack(K7ToonGradientRegion{Color{1.0f, 0.9f, 0.8f, 1.0f}, 0.5f, 0.25f});
    set.SetKeyValue("toon ramp", ramp);

    DCArray<K7TextureRecords::RegionStreamHeader> faces;
    // The values are positional: the first is the face index and the third the mip count. Only the
    // face index differs between the two records.
    faces.PushBack(K7TextureRecords::RegionStreamHeader{0, 0, 10, 65536, 512, 0});
    faces.PushBack(K7TextureRecords::RegionStreamHeader{1, 0, 10, 65536, 512, 0});
    set.SetKeyValue("texture faces", faces);

    // The same guide is stored alone and inside an array, which covers the type both as a key's
    // value and as an element.
    Guide guide;
    guide.m_Time = 1.75f;
    guide.m_Bitfield = 6;
    guide.m_AutoActRole = 2;
    DCArray<Guide> guides;
    guides.PushBack(guide);
    set.SetKeyValue("guide", guide);
    set.SetKeyValue("guides", guides);
    set.SetKeyValue("act status", AutoActStatus{4});
    // The two bits are combined into one value, 34, which the load test expects back whole.
    set.SetKeyValue("caption alignment", TextAlignmentType{2 | 32});

    Set<Meta::DependentResource> dependencies;
    Meta::DependentResource crate;
    crate.mResourceName = Symbol("crate.k7bullet");
    // The CRC comes from the registered description, so this entry follows the class's own type
    // name instead of repeating it.
    crate.mMetaClassDescriptionCrc = GetMetaClassDescription<PhysicsData>()->GetCleanTypeSymbol().GetCRC();
    crate.mVisible = true;
    dependencies.insert(crate);
    set.SetKeyValue("dependencies", dependencies);

    set.SetKeyValue("depth of field", EnumDepthOfFieldType(1));
    set.SetKeyValue("extents", ChoreEnums::EnumExtentsMode(2));

    // Fields not set here keep their constructed values, so a changed default in the engine can
    // also change the bytes compared with the demo file.
    EnlightenModuleRecords::EnlightenLightSettings light;
    light.mEnlightenSaturation = 0.8f;
    light.mCastDynamicEnlightenShadows = true;
    set.SetKeyValue("light settings", light);

    MovieCaptureInfo capture;
    capture.mFPS = 30;
    set.SetKeyValue("capture", capture);
    set.SetKeyValue("project ids", ProjectDatabaseIDPair{7, 1201});

    ResourceGroups groups;
    groups.mGroups[Symbol("props")] = 0.5f;
    groups.mGroups[Symbol("characters")] = 1.0f;
    set.SetKeyValue("resource groups", groups);

    SoundEventBankMap banks;
    DCArray<String> needs;
    needs.PushBack(String("common.bank"));
    banks.mBankMap[String("crate.bank")] = needs;
    banks.mbLoadAllBanksGlobally = true;
    set.SetKeyValue("sound banks", banks);

    KeyframedValue<String> captions;
    KeyframedValue<String>::Sample sample;
    sample.mTime = 0.0f;
    sample.mValue = "The crate creaks.";
    captions.mSamples.PushBack(sample);
    sample.mTime = 2.0f;
    sample.mValue = "It falls.";
    captions.mSamples.PushBack(sample);
    // Done after the last sample is in and before the value is stored or copied into the stepped
    // variant, so both keys hold the recomputed state.
    captions.RecomputeKeys();
    set.SetKeyValue("captions", captions);
    KeyframedValueSteppedString stepped;
    // Assigns only the base part, so the stepped type gets the same samples while remaining a type
    // of its own.
    static_cast<KeyframedValue<String>&>(stepped) = captions;
    set.SetKeyValue("stepped captions", stepped);

    // Names the second demo file. Once both are in one archive, the load test follows this handle
    // to the physics data.
    set.SetKeyValue("physics", Handle<PhysicsData>(ResourceAddress(Symbol("crate.k7bullet")),
                                                   GetMetaClassDescription<PhysicsData>()));

    FillRegisteredContainers(set);
}

// What the engine writes for an object: its resource file.
template <class T>
std::string FileOf(T& object) {
    Ptr<DataStream> out = DataStreamFactory::CreateMemoryStream(Symbol("demo"), nullptr);
    MetaStream stream;
    // With compression off, the byte comparison depends on the serializer alone and not on the
    // output of a compressor.
    bool compress = false;
    EXPECT_TRUE(stream.Attach(out, MetaStream::eMode_Write, &compress));
    EXPECT_EQ(Meta::PerformOperation(&object, GetMetaClassDescription<T>(), nullptr, MetaOperation_Serialize,
                                     &stream),
              eMetaOp_Succeed);
    // Closing comes before the memory stream is read back, because the file is complete only then.
    // A size of 0 would mean that nothing was written.
    EXPECT_GT(stream.Close(), 0u);
    const Bytes bytes = containertest::ReadWhole(out);
    return std::string(bytes.begin(), bytes.end());
}

std::string DemoFile(const char* name) { return std::string(QV_DEMO_FOLDER) + "/" + name; }

void ExpectDemoFile(const char* name, const std::string& bytes) {
    const std::string path = DemoFile(name);
    // In this mode the function returns without comparing anything, so such a run says nothing
    // about the old files. Only a run without the variable checks them.
    if (std::getenv("QV_WRITE_DEMO_DATA")) {
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return;
    }
    std::ifstream in(path, std::ios::binary);
    const std::string committed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Compared inside EXPECT_TRUE so that a mismatch reports the path and the remedy instead of
    // printing two binary files. A missing file reads as empty and fails here too.
    EXPECT_TRUE(committed == bytes) << path << " differs from what the engine writes (QV_WRITE_DEMO_DATA=1 "
                                    << "rewrites it)";
}

class DemoLayouts : public archivetest::ArchiveTest {
protected:
    void SetUp() override {
        ArchiveTest::SetUp();
        // Comes before any set is filled or read, since both need the descriptions of the stored
        // types.
        Meta::InstallAreaCatalogues();
        table.emplace();
    }
    void TearDown() override {
        // The locations are released while the location tree still stands, and the handle table
        // goes before the base class takes down the rest.
        mounted.Clear();
        packsLocation.Clear();
        table.reset();
        ArchiveTest::TearDown();
    }

#ifdef QV_QVARCH_PACK
    // Packs the demo folder with the tool and mounts the archive it wrote.
    void MountPackedDemo() {
        // The archive is written to a temporary folder of its own, outside the demo folder being
        // packed, so it can neither end up inside itself nor stay behind there.
        const std::string archive = packs.File("Demo.qvarch2");
        ASSERT_TRUE(archivetest::PackWithTool(QV_DEMO_FOLDER, archive));
        packsLocation =
            ResourceConcreteLocation_Directory::CreateForPath(Symbol("<Packs>/"), packs.Folder(), false);
        ASSERT_TRUE(packsLocation);
        Ptr<DataStream> file = packsLocation->OpenStream(Symbol("Demo.qvarch2"), kResourceStreamRead, 0);
        ASSERT_TRUE(file);
        mounted = ResourceLocation_QVArchive::Create(Symbol("<Demo>/"), file, eArchiveCache_None,
                                                     ResourceAddress());
        ASSERT_TRUE(mounted);
        // Handles are given bare resource names and find them through the root location, so the
        // archive has to hang below it before anything is loaded.
        ResourceGetRootLocation()->AddChild(Symbol("demo"), 0, mounted.get());
    }
#endif

    restest::TempFolder packs;
    Ptr<ResourceConcreteLocation> packsLocation;
    Ptr<ResourceConcreteLocation> mounted;
    // Optional so that SetUp and TearDown set the lifetime of the table, independent of the order
    // in which members are built and destroyed.
    std::optional<propset_test::HandleTableScope> table;
};

TEST_F(DemoLayouts, TheDemoFilesAreWhatTheEngineWrites) {
    PropertySet layouts;
    FillLayouts(layouts);
    ExpectDemoFile("layouts.prop", FileOf(layouts));
    PhysicsData crate;
    FillCrate(crate);
    ExpectDemoFile("crate.k7bullet", FileOf(crate));
}

// The registered containers seed the property-set reader's fuzz target: a
// set of them, read back as the target reads it.
TEST_F(DemoLayouts, TheRegisteredContainersSeedThePropertySetFuzzTarget) {
    PropertySet set;
    FillRegisteredContainers(set);
    const std::string bytes = FileOf(set);
    MetaStream reader;
    ASSERT_TRUE(AttachReader(reader, MemoryMetaStream::Bytes(bytes.begin(), bytes.end())));
    PropertySet back;
    MetaClassDescription* type = GetMetaClassDescription<PropertySet>();
    // Reading takes two operations on the same stream: Serialize first, then SerializeFinish. Both
    // must succeed for the set to count as read.
    EXPECT_EQ(Meta::PerformOperation(&back, type, nullptr, MetaOperation_Serialize, &reader),
              eMetaOp_Succeed);
    EXPECT_EQ(Meta::PerformOperation(&back, type, nullptr, MetaOperation_SerializeFinish, &reader),
              eMetaOp_Succeed);
    // Only the number of keys is compared here. The values themselves are compared in the packed
    // demo test, whose set includes these containers.
    EXPECT_EQ(back.GetKeyCount(), set.GetKeyCount());
    ExpectCommittedSeed("meta/fuzzpropset", "registeredcontainers.bin", bytes);
}

#ifdef QV_QVARCH_PACK
TEST_F(DemoLayouts, ThePackedDemoLoadsByNameThroughHandles) {
    // An ASSERT inside the helper leaves only the helper. This wrapper ends the test as well,
    // before a null location is used.
    ASSERT_NO_FATAL_FAILURE(MountPackedDemo());
    EXPECT_TRUE(mounted->HasResource(Symbol("layouts.prop")));
    EXPECT_TRUE(mounted->HasResource(Symbol("crate.k7bullet")));

    Handle<PropertySet> layouts(ResourceAddress(Symbol("layouts.prop")),
                                GetMetaClassDescription<PropertySet>());
    PropertySet* set = layouts.GetObject();
    ASSERT_NE(set, nullptr);
    PropertySet expected;
    // Built anew in code, so the loaded set is checked against the intended values and not against
    // another reading of the same file.
    FillLayouts(expected);
    EXPECT_EQ(set->GetNumKeys(false), expected.GetNumKeys(false));
    // The answer starts as false, so the check below cannot pass if the operation never fills it
    // in.
    EquivalenceRequest same{false, &expected};
    Meta::PerformOperation(set, GetMetaClassDescription<PropertySet>(), nullptr, MetaOperation_Equivalence,
                           &same);
    EXPECT_TRUE(same.mbEqual);

    // A few values by their types.
    const Rect* frame = set->GetKeyValue<Rect>("frame");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->right, 632);
    EXPECT_EQ(frame->bottom, 464);
    const DCArray<K7TextureRecords::RegionStreamHeader>* faces =
        set->GetKeyValue<DCArray<K7TextureRecords::RegionStreamHeader>>("texture faces");
    ASSERT_NE(faces, nullptr);
    ASSERT_EQ(faces->GetSize(), 2);
    EXPECT_EQ((*faces)[1].mFaceIndex, 1);
    EXPECT_EQ((*faces)[1].mMipCount, 10);
    const TextAlignmentType* alignment = set->GetKeyValue<TextAlignmentType>("caption alignment");
    ASSERT_NE(alignment, nullptr);
    EXPECT_EQ(alignment->mAlignmentType, 34);
    const KeyframedValueSteppedString* stepped =
        set->GetKeyValue<KeyframedValueSteppedString>("stepped captions");
    ASSERT_NE(stepped, nullptr);
    ASSERT_EQ(stepped->mSamples.GetSize(), 2);
    EXPECT_EQ(stepped->mSamples[1].mValue, String("It falls."));
    const SoundEventBankMap* banks = set->GetKeyValue<SoundEventBankMap>("sound banks");
    ASSERT_NE(banks, nullptr);
    EXPECT_TRUE(banks->mbLoadAllBanksGlobally);
    const auto* glyphs = set->GetKeyValue<Map<uint32_t, Font::GlyphInfo>>("glyphs");
    ASSERT_NE(glyphs, nullptr);
    ASSERT_EQ(glyphs->size(), 2u);
    EXPECT_EQ(std::prev(glyphs->end())->first, 0x8000FFFFu);
    EXPECT_EQ(std::prev(glyphs->end())->second.mXAdvance, 11.0f);
    const auto* meshes = set->GetKeyValue<List<Handle<D3DMesh>>>("mesh list");
    ASSERT_NE(meshes, nullptr);
    ASSERT_EQ(meshes->size(), 2u);
    EXPECT_EQ(meshes->back().GetObjectName(), Symbol("hero.d3dmesh"));
    const auto* entries = set->GetKeyValue<DCArray<K7MeshPropertyEntry>>("mesh properties");
    ASSERT_NE(entries, nullptr);
    ASSERT_EQ(entries->GetSize(), 1);
    EXPECT_EQ((*entries)[0].mhProperties.GetObjectName(), Symbol("module_renderable.prop"));
    EXPECT_EQ((*entries)[0].mPriority, 2);

    // The set's handle to the physics data, and the data by its own name.
    const Handle<PhysicsData>* physics = set->GetKeyValue<Handle<PhysicsData>>("physics");
    ASSERT_NE(physics, nullptr);
    EXPECT_EQ(physics->GetObjectName(), Symbol("crate.k7bullet"));
    Handle<PhysicsData> crate(ResourceAddress(Symbol("crate.k7bullet")),
                              GetMetaClassDescription<PhysicsData>());
    PhysicsData* data = crate.GetObject();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->mDataBuffer.mDataSize, int32_t(sizeof(kCrateBytes)));
    // Both strings are made with an explicit length. Read as plain C strings, they would end at
    // the first zero byte, after six characters, and the rest would go unchecked.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->mDataBuffer.GetData()), sizeof(kCrateBytes)),
              std::string(reinterpret_cast<const char*>(kCrateBytes), sizeof(kCrateBytes)));
    // The handle stored in the set and the one made by name must lead to the very same object, so
    // the data is loaded once and shared.
    EXPECT_EQ(physics->GetObject(), data);
    EXPECT_EQ(MetaClassDescription::FindByExtension("k7bullet"), GetMetaClassDescription<PhysicsData>());

    // The raw pointers taken above, to the data, the set and the values inside it, must not be
    // used from here on.
    EXPECT_TRUE(crate.GetObjectInfo()->Unload());
    EXPECT_TRUE(layouts.GetObjectInfo()->Unload());
}
#endif

}  // namespace demolayouts_test
