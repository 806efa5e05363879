// The lists and settings of the loop chooser.
#include "loopdevices/ChooseLoop.h"

#include <map>

#include "core/CodeVersions.h"
#include "core/CommunicationsPort.h"
#include "core/ModuleTypes.h"
#include "core/Preferences.h"
#include "core/SharedTableFields.h"
#include "loopdevices/DeviceObjects.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Table.h"

namespace qor::loopdevices {

namespace actversfield = core::actversfield;
namespace dovfield = core::dovfield;
namespace cabinetfield = core::cabinetfield;

namespace {

// The four names fill ?1 to ?4 of the queries below, so a query that needs one more value has to
// number it from ?5, as Controllers does.
std::vector<db::Value> CorvelTypes(int edition) {
    const auto n = core::moduletype::CorvelModels(edition);
    return {std::string(n.first), std::string(n.second), std::string(n.third), std::string(n.fourth)};
}

constexpr auto kCorvelRows = "FROM \"DOV.DB\" d WHERE d." + dovfield::kFunctionFlag + " = 'L' AND d." +
                             dovfield::kDovType + " IN (?1, ?2, ?3, ?4)";

}  // namespace

// Reads all cabinets first and words their texts in a second pass, because a label can turn out to
// be shared only when a later row arrives. The LEFT JOIN keeps a cabinet that has cards but no
// CABINET.DB row; its label is then empty.
TChooseBemr::TChooseBemr(int editionNumber) : edition_(editionNumber) {
    cabinets_.clear();
    auto rows = db::OpenBound(kWorkDatabase,
                              "SELECT DISTINCT d." + dovfield::kCabinetNumber + ", IFNULL(c." +
                                  cabinetfield::kCabinetLabel +
                                  ", '') FROM \"DOV.DB\" d "
                                  "LEFT JOIN \"CABINET.DB\" c ON c." +
                                  cabinetfield::kCabinetNumber + " = d." + dovfield::kCabinetNumber +
                                  " WHERE "
                                  "d." +
                                  dovfield::kFunctionFlag + " = 'L' AND d." + dovfield::kDovType +
                                  " IN (?1, ?2, ?3, ?4) ORDER BY d." + dovfield::kCabinetNumber,
                              CorvelTypes(edition_));
    std::map<std::string, int> uses;
    rows->OpenForEach([&] {
        CabinetEntry e;
        e.cabinet = static_cast<int>(rows->Fields(0).AsInteger());
        e.label = rows->Fields(1).AsString();
        // Counted before the move below, which may leave the entry's label empty.
        ++uses[e.label];
        cabinets_.push_back(std::move(e));
    });
    // If cabinets 3 and 7 are both labelled "Lobby", their texts become "Lobby (Cabinet 3)" and
    // "Lobby (Cabinet 7)"; a label used once stands alone.
    for (CabinetEntry& e : cabinets_)
        e.text = uses[e.label] > 1 ? e.label + " (Cabinet " + std::to_string(e.cabinet) + ")" : e.label;
}

std::vector<TChooseBemr::Card> TChooseBemr::Controllers(int cabinet) const {
    std::vector<Card> cards;
    std::vector<db::Value> params = CorvelTypes(edition_);
    params.emplace_back(cabinet);
    auto q = db::OpenBound(
        kWorkDatabase,
        std::string("SELECT d." + dovfield::kSlotPosition + ", IFNULL(d." + dovfield::kDovLabel + ", '') ") +
            kCorvelRows + " AND d." + dovfield::kCabinetNumber + " = ?5 ORDER BY d." +
            dovfield::kSlotPosition,
        params);
    q->OpenForEach([&] {
        cards.push_back({static_cast<int>(q->Fields(0).AsInteger()), q->Fields(1).AsString()});
    });
    return cards;
}

TChooseBemr::CommSettings TChooseBemr::LoadCommSettings() const {
    CommSettings s;
    const core::TPreference prefs;
    s.upload = prefs.GetBoolPreference("UploadBEMROnMapping");
    db::Table t(kWorkDatabase, "PV_PROJ.DB");
    t.Open();
    // Without a project row only the upload preference is set; port, speed and mode keep their
    // initial values.
    if (t.IsEmpty()) return s;
    t.First();
    s.port = t.FieldByName("Communications Port").AsString();
    s.baud = static_cast<int>(t.FieldByName("Communications Baud").AsInteger());
    // Both tests must come before the values are replaced below; afterwards a filled-in port could
    // not be told from a stored one.
    const bool fillPort = s.port.empty(), fillBaud = s.baud == 0;
    s.port = core::PortInUse(s.port);
    // A negative default counts as 0, so the speed stays unset and is looked up again at the next
    // load.
    if (fillBaud) s.baud = std::max(0, prefs.GetIntPreference("UserDefaultBaudRate"));
    // One missing value is enough to write both: with an empty port and a stored speed of 9600,
    // the 9600 is written back unchanged.
    if (fillPort || fillBaud) {
        t.Edit();
        t.FieldByName("Communications Port").SetAsString(core::ProjectPortText(s.port));
        t.FieldByName("Communications Baud").SetAsInteger(s.baud);
        t.Post();
    }
    if (db::Field* f = t.FindField("Network Download")) s.network = f->AsBoolean();
    return s;
}

// The statement has no WHERE, so it sets each row of the project table and changes nothing when
// the table is empty.
void TChooseBemr::SaveCommSettings(const std::string& port, int baud) const {
    db::ExecBound(kWorkDatabase,
                  "UPDATE \"PV_PROJ.DB\" SET \"Communications Port\" = ?1, \"Communications Baud\" = ?2",
                  {core::ProjectPortText(port), baud});
}

void TChooseBemr::SaveDownloadMode(bool network) const {
    db::Table t(kWorkDatabase, "PV_PROJ.DB");
    t.Open();
    // Older or smaller tables may lack the field, and an empty one has no row to edit; the mode is
    // then dropped without an error.
    if (t.IsEmpty() || !t.FindField("Network Download")) return;
    t.First();
    t.Edit();
    t.FieldByName("Network Download").SetAsBoolean(network);
    t.Post();
}

// The order matters: the first call clears the action of the rows that have one, so run second it
// would also clear the 3 just set for this card.
void TChooseBemr::PrepareUpload(int cabinet, int slot) const {
    core::ChangeTaskRows(kWorkDatabase, {.withAction = true}, {.action = 0});
    core::ChangeTaskRows(kWorkDatabase, {.cabinet = cabinet, .slot = slot, .dataType = 1}, {.action = 3});
}

bool TChooseBemr::UploadSucceeded(int cabinet, int slot) const {
    // A task done in success is left with status 0 and no action; a failed, cancelled or unstarted one is
    // not.
    auto q = db::OpenBound(kWorkDatabase,
                           "SELECT COUNT(*) FROM \"ACTVERS.DB\" WHERE " + actversfield::kCabinetNumber +
                               " = ?1 AND " + actversfield::kSlotPosition + " = ?2 AND " +
                               actversfield::kDataType + " = 1 AND " + actversfield::kStatus + " = 0 AND (" +
                               actversfield::kAction + " IS NULL OR " + actversfield::kAction + " = 0)",
                           {cabinet, slot});
    // COUNT yields a row even when nothing matches, so no empty test is needed; a card without a
    // loop-data row counts 0 and gives false.
    return q->Fields(0).AsInteger() > 0;
}

bool TChooseBemr::Loop1Mapping(int cabinet, int slot) const {
    auto q = db::OpenBound(kWorkDatabase,
                           "SELECT " + actversfield::kLoop1Mapping + " FROM \"ACTVERS.DB\" WHERE " +
                               actversfield::kCabinetNumber + " = ?1 AND " + actversfield::kSlotPosition +
                               " = ?2 AND " + actversfield::kDataType + " = 1",
                           {cabinet, slot});
    // A missing row gives false, which the caller cannot tell from a cleared flag.
    return !q->IsEmpty() && q->Fields(0).AsBoolean();
}

}  // namespace qor::loopdevices
