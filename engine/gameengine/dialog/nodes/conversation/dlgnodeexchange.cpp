// Text and exchange nodes, the line collection, the exchange remap and the
// builder of line chores.
#include "gameengine/dialog/nodes/conversation/dlgnodeexchange.h"

#include <algorithm>

#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/log/log.h"
#include "gameengine/dialog/nodes/conversation/dlgconversation.h"
#include "gameengine/dialog/graph/run/dlgexecutor.h"
#include "gameengine/dialog/nodes/dlgnodes.h"
#include "gameengine/dialog/base/displaytext.h"
#include "gameengine/dialog/language/languagedb.h"
#include "gameengine/dialog/legacy/legacydialoghooks.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"

namespace {

// Turns an exchange, an ordered list of line and note ids, into a running chore. The node owns the
// line and note collections, which are made on first demand, and clearing either one also drops
// the entries that named its contents. On its first run update the instance plays the node's own
// chore if that resolves, and otherwise has a chore built from the lines, laid end to end with
// their acting commands. Later updates poll the controller until it finishes. The agent remap here
// is shared by the whole process and goes only to the node's own chore.
Map<String, String> gRemap;

// The provisional length a generated chore has while its lines are placed.
constexpr float kProvisionalLength = 100.0f;

}  // namespace

// ---- lines ------------------------------------------------------------------------------

DlgLine::~DlgLine() = default;
MetaClassDescription* DlgLine::GetOwnDescription() const { return ::GetMetaClassDescription<DlgLine>(); }
MetaClassDescription* DlgLine::GetMetaClassDescription() const { return ::GetMetaClassDescription<DlgLine>(); }

DlgLineCollection::~DlgLineCollection() = default;
MetaClassDescription* DlgLineCollection::GetOwnDescription() const {
    return ::GetMetaClassDescription<DlgLineCollection>();
}

// The id is kept both as the map key and in the line itself, and the two must stay equal: entries
// store the line's copy and FindLine searches by key.
DlgLine* DlgLineCollection::AddLine() {
    const int32_t id = GetNextUniqueID(true);
    DlgLine& line = mLines[id];
    line.miUniqueID = id;
    return &line;
}

DlgLine* DlgLineCollection::FindLine(int32_t id) {
    const auto found = mLines.find(id);
    return found == mLines.end() ? nullptr : &found->second;
}

// Ids are handed out afresh after this, so an entry kept from before could match an unrelated new
// line. DlgNodeExchange::ClearLines therefore purges the entries straight after calling it.
void DlgLineCollection::Clear() {
    mLines.clear();
    Reset();
}

// ---- text node -------------------------------------------------------------------------------

DlgNodeText::DlgNodeText() = default;
DlgNodeText::~DlgNodeText() = default;
MetaClassDescription* DlgNodeText::GetMetaClassDescription() const { return ::GetMetaClassDescription<DlgNodeText>(); }
Ptr<DlgNodeInstance> DlgNodeText::CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) {
    return DlgNodes::MakeInstance<DlgNodeInstanceText>(context, dlg, this);
}

void DlgNodeInstanceText::AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) {
    visitor->VisitText(Ptr<DlgNodeInstance>(this));
}

// ---- exchange node -----------------------------------------------------------------------------

DlgNodeExchange::DlgNodeExchange() = default;

// The collections are copied deeply because the destructor deletes them; two nodes sharing one
// pointer would free it twice. Line and note ids are the same in the copy, so the copied entries
// still find their targets.
DlgNodeExchange::DlgNodeExchange(const DlgNodeExchange& other)
    : DlgNode(other), mPriority(other.mPriority), mhChore(other.mhChore), mEntries(other.mEntries) {
    if (other.mpNotes) mpNotes = new NoteCollection(*other.mpNotes);
    if (other.mpLines) mpLines = new DlgLineCollection(*other.mpLines);
}

// The note collection goes first, then the line collection, each followed by
// the entry clean-up; then the entries themselves.
DlgNodeExchange::~DlgNodeExchange() {
    ClearNotes(true);
    ClearLines(true);
    mFlags.Clear(eHasNotes | eHasLines);
    mEntries.Clear();
}

MetaClassDescription* DlgNodeExchange::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgNodeExchange>();
}

Ptr<DlgNodeInstance> DlgNodeExchange::CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) {
    return DlgNodes::MakeInstance<DlgNodeInstanceExchange>(context, dlg, this);
}

// The array is not emptied first, so the returned count can be smaller than its size. Entries
// whose line or note is missing are counted too.
int32_t DlgNodeExchange::GetEntryIDs(int32_t type, DCArray<int32_t>& out) const {
    int32_t appended = 0;
    for (int32_t i = 0; i < mEntries.GetSize(); ++i) {
        if (mEntries[i].mType != type) continue;
        out.PushBack(mEntries[i].mID);
        ++appended;
    }
    return appended;
}

// The flag is set together with the pointer because serialization goes by the flag. Having the
// collection made here also lets a read start from a node that has only the flag.
DlgLineCollection* DlgNodeExchange::GetLines() {
    if (!mpLines) {
        mpLines = new DlgLineCollection();
        mFlags.Set(eHasLines);
    }
    return mpLines;
}

NoteCollection* DlgNodeExchange::GetNotes() {
    if (!mpNotes) {
        mpNotes = new NoteCollection();
        mFlags.Set(eHasNotes);
    }
    return mpNotes;
}

// Asking through this form creates an empty collection when there is none, and sets its flag.
// FindLine leaves the node unchanged, which is why the const methods and the purge use it.
DlgLine* DlgNodeExchange::GetLine(int32_t id) { return GetLines()->FindLine(id); }
DlgLine* DlgNodeExchange::FindLine(int32_t id) const { return mpLines ? mpLines->FindLine(id) : nullptr; }
Note* DlgNodeExchange::GetNote(int32_t id) { return GetNotes()->GetNote(id); }
Note* DlgNodeExchange::FindNote(int32_t id) const { return mpNotes ? mpNotes->GetNote(id) : nullptr; }

// With remove the collection and its flag go; without it an empty collection stays attached, flag
// included, until serialization drops it. Pointers to lines obtained earlier are invalid after
// either.
void DlgNodeExchange::ClearLines(bool remove) {
    if (!mpLines) return;
    if (remove) {
        delete mpLines;
        mpLines = nullptr;
        mFlags.Clear(eHasLines);
    } else {
        mpLines->Clear();
    }
    // This has to follow the clearing, as the purge decides by looking the lines up. By now no
    // lookup succeeds, so all line entries go, while notes that still exist keep their entries and
    // order.
    PurgeDanglingEntries();
}

void DlgNodeExchange::ClearNotes(bool remove) {
    if (!mpNotes) return;
    if (remove) {
        delete mpNotes;
        mpNotes = nullptr;
        mFlags.Clear(eHasNotes);
    } else {
        mpNotes->Clear();
    }
    PurgeDanglingEntries();
}

void DlgNodeExchange::PurgeDanglingEntries() {
    DCArray<Entry> kept;
    for (int32_t i = 0; i < mEntries.GetSize(); ++i) {
        const Entry& entry = mEntries[i];
        if (entry.mType == Entry::eNote && !FindNote(entry.mID)) continue;
        if (entry.mType == Entry::eLine && !FindLine(entry.mID)) continue;
        kept.PushBack(entry);
    }
    mEntries = kept;
}

void DlgNodeExchange::GetFirstLineText(String& out) const {
    for (int32_t i = 0; i < mEntries.GetSize(); ++i) {
        if (mEntries[i].mType != Entry::eLine) continue;
        if (const DlgLine* line = FindLine(mEntries[i].mID)) {
            out = LanguageDB::GetTextByID(line->mLangResProxy, true);
            return;
        }
    }
}

// The line is made before its entry, so the entry names an existing line from the start and
// survives a purge.
int32_t DlgNodeExchange::AddLineEntry(const LanguageResProxy& proxy) {
    DlgLine* line = GetLines()->AddLine();
    line->mLangResProxy = proxy;
    mEntries.PushBack(Entry{line->miUniqueID, Entry::eLine});
    return line->miUniqueID;
}

int32_t DlgNodeExchange::MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                                 void* userData) {
    auto* self = static_cast<DlgNodeExchange*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!self || !stream) return eMetaOp_Fail;
    // Empty collections are removed before the members are handled, so that the flags written with
    // the node do not announce a collection that has no content. The removal also purges entries
    // that pointed into it.
    if (self->mpNotes && self->mpNotes->mNotes.empty()) self->ClearNotes(true);
    if (self->mpLines && self->mpLines->mLines.empty()) self->ClearLines(true);
    int32_t result = Meta::DefaultSerialize(object, d, m, userData);
    if (result != eMetaOp_Succeed) return result;
    // The flags decide what follows the members in the stream. On a read the getter makes the
    // collection that is then filled. Notes come before lines in both directions, and that order
    // must not change.
    if (self->mFlags.Test(eHasNotes)) {
        NoteCollection* notes = self->GetNotes();
        result = Meta::PerformOperation(notes, ::GetMetaClassDescription<NoteCollection>(), nullptr,
                                        ::MetaOperation_Serialize, userData);
        if (result != eMetaOp_Succeed) {
            EngineLog("Dialog", "an exchange node's note collection does not %s",
                      stream->IsRead() ? "read" : "write");
            // Stops here because the line collection lies behind the notes in the stream and could
            // not be read from the right place.
            return result;
        }
    }
    if (self->mFlags.Test(eHasLines)) {
        DlgLineCollection* lines = self->GetLines();
        result = Meta::PerformOperation(lines, ::GetMetaClassDescription<DlgLineCollection>(), nullptr,
                                        ::MetaOperation_Serialize, userData);
        if (result != eMetaOp_Succeed)
            EngineLog("Dialog", "an exchange node's line collection does not %s",
                      stream->IsRead() ? "read" : "write");
    }
    return result;
}

int32_t DlgNodeExchange::MetaOperation_PreloadDependentResources(void* object, MetaClassDescription*,
                                                                 MetaMemberDescription*, void* userData) {
    auto* self = static_cast<DlgNodeExchange*>(object);
    // Only the node's own chore is preloaded; a generated one does not exist until the instance
    // runs.
    return self ? DlgConversation::PreloadChore(self->mhChore, userData) : eMetaOp_Fail;
}

int32_t DlgNodeExchange::MetaOperation_CollectObjectsOfType(void* object, MetaClassDescription* d,
                                                            MetaMemberDescription* m, void* userData) {
    auto* self = static_cast<DlgNodeExchange*>(object);
    if (!self) return eMetaOp_Fail;
    // The outcome of this walk and of the two collection walks is not checked; a null object is
    // the one case that reports failure.
    Meta::CollectObjectsOfTypeDefault(object, d, m, userData);
    if (self->mpNotes)
        Meta::PerformOperation(self->mpNotes, ::GetMetaClassDescription<NoteCollection>(), nullptr,
                               ::MetaOperation_CollectObjectsOfType, userData);
    if (self->mpLines)
        Meta::PerformOperation(self->mpLines, ::GetMetaClassDescription<DlgLineCollection>(), nullptr,
                               ::MetaOperation_CollectObjectsOfType, userData);
    return eMetaOp_Succeed;
}

// ---- exchange instance ---------------------------------------------------------------------------

void DlgNodeInstanceExchange::AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) {
    visitor->VisitExchange(Ptr<DlgNodeInstance>(this));
}

Handle<Chore> DlgNodeInstanceExchange::GetChore() {
    auto* node = dynamic_cast<DlgNodeExchange*>(GetNode());
    if (!node) return Handle<Chore>();
    // A generated chore counts only while the node's own does not resolve. Without either, the
    // node's handle is returned as it is, so callers must still check that it leads to an object.
    if (!mhGenerated.IsEmpty() && !node->mhChore.GetObject()) return mhGenerated;
    return node->mhChore;
}

Handle<Chore> DlgNodeInstanceExchange::BuildGeneratedChore() {
    auto* node = dynamic_cast<DlgNodeExchange*>(GetNode());
    if (!node) return Handle<Chore>();
    DCArray<int32_t> ids;
    // With no line entries the handle stays empty and Update finishes without a controller.
    // Entries whose lines are missing get past this test and lead to the silent chore below.
    if (node->GetEntryIDs(DlgNodeExchange::Entry::eLine, ids) == 0) return Handle<Chore>();
    DCArray<LanguageResProxy> lines;
    for (int32_t i = 0; i < ids.GetSize(); ++i)
        if (const DlgLine* line = node->FindLine(ids[i])) lines.PushBack(line->mLangResProxy);
    // The node's id and the instance's id both go into the name, so two instances of one node get
    // different chores. A CRC of 0xab12 and an instance id of 7 give exchange_ab12_7.chore.
    const String name = String::Format("exchange_%llx_%d.chore",
                                       static_cast<unsigned long long>(node->mDlgObjID.mID.GetCRC()), GetID());
    Chore* chore = DlgConversation::BuildLineChore(lines, name);
    if (!chore) {
        // Nothing to speak: a chore of length 0 ends at its first advance.
        chore = new Chore();
        chore->mName = name;
        chore->SetLength(-1.0f);
    }
    // The controller the chore plays under owns it (as its object data); the
    // record, out of the table, lives as long as handles to it do.
    Handle<Chore> handle;
    HandleObjectTable::CreateInfo(handle, Symbol(name.c_str()), chore, ::GetMetaClassDescription<Chore>(), false);
    // The chore now holds a handle to its own record, a cycle that Stop breaks by setting an empty
    // handle.
    chore->SetSelfHandleInfo(handle);
    return handle;
}

// The first run update starts the chore and later ones watch it. In the two evaluating modes
// FinishEvaluation ends the call before anything is played.
int32_t DlgNodeInstanceExchange::Update() {
    if (!DlgNodes::PrepareUpdate(*this)) return mStatus;
    if (GetMode() == eDlgContextModeRun) SubmitPreload();
    if (DlgNodes::FinishEvaluation(*this)) return mStatus;
    if (mStatus == eStatusRunAgain) {
        CountExecution();
        // Done is set first so that the paths without a node or controller end finished. Only a
        // controller that was really started turns it into a yield below.
        mStatus = eStatusDone;
        auto* node = dynamic_cast<DlgNodeExchange*>(GetNode());
        if (!node) return mStatus;
        // The node's own chore plays at the node's priority, cut to a whole number, and with the
        // agent remap. If it does not resolve, a chore generated from the lines plays at the
        // default priority instead.
        if (Chore* chore = node->mhChore.GetObject()) {
            DlgExecutor::sLastResourceName = Symbol(chore->mName.c_str());
            StartChore(chore, int32_t(node->mPriority), &ExchangeChoreAgentRemap::Get(), 0, nullptr);
        } else {
            mhGenerated = BuildGeneratedChore();
            if (Chore* generated = mhGenerated.GetObject()) {
                DlgExecutor::sLastResourceName = Symbol(generated->mName.c_str());
                // The agent remap stays off for generated chores.
                StartChore(generated, int32_t(DlgNodeExchange::kDefaultPriority), nullptr,
                           PlaybackController::eTextPlayback, generated);
            }
        }
        if (mpController) {
            // Looping is switched off because the instance waits for the finished flag, which ends
            // the exchange.
            mpController->SetLooping(false);
            mpController->Play();
            ReadCrossfadeTime();
            mStatus = eStatusYield;
        } else {
            mhGenerated = Handle<Chore>();
        }
    }
    // This also runs in the update that started the chore, so one that is finished already needs
    // no further update.
    if (mStatus == eStatusYield && mpController) {
        CheckCrossfade();
        // The controller is tested again because CheckCrossfade runs in between, and a controller
        // let go there must not be read.
        if (mpController && mpController->TestFlags(PlaybackController::eFinished)) {
            Stop();
            mStatus = eStatusDone;
        }
    }
    return mStatus;
}

void DlgNodeInstanceExchange::Stop() {
    if (!mpController) return;
    // A borrowed pointer, good only while mpController still holds the controller, so all use of
    // it comes before that is cleared.
    PlaybackController* controller = mpController.get();
    if (!controller->TestFlags(PlaybackController::eFinished)) {
        controller->SetFlags(PlaybackController::eTimeSetDirectly);
        controller->Stop();
        controller->Kill();
    }
    // The generated chore is reached through the controller's object data, so this must precede
    // the release below. The node's own chore is started without such data and is left untouched.
    if (Chore* generated = controller->GetObjData<Chore>(DlgConversation::GetGeneratedChoreName(), false))
        generated->SetSelfHandleInfo(HandleBase());
    mpController = nullptr;
    mhGenerated = Handle<Chore>();
}

// ---- remap -------------------------------------------------------------------------------

namespace ExchangeChoreAgentRemap {

const Map<String, String>& Get() { return gRemap; }

void Set(const Map<String, String>& remap) {
    // Get returns the live map itself. Passing that back in would otherwise empty the source
    // before it is copied.
    if (&remap == &gRemap) return;
    gRemap.clear();
    for (const auto& [from, to] : remap)
        gRemap[from] = to;
}

void Clear() { gRemap.clear(); }

}  // namespace ExchangeChoreAgentRemap

// ---- line chores --------------------------------------------------------------------------------------

namespace DlgConversation {

// Finds the brace commands in a line's text and places them on the speaker's agent in proportion
// to their position in the text. The early return on empty text also keeps the division by its
// size sound.
void PlaceLineActing(Chore* chore, int32_t agent, const String& text, const String& speaker, float start,
                     float length) {
    if (!chore || text.empty()) return;
    DCArray<String> commands;
    DCArray<Range> ranges;
    ExtractDelimitedText(text, commands, DisplayText::kBraceOpen.c_str(), DisplayText::kBraceClose.c_str(),
                         &ranges);
    for (int32_t c = 0; c < commands.GetSize(); ++c) {
        String command = commands[c];
        command.Trim();
        ActingCommandInfo parsed;
        if (!LegacyDialogServices::ParseActingCommand(command, speaker, &parsed)) {
            EngineLog("Dialog", "a line of %s: the acting command {%s} does not parse", speaker.c_str(),
                      command.c_str());
            // One bad command costs only itself; the rest of the line's commands are still placed.
            continue;
        }
        // A command acts from where it stands in the line's text; one of no
        // length of its own (a palette class) to the line's end.
        const float fraction =
            c < ranges.GetSize() ? float(ranges[c].mFirst) / float(text.size()) : 0.0f;
        // A command at character 10 of 40, in a line starting at 5 and lasting 8, begins at 5 +
        // 0.25 * 8 = 7. Without a duration of its own it gets 5 + 8 - 7 = 6; its own duration is
        // used uncut, even past the line's end.
        const float at = start + fraction * length;
        const float duration = parsed.mDuration > 0.0f ? parsed.mDuration : start + length - at;
        LegacyDialogServices::PlaceActing(chore, agent, command, speaker, at, duration, nullptr);
    }
}

// Returns a new chore that the caller owns, or null when no line could be placed. Lines are laid
// one after another, with start holding the end of the last one placed.
Chore* BuildLineChore(const DCArray<LanguageResProxy>& lines, const String& name) {
    Chore* chore = new Chore();
    chore->mName = name;
    chore->SetLength(kProvisionalLength);
    float start = 0.0f;
    int32_t placed = 0;
    for (int32_t i = 0; i < lines.GetSize(); ++i) {
        LanguageRes* line =
            lines[i].mID ? LanguageDB::FindLanguageRes(uint32_t(lines[i].mID), nullptr, true) : nullptr;
        // A line without a named resource is skipped and takes no time, so the next one moves up
        // into its place.
        if (!line || line->mResName.IsEmpty()) continue;
        // The lower bound keeps start from moving backwards, which would make blocks overlap.
        const float length = std::max(line->GetLength(LocalizeInfo(), true), 0.0f);
        String speaker = LanguageDB::GetPrefixByID(lines[i], true);
        if (speaker.empty()) speaker = String("default");
        const int32_t agent = chore->FindOrAddAgent(speaker);
        const int32_t track =
            chore->AddResource(line->mResName, ::GetMetaClassDescription<LanguageRes>(), 0, HandleBase());
        ChoreResource* resource = track >= 0 ? chore->GetResource(track) : nullptr;
        if (!resource || agent < 0) continue;
        resource->mResLength = length;
        resource->mBlocks.Clear();
        // Lines of 2 and 3.5 seconds get the blocks 0 to 2 and 2 to 5.5.
        resource->mBlocks.PushBack(ChoreResource::Block{start, start + length});
        // A line's type sets up no control values of its own; without them
        // every line would run on the chore's clock from its start, all at
        // once. The default values, keyed for the block, place each line
        // on the chore's timeline: its subtitle and voice come at its start
        // and go at its end (keyed as a fade of no length, so the chore
        // ends with its last line).
        ChoreResource::SetupDefaultControlValues(nullptr, ::GetMetaClassDescription<LanguageRes>(), nullptr,
                                                 resource);
        BuildTransitionKeys(Ptr<ChoreResource>(resource), 0, start, start + length, 0.0f, true);
        // Ties the voice track to the speaker's agent. A speaker with several lines has one agent
        // carrying several tracks.
        chore->GetAgent(agent)->AddResourceIndex(track);
        PlaceLineActing(chore, agent, LanguageDB::GetTextByID(lines[i], true), speaker, start, length);
        start += length;
        ++placed;
    }
    if (placed == 0) {
        // The unused chore is freed here, since null is all the caller gets; BuildGeneratedChore
        // then makes its silent one.
        delete chore;
        return nullptr;
    }
    // Gives up the provisional length now that the lines are in place, so the chore does not run
    // on to that length after its last line.
    chore->SetLength(-1.0f);
    return chore;
}

}  // namespace DlgConversation
