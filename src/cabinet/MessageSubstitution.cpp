// The substitution lists and the macro texts made from them.
#include "cabinet/MessageSubstitution.h"

#include "core/CommonRoutines.h"
#include "platform/db/Query.h"
#include "platform/helper/TextFit.h"

namespace qor::cabinet {

namespace {
// A stored message that holds protocol texts carries the marker, as a raw byte or in its UTF-8 form.
bool Marked(std::string_view text) {
    return text.find(kMacroMarker) != std::string_view::npos ||
           text.find("\xC3\xBF") != std::string_view::npos;
}
}  // namespace

TCMS_Msg_Sub::TCMS_Msg_Sub(std::string databaseName, db::Session& session)
    : databaseName_(std::move(databaseName)), session_(session) {
    LoadSubstitutions();
}

// Rebuilds all five lists and the macro map from the table. Everything is cleared first, so a
// repeated call replaces the old contents and does not append to them.
void TCMS_Msg_Sub::LoadSubstitutions() {
    sia_.clear();
    p31_.clear();
    p42_.clear();
    tap_.clear();
    cid_.clear();
    macros_.clear();
    db::Table table(databaseName_, "MC_SUBST_STR.DB", session_);
    table.SetReadOnly(true);
    // The field is looked up once before the loop; a null pointer here makes every row count as
    // having no macro name.
    table.Open();
    // A library made before the macro names were kept still gives its substitution lists.
    db::Field* macro = table.FindField("MACRO_STR");
    for (table.First(); !table.Eof(); table.Next()) {
        auto f = [&](const char* name) { return table.FieldByName(name).AsString(); };
        const std::string sia = helper::FitText(f("SIA_STR"), 25);
        const std::string other = helper::FitText(f("NON_SIA_STR"), 25);
        sia_.push_back({helper::FitText(f("USER_SUB_SIA"), 28), sia});
        // The four protocols other than SIA share one text per row and differ only in the readable
        // name.
        p31_.push_back({helper::FitText(f("USER_SUB_31"), 28), other});
        p42_.push_back({helper::FitText(f("USER_SUB_42"), 28), other});
        tap_.push_back({helper::FitText(f("USER_SUB_TAP"), 28), other});
        cid_.push_back({helper::FitText(f("USER_SUB_CID"), 28), other});
        // Rows with an empty macro name stay out of the map, and of two rows with the same name
        // the first one wins. The macro takes both texts straight from the table, not the fitted
        // copies used in the lists.
        if (std::string name = macro ? macro->AsString() : std::string(); !name.empty())
            macros_.try_emplace(name, core::MessageMacro{name, f("SIA_STR"), f("NON_SIA_STR")});
    }
    table.Close();
}

const std::vector<TCMS_Msg_Sub::Entry>& TCMS_Msg_Sub::ListFor(int protocol) const {
    switch (protocol) {
        case 2:
            return p31_;
        case 3:
            return p42_;
        case 4:
            return tap_;
        case 6:
            return cid_;
        default:
            return sia_;  // 1, 5 and any other number
    }
}

// Entries are applied in table order, each to the result of the one before. The carriage return
// comes last because a protocol text may itself contain one and would no longer match if it had
// already been replaced. It is replaced without the marker too: "A\rB" becomes "A$(CR)B".
std::string TCMS_Msg_Sub::Convert(int protocol, std::string_view text, bool bare) const {
    std::string result(text);
    if (Marked(text))
        for (const Entry& e : ListFor(protocol))
            result = core::ReplaceAllOccurrences(e.text, bare ? e.name : "$(" + e.name + ")", result);
    return core::ReplaceAllOccurrences("\r", bare ? "CR" : "$(CR)", result);
}

// Mirrors Convert with search and replacement swapped. A row without a name for this protocol is
// skipped, otherwise a literal "$()" in the text would be taken for its macro.
std::string TCMS_Msg_Sub::Expand(int protocol, std::string_view text, bool bare) const {
    std::string result(text);
    if (Marked(text))
        for (const Entry& e : ListFor(protocol))
            if (!e.name.empty())
                result = core::ReplaceAllOccurrences(bare ? e.name : "$(" + e.name + ")", e.text, result);
    return core::ReplaceAllOccurrences(bare ? "CR" : "$(CR)", "\r", result);
}

std::string TCMS_Msg_Sub::ExpandMacros(int protocol, std::string_view text) const {
    return Expand(protocol, text, false);
}

std::string TCMS_Msg_Sub::ExpandBareMacros(int protocol, std::string_view text) const {
    return Expand(protocol, text, true);
}

// The name is compared exactly and not upper-cased here, so the caller has to do that. The result
// is a copy and outlives a later LoadSubstitutions.
std::optional<core::MessageMacro> TCMS_Msg_Sub::FindMacro(std::string_view upperName) const {
    auto it = macros_.find(upperName);
    if (it == macros_.end()) return std::nullopt;
    return it->second;
}

std::string TCMS_Msg_Sub::ToMacroText(int protocol, std::string_view text) const {
    return Convert(protocol, text, false);
}

std::string TCMS_Msg_Sub::ToBareMacroText(int protocol, std::string_view text) const {
    return Convert(protocol, text, true);
}

}  // namespace qor::cabinet
