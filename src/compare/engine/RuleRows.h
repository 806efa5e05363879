// The rule rows of one project directory, read once for the whole comparison: the rule inputs, their device
// and pattern outputs and the objects the device outputs name. Walking the chained rule cursors instead
// costs one read per object and per response, which on a project of 10^5 points is most of the comparison.
//
// Each table keeps only the columns the responses read, grouped by the key the cursor's master binds,
// each group in the order the chained cursor shows it (the row's place in the file, its key fields being
// equal). A group is found by the master's values as the cursor would match them: NULL matches NULL, text
// compares byte for byte unless the cursor's index ignores case.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/db/DatabaseFile.h"
#include "platform/db/Table.h"

namespace qor::compare {

// The rows of one key, in the order the chained cursor shows them. A group stays where it is for as long as
// its rows are kept, so its address names it.
class TRowGroup {
  public:
    TRowGroup() = default;
    TRowGroup(const std::int32_t* rows, std::size_t count) : rows_(rows), count_(count) {}
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const std::int32_t* begin() const { return rows_; }
    const std::int32_t* end() const { return rows_ + count_; }
    int front() const { return rows_[0]; }
    int operator[](std::size_t i) const { return rows_[i]; }

  private:
    const std::int32_t* rows_ = nullptr;
    std::size_t count_ = 0;
};

// The key by which a rule input names an object row, as an object read it from its row: cabinet, slot and
// device address, the function flag as stored, and the DOV address.
struct TObjectKey {
    std::int32_t Cabinet = 0;
    std::int32_t Slot = 0;
    std::int32_t Address = 0;
    std::string Flag;
    std::int32_t Dov = 0;
};

// A set of key hashes (TCachedRows::HashOf), asked about every row of a large table: one open-addressed
// array, where a look-up reads one place instead of a node-based set's bucket and node.
class TKeyHashSet {
  public:
    void Insert(std::uint64_t hash);
    bool Contains(std::uint64_t hash) const;

  private:
    std::vector<std::uint64_t> slots_;  // 0: free
    std::size_t count_ = 0;
    bool zero_ = false;  // the hash 0, which cannot stand in a slot
};

// Rows read from one table, one of them shown as the current record (or none: every field reads NULL).
//
// A large version holds some 10^5 rows of each rule table: each value is kept in a few bytes of its
// column (a number as itself, a text or bytes as its place among the row texts), and a field is made a
// value only when it is read on the row shown.
class TCachedRows final : public db::RecordSource {
  public:
    TCachedRows();
    ~TCachedRows() override;
    const std::string& Name() const override { return name_; }

    // A field whose values are large and seldom read (an object's message, read whole only by the few
    // responses that load): each row keeps where it lies in the file and whether its value passes
    // `check` (CheckedAt), and the value is read from the file when the row shown is asked for it.
    struct Deferred {
        std::string field;
        std::function<bool(std::span<const std::uint8_t> bytes)> check;
    };

    // Reads `table` (open, in the order of `keyFields`) keeping `fields` and `deferred`'s; a row whose
    // key's hash (HashOf) `keep` does not hold is left out.
    void Load(db::Table& table, const std::vector<std::string>& fields,
              const std::vector<std::string>& keyFields, bool noCase, const TKeyHashSet* keep = nullptr,
              const Deferred* deferred = nullptr);
    // Load in two halves. Prepare takes what to read from the open `table`, on the thread of the session
    // that opened it; Read then reads the rows through a connection of its own, which shares nothing with
    // the session, so on whichever thread (one at a time; `deferred`'s check runs there).
    void Prepare(db::Table& table, const std::vector<std::string>& fields,
                 const std::vector<std::string>& keyFields, bool noCase, const Deferred* deferred = nullptr);
    void Read(const TKeyHashSet* keep = nullptr);

    // The rows, in order, whose key matches these values; nullptr: none.
    const TRowGroup* Find(const std::vector<db::Value>& key) const;
    // The same for the five values of an object key, in its order.
    const TRowGroup* FindObject(const TObjectKey& key) const;
    // The rows whose key matches the current record of `master` in its fields of these indexes.
    const TRowGroup* FindBy(db::RecordSource& master, const std::vector<int>& fields) const;
    // The same for the row `master` shows, its key made from its cells as they are kept.
    const TRowGroup* FindByShown(const TCachedRows& master, const std::vector<int>& fields) const;
    // The hash of the key in these fields of the row shown, as HashOf gives it.
    std::uint64_t HashOfShown(const std::vector<int>& fields, bool noCase) const;
    // The hash of a key as Load files it, its text folded to upper case when `noCase` (values compared as
    // the cursor compares them: NULL matches NULL, a whole real matches its integer).
    static std::uint64_t HashOf(const std::vector<db::Value>& values, bool noCase);

    void Show(int row) { current_ = row; }
    // The place of a group's row among the rows of all groups, one after another (from 0 to RowCount()).
    std::size_t PlaceOf(const std::int32_t* row) const {
        return static_cast<std::size_t>(row - order_.data());
    }
    std::size_t RowCount() const { return rowCount_; }

    // The shown row's field of this index read where it is kept, without making it a value: its number
    // when it holds an integer, its bytes when it holds a text or bytes; nothing for any other kind (read
    // those through the field).
    bool NullAt(int index) const;
    // Whether the value of the shown row's deferred field passed its check (as Field::AsBytes gives the
    // value; one that cannot be given as bytes fails); nothing when it is null, the file lacks the field
    // or no row is shown.
    std::optional<bool> CheckedAt() const;
    std::optional<std::int64_t> IntegerAt(int index) const;
    std::optional<std::string_view> BytesAt(int index) const;

  protected:
    const db::Value& CurrentValue(int index) const override;

  private:
    struct Column;
    // What Read reads: the file, the statement over it (the key's fields first, then the kept ones not in
    // the key, then the deferred field's rowid and value) and the statement that reads one deferred value
    // by its rowid.
    struct Plan {
        std::filesystem::path file;
        std::string select;
        int keys = 0;
        int width = 0;          // the statement's columns before the deferred field's
        std::vector<int> from;  // the statement's column of each kept field
        std::optional<Deferred> deferred;
        std::string deferredSelect;
    };
    std::unique_ptr<Plan> plan_;
    const TRowGroup* Lookup(std::string_view key) const;
    db::Value Cell(const Column& column, std::size_t row) const;
    // The key in these fields of the row shown, as AppendKeyPart spells its values.
    void AppendShownKey(std::string& key, const std::vector<int>& fields, bool noCase) const;

    std::string name_;
    bool noCase_ = false;
    std::vector<Column> columns_;       // the kept fields
    std::string texts_;                 // every text and bytes value, each after its length
    std::vector<std::uint8_t> checks_;  // each row's deferred value: 0 null, 1 passed its check, 2 not
    // The file the deferred values are read from, open while the rows are kept, and the statement that
    // reads one by its row's place.
    std::unique_ptr<db::DatabaseFile> file_;
    mutable std::optional<db::DatabaseFile::Statement> deferredSelect_;
    std::size_t rowCount_ = 0;
    std::vector<std::int32_t> order_;  // the rows group by group, each group in its rows' order
    std::vector<TRowGroup> groups_;
    // Each group's key as its look-ups spell it (AppendKeyPart), one after another: group g's from
    // keyStart_[g] to keyStart_[g + 1].
    std::string keys_;
    std::vector<std::size_t> keyStart_;
    // Open addressing by the key's hash: the hash's upper half, then the group's index + 1 (0: free).
    std::vector<std::uint64_t> slots_;
    // Where every key is of one shape of at most five parts, each a four-byte number or a text of at most
    // three bytes (an object's or a rule's key), the keys kept instead as words of fixed width beside
    // their group, sorted in the keys' order. The texts above cost a slot, a key's place and the key, each
    // a miss in a large version; the objects are looked up in that order, so a search mostly walks the
    // entries the one before it walked.
    struct Packed;
    struct PackedSlot;
    bool PackKeys();
    const TRowGroup* LookupPacked(std::string_view key) const;
    const TRowGroup* FindPacked(const Packed& key) const;
    std::string packedShape_;  // the tag of each part ('j' or 't'); empty: the keys stay texts
    // Each part's words as the keys hold them, sorted and each once; a key kept as the places of its
    // parts' words among them side by side in one number, the first part highest, so that the numbers
    // sort as the keys do: group g's at g. Where the places need more than 64 bits, the words themselves.
    static constexpr std::size_t kKeyParts = 5;
    std::array<std::vector<std::uint32_t>, kKeyParts> partWords_;
    std::array<std::uint8_t, kKeyParts> partBits_{};
    std::vector<std::uint64_t> codes_;
    bool coded_ = false;
    std::vector<Packed> packed_;  // group g's key at g, where not coded
    // The number of a key's words; false when a word is not among its part's.
    bool CodeOf(const Packed& key, std::uint64_t& code) const;
    // The words of the key of a group, where the keys are numbered.
    Packed KeyAt(std::size_t group) const;
    // The group found last, or the one before where the key asked for would stand; the place of each
    // part's word found last.
    mutable std::size_t finger_ = 0;
    mutable std::array<std::uint32_t, kKeyParts> lastPlace_{};
    int current_ = -1;
    // The fields of the shown row made values as they are read.
    mutable std::vector<db::Value> shown_;
    mutable std::vector<int> shownRow_;
};

// What one compiled output of a rule makes of a response: the output's own fields and those of the object
// it addresses. Two responses with equal outputs and equal input events compare alike.
struct TResponseOutput {
    // 1 from RO_DEV.DB, 0 from RO_PATRN.DB.
    std::uint8_t OutputKind = 1;
    std::int32_t CabinetNumber = 0;
    std::int32_t SlotPosition = 0;
    std::int32_t DeviceAddress = 0;
    std::int32_t DovAddress = 0;
    std::uint8_t FunctionFlag = 0;
    std::string LabelText;
    std::int32_t TavIndex = 0;
    std::int32_t ObjectCommand = 0;
    std::int32_t ObjectIndex = 0;
    std::int32_t Priority = 0;
    std::int32_t Attribute = 0;
    std::int32_t OutModifierFlag = 0;
    std::int32_t ConfirmCmdListNo = 0;
    std::string SendMsgStr;
    std::array<std::uint8_t, 8> Pattern{};

    bool operator==(const TResponseOutput&) const = default;
};

// The outputs a rule input triggers, in the order its responses load. Plain: every one of them loads
// without a report and without moving a cursor, so their responses can be compared from this list alone.
//
// A large version holds some 10^5 outputs: each is kept as a few bytes of one string of the rule's, its
// numbers in as few bytes as they need and its texts after their lengths. The bytes of two outputs are
// equal exactly when their fields are, so two rules' outputs compare as two strings.
class TRuleOutputs {
  public:
    TRuleOutputs();
    bool Plain = true;

    void Add(const TResponseOutput& output);
    // Room for this many outputs, made at once rather than as they are added.
    void Reserve(std::size_t count) { bytes_.reserve(count * kBytesOfOutput); }
    std::size_t size() const { return count_; }
    // The same outputs in the same order, field by field. The other version's rule found so is remembered:
    // each input of a rule asks about the same two.
    bool SameAs(const TRuleOutputs& other) const;

  private:
    // What an output mostly takes: its numbers of a byte or two, and a label of some twenty bytes.
    static constexpr std::size_t kBytesOfOutput = 40;
    // A number of these outputs as they stand, given to no others (a copy keeps it; an output added makes
    // a new one), and the number of the last outputs found the same (0: none).
    std::uint64_t serial_ = 0;
    mutable std::uint64_t sameAs_ = 0;
    std::string bytes_;
    std::size_t count_ = 0;
};

// A version's rule rows.
struct TRuleRows {
    TCachedRows Inputs;    // RULE_IN.DB by object
    TCachedRows Devices;   // RO_DEV.DB by rule
    TCachedRows Patterns;  // RO_PATRN.DB by rule
    TCachedRows Objects;   // OBJECT.DB by object, only the objects a device output names

    // The outputs of each rule, worked out once for all the objects its inputs name (Responses.h): by
    // rule input (its row in Inputs), the index into RuleOutputs (-1: not yet worked out) and, once the
    // events are read, the input's event; the rules by their output groups. An entry of RuleOutputs stays
    // where it is while others are added.
    struct TInputEntry {
        std::int32_t outputs = -1;
        std::int32_t event = 0;
    };
    std::vector<TInputEntry> InputEntries;
    // Whether every input's outputs were worked out at once, and whether every event was read with them
    // (not where one cannot be read as a number).
    bool InputsSwept = false;
    bool EventsRead = false;
    std::deque<TRuleOutputs> RuleOutputs;
    struct GroupsHash {
        std::size_t operator()(const std::pair<const TRowGroup*, const TRowGroup*>& g) const {
            return std::hash<const void*>()(g.first) * 31 + std::hash<const void*>()(g.second);
        }
    };
    std::unordered_map<std::pair<const TRowGroup*, const TRowGroup*>, int, GroupsHash> RuleOfGroups;
    // The same by a rule key of two whole numbers, each in 32 bits, as an input holds it: the inputs of one
    // rule find its entry without spelling and looking up their key in the output tables.
    std::unordered_map<std::uint64_t, int> RuleOfNumbers;

    // The field indexes the walk over one object's rule inputs reads by (an input's rule key, a device
    // output's object key), found at their first use.
    bool PlacesKnown = false;
    std::vector<int> InputRuleFields, DeviceObjectFields;
    // The fields the responses read from the rows, found with the places, in the order the responses
    // name them (nullptr where the file lacks one).
    std::vector<db::Field*> ReadFields;

    // Reads the four tables of the project in `directory`; raises db::EDatabaseError when one cannot be read.
    void Load(const std::filesystem::path& directory);
    // Load in two halves, as TCachedRows has them: Prepare opens the tables through the session, on its
    // thread; Read reads their rows on whichever thread calls it and one more of its own, sharing nothing
    // with the session or with another version's rows.
    void Prepare(const std::filesystem::path& directory);
    void Read();

  private:
    // The device outputs, then the objects they name: what the objects raise goes to `objectsFailure`.
    void ReadDevicesAndObjects(std::exception_ptr& objectsFailure);
};

// The fields by which a rule input or output names an OBJECT.DB row, and a rule its outputs.
const std::vector<std::string>& ObjectKeyFieldList();

// Makes `file`, open to read a version's rows once into memory, keep few of its pages (a cache of
// `cacheKiB`): mapped or cached, each page read would stay in the resident set beside the rows kept from
// it for as long as the file is open, as large again as the table.
void KeepFewPages(db::DatabaseFile& file, int cacheKiB);
const std::vector<std::string>& RuleKeyFieldList();

}  // namespace qor::compare
