#include "view/Updater.h"

#include "pedal/BootMode.h"

namespace view
{

Updater::Updater (controller::ControllerIF* controllerToUse)
    : ViewInterface (controllerToUse)
{
    // The members above have already made lookAndFeel the default, so every widget below is drawn by it.

    updateButton = std::make_unique<juce::TextButton> ("update", "click here to update the product");
    addAndMakeVisible (updateButton.get());
    updateButton->addListener (this);
    updateButton->setConnectedEdges (juce::Button::ConnectedOnLeft);

    productLabel = std::make_unique<juce::Label> (juce::String(), "This software updater will update your Firmware");
    addAndMakeVisible (productLabel.get());

    progress = 0.0;
    progressBar = std::make_unique<juce::ProgressBar> (progress);
    addAndMakeVisible (progressBar.get());

    // Attaching puts the caption into this panel, directly above the bar and as wide as it.
    progressLabel = std::make_unique<juce::Label> (juce::String(), "Update progress:");
    progressLabel->attachToComponent (progressBar.get(), false);

    helpButton = std::make_unique<juce::TextButton> ("Help", "click here to get help");
    addAndMakeVisible (helpButton.get());
    helpButton->addListener (this);

    // A click presses a button without giving it the keyboard focus, so a clicked button keeps its
    // own look. The keyboard reaches the buttons through the panel (keyPressed).
    for (auto* button : { updateButton.get(), helpButton.get() })
        button->setMouseClickGrabsKeyboardFocus (false);

    // The window hands its keyboard focus to the panel, which holds it with no button chosen, so a
    // stray Return or space presses nothing the user has not picked. Tab goes round the enabled
    // buttons inside the panel, the update first.
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    updateButton->setExplicitFocusOrder (1);
    helpButton->setExplicitFocusOrder (2);

    deviceLabel = std::make_unique<juce::Label>();
    addAndMakeVisible (deviceLabel.get());
    deviceLabel->setText ("Device: ", juce::dontSendNotification);

    statusLabel = std::make_unique<juce::Label>();
    addAndMakeVisible (statusLabel.get());
}

// Members go in reverse order: the default look and feel is handed on, then the instance, then the widgets.
Updater::~Updater() = default;

void Updater::resized()
{
    const auto w = getWidth();

    productLabel->setBounds (10, 15, w - 20, 50);
    helpButton->setBounds (w - 104, 2, 94, 30);
    deviceLabel->setBounds (10, productLabel->getBottom(), w - 20, 30);
    statusLabel->setBounds (10, deviceLabel->getBottom(), w - 20, 30);
    updateButton->setBounds (w - 104, statusLabel->getBottom() + 40, 94, 30);
    progressBar->setBounds (10, updateButton->getY(), w - 114, 30);
}

bool Updater::keyPressed (const juce::KeyPress& key)
{
    if (key.isKeyCode (juce::KeyPress::tabKey))
    {
        // From here on the framework outlines the button that has the focus, so the user sees where
        // Return would press. A click never gives a button the focus, so never an outline.
        for (auto* button : { updateButton.get(), helpButton.get() })
            button->setHasFocusOutline (true);

        // Between the buttons the framework moves the focus itself (this returns false). From the panel
        // it cannot: the panel is its own focus container, so Tab goes to its first enabled button and
        // Shift+Tab to its last.
        if (! hasKeyboardFocus (false))
            return false;

        const auto buttons = createKeyboardFocusTraverser()->getAllComponents (this);

        if (! buttons.empty())
            (key.getModifiers().isShiftDown() ? buttons.back() : buttons.front())->grabKeyboardFocus();

        return true;
    }

    // The framework's buttons take Return; space presses the focused one as well, as on every desktop.
    if (key.isKeyCode (juce::KeyPress::spaceKey))
    {
        for (auto* button : { updateButton.get(), helpButton.get() })
        {
            if (button->hasKeyboardFocus (false) && button->isEnabled())
            {
                button->triggerClick();
                return true;
            }
        }
    }

    return false;
}

void Updater::buttonClicked (juce::Button* button)
{
    if (button == updateButton.get())
    {
        // The bar falls back to empty at its next timer tick rather than waiting for the first
        // progress report.
        progress = 0.0;
        controller->sendMessage (new message::UpdateRequest());
    }
    else if (button == helpButton.get())
    {
        controller->sendMessage (new message::HelpRequest());
    }
}

void Updater::processMessage (const message::BaseMessage& m)
{
    using message::MessageType;

    switch (static_cast<MessageType> (m.getMessageType()))
    {
        case MessageType::ProductInfoResponse:
            productLabel->setText (static_cast<const message::ProductInfoResponse&> (m).getText(),
                                   juce::dontSendNotification);
            break;

        case MessageType::UpdateButtonEnable:
            updateButton->setEnabled (true);
            break;

        case MessageType::UpdateButtonDisable:
            updateButton->setEnabled (false);
            break;

        case MessageType::TextMessage:
            statusLabel->setText ("Status: " + static_cast<const message::TextMessage&> (m).getText(),
                                  juce::dontSendNotification);
            break;

        case MessageType::ProgressUpdate:
            // Taken as it comes: values past 1.0 near the end make the bar show its busy stripes. The bar
            // draws the value its own timer last read (every 30 ms while it shows), so this repaint
            // draws that one again; the new value appears at the timer's next tick.
            progress = static_cast<const message::ProgressUpdate&> (m).getProgress();
            progressBar->repaint();
            break;

        case MessageType::DeviceNotFound:
            deviceLabel->setText ("Device: Not found", juce::dontSendNotification);
            break;

        case MessageType::DeviceFound:
        {
            const auto& name = static_cast<const message::DeviceFound&> (m).getDeviceName();
            deviceLabel->setText ("Device: " + name, juce::dontSendNotification);

            if (! pedal::isBootModeName (name))
                statusLabel->setText ("Status: Device is not in boot mode", juce::dontSendNotification);

            break;
        }

        // Nothing else concerns the panel.
        case MessageType::HelpRequest:
        case MessageType::HelpResponse:
        case MessageType::CloseRequest:
        case MessageType::UpdateRequest:
        case MessageType::ProductInfoRequest:
        case MessageType::NextPackageRequest:
        case MessageType::NextPackageResponse:
        case MessageType::ModelIdRequest:
        case MessageType::ModelIdResponse:
        case MessageType::SVNUpdate:
        case MessageType::SVNNumberRequest:
        case MessageType::UpdateStatus:
        default:
            break;
    }
}

} // namespace view
