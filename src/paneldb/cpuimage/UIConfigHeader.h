// The user-interface configuration of a display: the tree of relocatable structures of its layout
// (UICFG.DB images, T_RELOCOBJ) linked with absolute panel addresses, followed by the language names, the
// font table, the text string tables and the character translation, all reached from the fields of the
// top structure "UICONFIGHEADER". The CPU image carries one per cabinet in place of the older font text;
// the keypad user-interface image (access/KeypadUserInterface.h) has the same form.
//
// Layout, from an empty stream whose first byte lies at panel address `base`:
//   structure 0 at offset 0; each entry of a structure that names another structure (its value k > 0)
//   gets the address of the even offset where structure k is appended, and structure k's own entries
//   follow at once: depth-first, in entry order. Every further block starts at the next even offset
//   (one zero byte after an odd length). Then the fields of UICONFIGHEADER, found by their offsets in
//   STRUCTS.DB: "Version" (4 bytes of BCD), "Bilingual" (1, bilingual only), and the addresses of
//   "Language1" (16-bit length and the name's bytes), "Language2" (bilingual only), "FontTable",
//   "TextStringTable1", "TextStringTable2" (bilingual only) and "DBTranslation" (16-bit count, then the
//   16-bit words of the translation). A field the layout does not write keeps the image's value.
//
// A structure index beyond the list, or one that leads back to a structure it hangs below, stops the
// build: the panel would otherwise follow an address into unrelated data, or the writer never end.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "paneldb/cpuimage/CpuSections.h"

namespace qor::core {
class T_RELOCOBJ;
class T_UIDATATYPES;
class T_FontTable;
class T_TextStringTable;
class T_WORDArray;
class TLanguage;
}  // namespace qor::core

namespace qor::paneldb {

inline constexpr const char* kUIConfigHeaderStruct = "UICONFIGHEADER";

// "Invalid Structs index (7) detected by UIConfigHeader.WriteToOutput()".
std::string InvalidStructsIndexMessage(std::uint64_t index);

// A language's name in its own code page (the default one when it names none).
std::string PanelLanguageName(const core::TLanguage* language);

struct TUIConfigContent {
    const std::vector<std::unique_ptr<core::T_RELOCOBJ>>* images = nullptr;
    const core::T_UIDATATYPES* dataTypes = nullptr;
    std::uint32_t version = 0;  // packed BCD
    bool bilingual = false;
    std::string language1, language2;  // the names' bytes as the panel shows them
    const core::T_FontTable* fontTable = nullptr;
    const core::T_TextStringTable* texts1 = nullptr;
    const core::T_TextStringTable* texts2 = nullptr;  // bilingual only; none writes an empty table
    const core::T_WORDArray* translation = nullptr;
    std::uint16_t translationCount = 0;  // the count the panel reads before the words
};

// Appends the structures at offset 0 of the empty `stream` and links them; raises with
// InvalidStructsIndexMessage for an index beyond the list or a cycle.
void WriteStructs(const std::vector<std::unique_ptr<core::T_RELOCOBJ>>& images, std::uint32_t base,
                  std::iostream& stream);
// The whole configuration into the empty `stream`.
void WriteUIConfiguration(const TUIConfigContent& content, std::uint32_t base, std::iostream& stream);

// The user-interface configuration of a cabinet's CPU image, from the run's common data.
class T_UIConfigHeader {
  public:
    T_UIConfigHeader(std::int32_t cabinet, const std::string& uiVersion, std::uint32_t sectionAddress,
                     const core::T_UICommonData& commonData);
    // The section's bytes; its first byte lies at the section address.
    std::vector<std::uint8_t> WriteToOutput() const;

  private:
    std::int32_t cabinet_;
    std::uint32_t version_;
    std::uint32_t address_;
    const core::T_UICommonData& commonData_;
};

class TUserInterfaceSection final : public ICpuSection {
  public:
    std::uint32_t Build(TCpuBuild& build, std::uint32_t address, TSectionStream& stream) override;
};

}  // namespace qor::paneldb
