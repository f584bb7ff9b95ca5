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

    // First attribute of the name only; false when missing or not convertible
    // (value is then left as it was). Converted as a classic-locale stream
    // extraction would: leading whitespace skipped; a number needs a digit
    // and ends at the first character that cannot continue it; text is the
    // first whitespace-delimited word.
    bool GetAttribute(const std::string& attrName, std::uint32_t& value) const;
    bool GetAttribute(const std::string& attrName, std::int32_t& value) const;
    bool GetAttribute(const std::string& attrName, std::string& value) const;
};

// Nesting levels the reader follows (the root is level 1; project files use
// three). Deeper input reads incomplete instead of exhausting the stack.
constexpr int kMaxElementDepth = 64;

// Reads one element with its subtree; the outcome is node.complete. After a
// complete read the stream stands just after the closing '>'. Whitespace is
// the six ASCII space characters whatever the stream's locale; the stream's
// format flags are left as they were.
std::istream& operator>>(std::istream& in, ElementNode& node);

// Writes the element one line per element, TAB-indented, each line ending in
// '\n', and flushes once at the end. The nesting level is the stream's field
// width (0 counts as 1: the root has no TAB); the width is 0 afterwards.
// Nothing is escaped: a tree reads back the same only when no name or value
// holds '<', '>', '/' or '"', no name holds whitespace, and no element below
// the root is unnamed with neither attributes nor children (it would be
// written "</>", which reads as its parent's end tag).
std::ostream& operator<<(std::ostream& out, const ElementNode& node);
