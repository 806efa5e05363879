// The keypad-display files k<nnnn>.BIN of an access-controller module: per keypad its settings, keys and
// routing masks, the keypads' tone sequences, the two-line messages of the partition pseudo points, the
// keypad user-interface image KUI.bin copied at a 4-byte boundary, and the table of the keypad's texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/PanelTextTables.h"
#include "paneldb/access/AccessFiles.h"
#include "paneldb/access/KeypadUserInterface.h"
#include "platform/db/Session.h"

namespace qor::paneldb {

inline constexpr std::size_t kKeypadHeaderSize = 84, kKeypadMarketBlockSize = 154, kKeypadSettingsSize = 220;
inline constexpr std::size_t kKeypadFixedPart =
    kKeypadHeaderSize + kKeypadMarketBlockSize + kKeypadSettingsSize;
inline constexpr std::size_t kKeypadMessageEntrySize = 44;
inline constexpr std::int64_t kKeypadMessageEntries = 255;
// The tone numbers in the order of their lists in the file.
inline constexpr int kKeypadToneOrder[14] = {8, 9, 10, 11, 12, 7, 6, 3, 1, 14, 2, 4, 5, 13};
inline constexpr const char* kKuiMissing =
    "The KUI.BIN file is missing!\n\r\n\rExit now and try the dB Conversion again.\n\r If the error "
    "continues, "
    "contact Technical Support.";

// What the keypad files take from the market's definition.
struct TKeypadMarketBlock {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kKeypadMarketBlockSize, 0);
};
// The market block of the open project's market: the first 128 bytes of its keypad type file (zero
// without one), the date format, the panel option flags and the definition's last byte.
TKeypadMarketBlock ReadKeypadMarketBlock(db::Session& session = db::Session::Default());

class TKeypadDisplayDatabases {
  public:
    struct Options {
        BuildClock clock{};
        // The program's own version text (the program file's version when empty).
        std::string programVersion{};
        // Asked while KUI.bin is built; true stops the build.
        KuiProgress kuiProgress{};
        // Builds KUI.bin for a start address (tests give their own); empty: the project's.
        std::function<bool(std::uint32_t start)> buildKui{};
        // The market block (tests give their own); empty: the project's.
        std::function<TKeypadMarketBlock()> marketBlock{};
    };

    explicit TKeypadDisplayDatabases(db::Session& session = db::Session::Default())
        : TKeypadDisplayDatabases(session, {}) {}
    TKeypadDisplayDatabases(db::Session& session, Options options);

    // Resets what one build keeps (the text table of the last module).
    void PreparePlxBuild();
    // Writes the file of every keypad display of the module; `written` is called after each. A first
    // build of the run (or a missing KUI.bin) makes KUI.bin anew. Returns the files written; none when
    // KUI.bin's build was cancelled.
    std::vector<std::filesystem::path> BuildPlxDatabases(std::int64_t dovSeqNo, bool firstBuild,
                                                         const std::function<void()>& written = {});

  private:
    db::Session& session_;
    Options options_;
    std::unique_ptr<core::T_TextStringTable> texts_;
    std::int64_t textsOf_ = -1;  // the module whose texts they are
};

}  // namespace qor::paneldb
