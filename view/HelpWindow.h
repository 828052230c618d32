#pragma once

#include "view/DefaultLookAndFeel.h"
#include "view/lookandfeel/korvane_LookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace view
{

/** The help window's content: a read-only, word-wrapping text area that fills it. */
class HelpContent final : public juce::Component
{
public:
    explicit HelpContent (const juce::String& helpText);
    ~HelpContent() override;

    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    std::unique_ptr<juce::TextEditor> editor;

    // Only the first layout puts the text at its top; later ones keep the reader's place.
    bool laidOut = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpContent)
};

/** Shows the help text. It opens centred and visible; its close button only hides it, because the main
    window owns it and replaces it with a new one each time help is asked for. */
class HelpWindow final : public juce::DocumentWindow
{
public:
    explicit HelpWindow (const juce::String& helpText);
    ~HelpWindow() override;

    void closeButtonPressed() override;

    /** Escape closes the window as its close button does. */
    bool keyPressed (const juce::KeyPress& key) override;

private:
    std::unique_ptr<HelpContent> content;
    korvane_LookAndFeel lookAndFeel;

    // Goes before lookAndFeel does, handing the default back to the newest living instance.
    ScopedDefaultLookAndFeel defaultLookAndFeel { lookAndFeel };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpWindow)
};

} // namespace view
