// Two project-level language resources: the language register ("lanreg"),
// a unique-id generator for the project's language resources named by the
// project's language properties, and the language lookup map ("llm",
// "LanguageLookup.llm"), which tells the dialog graph owning a language
// resource id. Main thread only.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/base/string.h"
#include "gameengine/dialog/graph/dlg.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/handles/resourcemeta.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/meta/system/types/trange.h"
#include "gameengine/meta/hosted/uid.h"

class ResourceConcreteLocation;

class LanguageRegister : public UID::Generator {
public:
    static constexpr const char* kExtension = "lanreg";
    static constexpr const char* kProjectFile = "project_lang.prop";
    static constexpr const char* kRegisterNameKey = "Language Register Name";
    static constexpr const char* kRegisterNameDefault = "register.lanreg";
    static constexpr const char* kEnableNewSystemKey = "Language Sync-- Enable New System for Project";

    LanguageRegister() = default;
    LanguageRegister(const LanguageRegister&) = default;
    LanguageRegister& operator=(const LanguageRegister&) = default;
    ~LanguageRegister() override;
    MetaClassDescription* GetOwnDescription() const override;

    // Creates or merges "project_lang.prop" at the location.
    static bool CreateProjectProperties(ResourceConcreteLocation* location);
    // The default files' project writer: CreateProjectProperties, a failure
    // logged.
    static void WriteProjectFile(ResourceConcreteLocation* location);
    // The register the loaded preferences name; empty without one.
    // Specified with no engine user named.
    static Handle<LanguageRegister> GetHandle();
};

class LanguageLookupMap {
public:
    static constexpr const char* kExtension = "llm";
    static constexpr const char* kResourceName = "LanguageLookup.llm";

    class DlgIDSet {
    public:
        // An id inside the range; a bound at its open value stands for none.
        // Specified with no engine user named: FindDlg's range test.
        bool RangeContains(uint32_t id) const;
        // Specified with no engine user named.
        void Clear();

        TRange<uint32_t> mIDRange;
        Set<uint32_t> mAdditionalIDs;
        Handle<Dlg> mhDlg;
    };

    // Specified with no engine user named.
    static Handle<LanguageLookupMap> GetHandle();
    // The dialog owning the id: a loaded one of a range, else a loaded one
    // of the further ids, else the last one that matched; empty for none.
    // Specified with no engine user named.
    Handle<Dlg> FindDlg(uint32_t id) const;
    // Specified with no engine user named.
    void AddDlg(const Handle<Dlg>& dlg);
    // Specified with no engine user named.
    DlgIDSet* FindOrAddIDSet(const Handle<Dlg>& dlg, bool create);
    // Specified with no engine user named.
    void ClearIDSets();

    DCArray<DlgIDSet> mIDSets;
};

// The language module's start-up and shutdown hooks; they do nothing.
namespace Language {
void Initialize();
void Shutdown();
}  // namespace Language

QV_META_TYPE_NAME(LanguageRegister, "class LanguageRegister");
QV_META_DECLARE_TYPE(LanguageRegister);
QV_DECLARE_HANDLES(LanguageRegister);
QV_META_TYPE_NAME(LanguageLookupMap, "class LanguageLookupMap");
QV_META_DECLARE_TYPE(LanguageLookupMap);
QV_META_TYPE_NAME(LanguageLookupMap::DlgIDSet, "class LanguageLookupMap::DlgIDSet");
QV_META_DECLARE_TYPE(LanguageLookupMap::DlgIDSet);
QV_DECLARE_HANDLES(LanguageLookupMap);
QV_DECLARE_CONTAINER(DCArray<LanguageLookupMap::DlgIDSet>);
QV_DECLARE_CONTAINER(Set<uint32_t>);
