// "Customize Q-Tav Environment": the preferences of the installation, the user's outside rules editor,
// the default serial port of this machine, the panel languages' fonts and the reset of the saved window
// placements.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFont>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/ui/Prompt.h"
#include "workspace/PreferenceSettings.h"

namespace qor::workspace {

class TfmPreferences : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    struct Options {
        std::filesystem::path deviceDirectory = "/dev";  // where the serial ports are listed from
        std::filesystem::path formsIni{};                // the placement store; empty: the program's
        // The font dialog; tests answer it. Empty: QFontDialog.
        std::function<std::optional<QFont>(const QFont& initial)> chooseFont{};
    };

    TfmPreferences(PreferenceSettings& settings, Options options, QWidget* parent = nullptr);
    ~TfmPreferences() override;
    std::string FormName() const override { return "TfmPreferences"; }

    QTabWidget* pcPreferences;
    QMap<QString, QCheckBox*> flagBoxes;  // by preference key
    QMap<QString, QButtonGroup*> choiceGroups;
    QComboBox* cbAutoContinue;
    QComboBox* cbComPort;
    QComboBox* cbBaudRate;
    QComboBox* cbDefaultCabinet;
    QComboBox* cbPseudoColor;
    QCheckBox* cbUseDefault;
    QLineEdit* edRulesEditor;
    QLineEdit* edParameters;
    QToolButton* sbBrowse;
    QPushButton* btnResetPostions;
    QTableWidget* grdFonts;
    QTableWidget* grdCharacters;
    QPushButton* btbnChangeFont;
    QPushButton* BitBtn1;  // OK
    QPushButton* BitBtn2;  // Cancel

    bool FontChanged() const { return fontChanged_; }

    void LoadSettings();
    void SaveSettings();
    // The values as the dialog's controls show them now.
    PreferenceValues ShownValues() const;
    void cbUseDefaultClick();
    void sbBrowseClick();
    void btnResetPostionsClick();
    void btbnChangeFontClick();
    void BitBtn2Click();

  private:
    void BuildBehaviorPage();
    void BuildConfigurationPage();
    void BuildFontPage();
    QCheckBox* Flag(QWidget* parent, const char* key, const QString& caption);
    QWidget* Choice(QWidget* parent, const char* key, const QString& caption, const QStringList& items);
    void FillFonts();
    void ShowCharacters();

    PreferenceSettings& settings_;
    Options options_;
    PreferenceValues values_;
    PreferenceValues loaded_;  // as the dialog showed them when it opened: OK stores only what differs
    std::vector<PreferenceSettings::LanguageFont> fonts_;
    bool fontChanged_ = false;
};

}  // namespace qor::workspace
