// The "Object Configuration" window (Configure > Objects): the object page with its cabinet, module,
// device-type and address filters (or the cabinet tree), the object grid, picks, labels, routes,
// Msg = Label and the find dialog. An MDI child of the main window; one at a time.
#pragma once

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "objects/FindDialogLogic.h"
#include "objects/ObjectFilter.h"
#include "objects/ObjectGrid.h"
#include "objects/PseudoDefaultTexts.h"

namespace qor::core {
class SubsystemRegistry;
}

namespace qor::objects {

inline constexpr const char* kObjectsMenuEntry = "Groups";
inline constexpr int kObjectPageHelpContext = 65;
// The features the window's groups may need of the cabinets' CPU code.
inline constexpr int kObjectFeatureChecks = 492;

// The grid's model: rows and cells come from TObjectGrid, which reads only the rows asked for.
class TObjectGridModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    TObjectGridModel(TObjectGrid& grid, QObject* parent);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    // After a bulk change or a new filter: the view reads its rows again.
    void Reload();
    void SetChangedColor(QColor color) { changed_ = color; }

  signals:
    // The user took a route from a route cell's list (the window offers it to the picked objects).
    void RouteChosen(int row, int tag, int routeId);

  private:
    TObjectGrid& grid_;
    QColor changed_;
};

// What the message editor shows of a pseudo point's texts.
struct TextFields {
    std::string label;
    std::string location;
    std::string abbreviation;
};

class TfmFind;

class TfmObjectCfg : public QWidget {
    Q_OBJECT
  public:
    // Opens the tables (the caller has made sure of the indexes); raises the table engine's errors.
    explicit TfmObjectCfg(QWidget* parent = nullptr);
    ~TfmObjectCfg() override;

    TObjectGrid& Grid() { return grid_; }
    TObjectGridModel& Model() { return *model_; }
    int CurrentRow() const;
    void SetCurrentRow(int row);
    bool AnnunciationMode() const { return annunciation_; }
    bool TreeMode() const { return treeMode_; }
    const std::vector<std::string>& DeviceTypeKeys() const { return deviceTypeKeys_; }

    // The user's actions (tests call them too).
    void ChooseCabinet(int listIndex);
    void ChooseModule(int listIndex);
    void ChooseDeviceType(int listIndex);
    void ChooseTreeNode(int nodeIndex);
    void ApplyRange(bool allAddresses, int lower, int upper);
    // Every cabinet, module, device type and address, whatever the locks say, so that all picked
    // objects show.
    void ResetFilters();
    void PickAll(bool picked);
    void ToggleCurrentPick();
    void TogglePick(int row);
    void MsgEqualsLabel();
    void ChooseRoute(int row, int tag, int routeId);
    void OpenRouting();
    TfmFind* OpenFind();
    // "&Close": the feature check, then the window closes.
    void CloseClick();

    // For the message editor: the current pseudo point's generated texts, and the one-shot suppress of
    // the next label-edited mark.
    void RestorePseudoPointTexts(TextFields& fields);
    void SuppressTextEditedMark() { grid_.SuppressTextEditedMark(); }
    // Lines of an extended message handed over to an instruction text group, kept until that group's
    // message takes them.
    std::vector<std::string>& HeldInstructionText() { return heldInstructionText_; }
    void ShowInstructionTextPage();
    // The message editor on the current object; `column` the grid column it was asked from.
    void EditMessage(const std::string& column = {});
    // "Prefab &Labels": the label dialog, then its pattern applied to the picked objects of the filter
    // (the current object when none is picked).
    void PrefabLabels();

    QTabWidget* pcObjectConfiguration = nullptr;
    QLabel* lblCabinet = nullptr;
    QComboBox* cbCabinet = nullptr;
    QComboBox* cbDOV = nullptr;
    QTreeWidget* tcbCabinetDOV = nullptr;
    QComboBox* cbDeviceType = nullptr;
    QCheckBox* chkLockDeviceType = nullptr;
    QCheckBox* chkLockAddressRange = nullptr;
    QLineEdit* edAddressRange = nullptr;
    QPushButton* btnSelectRange = nullptr;
    QWidget* pnlRange = nullptr;
    QCheckBox* chkViewAllDevices = nullptr;
    QSpinBox* seLower = nullptr;
    QSpinBox* seUpper = nullptr;
    QPushButton* btnRangeOk = nullptr;
    QTableView* grdObjects = nullptr;
    QComboBox* cbSearchFields = nullptr;
    QPushButton* btnSearch = nullptr;
    QPushButton* btnPickAll = nullptr;
    QPushButton* btnUnPickAll = nullptr;
    QPushButton* btnPrefabLabels = nullptr;
    QPushButton* btnEditMessage = nullptr;
    QPushButton* btnRouting = nullptr;
    QPushButton* btnMsgLabel = nullptr;
    QPushButton* btnClose = nullptr;

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildControls();
    void FillCabinets();
    void FillModules(int cabinet);
    void FillDeviceTypes();
    void FillTree();
    void ResetRange();
    // Clears the picks of the objects shown before a filter change.
    void ClearShownPicks();
    void ApplyFilter();
    void WithBusyCursor(const std::function<void()>& work);
    static int CabinetCount();

    TObjectGrid grid_;
    TObjectGridModel* model_ = nullptr;
    ObjectFilterState filter_;
    std::vector<CabinetChoice> cabinets_;
    std::vector<ModuleChoice> modules_;
    std::vector<DeviceTypeChoice> deviceTypes_;
    std::vector<TreeNode> treeNodes_;
    std::vector<std::string> deviceTypeKeys_;
    bool treeMode_ = false;
    bool annunciation_ = false;
    bool filling_ = false;
    QColor changedColor_;
    std::vector<std::string> heldInstructionText_;
};

// The "Find" dialog: modeless, on top, over the object grid of its owner.
class TfmFind : public QDialog {
    Q_OBJECT
  public:
    TfmFind(TfmObjectCfg& owner, const std::vector<std::string>& fieldNames,
            std::filesystem::path historyFile = SearchHistoryPath());
    ~TfmFind() override;

    void FindNextClick();
    void CloseClick();
    bool Searching() const { return searching_; }

    QComboBox* cbFindWhat = nullptr;
    QCheckBox* chkMatchCase = nullptr;
    QComboBox* rgSearchFrom = nullptr;  // "Top", "Cursor"
    QPushButton* btnFindNext = nullptr;
    QPushButton* btnClose = nullptr;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void SetBusy(bool busy);

    TfmObjectCfg& owner_;
    TFindSearch search_;
    TSearchHistory history_;
    std::filesystem::path historyFile_;
    bool searching_ = false;
    bool cancel_ = false;
};

}  // namespace qor::objects
