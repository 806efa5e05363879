// The label section of a CPU image, right after the header: a 22-byte display label per cabinet and per
// group number of each group kind, behind a table of label heads that tells the panel where each kind's
// labels lie and how many there are. Big-endian:
//
//   K x 6   label heads in kind order: the kind's label count (16 bits), its labels' address (32 bits)
//   ...     the labels of each kind in kind order, 22 bytes each
//
// Kinds in order: zones (group kind 25), cabinets (CABINET.DB "Cabinet Label" in key order), time
// controls (30), service groups (26), matrix groups (28), AND groups (27), guard patrols (31), check-in
// groups (29), from CPU database version 0x7F00 instruction texts (24), from 0x8204 partitions (23); K is
// 8, 9 or 10. A group kind has a label for every group number from 1 to the highest one of the kind's
// group objects (OBJECT.DB rows of cabinet 0 whose "DOV Address" is the kind): the abbreviation of the
// object's message when it has one, else its "Label Text", zero bytes for a number without an object.
//
// A label is the text in the panel's code page (group labels re-encoded through the layout's font from
// 0x8100, TPanelTexts), cut to 22 bytes and padded with zero bytes; from 0x8100 the text of every label
// is reordered for display when the project reads right to left, its padding staying behind it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/TextOutsideCodePage.h"
#include "paneldb/cpuimage/CpuSections.h"
#include "paneldb/cpuimage/DataSectionSupport.h"
#include "platform/db/Session.h"

namespace qor::paneldb {

inline constexpr std::size_t kLabelSize = 22;
using TLabelText = std::array<std::uint8_t, kLabelSize>;

struct TLabelHead {
    std::uint16_t count = 0;
    std::uint32_t address = 0;
};

// The labels of one kind (0 for the cabinets) and where they lie.
struct TLabelList {
    int kind = 0;
    std::uint32_t address = 0;
    std::vector<TLabelText> labels;
    std::uint32_t Size() const { return static_cast<std::uint32_t>(labels.size() * kLabelSize); }
};

// The label kinds of a CPU database version, in section order.
std::vector<int> LabelKinds(std::int32_t cpuDbVersion);

// Every kind's labels, read with one query of the group objects and one of the cabinets.
class TLogicGroupLabelList {
  public:
    TLogicGroupLabelList(std::int32_t cpuDbVersion, TPanelTexts& texts, db::Session& session);
    void Load();
    std::vector<TLabelList>& Lists() { return lists_; }
    const std::vector<TLabelList>& Lists() const { return lists_; }

  private:
    // A text the code page cannot hold raises core::ETextOutsideCodePage naming `holder`.
    TLabelText Label(std::string_view utf8, bool remap, const core::TextHolder& holder);

    std::int32_t cpuDbVersion_;
    TPanelTexts& texts_;
    db::Session& session_;
    std::vector<TLabelList> lists_;
};

// The section at its address: the lists' addresses, the heads and the size.
class TLabelDef {
  public:
    TLabelDef(std::uint32_t address, std::vector<TLabelList> lists);
    void Build();
    void Write(TSectionStream& stream) const;
    std::uint32_t Size() const { return size_; }
    const std::vector<TLabelHead>& Heads() const { return heads_; }

  private:
    std::uint32_t address_;
    std::vector<TLabelList> lists_;
    std::vector<TLabelHead> heads_;
    std::uint32_t size_ = 0;
};

// The labels are the same in every cabinet's image: read once per run.
class TLabelSection final : public ICpuSection {
  public:
    std::uint32_t Build(TCpuBuild& build, std::uint32_t address, TSectionStream& stream) override;
};

}  // namespace qor::paneldb
