// A project with two cabinets for the rail modules' windows: module rows are placed by the tests, with the
// library's audio channel types and one zone-card device type that is not an input.
#pragma once

#include <string>
#include <vector>

#include "CabinetFixture.h"

namespace qor::cabinet::test {

// Holds the library and cabinet rows that the module windows read, plus helpers to place a slot
// and its points and to read single fields back. The constructor runs anew for each test, as
// GoogleTest builds a fixture object per test.
class RailModulesFixture : public CabinetFixture {
  protected:
    RailModulesFixture() {
        // The codes have a gap between 5 and 8, so a channel type's code is not its position in
        // the list.
        const std::vector<std::pair<int, std::string>> channelTypes = {
            {0, "Not Used"}, {1, "Evacuation"},       {2, "Alert"}, {3, "Page"}, {4, "Auxiliary"},
            {5, "General"},  {8, "Mass Notification"}};
        for (const auto& [code, name] : channelTypes)
            Add("TAV_GLOBAL", "CHANNELTYPES.DB",
                {{"Channel Type", db::Value(code)}, {"Channel Type Description", db::Value(name)}});
        // A signalling circuit: a zone-card type for the output zones only.
        Add("TAV_GLOBAL", "DEV_TYPE.DB",
            {{"Tav Index", db::Value(40)},
             {"CCU Index", db::Value(40)},
             {"Device Type", db::Value("BELL")},
             {"Device Class", db::Value("Output")},
             {"Use As Input", db::Value(false)},
             {"Use With TZC", db::Value(true)},
             {"Use With AMP", db::Value(false)}});
        // Cabinets 1 to 3 get the labels Cab1 to Cab3.
        for (int c : {1, 2, 3})
            AddWork("CABINET.DB", {{"Cabinet Number", db::Value(c)},
                                   {"Cabinet Label", db::Value("Cab" + std::to_string(c))}});
    }

    // A parameter left out goes in as a default-constructed value. The zone card tests rely on
    // this to see the module fill in its own values when it opens.
    static void AddSlot(int cabinet, int slot, const std::string& type, const std::string& flag = "L",
                        db::Value param1 = {}, db::Value param2 = {}, const std::string& label = "") {
        AddWork("DOV.DB", {{"Cabinet Number", db::Value(cabinet)},
                           {"Slot Position", db::Value(slot)},
                           {"Rail Segment", db::Value(1)},
                           {"Function Flag", db::Value(flag)},
                           {"DOV Type", db::Value(type)},
                           {"DOV Label", db::Value(label)},
                           {"Param 1", std::move(param1)},
                           {"Param 2", std::move(param2)}});
    }
    // Only adds the point; the slot has to be placed by AddSlot. Both type indexes must be given,
    // while the DOV Address is always 0.
    static void AddPoint(int cabinet, int slot, int address, const std::string& flag, int tav, int ccu,
                         const std::string& label = "", bool labelEdit = true) {
        AddWork("OBJECT.DB", {{"Cabinet Number", db::Value(cabinet)},
                              {"Slot Position", db::Value(slot)},
                              {"Device Address", db::Value(address)},
                              {"Function Flag", db::Value(flag)},
                              {"DOV Address", db::Value(0)},
                              {"Tav Index", db::Value(tav)},
                              {"CCU Index", db::Value(ccu)},
                              {"Label Text", db::Value(label)},
                              {"Label Edit", db::Value(labelEdit)}});
    }
    // Table, field and condition are pasted into the SQL as they are, so the condition must bring
    // its own quotes around column names. Values go in through ?1, ?2 and so on. The result is
    // text, so numbers are compared as strings such as "10".
    static std::string Field(const std::string& table, const std::string& field, const std::string& where,
                             const std::vector<db::Value>& params) {
        return Text("SELECT \"" + field + "\" FROM \"" + table + "\" WHERE " + where, params);
    }
    // The number n picks the column by name: 1 reads "Param 1" and 2 reads "Param 2".
    static std::string DovParam(int cabinet, int slot, int n) {
        return Field("DOV.DB", "Param " + std::to_string(n),
                     "\"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2", {cabinet, slot});
    }
};

}  // namespace qor::cabinet::test
