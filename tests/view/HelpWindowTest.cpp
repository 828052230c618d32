/*
 * Opens the help window on a real display and checks its layout, its read-only text, its scroll
 * position and the ways it closes. Every test builds a window of its own, so none depends on what
 * another left behind. The editor and its viewport are looked up inside the finished window and
 * asked for their state directly. Input takes two routes: straight to the editor where only its
 * answer matters, or through the window's peer where the way from the focused text to the window
 * is what counts.
 */
#include "WindowTestSupport.h"

#include "support/MessageLoop.h"

using namespace view_testing;

namespace
{

// The leading newline is deliberate: it must reach the editor untrimmed. The text is also long
// enough to need more lines at a width of 200 than at 550.
const juce::String helpText = "\nTo put the pedal into boot mode, hold the footswitch down while you plug in the "
                              "power supply, then click update. The update takes about half a minute; do not "
                              "unplug the pedal while it runs.";

TEST (HelpWindow, OpensCentredAndTitledWithTheTextReadOnly)
{
    // Comes before the window is built, because the constructor already puts it on the desktop.
    SKIP_WITHOUT_DISPLAY();

    view::HelpWindow window (helpText);

    EXPECT_EQ (window.getName(), "Firmware Update Help");
    EXPECT_EQ (window.getWidth(), 550);
    EXPECT_EQ (window.getHeight(), 400);
    // One pixel of slack, since halving odd widths or heights in whole numbers can round the two
    // centres differently.
    EXPECT_LE (std::abs (window.getBounds().getCentreX() - primaryUserArea().getCentreX()), 1);
    EXPECT_LE (std::abs (window.getBounds().getCentreY() - primaryUserArea().getCentreY()), 1);
    EXPECT_TRUE (window.isVisible());
    EXPECT_TRUE (window.isOnDesktop());
    EXPECT_TRUE (window.isUsingNativeTitleBar());
    EXPECT_TRUE (window.isResizable());
    EXPECT_EQ (window.getBackgroundColour(), juce::Colour (0xff0e222c));

    const auto flags = window.getDesktopWindowStyleFlags();
    EXPECT_NE (flags & juce::ComponentPeer::windowHasCloseButton, 0);
    // Both bits are masked together, so zero means that neither button is there.
    EXPECT_EQ (flags & (juce::ComponentPeer::windowHasMinimiseButton | juce::ComponentPeer::windowHasMaximiseButton), 0);

    auto& editor = editorOf (window);
    EXPECT_EQ (editor.getText(), helpText);
    EXPECT_EQ (editor.getText()[0], '\n');
    EXPECT_TRUE (editor.isMultiLine());
    EXPECT_TRUE (editor.isReadOnly());
    EXPECT_EQ (editor.getPasswordCharacter(), 0);
    EXPECT_EQ (editor.findColour (juce::TextEditor::backgroundColourId), juce::Colour (0xff0e222c));
    EXPECT_EQ (editor.findColour (juce::TextEditor::textColourId), juce::Colour (0xffe2e2e2));
    EXPECT_EQ (editor.getBounds(), window.getContentComponent()->getLocalBounds());
    // The native title bar lies outside the component's bounds, which lets the content cover all
    // of them.
    EXPECT_EQ (window.getContentComponent()->getBounds(), window.getLocalBounds());
}

TEST (HelpWindow, TypingChangesNothing)
{
    SKIP_WITHOUT_DISPLAY();

    view::HelpWindow window (helpText);
    auto& editor = editorOf (window);

    // From the end, backspace would have a character to remove if the editor took edits.
    editor.moveCaretToEnd();
    EXPECT_FALSE (editor.isTextInputActive()); // the window system sends it no typed text

    // Handed directly to the editor, so the outcome doesn't hang on the window having the keyboard
    // focus.
    for (const auto& key : { juce::KeyPress ('x', {}, 'x'), juce::KeyPress (juce::KeyPress::backspaceKey),
                             juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::deleteKey) })
        editor.keyPressed (key);

    EXPECT_EQ (editor.getText(), helpText);

    // Selecting still works.
    editor.selectAll();
    EXPECT_EQ (editor.getHighlightedText(), helpText);
}

TEST (HelpWindow, TextRewrapsWhenTheWindowNarrows)
{
    SKIP_WITHOUT_DISPLAY();

    view::HelpWindow window (helpText);
    auto& editor = editorOf (window);
    const auto wideHeight = editor.getTextHeight();

    window.setSize (200, 400);
    EXPECT_EQ (editor.getWidth(), 200);
    EXPECT_GT (editor.getTextHeight(), wideHeight);
}

TEST (HelpWindow, CloseButtonOnlyHides)
{
    SKIP_WITHOUT_DISPLAY();

    // On the heap and watched by a SafePointer, which turns null if closing deletes the window
    // instead of hiding it.
    auto* window = new view::HelpWindow (helpText);
    juce::Component::SafePointer<view::HelpWindow> alive (window);

    window->userTriedToCloseWindow(); // what the window system's close request reaches
    // Lets a deletion that was only posted happen before the pointer is checked.
    ASSERT_TRUE (testing_support::drainMessages());

    // Has to stop the test on failure: the lines below use the window and delete it.
    ASSERT_NE (alive.getComponent(), nullptr);
    EXPECT_FALSE (window->isVisible());
    delete window;
}

} // namespace

// The help text is longer than the window is high: the window opens showing its beginning, the empty
// first line included, not scrolled down to wherever the caret ended up.
TEST (HelpWindow, OpensAtTheTopOfTheText)
{
    SKIP_WITHOUT_DISPLAY();

    juce::StringArray lines;
    for (int i = 0; i < 40; ++i)
        lines.add ("Line " + juce::String (i));
    const auto text = "\n" + lines.joinIntoString ("\n") + "\n";

    view::HelpWindow window (text);
    // Gives a scroll that is posted or delayed time to show up before the position is read.
    testing_support::pumpFor (100);

    auto& editor = editorOf (window);
    juce::Viewport* viewport = nullptr;
    for (auto* child : editor.getChildren())
        if (auto* v = dynamic_cast<juce::Viewport*> (child))
            viewport = v;

    ASSERT_NE (viewport, nullptr);
    EXPECT_GT (editor.getTextHeight(), editor.getHeight()) << "the text must not fit for this check";
    EXPECT_EQ (viewport->getViewPositionY(), 0);
    EXPECT_EQ (editor.getCaretPosition(), 0);
}

namespace
{

juce::Viewport& viewportOf (view::HelpWindow& window)
{
    for (auto* child : editorOf (window).getChildren())
        if (auto* v = dynamic_cast<juce::Viewport*> (child))
            return *v;

    // An ASSERT can't be used in a function that returns a value; the exception fails the calling
    // test instead.
    throw std::logic_error ("the editor has no viewport");
}

// A viewport limits its position to what its content allows. To stay at 300 in a window 700 high,
// the text must be about 1000 pixels tall, hence 80 lines.
juce::String longText()
{
    juce::StringArray lines;
    for (int i = 0; i < 80; ++i)
        lines.add ("Line " + juce::String (i) + " of the procedure, long enough to wrap when the window is narrow");
    return "\n" + lines.joinIntoString ("\n") + "\n";
}

} // namespace

// A reader who scrolled down keeps their place when the window is resized or maximised; only the first
// layout puts the text at its top.
TEST (HelpWindow, ResizingKeepsTheReadingPosition)
{
    SKIP_WITHOUT_DISPLAY();

    view::HelpWindow window (longText());
    auto& viewport = viewportOf (window);

    viewport.setViewPosition (0, 300);
    // Confirms that the position was taken as given; otherwise the comparisons after each resize
    // would have no valid start.
    ASSERT_EQ (viewport.getViewPositionY(), 300);

    // Slightly larger, much larger, then back to the opening size, so both growing and shrinking
    // are covered.
    for (const auto size : { juce::Point<int> (560, 420), juce::Point<int> (900, 700), juce::Point<int> (550, 400) })
    {
        window.setSize (size.x, size.y);
        EXPECT_EQ (viewport.getViewPositionY(), 300) << size.toString();
    }
}

// Escape, typed where the keyboard focus is (the text), closes the window as its close button does;
// other keys do not.
TEST (HelpWindow, EscapeCloses)
{
    SKIP_WITHOUT_DISPLAY();

    view::HelpWindow window (helpText);
    ASSERT_NE (window.getPeer(), nullptr);
    editorOf (window).grabKeyboardFocus();
    // Focus may arrive only after messages have run, and the peer passes keys to whichever
    // component has it.
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return editorOf (window).hasKeyboardFocus (false); }, 2000));

    window.getPeer()->handleKeyPress (juce::KeyPress ('q', {}, 'q'));
    window.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    // Checked before Escape is sent, so that the hiding can be put down to that key alone.
    EXPECT_TRUE (window.isVisible());

    window.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (window.isVisible());
}
