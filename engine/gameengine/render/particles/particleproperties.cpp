// The particle properties resource: its sample tables and their lookup, its
// stored form (the members, then per animation its embedded parts, then the
// embedded textures) and its release.
#include "gameengine/render/particles/particleproperties.h"

#include <cmath>
#include <cstring>
#include <string>
#include <new>

#include "gameengine/animation/chore/chore.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/render/gfx/k7renderresource.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/base/renderlog.h"

// The copy slot is null, so the meta system cannot copy a sample table; copies go through Clone,
// which can report a lack of memory by returning null.
constexpr MetaTypeFunctions ParticlePropertySamples::kTypeFunctions{
    &MetaTypeFunctionsOf<ParticlePropertySamples>::New,       &MetaTypeFunctionsOf<ParticlePropertySamples>::Delete,
    &MetaTypeFunctionsOf<ParticlePropertySamples>::Construct, nullptr,
    &MetaTypeFunctionsOf<ParticlePropertySamples>::Destroy,   nullptr,
};

// Copying is offered here, unlike for the samples, and runs the copy constructor below with its
// own rules for samples, chores and textures.
constexpr MetaTypeFunctions ParticleProperties::kTypeFunctions{
    &MetaTypeFunctionsOf<ParticleProperties>::New,
    &MetaTypeFunctionsOf<ParticleProperties>::Delete,
    &MetaTypeFunctionsOf<ParticleProperties>::Construct,
    &MetaTypeFunctionsOf<ParticleProperties>::CopyConstruct,
    &MetaTypeFunctionsOf<ParticleProperties>::Destroy,
    nullptr,
};

// ---- samples -----------------------------------------------------------------------------

bool ParticlePropertySamples::Allocate(int32_t count) {
    // The old table goes first, so a failed call leaves the object empty and not with its former
    // rows.
    Free();
    // Zero is a valid size that succeeds without an array; a negative count fails.
    if (count <= 0) return count == 0;
    mpSamples = new (std::nothrow) SampleRow[size_t(count)]();
    if (!mpSamples) return false;
    mSampleCount = mAllocatedCount = count;
    return true;
}

// The caller owns the returned copy. Null means that memory ran out, never that the source was
// empty: an empty table gives an empty copy.
ParticlePropertySamples* ParticlePropertySamples::Clone() const {
    auto* copy = new (std::nothrow) ParticlePropertySamples();
    if (!copy) return nullptr;
    // The size comes from the allocation, because mSampleCount can be set from outside and may
    // exceed the rows that exist.
    const int32_t count = mpSamples ? mAllocatedCount : 0;
    if (!copy->Allocate(count)) {
        delete copy;
        return nullptr;
    }
    if (count > 0) std::memcpy(copy->mpSamples, mpSamples, size_t(count) * sizeof(SampleRow));
    // Allocate has set both counts to the allocated size, so the source's own count is put back
    // afterwards, limited to the rows held. With 10 rows allocated, a count of 6 stays 6 and a
    // count of 12 becomes 10.
    copy->mSampleCount = mSampleCount < count ? mSampleCount : count;
    return copy;
}

void ParticlePropertySamples::Free() {
    delete[] mpSamples;
    mpSamples = nullptr;
    mSampleCount = mAllocatedCount = 0;
}

// Blends linearly between neighbouring rows, with the position measured in samples. In a table of
// 4, position 1.25 gives i = 1, j = 2 and f = 0.25, so three quarters of row 1 and one quarter of
// row 2; position 7 gives row 3 unchanged. An empty table answers a default row.
ParticlePropertySamples::SampleRow ParticlePropertySamples::Sample(float position) const {
    SampleRow out;
    const int32_t n = mSampleCount < mAllocatedCount ? mSampleCount : mAllocatedCount;
    if (n <= 0 || !mpSamples) return out;
    // Written this way round, the test also turns a NaN into 0, as it does negative positions.
    const float p = position > 0.0f ? position : 0.0f;
    // Past the last index both neighbours are the last sample.
    int32_t i = int32_t(std::floor(p));
    float f = p - float(i);
    if (i >= n - 1) {
        i = n - 1;
        f = 0.0f;
    }
    const int32_t j = i + 1 < n ? i + 1 : n - 1;
    for (int32_t k = 0; k < kFloatsPerSample; ++k)
        out.mValues[k] = mpSamples[i].mValues[k] + (mpSamples[j].mValues[k] - mpSamples[i].mValues[k]) * f;
    return out;
}

// Stores the count through the described members and then the rows as one raw block, so the count
// always precedes the data it measures.
int32_t ParticlePropertySamples::MetaOperation_Serialize(void* object, MetaClassDescription* d,
                                                         MetaMemberDescription* m, void* userData) {
    auto* self = static_cast<ParticlePropertySamples*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!self || !stream) return eMetaOp_Fail;
    // The count member may have been set from outside: a writer never reads
    // past the samples it holds, and stores zero samples for the rest.
    const int32_t held = self->mpSamples ? self->mAllocatedCount : 0;
    const int32_t told = self->mSampleCount;
    const int32_t count = told < 0 ? 0 : told;
    // While writing, the member holds the clamped count just for the default serialization, so a
    // negative one is stored as 0. It is put back before the result is checked, which leaves the
    // object unchanged even when the write fails.
    if (stream->IsWrite()) self->mSampleCount = count;
    const int32_t framed = Meta::DefaultSerialize(object, d, m, userData);
    if (stream->IsWrite()) self->mSampleCount = told;
    if (framed != eMetaOp_Succeed) return eMetaOp_Fail;
    if (stream->IsRead()) {
        // The count just read is taken out and the member zeroed, so a refused table does not
        // report rows it never received. Allocate sets it again once the rows exist.
        const int32_t wanted = self->mSampleCount;
        self->mSampleCount = 0;
        // The product is formed in 64 bits, since a large count times the row size would wrap in
        // 32 and could slip under the size check.
        const uint64_t bytes = uint64_t(wanted < 0 ? 0 : wanted) * sizeof(SampleRow);
        // A negative count, or one that runs past the stream, is refused
        // before anything is allocated.
        if (wanted < 0 || bytes > stream->GetSize() - stream->GetPos()) {
            RenderLog("particle properties: a sample table of %d samples does not fit the stream", wanted);
            return eMetaOp_Fail;
        }
        if (!self->Allocate(wanted)) return eMetaOp_Fail;
        // A short read drops the whole table instead of leaving it half filled.
        if (wanted > 0 && stream->ReadData(self->mpSamples, uint32_t(bytes)) != bytes) {
            self->Free();
            return eMetaOp_Fail;
        }
        return eMetaOp_Succeed;
    }
    // With 12 told and 10 held, 10 real rows are written and the loop below adds 2 filler rows;
    // with 6 told, only the first 6 go out. The rows must add up to the count already in the
    // stream, or a reader would take the data that follows for samples.
    const int32_t stored = count < held ? count : held;
    const uint64_t bytes = uint64_t(stored) * sizeof(SampleRow);
    if (stored > 0 && stream->WriteData(self->mpSamples, uint32_t(bytes)) != bytes) return eMetaOp_Fail;
    const SampleRow zero;
    for (int32_t i = stored; i < count; ++i)
        if (stream->WriteData(&zero, sizeof(SampleRow)) != sizeof(SampleRow)) return eMetaOp_Fail;
    return eMetaOp_Succeed;
}

// ---- the resource --------------------------------------------------------------------------

ParticleProperties::ParticleProperties(const ParticleProperties& other)
    : mName(other.mName),
      mTextureFlags(other.mTextureFlags),
      mTextureCount(other.mTextureCount),
      mAnimations(other.mAnimations),
      mbOwnsChores(false) {
    // The member-wise copy left both resources pointing at the same sample tables, which Clear
    // would then delete twice, so each gets its own. If that fails the flag goes too, because a
    // flagged animation without a table makes serialization fail.
    for (Animation& a : mAnimations)
        if (a.mpSamples) {
            a.mpSamples = a.mpSamples->Clone();
            if (!a.mpSamples) {
                a.mDataFlags.mFlags &= ~uint32_t(eData_Samples);
                RenderLog("particle properties \"%s\": no memory to copy an animation's samples", mName.c_str());
            }
        }
    // Embedded textures stay with the source, so the copy drops the flag of each slot the source
    // holds one in. With textures in slots 0 and 2, bits 1 and 4 are cleared. A flag left set
    // without a texture would make writing the copy fail.
    uint32_t mask = 1;
    for (int32_t j = 0; j < kTextureSlots; ++j, mask <<= 1)
        if (other.mpTextures[j]) mTextureFlags.mFlags &= ~mask;
}

// Returns the index of the first animation with that name, or -1.
int32_t ParticleProperties::FindAnimation(Symbol name) const {
    for (int32_t i = 0; i < mAnimations.GetSize(); ++i)
        if (mAnimations[i].mName == name) return i;
    return -1;
}

// The resource keeps ownership of the texture, and Clear destroys it. A slot out of range answers
// null just like an empty one.
K7Texture* ParticleProperties::GetTexture(int32_t slot) const {
    return slot >= 0 && slot < kTextureSlots ? mpTextures[slot] : nullptr;
}

// Releases the embedded parts but leaves mName, mTextureCount and mbOwnsChores as they are.
void ParticleProperties::Clear() {
    for (Animation& a : mAnimations) {
        delete a.mpSamples;
        a.mpSamples = nullptr;
        // The info is fetched before the handle is reset, since the handle is the way to it. The
        // handle is then let go before RemoveIfUnused, so that this resource's own reference does
        // not count as a use.
        if (HandleObjectInfo* info = a.mhEmbeddedChore.GetObjectInfo()) {
            // The resource that read the chore takes it out of the cache; a
            // copy only lets its handle go.
            if (mbOwnsChores) info->SetPersistent(false);
            a.mhEmbeddedChore = Handle<Chore>();
            if (mbOwnsChores) HandleObjectTable::RemoveIfUnused(info);
        }
    }
    for (K7Texture*& texture : mpTextures)
        if (texture) {
            K7RenderResource::Destroy(texture);
            texture = nullptr;
        }
    mTextureFlags = Flags();
    mAnimations.Clear();
}

int32_t ParticleProperties::MetaOperation_SetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                        void* userData) {
    auto* self = static_cast<ParticleProperties*>(object);
    const auto* name = static_cast<const String*>(userData);
    if (!self || !name) return eMetaOp_Fail;
    self->mName = *name;
    return eMetaOp_Succeed;
}

int32_t ParticleProperties::MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                                    void* userData) {
    auto* self = static_cast<ParticleProperties*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!self || !stream) return eMetaOp_Fail;
    const bool reading = stream->IsRead();
    if (reading) {
        // Clear has to run with the old ownership flag: if this object was a copy, its present
        // chores belong to another resource and must stay in the cache. Only the chores read below
        // are its own.
        self->Clear();
        self->mbOwnsChores = true;
    }
    // The members come first because the animations, flags and texture count among them decide
    // which embedded parts follow.
    if (Meta::DefaultSerialize(object, d, m, userData) != eMetaOp_Succeed) return eMetaOp_Fail;
    // Four slots: a file that claims more is refused, as is a negative count.
    if (self->mTextureCount < 0 || self->mTextureCount > kTextureSlots) {
        RenderLog("particle properties \"%s\": %d texture slots (at most %d)", self->mName.c_str(),
                  self->mTextureCount, kTextureSlots);
        // Even after a refused read the count fits the texture array, so code that loops over the
        // slots stays inside it.
        if (reading) self->mTextureCount = kTextureSlots;
        return eMetaOp_Fail;
    }
    int32_t result = eMetaOp_Succeed;
    MetaClassDescription* samplesType = GetMetaClassDescription<ParticlePropertySamples>();
    for (Animation& a : self->mAnimations) {
        // Both parts start out empty on a read, so an animation whose flags are not set has
        // nothing for Clear to release.
        if (reading) a.mpSamples = nullptr;
        if (reading) a.mhEmbeddedChore = Handle<Chore>();
        if (a.mDataFlags.Test(eData_Chore)) {
            MetaClassDescription* choreType = GetMetaClassDescription<Chore>();
            if (reading) {
                auto* chore = new Chore();
                if (Meta::PerformOperation(chore, choreType, nullptr, ::MetaOperation_Serialize, stream) !=
                    eMetaOp_Succeed) {
                    delete chore;
                    result = eMetaOp_Fail;
                } else {
                    // The cache key joins this object's address and the CRC of the animation's
                    // name, both in decimal: address 4096 and CRC 77 give "4096:77.chore".
                    // Resources alive at the same time have different addresses, so animations of
                    // the same name in two of them get separate chores.
                    const std::string name = std::to_string(uintptr_t(self)) + ":" +
                                             std::to_string(a.mName.GetCRC()) + ".chore";
                    const Symbol symbol(name);
                    HandleObjectTable::AddCacheObject(a.mhEmbeddedChore, chore, choreType, true, &symbol);
                    // Persistence holds the chore in the cache until Clear, run by the owning
                    // resource, takes it back.
                    if (HandleObjectInfo* info = a.mhEmbeddedChore.GetObjectInfo()) info->SetPersistent(true);
                }
            } else {
                Chore* chore = a.mhEmbeddedChore.GetObject();
                // The flag is already in the stream at this point, so a reader would expect a
                // chore here; writing stops instead of leaving a gap.
                if (!chore) {
                    RenderLog("particle properties \"%s\": an animation's embedded chore is missing",
                              self->mName.c_str());
                    return eMetaOp_Fail;
                }
                if (Meta::PerformOperation(chore, choreType, nullptr, ::MetaOperation_Serialize, stream) !=
                    eMetaOp_Succeed)
                    result = eMetaOp_Fail;
            }
        }
        if (a.mDataFlags.Test(eData_Samples)) {
            // The table is attached before it is read, so after a failure Clear still finds and
            // frees it. On a write, the test that follows catches a flag set without a table.
            if (reading) a.mpSamples = new ParticlePropertySamples();
            if (!a.mpSamples ||
                Meta::PerformOperation(a.mpSamples, samplesType, nullptr, ::MetaOperation_Serialize, stream) !=
                    eMetaOp_Succeed)
                return eMetaOp_Fail;
        }
    }
    MetaClassDescription* textureType = GetMetaClassDescription<K7Texture>();
    uint32_t mask = 1;
    // Bit j of the flags stands for slot j, and an unflagged slot takes no room in the stream.
    // With a count of 3 and flags 5, slots 0 and 2 are stored and slot 1 is skipped. The count is
    // at most four by now, so the mask never wraps round.
    for (int32_t j = 0; j < self->mTextureCount; ++j, mask = (mask << 1) | (mask >> 31)) {
        if (!(self->mTextureFlags.mFlags & mask)) continue;
        if (reading) self->mpTextures[j] = new K7Texture();
        if (!self->mpTextures[j] ||
            Meta::PerformOperation(self->mpTextures[j], textureType, nullptr, ::MetaOperation_Serialize, stream) !=
                eMetaOp_Succeed)
            result = eMetaOp_Fail;
    }
    return result;
}

// Passes the finishing step on to each flagged part. The earlier result is tested last in every
// condition, so one failure does not keep the remaining parts from being finished, and the call
// still reports it. A flagged part that is missing counts as a failure.
int32_t ParticleProperties::MetaOperation_SerializeFinish(void* object, MetaClassDescription* d,
                                                          MetaMemberDescription* m, void* userData) {
    auto* self = static_cast<ParticleProperties*>(object);
    if (!self) return eMetaOp_Fail;
    bool ok = Meta::DefaultSerializeFinish(object, d, m, userData) == eMetaOp_Succeed;
    MetaClassDescription* choreType = GetMetaClassDescription<Chore>();
    MetaClassDescription* samplesType = GetMetaClassDescription<ParticlePropertySamples>();
    for (Animation& a : self->mAnimations) {
        if (a.mDataFlags.Test(eData_Chore)) {
            Chore* chore = a.mhEmbeddedChore.GetObject();
            ok = chore && Meta::PerformOperation(chore, choreType, nullptr, ::MetaOperation_SerializeFinish,
                                                 userData) == eMetaOp_Succeed && ok;
        }
        if (a.mDataFlags.Test(eData_Samples))
            ok = a.mpSamples && Meta::PerformOperation(a.mpSamples, samplesType, nullptr,
                                                       ::MetaOperation_SerializeFinish, userData) == eMetaOp_Succeed &&
                 ok;
    }
    MetaClassDescription* textureType = GetMetaClassDescription<K7Texture>();
    // The count is limited again because this step can run on an object whose count Serialize has
    // not checked; a negative one simply gives no passes.
    const int32_t slots = self->mTextureCount < kTextureSlots ? self->mTextureCount : kTextureSlots;
    uint32_t mask = 1;
    for (int32_t j = 0; j < slots; ++j, mask = (mask << 1) | (mask >> 31)) {
        if (!(self->mTextureFlags.mFlags & mask)) continue;
        ok = self->mpTextures[j] && Meta::PerformOperation(self->mpTextures[j], textureType, nullptr,
                                                           ::MetaOperation_SerializeFinish, userData) ==
                                        eMetaOp_Succeed &&
             ok;
    }
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}
