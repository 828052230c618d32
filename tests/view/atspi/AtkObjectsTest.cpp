// The screen-reader bridge's ATK objects asked directly, as libatk-bridge asks them for a client, but
// without a bus: a real window's texts at the ends of their offsets and beyond, coordinates at the
// extremes of int, ranges as long as a client can ask for, and the tree as components come and go.

#include "view/atspi/AtkTree.h"

#include "../WindowTestSupport.h"
#include "support/MessageLoop.h"

#include <atk/atk.h>

#include <climits>

using namespace view_testing;

namespace
{

const juce::String helpText ("one two\nthree four five\nsix");

juce::Rectangle<int> physical (juce::Rectangle<int> logical)
{
    return juce::Desktop::getInstance().getDisplays().logicalToPhysical (logical);
}

class AtkObjects : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        window = std::make_unique<view::HelpWindow> (helpText);
        ASSERT_TRUE (testing_support::pumpUntil ([this] { return editorOf (*window).getAccessibilityHandler() != nullptr; }));
        tree = std::make_unique<view::atspi::AtkTree>();
        object = tree->objectFor (editorOf (*window).getAccessibilityHandler());
        ASSERT_TRUE (ATK_IS_TEXT (object));
    }

    void TearDown() override
    {
        tree.reset();
        window.reset();
    }

    juce::Rectangle<int> characterExtents (int offset, AtkCoordType coords = ATK_XY_SCREEN)
    {
        gint x = -7, y = -7, w = -7, h = -7;
        text().get_character_extents (ATK_TEXT (object), offset, &x, &y, &w, &h, coords);
        return { x, y, w, h };
    }

    juce::Rectangle<int> rangeExtents (int start, int end)
    {
        AtkTextRectangle r { -7, -7, -7, -7 };
        text().get_range_extents (ATK_TEXT (object), start, end, ATK_XY_SCREEN, &r);
        return { r.x, r.y, r.width, r.height };
    }

    // Our implementations themselves, without ATK's checks in front (which refuse negative offsets, say).
    AtkTextIface& text()
    {
        return *ATK_TEXT_GET_IFACE (object);
    }

    juce::AccessibilityTextInterface& textInterface()
    {
        return *editorOf (*window).getAccessibilityHandler()->getTextInterface();
    }

    juce::Point<int> windowTopLeft()
    {
        return physical (window->getScreenBounds()).getPosition();
    }

    std::unique_ptr<view::HelpWindow> window;
    std::unique_ptr<view::atspi::AtkTree> tree;
    AtkObject* object = nullptr;
};

std::string str (juce::Rectangle<int> r)
{
    return r.toString().toStdString();
}

} // namespace

TEST_F (AtkObjects, CharacterExtentsAtTheEndsAndBeyond)
{
    const auto length = helpText.length();
    const auto first = characterExtents (0);
    EXPECT_EQ (str (first), str (physical (textInterface().getTextBounds ({ 0, 1 }).getBounds())));
    EXPECT_GT (first.getWidth(), 0);

    for (const auto before : { -1, INT_MIN })
        EXPECT_EQ (str (characterExtents (before)), str (first)) << "offset " << before << " is the first character";

    // Past the last character: the place after it, as wide as nothing. INT_MAX once overflowed here.
    const auto last = characterExtents (length - 1);
    const auto end = last.withX (last.getRight()).withWidth (0);

    for (const auto after : { length, length + 1, INT_MAX })
        EXPECT_EQ (str (characterExtents (after)), str (end)) << "offset " << after;

    // A window's coordinates: the screen's less the window's top left.
    EXPECT_EQ (str (characterExtents (9, ATK_XY_WINDOW)), str (characterExtents (9) - windowTopLeft()));
}

TEST_F (AtkObjects, OffsetsAtPointsAndAtTheExtremesOfInt)
{
    const auto length = helpText.length();

    for (const auto offset : { 0, 9, length - 1 })
    {
        // Left of the character's middle: the framework gives the caret place nearest the point.
        const auto extents = characterExtents (offset);
        const auto point = juce::Point<int> (extents.getX() + 1, extents.getCentreY());
        EXPECT_EQ (text().get_offset_at_point (ATK_TEXT (object), point.x, point.y, ATK_XY_SCREEN), offset);

        const auto inWindow = point - windowTopLeft();
        EXPECT_EQ (text().get_offset_at_point (ATK_TEXT (object), inWindow.x, inWindow.y, ATK_XY_WINDOW), offset)
            << "the same point in the window's coordinates";
    }

    for (const auto coords : { ATK_XY_SCREEN, ATK_XY_WINDOW })
        for (const auto& [x, y] : { std::pair (INT_MIN, INT_MIN), std::pair (INT_MAX, INT_MAX), std::pair (INT_MIN, INT_MAX) })
        {
            const auto offset = text().get_offset_at_point (ATK_TEXT (object), x, y, coords);
            EXPECT_TRUE (offset >= 0 && offset <= length) << x << ", " << y << ": " << offset;
        }
}

// ATK's own range extents ask for every character's: GetRangeExtents(0, INT_MAX) held a program for
// half an hour. Here one question, whatever the range.
TEST_F (AtkObjects, RangeExtentsOfRangesAsLongAsAClientAsks)
{
    const auto length = helpText.length();
    const auto whole = rangeExtents (0, length);
    EXPECT_EQ (str (whole), str (physical (textInterface().getTextBounds ({ 0, length }).getBounds())));

    EXPECT_EQ (str (rangeExtents (0, INT_MAX)), str (whole));
    EXPECT_EQ (str (rangeExtents (-5, 10000000)), str (whole));
    EXPECT_EQ (str (rangeExtents (8, INT_MAX)), str (rangeExtents (8, length)));
    EXPECT_EQ (str (rangeExtents (INT_MAX - 1, INT_MAX)), str (characterExtents (length)));
}

TEST_F (AtkObjects, BoundedRanges)
{
    const auto length = helpText.length();
    const auto ranges = [this] (int x, int y, int w, int h)
    {
        AtkTextRectangle area { x, y, w, h };
        auto** found = text().get_bounded_ranges (ATK_TEXT (object), &area, ATK_XY_SCREEN, ATK_TEXT_CLIP_NONE, ATK_TEXT_CLIP_NONE);
        std::vector<std::string> result;

        for (auto** r = found; r != nullptr && *r != nullptr; ++r)
            result.push_back (std::to_string ((*r)->start_offset) + ".." + std::to_string ((*r)->end_offset) + " " + (*r)->content);

        atk_text_free_ranges (found);
        return result;
    };

    const auto editor = physical (editorOf (*window).getScreenBounds());
    EXPECT_EQ (ranges (editor.getX(), editor.getY(), editor.getWidth(), editor.getHeight()),
               (std::vector<std::string> { "0.." + std::to_string (length) + " " + helpText.toStdString() }));

    const auto line = characterExtents (9);
    EXPECT_EQ (ranges (line.getX(), line.getY(), 1, 1), (std::vector<std::string> { "9..10 h" })) << "one character's area";

    EXPECT_EQ (ranges (0, 0, INT_MAX, INT_MAX).size(), 1u) << "an area over everything";
    EXPECT_TRUE (ranges (INT_MIN, INT_MIN, 10, 10).empty()) << "an area beyond the screen";
    EXPECT_TRUE (ranges (INT_MIN, INT_MIN, INT_MAX, INT_MAX).size() <= 1u);
}

TEST_F (AtkObjects, UnitsOfTextAndUnknownGranularities)
{
    gint start = -7, end = -7;
    auto* word = text().get_string_at_offset (ATK_TEXT (object), 9, ATK_TEXT_GRANULARITY_WORD, &start, &end);
    EXPECT_STREQ (word, "three ");
    EXPECT_EQ (std::pair (start, end), std::pair (8, 14));
    g_free (word);

    // What libatk-bridge answers with an abort; the object itself answers with nothing.
    auto* unknown = text().get_string_at_offset (ATK_TEXT (object), -1, (AtkTextGranularity) 5, &start, &end);
    EXPECT_STREQ (unknown, "");
    EXPECT_EQ (std::pair (start, end), std::pair (0, 0));
    g_free (unknown);

    auto* all = text().get_text (ATK_TEXT (object), INT_MIN, INT_MAX);
    EXPECT_STREQ (all, helpText.toRawUTF8());
    g_free (all);
}

namespace
{
    struct Told
    {
        std::vector<std::string> events;
        AtkObject* gone = nullptr;
    };

    void childRemoved (AtkObject*, guint index, gpointer child, gpointer data)
    {
        auto& told = *static_cast<Told*> (data);
        // The child told as removed is still an object then: nothing freed it under the bridge.
        told.events.push_back ("remove " + std::to_string (index) + (child == told.gone && G_IS_OBJECT (child) ? " the first" : " another"));
    }

    void childAdded (AtkObject*, guint index, gpointer child, gpointer data)
    {
        auto& told = *static_cast<Told*> (data);
        told.events.push_back ("add " + std::to_string (index) + (child != told.gone ? " a new object" : " the first's object"));
    }
} // namespace

// Clicking "Help" quickly made components where deleted ones had been. The tree then deleted the old
// node in the middle of a refresh, and told children by pointers that could be freed and reused.
TEST (AtkTreeWindow, AComponentMadeWhereADeletedOneWas)
{
    SKIP_WITHOUT_DISPLAY();
    juce::Component content;
    juce::DocumentWindow window ("tree", juce::Colours::black, 0);
    window.setContentNonOwned (&content, false);
    window.setBounds (40, 40, 300, 200);
    content.setBounds (0, 0, 300, 200);

    alignas (juce::Label) unsigned char storage[sizeof (juce::Label)];
    auto* first = new (storage) juce::Label ({}, "first");
    first->setBounds (10, 10, 100, 20);
    content.addAndMakeVisible (first);
    window.addToDesktop();
    window.setVisible (true);
    ASSERT_TRUE (testing_support::pumpUntil ([first] { return first->getAccessibilityHandler() != nullptr; }));

    view::atspi::AtkTree tree;
    tree.refresh();
    auto* parentHandler = first->getAccessibilityHandler()->getParent();
    ASSERT_NE (parentHandler, nullptr);
    auto* parent = tree.objectFor (parentHandler);

    const auto siblings = parentHandler->getChildren();
    const auto at = std::to_string (std::find (siblings.begin(), siblings.end(), first->getAccessibilityHandler()) - siblings.begin());

    Told told;
    told.gone = tree.objectFor (first->getAccessibilityHandler());
    const auto removed = g_signal_connect (parent, "children-changed::remove", G_CALLBACK (childRemoved), &told);
    const auto added = g_signal_connect (parent, "children-changed::add", G_CALLBACK (childAdded), &told);

    first->~Label();
    auto* second = new (storage) juce::Label ({}, "second");
    ASSERT_EQ ((void*) second, (void*) storage);
    second->setBounds (10, 10, 100, 20);
    content.addAndMakeVisible (second);
    ASSERT_NE (second->getAccessibilityHandler(), nullptr);

    tree.refresh();
    EXPECT_EQ (told.events, (std::vector<std::string> { "remove " + at + " the first", "add " + at + " a new object" }));
    EXPECT_EQ (juce::String (atk_object_get_name (tree.objectFor (second->getAccessibilityHandler()))), "second");

    g_signal_handler_disconnect (parent, removed);
    g_signal_handler_disconnect (parent, added);
    second->~Label();
    tree.refresh();
}
