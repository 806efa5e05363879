// The preferences dialog's settings.
#include "workspace/PreferenceSettings.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/log/Log.h"

namespace qor::workspace {

namespace {

// Moves the preferences dialog's values between storage and a plain PreferenceValues, and reads
// and edits the cabinet type and language font tables. Load gathers the stored preferences and the
// outside editor's choice from the user's ini file, filling in defaults for some missing ones.
// Save takes the edited values back and, when also given the values first shown, writes just the
// differences. Fonts bypass that pair: SetLanguageFont writes to the table at once. The key names
// here are shared by Load and Save, so a changed name would have to change for both.
constexpr std::string_view kComPortKey = "UserDefaultComPort";
constexpr std::string_view kBaudRateKey = "UserDefaultBaudRate";
constexpr std::string_view kDefaultCabinetKey = "DefaultCabinet";
constexpr std::string_view kPseudoColorKey = "ChangedPseudoColor";
constexpr std::string_view kAutoConvertKey = "AutoConvertAfterCompile";

}  // namespace

// A key absent from the map reads as false, so Save treats a flag missing from the values as
// switched off.
bool PreferenceValues::Flag(std::string_view key) const {
    auto it = flags.find(key);
    return it != flags.end() && it->second;
}

// An absent key gives -1, the same as a group with nothing chosen, so callers test for a negative
// number.
int PreferenceValues::Choice(std::string_view key) const {
    auto it = choices.find(key);
    return it == choices.end() ? -1 : it->second;
}

PreferenceSettings::PreferenceSettings(ini::IniFile& userIni, db::Session& session)
    : userIni_(userIni), session_(session) {}

PreferenceValues PreferenceSettings::Load() const {
    core::TPreference prefs(session_);
    PreferenceValues v;
    for (auto key : kPreferenceFlags) v.flags[std::string(key)] = prefs.GetBoolPreference(key);
    for (auto key : kPreferenceChoices) v.choices[std::string(key)] = prefs.GetIntPreference(key);
    v.rulesEditor = ReadRulesEditorChoice(userIni_);
    v.useDefaultEditor = !IsUsableEditorProgram(v.rulesEditor.program);
    // Defaults go into the loaded values alone. When this result comes back to Save as `shown`, an
    // untouched default equals itself and stays unstored.
    if (v.Choice("DOVLabels") < 0) v.choices["DOVLabels"] = 0;
    v.changedPseudoColor = prefs.GetIntPreference(kPseudoColorKey);  // 0 is black already
    // Without a stored choice, the boolean AutoConvertAfterCompile decides: true selects item 1,
    // false item 0.
    if (v.Choice("AfterRuleSpecial") < 0)
        v.choices["AfterRuleSpecial"] = prefs.GetBoolPreference(kAutoConvertKey) ? 1 : 0;
    if (v.Choice("AutoContinueNextModule") < 0) v.choices["AutoContinueNextModule"] = 0;
    v.defaultComPort = prefs.GetPreference(kComPortKey);
    v.defaultBaudRate = prefs.GetPreference(kBaudRateKey);
    v.defaultCabinet = prefs.GetPreference(kDefaultCabinetKey);
    return v;
}

void PreferenceSettings::Save(const PreferenceValues& values, const PreferenceValues* shown) const {
    core::TPreference prefs(session_);
    // Takes a pointer to member, so one comparison serves fields of different types. Without
    // `shown` every field counts as changed.
    const auto changed = [&](auto field) { return !shown || values.*field != shown->*field; };
    // A list with nothing chosen keeps what is stored.
    const auto saveText = [&](std::string PreferenceValues::*field, std::string_view key) {
        if (!(values.*field).empty() && changed(field)) prefs.SetPreference(key, values.*field);
    };
    saveText(&PreferenceValues::defaultComPort, kComPortKey);
    saveText(&PreferenceValues::defaultBaudRate, kBaudRateKey);
    saveText(&PreferenceValues::defaultCabinet, kDefaultCabinetKey);
    for (auto key : kPreferenceFlags)
        if (!shown || values.Flag(key) != shown->Flag(key)) prefs.SetBoolPreference(key, values.Flag(key));
    // Unlike the texts above, a choice of none is written too, as -1.
    for (auto key : kPreferenceChoices)
        if (!shown || values.Choice(key) != shown->Choice(key))
            prefs.SetIntPreference(key, values.Choice(key));
    if (changed(&PreferenceValues::changedPseudoColor))
        prefs.SetIntPreference(kPseudoColorKey, values.changedPseudoColor);
    // The editor's flag, program and parameters are compared as one unit; a difference in one of
    // them rewrites the whole choice.
    if (shown && values.useDefaultEditor == shown->useDefaultEditor &&
        values.rulesEditor.program == shown->rulesEditor.program &&
        values.rulesEditor.parameters == shown->rulesEditor.parameters)
        return;
    if (!values.useDefaultEditor && IsUsableEditorProgram(values.rulesEditor.program))
        WriteRulesEditorChoice(userIni_, values.rulesEditor);
    else
        WriteRulesEditorChoice(userIni_, {});
}

std::vector<std::string> PreferenceSettings::CabinetTypes() const {
    std::vector<std::string> types;
    db::Table t("TAV_GLOBAL", "CABTYPE.DB", session_);
    if (!t.OpenReadOnlyIfExists()) return types;
    for (t.First(); !t.Eof(); t.Next()) types.push_back(t.FieldByName("Cabinet Type").AsString());
    t.Close();
    return types;
}

std::string PreferenceSettings::ProgramDefaultCabinet() const {
    if (!db::Table("TAV_GLOBAL", "CABTYPE.DB", session_).Exists()) return "";
    // Sorted by "View Order", so the result can differ from the first entry of CabinetTypes, which
    // follows table order.
    db::Query q("TAV_GLOBAL", "SELECT \"Cabinet Type\" FROM \"CABTYPE.DB\" ORDER BY \"View Order\"",
                session_);
    q.Open();
    if (q.IsEmpty()) return "";
    q.First();
    return q.Fields(0).AsString();
}

std::vector<LanguageFont> ReadLanguageFonts(db::Session& session) {
    std::vector<LanguageFont> rows;
    db::Table t("TAV_GLOBAL", "FONT.DB", session);
    if (!t.OpenReadOnlyIfExists()) return rows;
    // The language's name is kept with the language's other settings.
    db::Table names("TAV_MLS", "LANGINFO.DB", session);
    const bool haveNames = names.Exists();
    if (haveNames) {
        names.SetReadOnly(true);
        names.Open();
    }
    for (t.First(); !t.Eof(); t.Next()) {
        LanguageFont row;
        row.languageId = static_cast<int>(t.FieldByName("LGID").AsInteger());
        // A language without a name row, or a missing name table, shows its number as text, so no
        // font row is lost.
        if (haveNames && names.FindKey({db::Value(std::int64_t{row.languageId})}))
            row.language = names.FieldByName("LanguageName").AsString();
        else
            row.language = std::to_string(row.languageId);
        row.font.Name = t.FieldByName("Font Name").AsString();
        row.font.Size = static_cast<int>(t.FieldByName("Font Size").AsInteger());
        row.font.Charset = static_cast<int>(t.FieldByName("Font Charset").AsInteger());
        rows.push_back(std::move(row));
    }
    t.Close();
    if (haveNames) names.Close();
    return rows;
}

void PreferenceSettings::SetLanguageFont(int languageId, const core::TLCDFont& font) const {
    db::Table t("TAV_GLOBAL", "FONT.DB", session_);
    t.Open();
    // Only an existing row is edited; a language without one gets no new row.
    if (t.FindKey({db::Value(std::int64_t{languageId})})) {
        t.Edit();
        t.FieldByName("Font Name").SetAsString(font.Name);
        t.FieldByName("Font Size").SetAsInteger(font.Size);
        t.FieldByName("Font Charset").SetAsInteger(font.Charset);
        t.Post();
    }
    t.Close();
    // Existence is tested first because the project's data is reached only when a project is
    // there.
    if (core::ProjectDataExists() && core::ProjectData().PrimaryLanguage.LGID == languageId)
        core::ProjectData().PrimaryLanguage.Font = font;
}

int FontGridCharacter(int column, int row) {
    // Cell (0, 0) gives 33 and (0, 1) gives 65. In the last row, (27, 6) gives 27 + 192 + 33 =
    // 252, the last character shown; (28, 6) gives 253 and so 0.
    const int code = column + 32 * row + 33;
    return code < 253 ? code : 0;
}

bool ResetFormPlacements(const std::filesystem::path& formsIni) {
    std::error_code ec;
    // The error_code overload reports failure without throwing. A missing file sets no error, so
    // it returns false silently, while a failed removal returns false and logs a warning.
    const bool removed = std::filesystem::remove(formsIni, ec);
    if (ec) log::Warning("FORMS.INI cannot be removed: " + ec.message());
    return removed;
}

}  // namespace qor::workspace
