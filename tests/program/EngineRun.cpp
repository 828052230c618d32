#include "program/EngineRun.h"

#include "controller/Controller.h"
#include "downloader/Downloader.h"
#include "midi/DeviceProtocol.h"
#include "midi/Midi.h"
#include "model/Firmware.h"
#include "model/Model.h"
#include "support/MessageLoop.h"
#include "virtual-pedal/VirtualPedal.h"

#include <sstream>

namespace program_test
{

namespace
{

using Pedal = virtual_pedal::VirtualPedal;

/** The pedal's ports, with the pedal's replies lost or held back as the setup asks. */
class FaultyPedalPorts final : public virtual_pedal::PedalPorts
{
public:
    FaultyPedalPorts (virtual_pedal::MemoryPortSystem& system, const EngineSetup& s) : ports (system), setup (s) {}

    bool open (const juce::String& name, Receiver receiver) override { return ports.open (name, std::move (receiver)); }
    void close() override { ports.close(); }

    void send (const juce::MidiMessage& message) override
    {
        const auto command = message.getRawDataSize() > 6 ? message.getRawData()[6] : -1;

        if (command == midi::protocol::Command::svnNumberRequest && setup.svnAnswersLost)
            return;

        // Runs on the pedal's reply thread, which holds back everything behind it too.
        if (command == midi::protocol::Command::packageDone && ++packageDones == setup.latePackageDone)
            juce::Thread::sleep (2700);

        ports.send (message);
    }

private:
    virtual_pedal::MemoryPedalPorts ports;
    const EngineSetup setup;
    int packageDones = 0;
};

/** The view's part: what the panel would show. */
class PanelLines final : public view::ViewInterface
{
public:
    explicit PanelLines (controller::ControllerIF* c) : view::ViewInterface (c) {}

    void processMessage (const message::BaseMessage& m) override
    {
        using message::idOf;
        using message::MessageType;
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
        return status == "Status: Firmware upgrade successful" || status.startsWith ("Status: Firmware upgrade failed");
    }

    juce::String status, device { "Device: " };
    bool buttonEnabled = false;
};

std::vector<juce::Array<juce::uint8>> imageMessages (FirmwareClass& firmware)
{
    std::vector<juce::Array<juce::uint8>> messages (1);

    for (int i = 0; i < firmware.getSize(); ++i)
    {
        messages.back().add (firmware.getData()[i]);

        if (firmware.getData()[i] == 0xf7 && i + 1 < firmware.getSize())
            messages.emplace_back();
    }

    return messages;
}

bool isImageKind (Pedal::Kind kind)
{
    return kind == Pedal::Kind::start || kind == Pedal::Kind::data || kind == Pedal::Kind::end;
}

int imageMessagesReceived (const Pedal& pedal)
{
    int n = 0;

    for (const auto& m : pedal.getMessages())
        n += isImageKind (m.kind) ? 1 : 0;

    return n;
}

} // namespace

Outcome runEngine (const EngineSetup& setup)
{
    // Declared in the order of building; they go in reverse, the engine first.
    virtual_pedal::MemoryPortSystem system;
    FaultyPedalPorts pedalPorts (system, setup);

    Pedal::Options pedalOptions;
    pedalOptions.acknowledgedTransfer = true;
    pedalOptions.numericSvnNumber = setup.numericSvnNumber;
    Pedal pedal (pedalPorts, pedalOptions);
    pedal.start();

    Outcome outcome;
    std::ostringstream out;

    {
        FirmwareClass firmware;
        controller::Controller controller;
        PanelLines view (&controller);
        model::Model model (&controller, &firmware);

        midi::Midi::Options linkOptions;
        linkOptions.extendedRequests = setup.extendedRequests;
        midi::Midi link (system, linkOptions);

        downloader::Downloader::Options engineOptions;
        engineOptions.acknowledgedTransfer = true;
        engineOptions.extendedRequests = setup.extendedRequests;
        engineOptions.numericSvnNumber = setup.numericSvnNumber;
        engineOptions.legacyDevice = false;
        downloader::Downloader engine (&controller, &link, false, engineOptions);

        controller.setModel (&model);
        controller.setView (&view);
        controller.setDownloader (&engine);
        controller.start (1);

        if (testing_support::pumpUntil ([&] { return view.buttonEnabled; }, 5000))
        {
            controller.sendMessage (new message::UpdateRequest());
            outcome.finished = testing_support::pumpUntil ([&] { return view.finished(); }, 60000);
        }

        // Whatever would still come after the result is shown: the late reply above all.
        const auto receivedAtResult = pedal.getMessages().size();
        testing_support::pumpFor (3000);
        const auto messages = pedal.getMessages();

        const auto image = imageMessages (firmware);
        int imageIndex = 0;
        auto matches = true;

        for (const auto& m : messages)
            if (isImageKind (m.kind))
                matches = matches && (std::size_t) imageIndex < image.size() && m.bytes == image[(std::size_t) imageIndex++];

        const auto summary = pedal.getSummary();
        outcome.exitCode = controller.getExitCode();

        out << "image-messages: " << image.size() << "\n"
            << "device: " << view.device << "\n"
            << "status: " << view.status << "\n"
            << "exit-code: " << outcome.exitCode << "\n"
            << "sends-after-failure-shown: " << (messages.size() - receivedAtResult) << "\n"
            << "pedal1.received: " << imageMessagesReceived (pedal) << "\n"
            << "pedal1.matches-image: " << (matches ? "yes" : "no") << "\n"
            << "pedal1.image-complete: " << (summary.imageComplete ? "yes" : "no") << "\n"
            << "pedal1.faults: " << summary.faults << "\n";
    }

    // The engine and the link are gone: nothing may arrive any more.
    juce::Thread::sleep (300);
    out << "pedal1.received-after-exit: " << imageMessagesReceived (pedal) << "\n";
    outcome.out = out.str();

    pedal.stop();
    return outcome;
}

} // namespace program_test
