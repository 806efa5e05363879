/*
 * Creates and copies loop devices and holds the process-wide values they share: the map from Tav
 * Index to CCU Index and a pair of property IDs. SetTavIndex takes a device's CCU Index from that
 * map, which the first look-up fills from the library. Devices cannot be copied directly, so
 * NewOfSameKind makes an empty one that Assign can fill. Devices with different database names
 * share the one map, so ResetCCUIndexMap must come before a switch of library.
 */
#include "loopdevices/DeviceObjects.h"

#include <charconv>

#include "core/ProjectData.h"
#include "platform/db/Query.h"

namespace qor::loopdevices {

namespace {

int g_flagID = 0;
int g_companionID = 0;

std::array<int, 256> g_ccu{};

bool CCUMapFilled() { return g_ccu[10] == 2 && g_ccu[32] == 31 && g_ccu[44] == 67; }

void ReadCCUMap(const std::string& globalDatabase) {
    db::Query q(GlobalOr(globalDatabase),
                "SELECT \"Tav Index\", \"CCU Index\" FROM \"DEV_TYPE.DB\" "
                "ORDER BY \"Tav Index\", \"CCU Index\"");
    q.Open();
    // Later rows overwrite earlier ones, so the highest CCU Index of a Tav Index wins: rows (10,
    // 1) and (10, 2) store 2.
    for (q.First(); !q.Eof(); q.Next()) {
        const auto tav = q.Fields(0).AsInteger();
        if (tav < 0 || tav > 255) continue;
        g_ccu[static_cast<std::size_t>(tav)] = static_cast<int>(q.Fields(1).AsInteger());
    }
}

}  // namespace

MarketSettings MarketSettings::FromProject() {
    MarketSettings s;
    if (!core::ProjectDataExists()) return s;
    const auto& p = core::ProjectData();
    s.marketKeyMask = p.MarketKeyMask();
    s.market10 = p.IsMarket10();
    return s;
}

int SensorFlagPropertyID() { return g_flagID; }
int SensorFlagCompanionPropertyID() { return g_companionID; }
void SetSensorFlagPropertyIDs(int flagID, int companionID) {
    g_flagID = flagID;
    g_companionID = companionID;
}
void SetSensorFlagPropertyIDsForMarket(bool market10) {
    if (market10)
        SetSensorFlagPropertyIDs(3289, 3290);
    else
        SetSensorFlagPropertyIDs(1209, 1210);
}

int LookupCCUIndex(int tavIndex, const std::string& globalDatabase) {
    if (!CCUMapFilled()) ReadCCUMap(globalDatabase);
    if (tavIndex < 0 || tavIndex > 255) return 0;
    return g_ccu[static_cast<std::size_t>(tavIndex)];
}

void ResetCCUIndexMap() { g_ccu.fill(0); }

std::unique_ptr<TDeviceObj> NewDevice(DeviceKind kind) {
    switch (kind) {
        case DeviceKind::Sensor:
            return std::make_unique<TSensorObj>();
        case DeviceKind::Module:
            return std::make_unique<TModuleObj>();
        case DeviceKind::Plain:
            break;
    }
    return std::make_unique<TDeviceObj>();
}

TDeviceObj::TDeviceObj(DeviceKind kind) : kind_(kind) {
    if (kind == DeviceKind::Sensor) Properties.RootName = "SENSOR";
    if (kind == DeviceKind::Module) Properties.RootName = "MODULE";
}

std::unique_ptr<TDeviceObj> TDeviceObj::NewOfSameKind() const {
    auto d = NewDevice(kind_);
    // The new device needs the global name before its first SetTavIndex, which may read the
    // library through it.
    d->WorkDatabaseName = WorkDatabaseName;
    d->GlobalDatabaseName = GlobalDatabaseName;
    return d;
}

int TDeviceObj::LookupCCUIndex(int tavIndex) const {
    return loopdevices::LookupCCUIndex(tavIndex, GlobalDatabaseName);
}

void TDeviceObj::SetTavIndex(int tavIndex) {
    TavIndex = tavIndex;
    CCUIndex = LookupCCUIndex(tavIndex);
}

void TDeviceObj::Assign(const TDeviceObj& source) {
    ModelID = source.ModelID;
    SetTavIndex(source.TavIndex);
    // Must follow SetTavIndex, which has just stored the map's value; the source's own CCU Index
    // takes precedence.
    CCUIndex = source.CCUIndex;
    LabelText = source.LabelText;
    for (int i = 0; i < Properties.PropertyCount(); ++i) {
        const std::string name = Properties.PropertyName(i);
        if (source.Properties.PropertyExists(name))
            Properties.SetValue(name, source.Properties.GetValue(name));
    }
}

int TDeviceObj::IntProperty(const std::string& name) const {
    if (!Properties.PropertyExists(name)) return 0;
    const std::string text = Properties.GetValue(name);
    int value = 0;
    const auto* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, value);
    // The whole text must be a number: "12" gives 12, while "", "12a" and a value too large for
    // int give 0.
    if (ec != std::errc() || p != end) return 0;
    return value;
}

}  // namespace qor::loopdevices
