// "Actual Data Wiring Diagram": one loop of a Corvel loop controller as the controller reported its
// wiring chain, each line with its status glyph and the data chosen to accompany it, with the data
// sheet of the selected device, the loop statistics, folding, line sizes and printing. At most one
// diagram is open; the data sheet and the side dialogs reach it through Current().
#pragma once

#include <QWidget>
#include <filesystem>
#include <memory>
#include <string>

#include "loopdevices/CorvelAccept.h"
#include "loopdevices/CorvelMatching.h"
#include "loopdevices/CorvelSearch.h"
#include "loopdevices/MappingStatistics.h"
#include "loopdevices/forms/WireDiagramAccess.h"

class QAction;
class QLabel;
class QMenu;
class QRadioButton;
class QToolButton;

namespace qor::core {
class TQorOutline;
}

namespace qor::loopdevices {

class TruDataSheet;
class TfmUnmatched;

class TfmWireTree : public QWidget, public IWireDiagram {
    Q_OBJECT
  public:
    // `iniFile`: where the accompanying-data codes are kept (the configuration directory's TAV.INI).
    explicit TfmWireTree(QWidget* parent = nullptr, std::filesystem::path iniFile = {});
    ~TfmWireTree() override;

    // The open diagram, nullptr when none.
    static TfmWireTree* Current();

    void LoadLoop(int cabinet, int slot, int loop, bool mappingEnabled, const std::string& cabinetLabel,
                  const std::string& dovLabel);
    // Recomposes every line's text from the accompanying data.
    void UpdateAllNodeTexts();
    void UpdateNodeText(std::int32_t line);

    // The commands; with an empty diagram each only beeps.
    void speedbPrintClick();
    void PrintToPdf(const std::filesystem::path& file);
    void speedbDevSerClick();
    void speedbBigSmallClick();
    void speedbActualClick();
    void ExpandAll();
    void CollapseAll();
    void ExpandOneLevel();
    void ExpandBranch();
    void CollapseBranch();
    void LoopStatistics1Click();
    void rbLoopClick(int loop);
    // Shows the selected line's device in the data sheet.
    void Outline1Click();
    // The mapping commands on the selected line, or on every line; "Addresses" on the selected one.
    void AcceptSelected();
    void CommitSelected();
    void AcceptAll();
    void CommitAll();
    void ChangeAddress();
    // The choices the accept operations ask for; the program's dialogs unless a test installs others.
    void SetChoices(std::unique_ptr<IMappingChoices> choices) { choices_ = std::move(choices); }

    const AssociatedCodes& Codes() const override { return codes_; }
    void SetCodes(const AssociatedCodes& codes);             // kept in TAV.INI and shown at once
    void ApplyCodes(const AssociatedCodes& codes) override;  // shown, not kept
    void SaveCodes(const AssociatedCodes& codes) override;   // kept, not shown
    AssociatedCodes SavedCodes() const override;
    // The search dialog, the search step (F3) and the accompanying-data dialog.
    void SearchClick();
    void SearchNext() override;
    void AccompanyClick();
    TSearchParams& SearchParams() override { return searchParams_; }
    // The unmatched list for the device shown in the data sheet.
    void ShowUnmatched();
    TfmUnmatched* Unmatched() { return unmatched_; }
    bool MatchByAddress() const override;
    bool Empty() const;
    TCorvelMapping& Mapping() override { return mapping_; }
    TLoopStatistics* Statistics() { return stats_.get(); }
    TruDataSheet* DataSheet() override { return dataSheet_; }

    core::TQorOutline* Outline1;
    QToolButton* speedbPrint;
    QToolButton* speedbSettings;
    QToolButton* speedbActual;
    QToolButton* speedbDevSer;
    QToolButton* speedbBigSmall;
    QToolButton* speedbCollapseAll;
    QToolButton* speedbCollapseB;
    QToolButton* speedbExpandAll;
    QToolButton* speedbExpandB;
    QToolButton* speedbExpand1;
    QToolButton* SpeedButton1;
    QToolButton* SpeedButton2;
    QRadioButton* rbLoop1;
    QRadioButton* rbLoop2;
    QLabel* pnlPleaseWait;
    QMenu* MappingPopup;
    QAction* miMatchBySerial;
    QAction* miSmallIcons;
    QAction* miDeviceDetails;
    QAction* Automatic1;
    QAction* AutoAssignDeviceTypes;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    bool BeepWhenEmpty();
    TCorvelAccept MakeAccept();
    // Brings the lines in step after a command on `line`.
    void AfterAction(TCorvelAccept& accept, std::int32_t line, bool done);
    bool ReadLoopFlag(const char* field) const;

    TCorvelMapping mapping_;
    std::unique_ptr<TLoopStatistics> stats_;
    AssociatedCodes codes_ = kDefaultAssociatedCodes;
    std::filesystem::path iniFile_;
    TruDataSheet* dataSheet_ = nullptr;
    std::unique_ptr<IMappingChoices> choices_;
    TSearchParams searchParams_;
    TfmUnmatched* unmatched_ = nullptr;
    std::string cabinetLabel_, dovLabel_;
    bool largeLines_ = true;
};

}  // namespace qor::loopdevices
