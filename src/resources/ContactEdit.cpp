// The address and contact dialog's rules.
#include "resources/ContactEdit.h"

#include "resources/UloSql.h"

namespace qor::resources {

// Turns a dialog caption into a record kind, a kind and an edit into a table and column, and keeps
// one such record as texts in memory. The constructor loads the row; Set changes only the memory
// copy and marks it as being edited; Post writes all the fields and clears the mark; Cancel loads
// the row again. The column list follows the order of ContactEdit, and both the reading and the
// writing count on that order.
ContactKind CancelKindOfCaption(std::string_view caption) {
    if (caption.substr(0, 3) == "Com") return ContactKind::Company;
    if (caption.substr(0, 3) == "Bui") return ContactKind::Building;
    return ContactKind::Operator;
}

bool OkPostsItself(std::string_view caption) { return caption.substr(0, 3) == "ULO"; }

// Name and Desc differ by kind and are answered in the switch, so the first two entries of the
// array are null and never returned. The others sit at their enum value: City is 4 and shared[4]
// is ADDRESS_CITY, so a new edit must go into the enum, the array and kContactEdits together.
const char* ContactField(ContactKind kind, ContactEdit edit) {
    static const char* const shared[] = {nullptr,
                                         nullptr,
                                         "ADDRESS_LINE_1",
                                         "ADDRESS_LINE_2",
                                         "ADDRESS_CITY",
                                         "ADDRESS_STATE_OR_PROVINCE",
                                         "ADDRESS_POSTAL_CODE",
                                         "ADDRESS_COUNTRY",
                                         "CONTACT_NAME",
                                         "PHONE_NO",
                                         "PHONE_EXT",
                                         "FAX_NO",
                                         "CONTACT_EMAIL"};
    switch (edit) {
        case ContactEdit::Name:
            return kind == ContactKind::Company    ? "COMPANY_LABEL_STR"
                   : kind == ContactKind::Building ? "BUILDING_LABEL_STR"
                                                   : "DATABASE_VERSION";
        case ContactEdit::Desc:
            return kind == ContactKind::Company    ? "COMPANY_DESC_STR"
                   : kind == ContactKind::Building ? "BUILDING_DESC_STR"
                                                   : "INSTALLER_COMPANY";
        default:
            return shared[static_cast<int>(edit)];
    }
}

std::optional<char> MapNameKey(char key) {
    if (key == '\r' || key == '\n') return std::nullopt;
    if (key == '\\') return '&';
    // An ampersand typed directly lies in this range and becomes a dash too; a space, just below
    // the range, and the digits, just above it, pass unchanged.
    if (key >= '!' && key <= '/') return '-';
    return key;
}

const char* ContactTable(ContactKind kind) {
    return kind == ContactKind::Company    ? "ULO_COMPANY.DB"
           : kind == ContactKind::Building ? "ULO_BUILDING.DB"
                                           : "ULO_INFO.DB";
}

namespace {
// The operator would get the building column here, so callers must handle that kind before they
// ask.
const char* KeyColumn(ContactKind kind) {
    return kind == ContactKind::Company ? "COMPANY_INDEX_NO" : "BUILDING_INDEX_NO";
}
std::string Columns(ContactKind kind) {
    std::string c;
    for (int i = 0; i < kContactEdits; ++i) {
        if (i) c += ", ";
        c += ContactField(kind, static_cast<ContactEdit>(i));
    }
    return c;
}
}  // namespace

TContactRecord::TContactRecord(TdmULOTables& tables, ContactKind kind, std::int64_t key)
    : tables_(tables), kind_(kind), key_(key) {
    Read();
}

void TContactRecord::Read() {
    std::string text = "SELECT " + Columns(kind_) + " FROM \"" + ContactTable(kind_) + "\"";
    std::vector<db::Value> params;
    if (kind_ == ContactKind::Operator) {
        // The lowest rowid is the row Post updates for the operator as well.
        text += " ORDER BY rowid LIMIT 1";
    } else {
        text += std::string(" WHERE ") + KeyColumn(kind_) + " = ?";
        params.push_back(key_);
    }
    const auto rows = sql::Read(tables_.GetSession(), kUloFolder, text, params);
    exists_ = !rows.empty();
    for (int i = 0; i < kContactEdits; ++i)
        values_[static_cast<std::size_t>(i)] =
            exists_ ? sql::Text(rows[0][static_cast<std::size_t>(i)]) : std::string();
    editing_ = false;
}

std::string TContactRecord::Get(ContactEdit edit) const { return values_[static_cast<std::size_t>(edit)]; }

void TContactRecord::Set(ContactEdit edit, std::string text) {
    // Setting the same text leaves the record unmarked. Changing a text and then changing it back
    // leaves it marked, because only the current value is compared.
    if (values_[static_cast<std::size_t>(edit)] == text) return;
    values_[static_cast<std::size_t>(edit)] = std::move(text);
    editing_ = true;
}

void TContactRecord::Post() {
    db::Session& s = tables_.GetSession();
    // One parameter per field in enum order, matching both the INSERT's column list and the SET
    // list below.
    std::vector<db::Value> params(values_.begin(), values_.end());
    // A building's label and description are copied into every company's row of it: both tables change
    // together or not at all.
    std::vector<std::filesystem::path> files{tables_.UloFile(ContactTable(kind_))};
    if (kind_ == ContactKind::Building) files.push_back(tables_.UloFile("ULO_COMPANY_BUILDING.DB"));
    db::Transaction tx(s, files);
    if (kind_ == ContactKind::Operator && !exists_) {
        sql::Exec(s, kUloFolder,
                  std::string("INSERT INTO \"ULO_INFO.DB\" (") + Columns(kind_) +
                      ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                  params);
    } else {
        std::string set;
        for (int i = 0; i < kContactEdits; ++i) {
            if (i) set += ", ";
            set += std::string(ContactField(kind_, static_cast<ContactEdit>(i))) + " = ?";
        }
        std::string where;
        if (kind_ == ContactKind::Operator) {
            where = " WHERE rowid = (SELECT min(rowid) FROM \"ULO_INFO.DB\")";
        } else {
            where = std::string(" WHERE ") + KeyColumn(kind_) + " = ?";
            // The key's mark stands after the 13 SET marks, so it has to be appended as the 14th
            // value.
            params.push_back(key_);
        }
        sql::Exec(s, kUloFolder, std::string("UPDATE \"") + ContactTable(kind_) + "\" SET " + set + where,
                  params);
    }
    if (kind_ == ContactKind::Building)
        sql::Exec(
            s, kUloFolder,
            "UPDATE \"ULO_COMPANY_BUILDING.DB\" SET BUILDING_LABEL_STR = ?, BUILDING_DESC_STR = ? WHERE "
            "BUILDING_INDEX_NO = ?",
            {Get(ContactEdit::Name), Get(ContactEdit::Desc), key_});
    tx.Commit();
    // The flags change only after the commit, so a Post that throws leaves the change pending.
    exists_ = true;
    editing_ = false;
}

void TContactRecord::Cancel() { Read(); }

}  // namespace qor::resources
