// An int32 and a container serialized through their descriptions by code
// that holds the values: the bytes of the stream's own int32 and of the
// container's serializer, read back, and reads cut short answer failure.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "gameengine/meta/system/containers/dcarrayimpl.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metavalueserialize.h"
#include "support/memorymetastream.h"

namespace metavalueserialize_test {

using Bytes = MemoryMetaStream::Bytes;

class MetaValueSerialize : public ::testing::Test {
protected:
    void SetUp() override { Meta::RegisterEngineTypes(); }
};

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(MetaValueSerialize, AnInt32StoresTheStreamsOwnFourBytesAndReadsBack) {
    for (const int32_t value : {0, 1, -1, INT32_MIN, INT32_MAX, 0x12345678}) {
        MemoryMetaStream w;
        int32_t written = value;
        ASSERT_EQ(Meta::SerializeInt32(&w, &written), eMetaOp_Succeed) << value;
        EXPECT_EQ(w.GetBytes(), golden::U32(uint32_t(value))) << value;
        MemoryMetaStream r(w.GetBytes());
        int32_t read = value ^ 0x5A5A5A5A;
        ASSERT_EQ(Meta::SerializeInt32(&r, &read), eMetaOp_Succeed) << value;
        EXPECT_EQ(read, value);
    }
    // Fewer than four bytes left: the read fails.
    MemoryMetaStream r(Bytes{1, 2});
    int32_t read = 0;
    EXPECT_NE(Meta::SerializeInt32(&r, &read), eMetaOp_Succeed);
}

TEST_F(MetaValueSerialize, AContainerGoesThroughTheDescriptionItReports) {
    struct Case {
        const char* what;
        std::vector<int32_t> values;
    };
    const Case cases[] = {{"empty", {}}, {"one", {7}}, {"three", {1, -2, 300000}}};
    for (const Case& c : cases) {
        DCArray<int32_t> array;
        for (int32_t v : c.values)
            array.PushBack(v);
        MemoryMetaStream w;
        ASSERT_EQ(Meta::SerializeContainer(&w, array), eMetaOp_Succeed) << c.what;
        Bytes expected = golden::U32(uint32_t(c.values.size()));
        for (int32_t v : c.values)
            expected = Cat({expected, golden::U32(uint32_t(v))});
        EXPECT_EQ(w.GetBytes(), expected) << c.what;

        DCArray<int32_t> back;
        MemoryMetaStream r(w.GetBytes());
        ASSERT_EQ(Meta::SerializeContainer(&r, back), eMetaOp_Succeed) << c.what;
        ASSERT_EQ(back.GetSize(), int32_t(c.values.size())) << c.what;
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(back[int32_t(i)], c.values[i]) << c.what;
    }
    // A count larger than the bytes left reads nothing.
    DCArray<int32_t> back;
    MemoryMetaStream r(Cat({golden::U32(1000), golden::U32(5)}));
    EXPECT_NE(Meta::SerializeContainer(&r, back), eMetaOp_Succeed);
    EXPECT_EQ(back.GetSize(), 0);
}

}  // namespace metavalueserialize_test
