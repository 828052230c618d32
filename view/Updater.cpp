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
    // own look. The focus outline comes with the keyboard (keyPressed).
    for (auto* button : { updateButton.get(), helpButton.get() })
        button->setMouseClickGrabsKeyboardFocus (false);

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
    // Once the user moves the keyboard focus with Tab (the framework does the moving, since this
    // returns false), the framework outlines the button that has it, so the user sees where Return
    // would press. Until then a button that the window gave the focus to on opening looks as drawn.
    if (key.isKeyCode (juce::KeyPress::tabKey))
        for (auto* button : { updateButton.get(), helpButton.get() })
            button->setHasFocusOutline (true);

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
            // Taken as it comes: values past 1.0 near the end make the bar show its busy stripes. The
            // bar's own timer picks the value up; the repaint only asks for an early drawing.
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
