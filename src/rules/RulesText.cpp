// The rules editor's plain logic.
#include "rules/RulesText.h"

#include "core/CommonRoutines.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/fs/FileOps.h"
#include "platform/fs/FsError.h"

namespace qor::rules {

namespace {
// Builds the texts the rules editor shows, loads and saves its rules file, searches its text and
// splits an outside editor's parameters into arguments. The functions keep no state between calls:
// each works from its arguments and, for loading and saving, from the disk. ReadRulesText checks
// the size before it reads, whereas SaveRulesText checks no limit itself, so its caller has to
// compare the size first. The search goes byte by byte, and it folds case and recognises words for
// ASCII letters and digits only.
bool IsWordChar(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

std::string RulesPastLimitMessage(std::size_t bytes, bool saving) {
    const std::string size = "The rules are " + core::FormatThousands(static_cast<std::int64_t>(bytes)) +
                             " bytes long, past the " +
                             core::FormatThousands(static_cast<std::int64_t>(kRulesEditorLimit)) +
                             " bytes the rules editor can open.";
    const std::string goOn =
        " Shorten them, or Export them and edit them in an outside editor: choose one under Options > "
        "Customize, Rules Editor (uncheck \"Use Default Editor\"), then Edit Rules opens it.";
    return saving ? size + " They were not saved." + goOn : size + " OK will not save them." + goOn;
}

std::optional<std::string> ReadRulesText(const std::filesystem::path& file, std::size_t heldBytes) {
    // This form of file_size throws for a missing file, so an empty result means just one thing:
    // too large. With 60,000 bytes held, a file of 4,000 still loads and one of 4,001 does not.
    const auto size = std::filesystem::file_size(file);
    if (heldBytes + size > kRulesEditorLimit) return std::nullopt;
    return fs::ReadTextFile(file);
}

void SaveRulesText(const std::filesystem::path& file, std::string_view text,
                   const std::function<void()>& afterBackup) {
    std::filesystem::path backup = file;
    backup.replace_extension(".BAK");
    // Stays empty for an empty text; the last step reads that as the order to remove the file
    // instead of committing one.
    std::optional<fs::AtomicFile> fresh;
    if (!text.empty()) {
        fresh.emplace(file);
        fresh->Write(text);  // the new text is complete on disk before anything else changes
    }
    // On a first save there is no previous file, so no backup is written and an existing .BAK
    // stays as it is.
    if (std::filesystem::exists(file)) fs::WriteFileAtomic(backup, fs::ReadFileBytes(file));
    if (afterBackup) afterBackup();
    if (fresh)
        fresh->Commit();
    else
        std::filesystem::remove(file);
}

std::string RulesStatusText(int lineCount) {
    // Integer division: 59 lines are on page 1, 60 lines already give page 2.
    return "Pg: " + std::to_string(lineCount / 60 + 1) + "  Lines:" + std::to_string(lineCount);
}

std::optional<std::size_t> FindInText(std::string_view text, std::string_view find, std::size_t selStart,
                                      std::size_t selEnd, const FindOptions& o) {
    // Also keeps the unsigned subtraction below from wrapping round when the search text is the
    // longer one.
    if (find.empty() || find.size() > text.size()) return std::nullopt;
    const std::size_t last = text.size() - find.size();
    auto matches = [&](std::size_t at) {
        for (std::size_t i = 0; i < find.size(); ++i)
            if (o.matchCase ? text[at + i] != find[i] : Upper(text[at + i]) != Upper(find[i])) return false;
        return true;
    };
    auto wholeEnd = [&](std::size_t at, bool lastCandidate) {
        const std::size_t end = at + find.size();
        return lastCandidate || end >= text.size() || !IsWordChar(text[end]);
    };
    if (o.down) {
        // Starting behind the selection lets a repeated search move on from the hit that is still
        // selected.
        std::size_t at = selEnd;
        while (at <= last) {
            if (o.wholeWord) {
                // To the start of the next word: past the rest of this one, then past what is no word.
                while (at < text.size() && IsWordChar(text[at])) ++at;
                while (at < text.size() && !IsWordChar(text[at])) ++at;
                // The skip can run beyond the last possible start, where matches() would read past
                // the end of the text.
                if (at > last) return std::nullopt;
            }
            if (matches(at) && (!o.wholeWord || wholeEnd(at, at == last))) return at;
            ++at;
        }
        return std::nullopt;
    }
    if (selStart < find.size()) return std::nullopt;
    // An upward hit must end at or before the selection: with selStart 10 and 3 bytes to find, the
    // first candidate is 7, covering 7 to 9.
    std::size_t at = std::min(selStart - find.size(), last);
    while (true) {
        if (o.wholeWord) {
            while (at > 0 && IsWordChar(text[at - 1])) --at;
        }
        if (matches(at) && (!o.wholeWord || wholeEnd(at, at == 0))) return at;
        // Tested before the decrement, because an unsigned position would wrap at zero.
        if (at == 0) return std::nullopt;
        --at;
        if (o.wholeWord)
            while (at > 0 && !IsWordChar(text[at])) --at;
    }
}

std::vector<std::string> OutsideEditorArguments(std::string_view parameters,
                                                const std::filesystem::path& file) {
    std::vector<std::string> args;
    std::string current;
    // `any` records that an argument has begun, so a pair of quotes with nothing inside yields an
    // empty argument, while a run of blanks yields none.
    bool quoted = false, any = false;
    for (char c : parameters) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any) args.push_back(current);
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    // The last argument has no blank after it to close it; an unclosed quote also ends here.
    if (any) args.push_back(current);
    args.push_back(file.string());
    return args;
}

}  // namespace qor::rules
