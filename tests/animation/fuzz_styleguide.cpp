// Style guides: libFuzzer target for the ".style" reader (the current form
// with its classes, palettes, accent palettes, groups and resources behind
// the members, the older form's inline classes, the repairs), the finishing
// pass, a copy and the writer over what was read. Built and run by
// scripts/fuzz.sh; the seeds in tests/data/animation/fuzzstyle are the
// guides the style guide test writes.
//
// A guide read whole has no inline classes left, ids of at least 1, a
// default class when it has classes, and classes whose palettes all belong
// to one of their groups, the default group among them.
#include <cstddef>
#include <cstdint>

#include "animation/fuzzengine.h"
#include "animation/fuzzwriteback.h"
#include "gameengine/animation/acting/styleguide.h"

namespace {

template <class T>
bool HasGroup(const ActingPaletteClass& owner, const DCArray<Ptr<T>>& palettes) {
    for (const Ptr<T>& palette : palettes)
        if (!palette || palette->miUniqueID < 1 || !owner.FindPaletteGroup(palette->mGroupMembershipUID))
            return false;
    return true;
}

void Check(const StyleGuide& guide) {
    if (!guide.mPaletteClasses.IsEmpty() || guide.mDefPaletteClassIndex != -1) __builtin_trap();
    if (!guide.GetPaletteClasses().IsEmpty() && !guide.GetDefaultPaletteClass()) __builtin_trap();
    for (const Ptr<ActingPaletteClass>& owner : guide.GetPaletteClasses()) {
        if (!owner || owner->miUniqueID < 1) __builtin_trap();
        if (!owner->FindPaletteGroup(owner->mDefaultPaletteGroupID)) __builtin_trap();
        if (!HasGroup(*owner, owner->mPalettePtrs) || !HasGroup(*owner, owner->mAccentPalettePtrs))
            __builtin_trap();
        for (const Ptr<ActingPaletteGroup>& group : owner->mPaletteGroupPtrs)
            if (!group || group->miUniqueID < 1) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzengine::Start();
    StyleGuide guide;
    if (!fuzzengine::Read(data, size, "fuzz.style", guide, true)) return 0;
    Check(guide);
    StyleGuide copy(guide);
    if (copy.GetPaletteClasses().GetSize() != guide.GetPaletteClasses().GetSize()) __builtin_trap();
    Check(copy);
    fuzzwriteback::WriteBack(guide);
    return 0;
}
