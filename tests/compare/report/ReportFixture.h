// What the report's tests share: small result files written through the comparison's own writer, and
// the document pieces as the report is specified to write them, to compare whole documents against.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "compare/engine/DataUtility.h"
#include "compare/engine/ResultDatabase.h"
#include "compare/report/ReportObjects.h"
#include "platform/db/Value.h"
#include "platform/log/Log.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/TempDir.h"

namespace qor::compare::report::test {

// A result file being written: rows go through the engine's writer (route members by SQL, as the
// route objects write them).
class ResultFile {
  public:
    explicit ResultFile(const std::filesystem::path& file);
    ~ResultFile();
    struct Device {
        std::int32_t id;
        int category, type, diff, cabinet, slot;
        std::string flag;
        int dov, address;
        std::string label, location;
    };
    void Add(const Device& d);
    void Member(std::int32_t id, int group, int groupDov, int type, int diff, int cabinet, int slot, int dov,
                int address, const std::string& label, const std::string& location, int guardRoute = 0);
    void RouteMember(std::int32_t id, std::int32_t route, int diff, int cabinet, const std::string& label);
    void Change(std::int32_t device, int property, const std::string& master, const std::string& compare,
                const std::string& dynamic = {});
    void MemberChange(std::int32_t member, int property, const std::string& master,
                      const std::string& compare);
    void Response(std::int32_t id, std::int32_t device, const std::string& action, int diff,
                  const std::string& master, const std::string& compare);
    // A type of the library table `typeTable` (device types unless said otherwise).
    void DeviceType(int id, const std::string& text, int typeTable = kDeviceTypeTable);
    void Property(int id, const std::string& text);
    void Sql(const std::string& sql, const std::vector<db::Value>& params = {});
    // Ends the writing; the file is complete.
    void Close();
};

// One comparison with something of every section: the project record and an added pseudo point, a
// changed cabinet route with its cabinet members, an added zone group and a changed guard group with
// members, a changed cabinet with an added module (and its point) and a changed module whose points were
// added, deleted and changed (with properties and responses), and a deleted cabinet.
void WriteComparison(const std::filesystem::path& file);

// The document pieces.
namespace html {
inline const std::string kCrLf = "\r\n";
std::string Cell(const std::string& cls, const std::string& text);
std::string Head(int width, const std::string& caption);
std::string Row(std::initializer_list<std::string> cells);
std::string Cells(const std::string& cls, std::initializer_list<std::string> texts);
std::string Spacer(int height);
std::string Table(const std::string& cls);
inline const std::string kEnd = "</TABLE>\r\n";
inline const std::string kPlain = "  <TR>\r\n";
inline const std::string kBlack = "  <TR BGCOLOR=\"Black\">\r\n";
inline const std::string kSilver = "  <TR BGCOLOR=\"Silver\">\r\n";
std::string Heading(const std::string& title, const std::string& table, const std::string& rowTag,
                    const std::string& color);
std::string Style();
std::string DataHeader();
std::string PropertyHeader();
std::string ResponseHeader();
}  // namespace html

// A scripted user, a captured log and a reports folder per test; the comparison information of a
// comparison of North 1.0.2 revision 3 with 1.0.1 revision 7.
class ReportTest : public ::testing::Test {
  protected:
    ReportTest();
    ~ReportTest() override;
    std::filesystem::path Database() const { return temp / "compareoutput.mdb"; }
    std::filesystem::path Reports() const { return temp / "REPORTS"; }

    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scopedPrompt{prompt};
    log::CaptureSink log;
    qor::test::TempDir temp;
};

}  // namespace qor::compare::report::test
