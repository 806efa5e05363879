// The gateway export files.
#include "reports/GatewayExport.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <span>
#include <tuple>
#include <unordered_map>

#include "core/CodeVersions.h"
#include "core/HelperLibraryBinding.h"
#include "core/ModuleTypes.h"
#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"
#include "core/PanelBuildOutput.h"
#include "core/ProjectQueries.h"
#include "core/SharedTableFields.h"
#include "core/TextOutsideCodePage.h"
#include "loopdevices/LoopController.h"
#include "loopdevices/LoopDeviceFields.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/fs/FileOps.h"
#include "platform/fs/FsError.h"
#include "platform/helper/AsciiText.h"
#include "platform/helper/CodePage.h"
#include "platform/helper/MessageList.h"
#include "platform/helper/Utf8.h"
#include "platform/log/Log.h"
#include "reports/ReportFrame.h"
#include "reports/ReportsInternal.h"
#include "workspace/ProjectStatus.h"

namespace qor::reports {

namespace sfield = loopdevices::sensorfield;
namespace ofield = core::objectfield;
namespace okind = core::objectkind;
namespace logicdevfield = core::logicdevfield;
namespace dovfield = core::dovfield;
namespace cabinetfield = core::cabinetfield;
namespace asmfield = core::asmfield;

namespace {

// Writes a project's objects, partition members, commands and instruction texts as four
// star-separated text files that replace the earlier set together. ExportGatewayFiles drives the
// run: BuildGatewayFiles makes the four contents in memory within one read scope, then each is
// written aside and the four are renamed into place, with a way back if a rename fails. Text stays
// UTF-8 while lines are built and is converted per file at the end, so labels and messages are
// checked beforehand, while the object holding them can still be named. GatewayStatusLines
// separately tells the user whether an export is allowed.
constexpr const char* kCrLf = "\r\n";
constexpr const char* kGatewayBuildUnfinished =
    "ERROR: The last DB Conversion failed or was cancelled: a DB Conversion must run to its end first";

// The name is compared with the "Tav Command" text of OCOMMAND.DB; the bit is what the command
// adds to the last field of an object line.
struct TestCommand {
    const char* name;
    int bit;
};
// The position in this table counts as well as the content: ObjectLines chooses the condition of a
// command by its index (0 to 4, 5, 6 and 7), so a row moved or inserted here changes which
// condition applies to it.
constexpr std::array<TestCommand, 8> kTestCommands = {{{"ACTIVE1TEST", 1},
                                                       {"ALARMTEST", 1},
                                                       {"ACTIVE2TEST", 2},
                                                       {"PREALARMTEST", 2},
                                                       {"TROUBLETEST", 4},
                                                       {"CALIBRATE", 8},
                                                       {"SIGNALEVACUATE", 16},
                                                       {"SIGNALALERT", 32}}};

// Characters, not bytes: a text keeps whole characters whatever its code page.
std::size_t Chars(std::string_view text) { return helper::Utf8Length(text); }
// A count of zero or less gives an empty text, so callers may subtract from a label's length
// without first checking that the label is long enough.
std::string Left(std::string_view text, std::ptrdiff_t characters) {
    return characters <= 0 ? std::string()
                           : std::string(helper::Utf8Prefix(text, static_cast<std::size_t>(characters)));
}
// The byte size of the prefix tells where to cut, so a character of several bytes is not split.
std::string DropLeft(std::string_view text, std::size_t characters) {
    return std::string(text.substr(helper::Utf8Prefix(text, characters).size()));
}
// A text no longer than the count comes back whole, which also keeps the unsigned subtraction from
// wrapping. Right("LOOP_001", 3) drops five characters and leaves "001".
std::string Right(std::string_view text, std::size_t characters) {
    const std::size_t n = Chars(text);
    return n <= characters ? std::string(text) : DropLeft(text, n - characters);
}

// Three lines open each of the four files: the kind with the program version, the project name,
// and the project version joined to the revision by a hyphen.
std::string Title(const char* kind, const GatewayExportSettings& s) {
    return std::string("* Tav - Gateway ") + kind + " Export File (Q-Tav Ver. " + s.programVersion + ") *" +
           kCrLf + s.projectName + kCrLf + s.projectVersion + "-" + std::to_string(s.revision) + kCrLf;
}

// Cabinet 1, DOV 2, device 16 gives "01020016". ObjectLines uses AppendAddress for the same form
// without a temporary string.
std::string Address(std::int64_t cabinet, std::int64_t dov, std::int64_t device) {
    return Padded(cabinet, 2) + Padded(dov, 2) + Padded(device, 4);
}

// Twenty-four characters hold the longest 64-bit number with its sign (20), so the conversion
// cannot run out of room and its error code need not be looked at.
void AppendNumber(std::string& out, std::int64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// As Padded: the magnitude zero-filled to `width` digits, a minus sign before it.
void AppendPadded(std::string& out, std::int64_t value, int width) {
    char digits[24];
    // The negation is done in unsigned arithmetic because the smallest 64-bit value has no
    // positive counterpart and negating it as signed would overflow.
    const std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const auto end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
    if (value < 0) out += '-';
    const std::ptrdiff_t n = end - digits;
    // Width is a minimum that leaves out the sign: -5 at width 4 becomes "-0005", and 1234 at
    // width 2 is written in full, making the address longer instead of cutting it.
    if (n < width) out.append(static_cast<std::size_t>(width - n), '0');
    out.append(digits, end);
}

void AppendAddress(std::string& out, std::int64_t cabinet, std::int64_t dov, std::int64_t device) {
    AppendPadded(out, cabinet, 2);
    AppendPadded(out, dov, 2);
    AppendPadded(out, device, 4);
}

// Folds variants into one kind before anything else looks at the type. The controller checks, the
// test command look-up and the printed number in ObjectLines all see the folded value, so a
// variant gets the test commands listed under its base kind.
int Remap(int tav) {
    switch (tav) {
        case okind::kControlVariant:
            return okind::kControl;
        case okind::kIsolatorVariant:
            return okind::kIsolator;
        case okind::kAnnunciatorCpu:
        case okind::kCpu1:
            return okind::kCpu;
        case okind::kLargeDisplay2:
            return okind::kLargeDisplay;
        default:
            return tav;
    }
}

// Asked just for rows of cabinet 255: these device numbers are written once per cabinet, the
// others a single time under cabinet 0. The ranges have gaps; 280, for instance, lies between two
// of them and belongs to neither.
bool ExpandedAddress(std::int64_t d) {
    return d == 16 || (d >= 19 && d <= 24) || (d >= 200 && d <= 223) || (d >= 261 && d <= 279) ||
           (d >= 281 && d <= 299);
}

// The object's message list with its entries 0 and 3 blank, joined; and its abbreviation.
// The file is converted into the code page whole once written: a text it cannot hold is named here, by the
// object that holds it (`object`, asked only then), before any line is.
void ObjectMessage(helper::MsgStringList& list, const db::Bytes& blob, std::string& joined,
                   std::string& abbreviation, const std::string& codePage,
                   const std::function<std::string()>& object) {
    helper::LoadQTavMsgStringList(list, std::span<const std::uint8_t>(blob.data(), blob.size()));
    // The check runs over the whole list before entries 0 and 3 are blanked, so a text that will
    // not be printed can still stop the export.
    for (std::size_t entry = 0; entry < list.size(); ++entry)
        core::RequireInCodePage(list[entry], codePage, [&] {
            return core::TextHolder{helper::MessageEntryName(entry), "the message of " + object()};
        });
    // Taken before joining, as GatewayMessageText needs it apart from the message. The size checks
    // here and below allow for lists with fewer than four entries.
    abbreviation = list.size() > 2 ? list[2] : std::string();
    if (list.size() > 0) list[0].clear();
    if (list.size() > 3) list[3].clear();
    joined = helper::GetOldQTavInLineText(list, 0);
}

// Loads the look-up data first, then the objects, sorts them, and walks them once. The walk
// carries state: a device 0 row sets the controller context, and the rows after it are judged by
// that context, so the sort order is part of the logic and not just of the look.
std::string ObjectLines(const GatewayExportSettings& s, db::Session& session,
                        const std::function<void(int)>& progress) {
    std::string out = Title("Object", s);
    out += std::to_string(s.marketId) + "*" + s.marketName + kCrLf;
    out += std::to_string(s.languageId) + kCrLf;
    out += std::string("Gateway Port(s) detected") + kCrLf + "** Start Data **" + kCrLf;

    // The library's tables are read through the project's queries (the alias names their file): a query
    // of the library's own directory would let go of the project's files, and each later project query
    // would open them again.
    // Which test commands each Tav Index has.
    std::array<std::array<bool, 256>, kTestCommands.size()> tests{};
    {
        db::Query q("TAV_WORK", "SELECT \"Tav Command\", \"Tav Index\" FROM \":TAV_GLOBAL:OCOMMAND.DB\"",
                    session);
        q.OpenForEach([&] {
            const std::string word = q.Fields(0).AsString();
            const std::int64_t tav = q.Fields(1).AsInteger();
            // The index addresses an array of 256 places, so a row outside 0 to 255 is skipped.
            // The look-up further down checks the same range.
            if (tav < 0 || tav > 255) return;
            for (std::size_t i = 0; i < kTestCommands.size(); ++i)
                if (word == kTestCommands[i].name) tests[i][static_cast<std::size_t>(tav)] = true;
        });
    }
    std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, std::int64_t> bases;
    {
        db::Query q("TAV_WORK",
                    "SELECT " + sfield::kCabinetNumber + ", " + sfield::kSlotPosition + ", " +
                        sfield::kDeviceAddress + ", " + sfield::kBase + " FROM \"SENSOR.DB\"",
                    session);
        q.OpenForEach([&] {
            // If a cabinet, slot and device occur twice, the first row read counts.
            bases.try_emplace({q.Fields(0).AsInteger(), q.Fields(1).AsInteger(), q.Fields(2).AsInteger()},
                              q.Fields(3).AsInteger());
        });
    }
    // Opened once and handed to the module check for each device that needs it, instead of being
    // opened again per device.
    db::Table modules("TAV_WORK", "MODULE.DB", session);
    modules.Open();
    loopdevices::TSounderBaseInquiry sounderBases;
    // The recommended code version of each cabinet's test-capable controllers: the cabinets' code
    // versions and the library's version rows are each read once, not looked up cabinet by cabinet.
    std::int64_t cabinets = 0;
    // The key is the cabinet with 68 or 169, the two controller numbers under which the values are
    // filed. Controllers 69 and 170 have no entry of their own and are looked up under these.
    std::map<std::pair<std::int64_t, int>, std::int64_t> recommended;
    {
        // Gives the version texts of one association with their recommended numbers. Of two rows
        // with the same version, the first one read stays.
        const auto versions = [&](std::string_view association) {
            std::map<std::string, std::int64_t, std::less<>> byVersion;
            db::Query q("TAV_WORK",
                        "SELECT \"Version\", \"Recommended\" FROM \":TAV_GLOBAL:MVERSION.DB\" WHERE "
                        "\"Association\" = ?1 "
                        "AND \"Data Type\" = 0",
                        session);
            db::BindValues(q, {association});
            q.OpenForEach([&] { byVersion.try_emplace(q.Fields(0).AsString(), q.Fields(1).AsInteger()); });
            return byVersion;
        };
        const auto loop = versions(core::moduletype::kCorvelFamily),
                   vunx = versions(core::moduletype::kVunFamily);
        const auto find = [](const auto& byVersion, std::string_view version) -> std::int64_t {
            // Only the first eight characters of a cabinet's version take part in the match; a
            // shorter text is used whole. An unknown version gives 0, which later fails the "at
            // least 3" test.
            const auto it = byVersion.find(version.substr(0, 8));
            return it == byVersion.end() ? 0 : it->second;
        };
        db::Query c("TAV_WORK",
                    "SELECT " + cabinetfield::kCabinetNumber + ", " + cabinetfield::kQui1CodeVersion + ", " +
                        cabinetfield::kVunxCodeVersion +
                        " FROM "
                        "\"CABINET.DB\"",
                    session);
        c.OpenForEach([&] {
            // The row count is also the number of lines written for an expanded address.
            ++cabinets;
            const std::int64_t cabinet = c.Fields(0).AsInteger();
            recommended.try_emplace({cabinet, 68}, find(loop, c.Fields(1).AsString()));
            recommended.try_emplace({cabinet, 169}, find(vunx, c.Fields(2).AsString()));
        });
    }

    // The rows are read in file order and put in the key order of the objects' case-insensitive index
    // here: one pass over the file instead of a look-up of every row through the index.
    struct ObjectRow {
        // The last number comes from one of two columns, chosen by the annunciationRouting setting
        // when the query is built. In both cases the value 1 prints as '1' and anything else as
        // '0'.
        std::int64_t cabinet, slot, device, dov, tav, routing;
        std::string flag, upperFlag, label;
        std::string message;  // the line's message text, formatted as it is read
    };
    std::vector<ObjectRow> rows;
    std::string joined, abbreviation;
    helper::MsgStringList list;
    {
        // Reading by rowid makes the file order definite, and the stable sort below keeps it for
        // rows with equal keys.
        db::Query q("TAV_WORK",
                    std::string("SELECT " + ofield::kCabinetNumber + ", " + ofield::kSlotPosition + ", " +
                                ofield::kDeviceAddress + ", " + ofield::kFunctionFlag + ", " +
                                ofield::kDovAddress + ", " + ofield::kTavIndex + ", " + ofield::kLabelText +
                                ", " + ofield::kMessage + ", ") +
                        (s.annunciationRouting ? std::string(ofield::kAnnunciationRouteId.Quoted())
                                               : std::string(ofield::kRoutingIndex.Quoted())) +
                        " FROM \"OBJECT.DB\" WHERE " + ofield::kTavIndex + " <> " +
                        db::SqlNumber<okind::kLed> + " ORDER BY rowid",
                    session);
        q.OpenForEach([&] {
            // The fields are filled by position, and the select list has the function flag at 3
            // where the struct goes on with the DOV address. That is why the field numbers jump
            // from 2 to 4 here.
            ObjectRow o{q.Fields(0).AsInteger(), q.Fields(1).AsInteger(),
                        q.Fields(2).AsInteger(), q.Fields(4).AsInteger(),
                        q.Fields(5).AsInteger(), q.Fields(8).AsInteger(),
                        q.Fields(3).AsString(),  {},
                        q.Fields(6).AsString(),  {}};
            // The upper-case copy serves the sort; the comparisons with "L" further down use the
            // flag as stored.
            o.upperFlag = helper::UpperAscii(o.flag);
            const auto object = [&](std::string_view label) {
                return core::ObjectOwner(o.cabinet, o.slot, o.device, label);
            };
            // The label is checked before the message, because an error in the message names the
            // object by its label. When the label itself does not fit, the owner is described with
            // an empty label.
            core::RequireInCodePage(o.label, s.codePage, [&] {
                return core::TextHolder{"label", object({})};
            });
            ObjectMessage(list, q.Fields(7).AsBytes(), joined, abbreviation, s.codePage,
                          [&] { return object(o.label); });
            // Formatting the message at once means the raw message bytes need not be kept for the
            // whole project.
            o.message = GatewayMessageText(joined, abbreviation, s);
            rows.push_back(std::move(o));
        });
    }
    // Positions are sorted instead of rows, so the strings stay where they are.
    std::vector<std::size_t> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The flag comes before the device, so rows of one cabinet, slot and flag stand together, and
    // device 0 comes ahead of the positive device numbers. The walk below depends on this to meet
    // a controller before its devices.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        const ObjectRow &a = rows[x], &b = rows[y];
        return std::tie(a.cabinet, a.slot, a.upperFlag, a.device, a.dov) <
               std::tie(b.cabinet, b.slot, b.upperFlag, b.device, b.dov);
    });
    const std::int64_t total = static_cast<std::int64_t>(rows.size());
    std::int64_t done = 0;
    // These four carry the controller's context from one row to the next. They change at a device
    // 0 row and hold until the next one.
    bool sensorContext = false, testContext = false;
    int k = 0;
    std::int64_t r = 0;
    for (std::size_t index : order) {
        const ObjectRow& row = rows[index];
        ++done;
        // Reports once per 1024 rows: with 3000 rows the calls give 34 and 68. A project with
        // fewer than 1024 objects gets no call from here.
        if (progress && total > 0 && done % 1024 == 0) progress(static_cast<int>(100 * done / total));
        std::int64_t cabinet = row.cabinet;
        const std::int64_t slot = row.slot, device = row.device, dov = row.dov;
        const std::string& flag = row.flag;
        const int t = Remap(static_cast<int>(row.tav));
        if (device == 0) {
            // The two contexts cover different controllers: two kinds open both, two open just the
            // sensor context and two just the test context. A device 0 row of another kind closes
            // both.
            sensorContext = t == okind::kQuilLoopController1 || t == okind::kFrelLoopController1 ||
                            t == okind::kFrelLoopController || t == okind::kLoopController;
            testContext = t == okind::kQuilLoopController1 || t == okind::kFrelLoopController1 ||
                          t == okind::kVundLoopController || t == okind::kVunsLoopController;
            k = testContext ? t : 0;
            r = 0;
            if (testContext) {
                // Kinds 169 and 170 share the number filed under 169; the other test-capable kinds
                // use the one under 68. A cabinet without an entry gives 0.
                const bool vunx = k == 169 || k == 170;
                const auto it = recommended.find({cabinet, vunx ? 169 : 68});
                r = it == recommended.end() ? 0 : it->second;
            }
        }
        int supervised = 0;
        if (sensorContext) {
            // Devices 1 to 125 and 251 to 375 are judged by their base in SENSOR.DB, 126 to 250
            // and 376 to 500 by the module check. Device 130 takes the second way, device 601
            // neither, and it keeps 0. This has to come before the cabinet is renumbered below, as
            // the tables are keyed by the stored number.
            if ((device >= 1 && device <= 125) || (device >= 251 && device <= 375)) {
                auto b = bases.find({cabinet, slot, device});
                supervised = b != bases.end() && (b->second == 1 || b->second == 3);
            } else if ((device >= 126 && device <= 250) || (device >= 376 && device <= 500)) {
                supervised = core::IsCrvaIOModuleAddress(static_cast<int>(cabinet), static_cast<int>(slot),
                                                         static_cast<int>(device), &modules, "L", session);
            }
        }
        // Of the rows for device 601 with flag "L" and DOV 0, just the one in cabinet 1 is kept,
        // and it moves to cabinet 0. The others are left out, so the entry is not repeated per
        // cabinet.
        if (dov == 0 && device == 601 && flag == "L") {
            if (cabinet != 1) continue;
            cabinet = 0;
        }
        bool expanded = false;
        if (cabinet == 255) {
            cabinet = 0;
            // Decided here, while it is still known that the row came from cabinet 255; after the
            // renumbering it looks like any other row of cabinet 0.
            expanded = ExpandedAddress(device);
        }
        // Label and message are views, so the row is not copied. The string declared next must
        // live as long as the label view, which may be pointed at it.
        std::string_view label = row.label;
        std::string networkLabel;
        std::string_view message = row.message;
        if (device == 601 && flag == "L" && cabinet == 0) {
            // The last six characters of the label are replaced by a prefix: "ABCDEFGHIJ" becomes
            // "Network_ABCD". A label of six characters or fewer leaves just the prefix.
            networkLabel = "Network_" + Left(label, static_cast<std::ptrdiff_t>(Chars(label)) - 6);
            label = networkLabel;
            // Drops the first eight characters of the message. The prefix cannot be longer than
            // the text, so a short message becomes empty.
            message = message.substr(helper::Utf8Prefix(message, 8).size());
        }
        int mask = 0;
        if (testContext && t >= 0 && t <= 255)
            for (std::size_t i = 0; i < kTestCommands.size(); ++i) {
                if (!tests[i][static_cast<std::size_t>(t)]) continue;
                bool holds = false;
                // Which test applies depends on the command's place in kTestCommands. The first
                // five need controller 68 or 69 with a recommended version number of at least 3; a
                // version not found counts as 0 and so rules them out.
                if (i <= 4) holds = (k == 68 || k == 69) && r >= 3;
                if (i == 5) holds = k == 169 || k == 170;
                // The last two hold for type 58 outright. Otherwise the controller must be 169 or
                // 170, and the sounder base question is put only after that has been found true.
                if (i >= 6)
                    holds = t == 58 ||
                            ((k == 169 || k == 170) &&
                             sounderBases.IsSounderBase(static_cast<int>(cabinet), static_cast<int>(slot),
                                                        static_cast<int>(device)));
                // A command counts when OCOMMAND.DB lists it for the type and its condition holds.
                // For a type listed with just ALARMTEST and TROUBLETEST, under controller 68 at
                // version number 3, the mask is 1 + 4 = 5.
                if (holds) mask += kTestCommands[i].bit;
            }
        // Appended piece by piece into the one buffer: no line is built aside.
        const char g = row.routing == 1 ? '1' : '0';
        // Both line forms end alike: the supervised flag, the mask and the line end.
        const auto tail = [&] {
            out += '*';
            AppendNumber(out, supervised);
            out += '*';
            AppendNumber(out, mask);
            out += kCrLf;
        };
        // The usual case writes one line. With routing 1, cabinet 1, DOV 2, device 16, type 5 and
        // nothing supervised or testable it reads "1*01020016*5*label*message*0*0".
        if (!expanded) {
            out += g;
            out += '*';
            AppendAddress(out, cabinet, dov, device);
            out += '*';
            AppendNumber(out, t);
            out += '*';
            out += label;
            out += '*';
            out += message;
            tail();
            continue;
        }
        // These labels have room for a cabinet number inside them: the two characters before the
        // last three are replaced. "NODE00_AB" splits into "NODE" and "_AB", and cabinet 7 gives
        // "NODE07_AB". The remaining expanded devices, 261 to 279 and 281 to 299, get "_07" at the
        // end instead.
        const bool fixedLabel =
            device == 16 || (device >= 19 && device <= 24) || (device >= 200 && device <= 223);
        const std::string head =
            fixedLabel ? Left(label, static_cast<std::ptrdiff_t>(Chars(label)) - 5) : std::string();
        const std::string end = fixedLabel ? Right(label, 3) : std::string();
        // The lines are numbered from 1 to the count of cabinets, not by the stored cabinet
        // numbers. Three cabinets give three lines whose messages end in " 01", " 02" and " 03";
        // without a cabinet row nothing is written.
        for (std::int64_t n = 1; n <= cabinets; ++n) {
            out += g;
            out += '*';
            AppendAddress(out, n, dov, device);
            out += '*';
            AppendNumber(out, t);
            out += '*';
            if (fixedLabel) {
                out += head;
                AppendPadded(out, n, 2);
                out += end;
            } else {
                out += label;
                out += '_';
                AppendPadded(out, n, 2);
            }
            out += '*';
            out += message;
            out += ' ';
            AppendPadded(out, n, 2);
            tail();
        }
    }
    return out;
}

// Writes one line per LOGICDEV.DB row whose group DOV is 23: the member's address, its type, the
// group address and the queue.
std::string PartitionLines(const GatewayExportSettings& s, db::Session& session) {
    std::string out = Title("Partition Member", s);
    db::Table logic("TAV_WORK", "LOGICDEV.DB", session);
    // The queue column may be absent, and a query naming an absent column would fail. The table is
    // therefore opened just to look, and closed again before the query runs.
    const bool hasQueue = [&] {
        logic.Open();
        const bool has = logic.FindField(logicdevfield::kQueueType) != nullptr;
        logic.Close();
        return has;
    }();
    // The type comes from a subquery because the match leaves out the DOV address and may hit
    // several objects. Taking the one with the lowest DOV address keeps it to a single line per
    // member, where a join would repeat the member.
    db::Query q("TAV_WORK",
                "SELECT L." + logicdevfield::kCabinetNumber + ", L." + logicdevfield::kDovAddress + ", L." +
                    logicdevfield::kDeviceAddress + ", (SELECT O." + ofield::kTavIndex +
                    " FROM \"OBJECT.DB\" O WHERE O." + ofield::kCabinetNumber + " = L." +
                    logicdevfield::kCabinetNumber + " AND O." + ofield::kSlotPosition + " = L." +
                    logicdevfield::kSlotPosition + " AND O." + ofield::kDeviceAddress + " = L." +
                    logicdevfield::kDeviceAddress + " AND O." + ofield::kFunctionFlag + " = L." +
                    logicdevfield::kFunctionFlag + " ORDER BY O." + ofield::kDovAddress + " LIMIT 1), L." +
                    logicdevfield::kGroupAddress +
                    (hasQueue ? std::string(", L." + logicdevfield::kQueueType) : std::string()) +
                    " FROM \"LOGICDEV.DB\" L WHERE L." + logicdevfield::kGroupDov + " = 23 ORDER BY L." +
                    logicdevfield::kCabinetNumber +
                    ", "
                    "L." +
                    logicdevfield::kSlotPosition + ", L." + logicdevfield::kDeviceAddress + ", L." +
                    logicdevfield::kFunctionFlag + ", L." + logicdevfield::kGroupDov +
                    ", "
                    "L." +
                    logicdevfield::kGroupAddress,
                session);
    q.OpenForEach([&] {
        // Without the column the queue prints as 1; with the column but no bytes in it, as 0;
        // otherwise its first byte is the number. Field 5 exists in the result only when the
        // column was added to the query.
        int queue = 1;
        if (hasQueue) {
            const db::Bytes b = q.Fields(5).AsBytes();
            queue = b.empty() ? 0 : b[0];
        }
        // Cabinet 1, DOV 2, device 16 of type 5 in group 12 with queue 1 prints "01020016*5*12*1".
        out += Address(q.Fields(0).AsInteger(), q.Fields(1).AsInteger(), q.Fields(2).AsInteger()) + "*" +
               std::to_string(q.Fields(3).AsInteger()) + "*" + std::to_string(q.Fields(4).AsInteger()) + "*" +
               std::to_string(queue) + kCrLf;
    });
    return out;
}

// Three parts follow each other in the file: group objects, audio objects, and the audio modules'
// channels. The extra fields of the groups are read from four tables beforehand, so the group loop
// finds them in memory instead of querying per object.
std::string CommandLines(const GatewayExportSettings& s, db::Session& session) {
    std::string out = Title("Command", s);
    std::map<std::pair<std::string, std::int64_t>, std::string> extras;
    // The table name does double duty: it picks the form of the extra fields and becomes part of
    // the key under which they are kept. It must therefore match the names the object loop uses
    // below.
    const auto read = [&](const char* table, const char* sql) {
        db::Query q("TAV_WORK", sql, session);
        q.OpenForEach([&] {
            std::string extra;
            if (std::string_view(table) == "AND" || std::string_view(table) == "MATRX") {
                // The activation event is an index into the four queue settings, not a value to
                // print. An event outside 0 to 3 prints 0 and does not reach the array.
                const std::int64_t event = q.Fields(1).AsInteger();
                const int ccu =
                    event >= 0 && event < 4 ? s.queueCcuIndex[static_cast<std::size_t>(event)] : 0;
                extra = "*" + std::to_string(ccu);
            } else if (std::string_view(table) == "GUARD") {
                extra = "*" + std::to_string(q.Fields(1).AsInteger());
            } else {
                extra = "*" + std::to_string(q.Fields(1).AsInteger()) + "*" +
                        std::to_string(q.Fields(2).AsInteger()) + "*" +
                        std::to_string(q.Fields(3).AsInteger());
            }
            // The table is part of the key because group 5 may exist in more than one of them. If
            // one table has a group twice, the first row read counts.
            extras.try_emplace({table, q.Fields(0).AsInteger()}, extra);
        });
    };
    read("AND", "SELECT \"Group Address\", \"Activation Event\" FROM \"AND.DB\"");
    read("MATRX", "SELECT \"Group Address\", \"Activation Event\" FROM \"MATRX.DB\"");
    read("GUARD", "SELECT \"Group Address\", \"Number Of Routes\" FROM \"GUARD.DB\"");
    read("PARTITION",
         "SELECT \"Group Address\", \"Entry Delay Timer\", \"Exit Delay Timer\", \"Max Bypassed\" FROM "
         "\"PARTITION.DB\"");
    // Shared by the two object queries. Sorting by type first keeps the lines of one kind together
    // within each part.
    constexpr auto kOrder = " ORDER BY " + ofield::kTavIndex + ", " + ofield::kCabinetNumber + ", " +
                            ofield::kSlotPosition + ", " + ofield::kDeviceAddress + ", " +
                            ofield::kFunctionFlag + ", " + ofield::kDovAddress;
    {
        db::Query q(
            "TAV_WORK",
            std::string("SELECT " + ofield::kTavIndex + ", " + ofield::kLabelText + ", " +
                        ofield::kDeviceAddress + " FROM \"OBJECT.DB\" WHERE " + ofield::kTavIndex + " IN (") +
                db::SqlNumber<okind::kAnd> + "," + db::SqlNumber<okind::kCheckIn> + "," +
                db::SqlNumber<okind::kGuardPatrol> + "," + db::SqlNumber<okind::kMatrix> + "," +
                db::SqlNumber<okind::kService> + "," + db::SqlNumber<okind::kZone> + "," +
                db::SqlNumber<okind::kPartition> + "," + db::SqlNumber<okind::kText> + "," +
                db::SqlNumber<okind::kCommandList> + ")" + kOrder,
            session);
        q.OpenForEach([&] {
            const std::int64_t tav = q.FieldByName(ofield::kTavIndex).AsInteger(),
                               device = q.FieldByName(ofield::kDeviceAddress).AsInteger();
            // Only these four kinds have extra fields. The object's device address serves as the
            // group address, so an AND object with device 12 is looked up as "AND" and 12. The
            // other kinds leave the name empty and end after the device number.
            const char* table = tav == okind::kAnd           ? "AND"
                                : tav == okind::kMatrix      ? "MATRX"
                                : tav == okind::kGuardPatrol ? "GUARD"
                                : tav == okind::kPartition   ? "PARTITION"
                                                             : "";
            std::string extra;
            if (*table) {
                auto it = extras.find({table, device});
                // A group without its row prints the values of an empty one.
                extra = it != extras.end() ? it->second : (tav == okind::kPartition ? "*0*0*0" : "*0");
            }
            out += std::to_string(tav) + "*" + q.FieldByName(ofield::kLabelText).AsString() + "*" +
                   std::to_string(device) + extra + kCrLf;
        });
    }
    {
        // Collected from the DOV rows with flag 'L' by cabinet and slot, for the amplifiers in the
        // loop below.
        std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> param2;
        db::Query d("TAV_WORK",
                    "SELECT " + dovfield::kCabinetNumber + ", " + dovfield::kSlotPosition + ", " +
                        dovfield::kParam2 + " FROM \"DOV.DB\" WHERE " + dovfield::kFunctionFlag +
                        " = "
                        "'L'",
                    session);
        d.OpenForEach([&] {
            param2.try_emplace({d.Fields(0).AsInteger(), d.Fields(1).AsInteger()}, d.Fields(2).AsInteger());
        });
        db::Query q("TAV_WORK",
                    std::string("SELECT " + ofield::kTavIndex + ", " + ofield::kLabelText + ", " +
                                ofield::kCabinetNumber + ", " + ofield::kDovAddress + ", " +
                                ofield::kSlotPosition + ", " + ofield::kDeviceAddress +
                                " FROM \"OBJECT.DB\" WHERE " + ofield::kTavIndex + " = ") +
                        db::SqlNumber<okind::kAmplifier> + " OR " + ofield::kTavIndex + " = " +
                        db::SqlNumber<okind::kAudioSource> + " OR " + ofield::kTavIndex + " = " +
                        db::SqlNumber<okind::kMessage> + kOrder,
                    session);
        q.OpenForEach([&] {
            const std::int64_t tav = q.FieldByName(ofield::kTavIndex).AsInteger(),
                               cabinet = q.FieldByName(ofield::kCabinetNumber).AsInteger();
            std::string line = std::to_string(tav) + "*" + q.FieldByName(ofield::kLabelText).AsString() +
                               "*" + std::to_string(cabinet) + "*" +
                               std::to_string(q.FieldByName(ofield::kDovAddress).AsInteger());
            // The fifth field depends on the kind: an amplifier prints its module's parameter, or
            // 0 when no row was found, and a message prints its device address. An audio source
            // has no fifth field, so these lines differ in length.
            if (tav == okind::kAmplifier) {
                auto it = param2.find({cabinet, q.FieldByName(ofield::kSlotPosition).AsInteger()});
                line += "*" + std::to_string(it != param2.end() ? it->second : 0);
            } else if (tav == okind::kMessage) {
                line += "*" + std::to_string(q.FieldByName(ofield::kDeviceAddress).AsInteger());
            }
            out += line + kCrLf;
        });
    }
    {
        db::Query q(
            "TAV_WORK",
            "SELECT * FROM \"ASM.DB\" ORDER BY " + asmfield::kCabinetNumber + ", " + asmfield::kSlotPosition,
            session);
        // One row holds eight channels in numbered columns, so a module gives between zero and
        // eight lines.
        q.OpenForEach([&] {
            for (int channel = 1; channel <= 8; ++channel) {
                const std::string n = std::to_string(channel);
                db::Field* type = q.FindField("Channel" + n + " Type");
                db::Field* label = q.FindField("Channel" + n + " Label");
                // A channel without its type column, or with type 0, is passed over. A missing
                // label column still gives a line, with an empty label.
                if (!type || type->AsInteger() == 0) continue;
                const std::string text = label ? label->AsString() : std::string();
                // Object labels have been checked by ObjectLines, which BuildGatewayFiles runs
                // earlier. These labels come from another table, so they are checked here, where
                // the cabinet and slot can still be named.
                core::RequireInCodePage(text, s.codePage, [&] {
                    return core::TextHolder{
                        "Channel " + n + " Label",
                        "the audio module at Cabinet " + q.FieldByName(asmfield::kCabinetNumber).AsString() +
                            ", Slot " + q.FieldByName(asmfield::kSlotPosition).AsString()};
                });
                // Channel 3 of a module in cabinet 1 labelled "Lobby" prints "161*Lobby*1*3". The
                // slot is not part of the line.
                out += "161*" + text + "*" +
                       std::to_string(q.FieldByName(asmfield::kCabinetNumber).AsInteger()) + "*" + n + kCrLf;
            }
        });
    }
    return out;
}

// Writes one line for each text object. Only entry 0 of its message list is used, as stored: the
// formatting of GatewayMessageText is not applied, and an empty list gives an empty text before
// the closing tag.
std::string InstructionLines(const GatewayExportSettings& s, db::Session& session) {
    std::string out = Title("Instruction Text", s);
    db::Query q("TAV_WORK",
                "SELECT " + ofield::kTavIndex + ", " + ofield::kLabelText + ", " + ofield::kDeviceAddress +
                    ", " + ofield::kMessage + " FROM \"OBJECT.DB\" WHERE " + ofield::kTavIndex + " = " +
                    db::SqlNumber<okind::kText> + " ORDER BY " + ofield::kTavIndex + ", " +
                    ofield::kCabinetNumber + ", " + ofield::kSlotPosition + ", " + ofield::kDeviceAddress +
                    ", " + ofield::kFunctionFlag + ", " + ofield::kDovAddress,
                session);
    helper::MsgStringList list;
    q.OpenForEach([&] {
        core::LoadQTavMsgStringList(list, q, ofield::kMessage);
        out += std::to_string(q.Fields(0).AsInteger()) + "*" + q.Fields(1).AsString() + "*" +
               std::to_string(q.Fields(2).AsInteger()) + "*" + (list.empty() ? std::string() : list[0]) +
               "<BR>" + kCrLf;
    });
    return out;
}

}  // namespace

// Each finding adds its own weight (8, 4, 2 or 1), so the sum tells how serious the state is.
// Missing rules weigh 1 and are a mere warning; the other findings are errors.
std::vector<std::string> GatewayStatusLines(const workspace::TProjectStatus& status, bool& exportEnabled) {
    std::vector<std::string> lines;
    int word = 0;
    if (const int gateway = status.CheckGateway(); gateway != 0) {
        lines.emplace_back(workspace::TProjectStatus::StatusText(gateway));
        word += 8;
    }
    if (!status.RulesCompiled()) {
        lines.emplace_back("ERROR: Needs Rules Compile");
        word += 4;
    }
    // An unfinished build and an outstanding conversion share the weight 2 and exclude each other,
    // so the user sees one of the two texts and the weight is added once.
    if (!core::PanelBuildWhole(status.ProjectDir())) {
        lines.emplace_back(kGatewayBuildUnfinished);
        word += 2;
    } else if (!status.DatabasesConverted()) {
        lines.emplace_back("ERROR: Needs DB Conversion");
        word += 2;
    }
    if (status.CheckRulesPresent() != 0) {
        lines.emplace_back("WARNING: Project has no Rules");
        word += 1;
    }
    // Just the sums 0 and 1 allow the export. A project without rules gives 1 and passes with a
    // warning; one that also needs a compile gives 5 and is refused. The closing line is added in
    // each case, so the list is not empty.
    exportEnabled = word <= 1;
    lines.emplace_back(word == 0   ? "OK for Export"
                       : word == 1 ? "Project can be exported but, its status is in question."
                                   : "PROJECT CANNOT BE EXPORTED!");
    return lines;
}

// Makes one file name part out of the project name: path separators and null characters become
// underscores, then the leading dots do too. "../a" turns into ".._a" and then "___a". An empty
// name becomes a single underscore.
std::string GatewayFileStem(std::string_view projectName) {
    std::string name(projectName);
    for (char& c : name)
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    for (char& c : name) {
        // Stops at the first character that is not a dot, so the dots inside a name such as "v1.2"
        // stay.
        if (c != '.') break;
        c = '_';
    }
    return name.empty() ? std::string("_") : name;
}

// Works in a fixed order: put the abbreviation in front, cut a leading mark, then filter line
// breaks and blanks. A change of order changes the result, as each step looks at what the one
// before it left.
std::string GatewayMessageText(const std::string& joined, const std::string& abbreviation,
                               const GatewayExportSettings& s) {
    std::string text = joined;
    // The comparison ignores case, so a message that already begins with its abbreviation does not
    // get it twice.
    if (s.addAbbreviation && !abbreviation.empty() && !helper::StartsWithNoCase(text, abbreviation))
        text = abbreviation + (s.spaceAfterAbbreviation ? " " : "") + text;
    // A text starting with '#' loses six characters, the mark included: "#12345Fire" becomes
    // "Fire". The test looks at the text after the abbreviation was added, so a mark behind an
    // added abbreviation stays.
    if (!text.empty() && text[0] == '#') text = DropLeft(text, 6);
    std::string out;
    out.reserve(text.size());
    // Starting as if a blank had come before makes the filter drop leading blanks too.
    bool lastBlank = true;
    // Going byte by byte is fine for UTF-8, as line breaks and blanks do not occur inside a longer
    // character.
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            // With firstLine set, line breaks are left out and the following lines are joined on
            // without a blank in their place; with it clear, the text ends at the first break. The
            // blank state is untouched by a break, so blanks on both sides of one still count as a
            // run.
            if (s.firstLine) continue;
            break;
        }
        if (s.removeExtraSpaces && c == ' ' && lastBlank) continue;
        lastBlank = c == ' ';
        out += c;
    }
    return out;
}

namespace {

// The Windows single-byte code pages keep the ASCII characters as they are, so a text of ASCII only
// leaves unchanged without a pass through the converter.
std::string Encode(std::string text, const std::string& codePage) {
    // Accepts exactly the names "CP1250" to "CP1258" in this spelling. Another spelling is not
    // wrong, it just goes through the converter.
    const bool windowsSingleByte = codePage.size() == 6 && codePage.compare(0, 4, "CP12") == 0 &&
                                   codePage[4] == '5' && codePage[5] >= '0' && codePage[5] <= '8';
    return windowsSingleByte && helper::IsAsciiText(text) ? text : helper::EncodeToCodePage(text, codePage);
}

}  // namespace

// Makes the four contents in memory without touching the disk. The objects come first, and their
// check covers the labels that the later files print again, so the order of the calls matters.
GatewayFiles BuildGatewayFiles(const GatewayExportSettings& s, db::Session& session,
                               const std::function<void(int file, int percent)>& progress) {
    db::ReadScope read(session);
    // Binds the file's number to the caller's progress function and allows for an empty one. The
    // result is not empty itself, so ObjectLines may call it freely.
    const auto step = [&](int file) {
        return [&progress, file](int percent) {
            if (progress) progress(file, percent);
        };
    };
    GatewayFiles f;
    f.oxp = Encode(ObjectLines(s, session, step(0)), s.codePage);
    // The later three files report just their start, with 0 percent; only the object file reports
    // progress along the way.
    step(1)(0);
    f.pxp = Encode(PartitionLines(s, session), s.codePage);
    step(2)(0);
    f.cxp = Encode(CommandLines(s, session), s.codePage);
    step(3)(0);
    f.ixp = Encode(InstructionLines(s, session), s.codePage);
    return f;
}

// Runs in stages: refuse, build, write aside, link the old files, rename, clean up. A false result
// comes with a text in `error`. Text that does not fit the code page and file system failures are
// turned into such a text; exceptions of other types, such as a database error, pass on to the
// caller.
bool ExportGatewayFiles(const GatewayExportSettings& s, const std::filesystem::path& directory,
                        std::string& error, db::Session& session, const GatewayChunkWriter& writer,
                        const std::function<void(int file, int percent)>& progress) {
    namespace sfs = std::filesystem;
    // The form refuses too; whoever else calls does not export half of two builds either.
    if (!core::PanelBuildWhole(session.ResolveDirectory("TAV_WORK"))) {
        error = std::string(core::kBuildUnfinishedMessage);
        return false;
    }
    const std::string stem = GatewayFileStem(s.projectName);
    std::array<sfs::path, 4> targets;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        targets[i] = directory / (stem + kGatewayExtensions[i]);
        // Compares the name after joining with the one asked for. On Windows a stem beginning with
        // a drive, such as "C:x", would replace the directory, and the file name would come out as
        // "x" plus the extension.
        if (targets[i].filename().string() != stem + kGatewayExtensions[i]) {
            error = "The export file name leaves the chosen directory.";
            return false;
        }
    }
    std::vector<std::unique_ptr<fs::AtomicFile>> files;
    std::array<sfs::path, 4> backups;
    try {
        // The build is finished before the first file is created, so a text that cannot be
        // converted stops the run with nothing written.
        const GatewayFiles built = BuildGatewayFiles(s, session, progress);
        // The order must match kGatewayExtensions, since content and target are paired by index.
        const std::array<const std::string*, 4> bytes = {&built.oxp, &built.pxp, &built.cxp, &built.ixp};
        for (std::size_t i = 0; i < targets.size(); ++i) {
            files.push_back(std::make_unique<fs::AtomicFile>(targets[i]));
            WriteInChunks(*files.back(), *bytes[i], writer);
        }
    } catch (const helper::CodePageError& e) {
        error = std::string("Nothing was exported: ") + e.what();
        return false;
    } catch (const fs::FsError& e) {
        error = std::string("Disk write error: ") + e.what() + " The previous files are unchanged.";
        return false;
    }
    // All four are complete aside. The previous set is kept by hard links until the four are in place,
    // so a failing rename puts the earlier files back.
    std::error_code ec;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        // A target that does not exist yet leaves its backup path empty. The steps below read an
        // empty path as "there was no earlier file".
        if (!sfs::exists(targets[i], ec)) continue;
        backups[i] = targets[i];
        backups[i] += ".previous";
        // A link left by an interrupted run must go first, because a hard link cannot be created
        // over an existing name. The outcome of the removal is overwritten by that of the link,
        // which is the one that counts.
        sfs::remove(backups[i], ec);
        sfs::create_hard_link(targets[i], backups[i], ec);
        if (ec) {
            // The message is taken before the clean-up, which reuses the same error code. No
            // target has been replaced at this point, so removing the links made so far is enough.
            error = "Disk write error: " + ec.message() + " The previous files are unchanged.";
            for (std::size_t j = 0; j < i; ++j)
                if (!backups[j].empty()) sfs::remove(backups[j], ec);
            return false;
        }
    }
    // Declared outside the try so that the handler knows how far the renames came. It is not
    // raised for the one that failed.
    std::size_t committed = 0;
    try {
        // One directory sync for the four renames, after the last.
        for (; committed < files.size(); ++committed) files[committed]->Commit(false);
    } catch (const fs::FsError& e) {
        error = std::string("Disk write error: ") + e.what() + " The previous files are unchanged.";
        // Undoes the renames that went through: an earlier file is moved back over the new one,
        // and where there was none the new file is deleted. If the third rename fails, this covers
        // the first two.
        for (std::size_t j = 0; j < committed; ++j) {
            if (!backups[j].empty())
                sfs::rename(backups[j], targets[j], ec);
            else
                sfs::remove(targets[j], ec);
        }
        // The failed target and those after it still hold their earlier files, so just the extra
        // links are removed.
        for (std::size_t j = committed; j < targets.size(); ++j)
            if (!backups[j].empty()) sfs::remove(backups[j], ec);
        fs::SyncDirectory(directory);
        return false;
    }
    // The links go only after the directory with the new names has been synced, so the earlier
    // files remain reachable until then. Failures in removing them are ignored; the export itself
    // is complete.
    fs::SyncDirectory(directory);
    for (const auto& b : backups)
        if (!b.empty()) sfs::remove(b, ec);
    return true;
}

}  // namespace qor::reports
