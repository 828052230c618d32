#pragma once

#include "controller/ViewInterface.h"
#include "view/DefaultLookAndFeel.h"
#include "view/lookandfeel/korvane_LookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace view
{

/** Whether a line of the panel ("Device: ...", "Status: ...") says anything after its heading. The
    status line reads "Status: " alone once an update has cleared it. */
bool lineSaysSomething (const juce::String& line);

/** The main window's content: product text, device and status lines, the update progress bar with its
    caption, and the "update" and "Help" buttons. It shows what the controller reports and turns the
    two clicks into requests. It installs the program's look and feel as the default.

    A screen reader gets the same: each line by its text, the bar as "Update progress" with the
    percentage it shows, both buttons (the update one as unavailable while disabled), and every change
    of the device, the status and each tenth of the progress read out as it happens. */
class Updater final : public juce::Component,
                      public juce::Button::Listener,
                      public ViewInterface,
                      private juce::FocusChangeListener
{
public:
    explicit Updater (controller::ControllerIF* controllerToUse);
    ~Updater() override;

    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    void focusOfChildComponentChanged (FocusChangeType cause) override;
    void buttonClicked (juce::Button* button) override;
    void processMessage (const message::BaseMessage& m) override;

    /** The order in which a screen reader meets the panel's parts: the lines a user reads, top to
        bottom, then the buttons in the keyboard's order. The update button is among them while it is
        disabled, so that the user learns it exists; the empty status line is not. */
    std::unique_ptr<juce::ComponentTraverser> createFocusTraverser() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** The device and status lines as shown. */
    juce::String getDeviceLine() const { return deviceLabel->getText(); }
    juce::String getStatusLine() const { return statusLabel->getText(); }

    /** The value the progress bar shows (1.0 = complete). */
    double getProgress() const noexcept { return progress; }

    /** Called with each announcement as the panel posts it to the screen reader. */
    void setAnnouncementObserver (std::function<void (const juce::String&)> observer);

private:
    void globalFocusChanged (juce::Component* focused) override;
    void showLine (juce::Label& label, const juce::String& text);
    void announce (const juce::String& text, juce::AccessibilityHandler::AnnouncementPriority priority);
    void announceProgress();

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

    // The button that last had the keyboard focus, which takes it again when the window comes back to
    // the front (null until one has had it). It is one of the two members above.
    juce::Button* lastFocusedButton = nullptr;

    // The last tenth of the progress that was read out; -1 before the first.
    int announcedTenths = -1;
    std::function<void (const juce::String&)> announcementObserver;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Updater)
};

} // namespace view
