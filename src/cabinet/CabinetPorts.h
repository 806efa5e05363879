// A cabinet's two serial ports: their type and baud rate from the library's lists, the events they pass
// on (the filter bits), and for the gateway types their row in ECP.DB (routings, card-access events,
// command logging, control centre) with the control-centre points of the port.
//
// Qt-free; library texts and labels reach SQL only as bound values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cabinet/CabinetModules.h"
#include "platform/db/Session.h"
#include "platform/db/TableDefs.h"

namespace qor::cabinet {

// Filter bits of a port (and of the display, same layout); bit 7 is never used.
enum FilterBit : int {
    kAlarmBit = 1 << 0,
    kSupervisoryBit = 1 << 1,
    kTroubleBit = 1 << 2,
    kMonitorBit = 1 << 3,
    kServiceGroupBit = 1 << 4,
    kServiceDeviceBit = 1 << 5,
    kRestorationsBit = 1 << 6,
    kCommandsBit = 1 << 8,
    kPartitionEventsBit = 1 << 9,
    kGuardStationBit = 1 << 10,
    kAcknowledgementsBit = 1 << 11,
};
inline constexpr int kAllFilterBits = 0xF7F;

bool IsGatewayPortType(int type);  // 4, 5, 7, 10, 11
// Gateway settings are kept for these (the gateways and type 6).
bool HasGatewaySettings(int type);
// Types whose port may carry a message annunciation group.
bool AllowsAnnunciationGroup(int type);
// The filter bits a newly chosen type starts with; nullopt: the type leaves the bits as they are.
std::optional<int> DefaultFilterBits(int type);
bool FilterBoxesEnabled(int type);

// What besides the port type decides the filter boxes: "Acknowledgements" needs the market's
// acknowledgement option, "Restorations" the restoration events of the CPU code and market.
struct FilterBoxRules {
    bool marketOption = false;
    bool restorations = false;
};
// The bits whose boxes may be changed while the boxes are enabled (`enabled`) or not.
int EditableFilterBits(bool enabled, FilterBoxRules rules);
// The bits after "tick all" (`ticked`) or "untick all": "Acknowledgements" is ticked only with the
// market option, "Restorations" keeps its state without the restoration events.
int CheckedFilterBits(int bits, bool ticked, FilterBoxRules rules);
// Restoration events: the Q-CPU application of cabinet 1 from rank 33554, in markets 6, 7, 12 and 13.
bool RestorationsSupported(int marketId);

struct LibraryRow {
    int code = 0;
    std::string text;
};

struct GatewaySettings {
    int primary = 0;  // routing IDs; 0 when none is chosen
    int alternate = 0;
    int caEvents = 0;  // 0 none, 1 only abnormal, 2 all
    bool controlCenter = false;
    int commandLogging = 0;
};

struct PortSettings {
    int type = 0;
    int baud = 0;
    int filter = 0;
    int annunciationGroup = 0;
};

class CabinetPorts {
  public:
    explicit CabinetPorts(CabinetModules& modules, db::Session& session = db::Session::Default());

    std::vector<LibraryRow> PortTypes() const;  // in the library's order
    std::vector<LibraryRow> BaudChoices(int portType) const;
    std::optional<int> PortTypeCode(std::string_view text) const;
    std::string PortTypeText(int code) const;
    std::optional<int> BaudCode(std::string_view text) const;
    std::string BaudText(int code) const;

    PortSettings ReadPort(int cabinet, int port) const;
    // Stores the port's type and baud by their texts and its filter bits. A text missing from the
    // library keeps the port's previous code; the messages say which.
    std::vector<std::string> SavePort(int cabinet, int port, std::string_view typeText,
                                      std::string_view baudText, int filterBits);
    // A new type was chosen: the gateway row is written at once for the gateway types, removed (with the
    // port's control-centre point) for the plain ones; a type that allows no annunciation group clears
    // the port's. Returns the filter bits the type starts with (nullopt: unchanged).
    std::optional<int> ChangePortType(int cabinet, int port, int type);
    std::optional<GatewaySettings> Gateway(int cabinet, int port) const;
    void SaveGateway(int cabinet, int port, int type, const GatewaySettings& settings);
    // Leaving the page: a control-centre gateway port gets its points, any other port loses its point.
    void LeavePorts(int cabinet);

    // The cabinet's point at slot 1 (613 the display, 614 port 1, 615 port 2).
    bool HasCabinetPoint(int cabinet, int address) const;
    void DeleteCabinetPoint(int cabinet, int address);

  private:
    std::int64_t Exec(const std::string& sql, const std::vector<db::Value>& params) const;
    CabinetModules& modules_;
    db::Session& session_;
};

}  // namespace qor::cabinet
