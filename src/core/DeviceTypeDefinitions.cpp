/*
 * Loads the device-type table into a fixed array once, so that later look-ups are plain index
 * accesses. The constructor copies each row whose number fits into the slot of that number. The
 * four single-value getters go through Get, which holds the one range check for reading. A
 * separate file-level pointer makes one catalogue reachable for the program; it has to be set
 * before the accessor is called and does not own what it points to.
 */
#include "core/DeviceTypeDefinitions.h"

#include <stdexcept>

#include "platform/db/Table.h"
#include "platform/log/Log.h"

namespace qor::core {

namespace {

// The first `count` characters of a UTF-8 text.
std::string LeftChars(const std::string& s, std::size_t count) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut falls
        // before a lead byte and never splits a character. With count 4, "Gerät" is cut at byte 5
        // and gives "Gerä".
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (chars == count) return s.substr(0, i);
            ++chars;
        }
    }
    return s;
}

// Get returns a reference, so the empty record must outlive the call.
const TDeviceType kNoType{};

}  // namespace

TDeviceTypeDefinitions::TDeviceTypeDefinitions(db::Session& session) {
    db::Table table("TAV_GLOBAL", "DEV_TYPE.DB", session);
    table.SetReadOnly(true);
    table.Open();
    db::Field& tav = table.FieldByName("Tav Index");
    db::Field& name = table.FieldByName("Device Type");
    db::Field& deviceClass = table.FieldByName("Device Class");
    db::Field& ccu = table.FieldByName("CCU Index");
    db::Field& profile = table.FieldByName("Profile");
    db::Field& outputUsage = table.FieldByName("Output Usage");
    for (table.First(); !table.Eof(); table.Next()) {
        const std::int64_t index = tav.AsInteger();
        // Checked on the 64-bit value, before the casts below could narrow it into a valid slot.
        if (index < 0 || index >= kCount) {
            log::Warning("DEV_TYPE.DB: a row with Tav Index " + std::to_string(index) +
                         " lies outside 0..255");
            continue;
        }
        TDeviceType& type = types_[static_cast<std::size_t>(index)];
        type.DeviceType = LeftChars(name.AsString(), kMaxTextLength);
        type.DeviceClass = LeftChars(deviceClass.AsString(), kMaxTextLength);
        type.TavIndex = static_cast<std::int32_t>(index);
        type.CCUIndex = static_cast<std::int32_t>(ccu.AsInteger());
        type.Profile = static_cast<std::int32_t>(profile.AsInteger());
        type.OutputUsage = static_cast<std::int32_t>(outputUsage.AsInteger());
    }
    table.Close();
}

const TDeviceType& TDeviceTypeDefinitions::Get(int tavIndex) const {
    // A number in range without a row yields its untouched slot, whose TavIndex is still 0.
    if (tavIndex < 0 || tavIndex >= kCount) return kNoType;
    return types_[static_cast<std::size_t>(tavIndex)];
}

std::string TDeviceTypeDefinitions::GetName(int tavIndex) const { return Get(tavIndex).DeviceType; }

std::int32_t TDeviceTypeDefinitions::GetCCUIndex(int tavIndex) const { return Get(tavIndex).CCUIndex; }

std::int32_t TDeviceTypeDefinitions::GetProfile(int tavIndex) const { return Get(tavIndex).Profile; }

std::int32_t TDeviceTypeDefinitions::GetOutputUsage(int tavIndex) const { return Get(tavIndex).OutputUsage; }

namespace {
const TDeviceTypeDefinitions* publishedCatalogue = nullptr;
}  // namespace

void SetDeviceTypeDefinitions(const TDeviceTypeDefinitions* catalogue) { publishedCatalogue = catalogue; }

bool DeviceTypeDefinitionsExist() { return publishedCatalogue != nullptr; }

const TDeviceTypeDefinitions& DeviceTypeDefinitions() {
    if (!publishedCatalogue) throw std::logic_error("The device-type catalogue does not exist yet");
    return *publishedCatalogue;
}

}  // namespace qor::core
