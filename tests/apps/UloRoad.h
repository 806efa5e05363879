// The allocation window of the access-control allocation library as the user works in it, for the roads
// that walk it: the user's own data sources in a temporary home, and the window's widgets found by their
// names (the library has its own copies of the window classes).
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ProgramRoad.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/TempDir.h"

namespace qor::apps::road {

// The user's own data sources live in a temporary home while the test runs: the library registers
// "Ulo Datasource" there, never in the real user's odbc.ini.
class OdbcHome {
  public:
    OdbcHome() {
        Keep("ODBCINI", dir_ / "odbc.ini");
        Keep("HOME", dir_.Path());
    }
    ~OdbcHome() {
        for (const auto& [name, value] : old_)
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
    }

  private:
    void Keep(const char* name, const fsys::path& value) {
        const char* now = getenv(name);
        old_.emplace_back(name, now ? std::optional<std::string>(now) : std::nullopt);
        setenv(name, value.c_str(), 1);
    }
    test::TempDir dir_;
    std::vector<std::pair<std::string, std::optional<std::string>>> old_;
};

// The door grid's columns the user edits.
constexpr int kUserSet = 6, kCardholders = 7, kSchedules = 8;

// The allocation window of the library as the user works in it: its own widgets, found by their names
// (the library has its own copies of the window classes), each command from its menu or tool button.
class UloWindow {
  public:
    UloWindow(ui::ScriptedPrompt& prompt, QWidget& window) : prompt_(prompt), window_(window) {
        window_.show();  // as the library's modal run shows it: the tree is loaded now, and it is active
        QApplication::setActiveWindow(&window_);
        Settle();
        tree_ = Find<QTreeWidget>("fcTV_Company");
        grid_ = Find<QTableView>("QordbGrid1");
        // The tree takes clicks from the first tick of its timer after the load: the test is the clock.
        Find<QTimer>("Ulo_Timer")->setInterval(0);
        Settle();
        EXPECT_TRUE(tree_->isEnabled());
    }
    QDialog& Dialog() { return *qobject_cast<QDialog*>(&window_); }
    QTreeWidget& Tree() { return *tree_; }
    QTableView& Grid() { return *grid_; }

    template <class T>
    T* Find(const char* name) {
        T* child = window_.findChild<T*>(name);
        if (!child) ADD_FAILURE() << "no " << name;
        return child;
    }
    // The node at the path of texts from a company down.
    QTreeWidgetItem* Node(std::vector<std::string> path) {
        QTreeWidgetItem* at = nullptr;
        for (const std::string& text : path) {
            QTreeWidgetItem* next = nullptr;
            const int n = at ? at->childCount() : tree_->topLevelItemCount();
            for (int i = 0; i < n && !next; ++i) {
                QTreeWidgetItem* c = at ? at->child(i) : tree_->topLevelItem(i);
                if (c->text(0).toStdString() == text) next = c;
            }
            if (!next) {
                ADD_FAILURE() << "no node " << text;
                return nullptr;
            }
            at = next;
        }
        return at;
    }
    void Select(std::vector<std::string> path) {
        QTreeWidgetItem* item = Node(std::move(path));
        if (!item) return;
        tree_->setCurrentItem(item);
        Settle();
    }
    QString Selected() { return tree_->currentItem() ? tree_->currentItem()->text(0) : QString(); }
    void Trigger(const char* action) {
        QAction* a = Find<QAction>(action);
        if (!a) return;
        ASSERT_TRUE(a->isEnabled()) << action << " is disabled";
        a->trigger();
        Settle();
    }

    // The selection dialog the command opens: shown as the library shows it, the listed labels as
    // expected, the rows at `picked` chosen and OK pressed.
    void ExpectList(std::string caption, std::vector<std::string> listed, std::vector<int> picked) {
        prompt_.ExpectModal("TfrmSelectObjects", [=](ui::IModalForm& f) {
            auto& d = dynamic_cast<QDialog&>(f);
            d.show();
            Settle();
            EXPECT_EQ(d.windowTitle().toStdString(), caption);
            auto* rows = d.findChild<QTableWidget*>("dbGridSelectObject");
            std::vector<std::string> labels;
            for (int r = 0; rows && r < rows->rowCount(); ++r)
                labels.push_back(rows->item(r, 0)->text().toStdString());
            EXPECT_EQ(labels, listed) << caption;
            for (int r : picked)
                rows->selectionModel()->select(rows->model()->index(r, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
            auto* ok = d.findChild<QPushButton*>("bmpBtnOk");
            (ok->isVisibleTo(&d) ? ok : d.findChild<QPushButton*>("bmpBtnCancel"))->click();
            d.hide();
            return static_cast<ModalResult>(d.result());
        });
    }
    // A dialog of the library with its edits typed in (object name, text) and OK pressed.
    void ExpectFilledIn(std::string form, std::vector<std::pair<const char*, const char*>> edits) {
        prompt_.ExpectModal(std::move(form), [edits](ui::IModalForm& f) {
            auto& d = dynamic_cast<QDialog&>(f);
            for (const auto& [name, text] : edits) d.findChild<QLineEdit*>(name)->setText(text);
            d.findChild<QPushButton*>("BtBtnOk")->click();
            return static_cast<ModalResult>(d.result());
        });
    }
    // A keypad given without users asks its privileges; the user closes the dialog.
    void ExpectPrivilegesClosed() {
        prompt_.ExpectModal("TfrmStatusMsg", [](ui::IModalForm& f) {
            auto& d = dynamic_cast<QDialog&>(f);
            d.findChild<QPushButton*>("BtBtnClose")->click();
            return static_cast<ModalResult>(d.result());
        });
    }

    // The grid row whose DEVICE cell shows `device`, the `nth` of them (two keypads share a label).
    int GridRow(const std::string& device, int nth = 0) {
        for (int r = 0; r < grid_->model()->rowCount(); ++r)
            if (grid_->model()->index(r, 3).data().toString().toStdString() == device && nth-- == 0) return r;
        ADD_FAILURE() << "no grid row " << device;
        return 0;
    }
    // The user types into the cell's editor and presses Enter.
    void Type(const std::string& device, int column, int value, int nth = 0) {
        const QModelIndex cell = grid_->model()->index(GridRow(device, nth), column);
        grid_->setCurrentIndex(cell);
        grid_->edit(cell);
        auto* spin = grid_->viewport()->findChild<QSpinBox*>();
        ASSERT_NE(spin, nullptr) << device;
        spin->setFocus();
        spin->setValue(value);
        QTest::keyClick(spin, Qt::Key_Return);
        Settle();
    }
    // The user clears the USER SET check box of the device's row, as its editor commits it.
    void UntickUserSet(const std::string& device) {
        const QModelIndex cell = grid_->model()->index(GridRow(device), kUserSet);
        ASSERT_TRUE(cell.data().toBool()) << device;
        grid_->setCurrentIndex(cell);
        grid_->model()->setData(cell, false, Qt::EditRole);
        Settle();
        EXPECT_FALSE(grid_->model()->index(GridRow(device), kUserSet).data().toBool()) << device;
    }
    int Cell(const std::string& device, int column, int nth = 0) {
        return grid_->model()->index(GridRow(device, nth), column).data().toInt();
    }
    std::string StatusLine() { return Find<QLabel>("StatusBar1")->text().toStdString(); }

  private:
    ui::ScriptedPrompt& prompt_;
    QWidget& window_;
    QTreeWidget* tree_ = nullptr;
    QTableView* grid_ = nullptr;
};

}  // namespace qor::apps::road
