// The project-wide settings of a compared project: read from PV_PROJ.DB and compared into the
// project-level record of the result file.
#include <exception>
#include <functional>
#include <string>

#include "compare/engine/Architecture.h"
#include "compare/engine/Converters.h"
#include "compare/engine/DataUtility.h"
#include "compare/engine/ErrorHandler.h"
#include "compare/engine/MekValues.h"
#include "compare/engine/ResultDatabase.h"
#include "compare/objects/MekProject.h"
#include "platform/db/Table.h"

namespace qor::compare {

namespace {

// Loads one settings row of the project table into a plain property struct and a key list, then
// compares two such projects and writes what differs as numbered properties of a single record.
// LoadProperties has to have run on the master and on its counterpart before CompareProperties,
// which takes the values as they stand in memory. Values are turned into text before they are
// compared, so a difference counts only where it shows. Changed gathers the outcome and decides at
// the end whether the project's own device record is written.
constexpr std::string_view kAustralianMarket = "Australian";
// The time source whose port address is compared: a gateway port.
constexpr std::uint8_t kGatewayTimeSource = 3;
// The market whose settings carry the daily test time of the analog loop family.
constexpr std::int32_t kVunTestTimeMarket = 5;

// The field of the current row, nullptr when the table has none or it is null.
const db::Field* PresentProperty(db::Table& table, std::string_view name) {
    const db::Field* f = table.FindField(name);
    return f && !f->IsNull() ? f : nullptr;
}

// A missing or null field leaves the target untouched, so the default from the freshly reset
// properties stands. The bool and text readers below keep to the same rule.
void ReadPropertyInt(db::Table& t, std::string_view name, std::int32_t& out) {
    if (const db::Field* f = PresentProperty(t, name)) out = static_cast<std::int32_t>(f->AsInteger());
}

void ReadPropertyBool(db::Table& t, std::string_view name, bool& out) {
    if (const db::Field* f = PresentProperty(t, name)) out = f->AsBoolean();
}

void ReadPropertyText(db::Table& t, std::string_view name, std::string& out) {
    if (const db::Field* f = PresentProperty(t, name)) out = f->AsString();
}

// A BLOB holding text, taken byte by byte.
void ReadBlobText(db::Table& t, std::string_view name, std::string& out) {
    if (const db::Field* f = PresentProperty(t, name)) {
        // The whole length of the field is taken: no terminator is looked for, so a zero byte
        // inside the BLOB stays in the text.
        const db::Bytes bytes = f->AsBytes();
        out.assign(bytes.begin(), bytes.end());
    }
}

// Only the exact text "A" gives 0. Any other stored value, an empty text or a small "a" included,
// gives 1, while a null field keeps the default.
void ReadClass(db::Table& t, std::string_view name, std::uint8_t& out) {
    if (const db::Field* f = PresentProperty(t, name)) out = f->AsString() == "A" ? 0 : 1;
}

}  // namespace

// The list is made on the first request and owned by the project; callers get a borrowed pointer.
// When the creation throws, the error is reported here, nullptr is returned and the member stays
// empty, so a later call tries again.
TKeyAssignmentList* TMekProject::GetKeyAssignmentList() {
    if (!keyList_) {
        try {
            keyList_ = std::make_unique<TKeyAssignmentList>();
        } catch (const std::exception&) {
            ReportError("TMekProject.GetKeyAssignmentList", "Cannot instantiate a TKeyAssignmentList object.",
                        false);
            return nullptr;
        }
    }
    return keyList_.get();
}

// Only the first row is read. The properties are filled in place, so a failure part way leaves the
// fields read up to then filled and the others at their defaults.
bool TMekProject::LoadProperties() {
    constexpr const char* routine = "TMekProject.LoadProperties";
    TraceScope trace(routine, kTraceLoad);
    db::Table table(ProjectDir.string(), "PV_PROJ.DB");
    try {
        // A table that cannot be opened and an open that throws end in the same report. Both leave
        // before the reset below, so the properties keep what they held.
        if (!table.OpenReadOnlyIfExists()) {
            ReportError(routine, "Project table object could not be created.", true);
            return false;
        }
    } catch (const std::exception&) {
        ReportError(routine, "Project table object could not be created.", true);
        return false;
    }
    try {
        TProjectProperties& p = Properties;
        // Resetting first matters on a repeated load: the readers skip null and missing fields,
        // which would otherwise keep the values of the load before.
        p = TProjectProperties{};
        table.First();
        TKeyAssignmentList* keys = GetKeyAssignmentList();
        // The getter has reported the failure already, so nothing is added here.
        if (!keys) return false;
        if (table.Eof()) {
            // A project without its parameter row compares as all defaults.
            *keys = TKeyAssignmentList{};
            return true;
        }
        ReadClass(table, "Communications Class", p.CommunicationsClass);
        ReadClass(table, "Audio Class", p.AudioClass);
        ReadPropertyInt(table, "Panel Panel Baud", p.PanelBaud);
        // Has to be read before the key assignments, because the override of the second key
        // further down depends on this name.
        ReadPropertyText(table, "Market Place Name", p.MarketPlaceName);
        ReadPropertyInt(table, "Primary LGID", p.PrimaryLGID);
        ReadPropertyInt(table, "Secondary LGID", p.SecondaryLGID);
        ReadPropertyInt(table, "Alarm Silence Response", p.AlarmSilenceResponse);
        ReadPropertyInt(table, "Drill Response", p.DrillResponse);
        ReadPropertyInt(table, "AC Power Fail Delay", p.ACPowerFailDelay);
        ReadPropertyInt(table, "SW Inhibit", p.SWInhibit);
        ReadPropertyBool(table, "Waterflow Silence", p.WaterflowSilence);
        ReadPropertyInt(table, "Drill Cut Off", p.DrillCutOff);
        ReadPropertyInt(table, "Page Inhibit", p.PageInhibit);
        ReadPropertyText(table, "User Label1", p.UserLabel1);
        ReadPropertyText(table, "User Label2", p.UserLabel2);
        ReadPropertyInt(table, "User Timeout Period", p.UserTimeoutPeriod);
        ReadPropertyText(table, "Description", p.Description);
        if (const db::Field* f = PresentProperty(table, "Buzzer Reminder Def")) {
            p.BuzzerReminderDef = static_cast<std::int32_t>(f->AsInteger());
            // Two byte values are packed in one number: bits 8 to 15 give the high one, bits 0 to
            // 7 the low one. A stored 7690 (0x1E0A) gives 30 and 10. Bits above these appear in
            // neither half.
            p.BuzzerReminderHigh = (p.BuzzerReminderDef >> 8) & 0xFF;
            p.BuzzerReminderLow = p.BuzzerReminderDef & 0xFF;
        }
        ReadPropertyInt(table, "Two Stage Time", p.TwoStageTime);
        ReadPropertyInt(table, "Date Format", p.DateFormat);
        if (const db::Field* f = PresentProperty(table, "Zone Resound Inhibit"))
            p.ZoneResoundInhibit = f->AsInteger() != 0;
        ReadPropertyBool(table, "Degraded Mode", p.DegradedMode);
        ReadPropertyInt(table, "Buzzer Reminder Timer", p.BuzzerReminderTimer);
        ReadBlobText(table, "New User Label1", p.NewUserLabel1);
        ReadBlobText(table, "New User Label2", p.NewUserLabel2);
        ReadPropertyInt(table, "AS Cancel Delay Timer", p.ASCancelDelayTimer);
        ReadPropertyInt(table, "Test Timeout Period", p.TestTimeoutPeriod);
        ReadPropertyInt(table, "VunTestTime", p.VunTestTime);
        ReadPropertyBool(table, "CC Access Level Override", p.CCAccessLevelOverride);
        ReadPropertyInt(table, "RestoreEventOnDisable", p.RestoreEventOnDisable);
        // The key fields go to the key list also when null: it then holds four zeros.
        if (!keys->FillKeyAccessLevels(table.FieldByName("KeyAccessLvls"))) {
            ReportError(routine, "Error reading Key Access Levels.", false);
            return false;
        }
        if (!keys->FillKeyAssignments(table.FieldByName("KeyPressures"))) {
            ReportError(routine, "Error reading Key Assignments.", false);
            return false;
        }
        // The second key has no function in that market, whatever the project stored.
        if (p.MarketPlaceName == kAustralianMarket) keys->KeyAssignments[1] = TKeyAssignmentList::kDisabled;
        ReadPropertyText(table, "TimeZoneName", p.TimeZoneName);
        if (const db::Field* f = PresentProperty(table, "SystemTimeSource"))
            p.SystemTimeSource = static_cast<std::uint8_t>(f->AsInteger());
        ReadPropertyInt(table, "TimePortAddress", p.TimePortAddress);
        ReadPropertyInt(table, "IgnoreTimeDifference", p.IgnoreTimeDifference);
        // Only bit 1 counts, whatever the other bits hold: 6 gives true, 5 gives false. A null
        // field keeps the default.
        if (const db::Field* f = PresentProperty(table, "DOVOptions"))
            p.DOVOption = (f->AsInteger() & 2) != 0;
        // Only bit 0 counts: 3 gives true, 2 gives false.
        if (const db::Field* f = PresentProperty(table, "OtherOptions"))
            p.OtherOption = (f->AsInteger() & 1) != 0;
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

// The master does the work for both sides; on the compare project the call succeeds at once, so
// differences are not written twice. The result tells whether the comparison could be carried out,
// not whether the projects are equal.
bool TMekProject::CompareProperties() {
    constexpr const char* routine = "TMekProject.CompareProperties";
    TraceScope trace(routine, kTraceCompare);
    if (Mode != kSyncMaster) return true;
    try {
        // Thrown inside the try block so that the handler at the end reports it and turns it into
        // a false result.
        if (!Counterpart) throw std::logic_error("the master project has no compare project");
        TDataUtility& du = DataUtility();
        // Fetched before the first comparison, since every property row is written under this ID.
        // The device record that the rows belong to follows last, under the same ID.
        DeviceRecordID = du.GetNextDevRecID();
        const TProjectProperties& m = Properties;
        const TProjectProperties& c = Counterpart->Properties;
        TKeyAssignmentList* mk = GetKeyAssignmentList();
        TKeyAssignmentList* ck = Counterpart->GetKeyAssignmentList();
        if (!mk || !ck) return false;
        // The text is passed twice, as the value to compare and as the value to show. Changed is
        // only set here and never cleared, so a mark made earlier survives a comparison without
        // differences.
        auto property = [&](std::int32_t id, const std::string& master, const std::string& compare) {
            if (du.CompareProperty1(DeviceRecordID, id, master, compare, master, compare)) Changed = true;
        };
        // Takes a pointer to a member, so both sides are read from the same field and go through
        // the same converter. Two stored values that convert to one text therefore reach the
        // comparison as equal.
        auto conv = [&](std::int32_t id, auto convert, auto field) {
            property(id, convert(m.*field), convert(c.*field));
        };
        const auto wiring = [](std::uint8_t v) { return WiringClassToStr(v); };
        const auto seconds = [](std::int32_t v) { return SecondsToDateStr(v); };
        const auto boolean = [](bool v) { return BoolToStr(v ? 1 : 0); };
        const auto language = [](std::int32_t v) { return LanguageIDToStr(v); };
        const auto response = [](std::int32_t v) { return ResponseToStr(v); };
        const auto centi = [](std::int32_t v) { return CentiSecondsToTimeStr(v); };
        const auto text = [](const std::string& v) { return v; };
        using P = TProjectProperties;

        conv(3, wiring, &P::CommunicationsClass);
        conv(4, wiring, &P::AudioClass);
        conv(
            5, [](std::int32_t v) { return PanelBaudToStr(v); }, &P::PanelBaud);
        conv(6, text, &P::MarketPlaceName);
        conv(8, language, &P::PrimaryLGID);
        conv(11, language, &P::SecondaryLGID);
        conv(14, response, &P::AlarmSilenceResponse);
        conv(15, response, &P::DrillResponse);
        conv(16, seconds, &P::ACPowerFailDelay);
        conv(17, seconds, &P::SWInhibit);
        conv(18, boolean, &P::WaterflowSilence);
        conv(19, seconds, &P::DrillCutOff);
        conv(20, seconds, &P::PageInhibit);
        conv(21, text, &P::UserLabel1);
        conv(22, text, &P::UserLabel2);
        conv(23, seconds, &P::UserTimeoutPeriod);
        // In other markets the value is loaded but left out here, so a difference in it is not
        // reported.
        if (Values().ProjectMarketID == kVunTestTimeMarket)
            conv(
                57, [](std::int32_t v) { return MinsToTimeOfDayStr(v); }, &P::VunTestTime);
        conv(27, text, &P::Description);
        // The two halves are compared instead of the packed number, so a change shows only where
        // it happened: 7690 against 7700 has 30 on both sides here and differs below, 10 against
        // 20.
        conv(55, centi, &P::BuzzerReminderHigh);
        conv(56, centi, &P::BuzzerReminderLow);
        conv(30, seconds, &P::TwoStageTime);
        conv(
            31, [](std::int32_t v) { return DateFormatToStr(v); }, &P::DateFormat);
        conv(32, boolean, &P::ZoneResoundInhibit);
        conv(33, boolean, &P::DegradedMode);
        conv(36, seconds, &P::BuzzerReminderTimer);
        conv(37, text, &P::NewUserLabel1);
        conv(38, text, &P::NewUserLabel2);
        conv(39, seconds, &P::ASCancelDelayTimer);
        // Multiplied by 60 because the converter takes seconds: a stored 5 is passed on as 300.
        property(40, SecondsToDateStr(m.TestTimeoutPeriod * 60), SecondsToDateStr(c.TestTimeoutPeriod * 60));
        conv(45, boolean, &P::CCAccessLevelOverride);
        // The stored number is reduced to set or not set before the comparison, so 1 against 2 is
        // no difference while 0 against 1 is.
        property(46, BoolToStr(m.RestoreEventOnDisable != 0 ? 1 : 0),
                 BoolToStr(c.RestoreEventOnDisable != 0 ? 1 : 0));
        // The four levels take the properties 51 to 54, with index 0 at 51.
        for (std::size_t i = 0; i < 4; ++i)
            property(51 + static_cast<std::int32_t>(i), std::to_string(mk->AccessLevels[i]),
                     std::to_string(ck->AccessLevels[i]));
        // The four keys take the properties 47 to 50. Index 1, at 48, is the key that the load
        // disables for the Australian market, so two projects of that market agree there whatever
        // their tables hold.
        for (std::size_t i = 0; i < 4; ++i)
            property(47 + static_cast<std::int32_t>(i), KeyAssignmentToStr(mk->KeyAssignments[i]),
                     KeyAssignmentToStr(ck->KeyAssignments[i]));
        conv(58, text, &P::TimeZoneName);
        conv(
            59, [](std::uint8_t v) { return DOVCategoryToStr(v); }, &P::SystemTimeSource);
        // One side with the gateway source is enough, so a switch to or from it shows the port as
        // well. When neither side uses it, differing port addresses are passed over.
        if (m.SystemTimeSource == kGatewayTimeSource || c.SystemTimeSource == kGatewayTimeSource)
            conv(
                60, [](std::int32_t v) { return GatewayPortToStr(v); }, &P::TimePortAddress);
        conv(
            61, [](std::int32_t v) { return SecondsToDateStr2(v); }, &P::IgnoreTimeDifference);
        conv(62, boolean, &P::DOVOption);
        conv(63, boolean, &P::OtherOption);

        // Comes after the last property, when Changed is final. Without a change no device record
        // is written.
        if (Changed) {
            TDataDeviceRec rec;
            rec.ID = DeviceRecordID;
            rec.DifferenceType = 2;
            rec.DeviceCategory = kCategoryNone;
            // Cabinet 255 holds the project's pseudo points; the project's own record stands apart from
            // them so that the report shows its properties under the project's own subtitle.
            rec.CabinetNumber = kProjectRecordCabinet;
            rec.LabelText = kProjectRecordLabel;
            rec.LocationText = kProjectRecordLabel;
            if (!du.WriteDeviceRecord(rec)) {
                ReportError(routine, "Could not write the device record.", false);
                return false;
            }
        }
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

}  // namespace qor::compare
