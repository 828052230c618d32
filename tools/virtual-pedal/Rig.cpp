/*
 * Starts a simulated pedal on in-memory ports and builds the updater's model, link and engine
 * against it. The constructor brings up only the pedal; wire() creates the three components, and
 * start() then sets a wired controller going. unwire() undoes the wiring and also runs from the
 * destructor, before the pedal stops.
 */
#include "Rig.h"

#include "pedal/SysExFormat.h"

namespace virtual_pedal
{

Rig::Rig (Setup setupToUse)
    : setup (std::move (setupToUse)),
      pedal (pedalPorts, setup.pedal),
      image (setup.image != nullptr ? *setup.image : builtInImage)
{
    // The hooks are in place before the ports open, so the first message already passes through
    // them.
    pedalPorts.afterReceive = setup.afterPedalReceives;
    pedalPorts.beforeSend = setup.beforePedalSends;
    pedalReady = pedal.start();
}

Rig::~Rig()
{
    unwire();
    pedal.stop();
}

void Rig::wire (controller::ControllerIF& standIn)
{
    controller = &standIn;
    model = std::make_unique<model::Model> (controller, &image);
    link = std::make_unique<midi::Midi> (ports, setup.link);
    engine = std::make_unique<downloader::Downloader> (controller, link.get(), setup.automatic, setup.engine);
}

void Rig::wire (controller::Controller& controllerToUse, view::ViewInterface* view)
{
    wire (static_cast<controller::ControllerIF&> (controllerToUse));
    linkedController = &controllerToUse;
    linkedController->setModel (model.get());
    linkedController->setView (view);
    linkedController->setDownloader (engine.get());
}

void Rig::start()
{
    jassert (linkedController != nullptr);

    if (linkedController != nullptr)
        linkedController->start (setup.automatic ? 0 : 1);
}

void Rig::unwire()
{
    if (linkedController != nullptr)
    {
        linkedController->setDownloader (nullptr);
        linkedController->setModel (nullptr);
        linkedController->setView (nullptr);
        linkedController = nullptr;
    }

    // The engine holds a raw pointer to the link, so it goes first.
    engine.reset();
    link.reset();
    model.reset();
    controller = nullptr;
}

std::vector<juce::Array<juce::uint8>> Rig::imageMessages()
{
    // A negative size would become a huge size_t, so it counts as zero.
    return ::pedal::splitImage (image.getData(), (size_t) juce::jmax (0, image.getSize()));
}

} // namespace virtual_pedal
