// What the whole allocation library shares while it runs: the installation it works on, the caller's
// values, the single-company mode, the status line of the main window as the entry rules read it, the
// muster flag the door grid raises for one cell, the device cardholder limit and the outcome of the last
// primary-company check. One object holds it, so every form and the data module see the same values and
// the logic is tested without windows.
#pragma once

#include <filesystem>
#include <string>

namespace qor::resources {

// The load-status window ("Please wait...") as the start-up and the import drive it: a caption, a main
// bar and a second bar. The window itself belongs to the library's dialogs; tests record the calls.
class ILoadStatus {
  public:
    virtual ~ILoadStatus() = default;
    virtual void SetLoadStatus(int position, const std::string& text) = 0;
    virtual void SetLoadSubStatus(int position, const std::string& text) = 0;
    virtual void SetMax(int max) = 0;
    virtual void SetSubMax(int max) = 0;
    virtual void ShowSub(bool visible) = 0;
    virtual void Show(bool visible) = 0;
};

// A load status that shows nothing.
class NullLoadStatus final : public ILoadStatus {
  public:
    void SetLoadStatus(int, const std::string&) override {}
    void SetLoadSubStatus(int, const std::string&) override {}
    void SetMax(int) override {}
    void SetSubMax(int) override {}
    void ShowSub(bool) override {}
    void Show(bool) override {}
};

// The status window of an export: a caption and a bar.
class IExportStatus {
  public:
    virtual ~IExportStatus() = default;
    virtual void SetExportStatus(int position, const std::string& text) = 0;
    virtual void SetExportMax(int max) = 0;
    virtual int ExportPosition() const = 0;
};

class NullExportStatus final : public IExportStatus {
  public:
    void SetExportStatus(int position, const std::string&) override { position_ = position; }
    void SetExportMax(int) override {}
    int ExportPosition() const override { return position_; }

  private:
    int position_ = 0;
};

// The device limit of the door grid's current device before it is known (a Vyro-XM's).
inline constexpr int kDefaultCardholderLimit = 36000;
// The ODBC driver of the export data source, unless the setting names another.
inline constexpr const char* kDefaultOdbcDriver = "SQLite3";

struct UloContext {
    std::filesystem::path appDir;  // the installation; every path of the library hangs below it
    std::string caller;            // the calling program's product text
    int projectKind = 0;           // the calling program's project kind (the about box reads it)
    std::string odbcDriver = kDefaultOdbcDriver;

    bool singleCompany = false;     // the project has one company only
    bool noPrimaryCompany = false;  // the last primary-company check found readers without one
    int cardholderLimit = kDefaultCardholderLimit;

    // The main window's status line as the door rules see it.
    bool statusLineEnabled = true;
    std::string statusLineText;
    // Raised by the grid's colour handler for one muster-station row, taken back by the text handler.
    bool musterFlag = false;

    std::filesystem::path UloDirectory() const { return appDir / "WORK" / "ULO"; }
    std::filesystem::path WorkDirectory() const { return appDir / "WORK"; }
    std::filesystem::path GlobalDirectory() const { return appDir / "GLOBAL"; }
    std::filesystem::path UloSkeletonDirectory() const { return appDir / "GLOBAL" / "SKELETON" / "ULO"; }
};

}  // namespace qor::resources
