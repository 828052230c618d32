#include "WindowTestSupport.h"

#include "support/MessageLoop.h"

using namespace view_testing;

namespace
{

const juce::String helpText = "\nTo put the pedal into boot mode, hold the footswitch down while you plug in the "
                              "power supply, then click update. The update takes about half a minute; do not "
                              "unplug the pedal while it runs.";

TEST (HelpWindow, OpensCentredAndTitledWithTheTextReadOnly)
{
    SKIP_WITHOUT_DISPLAY();

    view::HelpWindow window (helpText);

    EXPECT_EQ (window.getName(), "Firmware Update Help");
    EXPECT_EQ (window.getWidth(), 550);
    EXPECT_EQ (window.getHeight(), 400);
    EXPECT_LE (std::abs (window.getBounds().getCentreX() - primaryUserArea().getCentreX()), 1);
    EXPECT_LE (std::abs (window.getBounds().getCentreY() - primaryUserArea().getCentreY()), 1);
    EXPECT_TRUE (window.isVisible());
    EXPECT_TRUE (window.isOnDesktop());
    EXPECT_TRUE (window.isUsingNativeTitleBar());
    EXPECT_TRUE (window.isResizable());
    EXPECT_EQ (window.getBackgroundColour(), juce::Colour (0xff0e222c));

    const auto flags = window.getDesktopWindowStyleFlags();
    EXPECT_NE (flags & juce::ComponentPeer::windowHasCloseButton, 0);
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
    EXPECT_EQ (window.getContentComponent()->getBounds(), window.getLocalBounds());
}

TEST (HelpWindow, TypingChangesNothing)
{
    SKIP_WITHOUT_DISPLAY();

    view::HelpWindow window (helpText);
    auto& editor = editorOf (window);

    editor.moveCaretToEnd();
    EXPECT_FALSE (editor.isTextInputActive()); // the window system sends it no typed text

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

    auto* window = new view::HelpWindow (helpText);
    juce::Component::SafePointer<view::HelpWindow> alive (window);

    window->userTriedToCloseWindow(); // what the window system's close request reaches
    testing_support::pumpFor (50);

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
