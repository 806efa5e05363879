// Device serial numbers, model look-up by serial and the loop cards' transfer files.
#include "core/DeviceSerialNumbers.h"

#include <cstdio>
#include <system_error>

#include "core/CommonRoutines.h"
#include "core/PanelConversions.h"
#include "core/VersionCompatibility.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/fs/FileOps.h"
#include "platform/helper/AsciiText.h"
#include "platform/ui/Prompt.h"

namespace qor::core {

namespace {

bool AllDigits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    // A text with no characters fails too, so whatever passes has at least one digit to parse.
    return !s.empty();
}

// Both the transmit and the receive path are built here, so the two files of one name lie in the
// same card folder and differ only in their extension.
std::filesystem::path LoopCardFile(int cabinet, int slot, std::string_view name, std::string_view extension,
                                   db::Session& session) {
    return session.ResolveDirectory("TAV_WORK") / FormatLoopCardFolderName(cabinet, slot) /
           (std::string(name) + "." + std::string(extension));
}

// The first row of the query that suits the project and the loop card: the row of `hardwareType` when
// there is one, else the last row.
std::optional<SerialModel> Pick(db::Query& q, int hardwareType, bool withDualAddress,
                                std::int64_t marketKeyMask, bool firstCompatible) {
    // The caller has set the statement and bound its values; the query is opened here and stays
    // open for the caller to dispose of.
    q.Open();
    if (q.IsEmpty()) return std::nullopt;
    // Both lambdas read the row the cursor stands on, so the cursor must be placed before either
    // is called.
    auto suits = [&] {
        return IsHSCompatible(marketKeyMask, q.FieldByName("Market Key").AsInteger(), CurrentLoopCardCompat,
                              q.FieldByName("HS Compat").AsString());
    };
    auto take = [&] {
        // The flag is tested first so that "Dual Address" is looked up only in the table that has
        // that column.
        SerialModel m{q.FieldByName("Model").AsString(),
                      withDualAddress && q.FieldByName("Dual Address").AsBoolean()};
        return std::optional<SerialModel>(std::move(m));
    };
    // In this mode the order of the statement decides: the first row that suits wins and
    // hardwareType is not looked at.
    if (firstCompatible) {
        for (q.First(); !q.Eof(); q.Next())
            if (suits()) return take();
        return std::nullopt;
    }
    q.First();
    while (!q.Eof() && q.FieldByName("Hardware Type").AsInteger() != hardwareType) q.Next();
    // Without a match the scan has run off the end, so the cursor goes back to a real row. Only
    // this one row is tested: if it does not suit, the result is nullopt even when another row
    // would.
    if (q.Eof()) q.Last();
    return suits() ? take() : std::nullopt;
}

}  // namespace

void SetByteBit(int bitNo, int value, std::uint8_t& b) {
    if (bitNo < 1 || bitNo > 8) return;
    // Bits count from 1 here: bitNo 3 gives the mask 4, so 0x10 becomes 0x14 when value is 1.
    const auto mask = static_cast<std::uint8_t>(1u << (bitNo - 1));
    b = value == 1 ? static_cast<std::uint8_t>(b | mask) : static_cast<std::uint8_t>(b & ~mask);
}

bool IsBitSet(std::int64_t value, int bitNo) {
    if (bitNo < 0 || bitNo > 31) return false;
    // The shift is done unsigned, so a negative value is read by its bit pattern: -1 has every bit
    // set.
    return (static_cast<std::uint64_t>(value) >> bitNo) & 1u;
}

std::string GetSerialCheckDigit(std::string_view serial) {
    if (serial.size() < 9) return "0";
    // Cutting to nine keeps a check digit already present in a full serial out of the sum.
    return std::to_string(SerialCheckDigit(serial.substr(0, 9)));
}

bool IsValidSerialNumber(std::string_view serial) {
    // The order matters: length and digits are checked first, so index 9 exists and the check
    // digit is computed from digits only.
    return serial.size() == kDeviceSerialLength && AllDigits(serial) &&
           SerialCheckDigit(serial) == serial[9] - '0';
}

std::string MakeDeviceSerialNumber(int& family, int high, int mid, int low) {
    // Six bits leave 0 to 63, which always fits the two digits: 200 becomes 8 and is written "08".
    family &= 63;
    char text[32];
    // Family 8 with the bytes 1, 2, 3 gives 65536 + 512 + 3 = 66051, hence "080066051" before the
    // check digit.
    std::snprintf(text, sizeof text, "%02d%07ld", family,
                  static_cast<long>(high) * 65536L + mid * 256L + low);
    std::string serial = text;
    return serial + GetSerialCheckDigit(serial);
}

std::filesystem::path GetLoopCardTransmitFile(int cabinet, int slot, std::string_view name,
                                              db::Session& session) {
    return LoopCardFile(cabinet, slot, name, "TRN", session);
}

std::filesystem::path GetLoopCardReceiveFile(int cabinet, int slot, std::string_view name,
                                             db::Session& session) {
    return LoopCardFile(cabinet, slot, name, "RCV", session);
}

std::filesystem::path PrepareLoopCardTransmitFile(int cabinet, int slot, std::string_view name,
                                                  db::Session& session) {
    auto path = GetLoopCardTransmitFile(cabinet, slot, name, session);
    std::error_code ec;
    // A folder that has just been created holds no old file, so only an existing one needs the
    // removal. The error code keeps a failed removal from throwing, and an absent file is no
    // error.
    if (std::filesystem::is_directory(path.parent_path(), ec))
        std::filesystem::remove(path, ec);
    else
        fs::EnsureDirectory(path.parent_path());
    return path;
}

std::filesystem::path CheckLoopCardReceiveFile(int cabinet, int slot, std::string_view name, bool warn,
                                               db::Session& session) {
    auto path = GetLoopCardReceiveFile(cabinet, slot, name, session);
    std::error_code ec;
    // The path is returned whether or not the file exists; without `warn` the disk is not even
    // asked.
    if (warn && !std::filesystem::exists(path, ec)) {
        ui::Prompt().Beep();
        ui::Prompt().MessageDlg("File " + path.string() + " not found.", ui::MsgKind::Error,
                                ui::MsgButton::OK);
    }
    return path;
}

std::optional<SerialModel> GetModelBySerial(std::string_view typeTable, std::string_view serial,
                                            int hardwareType, std::int64_t projectMarketKeyMask,
                                            db::Session& session) {
    // The table name is part of the statement, so only the two model tables are taken.
    const bool modules = helper::EqualsNoCase(typeTable, "MODTYPE.DB");
    if (!modules && !helper::EqualsNoCase(typeTable, "SENSTYPE.DB")) return std::nullopt;
    if (!IsValidSerialNumber(serial)) return std::nullopt;
    // The validity check above guarantees ten digits, so neither conversion can throw: "080066051"
    // and its check digit give family 8 and number 66051.
    const std::int64_t family = std::stoll(std::string(serial.substr(0, 2)));
    const std::int64_t number = std::stoll(std::string(serial.substr(2, 7)));
    // The name is taken from the literals, so the caller's own spelling never enters the
    // statement.
    const std::string table = modules ? "MODTYPE.DB" : "SENSTYPE.DB";
    auto byRange = [&](db::Query& q) {
        q.SetDatabaseName("TAV_GLOBAL");
        // Both ends of the range are inclusive, which is why the number is bound twice.
        q.SetSQL("SELECT * FROM \"" + table +
                 "\" a WHERE a.\"Family Type\" = ? AND a.\"Serial Number Start\" <= ? AND "
                 "a.\"Serial Number Finish\" >= ? ORDER BY a.\"Hardware Type\" DESC");
        db::BindValues(q, {family, number, number});
    };
    {
        db::Query q(session);
        // A known hardware type is looked up by family and type alone, without regard to the
        // serial range.
        if (hardwareType != 0 && hardwareType != 255) {
            q.SetDatabaseName("TAV_GLOBAL");
            q.SetSQL("SELECT * FROM \"" + table +
                     "\" a WHERE a.\"Family Type\" = ? AND a.\"Hardware Type\" = ?");
            db::BindValues(q, {family, std::int64_t{hardwareType}});
        } else {
            byRange(q);
        }
        // This try tests a single row; if it is missing or does not suit, control falls through to
        // the range search.
        if (auto m = Pick(q, hardwareType, modules, projectMarketKeyMask, false)) return m;
    }
    db::Query q(session);
    byRange(q);
    // Here every row of the range may be tried, from the highest hardware type down, until one
    // suits; the 0 passed has no effect in this mode.
    return Pick(q, 0, modules, projectMarketKeyMask, true);
}

}  // namespace qor::core
