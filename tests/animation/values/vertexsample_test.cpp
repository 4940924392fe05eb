// Vertex sample arrays: resizing, the blends from sample 0, normalising,
// copy on write, and the stored form with its refused counts.
#include <gtest/gtest.h>

#include <climits>
#include <thread>
#include <vector>

#include "animation/compressedtest.h"
#include "animation/posetest.h"
#include "gameengine/animation/values/vertexsample.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/threadscratch.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "support/memorymetastream.h"

namespace vertexsample_test {

using Bytes = MemoryMetaStream::Bytes;

// An array of samples from a flat list of floats (three a vertex).
Ptr<K7VertexSampleDataBase> Make(const std::vector<float>& xyz) {
    // The element count is a whole division by three, so leftover floats that do not fill a vertex
    // are ignored.
    Ptr<K7VertexSampleDataBase> data(new K7VertexSampleDataBase());
    EXPECT_TRUE(data->Resize(int32_t(xyz.size() / 3)));
    for (size_t i = 0; i < xyz.size() / 3; ++i)
        data->SetSample(int32_t(i), &xyz[i * 3]);
    return data;
}

std::vector<float> Floats(const K7VertexSampleDataBase& data) {
    // An array without samples may have no buffer, so sample 0 is not asked for and the result is
    // an empty vector. Otherwise the samples lie one after another and can be read as a flat run
    // of mNumVerts * 3 floats.
    const float* f = data.mNumVerts > 0 ? data.GetSample(0) : nullptr;
    return f ? std::vector<float>(f, f + data.mNumVerts * 3) : std::vector<float>();
}

class VertexSampleTest : public ::testing::Test {
protected:
    void SetUp() override { compressedtest::RegisterTypes(); }

    // Writing and reading use the same serialize operation; the stream decides the direction. One
    // built without bytes collects output, and one built over bytes supplies input.
    static Bytes Write(K7VertexSampleDataBase& data) {
        MemoryMetaStream out;
        EXPECT_EQ(Meta::PerformOperation(&data, GetMetaClassDescription<K7VertexSampleDataBase>(), nullptr,
                                         MetaOperation_Serialize, &out),
                  eMetaOp_Succeed);
        return out.GetBytes();
    }
    // The status is returned unchecked, because some tests expect the read to fail.
    static int32_t Read(const Bytes& bytes, K7VertexSampleDataBase& data) {
        MemoryMetaStream in(bytes);
        return Meta::PerformOperation(&data, GetMetaClassDescription<K7VertexSampleDataBase>(), nullptr,
                                      MetaOperation_Serialize, &in);
    }
};

TEST_F(VertexSampleTest, ResizeKeepsGrowsWithZeroesAndDropsTheTail) {
    Ptr<K7VertexSampleDataBase> data = Make({1, 2, 3, 4, 5, 6});
    // Kept to show that resizing to the present count leaves the buffer where it is.
    uint8_t* before = data->mpData;
    ASSERT_TRUE(data->Resize(2));
    EXPECT_EQ(data->mpData, before);
    ASSERT_TRUE(data->Resize(3));
    // The new third vertex is zero. The blends rely on this when they grow a shorter array, since
    // they then add to or blend from zero.
    EXPECT_EQ(Floats(*data), (std::vector<float>{1, 2, 3, 4, 5, 6, 0, 0, 0}));
    ASSERT_TRUE(data->Resize(1));
    EXPECT_EQ(Floats(*data), (std::vector<float>{1, 2, 3}));
    ASSERT_TRUE(data->Resize(0));
    EXPECT_EQ(data->mNumVerts, 0);
    EXPECT_EQ(data->mVertSize, 12);
}

TEST_F(VertexSampleTest, TheBlendsRunFromSampleZeroAndGrowAShorterArray) {
    Ptr<K7VertexSampleDataBase> other = Make({1, 2, 3, -4, 5, 0.5f});
    Ptr<K7VertexSampleDataBase> empty(new K7VertexSampleDataBase());
    // The empty array first grows to two zero vertices, and then each float gets other * 2, for
    // example 0 + (-4) * 2 = -8.
    empty->AddScaled(*other, 2.0f);
    EXPECT_EQ(Floats(*empty), (std::vector<float>{2, 4, 6, -8, 10, 1}));

    Ptr<K7VertexSampleDataBase> a = Make({0, 0, 0, 10, 10, 10});
    const std::vector<float> was = Floats(*a);
    a->Lerp(*other, 0.0f);
    EXPECT_EQ(Floats(*a), was);
    a->Lerp(*other, 1.0f);
    EXPECT_EQ(Floats(*a), Floats(*other));
    Ptr<K7VertexSampleDataBase> b = Make({0, 0, 0, 10, 10, 10});
    // Each float moves half the way to the other array: 10 + (-4 - 10) * 0.5 = 3 and 10 + (0.5 -
    // 10) * 0.5 = 5.25.
    b->Lerp(*other, 0.5f);
    EXPECT_EQ(Floats(*b), (std::vector<float>{0.5f, 1, 1.5f, 3, 7.5f, 5.25f}));

    // One vertex against two: the second is added as zeroes, so it ends up equal to the other
    // array's (-4, 5, 0.5). The subtraction brings the numbers back to zero but leaves the array
    // at two vertices.
    Ptr<K7VertexSampleDataBase> c = Make({1, 1, 1});
    c->AddScaled(*other, 1.0f);
    EXPECT_EQ(Floats(*c), (std::vector<float>{2, 3, 4, -4, 5, 0.5f}));
    c->Subtract(*other);
    EXPECT_EQ(Floats(*c), (std::vector<float>{1, 1, 1, 0, 0, 0}));
    Ptr<K7VertexSampleDataBase> d = Make({1, 1, 1});
    d->Add(*other);
    EXPECT_EQ(Floats(*d), (std::vector<float>{2, 3, 4, -4, 5, 0.5f}));
    // An other with no samples changes nothing.
    Ptr<K7VertexSampleDataBase> none(new K7VertexSampleDataBase());
    c->AddScaled(*none, 3.0f);
    // If an empty array counted as zeroes, a blend at 1 would wipe out the samples. They stay as
    // they were.
    c->Lerp(*none, 1.0f);
    c->Add(*none);
    EXPECT_EQ(Floats(*c), (std::vector<float>{1, 1, 1, 0, 0, 0}));
}

TEST_F(VertexSampleTest, BlendsOfManyVerticesMatchTheOneSampleLoop) {
    // Groups of four and a remainder: seven vertices.
    std::vector<float> x, y;
    // 21 floats are seven vertices: one group of four and three left over, so both the grouped
    // path and the remainder have to give what the plain formula gives.
    for (int32_t i = 0; i < 21; ++i) {
        x.push_back(float(i));
        y.push_back(float(100 - 3 * i));
    }
    Ptr<K7VertexSampleDataBase> a = Make(x), b = Make(y);
    a->Lerp(*b, 0.25f);
    const std::vector<float> got = Floats(*a);
    // The comparison can be exact because these small whole numbers and the factor 0.25 have exact
    // float forms. For i = 4 the sum is 4 + (88 - 4) * 0.25 = 25.
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_EQ(got[i], x[i] + (y[i] - x[i]) * 0.25f) << i;
}

TEST_F(VertexSampleTest, NormalizeMakesUnitLengthAndLeavesZeroAlone) {
    // The first vertex has length 5, giving 3 / 5 and 4 / 5. The middle one has length 0, and
    // dividing by that would give NaN, so it has to be left out.
    Ptr<K7VertexSampleDataBase> data = Make({3, 0, 4, 0, 0, 0, 0, 2, 0});
    data->Normalize();
    const std::vector<float> f = Floats(*data);
    EXPECT_FLOAT_EQ(f[0], 0.6f);
    EXPECT_EQ(f[1], 0.0f);
    EXPECT_FLOAT_EQ(f[2], 0.8f);
    EXPECT_EQ(f[3], 0.0f);
    EXPECT_EQ(f[4], 0.0f);
    EXPECT_EQ(f[5], 0.0f);
    EXPECT_EQ(f[7], 1.0f);
}

TEST_F(VertexSampleTest, MakeUniqueCopiesOnlyASharedArray) {
    K7PositionSample one;
    one.mpData = Make({1, 2, 3});
    K7VertexSampleDataBase* alone = one.mpData.get();
    EXPECT_EQ(alone->mRefCount.load(), 1);
    // A single reference means nobody else can see a write, so the same array is returned without
    // a copy.
    EXPECT_EQ(one.MakeUnique(), alone);

    K7PositionSample shared = one;
    EXPECT_EQ(alone->mRefCount.load(), 2);
    // The shared array is copied and this sample's reference to the old one is released, which
    // brings both counts to 1.
    K7VertexSampleDataBase* mine = shared.MakeUnique();
    EXPECT_NE(mine, alone);
    EXPECT_TRUE(*mine == *alone);
    EXPECT_EQ(alone->mRefCount.load(), 1);
    EXPECT_EQ(mine->mRefCount.load(), 1);
    const float moved[3] = {7, 8, 9};
    // Writing after MakeUnique must not show through the other sample, which still reads 1, 2, 3.
    mine->SetSample(0, moved);
    EXPECT_EQ(Floats(*alone), (std::vector<float>{1, 2, 3}));
    EXPECT_TRUE(*mine != *alone);

    K7NormalSample fresh;
    // EnsureData makes an array with its element size set but no buffer; memory for samples comes
    // with the first Resize.
    K7VertexSampleDataBase* made = fresh.EnsureData();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mNumVerts, 0);
    EXPECT_EQ(made->mVertSize, 12);
    EXPECT_EQ(made->mpData, nullptr);
    EXPECT_EQ(fresh.MakeUnique(), made);
}

TEST_F(VertexSampleTest, NoVerticesStoreOnlyTheCountsAndReadBackWithoutABuffer) {
    K7VertexSampleDataBase empty;
    const Bytes bytes = Write(empty);
    K7VertexSampleDataBase counts;
    // A count of 7 is set by hand with no buffer behind it. The writer must not try to read
    // samples that are not there, and the equal stored sizes show that it writes none.
    counts.mNumVerts = 7;
    // Counts only: the same bytes as any array without samples.
    const Bytes seven = Write(counts);
    EXPECT_EQ(seven.size(), bytes.size());
    K7VertexSampleDataBase back;
    ASSERT_EQ(Read(bytes, back), eMetaOp_Succeed);
    EXPECT_EQ(back.mNumVerts, 0);
    EXPECT_EQ(back.mpData, nullptr);

    Ptr<K7VertexSampleDataBase> full = Make({1, 2, 3, 4, 5, 6});
    const Bytes stored = Write(*full);
    // The samples add two vertices of 12 bytes to what an empty array stores.
    EXPECT_EQ(stored.size(), bytes.size() + 24);
    K7VertexSampleDataBase read;
    ASSERT_EQ(Read(stored, read), eMetaOp_Succeed);
    EXPECT_TRUE(read == *full);

    // Through the sample type: its array made private first, then read.
    K7PositionSample sample;
    MemoryMetaStream in(stored);
    ASSERT_EQ(Meta::PerformOperation(&sample, GetMetaClassDescription<K7PositionSample>(), nullptr,
                                     MetaOperation_Serialize, &in),
              eMetaOp_Succeed);
    EXPECT_EQ(Floats(*sample.mpData), Floats(*full));
}

TEST_F(VertexSampleTest, StoredCountsThatCannotBeTrustedAreRefused) {
    posetest::LogScope log;
    struct Case {
        int32_t verts, size;
    };
    // A negative count, an element size other than 12, a count whose byte total overflows 32 bits,
    // a count that needs 12000 bytes where 24 follow, and an element size of zero. In the second
    // case two vertices of 12 bytes would fit what follows, so the size of 16 has to be refused
    // for itself.
    for (Case c : {Case{-1, 12}, Case{2, 16}, Case{INT32_MAX, 12}, Case{1000, 12}, Case{2, 0}}) {
        // With no buffer allocated, Write stores just the two counts, which is how impossible
        // values get into the bytes.
        K7VertexSampleDataBase counts;
        counts.mNumVerts = c.verts;
        counts.mVertSize = c.size;
        Bytes bytes = Write(counts);
        bytes.resize(bytes.size() + 24, 0);  // a couple of samples' worth follows
        K7VertexSampleDataBase read;
        EXPECT_EQ(Read(bytes, read), eMetaOp_Fail) << c.verts << " " << c.size;
        EXPECT_EQ(read.mpData, nullptr);
        // A refused read leaves the target empty and does not keep the count it had just read.
        EXPECT_EQ(read.mNumVerts, 0);
    }
    // One log line for each of the five refused cases. The count is taken before the shortened
    // read below, which could add to the log.
    EXPECT_EQ(log.mLines.lines.size(), 5u);
    // Samples cut short.
    Ptr<K7VertexSampleDataBase> full = Make({1, 2, 3, 4, 5, 6});
    Bytes cut = Write(*full);
    // One float is missing: 20 of the 24 sample bytes remain, while the stored counts themselves
    // are valid.
    cut.resize(cut.size() - 4);
    K7VertexSampleDataBase read;
    EXPECT_EQ(Read(cut, read), eMetaOp_Fail);
}

TEST_F(VertexSampleTest, TheKeyArithmeticBlendsAndTakesTheFirstControlSampleOnCurves) {
    K7NormalSample a, b;
    a.mpData = Make({1, 0, 0});
    b.mpData = Make({0, 1, 0});
    // A blend is not renormalised.
    const K7NormalSample half = KeyframedArithmetic<K7NormalSample>::Linear(a, b, 0.5f);
    EXPECT_EQ(Floats(*half.mpData), (std::vector<float>{0.5f, 0.5f, 0}));
    // The keys are left as they were.
    EXPECT_EQ(Floats(*a.mpData), (std::vector<float>{1, 0, 0}));
    K7PositionSample p, q, none;
    p.mpData = Make({1, 2, 3});
    q.mpData = Make({3, 2, 1});
    // Mirroring p through q is 2p - q for each float: 2 * 1 - 3 = -1, 2 * 2 - 2 = 2, 2 * 3 - 1 =
    // 5.
    EXPECT_EQ(Floats(*KeyframedArithmetic<K7PositionSample>::Extrapolated(p, q).mpData),
              (std::vector<float>{-1, 2, 5}));
    // Mirrored through a key without an array: the other key itself.
    EXPECT_EQ(KeyframedArithmetic<K7PositionSample>::Extrapolated(p, none).mpData.get(), p.mpData.get());

    // A curve is its first control sample, private (normals normalised),
    // whatever the other three and u.
    K7PositionSample far;
    // Two vertices against one in the first control sample, so any influence of this array would
    // show in the result's size as well as in its values.
    far.mpData = Make({9, 9, 9, 9, 9, 9});
    for (float u : {0.0f, 0.5f, 1.0f}) {
        const K7PositionSample curve = KeyframedArithmetic<K7PositionSample>::Curve(q, p, far, p, u);
        EXPECT_NE(curve.mpData.get(), q.mpData.get()) << u;
        EXPECT_EQ(Floats(*curve.mpData), Floats(*q.mpData)) << u;
    }
    K7NormalSample longer;
    longer.mpData = Make({0, 3, 4});
    // The first control normal (0,3,4) has length 5 and gives (0, 0.6, 0.8). The source array
    // keeps its length, so the normalising worked on the private copy.
    const K7NormalSample normal = KeyframedArithmetic<K7NormalSample>::Curve(longer, a, b, a, 0.5f);
    EXPECT_EQ(Floats(*normal.mpData), (std::vector<float>{0, 0.6f, 0.8f}));
    EXPECT_EQ(Floats(*longer.mpData), (std::vector<float>{0, 3, 4}));
}

TEST_F(VertexSampleTest, CopySamplesMakesThePrivateArrayTheSourcesSize) {
    K7PositionSample source;
    source.mpData = Make({1, 2, 3, 4, 5, 6});
    K7PositionSample shared;
    shared.mpData = Make({9, 9, 9});
    K7PositionSample target = shared;  // shares the three-float array
    // The target shares its array with another sample and is too small for the source. It must
    // detach from the shared array before growing to two vertices, or the other sample would
    // change with it.
    ASSERT_TRUE(target.CopySamples(source));
    EXPECT_NE(target.mpData.get(), shared.mpData.get());
    EXPECT_NE(target.mpData.get(), source.mpData.get());
    EXPECT_EQ(Floats(*target.mpData), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Floats(*shared.mpData), (std::vector<float>{9, 9, 9}));
    // An empty source leaves an empty array.
    K7PositionSample none;
    ASSERT_TRUE(target.CopySamples(none));
    EXPECT_EQ(target.GetNumVerts(), 0);
}

// The two allocators behind sample arrays: the heap, and the thread's
// scratch buffer, which frees nothing and gives nothing to a thread without one.
TEST_F(VertexSampleTest, TheHeapAndScratchAllocators) {
    K7HeapAllocator* heap = K7HeapAllocator::GetDefault();
    K7FastTempAllocator* scratch = K7FastTempAllocator::GetDefault();
    ASSERT_NE(heap, nullptr);
    ASSERT_NE(scratch, nullptr);
    heap->Free(nullptr);
    void* block = heap->Alloc(48);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    heap->Free(block);
    EXPECT_EQ(heap->Alloc(-1), nullptr);

    // This has to come before the first use of the scratch buffer on this thread. The mark taken
    // below records how much is in use and is set back to give the blocks up together.
    Memory::InitializeAllocators();  // the main thread's scratch buffer
    ASSERT_TRUE(ThreadScratch::Exists());
    const uint32_t mark = ThreadScratch::GetMark();
    // Six bytes take up eight, because blocks are kept on 4-byte boundaries; that is why the
    // second block starts at first + 8 even though the first was freed.
    auto* first = static_cast<uint8_t*>(scratch->Alloc(6));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 4, 0u);
    scratch->Free(first);
    EXPECT_NE(ThreadScratch::GetMark(), mark) << "a free leaves the mark";
    auto* second = static_cast<uint8_t*>(scratch->Alloc(4));
    EXPECT_EQ(second, first + 8);
    ThreadScratch::SetMark(mark);

    // Starting from a non-null value makes the later check mean something: null can only have come
    // from the call on the other thread.
    void* fromBare = reinterpret_cast<void*>(1);
    std::thread bare([&] { fromBare = scratch->Alloc(16); });
    bare.join();
    EXPECT_EQ(fromBare, nullptr);

    // An array can take its buffer from either.
    K7VertexSampleDataBase temporary;
    // The allocator is chosen before the first Resize, so that the first buffer already comes from
    // it.
    temporary.mpAllocator = scratch;
    ASSERT_TRUE(temporary.Resize(2));
    EXPECT_EQ(temporary.mNumVerts, 2);
    // The samples are dropped before the mark goes back, since scratch memory above the mark may
    // then be handed out again.
    temporary.Resize(0);
    ThreadScratch::SetMark(mark);
}

// When the scratch cannot serve (no buffer on the thread, the buffer lent
// out, too little left), a scratch array takes its buffer from the heap and
// its allocator follows, so the buffer goes back to the heap; the samples
// it kept are there.
TEST_F(VertexSampleTest, AScratchArrayFallsBackToTheHeap) {
    Memory::InitializeAllocators();
    K7FastTempAllocator* scratch = K7FastTempAllocator::GetDefault();
    enum class Refusal { kNoBuffer, kLentOut, kFull };
    const struct {
        const char* mWhat;
        Refusal mRefusal;
    } cases[] = {{"no buffer", Refusal::kNoBuffer}, {"lent out", Refusal::kLentOut}, {"full", Refusal::kFull}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.mWhat);
        const uint32_t mark = ThreadScratch::GetMark();
        // Both results are copied out of the lambda or thread, because the array itself is
        // destroyed there.
        IK7Allocator* after = nullptr;
        std::vector<float> kept;
        // A failed ASSERT leaves just this lambda, not the test. In that case `after` stays null,
        // and the allocator check at the end of the loop reports it.
        const auto grow = [&] {
            K7VertexSampleDataBase array;
            array.mpAllocator = scratch;
            ASSERT_TRUE(array.Resize(1));
            array.GetSample(0)[0] = 7.0f;
            const uint64_t bytes = ThreadScratch::GetFreeBytes();
            // For the full case the count is chosen to be more than the free bytes can hold. With
            // 100 bytes free it is 100 / 12 + 2 = 10 vertices, or 120 bytes.
            const int32_t count = k.mRefusal == Refusal::kFull ? int32_t(bytes / 12 + 2) : 4;
            // While the buffer is on loan the scratch allocator cannot serve the Resize that
            // follows.
            void* loan = k.mRefusal == Refusal::kLentOut ? ThreadScratch::Acquire() : nullptr;
            const bool grown = array.Resize(count);
            // The loan ends before the assertion, so a failed Resize does not leave the buffer
            // lent out for the cases after it. In the cases without a loan this passes null.
            ThreadScratch::Release(loan);
            ASSERT_TRUE(grown);
            after = array.mpAllocator;
            // The first vertex was written while the array still lived in scratch memory; finding
            // 7 here shows that the move to the heap carried the samples over.
            kept.assign(array.GetSample(0), array.GetSample(0) + 3);
        };
        if (k.mRefusal == Refusal::kNoBuffer) {
            // A thread without a scratch buffer: its first buffer already
            // comes from the heap.
            std::thread bare([&] {
                K7VertexSampleDataBase array;
                array.mpAllocator = scratch;
                const bool grown = array.Resize(2);
                EXPECT_TRUE(grown);
                after = array.mpAllocator;
                if (grown) kept.assign(array.GetSample(0), array.GetSample(0) + 3);
            });
            // The join must come before `kept` and `after` are read, as the other thread writes
            // both.
            bare.join();
            EXPECT_EQ(kept, (std::vector<float>{0, 0, 0}));
        } else {
            grow();
            EXPECT_EQ(kept, (std::vector<float>{7, 0, 0}));
        }
        EXPECT_EQ(after, K7HeapAllocator::GetDefault());
        // Each case hands its scratch memory back, so the next one starts from the same mark.
        ThreadScratch::SetMark(mark);
    }
}

}  // namespace vertexsample_test
