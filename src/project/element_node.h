#pragma once
// The element tree and its small XML-like text syntax. No toolkit here.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

struct ElementNode {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<ElementNode> children;
    bool complete = false;

    ElementNode() = default;
    explicit ElementNode(std::string elementName) : name(std::move(elementName)), complete(true) {}

    // Appends a complete child; the reference is valid until the next AddChild.
    ElementNode& AddChild(const std::string& childName);

    void AddAttribute(const std::string& attrName, std::uint32_t value);
    void AddAttribute(const std::string& attrName, std::int32_t value);
    void AddAttribute(const std::string& attrName, const char* value);

    // First attribute of the name only; false when missing or not convertible.
    bool GetAttribute(const std::string& attrName, std::uint32_t& value) const;
    bool GetAttribute(const std::string& attrName, std::int32_t& value) const;
    bool GetAttribute(const std::string& attrName, std::string& value) const;
};

// Deeper input reads incomplete instead of exhausting the stack.
constexpr int kMaxElementDepth = 64;

std::istream& operator>>(std::istream& in, ElementNode& node);
std::ostream& operator<<(std::ostream& out, const ElementNode& node);
