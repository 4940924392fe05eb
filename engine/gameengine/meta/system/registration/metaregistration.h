// Start-up registration: the explicit calls that describe the engine's types
// and install the operation families of the intrinsic and value types.
#pragma once

#include <cstddef>
#include <vector>

#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/description/metaclassdescription.h"

// One operation of an installer: the type's getter and a static record that
// belongs to this entry alone.
struct MetaInstallEntry {
    MetaClassDescription* (*mGetter)();
    MetaOperationDescription mRecord;
};

namespace Meta {

// Installs each record on its type; an id the type already has keeps its
// earlier function.
template <size_t N>
void InstallEntries(MetaInstallEntry (&entries)[N]) {
    for (MetaInstallEntry& e : entries)
        e.mGetter()->InstallOperation(&e.mRecord);
}

// Registers every engine type the installed catalogues hold, in start-up
// order: (1) the compiler's integer types, (2) the operation installers
// below, then the string member search's (stringmembersearch.h), (3) the
// value, record and enumeration types of the registration list, (5)
// RegisterEngineTypes2, (6) the animated value of the list, (7)
// RegisterEngineTypes3, then every catalogue entry no list names but the
// keyframe samples (KeyframedValue<T>::Sample, registered on first use) and
// (8) RegisterAnimatedValueTypes, the last step. Names of the list no
// catalogue holds are passed over. Called once by engine
// initialisation, and again after Meta::ReleaseAll when the engine restarts;
// a second call without a release changes nothing.
void RegisterEngineTypes();
// Step 5: for each resource class of the list, its description, its
// handle's and the handle's CreateAnimMixer operation.
void RegisterEngineTypes2();
// Step 7: the container types of the list.
void RegisterEngineTypes3();
// Step 8, the last: the descriptions of the animated value classes, for each
// animatable value type in the catalogue's order its keyframed, compact and
// constant value (each getter registers what its members name: the typed
// interface, the sample array and the value type). `called`, when given,
// receives the clean name of each getter run, in order.
// Test double's entry: tests read the getters run, in order, through `called`.
void RegisterAnimatedValueTypes(std::vector<String>* called = nullptr);

void InstallPrimitiveSerializers();
void InstallComparisonOps();
void InstallArithmeticOps();
void InstallConvertFromOps();
void InstallObjectCrcOps();
void InstallLerpOps();
void InstallOp14Markers();
void InstallToStringOps();
void InstallFromStringOps();
void InstallEquivalenceOps();
void InstallCreateAnimMixerOps();
void InstallCreateComputedValueOps();

}  // namespace Meta
