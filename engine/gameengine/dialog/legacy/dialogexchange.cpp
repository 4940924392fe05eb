// Legacy dialog exchanges: an ordered run of lines and tool notes played
// with the exchange's chore, their copies, and the tool operation that
// writes the lines' acting into the chore.
#include <algorithm>

#include "gameengine/core/log/log.h"
#include "gameengine/dialog/legacy/dialogresource.h"
#include "gameengine/dialog/base/displaytext.h"
#include "gameengine/dialog/legacy/legacydialoghooks.h"
#include "gameengine/meta/system/description/metaoperations.h"

namespace {

// Lines after the first start this long after the previous one ends.
constexpr float kLineGap = 0.011f;

}  // namespace

DialogExchange::DialogExchange() : DialogBase(nullptr, eElem_Exchange) {}

DialogExchange::DialogExchange(DialogResource* resource) : DialogBase(resource, eElem_Exchange) {}

// The base gets the other exchange's resource before CopyFrom runs, because AppendLine can only
// create line copies when this exchange has a resource. The copies therefore live in the same
// resource as the originals, under ids of their own.
DialogExchange::DialogExchange(const DialogExchange& other)
    : DialogBase(other.GetResource(), eElem_Exchange) {
    CopyFrom(other);
}

DialogExchange::~DialogExchange() = default;

MetaClassDescription* DialogExchange::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DialogExchange>();
}

// The resource creates and holds the line; mElems records only its id and type, so the order of
// play is the order of appending. Returns null without a resource, and mElems is then unchanged.
DialogLine* DialogExchange::AppendLine() {
    DialogResource* resource = GetResource();
    if (!resource) return nullptr;
    int32_t id = 0;
    DialogLine* line = resource->NewLine(&id);
    mElems.Add(ExchangeElem{id, eElemLine});
    // The line receives mUID as it stands now; LinkChildren hands it out again to lines already
    // present.
    line->SetParentUID(mUID);
    return line;
}

// Replaces everything this exchange holds. Lines are duplicated into this exchange's own resource
// and get new ids, while note elements keep their ids because mNotes is taken over whole. Copying
// onto itself has to return early, or the first step would remove the very lines to be copied.
DialogExchange& DialogExchange::CopyFrom(const DialogExchange& other) {
    if (this == &other) return *this;
    RemoveChildrenFromResource();
    CopyBaseFrom(other);
    // The cached id belongs to this exchange within its resource, so it is looked up and not taken
    // from the other.
    mCachedID = GetResource() ? GetResource()->GetExchangeID(this) : 0;
    mBranchLink = other.mBranchLink;
    mEnterScript = other.mEnterScript;
    mExitScript = other.mExitScript;
    mDispTextProxy = other.mDispTextProxy;
    mNotes = other.mNotes;
    mExitTrigger = other.mExitTrigger;
    mhChore = other.mhChore;
    DialogResource* source = other.GetResource();
    for (const ExchangeElem& elem : other.mElems) {
        if (elem.mType == eElemNote) {
            mElems.Add(elem);
        } else if (elem.mType == eElemLine) {
            const DialogLine* line = source ? source->GetResLine(elem.mID) : nullptr;
            // An id that the source's resource cannot resolve is passed over, so the copy can end
            // up with fewer elements than the original.
            if (!line) continue;
            if (DialogLine* copy = AppendLine()) copy->CopyFrom(*line);
        }
    }
    return *this;
}

// Moves only the elements and notes; branch link, scripts, display text and chore of both
// exchanges stay as they are. Lines change hands by being copied and then removed from the source,
// so their ids change and ids held elsewhere do not carry over.
void DialogExchange::TakeElementsFrom(DialogExchange& source) {
    if (&source == this) return;
    RemoveChildrenFromResource();
    DialogResource* from = source.GetResource();
    for (const ExchangeElem& elem : source.mElems) {
        if (elem.mType == eElemNote) {
            mElems.Add(elem);
        } else if (elem.mType == eElemLine) {
            const DialogLine* line = from ? from->GetResLine(elem.mID) : nullptr;
            if (!line) continue;
            if (DialogLine* copy = AddLine()) copy->CopyFrom(*line);
        }
    }
    mNotes = source.mNotes;
    // This must come last: it removes the source's lines from their resource and clears its notes,
    // both of which are read above.
    source.RemoveChildrenFromResource();
}

// Shared first step of CopyFrom and TakeElementsFrom, which both rebuild the list from empty.
// Without a resource the line ids are simply dropped from the list.
void DialogExchange::RemoveChildrenFromResource() {
    // Lines leave from the back; then the list and the notes are emptied.
    for (int32_t i = mElems.GetSize() - 1; i >= 0; --i)
        if (mElems[i].mType == eElemLine && GetResource()) GetResource()->RemoveResLine(mElems[i].mID);
    mElems.mSize = 0;
    mNotes.Clear();
}

// The exchange's own display text is governed by skipDisplayTexts alone; its lines are visited
// only when recursive is set, and both flags are passed on to them.
void DialogExchange::CollectLangIDs(DArray<int32_t>& ids, bool skipDisplayTexts, bool recursive) {
    if (!skipDisplayTexts) CollectProxy(ids, mDispTextProxy);
    if (!recursive) return;
    for (int32_t i = 0; i < GetNumLines(); ++i)
        if (DialogLine* line = GetLine(i)) line->CollectLangIDs(ids, skipDisplayTexts, recursive);
}

void DialogExchange::CountLangIDs(LangIDCounts& counts, bool skipDisplayTexts, bool recursive) {
    if (!skipDisplayTexts) CountProxy(counts, mDispTextProxy);
    if (!recursive) return;
    for (int32_t i = 0; i < GetNumLines(); ++i)
        if (DialogLine* line = GetLine(i)) line->CountLangIDs(counts, skipDisplayTexts, recursive);
}

// Prefers the exchange's display text, then falls back to the text of its first line, ignoring any
// notes before it. With neither, the name is empty.
String DialogExchange::GetName(bool refresh) {
    const String text = mDispTextProxy.GetText(refresh);
    if (!text.empty()) return text;
    DialogLine* first = GetLine(0);
    return first ? first->mLangResProxy.GetText(refresh) : String();
}

// Hidden only when the rule flag is set, a rule is really there, and its conditions fail. A set
// flag without a rule still counts as visible.
bool DialogExchange::IsVisible() {
    if (!mFlags.Test(eHasRule)) return true;
    Rule* rule = GetRule();
    return !rule || rule->TestConditions();
}

// Zero stands for an unassigned UID. A line that cannot be resolved does not make the exchange
// invalid; only a resolved line that reports bad UIDs does.
bool DialogExchange::HasValidUIDs() {
    if (mUID == 0) return false;
    for (int32_t i = 0; i < GetNumLines(); ++i)
        if (DialogLine* line = GetLine(i); line && !line->HasValidUIDs()) return false;
    return true;
}

// Asks the resource each time and leaves mCachedID alone; RefreshCachedID is the variant that
// stores the answer. Both give 0 without a resource.
int32_t DialogExchange::GetID() { return GetResource() ? GetResource()->GetExchangeID(this) : 0; }

void DialogExchange::LinkChildren() {
    for (int32_t i = 0; i < GetNumLines(); ++i)
        if (DialogLine* line = GetLine(i)) line->SetParentUID(mUID);
}

int32_t DialogExchange::GetNumLines() const {
    int32_t count = 0;
    for (const ExchangeElem& elem : mElems)
        count += elem.mType == eElemLine ? 1 : 0;
    return count;
}

DialogLine* DialogExchange::GetLine(int32_t index) const {
    if (index < 0 || !GetResource()) return nullptr;
    for (const ExchangeElem& elem : mElems)
        if (elem.mType == eElemLine && index-- == 0) return GetResource()->GetResLine(elem.mID);
    return nullptr;
}

bool DialogExchange::HasLineID(int32_t id) const {
    for (const ExchangeElem& elem : mElems)
        if (elem.mType == eElemLine && elem.mID == id) return true;
    return false;
}

DialogLine* DialogExchange::AddLine() { return AppendLine(); }

DialogLine* DialogExchange::CopyLine(const DialogLine* source) {
    if (!source) return nullptr;
    DialogLine* line = AddLine();
    if (line) line->CopyFrom(*source);
    return line;
}

// Takes the same lines-only index as GetLine; an index past the last line changes nothing.
void DialogExchange::RemoveLineAt(int32_t index) {
    if (index < 0) return;
    for (int32_t i = 0; i < mElems.GetSize(); ++i) {
        if (mElems[i].mType != eElemLine || index-- != 0) continue;
        // The id is saved before the shift, which overwrites this slot, and is needed afterwards
        // to remove the line from the resource.
        const int32_t id = mElems[i].mID;
        for (int32_t j = i; j + 1 < mElems.GetSize(); ++j)
            mElems[j] = mElems[j + 1];
        --mElems.mSize;
        if (GetResource()) GetResource()->RemoveResLine(id);
        return;
    }
}

bool DialogExchange::RemoveLastLine() {
    const int32_t lines = GetNumLines();
    if (lines == 0) return false;
    RemoveLineAt(lines - 1);
    return true;
}

// Empties ids first, so earlier contents are lost, and then fills it in element order.
void DialogExchange::GetElemIDsOfType(int32_t type, DArray<int32_t>& ids) const {
    ids.mSize = 0;
    for (const ExchangeElem& elem : mElems)
        if (elem.mType == type) ids.Add(elem.mID);
}

// The note itself lives in mNotes, and its id goes at the end of the element list, which places it
// among the lines. On failure the result is -1 and out is not written.
int32_t DialogExchange::AddNote(Note** out) {
    Note* note = nullptr;
    const int32_t id = mNotes.AddNote(&note);
    if (!note) return -1;
    note->mOwnerResourceName = GetResourceName();
    mElems.Add(ExchangeElem{id, eElemNote});
    if (out) *out = note;
    return id;
}

// The last note is the one furthest back in the element list, whatever its id. Lines behind it
// move up one place and keep their order.
bool DialogExchange::RemoveLastNote() {
    for (int32_t i = mElems.GetSize() - 1; i >= 0; --i) {
        if (mElems[i].mType != eElemNote) continue;
        const int32_t id = mElems[i].mID;
        for (int32_t j = i; j + 1 < mElems.GetSize(); ++j)
            mElems[j] = mElems[j + 1];
        --mElems.mSize;
        mNotes.RemoveNote(id);
        return true;
    }
    return false;
}

int32_t DialogExchange::RefreshCachedID() {
    mCachedID = GetResource() ? GetResource()->GetExchangeID(this) : 0;
    return mCachedID;
}

// Compares with the mapped agent names, not the speaker prefixes, so the caller must pass an
// agent's name.
bool DialogExchange::HasSpeaker(const String& name, const DCArray<LineInfo>& infos) {
    for (const LineInfo& info : infos)
        if (info.mAgentName.IsEqualLowered(name)) return true;
    return false;
}

// Rebuilds the chore in passes: gather the speaking lines with their style guides, lay out acting
// and voice one line after another, then bind actors and save. If no line qualifies, the chore is
// left cleared and is not saved here.
void DialogExchange::BuildActingChore(Map<String, StyleGuideRef>* speakers) {
    Chore* chore = mhChore.GetObject();
    if (!chore) return;
    chore->Clear();
    // A map passed by the caller replaces mStyleGuideCache for the lookup. Guides made here go
    // into local, so neither of those maps gains entries.
    Map<String, StyleGuideRef>& given = speakers ? *speakers : mStyleGuideCache;
    // The infos below hold pointers to guides in this map, so it has to outlive the placing loop.
    Map<String, StyleGuideRef> local;

    DCArray<LineInfo> infos;
    for (int32_t i = 0; i < GetNumLines(); ++i) {
        DialogLine* line = GetLine(i);
        if (!line) continue;
        const String speaker = line->mLangResProxy.GetPrefix(false);
        // Lines of action actors get no info, and so take no time in the chore.
        if (LegacyDialogServices::IsActionActor(speaker)) continue;
        LineInfo info;
        info.mAgentName = LegacyDialogServices::ActorToAgent(speaker);
        if (info.mAgentName.empty()) info.mAgentName = speaker;
        const StyleGuideRef* guide = nullptr;
        if (const auto found = given.find(speaker); found != given.end()) {
            guide = &found->second;
        } else if (const auto cached = local.find(speaker); cached != local.end()) {
            guide = &cached->second;
        } else {
            String name = LegacyDialogServices::StyleGuideForSpeaker(speaker);
            if (name.empty()) name = speaker + "." + ::GetMetaClassDescription<StyleGuide>()->mExtension;
            StyleGuideRef made;
            made.mhStyleGuide = Handle<StyleGuide>(name);
            local.Set(speaker, made);
            guide = local.Find(speaker);
        }
        // A guide whose handle yields no object is passed on as null, so PlaceActing sees either a
        // loaded guide or none.
        info.mpStyleGuide = guide && guide->mhStyleGuide.GetObject() ? guide : nullptr;
        info.mpProxy = &line->mLangResProxy;
        infos.PushBack(info);
    }

    if (!infos.IsEmpty()) {
        // Earlier lines of these speakers leave the chore.
        for (int32_t a = 0; a < chore->GetNumAgents(); ++a) {
            ChoreAgent* agent = chore->GetAgent(a);
            if (!agent || !HasSpeaker(agent->GetAgentName(), infos)) continue;
            for (int32_t r = agent->GetNumResources() - 1; r >= 0; --r) {
                const int32_t index = agent->GetResourceIndex(r);
                ChoreResource* track =
                    chore->IsValidResourceIndex(index) ? chore->GetResource(index) : nullptr;
                if (track &&
                    track->mhObject.GetTypeDescription() == ::GetMetaClassDescription<LanguageResource>())
                    chore->RemoveResource(index);
            }
        }
        // Running clock of the exchange. Two lines of 2.0 seconds without commands occupy 0 to 2.0
        // and 2.011 to 4.011.
        float start = 0.0f;
        for (const LineInfo& info : infos) {
            LanguageResource* record = info.mpProxy->GetResource();
            const String text = record ? record->GetText() : info.mpProxy->GetText(false);
            const String speaker = info.mpProxy->GetPrefix(false);
            const int32_t agentIndex = chore->FindOrAddAgent(info.mAgentName);
            const float length = record ? std::max(record->GetLength(), 0.0f) : 0.0f;
            float end = start + length;
            DCArray<String> commands;
            DCArray<Range> ranges;
            ExtractDelimitedText(text, commands, DisplayText::kBraceOpen.c_str(),
                                 DisplayText::kBraceClose.c_str(), &ranges);
            for (int32_t c = 0; c < commands.GetSize(); ++c) {
                String command = commands[c];
                command.Trim();
                ActingCommandInfo parsed;
                // Commands that do not parse are skipped, but c still advances, which keeps
                // commands and ranges in step.
                if (!LegacyDialogServices::ParseActingCommand(command, speaker, &parsed)) continue;
                const float fraction = text.empty() || c >= ranges.GetSize()
                                           ? 0.0f
                                           : float(ranges[c].mFirst) / float(text.size());
                // A command's place in the text sets its time in the line. In a 40-character text
                // spoken over 2.0 seconds, a command at position 10 starts 0.5 seconds in; a kind
                // 1 command there with no duration then lasts 1.5 seconds.
                const float at = start + fraction * length;
                // A look of no length of its own lasts to its line's end.
                const float duration = parsed.mKind == 1 && !(parsed.mDuration > 0.0f)
                                           ? std::max(start + length - at, 0.0f)
                                           : parsed.mDuration;
                LegacyDialogServices::PlaceActing(chore, agentIndex, command, speaker, at, duration,
                                                  info.mpStyleGuide);
                // Acting may outlast the voice and then delays the next line: in a 2.0-second line
                // starting at 0, a 3.0-second command at 0.5 moves the end to 3.5 and the next
                // start to 3.511.
                end = std::max(end, at + duration);
            }
            if (record && agentIndex >= 0) {
                // The chore refers to the voice by resource name, so the record needs one before
                // it is added.
                if (record->mResourceName.IsEmpty()) record->UpdateResourceName();
                const int32_t track = chore->AddResource(
                    record->mResourceName, ::GetMetaClassDescription<LanguageResource>(), 0, HandleBase());
                if (ChoreResource* resource = track >= 0 ? chore->GetResource(track) : nullptr) {
                    // The resource keeps the length of the voice itself, while its block runs to
                    // end, which may be later because of acting.
                    resource->mResLength = length;
                    ChoreResource::Block block;
                    block.mStartTime = start;
                    block.mEndTime = end;
                    resource->mBlocks.PushBack(block);
                    chore->GetAgent(agentIndex)->AddResourceIndex(track);
                }
            }
            start = end + kLineGap;
        }
        for (const LineInfo& info : infos) {
            const String speaker = info.mpProxy->GetPrefix(false);
            if (LegacyDialogServices::IsActionActor(speaker)) continue;
            const int32_t index = chore->FindAgent(Symbol(info.mAgentName));
            // Only an empty binding is filled, so an actor already bound stays, and of several
            // speakers sharing an agent the first one wins.
            if (ChoreAgent* agent = chore->GetAgent(index); agent && agent->mAABinding.mActorName.empty())
                agent->mAABinding.mActorName = speaker;
        }
        chore->SetLength(-1.0f);
        // A save that fails is told: the tool would otherwise lose the
        // acting without a word.
        if (!mhChore.SaveObject())
            EngineLog("Dialog", "the acting chore of an exchange of %s was not saved", GetResourceName().c_str());
    }
}

// Runs the default collection on the exchange, then visits its lines if the recursive flag is set.
// The lines need this separate walk because the exchange holds only their ids.
int32_t DialogExchange::MetaOperation_CollectObjectsOfType(void* object, MetaClassDescription* d,
                                                           MetaMemberDescription* m, void* userData) {
    auto* self = static_cast<DialogExchange*>(object);
    auto* collection = static_cast<ObjectCollection*>(userData);
    if (!self || !collection) return eMetaOp_Fail;
    bool ok = Meta::CollectObjectsOfTypeDefault(object, d, m, userData) == eMetaOp_Succeed;
    if (!(collection->mFlags & eCollect_Recursive)) return ok ? eMetaOp_Succeed : eMetaOp_Fail;
    for (int32_t i = 0; i < self->GetNumLines(); ++i)
        if (DialogLine* line = self->GetLine(i))
            ok = Meta::PerformOperation(line, ::GetMetaClassDescription<DialogLine>(), nullptr,
                                        ::MetaOperation_CollectObjectsOfType, userData) == eMetaOp_Succeed &&
                 ok;
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}
