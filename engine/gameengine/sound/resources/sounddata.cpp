// SoundData: its load (no bytes read), its length and cache requests through
// the sound system, and its description.
#include "gameengine/sound/resources/sounddata.h"

#include "gameengine/meta/system/handles/metaembedded.h"
#include "gameengine/meta/system/handles/metahandleimpl.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/system/handles/resourceloadrequest.h"
#include "gameengine/sound/common/soundengine.h"
#include "gameengine/sound/mix/soundbussnapshot.h"

namespace {

// Sound objects are made here from a name and a location alone, and whatever concerns the audio
// itself is passed on to the function table in this variable. The table starts with null pointers
// and each use tests its pointer first, so calls made before SetServices do nothing or give a
// length of 0. Property lookup is a second path: it depends on the shared default handle being
// pointed at the default set, and falls back to that handle. RegisterMetaClass ties the static
// operations to the type, which is how generic code reaches the load, length and cache functions.
SoundDataServices gServices;

}  // namespace

void SoundData::CreateDefaultPropertySet(ResourceConcreteLocation* location) {
    PropertySet defaults;
    defaults.SetKeyValue(Keys::kGainDb, 0.0f);
    defaults.SetKeyValue(Keys::kReverbSendDb, 0.0f);
    // The cast matters because the argument's type decides the type stored under the key; this one
    // is a 32-bit integer while the levels around it are floats.
    defaults.SetKeyValue(Keys::kPitchCents, int32_t(0));
    defaults.SetKeyValue(Keys::kBus, Symbol());
    defaults.SetKeyValue(Keys::kStream, false);
    defaults.SetKeyValue(Keys::kPositional, false);
    defaults.SetKeyValue(Keys::kLowPassEnabled, false);
    defaults.SetKeyValue(Keys::kHighPassEnabled, false);
    // Both cutoffs sit at the open end of their range, a low-pass at 22000 and a high-pass at 0,
    // so a set that enables a filter without giving a cutoff changes the sound very little.
    defaults.SetKeyValue(Keys::kLowPassCutoff, 22000.0f);
    defaults.SetKeyValue(Keys::kHighPassCutoff, 0.0f);
    defaults.SetKeyValue(Keys::kBusSnapshot, Handle<SoundBusSnapshot::Snapshot>());
    PropertySet::CreateOrMergePropFile(location, String(kDefaultsFile), defaults);
}

Handle<PropertySet>& SoundData::DefaultPropertyHandle() {
    // Built on the first call and shared by all callers. The reference is mutable so that the
    // handle can be pointed at its file later, and an assignment through it is seen by every later
    // lookup.
    static Handle<PropertySet> sDefault;
    return sDefault;
}

Handle<PropertySet> SoundData::GetSoundPropertySet(Symbol name) {
    const Handle<PropertySet>& fallback = DefaultPropertyHandle();
    Symbol ownName = name;
    // The suffix is added to the full name, so a sound called "steps.wav" looks for
    // "steps.wav.prop" and not "steps.prop".
    ownName.Concat(".prop");
    // The handle table is asked first, and the resource locations are searched only when it does
    // not know the name. The fallback is returned when both miss.
    if (!Handle<PropertySet>::NameExists(ownName)) {
        // The name may still be a resource the table has not met yet.
        if (!ResourceFindConcreteLocation(ownName)) return fallback;
    }
    Handle<PropertySet> own(ResourceAddress(ownName), GetMetaClassDescription<PropertySet>());
    // A set that exists under the right name but does not inherit the sound defaults is passed
    // over, because readers expect the sound keys to be present.
    return IsSoundPropertySet(own) ? own : fallback;
}

bool SoundData::IsSoundPropertySet(const Handle<PropertySet>& handle) {
    const Handle<PropertySet>& defaults = DefaultPropertyHandle();
    PropertySet* set = handle.GetObject();
    // With an empty default handle no set qualifies, so GetSoundPropertySet then returns that
    // empty handle even for a sound that has a file of its own.
    if (!set || defaults.IsEmpty()) return false;
    // Equality is tested beside parentage because the default set is not its own parent yet does
    // hold the keys.
    return handle == defaults || set->IsMyParent(defaults, true);
}

// Replaces the whole table by copy, so passing a default-constructed SoundDataServices withdraws
// all three functions at once.
void SoundData::SetServices(const SoundDataServices& services) { gServices = services; }

const SoundDataServices& SoundData::GetServices() { return gServices; }

Symbol SoundData::GetLocationName() const { return mpLocation ? mpLocation->GetName() : Symbol(); }

float SoundData::GetLength(bool refresh) {
    // Only a length above 0 counts as known. With 2.5 stored the call returns at once; with the
    // initial -1, or a 0 from an earlier failed answer, the service is asked again.
    if (mLength > 0.0f && !refresh) return mLength;
    // The answer is stored whatever it is, so a refresh while no service is registered turns a
    // stored 2.5 into 0, which the next call treats as unknown.
    mLength =
        gServices.mpGetSoundLength ? gServices.mpGetSoundLength(mName, GetLocationName(), mbStream) : 0.0f;
    return mLength;
}

void SoundData::Preload(float order) {
    // The keep-until stamp is the frame the sample cache counts in.
    if (gServices.mpLoadCachedSound)
        gServices.mpLoadCachedSound(SoundSystemInternal::GetEngineFrame(), mName, GetLocationName(), order, -1.0f,
                                    true);
}

// Uses the same name and location pair as Preload, so both address the same sound.
void SoundData::Unload() {
    if (gServices.mpUnloadEventSamples) gServices.mpUnloadEventSamples(mName, GetLocationName());
}

// The outcome is reported in two places: the return value answers the request's mode, while
// mbFound tells whether the file was found. A probe returns success even for a missing file, so
// its caller has to read mbFound.
int32_t LoadWithoutReading(ResourceLoadRequest* request,
                           void* (*make)(Symbol name, const Ptr<ResourceConcreteLocation>& location)) {
    if (!request) return eMetaOp_Fail;
    const Symbol name = request->mAddress.GetName();
    // Without a location the search starts at the root, and the result is written back into the
    // request for the caller to use. A missing root counts as not found.
    if (!request->mpLocation) {
        ResourceLogicalLocation* root = ResourceGetRootLocation();
        Ptr<ResourceConcreteLocation> found =
            root ? root->LocateConcrete(name) : Ptr<ResourceConcreteLocation>();
        request->mpLocation = Ptr<HandleLocation>(found.get());
        request->mbFound = found != nullptr;
    } else {
        // A location that came with the request is only asked whether it holds the name; no other
        // place is searched when it does not.
        request->mbFound = ResourceConcreteLocation::Of(request->mpLocation.get())->HasResource(name);
    }
    if (request->mMode == eResourceLoad_Load && request->mbFound) {
        // The audio thread opens the file itself when it is first needed.
        request->mpObject = make(name, ResourceConcreteLocation::Of(request->mpLocation));
        return request->mpObject ? eMetaOp_Succeed : eMetaOp_Fail;
    }
    // Locate depends on having a location, not on mbFound, so a given location that lacks the file
    // still succeeds. A load whose file was not found passes this line and fails on the next.
    if (request->mMode == eResourceLoad_Locate) return request->mpLocation ? eMetaOp_Succeed : eMetaOp_Fail;
    return request->mMode == eResourceLoad_Probe ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t SoundData::MetaOperation_Load(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    // The lambda captures nothing, which lets it convert to the plain function pointer that `make`
    // is; a capture would stop this from compiling.
    return LoadWithoutReading(static_cast<ResourceLoadRequest*>(userData),
                              [](Symbol name, const Ptr<ResourceConcreteLocation>& location) -> void* {
                                  auto* sound =
                                      static_cast<SoundData*>(MetaTypeFunctionsOf<SoundData>::New());
                                  if (!sound) return nullptr;
                                  // Only name and location are filled in. The length keeps its
                                  // initial -1, so the first GetLength asks the service.
                                  sound->mName = name;
                                  sound->mpLocation = location;
                                  return sound;
                              });
}

int32_t SoundData::MetaOperation_GetLength(void* object, MetaClassDescription*, MetaMemberDescription*,
                                           void* userData) {
    auto* sound = static_cast<SoundData*>(object);
    auto* length = static_cast<float*>(userData);
    if (!sound || !length) return eMetaOp_Fail;
    *length = sound->GetLength(false);
    return eMetaOp_Succeed;
}

int32_t SoundData::MetaOperation_AddToCache(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                            void* userData) {
    const int32_t result = Meta::RegisterEmbeddedResources(object, d, m, userData);
    // The cache record is remembered only after registration has succeeded, so a failure leaves
    // the earlier mpCacheInfo in place. The pointer is borrowed and must not be released through
    // the sound.
    if (result == eMetaOp_Succeed && object)
        static_cast<SoundData*>(object)->mpCacheInfo = static_cast<HandleObjectInfo*>(userData);
    return result;
}

int32_t SoundData::MetaOperation_LoadDependentResources(void*, MetaClassDescription*, MetaMemberDescription*,
                                                        void*) {
    // There is nothing further to load for a sound, and success lets a caller that checks results
    // carry on.
    return eMetaOp_Succeed;
}

int32_t SoundData::MetaOperation_GetSoundCode(void*, MetaClassDescription*, MetaMemberDescription*,
                                              void* userData) {
    // A null result pointer is skipped and the query still succeeds, unlike
    // MetaOperation_GetLength, which fails on one.
    if (auto* code = static_cast<int32_t*>(userData)) *code = kSoundCode;
    return eMetaOp_Succeed;
}

int32_t SoundData::MetaOperation_GetStorageKind(void*, MetaClassDescription*, MetaMemberDescription*,
                                                void* userData) {
    if (auto* kind = static_cast<int32_t*>(userData)) *kind = kStorageKind;
    return eMetaOp_Succeed;
}

void MetaType<SoundData>::RegisterMetaClass(MetaClassDescription* d) {
    // Static so that the table outlives this call, since the installed operations belong to a
    // description that stays in use.
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_Load, &SoundData::MetaOperation_Load},
        {MetaOperation_GetLength, &SoundData::MetaOperation_GetLength},
        {MetaOperation_AddToCache, &SoundData::MetaOperation_AddToCache},
        {MetaOperation_AddToPlaybackController, &SoundData::MetaOperation_AddToPlaybackController},
        {MetaOperation_GetSoundCode, &SoundData::MetaOperation_GetSoundCode},
        {MetaOperation_LoadDependentResources, &SoundData::MetaOperation_LoadDependentResources},
        {MetaOperation_GetStorageKind, &SoundData::MetaOperation_GetStorageKind},
    };
    d->mExtension = "wav";
    // Adds one bit and keeps those already set. The relaxed order makes only the change itself
    // atomic; it does not publish the fields written around it.
    d->mFlags.fetch_or(MetaFlag_Bit2000000, std::memory_order_relaxed);
    d->mTypeFunctions = &MetaTypeFunctionsOf<SoundData>::kTable;
    d->InstallOperations(sOperations);
}

QV_INSTANTIATE_HANDLES(SoundData);
