// The bank set's stored form and the difference of two bank sets.
#include "gameengine/sound/voice/soundbankset.h"

#include <algorithm>
#include <iterator>

#include "gameengine/meta/system/containers/containerops.h"
#include "gameengine/meta/base/metalog.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/system/containers/setimpl.h"

// The count, then an array object "Set" of anonymous elements. Reading adds
// to the banks held; a count below zero or beyond what the stream can still
// hold is refused before anything is read, and reading stops at the first
// element that fails (what follows it would be read out of step).
template <>
int32_t Set<FileName<SoundEventBankDummy>>::MetaOperation_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                              void* userData) {
    auto* self = static_cast<SoundBankSet*>(object);
    MetaStream* stream = Meta::StreamOf(userData, "Set");
    if (!stream) return eMetaOp_Fail;
    MetaClassDescription* type = GetMetaClassDescription<SoundBankFileName>();
    int32_t count = 0;
    if (!Meta::SerializeCount(stream, self->size(), &count, "Set")) return eMetaOp_Fail;
    if (stream->IsRead() && (count < 0 || !Meta::StoredCountFits(stream, count, type, "Set"))) {
        MetaLog("bank set: a stored count of %d is refused", count);
        return eMetaOp_Fail;
    }
    const Meta::ElementOperation serialize(type, ::MetaOperation_Serialize);
    stream->BeginObject("Set", nullptr);
    stream->SetObjectAsArrayType();
    int32_t result = eMetaOp_Succeed;
    if (stream->IsWrite()) {
        for (const SoundBankFileName& bank : *self) {
            const uint32_t token = stream->BeginAnonObject(const_cast<SoundBankFileName*>(&bank));
            if (serialize(&bank, stream) != eMetaOp_Succeed) result = eMetaOp_Fail;
            stream->EndAnonObject(token);
        }
    } else {
        for (int32_t i = 0; i < count; ++i) {
            SoundBankFileName bank;
            const uint32_t token = stream->BeginAnonObject(nullptr);
            const int32_t read = serialize(&bank, stream);
            stream->EndAnonObject(token);
            if (read != eMetaOp_Succeed) {
                MetaLog("bank set: element %d of %d could not be read; the rest is skipped", i, count);
                result = eMetaOp_Fail;
                break;
            }
            self->insert(bank);
        }
    }
    stream->EndObject("Set");
    return result;
}

namespace SoundBankSets {

std::vector<SoundBankFileName> Difference(const SoundBankSet& first, const SoundBankSet& second) {
    std::vector<SoundBankFileName> out;
    std::set_difference(first.begin(), first.end(), second.begin(), second.end(), std::back_inserter(out));
    return out;
}

}  // namespace SoundBankSets
