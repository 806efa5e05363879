// The user-interface configuration: the linked structure tree and the header's tables.
#include "paneldb/cpuimage/UIConfigHeader.h"

#include <sstream>
#include <stdexcept>

#include "core/PanelDisplayData.h"
#include "core/PanelTextTables.h"
#include "core/market/Languages.h"
#include "platform/helper/Bcd.h"
#include "platform/helper/CodePage.h"
#include "platform/helper/VersionText.h"

namespace qor::paneldb {

namespace {

// Moves the write position to the end as a side effect; a caller that wants to write elsewhere
// must seek afterwards.
std::int64_t StreamSize(std::iostream& stream) {
    stream.seekp(0, std::ios::end);
    return static_cast<std::int64_t>(stream.tellp());
}

// The stream's end rounded up to an even offset, zero-filled up to it; the write position stays there.
std::int64_t AlignedEnd(std::iostream& stream) {
    const std::int64_t size = StreamSize(stream);
    // A size of 7 puts one zero at offset 7 and gives 8; a size of 8 adds nothing and gives 8.
    if (size % 2) stream.put('\0');
    return size + size % 2;
}

// Leaves the write position just behind the four bytes, so a caller that goes on appending has to
// seek back to the end.
void PutU32At(std::iostream& stream, std::int64_t at, std::uint32_t value) {
    stream.seekp(at);
    core::WriteBigEndian(stream, value, 4);
}

// The offset of a field of the top structure; the field must lie inside structure 0's image.
std::int64_t FieldOffset(const TUIConfigContent& c, const char* field, std::int64_t size) {
    const std::int64_t at = c.dataTypes->GetFieldOffset(kUIConfigHeaderStruct, field);
    const auto top = static_cast<std::int64_t>(c.images->front()->Image().size());
    // Structure 0 starts at stream offset 0, so the field's offset serves directly as a stream
    // offset. With an image of 40 bytes a 4-byte field may start at 36 but not at 37, where it
    // would run into the block behind.
    if (at < 0 || at + size > top)
        throw std::runtime_error(std::string("The user-interface structure ") + kUIConfigHeaderStruct +
                                 " has no field \"" + field + "\" inside its image.");
    return at;
}

// Writes the field's address (the aligned end) and leaves the write position at that end.
std::int64_t PointField(const TUIConfigContent& c, const char* field, std::uint32_t base,
                        std::iostream& stream) {
    const std::int64_t at = FieldOffset(c, field, 4);
    const std::int64_t end = AlignedEnd(stream);
    // With base 0x1000 and a stream of 101 bytes, the end is padded to 102 and the field receives
    // 0x1066.
    PutU32At(stream, at, base + static_cast<std::uint32_t>(end));
    // Without this seek the caller's block would overwrite the structure right behind the patched
    // field.
    stream.seekp(end);
    return end;
}

void WriteName(const TUIConfigContent& c, const char* field, const std::string& name, std::uint32_t base,
               std::iostream& stream) {
    PointField(c, field, base, stream);
    // The length counts bytes in the language's code page, not characters, and no terminator
    // follows the name.
    core::WriteBigEndian(stream, static_cast<std::uint32_t>(name.size()) & 0xFFFF, 2);
    stream.write(name.data(), static_cast<std::streamsize>(name.size()));
}

void WriteTexts(const TUIConfigContent& c, const char* field, const core::T_TextStringTable* texts,
                std::uint32_t base, std::iostream& stream) {
    const std::int64_t at = PointField(c, field, base, stream);
    // A missing table still gets a block of its own, so the field points at an empty table and not
    // at whatever comes next.
    if (texts)
        texts->WriteToStream(at, base, stream);
    else
        core::T_TextStringTable().WriteToStream(at, base, stream);
}

}  // namespace

std::string InvalidStructsIndexMessage(std::uint64_t index) {
    return "Invalid Structs index (" + std::to_string(index) + ") detected by UIConfigHeader.WriteToOutput()";
}

void WriteStructs(const std::vector<std::unique_ptr<core::T_RELOCOBJ>>& images, std::uint32_t base,
                  std::iostream& stream) {
    if (images.empty()) throw std::runtime_error(InvalidStructsIndexMessage(0));
    // Depth-first without recursion: a long chain of structures cannot exhaust the stack, and the path
    // from the top tells a structure that leads back to one it hangs below.
    struct Frame {
        // The structure's index in the list, the stream offset of this copy of it, and the next
        // entry to look at.
        std::size_t index;
        std::int64_t start;
        std::int32_t entry;
    };
    // Marks only the structures on the current path, not all those written: one named by two
    // parents is appended twice, each copy with its own address, and only a loop is refused.
    std::vector<bool> onPath(images.size(), false);
    std::vector<Frame> path{{0, images[0]->AppendDWordAligned(stream), 0}};
    onPath[0] = true;
    while (!path.empty()) {
        const std::size_t index = path.back().index;
        const core::T_RELOCOBJ& object = *images[index];
        if (path.back().entry >= object.GetEntryCount()) {
            onPath[index] = false;
            path.pop_back();
            continue;
        }
        // Advanced before descending, so that the parent resumes at its following entry once the
        // child is finished.
        const std::int32_t k = path.back().entry++;
        const std::uint32_t target = object.GetEntryValue(k);
        // Zero means no link, which also means that structure 0 can't be named as a child.
        if (target == 0) continue;
        if (target >= images.size() || onPath[target])
            throw std::runtime_error(InvalidStructsIndexMessage(target));
        const std::int64_t end = AlignedEnd(stream);
        // The parent is patched before the child is appended. With base 0x2000, a parent at 0, an
        // entry at offset 8 and a stream of 31 bytes, the end becomes 32 and 0x2020 is written at
        // 8.
        PutU32At(stream, path.back().start + object.GetEntryOffset(k),
                 base + static_cast<std::uint32_t>(end));
        path.push_back({target, images[target]->AppendWordAligned(stream), 0});
        onPath[target] = true;
    }
}

void WriteUIConfiguration(const TUIConfigContent& c, std::uint32_t base, std::iostream& stream) {
    // Has to come first: the fields below are patched into structure 0's image, which must already
    // be in the stream.
    WriteStructs(*c.images, base, stream);
    PutU32At(stream, FieldOffset(c, "Version", 4), c.version);
    if (c.bilingual) {
        stream.seekp(FieldOffset(c, "Bilingual", 1));
        stream.put('\1');
    }
    WriteName(c, "Language1", c.language1, base, stream);
    if (c.bilingual) WriteName(c, "Language2", c.language2, base, stream);
    // The argument is evaluated before the call, so the address is set and the write position is
    // at the aligned end when the font table starts writing.
    c.fontTable->WriteToStream(PointField(c, "FontTable", base, stream), stream);
    WriteTexts(c, "TextStringTable1", c.texts1, base, stream);
    if (c.bilingual) WriteTexts(c, "TextStringTable2", c.texts2, base, stream);
    PointField(c, "DBTranslation", base, stream);
    // The count comes from the content, not from the loop's bound, because the two can differ.
    core::WriteBigEndian(stream, c.translationCount, 2);
    for (std::int32_t i = 0; i < c.translation->GetCount(); ++i)
        core::WriteBigEndian(stream, c.translation->GetWord(i), 2);
    // A stream's failure state persists until it is cleared, so one check at the end is enough for
    // the writes above.
    if (!stream) throw std::runtime_error("The user-interface configuration could not be written.");
}

std::string PanelLanguageName(const core::TLanguage* language) {
    // No language gives an empty name, which WriteName stores as a length of 0.
    if (!language) return {};
    const std::int32_t codePage = language->CodePageID != 0 ? language->CodePageID : core::kDefaultCodePageID;
    return helper::EncodeToCodePage(language->LanguageName,
                                    helper::IconvCodePageName(static_cast<unsigned>(codePage)));
}

// ------------------------------------------------------------------------------------ CPU section

T_UIConfigHeader::T_UIConfigHeader(std::int32_t cabinet, const std::string& uiVersion,
                                   std::uint32_t sectionAddress, const core::T_UICommonData& commonData)
    : cabinet_(cabinet),
      version_(helper::VerToBCD(helper::VersionFormat(uiVersion, 1, 3), 6)),
      address_(sectionAddress),
      commonData_(commonData) {}

std::vector<std::uint8_t> T_UIConfigHeader::WriteToOutput() const {
    core::T_UIDisplayData* display = commonData_.FindDisplayData(cabinet_);
    if (!display)
        throw std::runtime_error("No user-interface data serves cabinet " + std::to_string(cabinet_) +
                                 ": its CPU has no display to build it for.");
    const core::T_FontTable& font = display->FontTable();
    constexpr std::int32_t kDoubleByte = 2;
    const std::int32_t words = display->UsedChars().GetCount();
    // Apart from the names and numbers, the content only points into the display and the common
    // data, which must outlive the write.
    TUIConfigContent c;
    c.images = &display->Images();
    c.dataTypes = &commonData_.DataTypes();
    c.version = version_;
    c.bilingual = commonData_.Bilingual();
    c.language1 = PanelLanguageName(commonData_.PrimaryLanguage());
    c.language2 = PanelLanguageName(commonData_.SecondaryLanguage());
    c.fontTable = &font;
    c.texts1 = display->GetTextTable(0);
    c.texts2 = display->GetTextTable(1);
    c.translation = &display->UsedChars();
    // For a two-byte font the count is doubled: 150 words are announced as 300, while the loop
    // still writes 150.
    c.translationCount = static_cast<std::uint16_t>(font.CharacterSize() == kDoubleByte ? 2 * words : words);
    std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
    WriteUIConfiguration(c, address_, stream);
    const std::string bytes = stream.str();
    return {bytes.begin(), bytes.end()};
}

// The address must be where the section's first byte will lie, since the links inside it are
// absolute.
std::uint32_t TUserInterfaceSection::Build(TCpuBuild& build, std::uint32_t address, TSectionStream& stream) {
    if (!build.commonData)
        throw std::logic_error("The user-interface configuration needs the run's user-interface data.");
    stream.WriteBytes(
        T_UIConfigHeader(build.cabinet, build.uiVersion, address, *build.commonData).WriteToOutput());
    return 0;
}

}  // namespace qor::paneldb
