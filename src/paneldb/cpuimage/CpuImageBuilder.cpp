// The CPU images of every cabinet, built aside and put in place as one stamped set.
#include "paneldb/cpuimage/CpuImageBuilder.h"

#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/CodeVersions.h"
#include "core/ModuleTypes.h"
#include "core/PanelDisplayData.h"
#include "core/ProjectData.h"
#include "core/RuleCompileOutput.h"
#include "core/SharedTableFields.h"
#include "core/VersionCompatibility.h"
#include "paneldb/cpuimage/CabinetImages.h"
#include "paneldb/cpuimage/MainDirectory.h"
#include "platform/db/Query.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/fs/FileNames.h"
#include "platform/helper/Bcd.h"
#include "platform/helper/ByteOrder.h"

namespace qor::paneldb {

namespace dovfield = core::dovfield;
namespace cabinetfield = core::cabinetfield;

namespace {

constexpr std::int64_t kBytesPerMemoryUnit = 1024000;
constexpr std::int64_t kReservedMemory = 512000;
constexpr const char* kUnknownUIVersion = "00.00.00";
constexpr const char* kFirstUIVersion = "01.00.00";

// The images of one run, aside until they all go in place together.
struct PendingImage {
    std::unique_ptr<fs::AtomicFile> file;
    std::uint64_t size = 0;
};

}  // namespace

std::string GetCpuUIVersion(db::Session&) {
    const std::int64_t mask = core::ProjectDataExists() ? core::ProjectData().MarketKeyMask() : 0xFFFFFFFF;
    const std::string code =
        core::GetMVersionText(1, mask, "TAV_WORK", "Version", core::moduletype::kCpuFamily, "CCU");
    std::string version = core::TVersionControl().GetCompatibleVersion(core::moduletype::kCpuFamily, 0, 17,
                                                                       core::moduletype::kCpuFamily, code);
    return version == kUnknownUIVersion ? kFirstUIVersion : version;
}

namespace {

// Each cabinet's CPU memory in units (DOV.DB "Param 1" of its CPU, slot 1), of every cabinet or of one.
std::map<int, std::int64_t> CpuMemoryUnits(db::Session& session, std::optional<int> cabinet = std::nullopt) {
    std::map<int, std::int64_t> units;
    db::Query q("TAV_WORK",
                "SELECT " + dovfield::kCabinetNumber + ", " + dovfield::kParam1 + " FROM \"DOV.DB\" WHERE " +
                    dovfield::kSlotPosition + " = 1 AND " + dovfield::kFunctionFlag + " = 'L'" +
                    (cabinet ? std::string(" AND " + dovfield::kCabinetNumber + " = ?1") : std::string()) +
                    " ORDER BY " + dovfield::kCabinetNumber + ", " + dovfield::kRailSegment + ", " +
                    dovfield::kDovType,
                session);
    if (cabinet) q.SetParam(1, *cabinet);
    // The first row of a cabinet in that order is its CPU.
    q.OpenForEachRow([&](const db::Query::RowReader& r) {
        units.try_emplace(static_cast<int>(r.AsInteger(0)), r.IsNull(1) ? 0 : r.AsInteger(1));
    });
    return units;
}

void CheckMemoryUnits(std::int64_t units, std::uint64_t imageSize) {
    if (static_cast<std::int64_t>(imageSize) > units * kBytesPerMemoryUnit - kReservedMemory)
        throw std::runtime_error(kInsufficientMemory);
}

// Each cabinet's "CCU Code Version" as CABINET.DB holds it; a cabinet without a row has none.
std::map<int, std::string> CpuCodeVersions(db::Session& session) {
    std::map<int, std::string> versions;
    db::Query q("TAV_WORK",
                "SELECT " + cabinetfield::kCabinetNumber + ", " + cabinetfield::kCcuCodeVersion +
                    " FROM \"CABINET.DB\"",
                session);
    q.OpenForEachRow([&](const db::Query::RowReader& r) {
        versions.emplace(static_cast<int>(r.AsInteger(0)),
                         r.IsNull(1) ? std::string() : std::string(r.AsText(1)));
    });
    return versions;
}

}  // namespace

void CheckCpuMemory(int cabinet, std::uint64_t imageSize, db::Session& session) {
    const auto units = CpuMemoryUnits(session, cabinet);
    CheckMemoryUnits(units.empty() ? 0 : units.begin()->second, imageSize);
}

TCpuImageBuilder::TCpuImageBuilder(TCpuSectionSet sections)
    : TCpuImageBuilder(std::move(sections), Options{}) {}

TCpuImageBuilder::TCpuImageBuilder(TCpuSectionSet sections, Options options)
    : sections_(std::move(sections)), options_(std::move(options)) {}

std::string TCpuImageBuilder::Incomplete() const {
    const auto missing = sections_.Missing();
    if (missing.empty()) return {};
    std::string names;
    for (CpuSection s : missing) names += (names.empty() ? "" : ", ") + std::string(SectionName(s));
    return "the Q-CPU builder is not complete: its sections " + names +
           " are not part of this program yet, so no CPU image is written";
}

void TCpuImageBuilder::Build(TBuildCall& call) {
    if (!Incomplete().empty()) throw std::logic_error(Incomplete());
    db::Session& session = options_.session ? *options_.session : db::Session::Default();
    // A set an earlier build was killed putting in place is finished (or dropped) before anything else.
    FinishImageSet(CabinetImagePath(1, session).parent_path());
    // The responses come from the compiled rule tables; a compile that stopped half way left them of two
    // compiles (core/RuleCompileOutput.h). The images in place stay: they are of the last whole compile.
    if (!core::RuleCompileOutputWhole(session.ResolveDirectory("TAV_WORK")))
        throw std::runtime_error(std::string(core::kCompileUnfinishedMessage));
    IConversionProgress& progress = call.progress;
    TNewDOVToConvert& item = call.item;
    std::vector<PendingImage> pending;
    bool placing = false;
    TCpuRunStore runStore;
    // Whatever stops the run leaves the images in place as they were, those of the last build that put a
    // whole set in place: this run's, made aside, go. The run's mark keeps the images in place from
    // passing for this run's (core/PanelBuildOutput.h).
    auto discardAll = [&] { pending.clear(); };
    try {
        std::string uiVersion;
        std::unique_ptr<core::T_UICommonData> commonData;
        if (item.NeedsUIConfig) {
            uiVersion = GetCpuUIVersion(session);
            TPlannedSteps steps([&progress] { return progress.StepCpuProgress(); },
                                [&progress] { return progress.Cancelled(); }, kUICommonDataSteps);
            auto onProgress = [&steps] { return steps(); };
            commonData = options_.makeCommonData
                             ? options_.makeCommonData(uiVersion, onProgress)
                             : std::make_unique<core::T_UICommonData>(uiVersion, onProgress);
            steps.Finish();
        }
        // Read once for the run: cabinets of one code version share its rank, asked of the library once.
        const auto memoryUnits = CpuMemoryUnits(session);
        const auto codeVersions = CpuCodeVersions(session);
        std::map<std::string, std::int64_t> rankOfVersion;
        for (int cabinet = 1; cabinet <= item.CabinetCount; ++cabinet) {
            if (progress.Cancelled()) return discardAll();
            const auto known = codeVersions.find(cabinet);
            const std::string codeVersion = known == codeVersions.end() ? std::string() : known->second;
            auto rank = rankOfVersion.find(codeVersion);
            if (rank == rankOfVersion.end())
                rank = rankOfVersion.emplace(codeVersion, core::GetCpuCodeVersionNumber(cabinet, codeVersion))
                           .first;
            const auto version = static_cast<std::int32_t>(rank->second);
            if (version < 0) {
                discardAll();
                throw EConversionAborted();
            }
            TMainDirectory directory(cabinet, uiVersion, version, sections_,
                                     {.programVersion = options_.programVersion,
                                      .now = options_.now,
                                      .progress = &progress,
                                      .session = &session,
                                      .runStore = &runStore});
            if (directory.CreationFailed()) {
                discardAll();
                throw EConversionAborted();
            }
            if (progress.Cancelled()) return discardAll();
            directory.BuildSections(commonData.get());
            directory.WriteHeader();
            if (core::ProjectDataExists()) core::ProjectData().Modified = true;
            const auto units = memoryUnits.find(cabinet);
            CheckMemoryUnits(units == memoryUnits.end() ? 0 : units->second, directory.ImageSize());
            pending.push_back({directory.TakeFile(), directory.ImageSize()});
            // The disk writes this image while the next cabinet's is made: the set's flushes at the
            // end then find little left to write.
            pending.back().file->StartFlush();
            if (progress.Cancelled()) return discardAll();
        }
        if (progress.Cancelled()) return discardAll();

        const db::TimeStamp now = options_.now ? options_.now() : db::TimeStamp::Now();
        char text[16];
        std::snprintf(text, sizeof text, "%02d%02d%02d", now.time.hour, now.time.minute, now.time.second);
        std::vector<std::uint8_t> stamp(4);
        helper::PutU32BE(stamp, 0, helper::VerToBCD(text, 6));
        const std::vector<std::uint8_t> padding(4, 0);
        for (auto& image : pending) {
            image.file->WriteAt(kBuildStampOffset, stamp);
            if (image.size == kPaddedImageSize) image.file->Write(padding);
        }
        std::vector<std::unique_ptr<fs::AtomicFile>> set;
        for (auto& image : pending) set.push_back(std::move(image.file));
        pending.clear();
        placing = true;
        PutImageSetInPlace(set);
        // An image counts as converted once it is where downloads take it from: the set goes in place
        // whole or not at all, so every cabinet's is counted here.
        for (std::size_t i = 0; i < set.size(); ++i) progress.Report(ConversionStep::CpuImage);
    } catch (...) {
        // Putting the set in place failed: the previous set is in place again, or the mark that makes
        // every reader refuse the images stays; neither is to be thrown away here.
        if (!placing) discardAll();
        throw;
    }
}

}  // namespace qor::paneldb
