// The panel database fixture with the tables the physical configuration reads besides: a project in WORK
// made row by row (its parameters, market, cabinets, rail modules and their rows), string templates and
// fire-fighter telephone texts chosen by the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "PanelDbFixture.h"
#include "paneldb/cpuimage/ConfigStrings.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/helper/AsciiText.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/TableRows.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"

namespace qor::paneldb::test {

using Bytes = std::vector<std::uint8_t>;

// A rail module (function flag "L") or display ("A") of a cabinet; a module gets its point of its own.
inline void AddRailModule(int cabinet, int slot, const std::string& type, int address, std::int64_t ccu,
                          int param1 = 0, int param2 = 0, const std::string& flag = "L") {
    // The row goes to TAV_WORK, and its cabinet, slot and address are what the point below
    // repeats. "CCU DOV Value" is also the number by which AddTemplate files a module's template,
    // so both calls must use the same one.
    qor::test::AppendRow("TAV_WORK", "DOV.DB",
                         {{"Cabinet Number", cabinet},
                          {"Slot Position", slot},
                          {"Function Flag", flag},
                          {"Rail Segment", 1},
                          {"DOV Type", type},
                          {"DOV Address", address},
                          {"CCU DOV Value", ccu},
                          {"Param 1", param1},
                          {"Param 2", param2}});
    // A display shares the slot of a module, such as the display at address 33 in slot 3 beside
    // the module at address 1, so it gets no second point there. Device Address 0 marks the
    // module's own point; AddPoint writes the devices behind it.
    if (flag == "L")
        qor::test::AppendRow("TAV_WORK", "OBJECT.DB",
                             {{"Cabinet Number", cabinet},
                              {"Slot Position", slot},
                              {"DOV Address", address},
                              {"Device Address", 0},
                              {"Function Flag", "L"},
                              {"Tav Index", 0}});
}

// A test first writes its rows with the Add functions and SetProject, then calls Strings(), which
// reads the tables as they stand at that moment. Rows added later need another call.
class CabinetConfigFixture : public PanelDbFixture {
  protected:
    static constexpr const char* kMarket = "Test Market";
    static constexpr const char* kProject = "PLANT";  // the project of PanelDbFixture
    static constexpr const char* kVersion = "01.02.03";

    // Static, because it runs as the argument of the base constructor, before any member exists.
    // It extends a copy, so kTables itself stays as other fixtures use it.
    static std::set<std::string> Tables() {
        std::set<std::string> tables = kTables;
        tables.insert({"FIREPHON.DB", "HARDZONE.DB", "DISPLAY.DB", "MC_DOV_SEQ.DB", "MC_OPTIONS.DB",
                       "FONT.DB", "CFGSTRNG.DB"});
        return tables;
    }

    CabinetConfigFixture() : PanelDbFixture(Tables()) {
        // "Base Template" must equal the "T1" that AddTemplate writes. The debounce period 0x10F
        // does not fit a byte, so a test can see that its low byte 0x0F is taken.
        AddGlobal("MARKET.DB", {{"Market Place Name", kMarket},
                                {"Market Place ID", 1},
                                {"Base Template", "T1"},
                                {"Reset Time", 3},
                                {"Retard Time", 2},
                                {"ZA AC Check Time", 11},
                                {"ZA Decode Trouble On", 12},
                                {"ZA Decode Trouble Off", 13},
                                {"ZA AC Check Period", 14},
                                {"ZA DC Debounce Period", 0x10F}});
        // The text found by a project's LGID is also the name of its telephone text file: 1033
        // leads to ENGLISH.FFT, 1036 to FRENCH.FFT.
        AddGlobal("FONT.DB", {{"LGID", 1033}, {"Text", "ENGLISH"}});
        AddGlobal("FONT.DB", {{"LGID", 1036}, {"Text", "FRENCH"}});
        // Cabinet 1's CPU runs 03.00.00, whose telephone texts are version 01.00.00.
        AddWork("CABINET.DB", {{"Cabinet Number", 1}, {"CCU Code Version", "03.00.00"}});
    }

    // The project's parameters; `more` adds or overrides fields.
    static void SetProject(Row more = {}) {
        // Both languages are 1033 and Bilingual is off, so a telephone carries one text block
        // unless the test overrides these fields.
        Row row = {{"Market Place Name", kMarket}, {"Drill Response", 1},   {"Alarm Silence Response", 1},
                   {"Panel Panel Baud", 3},        {"Audio Class", "B"},    {"Bilingual", false},
                   {"Primary LGID", 1033},         {"Secondary LGID", 1033}};
        // The additions come last and the fields are set in order, so a repeated field ends with
        // the test's value: Drill Response is set to 1, then to 2.
        row.insert(row.end(), more.begin(), more.end());
        // The first row is edited in place, so it must already exist. A second call also puts the
        // defaults back over what an earlier call had set.
        db::Table t("TAV_WORK", "PV_PROJ.DB");
        t.Open();
        t.First();
        t.Edit();
        for (const auto& [field, value] : row) t.FieldByName(field).SetValue(value);
        t.Post();
    }

    // Static, so that a lambda without captures can call it, as the amplifier helper of the
    // missing-rows test does.
    static void AddModule(int cabinet, int slot, const std::string& type, int address, std::int64_t ccu,
                          int param1 = 0, int param2 = 0, const std::string& flag = "L") {
        AddRailModule(cabinet, slot, type, address, ccu, param1, param2, flag);
    }
    // The device number is the zone on a zone card, and tavIndex picks the zone's template; a zone
    // with 0 is left out of the string.
    static void AddPoint(int cabinet, int slot, int address, int device, int tavIndex) {
        AddWork("OBJECT.DB", {{"Cabinet Number", cabinet},
                              {"Slot Position", slot},
                              {"DOV Address", address},
                              {"Device Address", device},
                              {"Function Flag", "L"},
                              {"Tav Index", tavIndex}});
    }
    // A template is found by all four key fields together. A zone card reads several: index 0 for
    // the card, 2 and 3 for zones of those types.
    static void AddTemplate(std::int64_t ccu, const std::string& flag, int tavIndex, const Bytes& bytes) {
        AddGlobal("CFGSTRNG.DB", {{"Base Template", "T1"},
                                  {"CCU DOV Value", ccu},
                                  {"Function Flag", flag},
                                  {"Tav Index", tavIndex},
                                  {"Config String", db::Value(bytes)}});
    }
    // Element 0 becomes "Channel1 Type", since the table counts channels from 1. A list shorter
    // than eight leaves the remaining channel fields unset.
    static void AddAudioUnitRow(int cabinet, int slot, const std::vector<int>& channelTypes, Row more = {}) {
        Row row = {{"Cabinet Number", cabinet}, {"Slot Position", slot}};
        for (std::size_t i = 0; i < channelTypes.size(); ++i)
            row.emplace_back("Channel" + std::to_string(i + 1) + " Type", channelTypes[i]);
        row.insert(row.end(), more.begin(), more.end());
        AddWork("ASM.DB", row);
    }
    // A fire-fighter telephone text of the installation.
    void PutPhoneText(const std::string& language, const std::string& text) const {
        // The folder is the text version 01.00.00 with underscores for dots. The temporary stream
        // closes at the end of its statement, so the file is complete before the strings are
        // built.
        const auto dir = installation_->Global() / "TEXT" / "Q-GROD" / "01_00_00";
        std::filesystem::create_directories(dir);
        std::ofstream(dir / (language + ".FFT"), std::ios::binary) << text;
    }

    // The default version is above 0x7F00, the lowest one tested with two telephone text blocks.
    static TCfgStrSettings Settings(std::int32_t version = 0x8203, int cabinet = 1) {
        TCfgStrSettings s;
        s.cabinet = cabinet;
        s.selector = 9;
        s.cpuDbVersion = version;
        return s;
    }
    // The strings of the cabinet, built and laid out from address `start`.
    static std::unique_ptr<TCfgStrList> Strings(const TCfgStrSettings& settings,
                                                std::uint32_t start = 0x1000) {
        // The tables live only until this function returns, while the list goes on to the test. A
        // row that is missing makes the call throw ECfgStrError. Build comes before Arrange, which
        // places the strings already built.
        const TCfgStrTables tables(settings);
        auto list = std::make_unique<TCfgStrList>();
        list->Build(tables);
        list->Arrange(start);
        return list;
    }
    // An address without a string gives empty bytes, so a test that expects {} cannot tell a
    // missing string from an empty one.
    static Bytes StringAt(const TCfgStrList& list, int address) {
        const TCfgStrBase* s = list.FindByAddress(address);
        return s ? s->bytes : Bytes{};
    }
};

}  // namespace qor::paneldb::test
