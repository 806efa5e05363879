// The object headers of a cabinet: one per object of the object list (devices, module points, CPU pseudo
// points, logical outputs and every group of the project), each giving the panel the object's own data
// (memberships, members, timers), its message with its routing, and the addresses of its response lists.
//
// Every header is its kind's fixed part (beginning with the address of its message definition, except a
// command list below 0x8300), the message definition (routing, alternate routing, length (2), the
// message data padded to an even length) and the pointer map (the OR of its response values (2), then
// the address (4) of each response list). All numbers big-endian.
//
// Group fixed parts (after the message address): command list the flag word (1 when it has responses);
// partition exit delay, exit watchdog (599 when empty), entry delay (2 each), max bypassed, 0, member
// count (2), partition members; instruction text the member count; zone the member count (bit 15: trouble
// enabled, from 0x7E02) and members; service group nothing; AND group count, members, activation number
// (2); matrix group count, members, radius, activation number (1 each); check-in duration (4), count,
// members; time control duration (4), 0 (4); guard patrol routes (1), stations of route 1 (1), per route
// its first station's minimum and window (2 + 2), count and the members of route 1.
// Member entries are 4 bytes: cabinet, DOV Address, Device Address (2) below 0x8000, a member reference
// word (layout 3, from 0x8201 layout 4) from then; partition members a layout-5 word.
//
// Device headers: see DeviceHeader in ObjectHeaders.cpp; their layout is given there.
//
// A group whose own row (AND.DB, MATRX.DB, CHECKIN.DB, TIMECONT.DB, GUARD.DB, PARTITION.DB) is missing
// is a build error naming the kind and the group; a zone without a row is not trouble-enabled. A value
// too wide for a field of a packed word leaves the field 0; the build logs the object and the field.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "paneldb/cpuimage/ResponseLists.h"
#include "paneldb/cpuimage/ResponseSources.h"
#include "paneldb/cpuimage/SectionStream.h"
#include "platform/helper/MessageList.h"

namespace qor::core {
class TMarketPlaceDefinition;
class T_UICommonData;
}  // namespace qor::core

namespace qor::paneldb {

class TResponseSources;
struct TCpuBuild;

inline constexpr std::uint8_t kNoMessageData[2] = {0, 0};

struct TMsgDef {
    std::uint8_t Routing = 0;
    std::uint8_t AltRouting = 0;
    // The message data padded to an even length, kept by the message set (TMessageDefs); the empty message
    // is two zero bytes.
    std::span<const std::uint8_t> Data{kNoMessageData};
    std::uint16_t Length() const { return static_cast<std::uint16_t>(Data.size()); }
    std::int32_t Size() const { return static_cast<std::int32_t>(Data.size()) + 4; }
    void WriteTo(TSectionStream& stream) const;
};

struct TRespPointer {
    std::uint32_t Address = 0;
    bool External = false;
};

struct TResponsePointerMap {
    std::uint16_t Mask = 0;
    std::vector<TRespPointer> Pointers;
    std::int32_t Size() const { return static_cast<std::int32_t>(4 * Pointers.size() + 2); }
    void WriteTo(TSectionStream& stream) const;
};

// The message definitions of OBJECT.DB rows, made once per row and kept for the run: the rows of
// cabinets 0 and 255 serve every cabinet. The panel data of a message is made once for all the rows that
// have it (the encoding of a text depends on nothing but the text: a character's place in a display's
// font, once given, stays). One set serves the images of one message layout (MessageLayout).
class TMessageDefs {
  public:
    TMessageDefs(const TResponseSources& sources, const TCpuBuild& build);
    // The definition of the first row of (cabinet, DOV Address, Device Address); the empty definition
    // when there is none.
    // The reference stays valid as long as this set.
    const TMsgDef& Find(std::int32_t cabinet, std::int32_t dov, std::int32_t device);
    // The definition of OBJECT.DB row `row` (an index into the sources' objects).
    const TMsgDef& ForRow(std::int32_t row);
    TMsgDef Load(const TObjectRow& row);

    // The layouts a message can have: before the message lists, with the routing indexes, with the
    // annunciation routes.
    static int MessageLayout(std::int32_t cpuDbVersion);

  private:
    // The panel data of the row's message into `data`.
    void PanelData(const TObjectRow& row, std::vector<std::uint8_t>& data);
    // PanelData of a message that no conversion changes, packed straight from the field; false (and
    // `data` left to PanelData) for any other.
    bool PackedAsItIs(const TObjectRow& row, std::vector<std::uint8_t>& data);

    const TResponseSources& sources_;
    std::vector<std::optional<TMsgDef>> byRow_;  // made when first asked for
    // The panel data of each of the sources' messages, padded, made when a row first asks for it and
    // kept in the set's own store.
    std::vector<std::span<const std::uint8_t>> data_;
    std::vector<bool> made_;
    TByteStore store_;
    // Room reused from one message to the next.
    helper::MsgStringList list_, texts_;
    std::vector<std::string_view> entries_;
    std::vector<std::uint8_t> packed_;
    std::int32_t version_;
    const core::T_UICommonData* commonData_;
    std::string codePage_;
    bool asciiAsItIs_ = false;  // the code page writes every ASCII character as its own byte
    bool rightToLeft_ = false;
    bool market12or13_ = false;
};

// The device memberships of one cabinet, by (DOV Address, Device Address), in table order: logic rows
// of the cabinet and of 255, matrix and guard rows of the cabinet, the first check-in row of the cabinet.
struct TDeviceMemberships {
    TDeviceMemberships(const TResponseSources& sources, std::int32_t cabinet);
    using Key = std::pair<std::int32_t, std::int32_t>;
    // Only looked up, never walked: hashed, as a node of a tree per device costs more than the look-up.
    template <class Value>
    using Map = std::unordered_map<Key, Value, TResponseSources::KeyHash>;
    Map<std::vector<std::int32_t>> logic, matrix, guard;
    Map<std::int32_t> checkIn;
};

// The fixed parts of the group headers that are the same in every cabinet's image (all but partitions
// and command lists), by (kind, group, CPU database version): a run builds each once.
struct TGroupPartCache {
    std::unordered_map<std::tuple<std::int32_t, std::int32_t, std::int32_t>, std::vector<std::uint8_t>,
                       TResponseSources::KeyHash>
        parts;
    // The part of each OBJECT.DB row at one version, found again without hashing in every cabinet.
    std::int32_t rowsVersion = -1;
    std::vector<const std::vector<std::uint8_t>*> byRow;
};

// What every header is built with.
struct THeaderContext {
    const TResponseSources& sources;
    TCpuBuild& build;
    TMessageDefs& messages;
    std::int32_t cabinet = 0;
    std::int32_t version = 0;
    const TDeviceMemberships* memberships = nullptr;  // while the headers are built
    TGroupPartCache* groupParts = nullptr;            // null: nothing is kept
    TSectionStream fixedPart{};                       // room a header's fixed part is built in
};

// The fixed part of a header: mostly a few words, kept in the header itself rather than in memory of its
// own, as a cabinet has a header for every object.
class TFixedPart {
  public:
    void Assign(std::span<const std::uint8_t> bytes);
    std::span<std::uint8_t> Bytes() {
        return size_ <= inline_.size() ? std::span(inline_.data(), size_) : std::span(more_);
    }
    std::span<const std::uint8_t> Bytes() const {
        return size_ <= inline_.size() ? std::span(inline_.data(), size_) : std::span(more_);
    }
    std::size_t Size() const { return size_; }

  private:
    std::array<std::uint8_t, 24> inline_{};
    std::size_t size_ = 0;
    std::vector<std::uint8_t> more_;
};

class THeaderDefBase {
  public:
    THeaderDefBase(const TDevAddrInfo& object, const TDevRespListForOne* responses, std::int32_t kind)
        : Object(object), Responses(responses), Kind(kind) {}
    virtual ~THeaderDefBase() = default;

    // Computes the fixed part, the message, the pointer map, Size and MessageAddress at `address`.
    void Build(THeaderContext& context, std::uint32_t address);
    virtual void WriteHeader(TSectionStream& stream) const;

    std::int32_t Size = 0;
    TDevAddrInfo Object;
    const TDevRespListForOne* Responses;
    std::uint32_t Address = 0;
    std::uint32_t MessageAddress = 0;
    const TMsgDef* Message = nullptr;  // the message set's own; null without a message
    TResponsePointerMap PointerMap;
    std::int32_t Kind;

  protected:
    // The kind's fixed part after the message address (written with placeholders where needed).
    virtual void BuildFixed(THeaderContext&, TSectionStream&) {}
    // The cabinet under which the message is looked up.
    virtual std::int32_t MessageCabinet(const THeaderContext&) const { return 0; }
    virtual bool HasMessage(const THeaderContext&) const { return true; }

    // The fixed part, message address included; or, for a part that is the same in every cabinet, the
    // run's shared bytes, written after the message address.
    TFixedPart fixed_;
    const std::vector<std::uint8_t>* sharedPart_ = nullptr;
};

class TCmdListDef final : public THeaderDefBase {
  public:
    using THeaderDefBase::THeaderDefBase;

  protected:
    void BuildFixed(THeaderContext& context, TSectionStream& s) override;
    bool HasMessage(const THeaderContext& context) const override;
};

class TPartitionDef final : public THeaderDefBase {
  public:
    using THeaderDefBase::THeaderDefBase;

  protected:
    void BuildFixed(THeaderContext& context, TSectionStream& s) override;
};

class TTextDef final : public THeaderDefBase {
  public:
    using THeaderDefBase::THeaderDefBase;

  protected:
    void BuildFixed(THeaderContext& context, TSectionStream& s) override;
};

class TZoneDef final : public THeaderDefBase {
  public:
    using THeaderDefBase::THeaderDefBase;

  protected:
    void BuildFixed(THeaderContext& context, TSectionStream& s) override;
};

class TANDDef final : public THeaderDefBase {
  public:
    using THeaderDefBase::THeaderDefBase;

  protected:
    void BuildFixed(THeaderContext& context, TSectionStream& s) override;
};

class TMatrxDef final : public THeaderDefBase {
  public:
    using THeaderDefBase::THeaderDefBase;

  protected:
    void BuildFixed(THeaderContext& context, TSectionStream& s) override;
};

class TCheckInDef final : public THeaderDefBase {
  public:
    using THeaderDefBase::THeaderDefBase;

  protected:
    void BuildFixed(THeaderContext& context, TSectionStream& s) override;
};

class TTimeCtlDef final : public THeaderDefBase {
  public:
    using THeaderDefBase::THeaderDefBase;

  protected:
    void BuildFixed(THeaderContext& context, TSectionStream& s) override;
};

class TGuardPatrolDef final : public THeaderDefBase {
  public:
    using THeaderDefBase::THeaderDefBase;

  protected:
    void BuildFixed(THeaderContext& context, TSectionStream& s) override;
};

// The header of a device, module point, CPU pseudo point or logical output: its memberships.
//
// From 0x8000 (big-endian): message address (4); from 0x8201 the device kind (2); then packed words of
// layout 0 by kind: 0 service group (queue of device type 74), 1 zone (queue of type 12, or-ed with that
// of 127 when the zone is trouble-enabled), 2 per AND group (its queue, the active-low flag), 5 check-in
// group (queue of type 30, the device's place in it), 7 partition from 0x8203 (queue 15, delay type),
// 6 per instruction-text group, 3 per matrix group followed by an X/Y word, 4 per guard station (queue of
// type 31, route, station, last station) followed by a window/minimum word.
// Below 0x8000: message address (4), service group (2), zone (2), AND groups (count, addresses), matrix
// groups (count; address (2), X, Y), guard group (1), entries (1; route, station, window (2), minimum
// (2) each), check-in group and place (1 each), from 0x7F00 the instruction-text group (2). A device in
// two instruction-text groups cannot be written there and is a build error naming it.
class TObjDef final : public THeaderDefBase {
  public:
    using THeaderDefBase::THeaderDefBase;

  protected:
    void BuildFixed(THeaderContext& context, TSectionStream& s) override;
    std::int32_t MessageCabinet(const THeaderContext& context) const override;
};

class TDevHeaderMainList {
  public:
    TDevHeaderMainList(const TDevAddrList& objects, std::int32_t cabinet, const TDevRespListForAll& responses)
        : objects_(objects), cabinet_(cabinet), responses_(responses) {}

    void BuildHeaders(THeaderContext& context, std::uint32_t startAddress);
    void WriteHeaders(TSectionStream& stream) const;

    std::uint32_t StartAddress() const { return startAddress_; }
    std::uint32_t TotalSize() const { return totalSize_; }
    // The header address of each object-list entry, 0 for an entry without a header.
    const std::vector<std::uint32_t>& HeaderAddresses() const { return headerAddresses_; }
    // In the object list's order; the list keeps them.
    const std::vector<THeaderDefBase*>& Headers() const { return headers_; }

  private:
    const TDevAddrList& objects_;
    std::int32_t cabinet_;
    const TDevRespListForAll& responses_;
    std::uint32_t startAddress_ = 0;
    std::uint32_t totalSize_ = 0;
    std::vector<THeaderDefBase*> headers_;
    // The devices' headers, most of a cabinet's, side by side instead of each in memory of its own; the
    // groups' headers, of many kinds, each in its own.
    std::vector<TObjDef> deviceHeaders_;
    std::vector<std::unique_ptr<THeaderDefBase>> groupHeaders_;
    std::vector<std::uint32_t> headerAddresses_;
};

// Device kind of a Tav Index: 200 -> 3, 201 -> 1, 202 -> 2, 203 -> 4, 204 -> 5, 205 -> 6, others 0.
std::int32_t DeviceKindOf(std::int32_t tavIndex);

}  // namespace qor::paneldb
