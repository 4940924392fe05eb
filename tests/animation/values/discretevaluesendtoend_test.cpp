// End to end: a keyframed track of property-set handles naming the demo
// project's two sets is written and read back through an object stream, two
// controllers drive copies of it through the mixer the handle type's mixer
// operation makes, and the output handle loads its set by name; pausing the
// higher controller hands the output to the lower one.
#include <gtest/gtest.h>

#include "animation/discretetest.h"
#include "animation/posetest.h"
#include "gameengine/animation/engine/animationmixers.h"
#include "gameengine/animation/mixer/animationmixerhandle.h"
#include "gameengine/animation/values/handletracks.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/stream/datastreamfactory.h"
#include "stream/resourcetest.h"

namespace discretevaluesendtoend_test {

using namespace discretetest;
using PC = PlaybackController;
using SetHandle = Handle<PropertySet>;
using Track = KeyframedValue<SetHandle>;

// The project name key the demo's project_demo.prop holds.
constexpr Symbol kProjectNameKey(0xa870836d6fc00520ull);

// Fixture that puts the demo project's folder into the resource tree, so that a set handle naming
// "project.prop" or "project_demo.prop" can load its file. It also holds the playback controllers
// that drive the mixer.
class DiscreteValuesEndToEnd : public HandleTableTest {
protected:
    void SetUp() override {
        HandleTableTest::SetUp();
        restest::InitializeMemory();  // the memory streams' pages
        AnimationMixers::Install();
        PC::DeleteUnreferenced();
        mFolder = ResourceConcreteLocation_Directory::CreateForPath(Symbol("<DemoProject>/"),
                                                                    String(QV_DEMO_FOLDER "/project"), false);
        // A fatal assertion returns from SetUp here, so AddChild is not reached with a null
        // location and gtest skips the test body; TearDown still runs.
        ASSERT_TRUE(mFolder);
        ResourceGetRootLocation()->AddChild(Symbol("demo project"), 0, mFolder.get());
    }
    void TearDown() override {
        // The members would otherwise live on past the base TearDown, so both are emptied by hand
        // first: the controllers, then the folder.
        mControllers.Clear();
        mFolder.Clear();
        HandleTableTest::TearDown();
    }

    Ptr<ResourceConcreteLocation> mFolder;
    posetest::Controllers mControllers;
};

// Serializes the track into a new memory stream and returns that stream, or null as soon as a step
// fails, which the caller's ASSERT_TRUE then reports.
Ptr<DataStream> Written(Track& track) {
    Ptr<DataStream> out = DataStreamFactory::CreateMemoryStream(Symbol("sets.anm"), nullptr);
    MetaStream stream;
    bool compress = false;
    if (!stream.Attach(out, MetaStream::eMode_Write, &compress)) return nullptr;
    if (Meta::PerformOperation(&track, GetMetaClassDescription<Track>(), nullptr, MetaOperation_Serialize,
                               &stream) != eMetaOp_Succeed)
        return nullptr;
    // A Close result of 0 counts as a failed write, so a stream is handed out only after it was
    // closed with something to show for it.
    return stream.Close() == 0 ? nullptr : out;
}

// The counterpart of Written. It runs the same serialize operation; the mode the stream was
// attached with decides that the track is filled instead of stored.
bool Read(const Ptr<DataStream>& in, Track& track) {
    MetaStream stream;
    bool compress = false;
    if (!stream.Attach(in, MetaStream::eMode_Read, &compress)) return false;
    return Meta::PerformOperation(&track, GetMetaClassDescription<Track>(), nullptr, MetaOperation_Serialize,
                                  &stream) == eMetaOp_Succeed;
}

TEST_F(DiscreteValuesEndToEnd, ATrackOfSetsDrivenByTwoControllers) {
    // project.prop until 5 s, project_demo.prop from then on.
    Track authored;
    for (const auto& [time, name] : {std::pair{0.0f, "project.prop"}, std::pair{5.0f, "project_demo.prop"}}) {
        Track::Sample s;
        s.mTime = time;
        s.mTangentMode = eTangentStepped;
        s.mValue = NamedSet(name);
        authored.mSamples.PushBack(s);
    }
    // The gap of 5 s between the keys has the reciprocal 1/5 = 0.2, which is expected again below
    // on the track read back.
    FillGaps(authored);
    authored.mName = Symbol("sets");
    const Ptr<DataStream> stored = Written(authored);
    ASSERT_TRUE(stored);

    Track read;
    ASSERT_TRUE(Read(stored, read));
    ASSERT_EQ(read.mSamples.GetSize(), 2);
    EXPECT_EQ(read.mName, Symbol("sets"));
    EXPECT_EQ(read.mSamples[1].mValue.GetObjectName(), Symbol("project_demo.prop"));
    EXPECT_FLOAT_EQ(read.mSamples[0].mRecipTimeToNextSample, 0.2f);

    CreateAnimMixerRequest request;
    // The operation works on the type and not on a value, so the object is null and the mixer
    // comes back in the request.
    ASSERT_EQ(Meta::PerformOperation(nullptr, GetMetaClassDescription<SetHandle>(), nullptr,
                                     MetaOperation_CreateAnimMixer, &request),
              eMetaOp_Succeed);
    ASSERT_NE(request.mpMixer, nullptr);
    AnimationMixerBase* mixer = request.mpMixer;
    mixer->mFlags |= AnimationMixerBase::eMixer_SkipPausedRoots;

    PC* high = mControllers.Playing(1.0f, 10);
    PC* low = mControllers.Playing(1.0f, 5);
    // 6 s lies past the last key at 5 s, so that key's set holds; 1 s lies inside the stepped
    // first segment, which keeps its first key.
    high->SetTime(6.0f);  // project_demo.prop
    low->SetTime(1.0f);   // project.prop
    for (PC* c : {high, low}) {
        // Both controllers get a clone of their own, because AddValue takes ownership and sets the
        // caller's pointer to null.
        AnimationValueInterfaceBase* copy = read.Clone();
        ASSERT_NE(copy, nullptr);
        copy->mFlags |= eAnimValue_OwnedByHolder;  // the mixer's entry owns it
        mixer->AddValue(c, &copy, HandleBase(), nullptr, 0);
        EXPECT_EQ(copy, nullptr);
    }

    // Starts from a fresh result on every call. The time passed is 0, where the track would name
    // project.prop; that the first mix names project_demo.prop shows the controllers' own times
    // being used.
    const auto mix = [&] {
        AnimatedValueResult<SetHandle> r;
        const float one = 1.0f;
        mixer->ComputeValue(&r, nullptr, 0.0f, &one);
        return r;
    };
    AnimatedValueResult<SetHandle> r = mix();
    // The higher priority at full weight takes the whole output, so the lower controller has no
    // share in it.
    EXPECT_FLOAT_EQ(r.mContribution, 1.0f);
    ASSERT_EQ(r.mValue.GetObjectName(), Symbol("project_demo.prop"));
    // The mix yields a handle with a name; asking it for the object loads the set through the
    // folder added in SetUp.
    PropertySet* demo = r.mValue.GetObject();
    ASSERT_NE(demo, nullptr);
    String* name = demo->GetKeyValue<String>(kProjectNameKey, false);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(*name, "Quorvane Demo");

    high->Pause();
    r = mix();
    EXPECT_FLOAT_EQ(r.mContribution, 1.0f);
    ASSERT_EQ(r.mValue.GetObjectName(), Symbol("project.prop"));
    PropertySet* project = r.mValue.GetObject();
    ASSERT_NE(project, nullptr);
    // Two separate objects show that the second handle loaded its own set and did not return the
    // first one.
    EXPECT_NE(project, demo);
    EXPECT_EQ(project->GetKeyValue<String>(kProjectNameKey, false), nullptr);

    // Without the flag the paused controller still decides.
    mixer->mFlags &= ~AnimationMixerBase::eMixer_SkipPausedRoots;
    EXPECT_EQ(mix().mValue.GetObjectName(), Symbol("project_demo.prop"));
    // The mixer from the request belongs to the test and goes before TearDown clears the
    // controllers its entries were added with.
    delete mixer;
}

}  // namespace discretevaluesendtoend_test
