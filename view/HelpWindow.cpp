#include "view/HelpWindow.h"

#include "view/Screen.h"
#include "view/WindowIcon.h"

namespace view
{

namespace
{
    const juce::uint32 windowBackground = 0xff0e222c;
    const juce::uint32 helpTextColour = 0xffe2e2e2;
} // namespace

HelpContent::HelpContent (const juce::String& helpText)
{
    editor = std::make_unique<juce::TextEditor> (juce::String(), (juce::juce_wchar) 0);
    addAndMakeVisible (editor.get());

    editor->setColour (juce::TextEditor::backgroundColourId, juce::Colour (windowBackground));
    editor->setColour (juce::TextEditor::textColourId, juce::Colour (helpTextColour));
    editor->setMultiLine (true);
    editor->setReadOnly (true);
    editor->setText (helpText);

    // The text takes the keyboard focus when the window opens (HelpWindow); it stays as it was shown,
    // unselected and at its top, as a focused editor would not.
    editor->setSelectAllWhenFocused (false);

    // A screen reader reads a text by its name, as it reads a label: the text is its own name.
    editor->setTitle (helpText.trimStart());
}

// The content only holds the text: it says nothing, and is no stop of its own.
std::unique_ptr<juce::AccessibilityHandler> HelpContent::createAccessibilityHandler()
{
    return createIgnoredAccessibilityHandler (*this);
}

HelpContent::~HelpContent() = default;

void HelpContent::resized()
{
    editor->setBounds (0, 0, getWidth(), getHeight());

    // The editor took its text while it still had no size, and scrolled a few pixels down to keep the
    // caret in view then. The caret is at the start of the text: show it where it belongs, at the top.
    // Once the window has its size, a resize or a maximise leaves the reader where they were.
    if (! laidOut && ! getLocalBounds().isEmpty())
    {
        editor->scrollEditorToPositionCaret (0, editor->getCaretRectangle().getY() + editor->getTopIndent());
        laidOut = true;
    }
}

//==============================================================================
// Without a screen the window is not put on the desktop, where the framework could not place it.
HelpWindow::HelpWindow (const juce::String& helpText)
    : juce::DocumentWindow (juce::String(), juce::Colour (windowBackground), juce::DocumentWindow::closeButton,
                            isDisplayAvailable())
{
    // The members have made lookAndFeel the default by now.
    content = std::make_unique<HelpContent> (helpText);

    setResizable (true, false);
    setUsingNativeTitleBar (true);
    setContentOwned (content.get(), false);
    centreWithSizeSafely (*this, 550, 400);

    // The framework gives a window's name to the screen reader only when the window is built; this one is
    // built nameless, and would be read as the program's name.
    setName ("Firmware Update Help");
    setTitle (getName());

    // The keyboard focus, when the window system gives it, goes on to the text: a screen reader reads it
    // at once, and the keys (Escape among them) go where the reader is.
    setWantsKeyboardFocus (false);
    setVisible (true);
    showWindowIcon (*this);
}

// content is deleted here, before the window base; the base's reference to it is weak, so it is
// deleted once.
HelpWindow::~HelpWindow() = default;

void HelpWindow::closeButtonPressed()
{
    setVisible (false);
}

// A read-only editor passes every key on but copy and select-all, so Escape reaches here from it too.
bool HelpWindow::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        closeButtonPressed();
        return true;
    }

    return juce::DocumentWindow::keyPressed (key);
}

} // namespace view
