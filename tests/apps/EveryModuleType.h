// A project with a module of every type the cabinet window offers, made as a user makes it: each type
// chosen in the module list of a slot that offers it, labelled, and its settings window opened and left
// with its OK. Shared by the whole-program tests that need every module at once.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ProgramRoad.h"
#include "RoadSteps.h"
#include "cabinet/forms/CabinetForm.h"
#include "loopdevices/forms/CorvelEditorForm.h"
#include "loopdevices/forms/VunEditorForm.h"
#include "platform/db/Query.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/OpeningFaults.h"

namespace qor::apps::road {

// The user who leaves every settings window with its OK (or, for a window without one, its Close): the
// windows are looked at as they open and their names kept; every other question and message goes to the
// scripted user behind, which refuses what the test does not expect.
class DialogOkUser final : public ForwardingPrompt {
  public:
    explicit DialogOkUser(ui::IPrompt& inner) : ForwardingPrompt(inner), inner_(inner) {}
    ModalResult RunModal(ui::IModalForm& form) override {
        auto* window = dynamic_cast<QWidget*>(&form);
        if (!window) return inner_.RunModal(form);
        for (std::string& fault : test::OpenedWindowFaults(*window, form.FormName()))
            faults.push_back(std::move(fault));
        if (look) look(*window, form.FormName());
        opened.push_back(form.FormName());
        QAbstractButton* ok = Button(*window, "OK");
        if (!ok) ok = Button(*window, "Close");
        if (!ok) {
            faults.push_back(form.FormName() + " has no OK");
            return ModalResult::Cancel;
        }
        ok->click();
        QApplication::processEvents();
        auto* dialog = qobject_cast<QDialog*>(window);
        if (dialog && dialog->result() != QDialog::Accepted) {
            // A window that stays open after its OK refused what it holds; the test says so and leaves it.
            if (dialog->isVisible() || dialog->result() == QDialog::Rejected) {
                refused.push_back(form.FormName());
                dialog->reject();
            }
            return ModalResult::Cancel;
        }
        return ModalResult::OK;
    }

    std::vector<std::string> opened;   // the windows in the order they opened
    std::vector<std::string> refused;  // the windows whose OK did not close them with their work kept
    std::vector<std::string> faults;   // what a user would trip over as they open
    // Also looks at each window before its OK is pressed, when set.
    std::function<void(QWidget&, const std::string&)> look;

  private:
    // The enabled button of the window whose caption, without its accelerator mark, is `caption`.
    static QAbstractButton* Button(QWidget& window, const QString& caption) {
        for (QAbstractButton* b : window.findChildren<QAbstractButton*>())
            if (!b->isHidden() && b->isEnabled() &&
                b->text().remove('&').compare(caption, Qt::CaseInsensitive) == 0)
                return b;
        return nullptr;
    }
    ui::IPrompt& inner_;
};

// The module types of the installation's catalogue that take a slot, by layer ("L" hardware, "A"
// operator): what the cabinet window's module lists are drawn from.
inline std::vector<std::pair<std::string, std::string>> CatalogueModuleTypes() {
    std::vector<std::pair<std::string, std::string>> types;
    db::Query q("TAV_GLOBAL",
                "SELECT \"DOV Type\", \"Function Flag\" FROM \"DOVTYPE.DB\" WHERE \"Number of Slots\" > 0 "
                "ORDER BY \"DOV Type\"");
    q.OpenForEach([&] { types.emplace_back(q.Fields(0).AsString(), q.Fields(1).AsString()); });
    return types;
}

// The module types the project holds, by layer.
inline std::set<std::pair<std::string, std::string>> ProjectModuleTypes() {
    std::set<std::pair<std::string, std::string>> types;
    db::Query q(
        "TAV_WORK",
        "SELECT DISTINCT \"DOV Type\", \"Function Flag\" FROM \"DOV.DB\" WHERE \"DOV Type\" <> 'None'");
    q.OpenForEach([&] { types.emplace(q.Fields(0).AsString(), q.Fields(1).AsString()); });
    return types;
}

inline void ShowModuleLayer(cabinet::TfmMainCabCfg& form, const std::string& layer) {
    form.DOVTabSet->setCurrentIndex(layer == "A" ? 1 : 0);
    QApplication::processEvents();
}

// The modules page of the cabinet of row `row` of the cabinets page.
inline void ShowCabinet(cabinet::TfmMainCabCfg& form, int row) {
    form.nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kCabinetPage);
    form.dbgdCabinet->setCurrentCell(row, 1);
    form.nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kModulesPage);
    QApplication::processEvents();
}

inline std::vector<int> ShownSlots(cabinet::TfmMainCabCfg& form) {
    std::vector<int> shown;
    for (int r = 0; r < form.gdHardware->rowCount(); ++r)
        shown.push_back(form.gdHardware->item(r, 1)->text().toInt());
    return shown;
}

// The types the module list of the selected slot offers.
inline std::vector<std::string> OfferedTypes(cabinet::TfmMainCabCfg& form) {
    std::vector<std::string> types;
    for (int i = 0; i < form.cbDOVType->count(); ++i)
        types.push_back(form.cbDOVType->itemData(i).toString().toStdString());
    return types;
}

// The first slot shown whose module list offers `type` (selected), or 0 when none does.
inline int FirstShownSlotOffering(cabinet::TfmMainCabCfg& form, const std::string& type) {
    for (int shown : ShownSlots(form)) {
        SelectSlot(form, shown);
        const auto offered = OfferedTypes(form);
        if (std::find(offered.begin(), offered.end(), type) != offered.end()) return shown;
    }
    return 0;
}

// The first device model the Vun editor's loop list offers, chosen for the selected row of loop 1.
inline void ChooseFirstOfferedVunModel(loopdevices::TfmVunSensor& d) {
    QComboBox* models = d.cbLoopList[0];
    EXPECT_NE(models, nullptr);
    if (!models) return;
    for (int i = 0; i < models->count(); ++i)
        if (!models->itemText(i).trimmed().isEmpty()) {
            d.ChooseInLoopList(1, models->itemText(i).toStdString());
            return;
        }
}

// Every slot of the first `cabinets` cabinets, hardware layer first, selected in turn and handed to `visit`
// with its layer ("L" or "A") and number.
inline void ForEachSlot(cabinet::TfmMainCabCfg& form, int cabinets,
                        const std::function<void(const std::string& layer, int slot)>& visit) {
    for (int c = 0; c < cabinets; ++c)
        for (const char* layer : {"L", "A"}) {
            ShowCabinet(form, c);
            ShowModuleLayer(form, layer);
            for (int slot : ShownSlots(form)) {
                SelectSlot(form, slot);
                visit(layer, slot);
            }
        }
}

// The four cabinets of the project of every module type, made in the cabinet window left on its cabinets
// page: a 21-slot cabinet whose second rail is the audio and telephone rail, a second one of three plain
// rails, an annunciator cabinet and one of the program's default type. Gives the number of cabinets.
inline int AddEveryModuleCabinets(cabinet::TfmMainCabCfg& form, ui::ScriptedPrompt& prompt) {
    form.nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kCabinetPage);
    form.dbgdCabinet->setCurrentCell(0, 1);
    ChooseFrom(*form.cbCabTypes_N, "Q-CAB21");
    ChooseFrom(*form.cbRail[1], "Q-HEBFT");
    ChooseFrom(*form.cbRail[2], "Q-CHAS7");
    form.btnAdd->click();
    form.dbgdCabinet->setCurrentCell(1, 1);
    ChooseFrom(*form.cbCabTypes_N, "Q-CAB21");
    ChooseFrom(*form.cbRail[1], "Q-CHAS7");
    ChooseFrom(*form.cbRail[2], "Q-CHAS7");
    form.btnAdd->click();
    form.dbgdCabinet->setCurrentCell(2, 1);
    ChooseFrom(*form.cbCabTypes_N, "Q-ANN Series");
    // A fourth cabinet as it comes: the first display slot takes one display type, and there are four.
    form.btnAdd->click();
    prompt.VerifyDone();
    const int cabinets = form.dbgdCabinet->rowCount();
    EXPECT_EQ(cabinets, 4);
    return cabinets;
}

// What the project of every module type is made of, and what making it met.
struct EveryModuleProject {
    std::vector<std::string> notPlaced;  // "type (layer)" of the catalogue that no slot offered
    std::vector<std::string> dialogs;    // "type: window" for each settings window opened
};

// New project "name" in a market that takes every module type, whose cabinet window is left open on its
// modules page, with four cabinets: a 21-slot
// cabinet whose second rail is the audio and telephone rail, a second one of three plain rails, an
// annunciator cabinet and one of the program's default type. Every type of the catalogue is placed where a
// slot offers it (the types offered by fewest slots first), labelled, and its settings window opened (and
// handed to `look` when given) and left with OK.
inline EveryModuleProject MakeEveryModuleProject(
    Program& p, ui::ScriptedPrompt& prompt, ui::IPrompt& looking, const std::string& name,
    const std::string& password, const std::function<void(QWidget&, const std::string&)>& look = {}) {
    EveryModuleProject made;
    NewProject(prompt, p, name, password);
    AcceptParameters(prompt, p, kVunMarket);
    auto* form = p.Child<cabinet::TfmMainCabCfg>();
    EXPECT_NE(form, nullptr);
    if (!form) return made;
    DialogOkUser user(looking);
    user.look = look;
    ui::ScopedPrompt scoped(user);

    const int cabinets = AddEveryModuleCabinets(*form, prompt);

    const auto catalogue = CatalogueModuleTypes();
    // How many slots offer each type at first: the rarest are placed first, so a type that one slot alone
    // offers is not crowded out by one that many slots offer.
    std::map<std::string, int> offeredBy;
    ForEachSlot(*form, cabinets, [&](const std::string&, int) {
        for (const std::string& t : OfferedTypes(*form)) ++offeredBy[t];
    });
    int labels = 0;
    ForEachSlot(*form, cabinets, [&](const std::string& layer, int slot) {
        const auto present = ProjectModuleTypes();
        std::optional<std::string> choice;
        for (const std::string& t : OfferedTypes(*form)) {
            if (t == "None" || present.count({t, layer}) || SlotType(*form, slot) == t) continue;
            if (!choice || offeredBy[t] < offeredBy[*choice]) choice = t;
        }
        if (!choice) return;
        SCOPED_TRACE(*choice);
        Place(*form, slot, *choice, "MOD_" + std::to_string(++labels));
        prompt.VerifyDone();
    });
    const auto present = ProjectModuleTypes();
    for (const auto& [type, layer] : catalogue)
        if (!present.count({type, layer})) made.notPlaced.push_back(type + " (" + layer + ")");

    // Every module's settings window, from its slot's button.
    ForEachSlot(*form, cabinets, [&](const std::string&, int slot) {
        const std::string type = SlotType(*form, slot);
        if (type == "None" || !form->btnDOVConfigParams->isEnabled()) return;
        SCOPED_TRACE(type);
        const std::size_t before = user.opened.size();
        form->btnDOVConfigParams->click();
        Settle();
        for (std::size_t i = before; i < user.opened.size(); ++i)
            made.dialogs.push_back(type + ": " + user.opened[i]);
        // The loop controller's editor is a window of the main window; its Close keeps its work.
        if (auto* loops = p.Child<loopdevices::TfmLPCCfg>()) {
            made.dialogs.push_back(type + ": TfmLPCCfg");
            if (look) look(*loops, "TfmLPCCfg");
            loops->btnClose->click();
            Settle();
        }
        prompt.VerifyDone();
    });
    for (const std::string& f : user.refused) ADD_FAILURE() << f << " did not close with its OK";
    for (const std::string& f : user.faults) ADD_FAILURE() << f;
    return made;
}

// The project of every module type (MakeEveryModuleProject, each settings window handed to `look` when
// given) with two companies, so that the allocation opens on its company tree, compiled and saved with
// `description`; the cabinet window closed.
inline void MakeEveryModuleProjectSaved(Program& p, ui::ScriptedPrompt& prompt, ui::IPrompt& looking,
                                        const std::string& name, const std::string& password,
                                        const std::string& description,
                                        const std::function<void(QWidget&, const std::string&)>& look = {}) {
    const EveryModuleProject made = MakeEveryModuleProject(p, prompt, looking, name, password, look);
    EXPECT_EQ(made.notPlaced, std::vector<std::string>{});
    prompt.VerifyDone();
    auto* cabinets = p.Child<cabinet::TfmMainCabCfg>();
    ASSERT_NE(cabinets, nullptr);
    cabinets->btnCabCfgClose->click();
    Settle();
    AddCompanies(prompt, p, {"ACME", "BETA"});
    CompileWithoutRules(prompt, p);
    SaveDescribed(prompt, p, description);
}

// The cabinet (1 and up) and slot of the project's first module of `type`; 0, 0 when it has none.
inline std::pair<int, int> WhereIs(const std::string& type) {
    db::Query q(
        "TAV_WORK",
        "SELECT \"Cabinet Number\", \"Slot Position\" FROM \"DOV.DB\" WHERE \"DOV Type\" = ?1 ORDER BY "
        "\"Cabinet Number\", \"Slot Position\" LIMIT 1");
    q.SetParam(1, type);
    q.Open();
    if (q.IsEmpty()) return {0, 0};
    return {static_cast<int>(q.Fields(0).AsInteger()), static_cast<int>(q.Fields(1).AsInteger())};
}

// One detector of `model` on the first loop of the project's first Q-FREL, given its serial number and
// `label` in the loop controller's editor.
inline void AddLabelledDetector(ui::ScriptedPrompt& prompt, cabinet::TfmMainCabCfg& form,
                                const std::string& model, const std::string& label) {
    const auto [cabinet, slot] = WhereIs("Q-FREL");
    ASSERT_GT(cabinet, 0);
    ShowCabinet(form, cabinet - 1);
    ShowModuleLayer(form, "L");
    WithDetectors(prompt, form, slot, [&](loopdevices::TfmLPCCfg& editor) {
        auto* loops = &editor;
        AddDetectors(prompt, *loops, 1, model);
        loops->Grid(1)->SetCell(loops->Column(1, "Serial Number"), 1, Serial(1));
        loops->Grid(1)->SetCell(loops->Column(1, "Label Text"), 1, label);
    });
}

}  // namespace qor::apps::road
