/*
 * Pins down the reader and writer of the element format and the node's own attribute lookups. The
 * reader cases form a table: each text is read into a node whose completeness, name, attributes
 * and child count are compared, for incomplete results too, since what came before an error is
 * kept. The writer tests compare exact text, tabs and line ends included. The tree tests join both
 * directions, writing a tree and reading it back, and show one shape that does not survive.
 */
#include "project/element_node.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "element_text.h"

namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

using element_text::Read;
using element_text::Write;

// Names, attributes and children, recursively; `complete` is checked apart.
void ExpectSameTree(const ElementNode& actual, const ElementNode& expected)
{
    EXPECT_EQ(actual.name, expected.name);
    EXPECT_EQ(actual.attributes, expected.attributes);
    // Has to stop here on a mismatch, as the loop indexes both lists by the expected count.
    ASSERT_EQ(actual.children.size(), expected.children.size()) << "children of " << expected.name;
    for (std::size_t i = 0; i < expected.children.size(); ++i) {
        ExpectSameTree(actual.children[i], expected.children[i]);
    }
}

// One text and what the reader makes of it. Where `complete` is false, the other fields hold what
// was kept up to the stop; `children` counts direct children, an unfinished one included. `input`
// is a std::string because one case holds a zero byte, which would end a C string.
struct ReadCase {
    const char* label;
    std::string input;
    bool complete;
    std::string name;
    Attributes attributes;
    std::size_t children;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ReadCase& c, std::ostream* out)
{
    *out << c.label;
}

class ElementReaderTest : public testing::TestWithParam<ReadCase> {};

TEST_P(ElementReaderTest, Reads)
{
    const ReadCase& c = GetParam();
    const ElementNode node = Read(c.input);
    EXPECT_EQ(node.complete, c.complete);
    EXPECT_EQ(node.name, c.name);
    EXPECT_EQ(node.attributes, c.attributes);
    EXPECT_EQ(node.children.size(), c.children);
}

// Only a space leads from an element's name to its attributes: a tab after "<a" joins the name,
// which then runs on until the = stops the reading. After a value, tabs and line breaks are passed
// over as well. The characters /, < and > stop the reading within a value, and the unfinished
// attribute is dropped, so the value 1/2 leaves the name alone. In an end tag spaces are dropped
// before the names are compared, so "</ a b >" closes "ab".
INSTANTIATE_TEST_SUITE_P(
    Syntax, ElementReaderTest,
    testing::Values(
        ReadCase{"SelfClosing", "<a/>", true, "a", {}, 0},
        ReadCase{"EndTagDirectlyAfterStart", "<a></a>", true, "a", {}, 0},
        ReadCase{"SlashWithoutGreaterThan", "<a/ >", false, "a", {}, 0},
        ReadCase{"SpaceThenGreaterThanWithoutAttribute", "<a ></a>", false, "a", {}, 0},
        ReadCase{"SpaceBeforeSelfCloseWithoutAttribute", "<a />", false, "a", {}, 0},
        ReadCase{"WhitespaceBeforeGreaterThanAfterAttribute", "<a x=\"1\" \t\r\n></a>", true, "a", {{"x", "1"}}, 0},
        ReadCase{"WhitespaceBeforeSelfCloseAfterAttribute", "<a x=\"1\"  />", true, "a", {{"x", "1"}}, 0},
        ReadCase{"TabAfterNameThenAttribute", "<a\tx=\"1\"/>", false, "a\tx", {}, 0},
        ReadCase{"LineBreakAfterNameThenContent", "<a\n></a>", false, "a\n", {}, 0},
        ReadCase{"TabAfterNameThenSelfClose", "<a\t/>", true, "a\t", {}, 0},
        ReadCase{"LineBreakAfterNameThenSelfClose", "<a\r\n/>", true, "a\r\n", {}, 0},
        ReadCase{"WhitespaceBeforeEquals", "<a x \t=\"1\"/>", true, "a", {{"x", "1"}}, 0},
        ReadCase{"SpaceInsideAttributeNameIsDropped", "<a my name=\"v\"/>", true, "a", {{"myname", "v"}}, 0},
        ReadCase{"WhitespaceAfterEquals", "<a x= \"1\"/>", false, "a", {}, 0},
        ReadCase{"SingleQuotes", "<a x='1'/>", false, "a", {}, 0},
        ReadCase{"ValueWithSlash", "<a x=\"1/2\"/>", false, "a", {}, 0},
        ReadCase{"ValueWithLess", "<a x=\"1<2\"/>", false, "a", {}, 0},
        ReadCase{"ValueWithGreater", "<a x=\"1>2\"/>", false, "a", {}, 0},
        ReadCase{"ValueWithSpaces", "<a x=\" one two \"/>", true, "a", {{"x", " one two "}}, 0},
        ReadCase{"EmptyValue", "<a x=\"\"/>", true, "a", {{"x", ""}}, 0},
        ReadCase{"AttributesWithoutSpaceBetween", "<a x=\"1\"y=\"2\"/>", true, "a", {{"x", "1"}, {"y", "2"}}, 0},
        ReadCase{"DuplicateAttributesKept", "<a x=\"1\" x=\"2\"/>", true, "a", {{"x", "1"}, {"x", "2"}}, 0},
        ReadCase{"AttributeWithoutValue", "<a x/>", false, "a", {}, 0},
        ReadCase{"UnterminatedValue", "<a x=\"1", false, "a", {}, 0},
        ReadCase{"EqualsInName", "<a=\"1\"/>", false, "a", {}, 0}, ReadCase{"QuoteInName", "<a\"/>", false, "a", {}, 0},
        ReadCase{"EndTagInOtherCase", "<a></A>", false, "a", {}, 0},
        ReadCase{"EndTagOfOtherName", "<a></b>", false, "a", {}, 0},
        ReadCase{"EndTagWithSpacesAroundAndInside", "<ab></ a b >", true, "ab", {}, 0},
        ReadCase{"EndTagWithQuote", "<a></a\">", false, "a", {}, 0},
        ReadCase{"TextAroundChildrenDropped", "<a>text<b/> more\r\n<c></c>tail</a>", true, "a", {}, 2},
        ReadCase{"IncompleteChildStopsParent", "<a><b><c x=\"1></b></a>", false, "a", {}, 1},
        ReadCase{"MismatchInGrandchild", "<a><b><c></C></b></a>", false, "a", {}, 1},
        ReadCase{"LeadingSpace", " <a/>", false, "", {}, 0}, ReadCase{"LeadingLineBreak", "\r\n<a/>", false, "", {}, 0},
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBF<a/>", false, "", {}, 0},
        ReadCase{"Declaration", "<?xml version=\"1.0\"?>\n<a/>", false, "?xml", {{"version", "1.0"}}, 0},
        ReadCase{"Comment", "<!-- note -->\n<a/>", false, "!--", {}, 0},
        ReadCase{"EndsBeforeRootEndTag", "<a>\n\t<b/>\n", false, "a", {}, 1},
        ReadCase{"EndsInsideStartTag", "<a", false, "a", {}, 0}, ReadCase{"EndsAfterSlash", "<a/", false, "a", {}, 0},
        ReadCase{"Empty", "", false, "", {}, 0}, ReadCase{"EmptyName", "<></>", true, "", {}, 0},
        ReadCase{"NulInName", std::string("<a\0b/>", 6), true, std::string("a\0b", 3), {}, 0},
        ReadCase{"StopsAfterRootEndTag", "<a/>garbage<<<", true, "a", {}, 0}),
    [](const testing::TestParamInfo<ReadCase>& p) { return std::string(p.param.label); });

TEST(ElementReader, LeavesTheStreamJustAfterTheClosingBracket)
{
    // getline drops the \n it stops at, so the lone \r shows that the reader took nothing after
    // the root's last bracket. Had it skipped the blanks there, the line would be "rest".
    std::istringstream in("<a>\n\t<b/>\n</a>\r\nrest");
    ElementNode node;
    in >> node;
    ASSERT_TRUE(node.complete);
    std::string rest;
    std::getline(in, rest);
    EXPECT_EQ(rest, "\r");
}

TEST(ElementReader, KeepsWhatWasReadBeforeAnError)
{
    // The </z> fails y and with it the root, although the root's own end tag would match; x was
    // closed before that and stays complete.
    const ElementNode node = Read("<root v=\"1\">\n<x a=\"1\"/>\n<y b=\"2\"></z>\n</root>");
    EXPECT_FALSE(node.complete);
    EXPECT_EQ(node.name, "root");
    EXPECT_EQ(node.attributes, (Attributes{{"v", "1"}}));
    ASSERT_EQ(node.children.size(), 2u);
    EXPECT_TRUE(node.children[0].complete);
    EXPECT_FALSE(node.children[1].complete);
    EXPECT_EQ(node.children[1].attributes, (Attributes{{"b", "2"}}));
}

TEST(ElementReader, LeavesTheCallersFormatFlagsAlone)
{
    // The flag starts out cleared, unlike a new stream's default, so a reader that merely sets
    // skipws on its way out is caught too.
    std::istringstream in("<a x=\"1\"/>");
    in >> std::noskipws;
    ElementNode node;
    in >> node;
    EXPECT_TRUE(node.complete);
    EXPECT_FALSE(in.flags() & std::ios::skipws);
}

std::string Nested(int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<e>";
    for (int i = 0; i < depth; ++i)
        text += "</e>";
    return text;
}

TEST(ElementReader, NestingIsBoundedAtTheMaximumDepth)
{
    // The root counts towards the limit: kMaxElementDepth nested elements still read, and one more
    // leaves even the root incomplete.
    EXPECT_TRUE(Read(Nested(kMaxElementDepth)).complete);
    EXPECT_FALSE(Read(Nested(kMaxElementDepth + 1)).complete);
    // Far deeper input must neither overflow the stack nor read complete.
    EXPECT_FALSE(Read(Nested(200000)).complete);
    EXPECT_FALSE(Read(std::string(200000, '<')).complete);
}

TEST(ElementWriter, WritesOneElementPerLineIndentedWithTabs)
{
    ElementNode root("Root");
    root.AddAttribute("version", "100");
    // `first` refers to the child inside root. It gets its leaves before root takes another child,
    // an order that holds whatever container keeps the children.
    ElementNode& first = root.AddChild("First");
    first.AddChild("Leaf").AddAttribute("n", std::uint32_t{7});
    first.AddChild("Leaf");
    root.AddChild("Empty");
    EXPECT_EQ(Write(root),
              "<Root version=\"100\">\n"
              "\t<First>\n"
              "\t\t<Leaf n=\"7\"/>\n"
              "\t\t<Leaf/>\n"
              "\t</First>\n"
              "\t<Empty/>\n"
              "</Root>\n");
}

TEST(ElementWriter, EndTagRightAfterStartTagIsWrittenSelfClosing)
{
    // The tree records only that there are no children, not which of the two forms was read.
    const ElementNode node = Read("<a x=\"1\"></a>");
    ASSERT_TRUE(node.complete);
    EXPECT_EQ(Write(node), "<a x=\"1\"/>\n");
}

TEST(ElementWriter, LevelComesFromTheFieldWidth)
{
    ElementNode node("a");
    node.AddChild("b");
    std::ostringstream out;
    // The field width is one more than the tabs: 3 gives two, and three for the child. The write
    // uses the width up, so "|" is not padded and the second node starts at the margin.
    out << std::setw(3) << node << "|" << node;
    EXPECT_EQ(out.str(), "\t\t<a>\n\t\t\t<b/>\n\t\t</a>\n|<a>\n\t<b/>\n</a>\n");
}

TEST(ElementWriter, WritesNothingEscaped)
{
    ElementNode node("a");
    // Such a value cannot be read back, since the reader stops at the < within it; keeping these
    // characters out is up to whoever fills the node.
    node.AddAttribute("x", "<\"/>");
    EXPECT_EQ(Write(node), "<a x=\"<\"/>\"/>\n");
}

TEST(ElementTree, WrittenTreeReadsBackTheSame)
{
    ElementNode root("Halvet_RGB");
    root.AddAttribute("version", "100");
    // The trailing space here and the empty value below must survive, so neither side may trim or
    // leave out.
    root.AddAttribute("note", "two words ");
    root.AddAttribute("empty", "");
    ElementNode& normal = root.AddChild("Normal");
    for (std::uint32_t i = 0; i < 3; ++i) {
        ElementNode& color = normal.AddChild("Color");
        color.AddAttribute("ms", i * 1000);
        color.AddAttribute("fade", std::int32_t{-1});
    }
    root.AddChild("Input").AddChild("Deep").AddChild("Deeper").AddAttribute("k", "v");
    const ElementNode read = Read(Write(root));
    EXPECT_TRUE(read.complete);
    ExpectSameTree(read, root);
}

// Found by fuzzing: the format cannot carry an element below the root that
// has no name, no attribute and no child. It is written "</>", which reads
// as its parent's end tag, so the round trip loses it (and whatever follows
// it in the parent). The project's own trees never hold one.
TEST(ElementTree, UnnamedBareChildIsWrittenAsAnEndTag)
{
    // The first "<>" opens an unnamed root and the second its child; the first "</>" then ends the
    // child and the second the root.
    const ElementNode tree = Read("<><></></>");
    ASSERT_TRUE(tree.complete);
    ASSERT_EQ(tree.children.size(), 1u);
    const std::string text = Write(tree);
    EXPECT_EQ(text, "<>\n\t</>\n</>\n");
    // Now the first "</>" closes the root straight away and the last one stays unread, so the
    // result is complete yet childless.
    const ElementNode again = Read(text);
    EXPECT_TRUE(again.complete);
    EXPECT_TRUE(again.children.empty());

    ElementNode named("p");
    named.AddChild("");
    named.AddChild("after");
    EXPECT_FALSE(Read(Write(named)).complete);  // "</>" ends "p" with the wrong name
}

TEST(ElementTree, CopyIsDeep)
{
    ElementNode root("a");
    root.AddChild("b").AddAttribute("x", "1");
    ElementNode copy = root;
    // One change to an attribute and one to a child list: nodes shared by both trees would alter
    // root as well.
    copy.children[0].attributes[0].second = "2";
    copy.children[0].AddChild("c");
    EXPECT_EQ(root.children[0].attributes[0].second, "1");
    EXPECT_TRUE(root.children[0].children.empty());
}

TEST(ElementNode, DefaultIsIncompleteAndNamedIsComplete)
{
    EXPECT_FALSE(ElementNode().complete);
    EXPECT_TRUE(ElementNode("a").complete);
    ElementNode parent;
    EXPECT_TRUE(parent.AddChild("c").complete);
}

TEST(ElementNode, NumericAttributesAreWrittenInPlainDecimal)
{
    ElementNode node("a");
    node.AddAttribute("u0", std::uint32_t{0});
    node.AddAttribute("umax", std::uint32_t{4294967295u});
    node.AddAttribute("s", std::int32_t{-42});
    // In C++ -2147483648 is a minus applied to 2147483648, which does not fit a 32-bit int; the
    // subtraction stays within range.
    node.AddAttribute("smin", std::int32_t{-2147483647 - 1});
    node.AddAttribute("smax", std::int32_t{2147483647});
    EXPECT_EQ(node.attributes,
              (Attributes{
                  {"u0", "0"}, {"umax", "4294967295"}, {"s", "-42"}, {"smin", "-2147483648"}, {"smax", "2147483647"}}));
}

// One attribute text and its three conversions. Where an `Ok` flag is false, the value beside it
// is a filler that is not compared.
struct LookupCase {
    const char* value;
    bool unsignedOk;
    std::uint32_t unsignedValue;
    bool signedOk;
    std::int32_t signedValue;
    bool textOk;
    const char* text;
};

TEST(ElementNode, GetAttributeConvertsLikeStreamExtraction)
{
    // Numbers are read after leading blanks up to the first character that does not fit: "1500ms"
    // gives 1500, "0x10" gives 0. A minus is allowed for unsigned and wraps modulo 2^32, so "-1"
    // gives 4294967296 - 1 = 4294967295, and "-2147483649" gives 2147483647 but fails as signed,
    // being below that range. Text gives the first word, so "- 1" yields "-".
    const LookupCase cases[] = {
        {"1500", true, 1500, true, 1500, true, "1500"},
        {"  \t42", true, 42, true, 42, true, "42"},
        {"1500ms", true, 1500, true, 1500, true, "1500ms"},
        {"1.5", true, 1, true, 1, true, "1.5"},
        {"0x10", true, 0, true, 0, true, "0x10"},
        {"007", true, 7, true, 7, true, "007"},
        {"+5", true, 5, true, 5, true, "+5"},
        {"-1", true, 4294967295u, true, -1, true, "-1"},
        {"-0", true, 0, true, 0, true, "-0"},
        {"4294967295", true, 4294967295u, false, 0, true, "4294967295"},
        {"4294967296", false, 0, false, 0, true, "4294967296"},
        {"2147483648", true, 2147483648u, false, 0, true, "2147483648"},
        {"-2147483648", true, 2147483648u, true, -2147483647 - 1, true, "-2147483648"},
        {"-2147483649", true, 2147483647u, false, 0, true, "-2147483649"},
        {"-4294967295", true, 1, false, 0, true, "-4294967295"},
        {"-4294967296", false, 0, false, 0, true, "-4294967296"},
        {"00000000000000000000001", true, 1, true, 1, true, "00000000000000000000001"},
        {"", false, 0, false, 0, false, ""},
        {" \r\n ", false, 0, false, 0, false, ""},
        {"abc", false, 0, false, 0, true, "abc"},
        {"+", false, 0, false, 0, true, "+"},
        {"- 1", false, 0, false, 0, true, "-"},
        {"+-1", false, 0, false, 0, true, "+-1"},
        {" #CD1313 trailing", false, 0, false, 0, true, "#CD1313"},
        {"\xC2\xA0"
         "5",
         false, 0, false, 0, true,
         "\xC2\xA0"
         "5"},
    };
    for (const LookupCase& c : cases) {
        ElementNode node("a");
        node.AddAttribute("v", c.value);
        std::uint32_t u = 0;
        std::int32_t s = 0;
        std::string text;
        EXPECT_EQ(node.GetAttribute("v", u), c.unsignedOk) << '"' << c.value << '"';
        if (c.unsignedOk) {
            EXPECT_EQ(u, c.unsignedValue) << '"' << c.value << '"';
        }
        EXPECT_EQ(node.GetAttribute("v", s), c.signedOk) << '"' << c.value << '"';
        if (c.signedOk) {
            EXPECT_EQ(s, c.signedValue) << '"' << c.value << '"';
        }
        EXPECT_EQ(node.GetAttribute("v", text), c.textOk) << '"' << c.value << '"';
        if (c.textOk) {
            EXPECT_EQ(text, c.text) << '"' << c.value << '"';
        }
    }
}

TEST(ElementNode, GetAttributeLooksOnlyAtTheFirstOfAName)
{
    ElementNode node("a");
    // The first ms holds no number, and the lookup fails rather than going on to the second, which
    // would convert to 1000. Letter case tells names apart, so Ms is a separate attribute.
    node.AddAttribute("ms", "none");
    node.AddAttribute("ms", std::uint32_t{1000});
    node.AddAttribute("Ms", std::uint32_t{5});
    std::uint32_t value = 0;
    EXPECT_FALSE(node.GetAttribute("ms", value));
    EXPECT_TRUE(node.GetAttribute("Ms", value));
    EXPECT_EQ(value, 5u);
    EXPECT_FALSE(node.GetAttribute("missing", value));
    EXPECT_FALSE(ElementNode("bare").GetAttribute("ms", value));
}

}  // namespace
