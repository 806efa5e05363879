// "Project Parameters": the editor of the open project's parameter row, a child window of the main
// window, at most one at a time.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QWidget>
#include <array>
#include <functional>

#include "core/TimeZones.h"
#include "core/controls/QorHHMM.h"
#include "core/controls/SpinEdit.h"
#include "workspace/PreferenceSettings.h"
#include "workspace/ProjectParameterEditing.h"

namespace qor::workspace {

class TfmProjectParameters : public QWidget {
    Q_OBJECT
  public:
    struct Options {
        std::filesystem::path zoneInfoRoot = core::kDefaultZoneInfoRoot;
        // Run when the window closes on a project that had no cabinets when it opened (the cabinet
        // configuration follows).
        std::function<void()> openCabinets{};
        // Run when the window closes (the main window's menus follow the market).
        std::function<void()> closed{};
        // The trouble-reminder test's tones: a tone of the frequency (Hz; 0 is silence) for the duration
        // (ms), returning when it has ended or was stopped; and the stop. Empty: the test is silent.
        std::function<void(int frequency, int durationMs)> playTone{};
        std::function<void()> stopTone{};
    };

    explicit TfmProjectParameters(Options options, QWidget* parent = nullptr,
                                  db::Session& session = db::Session::Default());
    ~TfmProjectParameters() override;

    // LoadParameters: the row into the controls (the window runs it once it is visible).
    void LoadParameters();
    ProjectParameterValues Values() const;

    void btnOkClick();
    void btnCancelClick();
    void cbMarketPlaceCloseUp();
    void btnMarketPlaceDescriptionClick();
    void btbnDefaultsClick();
    void btbnClearClick();
    void sbReCreatePseudoPointsClick();
    void cbTimeSourcesChange();
    void cbLang1Change();
    void cbLang2Change();
    void ckbBilingualClick();
    void pageParametersChange();
    // A key's function chosen: its access level's minimum follows the function.
    void cbKeyFunctionsChange(int key);
    // The trouble-reminder test: the on and off tones in turn until "Stop Test" or, without "Play Tone
    // Continuously During Test", after one round.
    void btbnBuzzerReminderTestClick();
    void btbnStopTestClick();

    QTabWidget* pageParameters;
    // Project
    QLineEdit* meUserLabel1;
    QLineEdit* meUserLabel2;
    std::array<QProgressBar*, 2> gaugeLabelFit;
    std::array<QLabel*, 2> lblLabelFit;
    QPlainTextEdit* memoDescription;
    // Operations
    QComboBox* cbMarketPlace;
    QPushButton* btnMarketPlaceDescription;
    QPushButton* sbReCreatePseudoPoints;
    QComboBox* cbLang1;
    QCheckBox* ckbBilingual;
    QComboBox* cbLang2;
    QComboBox* cbDateFormat;
    QCheckBox* cbWaterFlowSilence;
    QCheckBox* cbZoneResoundInhibit;
    QCheckBox* cbStandaloneMode;
    QCheckBox* cbRestoreEventOnDisable;
    QCheckBox* cbStandaloneAlarm;
    QCheckBox* cbReevaluateSet;
    QCheckBox* cbAllowDisables;
    QCheckBox* cbEnforceMarket;
    QComboBox* cbAlarmSilence;
    QComboBox* cbDrill;
    // Timing
    QSpinBox* seAutoSignalSilence;
    QSpinBox* seSilenceInhibit;
    QSpinBox* sePageInhibit;
    core::TQorSpinEdit* seUserTimeoutMin;
    core::TQorSpinEdit* seUserTimeoutSec;
    QCheckBox* cbEnableACPD;
    core::TQorSpinEdit* seACPwrDelayHours;
    core::TQorSpinEdit* seACPwrDelayMin;
    QSpinBox* seTwoStageTime;
    std::array<core::TQorSpinEdit*, 3> seTroubleResound;
    QSpinBox* seTestTimeout;
    QSpinBox* seASCancelDelay;
    core::TQorHHMM* teVunTestTime;
    QSpinBox* seScrollRate;
    QSpinBox* seDepletedBattery;
    core::TQorSpinEdit* seFeedbackResponse;
    // Network
    QComboBox* cbBaudRate;
    QComboBox* cbDataRiser;
    QComboBox* cbAudioRiser;
    // Key functions
    std::array<QComboBox*, 4> cbKeyFunctions;
    std::array<QSpinBox*, 4> seKeyAccess;
    QCheckBox* cbCCAccessOverride;
    QPushButton* btbnDefaults;
    QPushButton* btbnClear;
    // Trouble reminder
    QSpinBox* eseBuzzerReminderOn;
    QSpinBox* eseBuzzerReminderOff;
    QLabel* lblReminderOn;
    QLabel* lblReminderOff;
    QCheckBox* cbPlayContinuously;
    QPushButton* btbnBuzzerReminderTest;
    QPushButton* btbnStopTest;
    // Time synchronisation
    QComboBox* cbTimeSources;
    QComboBox* cbGatewayPortUsed;
    QCheckBox* cbPostCommTimeCheck;
    std::array<core::TQorSpinEdit*, 3> seIgnore;
    QComboBox* cbTimeZones;
    QPushButton* btnOk;
    QPushButton* btnCancel;

  protected:
    void closeEvent(QCloseEvent* event) override;
    // Escape is Cancel, as in the program's dialogs.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void CloseWindow();
    // How much of the panel display's line a label line fills.
    void ShowLabelFit(int line);
    void PlayTone(int durationMs, int frequency);
    void BuildPages();
    void ShowMarketDependentControls();
    void ApplyUserTimeoutRule();
    void ApplyAcPowerRule();
    int MarketId() const;
    void Reload();
    void FillPrimaryLanguages();
    void FillSecondaryLanguages();
    void FillKeyFunctionLists();
    void FillMarketList();
    const LanguageChoice* ChosenLanguage(const QComboBox* box, const std::vector<LanguageChoice>& list) const;

    Options options_;
    db::Session& session_;
    ProjectParametersModel model_;
    ProjectParameterValues values_;
    std::vector<core::TimeZoneEntry> zones_;
    std::vector<GatewayPort> gatewayPorts_;
    std::vector<LanguageChoice> primaryLanguages_, secondaryLanguages_;
    bool filling_ = false;  // the lists are being filled: their changes are not the user's
    std::optional<MarketRow> market_;
    std::optional<MarketParameterDefaults> marketDefaults_;  // of the market shown
    int acMinMinutes_ = 0, acMaxMinutes_ = 720;
    bool cabinetsExisted_ = false;
    bool inRule_ = false;
    bool testStopped_ = false;
    bool testing_ = false;         // the reminder test is sounding: the window waits for it to end
    bool closeAfterTest_ = false;  // the window was asked to close meanwhile
};

// Brings the open window forward or opens one (the Configure menu's Project command and the step after
// New).
void ShowProjectParameters();

}  // namespace qor::workspace
