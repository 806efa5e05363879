/*
 * Carries out the edits of a loop card's device grid (adding, deleting, moving, labelling, special
 * settings) and asks the user where an edit would remove devices. The devices live in the
 * controller; beside them the editor keeps a map from key to link code, which shows how the
 * addresses of one model hang together, and an edit that places or removes devices has to update
 * both. Load comes first, because address counts are taken from the model trees it fills. Most
 * edits mark the device and the controller as modified, and Save hands the whole state to the
 * controller for writing.
 */
#include "loopdevices/VunEditor.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <set>

#include "core/CommonRoutines.h"
#include "core/LoopCardRoutines.h"
#include "core/ModuleTypes.h"
#include "core/ObjectKinds.h"
#include "core/ProjectCodePage.h"
#include "core/ProjectData.h"
#include "core/RowMaintenance.h"
#include "core/SharedTableFields.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/helper/CodePage.h"
#include "platform/helper/TextFit.h"
#include "platform/log/Log.h"
#include "platform/ui/Prompt.h"

namespace qor::loopdevices {

namespace dovfield = core::dovfield;
namespace okind = core::objectkind;

namespace {

// A plain pointer, so two of these cannot be joined with +: one operand has to be a std::string,
// hence the std::string(kCrLf) in the message texts.
const char* const kCrLf = "\r\n";

// Runs `read` in one read transaction over the tables it reads: one consistent state, and the files
// stay attached for all of it instead of once per statement.
template <class F>
void InOneRead(const std::string& alias, std::initializer_list<const char*> tables, F&& read) {
    db::Session& session = db::Session::Default();
    // Inside a caller's transaction the read simply joins it; a second one is opened only when
    // none is running.
    if (session.InTransaction()) {
        read();
        return;
    }
    std::vector<std::filesystem::path> files;
    for (const char* t : tables) files.push_back(session.ResolveTablePath(alias, t));
    db::Transaction tx(session, files);
    read();
    tx.Commit();
}

// The two model numbers of a personality module. A device of either may have a companion at key +
// kCompanionOffset, so adding, deleting, moving and labelling all ask this first.
bool IsPersonalityModel(std::int32_t id) { return id == kPersonalityModel || id == kPersonalitySecondModel; }

int LastFirstBankKey(int loop) { return DeviceKey(loop, kAddressesPerBank); }

}  // namespace

// Row n is configuration n, and column i is the Tav Index of the device at the group's key + i.
// The row number is what ApplySixInputConfiguration receives, so changing the order of the rows
// changes what a number means. In the mixed rows 19 comes before 17 and 17 before 11.
const std::array<std::array<std::int32_t, 6>, 16>& SixInputConfigurations() {
    static const std::array<std::array<std::int32_t, 6>, 16> table{{
        {19, 19, 19, 19, 19, 19},
        {17, 17, 17, 17, 17, 17},
        {11, 11, 11, 11, 11, 11},
        {19, 19, 19, 19, 19, 17},
        {19, 19, 19, 19, 19, 11},
        {19, 19, 19, 19, 17, 17},
        {19, 19, 19, 19, 17, 11},
        {19, 19, 19, 19, 11, 11},
        {19, 19, 19, 17, 17, 17},
        {19, 19, 19, 17, 17, 11},
        {19, 19, 19, 17, 11, 11},
        {19, 19, 19, 11, 11, 11},
        {19, 19, 17, 17, 17, 17},
        {19, 19, 17, 17, 17, 11},
        {19, 19, 17, 17, 11, 11},
        {19, 19, 17, 11, 11, 11},
    }};
    return table;
}

std::optional<std::string> PersonalityCaption(int personality) {
    static const char* const captions[] = {
        "Virtual Addresses",
        "AS1668 Module with Affect Area Relay",
        "Dual Fire Int with Relay ACK and 2 programmable Relays",
        "Dual Flow Switch I/O and 2 programmable Relays",
        "Dual Monitored Relay and 2 programmable Relays",
        "Dual Silent Input with 4 programmable Relays",
        "Dual Reporting Input with 4 programmable Relays",
    };
    // The 6 is the last index of captions and has to follow the array when a caption is added or
    // taken out.
    if (personality < 0 || personality > 6) return std::nullopt;
    return std::string(captions[personality]);
}

// The code depends on the key, so it must be worked out again when a module moves. Choice 0 goes
// by parity: key 1005 gives 1, key 1006 gives 2. Any other choice runs in steps of four keys: 1005
// % 4 is 1 and gives 3, 1006 gives 4, 1007 gives 5 and 1008 gives 6.
int PersonalityFor(int key, int choiceIndex) {
    if (choiceIndex == 0) return key % 2 == 1 ? 1 : 2;
    switch (key % 4) {
        case 1:
            return 3;
        case 2:
            return 4;
        case 3:
            return 5;
        default:
            return 6;
    }
}

// The lowest bit comes first: 5 gives on, off, on, off. Bits above the fourth are ignored.
std::array<bool, 4> DipSwitches(int value) {
    return {(value & 1) != 0, (value & 2) != 0, (value & 4) != 0, (value & 8) != 0};
}

// Puts one character in place of one character, so the length test in TypeLabelKey holds for the
// translated key too.
char TranslateLabelKey(char key, LabelField field) {
    switch (key) {
        case ' ':
            return '_';
        case '#':
        case '*':
            return '@';
        case '%':
            return field == LabelField::DeviceGrid ? '@' : key;
        case '\'':
        case '`':
            return '.';
        case '<':
        case '{':
            return '(';
        case '>':
        case '}':
            return ')';
        case '[':
            return field == LabelField::ObjectLabel ? '(' : key;
        case ']':
            return field == LabelField::ObjectLabel ? ')' : key;
        default:
            return key;
    }
}

bool TypeLabelKey(std::string& label, char key, LabelField field, bool hasSelection) {
    // Handled before the length test, so that a full label can still be shortened. On an empty
    // label the key counts as taken and changes nothing.
    if (key == '\b') {
        if (!label.empty()) label.pop_back();
        return true;
    }
    if (label.size() >= core::kMaxLabelLength && !hasSelection) return false;
    label.push_back(TranslateLabelKey(key, field));
    return true;
}

// --- the editor ---

TVunEditor::TVunEditor(int cabinet, int slot, MarketSettings market)
    : market_(market), controller_(std::make_unique<TVunLoopController>(cabinet, slot, "", "", market)) {
    // The family's flag properties carry other numbers in the market with two address banks.
    SetSensorFlagPropertyIDsForMarket(market.market10);
}

TVunEditor::TVunEditor(int cabinet, int slot) : TVunEditor(cabinet, slot, MarketSettings::FromProject()) {}

void TVunEditor::Load() {
    InOneRead(kWorkDatabase, {"LPC.DB", "LoopDeviceDefault.DB", "LOOPDEVICE.DB", "OBJECT.DB"},
              [&] { controller_->LoadAll(); });
    // The order matters: the link codes need the loaded devices and, through ModelAddressCount,
    // the trees. Links built before the trees would show every device as a single one, apart from
    // the multi-zone interfaces on the first rows.
    trees_ = controller_->FillModelTrees();
    links_.clear();
    for (int loop = 1; loop <= LoopCount(); ++loop) RefreshLoopLinks(loop);
}

// A first-bank row shows its key. A second-bank row is numbered from 1 again under the loop number
// plus 2: the fifth row of loop 1's second bank is (1 + 2) * 1000 + 5, shown as 3005.
std::string TVunEditor::AddressText(int loop, int row) {
    if (row <= kAddressesPerBank) return std::to_string(KeyOfRow(loop, row));
    return std::to_string((loop + 2) * 1000 + row - kAddressesPerBank);
}

// A model takes as many addresses as its tree node has children. A model in neither tree gives 0,
// which callers that need a size raise to 1.
int TVunEditor::ModelAddressCount(const std::string& modelName) const {
    for (const auto* tree : {&trees_.modules, &trees_.sensors})
        for (const auto& node : *tree)
            if (node.caption == modelName) return static_cast<int>(node.children.size());
    return 0;
}

int TVunEditor::ModelAddressCount(std::int32_t modelID) const {
    const TModelObj* m = controller_->ModelMgr().FindModel(modelID);
    return m ? ModelAddressCount(m->Model) : 0;
}

int TVunEditor::PositionAt(int loop, int key) const {
    const TDeviceObj* d = controller_->FindDevice(loop, key);
    // A free key answers 2, the same as the second address of a group, so that it never passes for
    // the start of a device. Callers that treat free keys differently must ask DeviceExists first.
    if (d == nullptr) return 2;
    const TModelObj* m = controller_->ModelMgr().FindModel(d->ModelID);
    // An unknown model, or a device number below 1, counts as the first address.
    return m ? std::max(1, static_cast<int>(m->DeviceNumber)) : 1;
}

std::optional<std::pair<int, int>> TVunEditor::GroupOf(int loop, int key) const {
    const TDeviceObj* d = controller_->FindDevice(loop, key);
    if (d == nullptr) return std::nullopt;
    // The range is worked out from the model, not from the neighbouring devices: the third address
    // of a four-address model at key 1012 gives 1010 to 1013, whether or not the other keys are
    // filled. For a one-address model the device number is ignored, so it cannot shift the range.
    const int count = std::max(1, ModelAddressCount(d->ModelID));
    const int position = count == 1 ? 1 : PositionAt(loop, key);
    const int first = key - (position - 1);
    return std::make_pair(first, first + count - 1);
}

// --- link codes ---

LinkCode TVunEditor::Link(int key) const {
    auto it = links_.find(key);
    return it == links_.end() ? LinkCode::None : it->second;
}

void TVunEditor::SetLinkImage(int key, int count, int number) {
    // Tested first, because the only address of a model is both its first and its last. With a
    // count of 4, the numbers 1 to 4 give First, Middle, Middle, Last.
    if (count <= 1)
        links_[key] = LinkCode::Single;
    else if (number == 1)
        links_[key] = LinkCode::First;
    else if (number == count)
        links_[key] = LinkCode::Last;
    else
        links_[key] = LinkCode::Middle;
}

void TVunEditor::RefreshLinkImage(int loop, int key) {
    const TDeviceObj* d = controller_->FindDevice(loop, key);
    if (d == nullptr) {
        // No entry is how a free key is stored; Link answers None for it.
        links_.erase(key);
        return;
    }
    const int count = std::max(1, ModelAddressCount(d->ModelID));
    SetLinkImage(key, count, count == 1 ? 1 : PositionAt(loop, key));
}

void TVunEditor::RefreshLoopLinks(int loop) {
    const int first = DeviceKey(loop, 1);
    const int last = DeviceKey(loop, RowCount());
    // The map is ordered by key, so this clears both banks of this loop and leaves the others.
    // Without it, codes of devices that have gone would stay, since the loop below visits only
    // existing devices.
    links_.erase(links_.lower_bound(first), links_.upper_bound(last));
    // Each model's address count is looked up once: a loop is hundreds of devices of a few models, and its
    // links are refreshed at each showing of its page.
    std::map<std::int32_t, int> counts;
    for (const auto& [key, device] : controller_->Devices(loop)) {
        auto [count, added] = counts.try_emplace(device->ModelID, 1);
        if (added) count->second = std::max(1, ModelAddressCount(device->ModelID));
        SetLinkImage(key, count->second, count->second == 1 ? 1 : PositionAt(loop, key));
    }
    // The multi-zone interfaces on the loop's first rows form their group whatever follows them.
    const std::string model = controller_->GetModelName(loop, first);
    if (model == "ZP086" || model == "ZP031") {
        const int count = model == "ZP086" ? 2 : 8;
        for (int n = 1; n <= count; ++n) SetLinkImage(first + n - 1, count, n);
    } else if (!model.empty()) {
        links_[first] = LinkCode::Single;
    }
}

// --- grid rules ---

bool TVunEditor::CanDeleteOrMove(int loop, int row) const {
    // A group is handled only from its first address, and a free row is refused as well, because
    // PositionAt answers 2 for it. Second-bank rows are never offered.
    return row <= kAddressesPerBank && PositionAt(loop, KeyOfRow(loop, row)) <= 1;
}

bool TVunEditor::ModelChoiceAllowed(int loop, int row) const {
    if (row > kAddressesPerBank) return false;
    const int key = KeyOfRow(loop, row);
    // Asked before PositionAt, whose answer of 2 for a free key would otherwise refuse the very
    // rows that can take a new model. For a filled row, positions 2 to 6 are refused.
    if (!controller_->DeviceExists(loop, key)) return true;
    const int number = PositionAt(loop, key);
    return number < 2 || number > 6;
}

bool TVunEditor::DeviceTypeChoiceAllowed(int loop, int row) const {
    const int key = KeyOfRow(loop, row);
    const TDeviceObj* d = controller_->FindDevice(loop, key);
    if (d == nullptr) return false;
    // Only the market10 setting limits the choice. There the device must stand at position 7 or
    // higher, have one of the listed Tav Indexes or be one of the two named models.
    if (!market_.market10) return true;
    const int t = d->TavIndex;
    return PositionAt(loop, key) > 6 || t == 10 || t == 12 || t == 13 || t == 14 || t == 19 ||
           d->ModelID == kHeatPhotoModel || d->ModelID == kVunMonitorModel;
}

// Returns the original numbers of the choices that stay, and moves itemIndex from the full list to
// the shortened one. For a six-input model with 7 choices, item 2 goes first and then the fifth of
// those left, item 5, which leaves 0, 1, 3, 4, 6. An itemIndex of 3 becomes 2, and one of 5
// becomes -1.
std::vector<int> TVunEditor::VisibleTypeChoices(std::int32_t modelID, int count, int& itemIndex) {
    std::vector<int> keep;
    for (int i = 0; i < count; ++i) keep.push_back(i);
    if (count > 1 && modelID >= kSixInputModel && modelID <= kSixInputLastModel) {
        keep.erase(keep.begin() + 2);
        if (keep.size() > 4) keep.erase(keep.begin() + 4);
        // The current index follows its item; an item taken out leaves nothing selected.
        auto it = std::find(keep.begin(), keep.end(), itemIndex);
        itemIndex = it == keep.end() ? -1 : static_cast<int>(it - keep.begin());
    }
    return keep;
}

// --- adding ---

int TVunEditor::FindFreeRun(int loop, int n, int startRow) const {
    int run = 0;
    for (int row = std::max(1, startRow); row <= kAddressesPerBank; ++row) {
        // Counts free rows in a row and starts again at each device. With n = 3 and rows 4 to 6
        // free, the count reaches 3 at row 6 and the answer is 6 - 3 + 1 = 4. Only the first bank
        // is searched; 0 means there is no such run.
        run = controller_->DeviceExists(loop, KeyOfRow(loop, row)) ? 0 : run + 1;
        if (run == n) return row - n + 1;
    }
    return 0;
}

int TVunEditor::FindFreeRunAddress(int loop, int n) const {
    const int row = FindFreeRun(loop, n, 1);
    // The 0 for "no run" is passed on as it is, since KeyOfRow would turn it into a number that
    // looks like a key.
    return row == 0 ? 0 : KeyOfRow(loop, row);
}

TVunEditor::Overlap TVunEditor::ListOverlappedDevices(int loop, int key, int n) const {
    Overlap result;
    // Every key of a group yields the same pair, so the set lists each device once, in key order.
    std::set<std::pair<int, int>> groups;
    int end = key + n - 1;
    for (int k = key; k <= end && k <= LastFirstBankKey(loop); ++k) {
        auto g = GroupOf(loop, k);
        if (!g) continue;
        groups.insert(*g);
        // Devices are removed whole, so the range grows to the end of each group it touches: two
        // addresses wanted at 1010, with a group on 1011 to 1014, make the search run on to 1014.
        end = std::max(end, g->second);
    }
    for (const auto& [first, last] : groups) {
        const std::string name = controller_->GetModelName(
            loop, controller_->DeviceExists(loop, first) ? first : std::max(first, key));
        char line[96];
        std::snprintf(line, sizeof line, "%s : %4.2d - %4.2d", name.c_str(), first, last);
        result.lines.emplace_back(line);
        // The range starts at the wanted key or at the first group, whichever is lower: for key
        // 1010, a group from 1008 gives 1008 and one from 1011 gives 1010.
        result.start = result.start == 0 ? std::min(first, key) : std::min(result.start, first);
        result.stop = std::max(result.stop, last);
    }
    return result;
}

// Returns the key to place the devices at, or 0 when nothing may be placed. After a Yes to the
// removal question the devices in the way are already gone on return; when the other address is
// taken, nothing has been deleted.
int TVunEditor::CheckRoomForDevices(int loop, int key, int n) {
    if (LastFirstBankKey(loop) < key + n - 1) {
        const std::string text = std::string("There is not enough room to add these devices") + kCrLf +
                                 "at the selected address!" + kCrLf + kCrLf;
        const int run = FindFreeRunAddress(loop, n);
        if (run == 0) {
            ui::Prompt().MessageDlg(text, ui::MsgKind::Error, ui::MsgButton::OK);
            return 0;
        }
        const auto answer =
            ui::Prompt().MessageDlg(text + kCrLf + " Press \"Yes\" to add the new device at address " +
                                        std::to_string(run) + " instead.",
                                    ui::MsgKind::Warning, ui::MsgButton::YesNo);
        return answer == ui::ModalResult::Yes ? run : 0;
    }
    const Overlap overlap = ListOverlappedDevices(loop, key, n);
    if (overlap.lines.empty()) return key;
    std::string text = std::string(
                           "Adding this device(s) at the selected address will result in the removal of the "
                           "following device(s):") +
                       kCrLf + kCrLf + core::JoinInColumns(overlap.lines, 3) + kCrLf +
                       " Press \"Yes\" to add the new device and delete the devices above.";
    // The search runs while the overlapped devices are still there, so the offered address needs
    // no removal at all.
    const int run = FindFreeRunAddress(loop, n);
    if (run == 0) {
        // Only a Yes may remove devices: a box closed another way places nothing.
        if (ui::Prompt().MessageDlg(text, ui::MsgKind::Warning, ui::MsgButton::YesNo) != ui::ModalResult::Yes)
            return 0;
        DeleteDeviceRange(loop, overlap.start, overlap.stop);
        return key;
    }
    text += std::string(kCrLf) + " Press \"Retry\" to add the new device at address " + std::to_string(run) +
            " instead.";
    switch (ui::Prompt().MessageDlg(text, ui::MsgKind::Warning,
                                    ui::MsgButton::Yes | ui::MsgButton::No | ui::MsgButton::Retry)) {
        case ui::ModalResult::Retry:
            return run;
        case ui::ModalResult::Yes:
            DeleteDeviceRange(loop, overlap.start, overlap.stop);
            return key;
        default:
            return 0;
    }
}

void TVunEditor::PlaceOne(int loop, int key, std::int32_t modelID, int count, int number) {
    TDeviceDefaultMgr& defaults = controller_->DeviceDefaults();
    const std::int32_t tav = defaults.GetDefaultTavIndex(modelID);
    controller_->AddDevicesFromDefault(loop, key, 1, modelID, tav);
    TDeviceObj* d = controller_->FindDevice(loop, key);
    // AddDevicesFromDefault reports nothing here, so looking the device up again is the check that
    // it was placed. The throw ends the loop in AddModel.
    if (d == nullptr) throw ELoopDeviceError("The model " + std::to_string(modelID) + " has no default.");
    d->Modified = true;
    controller_->Modified = true;
    SetLinkImage(key, count, number);
    if (IsPersonalityModel(modelID)) {
        int personality = PersonalityFor(key, 0);
        // Both halves of a module carry one code. By its own key the second would differ: a first
        // half at 1005 gets 1, and 1006 alone would give 2, so the code is taken from the device
        // just before it.
        if (modelID == kPersonalitySecondModel)
            if (const TDeviceObj* first = controller_->FindDevice(loop, key - 1);
                first && first->ModelID == kPersonalityModel)
                personality = first->PersonalityCode;
        d->SetPersonalityCode(personality);
        d->Properties.AddProperty("ModeSwitch", 'I');
        d->Properties.SetValue("ModeSwitch", "0");
        // The code is held twice, in the device and as this property, and both must be given the
        // same value.
        d->Properties.AddProperty("PersonalityCode", 'I');
        d->Properties.SetValue("PersonalityCode", std::to_string(personality));
        // The companion is asked for by its stored address, which the controller turns into its key.
        controller_->AddDevicesFromDefault(loop, StoredAddress(key + kCompanionOffset), 1, modelID, tav);
        if (TDeviceObj* companion = controller_->FindDevice(loop, key + kCompanionOffset)) {
            // Code 0 is the "Virtual Addresses" entry of PersonalityCaption. The companion takes
            // the link code of its device, so both show the same place in the group.
            companion->SetPersonalityCode(0);
            companion->Modified = true;
            links_[key + kCompanionOffset] = links_[key];
        }
    } else if (modelID == kSixInputModel) {
        // Set on the group's first address only, since the following addresses have higher model
        // numbers and do not come through this branch.
        controller_->SetDeviceProperty(loop, key, "DipType",
                                       tav == okind::kMonitor ? "1"
                                       : tav == okind::kIon   ? "2"
                                                              : "0");
    }
}

// Clamps the count, finds room, then places address by address. A firstKey of 0 in the result
// means that nothing was placed, be it through a bad row, an unknown model, lack of room or the
// user's refusal.
TVunEditor::AddResult TVunEditor::AddModel(int loop, int key, const std::string& modelName, int count) {
    AddResult result;
    const int row = RowOfKey(loop, key);
    if (row < 1 || row > kAddressesPerBank) return result;
    // At most one copy per row left: on the bank's last row the count becomes 1 whatever was
    // asked.
    count = std::clamp(count, 1, kAddressesPerBank + 1 - row);
    const std::int32_t modelID = controller_->ModelMgr().FindModelIDByName(modelName);
    if (modelID == 0) return result;
    const int c = std::max(1, ModelAddressCount(modelID));
    // Tests a single copy only. Whether all copies fit is left to CheckRoomForDevices, which can
    // offer another address.
    if (LastFirstBankKey(loop) < c + key - 1) {
        ui::Prompt().MessageDlg("This Model exceeds addresses left!", ui::MsgKind::Warning,
                                ui::MsgButton::OK);
        return result;
    }
    const int start = CheckRoomForDevices(loop, key, count * c);
    if (start == 0) return result;
    int k = start - 1;
    try {
        for (int copy = 0; copy < count; ++copy) {
            for (int a = 0; a < c; ++a) {
                // The addresses of one model have consecutive model numbers: address a + 1 is
                // stored under modelID + a.
                PlaceOne(loop, ++k, modelID + a, c, a + 1);
                if (result.firstKey == 0) result.firstKey = k;
                result.lastKey = k;
                result.addressesInLastCopy = a + 1;
            }
        }
    } catch (const std::exception& e) {
        // Devices placed before the failure stay, and the result already covers them, as it is
        // updated after each one.
        log::Error(std::string("Adding devices to the loop: ") + e.what());
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
    }
    return result;
}

// --- deleting ---

std::optional<std::pair<std::string, int>> TVunEditor::DeleteSelectedQuestion(int loop, int key) const {
    if (!controller_->DeviceExists(loop, key)) return std::nullopt;
    const std::string model = controller_->GetModelName(loop, key);
    // From here c is the number of addresses after the key, so the returned key is the last one to
    // delete: a four-address model at 1010 gives c = 3 and 1013. The key has to be the group's
    // first address, as CanDeleteOrMove demands. Nothing is deleted here.
    int c = ModelAddressCount(model);
    if (c != 0) --c;
    std::string text = "Delete Model: " + model + kCrLf;
    if (c > 0) {
        for (int k = key; k <= key + c; ++k)
            text += "  at address: " + std::to_string(k) +
                    " labelled: " + controller_->GetDeviceLabel(loop, k) + kCrLf;
    } else {
        text += " at address: " + std::to_string(key) +
                " labelled: " + controller_->GetDeviceLabel(loop, key) + kCrLf;
    }
    text += std::string(kCrLf) + "Select OK to Delete!";
    return std::make_pair(text, key + c);
}

void TVunEditor::DeleteDeviceRange(int loop, int from, int to) {
    if (from <= 0 || to < from) return;
    for (int k = from; k <= to; ++k) {
        // Read before the device is deleted; afterwards there would be no telling that a companion
        // has to go too.
        const std::int32_t model = controller_->GetModelID(loop, k);
        controller_->DeleteDevice(loop, k);
        links_.erase(k);
        if (IsPersonalityModel(model)) {
            controller_->DeleteDevice(loop, k + kCompanionOffset);
            links_.erase(k + kCompanionOffset);
        }
    }
}

void TVunEditor::DeleteAll(int loop) {
    controller_->DeleteAllDevices(loop);
    // Takes the link codes from number 0 to 999 of this loop, which includes those of any
    // companions in that span; the other loops keep theirs.
    links_.erase(links_.lower_bound(DeviceKey(loop, 0)), links_.upper_bound(DeviceKey(loop, 999)));
}

// --- moving ---

std::optional<int> TVunEditor::ChangeDeviceAddress(int loop, int oldKey, int newKey) {
    // Exchanges the group at oldKey with whatever stands on the same number of keys from newKey.
    // The answer is the key where the group really starts, which can differ from the one asked
    // for, or nothing when no move took place.
    TDeviceObj* moved = controller_->FindDevice(loop, oldKey);
    if (moved == nullptr || newKey == oldKey) return std::nullopt;
    const int last = LastFirstBankKey(loop);
    if (newKey < DeviceKey(loop, 1) || newKey > last) return std::nullopt;
    const int count = std::max(1, ModelAddressCount(moved->ModelID));
    // A group chosen so near the loop's end that it would reach the last key ends at the chosen key
    // instead, so the key the user typed is the group's last, wherever the end cuts it.
    if (last < newKey + count) newKey = newKey + 1 - count;
    // The shift above can lead back to the start: a group of 4 at last - 3 sent to last becomes
    // last + 1 - 4, which is last - 3 again.
    if (newKey == oldKey) return std::nullopt;
    // The target must begin where a group begins and end where one ends, or the swap would tear a
    // device apart. Free keys pass at either end.
    auto positionOk = [&](int key, bool first) {
        const TDeviceObj* d = controller_->FindDevice(loop, key);
        if (d == nullptr) return true;
        const int size = std::max(1, ModelAddressCount(d->ModelID));
        const int position = size == 1 ? 1 : PositionAt(loop, key);
        return first ? position == 1 : position == size;
    };
    if (!positionOk(newKey, true) || !positionOk(newKey + count - 1, false)) {
        ui::Prompt().MessageDlg("The target devices are outside the space for a swap!", ui::MsgKind::Warning,
                                ui::MsgButton::OK);
        return std::nullopt;
    }
    controller_->Modified = true;
    if (moved->ModelID == kPersonalityModel) {
        // The code belongs to the key, so it is worked out for the new one within the same choice:
        // codes above 2 come from the second choice. A code 3 moved to a key with remainder 3
        // becomes 5. It is set while the devices still stand at their old keys.
        const int personality = PersonalityFor(newKey, moved->PersonalityCode > 2 ? 1 : 0);
        for (int n = 0; n < count; ++n)
            if (TDeviceObj* d = controller_->FindDevice(loop, oldKey + n)) d->SetPersonalityCode(personality);
    }
    for (int n = 0; n < count; ++n) {
        const int from = oldKey + n;
        const int to = newKey + n;
        // A personality module's companions go wherever their devices go, in both directions of a swap.
        if (IsPersonalityModel(controller_->GetModelID(loop, from)) ||
            IsPersonalityModel(controller_->GetModelID(loop, to)))
            controller_->MoveDevice(loop, from + kCompanionOffset, to + kCompanionOffset);
        controller_->MoveDevice(loop, from, to);
        for (TDeviceObj* d : {controller_->FindDevice(loop, from), controller_->FindDevice(loop, to)})
            if (d) d->Modified = true;
    }
    // Done after all moves, because each link code is read from the device that now stands at the
    // key. Keys left empty, companion keys included, lose their code.
    for (int n = 0; n < count; ++n)
        for (int k : {oldKey + n, newKey + n, oldKey + n + kCompanionOffset, newKey + n + kCompanionOffset})
            RefreshLinkImage(loop, k);
    return newKey;
}

// --- special models ---

void TVunEditor::ApplySixInputConfiguration(int loop, int key, int configuration) {
    // A configuration outside the table changes nothing, and a key without a device is passed
    // over.
    const auto& table = SixInputConfigurations();
    if (configuration < 0 || configuration >= static_cast<int>(table.size())) return;
    for (int i = 0; i < 6; ++i)
        if (TDeviceObj* d = controller_->FindDevice(loop, key + i)) {
            d->SetTavIndex(table[static_cast<std::size_t>(configuration)][static_cast<std::size_t>(i)]);
            d->Modified = true;
            controller_->Modified = true;
        }
}

void TVunEditor::ApplyPersonalityChoice(int loop, int key, int choiceIndex) {
    // One code for both halves, worked out from the first, so key must be the module's first
    // address: with choice 1, key 1005 gives 3 to both, while starting from 1006 would give 4.
    const int personality = PersonalityFor(key, choiceIndex);
    for (int k : {key, key + 1})
        if (TDeviceObj* d = controller_->FindDevice(loop, k)) {
            d->SetPersonalityCode(personality);
            d->Modified = true;
            controller_->Modified = true;
        }
}

void TVunEditor::SetDeviceLabel(int loop, int key, const std::string& label, bool companionFollows) {
    // The device takes the label as given. Its companion, if wanted and present, gets the same
    // text behind a "v": "Lobby" becomes "vLobby".
    controller_->SetDeviceLabel(loop, key, label);
    if (companionFollows && IsPersonalityModel(controller_->GetModelID(loop, key)) &&
        controller_->DeviceExists(loop, key + kCompanionOffset)) {
        // The companion's "v" takes one place of the label: the cut falls between characters, counted in
        // the code page's bytes as the panel stores them.
        controller_->SetDeviceLabel(
            loop, key + kCompanionOffset,
            helper::FitText("v" + label, core::kMaxLabelLength, core::ProjectCodePageName()));
    }
}

// --- defaults ---

void TVunEditor::CopyDefaultsFrom(int cabinet, int slot) {
    // Uses this editor's model manager and databases, so a model number means the same for both
    // cards. The copies replace the defaults in memory only; this card's stored rows stay until
    // Save.
    TDeviceDefaultMgr other(cabinet, slot, controller_->ModelMgr(), controller_->WorkDatabaseName(),
                            controller_->GlobalDatabaseName());
    other.BuildDefaults();
    other.LoadDefaults();
    TDeviceDefaultMgr& mine = controller_->DeviceDefaults();
    for (const auto& [modelID, d] : other.Defaults()) {
        auto copy = other.GetDefaultCopy(modelID, d->TavIndex);
        // Only what the other card stores is written for this one: the rest is the catalogue's.
        copy->Modified = d->Modified;
        mine.ReplaceDefault(modelID, std::move(copy));
    }
    mine.Modified = true;
    // Tells Save to delete this card's stored defaults first, so that none of them survives beside
    // the copies.
    defaultsCopied_ = true;
}

bool TVunEditor::HasOtherFamilyCards() const {
    // Two such cards answer it: the scan stops there instead of counting every slot of the project.
    db::Query q(WorkOr(controller_->WorkDatabaseName()),
                "SELECT COUNT(*) FROM (SELECT 1 FROM \"DOV.DB\" WHERE " + dovfield::kDovType + " = ?1 OR " +
                    dovfield::kDovType + " = ?2 LIMIT 2)");
    q.SetParam(1, core::moduletype::kVunSingle);
    q.SetParam(2, core::moduletype::kVunDual);
    q.Open();
    // The query does not leave out this card, so its own row counts too and one alone is not
    // enough: a single card gives 1 and false, three cards stop at 2 and give true.
    return q.Fields(0).AsInteger() > 1;
}

// The defaults have a flag of their own, so copying them from another card counts as a change even
// when no device was touched.
bool TVunEditor::Modified() const { return controller_->Modified || controller_->DeviceDefaults().Modified; }

void TVunEditor::Save(int style) {
    // Set before SaveAll, so that the controller has the new style when it writes.
    controller_->Style = style;
    if (defaultsCopied_) {
        // The copied defaults replace this card's own: those go only with the save that writes the copies,
        // in the same transaction (the tables the save writes are held for all of it).
        core::RowChange change(WorkOr(controller_->WorkDatabaseName()),
                               {"LPC.DB", "LoopDeviceDefault.DB", "LOOPDEVICE.DB", "OBJECT.DB", "CHECKDEV.DB",
                                "GUARDDEV.DB", "LOGICDEV.DB", "MATRXDEV.DB"},
                               false);
        // Must come before SaveAll, or it would delete the copies just written.
        core::DeleteLoopDeviceDefaults(Cabinet(), Slot());
        controller_->SaveAll();
        change.Commit();
    } else {
        controller_->SaveAll();
    }
    // Reached only when the save went through. After an exception the flag is still set, so the
    // next Save again deletes the old defaults before it writes the copies.
    defaultsCopied_ = false;
    controller_->DeviceDefaults().Modified = false;
    if (core::ProjectDataExists()) core::ProjectData().Modified = true;
}

}  // namespace qor::loopdevices
