// The labels of messages, clips and clip libraries.
#include "audio/AudioLabel.h"

#include "audio/SoundTables.h"
#include "core/ObjectRows.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"

namespace qor::audio {

namespace ofield = core::objectfield;

// Decides what kind of label a dialog caption stands for and turns typed text into a label that
// can be stored. The kind drives the rest: it sets the length limit, the characters CleanLabel
// replaces and the table IsLabelInUse searches. CheckLabel tests the label as it is given, so the
// text has to go through CleanLabel first. Its verdict goes to LabelWarning for the message to
// show.
LabelKind LabelKindOf(std::string_view caption) {
    if (caption == kMessageLabelCaption) return LabelKind::Message;
    if (caption == kLibraryLabelCaption) return LabelKind::Library;
    return LabelKind::Clip;
}

int MaxLabelLength(LabelKind kind) { return kind == LabelKind::Message ? 40 : 18; }

// Replaces one character by one, so the length stays the same. For a clip, "Exit #2 <a>" becomes
// "Exit_@2_(a)". A lone apostrophe becomes ".", which CheckLabel then refuses for a clip or
// library.
std::string CleanLabel(std::string_view text, LabelKind kind) {
    static constexpr std::string_view from = " *#<>%{}`";
    // Must stay as long as `from`, as the index found there is used here unchecked.
    static constexpr std::string_view to = "_@@()@().";
    std::string out(text);
    for (char& c : out) {
        if (auto at = from.find(c); at != std::string_view::npos)
            c = to[at];
        else if (c == '\'')
            c = '.';
        else if (kind != LabelKind::Message && (c == '/' || c == '\\'))
            c = '_';
    }
    return out;
}

std::string LabelWarning(LabelVerdict verdict) {
    switch (verdict) {
        case LabelVerdict::Blank:
            return "The Label cannot be blank!\r\rPlease try again.";
        case LabelVerdict::InUse:
            return "The Label you entered is already in use!\r\rPlease try again.";
        case LabelVerdict::NotAFileName:
            return "The Label cannot be \".\" or \"..\"!\r\rPlease try again.";
        case LabelVerdict::Ok:
            break;
    }
    return {};
}

bool IsLabelInUse(const LabelCheck& check, const std::string& label, db::Session& session) {
    // Without this, a rename that leaves the label alone would find its own row and be refused.
    if (label == check.oldLabel) return false;
    db::Query q(session);
    switch (check.kind) {
        case LabelKind::Message:
            q.SetDatabaseName(check.workFolder.string());
            q.SetSQL("SELECT 1 FROM \"OBJECT.DB\" WHERE " + ofield::kTavIndex + " = ?1 AND " +
                     ofield::kLabelText + " = ?2 LIMIT 1");
            db::BindValues(q, {kMessageTavIndex, label});
            break;
        case LabelKind::Library:
            q.SetDatabaseName(check.globalFolder.string());
            q.SetSQL("SELECT 1 FROM \"" + std::string(kClipLibTable) +
                     "\" WHERE \"Library Name\" = ?1 COLLATE NOCASE LIMIT 1");
            q.SetParam(1, label);
            break;
        case LabelKind::Clip:
            q.SetDatabaseName(check.globalFolder.string());
            q.SetSQL("SELECT 1 FROM \"" + std::string(kSoundClipTable) +
                     "\" WHERE \"Library Name\" = ?1 AND \"Clip Name\" = ?2 COLLATE NOCASE LIMIT 1");
            db::BindValues(q, {check.library, label});
            break;
    }
    q.Open();
    const bool used = !q.IsEmpty();
    q.Close();
    return used;
}

LabelVerdict CheckLabel(const LabelCheck& check, const std::string& label, db::Session& session) {
    if (label.empty()) return LabelVerdict::Blank;
    // Tested before the database is asked; a message label is not a file name, so it may be a dot.
    if (check.kind != LabelKind::Message && (label == "." || label == ".."))
        return LabelVerdict::NotAFileName;
    if (IsLabelInUse(check, label, session)) return LabelVerdict::InUse;
    return LabelVerdict::Ok;
}

}  // namespace qor::audio
