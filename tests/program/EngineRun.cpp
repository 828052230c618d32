/*
 * Runs one complete firmware update inside the test process, with the engine and controller on one
 * side and a virtual pedal on the other, and reports it as an Outcome with "key: value" lines,
 * like a program's output. The run waits for the update button, posts the request and pumps the
 * message loop until the panel shows a final status. It then keeps pumping to catch late traffic,
 * compares what the pedal received with the image, and unwires the rig. The small view only
 * records what the panel would show, and the waits look at that record.
 */
#include "program/EngineRun.h"

#include "midi/DeviceProtocol.h"
#include "support/MessageLoop.h"
#include "virtual-pedal/Rig.h"

#include <functional>
#include <sstream>

namespace program_test
{

namespace
{

using Pedal = virtual_pedal::VirtualPedal;

/** The view's part: what the panel would show. */
class PanelLines final : public view::ViewInterface
{
public:
    explicit PanelLines (controller::ControllerIF* c) : view::ViewInterface (c) {}

    void processMessage (const message::BaseMessage& m) override
    {
        using message::idOf;
        using message::MessageType;
        // The type decides the cast: each static_cast below is valid only because the matching
        // type was checked first.
        const auto type = m.getMessageType();

        if (type == idOf (MessageType::TextMessage))
            status = "Status: " + static_cast<const message::TextMessage&> (m).getText();
        else if (type == idOf (MessageType::DeviceFound))
            device = "Device: " + static_cast<const message::DeviceFound&> (m).getDeviceName();
        else if (type == idOf (MessageType::DeviceNotFound))
            device = "Device: Not found";
        else if (type == idOf (MessageType::UpdateButtonEnable))
            buttonEnabled = true;
        else if (type == idOf (MessageType::UpdateButtonDisable))
            buttonEnabled = false;
    }

    bool finished() const
    {
        // Success has one exact text, while a failure may have more text after these words. Any
        // other status lets the wait go on.
        return status == "Status: Firmware upgrade successful" || status.startsWith ("Status: Firmware upgrade failed");
    }

    juce::String status, device { "Device: " };
    bool buttonEnabled = false;
};

// Separates the image itself from the other messages the pedal receives, such as requests for the
// SVN number.
bool isImageKind (Pedal::Kind kind)
{
    return kind == Pedal::Kind::start || kind == Pedal::Kind::data || kind == Pedal::Kind::end;
}

int messagesReceived (const Pedal& pedal, const std::function<bool (Pedal::Kind)>& counts)
{
    int n = 0;

    for (const auto& m : pedal.getMessages())
        n += counts (m.kind) ? 1 : 0;

    return n;
}

int imageMessagesReceived (const Pedal& pedal)
{
    return messagesReceived (pedal, isImageKind);
}

} // namespace

Outcome runEngine (const EngineSetup& setup)
{
    virtual_pedal::Rig::Setup rigSetup;
    // Pedal, link and engine are set up in step from the same setup, so that both sides agree on
    // the form of the transfer and of the SVN number.
    rigSetup.pedal.acknowledgedTransfer = true;
    rigSetup.pedal.numericSvnNumber = setup.numericSvnNumber;
    rigSetup.pedal.wrongModelId = setup.wrongModelId;
    rigSetup.link.extendedRequests = setup.extendedRequests;
    rigSetup.engine.acknowledgedTransfer = true;
    rigSetup.engine.extendedRequests = setup.extendedRequests;
    rigSetup.engine.numericSvnNumber = setup.numericSvnNumber;
    rigSetup.engine.legacyDevice = false;

    FirmwareClass firmware;
    // The pedal reports the very firmware the engine is about to send, as a number or as version
    // text.
    rigSetup.pedal.svnNumber = setup.numericSvnNumber ? juce::String (firmware.getSVNNumber()) : firmware.getVersion();

    // The pedal's replies lost or held back as the setup asks. Runs on the pedal's reply thread, which
    // holds back everything behind a late reply too.
    int packageDones = 0;
    // Returning false drops the reply. The counter is captured by reference and is declared before
    // the rig, so it is still there while the rig exists.
    rigSetup.beforePedalSends = [setup, &packageDones] (const juce::MidiMessage& message)
    {
        // A message too short to hold a command gives -1, which matches neither command below.
        const auto command = message.getRawDataSize() > pedal::offset::command ? message.getRawData()[pedal::offset::command] : -1;

        if (command == midi::protocol::Command::svnNumberRequest && setup.svnAnswersLost)
            return false;

        // Counted from 1: a setting of 3 delays the third reply, and 0 delays none.
        if (command == midi::protocol::Command::packageDone && ++packageDones == setup.latePackageDone)
            juce::Thread::sleep (2700);

        return true;
    };

    // The controller and the view before the rig: the rig stops the engine's thread before they go.
    controller::Controller controller;
    PanelLines view (&controller);
    virtual_pedal::Rig rig (rigSetup);
    const auto& pedal = rig.pedal;

    Outcome outcome;
    std::ostringstream out;

    rig.wire (controller, &view);
    rig.start();

    // If the button is not enabled within five seconds, no request is sent and `finished` stays
    // false, but the report is still written.
    if (testing_support::pumpUntil ([&] { return view.buttonEnabled; }, 5000))
    {
        controller.sendMessage (new message::UpdateRequest());
        outcome.finished = testing_support::pumpUntil ([&] { return view.finished(); }, 60000);
    }

    // Whatever would still come after the result is shown: the late reply above all.
    const auto receivedAtResult = pedal.getMessages().size();
    // Longer than the 2700 ms a reply can be held back, so its effect falls within this time.
    testing_support::pumpFor (3000);
    const auto messages = pedal.getMessages();

    const auto image = rig.imageMessages();
    int imageIndex = 0;
    // Compares the received image messages in order, and one wrong or surplus message makes it
    // false for good. Missing ones do not: 3 correct messages out of 5 still give "yes", which is
    // why image-complete is reported as well.
    auto matches = true;

    for (const auto& m : messages)
        if (isImageKind (m.kind))
            matches = matches && (std::size_t) imageIndex < image.size() && m.bytes == image[(std::size_t) imageIndex++];

    const auto summary = pedal.getSummary();
    outcome.exitCode = controller.getExitCode();

    // The line "sends-after-failure-shown" is written after a success too, and counts messages of
    // every kind that reached the pedal after the final status or the timeout.
    out << "image-messages: " << image.size() << "\n"
        << "device: " << view.device << "\n"
        << "status: " << view.status << "\n"
        << "exit-code: " << outcome.exitCode << "\n"
        << "sends-after-failure-shown: " << (messages.size() - receivedAtResult) << "\n"
        << "pedal1.received: " << imageMessagesReceived (pedal) << "\n"
        << "pedal1.svn-requests: " << messagesReceived (pedal, [] (Pedal::Kind k) { return k == Pedal::Kind::svnNumberRequest; }) << "\n"
        << "pedal1.matches-image: " << (matches ? "yes" : "no") << "\n"
        << "pedal1.image-complete: " << (summary.imageComplete ? "yes" : "no") << "\n"
        << "pedal1.faults: " << summary.faults << "\n";

    // The engine and the link go: nothing may arrive any more.
    rig.unwire();
    juce::Thread::sleep (300);
    // The total again, not a difference: it equals pedal1.received when no image message came
    // after the first count.
    out << "pedal1.received-after-exit: " << imageMessagesReceived (pedal) << "\n"
        << "pedal1.bytes-outside-sysex: " << pedal.getSummary().bytesOutsideSysEx << "\n";
    outcome.out = out.str();
    return outcome;
}

} // namespace program_test
