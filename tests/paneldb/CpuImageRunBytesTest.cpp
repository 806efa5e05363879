// The CPU images of one whole run over a generated project: seven cabinets, one at each CPU database
// layout, with groups of every kind and their memberships, access controllers, pseudo points, rules with
// every kind of output and messages in many texts. The images must come out byte for byte as the run
// gave them before its reading, building and encoding were made faster (their digests are kept below):
// a change meant only to speed the run up cannot change a byte of a panel database.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "UserInterfaceFixture.h"
#include "paneldb/ProductBuilders.h"
#include "paneldb/cpuimage/CpuImageBuilder.h"
#include "paneldb/run/ConversionRun.h"
#include "platform/db/Query.h"
#include "platform/fs/FileOps.h"
#include "platform/helper/MessageList.h"

namespace qor::paneldb::test {
namespace {

// One CPU code version per layout the images tell apart, newest first (cabinet 1 sets the user-interface
// version of the run).
const std::vector<std::string> kCpuVersions = {"03.83.00", "03.50.00", "03.40.00", "03.30.00",
                                               "03.20.00", "03.10.00", "03.00.00"};
// Both the version list above and the expected sizes and digests in the test are indexed by
// cabinet number minus one, so raising this count without extending the two tables reads past
// their ends.
constexpr int kCabinets = 7;
// Group addresses are formed as 1 + x % this count or a smaller modulus, so memberships and rules
// point only at addresses from 1 to 12, for which rows exist.
constexpr int kGroupsPerKind = 12;
// The slot and address of the access controllers are worked out from this count: with two modules
// in slots 2 and 3, the controller takes slot 4 and address 3.
constexpr int kLoopModules = 2;
constexpr int kRules = 700;

// A small generator of its own, so that the project is the same on every machine.
class Dice {
  public:
    // Each call advances a 32-bit xorshift state and reduces it to 0..n-1, so n must be positive.
    // The result depends on how many draws came before: an extra call anywhere shifts the later
    // ones and with them the generated rows.
    int operator()(int n) {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<int>(state_ % static_cast<std::uint32_t>(n));
    }

  private:
    // The seed must not be zero, because shifting and XORing zero gives zero again and each draw
    // would then return 0.
    std::uint32_t state_ = 0x2545F491u;
};

// FNV-1a over the image, in hex.
std::string Digest(const Bytes& bytes) {
    // The byte is XORed in before the multiplication, which wraps modulo 2^64. An empty image
    // would give the start value itself.
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
    // Sixteen digits and the terminator need 17 characters. The zero padding keeps the width
    // fixed, so a digest with leading zeros still matches its text in the table.
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

using Rows = std::vector<std::vector<db::Value>>;

// Builds one parameterised statement from the field names and runs it over the rows. The values of
// a row are matched to the fields by position only, so a row must have its values in the order of
// the field list.
void Insert(const std::string& table, const std::vector<std::string>& fields, const Rows& rows) {
    std::string names, marks;
    // For the fields A and B this gives the names "A", "B" in quotes, which column names with
    // spaces need, and the marks ?1, ?2. The parameters count from 1 while the loop counts from 0.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        names += (i ? ", \"" : "\"") + fields[i] + "\"";
        marks += (i ? ", ?" : "?") + std::to_string(i + 1);
    }
    db::Query q("TAV_WORK", "INSERT INTO \"" + table + "\" (" + names + ") VALUES (" + marks + ")");
    q.ExecSQLForEach(rows.size(), [&](std::size_t i, std::vector<db::Value>& v) { v = rows[i]; });
}

// Packs the texts as a list of four strings, the last one always empty. An empty argument still
// keeps its place in the list, so a message with a location alone is not the same as a missing
// message, which the rows give as an empty db::Value.
Bytes Message(const std::string& instructions, const std::string& location, const std::string& abbreviation) {
    Bytes b;
    helper::SaveQTavMsgStringList({instructions, location, abbreviation, ""}, b);
    return b;
}

// Writes the generated project through the default session, runs the real builder with the
// product's sections over it, and compares each image's size and digest with a fixed table. Any
// change to the rows, or to the order in which they are generated, changes the input and so can
// call for new digests.
class CpuImageRunBytesTest : public UserInterfaceFixture {
  protected:
    // Runs once before the first test of the suite and hides the base class's function of the same
    // name.
    static void SetUpTestSuite() { SetUpProductInstallation(); }

    // The project, the same rows on every run of the test.
    static void MakeProject() {
        // Local to the call, so the draws start from the same seed each time the project is made.
        Dice dice;
        // The inserts down to the Commit at the end belong to this transaction; a table filled
        // after that line would fall outside it.
        db::Transaction tx(db::Session::Default());
        // Leaves the row inserted next as the project's only one. The other tables are not emptied
        // here, so their inserts add to what the fixture has put there.
        db::Query("TAV_WORK", "DELETE FROM \"PV_PROJ.DB\"").ExecSQL();
        Insert("PV_PROJ.DB",
               {"Project Name", "Version Number", "Market Place Name", "Primary LGID", "Secondary LGID"},
               {{"PLANT", "01.02.03", "US Market Local", 1033, 1033}});
        Rows cabinets, dov, lpc, kel, readers, ecp, routing;
        for (int c = 1; c <= kCabinets; ++c) {
            // The two port types follow different moduli, so that the four pairs of values occur:
            // cabinet 1 has 10 and 4, cabinet 2 has 10 and 12, cabinet 3 has 12 and 4, cabinet 6
            // has 12 and 12.
            cabinets.push_back({c, "Cabinet " + std::to_string(c),
                                kCpuVersions[static_cast<std::size_t>(c - 1)], "02.00.00", "01.40.00",
                                c % 3 == 0 ? 12 : 10, c % 2 ? 4 : 12, c % 2 == 0, 2});
            dov.push_back({c, 1, "L", "Q-CPU", 0, 1, 16});
            dov.push_back({c, 1, "A", "Q-LCD", 32, 20, 65});
            // Module m has address m but sits in slot m + 1, since slot 1 is taken by the two rows
            // above. The objects and memberships below repeat this pairing and must stay in step
            // with it.
            for (int m = 1; m <= kLoopModules; ++m) {
                dov.push_back({c, m + 1, "L", "Q-FREL", m, 3, 0});
                lpc.push_back({c, m + 1, m == 2 ? "01.30.00" : "01.40.00", m == 2 && c % 2 == 0});
            }
            // The number 100 + c ties the controller to its readers: cabinet 3 writes 103 both in
            // its own row and in its two reader rows. The same odd cabinets get door points
            // further down.
            if (c % 2 == 1) {
                dov.push_back({c, kLoopModules + 2, "L", "Q-KEL", kLoopModules + 1, 10, 0});
                kel.push_back({c, kLoopModules + 2, 100 + c});
                for (int reader = 1; reader <= 2; ++reader)
                    readers.push_back({100 + c, reader, c % 4, reader, (c + reader) % 4, 2});
            }
            // Both indexes stay within 1..9 and so always name one of the ten routes below: port 2
            // of cabinet 7 gets (7 + 2) % 9 + 1 = 1 and (7 + 4) % 9 + 1 = 3.
            for (int port = 1; port <= 2; ++port)
                ecp.push_back({c, port, (c + port) % 9 + 1, (c + 2 * port) % 9 + 1, port == 1, 1});
        }
        for (int r = 1; r <= 10; ++r)
            routing.push_back(
                {r, "Route " + std::to_string(r), db::Bytes(8, static_cast<std::uint8_t>(r * 17))});
        Insert("CABINET.DB",
               {"Cabinet Number", "Cabinet Label", "CCU Code Version", "ASM Code Version", "LPC Code Version",
                "Port 1 Type", "Port 2 Type", "Access Level Override", "Rail Baud"},
               cabinets);
        Insert("DOV.DB",
               {"Cabinet Number", "Slot Position", "Function Flag", "DOV Type", "DOV Address",
                "CCU DOV Value", "Param 1"},
               dov);
        Insert("LPC.DB", {"Cabinet Number", "Slot Position", "Version", "Hardwired Outputs"}, lpc);
        Insert("KEL_3.DB", {"CABINET_NO", "SLOT_NO", "DOV_SEQ_NO"}, kel);
        Insert("KEL_VYRO_LOOP_DTL.DB",
               {"DOV_SEQ_NO", "DEV_INDEX_NO", "LOOP_1_DELAYS_TYPE", "LOOP_1_TYPE", "LOOP_2_DELAYS_TYPE",
                "LOOP_2_TYPE"},
               readers);
        Insert("ECP.DB",
               {"Cabinet Number", "Port Number", "Primary Routing Index", "Alternate Routing Index",
                "Send Normal CA Events", "CommandLogging"},
               ecp);
        Insert("ROUTING.DB", {"Routing ID", "Routing Label", "Routing Matrix"}, routing);

        // The groups' own rows.
        Rows ands, matrices, zones, checkIns, times, guards, partitions, plain;
        // The different moduli vary the settings from group to group and bring in zeros: group 5
        // has an activation event of 0 in the first table, group 4 in the second.
        for (int g = 1; g <= kGroupsPerKind; ++g) {
            ands.push_back({g, g % 5, 1 + g % 3});
            matrices.push_back({g, g % 4, 2 + g % 2, 1 + g % 3});
            zones.push_back({g, g % 3 == 0});
            checkIns.push_back({g, 30 * g});
            // The minute wraps at 60 while the hour simply follows the group here: group 12 gets
            // 84 % 60 = 24 minutes, hour 12 and a duration of 612.
            times.push_back({g, g * 7 % 60, g % 24, 0, 4095, 127, 600 + g});
            guards.push_back({g, 1 + g % 2, g % 4});  // a stale station count, brought up to date by the run
            partitions.push_back({g, 10 + g, 20 + g, g % 4});
            plain.push_back({g});
        }
        Insert("AND.DB", {"Group Address", "Activation Event", "Activation Number"}, ands);
        Insert("MATRX.DB", {"Group Address", "Activation Event", "Activation Number", "Radius"}, matrices);
        Insert("ZONE.DB", {"Group Address", "Trouble Enabled"}, zones);
        Insert("CHECKIN.DB", {"Group Address", "Duration"}, checkIns);
        Insert("TIMECONT.DB", {"Group Address", "Minute", "Hour", "Day", "Month", "Day of Week", "Duration"},
               times);
        Insert("GUARD.DB", {"Group Address", "Number of Routes", "Number of Stations"}, guards);
        Insert("Partition.DB", {"Group Address", "Entry Delay Timer", "Exit Delay Timer", "Max Bypassed"},
               partitions);
        Insert("TEXT.DB", {"Group Address"}, plain);
        Insert("SERVICE.DB", {"Group Address"}, plain);

        // The objects: every group of the network, a cabinet's own row of one, pseudo points, the loop
        // modules' points and the access controllers' points, with messages in many texts (some the same,
        // some with characters of the code page, some empty or missing).
        Rows objects;
        // Appends one object whose last four columns come from the number of objects already
        // there. The order of the calls therefore matters: one more object near the top changes
        // the routing columns of those after it, and the images with them.
        auto object = [&](int cabinet, int slot, int device, db::Value flag, int dovAddress, int ccu, int tav,
                          const std::string& label, db::Value message) {
            // Taken before the row is added, so the first object counts as 0. The sixth has n = 5
            // and gets 1, 2, 0 and 1.
            const int n = static_cast<int>(objects.size());
            objects.push_back({cabinet, slot, device, flag, dovAddress, ccu, tav, label, std::move(message),
                               n % 4, n % 3, n % 5, n % 2});
        };
        for (int kind = 21; kind <= 31; ++kind)
            for (int g = 1; g <= kGroupsPerKind; ++g) {
                int ccu = 30;
                // Kind 22 alternates between 151 for odd groups and 150 for even ones.
                if (kind == 22) ccu = g % 2 ? 151 : 150;
                // Groups 1 to 4 of these two kinds get 41, 40, 30 and 40: each third group keeps
                // the common value.
                if (kind == 27 || kind == 28) ccu = g % 3 == 0 ? 30 : 40 + g % 2;
                const std::string name = "Group " + std::to_string(kind) + "/" + std::to_string(g);
                // Groups 3, 7 and 11 have no message at all. Of the others, 6, 9 and 12 carry an
                // abbreviation and the rest leave it empty.
                object(0, 0, g, "G", kind, ccu, 100, name,
                       g % 4 == 3
                           ? db::Value()
                           : db::Value(Message("Go " + name, name + "\r\nLevel 2", g % 3 ? "" : "GRP")));
            }
        // Shares kind 25 and address 2 with a row the loop above made for cabinet 0, so the same
        // group has a network row and one of cabinet 2.
        object(2, 1, 2, "G", 25, 30, 100, "Own zone", Message("", "Own zone of 2", ""));
        // Rows typed by hand beside a device's own: with a lower-case function flag and with none.
        object(3, 2, 5, "l", 1, 14, 12, "Lower case", Message("", "Flag in lower case", ""));
        // The loop below adds device 7 of this slot with the flag "L", so the two rows share
        // cabinet, slot, device and address and differ in the flag. The same holds for device 5 of
        // cabinet 3 above.
        object(4, 2, 7, db::Value(), 1, 10, 98, "No flag", Message("", "Without a flag", ""));
        for (int p = 1; p <= 8; ++p)
            object(255, 0, p, "L", 0, 60 + p, 60 + p, "Pseudo " + std::to_string(p),
                   Message("", "Pseudo", ""));
        Rows modules, logic, matrixMembers, checkInMembers, guardMembers;
        // Last station number given out for each group and route, at index 2 * group + route - 1.
        // Group 12 with route 2 reaches index 25, the last of the 26 entries; entries 0 and 1 stay
        // unused because groups count from 1.
        std::vector<int> stations(2 * (kGroupsPerKind + 1), 0);
        // Picked with n % 11 and the next table with n % 7, so the two moduli must follow the
        // lengths of the tables. As 7 and 11 share no factor, one number can reach any pairing of
        // the two.
        const int tavs[] = {1, 5, 10, 14, 70, 98, 184, 12, 30, 31, 74};
        const int ccus[] = {1, 5, 10, 30, 72, 74, 14};
        for (int c = 1; c <= kCabinets; ++c) {
            for (int p = 600; p < 604; ++p)
                object(c, 0, p, "L", 0, 80, 80, "CPU point " + std::to_string(p), Message("", "CPU", ""));
            for (int m = 1; m <= kLoopModules; ++m)
                for (int d = 1; d <= 150; ++d) {
                    // Ordinals 1 to 100 are kept and 101 to 150 become 126 to 175, which leaves
                    // 101 to 125 free. The conditions below go by the ordinal d, not by this
                    // address.
                    const int device = d <= 100 ? d : d + 25;  // detectors, then modules from 126
                    // The single draw for a point settles its message and both of its indexes.
                    // Drawing again inside the loop would shift the values of the points that
                    // follow.
                    const int n = dice(1000);
                    const std::string label =
                        "C" + std::to_string(c) + " M" + std::to_string(m) + " D" + std::to_string(device);
                    db::Value message;
                    // The order of these tests decides the overlaps: 35 leaves the message
                    // missing, 55 gets the shared text although it is also a multiple of 11, 22
                    // gets the accented one, and 12 gets "Call 12" with the abbreviation "AB".
                    if (n % 7 != 0)
                        message =
                            n % 5 == 0 ? Message("Leave", "Shared text\r\nof many", "")
                            : n % 11 == 0
                                ? Message("Caf\xC3\xA9 " + label, "Salle \xC3\xA9t\xC3\xA9 " + label, "CAF")
                                : Message("Call " + std::to_string(n),
                                          label + "\r\nFloor " + std::to_string(d % 9), n % 3 ? "" : "AB");
                    object(c, m + 1, device, "L", m, ccus[n % 7], tavs[n % 11], label, message);
                    if (device >= 126) modules.push_back({c, m + 1, device, 1, "L", d % 4, 200 + d % 6});
                    // Takes the group's kind before its address, but the row holds them the other
                    // way round, as the columns of LOGICDEV.DB are listed below. The rows added
                    // without this helper must follow the column order.
                    auto member = [&](int groupDov, int group, std::uint8_t queue) {
                        logic.push_back({c, m + 1, device, "L", m, group, groupDov, db::Bytes{queue}});
                    };
                    // Each point joins a group of kind 25, and the divisors below add further
                    // kinds. Point 60 meets four of them: group 1 of kinds 25, 26 and 24, group 5
                    // of kind 27 with queue type 0x02, and group 1 + c % 4 of kind 23.
                    member(25, 1 + d % kGroupsPerKind, static_cast<std::uint8_t>(d % 3));
                    if (d % 3 == 0) member(26, 1 + d % 5, 0);
                    if (d % 4 == 0) member(27, 1 + d % 7, d % 8 == 0 ? 0x11 : 0x02);
                    if (d % 5 == 0) member(23, 1 + (c + d) % 4, static_cast<std::uint8_t>(d % 2));
                    if (d % 6 == 0) member(24, 1 + d % 3, 0);
                    // With d a multiple of 8, the group is 1, 5 or 9 and X is 0 or 8.
                    if (d % 8 == 0)
                        matrixMembers.push_back({c, m + 1, device, "L", m, 1 + d % kGroupsPerKind, d % 16,
                                                 d % 8, db::Bytes{static_cast<std::uint8_t>(d % 4)}});
                    if (d % 9 == 0)
                        checkInMembers.push_back({c, m + 1, device, "L", m, 1 + d % kGroupsPerKind});
                    if (d % 10 == 0) {
                        const int group = 1 + d % kGroupsPerKind;
                        for (int route = 1; route <= 1 + d % 2; ++route) {
                            // The counters live outside the cabinet loop, so the numbers run on
                            // through modules and cabinets and never repeat within a group and
                            // route. Points 10, 70 and 130 of the first module become stations 1,
                            // 2 and 3 of group 11, and the next module goes on with 4. Station 1
                            // gets the times 10 and 40.
                            const int station = ++stations[static_cast<std::size_t>(2 * group + route - 1)];
                            guardMembers.push_back({c, m + 1, device, "L", m, group, route, station,
                                                    10 * station, 10 * station + 30});
                        }
                    }
                }
            if (c % 2 == 1) {
                // Must give the same slot and address as the controller's row in DOV.DB, or the
                // door points would belong to no device.
                const int slot = kLoopModules + 2, address = kLoopModules + 1;
                for (int device : {100, 110, 111, 200, 210, 211}) {
                    object(c, slot, device, "L", address, 5, 200 + device % 6,
                           "Door " + std::to_string(device),
                           Message("", "Door " + std::to_string(device), ""));
                    // Here the group address comes first and its kind, 23, second: door 110 joins
                    // group 1 + 110 % 4 = 3.
                    logic.push_back({c, slot, device, "L", address, 1 + device % 4, 23, db::Bytes{1}});
                }
            }
        }
        for (int p = 1; p <= 4; ++p) logic.push_back({255, 0, p, "L", 0, p, 25, db::Bytes{0}});
        // Memberships of the two objects added by hand: the flags must be repeated exactly, lower
        // case here and missing in the next row, to match those objects and not the "L" rows
        // beside them. This one also has no queue type.
        logic.push_back({3, 2, 5, "l", 1, 2, 25, db::Value()});
        logic.push_back({4, 2, 7, db::Value(), 1, 3, 27, db::Bytes{0x10}});
        Insert("OBJECT.DB",
               {"Cabinet Number", "Slot Position", "Device Address", "Function Flag", "DOV Address",
                "CCU Index", "Tav Index", "Label Text", "Message", "Routing Index", "Alt Routing Index",
                "AnnunciationRouteID", "AltAnnunciationRouteID"},
               objects);
        Insert("MODULE.DB",
               {"Cabinet Number", "Slot Position", "Device Address", "Loop Number", "Function Flag", "Delays",
                "Tav Index"},
               modules);
        const std::vector<std::string> member = {"Cabinet Number", "Slot Position", "Device Address",
                                                 "Function Flag",  "DOV Address",   "Group Address"};
        // Works on a copy of the six shared columns and appends the table's own, so the shared
        // list stays usable as it is for CHECKDEV.DB, which needs nothing more.
        auto with = [&](std::vector<std::string> more) {
            std::vector<std::string> f = member;
            f.insert(f.end(), more.begin(), more.end());
            return f;
        };
        Insert("LOGICDEV.DB", with({"Group DOV", "Queue Type"}), logic);
        Insert("MATRXDEV.DB", with({"X", "Y", "Queue Type"}), matrixMembers);
        Insert("CHECKDEV.DB", member, checkInMembers);
        Insert("GUARDDEV.DB", with({"Route ID", "Station Number", "Min Time", "Max Time"}), guardMembers);

        // The rules: an input in a cabinet, the network (a group) or every cabinet (a pseudo point),
        // some with a second input elsewhere; outputs of one or two blocks to devices here and in the
        // next cabinet, logical outputs, cabinet commands, indexed commands, account messages and
        // patterns.
        Rows inputs, outputs, patterns;
        // Shared by device outputs and patterns and never reset, so no number occurs twice across
        // the two tables.
        int sequence = 0;
        for (int r = 1; r <= kRules; ++r) {
            // The next cabinet wraps round and is never the same one: rule 6 has cabinet 7 and
            // then cabinet 1.
            const int c = 1 + r % kCabinets, next = 1 + (r + 1) % kCabinets;
            const int m = 1 + r % kLoopModules, d = 1 + r % 100;
            // A multiple of both 10 and 17, such as rule 170, takes the group input because this
            // test comes first.
            if (r % 10 == 0)
                inputs.push_back({r, 0, 25, 1 + r % kGroupsPerKind, 1 + r % 3, 1 + r % 4});
            else if (r % 17 == 0)
                inputs.push_back({r, 255, 0, 1 + r % 8, 1, 2});
            else
                inputs.push_back({r, c, m, d, 1 + r % 3, 1 + r % 4});
            // Independent of the choice above, so rule 30 has a group input and a second one from
            // a device.
            if (r % 6 == 0) inputs.push_back({r, next, m, 1 + (r + 7) % 100, 2, 3});
            const int blocks = r % 3 == 0 ? 2 : 1;
            for (int block = 0; block < blocks; ++block) {
                // Adds one output to the current block and uses up one sequence number, so the
                // order of the calls fixes the order of the outputs. Priority and attribute depend
                // on the rule alone; without a text the last column holds zero bytes, not a
                // missing value.
                auto out = [&](int command, int index, int cabinet, int dovAddress, int device,
                               int modifier = 0, const std::string& text = "", int confirm = 0) {
                    outputs.push_back({r, block, command, index, cabinet, dovAddress, device, ++sequence,
                                       1 + r % 3, r % 2, modifier, confirm,
                                       db::Bytes(text.begin(), text.end())});
                };
                // Rule 15 shows both choices: command 9 in its first block, as a multiple of 5,
                // and command 2 in its second.
                const int command = block == 0 ? (r % 5 == 0 ? 9 : 1) : 2;
                // One to four neighbouring devices, wrapping after 100: rule 99 addresses devices
                // 100, 1, 2 and 3.
                for (int k = 0; k < 1 + r % 4; ++k)
                    out(command, r % 13 == 0 ? 48 : 7, c, m, 1 + (r + k) % 100, r % 3);
                out(command, 7, next, m, 1 + (r + 3) % 100);
                // Rule 14 sends this to cabinet 255 and rule 21 to its own, which is cabinet 1 for
                // any multiple of 7.
                if (r % 7 == 0) out(1, 7, r % 2 ? c : 255, 21, 1 + r % kGroupsPerKind);
                if (r % 8 == 0) out(4, r % 16 == 0 ? 5 : 3, c, m, r % 50);
                if (r % 9 == 0) out(3, 12, 0, 25, 1 + r % kGroupsPerKind);
                if (r % 11 == 0) out(6, 40, c, 4, 3, 0, "Alarm at site " + std::to_string(r), 1 + r % 5);
                // The pattern has 2 to 6 bytes, each the low byte of the rule number: rule 700
                // gives two bytes of 700 - 512 = 188.
                if (r % 4 == 0)
                    patterns.push_back(
                        {r, block, r % 8 == 0 ? 21 + r % 3 : 30, r % 8 == 0 ? 20 : 30, ++sequence, r % 2,
                         db::Bytes(static_cast<std::size_t>(2 + r % 5), static_cast<std::uint8_t>(r))});
            }
        }
        Insert("RULE_IN.DB",
               {"Rule ID", "Cabinet Number", "DOV Address", "Device Address", "Map Response",
                "Profile Event Response"},
               inputs);
        Insert("RO_DEV.DB",
               {"Rule ID", "Block Number", "Object Command", "Object Index", "Cabinet Number", "DOV Address",
                "Device Address", "Sequence Number", "Priority", "Attribute", "OUT_MODIFIER_FLAG",
                "CONFIRM_CMDLIST_NO", "SEND_MSG_STR"},
               outputs);
        Insert("RO_PATRN.DB",
               {"Rule ID", "Block Number", "Object Command", "Object Index", "Sequence Number",
                "OUT_MODIFIER_FLAG", "Pattern"},
               patterns);
        // Stays last, after the rows of each table are in, so that the run finds the whole
        // project.
        tx.Commit();
    }
};

TEST_F(CpuImageRunBytesTest, EveryImageOfAGeneratedProjectKeepsItsBytes) {
    MakeProject();
    // The common data gets only a raw pointer to this object. Declared before the options, the
    // builders and the run, it outlives them.
    const auto market = Market(1033, 1033);
    TCpuImageBuilder::Options options;
    options.programVersion = "03.83.00";
    // The time is stamped into the images, so a real clock would change the digests from one run
    // to the next.
    options.now = [] { return db::TimeStamp{{2024, 5, 17}, {13, 45, 9, 0}}; };
    // Called by the builder with the user-interface version it has worked out; the progress
    // callback is handed on, so the reading of the common data can still report and be cancelled.
    options.makeCommonData = [&](const std::string& uiVersion, std::function<bool()> onProgress) {
        return std::make_unique<core::T_UICommonData>(
            core::UICommonSettings{
                .projectName = "PLANT", .marketplace = market.get(), .primaryLGID = 1033, .loid = 1},
            uiVersion, std::move(onProgress));
    };
    TBuilderSet builders;
    builders.Add(BuilderRole::CpuImages, std::make_shared<TCpuImageBuilder>(MakeProductSections(), options));
    TConversionRun run(MakeWorkList({{1, 1, 5}}, 0), builders);
    run.Execute();
    // Ends the test at once if the run did not complete, since comparing images after that would
    // only bury the real failure.
    ASSERT_EQ(run.Display().status, kConversionComplete);

    // Each image's size and digest, by cabinet.
    const std::vector<std::pair<std::size_t, std::string>> expected = {
        {59596, "2cebf2235950cd49"}, {58128, "24f4799d686055c5"}, {58172, "86ebb482287b89d2"},
        {56468, "0da38722186b503b"}, {53857, "5a3fdc62a6c672bd"}, {55341, "4a6824b2fb7bac1e"},
        {53433, "92960b2ca8b57b63"}};
    for (int c = 1; c <= kCabinets; ++c) {
        const Bytes image = fs::ReadFileBytes(installation_->Work() / ("Cab" + std::to_string(c) + ".bin"));
        // Size and digest are compared as a pair, so a mismatch prints both and shows whether the
        // image changed its length or only its content.
        EXPECT_EQ(std::pair(image.size(), Digest(image)), expected[static_cast<std::size_t>(c - 1)])
            << "cabinet " << c;
    }
}

}  // namespace
}  // namespace qor::paneldb::test
