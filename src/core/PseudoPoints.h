// The pseudo points of a project: the OBJECT.DB rows (function flag "L") that stand for system conditions
// rather than field devices — trouble and status points of the panel modules, points of the devices on
// an access controller's bus, control-centre points, project-wide points, one communication-fault point
// per cabinet and the configuration-mismatch points. They are made from the library Pseudo.DB (rows
// grouped by "DOV Type") and the message texts of TRANSLAT.DB.
//
// Point texts (entry 2 of a point's message list) are eight-digit address codes:
//   module point           "%2.2d%2.2d%4.4d" of cabinet, DOV address, device address
//   module without address "00000000"
//   project point          "0000%4.4d" of the device address
//   numbered project point "00%2.2d%4.4d" of the number and the device address
//
// "Text Edited" bit 0 keeps a user's label, bit 1 a user's message; the manager writes neither.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Session.h"
#include "platform/db/Table.h"
#include "platform/helper/MessageList.h"

namespace qor::core {

// Where a rebuild reports its progress (a status label of the calling window).
class PseudoStatus {
  public:
    virtual ~PseudoStatus() = default;
    virtual void Show(const std::string& text) = 0;
    virtual void Hide() = 0;
    // Lets the window process pending events between modules.
    virtual void ProcessMessages() {}
};

inline constexpr int kFirstAlarmPseudoAddress = 2;
inline constexpr int kProjectCabinet = 255;
inline constexpr int kMismatchPointCount = 19;

// The Pseudo.DB group of a module type ("Q-LCDXL" -> "Q-LCD", "Q-ZA8" -> "AMP", "Q-KEL" -> "Q-KEL").
std::string PseudoGroupOfModuleType(std::string_view moduleType);

// A library label used as a format with one integer argument ("CC%d_TROUBLE"). The library text is data,
// so it is never handed to printf: the first integer conversion (flags, width and precision kept) takes
// the number, "%%" is a percent sign, and anything else ("%s", "%n", a second "%d") stays as written.
std::string FormatWithInteger(std::string_view format, int value);
// The generated label of a module's pseudo point from its library label: the label alone for the
// project cabinet, the label as a format of the cabinet number for a control-centre point ("Q-CPU_CC..."),
// else the label followed by "_cc_ss".
std::string ModulePseudoLabel(std::string_view labelTemplate, int cabinet, int slot,
                              std::string_view moduleType);
// The generated label of a point of a device on an access-control bus: the label and "_cc_ss_dd".
std::string AccessDevicePseudoLabel(std::string_view labelTemplate, int cabinet, int slot, int deviceIndex);

class TPseudoManager {
  public:
    // `globalDir`: the alias "TAV_GLOBAL" (any letter case) or the installation's root directory;
    // `workDir`: the alias "TAV_WORK" or a directory. `textSetId` is the project's LOID, `languageId` the
    // primary language's LGID and `prependAddress` that language's "Prepend Address" flag (the project
    // settings' values, passed by the caller). Opens the tables once, raising the table engine's errors;
    // afterwards each operation opens them and lets them go, so a manager kept by a window holds none.
    TPseudoManager(std::string_view globalDir, std::string_view workDir, int textSetId, int languageId,
                   bool prependAddress, db::Session& session = db::Session::Default());
    // Corrects the power-supply points' device types (SetPowerSupplyPointTypes), then closes the tables.
    ~TPseudoManager();
    TPseudoManager(const TPseudoManager&) = delete;
    TPseudoManager& operator=(const TPseudoManager&) = delete;

    int TextSetId() const { return textSetId_; }
    int LanguageId() const { return languageId_; }
    bool PrependAddress() const { return prependAddress_; }
    const std::string& ErrorText() const { return errorText_; }
    const std::string& GlobalDir() const { return globalDir_; }
    const std::string& WorkDir() const { return workDir_; }

    // Re-creates every pseudo point of the project in place, keeping what the user edited. Never raises:
    // false with ErrorText naming the step that failed (the marked rows are then kept).
    bool RebuildPseudoPoints(PseudoStatus* status = nullptr);

    // `dovAddress` -1: the module has no DOV address yet.
    void AddModulePseudoPoints(int cabinet, int slot, int dovAddress, std::string_view functionFlag,
                               std::string_view moduleType, bool labelEdit);
    void AddProjectPseudoPoints();
    void AddProjectPoint(std::string_view group, int number);
    void AddPanelCommFaultPoints();
    void AddMismatchPoints();
    void AddControlCenterPoints();
    // `kind` 'c': keypad display; anything else a card reader. `deviceBase` is the bus index times 100.
    void AddKelBusPoints(int cabinet, int slot, char kind, int dovAddress, int deviceBase);
    // The same for several devices of one kind, with the tables opened once for all of them.
    void AddKelBusPoints(int cabinet, int slot, char kind, int dovAddress,
                         const std::vector<int>& deviceBases);

    int GetCabinetCount();  // 0 when CABINET.DB cannot be read
    void DeleteLastCabinetPoint();

    void MarkPseudoPoints();
    void DeleteMarkedPseudoPoints();

  private:
    struct Tables;
    // The tables are open while at least one Use lives.
    class Use {
      public:
        explicit Use(TPseudoManager& manager);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

      private:
        void Close();
        TPseudoManager& m_;
    };
    struct PointValues {
        int cabinet = 0;
        int slot = 0;
        int address = 0;
        std::string label;
        bool labelEdit = false;
        std::optional<int> dovAddress;  // none: cleared
        std::string prefix;
        std::string pointText;
        std::string commFaultGroup;  // set: the message is a numbered project point's
        int number = 0;
    };
    void SelectGroup(std::string_view group);
    // The points of one access-control device from the library rows of its kind, the group of that kind
    // selected and standing on its first row.
    void AddKelBusPointsOfGroup(int cabinet, int slot, char kind, int dovAddress, int deviceBase);
    int PseudoInt(const char* field);
    bool BeginPoint(int cabinet, int slot, int address, int& flags);
    void SetRoutingOnInsert(bool inserted);
    void WritePoint(const PointValues& values);
    bool FindTranslation(helper::MsgStringList& lines);
    void SetPointMessage(std::string_view prefix, std::string_view pointText);
    void SetCommFaultMessage(std::string_view group, int number, int address);
    void AddAccessControlBusPoints();

    db::Session& session_;
    std::string globalDir_;
    std::string workDir_;
    std::string mlsDir_;
    int textSetId_;
    int languageId_;
    bool prependAddress_;
    std::string errorText_;
    std::unique_ptr<Tables> t_;
    int uses_ = 0;
};

}  // namespace qor::core
