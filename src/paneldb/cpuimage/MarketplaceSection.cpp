// The marketplace section of a CPU image.
#include "paneldb/cpuimage/MarketplaceSection.h"

#include <stdexcept>

#include "core/market/MarketDefinition.h"
#include "paneldb/cpuimage/DataSectionSupport.h"
#include "platform/db/Table.h"

namespace qor::paneldb {

namespace {

constexpr std::int32_t kKeySettingsVersion = 0x8100;
constexpr std::int32_t kAccessLevelOverrideVersion = 0x8301;

}  // namespace

TMarketPlace::TMarketPlace(core::TMarketPlaceDefinition& definition, std::int32_t cpuDbVersion,
                           db::Session& session)
    : definition_(definition), cpuDbVersion_(cpuDbVersion), session_(session) {}

core::KeySettings TMarketPlace::ApplyProject(bool accessLevelOverride) {
    core::KeySettings keyPressures{};
    db::Table project("TAV_WORK", "PV_PROJ.DB", session_);
    project.SetReadOnly(true);
    project.Open();
    project.First();
    if (project.Eof()) ThrowNoProjectParameters();
    auto given = [&project](const char* field) -> db::Field* {
        db::Field& f = project.FieldByName(field);
        return f.IsNull() ? nullptr : &f;
    };
    if (db::Field* f = given("Date Format")) definition_.SetDateFormat(f->AsInteger());
    if (db::Field* f = given("Two Stage Time")) definition_.SetTwoStageTime(f->AsInteger());
    if (db::Field* f = given("AS Cancel Delay Timer")) definition_.SetASCancelDelay(f->AsInteger());
    if (db::Field* f = given("Test Timeout Period")) definition_.SetTestTimeout(f->AsInteger() * 60);
    if (db::Field* f = given("Zone Resound Inhibit")) definition_.SetZoneResoundInhibit(f->AsInteger() > 0);
    if (db::Field* f = given("Buzzer Reminder Def")) {
        const std::int64_t value = f->AsInteger();
        definition_.SetBuzzerReminderHi((value >> 8) & 0xFF);
        definition_.SetBuzzerReminderLo(value & 0xFF);
    }
    if (cpuDbVersion_ < kKeySettingsVersion) return keyPressures;

    keyPressures = core::ReadKeySettingsBlob(project, core::kKeyPressuresField);
    for (int key = 1; key <= 4; ++key)
        definition_.SetKeyPressure(key, keyPressures[static_cast<std::size_t>(key - 1)]);
    for (int key = 5; key <= core::kKeySettingCount; ++key) definition_.SetKeyPressure(key, 0);
    const core::KeySettings levels = core::ReadKeySettingsBlob(project, core::kKeyAccessLevelsField);
    const bool overridden = cpuDbVersion_ >= kAccessLevelOverrideVersion && accessLevelOverride;
    for (int key = 1; key <= 4; ++key)
        definition_.SetKeyAccessLevel(key, overridden ? 0 : levels[static_cast<std::size_t>(key - 1)]);
    return keyPressures;
}

std::size_t TMarketPlace::Size() const { return static_cast<std::size_t>(definition_.Size()); }

void TMarketPlace::Write(TSectionStream& stream) const {
    if (definition_.Size() <= 0)
        throw std::runtime_error("The project's market definition file could not be loaded (market \"" +
                                 definition_.MarketName() + "\"): a CPU database needs it");
    stream.WriteBytes(definition_.Image().first(Size()));
}

std::uint32_t TMarketplaceSection::Build(TCpuBuild& build, std::uint32_t, TSectionStream& stream) {
    if (!build.marketplace) throw std::logic_error("The CPU image has no market definition.");
    TMarketPlace market(*build.marketplace, build.cpuDbVersion, session_);
    build.keyPressures = market.ApplyProject(build.accessLevelOverride);
    market.Write(stream);
    return 0;
}

}  // namespace qor::paneldb
