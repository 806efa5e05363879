// The allocation window's start and close, its company tree and the commands each node offers.
#include "resources/UloDesk.h"

#include <map>
#include <system_error>
#include <utility>

#include "platform/log/Log.h"
#include "platform/ui/Prompt.h"
#include "resources/SelectionLists.h"

namespace qor::resources {

namespace fsys = std::filesystem;
using db::BoolOr;
using sql::Int;
using sql::IntOr0;
using sql::Row;
using sql::Text;

namespace {

// Asks for one row at most, so the test costs the same on a large table. The name goes into the
// statement as text, and callers pass fixed table names.
bool Empty(TdmULOTables& t, const char* table) {
    return sql::Read(t.GetSession(), kUloFolder, std::string("SELECT 1 FROM \"") + table + "\" LIMIT 1")
        .empty();
}

// The automatic assignment's quantities of a door row by its partition and device type.
FirstQuantities AutoQuantities(std::int64_t partition, int devType) {
    const FirstQuantities vyro{6400, 200, 200, 200, true, false, 0};
    const FirstQuantities xm{28800, 200, 200, 200, true, false, 0};
    const FirstQuantities keypad{200, 0, 0, 0, false, false, 7};
    // The partition number decides before the device type. From 32000 to 64000 the row is a
    // reader, with 6400 cardholders for kVyro and 28800 for any other type; above 64000 it is a
    // keypad whatever its type. Below 32000 the type decides, and an unknown one gets the keypad's
    // quantities.
    if (partition >= 32000 && partition <= 64000) return devType == kVyro ? vyro : xm;
    if (partition > 64000) return keypad;
    if (devType == kVyro) return vyro;
    if (devType == kVyroXm) return xm;
    return keypad;
}

}  // namespace

// --- start and close ---

bool FirstRunDue(const UloContext& ctx) {
    // With an error code exists does not throw; it returns false when the directory cannot be
    // queried, and the first run then counts as due.
    std::error_code ec;
    return !fsys::exists(ctx.UloDirectory(), ec);
}

// The company with the lowest number, or 0 when there is none.
std::int64_t FirstCompany(TdmULOTables& tables) {
    const auto rows =
        sql::Read(tables.GetSession(), kUloFolder,
                  "SELECT COMPANY_INDEX_NO FROM \"ULO_COMPANY.DB\" ORDER BY COMPANY_INDEX_NO LIMIT 1");
    return rows.empty() ? 0 : IntOr0(rows[0][0]);
}

// Gives one company everything the panel holds, under a single building numbered 1. All rows are
// gathered in memory first and written afterwards in one transaction, so the write does not wait
// on the reading or the progress calls.
void AutoAssign(TdmULOTables& tables, std::int64_t company, const std::string& buildingLabel,
                const std::string& buildingDesc, ILoadStatus& status) {
    auto& s = tables.GetSession();
    constexpr std::int64_t building = 1;
    // The left joins keep an assignment whose device or partition record is missing; its labels
    // are then null and its type is read as 0. The loop below addresses the columns by position,
    // so the select order must not change alone.
    const auto partitions = sql::Read(
        s, kUloFolder,
        "SELECT p.DOV_SEQ_NO, p.DEV_INDEX_NO, p.DEV_PARTITION_INDEX_NO, p.DEV_PRIMARY_PARTITION, "
        "k.DEV_TYPE_CD, "
        "k.DEV_LABEL_STR, k.DEV_DESC_STR, q.PARTITION_LABEL_STR, q.PARTITION_DESC_STR FROM "
        "\"ULO_KEL_PARTITION.DB\" p LEFT JOIN \"ULO_KEL_DEVICE.DB\" k ON k.DOV_SEQ_NO = p.DOV_SEQ_NO AND "
        "k.DEV_INDEX_NO = p.DEV_INDEX_NO LEFT JOIN \"ULO_PARTITION.DB\" q ON q.PARTITION_INDEX_NO = "
        "p.DEV_PARTITION_INDEX_NO ORDER BY p.DOV_SEQ_NO, p.DEV_INDEX_NO, p.DEV_PARTITION_INDEX_NO");
    status.SetMax(static_cast<int>(partitions.size()));
    int position = 0;
    status.SetLoadStatus(position, "Assigning Partitions and Devices");

    std::vector<Row> partitionRows, doorRows;
    // Several devices can share a partition. The set lets the first of them add the partition row,
    // while each device still gets its own door row: three doors on partition 5 give one partition
    // row and three door rows.
    std::set<std::int64_t> partitionsAdded;
    for (const Row& r : partitions) {
        const std::int64_t p = IntOr0(r[2]);
        const int type = static_cast<int>(IntOr0(r[4]));
        // From 32000 up the partition stands for a single device and takes the device's label and
        // description; below that it takes the partition's own.
        if (p >= 32000) {
            status.SetLoadStatus(++position, "Adding Devices");
            if (partitionsAdded.insert(p).second) partitionRows.push_back({company, building, p, r[5], r[6]});
        } else if (partitionsAdded.insert(p).second) {
            status.SetLoadStatus(++position, "Adding Partitions");
            partitionRows.push_back({company, building, p, r[7], r[8]});
        }
        status.SetLoadStatus(++position, "Adding Devices");
        const FirstQuantities q = AutoQuantities(p, type);
        // The values follow the column list of the door INSERT below. The literal false is
        // MANUAL_UPDATE, and the last value, PRIMARY_PARTITION, comes from the panel's own
        // assignment.
        doorRows.push_back({company, building, p, r[0], r[1], r[4], q.cardholders, q.schedules, q.holidays,
                            q.accessLevel, q.primary, false, q.privileges, BoolOr(r[3])});
    }
    // The company is selected as the first column, so the rows come back in the shape the command
    // list INSERT takes and need no rebuilding.
    const auto lists =
        sql::Read(s, kUloFolder,
                  "SELECT ?, CL_INDEX_NO, CL_LABEL_STR, CL_DESC_STR FROM \"ULO_CMDLIST.DB\" WHERE "
                  "CL_INDEX_NO > 0 ORDER BY CL_INDEX_NO",
                  {company});

    // The transaction names the file of each table written below; a statement on a further table
    // needs its file added here.
    db::Transaction tx(
        s, {tables.UloFile("ULO_COMPANY_BUILDING.DB"), tables.UloFile("ULO_BUILDING_PARTITION.DB"),
            tables.UloFile("ULO_BUILDING_DOOR.DB"), tables.UloFile("ULO_COMPANY_CMDLIST.DB"),
            tables.UloFile("ULO_MC_TRANSLATION.DB")});
    // No columns are named, so this relies on the table having exactly these four, in this order.
    sql::Exec(s, kUloFolder, "INSERT INTO \"ULO_COMPANY_BUILDING.DB\" VALUES (?, ?, ?, ?)",
              {company, building, buildingLabel, buildingDesc});
    sql::ExecEach(s, kUloFolder,
                  "INSERT INTO \"ULO_BUILDING_PARTITION.DB\" (COMPANY_INDEX_NO, BUILDING_INDEX_NO, "
                  "PARTITION_INDEX_NO, PARTITION_LABEL_STR, PARTITION_DESC_STR) VALUES (?, ?, ?, ?, ?)",
                  partitionRows);
    // A door row that collides with a stored one on a unique key replaces it instead of failing
    // the whole assignment.
    sql::ExecEach(s, kUloFolder,
                  "INSERT OR REPLACE INTO \"ULO_BUILDING_DOOR.DB\" (COMPANY_INDEX_NO, BUILDING_INDEX_NO, "
                  "PARTITION_INDEX_NO, DOV_SEQ_NO, DEV_INDEX_NO, DEV_TYPE_CD, CARDHOLDER_QTY, SCHEDULE_QTY, "
                  "HOLIDAY_QTY, ACCESS_LEVEL, PRIMARY_COMPANY, MANUAL_UPDATE, PLAVEX_PRIVILEGES, "
                  "PRIMARY_PARTITION) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                  doorRows);
    sql::ExecEach(s, kUloFolder,
                  "INSERT OR REPLACE INTO \"ULO_COMPANY_CMDLIST.DB\" (COMPANY_INDEX_NO, CMD_LIST_INDEX_NO, "
                  "CMD_LIST_LABEL_STR, CMD_LIST_DESC_STR) VALUES (?, ?, ?, ?)",
                  lists);
    // Without a WHERE clause this sets the value in every row of the table.
    sql::Exec(s, kUloFolder, "UPDATE \"ULO_MC_TRANSLATION.DB\" SET TRANSLATION_SPACE = 4480");
    tx.Commit();
}

// Until the mode has been stored for the first time there is no row, and the project counts as
// having several companies.
bool StoredSingleCompanyMode(TdmULOTables& tables) {
    const auto rows =
        sql::Read(tables.GetSession(), kUloFolder, "SELECT SINGLE_COMPANY FROM \"ULO_INFO.DB\" LIMIT 1");
    return !rows.empty() && BoolOr(rows[0][0]);
}

// Returns the mode that was really stored, which may differ from the one asked for: with more than
// one company the mode is forced off. Callers should go by the result.
bool StoreSingleCompanyMode(TdmULOTables& tables, bool mode) {
    auto& s = tables.GetSession();
    const auto count = Int(sql::Read(s, kUloFolder, "SELECT count(*) FROM \"ULO_COMPANY.DB\"")[0][0]);
    if (count > 1) mode = false;
    db::Transaction tx(s, {tables.UloFile("ULO_INFO.DB"), tables.UloFile("ULO_COMPANY.DB")});
    // The mode lives in a single row, which is created on the first store and updated afterwards.
    if (Empty(tables, "ULO_INFO.DB"))
        sql::Exec(s, kUloFolder, "INSERT INTO \"ULO_INFO.DB\" (SINGLE_COMPANY) VALUES (?)", {mode});
    else
        sql::Exec(s, kUloFolder, "UPDATE \"ULO_INFO.DB\" SET SINGLE_COMPANY = ?", {mode});
    // Turning the mode on marks the first company as changed, so that CompaniesRequiringExport
    // lists it.
    if (mode)
        sql::Exec(s, kUloFolder, "UPDATE \"ULO_COMPANY.DB\" SET UPDATE_FLAG = 1 WHERE COMPANY_INDEX_NO = ?",
                  {FirstCompany(tables)});
    tx.Commit();
    // The shared context follows only after the commit, so it does not run ahead of what is
    // stored.
    tables.Context().singleCompany = mode;
    return mode;
}

// Copies the version from the allocation's folder to the project table in the work folder. No
// stored row, or a null, is handed back as 0.
void HandBackContentVersion(TdmULOTables& tables) {
    auto& s = tables.GetSession();
    const auto rows = sql::Read(s, kUloFolder, "SELECT CONTENT_VERSION FROM \"ULO_INFO.DB\" LIMIT 1");
    const std::int64_t version = rows.empty() ? 0 : IntOr0(rows[0][0]);
    sql::Exec(s, kUloWork, "UPDATE \"PV_PROJ.DB\" SET \"ULO Content Version\" = ?", {version});
}

// --- company tree ---

int UloNode::Level() const {
    // The level is the depth in the tree: company 0, building 1, partition 2, door 3. The default
    // covers partitions and also the readers, keypads and dialer items that hang directly below a
    // building.
    switch (kind) {
        case UloNodeKind::Company:
            return 0;
        case UloNodeKind::Building:
        case UloNodeKind::DialerBuilding:
            return 1;
        case UloNodeKind::DoorVyro:
        case UloNodeKind::DoorKeypad:
            return 3;
        default:
            return 2;
    }
}

int UloNode::Image() const {
    // Indexed by the kind's numeric value, so a new kind needs an entry at its own position here
    // and in SelectedImage.
    static const int images[] = {0, 1, 3, 2, 5, 6, 7, 5, 6};
    return images[static_cast<int>(kind)];
}

int UloNode::SelectedImage() const {
    // Differs from the normal images at indexes 5, 7 and 8 only; the other kinds look the same
    // when selected.
    static const int images[] = {0, 1, 3, 2, 5, 22, 7, 4, 22};
    return images[static_cast<int>(kind)];
}

// Each limit belongs to the upper range: 31999 is a partition, 32000 a reader, 64000 a keypad and
// 96000 a dialer item.
UloNodeKind PartitionNodeKind(std::int64_t partition) {
    if (partition < 32000) return UloNodeKind::Partition;
    if (partition < 64000) return UloNodeKind::Vyro;
    if (partition < 96000) return UloNodeKind::Keypad;
    return UloNodeKind::DialerItem;
}

// The same limit as for dialer items: 95999 is an ordinary building, 96000 a dialer's.
bool IsDialerBuildingIndex(std::int64_t building) { return building > 95999; }

// The first number is the level, which keeps a building 5 and a partition 5 of one company apart.
// Partition and door keys leave the building out, so they are found by company and partition
// alone: partition 5 of company 2 is {2, 2, 5, 0, 0} in whatever building it hangs.
TUloCompanyTree::Key TUloCompanyTree::KeyOf(const UloNode& n) const {
    const TUloNodeData& d = n.data;
    switch (n.Level()) {
        case 0:
            return {0, d.CompanyIndex, 0, 0, 0};
        case 1:
            return {1, d.CompanyIndex, d.BuildingIndex, 0, 0};
        case 2:
            return {2, d.CompanyIndex, d.PartitionIndex, 0, 0};
        default:
            return {3, d.CompanyIndex, d.PartitionIndex, d.DovSeqNo, d.DevIndex};
    }
}

// The nodes are removed one by one before the storage is dropped, so that OnRemoved is told of
// each living node. Afterwards ids start again at 0, and any id kept from before is void.
void TUloCompanyTree::Clear() {
    for (int id : Roots()) Remove(id);
    nodes_.clear();
    lookup_.clear();
}

// The id is the node's index. Remove only marks nodes dead and never shifts them, so an id stays
// good until Clear.
int TUloCompanyTree::Add(int parent, UloNodeKind kind, std::string text, TUloNodeData data) {
    const int id = static_cast<int>(nodes_.size());
    UloNode n;
    n.kind = kind;
    n.text = std::move(text);
    n.data = data;
    n.parent = parent;
    // Growing the vector may move the nodes, so a reference to a node must not be held across Add;
    // this is why the parent is reached by index.
    nodes_.push_back(std::move(n));
    if (parent >= 0) nodes_[static_cast<std::size_t>(parent)].children.push_back(id);
    // When two nodes share a key, the one added last is the one the lookups find.
    lookup_[KeyOf(nodes_.back())] = id;
    // Called last, when the node is already linked to its parent and can be looked up by the
    // handler.
    if (OnAdded) OnAdded(id);
    return id;
}

// Removes the node with all below it, children first, so a listener never sees a parent go before
// its children. A node already dead is ignored, while an id out of range throws.
void TUloCompanyTree::Remove(int id) {
    UloNode& n = nodes_.at(static_cast<std::size_t>(id));
    if (!n.alive) return;
    // Each child takes itself out of this node's list as it goes, so the loop runs over a copy.
    for (int child : std::vector<int>(n.children)) Remove(child);
    // The handler is told while the node is still alive and findable, so it can read the text and
    // data.
    if (OnRemoved) OnRemoved(id);
    n.alive = false;
    auto it = lookup_.find(KeyOf(n));
    // The key may by now belong to a later node with the same key, whose entry must stay.
    if (it != lookup_.end() && it->second == id) lookup_.erase(it);
    if (n.parent >= 0) std::erase(nodes_[static_cast<std::size_t>(n.parent)].children, id);
}

// The key does not depend on the text, so renaming leaves the lookup as it is.
void TUloCompanyTree::SetText(int id, std::string text) {
    nodes_.at(static_cast<std::size_t>(id)).text = std::move(text);
    if (OnRenamed) OnRenamed(id);
}

// Dead nodes stay in the vector and have to be skipped; the roots come in the order they were
// added.
std::vector<int> TUloCompanyTree::Roots() const {
    std::vector<int> roots;
    for (std::size_t i = 0; i < nodes_.size(); ++i)
        if (nodes_[i].alive && nodes_[i].parent < 0) roots.push_back(static_cast<int>(i));
    return roots;
}

namespace {
template <class Map, class Key>
std::optional<int> FindIndex(const Map& m, const Key& k) {
    auto it = m.find(k);
    if (it == m.end()) return std::nullopt;
    return it->second;
}
}  // namespace

// The keys of these four lookups must have the shape KeyOf builds, down to the zeros in the unused
// places, or nothing is found.
std::optional<int> TUloCompanyTree::CompanyNode(std::int64_t company) const {
    return FindIndex(lookup_, Key{0, company, 0, 0, 0});
}
std::optional<int> TUloCompanyTree::BuildingNode(std::int64_t company, std::int64_t building) const {
    return FindIndex(lookup_, Key{1, company, building, 0, 0});
}
std::optional<int> TUloCompanyTree::PartitionNode(std::int64_t company, std::int64_t partition) const {
    return FindIndex(lookup_, Key{2, company, partition, 0, 0});
}
std::optional<int> TUloCompanyTree::DoorNode(std::int64_t company, std::int64_t partition,
                                             std::int64_t dovSeqNo, std::int64_t devIndex) const {
    return FindIndex(lookup_, Key{3, company, partition, dovSeqNo, devIndex});
}

// From 32000 up the partition node is itself the device, since Load adds no door nodes there;
// below that the device is a door under its partition.
std::optional<int> TUloCompanyTree::DeviceNode(const DoorKey& door) const {
    if (door.partition >= 32000) return PartitionNode(door.company, door.partition);
    return DoorNode(door.company, door.partition, door.dovSeqNo, door.devIndex);
}

// Builds the tree level by level from the tables. Each level finds its parents through the lookup,
// so companies, buildings, partitions and doors must be added in that order. Rows whose parent is
// not in the tree are passed over.
void TUloCompanyTree::Load(TdmULOTables& tables, ILoadStatus& status) {
    auto& s = tables.GetSession();
    Clear();
    const DeviceNames names(tables);
    // Rows without a company are deleted; the write is taken only when there are some.
    bool orphans = false;
    // Once one table has shown such a row, the remaining ones are not queried any more.
    for (const char* t :
         {"ULO_COMPANY.DB", "ULO_COMPANY_BUILDING.DB", "ULO_BUILDING_PARTITION.DB", "ULO_BUILDING_DOOR.DB"})
        orphans = orphans || !sql::Read(s, kUloFolder,
                                        std::string("SELECT 1 FROM \"") + t +
                                            "\" WHERE COMPANY_INDEX_NO IS NULL LIMIT 1")
                                  .empty();
    if (orphans) {
        db::Transaction tx(
            s, {tables.UloFile("ULO_COMPANY.DB"), tables.UloFile("ULO_COMPANY_BUILDING.DB"),
                tables.UloFile("ULO_BUILDING_PARTITION.DB"), tables.UloFile("ULO_BUILDING_DOOR.DB")});
        for (const char* t : {"ULO_COMPANY.DB", "ULO_COMPANY_BUILDING.DB", "ULO_BUILDING_PARTITION.DB",
                              "ULO_BUILDING_DOOR.DB"})
            sql::Exec(s, kUloFolder, std::string("DELETE FROM \"") + t + "\" WHERE COMPANY_INDEX_NO IS NULL");
        tx.Commit();
    }
    // Begins only after the deletion above has been committed, and spans the reads that follow.
    db::ReadScope scope(s);
    const auto companies = sql::Read(
        s, kUloFolder,
        "SELECT COMPANY_INDEX_NO, COMPANY_LABEL_STR FROM \"ULO_COMPANY.DB\" ORDER BY COMPANY_INDEX_NO");
    status.SetMax(static_cast<int>(companies.size()));
    status.SetLoadStatus(0, "Loading Companies in treeview.");
    int position = 0;
    for (const Row& r : companies) {
        status.SetLoadStatus(++position, "Loading Companies in treeview.");
        // Only the company number is given; the deeper numbers are filled in on the levels that
        // have them.
        Add(-1, UloNodeKind::Company, Text(r[1]), {Int(r[0])});
    }
    const auto buildings =
        sql::Read(s, kUloFolder,
                  "SELECT COMPANY_INDEX_NO, BUILDING_INDEX_NO, BUILDING_LABEL_STR FROM "
                  "\"ULO_COMPANY_BUILDING.DB\" ORDER BY COMPANY_INDEX_NO, BUILDING_INDEX_NO");
    status.SetMax(static_cast<int>(buildings.size()));
    position = 0;
    for (const Row& r : buildings) {
        status.SetLoadStatus(++position, "Loading Buildings in treeview.");
        const auto parent = CompanyNode(Int(r[0]));
        if (!parent) continue;
        const std::int64_t b = IntOr0(r[1]);
        Add(*parent, IsDialerBuildingIndex(b) ? UloNodeKind::DialerBuilding : UloNodeKind::Building,
            Text(r[2]), {Int(r[0]), b});
    }
    // The three inner selects share one condition and one order, so the primary flag, module and
    // device index all come from the same door row, the first of the partition. They are null when
    // the partition has no door row, and the stored label then stays.
    const auto partitions = sql::Read(
        s, kUloFolder,
        "SELECT p.COMPANY_INDEX_NO, p.BUILDING_INDEX_NO, p.PARTITION_INDEX_NO, p.PARTITION_LABEL_STR, "
        "(SELECT "
        "d.PRIMARY_COMPANY FROM \"ULO_BUILDING_DOOR.DB\" d WHERE d.COMPANY_INDEX_NO = p.COMPANY_INDEX_NO AND "
        "d.BUILDING_INDEX_NO = p.BUILDING_INDEX_NO AND d.PARTITION_INDEX_NO = p.PARTITION_INDEX_NO ORDER BY "
        "d.DOV_SEQ_NO, d.DEV_INDEX_NO LIMIT 1), (SELECT d.DOV_SEQ_NO FROM \"ULO_BUILDING_DOOR.DB\" d WHERE "
        "d.COMPANY_INDEX_NO = p.COMPANY_INDEX_NO AND d.BUILDING_INDEX_NO = p.BUILDING_INDEX_NO AND "
        "d.PARTITION_INDEX_NO = p.PARTITION_INDEX_NO ORDER BY d.DOV_SEQ_NO, d.DEV_INDEX_NO LIMIT 1), (SELECT "
        "d.DEV_INDEX_NO FROM \"ULO_BUILDING_DOOR.DB\" d WHERE d.COMPANY_INDEX_NO = p.COMPANY_INDEX_NO AND "
        "d.BUILDING_INDEX_NO = p.BUILDING_INDEX_NO AND d.PARTITION_INDEX_NO = p.PARTITION_INDEX_NO ORDER BY "
        "d.DOV_SEQ_NO, d.DEV_INDEX_NO LIMIT 1) FROM \"ULO_BUILDING_PARTITION.DB\" p ORDER BY "
        "p.COMPANY_INDEX_NO, "
        "p.BUILDING_INDEX_NO, p.PARTITION_INDEX_NO");
    status.SetMax(static_cast<int>(partitions.size()));
    position = 0;
    for (const Row& r : partitions) {
        status.SetLoadStatus(++position, "Loading Partitions in treeview.");
        const auto parent = BuildingNode(Int(r[0]), IntOr0(r[1]));
        if (!parent) continue;
        const std::int64_t p = IntOr0(r[2]);
        const UloNodeKind kind = PartitionNodeKind(p);
        std::string text = Text(r[3]);
        // A device's own partition is named after the device, by its place when it has no label.
        if ((kind == UloNodeKind::Vyro || kind == UloNodeKind::Keypad) && !r[5].IsNull())
            text = names.Name(text, IntOr0(r[5]), IntOr0(r[6]));
        // The mark is added after the name is settled, or a reader without a label would look
        // labelled and lose its place name.
        if (kind == UloNodeKind::Vyro && BoolOr(r[4])) text += kPrimaryCompanySuffix;
        Add(*parent, kind, std::move(text), {Int(r[0]), IntOr0(r[1]), p});
    }
    // The devices' labels are read once and each door looks its own up: joined to the door rows, the
    // device table cost two seeks for every door of every company. Only whole-number keys can meet in
    // the join (a NULL meets nothing); a device row keyed otherwise leaves the matching to the join.
    std::map<std::pair<std::int64_t, std::int64_t>, db::Value> labels;
    bool joinLabels = false;
    for (const Row& r : sql::Read(s, kUloFolder,
                                  "SELECT DOV_SEQ_NO, DEV_INDEX_NO, DEV_LABEL_STR, typeof(DOV_SEQ_NO) = "
                                  "'integer' AND typeof(DEV_INDEX_NO) = 'integer', DOV_SEQ_NO IS NULL OR "
                                  "DEV_INDEX_NO IS NULL FROM \"ULO_KEL_DEVICE.DB\"")) {
        // Column 3 says that both keys are whole numbers, column 4 that one of them is null. A row
        // that is neither, such as one with a text key, switches the whole load to the join.
        if (BoolOr(r[3]))
            labels.emplace(std::pair{Int(r[0]), Int(r[1])}, r[2]);
        else if (!BoolOr(r[4]))
            joinLabels = true;
    }
    // Column 8 changes its meaning with joinLabels: it is the label itself with the join,
    // otherwise a flag that both door keys are whole numbers. labelOf below has to be kept in
    // step. Doors from 32000 up are left out because their partition node already stands for them.
    const auto doors = sql::Read(
        s, kUloFolder,
        "SELECT d.COMPANY_INDEX_NO, d.BUILDING_INDEX_NO, d.PARTITION_INDEX_NO, d.DOV_SEQ_NO, d.DEV_INDEX_NO, "
        "d.DEV_TYPE_CD, d.PRIMARY_COMPANY, d.PRIMARY_PARTITION, " +
            std::string(joinLabels ? "k.DEV_LABEL_STR FROM \"ULO_BUILDING_DOOR.DB\" d LEFT JOIN "
                                     "\"ULO_KEL_DEVICE.DB\" k ON k.DOV_SEQ_NO = d.DOV_SEQ_NO AND "
                                     "k.DEV_INDEX_NO = d.DEV_INDEX_NO"
                                   : "typeof(d.DOV_SEQ_NO) = 'integer' AND typeof(d.DEV_INDEX_NO) = "
                                     "'integer' FROM \"ULO_BUILDING_DOOR.DB\" d") +
            " WHERE d.PARTITION_INDEX_NO < 32000 ORDER BY d.COMPANY_INDEX_NO, d.BUILDING_INDEX_NO, "
            "d.PARTITION_INDEX_NO, d.DOV_SEQ_NO, d.DEV_INDEX_NO");
    // labelOf returns a reference, so the empty value needs a home that outlives each call.
    const db::Value noLabel;
    auto labelOf = [&](const Row& r) -> const db::Value& {
        if (joinLabels) return r[8];
        // A door with other than whole-number keys cannot match the map; without a label it is
        // named by its place.
        if (!BoolOr(r[8])) return noLabel;
        const auto label = labels.find({Int(r[3]), Int(r[4])});
        return label == labels.end() ? noLabel : label->second;
    };
    status.SetMax(static_cast<int>(doors.size()));
    position = 0;
    for (const Row& r : doors) {
        // Reporting is limited to each 256th door, as this is the longest list: 1000 doors give
        // three updates, at 256, 512 and 768.
        if (++position % 256 == 0) status.SetLoadStatus(position, "Loading Devices in treeview.");
        const auto parent = PartitionNode(Int(r[0]), IntOr0(r[2]));
        if (!parent) continue;
        // A type other than the two readers, a missing one included, is shown as a keypad.
        const int type = static_cast<int>(IntOr0(r[5]));
        const bool vyro = type == kVyro || type == kVyroXm;
        std::string text = names.Name(Text(labelOf(r)), IntOr0(r[3]), IntOr0(r[4]));
        // Readers carry the primary-company mark and keypads the auto-disarm mark, so a door never
        // gets both.
        if (vyro && BoolOr(r[6])) text += kPrimaryCompanySuffix;
        if (!vyro && BoolOr(r[7])) text += kAutoDisarmSuffix;
        Add(*parent, vyro ? UloNodeKind::DoorVyro : UloNodeKind::DoorKeypad, std::move(text),
            {Int(r[0]), IntOr0(r[1]), IntOr0(r[2]), IntOr0(r[3]), IntOr0(r[4])});
    }
}

// Changes the mark in the shown text only and stores nothing. A device that is not in the tree is
// ignored; otherwise SetText passes the change on to OnRenamed.
void TreeMarks::SetDoorPrimary(const DoorKey& door, bool primary) {
    if (const auto id = tree_.DeviceNode(door))
        tree_.SetText(*id, WithPrimaryMark(tree_.Node(*id).text, primary));
}

// --- commands ---

const std::set<std::string>& ControlledVisibility() {
    // Holds each name StatesFor can make visible; a popup item newly shown there belongs here as
    // well.
    static const std::set<std::string> names = {"popUpItemAddressContact",
                                                "popUpAssign",
                                                "popUpItemAddPartition",
                                                "popUpItemAddCardReader",
                                                "popUpItemAddKeyPad",
                                                "popUpSep1",
                                                "popUpSep2",
                                                "popUpItemSetPrimaryCompany",
                                                "popUpItemKeyPadPrivileges1",
                                                "Description1",
                                                "popUpItemExpand",
                                                "popUpItemCollapse",
                                                "popUpItemDelete",
                                                "popUpItemCreateBldg",
                                                "popUpItemAddBldg",
                                                "popUpCommandList",
                                                "popUpItemExport"};
    return names;
}

const std::set<std::string>& ControlledEnabling() {
    // The counterpart for the enabled names of StatesFor, to be kept in step in the same way.
    static const std::set<std::string> names = {"Edit1",
                                                "EditBldg",
                                                "Partition2",
                                                "Vyro3",
                                                "Plavex2",
                                                "TB_Partition",
                                                "TB_Vyro",
                                                "TB_Plavex",
                                                "TB_DeleteItem",
                                                "MI_BldgDelete",
                                                "MI_RemovePartition",
                                                "MI_RemoveVyro",
                                                "MI_RemoveKeypad",
                                                "MI_PlavexPrivileges",
                                                "AddressContact1",
                                                "AddressandContact1",
                                                "mnMenuXfereExportToNel",
                                                "CommandList1",
                                                "mnMenuCreateBldg",
                                                "TB_CreateBuilding",
                                                "AssignBldg1",
                                                "TB_AddBuilding"};
    return names;
}

// Starts with nothing visible and nothing enabled, then adds by level, then by kind. The order
// matters, because later steps take back what earlier ones have shown. The offers that need stock
// query the tables on each call, so they follow the current contents.
CommandStates StatesFor(const TUloCompanyTree& tree, int id, TdmULOTables& tables, bool expanded) {
    CommandStates c;
    const UloNode& n = tree.Node(id);
    auto show = [&](std::initializer_list<const char*> names) {
        for (const char* name : names) c.visible.insert(name);
    };
    auto hide = [&](std::initializer_list<const char*> names) {
        for (const char* name : names) c.visible.erase(name);
    };
    auto enable = [&](std::initializer_list<const char*> names) {
        for (const char* name : names) c.enabled.insert(name);
    };
    // Only one of the two is offered, and neither for a node without children.
    if (!n.children.empty()) show({expanded ? "popUpItemCollapse" : "popUpItemExpand"});
    const int level = n.Level();
    // Shown here for anything below a company; the door and dialer cases take it back.
    if (level != 0) show({"popUpItemDelete"});
    if (level == 0) {
        enable({"AddressandContact1", "mnMenuXfereExportToNel", "CommandList1", "mnMenuCreateBldg",
                "TB_CreateBuilding"});
        show({"popUpCommandList", "popUpItemCreateBldg", "popUpItemExport", "popUpItemAddressContact",
              "popUpSep1"});
        // Assigning an existing building makes sense only when the building table holds one;
        // creating a new one is offered regardless.
        if (!Empty(tables, "ULO_BUILDING.DB")) {
            show({"popUpItemAddBldg"});
            enable({"AssignBldg1", "TB_AddBuilding"});
        }
    }
    switch (n.kind) {
        case UloNodeKind::DialerBuilding:
            show({"popUpSep1"});
            break;
        case UloNodeKind::Building:
            show({"popUpSep1", "popUpSep2", "popUpItemAddressContact", "popUpAssign"});
            enable({"Edit1", "EditBldg", "AddressContact1", "TB_DeleteItem", "MI_BldgDelete"});
            // Each kind of thing to add is offered only if its table has rows. A project without
            // keypads thus shows no keypad command, in the popup or in the menu and toolbar.
            if (!Empty(tables, "ULO_PARTITION.DB")) {
                show({"popUpItemAddPartition"});
                enable({"Partition2", "TB_Partition"});
            }
            if (!Empty(tables, "ULO_KEL_VYRO_DTL.DB")) {
                show({"popUpItemAddCardReader"});
                enable({"Vyro3", "TB_Vyro"});
            }
            if (!Empty(tables, "ULO_KEL_PLX_DTL.DB")) {
                show({"popUpItemAddKeyPad"});
                enable({"Plavex2", "TB_Plavex"});
            }
            break;
        case UloNodeKind::Partition:
            show({"popUpSep1", "popUpSep2", "Description1"});
            enable({"MI_RemovePartition", "TB_DeleteItem"});
            break;
        case UloNodeKind::Vyro:
            show({"popUpSep1", "popUpItemSetPrimaryCompany", "Description1"});
            enable({"MI_RemoveVyro", "TB_DeleteItem"});
            // A reader's node stands for the device itself and is treated as a leaf, so expanding
            // is withdrawn even if the general rule above offered it.
            hide({"popUpItemExpand", "popUpItemCollapse"});
            break;
        case UloNodeKind::Keypad:
            show({"popUpSep1", "popUpItemKeyPadPrivileges1", "Description1"});
            enable({"MI_RemoveKeypad", "TB_DeleteItem"});
            hide({"popUpItemExpand", "popUpItemCollapse"});
            break;
        case UloNodeKind::DialerItem:
            hide({"popUpSep1", "popUpSep2", "popUpItemExpand", "popUpItemCollapse", "popUpItemDelete"});
            break;
        case UloNodeKind::DoorVyro:
            // A door below a partition is not removed by itself; it goes with its partition.
            hide({"popUpItemDelete"});
            show({"popUpSep1", "popUpItemSetPrimaryCompany", "Description1"});
            break;
        case UloNodeKind::DoorKeypad:
            hide({"popUpItemDelete"});
            show({"popUpSep1", "popUpItemKeyPadPrivileges1", "Description1"});
            enable({"MI_PlavexPrivileges"});
            break;
        case UloNodeKind::Company:
            break;
    }
    // Comes last so that it overrides the cases above. Nodes below a dialer building carry its
    // building number too, so the rule reaches them as well.
    if (n.data.BuildingIndex > 96000) hide({"popUpSep2", "popUpItemDelete"});
    return c;
}

// The same four kinds for which StatesFor enables TB_DeleteItem; the two should change together.
bool DeleteKeyRemoves(const TUloCompanyTree& tree, int id) {
    switch (tree.Node(id).kind) {
        case UloNodeKind::Building:
        case UloNodeKind::Partition:
        case UloNodeKind::Vyro:
        case UloNodeKind::Keypad:
            return true;
        default:
            return false;
    }
}

// Each level narrows the one above it: a company filters by company alone, a building adds its
// number, a partition its own, and a door also the module and device. Fields below the node's
// level are left unset, so they do not restrict the grid to number 0.
DoorFilter FilterFor(const TUloNodeData& d, int level) {
    DoorFilter f;
    f.company = d.CompanyIndex;
    if (level >= 1) f.building = d.BuildingIndex;
    if (level >= 2) f.partition = d.PartitionIndex;
    if (level >= 3) {
        f.dovSeqNo = d.DovSeqNo;
        f.devIndex = d.DevIndex;
    }
    return f;
}

}  // namespace qor::resources
