// The analog addressable model over the sample catalogue: option rules, value lists, device types by
// model class, the model definitions with and without the card's compatibility, loop defaults, and the
// positions of one controller loaded and saved.
#include <gtest/gtest.h>

#include <memory>

#include "core/DeviceTypeDefinitions.h"
#include "core/FoundationTables.h"
#include "core/ProjectTables.h"
#include "core/VersionTables.h"
#include "core/market/MarketTables.h"
#include "loopdevices/TolkModel.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"

namespace qor::loopdevices::test {
namespace {

using Row = std::vector<std::pair<std::string, db::Value>>;

// Gives each test a fresh temporary installation with a smaller part of the catalogue and empty
// work tables, without project data, cabinet or card. Tests that need stored rows add them through
// Add, which writes to the work project only. The property lists and model classes are not created
// here: a test that reads them calls CreateTolkGlobals first. The destructor frees those globals
// and checks that no scripted answer is left over.
class TolkModelTest : public ::testing::Test {
  protected:
    TolkModelTest() {
        core::RegisterFoundationTables(registry_);
        core::RegisterProjectTables(registry_);
        core::RegisterMarketTables(registry_);
        core::RegisterVersionTables(registry_);
        const auto source = qor::test::DataSourceDir() / "GLOBAL";
        std::filesystem::create_directories(data_ / "GLOBAL");
        for (const char* f : {"DEV_TYPE.DB.csv", "MARKET.DB.csv", "SENSTYPE.DB.csv", "MODTYPE.DB.csv",
                              "TOLKMODELDEFS.DB.csv", "TOLKMODELBEHAVIOR.DB.csv", "TOLKPROPERTIES.DB.csv"})
            std::filesystem::copy_file(source / f, data_ / "GLOBAL" / f);
        // The installation is created from the registered tables over the files just copied, so
        // registration and copying both come first.
        installation_ = std::make_unique<qor::test::TestInstallation>(registry_, data_.Path());
        for (const auto& e : registry_)
            if (e.home == db::TableHome::Skeleton)
                db::CopyTable(installation_->Skeleton() / e.def.name, installation_->Work() / e.def.name);
        types_ = std::make_unique<core::TDeviceTypeDefinitions>();
        core::SetDeviceTypeDefinitions(types_.get());
    }
    ~TolkModelTest() override {
        // This also runs after tests that never created the globals. The device type pointer is
        // cleared before types_ is destroyed, so nothing global is left pointing at a dead object
        // for the next test.
        FreeTolkGlobals();
        core::SetDeviceTypeDefinitions(nullptr);
        prompt_.VerifyDone();
    }
    static void Add(const std::string& table, const Row& row) {
        db::Table t("TAV_WORK", table);
        t.Open();
        t.Append();
        for (const auto& [field, value] : row) t.FieldByName(field).SetValue(value);
        t.Post();
    }
    // Returns the first column of the first row as a number, so besides COUNT(*) the tests use it
    // to read a single stored value, such as a sensitivity.
    static std::int64_t Count(const std::string& sql) {
        db::Query q("TAV_WORK", sql);
        q.Open();
        return q.Fields(0).AsInteger();
    }

    db::TableRegistry registry_;
    qor::test::TempDir data_;
    std::unique_ptr<qor::test::TestInstallation> installation_;
    std::unique_ptr<core::TDeviceTypeDefinitions> types_;
    ui::ScriptedPrompt prompt_;
    ui::ScopedPrompt scoped_{prompt_};
};

// Needs no tables, so it runs without the fixture. One letter is put into all three option fields,
// and each row lists what the five rule methods make of it.
TEST(TolkRulesTest, OptionLettersGiveTheirRules) {
    struct Case {
        char letter;
        int tav;
        bool defaultClassA, canChangeClassA, defaultFast, canChangeFast, fourState;
    };
    // "A" is on and fixed, "S" on and changeable, "B" and "N" off and fixed. "Z" is off, and can
    // be changed for class A but not for fast polling. "O" and "X" depend on the device type: "O"
    // lets class A change for 46 but not for 47, and "X" has fast polling on and fixed for 11, but
    // off and changeable for 203. Only "S" means four states.
    for (const Case& c : std::vector<Case>{{'A', 11, true, false, true, false, false},
                                           {'S', 10, true, true, true, true, true},
                                           {'Z', 10, false, true, false, false, false},
                                           {'O', 46, false, true, false, false, false},
                                           {'O', 47, false, false, false, false, false},
                                           {'X', 11, false, true, true, false, false},
                                           {'X', 203, false, false, false, true, false},
                                           {'B', 11, false, false, false, false, false},
                                           {'N', 11, false, false, false, false, false}}) {
        SCOPED_TRACE(std::string(1, c.letter) + " " + std::to_string(c.tav));
        TTolk_DeviceDefinition d;
        // The same letter goes to three fields because each one has its own reading of it: "A"
        // turns class A and fast polling on, yet does not make a device four-state.
        d.ClassA = d.FastPoll = d.FourState = c.letter;
        EXPECT_EQ(d.DefaultClassA(), c.defaultClassA);
        EXPECT_EQ(d.CanChangeClassA(c.tav), c.canChangeClassA);
        EXPECT_EQ(d.DefaultFastPolling(c.tav), c.defaultFast);
        EXPECT_EQ(d.CanChangeFastPolling(c.tav), c.canChangeFast);
        EXPECT_EQ(d.IsFourState(), c.fourState);
    }
}

TEST(TolkRulesTest, SensorConflictsAreSettled) {
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped(prompt);
    TTolk_Sensor s;
    // The pre-alarm 5 is above the sensitivity 3. It is not lowered to 3 but reset to 0, and no
    // question is asked.
    s.Sensitivity = 3, s.PreAlarm = 5;
    s.ResolveConflicts(0);
    EXPECT_EQ(s.PreAlarm, 0);
    // The alternate pair follows the same rule at its limit: a pre-alarm of 2 beside a sensitivity
    // of 2 is allowed.
    s.AltSensitivity = 2, s.AltPreAlarm = 2;
    s.ResolveConflicts(1);
    EXPECT_EQ(s.AltPreAlarm, 2);  // not above: kept
    // An alarm verification chosen beside a pre-alarm: No takes the verification back.
    s.AlarmVerification = 1;
    // The answer has to be scripted before the call, since ResolveConflicts asks while it runs.
    prompt.ExpectMessageContaining(
        "Selecting a Alarm Verification value requires that there be no Pre Alarm values!",
        ui::ModalResult::No);
    s.ResolveConflicts(2);
    EXPECT_EQ(s.AlarmVerification, 0);
    EXPECT_EQ(s.AltPreAlarm, 2);
    // A pre-alarm chosen beside a verification: Yes zeroes the verifications.
    s.AltAlarmVerification = 1;
    prompt.ExpectMessageContaining("Do you want to zero the Alarm Verification values and continue?",
                                   ui::ModalResult::Yes);
    s.ResolveConflicts(5);
    // Yes clears the verification and keeps the pre-alarm just chosen, the reverse of the No
    // above, which dropped the new verification. In both cases the alternate pre-alarm of 2
    // survives.
    EXPECT_EQ(s.AltAlarmVerification, 0);
    EXPECT_EQ(s.AltPreAlarm, 2);
    s.ResolveConflicts(4);  // no conflict left: nothing asked
    prompt.VerifyDone();
}

TEST_F(TolkModelTest, ValueListsAndDeviceTypes) {
    // Creates the property lists and model classes that the two accessors below return; the
    // fixture's destructor frees them.
    CreateTolkGlobals(0, 0);
    const TTolk_PropertyListSet& lists = *TolkPropertyLists();
    EXPECT_EQ(lists.GetValueText(1, 2), "Normal Sensitivity");
    // A value that the list does not hold, list 0 and an unknown list number all give an empty
    // text rather than an error.
    EXPECT_EQ(lists.GetValueText(1, 9), "");
    EXPECT_EQ(lists.GetValueText(0, 0), "");
    EXPECT_EQ(lists.GetValueText(99, 1), "");
    EXPECT_EQ(lists.GetValueByDescription(2, "Pre Alarm 75%"), 7);
    // An unknown description gives -1, which callers must tell apart from a real value before
    // storing it.
    EXPECT_EQ(lists.GetValueByDescription(2, "Nothing"), -1);
    // The second argument limits the choice: with 5, "Pre Alarm 75%" is left out, as its value is
    // 7.
    EXPECT_EQ(lists.GetDescriptions(2, 5), (std::vector<std::string>{"None", "Pre Alarm 50%"}));
    EXPECT_EQ(lists.List(1)->Category, "Sensitivity");
    EXPECT_EQ(lists.List(9)->Category, "Personality");
    EXPECT_EQ(lists.List(14)->ValueAt(3), 3);
    EXPECT_EQ(lists.List(14)->DescriptionAt(4), "");

    const TTolk_ModelClassIDList& classes = *TolkModelClasses();
    EXPECT_EQ(classes.GetDeviceTypeNames(1, 0), (std::vector<std::string>{"PHOTO", "HEAT", "SMOKE"}));
    EXPECT_EQ(classes.GetDeviceTypeNames(2, 0),
              (std::vector<std::string>{"INTERLOCKFEEDBACK", "SUPERVISORY"}));
    // The second argument is the card's device type. With 79 the class gains "AC POWER MONITOR",
    // which the call with 0 does not offer, and it comes between the other two rather than at the
    // end.
    EXPECT_EQ(classes.GetDeviceTypeNames(2, 79),
              (std::vector<std::string>{"INTERLOCKFEEDBACK", "AC POWER MONITOR", "SUPERVISORY"}));
    EXPECT_EQ(classes.GetTavIndexByName(3, "RELAY"), 55);
    // Lookups stay inside the class: PHOTO belongs to class 1, so class 3 answers -1. In the same
    // way index 12 is SMOKE in class 1 and has no name in class 4.
    EXPECT_EQ(classes.GetTavIndexByName(3, "PHOTO"), -1);
    EXPECT_EQ(classes.GetDeviceTypeName(1, 12), "SMOKE");
    EXPECT_EQ(classes.GetDeviceTypeName(4, 12), "");
    // One entry per behaviour row, though the catalogue keeps each access input under two CCU indexes.
    EXPECT_EQ(classes.GetDeviceTypeNames(4, 0),
              (std::vector<std::string>{"ACCESS INPUT 1", "ACCESS INPUT 2", "ACCESS INPUT 3",
                                        "ACCESS INPUT 4", "ACCESS INPUT 5", "ACCESS INPUT 6"}));
}

// A module's factory default starts with the personality its default type takes in the editor, which its
// list holds: an access input's and a relay's; a module without a list has none.
TEST_F(TolkModelTest, AModuleDefaultStartsWithThePersonalityOfItsList) {
    CreateTolkGlobals(0, 0);
    // Nothing has been stored as a loop default in this installation, so the templates loaded
    // below hold the factory values.
    TLoopDefControl defs(1, 4);
    TTolkModelDefinitionList modules;
    modules.LoadCompatible('M', 0, 1, "001001", defs);
    const TTolk_PropertyListSet& lists = *TolkPropertyLists();
    struct Case {
        const char* model;
        int address, list, code;
    };
    for (const Case& c :
         {Case{"VS-ACC", 1, 9, kAccessInputPersonality}, Case{"VS-RLY", 1, 11, kRelayPersonality},
          Case{"RZB12-6", 1, 11, kRelayPersonality}, Case{"M500FP", 1, 0, 0}, Case{"VS-MON", 1, 0, 0}}) {
        SCOPED_TRACE(c.model);
        const TTolk_DeviceDefinition* d = modules.FindDefinition(c.model, c.address);
        // The asserts end the test before a missing definition or template would be dereferenced;
        // the checks after them rely on both.
        ASSERT_NE(d, nullptr);
        ASSERT_NE(d->ModuleTemplate, nullptr);
        const TTolk_Module& m = *d->ModuleTemplate;
        EXPECT_EQ(TolkPersonalityList(m.TavIndex, m.Model), c.list);
        EXPECT_EQ(m.PersonalityCode, c.code);
        // List 0 means the module has no personality list, and looking up a text there would give
        // an empty string. So only modules with a list must have a text for their code.
        if (c.list != 0) {
            EXPECT_NE(lists.GetValueText(c.list, m.PersonalityCode), "");
        }
    }
}

TEST_F(TolkModelTest, DefinitionsOfTheProjectKindAndTheCardsCompatibility) {
    TTolkModelDefinitionList all;
    // Load takes every definition of the project kind, whatever card or market it is for, so
    // VS-OLD and VS-EXPT are present here and disappear in the compatible list below.
    all.Load(0);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < all.Count(); ++i)
        names.push_back(all[i].Model + "/" + std::to_string(all[i].DeviceNumber) + all[i].ModelType);
    // Modules come before sensors, and within each group the order is by model and then device
    // number. A model can appear in both groups: RZB12-6 is there as "M" and as "S".
    EXPECT_EQ(names, (std::vector<std::string>{"M500FP/1M", "RZB12-6/1M", "RZB12-6/2M", "VS-ACC/1M",
                                               "VS-EXPT/1M", "VS-MIO3/1M", "VS-MIO3/2M", "VS-MIO3/3M",
                                               "VS-MON/1M", "VS-MON/2M", "VS-OLD/1M", "VS-RLY/1M",
                                               "RZB12-6/1S", "VS-DUCT/1S", "VS-MULTI/1S", "VS-PHOTO/1S"}));
    ASSERT_NE(all.FindDefinition("VS-MON", 2), nullptr);
    EXPECT_EQ(all.FindDefinition("VS-MON", 2)->AddressCount, 2);
    // The model name is matched with its case, so "vs-mon" finds nothing.
    EXPECT_EQ(all.FindDefinition("vs-mon", 1), nullptr);
    const TTolk_DeviceDefinition& photo = *all.FindDefinition("VS-PHOTO", 1);
    EXPECT_EQ(std::tie(photo.Sensitivity, photo.PreAlarm, photo.AlarmVerify), std::make_tuple(1, 2, 3));
    // Load reads definitions only. Templates with default values exist only after LoadCompatible,
    // which is given the loop defaults to fill them from.
    EXPECT_EQ(photo.Template(), nullptr);

    TTolkModelDefinitionList kind2;
    kind2.Load(2);
    EXPECT_EQ(kind2.Count(), 2u);  // VS-CTL and VS-HEAT
    EXPECT_NE(kind2.FindDefinition("VS-CTL", 1), nullptr);

    EXPECT_TRUE(TTolkModelDefinitionList::IsCompatible(1, 255, "001001", "003003"));
    EXPECT_FALSE(TTolkModelDefinitionList::IsCompatible(1, 255, "001002", "002001"));
    EXPECT_FALSE(TTolkModelDefinitionList::IsCompatible(4, 3, "001001", "001001"));
    // A version text that cannot be read counts as not compatible and does not throw.
    EXPECT_FALSE(TTolkModelDefinitionList::IsCompatible(1, 1, "bad", "001001"));

    TLoopDefControl defs(1, 4);
    TTolkModelDefinitionList none;
    none.LoadCompatible('M', 0, 1, "002002", defs);
    // A card version that no module fits gives an empty list, not an error.
    EXPECT_EQ(none.Count(), 0u);
    TTolkModelDefinitionList some;
    some.LoadCompatible('M', 0, 1, "001001", defs);
    // Every module of the catalogue but the one of older cards and the one of another market.
    EXPECT_EQ(some.Count(), 10u);
    EXPECT_EQ(some.FindDefinition("VS-OLD", 1), nullptr);
    EXPECT_EQ(some.FindDefinition("VS-EXPT", 1), nullptr);
    const TTolk_DeviceDefinition* monitor = some.FindDefinition("VS-MON", 1);
    ASSERT_NE(monitor, nullptr);
    ASSERT_NE(monitor->ModuleTemplate, nullptr);
    // The catalogue letter is turned into a starting value: "S" means on by default, as in the
    // rules test above.
    EXPECT_TRUE(monitor->ModuleTemplate->ClassA);      // "S"
    EXPECT_EQ(monitor->ModuleTemplate->CCUIndex, 15);  // of the default type
}

TEST_F(TolkModelTest, LoopDefaultsRoundTripWithTheDelaysInPreAlarm) {
    TLoopDefControl defs(1, 4);
    TTolkModelDefinitionList list;
    list.LoadCompatible('M', 0, 1, "001001", defs);
    const auto monitor = static_cast<std::size_t>(list.IndexOfDefinition("VS-MON", 1));
    // The next entry must be the second address of the same model, because the end of this part
    // checks that it did not take over the first one's defaults.
    ASSERT_EQ(list[monitor + 1].Model, "VS-MON");
    TTolk_Module& m = *list[monitor].ModuleTemplate;
    m.Label = "Monitor default";
    m.Delays = 2;
    m.MaxDeltaCount = 4;
    m.AlarmVerification = true;
    defs.SaveModuleDefault(list[monitor]);
    // One number checks two columns: 2 * 10 + 2 = 22 shows that the delay of 2 is stored under
    // both "Pre Alarm" and "Delays". Had it gone to "Delays" alone, with 0 in the other, the
    // result would be 2.
    EXPECT_EQ(Count("SELECT \"Pre Alarm\" * 10 + \"Delays\" FROM \"LOOPDEFS.DB\" WHERE \"ModelId\" = 2001"),
              22);

    TTolkModelDefinitionList again;
    // A second list is loaded from the table, so the values read below come from storage and not
    // from the template edited above. Both lists load in the same order, which is why the index
    // can be reused.
    again.LoadCompatible('M', 0, 1, "001001", defs);
    const TTolk_Module& read = *again[monitor].ModuleTemplate;
    EXPECT_EQ(read.Label, "Monitor default");
    EXPECT_EQ(std::tie(read.Delays, read.MaxDeltaCount), std::make_tuple(2, 4));
    EXPECT_TRUE(read.AlarmVerification);
    EXPECT_EQ(read.Model, "VS-MON");
    EXPECT_EQ(again[monitor + 1].ModuleTemplate->Label, "");  // the second address has no stored defaults

    TTolkModelDefinitionList sensors;
    sensors.LoadCompatible('S', 0, 1, "001001", defs);
    // The main and alternate sensitivity get different values, so that a mix-up of the two columns
    // would show.
    sensors[0].SensorTemplate->Sensitivity = 3;
    sensors[0].SensorTemplate->AltSensitivity = 1;
    defs.SaveSensorDefault(sensors[0]);
    TTolkModelDefinitionList sensorsAgain;
    sensorsAgain.LoadCompatible('S', 0, 1, "001001", defs);
    EXPECT_EQ(
        std::tie(sensorsAgain[0].SensorTemplate->Sensitivity, sensorsAgain[0].SensorTemplate->AltSensitivity),
        std::make_tuple(3, 1));
}

TEST_F(TolkModelTest, ControllerPositionsLoadAndSave) {
    // The card's own object, at device address 0. The control takes its CardTavIndex of 79 from
    // this row as soon as it is constructed, before any positions are loaded.
    Add("OBJECT.DB", {{"Cabinet Number", 1},
                      {"Slot Position", 4},
                      {"Device Address", 0},
                      {"Function Flag", "L"},
                      {"DOV Address", 3},
                      {"Tav Index", 79}});
    Add("SENSOR.DB", {{"Cabinet Number", 1},
                      {"Slot Position", 4},
                      {"Device Address", 7},
                      {"Loop Number", 1},
                      {"Function Flag", "L"},
                      {"Model", "VS-PHOTO"},
                      {"Tav Index", 10},
                      {"Sensitivity", 2},
                      {"Serial Number", "0100000016"}});
    // A detector is spread over two tables: the point row holds model and settings, this object
    // row holds the label. LoadSensors has to join them by address.
    Add("OBJECT.DB", {{"Cabinet Number", 1},
                      {"Slot Position", 4},
                      {"Device Address", 7},
                      {"Function Flag", "L"},
                      {"DOV Address", 3},
                      {"Tav Index", 10},
                      {"Label Text", "Lab smoke"}});
    TTolk_Control control(1, 4, 0, 1);
    // Set by hand here; the object rows of new devices are written with this address, as the check
    // for 3 after saving shows.
    control.DOVAddress = 3;
    EXPECT_EQ(control.CardTavIndex, 79);
    control.LoadSensors();
    control.LoadModules();
    EXPECT_EQ(control.Sensor(7).Model, "VS-PHOTO");
    EXPECT_EQ(control.Sensor(7).Label, "Lab smoke");
    EXPECT_EQ(control.Sensor(7).Sensitivity, 2);
    // A position without a stored row is still there, just not in use, and already knows its
    // address. Module position 1 has address 101, so it does not collide with sensor position 1
    // among the objects.
    EXPECT_FALSE(control.Module(1).InUse());
    EXPECT_EQ(control.Module(1).DeviceAddress, 101);

    // A new module, the detector moved to position 8 and changed: the rows follow, the serial stays.
    TTolk_Module& m = control.Module(1);
    m.Model = "VS-MON";
    m.SetTavIndex(15);
    m.Label = "Door monitor";
    m.FastPolling = true;
    // -1 stands for no value: it is stored as NULL and read back as -1, which is checked on both
    // sides below.
    m.MaxDeltaCount = -1;
    // Swapping moves the contents, while each position keeps its own address: the detector from 7
    // now has address 8, and position 7 is empty. CopySensor, further down, behaves differently.
    control.SwapSensors(7, 8);
    EXPECT_EQ(control.Sensor(8).DeviceAddress, 8);
    control.Sensor(8).Sensitivity = 3;
    EXPECT_EQ(control.CountFastPollingModules(), 1);
    control.SaveModules();
    control.SaveSensors();
    // Position 7 is now empty, so saving must remove its rows from both tables; otherwise the
    // detector would be stored twice, at 7 and at 8.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"SENSOR.DB\" WHERE \"Device Address\" = 7"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE \"Device Address\" = 7"), 0);
    EXPECT_EQ(Count("SELECT \"Sensitivity\" FROM \"SENSOR.DB\" WHERE \"Device Address\" = 8"), 3);
    EXPECT_EQ(Count("SELECT \"CCU Index\" FROM \"MODULE.DB\" WHERE \"Device Address\" = 101"), 15);
    EXPECT_EQ(
        Count("SELECT COUNT(*) FROM \"MODULE.DB\" WHERE \"Device Address\" = 101 AND \"Max Delta Count\" IS "
              "NULL"),
        1);
    EXPECT_EQ(
        Count("SELECT \"DOV Address\" FROM \"OBJECT.DB\" WHERE \"Device Address\" = 101 AND \"Label Text\" = "
              "'Door monitor'"),
        3);

    // A fresh control sees only what is in the tables. It loads modules before sensors, the other
    // way round from the first one, with no effect on the result.
    TTolk_Control reread(1, 4, 0, 1);
    reread.LoadModules();
    reread.LoadSensors();
    EXPECT_EQ(reread.Module(1).Label, "Door monitor");
    EXPECT_TRUE(reread.Module(1).FastPolling);
    EXPECT_EQ(reread.Module(1).MaxDeltaCount, -1);
    EXPECT_EQ(reread.Sensor(8).Label, "Lab smoke");
    EXPECT_FALSE(reread.Sensor(7).InUse());

    // The target comes first: position 9 receives the contents of 8. Saving after such a copy
    // needs care, because position 9 now carries address 8.
    reread.CopySensor(9, 8);
    EXPECT_EQ(reread.Sensor(9).DeviceAddress, 8);  // the address is copied too
    reread.ClearModule(1);
    EXPECT_FALSE(reread.Module(1).InUse());
    // Clearing empties the position but keeps its address, so it can be filled again.
    EXPECT_EQ(reread.Module(1).DeviceAddress, 101);
}

// Saving positions writes the point tables, the objects and the groups of a position given up. A write
// failing part-way through (here the session's change report for the n-th object write) leaves every
// table as it was, whichever save runs.
TEST_F(TolkModelTest, AFailurePartWayThroughSavingPositionsLeavesEveryTableAsItWas) {
    // Two detectors, one to be given up and one to be changed, so that a sensor save has both a
    // removal and an update to undo.
    for (int address : {7, 9}) {
        Add("SENSOR.DB", {{"Cabinet Number", 1},
                          {"Slot Position", 4},
                          {"Device Address", address},
                          {"Loop Number", 1},
                          {"Function Flag", "L"},
                          {"Model", "VS-PHOTO"},
                          {"Tav Index", 10},
                          {"Sensitivity", 2}});
        Add("OBJECT.DB", {{"Cabinet Number", 1},
                          {"Slot Position", 4},
                          {"Device Address", address},
                          {"Function Flag", "L"},
                          {"DOV Address", 3},
                          {"Tav Index", 10},
                          {"Label Text", "Smoke " + std::to_string(address)}});
    }
    // The group membership of detector 7. It is in a table that the save touches only because the
    // position is given up, so it shows whether the rollback covers that table too.
    Add("CHECKDEV.DB", {{"Cabinet Number", 1},
                        {"Slot Position", 4},
                        {"Device Address", 7},
                        {"Function Flag", "L"},
                        {"Group Address", 2}});
    // Reads all four tables that a save can change, in rowid order, so a row that is lost, added
    // or altered makes the comparison fail.
    auto snapshot = [] {
        std::vector<std::string> rows;
        for (const char* table : {"MODULE.DB", "SENSOR.DB", "OBJECT.DB", "CHECKDEV.DB"}) {
            db::Query q("TAV_WORK", std::string("SELECT * FROM \"") + table + "\" ORDER BY rowid");
            q.Open();
            for (q.First(); !q.Eof(); q.Next()) {
                std::string row = table;
                for (int f = 0; f < q.FieldCount(); ++f) row += "|" + q.Fields(f).AsString();
                rows.push_back(row);
            }
        }
        return rows;
    };
    // Two new modules, detector 7 given up (its check-in membership goes with it), detector 9 changed.
    auto changed = [] {
        // Each case gets a new control loaded from the tables, so the state a failed save left in
        // memory cannot reach the next case.
        auto control = std::make_unique<TTolk_Control>(1, 4, 0, 1);
        control->DOVAddress = 3;
        control->LoadModules();
        control->LoadSensors();
        for (int i : {1, 2}) {
            control->Module(i).Model = "VS-MON";
            control->Module(i).SetTavIndex(16);
            control->Module(i).Label = "Monitor " + std::to_string(i);
        }
        control->ClearSensor(7);
        control->Sensor(9).Sensitivity = 3;
        control->Sensor(9).Label = "Kitchen";
        return control;
    };

    auto& session = db::Session::Default();
    int objectWrites = 0, failAt = 0;
    // The counters are captured by reference, so each case can set its own point of failure
    // without registering again. The count goes up only for OBJECT.DB; with failAt at 0 it never
    // matches, as the first write already counts as 1.
    const int listener = session.AddChangeListener([&](const std::filesystem::path& file) {
        if (file.filename() == "OBJECT.DB" && ++objectWrites == failAt)
            throw db::EDatabaseError("OBJECT.DB", "disk full");
    });
    // Taken once, before any save. Each case is compared with it, so damage left by an earlier
    // case would also show in the later ones.
    const auto before = snapshot();
    struct Case {
        const char* save;
        int failAt;
    };
    // Each single save makes two object writes: two new modules, or one detector removed and one
    // changed. The joint save makes four. Failing at its third or fourth means that two or three
    // object writes are already done and must be undone as well, so one transaction has to span
    // both kinds.
    for (const Case& c : {Case{"modules", 1}, Case{"modules", 2}, Case{"sensors", 1}, Case{"sensors", 2},
                          Case{"both", 3}, Case{"both", 4}}) {
        SCOPED_TRACE(std::string(c.save) + ", object write " + std::to_string(c.failAt));
        auto control = changed();
        // Reset after changed() has built the control and right before the save, so only the
        // writes of this save are counted.
        objectWrites = 0;
        failAt = c.failAt;
        const std::string save = c.save;
        EXPECT_THROW(save == "modules"   ? control->SaveModules()
                     : save == "sensors" ? control->SaveSensors()
                                         : control->SavePositions(),
                     db::EDatabaseError);
        EXPECT_EQ(snapshot(), before);
    }
    // Without the failure the same save makes the four object writes and lands whole.
    objectWrites = 0;
    failAt = 0;
    changed()->SavePositions();
    // The listener refers to local variables and the default session outlives this test, so it
    // must be removed before they go out of scope.
    session.RemoveChangeListener(listener);
    // Confirms the count on which the cases rest: with fewer writes, the failures at 3 and 4 would
    // never have been reached.
    EXPECT_EQ(objectWrites, 4);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"MODULE.DB\""), 2);
    // Giving up detector 7 also removed its group membership, which no call in this test deletes
    // directly.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"CHECKDEV.DB\""), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"SENSOR.DB\" WHERE \"Device Address\" = 7"), 0);
    EXPECT_EQ(Count("SELECT \"Sensitivity\" FROM \"SENSOR.DB\" WHERE \"Device Address\" = 9"), 3);
}
}  // namespace
}  // namespace qor::loopdevices::test
