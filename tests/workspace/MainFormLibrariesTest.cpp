/*
 * Runs the main form's compare and Ulodesk commands, and its preparation of an outside rules
 * editor, against a temporary installation. Test libraries are copied into the companion folder,
 * and a call that reached one shows as a text file in the installation root, which the tests read
 * back. Messages are scripted: each expectation is queued before the command that raises it, and
 * VerifyDone at the end checks that the whole script was used. Two plain tests cover the compare
 * argument and the splitting of editor parameters without a main form.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "WorkspaceFixture.h"
#include "core/CompanionLibraries.h"
#include "platform/ui/ScriptedPrompt.h"
#include "workspace/MainFormLogic.h"
#include "workspace/OutsideEditor.h"

namespace qor::workspace {
namespace {

// The form is given pointers and references to the members declared above it, so logic stands
// after them and is destroyed before them.
struct MainFormLibrariesTest : ::testing::Test {
    test::WorkspaceInstallation ws;
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};
    test::FakeView view;
    LocalProjectSettings settings;
    core::SubsystemRegistry registry;
    std::unique_ptr<MainFormLogic> logic;
    // The hook set in SetUp reads this through the fixture at each call, so a test can switch it
    // after the form was created.
    bool uncompiled = false;

    void SetUp() override {
        logic = std::make_unique<MainFormLogic>(
            MainFormLogic::Options{.tavIniPath = ws.tavIni, .registry = &registry}, view);
        logic->SetProjectSettings(&settings);
        logic->SetCoreHooks({.hasUnassignedModuleAddresses = [this] { return uncompiled; }});
        ASSERT_TRUE(logic->Create());
        // An open project's tables, as the allocation command reads and writes them.
        for (const auto& entry : std::filesystem::directory_iterator(ws.inst.Skeleton()))
            if (entry.is_regular_file())
                db::CopyTable(entry.path(), ws.inst.Work() / entry.path().filename());
        settings.projectName = "MALL";
        settings.versionNumber = "01.00.00";
    }

    std::filesystem::path Bin() const { return ws.inst.Root() / core::kCompanionDirectory; }
    // Copies a built library under the file name the form looks for, so one binary can serve as
    // either library. Copying over an existing file would fail without the overwrite option.
    void Install(const char* built, const char* as) {
        std::filesystem::create_directories(Bin());
        std::filesystem::copy_file(built, Bin() / as, std::filesystem::copy_options::overwrite_existing);
    }
    // A file that does not exist reads as an empty string, so a library that was not called fails
    // the comparison of its text.
    std::string Read(const std::filesystem::path& file) {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// The comparison reads the open project: only a report it saved into the work folder changes it.
TEST_F(MainFormLibrariesTest, CompareLoadsTheLibraryFromBinAndMarksTheProjectModifiedOnlyByASavedReport) {
    Install(QOR_TEST_MEK, core::kMekFile);
    // The order matters: save-report.txt is not removed between the rounds, so the round without a
    // report has to come first.
    for (const bool saveReport : {false, true}) {
        SCOPED_TRACE(saveReport ? "a report saved" : "no report saved");
        settings.modified = false;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the command runs.
        if (saveReport) std::ofstream(ws.inst.Root() / "save-report.txt") << "yes";
        logic->CompareCommand();
        EXPECT_EQ(Read(ws.inst.Root() / "compare-called.txt"), ws.inst.Root().string());
        EXPECT_EQ(settings.modified, saveReport);
        EXPECT_FALSE(logic->LibraryRunning());
    }
    prompt.VerifyDone();
}

TEST(CompareRootArgument, CarriesUpTo255CharactersAndRefusesALongerDirectory) {
    // Both ends of the accepted range, with the empty directory counted as valid: 255 characters
    // fit and 256 are refused below.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{255}}) {
        const std::string directory(size, 'd');
        const auto root = core::MakeCompareRoot(directory);
        ASSERT_TRUE(root) << size;
        EXPECT_EQ(root->length, size);
        EXPECT_EQ(core::CompareRootText(&*root), directory);
    }
    // Cut to 255 it would name another directory.
    EXPECT_FALSE(core::MakeCompareRoot(std::string(256, 'd')));
    EXPECT_EQ(core::CompareRootText(nullptr), "");
}

TEST_F(MainFormLibrariesTest, MissingLibrariesAndEntriesAreReportedAndChangeNothing) {
    // A library that is not installed is named.
    prompt
        .ExpectMessage("Unable to load Mek.DLL\r\nThe file " + (Bin() / core::kMekFile).string() +
                       " is not installed.")
        .Kind(ui::MsgKind::Information);
    logic->CompareCommand();
    // The file is now present, so the message changes from the not installed text to one with a
    // reason in parentheses. Only its beginning is matched.
    Install(QOR_TEST_NOENTRY, core::kMekFile);
    prompt.ExpectMessageContaining("Unable to load Mek.DLL (").Kind(ui::MsgKind::Information);
    logic->CompareCommand();

    // Ulodesk's message gives the full path where the compare message gives a bare file name.
    const auto ulo = Bin() / core::kUlokitFile;
    prompt.ExpectMessage("Unable to load " + ulo.string());
    logic->UlodeskCommand();
    Install(QOR_TEST_NOENTRY, core::kUlokitFile);
    prompt.ExpectMessageContaining("Unable to load " + ulo.string() + " (");
    logic->UlodeskCommand();

    EXPECT_FALSE(settings.modified);
    EXPECT_FALSE(logic->LibraryRunning());
    prompt.VerifyDone();
}

TEST_F(MainFormLibrariesTest, UlodeskPassesTheCallerAndTheEdition) {
    Install(QOR_TEST_ULOKIT, core::kUlokitFile);
    // A value other than kNoHelpContext, so that the last check shows the command reset it.
    core::CurrentHelpContext = 65;
    logic->UlodeskCommand();
    EXPECT_EQ(Read(ws.inst.Root() / "ulo-called.txt"), "Q-Tav " + std::to_string(logic->EditionNumber()));
    // Unlike the comparison, this run marks the project modified without any report being saved.
    EXPECT_TRUE(settings.modified);
    EXPECT_EQ(core::CurrentHelpContext, core::kNoHelpContext);
}

TEST_F(MainFormLibrariesTest, CommandsThatNeedCompiledRulesRefuseWithTheirOwnMessage) {
    // Both libraries are installed, so a refusal can come only from the uncompiled rules.
    Install(QOR_TEST_MEK, core::kMekFile);
    Install(QOR_TEST_ULOKIT, core::kUlokitFile);
    uncompiled = true;
    // Cleared first, so that finding it set afterwards shows that the refused command set it.
    logic->SetPrecompileRequired(false);
    prompt.ExpectMessage("Rules Compilation must be performed prior performing a Project Comparision!")
        .Kind(ui::MsgKind::Error)
        .Buttons(ui::MsgButton::OK);
    logic->CompareCommand();
    EXPECT_TRUE(logic->PrecompileRequired());
    prompt.ExpectMessage("Rules Compilation must be performed prior to running Ulodesk!")
        .Kind(ui::MsgKind::Error);
    logic->UlodeskCommand();
    prompt.VerifyDone();
    EXPECT_FALSE(std::filesystem::exists(ws.inst.Root() / "compare-called.txt"));
    EXPECT_FALSE(std::filesystem::exists(ws.inst.Root() / "ulo-called.txt"));
    // One beep for each of the two refused commands.
    int beeps = 0;
    for (const auto& r : prompt.Transcript()) beeps += r.call == ui::PromptCall::Beep;
    EXPECT_EQ(beeps, 2);
}

TEST(OutsideEditorTest, ParametersSplitWithoutAShell) {
    struct Case {
        const char* text;
        std::vector<std::string> args;
    };
    // Quotes join text within a word, so c"d e"f becomes the single argument cd ef. Empty text
    // gives no argument, while a pair of quotes gives one empty argument. Shell characters come
    // through as ordinary text.
    const Case cases[] = {
        {"", {}},
        {"  -n   -w ", {"-n", "-w"}},
        {"--title \"My Rules\" -x", {"--title", "My Rules", "-x"}},
        {"'a b' c\"d e\"f", {"a b", "cd ef"}},
        {"\"say \\\"hi\\\"\" \\\"", {"say \"hi\"", "\""}},
        {"$(rm -rf ~) ; `id` | x", {"$(rm", "-rf", "~)", ";", "`id`", "|", "x"}},
        {"\"\"", {""}},
    };
    for (const auto& c : cases) {
        auto got = SplitParameters(c.text);
        ASSERT_TRUE(got) << c.text;
        EXPECT_EQ(*got, c.args) << c.text;
    }
    // An unclosed quote gives no result at all, and the apostrophe in it's counts as an opening
    // quote.
    EXPECT_FALSE(SplitParameters("\"open"));
    EXPECT_FALSE(SplitParameters("it's"));
}

TEST_F(MainFormLibrariesTest, OutsideEditorStartsTheChosenProgramWithTheRulesFileAsItsOwnArgument) {
    // Separates the two outcomes without a launch: false means the built-in editor is used, true
    // means the user was shown an error and no editor follows.
    bool refused = false;
    EXPECT_FALSE(logic->PrepareOutsideRulesEditor(refused));  // nothing chosen: the built-in editor
    EXPECT_FALSE(refused);

    qor::test::TempDir dir;
    // Spaces in both the folder and the file name show that the program path is not split as the
    // parameters are.
    const auto program = dir / "my editor" / "ed it";
    std::filesystem::create_directories(program.parent_path());
    std::ofstream(program) << "#!/bin/sh\n";
    ::chmod(program.c_str(), 0755);
    WriteRulesEditorChoice(logic->TavIni(), {program.string(), "-a \"two words\""});
    auto launch = logic->PrepareOutsideRulesEditor(refused);
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch->program, program);
    const auto rules = ws.inst.Work() / "PROJRULE.TXT";
    EXPECT_EQ(launch->arguments, (std::vector<std::string>{"-a", "two words", rules.string()}));
    // Preparing the launch also leaves the rules file in the work folder, so the editor has
    // something to open.
    EXPECT_TRUE(std::filesystem::exists(rules));
    EXPECT_TRUE(settings.modified);

    // A relative path, a file that may not be executed and a missing one all give the built-in editor.
    ::chmod(program.c_str(), 0644);
    for (const std::string& choice : {std::string("ed it"), program.string(), (dir / "gone").string()}) {
        WriteRulesEditorChoice(logic->TavIni(), {choice, ""});
        EXPECT_FALSE(logic->PrepareOutsideRulesEditor(refused)) << choice;
        EXPECT_FALSE(refused);
    }

    ::chmod(program.c_str(), 0755);
    // The program is executable again, so the unclosed quote is the only cause of the refusal.
    WriteRulesEditorChoice(logic->TavIni(), {program.string(), "\"unclosed"});
    prompt.ExpectMessage(std::string(kBadEditorParametersMessage)).Kind(ui::MsgKind::Error);
    EXPECT_FALSE(logic->PrepareOutsideRulesEditor(refused));
    EXPECT_TRUE(refused);
    prompt.VerifyDone();
}

}  // namespace
}  // namespace qor::workspace
