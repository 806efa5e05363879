// The compiler's companion questions about the project.
#include "rules/RuleSupport.h"

#include "core/ObjectKinds.h"
#include "core/SharedTableFields.h"
#include "platform/db/Table.h"
#include "platform/helper/AsciiText.h"

namespace qor::rules {

namespace dovfield = core::dovfield;

namespace {
// Questions about modules, profiles, switches and language are answered from project and global
// tables, read when first needed and then kept for the object's lifetime. Rows changed after that
// are not seen, so an instance should not outlive the compile it serves. A table that does not
// exist leaves its map empty, and lookups then fall back to a default answer.
int Int(db::Table& t, std::string_view f) { return static_cast<int>(t.FieldByName(f).AsInteger()); }
}  // namespace

RuleSupport::RuleSupport(std::string workDatabase, std::string globalDatabase, db::Session& session)
    : work_(std::move(workDatabase)), global_(std::move(globalDatabase)), session_(session) {}

int RuleSupport::ModuleClassOfTavIndex(int tavIndex) {
    namespace k = core::objectkind;
    switch (tavIndex) {
        case k::kQuilLoopController1:
        case k::kFrelLoopController1:
            return 5;
        case k::kTolkLoopController1:
            return 2;
        case k::kFrelLoopController:
        case k::kLoopController:
            return 4;
        case k::kTolkLoopController:
            return 1;
        case k::kVundLoopController:
        case k::kVunsLoopController:
            return 3;
        default:
            return 0;
    }
}

void RuleSupport::LoadModules() {
    // The engaged optional is itself the loaded mark, so an absent table is not looked for again
    // and an empty map is a valid result.
    if (modules_) return;
    modules_.emplace();
    // Joins a module row to its type's Tav Index; both sides are upper-cased so the match ignores
    // case, and the first of duplicate rows counts.
    std::map<std::pair<std::string, std::string>, int> typeTav;
    if (db::Table t(global_, "DOVTYPE.DB", session_); t.OpenReadOnlyIfExists())
        for (t.First(); !t.Eof(); t.Next())
            typeTav.emplace(std::make_pair(helper::UpperAscii(t.FieldByName("DOV Type").AsString()),
                                           helper::UpperAscii(t.FieldByName("Function Flag").AsString())),
                            Int(t, "Tav Index"));
    if (db::Table t(work_, "DOV.DB", session_); t.OpenReadOnlyIfExists())
        for (t.First(); !t.Eof(); t.Next()) {
            // The flag goes into the module key as stored; only the type lookup upper-cases it, so
            // callers must pass the stored case.
            const std::string flag = t.FieldByName(dovfield::kFunctionFlag).AsString();
            const auto it = typeTav.find(
                {helper::UpperAscii(t.FieldByName(dovfield::kDovType).AsString()), helper::UpperAscii(flag)});
            // An unknown type gets Tav Index 0, hence class 0, but the row is kept because its
            // Param 1 still decides whether switches are momentary.
            modules_->try_emplace(
                std::make_tuple(Int(t, dovfield::kCabinetNumber), Int(t, dovfield::kSlotPosition), flag),
                it == typeTav.end() ? 0 : it->second, Int(t, dovfield::kParam1));
        }
}

int RuleSupport::GetModuleClass(int cabinet, int slot, std::string_view functionFlag) {
    LoadModules();
    const auto it = modules_->find(std::make_tuple(cabinet, slot, std::string(functionFlag)));
    return it == modules_->end() ? 0 : ModuleClassOfTavIndex(it->second.first);
}

void RuleSupport::LoadProfiles() {
    if (profilesLoaded_) return;
    profilesLoaded_ = true;
    if (db::Table t(global_, "DEV_TYPE.DB", session_); t.OpenReadOnlyIfExists())
        for (t.First(); !t.Eof(); t.Next()) {
            const int tav = Int(t, "Tav Index");
            // Entry 0 belongs to SetDefaultProfile, so rows outside 1 to 255 are skipped and the
            // default may be set before or after loading.
            if (tav >= 1 && tav <= 255) profiles_[static_cast<std::size_t>(tav)] = Int(t, "Profile");
        }
    if (db::Table t(global_, "PROFILE.DB", session_); t.OpenReadOnlyIfExists())
        for (t.First(); !t.Eof(); t.Next())
            responseBits_.try_emplace({Int(t, "Profile"), Int(t, "Event Type")}, Int(t, "Response Bit"));
}

int RuleSupport::GetProfileResponseBit(int tavIndex, int eventType) {
    LoadProfiles();
    // Index 0 takes the default profile, while an index out of range or without a table row looks
    // up profile number 0.
    const int profile = tavIndex >= 0 && tavIndex <= 255 ? profiles_[static_cast<std::size_t>(tavIndex)] : 0;
    const auto it = responseBits_.find({profile, eventType});
    // Bits 0 to 14 keep the result positive in 16 bits: bit 3 gives 8 and bit 14 gives 16384.
    if (it == responseBits_.end() || it->second < 0 || it->second > 14) return eventType;
    return 1 << it->second;
}

bool RuleSupport::IsMomentarySwitch(int cabinet, int slot, std::string_view functionFlag, int address) {
    LoadModules();
    const auto it = modules_->find(std::make_tuple(cabinet, slot, std::string(functionFlag)));
    // Param 1 settles the question before the address is checked, so it holds for any address.
    if (it != modules_->end() && it->second.second == 1) return true;
    if (!displayLoaded_) {
        displayLoaded_ = true;
        if (db::Table t(work_, "DISPLAY.DB", session_); t.OpenReadOnlyIfExists())
            for (t.First(); !t.Eof(); t.Next())
                switches_.try_emplace({Int(t, "Cabinet Number"), Int(t, "Slot Position")},
                                      t.FieldByName("Switches").AsBytes());
    }
    const auto d = switches_.find({cabinet, slot});
    // A switch number outside 1 to 24 names no switch byte: not momentary.
    if (d == switches_.end() || address < 1 || address > 24) return false;
    const int k = address - 1;
    // Switch bytes lie in reverse order within each group of four: switch 1 is byte 3, switch 4 is
    // byte 0, switch 5 is byte 7 and switch 24 is byte 20.
    const std::size_t byte = static_cast<std::size_t>(4 * (k / 4) + 3 - k % 4);
    // A byte beyond the end of a short display field counts as not momentary.
    return byte < d->second.size() && d->second[byte] == 1;
}

bool RuleSupport::IsProjectBilingual() {
    if (!bilingual_) {
        // Setting false first caches the answer for a missing table, no rows or no such field;
        // otherwise the first row decides.
        bilingual_ = false;
        if (db::Table t(work_, "PV_PROJ.DB", session_); t.OpenReadOnlyIfExists()) {
            t.First();
            if (!t.Eof() && t.FindField("Bilingual")) bilingual_ = t.FieldByName("Bilingual").AsBoolean();
        }
    }
    return *bilingual_;
}

}  // namespace qor::rules
