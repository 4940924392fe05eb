// StyleGuide: a character's acting style (resource "style"): its palette
// classes in order, the default one, the override values every class
// inherits; the project's override map of style guides (StyleGuideMapper,
// resource "sgm") and the merge descriptions of the guide tools.
#pragma once

#include <cstdint>

#include "gameengine/animation/acting/actingpaletteclass.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/meta/hosted/uid.h"

class StyleGuide;

// What a merge takes from a source guide; the renaming options are for the
// tools, the merge hands them on unchanged. The first two fields are held
// for the tools and not described: a weak pointer (a copy shares its slot)
// and a handle (a copy holds one more reference); nothing here reads them.
struct MergeInGuideInfo {
    virtual ~MergeInGuideInfo() = default;
    // The description of the request's own class: a request held as this
    // base casts to its concrete class through it.
    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual void* GetObject() { return this; }
    WeakPtr<WeakPointerID> mpHeldObject;
    HandleBase mhHeldResource;
    Handle<StyleGuide> mhSrcGuide;
    bool mbRenameChoresAndAgents = false;
    bool mbRenameJoints = false;
    String mCurrentAgentName;
    String mNewAgentName;
    Map<String, String> mRemapInChoreName;
    Map<String, String> mRemapInJointName;
};

// A merge of only the named classes (moods).
struct MergeInMoodInfo : MergeInGuideInfo {
    MetaClassDescription* GetMetaClassDescription() const override;

    Set<String> mMoodNames;
};

class StyleGuide : public UID::Generator, public ActingOverridablePropOwner {
public:
    // mFlags: the classes are stored after the members (the current form).
    static constexpr uint32_t eClassesByPointer = 0x1;
    static constexpr const char* kUserPaletteClassName = "__uSeR_pAl_cLaSS___";

    // The override keys declared, with the process-wide defaults of the
    // automatic-acting settings in force now.
    StyleGuide();
    // A copy with copies of the classes (CopyFrom).
    StyleGuide(const StyleGuide& other);
    StyleGuide& operator=(const StyleGuide&) = delete;
    ~StyleGuide() override;
    MetaClassDescription* GetOwnDescription() const override;
    void* GetMostDerivedObject() override { return this; }
    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObject() override { return this; }

    // A class with the guide's next id under the guide's overrides; the
    // default when asked and it is the only one.
    ActingPaletteClass* CreatePaletteClass(bool makeDefaultIfOnly);
    // By name in any letter case, then by alternate name; null for neither.
    ActingPaletteClass* FindPaletteClass(const String& name) const;
    ActingPaletteClass* FindPaletteClassByID(int32_t id) const;
    // The default moves to the first class left (-1 for none) when it goes.
    // Specified with no engine user named.
    void RemovePaletteClass(int32_t id);
    ActingPaletteClass* GetDefaultPaletteClass() const { return FindPaletteClassByID(mDefPaletteClassID); }
    // Specified with no engine user named.
    bool SetDefaultPaletteClass(int32_t id);
    // The class named "__uSeR_pAl_cLaSS___", made (not default) when absent.
    // Specified with no engine user named.
    ActingPaletteClass* GetUserPaletteClass();
    // Specified with no engine user named.
    DCArray<Ptr<ActingPaletteClass>>& GetPaletteClasses() { return mPaletteClassPtrs; }
    const DCArray<Ptr<ActingPaletteClass>>& GetPaletteClasses() const { return mPaletteClassPtrs; }
    // Specified with no engine user named.
    void ResetChosenGroups();

    // The other's overrides and copies of its classes with their ids, its
    // next id, default and look-at switch.
    void CopyFrom(StyleGuide& other);
    // The source guide's classes (a mood merge: those named) copied in; a
    // plain merge takes its overrides, default and look-at switch too.
    // Nothing when the source does not load.
    // Specified with no engine user named.
    void MergeIn(const MergeInGuideInfo& merge);
    // Each class's name and a blank, then "Default: ", the default's name and a blank.
    // Specified with no engine user named.
    String& Describe(String& out) const;

    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_SerializeFinish(void* object, MetaClassDescription* d,
                                                 MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_LoadDependentResources(void* object, MetaClassDescription* d,
                                                        MetaMemberDescription* m, void* userData);

    int32_t mDefPaletteClassID = -1;
    bool mbGeneratesLookAts = true;
    DCArray<Ptr<ActingPaletteClass>> mPaletteClassPtrs;  // owned; stored by the guide's serializer
    Flags mFlags;
    DCArray<ActingPaletteClass> mPaletteClasses;  // the older form's classes; empty once loaded
    int32_t mDefPaletteClassIndex = -1;           // the older form's default; -1 once loaded

private:
    void DeleteClasses();
    ActingPaletteClass* CopyClassIn(ActingPaletteClass& source, const Handle<PropertySet>& parent,
                                    const MergeInGuideInfo* merge, bool makeDefaultIfOnly);
};

// The project's map from style guides to the guides that replace them.
class StyleGuideMapper {
public:
    Map<Handle<StyleGuide>, Handle<StyleGuide>> mStyleGuideMap;
};

// The guide the override map named by the preference "Style Guide Override
// Map" puts in place of `source`; the empty handle when there is no map, it
// does not load or maps nothing for the guide.
Handle<StyleGuide> GetStyleGuideOverride(const Handle<StyleGuide>& source);

QV_META_TYPE_NAME(MergeInGuideInfo, "struct MergeInGuideInfo");
QV_META_DECLARE_TYPE(MergeInGuideInfo);
QV_META_TYPE_NAME(MergeInMoodInfo, "struct MergeInMoodInfo");
QV_META_DECLARE_TYPE(MergeInMoodInfo);
QV_META_TYPE_NAME(StyleGuide, "class StyleGuide");
QV_META_DECLARE_TYPE(StyleGuide);
QV_DECLARE_HANDLES(StyleGuide);
QV_META_TYPE_NAME(StyleGuideMapper, "class StyleGuideMapper");
QV_META_DECLARE_TYPE(StyleGuideMapper);
QV_DECLARE_HANDLES(StyleGuideMapper);
QV_DECLARE_CONTAINER(DCArray<Ptr<ActingPaletteClass>>);
QV_DECLARE_CONTAINER(DCArray<ActingPaletteClass>);
QV_DECLARE_CONTAINER(Map<Handle<StyleGuide>, Handle<StyleGuide>>);
