#include "controller/Controller.h"

#include "pedal/BootMode.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace controller
{

namespace
{
    using message::idOf;
    using message::MessageType;

    constexpr const char* legacyMarker = "VERYOLDLEGACY";
    constexpr const char* notReported = "-1";
} // namespace

Controller::Controller() = default;
Controller::~Controller() = default;

void Controller::post (Endpoint* to, message::BaseMessage* m)
{
    std::unique_ptr<message::BaseMessage> owned (m);

    if (to != nullptr)
        to->sendMessage (owned.release());
}

void Controller::forward (Endpoint* to, const message::BaseMessage& m)
{
    if (to != nullptr)
        to->forwardMessage (m);
}

void Controller::start (int interactiveMode)
{
    interactive = interactiveMode;

    post (view, new message::UpdateButtonDisable());
    post (model, new message::ProductInfoRequest());
    post (model, new message::SVNNumberRequest());

    // Goes round through the handler, which passes it on to the model.
    post (this, new message::ModelIdRequest());
}

void Controller::processMessage (const message::BaseMessage& m)
{
    switch (m.getMessageType())
    {
        case idOf (MessageType::HelpRequest):
        case idOf (MessageType::NextPackageRequest):
        case idOf (MessageType::ModelIdRequest):
            forward (model, m);
            break;

        case idOf (MessageType::HelpResponse):
        case idOf (MessageType::ProductInfoResponse):
        case idOf (MessageType::TextMessage):
        case idOf (MessageType::ProgressUpdate):
            forward (view, m);
            break;

        case idOf (MessageType::ModelIdResponse):
            forward (downloader, m);
            break;

        case idOf (MessageType::CloseRequest):
            closeRequested();
            break;

        case idOf (MessageType::UpdateRequest):
            // One message has one recipient at a time, so each component gets its own.
            post (downloader, new message::UpdateRequest());
            post (model, new message::UpdateRequest());
            post (view, new message::TextMessage (juce::String()));
            break;

        case idOf (MessageType::NextPackageResponse):
            forward (downloader, m);
            post (view, new message::UpdateButtonDisable());
            break;

        case idOf (MessageType::SVNUpdate):
        {
            const auto& u = static_cast<const message::SVNUpdate&> (m);
            svnUpdate (u.getSource(), u.getNumber());
            break;
        }

        case idOf (MessageType::DeviceNotFound):
            deviceNotFound (m);
            break;

        case idOf (MessageType::DeviceFound):
            deviceFound (static_cast<const message::DeviceFound&> (m).getDeviceName());
            break;

        case idOf (MessageType::UpdateStatus):
            updateStatus (static_cast<const message::UpdateStatus&> (m).getStatus());
            break;

        default:
            break;
    }
}

void Controller::settleExitCode() noexcept
{
    if (interactive == 0 && ! successConcluded)
        exitCode = -1;
}

void Controller::closeRequested()
{
    // A close before the update was confirmed (the window closed mid-transfer, or before anything
    // started) must not read as success.
    settleExitCode();

    downloader = nullptr;
    view = nullptr;
    model = nullptr;

    // A test binary has no application object: then there is nothing to quit.
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}

void Controller::deviceFound (const juce::String& name)
{
    post (view, new message::DeviceFound (name));
    deviceSeen = true;

    const auto boot = pedal::isBootModeName (name);

    if (interactive != 0 || updateStarted)
    {
        if (boot)
            post (view, new message::UpdateButtonEnable());
        else
            post (view, new message::UpdateButtonDisable());

        return;
    }

    if (boot)
    {
        updateStarted = true;
        post (downloader, new message::UpdateRequest());
    }
}

void Controller::deviceNotFound (const message::BaseMessage& m)
{
    forward (view, m);
    post (view, new message::UpdateButtonDisable());

    // Only a device that never showed up ends an automatic run; one that went away later does not.
    if (interactive == 0 && ! deviceSeen)
    {
        exitCode = -1;
        post (this, new message::CloseRequest());
    }
}

void Controller::updateStatus (int status)
{
    switch (status)
    {
        case message::statusSuccess:
            post (view, new message::TextMessage ("Firmware upgrade successful"));
            exitCode = 0;
            successConcluded = true;
            break;

        case message::statusFailed:
            post (view, new message::TextMessage ("Firmware upgrade failed. Please try again by closing FW Updater and then rerun"));
            exitCode = -1;
            break;

        case message::statusErasing:
            post (view, new message::TextMessage ("Erasing old FW"));
            return;

        case message::statusUpdating:
            post (view, new message::TextMessage ("Updating to new FW"));
            return;

        default:
            return;
    }

    if (interactive == 0)
        post (this, new message::CloseRequest());
}

void Controller::svnUpdate (int source, const juce::String& number)
{
    if (source == message::sourceDevice)
    {
        deviceSvnNumber = number;
    }
    else if (source == message::sourceImage)
    {
        imageSvnNumber = number;
    }
    else
    {
        deviceSvnNumber = notReported;
        imageSvnNumber = notReported;
    }

    if (deviceSvnNumber == notReported || imageSvnNumber == notReported)
        return;

    // Exact comparisons: the legacy marker in other letter case is just another number text.
    if (deviceSvnNumber == legacyMarker || deviceSvnNumber == imageSvnNumber)
    {
        // Both come back through the handler: the bar fills, then the success text and exit code.
        post (this, new message::ProgressUpdate (1.0));
        post (this, new message::UpdateStatus (message::statusSuccess));
        return;
    }

    // The engine asks the device again after a pause and answers with another SVNUpdate or a failure.
    post (downloader, new message::SVNNumberRequest());
}

} // namespace controller
