// The stored names of the container and enumeration descriptions: their
// clean names and the Symbols that files name them by.
#include <gtest/gtest.h>

#include "gameengine/meta/system/types/bitset.h"
#include "gameengine/meta/system/containers/darray.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/containers/deque.h"
#include "gameengine/meta/records/enumcatalogue.h"
#include "gameengine/meta/system/containers/list.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/containers/sarray.h"
#include "gameengine/meta/system/containers/set.h"
#include "support/goldennames.h"

namespace {

// Ties each description to three stored spellings: the raw type name, the clean name, and the
// 64-bit value of its Symbol. The clean form drops "class ", "struct " and "std::" wherever they
// stand, inside template arguments too, but keeps other scopes and the space between closing
// brackets. So "class Set<int,struct std::less<int> >" becomes "Set<int,less<int> >", while
// "struct EnlightenModule::EnumeQuality" loses just its keyword. Both names are compared as text,
// so a changed space or comma counts as a different name.
TEST(ContainerNames, GoldenRawAndCleanNamesAndSymbols) {
    // Registration has to come before the table, because the row initialisers already call
    // GetMetaClassDescription while the array is being built.
    Meta::RegisterEngineTypes();
    // The expected names are literals, not derived from the C++ types, so they hold whatever the
    // compiler calls a type: int32_t is stored as "int", uint64_t as "unsigned __int64" and
    // uint8_t as "unsigned char". Maps and sets spell out their default comparator, and array
    // lengths are part of the name, as in "SArray<float,3>". The nested enumerations are stored
    // under a scope other than their C++ one: EnlightenModuleEnums::EnumeQuality goes by
    // EnlightenModule.
    const golden::TypeName table[] = {
        {GetMetaClassDescription<DCArray<Symbol>>(), "class DCArray<class Symbol>", "DCArray<Symbol>",
         0x4252D2F4AC275D24ull},
        {GetMetaClassDescription<DCArray<String>>(), "class DCArray<class String>", "DCArray<String>",
         0x24642A39023F0F34ull},
        {GetMetaClassDescription<DCArray<int32_t>>(), "class DCArray<int>", "DCArray<int>",
         0x8D953B4CE053F7ACull},
        {GetMetaClassDescription<DCArray<uint64_t>>(), "class DCArray<unsigned __int64>",
         "DCArray<unsigned __int64>", 0x5660F74B875A64CAull},
        {GetMetaClassDescription<Map<Symbol, float>>(),
         "class Map<class Symbol,float,struct std::less<class Symbol> >", "Map<Symbol,float,less<Symbol> >",
         0x79C1F9499B9A18CBull},
        {GetMetaClassDescription<Map<String, String>>(),
         "class Map<class String,class String,struct std::less<class String> >",
         "Map<String,String,less<String> >", 0x98E610BA6BDD4302ull},
        {GetMetaClassDescription<Map<int32_t, Symbol>>(),
         "class Map<int,class Symbol,struct std::less<int> >", "Map<int,Symbol,less<int> >",
         0x84A805FA1F9644B7ull},
        {GetMetaClassDescription<Set<String>>(), "class Set<class String,struct std::less<class String> >",
         "Set<String,less<String> >", 0x41D5DC06FEB2BBF3ull},
        {GetMetaClassDescription<Set<Symbol>>(), "class Set<class Symbol,struct std::less<class Symbol> >",
         "Set<Symbol,less<Symbol> >", 0x7B6AB29343E6C98Aull},
        {GetMetaClassDescription<Set<uint64_t>>(),
         "class Set<unsigned __int64,struct std::less<unsigned __int64> >",
         "Set<unsigned __int64,less<unsigned __int64> >", 0x59AF8B366702FE8Eull},
        {GetMetaClassDescription<Set<int32_t>>(), "class Set<int,struct std::less<int> >",
         "Set<int,less<int> >", 0xA05FCE8560D09464ull},
        {GetMetaClassDescription<List<int32_t>>(), "class List<int>", "List<int>", 0x2913E82ADFBF4CADull},
        {GetMetaClassDescription<List<String>>(), "class List<class String>", "List<String>",
         0x32E8B2BE4942CDFAull},
        {GetMetaClassDescription<Deque<int32_t>>(), "class Deque<int>", "Deque<int>", 0x90C1784190723812ull},
        {GetMetaClassDescription<DArray<int32_t>>(), "class DArray<int>", "DArray<int>",
         0x56DB012C6E040C77ull},
        {GetMetaClassDescription<DArray<bool>>(), "class DArray<bool>", "DArray<bool>",
         0x7D0AE6CA0E07BD29ull},
        {GetMetaClassDescription<SArray<float, 3>>(), "class SArray<float,3>", "SArray<float,3>",
         0x84468782E02A1043ull},
        {GetMetaClassDescription<SArray<uint8_t, 32>>(), "class SArray<unsigned char,32>",
         "SArray<unsigned char,32>", 0xE91D99A4E9EE85E4ull},
        {GetMetaClassDescription<BitSetBase<3>>(), "class BitSetBase<3>", "BitSetBase<3>",
         0xE31CB0F3B2932710ull},
        {GetMetaClassDescription<EnumBase>(), "class EnumBase", "EnumBase", 0xCF7134C9149B5131ull},
        {GetMetaClassDescription<EnumHBAOBlurQuality>(), "struct EnumHBAOBlurQuality", "EnumHBAOBlurQuality",
         0x06B7A28E6C2D93DDull},
        {GetMetaClassDescription<EnlightenModuleEnums::EnumeQuality>(),
         "struct EnlightenModule::EnumeQuality", "EnlightenModule::EnumeQuality", 0x533E28DB4F24152Bull},
        {GetMetaClassDescription<SoundFootstepsEnums::EnumMaterial>(), "struct SoundFootsteps::EnumMaterial",
         "SoundFootsteps::EnumMaterial", 0xF439829E1E33CC1Aull},
        {GetMetaClassDescription<MovieCaptureInfoEnums::EnumCompressorType>(),
         "struct MovieCaptureInfo::EnumCompressorType", "MovieCaptureInfo::EnumCompressorType",
         0xDBD3D5D932FEA4DAull},
    };
    // No row count is passed: the length of the table comes from its initialiser, so a new row is
    // checked without any other edit.
    golden::ExpectTypeNames(table);
}

}  // namespace
