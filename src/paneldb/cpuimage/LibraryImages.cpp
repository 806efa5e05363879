// The source code and font text sections of a CPU image.
#include "paneldb/cpuimage/LibraryImages.h"

#include "core/ModuleTypes.h"
#include "core/SharedTableFields.h"
#include "paneldb/cpuimage/DataSectionSupport.h"
#include "platform/db/Query.h"
#include "platform/fs/FsError.h"
#include "platform/helper/VersionText.h"

namespace qor::paneldb {

namespace cabinetfield = core::cabinetfield;

namespace {

constexpr int kFontTextDataType = 12;

}  // namespace

void TLibraryImageList::Add(db::Session& session, std::string file) {
    // Read before the file name is moved into the item. If the read throws, items_ and size_ are
    // unchanged.
    std::vector<std::uint8_t> image = ReadLibraryFile(session, file);
    // The address uses size_ as it was before this file. From address 1000, a first file of 300
    // bytes lies at 1000 and the second at 1300.
    TLibraryImage item{.file = std::move(file), .address = address_ + size_, .image = std::move(image)};
    size_ += item.Size();
    items_.push_back(std::move(item));
}

// Nothing is written between the files; the addresses given out by Add count on that.
void TLibraryImageList::Write(TSectionStream& stream) const {
    for (const TLibraryImage& item : items_) stream.WriteBytes(item.image);
}

TSourceCodeList::TSourceCodeList(std::uint32_t address, int cabinet, db::Session& session)
    : TLibraryImageList(address), cabinet_(cabinet), session_(session) {}

void TCabinetCodeVersions::Load(db::Session& session) {
    notAddCode = false;
    versions.clear();
    {
        db::Query project("TAV_WORK", "SELECT \"Not Add Code To CCUDB\" FROM \"PV_PROJ.DB\" LIMIT 1",
                          session);
        project.Open();
        // Without a project row the flag is false, so the code is embedded.
        notAddCode = !project.IsEmpty() && project.Fields(0).AsBoolean();
    }
    if (notAddCode) return;
    db::Query cab("TAV_WORK",
                  "SELECT " + cabinetfield::kCabinetNumber + ", " + cabinetfield::kAsmCodeVersion + ", " +
                      cabinetfield::kLpcCodeVersion + " FROM \"CABINET.DB\"",
                  session);
    cab.Open();
    // The assembler version goes to index 0 and the LPC version to index 1, the order in which
    // TSourceCodeList::Load lists its folders.
    for (cab.First(); !cab.Eof(); cab.Next())
        versions[static_cast<int>(cab.Fields(0).AsInteger())] = {cab.Fields(1).AsString(),
                                                                 cab.Fields(2).AsString()};
}

void TSourceCodeList::Load() {
    TCabinetCodeVersions versions;
    versions.Load(session_);
    Load(versions);
}

void TSourceCodeList::Load(const TCabinetCodeVersions& versions) {
    if (versions.notAddCode) return;
    const auto it = versions.versions.find(cabinet_);
    // The order is part of the result: TSourceCodeSection answers the address of the second item,
    // which has to be the LPC image.
    const char* folders[] = {"HEB", "LPC"};
    for (std::size_t i = 0; i < 2; ++i) {
        // A cabinet without a row is treated like one whose version is empty. If no file name
        // results, the build stops instead of producing an image that lacks code.
        const std::string version = it == versions.versions.end() ? std::string() : it->second[i];
        const std::string name = helper::VersionFormat(version, 1, 2);
        const std::string file = std::string("MICRO/") + folders[i] + "/" + name;
        if (name.empty())
            throw fs::FsError(
                "Cabinet " + std::to_string(cabinet_) + " names no code version for its code image",
                InstallationRoot(session_) / file);
        Add(session_, file);
    }
}

TTavFontText::TTavFontText(std::uint32_t address, int cabinet, db::Session& session)
    : TLibraryImageList(address), cabinet_(cabinet), session_(session) {}

void TTavFontText::Load() {
    db::Query project(
        "TAV_WORK", "SELECT \"Bilingual\", \"Primary LGID\", \"Secondary LGID\" FROM \"PV_PROJ.DB\" LIMIT 1",
        session_);
    project.Open();
    if (project.IsEmpty()) ThrowNoProjectParameters();
    // The count also serves as the last field index in the loop below: field 1 is the primary
    // language and field 2 the secondary one.
    languageCount_ = project.Fields(0).AsBoolean() ? 2 : 1;
    const std::string folder = "GLOBAL/TEXT/" + std::string(core::moduletype::kCpuFamily) + "/" +
                               CpuDataVersionFolder(cabinet_, kFontTextDataType) + "/";
    // One statement serves both languages. It is closed in each pass before the parameter changes
    // and it is opened again.
    db::Query font("TAV_GLOBAL", "SELECT \"Text\" FROM \"FONT.DB\" WHERE \"LGID\" = ?1", session_);
    for (int language = 1; language <= languageCount_; ++language) {
        font.SetParam(1, project.Fields(language).AsInteger());
        font.Open();
        // A language missing from FONT.DB and one with an empty text both give an empty name and
        // end in the same error. A longer name is cut to its first 10 bytes before the extension
        // is added.
        const std::string name =
            font.IsEmpty() ? std::string() : font.Fields(0).AsString().substr(0, kMaxNameLength);
        font.Close();
        if (name.empty())
            throw fs::FsError("The language " + std::to_string(project.Fields(language).AsInteger()) +
                                  " names no panel text file (FONT.DB \"Text\")",
                              InstallationRoot(session_) / folder);
        Add(session_, folder + name + ".CCU");
    }
}

std::uint32_t TSourceCodeSection::Build(TCpuBuild& build, std::uint32_t address, TSectionStream& stream) {
    db::Session& session = SessionOf(build);
    std::shared_ptr<TCabinetCodeVersions> own;
    // The key names no cabinet because the value holds the versions of all cabinets;
    // TSourceCodeList picks out its own.
    const auto& versions = RunValue<TCabinetCodeVersions>(
        build, "code versions",
        [&] {
            auto made = std::make_shared<TCabinetCodeVersions>();
            made->Load(session);
            return made;
        },
        own);
    TSourceCodeList code(address, build.cabinet, session);
    code.Load(versions);
    code.Write(stream);
    // Load adds both files, adds none or throws, so the list has two items or is empty here.
    return code.Items().size() > 1 ? code.Items()[1].address : 0;
}

std::uint32_t TFontTextSection::Build(TCpuBuild& build, std::uint32_t address, TSectionStream& stream) {
    db::Session& session = SessionOf(build);
    db::ReadScope reads(session);
    TTavFontText text(address, build.cabinet, session);
    text.Load();
    text.Write(stream);
    // Has to follow Load, which finds out the number of languages; before that FontFlag answers 0.
    build.fontFlag = text.FontFlag();
    return 0;
}

}  // namespace qor::paneldb
