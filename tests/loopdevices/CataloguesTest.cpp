#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "LoopFixture.h"
#include "loopdevices/LoopController.h"

namespace qor::loopdevices::test {
namespace {

class CataloguesTest : public LoopFixture {
  protected:
    std::unique_ptr<TVunLoopController> Make(MarketSettings m = {1, false}) {
        AddController(1, 3, false);
        auto c = std::make_unique<TVunLoopController>(1, 3, "", "", m);
        c->LoadAll();
        return c;
    }
};

TEST_F(CataloguesTest, TheMarketBitAndTheProtocolChooseTheModels) {
    auto plain = Make({1, false});
    auto& models = plain->ModelMgr();
    EXPECT_EQ(models.GetModelCount(), 5);  // VMS-1 needs bit 3; 125001 and protocol 1 never
    EXPECT_EQ(models.FindModel(2003), nullptr);
    EXPECT_EQ(models.FindModel(125001), nullptr);
    EXPECT_EQ(models.FindModel(3001), nullptr);
    EXPECT_EQ(plain->DeviceDefaults().FindDefault(2003), nullptr);
    EXPECT_TRUE(models.IsSensorModel(2001));
    EXPECT_TRUE(models.IsModuleModel(2103));
    EXPECT_TRUE(models.HasHeatSensor(2002));
    EXPECT_EQ(models.FindModelIDByName("VIO-2"), 2101);
    TChoiceList list;
    plain->GetModelList(list);
    ASSERT_EQ(list.Count(), 5);
    EXPECT_EQ(list.Text(0), "VPH-1");
    EXPECT_EQ(list.Text(2), "VIO-2");
    EXPECT_EQ(dynamic_cast<TModelID*>(list.Object(4))->ModelID, 2103);
    db::Session::Default().ReleaseIdleFiles();
    auto market10 = std::make_unique<TVunLoopController>(1, 3, "", "", MarketSettings{4, true});
    EXPECT_NE(market10->ModelMgr().FindModel(2003), nullptr);
    EXPECT_EQ(market10->DeviceDefaults().AddressBanks, 2);
}

TEST_F(CataloguesTest, ModelTreesGroupTheAddressesOfAMultiAddressModel) {
    auto c = Make();
    const ModelTrees trees = c->FillModelTrees();
    ASSERT_EQ(trees.sensors.size(), 2u);
    EXPECT_EQ(trees.sensors[0].caption, "VPH-1");
    EXPECT_EQ(trees.sensors[0].image, 1);
    EXPECT_EQ(trees.sensors[0].selectedImage, 4);
    ASSERT_EQ(trees.modules.size(), 2u);
    const ModelTreeNode& vio = trees.modules[0];
    EXPECT_EQ(vio.caption, "VIO-2");
    EXPECT_EQ(vio.image, 0);
    ASSERT_EQ(vio.children.size(), 2u);
    EXPECT_EQ(vio.children[0].caption, "Input");
    EXPECT_EQ(vio.children[0].modelID, "2101");
    EXPECT_EQ(vio.children[1].caption, "Output");
    EXPECT_EQ(vio.children[1].modelID, "2102");
    EXPECT_EQ(vio.children[1].image, 2);
    EXPECT_TRUE(trees.modules[1].children.empty());
}

TEST_F(CataloguesTest, DefaultsWithoutStoredRowsCarryTheCompanionValuesAndAreNotWritten) {
    auto c = Make({4, true});
    auto& defaults = c->DeviceDefaults();
    EXPECT_FALSE(defaults.HasStoredDefaults);
    EXPECT_EQ(defaults.GetDefaultTavIndex(2003), 12);
    EXPECT_EQ(defaults.GetDefaultProperty(2003, "FlagMode"), "1");
    EXPECT_EQ(defaults.GetDefaultProperty(2001, "Sensitivity"), "2");
    EXPECT_EQ(defaults.GetDefaultProperty(2101, "Delay"), "10");
    EXPECT_EQ(defaults.GetDefaultCopy(9999, 1), nullptr);
    c->SaveAll();
    EXPECT_EQ(Count("LoopDeviceDefault.DB"), 0);
}

TEST_F(CataloguesTest, AStoredDefaultOfAnotherTypeIsRebuiltForItBeforeItsValuesApply) {
    AddWork("LoopDeviceDefault.DB",
            {{"CabinetNumber", 1},
             {"SlotPosition", 3},
             {"ModelID", 2001},
             {"TavIndex", 13},
             {"DeviceLabel", "Stored"},
             {"XMLProperty", "<SENSOR><Sensitivity>3</Sensitivity><FlagMode>4</FlagMode></SENSOR>"}});
    auto c = Make();
    auto& defaults = c->DeviceDefaults();
    EXPECT_TRUE(defaults.HasStoredDefaults);
    const TDeviceObj* d = defaults.FindDefault(2001);
    EXPECT_EQ(d->TavIndex, 13);
    EXPECT_EQ(d->LabelText, "Stored");
    EXPECT_EQ(d->Properties.GetValue("FlagMode"), "4");
    EXPECT_EQ(d->Properties.GetValue("Sensitivity"), "3");
    // A copy for another type keeps the default's values that the new set shares.
    auto copy = defaults.GetDefaultCopy(2001, 10);
    EXPECT_EQ(copy->Properties.GetValue("Sensitivity"), "3");
    EXPECT_FALSE(copy->Properties.PropertyExists("FlagMode"));
}

TEST_F(CataloguesTest, DevicesBuiltOnceStoredDefaultsAreReadTakeTheCatalogueValuesNotTheCompanionOnes) {
    // The defaults are built before the stored ones are read (companion values then), the card's devices
    // after: the same model and type must not come out as the first were built.
    AddWork("LoopDeviceDefault.DB", {{"CabinetNumber", 1},
                                     {"SlotPosition", 3},
                                     {"ModelID", 2001},
                                     {"TavIndex", 10},
                                     {"DeviceLabel", "Stored"},
                                     {"XMLProperty", "<SENSOR><Sensitivity>3</Sensitivity></SENSOR>"}});
    auto c = Make({4, true});
    auto& defaults = c->DeviceDefaults();
    ASSERT_TRUE(defaults.HasStoredDefaults);
    EXPECT_EQ(defaults.GetDefaultProperty(2003, "FlagMode"), "1");
    auto& props = c->ModelMgr().PropertyMgr();
    props.CurrentModelID = 2003;
    props.CurrentTavIndex = 12;
    std::string listDefault;
    for (int i = 0; i < props.GetPropertyCount(); ++i)
        if (props.GetFieldName(i) == "FlagMode")
            listDefault = std::to_string(props.GetListDefaultValue(props.GetPropertyListID(i)));
    ASSERT_NE(listDefault, "1");
    EXPECT_EQ(defaults.NewDefaultFor(2003, 12)->Properties.GetValue("FlagMode"), listDefault);
    // Built again, each keeps the values of its own moment, and a built device's own changes stay its own.
    auto built = defaults.NewDefaultFor(2003, 12);
    built->Properties.SetValue("FlagMode", "7");
    EXPECT_EQ(defaults.NewDefaultFor(2003, 12)->Properties.GetValue("FlagMode"), listDefault);
    defaults.HasStoredDefaults = false;
    EXPECT_EQ(defaults.NewDefaultFor(2003, 12)->Properties.GetValue("FlagMode"), "1");
}

TEST_F(CataloguesTest, ChoiceListsAndTheirRecords) {
    auto c = Make();
    c->AddDevicesFromDefault(1, 1001, 1, 2001, 10);
    c->Modified = false;

    // Property values: the current one is selected; applying marks device and controller.
    TChoiceList values;
    int index = -1;
    c->GetPropertyValueChoices(1, 1001, 2, values, index);  // Sensitivity
    ASSERT_EQ(values.Count(), 3);
    EXPECT_EQ(index, 1);
    dynamic_cast<TUpdateObj*>(values.Object(2))->Apply();
    EXPECT_EQ(c->GetDeviceProperty(1, 1001, "Sensitivity"), "3");
    EXPECT_TRUE(c->Modified);
    EXPECT_TRUE(c->FindDevice(1, 1001)->Modified);

    // A value outside the list still fills it; the first item is then selected.
    c->SetDeviceProperty(1, 1001, "Sensitivity", "9");
    c->GetPropertyValueChoices(1, 1001, 2, values, index);
    EXPECT_EQ(values.Count(), 3);
    EXPECT_EQ(index, 0);
    c->SetDeviceProperty(1, 1001, "Sensitivity", "3");

    // Device types: a type the model does not allow selects nothing.
    TChoiceList types(true);
    c->GetDeviceTypeChoices(1, 1001, types, index);
    EXPECT_EQ(types.Count(), 4);
    EXPECT_EQ(types.Text(index), "PHOTO");
    c->FindDevice(1, 1001)->TavIndex = 2;
    c->GetDeviceTypeChoices(1, 1001, types, index);
    EXPECT_EQ(index, -1);

    // Models: sensors first, then modules; the two VIO-2 rows are one choice for the later model.
    TChoiceList models;
    c->FindDevice(1, 1001)->TavIndex = 10;
    c->GetModelChoices(1, 1001, models, index);
    ASSERT_EQ(models.Count(), 4);
    EXPECT_EQ(models.Text(0), "VHT-1");
    EXPECT_EQ(models.Text(1), "VPH-1");
    EXPECT_EQ(models.Text(2), "VIO-2");
    EXPECT_EQ(index, 1);
    auto* vio = dynamic_cast<TLoopModelUpdateObj*>(models.Object(2));
    EXPECT_EQ(vio->NewValue, 2102);
    vio->Apply();
    EXPECT_EQ(c->GetModelID(1, 1001), 2102);

    // A default's device type and property.
    TChoiceList defTypes;
    c->GetDefaultDeviceTypeChoices(2001, defTypes, index);
    ASSERT_EQ(defTypes.Count(), 4);
    EXPECT_EQ(defTypes.Text(index), "PHOTO");
    dynamic_cast<TUpdateObj*>(defTypes.Object(1))->Apply();  // PHOTO/HEAT
    EXPECT_EQ(c->DeviceDefaults().GetDefaultTavIndex(2001), 12);
    EXPECT_TRUE(c->DeviceDefaults().Modified);
    c->SaveAll();
    EXPECT_EQ(Rows("SELECT ModelID, TavIndex FROM \"LoopDeviceDefault.DB\""),
              std::vector<std::string>{"2001|12"});
}

// The library is read once and kept for the controllers opened after it; whatever changes it reaches
// the next controller: a write of this program, one not yet committed (and its rollback), another
// program's.
TEST_F(CataloguesTest, ALibraryChangeReachesTheNextController) {
    const std::filesystem::path global = *db::Session::Default().AliasPath("TAV_GLOBAL");
    // An installed library was written long ago (one written just now is read again each time).
    auto age = [&] {
        for (const auto& e : std::filesystem::directory_iterator(global))
            if (e.is_regular_file())
                std::filesystem::last_write_time(
                    e.path(), std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    };
    auto nameNow = [] { return TVunLoopController(1, 3, "", "", {1, false}).ModelMgr().GetModelName(2101); };
    auto rename = [](const std::string& name, db::Session& session) {
        db::Query q("TAV_GLOBAL", "UPDATE \"Model.DB\" SET Model = ?1 WHERE ModelID = 2101", session);
        q.SetParam(1, name);
        q.ExecSQL();
    };
    age();
    auto first = Make();
    EXPECT_EQ(nameNow(), "VIO-2");

    auto& session = db::Session::Default();
    std::vector<std::filesystem::path> files{session.ResolveTablePath("TAV_WORK", "LoopDeviceDefault.DB")};
    for (const char* f :
         {"Model.DB", "VunBehavior.DB", "PropertySet.DB", "Property.DB", "PropertyList.DB",
          "PropertyListValue.DB", "PropertyValue.DB", "PropertyListDefault.DB", "DEV_TYPE.DB"})
        files.push_back(session.ResolveTablePath("TAV_GLOBAL", f));
    session.StartTransaction(files);
    rename("VIO-2A", session);
    EXPECT_EQ(nameNow(), "VIO-2A");
    session.Rollback();
    EXPECT_EQ(nameNow(), "VIO-2");

    rename("VIO-2B", session);
    EXPECT_EQ(nameNow(), "VIO-2B");
    EXPECT_EQ(first->ModelMgr().GetModelName(2101), "VIO-2");  // a controller keeps what it read

    age();
    EXPECT_EQ(nameNow(), "VIO-2B");
    {
        db::Session other;
        other.SetAlias("TAV_GLOBAL", global);
        rename("VIO-2C", other);
        other.ReleaseIdleFiles();
    }
    EXPECT_EQ(nameNow(), "VIO-2C");
}
}  // namespace
}  // namespace qor::loopdevices::test
