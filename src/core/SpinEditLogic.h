// The number field behind the program's spin edit: the text it shows, the value read back from it, the
// limits with the carry into a linked field (seconds into minutes, minutes into hours), hexadecimal and
// zero-padded forms, the characters that may be typed, and the pace of the buttons' auto-repeat. The
// widget (controls/SpinEdit.h) keeps its line edit and this text in step and forwards keys and clicks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qor::core {

class SpinEditLogic {
  public:
    SpinEditLogic() = default;
    SpinEditLogic(const SpinEditLogic&) = delete;
    SpinEditLogic& operator=(const SpinEditLogic&) = delete;
    ~SpinEditLogic();

    // The shown text. SetText is what typing does: no formatting, no limiting.
    const std::string& Text() const { return text_; }
    void SetText(const std::string& text);

    // With UseDefaultText and DefaultText shown: MinValue - Increment. Otherwise the text as a number
    // (hexadecimal with ShowHex, MinValue when it is none; decimal without, 0 when it is none).
    std::int32_t Value() const;
    // Shows DefaultText for a value below MinValue when UseDefaultText; otherwise the limited value,
    // formatted. Stepping past a limit steps the linked field and may wrap this one.
    void SetValue(std::int64_t value);
    // The limiting every value write applies (it steps the linked field as a side effect).
    std::int32_t CheckValue(std::int64_t value);
    // The limits without any carry: what CheckValue would give with no linked field.
    std::int32_t LimitedWithoutCarry(std::int64_t value) const;

    std::int32_t MinValue() const { return min_; }
    std::int32_t MaxValue() const { return max_; }
    void SetMinValue(std::int32_t v) { min_ = v; }
    void SetMaxValue(std::int32_t v) { max_ = v; }
    std::int32_t Increment() const { return increment_; }
    void SetIncrement(std::int32_t v) { increment_ = v; }
    std::int32_t LeadingZeros() const { return leadingZeros_; }
    void SetLeadingZeros(std::int32_t n);  // reformats the text
    bool ShowHex() const { return showHex_; }
    void SetShowHex(bool on);  // reformats the text
    bool UseDefaultText() const { return useDefaultText_; }
    void SetUseDefaultText(bool on) { useDefaultText_ = on; }
    const std::string& DefaultText() const { return defaultText_; }
    void SetDefaultText(std::string text) { defaultText_ = std::move(text); }
    bool EditorEnabled() const { return editorEnabled_; }
    void SetEditorEnabled(bool on) { editorEnabled_ = on; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool on) { readOnly_ = on; }

    // The field that takes the carry; nullptr clears the link. A link that would lead back to this
    // field is refused (false), since a carry around a ring never ends.
    SpinEditLogic* LinkSpinUpper() const { return link_; }
    bool SetLinkSpinUpper(SpinEditLogic* upper);

    // The buttons and the arrow keys. False when the field is read-only (the caller beeps).
    bool UpClick();
    bool DownClick();

    // Whether a typed character reaches the text; `decimalSeparator` is the locale's.
    bool IsValidChar(char32_t key, char32_t decimalSeparator = U'.') const;

    // What a paste said of the characters it left out (UTF-8), as a typed key of them is refused.
    std::string RefusedCharactersMessage(const std::string& refused) const;

    // Leaving the field: puts a typed value into its limits (stepping a linked field once at most) and
    // pads it. What the user is told of a typed value put to a limit without a linked field (the value it
    // now shows and why); empty when the value stood as typed or carried into the linked field.
    std::string Exit();

    // The value in the field's format, without limiting.
    std::string Format(std::int32_t value) const;

    // Called after every change of the text (not for SetText).
    std::function<void()> OnChange;

  private:
    void Show(std::string text);

    std::string text_;
    std::int32_t min_ = 0, max_ = 0, increment_ = 1, leadingZeros_ = 0;
    bool showHex_ = false, useDefaultText_ = false, editorEnabled_ = true, readOnly_ = false;
    std::string defaultText_;
    SpinEditLogic* link_ = nullptr;
    // Every field whose carry this one takes: more than one may step the same field.
    std::vector<SpinEditLogic*> linkedFrom_;
};

// The pace of a held spin button: the first repeat after 170 ms, then 100 ms, each following pause 3 ms
// shorter while it is above 5 ms (100, 97, ..., 7, 4, 4, ...).
class SpinRepeatPace {
  public:
    // The interval before the first repeat.
    int Start();
    // Called at each repeat: the interval until the next one.
    int Tick();

  private:
    int pause_ = 100;
};

}  // namespace qor::core
