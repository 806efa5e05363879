// The address and contact dialog's rules: the record kind its caption names, the fields its edits stand
// for in each kind, the keys the name field turns into others, and the record read, changed and posted.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "resources/UloTables.h"

namespace qor::resources {

enum class ContactKind { Company, Building, Operator };

inline constexpr const char* kCompanyContactCaption = "Company Address and Contact Information";
inline constexpr const char* kBuildingContactCaption = "Building Address and Contact Information";
inline constexpr const char* kOperatorContactCaption = "ULO Operator - Address and Contact Information";

// The kind whose pending change Cancel discards ("Com", "Bui", anything else the operator's).
ContactKind CancelKindOfCaption(std::string_view caption);
// OK posts the operator's row itself; the callers post the others.
bool OkPostsItself(std::string_view caption);

// The edits, in tab order.
enum class ContactEdit {
    Name,
    Desc,
    Addr1,
    Addr2,
    City,
    State,
    PostalCode,
    Country,
    ContactName,
    PhoneNo,
    PhoneExt,
    FaxNo,
    Email
};
inline constexpr int kContactEdits = 13;
const char* ContactField(ContactKind kind, ContactEdit edit);
// The table a record of `kind` is stored in.
const char* ContactTable(ContactKind kind);

// The name field's key mapping: a backslash becomes "&", any other of "!" to "/" becomes "-"; nullopt
// for Enter (it moves the focus instead).
std::optional<char> MapNameKey(char key);

// One record of ULO_COMPANY.DB, ULO_BUILDING.DB or ULO_INFO.DB (its first row), its fields as texts.
class TContactRecord {
  public:
    // `key`: the company or building index; unused for the operator.
    TContactRecord(TdmULOTables& tables, ContactKind kind, std::int64_t key = 0);
    ContactKind Kind() const { return kind_; }
    db::Session& GetSession() const { return tables_.GetSession(); }
    std::string Get(ContactEdit edit) const;
    void Set(ContactEdit edit, std::string text);
    bool Editing() const { return editing_; }
    // Writes the pending change (an operator without a row gets one). A building's label and description
    // go into every company's row of it too, in the same transaction.
    void Post();
    // Forgets the pending change and reads the stored row again.
    void Cancel();

  private:
    void Read();
    TdmULOTables& tables_;
    ContactKind kind_;
    std::int64_t key_;
    std::array<std::string, kContactEdits> values_;
    bool exists_ = false;
    bool editing_ = false;
};

}  // namespace qor::resources
