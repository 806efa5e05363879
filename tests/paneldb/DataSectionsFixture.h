// A generated installation with the product's layouts of the tables the CPU image's data sections read,
// the version and module type library of the repository, a project made row by row, and the helpers
// the section tests share: running one section into a stream, and expected bytes written field by field.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "apps/ProductSubsystems.h"
#include "paneldb/cpuimage/CpuSections.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/helper/AsciiText.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/TableRows.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"

namespace qor::paneldb::test {

using qor::test::Row;

// Bytes written field by field, big-endian, as a layout table gives them.
struct ExpectedBytes {
    // Grows at the end with each call; every writer returns the object itself, so a layout can be
    // written as one chain in field order.
    std::vector<std::uint8_t> bytes;
    // Keeps the low 8 bits and drops the rest without a complaint; U16 relies on this to pass its
    // value unmasked.
    ExpectedBytes& U8(std::uint32_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    // High byte first: 0x0102 is written as 01 02, the second call cutting 0x0102 down to 02.
    ExpectedBytes& U16(std::uint32_t v) { return U8(v >> 8).U8(v); }
    // Built on U16, which in turn ignores the bits above its 16: 0x261000 gives 00 26 and then 10
    // 00.
    ExpectedBytes& U32(std::uint32_t v) { return U16(v >> 16).U16(v); }
    ExpectedBytes& U64(std::uint64_t v) {
        return U32(static_cast<std::uint32_t>(v >> 32)).U32(static_cast<std::uint32_t>(v));
    }
    ExpectedBytes& Zeros(std::size_t n) {
        bytes.insert(bytes.end(), n, 0);
        return *this;
    }
    ExpectedBytes& Fill(std::size_t n, std::uint8_t v) {
        bytes.insert(bytes.end(), n, v);
        return *this;
    }
    // The argument must not be this object's own bytes, because a vector can't insert a range of
    // itself.
    ExpectedBytes& Raw(const std::vector<std::uint8_t>& b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    // The text's bytes, then zero bytes up to `size`.
    ExpectedBytes& Text(const std::string& s, std::size_t size) {
        // The text must not be longer than `size`: the difference is unsigned and would wrap to a
        // huge count. Text("AB", 4) gives 41 42 00 00, and a text of exactly `size` bytes gets no
        // zero after it.
        bytes.insert(bytes.end(), s.begin(), s.end());
        return Zeros(size - s.size());
    }
};

class DataSectionsFixture : public ::testing::Test {
  protected:
    // The names are in upper case because the constructor converts a product table's name before
    // looking it up here. A section that reads a further table needs its name in this set, or the
    // installation is made without it.
    static inline const std::set<std::string> kTables = {"CABINET.DB",
                                                         "DOV.DB",
                                                         "LPC.DB",
                                                         "KEL_3.DB",
                                                         "KEL_PLX_DTL.DB",
                                                         "ASM.DB",
                                                         "PV_PROJ.DB",
                                                         "OBJECT.DB",
                                                         "COEVENT.DB",
                                                         "MVERSION.DB",
                                                         "COMPAT.DB",
                                                         "DOVTYPE.DB",
                                                         "DEV_TYPE.DB",
                                                         "NEWPREFS.DB",
                                                         "MARKET.DB",
                                                         "QUEUES.DB",
                                                         "FONT.DB",
                                                         "LANGINFO.DB",
                                                         "PROFILE.DB",
                                                         "FIREPHON.DB",
                                                         "ACMONITORS.DB",
                                                         "ECP.DB",
                                                         "PART_ROUTING.DB",
                                                         "ROUTING.DB",
                                                         "TIMECONT.DB",
                                                         "MSGANNUNCIATIONROUTING.DB",
                                                         "MSGANNUNCIATIONGROUPS.DB"};

    // `libraryData`: the data files of the repository the installation takes besides the version and
    // module type tables (paths below data/, files or whole folders).
    explicit DataSectionsFixture(const std::vector<std::string>& libraryData = {}) {
        // The full product registry is only a source: the tables named in kTables are taken over
        // with their home and layout. A name in the set that the product doesn't register is
        // passed over silently.
        db::TableRegistry product;
        apps::RegisterProductTables(product);
        for (const auto& e : product)
            if (kTables.contains(helper::UpperAscii(e.def.name))) registry_.Add(e.home, e.def);
        std::vector<std::string> copy = {"GLOBAL/MVERSION.DB.csv", "GLOBAL/COMPAT.DB.csv",
                                         "GLOBAL/DOVTYPE.DB.csv"};
        copy.insert(copy.end(), libraryData.begin(), libraryData.end());
        for (const auto& item : copy) {
            const auto target = data_ / item;
            // The copy doesn't create missing parent folders, so they have to exist first.
            std::filesystem::create_directories(target.parent_path());
            // Without an overwrite option, a file that is already at the target makes the copy
            // throw, so the items in `libraryData` must not overlap each other or the three tables
            // above.
            std::filesystem::copy(qor::test::DataSourceDir() / item, target,
                                  std::filesystem::copy_options::recursive);
        }
        // Comes after the loops because the installation is made from the filled registry and the
        // copied data files.
        installation_ = std::make_unique<qor::test::TestInstallation>(registry_, data_.Path());
        // The project's tables begin as copies of the skeleton's, which gives AddWork and
        // SetProject tables to write to, along with any rows the skeleton holds.
        for (const auto& e : registry_)
            if (e.home == db::TableHome::Skeleton)
                db::CopyTable(installation_->Skeleton() / e.def.name, installation_->Work() / e.def.name);
    }
    // Checks the prompt script after each test, while the members are still alive: a destructor's
    // body runs before its members are destroyed.
    ~DataSectionsFixture() override { prompt_.VerifyDone(); }

    static void AddWork(const std::string& table, const Row& row) {
        qor::test::AppendRow("TAV_WORK", table, row);
    }
    static void AddGlobal(const std::string& table, const Row& row) {
        qor::test::AppendRow("TAV_GLOBAL", table, row);
    }
    static void Exec(const std::string& alias, const std::string& sql,
                     const std::vector<db::Value>& params = {}) {
        db::Query q(alias, sql);
        // Parameters are numbered from 1, so params[0] goes to parameter 1.
        for (std::size_t i = 0; i < params.size(); ++i) q.SetParam(static_cast<int>(i + 1), params[i]);
        q.ExecSQL();
    }
    // The project's one row of parameters.
    static void SetProject(const Row& values) {
        // Edits the first row if there is one and appends it otherwise, so repeated calls change
        // the same row and leave unnamed fields alone. A new row first gets a name and a version;
        // `values` is applied afterwards and can replace both.
        db::Table t("TAV_WORK", "PV_PROJ.DB");
        t.Open();
        t.First();
        if (t.Eof()) {
            t.Append();
            t.FieldByName("Project Name").SetValue(db::Value("PLANT"));
            t.FieldByName("Version Number").SetValue(db::Value("01.00.00"));
        } else {
            t.Edit();
        }
        for (const auto& [field, value] : values) t.FieldByName(field).SetValue(value);
        // The field values are set between Append or Edit and this call, which stores the row.
        t.Post();
    }
    static void AddCabinet(int number, Row more = {}) {
        Row row = {{"Cabinet Number", number}, {"Cabinet Label", "Cab" + std::to_string(number)}};
        row.insert(row.end(), more.begin(), more.end());
        AddWork("CABINET.DB", row);
    }
    // Puts the module on rail segment 1 with function flag "L"; a test that needs other values has
    // to write the DOV.DB row through AddWork.
    static void AddModule(int cabinet, int slot, const std::string& type, int address) {
        AddWork("DOV.DB", {{"Cabinet Number", cabinet},
                           {"Slot Position", slot},
                           {"Function Flag", "L"},
                           {"Rail Segment", 1},
                           {"DOV Type", type},
                           {"DOV Address", address}});
    }
    // A library file below the installation's root.
    void PutFile(const std::string& relative, const std::vector<std::uint8_t>& bytes) const {
        const auto path = installation_->Root() / relative;
        std::filesystem::create_directories(path.parent_path());
        // Replaces a file that is already there. The stream is a temporary, so the file is flushed
        // and closed at the end of this statement and can be read straight away.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // One section built at `address` into an empty stream.
    static std::vector<std::uint8_t> Run(ICpuSection& section, TCpuBuild& build,
                                         std::uint32_t address = 0x261000, std::uint32_t* inner = nullptr) {
        // The stream is new for each call, so the returned bytes start at offset 0 whatever
        // `address` is; the address only tells the section where it will lie. What Build returns
        // goes to `inner` when the caller passes a pointer.
        TSectionStream stream;
        const std::uint32_t answer = section.Build(build, address, stream);
        if (inner) *inner = answer;
        return stream.Bytes();
    }
    // Sets just the cabinet and the CPU database version; a test whose section reads more of the
    // build has to fill that in on the returned object.
    static TCpuBuild Build(std::int32_t version, int cabinet = 1) {
        TCpuBuild b;
        b.cabinet = cabinet;
        b.cpuDbVersion = version;
        return b;
    }

    // The order of the members matters: they're destroyed in reverse, so the installation goes
    // before the data folder and registry it was made from.
    db::TableRegistry registry_;
    qor::test::TempDir data_;
    std::unique_ptr<qor::test::TestInstallation> installation_;
    ui::ScriptedPrompt prompt_;
    // Declared after prompt_, which it refers to, so it's released first. Both exist before the
    // constructor's body runs, so the scripted prompt is already in place while the installation
    // is being made.
    ui::ScopedPrompt scopedPrompt_{prompt_};
};

// Every CPU database version at which some layout changes.
inline const std::vector<std::int32_t> kGates = {0x7E01, 0x7F00, 0x8100, 0x8201, 0x8203, 0x8204, 0x8300,
                                                 0x8301, 0x8302, 0x8305, 0x8306, 0x8312, 0x8313};

}  // namespace qor::paneldb::test
