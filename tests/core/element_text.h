#pragma once
// An element tree read from and written to text, as the element tests and
// the fuzz target both take them.

#include <sstream>
#include <string>

#include "project/element_node.h"

namespace element_text {

inline ElementNode Read(const std::string& text)
{
    std::istringstream in(text);
    ElementNode node;
    in >> node;
    return node;
}

inline std::string Write(const ElementNode& node)
{
    std::ostringstream out;
    out << node;
    return out.str();
}

}  // namespace element_text
