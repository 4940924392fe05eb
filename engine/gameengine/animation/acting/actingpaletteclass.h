// ActingPaletteClass: one named way of acting of a character: its palettes,
// accent palettes and palette groups, the ids it issues them, the default
// group and the weighted choice of a group.
#pragma once

#include <cstdint>

#include "gameengine/animation/acting/actingpalette.h"
#include "gameengine/animation/acting/actingpalettegroup.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/hosted/uid.h"

struct MergeInGuideInfo;

class ActingPaletteClass : public UID::Generator, public UID::Owner, public ActingOverridablePropOwner {
public:
    // mFlags: saved or loaded once; the accent palettes are stored.
    static constexpr uint32_t eStored = 0x1;
    static constexpr uint32_t eAccentsStored = 0x2;

    // The older style-idle path's players of a class and their janitor
    // (animation/acting/paletteclassstatus.h).
    class PaletteClassStatus;
    class PaletteClassMonitor;

    // The one group "Default" (id 1 in a new class), its default.
    ActingPaletteClass();
    // Copies clone the palettes, accent palettes and groups, keeping their
    // ids: two classes never own the same objects.
    ActingPaletteClass(const ActingPaletteClass& other);
    ActingPaletteClass(ActingPaletteClass&& other) noexcept;
    ActingPaletteClass& operator=(const ActingPaletteClass& other);
    ActingPaletteClass& operator=(ActingPaletteClass&& other) noexcept;
    ~ActingPaletteClass() override;
    MetaClassDescription* GetOwnDescription() const override;
    void* GetMostDerivedObject() override { return this; }
    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObject() override { return this; }

    // ---- palettes (the accent forms are the same) ----------------------------

    // A palette of the default group with a fresh id under the class's overrides.
    ActingPalette* CreatePalette();
    // Specified with no engine user named.
    void RemovePalette(int32_t id);
    void RemoveAllPalettes();
    // Specified with no engine user named.
    ActingPalette* FindPalette(int32_t id) const;
    DCArray<Ptr<ActingPalette>>& GetPalettes() { return mPalettePtrs; }
    // Specified with no engine user named.
    void GetPalettesInGroup(DCArray<Ptr<ActingPalette>>& out, int32_t groupID) const;
    ActingAccentPalette* CreateAccentPalette();
    // Specified with no engine user named.
    void RemoveAccentPalette(int32_t id);
    void RemoveAllAccentPalettes();
    // Specified with no engine user named.
    ActingAccentPalette* FindAccentPalette(int32_t id) const;
    DCArray<Ptr<ActingAccentPalette>>& GetAccentPalettes() { return mAccentPalettePtrs; }
    // Specified with no engine user named.
    void GetAccentPalettesInGroup(DCArray<Ptr<ActingAccentPalette>>& out, int32_t groupID) const;

    // ---- groups --------------------------------------------------------------

    // A group of the name with a fresh id and weight 1.
    ActingPaletteGroup* CreatePaletteGroup(const String& name);
    // CreatePaletteGroup("Default") as the default group.
    ActingPaletteGroup* CreateDefaultPaletteGroup();
    // An empty name becomes "New Group N", the first N no group's name has in
    // any letter case.
    ActingPaletteGroup* AddPaletteGroup(const String& name);
    // Not the default group. Its palettes are deleted, or move to the default
    // group; its accent palettes stay as they are.
    // Specified with no engine user named.
    void RemovePaletteGroup(int32_t id, bool deletePalettes);
    ActingPaletteGroup* FindPaletteGroup(int32_t id) const;
    ActingPaletteGroup* FindPaletteGroupByName(const String& name) const;
    // The default group, else the first; null without groups.
    ActingPaletteGroup* GetDefaultPaletteGroup() const;
    // Specified with no engine user named.
    bool SetDefaultPaletteGroup(int32_t id);
    // A group drawn by weight from the engine's random generator; with keep,
    // later calls answer it again until one without keep.
    // Specified with no engine user named.
    ActingPaletteGroup* ChoosePaletteGroup(bool keep);
    // Test double's entry: the engine never calls this; tests read a class's groups.
    DCArray<Ptr<ActingPaletteGroup>>& GetPaletteGroups() { return mPaletteGroupPtrs; }

    // Specified with no engine user named.
    DCArray<String>& GetAlternateNames() { return mAlternateNames; }
    // Any resource of a palette (accent palettes aside) is in memory or loads.
    // Specified with no engine user named.
    bool HasLoadableResource();
    // The source's groups, palettes and accent palettes with their ids under
    // `parent`; the class's own id is the next of `ids`. The merge
    // description's renaming options change nothing here.
    void CopyClassFrom(ActingPaletteClass& source, UID::Generator& ids, const Handle<PropertySet>& parent,
                       const MergeInGuideInfo* merge = nullptr);

    // The ten style keys of an agent's properties (idle and guide of each of
    // the five style slots) set to the empty text.
    static void ClearAgentStyleKeys(const Handle<PropertySet>& agentProps);

    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_SerializeFinish(void* object, MetaClassDescription* d,
                                                 MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_LoadDependentResources(void* object, MetaClassDescription* d,
                                                        MetaMemberDescription* m, void* userData);

    String mName{"please enter class name"};
    DCArray<Ptr<ActingPalette>> mPalettePtrs;              // owned; stored by the class's serializer
    DCArray<Ptr<ActingAccentPalette>> mAccentPalettePtrs;  // owned; stored by the class's serializer
    DCArray<Ptr<ActingPaletteGroup>> mPaletteGroupPtrs;    // owned; stored by the class's serializer
    DCArray<String> mAlternateNames;
    int32_t mDefaultPaletteGroupID = -1;
    int32_t mChosenGroupID = -1;  // never stored
    Flags mFlags;
    bool mInstantChange = false;

private:
    void DeleteOwned();
    void CloneOwnedFrom(const ActingPaletteClass& other);
    bool RepairIDs();
};

inline void PtrModifyRefCount(ActingPaletteClass*, int32_t) {}

QV_META_TYPE_NAME(ActingPaletteClass, "class ActingPaletteClass");
QV_META_DECLARE_TYPE(ActingPaletteClass);
QV_DECLARE_CONTAINER(DCArray<Ptr<ActingPalette>>);
QV_DECLARE_CONTAINER(DCArray<Ptr<ActingAccentPalette>>);
QV_DECLARE_CONTAINER(DCArray<Ptr<ActingPaletteGroup>>);
