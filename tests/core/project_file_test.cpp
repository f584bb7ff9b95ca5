/*
 * Checks loading and saving of project files against fixture files read as raw bytes and against
 * short literals. Load tests turn bytes or a stream into a LoadedProject and compare its steps,
 * its skipped steps and its counts of unread ones; save tests compare exact bytes, or the element
 * tree they come from. Saving takes steps with three channel numbers while loading gives the
 * colour as text, so the round trip compares the two through FormatColourText. The constant
 * kExampleNormal must describe the same steps as example.hlv, since tests in both directions rely
 * on the pair.
 */
#include "project/project_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "scoped_locale.h"

namespace {

// Binary mode hands over CR LF unchanged, which the byte comparisons need. A fixture that cannot
// be opened is an EXPECT failure, because ASSERT needs a function returning void; the test then
// goes on with an empty string, so further failures may follow the one that names the file.
std::string FixtureBytes(const std::string& name)
{
    std::ifstream file(std::string(HALVET_FIXTURES_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(file) << name;
    // Stream buffer iterators take each byte as it is; formatted extraction would drop the spaces,
    // tabs and line ends.
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

LoadedProject LoadFixture(const std::string& name)
{
    return LoadProjectFromBytes(FixtureBytes(name));
}

ColorStep Step(std::uint32_t timeMs, bool fade, std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    ColorStep step;
    step.timeMs = timeMs;
    step.fade = fade;
    step.red = red;
    step.green = green;
    step.blue = blue;
    return step;
}

// Compares the colour as the text in the file, not as channels. A mismatch is reported at these
// lines rather than at the caller's.
void ExpectStep(const FileStep& step, std::uint32_t timeMs, bool fade, const std::string& colour)
{
    EXPECT_EQ(step.timeMs, timeMs);
    EXPECT_EQ(step.fade, fade);
    EXPECT_EQ(step.colour, colour);
}

// The example project: 1.5 s red with fade, 0.25 s light blue without.
const std::vector<ColorStep> kExampleNormal = {Step(1500, true, 0xCD, 0x13, 0x13), Step(250, false, 0x18, 0xAB, 0xFF)};

TEST(ProjectFile, ExampleLoadsTwoNormalSteps)
{
    const LoadedProject project = LoadFixture("example.hlv");
    ASSERT_TRUE(project.ok);
    ASSERT_EQ(project.normal.size(), 2u);
    ExpectStep(project.normal[0], 1500, true, "#CD1313");
    ExpectStep(project.normal[1], 250, false, "#18ABFF");
    EXPECT_TRUE(project.switched.empty());
    EXPECT_TRUE(project.skipped.empty());
}

TEST(ProjectFile, SavingTheExampleGivesTheSameBytes)
{
    // Compares every byte, so a change to indentation, attribute order or line ends fails here
    // even if the result would still load.
    EXPECT_EQ(SerializeProject(kExampleNormal, {}), FixtureBytes("example.hlv"));
}

// Both sequence elements are written even without steps, self-closed, and an empty line follows
// the root.
TEST(ProjectFile, EmptyProjectBytes)
{
    EXPECT_EQ(SerializeProject({}, {}),
              "<Halvet_RGB version=\"100\">\r\n"
              "\t<Normal/>\r\n"
              "\t<Input/>\r\n"
              "</Halvet_RGB>\r\n"
              "\r\n");
}

TEST(ProjectFile, TreeHoldsVersionThenBothSequencesAndOneColorPerStep)
{
    const ElementNode root = BuildProjectTree(kExampleNormal, {Step(0, true, 1, 2, 3)});
    EXPECT_EQ(root.name, "Halvet_RGB");
    // The outer parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    EXPECT_EQ(root.attributes, (decltype(root.attributes){{"version", "100"}}));
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[0].name, "Normal");
    EXPECT_EQ(root.children[1].name, "Input");
    ASSERT_EQ(root.children[0].children.size(), 2u);
    ASSERT_EQ(root.children[1].children.size(), 1u);
    const ElementNode& color = root.children[1].children[0];
    EXPECT_EQ(color.name, "Color");
    // Channels 1, 2 and 3 give "#010203": each is padded to two digits.
    EXPECT_EQ(color.attributes, (decltype(color.attributes){{"ms", "0"}, {"rgb", "#010203"}, {"fade", "1"}}));
}

TEST(ProjectFile, ColourTextIsHashAndUpperCaseHex)
{
    EXPECT_EQ(FormatColourText(0, 0, 0), "#000000");
    EXPECT_EQ(FormatColourText(0xCD, 0x13, 0x13), "#CD1313");
    EXPECT_EQ(FormatColourText(0xab, 0xcd, 0xef), "#ABCDEF");
    EXPECT_EQ(FormatColourText(255, 255, 255), "#FFFFFF");
}

TEST(ProjectFile, SavedStepsLoadBackTheSame)
{
    // 4294967295 is the largest time a 32-bit step can hold, so a signed or narrower type on the
    // way would change it.
    const std::vector<ColorStep> normal = {Step(0, false, 0, 0, 0), Step(4294967295u, true, 255, 255, 255),
                                           Step(1234570, false, 0x12, 0xAB, 0xEF)};
    const std::vector<ColorStep> switched = {Step(8388608, true, 1, 2, 3)};
    const std::string bytes = SerializeProject(normal, switched);
    const LoadedProject project = LoadProjectFromBytes(bytes);
    ASSERT_TRUE(project.ok);
    ASSERT_EQ(project.normal.size(), normal.size());
    ASSERT_EQ(project.switched.size(), switched.size());
    for (std::size_t i = 0; i < normal.size(); ++i) {
        ExpectStep(project.normal[i], normal[i].timeMs, normal[i].fade,
                   FormatColourText(normal[i].red, normal[i].green, normal[i].blue));
    }
    // The loop above builds its expected colours with FormatColourText, the literal here does not,
    // so it also catches a formatting error.
    ExpectStep(project.switched[0], 8388608, true, "#010203");
}

TEST(ProjectFile, ProjectsThatDoNotLoad)
{
    for (const char* name : {"wrong_case_root.hlv", "byte_order_mark.hlv", "leading_empty_line.hlv", "truncated.hlv",
                             "not_a_project.hlv"}) {
        const LoadedProject project = LoadFixture(name);
        EXPECT_FALSE(project.ok) << name;
        // A failed load must not hand back steps read before the failure.
        EXPECT_TRUE(project.normal.empty()) << name;
        EXPECT_TRUE(project.switched.empty()) << name;
    }
    EXPECT_FALSE(LoadProjectFromBytes("").ok);
    EXPECT_FALSE(LoadProjectFromBytes("<Other version=\"100\"/>").ok);

    // The file does not exist, so the stream is already in its failed state when LoadProject gets
    // it.
    std::ifstream missing(std::string(HALVET_FIXTURES_DIR) + "/no_such_file.hlv");
    EXPECT_FALSE(LoadProject(missing).ok);
}

TEST(ProjectFile, SelfClosingRootIsAnEmptyProject)
{
    const LoadedProject project = LoadFixture("self_closing_root.hlv");
    // An empty project is a successful load: ok must be tested, not whether there are steps.
    EXPECT_TRUE(project.ok);
    EXPECT_TRUE(project.normal.empty());
    EXPECT_TRUE(project.switched.empty());
}

TEST(ProjectFile, VersionIsNotReadAndLineFeedsWork)
{
    const LoadedProject project = LoadFixture("no_version.hlv");
    ASSERT_TRUE(project.ok);
    ASSERT_EQ(project.normal.size(), 1u);
    ExpectStep(project.normal[0], 1000, true, "#FF0000");
}

TEST(ProjectFile, SequencesInAnyOrderAndRepeatedAppend)
{
    const LoadedProject project = LoadFixture("any_order.hlv");
    ASSERT_TRUE(project.ok);
    ASSERT_EQ(project.normal.size(), 3u);
    ExpectStep(project.normal[0], 1000, true, "#FF0000");
    ExpectStep(project.normal[1], 2000, false, "#00FF00");
    ExpectStep(project.normal[2], 3000, true, "#0000FF");
    ASSERT_EQ(project.switched.size(), 1u);
    ExpectStep(project.switched[0], 500, false, "#0000FF");
    EXPECT_TRUE(project.skipped.empty());
}

TEST(ProjectFile, SkippedStepEndsReadingAfterItsSequenceElement)
{
    const LoadedProject project = LoadFixture("skipped_step.hlv");
    ASSERT_TRUE(project.ok);
    ASSERT_EQ(project.normal.size(), 2u);
    ExpectStep(project.normal[0], 1000, true, "#FF0000");
    // The step after the bad one still loads, so a skip does not end its own element. Positions
    // count from 1 and include skipped steps: normal[1] is the third step in the file, not the
    // second.
    ExpectStep(project.normal[1], 3000, false, "#0000FF");
    EXPECT_TRUE(project.switched.empty());
    ASSERT_EQ(project.skipped.size(), 1u);
    EXPECT_EQ(project.skipped[0].sequence, Sequence::Normal);
    EXPECT_EQ(project.skipped[0].position, 2u);
    EXPECT_EQ(project.skipped[0].attribute, "fade");
}

// Reading stops after the sequence element that held a skipped step; the
// steps of later "Normal" and "Input" elements are counted as never read,
// so that the loss can be told per sequence.
TEST(ProjectFile, StepsThatDidNotLoadAreCountedPerSequence)
{
    // The skipped column covers both sequences together. Steps not loaded are the skipped ones of
    // that sequence plus its unread ones: for unread_steps.hlv, Normal has 1 + 3 = 4 and Switched
    // 0 + 3 = 3.
    struct Case {
        const char* fixture;
        std::size_t normal, switched, skipped;
        std::size_t unreadNormal, unreadSwitched;
        std::size_t notLoadedNormal, notLoadedSwitched;
    } cases[] = {
        {"example.hlv", 2, 0, 0, 0, 0, 0, 0},
        {"any_order.hlv", 3, 1, 0, 0, 0, 0, 0},
        {"skipped_step.hlv", 2, 0, 1, 0, 1, 1, 1},
        {"lenient_values.hlv", 3, 0, 3, 0, 0, 3, 0},
        // A bad step in the first Normal: Input (2 steps), Other (not a
        // sequence), Normal (3), Input (1) and an empty Normal follow.
        {"unread_steps.hlv", 2, 0, 1, 3, 3, 4, 3},
    };
    for (const Case& c : cases) {
        const LoadedProject project = LoadFixture(c.fixture);
        ASSERT_TRUE(project.ok) << c.fixture;
        EXPECT_EQ(project.normal.size(), c.normal) << c.fixture;
        EXPECT_EQ(project.switched.size(), c.switched) << c.fixture;
        EXPECT_EQ(project.skipped.size(), c.skipped) << c.fixture;
        EXPECT_EQ(project.unreadNormal, c.unreadNormal) << c.fixture;
        EXPECT_EQ(project.unreadSwitched, c.unreadSwitched) << c.fixture;
        EXPECT_EQ(StepsNotLoaded(project, Sequence::Normal), c.notLoadedNormal) << c.fixture;
        EXPECT_EQ(StepsNotLoaded(project, Sequence::Switched), c.notLoadedSwitched) << c.fixture;
    }
    // The table holds only counts; the steps that did load are checked here by value.
    const LoadedProject project = LoadFixture("unread_steps.hlv");
    ExpectStep(project.normal[0], 1000, true, "#FF0000");
    ExpectStep(project.normal[1], 3000, false, "#0000FF");
}

TEST(ProjectFile, LookupsAreLenientButEachValueIsRequired)
{
    const LoadedProject project = LoadFixture("lenient_values.hlv");
    ASSERT_TRUE(project.ok);
    ASSERT_EQ(project.normal.size(), 3u);
    ExpectStep(project.normal[0], 1500, true, "#FF0000");          // "1500ms", fade "2"
    ExpectStep(project.normal[1], 250, true, "#00FF00");           // element "Step", attributes in another order
    ExpectStep(project.normal[2], 4294967295u, false, "#123456");  // "-1" wraps as unsigned extraction does
    ASSERT_EQ(project.skipped.size(), 3u);
    // Steps 3 to 5 are skipped and three load, so the last loaded one, normal[2], is step 6 of the
    // file.
    const std::pair<std::size_t, const char*> expected[] = {{3, "ms"}, {4, "fade"}, {5, "rgb"}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(project.skipped[i].sequence, Sequence::Normal);
        EXPECT_EQ(project.skipped[i].position, expected[i].first);
        EXPECT_EQ(project.skipped[i].attribute, expected[i].second);
    }
}

TEST(ProjectFile, FirstFailingLookupNamesTheSkip)
{
    // "ms", then "fade", then "rgb": a step missing all three reports "ms".
    const LoadedProject project = LoadProjectFromBytes(
        "<Halvet_RGB><Input><Color/><Color ms=\"1\"/><Color ms=\"1\" fade=\"0\"/></Input></Halvet_RGB>");
    // The load succeeds though not one step is usable; callers learn of the loss from the skipped
    // list.
    ASSERT_TRUE(project.ok);
    ASSERT_EQ(project.skipped.size(), 3u);
    EXPECT_EQ(project.skipped[0].attribute, "ms");
    EXPECT_EQ(project.skipped[1].attribute, "fade");
    EXPECT_EQ(project.skipped[2].attribute, "rgb");
    // Steps of the element "Input" belong to Sequence::Switched.
    EXPECT_EQ(project.skipped[2].sequence, Sequence::Switched);
    EXPECT_EQ(project.skipped[2].position, 3u);
}

TEST(ProjectFile, NothingAfterTheRootIsRead)
{
    // The added text is a second root cut off inside a tag: it must neither fail the load nor add
    // steps.
    std::string bytes = FixtureBytes("example.hlv") + "<Halvet_RGB><Normal><Broken";
    const LoadedProject project = LoadProjectFromBytes(bytes);
    EXPECT_TRUE(project.ok);
    EXPECT_EQ(project.normal.size(), 2u);
}

TEST(ProjectFile, LoadsFromAStreamAsFromBytes)
{
    std::istringstream in(FixtureBytes("one_step_each.hlv"));
    const LoadedProject project = LoadProject(in);
    ASSERT_TRUE(project.ok);
    ASSERT_EQ(project.normal.size(), 1u);
    ASSERT_EQ(project.switched.size(), 1u);
    ExpectStep(project.switched[0], 500, false, "#0000FF");
}

TEST(ProjectFile, LoadsAndSavesTheSameUnderACommaDecimalLocale)
{
    ScopedLocale comma(kCommaLocale);
    if (!comma.Active())
        GTEST_SKIP() << kCommaLocaleSkip;
    // Under this locale a locale-following stream groups thousands.
    std::ostringstream grouped;
    grouped << 1500000u;
    // Without this check the test could pass with the locale not in effect, and so prove nothing.
    ASSERT_EQ(grouped.str(), "1.500.000");
    const LoadedProject project = LoadProjectFromBytes(
        "<Halvet_RGB><Normal><Color ms=\"1.500\" fade=\"1\" rgb=\"#FF0000\"/></Normal></Halvet_RGB>");
    ASSERT_TRUE(project.ok);
    ASSERT_EQ(project.normal.size(), 1u);
    // Reading stops at the point, giving 1; an extraction that followed the locale would take the
    // point as a separator and give 1500.
    EXPECT_EQ(project.normal[0].timeMs, 1u);
    // Written with separators, the time would be "1.500.000", which loads back as 1.
    EXPECT_NE(SerializeProject({Step(1500000, false, 0, 0, 0)}, {}).find("ms=\"1500000\""), std::string::npos);
    // The example's 1500 ms is long enough to be grouped, so this comparison also depends on the
    // locale being ignored.
    EXPECT_EQ(SerializeProject(kExampleNormal, {}), FixtureBytes("example.hlv"));
}

}  // namespace
