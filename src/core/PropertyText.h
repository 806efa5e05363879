// The property text of a loop device or controller ("XMLProperty"): a root element holding one element
// per property, "<ROOT><Name>value</Name>...</ROOT>". It only looks like XML: no attributes, no escaping,
// no declaration, one level of nesting.
//
// Reading is deliberately loose, and stored texts depend on it: line breaks are dropped, every tag (and,
// inside text values, everything between a '<' and the next '>') is upper-cased, and an element is found
// by the first "<NAME" anywhere (so "<TYPE" also matches "<TYPEX>") up to the first "</NAME>", wherever
// the root stands. Each element read is cut out of the input, so later properties see what is left.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qor::core {

class TDataObj {
  public:
    virtual ~TDataObj() = default;
    virtual void SetAsText(std::string_view text) = 0;
    virtual std::string GetAsText() const = 0;
};

class TIntObj : public TDataObj {
  public:
    void SetAsText(std::string_view text) override;  // 0 when not a decimal number
    std::string GetAsText() const override;
    std::int32_t Value = 0;
};

class TStrObj : public TDataObj {
  public:
    void SetAsText(std::string_view text) override { Value = std::string(text); }
    std::string GetAsText() const override { return Value; }
    std::string Value;
};

class TXMLAgent {
  public:
    TXMLAgent() = default;
    TXMLAgent(const TXMLAgent&) = default;
    TXMLAgent(TXMLAgent&&) = default;
    TXMLAgent& operator=(const TXMLAgent&) = default;
    TXMLAgent& operator=(TXMLAgent&&) = default;
    virtual ~TXMLAgent() = default;
    virtual void SetXML(std::string_view text);
    virtual std::string GetXML();

    const std::string& Input() const { return input_; }
    const std::string& Output() const { return output_; }

    void ExtractElement(std::string_view name, std::string& value);
    void ReadInteger(std::string_view name, std::int32_t& value, std::int32_t defaultValue);
    void ReadString(std::string_view name, std::string& value) { ExtractElement(name, value); }
    static std::string OpenTag(std::string_view name) { return "<" + std::string(name) + ">"; }
    static std::string CloseTag(std::string_view name) { return "</" + std::string(name) + ">"; }

  protected:
    std::string input_;
    std::string output_;

  private:
    void Cut(std::size_t from, std::size_t end);
};

class TDeviceXMLAgent : public TXMLAgent {
  public:
    // 'I', 'L', 'X' (any case): an integer property; 'S' ('s'): a text property; nothing otherwise, and
    // nothing when the name (without regard to case) is registered already.
    void AddProperty(std::string_view name, char typeChar);
    int PropertyCount() const { return static_cast<int>(properties_.size()); }
    std::string PropertyName(int index) const;  // "" for a bad index
    std::string PropertyType(int index) const;  // "S" for a text property, "I" otherwise
    bool PropertyExists(std::string_view name) const;
    // The value as text; "0" for an unknown name, whatever the kind.
    void GetValue(std::string_view name, std::string& value) const;
    std::string GetValue(std::string_view name) const;
    void SetValue(std::string_view name, std::string_view value);  // unknown names are ignored
    void ClearProperties();
    // The properties of `other` (names, kinds and values) in place of this bag's; the texts and the root
    // name stay.
    void AssignProperties(const TDeviceXMLAgent& other) { properties_ = other.properties_; }

    void SetXML(std::string_view text) override;
    std::string GetXML() override;
    virtual void BuildXML();

    std::string RootName;

  private:
    // The value is held in place: a card's load makes hundreds of bags, each of a few properties.
    struct Property {
        std::string name;
        bool isText;
        std::int32_t number = 0;  // an integer property's value
        std::string text;         // a text property's value
    };
    Property* Find(std::string_view name);
    const Property* Find(std::string_view name) const;
    std::vector<Property> properties_;
};

}  // namespace qor::core
