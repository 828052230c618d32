// What a screen reader gets from the two windows, read through the framework's accessibility handlers:
// the tree that its Windows bridge hands to UI Automation, element by element, and the announcements
// the panel posts. The windows are tested as the program opens them; no focus is handed in.

#include "WindowTestSupport.h"

#include "support/MessageLoop.h"
#include "support/RecordingController.h"

using message::MessageType;
using namespace view_testing;

namespace
{

juce::String roleName (juce::AccessibilityRole role)
{
    using juce::AccessibilityRole;

    const std::pair<AccessibilityRole, const char*> names[] = {
        { AccessibilityRole::window, "window" },    { AccessibilityRole::label, "label" },
        { AccessibilityRole::staticText, "text" },  { AccessibilityRole::button, "button" },
        { AccessibilityRole::progressBar, "progress bar" }, { AccessibilityRole::group, "group" },
        { AccessibilityRole::ignored, "ignored" },  { AccessibilityRole::unspecified, "custom" },
    };

    for (const auto& [r, name] : names)
        if (r == role)
            return name;

    return "other";
}

/** One element as a screen reader learns it: its kind, its name, a value where it has one of its own,
    and whether it is unavailable or has the screen reader's focus. */
juce::String describe (const juce::AccessibilityHandler& element)
{
    auto line = roleName (element.getRole()) + " " + element.getTitle().quoted();

    if (auto* value = element.getValueInterface(); value != nullptr && value->getCurrentValueAsString() != element.getTitle())
        line << " = " << value->getCurrentValueAsString().quoted();

    if (! element.getComponent().isEnabled())
        line << " unavailable";

    if (element.hasFocus (false))
        line << " focused";

    return line;
}

/** The tree below an element, one element a line, indented by depth, in the order the framework walks
    it for UI Automation (first child, next sibling). Every element must name its parent back. */
void walk (const juce::AccessibilityHandler& element, int depth, juce::StringArray& lines)
{
    lines.add (juce::String::repeatedString ("  ", depth) + describe (element));

    for (auto* child : element.getChildren())
    {
        if (child->getParent() != &element)
            lines.add ("(the next element names another parent)");

        walk (*child, depth + 1, lines);
    }
}

/** The tree, one element a line; as a standard string, so that a failure shows where it differs. */
std::string treeOf (juce::Component& window)
{
    juce::StringArray lines;

    if (auto* root = window.getAccessibilityHandler())
        walk (*root, 0, lines);

    return lines.joinIntoString ("\n").toStdString();
}

std::string linesOf (const juce::StringArray& lines)
{
    return lines.joinIntoString ("\n").toStdString();
}

/** Waits until the window system has given the window the keyboard focus, as it does when the window
    opens; should another window on the same display have taken it, the window is brought to the front
    as a user clicking it would. */
bool becomesActive (juce::DocumentWindow& window)
{
    return testing_support::pumpUntil ([&]
    {
        if (auto* peer = window.getPeer(); peer != nullptr && peer->isFocused() && window.hasKeyboardFocus (true))
            return true;

        window.toFront (true);
        return false;
    }, 5000, 20);
}

const juce::String productText = "This software updater will update your Zarmin3 firmware to version 1.4.08";

class MainWindowAccessibility : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        window = std::make_unique<view::MainUI> (&controller);
        panel().setAnnouncementObserver ([this] (const juce::String& text) { announced.add (text); });

        // What the controller sends first, as the program starts.
        send (new message::UpdateButtonDisable());
        send (new message::ProductInfoResponse (productText));

        ASSERT_TRUE (becomesActive (*window));
    }

    view::Updater& panel() { return dynamic_cast<view::Updater&> (*window->getContentComponent()); }

    void send (message::BaseMessage* m)
    {
        window->sendMessage (m);
        ASSERT_TRUE (testing_support::drainMessages());
    }

    testing_support::RecordingController controller;
    std::unique_ptr<view::MainUI> window;
    juce::StringArray announced;
};

// As the window opens: every line a user reads, by its text; the bar by its name and figure; both
// buttons, the update one unavailable; all of them the window's own, no unnamed element between. The
// screen reader starts on the product line; the keyboard rests on no button (Return presses nothing),
// and only the buttons take it.
TEST_F (MainWindowAccessibility, AsTheWindowOpens)
{
    EXPECT_EQ (treeOf (*window), linesOf ({
        "window \"Firmware Updater\"",
        "  label \"" + productText + "\" focused",
        "  label \"Update progress:\"",
        "  progress bar \"Update progress\" = \"0%\"",
        "  button \"update\" unavailable",
        "  button \"Help\"",
    }));

    window->sendMessage (new message::UpdateButtonEnable());
    ASSERT_TRUE (testing_support::drainMessages());

    for (auto* element : window->getAccessibilityHandler()->getChildren())
        EXPECT_EQ (element->getComponent().getWantsKeyboardFocus(), element->getRole() == juce::AccessibilityRole::button)
            << describe (*element);

    EXPECT_FALSE (panel().getChildComponent (0)->hasKeyboardFocus (false));
    EXPECT_EQ (linesOf (announced), "");
}

// An update as a screen reader's user follows it without looking for anything: the device when it is
// found, each status, the progress every tenth; the tree meanwhile says what the window shows.
TEST_F (MainWindowAccessibility, AnUpdateIsReadOutAsItGoes)
{
    send (new message::DeviceFound ("Zarmin3 Boot"));
    send (new message::UpdateButtonEnable());
    send (new message::TextMessage ({})); // the update pressed clears the status line
    send (new message::TextMessage ("Updating to new FW"));
    send (new message::UpdateButtonDisable());

    // The engine's progress, one report a message, running past the end before the controller's 1.0.
    const int messages = 640;
    std::string during;

    for (int i = 1; i <= messages; ++i)
    {
        window->sendMessage (new message::ProgressUpdate (i / 620.0));

        if (i == 260)
        {
            ASSERT_TRUE (testing_support::drainMessages());
            during = treeOf (*window);
        }
    }

    send (new message::ProgressUpdate (1.0));
    send (new message::TextMessage ("Firmware upgrade successful"));

    EXPECT_EQ (linesOf (announced), linesOf ({
        "Device: Zarmin3 Boot", "Status: Updating to new FW",
        "Update progress 10%", "Update progress 20%", "Update progress 30%", "Update progress 40%",
        "Update progress 50%", "Update progress 60%", "Update progress 70%", "Update progress 80%",
        "Update progress 90%", "Update progress 100%",
        "Status: Firmware upgrade successful",
    }));

    EXPECT_EQ (during, linesOf ({
        "window \"Firmware Updater\"",
        "  label \"" + productText + "\" focused",
        "  label \"Device: Zarmin3 Boot\"",
        "  label \"Status: Updating to new FW\"",
        "  label \"Update progress:\"",
        "  progress bar \"Update progress\" = \"42%\"",
        "  button \"update\" unavailable",
        "  button \"Help\"",
    }));

    EXPECT_EQ (treeOf (*window), linesOf ({
        "window \"Firmware Updater\"",
        "  label \"" + productText + "\" focused",
        "  label \"Device: Zarmin3 Boot\"",
        "  label \"Status: Firmware upgrade successful\"",
        "  label \"Update progress:\"",
        "  progress bar \"Update progress\" = \"100%\"",
        "  button \"update\" unavailable",
        "  button \"Help\"",
    }));
}

// Each line that changes is read out once, in the window's words; a status line cleared by a new update
// says nothing, is not read, and leaves the tree rather than stand there blank.
TEST_F (MainWindowAccessibility, EachDeviceAndStatusChangeIsReadOut)
{
    const std::vector<std::pair<std::function<message::BaseMessage*()>, juce::StringArray>> cases {
        { [] { return new message::DeviceNotFound(); }, { "Device: Not found" } },
        { [] { return new message::DeviceFound ("Zarmin3"); }, { "Device: Zarmin3", "Status: Device is not in boot mode" } },
        { [] { return new message::DeviceFound ("ZARMIN3 BOOT"); }, { "Device: ZARMIN3 BOOT" } },
        { [] { return new message::TextMessage ("Firmware upgrade failed"); }, { "Status: Firmware upgrade failed" } },
        { [] { return new message::TextMessage ({}); }, {} },
    };

    for (const auto& [make, expected] : cases)
    {
        announced.clear();
        send (make());
        EXPECT_EQ (linesOf (announced), linesOf (expected));
    }

    EXPECT_EQ (treeOf (*window), linesOf ({
        "window \"Firmware Updater\"",
        "  label \"" + productText + "\" focused",
        "  label \"Device: ZARMIN3 BOOT\"",
        "  label \"Update progress:\"",
        "  progress bar \"Update progress\" = \"0%\"",
        "  button \"update\" unavailable",
        "  button \"Help\"",
    }));
}

//==============================================================================
// The help window as the user opens it from the main window: titled "Firmware Update Help" for the
// screen reader too, its text focused and read out whole, Escape closing it.
TEST (HelpWindowAccessibility, OpensTitledWithItsTextFocused)
{
    SKIP_WITHOUT_DISPLAY();

    testing_support::RecordingController controller;
    view::MainUI mainWindow (&controller);
    const juce::String helpText = "\nTo put the pedal into boot mode, hold the footswitch down while you plug in the power.";
    mainWindow.sendMessage (new message::HelpResponse (helpText));
    ASSERT_TRUE (testing_support::pumpUntil ([] { return helpWindows().size() == 1; }));

    auto& help = *helpWindows().front();
    ASSERT_TRUE (becomesActive (help));

    EXPECT_EQ (treeOf (help), linesOf ({
        "window \"Firmware Update Help\"",
        "  text \"" + helpText.trimStart() + "\" focused",
    }));

    // Focused, the text is shown as before: at its top, nothing selected.
    auto& text = editorOf (help);
    EXPECT_TRUE (text.hasKeyboardFocus (false));
    EXPECT_TRUE (text.getHighlightedRegion().isEmpty());
    EXPECT_EQ (text.getCaretPosition(), 0);

    for (auto* child : text.getChildren())
    {
        const auto* view = dynamic_cast<juce::Viewport*> (child);
        EXPECT_TRUE (view == nullptr || view->getViewPositionY() == 0);
    }

    ASSERT_NE (text.getAccessibilityHandler(), nullptr);
    ASSERT_NE (text.getAccessibilityHandler()->getTextInterface(), nullptr);
    EXPECT_EQ (text.getAccessibilityHandler()->getTextInterface()->getText ({ 0, helpText.length() }), helpText);

    help.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (help.isVisible());
}

} // namespace
