// The labels of messages, clips and clip libraries: what the label dialog does to a typed text, and
// whether a label is free. No Qt.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/ObjectKinds.h"
#include "platform/db/Session.h"

namespace qor::audio {

enum class LabelKind { Message, Clip, Library };

inline constexpr std::string_view kMessageLabelCaption = "Audio Label";
inline constexpr std::string_view kClipLabelCaption = "Sound Clip Label";
inline constexpr std::string_view kLibraryLabelCaption = "Library Label";
inline constexpr int kMessageTavIndex = core::objectkind::kMessage;

// The dialog's caption selects the kind; any caption it does not know means a clip.
LabelKind LabelKindOf(std::string_view caption);
// 40 characters for a message, 18 for a clip or library.
int MaxLabelLength(LabelKind kind);

// Each of " *#<>%{}`" becomes the character at its place in "_@@()@().", an apostrophe becomes ".".
// A clip or library label is also a file or folder name, so '/' and '\' become "_" there.
std::string CleanLabel(std::string_view text, LabelKind kind);

enum class LabelVerdict { Ok, Blank, InUse, NotAFileName };
// The warning shown for a verdict (empty for Ok).
std::string LabelWarning(LabelVerdict verdict);

struct LabelCheck {
    LabelKind kind = LabelKind::Message;
    std::filesystem::path globalFolder;
    std::filesystem::path workFolder;
    std::string oldLabel;  // the label a rename started from; empty for a new object
    std::string library;   // the clip's library
};

// A message label is in use when any audio label object of the project has it (exactly); a library or
// clip label when another library, or another clip of the same library, has it ignoring case. The
// unchanged label of a rename is never in use.
bool IsLabelInUse(const LabelCheck& check, const std::string& label,
                  db::Session& session = db::Session::Default());
LabelVerdict CheckLabel(const LabelCheck& check, const std::string& label,
                        db::Session& session = db::Session::Default());

}  // namespace qor::audio
