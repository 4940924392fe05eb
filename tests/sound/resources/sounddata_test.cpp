// Sound data: the load that reads nothing of the file, the extensions that
// load as sound data, the length and cache requests through the sound
// system's services, and the answers of the sound type's queries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/handles/resourceloadrequest.h"
#include "gameengine/sound/common/soundengine.h"
#include "gameengine/sound/resources/sounddata.h"
#include "support/templocation.h"

namespace sounddata_test {

// Replaces the sound system with three recording functions and checks SoundData against them,
// along with its load modes, extensions and query answers. The functions store their arguments in
// one shared global record, and AskLength returns that record's preset answer, so a test scripts
// the reply first and inspects the call afterwards. SetUp resets the record, and TearDown puts
// back a default set of services so that no recorder stays installed for a later test. The
// record's starting values differ from what Preload is expected to pass, so an argument that was
// not recorded shows up.
struct Recorded {
    int32_t lengthAsks = 0;
    float answer = 0.0f;
    Symbol name, location;
    bool stream = false;
    int32_t loads = 0, unloads = 0;
    float loadTime = 1.0f, loadKeep = 0.0f;
    int32_t loadFrame = -7;
    bool loadSync = false;
};
Recorded gSeen;

float AskLength(Symbol name, Symbol location, bool stream) {
    ++gSeen.lengthAsks;
    gSeen.name = name;
    gSeen.location = location;
    gSeen.stream = stream;
    // The starting answer of 0 counts as an unknown length, so SoundData asks again on its next
    // request.
    return gSeen.answer;
}
void LoadCached(int32_t frame, Symbol name, Symbol location, float time, float keepUntil, bool sync) {
    ++gSeen.loads;
    gSeen.loadFrame = frame;
    gSeen.name = name;
    gSeen.location = location;
    gSeen.loadTime = time;
    gSeen.loadKeep = keepUntil;
    gSeen.loadSync = sync;
}
void UnloadSamples(Symbol name, Symbol location) {
    ++gSeen.unloads;
    // The three recorders share name and location, so these fields describe the latest call of any
    // kind; the counters tell the kinds apart.
    gSeen.name = name;
    gSeen.location = location;
}

class SoundDataTest : public TempLocationTest {
protected:
    void SetUp() override {
        TempLocationTest::SetUp();
        Meta::RegisterEngineTypes();
        gSeen = Recorded();
    }
    void TearDown() override {
        // The services are static state of SoundData and would outlast the fixture unless replaced
        // here.
        SoundData::SetServices(SoundDataServices());
        TempLocationTest::TearDown();
    }
    // Calls the load operation directly with a hand-built request and copies the found flag into
    // the fixture before the request goes out of scope. The object, if one was made, passes to the
    // caller, who has to delete it.
    int32_t Load(const char* name, int32_t mode, SoundData** out, bool withLocation = false) {
        ResourceLoadRequest request;
        request.mMode = mode;
        request.mAddress = ResourceAddress(Symbol(name));
        // Without this the request starts with no location; the cases expect a found file to
        // report the fixture's location either way.
        if (withLocation) request.mpLocation = Ptr<HandleLocation>(location.get());
        const int32_t result =
            SoundData::MetaOperation_Load(nullptr, GetMetaClassDescription<SoundData>(), nullptr, &request);
        mFound = request.mbFound;
        mHasLocation = request.mpLocation != nullptr;
        *out = static_cast<SoundData*>(request.mpObject);
        return result;
    }
    bool mFound = false;
    bool mHasLocation = false;
};

TEST_F(SoundDataTest, LoadingMakesTheObjectWithoutReadingTheFile) {
    // The content is plain text, so a load that tried to parse it as audio could not be expected
    // to succeed.
    WriteResource("step.vox", {'n', 'o', 't', ' ', 'a', ' ', 's', 'o', 'u', 'n', 'd'});
    // Result, found flag and object are separate answers. For a missing file Probe succeeds with
    // found false, while Load and Locate fail; for a present file Locate reports found but makes
    // no object.
    struct Case {
        const char* name;
        int32_t mode;
        bool withLocation;
        int32_t result;
        bool found, object;
    } cases[] = {
        {"step.vox", eResourceLoad_Load, false, eMetaOp_Succeed, true, true},
        {"step.vox", eResourceLoad_Load, true, eMetaOp_Succeed, true, true},
        {"gone.wav", eResourceLoad_Load, false, eMetaOp_Fail, false, false},
        {"gone.wav", eResourceLoad_Load, true, eMetaOp_Fail, false, false},
        {"gone.wav", eResourceLoad_Probe, false, eMetaOp_Succeed, false, false},
        {"gone.wav", eResourceLoad_Locate, false, eMetaOp_Fail, false, false},
        {"step.vox", eResourceLoad_Locate, false, eMetaOp_Succeed, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(c.mode));
        SoundData* sound = nullptr;
        EXPECT_EQ(Load(c.name, c.mode, &sound, c.withLocation), c.result);
        EXPECT_EQ(mFound, c.found);
        ASSERT_EQ(sound != nullptr, c.object);
        // Rows that expect no object end here, as the checks below dereference it.
        if (!sound) continue;
        EXPECT_EQ(sound->mName, Symbol(c.name));
        EXPECT_EQ(sound->GetLocationName(), location->GetName());
        EXPECT_EQ(sound->GetCachedLength(), -1.0f);
        EXPECT_FALSE(sound->GetStream());
        MetaTypeFunctionsOf<SoundData>::Delete(sound);
    }
}

TEST_F(SoundDataTest, SoundExtensionsWithoutAClassLoadAsSoundData) {
    MetaClassDescription* sound = GetMetaClassDescription<SoundData>();
    EXPECT_STREQ(sound->mExtension, "wav");
    EXPECT_TRUE(sound->mFlags.load() & MetaFlag_Bit2000000);
    // "WAV" is found but "MP3" is not: the type's own extension ignores case, the fallback names
    // do not.
    for (const char* ext : {"wav", "WAV", "vox", "aud", "mp3", "ogg", "aif", "wma", "wmv", "mid", "mod"})
        EXPECT_EQ(MetaClassDescription::FindByExtension(ext), sound) << ext;
    // The fallback list is matched exactly, in lower case.
    EXPECT_NE(MetaClassDescription::FindByExtension("MP3"), sound);
}

TEST_F(SoundDataTest, AnUnknownLengthIsAskedOfTheSoundSystemUntilKnown) {
    SoundData sound;
    // Name and location are set by hand because they are what the length service is asked with.
    sound.mName = Symbol("door.wav");
    sound.mpLocation = location;
    // Without the sound system a length is 0: unknown, asked again.
    EXPECT_EQ(sound.GetLength(), 0.0f);
    SoundDataServices services;
    services.mpGetSoundLength = &AskLength;
    services.mpLoadCachedSound = &LoadCached;
    services.mpUnloadEventSamples = &UnloadSamples;
    SoundData::SetServices(services);
    // Set before the first ask, because the flag is handed to the service as its third argument.
    sound.SetStream(true);
    EXPECT_EQ(sound.GetLength(), 0.0f);
    EXPECT_EQ(gSeen.lengthAsks, 1);
    EXPECT_EQ(gSeen.name, Symbol("door.wav"));
    EXPECT_EQ(gSeen.location, location->GetName());
    EXPECT_TRUE(gSeen.stream);
    // The 0 from the first ask was not kept as known, so the operation below asks again and gets
    // 2.5. The plain GetLength after it answers from the kept value, which leaves the count at 2.
    gSeen.answer = 2.5f;
    float length = 0.0f;
    EXPECT_EQ(Meta::PerformOperation(&sound, GetMetaClassDescription<SoundData>(), nullptr,
                                     MetaOperation_GetLength, &length),
              eMetaOp_Succeed);
    EXPECT_EQ(length, 2.5f);
    EXPECT_EQ(sound.GetLength(), 2.5f);
    EXPECT_EQ(gSeen.lengthAsks, 2);
    gSeen.answer = 3.0f;
    // Passing true asks even though 2.5 is known, so the count goes from 2 to 3.
    EXPECT_EQ(sound.GetLength(true), 3.0f);
    EXPECT_EQ(gSeen.lengthAsks, 3);
    // A length set by hand counts as known: GetLength returns 4 and the count stays at 3.
    sound.SetLength(4.0f);
    EXPECT_EQ(sound.GetLength(), 4.0f);
    EXPECT_EQ(gSeen.lengthAsks, 3);

    // The engine frame is global, so it is saved here and restored right after Preload, which
    // reads it during the call.
    const int32_t frame = SoundSystemInternal::GetEngineFrame();
    SoundSystemInternal::SetEngineFrame(41);
    sound.Preload();
    SoundSystemInternal::SetEngineFrame(frame);
    EXPECT_EQ(gSeen.loads, 1);
    EXPECT_EQ(gSeen.loadFrame, 41) << "kept through the sample cache's current frame";
    EXPECT_EQ(gSeen.loadTime, 0.0f);
    EXPECT_EQ(gSeen.loadKeep, -1.0f);
    EXPECT_TRUE(gSeen.loadSync);
    sound.Unload();
    EXPECT_EQ(gSeen.unloads, 1);
    EXPECT_EQ(gSeen.name, Symbol("door.wav"));
}

TEST_F(SoundDataTest, TheQueriesAnswerTheSoundTypesCodes) {
    SoundData sound;
    MetaClassDescription* d = GetMetaClassDescription<SoundData>();
    struct Case {
        int32_t op, expected;
    } cases[] = {{MetaOperation_GetSoundCode, 0}, {MetaOperation_GetStorageKind, 2}};
    for (const Case& c : cases) {
        // A value that neither case expects, so an operation that reports success without writing
        // its answer is caught.
        int32_t out = -7;
        EXPECT_EQ(Meta::PerformOperation(&sound, d, nullptr, c.op, &out), eMetaOp_Succeed);
        EXPECT_EQ(out, c.expected) << c.op;
    }
    EXPECT_EQ(Meta::PerformOperation(&sound, d, nullptr, MetaOperation_LoadDependentResources, nullptr),
              eMetaOp_Succeed);
}

}  // namespace sounddata_test
