/*
 * Pairs an input with the output of the same name and exchanges SysEx messages over the two.
 * Sending needs both ports open, so findDevice has to come first, and again after close. The
 * caller's thread sends and polls, while handleIncomingMidiMessage turns replies into flags or
 * buffered bytes on the input thread. sendAndReceive collects data replies; erase-done and
 * package-done replies stay flagged until taken.
 */
#include "midi/Midi.h"

#include "midi/DeviceProtocol.h"
#include "midi/JuceMidiPorts.h"
#include "pedal/BootMode.h"

namespace midi
{

namespace
{
constexpr int probeWaitMs = 300;
constexpr int pollIntervalMs = 10;
} // namespace

// ownedPorts is declared before ports, so it exists when ports is bound to it. pause stays empty,
// which makes the waits sleep.
Midi::Midi()
    : ownedPorts (std::make_unique<JuceMidiPorts>()),
      ports (*ownedPorts),
      extendedRequests (false),
      matchBootName (true)
{
}

Midi::Midi (MidiPorts& portsToUse)
    : Midi (portsToUse, Options())
{
}

Midi::Midi (MidiPorts& portsToUse, Options options)
    : ports (portsToUse),
      extendedRequests (options.extendedRequests),
      matchBootName (options.matchBootName),
      pause (std::move (options.pause))
{
}

Midi::~Midi()
{
    // eraseDone and packageDone are declared after input and so would be destroyed before it;
    // closing here ends the callback while they still exist.
    close();

    const juce::ScopedLock sl (replyBufferLock);
    replyBuffer.clear();
}

bool Midi::isOpen() const noexcept
{
    return input != nullptr && output != nullptr;
}

void Midi::pauseFor (int milliseconds)
{
    if (pause)
        pause (milliseconds);
    else
        juce::Thread::sleep (milliseconds);
}

bool Midi::findDevice (int modelIdToFind)
{
    // Set before an input starts, because the callback classifies replies by this model.
    modelId.store (modelIdToFind, std::memory_order_release);
    probeAcknowledged.store (false, std::memory_order_release);

    const auto inputs = ports.getInputs();
    const auto outputs = ports.getOutputs();

    for (const auto& in : inputs)
    {
        for (const auto& out : outputs)
        {
            // Names need not be unique: two inputs and two outputs sharing one name make four
            // pairs, tried in list order until one is accepted.
            if (in.name != out.name)
                continue;

            input = ports.openInput (in.identifier, *this);

            if (input == nullptr)
            {
                close();
                continue;
            }

            // Started before the probe goes out, so that a quick acknowledgement is not missed.
            input->start();
            output = ports.openOutput (out.identifier);

            if (matchBootName)
            {
                if (pedal::isBootModeName (in.name))
                {
                    deviceName = in.name;
                    return true;
                }
            }
            else if (output != nullptr)
            {
                const auto probe = protocol::identityProbeMessage (modelIdToFind, extendedRequests);
                output->sendNow (juce::MidiMessage (probe.begin(), probe.size()));
                // The whole wait passes before the single check below, even when the
                // acknowledgement comes early.
                pauseFor (probeWaitMs);

                if (probeAcknowledged.load (std::memory_order_acquire))
                {
                    deviceName = in.name;
                    return true;
                }
            }

            input->stop();
            close();
        }
    }

    // A link that was open before the search and found nothing now must not look open with old ports.
    close();
    return false;
}

void Midi::close()
{
    deviceName = {};
    input.reset();
    output.reset();
    // Cleared once the input is gone and can no longer set it, so a late acknowledgement from one
    // pair cannot accept the next.
    probeAcknowledged.store (false, std::memory_order_release);
}

void Midi::getDeviceName (juce::String& name)
{
    name = deviceName;
}

bool Midi::send (const juce::Array<juce::uint8>& bytes)
{
    if (! isOpen())
        return false;

    // Bytes that begin with the start byte go out unchanged; others get their framing from the
    // factory, so 01 02 leaves as F0 01 02 F7.
    if (! bytes.isEmpty() && bytes.getFirst() == pedal::sysexStart)
        return output->sendNow (juce::MidiMessage (bytes.begin(), bytes.size()));

    // The factory copies from the pointer even for no bytes; an empty array has none to give.
    const juce::uint8 nothing = 0;
    return output->sendNow (juce::MidiMessage::createSysExMessage (bytes.isEmpty() ? &nothing : bytes.begin(),
                                                                   bytes.size()));
}

bool Midi::sendAndReceive (const juce::Array<juce::uint8>& request, juce::Array<juce::uint8>& reply, int maxPolls)
{
    if (! isOpen())
        return false;

    // Reset before sending, since the reply may arrive before send returns.
    replyReceived.store (false, std::memory_order_release);

    {
        const juce::ScopedLock sl (replyBufferLock);
        replyBuffer.clear();
    }

    send (request);

    // A reply counts only when seen at one of maxPolls checks: before the first pause and after each
    // of the next maxPolls - 1. A negative count would otherwise wait for billions of pauses.
    auto pollsLeft = juce::jmax (0, maxPolls);

    while (! replyReceived.load (std::memory_order_acquire))
    {
        if (pollsLeft == 0)
            return false;

        --pollsLeft;
        pauseFor (pollIntervalMs);
    }

    // With maxPolls 3, a reply seen at the first, second or third check leaves 3, 2 or 1 here; one
    // seen only after the third pause leaves 0 and is refused.
    if (pollsLeft == 0)
        return false;

    // Further data may still be arriving on the input thread during the copy. On the false returns
    // above, the caller's array is left untouched.
    const juce::ScopedLock sl (replyBufferLock);
    reply.clearQuick();
    reply.addArray (replyBuffer);
    return true;
}

bool Midi::takeEraseDone()
{
    // Reading and clearing are one atomic step, so a reply landing in between is not lost. It is a
    // flag, not a count: two replies before a take give one true.
    return eraseDone.exchange (false, std::memory_order_acq_rel);
}

bool Midi::takePackageDone()
{
    return packageDone.exchange (false, std::memory_order_acq_rel);
}

void Midi::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    if (! message.isSysEx())
        return;

    // The framework leaves out the F0 and F7 framing here, so neither the classifier nor the
    // caller's reply array sees it.
    const auto* data = message.getSysExData();
    const auto size = message.getSysExDataSize();

    switch (protocol::classifyReply (data, size, modelId.load (std::memory_order_acquire)))
    {
        case protocol::ReplyKind::probeAcknowledged:
            probeAcknowledged.store (true, std::memory_order_release);
            break;

        case protocol::ReplyKind::eraseDone:
            eraseDone.store (true, std::memory_order_release);
            break;

        case protocol::ReplyKind::packageDone:
            packageDone.store (true, std::memory_order_release);
            break;

        case protocol::ReplyKind::data:
        {
            {
                const juce::ScopedLock sl (replyBufferLock);
                // Appends, so data replies accumulate until the next sendAndReceive empties the
                // buffer.
                replyBuffer.addArray (data, size);
            }

            replyReceived.store (true, std::memory_order_release);
            break;
        }

        case protocol::ReplyKind::ignored:
            break;
    }
}

} // namespace midi
