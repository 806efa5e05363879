// The project's cabinets as a list: a new cabinet with its defaults, and the deletion of a cabinet with
// everything that belongs to it, the cabinets above it moving down by one in every table that holds a
// cabinet number, in every network routing's cabinet bits, in the default labels of their points and in
// the names of their built database images.
//
// Qt-free; the cabinet window asks the questions. A deletion runs in one transaction over every table
// it touches: a failure anywhere leaves every table as it was. Numbers reach SQL only as bound values.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cabinet/CabinetModules.h"
#include "platform/db/Session.h"
#include "platform/db/Value.h"

namespace qor::cabinet {

inline constexpr int kMaxCabinets = 64;
inline constexpr const char* kMaxCabinetsText = "Maximum number of cabinets reached.";
inline constexpr const char* kLastCabinetText =
    "You must have at least one cabinet per project.  Cannot delete this cabinet.";

// The 8 bytes of a routing matrix as the big-endian number they store (cabinet c is bit c - 1), and back.
std::uint64_t MatrixValue(const db::Bytes& bytes);
db::Bytes MatrixBytes(std::uint64_t value);
// The matrix after cabinet n is deleted: the bits below n - 1 stay, bit n - 1 goes, the bits above it
// move down by one.
std::uint64_t RemoveCabinetBit(std::uint64_t value, int cabinet);

// A table that holds a cabinet number, with the field that holds it.
struct CabinetKey {
    const char* table;
    const char* field;
};
// The tables a deletion renumbers, in the order it walks them (the AC power monitors twice, by both of
// their cabinet fields), besides the cabinets, the points and the audio units.
std::span<const CabinetKey> CabinetKeyedTables();

struct NewCabinetOptions {
    std::string cabinetType;  // the "DefaultCabinet" preference
    bool fillRails = false;   // the "FillRails" preference
};

class CabinetList {
  public:
    explicit CabinetList(CabinetModules& modules, db::Session& session = db::Session::Default());

    int Count() const;
    // Appends cabinet Count() + 1 with its defaults, rails and default modules; the message when the
    // project already has the most cabinets it may have (nothing is added).
    std::optional<std::string> AddCabinet(const NewCabinetOptions& options);
    // The gateway warning for "Deleting" (or another action); empty when the project has no gateway.
    std::string GatewayWarning(std::string_view action) const;
    // Deletes cabinet n and renumbers the cabinets above it everywhere; the message when it is the
    // project's last cabinet (nothing is deleted).
    std::optional<std::string> DeleteCabinet(int cabinet);

  private:
    std::int64_t Exec(const std::string& sql, const std::vector<db::Value>& params) const;
    bool Has(const char* table) const;
    // Removes the cabinet's rows of a table that no other subsystem owns.
    void DeleteRows(const char* table, const char* key, int cabinet);
    // Moves the rows of every cabinet above this one down by one number, in a table no other subsystem
    // owns.
    void RenumberAbove(const char* table, const char* key, int cabinet);
    void RenumberRoutings(int cabinet);
    void RenumberObjects(int cabinet);
    void RenumberAudioUnits(int cabinet);

    CabinetModules& modules_;
    db::Session& session_;
};

}  // namespace qor::cabinet
