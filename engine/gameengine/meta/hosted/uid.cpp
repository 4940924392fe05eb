// UID::Generator and UID::Owner: the id counter and the descriptions of both.
#include "gameengine/meta/hosted/uid.h"

#include "gameengine/meta/base/metamemberoffset.h"

namespace UID {

// Hands out ids from a counter held in each generator and describes both identity classes. An
// owner built from a generator draws its id through GetNextUniqueID; the counter is itself a
// described member.
Generator::~Generator() = default;

MetaClassDescription* Generator::GetOwnDescription() const { return GetMetaClassDescription<Generator>(); }

int32_t Generator::GetNextUniqueID(bool advance) {
    // Restarting before the read keeps the largest id at 0x7FFFFFFE, so id + 1 below cannot
    // overflow.
    if (miNextUniqueID < 1 || miNextUniqueID == kWrap) miNextUniqueID = 1;
    const int32_t id = miNextUniqueID;
    // With the counter at 7, repeated peeks all give 7; an advancing call gives 7 and leaves 8.
    if (advance) miNextUniqueID = id + 1;
    return id;
}

Owner::~Owner() = default;

MetaClassDescription* Owner::GetOwnDescription() const { return GetMetaClassDescription<Owner>(); }

}  // namespace UID

namespace {

// Member flag 0x20 of the stored ids: carried, tested by no engine code.
constexpr uint32_t kIdMemberFlags = 0x20;

}  // namespace

void MetaType<UID::Generator>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaMemberDescription sNext;
    // The class has virtual functions, so the offset is measured on a live object instead of with
    // offsetof.
    const UID::Generator probe;
    d->mTypeFunctions = &MetaCastingTypeFunctions<UID::Generator, UID::Generator>::kTable;
    d->AddMember(&sNext, "miNextUniqueID", Meta::MemberOffset(probe, &probe.miNextUniqueID), 0,
                 GetMetaClassDescription<int32_t>());
}

void MetaType<UID::Owner>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaMemberDescription sId;
    const UID::Owner probe;
    d->mTypeFunctions = &MetaCastingTypeFunctions<UID::Owner, UID::Owner>::kTable;
    d->AddMember(&sId, "miUniqueID", Meta::MemberOffset(probe, &probe.miUniqueID), kIdMemberFlags,
                 GetMetaClassDescription<int32_t>());
}
