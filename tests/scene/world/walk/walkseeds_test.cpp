// The seeds of the walk-box and walk-path fuzz targets (tests/data/scene/wbox
// and tests/data/scene/walkpaths): files as the engine writes them, checked
// against the committed ones (QV_WRITE_FUZZ_SEEDS=1 rewrites them).
#include <gtest/gtest.h>

#include <string>

#include "support/fuzzseeds.h"
#include "scene/walkboxestest.h"

namespace walkseeds_test {

// The box comes in by value, so a call may pass a temporary or a named box that it has altered
// first.
std::string BoxFile(WalkBoxes box) {
    const walkboxestest::Bytes bytes = walkboxestest::Write(box);
    return std::string(bytes.begin(), bytes.end());
}

// The named paths inside a block, as a chore holds them.
std::string PathsFile(Map<Symbol, WalkPath>& paths) {
    Ptr<DataStream> out = DataStreamFactory::CreateMemoryStream(Symbol("walk paths"), nullptr);
    MetaStream stream;
    bool compress = false;
    EXPECT_TRUE(stream.Attach(out, MetaStream::eMode_Write, &compress));
    // The map is serialized between BeginBlock and EndBlock, so an empty map still yields a file
    // with a block in it, and the size check on Close holds for it too.
    stream.BeginBlock();
    EXPECT_EQ(Meta::PerformOperation(&paths, GetMetaClassDescription<Map<Symbol, WalkPath>>(), nullptr,
                                     MetaOperation_Serialize, &stream),
              eMetaOp_Succeed);
    stream.EndBlock();
    EXPECT_GT(stream.Close(), 0u);
    // Read back from the memory stream only after Close, once the meta stream has finished writing
    // to it.
    const walkboxestest::Bytes bytes = containertest::ReadWhole(out);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace walkseeds_test

using WalkSeeds = walkboxestest::WalkTest;

TEST_F(WalkSeeds, TheCommittedSeedsAreTheFilesTheEngineWrites) {
    using walkseeds_test::BoxFile;
    ExpectCommittedSeed("scene/wbox", "demo.wbox", BoxFile(walkboxestest::DemoWalkBoxes()));
    ExpectCommittedSeed("scene/wbox", "sloped.wbox",
                        BoxFile(walkboxestest::QuadGrid(3, 2, 1.0f, Vector3(1, 0, -1), 0.1f)));
    WalkBoxes strip = walkboxestest::Strip(4);
    strip.SetTriDisabled(3, true);
    ExpectCommittedSeed("scene/wbox", "strip.wbox", BoxFile(strip));
    WalkBoxes bad = walkboxestest::DemoWalkBoxes();
    // Corner indices count from 0, so with N vertices the last good one is N - 1. GetSize() gives
    // N, the first index out of range.
    bad.mQuads[2].mVerts[3] = bad.mVerts.GetSize();
    ExpectCommittedSeed("scene/wbox", "badcorner.wbox", BoxFile(bad));

    Map<Symbol, WalkPath> paths;
    WalkPath& straight = paths[Symbol("along")];
    straight.SetName("along");
    straight.AppendPoint({0, 0, 0}, {}, WalkPath::eKind_Straight);
    straight.AppendPoint({2, 0, 0}, {}, WalkPath::eKind_Straight);
    straight.AppendPoint({2, 0, 2}, {1, 0, 0}, WalkPath::eKind_Hermite);
    WalkPath& started = paths[Symbol("started")];
    auto* animation = new AnimationDrivenPathSegment();
    animation->SetStartDirection({0, 0, 1});
    animation->SetEndDirection({1, 0, 0});
    animation->mAnimType.mVal = AnimationDrivenPathSegment::eStartType;
    // This segment ends at (0.5, 0, 0.5), exactly where the plain one pushed after it begins, so
    // the path has no gap.
    animation->SetStart({0, 0, 0});
    animation->SetEnd({0.5f, 0, 0.5f});
    started.PushBack(animation);
    started.PushBack(new PathSegment({0.5f, 0, 0.5f}, {3, 0, 0.5f}));
    ExpectCommittedSeed("scene/walkpaths", "two.paths", walkseeds_test::PathsFile(paths));
    // A map without paths goes through the same writer, which gives the target a seed for the
    // zero-count case.
    Map<Symbol, WalkPath> none;
    ExpectCommittedSeed("scene/walkpaths", "empty.paths", walkseeds_test::PathsFile(none));
}
