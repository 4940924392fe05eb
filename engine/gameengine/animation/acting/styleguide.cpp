// StyleGuide: its classes, copies and merges, the stored form of both the
// current and the older layout with its repairs, and the override map.
#include "gameengine/animation/acting/styleguide.h"

#include "gameengine/animation/acting/actingpreferences.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/log/log.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/properties/propertyset.h"

namespace P = ActingPreferences;

// The keys are declared before the setters and SetKeyValue give them values. The preference
// globals are read once, here, so changing one later affects only guides made afterwards.
StyleGuide::StyleGuide() {
    DeclareOverrideKeys();
    SetOverrideFloat1(P::gDefaultOverrideFloat1);
    SetOverrideFloat2(P::gDefaultOverrideFloat2);
    SetOverrideFloat3(P::gDefaultOverrideFloat3);
    SetOverridePriority(P::gDefaultOverridePriority);
    SetOverrideTangentMode(P::gDefaultOverrideTangentMode);
    PropertySet* overrides = GetOverrides();
    overrides->SetKeyValue<TRange<float>>(kOverrideRange1Key, P::gDefaultOverrideRange1);
    overrides->SetKeyValue<TRange<float>>(kOverrideRange2Key, P::gDefaultOverrideRange2);
    // These three ranges start as the single value 1 (from 1 to 1) and take nothing from the
    // preferences.
    const TRange<float> one(1.0f, 1.0f);
    overrides->SetKeyValue<TRange<float>>(kOverrideRange4Key, one);
    overrides->SetKeyValue<TRange<float>>(kOverrideRange5Key, one);
    overrides->SetKeyValue<TRange<float>>(kOverrideRange6Key, one);
}

// Delegating to the default constructor declares the override keys before CopyFrom writes to them.
// The cast is needed because CopyFrom takes a non-const guide and passes its classes on as
// non-const references.
StyleGuide::StyleGuide(const StyleGuide& other) : StyleGuide() { CopyFrom(const_cast<StyleGuide&>(other)); }

// The leading :: in the body picks the free function template, which the member of the same name
// would otherwise hide.
MetaClassDescription* MergeInGuideInfo::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<MergeInGuideInfo>();
}

MetaClassDescription* MergeInMoodInfo::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<MergeInMoodInfo>();
}

StyleGuide::~StyleGuide() { DeleteClasses(); }

MetaClassDescription* StyleGuide::GetOwnDescription() const {
    return ::GetMetaClassDescription<StyleGuide>();
}

MetaClassDescription* StyleGuide::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<StyleGuide>();
}

void StyleGuide::DeleteClasses() {
    // A class's destructor may take entries out of the array, so the count
    // is asked again after every deletion.
    for (int32_t i = 0; i < mPaletteClassPtrs.GetSize(); ++i) {
        ActingPaletteClass* raw = mPaletteClassPtrs[i].get();
        // The slot is emptied before the delete, so this entry no longer refers to the object
        // while its destructor runs.
        mPaletteClassPtrs[i] = nullptr;
        delete raw;
    }
    mPaletteClassPtrs.Clear();
}

// The array owns the class once the push succeeds. When the push fails the class is deleted and
// null returned, with neither the id counter nor the default touched, so callers must test the
// result.
ActingPaletteClass* StyleGuide::CreatePaletteClass(bool makeDefaultIfOnly) {
    auto* paletteClass = new ActingPaletteClass();
    if (!mPaletteClassPtrs.PushBack(Ptr<ActingPaletteClass>(paletteClass))) {
        delete paletteClass;
        return nullptr;
    }
    paletteClass->miUniqueID = GetNextUniqueID(true);
    paletteClass->SetOverrideParent(GetOverridesHandle());
    // The size is taken after the push, so it includes the new class: in an empty guide it is 1
    // and the class becomes the default, while with one class already there it is 2 and the
    // default stays.
    if (makeDefaultIfOnly && mPaletteClassPtrs.GetSize() == 1) mDefPaletteClassID = paletteClass->miUniqueID;
    return paletteClass;
}

// Own names are tried over the whole array before any alternate name. If the first class has the
// alternate "happy" and the second is named "Happy", a search for "HAPPY" gives the second. Among
// equal matches the earliest in the array wins.
ActingPaletteClass* StyleGuide::FindPaletteClass(const String& name) const {
    for (const Ptr<ActingPaletteClass>& paletteClass : mPaletteClassPtrs)
        if (paletteClass->mName.IsEqualLowered(name)) return paletteClass.get();
    for (const Ptr<ActingPaletteClass>& paletteClass : mPaletteClassPtrs)
        for (const String& alternate : paletteClass->mAlternateNames)
            if (alternate.IsEqualLowered(name)) return paletteClass.get();
    return nullptr;
}

ActingPaletteClass* StyleGuide::FindPaletteClassByID(int32_t id) const {
    for (const Ptr<ActingPaletteClass>& paletteClass : mPaletteClassPtrs)
        if (paletteClass->miUniqueID == id) return paletteClass.get();
    return nullptr;
}

// Takes out every class carrying the id, not just the first. The index moves on only when nothing
// was removed, because removal brings the next class to the same index.
void StyleGuide::RemovePaletteClass(int32_t id) {
    for (int32_t i = 0; i < mPaletteClassPtrs.GetSize();) {
        if (mPaletteClassPtrs[i]->miUniqueID != id) {
            ++i;
            continue;
        }
        ActingPaletteClass* raw = mPaletteClassPtrs[i].get();
        mPaletteClassPtrs.RemoveElement(i);
        delete raw;
    }
    // This runs after the removal, so entry 0 is a class that remains.
    if (id == mDefPaletteClassID)
        mDefPaletteClassID = mPaletteClassPtrs.IsEmpty() ? -1 : mPaletteClassPtrs[0]->miUniqueID;
}

// An unknown id leaves the current default in place and returns false.
bool StyleGuide::SetDefaultPaletteClass(int32_t id) {
    if (!FindPaletteClassByID(id)) return false;
    mDefPaletteClassID = id;
    return true;
}

// The lookup goes through FindPaletteClass, so letter case is ignored and a class with this text
// as an alternate name counts too. Passing false keeps the new class from becoming the default
// even in an empty guide. Null means the class could not be made.
ActingPaletteClass* StyleGuide::GetUserPaletteClass() {
    const String name(kUserPaletteClassName);
    if (ActingPaletteClass* found = FindPaletteClass(name)) return found;
    ActingPaletteClass* made = CreatePaletteClass(false);
    if (made) made->mName = name;
    return made;
}

void StyleGuide::ResetChosenGroups() {
    for (Ptr<ActingPaletteClass>& paletteClass : mPaletteClassPtrs)
        paletteClass->mChosenGroupID = -1;
}

// The copy first gets a fresh id from this guide's counter; a caller that has to keep the source's
// id writes it to the result afterwards, as CopyFrom does. Returns null when no class could be
// made.
ActingPaletteClass* StyleGuide::CopyClassIn(ActingPaletteClass& source, const Handle<PropertySet>& parent,
                                            const MergeInGuideInfo* merge, bool makeDefaultIfOnly) {
    ActingPaletteClass* made = CreatePaletteClass(makeDefaultIfOnly);
    if (made) made->CopyClassFrom(source, *this, parent, merge);
    return made;
}

void StyleGuide::CopyFrom(StyleGuide& other) {
    // Without this test a guide copied onto itself would delete the very classes it is about to
    // read.
    if (&other == this) return;
    CopyOverridesFrom(other, Handle<PropertySet>());
    DeleteClasses();
    for (Ptr<ActingPaletteClass>& paletteClass : other.mPaletteClassPtrs)
        if (ActingPaletteClass* made = CopyClassIn(*paletteClass, GetOverridesHandle(), nullptr, false))
            made->miUniqueID = paletteClass->miUniqueID;
    // Must follow the loop, since each CopyClassIn draws an id from this guide's counter. For a
    // source with classes 3 and 7 and a next id of 8, the copies get temporary ids, then 3 and 7,
    // and the counter ends at 8.
    miNextUniqueID = other.miNextUniqueID;
    mDefPaletteClassID = other.mDefPaletteClassID;
    mbGeneratesLookAts = other.mbGeneratesLookAts;
}

// Classes already in this guide stay, and the copies are added behind them. An unset source or the
// guide itself as source changes nothing.
void StyleGuide::MergeIn(const MergeInGuideInfo& merge) {
    StyleGuide* source = merge.mhSrcGuide.GetObject();
    if (!source || source == this) return;
    // The concrete type of the request chooses the kind of merge: null here means a plain merge,
    // otherwise only the classes named in the mood set are taken.
    const auto* moods = dynamic_cast<const MergeInMoodInfo*>(&merge);
    if (!moods) {
        CopyOverridesFrom(*source, Handle<PropertySet>());
        mDefPaletteClassID = source->mDefPaletteClassID;
        mbGeneratesLookAts = source->mbGeneratesLookAts;
    }
    // The copies are made with the source's overrides as parent, whereas CopyFrom passes this
    // guide's own.
    const Handle<PropertySet> parent = source->GetOverridesHandle();
    for (Ptr<ActingPaletteClass>& paletteClass : source->mPaletteClassPtrs) {
        // Only the class's main name is looked up, not its alternates. An empty mood set therefore
        // copies no class.
        if (moods && moods->mMoodNames.find(paletteClass->mName) == moods->mMoodNames.end()) continue;
        // The source's default class asks to be the default here, but CreatePaletteClass grants
        // that only if it is the first class in this guide.
        CopyClassIn(*paletteClass, parent, &merge, paletteClass->miUniqueID == source->mDefPaletteClassID);
    }
}

// Appends to whatever `out` already holds. Classes "Calm" and "Angry" with "Angry" as default add
// "Calm Angry Default: Angry "; without a default the text ends in "Default: " and one more blank.
String& StyleGuide::Describe(String& out) const {
    for (const Ptr<ActingPaletteClass>& paletteClass : mPaletteClassPtrs)
        out = out + paletteClass->mName + " ";
    const ActingPaletteClass* byDefault = GetDefaultPaletteClass();
    out = out + "Default: " + (byDefault ? byDefault->mName : String()) + " ";
    return out;
}

// ---- the stored form -------------------------------------------------------------------------

int32_t StyleGuide::MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                            void* userData) {
    auto* self = static_cast<StyleGuide*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!self || !stream) return eMetaOp_Fail;
    // Set before the members are written, so that the stored flags announce the class list that
    // follows them. Reading chooses between the two layouts by this bit.
    if (stream->IsWrite()) self->mFlags.Set(eClassesByPointer);
    const int32_t result = Meta::DefaultSerialize(object, d, m, userData);
    if (result != eMetaOp_Succeed) return result;

    bool changed = false;
    // The older form held the classes by value: each becomes a class held by
    // pointer, with its id.
    const auto moveInlineClasses = [self] {
        for (ActingPaletteClass& stored : self->mPaletteClasses)
            if (ActingPaletteClass* made =
                    self->CopyClassIn(stored, self->GetOverridesHandle(), nullptr, false))
                made->miUniqueID = stored.miUniqueID;
        self->mPaletteClasses.Clear();
    };
    // Can be asked only after the members are read, because the flags are among them. When
    // writing, the bit was set above, so the older branch is never taken.
    const bool legacy = !self->mFlags.Test(eClassesByPointer);
    if (legacy) {
        moveInlineClasses();
        changed = true;
    }
    self->mFlags.Set(eClassesByPointer);

    if (!legacy) {
        DCArray<Ptr<ActingPaletteClass>>& classes = self->mPaletteClassPtrs;
        int32_t count = classes.GetSize();
        if (!stream->serialize_int32(count)) return eMetaOp_Fail;
        MetaClassDescription* type = ::GetMetaClassDescription<ActingPaletteClass>();
        if (stream->IsRead()) {
            // The count comes from the stream, so it is checked before the array is resized with
            // it.
            if (!Acting::StoredCountFits(stream, count, "a style guide's palette classes") ||
                (count > 0 && !classes.Resize(count)))
                return eMetaOp_OutOfMemory;
            // The stored classes carry their ids; making them must not move the counter.
            const int32_t remembered = self->GetNextUniqueID(true);
            int32_t read = eMetaOp_Succeed;
            // Stops at the first class that fails; those made up to then stay in the array and
            // belong to the guide.
            for (int32_t i = 0; i < count && read == eMetaOp_Succeed; ++i) {
                ActingPaletteClass* made = self->CreatePaletteClass(false);
                read = made ? Acting::SerializeElement(made, type, stream) : eMetaOp_OutOfMemory;
            }
            // Put back before the result is tested, so a read that fails part-way restores the
            // counter too.
            self->miNextUniqueID = remembered;
            if (read != eMetaOp_Succeed) return read;
            // A guide of the current form keeps no inline classes; any that a
            // damaged or hand-made file holds are kept as classes of its own
            // after the stored ones, not left behind to be written again.
            if (!self->mPaletteClasses.IsEmpty()) {
                EngineLog("acting", "style guide %s holds %d classes of the older form beside its own; kept",
                          stream->GetName().AsDebugString(), self->mPaletteClasses.GetSize());
                moveInlineClasses();
                changed = true;
            }
        } else {
            for (Ptr<ActingPaletteClass>& paletteClass : classes) {
                const int32_t written = Acting::SerializeElement(paletteClass.get(), type, stream);
                if (written != eMetaOp_Succeed) return written;
            }
        }
    }

    DCArray<Ptr<ActingPaletteClass>>& classes = self->mPaletteClassPtrs;
    // Ids below 1 are replaced before the default is worked out, because the default is held as an
    // id. If the older default index is 1 and that class has id 0, it first gets a new id, and
    // that new id becomes the default.
    for (Ptr<ActingPaletteClass>& paletteClass : classes)
        if (paletteClass->miUniqueID < 1) paletteClass->miUniqueID = self->GetNextUniqueID(true);
    // An index outside the array falls back to the first class: 5 with three classes selects entry
    // 0. With no classes the default id is left as it is, and the index is cleared either way.
    if (self->mDefPaletteClassIndex != -1) {
        const int32_t index = self->mDefPaletteClassIndex;
        if (index >= 0 && index < classes.GetSize())
            self->mDefPaletteClassID = classes[index]->miUniqueID;
        else if (!classes.IsEmpty())
            self->mDefPaletteClassID = classes[0]->miUniqueID;
        self->mDefPaletteClassIndex = -1;
        changed = true;
    }
    // Catches a default id that belongs to no class. An empty guide keeps its id, and
    // GetDefaultPaletteClass then finds nothing.
    if (!classes.IsEmpty() && !self->FindPaletteClassByID(self->mDefPaletteClassID)) {
        self->mDefPaletteClassID = classes[0]->miUniqueID;
        changed = true;
    }
    if (changed) stream->SetFlags(MetaStream::eFlag_DataConverted);
    return eMetaOp_Succeed;
}

int32_t StyleGuide::MetaOperation_SerializeFinish(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                  void* userData) {
    auto* self = static_cast<StyleGuide*>(object);
    if (!self) return eMetaOp_Fail;
    // ActingOverridablePropOwner is the second base, so its part may begin at a different address
    // from the guide. Converting the pointer here, while its type is known, gives the base's
    // routine the right one.
    ActingOverridablePropOwner* base = self;
    const int32_t result =
        ActingOverridablePropOwner::MetaOperation_SerializeFinish(base, nullptr, nullptr, userData);
    const Handle<PropertySet> parent = self->GetOverridesHandle();
    for (Ptr<ActingPaletteClass>& paletteClass : self->mPaletteClassPtrs) {
        Meta::PerformOperation(paletteClass.get(), ::GetMetaClassDescription<ActingPaletteClass>(), nullptr,
                               ::MetaOperation_SerializeFinish, userData);
        // Linked after the class's own finishing step, so every class ends up under this guide's
        // overrides however it was made. The value returned below is the base's result alone.
        paletteClass->SetOverrideParent(parent);
    }
    return result;
}

int32_t StyleGuide::MetaOperation_LoadDependentResources(void* object, MetaClassDescription*,
                                                         MetaMemberDescription*, void* userData) {
    auto* self = static_cast<StyleGuide*>(object);
    if (!self) return eMetaOp_Fail;
    bool ok = true;
    // A class that fails is logged and the loop goes on, so the others still load their resources;
    // a single failure makes the whole result a failure.
    for (Ptr<ActingPaletteClass>& paletteClass : self->mPaletteClassPtrs) {
        if (Meta::PerformOperation(paletteClass.get(), ::GetMetaClassDescription<ActingPaletteClass>(),
                                   nullptr, ::MetaOperation_LoadDependentResources,
                                   userData) == eMetaOp_Succeed)
            continue;
        EngineLog("acting", "\"%s\": Failed to load all dependent resources.", paletteClass->mName.c_str());
        ok = false;
    }
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

// ---- the override map ------------------------------------------------------------------------

Handle<StyleGuide> GetStyleGuideOverride(const Handle<StyleGuide>& source) {
    PropertySet* prefs = GameEngine::GetPreferencesObject();
    const String* name =
        prefs ? prefs->GetKeyValue<String>(Symbol(P::kStyleGuideOverrideMap), true) : nullptr;
    // Covers missing preferences, a missing or empty map name and an empty source, all before the
    // map resource is asked for.
    if (!name || name->empty() || source.IsEmpty()) return Handle<StyleGuide>();
    const Handle<StyleGuideMapper> mapper(ResourceAddress(*name),
                                          GetMetaClassDescription<StyleGuideMapper>());
    const StyleGuideMapper* map = mapper.GetObject();
    if (!map) return Handle<StyleGuide>();
    // Only one step is followed: with A mapped to B and B to C, asking for A gives B. An empty
    // result means there is no replacement, so the caller has to go on using its own guide.
    const auto found = map->mStyleGuideMap.find(source);
    return found != map->mStyleGuideMap.end() ? found->second : Handle<StyleGuide>();
}
