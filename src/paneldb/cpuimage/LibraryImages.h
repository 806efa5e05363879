// The two CPU image sections that are copies of library files rather than data built from the project.
//
// Source code: the code images of the audio source unit and of the loop controllers in the versions the
// cabinet has chosen (CABINET.DB "ASM Code Version" and "LPC Code Version"), the files
// MICRO/HEB/<version> and MICRO/LPC/<version> of the installation (version in folder form, "02_00_00"),
// one after the other. The header keeps the address of each. Empty when the project's "Not Add Code To
// CCUDB" is set.
//
// Font text (images below CPU database version 0x8100): the panel's text file of the primary language,
// and of the secondary one in a bilingual project right after it: GLOBAL/TEXT/Q-CPU/<data version>/
// <name>.CCU, the name being the language's "Text" in FONT.DB and the data version the newest font text
// version compatible with the cabinet's CPU code. A bilingual project sets the header's font flag (16).
//
// Files are found without regard to letter case; a missing one stops the build with its path.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "paneldb/cpuimage/CpuSections.h"
#include "paneldb/cpuimage/DataSectionSupport.h"
#include "platform/db/Session.h"

namespace qor::paneldb {

// One embedded library file and the panel address it lands at.
struct TLibraryImage {
    std::string file;  // relative to the installation's root
    std::uint32_t address = 0;
    std::vector<std::uint8_t> image;
    std::uint32_t Size() const { return static_cast<std::uint32_t>(image.size()); }
};
using TSourceCode = TLibraryImage;
using TTavText = TLibraryImage;

// The files of a section, laid out from its address on.
class TLibraryImageList {
  public:
    explicit TLibraryImageList(std::uint32_t address) : address_(address) {}
    // Reads the file whole and places it after the ones before it.
    void Add(db::Session& session, std::string file);
    void Write(TSectionStream& stream) const;
    std::uint32_t Size() const { return size_; }
    const std::vector<TLibraryImage>& Items() const { return items_; }

  private:
    std::uint32_t address_;
    std::uint32_t size_ = 0;
    std::vector<TLibraryImage> items_;
};

// Whether the project embeds code, and the code versions each cabinet has chosen.
struct TCabinetCodeVersions {
    bool notAddCode = true;
    std::map<int, std::array<std::string, 2>> versions;  // audio source unit, loop controllers
    void Load(db::Session& session);
};

class TSourceCodeList : public TLibraryImageList {
  public:
    TSourceCodeList(std::uint32_t address, int cabinet, db::Session& session = db::Session::Default());
    void Load();
    // From versions read before.
    void Load(const TCabinetCodeVersions& versions);

  private:
    int cabinet_;
    db::Session& session_;
};

class TTavFontText : public TLibraryImageList {
  public:
    static constexpr std::uint16_t kBilingualFontFlag = 16;
    static constexpr std::size_t kMaxNameLength = 10;

    TTavFontText(std::uint32_t address, int cabinet, db::Session& session = db::Session::Default());
    void Load();
    int LanguageCount() const { return languageCount_; }
    std::uint16_t FontFlag() const { return languageCount_ == 2 ? kBilingualFontFlag : 0; }

  private:
    int cabinet_;
    db::Session& session_;
    int languageCount_ = 1;
};

class TSourceCodeSection final : public ICpuSection {
  public:
    // Answers the address of the second code image, 0 when the section is empty.
    std::uint32_t Build(TCpuBuild& build, std::uint32_t address, TSectionStream& stream) override;
};

class TFontTextSection final : public ICpuSection {
  public:
    // Sets build.fontFlag.
    std::uint32_t Build(TCpuBuild& build, std::uint32_t address, TSectionStream& stream) override;
};

}  // namespace qor::paneldb
