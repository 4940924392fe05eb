// BitSetBase: the stored words, the conversion between widths and the
// descriptions of the nine instances.
#include "gameengine/meta/system/types/bitset.h"

#include <cstdio>
#include <cstring>

#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"

namespace {

// The word count of a bit-set description, read from its type name; 0 when
// the name is not a bit set's.
uint32_t StoredWordCount(const MetaClassDescription* type) {
    // A null type or a type without a name counts as no bit set, so callers may pass either and
    // get 0.
    if (!type || !type->mTypeName) return 0;
    const String name = type->GetCleanTypeName();
    unsigned int words = 0;
    // The pattern has to match from the first character, so it needs the clean name and not the
    // declared one, which begins with "class ". "BitSetBase<5>" gives 5.
    if (std::sscanf(name.c_str(), "BitSetBase<%u>", &words) != 1) return 0;
    return words;
}

}  // namespace

template <int N>
int32_t BitSetBase<N>::MetaOperation_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                               void* userData) {
    auto* self = static_cast<BitSetBase*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!stream) return eMetaOp_Fail;
    bool whole = true;
    // The stream call stands before the && so that it runs for each word even after one has
    // failed; the other way round, the first failure would skip the remaining words.
    for (uint32_t& word : self->mWords)
        whole = stream->serialize_uint32(word) && whole;
    return whole ? eMetaOp_Succeed : eMetaOp_Fail;
}

template <int N>
int32_t BitSetBase<N>::MetaOperation_ConvertFrom(void* object, MetaClassDescription* d,
                                                 MetaMemberDescription* m, void* userData) {
    auto* self = static_cast<BitSetBase*>(object);
    const auto* request = static_cast<const ConvertFromRequest*>(userData);
    const uint32_t stored = request && request->mpSource ? StoredWordCount(request->mpSourceType) : 0;
    // From here on request and its source type are known to be set, since a nonzero count can only
    // come from them.
    if (stored == 0) return Meta::DefaultConvertFrom(object, d, m, userData);
    // Never more words than the source description says its object holds.
    uint32_t kept = stored < uint32_t(N) ? stored : uint32_t(N);
    // The name alone is not trusted for the length: a name that says 5 words on a description of
    // 12 bytes keeps 12 / 4 = 3.
    if (kept * 4 > request->mpSourceType->mSize) kept = request->mpSourceType->mSize / 4;
    // The zeroed buffer clears the words the source lacks. Three stored words read into a set of
    // five fill words 0 to 2 and leave 3 and 4 at zero; five read into three drop bits 96 and up.
    uint32_t words[N] = {};
    std::memcpy(words, request->mpSource, kept * sizeof(uint32_t));
    std::memcpy(self->mWords, words, sizeof(words));
    return eMetaOp_Succeed;
}

template <int N>
void MetaType<BitSetBase<N>>::RegisterMetaClass(MetaClassDescription* d) {
    using B = BitSetBase<N>;
    // A static in a template function, so each width has its own operation array.
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_Serialize, &B::MetaOperation_Serialize},
        {MetaOperation_ConvertFrom, &B::MetaOperation_ConvertFrom},
    };
    // No member describes the words, so the two operations above carry all that is specific to
    // storing and converting them.
    d->mTypeFunctions = &MetaPlainTypeFunctions<sizeof(B)>::kTable;
    d->InstallOperations(sOperations);
}

// The template's definitions live in this .cpp, so a width needs a line here besides its
// declaration in the header, and the header's assert bounds N as well.
QV_INSTANTIATE(BitSetBase<1>);
QV_INSTANTIATE(BitSetBase<2>);
QV_INSTANTIATE(BitSetBase<3>);
QV_INSTANTIATE(BitSetBase<4>);
QV_INSTANTIATE(BitSetBase<5>);
QV_INSTANTIATE(BitSetBase<6>);
QV_INSTANTIATE(BitSetBase<7>);
QV_INSTANTIATE(BitSetBase<8>);
QV_INSTANTIATE(BitSetBase<9>);
