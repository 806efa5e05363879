/*
 * Brings the micro-code versions stored for each cabinet into line with the newest ones available
 * to the project's market. UpdateMicroCode empties the message list, turns the market into a
 * device mask, looks up the newest version of each family, then compares cabinet by cabinet and
 * reports or writes the differences. CompleteBootVersions is a separate pass that only fills blank
 * bootloader fields from the code version already selected. Both read all rows first and write
 * afterwards. They share kMicroCodeFamilies, whose row numbers also index the list of newest
 * versions.
 */
#include "workspace/MicroCodeUpgrades.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "cabinet/CabinetOptions.h"
#include "core/CodeVersions.h"
#include "core/FeatureRequirements.h"
#include "core/ModuleTypes.h"
#include "core/SharedTableFields.h"
#include "core/VersionCompatibility.h"
#include "platform/db/Table.h"
#include "platform/log/Log.h"
#include "platform/ui/Prompt.h"
#include "workspace/PasswordChange.h"
#include "workspace/ProjectParameters.h"

namespace qor::workspace {

namespace fsys = std::filesystem;
namespace mt = core::moduletype;
namespace cabinetfield = core::cabinetfield;

// The order of the rows is part of the logic. Rows 0 to 7 have a bootloader and rows 8 to 10 have
// a null bootField, and the loops below split at 8 for that reason. Row 1 is the CPU, which
// UpdateMicroCode addresses by its number. A new family therefore needs the array size and those
// loop bounds adjusted as well.
const MicroCodeFamily kMicroCodeFamilies[11] = {
    {cabinetfield::kAsmCodeVersion.c_str(), mt::kAudioSource, cabinetfield::kAsmBootVersion.c_str(),
     mt::kAudioFamily, "Q-HEB Application", "Q-HEB Bootloader"},
    {cabinetfield::kCcuCodeVersion.c_str(), mt::kCpu, cabinetfield::kCcuBootVersion.c_str(), mt::kCpuFamily,
     "Q-CPU Application", "Q-CPU Bootloader"},
    {cabinetfield::kLpcCodeVersion.c_str(), mt::kFrel, cabinetfield::kLpcBootVersion.c_str(),
     mt::kCorvelFamily, "Q-BEMR Application", "Q-BEMR Bootloader"},
    {cabinetfield::kQui1CodeVersion.c_str(), mt::kFrel1, cabinetfield::kQui1BootVersion.c_str(),
     mt::kCorvelFamily, "Q-FREL1 Application", "Q-FREL1 Bootloader"},
    {cabinetfield::kVunxCodeVersion.c_str(), mt::kVunDual, cabinetfield::kVunxBootVersion.c_str(),
     mt::kVunFamily, "Q-VUNX Application", "Q-VUNX Bootloader"},
    {cabinetfield::kZasCodeVersion.c_str(), mt::kTolk, cabinetfield::kZasBootVersion.c_str(), mt::kTolkFamily,
     "Q-TOLK Application", "Q-TOLK Bootloader"},
    {cabinetfield::kTol1CodeVersion.c_str(), mt::kTolk1, cabinetfield::kTol1BootVersion.c_str(),
     mt::kTolkFamily, "Q-TOLK1 Application", "Q-TOLK1 Bootloader"},
    {cabinetfield::kParlonCodeVersion.c_str(), mt::kDialer, cabinetfield::kParlonBootVersion.c_str(),
     mt::kDialerFamily, "Q-PARLON Application", "Q-PARLON Bootloader"},
    {cabinetfield::kKelCodeVersion.c_str(), mt::kAccessController, nullptr, {}, "Q-KEL Application", nullptr},
    {cabinetfield::kVyroCodeVersion.c_str(), mt::kVyroDevice, nullptr, {}, "VYRO Application", nullptr},
    {cabinetfield::kPlavexCodeVersion.c_str(), mt::kPlavex, nullptr, {}, "PLAVEX Application", nullptr},
};

namespace {

// Stands for "no usable version" in code and boot values alike, so callers test for this one text.
constexpr const char* kNone = "00.00.00";

// Finds the bootloader version that goes with a code version. A family without a bootloader, or a
// blank or absent code version, gives kNone without a lookup.
std::string CompatibleBoot(const MicroCodeFamily& f, const std::string& code) {
    if (f.boot.empty() || code.empty() || code == kNone) return kNone;
    return core::TVersionControl().GetCompatibleVersion(f.boot, 0, 2, f.boot, code);
}

// Keeps the installed callback in a local static, so it exists from the first call on, even if
// that call comes during another file's static initialization. It is empty until
// SetMessageListWindow fills it.
std::function<void(const std::string&)>& MessageListWindow() {
    static std::function<void(const std::string&)> show;
    return show;
}

// The hourglass for as long as the walk runs, whatever way it ends.
class Hourglass {
  public:
    explicit Hourglass(const std::function<void(bool)>& busy) : busy_(busy) {
        if (busy_) busy_(true);
    }
    ~Hourglass() {
        if (busy_) busy_(false);
    }
    // A copy would switch the busy state off a second time when it is destroyed.
    Hourglass(const Hourglass&) = delete;
    Hourglass& operator=(const Hourglass&) = delete;

  private:
    // Only a reference is kept, so the callback must outlive this object. Both users pass the one
    // held in their environment argument.
    const std::function<void(bool)>& busy_;
};

// Each cabinet's number with the code and boot version fields its row has (an older table lacks some), read
// in one pass so that the cabinet's routine can write them once the table is closed.
std::vector<std::pair<int, std::map<std::string, std::string>>> ReadCabinetVersionFields(
    const MicroCodeEnvironment& env, db::Session& session) {
    std::vector<std::pair<int, std::map<std::string, std::string>>> rows;
    db::Table cab(env.workDirectory.string(), "CABINET.DB", session);
    cab.SetReadOnly(true);
    cab.Open();
    for (cab.First(); !cab.Eof(); cab.Next()) {
        auto& [number, fields] =
            rows.emplace_back(static_cast<int>(cab.FieldByName(cabinetfield::kCabinetNumber).AsInteger()),
                              std::map<std::string, std::string>{});
        // A field the table lacks gets no map entry, while a blank one gets an empty string. The
        // callers depend on that difference: they skip the first and fill the second.
        for (const auto& fam : kMicroCodeFamilies)
            for (const char* field : {fam.codeField, fam.bootField})
                if (field)
                    if (db::Field* f = cab.FindField(field)) fields[field] = f->AsString();
    }
    return rows;
}

}  // namespace

// Passing an empty function brings back the plain message box of ShowMessageListWindow.
void SetMessageListWindow(std::function<void(const std::string&)> show) {
    MessageListWindow() = std::move(show);
}

const std::function<void(const std::string&)>& InstalledMessageListWindow() { return MessageListWindow(); }

void ShowMessageListWindow(const std::string& caption, db::Session& session) {
    // An installed window receives only the caption. The list's rows are read here only for the
    // message box, one message per line below the caption; without a list table, the box shows the
    // caption alone.
    if (MessageListWindow()) {
        MessageListWindow()(caption);
        return;
    }
    std::string text = caption;
    db::Table list("TAV_TEMP", "MSG_LIST.DB", session);
    if (list.Exists()) {
        list.SetReadOnly(true);
        list.Open();
        for (list.First(); !list.Eof(); list.Next()) text += "\r\n" + list.FieldByName("Message").AsString();
        list.Close();
    }
    ui::Prompt().MessageBox(text, caption, ui::MsgKind::Information, ui::MsgButton::OK);
}

void AddMicroCodeMessage(const std::string& message, db::Session& session) {
    db::Table list("TAV_TEMP", "MSG_LIST.DB", session);
    // Replacing the list with an empty set of messages is expected to leave a table that can be
    // opened next.
    if (!list.Exists()) ReplaceMessageList({}, session);
    list.Open();
    list.Append();
    list.FieldByName("Message").SetAsString(message);
    list.Post();
    list.Close();
}

// Turns the market's device number into a mask with a single bit set. A missing market table gives
// the top bit, and so does a market that is not found, because its number stays 0.
std::uint32_t GetMarketDeviceMask(const fsys::path& workDirectory, db::Session& session) {
    const std::string market = FirstRowText(workDirectory, "PV_PROJ.DB", "Market Place Name", session);
    std::uint8_t bit = 0;
    db::Table m("TAV_GLOBAL", "MARKET.DB", session);
    if (!m.OpenReadOnlyIfExists()) return 1u << 31;
    if (m.Locate("Market Place Name", {db::Value(market)}))
        bit = static_cast<std::uint8_t>(m.FieldByName("Device Bit").AsInteger());
    m.Close();
    // Number 1 gives bit 0 and number 5 gives bit 4, a mask of 16. Number 0 gives (0 - 1 + 32) %
    // 32 = 31. Without the added 32 the remainder would be -1, which is not a valid shift.
    return std::uint32_t{1} << ((static_cast<int>(bit) - 1 + 32) % 32);
}

std::vector<NewestVersions> GetNewestMicroCodeVersions(std::uint32_t marketMask) {
    core::TVersionControl vc;
    // Declared outside the loop, so a table that one lookup leaves in these pointers is still
    // there for the next family.
    std::unique_ptr<db::Table> mversion, dovType, compat;
    std::vector<NewestVersions> out;
    for (const auto& f : kMicroCodeFamilies) {
        std::string code = vc.GetNewestMarketVersion(marketMask, f.application, mversion, dovType, compat);
        // Both ways of saying "nothing found" become kNone here, so later tests need only one
        // comparison.
        if (code == core::kNoCompatCode) code = kNone;
        out.push_back({code, CompatibleBoot(f, code)});
    }
    return out;
}

// Mode 0 does nothing and leaves the message list alone. Mode 2 writes the newest versions at
// once; other modes compare first and then ask. Blank fields are filled in either case. The result
// holds one line for each field that differed.
std::vector<std::string> UpdateMicroCode(int mode, const MicroCodeEnvironment& env, db::Session& session) {
    std::vector<std::string> report;
    if (mode == 0) return report;
    const Hourglass hourglass(env.busyCursor);
    ReplaceMessageList({}, session);
    const auto newest = GetNewestMicroCodeVersions(GetMarketDeviceMask(env.workDirectory, session));
    bool changes = false;
    std::optional<std::pair<std::string, std::string>> firstCpu;  // cabinet 1's CPU code: before, after
    // The cabinets' selections are read first and written through the cabinet's routine once the table is
    // closed; a field an older table lacks has no entry.
    auto rows = ReadCabinetVersionFields(env, session);
    for (auto& [number, fields] : rows) {
        bool differs = false;
        const std::string cabinet = std::to_string(number);
        std::vector<std::pair<std::string, std::string>> writes;
        // CompareVersionField: a blank field takes the newest silently; a different one is reported.
        auto compare = [&](const char* field, const std::string& version, const char* name) {
            auto f = fields.find(field);
            if (f == fields.end()) return;
            const std::string old = f->second;
            if (old.empty()) {
                // A blank selection simply takes the newest; nothing to tell.
                f->second = version;
                // The map is updated too, so a CPU version read back from it further down is the
                // filled-in one, not a blank.
                writes.emplace_back(field, version);
            } else if (old != version) {
                report.push_back("Updated " + std::string(name) + " MicroCode in Cabinet " + cabinet +
                                 " from Version " + old + " to Version " + version + ".");
                AddMicroCodeMessage(report.back(), session);
                // Set only for a real difference: a blank field that was filled neither marks the
                // cabinet as differing nor leads to a prompt.
                differs = true;
            }
        };
        for (int i = 0; i < 8; ++i) {
            const auto& fam = kMicroCodeFamilies[i];
            // Without a matching bootloader version, the family's code version is not compared
            // either, so the two are never moved apart.
            if (newest[i].boot == kNone) continue;
            compare(fam.codeField, newest[i].code, fam.applicationName);
            compare(fam.bootField, newest[i].boot, fam.bootName);
        }
        for (int i = 8; i < 11; ++i)
            compare(kMicroCodeFamilies[i].codeField, newest[i].code, kMicroCodeFamilies[i].applicationName);
        // One difference is enough to queue the newest versions of all usable families for this
        // cabinet, not just the field that differed.
        if (differs && mode == 2) {
            if (env.markModified) env.markModified();
            // The old CPU version is taken from the map before the write, since the routing step
            // after the loop needs both the old and the new value.
            if (number == 1 && newest[1].boot != kNone)
                if (auto f = fields.find(kMicroCodeFamilies[1].codeField); f != fields.end())
                    firstCpu = {f->second, newest[1].code};
            for (int i = 0; i < 11; ++i) {
                const auto& fam = kMicroCodeFamilies[i];
                if (i < 8 && newest[i].boot == kNone) continue;
                writes.emplace_back(fam.codeField, newest[i].code);
                if (fam.bootField) writes.emplace_back(fam.bootField, newest[i].boot);
            }
        }
        // Later writes of a field win, as the edits of the row did.
        cabinet::SetCabinetVersionFields(env.workDirectory.string(), number, writes, session);
        changes = changes || differs;
    }
    // The message-annunciation routing follows cabinet 1's CPU code.
    if (firstCpu) core::NotifyCpuVersionChange(1, firstCpu->first, firstCpu->second);
    // Nothing differed, so the user is not disturbed, even if blank fields were filled.
    if (!changes) return report;
    if (mode == 2) {
        // An afterUpdate of 0 ends without a word, 2 shows the report directly, and other values
        // let the user decide.
        if (env.afterUpdate == 0) return report;
        bool show = env.afterUpdate == 2;
        if (!show)
            show =
                ui::Prompt().MessageDlg(
                    "This project's MicroCode versions have been updated!\n\rPlease perform a DB Conversion "
                    "and "
                    "download to all of your cabinets!\n\rClick YES for a report!",
                    ui::MsgKind::Confirmation,
                    ui::MsgButton::Yes | ui::MsgButton::No) == ui::ModalResult::Yes;
        if (show) ShowMessageListWindow(std::string(kMicroCodeReportCaption), session);
        return report;
    }
    if (ui::Prompt().MessageDlg(
            "This project's MicroCode versions are out of date!\n\rClick OK to update all of "
            "your panels to the latest versions.",
            ui::MsgKind::Warning, ui::MsgButton::OK | ui::MsgButton::Ignore) == ui::ModalResult::OK) {
        // The second run empties the message list again and its result replaces the first report,
        // so no line appears twice.
        report = UpdateMicroCode(2, env, session);
        try {
            core::SetPowerSupplyPointTypes();
        } catch (const std::exception& e) {
            // The versions are already written at this point, so a failure here is only logged and
            // the report is still returned.
            log::Warning(std::string("micro-code update: power-supply points: ") + e.what());
        }
    }
    return report;
}

// Fills blank bootloader fields and leaves those that have a value alone. If no version can be
// found for one, the cabinet's other fields are still written, but no further cabinet is handled
// and the user is told to select new versions.
void CompleteBootVersions(const MicroCodeEnvironment& env, db::Session& session) {
    bool error = false;
    // Held in an optional so that it can be ended before the closing message.
    std::optional<Hourglass> hourglass(std::in_place, env.busyCursor);
    // Read first, then each incomplete cabinet written through the cabinet's routine.
    const auto rows = ReadCabinetVersionFields(env, session);
    for (std::size_t r = 0; r < rows.size() && !error; ++r) {
        const auto& [number, fields] = rows[r];
        bool complete = true;
        // Stops at row 7 because the later rows have a null bootField, which cannot be used as a
        // map key. A field the table lacks does not make the cabinet incomplete.
        for (int i = 0; i < 8; ++i)
            if (auto f = fields.find(kMicroCodeFamilies[i].bootField); f != fields.end() && f->second.empty())
                complete = false;
        if (complete) continue;
        if (env.markModified) env.markModified();
        std::vector<std::pair<std::string, std::string>> writes;
        for (int i = 0; i < 8; ++i) {
            const auto& fam = kMicroCodeFamilies[i];
            auto boot = fields.find(fam.bootField);
            if (boot == fields.end() || !boot->second.empty()) continue;
            // A missing code field counts as a blank code version, which yields kNone and so sets
            // the error.
            auto code = fields.find(fam.codeField);
            const std::string version =
                CompatibleBoot(fam, code != fields.end() ? code->second : std::string());
            if (version != kNone)
                writes.emplace_back(fam.bootField, version);
            else
                error = true;
        }
        cabinet::SetCabinetVersionFields(env.workDirectory.string(), number, writes, session);
    }
    // Ends the busy state before the dialog waits for the user; left to the destructor, it would
    // last until the dialog closed.
    hourglass.reset();
    if (error)
        ui::Prompt().MessageDlg(
            "This project's selected MicroCode versions are in error!\n\rYou should select new "
            "versions of MicroCode for all of your cabinets!",
            ui::MsgKind::Information, ui::MsgButton::OK);
}

}  // namespace qor::workspace
