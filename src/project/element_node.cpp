#include "project/element_node.h"

#include <istream>
#include <limits>
#include <ostream>
#include <string_view>

// The reader works on the stream's characters with its own skip-whitespace
// switch instead of the stream's flag and locale: the format's whitespace is
// always the six ASCII characters below, whatever locale the stream carries,
// and the caller's format flags are left as they were.

namespace {

constexpr int kNoStop = -1;

bool IsFormatSpace(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsOneOf(std::string_view set, char c)
{
    return set.find(c) != std::string_view::npos;
}

// One character as formatted extraction takes it: with skipWhitespace on,
// whitespace before it is dropped. False at end of input (the stream then
// has failed, as formatted extraction leaves it).
bool ExtractChar(std::istream& in, bool skipWhitespace, char& c)
{
    if (!in.good()) {
        in.setstate(std::ios::failbit);
        return false;
    }
    int ch = in.get();
    while (skipWhitespace && ch != std::char_traits<char>::eof() && IsFormatSpace(ch))
        ch = in.get();
    if (ch == std::char_traits<char>::eof())
        return false;
    c = static_cast<char>(ch);
    return true;
}

// Reads characters into out until a stop character (returned, consumed, not
// appended), an abort character (kNoStop, consumed) or the end of input.
int ReadToken(std::istream& in, bool skipWhitespace, std::string_view stops, std::string_view aborts, std::string& out)
{
    char c = 0;
    while (ExtractChar(in, skipWhitespace, c)) {
        if (IsOneOf(stops, c))
            return static_cast<unsigned char>(c);
        if (IsOneOf(aborts, c))
            return kNoStop;
        out.push_back(c);
    }
    return kNoStop;
}

// The closing '>' of a self-closing tag, directly after its '/'.
bool ReadSelfClose(std::istream& in)
{
    return in.get() == '>';
}

// Attributes after the space that ended the name. True when the content
// follows; false when the element is finished, complete or not.
bool ReadAttributes(std::istream& in, ElementNode& node)
{
    char last = '\0';
    while (in.good() && last != '>') {
        std::string attrName;
        if (ReadToken(in, true, "=", "<>/\"", attrName) != '=')
            return false;
        if (in.get() != '"')
            return false;
        std::string value;
        if (ReadToken(in, false, "\"", "<>/", value) != '"')
            return false;
        node.attributes.emplace_back(std::move(attrName), std::move(value));
        if (!ExtractChar(in, true, last))
            return false;
        if (last == '/') {
            node.complete = ReadSelfClose(in);
            return false;
        }
        // A '>' is the start of the content, where it is dropped like any
        // other text; anything else begins the next attribute's name.
        if (last != '>')
            in.unget();
    }
    return in.good();
}

void ReadElement(std::istream& in, ElementNode& node, int depth)
{
    node.complete = false;
    // Nothing may stand before the '<': no whitespace, no byte-order mark.
    if (in.get() != '<')
        return;

    // A TAB or line break after the name is part of the name.
    switch (ReadToken(in, false, " />", "<=\"", node.name)) {
        case '/':
            node.complete = ReadSelfClose(in);
            return;
        case '>':
            break;
        case ' ':
            if (!ReadAttributes(in, node))
                return;
            break;
        default:
            return;
    }

    // Content: text is dropped; each '<' starts a child or the end tag.
    while (in.good()) {
        const int ch = in.get();
        if (ch != '<')
            continue;
        if (in.peek() == '/') {
            in.get();
            // Whitespace anywhere inside the end tag is dropped.
            std::string endName;
            node.complete = ReadToken(in, true, ">", "</\"", endName) == '>' && endName == node.name;
            return;
        }
        if (depth >= kMaxElementDepth)
            return;
        in.unget();
        node.children.emplace_back();
        ReadElement(in, node.children.back(), depth + 1);
        if (!node.children.back().complete)
            return;
    }
}

void WriteIndent(std::ostream& out, int level)
{
    for (int i = 1; i < level; ++i)
        out.put('\t');
}

void WriteElement(std::ostream& out, const ElementNode& node, int level)
{
    WriteIndent(out, level);
    out << '<' << node.name;
    for (const auto& [attrName, value] : node.attributes)
        out << ' ' << attrName << "=\"" << value << '"';
    if (node.children.empty()) {
        out << "/>\n";
        return;
    }
    out << ">\n";
    for (const ElementNode& child : node.children)
        WriteElement(out, child, level + 1);
    WriteIndent(out, level);
    out << "</" << node.name << ">\n";
}

// Decimal text of an integer, with '-' when negative; no locale involved.
template <typename Int>
std::string DecimalText(Int value)
{
    const bool negative = value < 0;
    // Widen first so the magnitude of the most negative value is representable.
    unsigned long long magnitude =
        negative ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    char buffer[24];
    char* p = buffer + sizeof buffer;
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
        *--p = '-';
    return std::string(p, buffer + sizeof buffer);
}

// The value as a classic-locale stream extraction of an integer reads it:
// leading whitespace skipped, an optional sign, at least one digit, and the
// rest from the first non-digit on ignored. A '-' on an unsigned target
// negates modulo 2^32, as the standard library's unsigned extraction does;
// a magnitude over the target's range fails.
template <typename Int>
bool ExtractInteger(const std::string& text, Int& value)
{
    std::size_t i = 0;
    while (i < text.size() && IsFormatSpace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';

    using Limits = std::numeric_limits<Int>;
    const unsigned long long limit = negative && Limits::is_signed ? static_cast<unsigned long long>(Limits::max()) + 1
                                                                   : static_cast<unsigned long long>(Limits::max());
    unsigned long long magnitude = 0;
    const std::size_t firstDigit = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + static_cast<unsigned>(text[i] - '0');
        if (magnitude > limit)
            return false;
    }
    if (i == firstDigit)
        return false;

    if constexpr (Limits::is_signed) {
        value = negative ? static_cast<Int>(-static_cast<long long>(magnitude)) : static_cast<Int>(magnitude);
    } else {
        value = static_cast<Int>(negative ? 0ull - magnitude : magnitude);
    }
    return true;
}

// Only the first attribute of a name counts, even when it does not convert.
const std::string* FindAttribute(const ElementNode& node, const std::string& attrName)
{
    for (const auto& attribute : node.attributes) {
        if (attribute.first == attrName)
            return &attribute.second;
    }
    return nullptr;
}

}  // namespace

ElementNode& ElementNode::AddChild(const std::string& childName)
{
    children.emplace_back(childName);
    return children.back();
}

void ElementNode::AddAttribute(const std::string& attrName, std::uint32_t value)
{
    attributes.emplace_back(attrName, DecimalText(value));
}

void ElementNode::AddAttribute(const std::string& attrName, std::int32_t value)
{
    attributes.emplace_back(attrName, DecimalText(value));
}

void ElementNode::AddAttribute(const std::string& attrName, const char* value)
{
    attributes.emplace_back(attrName, value);
}

bool ElementNode::GetAttribute(const std::string& attrName, std::uint32_t& value) const
{
    const std::string* text = FindAttribute(*this, attrName);
    return text != nullptr && ExtractInteger(*text, value);
}

bool ElementNode::GetAttribute(const std::string& attrName, std::int32_t& value) const
{
    const std::string* text = FindAttribute(*this, attrName);
    return text != nullptr && ExtractInteger(*text, value);
}

bool ElementNode::GetAttribute(const std::string& attrName, std::string& value) const
{
    const std::string* text = FindAttribute(*this, attrName);
    if (text == nullptr)
        return false;
    // The first whitespace-delimited word; none at all is a failure.
    std::size_t begin = 0;
    while (begin < text->size() && IsFormatSpace(static_cast<unsigned char>((*text)[begin])))
        ++begin;
    std::size_t end = begin;
    while (end < text->size() && !IsFormatSpace(static_cast<unsigned char>((*text)[end])))
        ++end;
    if (end == begin)
        return false;
    value.assign(*text, begin, end - begin);
    return true;
}

std::istream& operator>>(std::istream& in, ElementNode& node)
{
    ReadElement(in, node, 1);
    return in;
}

// The nesting level of the element travels in the stream's field width
// (0 counts as 1), so `out << std::setw(3) << node` writes it two TABs in.
// Lines end in '\n'; the stream is flushed once, after the whole element.
std::ostream& operator<<(std::ostream& out, const ElementNode& node)
{
    const std::streamsize width = out.width(0);
    const int level = width > 1 && width <= std::numeric_limits<int>::max() ? static_cast<int>(width) : 1;
    WriteElement(out, node, level);
    return out.flush();
}
