// The render-state and sampler blocks are one type each for the whole
// engine: a source may include the chore headers (which bring the stored
// records) beside the render headers, and the blocks render fills are what
// the one description writes and reads, byte for byte.
#include <gtest/gtest.h>

#include <type_traits>

#include "gameengine/animation/chore/chore.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/records/recordcatalogue.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/render/gfx/k7texture.h"
#include "support/memorymetastream.h"
#include "support/performoperation.h"

namespace stateblockrecords_test {

TEST(StateBlockRecords, RenderBlocksAreWhatTheOneDescriptionStores) {
    Memory::InitializeAllocators();
    Meta::InstallAreaCatalogues();
    Meta::RegisterEngineTypes();
    K7RenderStateBlock::InitializeFieldTable();
    K7SamplerStateBlock::InitializeFieldTable();
    static_assert(std::is_same_v<decltype(K7Texture::mSamplerState), K7SamplerStateBlock>);

    MetaClassDescription* render = GetMetaClassDescription<K7RenderStateBlock>();
    MetaClassDescription* sampler = GetMetaClassDescription<K7SamplerStateBlock>();
    ASSERT_NE(render, nullptr);
    ASSERT_NE(sampler, nullptr);
    EXPECT_EQ(render->mTypeSymbol, Symbol("K7RenderStateBlock"));
    EXPECT_EQ(sampler->mTypeSymbol, Symbol("K7SamplerStateBlock"));
    EXPECT_EQ(render->mSize, sizeof(K7RenderStateBlock));
    EXPECT_EQ(sampler->mSize, sizeof(K7SamplerStateBlock));

    K7RenderStateBlock state = K7RenderStateBlock::sDefault;
    K7RenderStateBlock::SetField(state, eRenderState_StencilRef, 0xAB);
    K7SamplerStateBlock filter = K7SamplerStateBlock::sDefault;
    K7SamplerStateBlock::SetField(filter, eSamplerState_MipBias, 5);

    MemoryMetaStream writer;
    ASSERT_EQ(Perform(state, MetaOperation_Serialize, &writer), eMetaOp_Succeed);
    ASSERT_EQ(Perform(filter, MetaOperation_Serialize, &writer), eMetaOp_Succeed);
    const MemoryMetaStream::Bytes bytes = writer.GetBytes();
    // The three words in the block of their SArray member, then the sampler word.
    EXPECT_EQ(bytes, golden::Join({golden::U32(16), golden::U32(state.mData[0]), golden::U32(state.mData[1]),
                                   golden::U32(state.mData[2]), golden::U32(filter.mData)}));

    MemoryMetaStream reader(bytes);
    K7RenderStateBlock readState;
    K7SamplerStateBlock readFilter;
    ASSERT_EQ(Perform(readState, MetaOperation_Serialize, &reader), eMetaOp_Succeed);
    ASSERT_EQ(Perform(readFilter, MetaOperation_Serialize, &reader), eMetaOp_Succeed);
    EXPECT_EQ(readState, state);
    EXPECT_EQ(readFilter.mData, filter.mData);
    EXPECT_EQ(K7RenderStateBlock::GetField(readState, eRenderState_StencilRef), 0xABu);
    EXPECT_EQ(K7SamplerStateBlock::GetField(readFilter, eSamplerState_MipBias), 5u);
}

}  // namespace stateblockrecords_test
