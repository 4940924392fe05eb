// StyleGuideRef: the class and group ids checked against the guide, the
// override, and the conversion of older palette-class indexes.
#include "gameengine/animation/acting/styleguideref.h"

#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"

// Keeps a guide, a class and a group as a handle plus numeric ids, and looks the class up through
// the handle on each use instead of storing a pointer. The setters can check an id only while its
// owner resolves, so callers set the guide first, then the class, then the group. ApplyOverride
// exchanges the guide and carries the class across, and the serialize operation turns an index
// from older data into a class id.
void StyleGuideRef::SetStyleGuide(const Handle<StyleGuide>& guide) {
    mhStyleGuide = guide;
    if (const StyleGuide* loaded = mhStyleGuide.GetObject()) {
        const ActingPaletteClass* byDefault = loaded->GetDefaultPaletteClass();
        mPaletteClassUID = byDefault ? byDefault->miUniqueID : UID::kInvalidID;
    }
}

void StyleGuideRef::SetPaletteClassUID(int32_t id) {
    mPaletteClassUID = id;
    if (id == UID::kInvalidID) return;
    // An unloaded guide leaves the id unchecked, so GetPaletteClass may later return null for it.
    if (const StyleGuide* loaded = mhStyleGuide.GetObject())
        if (!loaded->FindPaletteClassByID(id)) mPaletteClassUID = UID::kInvalidID;
}

void StyleGuideRef::SetPaletteClassGroupUID(int32_t id) {
    mPaletteClassGroupUID = id;
    if (id == UID::kInvalidID) return;
    if (const ActingPaletteClass* paletteClass = GetPaletteClass())
        if (!paletteClass->FindPaletteGroup(id)) mPaletteClassGroupUID = UID::kInvalidID;
}

ActingPaletteClass* StyleGuideRef::GetPaletteClass() const {
    const StyleGuide* loaded = mhStyleGuide.GetObject();
    return loaded ? loaded->FindPaletteClassByID(mPaletteClassUID) : nullptr;
}

void StyleGuideRef::ApplyOverride() {
    const StyleGuide* own = mhStyleGuide.GetObject();
    if (mOverridden || !own) return;
    const Handle<StyleGuide> replacement = GetOverrideGuide();
    const StyleGuide* other = replacement.GetObject();
    // Resolved while the handle still names the old guide, because GetPaletteClass searches
    // whichever guide is current.
    const ActingPaletteClass* current = GetPaletteClass();
    if (!other || !current) return;
    const ActingPaletteClass* match = nullptr;
    // Default pairs with default even if the names differ. Other classes match by name without
    // regard to case, and the first match wins.
    if (current == own->GetDefaultPaletteClass()) {
        match = other->GetDefaultPaletteClass();
    } else {
        for (const Ptr<ActingPaletteClass>& candidate : other->GetPaletteClasses())
            if (candidate->mName.IsEqualLowered(current->mName)) {
                match = candidate.get();
                break;
            }
    }
    if (!match) return;
    const int32_t id = match->miUniqueID;
    // The handle must change first, since SetPaletteClassUID checks the id against it.
    mhStyleGuide = replacement;
    SetPaletteClassUID(id);
    mOverridden = true;
}

int32_t StyleGuideRef::MetaOperation_Serialize(void* object, MetaClassDescription* d,
                                               MetaMemberDescription* m, void* userData) {
    auto* ref = static_cast<StyleGuideRef*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!ref || !stream) return eMetaOp_Fail;
    const int32_t result = Meta::DefaultSerialize(object, d, m, userData);
    if (result != eMetaOp_Succeed || ref->mPaletteClassIndex == -1) return result;
    if (const StyleGuide* guide = ref->mhStyleGuide.GetObject()) {
        const DCArray<Ptr<ActingPaletteClass>>& classes = guide->GetPaletteClasses();
        const int32_t index = ref->mPaletteClassIndex;
        // With three classes, index 2 takes the third one's id, while 3 or -5 takes the default's.
        if (index >= 0 && index < classes.GetSize()) {
            ref->mPaletteClassUID = classes[index]->miUniqueID;
        } else if (const ActingPaletteClass* byDefault = guide->GetDefaultPaletteClass()) {
            ref->mPaletteClassUID = byDefault->miUniqueID;
        }
    }
    ref->mPaletteClassIndex = -1;
    stream->SetFlags(MetaStream::eFlag_DataConverted);
    return eMetaOp_Succeed;
}
