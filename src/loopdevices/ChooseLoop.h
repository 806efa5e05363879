// What the "Select a Corvel Loop for Mapping" dialog lists and writes, without widgets: the cabinets
// that hold one of the edition's four Corvel loop-controller types, their cards, the upload's port,
// speed and mode kept in the project parameters, and the task-list rows an upload and the mapping
// read. Every entry carries its cabinet number and slot, so two cabinets with one label stay apart
// and no label reaches a query. Qt-free.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qor::loopdevices {

inline constexpr const char* kCommScreenOpenText =
    "A communication screen is already open.  Close it and try again!";
inline constexpr const char* kBaudRates[] = {"1200", "2400", "4800", "9600", "19200", "38400"};

class TChooseBemr {
  public:
    struct CabinetEntry {
        int cabinet = 0;
        std::string text;  // the label; with its number when another cabinet has the same label
        std::string label;
    };
    struct Card {
        int slot = 0;
        std::string label;
    };
    struct CommSettings {
        bool upload = false;
        std::string port;
        int baud = 0;
        std::optional<bool> network;  // empty: the project parameters have no "Network Download"
    };

    explicit TChooseBemr(int editionNumber);

    const std::vector<CabinetEntry>& Cabinets() const { return cabinets_; }
    // The Corvel cards of a cabinet in slot order.
    std::vector<Card> Controllers(int cabinet) const;

    // The upload preference and the stored port and speed; an empty port or a speed of 0 is filled
    // from the user's defaults and written back.
    CommSettings LoadCommSettings() const;
    void SaveCommSettings(const std::string& port, int baud) const;
    // Stores the mode when the project parameters have the field.
    void SaveDownloadMode(bool network) const;

    // Before an upload: every pending task-list action is cleared and the card's loop-data row asks
    // for the upload (action 3).
    void PrepareUpload(int cabinet, int slot) const;
    // After the communications window: the card's loop-data task ended in success, nothing of it left to
    // do, so the project's actual data are this upload's.
    bool UploadSucceeded(int cabinet, int slot) const;
    // The card's "Loop1 Mapping" flag of its loop-data task row.
    bool Loop1Mapping(int cabinet, int slot) const;

  private:
    int edition_;
    std::vector<CabinetEntry> cabinets_;
};

}  // namespace qor::loopdevices
