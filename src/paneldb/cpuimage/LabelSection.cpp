// The label section of a CPU image.
#include "paneldb/cpuimage/LabelSection.h"

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "core/ObjectRows.h"
#include "core/PanelTextTables.h"
#include "core/SharedTableFields.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/helper/MessageList.h"

namespace qor::paneldb {

namespace ofield = core::objectfield;
namespace cabinetfield = core::cabinetfield;

namespace {

constexpr std::int32_t kInstructionTextVersion = 0x7F00;
constexpr std::int32_t kRemapVersion = 0x8100;
constexpr std::int32_t kPartitionLabelsVersion = 0x8204;
constexpr int kCabinetKind = 0;
constexpr int kFirstGroupKind = 23;
constexpr int kLastGroupKind = 31;
// Two bytes of count and four of address, as Write emits them. The size of TLabelHead in memory
// can be larger because of alignment, so it is no substitute for this constant.
constexpr std::size_t kHeadSize = 6;

}  // namespace

std::vector<int> LabelKinds(std::int32_t cpuDbVersion) {
    // Write emits no kind number, so the position in this list is the one thing that tells a
    // reader of the image which kind a head belongs to. Later kinds are appended, which leaves the
    // earlier positions as they were.
    std::vector<int> kinds = {25, kCabinetKind, 30, 26, 28, 27, 31, 29};
    if (cpuDbVersion >= kInstructionTextVersion) kinds.push_back(24);
    if (cpuDbVersion >= kPartitionLabelsVersion) kinds.push_back(23);
    return kinds;
}

TLogicGroupLabelList::TLogicGroupLabelList(std::int32_t cpuDbVersion, TPanelTexts& texts,
                                           db::Session& session)
    : cpuDbVersion_(cpuDbVersion), texts_(texts), session_(session) {}

// Encodes first and reorders afterwards, because LogicalToVisualText is applied here to the
// panel's bytes and not to the UTF-8 text. The cut to 22 bytes comes last. The holder is handed
// over as a callback and serves to name the object or cabinet in an error.
TLabelText TLogicGroupLabelList::Label(std::string_view utf8, bool remap, const core::TextHolder& holder) {
    std::string text = core::NamingTextHolder([&] { return holder; },
                                              [&] { return texts_.Encode(utf8, kLabelSize, remap); });
    // The label's text is put in display order; its padding stays behind it, where the panel's text
    // ends.
    if (cpuDbVersion_ >= kRemapVersion && texts_.RightToLeft()) text = core::LogicalToVisualText(text, 0);
    // The zeroed array supplies the padding: a text of 5 bytes leaves 17 zero bytes behind it.
    TLabelText label{};
    std::copy_n(text.begin(), std::min(text.size(), kLabelSize), label.begin());
    return label;
}

void TLogicGroupLabelList::Load() {
    lists_.clear();
    // Every kind of the version gets an entry, even if it ends up with no labels, because the
    // section needs a head with count 0 for it.
    for (int kind : LabelKinds(cpuDbVersion_)) lists_.push_back({.kind = kind, .address = 0, .labels = {}});
    // Gives null for a kind the version does not have, such as 23 before 0x8204. The pointers stay
    // good during Load because lists_ no longer grows after the loop above.
    auto listOf = [this](int kind) -> TLabelList* {
        auto it = std::find_if(lists_.begin(), lists_.end(),
                               [kind](const TLabelList& l) { return l.kind == kind; });
        return it == lists_.end() ? nullptr : &*it;
    };

    // A kind has as many labels as the device address of the last object of its DOV address in the
    // table's key order, whatever the cabinet: a module of any cabinet at that DOV address counts.
    {
        // Holds the greatest (cabinet, slot, device address) for each DOV address. Rows (0, 5, 12)
        // and (2, 1, 3) leave (2, 1, 3), so that kind gets 3 labels and not 12.
        std::map<int, std::tuple<std::int64_t, std::int64_t, std::int64_t>> last;
        db::Query rows("TAV_WORK",
                       "SELECT " + ofield::kDovAddress + ", " + ofield::kCabinetNumber + ", " +
                           ofield::kSlotPosition + ", " + ofield::kDeviceAddress +
                           " FROM \"OBJECT.DB\" WHERE " + ofield::kDovAddress + " BETWEEN ?1 AND ?2",
                       session_);
        db::BindValues(rows, {kFirstGroupKind, kLastGroupKind});
        rows.OpenForEach([&] {
            const auto key = std::tuple{rows.Fields(1).AsInteger(), rows.Fields(2).AsInteger(),
                                        rows.Fields(3).AsInteger()};
            // The first row of a DOV address is stored as it is; a later one replaces it only when
            // its key is greater, so the query needs no ordering.
            auto [it, added] = last.try_emplace(static_cast<int>(rows.Fields(0).AsInteger()), key);
            if (!added && it->second < key) it->second = key;
        });
        // Creates the blank labels that the next query fills in. A negative device address counts
        // as 0, since converting it to an unsigned size would ask for an enormous list.
        for (const auto& [kind, key] : last)
            if (TLabelList* list = listOf(kind); list && list->kind != kCabinetKind)
                list->labels.assign(static_cast<std::size_t>(std::max<std::int64_t>(std::get<2>(key), 0)),
                                    TLabelText{});
    }

    // The first object of each group number in key order names it; a number without one stays blank.
    std::map<int, std::vector<bool>> named;
    db::Query groups("TAV_WORK",
                     "SELECT " + ofield::kDovAddress + ", " + ofield::kDeviceAddress + ", " +
                         ofield::kLabelText + ", " + ofield::kMessage + ", " + ofield::kSlotPosition +
                         " FROM \"OBJECT.DB\" WHERE " + ofield::kCabinetNumber + " = 0 AND " +
                         ofield::kDovAddress + " BETWEEN ?1 AND ?2 ORDER BY " + ofield::kSlotPosition + ", " +
                         ofield::kDeviceAddress + ", " + ofield::kFunctionFlag + ", " + ofield::kDovAddress,
                     session_);
    db::BindValues(groups, {kFirstGroupKind, kLastGroupKind});
    helper::MsgStringList message;
    // A return in this callback skips one row and goes on with the next.
    groups.OpenForEach([&] {
        TLabelList* list = listOf(static_cast<int>(groups.Fields(0).AsInteger()));
        const std::int64_t number = groups.Fields(1).AsInteger();
        if (!list || list->kind == kCabinetKind || number < 1) return;
        const auto n = static_cast<std::size_t>(number);
        // The count can come from a module of another cabinet, so a group number may lie beyond
        // it. With a count of 3, group 12 gets no label and the list is not enlarged for it.
        if (list->labels.size() < n) return;
        std::vector<bool>& done = named[list->kind];
        if (done.size() < n) done.resize(n, false);
        if (done[n - 1]) return;
        // Marked before the text is read, so the first object keeps its number even when its texts
        // are empty and a later object cannot fill the label.
        done[n - 1] = true;
        helper::LoadQTavMsgStringList(message, groups.Fields(3).AsBytes());
        const std::string& abbreviation = message[helper::kAbbreviationEntry];
        const std::string label = groups.Fields(2).AsString();
        const std::int64_t slot = groups.Fields(4).AsInteger();
        // The holder follows the text that was chosen, so an encoding error points to the message
        // entry or to the label text, whichever has to be edited.
        list->labels[n - 1] =
            abbreviation.empty() ? Label(label, /*remap=*/true, {"label", core::ObjectOwner(0, slot, number)})
                                 : Label(abbreviation, /*remap=*/true,
                                         {helper::MessageEntryName(helper::kAbbreviationEntry),
                                          "the message of " + core::ObjectOwner(0, slot, number, label)});
    });

    // LabelKinds includes kind 0 for every version, so this pointer is never null.
    TLabelList* cabinets = listOf(kCabinetKind);
    db::Query cabinetRows("TAV_WORK",
                          "SELECT " + cabinetfield::kCabinetLabel + ", " + cabinetfield::kCabinetNumber +
                              " FROM \"CABINET.DB\" ORDER BY " + cabinetfield::kCabinetNumber,
                          session_);
    cabinetRows.Open();
    // Cabinet labels go by position and not by number: cabinets 1, 2 and 5 give three labels, and
    // cabinet 5 has the third.
    for (cabinetRows.First(); !cabinetRows.Eof(); cabinetRows.Next())
        cabinets->labels.push_back(
            Label(cabinetRows.Fields(0).AsString(), /*remap=*/false,
                  {"label", "Cabinet " + std::to_string(cabinetRows.Fields(1).AsInteger())}));
}

TLabelDef::TLabelDef(std::uint32_t address, std::vector<TLabelList> lists)
    : address_(address), lists_(std::move(lists)) {}

// Lays the labels out behind the heads. With 8 kinds at address 1000 the heads take 48 bytes and
// the first labels start at 1048; two labels there put the next kind at 1092. An empty kind gets
// the same address as the kind after it. Build has to run before Write, which takes the heads from
// heads_.
void TLabelDef::Build() {
    auto& lists = lists_;
    heads_.clear();
    std::uint32_t next = address_ + static_cast<std::uint32_t>(lists.size() * kHeadSize);
    size_ = static_cast<std::uint32_t>(lists.size() * kHeadSize);
    for (TLabelList& list : lists) {
        list.address = next;
        heads_.push_back({static_cast<std::uint16_t>(list.labels.size()), list.address});
        next += list.Size();
        size_ += list.Size();
    }
}

void TLabelDef::Write(TSectionStream& stream) const {
    for (const TLabelHead& head : heads_) {
        stream.WriteU16(head.count);
        stream.WriteU32(head.address);
    }
    for (const TLabelList& list : lists_)
        for (const TLabelText& label : list.labels) stream.WriteBytes(label);
}

std::uint32_t TLabelSection::Build(TCpuBuild& build, std::uint32_t address, TSectionStream& stream) {
    std::shared_ptr<std::vector<TLabelList>> own;
    // The key holds the version because it decides the kinds and the reordering. It holds no
    // cabinet, so cabinets built for the same version share one value.
    const auto& lists = RunValue<std::vector<TLabelList>>(
        build, "labels " + std::to_string(build.cpuDbVersion),
        [&] {
            db::Session& session = SessionOf(build);
            db::ReadScope reads(session);
            TPanelTexts texts(build, session);
            TLogicGroupLabelList groups(build.cpuDbVersion, texts, session);
            groups.Load();
            return std::make_shared<std::vector<TLabelList>>(std::move(groups.Lists()));
        },
        own);
    // TLabelDef takes the lists by value, so the addresses that Build sets go into a copy and the
    // shared lists stay as they were loaded.
    TLabelDef labels(address, lists);
    labels.Build();
    labels.Write(stream);
    return 0;
}

}  // namespace qor::paneldb
