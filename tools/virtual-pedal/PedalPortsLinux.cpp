// The virtual pedal's ports on the ALSA sequencer: virtual ports of its own (the framework makes them
// there alone), or the existing ports of a device it is attached to.

#include "PedalPorts.h"

#include "midi/JuceMidiPorts.h"

#include <fcntl.h>
#include <unistd.h>

namespace virtual_pedal
{

namespace
{

juce::String findPort (const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& name)
{
    for (const auto& d : devices)
        if (d.name == name)
            return d.identifier;

    return {};
}

} // namespace

JucePedalPorts::JucePedalPorts()
{
    midi::silenceMidiServiceErrors();
}

JucePedalPorts::JucePedalPorts (Device deviceToUse) : device (std::move (deviceToUse))
{
    midi::silenceMidiServiceErrors();
}

JucePedalPorts::~JucePedalPorts()
{
    close();
}

bool JucePedalPorts::isSequencerAvailable()
{
    return juce::File ("/dev/snd/seq").exists();
}

bool JucePedalPorts::open (const juce::String& name, Receiver receiverToUse)
{
    close();

    // Without a sequencer the framework asserts and keeps its half-made port for good: ask first.
    if (! isSequencerAvailable())
        return false;

    {
        const juce::ScopedLock sl (lock);
        receiver = std::move (receiverToUse);
    }

    std::unique_ptr<juce::MidiOutput> newOutput;
    std::unique_ptr<juce::MidiInput> newInput;

    if (device.portName.isEmpty())
    {
        newOutput = juce::MidiOutput::createNewDevice (name);
        newInput = juce::MidiInput::createNewDevice (name, this);
    }
    else
    {
        const auto outputId = findPort (juce::MidiOutput::getAvailableDevices(), device.portName);
        const auto inputId = findPort (juce::MidiInput::getAvailableDevices(), device.portName);

        if (outputId.isEmpty() || inputId.isEmpty())
            return false;

        newOutput = juce::MidiOutput::openDevice (outputId);
        newInput = juce::MidiInput::openDevice (inputId, this);
    }

    if (newInput == nullptr || newOutput == nullptr)
        return false;

    newInput->start();

    const juce::ScopedLock sl (lock);
    output = std::move (newOutput);
    input = std::move (newInput);
    return true;
}

void JucePedalPorts::send (const juce::MidiMessage& message)
{
    const juce::ScopedLock sl (lock);

    if (output != nullptr)
        output->sendMessageNow (message);
}

void JucePedalPorts::close()
{
    std::unique_ptr<juce::MidiInput> oldInput;
    std::unique_ptr<juce::MidiOutput> oldOutput;

    {
        const juce::ScopedLock sl (lock);
        std::swap (oldInput, input);
        std::swap (oldOutput, output);
    }

    // Destroyed outside the lock: the framework waits for a running callback, which may be sending.
    oldInput.reset();
    oldOutput.reset();
}

void JucePedalPorts::unplug()
{
    if (device.unplugFile != juce::File())
    {
        // As "echo > UDC" does: the gadget lets go of its controller, and the host sees a USB
        // disconnect at once. The write returns once the gadget is unbound.
        const auto fd = ::open (device.unplugFile.getFullPathName().toRawUTF8(), O_WRONLY | O_TRUNC | O_CLOEXEC);

        if (fd >= 0)
        {
            if (::write (fd, "\n", 1) == 1)
                unpluggedAt.store (juce::Time::currentTimeMillis());

            ::close (fd);
        }
    }

    close();
}

void JucePedalPorts::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    Receiver r;

    {
        const juce::ScopedLock sl (lock);
        r = receiver;
    }

    if (r)
        r (message);
}

} // namespace virtual_pedal
