/*
 * Completes, checks and stores ten-digit device serials, and holds small helpers for tones,
 * verification times and table copies. A typed or scanned serial enters through
 * ValidateSerialNumber, which hands it to CheckSerialNoOkay; that one completes nine digits to
 * ten, looks for another device with the same number in both device tables, and writes the outcome
 * inside one RowChange. The check digit arithmetic is shared by the checker and by the proposals
 * for entries of the wrong length. The checker's Message carries the reason of a refusal from the
 * check to the notice, so it is cleared at the start of a check.
 */
#include "loopdevices/SerialNumbers.h"

#include <cstdio>
#include <vector>

#include "core/LoopDeviceFields.h"
#include "core/RowMaintenance.h"
#include "loopdevices/DeviceObjects.h"
#include "loopdevices/LoopDeviceFields.h"
#include "loopdevices/LoopDevicesInternal.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/db/TableDefs.h"
#include "platform/helper/AsciiText.h"
#include "platform/helper/TextFit.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"
#include "platform/ui/Prompt.h"

namespace qor::loopdevices {

namespace mfield = loopdevices::modulefield;

namespace {

using detail::AllDigits;

// printf's "%10.10s": at most ten characters, right-aligned in ten.
std::string Field10(std::string_view s, bool cut) {
    // Without cut, a longer text stays whole: twelve characters come back as twelve, while with
    // cut the first ten remain. Shorter text gets spaces in front, so "123" becomes seven spaces
    // and "123".
    std::string t(cut && s.size() > 10 ? s.substr(0, 10) : s);
    if (t.size() < 10) t.insert(0, 10 - t.size(), ' ');
    return t;
}

// The width is a minimum, so a larger number widens the field instead of losing digits: 7 in width
// 3 gives two spaces and "7", 1234 stays "1234". An int needs at most eleven characters, which
// leaves room in the buffer for the widths of 2 and 3 used here.
std::string Padded(int value, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%*d", width, value);
    return buf;
}

// Accepts the name with or without its extension and in any case. Callers take whatever else they
// are given as the sensor table, so a misspelt module name ends up at SENSOR.DB.
bool IsModuleTable(const std::string& table) {
    return helper::EqualsNoCase(table, "MODULE.DB") || helper::EqualsNoCase(table, "MODULE");
}

// A row that holds the wanted serial already. The address and loop are needed along with cabinet
// and slot to clear exactly that row; dualAddress stays 0 for a sensor, because the search selects
// a constant 0 in that column.
struct OtherDevice {
    std::string table;
    int cabinet = 0, slot = 0, address = 0, loop = 0, dualAddress = 0;
};

}  // namespace

// Destroying a std::thread that is still joinable ends the program, so the tone is waited for
// here.
TWowThread::~TWowThread() { Wait(); }

// Waits for an earlier tone first, since assigning to a joinable std::thread ends the program; a
// second Start therefore blocks until the first tone is over. The new thread reads Frequency and
// Duration through this object, so they must be set before the call and left alone until Wait
// returns.
void TWowThread::Start() {
    Wait();
    thread_ = std::thread([this] { Execute(); });
}

void TWowThread::Wait() {
    if (thread_.joinable()) thread_.join();
}

// Runs on the thread that Start creates, but may also be called directly, and then sounds on the
// caller's thread.
void TWowThread::Execute() {
    if (Frequency == 0) {
        StopTone();
        return;
    }
    ToneSink().Tone(Frequency, Duration);
}

void TWowThread::StopTone() { ToneSink().Stop(); }

// The last character is skipped whatever it holds, so the same call serves to check a full serial
// and to compute a digit for a placeholder. For "1234567895" the weighted sum is
// 3+2+9+4+15+6+21+8+27 = 95, and 10 - 5 gives 5. Writing the bound as i + 1 < size keeps an empty
// text from wrapping below zero; it yields 0.
int SerialCheckDigit(std::string_view serial) {
    int sum = 0;
    for (std::size_t i = 0; i + 1 < serial.size(); ++i) {
        const char c = serial[i];
        const int digit = (c >= '0' && c <= '9') ? c - '0' : 0;
        sum += (i % 2 == 0) ? 3 * digit : digit;
    }
    return sum % 10 == 0 ? 0 : 10 - sum % 10;
}

// The appended "0" only fills the tenth place, which SerialCheckDigit leaves out of the sum.
// "123456789" gives "5", and a tenth character in the input has no influence.
std::string GetSerialCheckDigit(std::string_view serial) {
    if (serial.size() < 9) return "0";
    return std::to_string(SerialCheckDigit(std::string(serial.substr(0, 9)) + "0"));
}

// The two forms answer different mistakes: leading zeros left off a full serial, or the check
// digit left off as well. For "5", padding gives "0000000005", whose check digit would be 0, so
// that form stays empty; the other form is "000000005" with digit 5 appended, "0000000055".
SerialCorrections ProposeSerialCorrections(std::string_view entered) {
    SerialCorrections c;
    if (entered.empty() || !AllDigits(entered)) return c;
    if (entered.size() <= kSerialLength) {
        std::string padded(kSerialLength - entered.size(), '0');
        padded += entered;
        if (SerialCheckDigit(padded) == padded[9] - '0') c.padded = padded;
    }
    if (entered.size() <= kSerialLength - 1) {
        std::string nine(kSerialLength - 1 - entered.size(), '0');
        nine += entered;
        c.withCheckDigit = nine + GetSerialCheckDigit(nine);
    }
    return c;
}

// --- the checker ---

TSNChecker::TSNChecker(int cabinet, int slot, int dovAddress)
    : cabinet_(cabinet), slot_(slot), dovAddress_(dovAddress) {
    // The step text is moved on before the work it describes, so the message of a caught exception
    // names the table being read. The probing queries fetch at most one row each, and their result
    // is not used.
    std::string step = "Error Creating SNChecker Object!  Error: ";
    try {
        step = "Error Createing Query Object!  Error: ";
        for (const char* t : {"MODULE.DB", "SENSOR.DB"}) {
            step = std::string("Error Initializing Query!  Error: ") + t + " ";
            db::Query q(kWorkDatabase,
                        std::string("SELECT " + loopfield::kSerialNumber + " FROM \"") + t + "\" LIMIT 1");
            q.Open();
        }
    } catch (const std::exception& e) {
        throw ESNCheckerError(step + e.what());
    }
}

// Offset 4 and length 3 pick characters five to seven, so "ABCD045X" looks for address 45. Three
// digits cannot overflow stoi. The count is limited to this checker's cabinet and slot, so a label
// of another card's device gives -1 unless this card has the same address.
int TSNChecker::LocateScannedAddress(std::string_view scanText, const std::string& table) const {
    if (scanText.size() < 7) return -1;
    const std::string_view digits = scanText.substr(4, 3);
    if (!AllDigits(digits)) return -1;
    const int address = std::stoi(std::string(digits));
    db::Query q(kWorkDatabase,
                "SELECT COUNT(*) FROM \"" + std::string(IsModuleTable(table) ? "MODULE.DB" : "SENSOR.DB") +
                    "\" WHERE " + loopfield::kCabinetNumber + " = ?1 AND " + loopfield::kSlotPosition +
                    " = ?2 AND " + loopfield::kDeviceAddress + " = ?3");
    db::BindValues(q, {cabinet_, slot_, address});
    q.Open();
    return q.Fields(0).AsInteger() > 0 ? address : -1;
}

// True means refused, the reverse of what the name suggests. The order is length, digits, check
// digit, search for another holder, question, then the write. The serial is taken by value because
// it is completed to ten digits or emptied on the way; an empty one passes the checks and is
// stored as NULL.
bool TSNChecker::CheckSerialNoOkay(const SerialRow& row, std::string s) {
    Message.clear();
    const std::string table = IsModuleTable(row.table) ? "MODULE.DB" : "SENSOR.DB";
    try {
        if (!s.empty() && (s.size() < 9 || s.size() > kSerialLength)) {
            Message = "Serial Number (" + s + ") has an Incorrect Length!\r\nSerial Number must be " +
                      std::to_string(kSerialLength) + " characters in length.";
            return true;
        }
        if (!s.empty() && !AllDigits(s)) {
            Message = "Serial Number " + Field10(s, true) + " Contains Non-Numeric Characters.";
            return true;
        }
        // The placeholder "0" must be there before the digit is computed, because SerialCheckDigit
        // ignores the last character. "123456789" becomes "1234567895" and needs no further check,
        // whereas ten entered digits are compared with their own tenth.
        if (s.size() == 9) {
            s += "0";
            s[9] = static_cast<char>('0' + SerialCheckDigit(s));
        } else if (!s.empty() && SerialCheckDigit(s) != s[9] - '0') {
            // An invalid number is refused before anyone is asked to give up theirs for it.
            Message = "Serial Number " + Field10(s, true) + " Contains an invalid check digit.";
            return true;
        }

        std::vector<OtherDevice> toClear;
        if (!s.empty()) {
            OtherDevice other;
            bool found = false;
            for (const char* t : {"MODULE.DB", "SENSOR.DB"}) {
                const bool module = std::string_view(t) == "MODULE.DB";
                // The row being edited is excluded by its full key, compared with IS so that a
                // NULL key field still gives a plain yes or no. The last parameter is true only
                // for the row's own table: a sensor and a module with the same key are different
                // devices, and one must not hide the other.
                db::Query q(
                    kWorkDatabase,
                    std::string("SELECT " + loopfield::kCabinetNumber + ", " + loopfield::kSlotPosition +
                                ", " + loopfield::kDeviceAddress + ", " + loopfield::kLoopNumber + ", ") +
                        (module ? std::string(mfield::kDualAddress.Quoted()) : std::string("0")) +
                        " FROM \"" + t + "\" WHERE " + loopfield::kSerialNumber + " = ?1 AND NOT (" +
                        loopfield::kCabinetNumber + " IS ?2 AND " + loopfield::kSlotPosition + " IS ?3 AND " +
                        loopfield::kDeviceAddress + " IS ?4 AND " + loopfield::kLoopNumber +
                        " IS ?5 "
                        "AND ?6) ORDER BY " +
                        loopfield::kCabinetNumber + ", " + loopfield::kSlotPosition + ", " +
                        loopfield::kDeviceAddress + " LIMIT 1");
                db::BindValues(q, {s, row.cabinet, row.slot, row.address, row.loop, table == t});
                q.Open();
                if (q.IsEmpty()) continue;
                q.First();
                other = OtherDevice{t,
                                    static_cast<int>(q.Fields(0).AsInteger()),
                                    static_cast<int>(q.Fields(1).AsInteger()),
                                    static_cast<int>(q.Fields(2).AsInteger()),
                                    static_cast<int>(q.Fields(3).AsInteger()),
                                    static_cast<int>(q.Fields(4).AsInteger())};
                found = true;
                break;
            }
            if (found) {
                Message = "Serial Number (" + Field10(s, false) +
                          ") is already in use by device: Cabinet: " + Padded(other.cabinet, 2) +
                          ", Slot: " + Padded(other.slot, 2) + ", Device: " + Padded(other.address, 3) +
                          ", Loop: " + Padded(other.loop, 2);
                ToneSink().Beep(BeepKind::Exclamation);
                const auto answer = ui::Prompt().MessageDlg(
                    Message + "\n\r\r\tAssign this Serial Number to the current record?",
                    ui::MsgKind::Warning, ui::MsgButton::YesNo);
                if (answer == ui::ModalResult::Yes) {
                    // The halves of a dual module share the dual address within one loop, so the
                    // rows found by it are cleared together. Clearing only the one that was found
                    // would leave the number on its partner.
                    if (other.table == "MODULE.DB" && other.dualAddress != 0) {
                        db::Query q(kWorkDatabase,
                                    "SELECT " + mfield::kDeviceAddress + ", " + mfield::kLoopNumber +
                                        " FROM \"MODULE.DB\" WHERE " + mfield::kCabinetNumber + " = ?1 AND " +
                                        mfield::kSlotPosition + " = ?2 AND " + mfield::kLoopNumber +
                                        " = ?3 AND " + mfield::kDualAddress + " = ?4");
                        db::BindValues(q, {other.cabinet, other.slot, other.loop, other.dualAddress});
                        q.Open();
                        for (q.First(); !q.Eof(); q.Next())
                            toClear.push_back(OtherDevice{"MODULE.DB", other.cabinet, other.slot,
                                                          static_cast<int>(q.Fields(0).AsInteger()),
                                                          static_cast<int>(q.Fields(1).AsInteger()), 0});
                    } else {
                        toClear.push_back(other);
                    }
                    Message.clear();
                } else {
                    // Declining is not a refusal: the emptied serial goes on to the write below,
                    // and the row being edited ends up with NULL while the other device keeps its
                    // number.
                    s.clear();
                    Message.clear();
                }
            }
        }

        // The other devices give up the number only in the change that stores it here.
        core::RowChange change(kWorkDatabase, {"MODULE.DB", "SENSOR.DB"}, false);
        db::Query clear(kWorkDatabase, "");
        for (const auto& o : toClear) {
            // The edited row may itself be the partner half of the dual module being cleared. It
            // is left out here because the store below sets it anyway.
            if (o.table == table && o.cabinet == row.cabinet && o.slot == row.slot &&
                o.address == row.address && o.loop == row.loop)
                continue;
            clear.SetSQL("UPDATE \"" + o.table + "\" SET " + loopfield::kSerialNumber + " = NULL WHERE " +
                         loopfield::kCabinetNumber + " = ?1 AND " + loopfield::kSlotPosition + " = ?2 AND " +
                         loopfield::kDeviceAddress + " = ?3 AND " + loopfield::kLoopNumber + " = ?4");
            db::BindValues(clear, {o.cabinet, o.slot, o.address, o.loop});
            clear.ExecSQL();
        }
        db::Query store(kWorkDatabase, "UPDATE \"" + table + "\" SET " + loopfield::kSerialNumber +
                                           " = ?5 WHERE " + loopfield::kCabinetNumber +
                                           " = ?1 "
                                           "AND " +
                                           loopfield::kSlotPosition + " = ?2 AND " +
                                           loopfield::kDeviceAddress + " = ?3 AND " + loopfield::kLoopNumber +
                                           " = ?4");
        db::BindValues(
            store, {row.cabinet, row.slot, row.address, row.loop, s.empty() ? db::Value() : db::Value(s)});
        // No row updated means the device is gone. Throwing here skips the Commit, so the other
        // devices are not left without a number that was stored nowhere.
        if (store.ExecSQL() == 0)
            throw db::EDatabaseError(
                table, "the device at address " + std::to_string(row.address) + " was not found");
        change.Commit();
        return false;
    } catch (const db::EDatabaseError& e) {
        Message =
            std::string("Db Error: ") + e.what() + " On " + table + " Table In CheckSerialNoOkay Function.";
        return true;
    }
}

bool TSNChecker::ValidateSerialNumber(const SerialRow& row, const std::string& entered) {
    if (!CheckSerialNoOkay(row, entered)) {
        ToneSink().Beep(BeepKind::Default);
        return true;
    }
    // Told beside the cell, whose editor the grid opens again with the digits typed: a box would take the
    // next scan. The notice sounds the refusal's beep itself.
    if (!Message.empty()) ui::Prompt().Notice(Message, ui::MsgKind::Error);
    return false;
}

// --- verification timing ---

TVfyInfo::TVfyInfo() {
    // Without a project row the name stays empty and the market is looked up under that. When the
    // lookup finds no row, the times keep the zeros from their declarations.
    std::string market;
    {
        db::Query q(kWorkDatabase, "SELECT \"Market Place Name\" FROM \"PV_PROJ.DB\" LIMIT 1");
        q.Open();
        if (!q.IsEmpty()) {
            q.First();
            market = helper::FitText(q.Fields(0).AsString(), 20);
        }
    }
    db::Query q(kGlobalDatabase,
                "SELECT \"R1 Time 2 Wire\", \"R2 Time 2 Wire\", \"R3 Time 2 Wire\", \"R1 Time\", "
                "\"R2 Time\", \"R3 Time\", \"Reset Time\", \"Retard Time\", \"Max Vfy Time\" "
                "FROM \"MARKET.DB\" WHERE \"Market Place Name\" = ?1 LIMIT 1");
    q.SetParam(1, market);
    q.Open();
    if (q.IsEmpty()) return;
    q.First();
    // The order must match the column order of the SELECT above, since the loop assigns purely by
    // position.
    std::int32_t* fields[] = {&R1Time2Wire, &R2Time2Wire, &R3Time2Wire, &R1Time,    &R2Time,
                              &R3Time,      &ResetTime,   &RetardTime,  &MaxVfyTime};
    for (int i = 0; i < 9; ++i) *fields[i] = static_cast<std::int32_t>(q.Fields(i).AsInteger());
}

// --- table utilities ---

bool CopyBdeTable(const std::filesystem::path& source, const std::filesystem::path& dest,
                  db::WriterSite site) {
    // Equal texts return before the source is looked for, so a missing file is not noticed in that
    // case. Only a bare name is joined to the program directory; a path with a directory part is
    // used as it stands.
    if (source == dest) return true;
    const auto programDir = paths::ProgramDirectory();
    auto full = [&](const std::filesystem::path& p) { return p.has_parent_path() ? p : programDir / p; };
    const auto from = full(source);
    // Thrown outside the try block, so a missing source reaches the caller as an exception, while
    // a database error during the copy is logged and becomes false.
    if (!std::filesystem::exists(from)) throw db::EDatabaseError(from.string(), "the table does not exist");
    try {
        return db::CopyTable(from, full(dest), db::Session::Default(), site);
    } catch (const db::EDatabaseError& e) {
        log::Warning(std::string("Table not copied: ") + e.what());
        return false;
    }
}

std::string GetAliasOrDatabasePath(std::string_view name) {
    if (auto p = db::Session::Default().AliasPath(name)) return p->string();
    return {};
}

}  // namespace qor::loopdevices
