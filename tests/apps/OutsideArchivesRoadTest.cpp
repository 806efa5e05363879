// Archives from outside met in the program as shipped: an archive another program or a user changed is
// taken as far as it holds a project the windows could have made, and what is no part of one is named.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "ArchiveRoad.h"
#include "ProgramRoad.h"
#include "platform/fs/FileNames.h"
#include "support/TempDir.h"

namespace qor::apps {
namespace {

namespace fsys = std::filesystem;
using namespace road;

class OutsideArchivesRoadTest : public ProgramTest {};

// Bytes that do not pack: a file of a few MiB stays as large in the archive.
std::string Unpackable(std::size_t bytes) {
    std::mt19937 random(129);
    std::string text(bytes, '\0');
    for (char& c : text) c = static_cast<char>(random());
    return text;
}

// An export joined by what no project holds (device names, a large file, thousands of text and table
// files): imported through Project > Import, the project comes in without them, and one message names them;
// neither the stored version nor the work folder holds any of them.
TEST_F(OutsideArchivesRoadTest, AnArchiveBringsItsProjectAndTheUserIsToldWhatElseItHeld) {
    test::TempDir outside;
    fsys::path archive;
    {
        ProgramInstallation sender;
        Program p(sender);
        SavedNewProject(prompt, p, "SENT");
        archive = ExportTo(prompt, p, outside.Path());
        ASSERT_FALSE(archive.empty());
    }
    std::vector<std::pair<std::string, std::string>> extra = {
        {"CON", "device"},           {"AUX.DB", "device"},
        {"COM1.TXT", "device"},      {"PAD.BIN", Unpackable(4u << 20)},
        {"SOUND/NUL.WAV", "device"}, {"JUNK/A.TXT", "junk"},
        {"ULO/EXTRA.DB", "junk"}};
    for (int i = 0; i < 5000; ++i)
        extra.emplace_back("EXTRA" + std::to_string(i) + (i % 2 ? ".DB" : ".TXT"), "junk");
    AddArchiveMembers(archive, extra);

    ProgramInstallation receiver;
    Program p(receiver);
    ExpectImport(prompt, archive);
    AnswerPasswordDialog(prompt, kRoadProjectPassword);
    std::string named =
        "Project SENT 01.00.00 was imported without these files of the archive, which are no part of a "
        "project:\r\n\r\n"
        "CON: the name of a device\r\nAUX.DB: the name of a device\r\nCOM1.TXT: the name of a device\r\n"
        "PAD.BIN: no file of a project\r\nSOUND/NUL.WAV: the name of a device\r\n"
        "JUNK/A.TXT: in no folder of a project\r\nULO/EXTRA.DB: no table of a project\r\n";
    for (int i = 0; i < 13; ++i)
        named += "EXTRA" + std::to_string(i) +
                 (i % 2 ? ".DB: no table of a project\r\n" : ".TXT: no file of a project\r\n");
    named += "and 4987 more\r\n";
    prompt.ExpectMessage(named).Kind(ui::MsgKind::Warning);
    prompt.ExpectMessage("Project SENT 01.00.00 has been imported successfully.");
    p.Pick("miImport");
    prompt.VerifyDone();
    ASSERT_TRUE(p.Logic().ProjectOpen());
    const fsys::path stored = receiver.inst.Root() / "PROJECT" / "SENT" / "01_00_00";
    for (const fsys::path& dir : {stored, receiver.inst.Work()}) {
        SCOPED_TRACE(dir.string());
        for (const auto& [name, bytes] : extra) EXPECT_FALSE(fsys::exists(dir / name)) << name;
        EXPECT_FALSE(fsys::exists(dir / "JUNK"));
        EXPECT_TRUE(fsys::exists(fs::ResolveNoCase(dir, "OBJECT.DB")));
    }
}

}  // namespace
}  // namespace qor::apps
