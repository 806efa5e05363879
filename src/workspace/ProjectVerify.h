// The check and repair of the project tables in the work directory, run by an open when the user ticks
// "Verify project and repair".
//
// Pass 0 checks each table file (SQLite's integrity check, the layout and every value against its field)
// and rebuilds a damaged one into a fresh file from what can still be read; pass 1 compares every table
// with its skeleton and cross-checks module, detail and group tables against OBJECT.DB, copies the
// "Tav Index" of sensors and modules into it and removes the objects of empty module slots. Every problem
// is written to the log with " * ERROR * " and shown in a message box; rows a repair deletes are named in
// the log.
//
// The cross checks read each table once into keyed sets, so a project of 100,000 objects costs a few
// passes over its tables rather than a look-up query per row.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Schema.h"
#include "platform/db/Session.h"
#include "workspace/TableFileStamp.h"

namespace qor::workspace {

// The project tables in the order both passes visit them.
extern const std::array<std::string_view, 61> kVerifiedTables;

// What the verify window shows; the headless default shows nothing and never cancels.
class IVerifyView {
  public:
    virtual ~IVerifyView() = default;
    virtual void SetCaption(const std::string& /*caption*/) {}
    virtual void AddLogLine(const std::string& /*line*/) {}
    // Pass 0: bar 0 header, 1 indexes, 2 data, 8 rebuild; percent 0..100.
    virtual void SetPhaseProgress(int /*phase*/, int /*percent*/) {}
    virtual void ResetProgressBars() {}
    virtual void ShowPhaseBars(bool /*visible*/) {}
    // Pass 1: the one bar over the whole pass.
    virtual void SetDataProgress(int /*position*/, int /*maximum*/) {}
    // Lets window messages through; answers true when the user asked to cancel.
    virtual bool ProcessMessages() { return false; }
    // The end of pass 1: Close is enabled and the pass returns when it is clicked.
    virtual void WaitForClose() {}
};

class TProjectVerify {
  public:
    TProjectVerify(std::filesystem::path workDirectory, std::filesystem::path globalDirectory,
                   db::Session& session = db::Session::Default());

    // Problems go to the log (and so to the view), all of one run in one list.
    void SetView(IVerifyView* view) { view_ = view ? view : &nullView_; }

    // Pass 0 (integrity and rebuild) or 1 (structures and cross references, then the wait for Close).
    void RunPass(int pass);

    bool ErrorFound() const { return errorFound_; }
    bool Cancelled() const { return cancelled_; }
    const std::vector<std::string>& Log() const { return log_; }

  private:
    void AddLog(const std::string& line);
    void ReportError(const std::string& message);
    bool Messages();  // false when the pass must stop (cancel)

    void VerifyTableIntegrity();
    struct TableCheck;
    // The named tables' checks and repairs in turn; false when the pass was cancelled.
    bool VerifyTables(const std::vector<std::string>& names);
    void VerifyAndRebuildTable(const std::filesystem::path& file, std::string_view name, TableCheck check);
    void VerifyTableStructures();
    void RepairIndexes(const std::filesystem::path& file, std::string_view name);
    void CrossCheck(int tableNumber, std::string_view name);
    void CheckCabinetSlots(int tableNumber, std::string_view name);
    void CheckDetailCount(int tavIndex, std::string_view name);
    void CrossReferenceGroups();
    void SyncTavIndex(std::string_view tableName);
    void CheckNoneModules();
    void CheckCodePageTexts();
    // The scan of the objects' texts the code page check starts with, run beside the checks before it and
    // waited for before anything of the pass writes.
    void StartCodePageScan();
    void AwaitCodePageScan();
    // The user labels, keypad display labels and dialer texts the code page cannot show, in the build's
    // words.
    void CheckSettingTextsInCodePage(const std::string& codePage);
    void ListWorkFiles();
    std::filesystem::path WorkFile(std::string_view name) const;
    bool Exists(std::string_view name) const;

    std::filesystem::path work_, global_;
    db::Session& session_;
    IVerifyView nullView_;
    IVerifyView* view_ = &nullView_;
    bool errorFound_ = false, cancelled_ = false;
    int dataPosition_ = 0;
    std::vector<std::string> log_;
    std::map<std::string, std::filesystem::path> files_;  // the work directory's files by upper-case name
    // The layouts pass 0 found, by upper-case name, with the file's state when it was read: pass 1 takes
    // a layout from here while its file is as it was, instead of opening the file again.
    struct SeenLayout {
        TableFileStamp state;
        db::TableDef layout;
    };
    std::map<std::string, SeenLayout> seenLayouts_;
    db::TableDef LayoutOf(std::string_view name) const;
    // What the scan ahead found, with the object table's state before it read: whether a text lies
    // outside the code page (nothing when the scan failed, so that the check reads and reports itself).
    struct CodePageScan {
        std::optional<TableFileStamp> state;
        std::optional<bool> anyOutside;
    };
    std::future<CodePageScan> codePageScan_;
    std::optional<CodePageScan> codePageScanned_;
    // (cabinet, slot) of the objects by function flag, read once per pass.
};

}  // namespace qor::workspace
