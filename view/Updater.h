#pragma once

#include "controller/ViewInterface.h"
#include "view/DefaultLookAndFeel.h"
#include "view/lookandfeel/korvane_LookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace view
{

/** The main window's content: product text, device and status lines, the update progress bar with its
    caption, and the "update" and "Help" buttons. It shows what the controller reports and turns the
    two clicks into requests. It installs the program's look and feel as the default. */
class Updater final : public juce::Component,
                      public juce::Button::Listener,
                      public ViewInterface
{
public:
    explicit Updater (controller::ControllerIF* controllerToUse);
    ~Updater() override;

    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    void buttonClicked (juce::Button* button) override;
    void processMessage (const message::BaseMessage& m) override;

    /** The device and status lines as shown. */
    juce::String getDeviceLine() const { return deviceLabel->getText(); }
    juce::String getStatusLine() const { return statusLabel->getText(); }

    /** The value the progress bar shows (1.0 = complete). */
    double getProgress() const noexcept { return progress; }

private:
    // The bar keeps a reference to progress, so progress is declared first and outlives it.
    double progress = 0.0;
    std::unique_ptr<juce::TextButton> updateButton;
    std::unique_ptr<juce::ProgressBar> progressBar;
    std::unique_ptr<juce::Label> progressLabel;
    std::unique_ptr<juce::TextButton> helpButton;
    std::unique_ptr<juce::Label> productLabel;
    std::unique_ptr<juce::Label> statusLabel;
    std::unique_ptr<juce::Label> deviceLabel;
    korvane_LookAndFeel lookAndFeel;

    // Goes before lookAndFeel does, handing the default on so nothing is drawn by a dead instance.
    ScopedDefaultLookAndFeel defaultLookAndFeel { lookAndFeel };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Updater)
};

} // namespace view
