// Start-up registration: the explicit calls that describe the engine's types
// and install the operation families of the intrinsic and value types.
#pragma once

#include <cstddef>

#include "gameengine/meta/metaclassdescription.h"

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

// Describes the intrinsic, string, symbol, math and container-base types and
// runs every installer below in start-up order. Called once by engine
// initialisation, and again after Meta::ReleaseAll when the engine restarts;
// a second call without a release changes nothing.
void RegisterEngineTypes();

void InstallPrimitiveSerializers();
void InstallComparisonOps();
void InstallArithmeticOps();
void InstallConvertFromOps();
void InstallObjectCrcOps();
void InstallLerpOps();
void InstallScalarMarkers();
void InstallToStringOps();
void InstallFromStringOps();
void InstallEquivalenceOps();
void InstallCreateAnimMixerOps();
void InstallCreateComputedValueOps();

}  // namespace Meta
