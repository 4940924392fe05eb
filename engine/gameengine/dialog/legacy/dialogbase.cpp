// The base of the legacy dialog elements: rules, background chores, the
// dependent-branch visibility test, parents and moves, the base copy rule,
// the language-text helpers, the stored form of the base part (its members,
// then the rule and the style guides) and its hand-written description; the
// id-list helpers the kinds share; the legacy dialog hooks.
#include <algorithm>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/log/log.h"
#include "gameengine/dialog/legacy/dialogresource.h"
#include "gameengine/dialog/legacy/legacydialoghooks.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/base/metamemberoffset.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/resource/tree/objcachemgr.h"

// ---- hooks -------------------------------------------------------------------------

namespace {

// The table is a function-local static, so it is built on first use and can be filled even from
// another file's static initialisation.
LegacyDialogHooks& Hooks() {
    static LegacyDialogHooks hooks;
    return hooks;
}

}  // namespace

namespace LegacyDialogServices {

// Replaces the whole table at once: a hook left null in the new table goes back to its neutral
// answer, whatever was registered before.
void SetHooks(const LegacyDialogHooks& hooks) { Hooks() = hooks; }
const LegacyDialogHooks& GetHooks() { return Hooks(); }

// A caller that only wants the yes or no may pass a null info; the scratch record then takes the
// output, so the hook is handed a valid pointer either way. Without a hook the command counts as
// not parsed.
bool ParseActingCommand(const String& command, const String& speaker, ActingCommandInfo* info) {
    ActingCommandInfo scratch;
    return Hooks().mpParseActingCommand &&
           Hooks().mpParseActingCommand(command, speaker, info ? info : &scratch);
}
bool IsKnownSpeaker(const String& speaker) {
    return Hooks().mpIsKnownSpeaker && Hooks().mpIsKnownSpeaker(speaker);
}
bool IsActionActor(const String& speaker) {
    return Hooks().mpIsActionActor && Hooks().mpIsActionActor(speaker);
}
String ActorToAgent(const String& speaker) {
    return Hooks().mpActorToAgent ? Hooks().mpActorToAgent(speaker) : String();
}
String StyleGuideForSpeaker(const String& speaker) {
    return Hooks().mpStyleGuideForSpeaker ? Hooks().mpStyleGuideForSpeaker(speaker) : String();
}
// Without a hook nothing is placed, and since there is no result the caller cannot tell.
void PlaceActing(Chore* chore, int32_t agent, const String& command, const String& speaker, float start,
                 float duration, const StyleGuideRef* guide) {
    if (Hooks().mpPlaceActing) Hooks().mpPlaceActing(chore, agent, command, speaker, start, duration, guide);
}

}  // namespace LegacyDialogServices

// ---- id lists ----------------------------------------------------------------------------

namespace DialogIDs {

// Gives the position of the first match, or -1, which EraseAt and SwapWithNeighbour reject as an
// index.
int32_t IndexOf(const DArray<int32_t>& ids, int32_t id) {
    for (int32_t i = 0; i < ids.GetSize(); ++i)
        if (ids[i] == id) return i;
    return -1;
}

bool Contains(const DArray<int32_t>& ids, int32_t id) { return IndexOf(ids, id) >= 0; }

// Closes the gap by shifting the later ids down one, because their order is meaningful to the
// lists' owners: {5, 7, 9} with index 1 becomes {5, 9, 9} and then, with the size lowered, {5, 9}.
bool EraseAt(DArray<int32_t>& ids, int32_t index) {
    if (index < 0 || index >= ids.GetSize()) return false;
    for (int32_t i = index; i + 1 < ids.GetSize(); ++i)
        ids[i] = ids[i + 1];
    --ids.mSize;
    return true;
}

// Up means towards the front. Both positions must lie in the list, so with {5, 7, 9} index 0 up
// (neighbour -1) and index 2 down (neighbour 3) change nothing and return false.
bool SwapWithNeighbour(DArray<int32_t>& ids, int32_t index, bool up) {
    const int32_t other = up ? index - 1 : index + 1;
    if (index < 0 || index >= ids.GetSize() || other < 0 || other >= ids.GetSize()) return false;
    std::swap(ids[index], ids[other]);
    return true;
}

}  // namespace DialogIDs

// ---- DialogBase --------------------------------------------------------------------------

DialogBase::~DialogBase() = default;

MetaClassDescription* DialogBase::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DialogBase>();
}

// Calling this is not a plain query: it makes a missing rule and raises eHasRule, which the stored
// form uses to decide whether a rule follows. Use it only where the element is meant to have a
// rule.
Rule* DialogBase::GetOrCreateRule() {
    if (!mpRule) {
        mpRule = std::make_unique<Rule>();
        mpRule->mFlags.Set(4);
        mpRule->SetLogicProperties(GameEngine::GetGameLogicProps());
    }
    mFlags.Set(eHasRule);
    return mpRule.get();
}

void DialogBase::DeleteRule() {
    mpRule.reset();
    mFlags.Clear(eHasRule);
}

// An empty rule gets an empty name; any other is named after its place, so an element "Greet" in
// resource "intro" gives "intro:Greet". The name is derived, so it goes stale when the resource or
// the element is renamed until this runs again.
void DialogBase::UpdateRuleName() {
    if (!mpRule) return;
    const String name = mpRule->IsEmpty() ? String() : GetResourceName() + ":" + GetName(true);
    if (mpRule->mName != name) mpRule->mName = name;
}

// Inheritance reaches one level only: the parent is asked with inherit off, so a grandparent's
// chore is not found. A handle whose object cannot be had counts as no chore of its own.
Handle<Chore> DialogBase::GetBackgroundChore(bool inherit) {
    if (mhBackgroundChore.GetObject()) return mhBackgroundChore;
    if (inherit && mpResource && mParentUID != 0)
        if (DialogBase* parent = mpResource->FindElementByUID(mParentUID))
            return parent->GetBackgroundChore(false);
    return Handle<Chore>();
}

bool DialogBase::TestDependentVisBranch() {
    if (mDependentVisBranch.empty()) return true;
    // A test that comes back to this element through the branches' items
    // (a dependency cycle in the data) answers false inside.
    if (mbTestingDependentVisibility) return false;
    // The resource is looked up in the cache by name instead of through mpResource, so an element
    // of a nameless or uncached resource fails the test.
    const Handle<DialogResource> handle = GetResourceHandle();
    DialogResource* resource = handle.GetObject();
    if (!resource) return false;
    DialogBranch* branch = nullptr;
    for (const auto& entry : resource->mResBranches)
        if (entry.second && entry.second->mName.IsEqualLowered(mDependentVisBranch)) {
            branch = entry.second.get();
            break;
        }
    if (!branch) return false;
    // Raised only around the item loop, which has no early return, so it is always lowered again.
    // If item A depends on a branch whose item C depends on A's branch, A's test asks C, C's asks
    // A, and A answers false there, ending the recursion.
    mbTestingDependentVisibility = true;
    bool visible = false;
    // One visible item is enough and ends the loop. An item in fallback mode does not count, and a
    // branch without items gives false.
    for (int32_t i = 0; i < branch->mItems.GetSize() && !visible; ++i) {
        DialogItem* item = resource->GetResItem(branch->mItems[i]);
        visible = item && item->IsVisible() && !item->mbFallbackModeOn;
    }
    mbTestingDependentVisibility = false;
    return visible;
}

DialogBase* DialogBase::GetParent() const {
    return mpResource ? mpResource->FindElementByUID(mParentUID) : nullptr;
}

String DialogBase::GetResourceName() const { return mpResource ? mpResource->GetName() : String(); }

// Gives an empty handle for an element without a resource or in a nameless one; callers have to
// test the object.
Handle<DialogResource> DialogBase::GetResourceHandle() const {
    Handle<DialogResource> handle;
    if (mpResource && !mpResource->GetName().empty())
        ObjCacheMgr::FindCachedObject(handle, ResourceAddress(mpResource->GetName()));
    return handle;
}

// A parent moves its child by the id within the resource, while an element without a parent is
// moved by the resource itself, by UID. The two numbers are not interchangeable.
bool DialogBase::MoveInParent(bool up) {
    if (!mpResource) return false;
    if (DialogBase* parent = mpResource->FindElementByUID(mParentUID)) return parent->MoveChild(GetID(), up);
    return mpResource->MoveElementByUID(mUID, up);
}

// The resource is taken over only when this element has none, so a copy made in another resource
// stays there. The rule is copied by value into this element's own rule, never shared. UID and
// parent UID are left alone, so the copy keeps its own identity.
void DialogBase::CopyBaseFrom(const DialogBase& other) {
    if (!mpResource) mpResource = other.mpResource;
    mDialogElemType = other.mDialogElemType;
    if (other.mpRule) *GetOrCreateRule() = *other.mpRule;
    mhBackgroundChore = other.mhBackgroundChore;
    mDependentVisBranch = other.mDependentVisBranch;
}

String DialogBase::GetLanguageText(int32_t languageID) {
    LanguageDatabase* database = LanguageDatabase::GetCurrent().GetObject();
    LanguageResource* record = database ? database->FindResource(languageID) : nullptr;
    return record ? record->GetText() : String();
}

// The result is the id to keep: languageID after a non-empty text, -1 after an empty one (which is
// still written to the record), 0 when the database has no such record and -1 when there is no
// database.
int32_t DialogBase::SetLanguageText(int32_t languageID, const String& text) {
    LanguageDatabase* database = LanguageDatabase::GetCurrent().GetObject();
    if (!database) return -1;
    LanguageResource* record = database->FindResource(languageID);
    if (!record) return 0;
    record->SetText(text);
    return text.empty() ? -1 : languageID;
}

void DialogBase::CountOne(LangIDCounts& counts, int32_t id) { ++counts[id]; }

// Repeats are kept: two proxies with id 12 add 12 twice here and raise counts[12] by two in
// CountProxy. Proxies outside the current database are passed over by both.
void DialogBase::CollectProxy(DArray<int32_t>& ids, const LanguageResourceProxy& proxy) {
    if (proxy.IsInCurrentDatabase()) ids.Add(proxy.mLangID);
}

void DialogBase::CountProxy(LangIDCounts& counts, const LanguageResourceProxy& proxy) {
    if (proxy.IsInCurrentDatabase()) CountOne(counts, proxy.mLangID);
}

// The stored order is members, rule, style guides. The members must come first, since on a read
// they bring in mFlags and mbHasStyleGuides, which tell whether the other two parts follow.
int32_t DialogBase::MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                            void* userData) {
    auto* self = static_cast<DialogBase*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!self || !stream) return eMetaOp_Fail;
    // Done before the members are written, so that a flag with no rule or an empty one behind it
    // is not stored and no rule part is written for it.
    if (self->mFlags.Test(eHasRule) && (!self->mpRule || self->mpRule->IsEmpty())) self->DeleteRule();
    // Derived from the pointer only on a write; on a read the stored value decides.
    if (stream->IsWrite()) self->mbHasStyleGuides = self->mpStyleGuides != nullptr;
    const int32_t result = Meta::DefaultSerialize(object, d, m, userData);
    if (result != eMetaOp_Succeed) return result;
    if (self->mFlags.Test(eHasRule)) {
        Rule* rule = self->GetOrCreateRule();
        const int32_t ruleResult = Meta::PerformOperation(rule, ::GetMetaClassDescription<Rule>(), nullptr,
                                                          ::MetaOperation_Serialize, stream);
        if (ruleResult != eMetaOp_Succeed) return ruleResult;
    }
    if (self->mbHasStyleGuides) {
        // A read starts from a fresh array, so guides held before it are dropped rather than added
        // to.
        if (stream->IsRead()) self->mpStyleGuides = std::make_unique<DCArray<StyleGuideRef>>();
        if (!self->mpStyleGuides) return eMetaOp_Fail;
        const int32_t guidesResult = Meta::PerformOperation(
            self->mpStyleGuides.get(), ::GetMetaClassDescription<DCArray<StyleGuideRef>>(), nullptr,
            ::MetaOperation_Serialize, stream);
        if (guidesResult != eMetaOp_Succeed) return guidesResult;
    }
    // An element read with one of these two UIDs marks the stream as converted, unless only the
    // local database is in use.
    if (stream->IsRead() && (self->mUID == 0 || self->mUID == 0xFFFFFFFFu) &&
        !LegacyDialogPreferences::UseOnlyLocalDatabase())
        stream->SetFlags(MetaStream::eFlag_DataConverted);
    return eMetaOp_Succeed;
}

// The rule and the style guides are not described members, so the default pass does not reach them
// and the finish step has to be passed on by hand.
int32_t DialogBase::MetaOperation_SerializeFinish(void* object, MetaClassDescription* d,
                                                  MetaMemberDescription* m, void* userData) {
    auto* self = static_cast<DialogBase*>(object);
    if (!self) return eMetaOp_Fail;
    const int32_t result = Meta::DefaultSerializeFinish(object, d, m, userData);
    if (result != eMetaOp_Succeed) return result;
    if (self->mFlags.Test(eHasRule) && self->mpRule)
        Meta::PerformOperation(self->mpRule.get(), ::GetMetaClassDescription<Rule>(), nullptr,
                               ::MetaOperation_SerializeFinish, userData);
    if (self->mbHasStyleGuides && self->mpStyleGuides)
        Meta::PerformOperation(self->mpStyleGuides.get(), ::GetMetaClassDescription<DCArray<StyleGuideRef>>(),
                               nullptr, ::MetaOperation_SerializeFinish, userData);
    return eMetaOp_Succeed;
}

// ---- the base description ------------------------------------------------------------------

namespace {

// A measurable stand-in of the abstract base.
class BaseProbe final : public DialogBase {
public:
    BaseProbe() : DialogBase(nullptr, eElem_Line) {}
    // Specified with no engine user named.
    Handle<PropertySet> GetDefaultProperties() override { return Handle<PropertySet>(); }
    // Specified with no engine user named: the measuring stand-in's answer; the base's description never asks it.
    int32_t GetID() override { return 0; }
};

// Swaps the base view for the element's own: for an item, the description becomes DialogItem's.
// Object and description are replaced together, so that they keep matching.
void CastBase(void** object, MetaClassDescription** description) {
    auto* element = static_cast<DialogBase*>(*object);
    *description = element->GetMetaClassDescription();
    *object = element->GetObject();
}

// The base is never made, copied or deleted through its description.
constexpr MetaTypeFunctions kBaseTypeFunctions{nullptr, nullptr, nullptr, nullptr, nullptr, &CastBase};

}  // namespace

void MetaType<DialogBase>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_Serialize, &DialogBase::MetaOperation_Serialize},
        {MetaOperation_SerializeFinish, &DialogBase::MetaOperation_SerializeFinish},
    };
    // Static, so the addresses handed to the description stay good after this returns. The array
    // needs one entry for each AddMember call below.
    static MetaMemberDescription sMembers[8];
    const BaseProbe probe;
    // Offsets are measured from the DialogBase part, so the probe is viewed through a base
    // reference. The probe itself may go at the end of the function, as only the offsets are kept.
    const DialogBase& base = probe;
    d->mTypeFunctions = &kBaseTypeFunctions;
    d->InstallOperations(sOperations);
    d->AddMember(&sMembers[0], "mDialogElemType", Meta::MemberOffset(base, &base.mDialogElemType), 0x40,
                 GetMetaClassDescription<int32_t>());
    d->AddMember(&sMembers[1], "mUID", Meta::MemberOffset(base, &base.mUID), 0,
                 GetMetaClassDescription<uint32_t>());
    d->AddMember(&sMembers[2], "mhBackgroundChore", Meta::MemberOffset(base, &base.mhBackgroundChore), 0,
                 GetMetaClassDescription<Handle<Chore>>());
    d->AddMember(&sMembers[3], "mbHasStyleGuides", Meta::MemberOffset(base, &base.mbHasStyleGuides), 0,
                 GetMetaClassDescription<bool>());
    d->AddMember(&sMembers[4], "mDependentVisBranch", Meta::MemberOffset(base, &base.mDependentVisBranch), 0,
                 GetMetaClassDescription<String>());
    d->AddMember(&sMembers[5], "mDescriptiveName", Meta::MemberOffset(base, &base.mDescriptiveName), 0,
                 GetMetaClassDescription<String>());
    d->AddMember(&sMembers[6], "mFlags", Meta::MemberOffset(base, &base.mFlags), 0,
                 GetMetaClassDescription<Flags>());
    d->AddMember(&sMembers[7], "mTaskID", Meta::MemberOffset(base, &base.mTaskID), 0,
                 GetMetaClassDescription<uint32_t>());
}
