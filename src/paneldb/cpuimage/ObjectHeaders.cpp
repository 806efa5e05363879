// The object headers of a cabinet: messages, pointer maps, group headers and device headers.
#include "paneldb/cpuimage/ObjectHeaders.h"

#include <algorithm>
#include <stdexcept>

#include "core/CommonRoutines.h"
#include "core/ObjectKinds.h"
#include "core/PanelDisplayData.h"
#include "core/PanelTextTables.h"
#include "core/ProjectData.h"
#include "core/TextOutsideCodePage.h"
#include "core/market/Languages.h"
#include "core/market/MarketDefinition.h"
#include "core/market/Marketplace.h"
#include "paneldb/PanelDbInternal.h"
#include "paneldb/cpuimage/CpuSections.h"
#include "paneldb/cpuimage/LogicWords.h"
#include "paneldb/cpuimage/ResponseSources.h"
#include "platform/helper/CodePage.h"
#include "platform/helper/MessageList.h"
#include "platform/log/Log.h"

namespace qor::paneldb {

namespace {

constexpr std::int32_t kMemberWordVersion = 0x8000;        // member references as packed words
constexpr std::int32_t kNewMemberVersion = 0x8201;         // layout 4 member words; the device kind word
constexpr std::int32_t kPartitionHeadersVersion = 0x8203;  // partition headers and words
constexpr std::int32_t kTextVersion = 0x7F00;              // instruction-text headers and words
constexpr std::int32_t kTroubleVersion = 0x7E02;           // the zone's trouble bit
constexpr std::int32_t kActiveLowVersion = 0x8302;         // the active-low flag of memberships
// From this version on a command list's header starts with a message address and carries a message
// block; below it the header holds only its flag word and the pointer map.
constexpr std::int32_t kCommandListMessageVersion = 0x8300;
constexpr std::int32_t kMessageListVersion = 0x8100;   // messages from the message list per display
constexpr std::int32_t kAnnunciationVersion = 0x8306;  // routing from the annunciation routes
// Written as a partition's exit watchdog when its row leaves that value empty.
constexpr std::int32_t kDefaultWatchdog = 599;

// Names an object for errors and warnings. Group kinds, whose DOV Addresses lie from
// kCommandListDov to kGuardDov, go by their kind name and number; other objects go by both
// addresses, as in "the object at DOV Address 1, Device Address 23".
std::string ObjectName(const TDevAddrInfo& o) {
    if (o.DovAddress >= kCommandListDov && o.DovAddress <= kGuardDov)
        return std::string("the ") + GroupKindName(o.DovAddress) + " " + std::to_string(o.DeviceAddress);
    return "the object at DOV Address " + std::to_string(o.DovAddress) + ", Device Address " +
           std::to_string(o.DeviceAddress);
}

// A packed word's field that could not hold its value stays 0; the build says which.
void Checked(bool stored, const TDevAddrInfo& object, const char* field, std::int64_t value) {
    // `stored` is the result of the word's setter, so the setter has already run when this is
    // called. A refused value only leads to a warning and the build goes on, unlike the
    // PutU16Checked and PutU8Checked counts, which stop it.
    if (!stored)
        log::Warning("CPU image: " + ObjectName(object) + ": the value " + std::to_string(value) +
                     " does not fit the field " + field + " and is written as 0.");
}

// For group kinds whose header cannot be made without values from their table row: a missing row
// ends the build with the kind, number and table named. TZoneDef looks its row up itself, because
// a zone without a row is still written.
const TGroupRow& RequiredRow(const THeaderContext& c, const TDevAddrInfo& o) {
    const TGroupRow* row = c.sources.GroupRow(o.DovAddress, o.DeviceAddress);
    if (!row)
        throw std::runtime_error("The " + std::string(GroupKindName(o.DovAddress)) + " " +
                                 std::to_string(o.DeviceAddress) + " has no row in " +
                                 GroupKindTable(o.DovAddress) + ".");
    return *row;
}

// Used for counts, which tell the reader how many entries follow. A plain cast would turn 65536
// members into a count of 0 in front of 65536 entries, so a value outside 0 to 65535 throws
// instead.
void PutU16Checked(TSectionStream& s, std::int64_t value, const TDevAddrInfo& o, const char* what) {
    if (value < 0 || value > 0xFFFF)
        throw std::runtime_error(ObjectName(o) + " has " + std::to_string(value) + " " + what +
                                 ", more than its header holds.");
    s.WriteU16(static_cast<std::uint16_t>(value));
}

// The one-byte counterpart of PutU16Checked: 255 is the largest value it lets through, and 256
// throws rather than wrapping to 0.
void PutU8Checked(TSectionStream& s, std::int64_t value, const TDevAddrInfo& o, const char* what) {
    if (value < 0 || value > 0xFF)
        throw std::runtime_error(ObjectName(o) + " has " + std::to_string(value) + " " + what +
                                 ", more than its header holds.");
    s.WriteU8(static_cast<std::uint8_t>(value));
}

// The queue mask and active-low flag of a member of a group header. `q` is the member's queue byte.
std::pair<std::int32_t, bool> MemberQueue(THeaderContext& c, const TMemberRow& m, std::int32_t q) {
    // Bit 0x10 of the queue byte is the active-low flag and the low four bits are the mask. From
    // version 0x8302 on, a byte of 0x13 gives mask 3 with the flag set; in earlier versions the
    // same byte gives mask 3 and no flag.
    const bool activeLow = c.version >= kActiveLowVersion && (q & 0x10) != 0;
    std::int32_t mask = q & 0x0F;
    // A mask of 0 means the member names no queue of its own, so the mask of its object type is
    // taken, and if that is 0 as well, the marketplace's default.
    if (mask == 0)
        mask =
            c.build.marketplace->GetTypeBinMask(c.sources.TavIndexOf(m.cabinet, m.slot, m.device, m.flag)) &
            0x0F;
    if (mask == 0) mask = c.build.marketplace->DefaultBinMask();
    return {mask, activeLow};
}

// Writes one member of a group header in the form the version calls for: four plain bytes below
// 0x8000, otherwise one packed word. `q` is handed in apart from the row because some groups give
// all their members a fixed mask in place of the row's queue type. `group` only serves to name the
// header in warnings.
void WriteMember(THeaderContext& c, TSectionStream& s, const TMemberRow& m, std::int32_t q,
                 const TDevAddrInfo& group) {
    // The old form has no room for a queue, so `q` is dropped here, and cabinet 255 is written as
    // it is, while the packed word turns it into 0.
    if (c.version < kMemberWordVersion) {
        s.WriteU8(static_cast<std::uint8_t>(m.cabinet));
        s.WriteU8(static_cast<std::uint8_t>(m.dov));
        s.WriteU16(static_cast<std::uint16_t>(m.device));
        return;
    }
    const auto [mask, activeLow] = MemberQueue(c, m, q);
    // Layout 3 serves versions 0x8000 to 0x8200 and layout 4 those from 0x8201 on; only layout 4
    // is given the active-low flag.
    TLogicHeader w(c.version < kNewMemberVersion ? 3 : 4);
    const std::int32_t cabinet = m.cabinet == 255 ? 0 : m.cabinet;
    Checked(w.SetCabinet(cabinet), group, "Cabinet of a member", cabinet);
    Checked(w.SetModule(m.dov), group, "DOV Address of a member", m.dov);
    Checked(w.SetQueue(mask), group, "Queue of a member", mask);
    Checked(w.SetAddress(m.device), group, "Device Address of a member", m.device);
    if (w.Layout() == 4) w.SetFlag(activeLow);
    w.WriteTo(s);
}

// The delay type and device kind of a partition member.
std::pair<std::int32_t, std::int32_t> PartitionMemberInfo(const THeaderContext& c, const TMemberRow& m) {
    const std::int32_t a = m.device;
    std::optional<std::pair<std::int32_t, std::int32_t>> found;
    // The address holds the reader number in its hundreds and the point in its last two digits.
    // 310 asks for reader 3, loop 1, and 311 for reader 3, loop 2: the odd point is loop 2.
    if (a > 100 && (a % 100 == 10 || a % 100 == 11)) {
        // A card-reader point of an access controller: its loop's settings.
        if (auto sequence = c.sources.AccessControllerOf(m.cabinet, m.slot))
            found = c.sources.CardReaderLoop(*sequence, a / 100, a % 2 == 1 ? 2 : 1);
    } else if ((a >= 126 && a <= 250) || (a >= 376 && a <= 500)) {
        found = c.sources.ModuleOf(m.cabinet, m.slot, a, m.flag);
    }
    // Without a loop or module row the delay type is 0 and the kind comes from the type index of
    // the object itself, so every member still gets a word.
    if (!found) found = std::pair{0, c.sources.TavIndexOf(m.cabinet, m.slot, a, m.flag)};
    return {found->first, DeviceKindOf(found->second)};
}

// The delay type of a device of this cabinet.
std::int32_t DeviceDelayType(const THeaderContext& c, const TDevAddrInfo& o) {
    if (auto sequence = c.sources.AccessControllerOf(c.cabinet, o.Slot)) {
        // A multiple of 100 has no loop part, so it has no delay type. For other addresses the
        // parity picks the loop: 302 is loop 1 of reader 3 and 305 is loop 2 of it.
        if (o.DeviceAddress % 100 == 0) return 0;
        auto loop =
            c.sources.CardReaderLoop(*sequence, o.DeviceAddress / 100, o.DeviceAddress % 2 == 1 ? 2 : 1);
        return loop ? loop->first : 0;
    }
    auto module = c.sources.ModuleOf(c.cabinet, o.Slot, o.DeviceAddress, "L");
    return module ? module->first : 0;
}

}  // namespace

// Maps a type index to the kind number the panel words carry. The numbers do not follow the order
// of the inputs: the first is 3, the second 1 and the third 2, while the fourth to sixth keep
// their place. 0 stands for every other type, and TObjDef takes it as a device that gets no
// partition word.
std::int32_t DeviceKindOf(std::int32_t tavIndex) {
    namespace k = core::objectkind;
    switch (tavIndex) {
        case k::kFirstAccessInput:
            return 3;
        case k::kSecondAccessInput:
            return 1;
        case k::kThirdAccessInput:
            return 2;
        case k::kFourthAccessInput:
            return 4;
        case k::kFifthAccessInput:
            return 5;
        case k::kLastAccessInput:
            return 6;
        default:
            return 0;
    }
}

// ------------------------------------------------------------------------------------------ messages

namespace {
// The cast comes first because a plain char may be signed, which would make bytes from 0x80 up
// negative. Byte 0 is refused, in step with the constructor, whose test of the converter covers
// only 1 to 0x7F.
bool IsAsciiCharacter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 1 && byte < 0x80;
}
}  // namespace

// Four bytes of routing and length stand before the text. The byte count written here has to equal
// Size(), since THeaderDefBase::Build places everything after the message by that size.
void TMsgDef::WriteTo(TSectionStream& s) const {
    s.WriteU8(Routing);
    s.WriteU8(AltRouting);
    s.WriteU16(Length());
    s.WriteBytes(Data);
}

// The mask of all responses comes first, then one 32-bit address for each pointer in list order.
// The External flag of a pointer is not written here; TCmdListDef folds it into its fixed part.
void TResponsePointerMap::WriteTo(TSectionStream& s) const {
    s.WriteU16(Mask);
    for (const TRespPointer& p : Pointers) s.WriteU32(p.Address);
}

// Settles once for the whole set what the conversion of every message depends on: code page,
// reading order and market. The primary language comes from the build's common data, or from the
// open project if that has none. With no usable code page codePage_ stays empty and texts are not
// converted.
TMessageDefs::TMessageDefs(const TResponseSources& sources, const TCpuBuild& build)
    : sources_(sources), version_(build.cpuDbVersion), commonData_(build.commonData) {
    const core::TLanguage* primary = commonData_ ? commonData_->PrimaryLanguage() : nullptr;
    if (!primary && core::ProjectDataExists()) primary = core::ProjectData().Marketplace().PrimaryLanguage();
    if (primary && primary->CodePageID > 0)
        codePage_ = helper::IconvCodePageName(static_cast<unsigned>(primary->CodePageID));
    if (!codePage_.empty()) {
        // Most texts are plain ASCII, which most code pages write as it is: asked once of the converter.
        std::string ascii;
        for (int c = 1; c < 0x80; ++c) ascii += static_cast<char>(c);
        // A converter that fails on the ASCII range is treated like one that changes it: the short
        // cuts are off and each text goes through the conversion.
        try {
            asciiAsItIs_ = helper::EncodeToCodePage(ascii, codePage_) == ascii;
        } catch (const helper::CodePageError&) {
            asciiAsItIs_ = false;
        }
    }
    if (core::ProjectDataExists()) {
        const auto& p = core::ProjectData();
        // One right-to-left language, primary or secondary, is enough to send all messages through
        // the reordering step in PanelData.
        rightToLeft_ = p.PrimaryLanguage.BiDi || p.SecondaryLanguage.BiDi;
        market12or13_ = p.IsMarket12or13();
    } else if (build.marketplace) {
        market12or13_ = build.marketplace->MarketID() == 12 || build.marketplace->MarketID() == 13;
    }
}

// Tries the short way for one message. False means that some step of PanelData could change the
// text, and the caller must then take the long way; true means that `data` is complete. Any new
// step in PanelData that can alter plain ASCII needs a matching test here, or the two ways will
// give different bytes.
bool TMessageDefs::PackedAsItIs(const TObjectRow& row, std::vector<std::uint8_t>& data) {
    // Most messages are plain ASCII on one line, which neither the code page, nor a display's font
    // (single-byte below its first double-byte code), nor the reading order changes: every display
    // then packs the entries as they lie in the field, so they are packed from there once.
    if (version_ < kMessageListVersion || rightToLeft_ || (!codePage_.empty() && !asciiAsItIs_)) return false;
    // A display whose double-byte codes start below 0x80 could read an ASCII byte as half of a
    // character, so its font has to remap the text. One such display rules out the short way for
    // all.
    if (commonData_)
        for (const auto& display : commonData_->DisplayDataList())
            if (display->FontTable().FirstDBCode() < 0x80) return false;
    std::vector<std::string_view>& entries = entries_;
    // The entries are views, not copies, so they must be checked and packed while the message text
    // they point into is still there.
    helper::LoadQTavMsgEntries(entries, sources_.Message(row.message));
    for (const std::string_view e : entries)
        if (!std::all_of(e.begin(), e.end(), IsAsciiCharacter)) return false;
    // A location with line ends has to go through JoinTwoLineText, which only the long way does. A
    // message with too few entries to have a location passes this test.
    if (helper::kLocationTextEntry < entries.size() &&
        entries[helper::kLocationTextEntry].find_first_of("\r\n") != std::string_view::npos)
        return false;
    helper::PackQTavMessageData(data, std::span<const std::string_view>(entries));
    return true;
}

// Turns one stored message into the bytes for the panel. After the short way is ruled out, the
// texts are converted to the code page, then put in visual order, joined and remapped for each
// display, and packed last. Versions below 0x8100 stop after the conversion, with a single line of
// text and no entry list.
void TMessageDefs::PanelData(const TObjectRow& row, std::vector<std::uint8_t>& data) {
    if (PackedAsItIs(row, data)) return;
    // The list and the texts are the set's own, their room kept from one message to the next.
    helper::MsgStringList& list = list_;
    helper::LoadQTavMsgStringList(list, sources_.Message(row.message));
    // Skips the converter for a text it would return unchanged: there is no code page, or the text
    // is all ASCII and the code page keeps ASCII as it is.
    auto asItIs = [&](const std::string& text) {
        return codePage_.empty() || (asciiAsItIs_ && std::all_of(text.begin(), text.end(), IsAsciiCharacter));
    };
    const auto object = [&row] { return core::ObjectOwner(row.cabinet, row.slot, row.device, row.label); };
    if (version_ < kMessageListVersion) {
        std::string text = helper::GetOldQTavInLineText(list, 0);
        if (!asItIs(text))
            text = core::TextInCodePage(text, codePage_, [&] {
                return core::TextHolder{"message", object()};
            });
        data.assign(text.begin(), text.end());
        return;
    }
    for (std::size_t i = 0; i < list.size(); ++i)
        if (!asItIs(list[i]))
            list[i] = core::TextInCodePage(list[i], codePage_, [&] {
                return core::TextHolder{helper::MessageEntryName(i), "the message of " + object()};
            });
    static const std::vector<std::unique_ptr<core::T_UIDisplayData>> kNoDisplays;
    const auto& displays = commonData_ ? commonData_->DisplayDataList() : kNoDisplays;
    // With no displays there is no font to remap for, so the entries are packed straight after the
    // code-page conversion.
    if (displays.empty()) {
        helper::PackQTavMessageData(data, list);
        return;
    }
    // Each display re-encodes the texts for its own font; the data of the last one is kept.
    for (std::size_t d = 0; d < displays.size(); ++d) {
        core::T_UIDisplayData* display = displays[d].get();
        const bool last = d + 1 == displays.size();
        // Remapping changes the texts in place, so each display has to start from the unmapped
        // list. All but the last work on a copy; the last may use up the list itself, which saves
        // one copy. With a single display nothing is copied.
        if (!last) texts_ = list;
        std::vector<std::string>& texts = last ? list : texts_;
        auto visual = [&](std::string& t) {
            if (rightToLeft_) t = core::LogicalToVisualText(t, 0);
        };
        std::string& location = texts[helper::kLocationTextEntry];
        // The order matters: the text is put in visual order, then joined, and remapped last,
        // because afterwards it holds the codes of this display's font. The earlier displays are
        // run too, although their data is overwritten, since RemapText is given each one's own
        // font table and used characters.
        visual(location);
        // A location of one line without line ends is joined as it is.
        if (location.find_first_of("\r\n") != std::string::npos)
            location = core::JoinTwoLineText(location, market12or13_);
        display->MutableFontTable().RemapText(location, display->MutableUsedChars());
        for (std::size_t i : {helper::kInstructionTextEntry, helper::kAbbreviationEntry}) {
            visual(texts[i]);
            display->MutableFontTable().RemapText(texts[i], display->MutableUsedChars());
        }
        helper::PackQTavMessageData(data, texts);
    }
}

// Makes the message block of one object row. Routing belongs to the row, while the text belongs to
// the message number, so rows that share a message also share its packed bytes, and these are made
// only for the first of them.
TMsgDef TMessageDefs::Load(const TObjectRow& row) {
    TMsgDef m;
    const bool annunciation = version_ >= kAnnunciationVersion;
    m.Routing = static_cast<std::uint8_t>(annunciation ? row.annunciationRoute : row.routing);
    m.AltRouting = static_cast<std::uint8_t>(annunciation ? row.altAnnunciationRoute : row.altRouting);
    // For these two ccu values the block keeps its routing but has no text, and the message itself
    // is never read or converted.
    if (row.ccu == 72 || row.ccu == 74) return m;
    if (data_.size() < sources_.MessageCount()) {
        data_.resize(sources_.MessageCount());
        made_.resize(sources_.MessageCount(), false);
    }
    std::span<const std::uint8_t>& data = data_.at(row.message);
    // A separate flag is needed because an empty span cannot tell a message not yet made from one
    // that is made and has no bytes.
    if (!made_[row.message]) {
        std::vector<std::uint8_t>& packed = packed_;
        try {
            PanelData(row, packed);
        } catch (const core::ETextOutsideCodePage&) {
            throw;  // named already, in the user's words
        } catch (const std::exception& e) {
            throw std::runtime_error("The message of the object at Cabinet " + std::to_string(row.cabinet) +
                                     ", Slot " + std::to_string(row.slot) + ", Device " +
                                     std::to_string(row.device) +
                                     " cannot be written for the panel: " + e.what());
        }
        // The data is padded to an even length with a space, before the size test and before it is
        // stored. 13 bytes become 14; 65535 become 65536 and are refused, so 65534 is the longest
        // that passes.
        if (packed.size() % 2 == 1) packed.push_back(' ');
        if (packed.size() > 0xFFFF)
            throw std::runtime_error("The message of the object at Cabinet " + std::to_string(row.cabinet) +
                                     ", Device " + std::to_string(row.device) +
                                     " is longer than 65535 bytes.");
        // packed_ is filled anew for the next message, so the span has to refer to the bytes in
        // store_ and not to it.
        data = store_.Add(packed);
        made_[row.message] = true;
    }
    m.Data = data;
    return m;
}

// Groups versions by how their messages are made, using the same limits as PanelData and Load:
// below 0x8100 it is 0, from 0x8100 to 0x8305 it is 1, and from 0x8306 on it is 2. A change to
// either limit's meaning in those methods belongs here too.
int TMessageDefs::MessageLayout(std::int32_t version) {
    return version < kMessageListVersion ? 0 : version < kAnnunciationVersion ? 1 : 2;
}

// An address without an object row yields one shared default message, so a header that must have a
// message block can still write one.
const TMsgDef& TMessageDefs::Find(std::int32_t cabinet, std::int32_t dov, std::int32_t device) {
    static const TMsgDef kEmpty;
    const std::int32_t row = sources_.FindObject(cabinet, dov, device);
    return row < 0 ? kEmpty : ForRow(row);
}

const TMsgDef& TMessageDefs::ForRow(std::int32_t row) {
    const auto i = static_cast<std::size_t>(row);
    // Sized for all rows at the first call, not row by row: headers keep pointers to the messages
    // in here, and a later growth would move them. `row` must therefore be a valid index into the
    // object list, which must not grow while headers are in use.
    if (byRow_.size() <= i) byRow_.resize(sources_.Objects().size());
    if (!byRow_[i]) byRow_[i] = Load(sources_.Objects()[i]);
    return *byRow_[i];
}

// --------------------------------------------------------------------------------------------- headers

void THeaderDefBase::Build(THeaderContext& c, std::uint32_t address) {
    Address = address;
    const bool message = HasMessage(c);
    Message = nullptr;
    if (message) {
        // Some objects keep their message under a cabinet other than the one being built: logical
        // outputs under 0 and the low addresses of DOV Address 0 under 255.
        std::int32_t cabinet = MessageCabinet(c);
        if (Object.DovAddress == kLogicalOutputDov) cabinet = 0;
        if (Object.DovAddress == 0 && Object.DeviceAddress < kPseudoLimit) cabinet = 255;
        // The object list's row is the first of its cabinet at the address: the one a look-up finds
        // when the message is the same cabinet's.
        const auto& objects = c.sources.Objects();
        const bool own = Object.Row >= 0 && static_cast<std::size_t>(Object.Row) < objects.size() &&
                         objects[static_cast<std::size_t>(Object.Row)].cabinet == cabinet;
        Message = own ? &c.messages.ForRow(Object.Row)
                      : &c.messages.Find(cabinet, Object.DovAddress, Object.DeviceAddress);
    }
    PointerMap = {};
    if (Responses) {
        PointerMap.Pointers.reserve(Responses->Responses.size());
        // The addresses are copied, not looked up when writing, so the responses must have their
        // final addresses before the headers are built. The mask gathers the response bits of all
        // of them.
        for (const TDeviceRespObj& r : Responses->Responses) {
            PointerMap.Mask = static_cast<std::uint16_t>(PointerMap.Mask | r.Rules.Response);
            PointerMap.Pointers.push_back({r.Address, r.IsCommandList && r.HasExternal});
        }
    }
    // The groups' fixed parts are the same in every cabinet of the network: a run builds each once and
    // every cabinet's header writes those bytes after its own message address.
    sharedPart_ = nullptr;
    fixed_.Assign({});
    // Three kinds cannot share bytes between cabinets: a device's come from its own memberships, a
    // partition's list members by cabinet, and a command list's depend on its pointer map. A new
    // BuildFixed that reads c.cabinet, c.memberships or PointerMap must be excluded here as well.
    const bool shared = Kind != 1 && Kind != kPartitionDov && Kind != kCommandListDov && c.groupParts;
    if (shared) {
        TGroupPartCache& cache = *c.groupParts;
        const std::size_t rows = c.sources.Objects().size();
        const bool byRow = Object.Row >= 0 && static_cast<std::size_t>(Object.Row) < rows;
        if (byRow) {
            // The quick table by row holds parts of one version only, so it is emptied when the
            // version changes. The parts themselves stay in the map, whose key includes the
            // version.
            if (cache.rowsVersion != c.version) {
                cache.byRow.assign(rows, nullptr);
                cache.rowsVersion = c.version;
            }
            cache.byRow.resize(rows, nullptr);
            sharedPart_ = cache.byRow[static_cast<std::size_t>(Object.Row)];
        }
        if (!sharedPart_) {
            const auto key = std::tuple{Kind, Object.DeviceAddress, c.version};
            auto it = cache.parts.find(key);
            if (it == cache.parts.end()) {
                TSectionStream part;
                BuildFixed(c, part);
                it = cache.parts.emplace(key, part.TakeBytes()).first;
            }
            // Headers and the row table keep this pointer, so the map's entries must stay in place
            // and unchanged until the last header is written.
            sharedPart_ = &it->second;
            if (byRow) cache.byRow[static_cast<std::size_t>(Object.Row)] = sharedPart_;
        }
    } else {
        TSectionStream& s = c.fixedPart;
        s.Clear();
        // Holds the place of the message address, which is filled in below once the size is known.
        // The shared parts leave it out, because the address differs from cabinet to cabinet.
        if (message) s.WriteU32(0);
        BuildFixed(c, s);
        fixed_.Assign(s.Bytes());
    }
    // Counts the four address bytes in both cases: fixed_ already contains them, a shared part
    // does not. A shared part of 10 bytes with a message gives 14, so a header at 0x1000 has its
    // message at 0x100E.
    const std::int32_t fixedSize =
        static_cast<std::int32_t>(sharedPart_ ? (message ? 4 : 0) + sharedPart_->size() : fixed_.Size());
    const std::int32_t messageSize = message ? Message->Size() : 0;
    Size = fixedSize + messageSize + PointerMap.Size();
    MessageAddress = Address + static_cast<std::uint32_t>(fixedSize);
    if (message && !sharedPart_) {
        const std::span<std::uint8_t> fixed = fixed_.Bytes();
        // Overwrites the four zero bytes, high byte first. WriteHeader writes the same address
        // itself when the part is shared, so both ways must give the same bytes.
        fixed[0] = static_cast<std::uint8_t>(MessageAddress >> 24);
        fixed[1] = static_cast<std::uint8_t>(MessageAddress >> 16);
        fixed[2] = static_cast<std::uint8_t>(MessageAddress >> 8);
        fixed[3] = static_cast<std::uint8_t>(MessageAddress);
    }
}

// Short parts stay in the inline array and only longer ones use the vector. Which of the two holds
// the bytes follows from size_, so it must be set along with them.
void TFixedPart::Assign(std::span<const std::uint8_t> bytes) {
    size_ = bytes.size();
    if (size_ <= inline_.size()) {
        std::copy(bytes.begin(), bytes.end(), inline_.begin());
        more_.clear();
    } else {
        more_.assign(bytes.begin(), bytes.end());
    }
}

// Has to put out exactly Size bytes in the order Build assumed; one byte more or less would shift
// every later header away from its recorded address.
void THeaderDefBase::WriteHeader(TSectionStream& s) const {
    if (sharedPart_) {
        if (Message) s.WriteU32(MessageAddress);
        s.WriteBytes(*sharedPart_);
    } else {
        s.WriteBytes(fixed_.Bytes());
    }
    if (Message) Message->WriteTo(s);
    PointerMap.WriteTo(s);
}

bool TCmdListDef::HasMessage(const THeaderContext& c) const {
    return c.version >= kCommandListMessageVersion;
}

void TCmdListDef::BuildFixed(THeaderContext&, TSectionStream& s) {
    // The flag is 1 as soon as one pointer is external, that is, leads to a command list with
    // external parts. It relies on Build having filled PointerMap already.
    const bool external = std::any_of(PointerMap.Pointers.begin(), PointerMap.Pointers.end(),
                                      [](const TRespPointer& p) { return p.External; });
    s.WriteU16(external ? 1 : 0);
}

// Ten bytes of settings and member count, then one layout 5 word per member. The version is not
// asked for here because BuildHeaders makes no partition header below 0x8203.
void TPartitionDef::BuildFixed(THeaderContext& c, TSectionStream& s) {
    const TGroupRow& row = RequiredRow(c, Object);
    s.WriteU16(static_cast<std::uint16_t>(row.exitDelay));
    s.WriteU16(static_cast<std::uint16_t>(row.exitWatchdog.value_or(kDefaultWatchdog)));
    s.WriteU16(static_cast<std::uint16_t>(row.entryDelay));
    s.WriteU8(static_cast<std::uint8_t>(row.maxBypassed));
    s.WriteU8(0);
    std::vector<const TMemberRow*> members;
    for (std::int32_t i : c.sources.LogicOfGroup(kPartitionDov, Object.DeviceAddress)) {
        const TMemberRow& m = c.sources.Logic()[static_cast<std::size_t>(i)];
        // Only members of the cabinet being built and those under 0 or 255 are listed, so the same
        // partition has different bytes in each cabinet. They are collected first because the
        // count stands before them.
        if (m.cabinet == c.cabinet || m.cabinet == 0 || m.cabinet == 255) members.push_back(&m);
    }
    PutU16Checked(s, static_cast<std::int64_t>(members.size()), Object, "members");
    for (const TMemberRow* m : members) {
        const auto [delay, kind] = PartitionMemberInfo(c, *m);
        // A negative queue type means none was set and is written as 1.
        const std::int32_t queue = m->queueType < 0 ? 1 : m->queueType;
        TLogicHeader w(5);
        Checked(w.SetAddress(m->device), Object, "Device Address of a member", m->device);
        Checked(w.SetModule(m->dov), Object, "DOV Address of a member", m->dov);
        Checked(w.SetDelays(delay), Object, "delay type of a member", delay);
        Checked(w.SetQueue5(queue), Object, "Queue Type of a member", queue);
        Checked(w.SetKind5(kind), Object, "device kind of a member", kind);
        w.WriteTo(s);
    }
}

void TTextDef::BuildFixed(THeaderContext& c, TSectionStream& s) {
    // Only the number of members is written, not the members; each device names its text groups in
    // its own header.
    PutU16Checked(s, static_cast<std::int64_t>(c.sources.LogicOfGroup(kTextDov, Object.DeviceAddress).size()),
                  Object, "members");
}

// A zone's members with the trouble setting packed into their count. A zone without a table row
// counts as one without trouble.
void TZoneDef::BuildFixed(THeaderContext& c, TSectionStream& s) {
    const TGroupRow* row = c.sources.GroupRow(kZoneDov, Object.DeviceAddress);
    const bool trouble = row && row->troubleEnabled;
    const auto& members = c.sources.LogicOfGroup(kZoneDov, Object.DeviceAddress);
    // The top bit of the count is the trouble flag, which leaves 15 bits for the number. Five
    // members with trouble on are written as 0x8005 from version 0x7E02 on.
    if (members.size() > 0x7FFF)
        throw std::runtime_error(ObjectName(Object) + " has more members than its header holds.");
    std::uint16_t count = static_cast<std::uint16_t>(members.size());
    if (trouble && c.version >= kTroubleVersion) count |= 0x8000;
    s.WriteU16(count);
    for (std::int32_t i : members) {
        const TMemberRow& m = c.sources.Logic()[static_cast<std::size_t>(i)];
        // With trouble on, all members get the common mask from the build in place of their own
        // queue types.
        WriteMember(c, s, m, trouble ? c.build.binMask12or127 : m.queueType, Object);
    }
}

void TANDDef::BuildFixed(THeaderContext& c, TSectionStream& s) {
    const TGroupRow& row = RequiredRow(c, Object);
    const auto& members = c.sources.LogicOfGroup(kAndDov, Object.DeviceAddress);
    PutU16Checked(s, static_cast<std::int64_t>(members.size()), Object, "members");
    for (std::int32_t i : members) {
        const TMemberRow& m = c.sources.Logic()[static_cast<std::size_t>(i)];
        WriteMember(c, s, m, m.queueType, Object);
    }
    // The number needed for activation stands after the members here, so a reader has to pass all
    // of them to reach it.
    s.WriteU16(static_cast<std::uint16_t>(row.activationNumber));
}

void TMatrxDef::BuildFixed(THeaderContext& c, TSectionStream& s) {
    const TGroupRow& row = RequiredRow(c, Object);
    const auto& members = c.sources.MatrixOfGroup(Object.DeviceAddress);
    PutU16Checked(s, static_cast<std::int64_t>(members.size()), Object, "members");
    for (std::int32_t i : members) {
        const TMemberRow& m = c.sources.Matrix()[static_cast<std::size_t>(i)];
        WriteMember(c, s, m, m.queueType, Object);
    }
    s.WriteU8(static_cast<std::uint8_t>(row.radius));
    s.WriteU8(static_cast<std::uint8_t>(row.activationNumber));
}

// The duration comes before the count, and the members' own queue types are not used: all of them
// get the build's binMask30.
void TCheckInDef::BuildFixed(THeaderContext& c, TSectionStream& s) {
    const TGroupRow& row = RequiredRow(c, Object);
    s.WriteU32(static_cast<std::uint32_t>(row.duration));
    const auto& members = c.sources.CheckInsOfGroup(Object.DeviceAddress);
    PutU16Checked(s, static_cast<std::int64_t>(members.size()), Object, "members");
    for (std::int32_t i : members)
        WriteMember(c, s, c.sources.CheckIns()[static_cast<std::size_t>(i)], c.build.binMask30, Object);
}

void TTimeCtlDef::BuildFixed(THeaderContext& c, TSectionStream& s) {
    const TGroupRow& row = RequiredRow(c, Object);
    s.WriteU32(static_cast<std::uint32_t>(row.duration));
    s.WriteU32(0);
}

// Writes the time limits of every route but lists the stations of route 1 only. One pass over the
// rows collects both: route 1's stations for the count and the members, and station 1 of each
// route for its times.
void TGuardPatrolDef::BuildFixed(THeaderContext& c, TSectionStream& s) {
    const TGroupRow& row = RequiredRow(c, Object);
    std::vector<const TMemberRow*> routeOne, firstStations;
    for (std::int32_t i : c.sources.GuardsOfGroup(Object.DeviceAddress)) {
        const TMemberRow& m = c.sources.Guards()[static_cast<std::size_t>(i)];
        if (m.route == 1) routeOne.push_back(&m);
        if (m.station == 1) firstStations.push_back(&m);
    }
    // The time pairs carry no route number, so their place in the header is what ties them to a
    // route. Rows of the same route keep their table order.
    std::stable_sort(firstStations.begin(), firstStations.end(),
                     [](const TMemberRow* a, const TMemberRow* b) { return a->route < b->route; });
    PutU8Checked(s, row.routes, Object, "routes");
    PutU8Checked(s, static_cast<std::int64_t>(routeOne.size()), Object, "stations on route 1");
    for (const TMemberRow* m : firstStations) {
        s.WriteU16(static_cast<std::uint16_t>(m->minTime));
        // The second value is the length of the span, not its end: a minimum of 10 and a maximum
        // of 15 are written as 10 and 5.
        s.WriteU16(static_cast<std::uint16_t>(m->maxTime - m->minTime));
    }
    s.WriteU16(static_cast<std::uint16_t>(routeOne.size()));
    for (const TMemberRow* m : routeOne) WriteMember(c, s, *m, c.build.binMask31, Object);
}

// ---------------------------------------------------------------------------------------- device headers

std::int32_t TObjDef::MessageCabinet(const THeaderContext& c) const { return c.cabinet; }

// Writes which groups one device belongs to. All memberships are gathered into local lists first
// and then written in one of two forms: fixed fields with counts below version 0x8000, or a run of
// packed words that each name their kind. c.memberships must be set, which BuildHeaders does for
// the length of its loop.
void TObjDef::BuildFixed(THeaderContext& c, TSectionStream& s) {
    const TResponseSources& src = c.sources;
    const TDeviceMemberships& own = *c.memberships;
    const std::pair key{Object.DovAddress, Object.DeviceAddress};
    auto rowsOf = [&](const auto& map) -> const std::vector<std::int32_t>& {
        static const std::vector<std::int32_t> none;
        auto it = map.find(key);
        return it == map.end() ? none : it->second;
    };
    const auto& logic = rowsOf(own.logic);
    // Takes the first row of that group kind, and 0 if there is none. The cabinet's own rows stand
    // before those of cabinet 255 in the list, so its own membership wins.
    auto firstGroup = [&](std::int32_t groupDov) -> std::int32_t {
        for (std::int32_t i : logic)
            if (src.Logic()[static_cast<std::size_t>(i)].groupDov == groupDov)
                return src.Logic()[static_cast<std::size_t>(i)].group;
        return 0;
    };
    // The queue mask and active-low flag of one of the device's own memberships.
    auto queueOf = [&](const TMemberRow& m, bool logicRow) -> std::pair<std::int32_t, bool> {
        // The form below 0x8000 has no queue field, so the marketplace is not asked. In the packed
        // form a negative queue type counts as 0 and thus falls back to the mask of the object
        // type.
        if (c.version < kMemberWordVersion) return {0, false};
        const std::int32_t q = m.queueType < 0 ? 0 : m.queueType;
        const bool activeLow = logicRow && c.version >= kActiveLowVersion && (q & 0x10) != 0;
        std::int32_t mask = q & 0x0F;
        if (mask == 0)
            mask = c.build.marketplace->GetTypeBinMask(src.TavIndexOf(m.cabinet, m.slot, m.device, m.flag)) &
                   0x0F;
        return {mask, activeLow};
    };

    const std::int32_t service = firstGroup(kServiceDov);
    const std::int32_t zone = firstGroup(kZoneDov);
    const TGroupRow* zoneRow = zone ? src.GroupRow(kZoneDov, zone) : nullptr;
    const bool zoneTrouble = zoneRow && zoneRow->troubleEnabled;

    std::int32_t checkIn = 0, checkInPosition = 0;
    if (auto it = own.checkIn.find(key); it != own.checkIn.end()) {
        checkIn = src.CheckIns()[static_cast<std::size_t>(it->second)].group & 0xFF;
        if (checkIn != 0) {
            // The position is the device's place among all rows of the group, counted from 1: a
            // device in the third row gets 3. Rows of other cabinets count too, so that the number
            // matches the member order TCheckInDef writes.
            std::int32_t place = 0;
            for (std::int32_t i : src.CheckInsOfGroup(checkIn)) {
                ++place;
                const TMemberRow& m = src.CheckIns()[static_cast<std::size_t>(i)];
                if (m.cabinet == c.cabinet && m.dov == Object.DovAddress &&
                    m.device == Object.DeviceAddress) {
                    checkInPosition = place;
                    break;
                }
            }
        }
    }

    struct Group {
        std::int32_t address, mask;
        bool activeLow;
    };
    std::vector<Group> ands, texts;
    for (std::int32_t i : logic) {
        const TMemberRow& m = src.Logic()[static_cast<std::size_t>(i)];
        if (m.groupDov == kAndDov) {
            const auto [mask, low] = queueOf(m, true);
            ands.push_back({m.group, mask, low});
        } else if (m.groupDov == kTextDov && c.version >= kTextVersion) {
            texts.push_back({m.group, queueOf(m, true).first, false});
        }
    }
    std::int32_t deviceKind = 0, partition = 0, partitionDelay = 0;
    if (c.version >= kPartitionHeadersVersion) {
        // Stays 0 below version 0x8203. A kind of 0 also leaves the partition at 0, so only the
        // six access inputs get a partition word.
        deviceKind = DeviceKindOf(Object.TavIndex);
        if (deviceKind != 0) {
            partition = firstGroup(kPartitionDov);
            partitionDelay = DeviceDelayType(c, Object);
        }
    }
    struct Matrix {
        std::int32_t address, mask, x, y;
    };
    std::vector<Matrix> matrices;
    for (std::int32_t i : rowsOf(own.matrix)) {
        const TMemberRow& m = src.Matrix()[static_cast<std::size_t>(i)];
        matrices.push_back({m.group, queueOf(m, false).first, m.x, m.y});
    }
    struct Station {
        std::int32_t route, station, window, minimum;
        bool last;
    };
    std::int32_t guard = 0;
    std::vector<Station> stations;
    for (std::int32_t i : rowsOf(own.guard)) {
        const TMemberRow& m = src.Guards()[static_cast<std::size_t>(i)];
        // The first row decides the patrol. If it has none, the loop ends and no station is
        // written.
        if (guard == 0) guard = m.group;
        if (guard == 0) break;
        const TGroupRow* g = src.GroupRow(kGuardDov, m.group);
        const bool last = g && g->stations == m.station;
        // A station carries the times of the one after it on its route, not its own. If the next
        // one has a minimum of 10 and a maximum of 25, the window is 15 and the minimum 10. The
        // last station, or one without a successor, keeps 0 for both.
        std::int32_t nextMin = 0, nextMax = 0;
        if (!last)
            if (const TMemberRow* next = src.FindGuardStation(m.group, m.route, m.station + 1)) {
                nextMin = next->minTime;
                nextMax = next->maxTime;
            }
        stations.push_back({m.route, m.station, nextMax - nextMin, nextMin, last});
    }

    // The old form: fields in a fixed order, with 0 for a missing group and a count before each
    // list. Nothing names the fields, so an absent group must still take up its room.
    if (c.version < kMemberWordVersion) {
        s.WriteU16(static_cast<std::uint16_t>(service));
        s.WriteU16(static_cast<std::uint16_t>(zone));
        PutU16Checked(s, static_cast<std::int64_t>(ands.size()), Object, "AND groups");
        for (const Group& g : ands) s.WriteU16(static_cast<std::uint16_t>(g.address));
        PutU16Checked(s, static_cast<std::int64_t>(matrices.size()), Object, "matrix groups");
        for (const Matrix& m : matrices) {
            s.WriteU16(static_cast<std::uint16_t>(m.address));
            s.WriteU8(static_cast<std::uint8_t>(m.x));
            s.WriteU8(static_cast<std::uint8_t>(m.y));
        }
        s.WriteU8(static_cast<std::uint8_t>(guard));
        PutU8Checked(s, static_cast<std::int64_t>(stations.size()), Object, "guard stations");
        if (guard != 0)
            for (const Station& st : stations) {
                s.WriteU8(static_cast<std::uint8_t>(st.route));
                s.WriteU8(static_cast<std::uint8_t>(st.station));
                s.WriteU16(static_cast<std::uint16_t>(st.window));
                s.WriteU16(static_cast<std::uint16_t>(st.minimum));
            }
        s.WriteU8(static_cast<std::uint8_t>(checkIn));
        s.WriteU8(static_cast<std::uint8_t>(checkInPosition));
        if (c.version >= kTextVersion) {
            // This form has a single field for the text group, so a second one stops the build
            // instead of being dropped silently.
            if (texts.size() > 1)
                throw std::runtime_error(ObjectName(Object) + " of cabinet " + std::to_string(c.cabinet) +
                                         " is in " + std::to_string(texts.size()) +
                                         " instruction-text groups; this CPU database version holds one.");
            s.WriteU16(texts.empty() ? 0 : static_cast<std::uint16_t>(texts.front().address));
        }
        return;
    }

    // From here on there are no counts and a missing group writes nothing. The kind word itself
    // exists from 0x8201, but holds 0 until 0x8203, where the kind is first worked out.
    if (c.version >= kNewMemberVersion) s.WriteU16(static_cast<std::uint16_t>(deviceKind));
    // Starts a word with its kind, queue and group; callers add the fields particular to the kind
    // before writing it. The kind number tells the reader what a word is, and also that a second
    // word follows for matrices (3) and stations (4).
    auto word = [&](std::int32_t kind, std::int32_t queue, std::int32_t group) {
        TLogicHeader w(0);
        w.SetKind(kind);
        Checked(w.SetQueue(queue), Object, "Queue", queue);
        Checked(w.SetGroup(group), Object, "Group", group);
        return w;
    };
    if (service != 0) word(0, c.build.binMask74, service).WriteTo(s);
    if (zone != 0) word(1, zoneTrouble ? c.build.binMask12or127 : c.build.binMask12, zone).WriteTo(s);
    for (const Group& g : ands) {
        TLogicHeader w = word(2, g.mask, g.address);
        w.SetFlag(g.activeLow);
        w.WriteTo(s);
    }
    if (checkIn != 0) {
        TLogicHeader w = word(5, c.build.binMask30, checkIn);
        Checked(w.SetPosition(checkInPosition), Object, "Position", checkInPosition);
        w.WriteTo(s);
    }
    if (c.version >= kPartitionHeadersVersion && partition != 0) {
        // The queue is fixed at 15, all four bits, since the partition's own header carries the
        // queue type of each member.
        TLogicHeader w = word(7, 15, partition);
        Checked(w.SetDelays(partitionDelay), Object, "Delays", partitionDelay);
        w.WriteTo(s);
    }
    for (const Group& g : texts) word(6, g.mask, g.address).WriteTo(s);
    for (const Matrix& m : matrices) {
        word(3, m.mask, m.address).WriteTo(s);
        // The coordinates do not fit beside the group, so they go in a word of their own that must
        // follow its matrix word directly.
        TLogicHeader xy(2);
        Checked(xy.SetX(m.x), Object, "X", m.x);
        Checked(xy.SetY(m.y), Object, "Y", m.y);
        xy.WriteTo(s);
    }
    for (const Station& st : stations) {
        TLogicHeader w = word(4, c.build.binMask31, guard);
        Checked(w.SetFieldA(st.route), Object, "route", st.route);
        Checked(w.SetFieldB(st.station), Object, "station", st.station);
        w.SetFieldC(st.last);
        w.WriteTo(s);
        // The times belong to the station word just before, so the two must stay together.
        TLogicHeader times(1);
        Checked(times.SetHigh(st.window), Object, "window", st.window);
        Checked(times.SetLow(st.minimum), Object, "minimum", st.minimum);
        times.WriteTo(s);
    }
}

// ----------------------------------------------------------------------------------------------- list

TDeviceMemberships::TDeviceMemberships(const TResponseSources& src, std::int32_t cabinet) {
    logic.reserve(src.LogicOfCabinet(cabinet).size());
    // Logic rows under cabinet 255 apply to this cabinet too and are added after its own, which
    // gives the own rows precedence in firstGroup.
    for (std::int32_t c : {cabinet, 255}) {
        for (std::int32_t i : src.LogicOfCabinet(c)) {
            const TMemberRow& m = src.Logic()[static_cast<std::size_t>(i)];
            logic[{m.dov, m.device}].push_back(i);
        }
        // When the cabinet built is 255 itself, both rounds would read the same rows; leaving
        // after the first keeps each membership from being listed twice.
        if (c == 255 && cabinet == 255) break;
    }
    for (std::int32_t i : src.MatrixOfCabinet(cabinet)) {
        const TMemberRow& m = src.Matrix()[static_cast<std::size_t>(i)];
        matrix[{m.dov, m.device}].push_back(i);
    }
    for (std::int32_t i : src.GuardsOfCabinet(cabinet)) {
        const TMemberRow& m = src.Guards()[static_cast<std::size_t>(i)];
        guard[{m.dov, m.device}].push_back(i);
    }
    for (std::size_t i = 0; i < src.CheckIns().size(); ++i) {
        const TMemberRow& m = src.CheckIns()[i];
        // try_emplace keeps the first row of a device and ignores later ones, so a device has one
        // check-in group at most.
        if (m.cabinet == cabinet) checkIn.try_emplace({m.dov, m.device}, static_cast<std::int32_t>(i));
    }
}

// Makes a header for each entry of the object list and lays them end to end from startAddress.
// Each header's size gives the next one's address: one of 20 bytes at 0x100 puts the next at
// 0x114. The response lists must be complete, with addresses, before this is called.
void TDevHeaderMainList::BuildHeaders(THeaderContext& c, std::uint32_t startAddress) {
    headers_.clear();
    groupHeaders_.clear();
    deviceHeaders_.clear();
    // Room for a device header of every entry at once: the list points at them where they are made.
    deviceHeaders_.reserve(objects_.Entries().size());
    headers_.reserve(objects_.Entries().size());
    // Indexed like the object list, not like headers_. An entry that gets no header, by its
    // address or the version, keeps 0 here.
    headerAddresses_.assign(objects_.Entries().size(), 0);
    startAddress_ = startAddress;
    totalSize_ = 0;
    TDeviceMemberships memberships(c.sources, cabinet_);
    // The context borrows a local object, which is why the pointer is taken back after the loop.
    c.memberships = &memberships;
    std::uint32_t address = startAddress;
    const auto& entries = objects_.Entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TDevAddrInfo& o = entries[i];
        if (o.DovAddress == 0 && o.DeviceAddress == 0) continue;
        // Response lists run parallel to the object list by index; an entry past their end simply
        // has no responses.
        const TDevRespListForOne* responses =
            i < responses_.Lists().size() ? &responses_.Lists()[i] : nullptr;
        std::unique_ptr<THeaderDefBase> h;
        switch (o.DovAddress) {
            case kCommandListDov:
                h = std::make_unique<TCmdListDef>(o, responses, o.DovAddress);
                break;
            case kPartitionDov:
                if (c.version < kPartitionHeadersVersion) continue;
                h = std::make_unique<TPartitionDef>(o, responses, o.DovAddress);
                break;
            case kTextDov:
                if (c.version < kTextVersion) continue;
                h = std::make_unique<TTextDef>(o, responses, o.DovAddress);
                break;
            case kZoneDov:
                h = std::make_unique<TZoneDef>(o, responses, o.DovAddress);
                break;
            case kServiceDov:
                // A service group has no class of its own: the base class with kind 0 is enough.
                h = std::make_unique<THeaderDefBase>(o, responses, 0);
                break;
            case kAndDov:
                h = std::make_unique<TANDDef>(o, responses, o.DovAddress);
                break;
            case kMatrixDov:
                h = std::make_unique<TMatrxDef>(o, responses, o.DovAddress);
                break;
            case kCheckInDov:
                h = std::make_unique<TCheckInDef>(o, responses, o.DovAddress);
                break;
            case kTimeControlDov:
                h = std::make_unique<TTimeCtlDef>(o, responses, o.DovAddress);
                break;
            case kGuardDov:
                h = std::make_unique<TGuardPatrolDef>(o, responses, o.DovAddress);
                break;
            default:
                break;
        }
        THeaderDefBase* header = nullptr;
        if (h) {
            header = h.get();
            groupHeaders_.push_back(std::move(h));
        } else {
            // Whatever the switch did not claim is a device. Kind 1 makes Build treat its fixed
            // part as its own and not share it.
            header = &deviceHeaders_.emplace_back(o, responses, 1);
        }
        header->Build(c, address);
        headerAddresses_[i] = address;
        address += static_cast<std::uint32_t>(header->Size);
        totalSize_ += static_cast<std::uint32_t>(header->Size);
        headers_.push_back(header);
    }
    c.memberships = nullptr;
}

void TDevHeaderMainList::WriteHeaders(TSectionStream& s) const {
    // Uses the order in which the addresses were given out, without gaps. The recorded addresses
    // hold only if the stream's bytes end up at the start address passed to BuildHeaders.
    for (const THeaderDefBase* h : headers_) h->WriteHeader(s);
}

}  // namespace qor::paneldb
