// The marketplace section of a CPU image.
#include "paneldb/cpuimage/MarketplaceSection.h"

#include <stdexcept>

#include "core/market/MarketDefinition.h"
#include "paneldb/cpuimage/DataSectionSupport.h"
#include "platform/db/Table.h"

namespace qor::paneldb {

namespace {

// Overlays the project's own parameters on the market definition the build already holds, then
// appends the definition's bytes to the image stream. The parameters come from the first row of
// PV_PROJ.DB and are read apart from being applied, so one reading can serve several definitions.
// Applying must come before writing, because Write copies the definition as it stands at that
// moment. The two version limits are inclusive and affect only the key settings; the other
// parameters are applied for every version.
constexpr std::int32_t kKeySettingsVersion = 0x8100;
constexpr std::int32_t kAccessLevelOverrideVersion = 0x8301;

}  // namespace

TMarketPlace::TMarketPlace(core::TMarketPlaceDefinition& definition, std::int32_t cpuDbVersion,
                           db::Session& session)
    : definition_(definition), cpuDbVersion_(cpuDbVersion), session_(session) {}

void TProjectMarketValues::Load(db::Session& session) {
    db::Table project("TAV_WORK", "PV_PROJ.DB", session);
    project.SetReadOnly(true);
    project.Open();
    project.First();
    if (project.Eof()) ThrowNoProjectParameters();
    // Keeps null apart from a stored 0: a "Buzzer Reminder Def" of 0 still reaches both setters,
    // while null skips them.
    auto given = [&project](const char* field) -> std::optional<std::int64_t> {
        db::Field& f = project.FieldByName(field);
        return f.IsNull() ? std::nullopt : std::optional<std::int64_t>(f.AsInteger());
    };
    dateFormat = given("Date Format");
    twoStageTime = given("Two Stage Time");
    asCancelDelay = given("AS Cancel Delay Timer");
    testTimeout = given("Test Timeout Period");
    zoneResoundInhibit = given("Zone Resound Inhibit");
    buzzerReminder = given("Buzzer Reminder Def");
    keyPressures = core::ReadKeySettingsBlob(project, core::kKeyPressuresField);
    keyAccessLevels = core::ReadKeySettingsBlob(project, core::kKeyAccessLevelsField);
}

core::KeySettings TMarketPlace::ApplyProject(bool accessLevelOverride) {
    TProjectMarketValues values;
    values.Load(session_);
    return ApplyProject(accessLevelOverride, values);
}

core::KeySettings TMarketPlace::ApplyProject(bool accessLevelOverride, const TProjectMarketValues& values) {
    if (values.dateFormat) definition_.SetDateFormat(*values.dateFormat);
    if (values.twoStageTime) definition_.SetTwoStageTime(*values.twoStageTime);
    if (values.asCancelDelay) definition_.SetASCancelDelay(*values.asCancelDelay);
    // 3 minutes are passed on as 180.
    if (values.testTimeout) definition_.SetTestTimeout(*values.testTimeout * 60);
    if (values.zoneResoundInhibit) definition_.SetZoneResoundInhibit(*values.zoneResoundInhibit > 0);
    if (values.buzzerReminder) {
        // 0x0A14 (2580) splits into high byte 10 and low byte 20; bits above the lowest 16 are
        // dropped.
        definition_.SetBuzzerReminderHi((*values.buzzerReminder >> 8) & 0xFF);
        definition_.SetBuzzerReminderLo(*values.buzzerReminder & 0xFF);
    }
    // The parameters above are already applied here; only the key settings stay as the market
    // definition has them.
    if (cpuDbVersion_ < kKeySettingsVersion) return core::KeySettings{};

    const core::KeySettings& keyPressures = values.keyPressures;
    for (int key = 1; key <= 4; ++key)
        definition_.SetKeyPressure(key, keyPressures[static_cast<std::size_t>(key - 1)]);
    // Clears these keys in the definition only. The returned array still carries the project's own
    // values for them.
    for (int key = 5; key <= core::kKeySettingCount; ++key) definition_.SetKeyPressure(key, 0);
    // Both conditions are needed: at version 0x8300 a cabinet with the override still gets the
    // project's levels.
    const bool overridden = cpuDbVersion_ >= kAccessLevelOverrideVersion && accessLevelOverride;
    for (int key = 1; key <= 4; ++key)
        definition_.SetKeyAccessLevel(
            key, overridden ? 0 : values.keyAccessLevels[static_cast<std::size_t>(key - 1)]);
    return keyPressures;
}

std::size_t TMarketPlace::Size() const { return static_cast<std::size_t>(definition_.Size()); }

void TMarketPlace::Write(TSectionStream& stream) const {
    // Tested before Size() casts the length to an unsigned type, and before anything reaches the
    // stream.
    if (definition_.Size() <= 0)
        throw std::runtime_error("The project's market definition file could not be loaded (market \"" +
                                 definition_.MarketName() + "\"): a CPU database needs it");
    stream.WriteBytes(definition_.Image().first(Size()));
}

std::uint32_t TMarketplaceSection::Build(TCpuBuild& build, std::uint32_t, TSectionStream& stream) {
    // Tested first because the definition is dereferenced below.
    if (!build.marketplace) throw std::logic_error("The CPU image has no market definition.");
    db::Session& session = SessionOf(build);
    // Declared outside the call so that what RunValue leaves in it lives as long as the reference
    // `values`.
    std::shared_ptr<TProjectMarketValues> own;
    const auto& values = RunValue<TProjectMarketValues>(
        build, "market values",
        [&] {
            auto made = std::make_shared<TProjectMarketValues>();
            made->Load(session);
            return made;
        },
        own);
    TMarketPlace market(*build.marketplace, build.cpuDbVersion, session);
    build.keyPressures = market.ApplyProject(build.accessLevelOverride, values);
    market.Write(stream);
    return 0;
}

}  // namespace qor::paneldb
