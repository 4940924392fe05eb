// The descriptions of DateStamp, Ptr<PtrBase> and the text alignment enumerations.
#include "gameengine/meta/system/types/metacommon.h"

// Fills the descriptions of a counted pointer, a date and two alignment enumerations. The pointer
// is a bare pointer-sized value marked as not serialized, the date is spelled out field by field,
// and the enumerations go through Meta::FillEnumWrapper. Member records are static, while the
// table they are filled from is needed only during the call.
void MetaType<Ptr<PtrBase>>::RegisterMetaClass(MetaClassDescription* d) {
    static_assert(sizeof(Ptr<PtrBase>) == sizeof(void*));
    d->AddFlags(MetaFlag_NotSerialized);
    d->mTypeFunctions = &MetaPlainTypeFunctions<sizeof(void*)>::kTable;
}

void MetaType<DateStamp>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaMemberDescription sMembers[9];
    struct Field {
        const char* name;
        int64_t offset;
        MetaClassDescription* type;
    };
    MetaClassDescription* byte = GetMetaClassDescription<uint8_t>();
    const Field fields[] = {
        {"mSec", offsetof(DateStamp, mSec), byte},
        {"mMin", offsetof(DateStamp, mMin), byte},
        {"mHour", offsetof(DateStamp, mHour), byte},
        {"mMday", offsetof(DateStamp, mMday), byte},
        {"mMon", offsetof(DateStamp, mMon), byte},
        {"mYear", offsetof(DateStamp, mYear), byte},
        {"mWday", offsetof(DateStamp, mWday), byte},
        {"mYday", offsetof(DateStamp, mYday), GetMetaClassDescription<uint16_t>()},
        {"mIsdst", offsetof(DateStamp, mIsdst), byte},
    };
    // The fields described take 8 single bytes and one 16-bit number, 10 bytes in all; the other
    // two are padding that no member covers.
    static_assert(sizeof(DateStamp) == 12);
    d->mTypeFunctions = &MetaTypeFunctionsOf<DateStamp>::kTable;
    // sMembers must have at least as many entries as fields, so a new field means raising its size
    // too.
    for (size_t i = 0; i < std::size(fields); ++i)
        d->AddMember(&sMembers[i], fields[i].name, fields[i].offset, 0, fields[i].type);
}

// Text is matched against these names exactly and the numbers are what mVal holds, so changing
// either alters how existing data is read.
QV_ENUM_VALUES(EnumHTextAlignmentType, {"None", 0}, {"Left Justified", 1}, {"Centered", 2},
               {"Right Justified", 3})
QV_ENUM_VALUES(EnumVTextAlignmentType, {"None", 0}, {"Top", 1}, {"Middle", 2}, {"Bottom", 3})
