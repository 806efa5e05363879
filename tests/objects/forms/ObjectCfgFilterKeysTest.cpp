// The object window's filter controls by keyboard: the range panel holds the focus until its button is
// pressed, and the cabinet list is searched with typed characters converted as in labels.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QTest>
#include <cstdlib>

#include "objects/ObjectsFixture.h"
#include "objects/forms/ObjectCfgForm.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"

namespace qor::objects {
namespace {

class ObjectCfgFilterKeysTest : public test::ObjectsFixture {
  protected:
    void SetUp() override {
        qor::test::QtApp();
        setenv("TAV_CONFIG_DIR", config_.Path().c_str(), 1);
        Add("CABINET.DB", {{"Cabinet Number", 1}, {"Cabinet Label", "Lobby"}});
        Add("CABINET.DB", {{"Cabinet Number", 2}, {"Cabinet Label", "_Annex"}});
        Add("CABINET.DB", {{"Cabinet Number", 3}, {"Cabinet Label", "@Main"}});
    }
    void TearDown() override { unsetenv("TAV_CONFIG_DIR"); }

    qor::test::TempDir config_;
    ui::ScriptedPrompt prompt_;
    ui::ScopedPrompt scoped_{prompt_};
};

TEST_F(ObjectCfgFilterKeysTest, TheRangePanelKeepsTheFocusUntilItsButton) {
    TfmObjectCfg form;
    form.show();
    QApplication::setActiveWindow(&form);
    form.grdObjects->setFocus();
    QTest::mouseClick(form.edAddressRange, Qt::LeftButton);  // the range text opens the panel too
    ASSERT_TRUE(form.pnlRange->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), form.chkViewAllDevices);

    form.grdObjects->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), form.chkViewAllDevices);
    form.chkViewAllDevices->setChecked(false);
    form.seLower->setFocus();
    form.cbCabinet->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), form.seLower);

    form.seLower->setValue(5);
    QTest::mouseClick(form.btnRangeOk, Qt::LeftButton);
    EXPECT_FALSE(form.pnlRange->isVisible());
    EXPECT_EQ(form.edAddressRange->text(), "5 - 9999");
    form.grdObjects->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), form.grdObjects);
}

TEST_F(ObjectCfgFilterKeysTest, TheCabinetListIsSearchedWithLabelCharacters) {
    Add("CABINET.DB", {{"Cabinet Number", 4}, {"Cabinet Label", "A_B"}});
    TfmObjectCfg form;
    form.show();
    // A whole label typed at once.
    QTest::keyClicks(form.cbCabinet, "A B");
    EXPECT_EQ(form.cbCabinet->currentText(), "A_B");
    EXPECT_EQ(form.Grid().Filter(), "[Cabinet Number] = 4");

    // Each key a search of its own.
    const struct {
        const char* typed;
        const char* chosen;
    } cases[] = {{" ", "_Annex"}, {"L", "Lobby"}, {"#", "@Main"}, {"%", "@Main"}, {"'", "ALL CABINETs"}};
    for (const auto& c : cases) {
        form.cbCabinet->setCurrentIndex(0);
        form.cbCabinet->view()->keyboardSearch({});  // a new search
        QTest::keyClicks(form.cbCabinet, c.typed);
        EXPECT_EQ(form.cbCabinet->currentText().toStdString(), c.chosen) << c.typed;
    }
}

}  // namespace
}  // namespace qor::objects
