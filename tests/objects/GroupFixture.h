// The objects fixture with group helpers: objects, groups and members written directly, a market
// definition with set queue bins, and the library's input states.
#pragma once

#include <memory>
#include <string>

#include "core/market/MarketDefinition.h"
#include "objects/GroupMembers.h"
#include "objects/ObjectsFixture.h"
#include "platform/db/Query.h"

namespace qor::objects::test {

// Prepares tables and shortcuts for tests on object groups. The constructor builds the market
// definition and fills the device types, and the static helpers then write objects, groups and
// memberships for a test to act on. Members joins these parts: it hands the group kind and the
// market definition to the class under test, while Count reads the outcome straight from the work
// tables. AddMember writes its row directly, so a test can set up memberships without passing
// through the limits it wants to check.
class GroupFixture : public ObjectsFixture {
  protected:
    GroupFixture() {
        market_ = std::make_unique<core::TMarketPlaceDefinition>(installation_->Root().string());
        // Created without rows; a test adds the input states it needs.
        db::CreateTable(installation_->Global(),
                        db::MakeTable("INPSTATE.DB",
                                      {db::Alpha("Event Type", 25), db::Short("Tav Index"),
                                       db::Short("Type2Bin"), db::Short("Restrictions")},
                                      {}));
        // Device types 1 to 205 may join every kind.
        db::Table types("TAV_GLOBAL", "DEV_TYPE.DB");
        types.Open();
        // Just these seven types get a row. Type 3, named BELL, is barred from all six uses and
        // the other six types are allowed in each, so 3 serves as the incompatible case. "CCU
        // Index" equals "Tav Index", which lets a test work out the bin position from the type
        // number.
        for (int tav : {1, 2, 3, 95, 99, 200, 201}) {
            types.Append();
            types.FieldByName("Tav Index").SetAsInteger(tav);
            types.FieldByName("CCU Index").SetAsInteger(tav);
            types.FieldByName("Device Type").SetAsString(tav == 3 ? "BELL" : "TYPE" + std::to_string(tav));
            for (const char* use : {"Use In ALARM Logics", "Use In NON ALARM Logics", "Use In CHECK IN",
                                    "Use In GUARD", "Use In SERVICE", "Use In PARTITION"})
                types.FieldByName(use).SetAsBoolean(tav != 3);
            types.Post();
        }
    }

    // Queue entry (1 to 4) of a 1-based position of the market's bin table.
    void SetTypeEntry(int position, int entry) {
        // Two positions share one byte: 1 and 2 use the first, 3 and 4 the second.
        const int offset = core::TMarketPlaceDefinition::kBinTable + (position - 1) / 2;
        const std::uint8_t old = market_->Image()[static_cast<std::size_t>(offset)];
        // Odd positions use the low half of the byte and even ones the high half, and the other
        // half is kept. From an empty byte, entry 1 at position 1 and entry 3 at position 2 give
        // 0x31.
        market_->SetImageByte(offset, position % 2 == 1
                                          ? static_cast<std::uint8_t>((old & 0xF0) | entry)
                                          : static_cast<std::uint8_t>((old & 0x0F) | (entry << 4)));
    }

    // Setting picked marks the object as chosen, which is what AddPickedObjects and ValidatePicks
    // go by.
    static void AddObject(int cabinet, int slot, int address, int tav, const std::string& label,
                          bool picked = false, const std::string& flag = "L", int dov = 1) {
        Add("OBJECT.DB", {{"Cabinet Number", cabinet},
                          {"Slot Position", slot},
                          {"Device Address", address},
                          {"Function Flag", flag},
                          {"DOV Address", dov},
                          {"Tav Index", tav},
                          {"Label Text", label},
                          {"Is Selected Flag", picked}});
    }
    // Besides the kind's own row this leaves a row in OBJECT.DB with flag "G", the kind's code as
    // "DOV Address" and the group number as "Device Address". The code must be a known one, as the
    // lookup is dereferenced unchecked.
    static void AddGroup(int code, int address) { CreateGroup(*FindGroupKind(code), address, 70, 1); }
    static void AddMember(int code, int group, int cabinet, int slot, int address, int route = 1,
                          const std::string& flag = "L") {
        const GroupKind& kind = *FindGroupKind(code);
        Row row = {{"Cabinet Number", cabinet}, {"Slot Position", slot}, {"Device Address", address},
                   {"Function Flag", flag},     {"DOV Address", 1},      {"Group Address", group}};
        // Several kinds share LOGICDEV.DB, so the row must name its kind.
        if (kind.memberTable == "LOGICDEV.DB") row.push_back({"Group DOV", code});
        // Guard members exist once per route; station 0 means not placed yet.
        if (code == kGuardPatrolCode)
            row.insert(row.end(),
                       {{"Route ID", route}, {"Station Number", 0}, {"Min Time", 0}, {"Max Time", 0}});
        Add(std::string(kind.memberTable), row);
    }
    // Returns the first field of the first row, so it serves for any single value and not just for
    // COUNT(*).
    static std::int64_t Count(const std::string& sql) {
        db::Query q("TAV_WORK", sql);
        q.Open();
        return q.Fields(0).AsInteger();
    }
    static void Pick(int cabinet, int slot, int address, bool picked = true) {
        db::Query q(
            "TAV_WORK",
            "UPDATE \"OBJECT.DB\" SET \"Is Selected Flag\" = ?4 WHERE \"Cabinet Number\" = ?1 AND \"Slot "
            "Position\" = ?2 AND \"Device Address\" = ?3");
        // Parameters are bound by their number, so it does not matter that ?4 comes first in the
        // text.
        q.SetParam(1, cabinet);
        q.SetParam(2, slot);
        q.SetParam(3, address);
        q.SetParam(4, picked);
        q.ExecSQL();
    }
    // Builds a new object on each call, so consecutive calls share nothing but the tables and the
    // market definition.
    TGroupMembers Members(int code, int group, const std::string& label = "G") {
        return TGroupMembers(*FindGroupKind(code), group, label, *market_);
    }

    std::unique_ptr<core::TMarketPlaceDefinition> market_;
};

}  // namespace qor::objects::test
