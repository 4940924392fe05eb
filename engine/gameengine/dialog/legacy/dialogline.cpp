// Legacy dialog lines: one spoken line of an exchange through its language
// proxy, the check that its braced acting commands parse, and its row of the
// resource's line report.
#include "gameengine/dialog/legacy/dialogresource.h"
#include "gameengine/dialog/base/displaytext.h"
#include "gameengine/dialog/legacy/legacydialoghooks.h"
#include "gameengine/resource/tree/resourcelocation.h"

namespace {

constexpr const char* kFailedHeading =
    "The following acting commands failed to parse:\n-----------------------------------------------------\n";

// The segments, each put back between its delimiters, joined with ", ".
// Tool's routine (the dialog editor): a field of the line report.
String JoinDelimited(const DCArray<String>& segments, const char* open, const char* close) {
    String out;
    // The separator goes before each segment but the first, so two segments a and b give
    // open-a-close, open-b-close, and an empty array gives an empty string.
    for (int32_t i = 0; i < segments.GetSize(); ++i) {
        if (i > 0) out += ", ";
        out += String(open) + segments[i] + close;
    }
    return out;
}

// Tool's routine (the dialog editor): a field of the line report.
String ZeroFilled(int32_t number, int32_t width) {
    String digits(number);
    // Pads on the left up to the width and never cuts: 10 at width 6 becomes 000010, while 1234567
    // stays as it is.
    while (int32_t(digits.size()) < width)
        digits = String("0") + digits;
    return digits;
}

}  // namespace

// A line made this way has no resource yet. ReadElements creates lines like this and sets the
// resource afterwards; until then GetID answers 0.
DialogLine::DialogLine() : DialogBase(nullptr, eElem_Line) {}

DialogLine::DialogLine(DialogResource* resource) : DialogBase(resource, eElem_Line) {}

DialogLine::DialogLine(const DialogLine& other) : DialogBase(other.GetResource(), eElem_Line) {
    CopyFrom(other);
}

DialogLine::~DialogLine() = default;

MetaClassDescription* DialogLine::GetMetaClassDescription() const {
    // The leading colons are needed, since the member of the same name hides the global template
    // inside the class.
    return ::GetMetaClassDescription<DialogLine>();
}

DialogLine& DialogLine::CopyFrom(const DialogLine& other) {
    if (this == &other) return *this;
    CopyBaseFrom(other);
    mLangResProxy = other.mLangResProxy;
    return *this;
}

// A line has a single proxy to offer, so both flags are ignored.
void DialogLine::CollectLangIDs(DArray<int32_t>& ids, bool, bool) { CollectProxy(ids, mLangResProxy); }

void DialogLine::CountLangIDs(LangIDCounts& counts, bool, bool) { CountProxy(counts, mLangResProxy); }

int32_t DialogLine::GetID() { return GetResource() ? GetResource()->GetLineID(this) : 0; }

void DialogLine::RemapLangID(int32_t oldID, int32_t newID) {
    if (mLangResProxy.mLangID == oldID) mLangResProxy.mLangID = newID;
}

// Returns true with an empty report when every braced command parses, and also when there are
// none. Otherwise the report holds the heading and one row per failed command.
bool DialogLine::ValidateActingCommands(String& report) {
    String text = mLangResProxy.GetText(false);
    String speaker;
    // Text and speaker are taken with the same flag, so that the commands are parsed for the
    // speaker who belongs to that text.
    if (text.empty()) {
        text = mLangResProxy.GetText(true);
        speaker = mLangResProxy.GetPrefix(true);
    } else {
        speaker = mLangResProxy.GetPrefix(false);
    }
    DCArray<String> commands;
    ExtractDelimitedText(text, commands, DisplayText::kBraceOpen.c_str(), DisplayText::kBraceClose.c_str());
    report = kFailedHeading;
    bool failed = false;
    // The loop does not stop at the first failure, so the report names them all.
    for (const String& command : commands)
        if (!LegacyDialogServices::ParseActingCommand(command, speaker, nullptr)) {
            report += String("- ") + command + "\n";
            failed = true;
        }
    if (failed) return false;
    report = String();
    return true;
}

void DialogLine::BuildReportRow(String& row, int32_t sequence, int32_t width, const ReportOptions* options) {
    // Cleared before the speaker filter can return, because BuildItemReportRows reads an empty row
    // as a line to leave out.
    row = String();
    String text = mLangResProxy.GetText(true);
    const String speaker = mLangResProxy.GetPrefix(true);
    String comments, kind0, kind1, voice;
    if (options) {
        if (options->mbKnownSpeakersOnly && !LegacyDialogServices::IsKnownSpeaker(speaker)) return;
        if (options->mbCheckVoiceFile) {
            // The voice file is named after the language id, so id 1234 is looked up as 1234.wav.
            // If it is not found, the field stays empty.
            const String voiceName = String(int32_t(mLangResProxy.mLangID)) + ".wav";
            if (ResourceFindConcreteLocation(Symbol(voiceName))) voice = "EXISTS";
        }
        const char* bracketOpen = DisplayText::kBracketOpen.c_str();
        const char* bracketClose = DisplayText::kBracketClose.c_str();
        DCArray<String> found;
        // Comments are picked out before the text is stripped, so they can be listed and removed
        // in the same row.
        ExtractDelimitedText(text, found, bracketOpen, bracketClose);
        if (options->mbListComments) comments = JoinDelimited(found, bracketOpen, bracketClose);
        if (options->mbStripComments) text = RemoveDelimitedSegments(text, bracketOpen, bracketClose);

        const char* braceOpen = DisplayText::kBraceOpen.c_str();
        const char* braceClose = DisplayText::kBraceClose.c_str();
        DCArray<String> commands, listed0, listed1;
        DCArray<Range> ranges, cut;
        // The ranges must come from the text as it stands after the comments are stripped, since
        // they are later used to cut that same string.
        ExtractDelimitedText(text, commands, braceOpen, braceClose, &ranges);
        for (int32_t i = 0; i < commands.GetSize(); ++i) {
            ActingCommandInfo info;
            // A command that does not parse is neither listed nor cut, so it remains visible in
            // the text column.
            if (!LegacyDialogServices::ParseActingCommand(commands[i], speaker, &info)) continue;
            bool cutIt = false;
            if (info.mKind == 0) {
                listed0.PushBack(commands[i]);
                cutIt = options->mbStripKind0;
            } else if (info.mKind == 1) {
                listed1.PushBack(commands[i]);
                cutIt = options->mbStripKind1;
            } else {
                // Commands of other kinds are never listed. They are cut only when their secondary
                // value is 1 and both strip options are on.
                cutIt = info.mSecondary == 1 && options->mbStripKind0 && options->mbStripKind1;
            }
            if (cutIt && i < ranges.GetSize()) cut.PushBack(ranges[i]);
        }
        if (options->mbListKind0) kind0 = JoinDelimited(listed0, braceOpen, braceClose);
        if (options->mbListKind1) kind1 = JoinDelimited(listed1, braceOpen, braceClose);
        // The cuts are made together after the loop; removing one range earlier would shift the
        // positions of those behind it.
        if (!cut.IsEmpty()) text = RemoveRanges(text, cut);
    }
    row = String(int32_t(mLangResProxy.mLangID)) + "\t" + GetResourceName() + "\t" + speaker + "\t" + text +
          "\t" + ZeroFilled(sequence, width) + "\t" + (mLangResProxy.mbCachedShared ? "true" : "false");
    // The optional columns follow in this fixed order. A column is left out when its option is
    // off, but an empty value still writes its tab, so rows built with the same options line up.
    if (options && options->mbListComments) row += String("\t") + comments;
    if (options && options->mbListKind0) row += String("\t") + kind0;
    if (options && options->mbListKind1) row += String("\t") + kind1;
    if (options && options->mbCheckVoiceFile) row += String("\t") + voice;
}
