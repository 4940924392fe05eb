// DlgObjID and DlgObjIDOwner: their descriptions and the id renewal.
#include "gameengine/meta/hosted/dlgobjid.h"

#include <atomic>

#include "gameengine/meta/base/metamemberoffset.h"
#include "gameengine/meta/system/description/metaoperations.h"

// The counter starts at 0 in each process, so the sequence of ids repeats from run to run;
// distinctness holds within one process only. Relaxed order is enough because fetch_add alone
// gives each thread its own counter value and no other data depends on it.
void DlgObjID::Generate(DlgObjID& out) {
    // A counter through a bijective 64-bit mix: distinct for 2^64 calls and
    // spread over the value range, so generated ids do not cluster in maps.
    static std::atomic<uint64_t> sCounter{0};
    for (;;) {
        uint64_t z = sCounter.fetch_add(1, std::memory_order_relaxed) + 0x9E3779B97F4A7C15ull;
        // Adding a constant, xoring with a right shift and multiplying by an odd number can each
        // be undone modulo 2^64, so two counter values never meet in one result. Changing a
        // multiplier to an even number would break that.
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // Exactly one counter value maps to the null id, so the loop repeats at most once in a
        // full cycle.
        if (z != kNullValue) {
            out.mID = Symbol(z);
            return;
        }
    }
}

DlgObjIDOwner::~DlgObjIDOwner() = default;

MetaClassDescription* DlgObjIDOwner::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgObjIDOwner>();
}

int32_t DlgObjIDOwner::MetaOperation_RenewDlgObjIDs(void* object, MetaClassDescription* d,
                                                    MetaMemberDescription* m, void* userData) {
    if (!object) return eMetaOp_Fail;
    // The object's own id changes before its members are walked, so a failure among the members
    // still leaves the new id in place.
    static_cast<DlgObjIDOwner*>(object)->RenewID();
    return Meta::CallOperationOnMembers(object, d, m, ::MetaOperation_RenewDlgObjIDs,
                                        &Meta::DefaultRenewDlgObjIDs, userData)
               ? eMetaOp_Succeed
               : eMetaOp_Fail;
}

void MetaType<DlgObjID>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaMemberDescription sId;
    const DlgObjID probe;
    d->mTypeFunctions = &MetaTypeFunctionsOf<DlgObjID>::kTable;
    d->AddMember(&sId, "mID", Meta::MemberOffset(probe, &probe.mID), 0, GetMetaClassDescription<Symbol>());
}

void MetaType<DlgObjIDOwner>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaMemberDescription sId;
    static MetaOperationDescription sRenew(::MetaOperation_RenewDlgObjIDs,
                                           &DlgObjIDOwner::MetaOperation_RenewDlgObjIDs);
    // The offset is measured on a real object because the class has virtual functions, for which
    // offsetof is not guaranteed.
    const DlgObjIDOwner probe;
    d->mTypeFunctions = &MetaCastingTypeFunctions<DlgObjIDOwner, DlgObjIDOwner>::kTable;
    // Member flag 0x20: carried, tested by no engine code.
    d->AddMember(&sId, "mDlgObjID", Meta::MemberOffset(probe, &probe.mDlgObjID), 0x20,
                 GetMetaClassDescription<DlgObjID>());
    d->InstallOperation(&sRenew);
}
