// Feature requirements: the features of a project that work only when every cabinet's CPU runs
// application code of a given rank or newer, the findings when a cabinet's CPU is older, and the
// upgrades proposed for them ("Features not compatible with selected Q-CPU MicroCode"). The user ticks
// the upgrades to apply; only ticked ones are written into the cabinets.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/Session.h"
#include "platform/ui/Prompt.h"

namespace qor::core {

// The mask bits of the findings; bit 1 selects every finding but the bilingual telephone.
enum FeatureMask : int {
    kFeatureAll = 1,
    kFeatureBilingualFirephone = 2,
    kFeatureInstructionText = 4,
    kFeatureTroubleZones = 8,
    kFeatureDegradedMode = 16,
    kFeaturePartitions = 32,
    kFeatureTextGroupDevices = 64,
    kFeatureAndGroupDevices = 128,
    kFeatureMatrixGroupDevices = 256,
    kFeatureMsgAnnunciationDisplays = 512,
};

inline constexpr std::int64_t kNewestCpuLevel = 33555;
inline constexpr std::int64_t kUnknownCpuLevel = 32257;

struct TMicroCodeInfo {
    int Cabinet = 0;  // 0: all cabinets
    std::string Version;
    std::int64_t Required = 0;
    bool Mandatory = false;
    std::string Text;  // empty for a summary entry
};

// The dialog's content and its OK.
class TFeaturesModel : public ui::IModalForm {
  public:
    explicit TFeaturesModel(db::Session& session = db::Session::Default());
    std::string FormName() const override { return "TfmFeatures"; }

    // The findings for the mask; false when an upgrade is proposed (the dialog is to be shown).
    bool Evaluate(int checkMask);

    // --- the parts of the evaluation ---
    int CabinetCount() const { return cabinetCount_; }
    std::int64_t GetCabinetCpuLevel(int cabinet) const;
    bool HasTroubleZones() const;
    bool IsDegradedModeOn() const;
    bool HasInstructionTextGroups() const;
    bool HasBilingualFirephone(int cabinet) const;
    bool DeviceInMoreGroups(int limit, std::string_view tableName, int groupDov) const;
    bool PartitionsExist() const;
    bool HasMsgAnnunciationDisplays() const;
    void AddEntry(int cabinet, std::int64_t required, std::string text, bool mandatory);
    void ReduceUpdates();

    const std::vector<TMicroCodeInfo>& Entries() const { return entries_; }
    int MandatoryCount() const { return mandatoryCount_; }
    // The memo: the findings' texts, in list order (taken before the entries are reduced).
    const std::string& Recommendations() const { return recommendations_; }
    // Column 1 of an entry's grid row.
    static std::string RowCaption(const TMicroCodeInfo& entry);
    // The versions offered for an entry (its grid row's version list).
    std::vector<std::string> VersionChoices(const TMicroCodeInfo& entry) const;

    // The grid as the user left it: one tick and one version per entry; row 0 is ticked at start.
    std::vector<bool> ticked;
    std::vector<std::string> versions;

    // OK: writes the ticked upgrades (code and matching boot version) into their cabinets, through the
    // cabinet's writer (core/CabinetWrites.h), and answers the dialog's result: OK when the first row is
    // ticked or every mandatory row is.
    ui::ModalResult OkClick();

  private:
    bool Exists(std::string_view table) const;
    std::int64_t Count(const std::string& sql) const;

    db::Session& session_;
    int cabinetCount_ = 0;
    std::int64_t maxRequired_ = kNewestCpuLevel;
    int mandatoryCount_ = 0;
    std::vector<TMicroCodeInfo> entries_;
    std::string recommendations_;
};

// A cabinet's CPU code changes from one version to another (the message-annunciation routes follow it).
using CpuVersionChangeHook =
    std::function<void(int cabinet, const std::string& oldVersion, const std::string& newVersion)>;
void SetCpuVersionChangeHook(CpuVersionChangeHook hook);
// Tells the installed hook (the program installs the routing's, see RegisterCore) of a written change.
void NotifyCpuVersionChange(int cabinet, const std::string& oldVersion, const std::string& newVersion);

// How the dialog is shown: the program installs its window; by default the model itself goes to the
// prompt service (tests play the user on it).
using FeaturesPresenter = std::function<ui::ModalResult(TFeaturesModel&)>;
void SetFeaturesPresenter(FeaturesPresenter presenter);

// True when nothing needs a newer CPU version or the user confirms the proposed upgrades with OK. With
// `insist` the dialog is shown again until it ends with OK.
bool CheckFeatureCompatibility(int checkMask, bool insist, db::Session& session = db::Session::Default());

}  // namespace qor::core
