#include "VirtualPedal.h"

#include "midi/DeviceProtocol.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>

namespace virtual_pedal
{

namespace
{
namespace protocol = midi::protocol;
using protocol::Command;

template <typename CommandValue>
constexpr juce::uint8 byteOf (CommandValue command) noexcept
{
    return static_cast<juce::uint8> (command);
}

double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

bool isImageKind (VirtualPedal::Kind kind)
{
    return kind == VirtualPedal::Kind::start || kind == VirtualPedal::Kind::data || kind == VirtualPedal::Kind::end;
}

bool hasExtension (const juce::Array<juce::uint8>& bytes)
{
    return bytes[7] == 0x00 && bytes[8] == protocol::extensionConstant[0] && bytes[9] == protocol::extensionConstant[1];
}
} // namespace

juce::Array<juce::uint8> pack8to7 (const juce::Array<juce::uint8>& bytes)
{
    juce::Array<juce::uint8> packed;

    for (int groupStart = 0; groupStart < bytes.size(); groupStart += 7)
    {
        const auto groupSize = juce::jmin (7, bytes.size() - groupStart);
        juce::uint8 leading = 0;

        for (int i = 0; i < groupSize; ++i)
            if ((bytes[groupStart + i] & 0x80) != 0)
                leading = (juce::uint8) (leading | (0x40 >> i));

        packed.add (leading);

        for (int i = 0; i < groupSize; ++i)
            packed.add ((juce::uint8) (bytes[groupStart + i] & 0x7f));
    }

    return packed;
}

//==================================================================================================
/** Runs the pedal's replies (and its disappearance) when they fall due. */
class VirtualPedal::ReplyThread final : public juce::Thread
{
public:
    ReplyThread() : juce::Thread ("Virtual pedal replies")
    {
        startThread();
    }

    ~ReplyThread() override
    {
        stopThread (5000);
    }

    void schedule (double dueMs, std::function<void()> action)
    {
        {
            const juce::ScopedLock sl (lock);
            pending.push_back ({ dueMs, sequence++, std::move (action) });
        }

        notify();
    }

    void cancelPending()
    {
        const juce::ScopedLock sl (lock);
        pending.clear();
    }

    /** Nothing scheduled and nothing running: every action so far has had its effect. */
    bool isIdle() const
    {
        const juce::ScopedLock sl (lock);
        return pending.empty() && ! running;
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            std::function<void()> action;
            auto waitMs = 100;

            {
                const juce::ScopedLock sl (lock);
                // The earliest due; of those due at once, the first scheduled.
                const auto next = std::min_element (pending.begin(), pending.end(), [] (const auto& a, const auto& b)
                {
                    return std::tie (a.dueMs, a.sequence) < std::tie (b.dueMs, b.sequence);
                });

                if (next != pending.end())
                {
                    const auto untilDue = next->dueMs - now();

                    if (untilDue <= 0)
                    {
                        action = std::move (next->action);
                        pending.erase (next);
                        running = true;
                    }
                    else
                    {
                        waitMs = juce::jlimit (1, 100, (int) std::ceil (untilDue));
                    }
                }
            }

            // Run without the lock: an action sends on a port, and that may wait for the port's thread.
            if (action)
            {
                action();
                const juce::ScopedLock sl (lock);
                running = false;
            }
            else
            {
                wait (waitMs);
            }
        }
    }

private:
    struct Pending
    {
        double dueMs;
        juce::int64 sequence;
        std::function<void()> action;
    };

    juce::CriticalSection lock;
    std::vector<Pending> pending;
    juce::int64 sequence = 0;
    bool running = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReplyThread)
};

//==================================================================================================
juce::String VirtualPedal::Summary::toString() const
{
    juce::String verdict;

    if (isSuccess())
        verdict = "image complete";
    else if (! imageComplete)
        verdict = "image incomplete";
    else
        verdict = "image complete but the transfer was faulty";

    return juce::String (messages) + " messages, " + juce::String (bytes) + " bytes, image SHA-256 " + imageSha256
         + ", gaps min " + juce::String (gapMinMs, 1) + " / median " + juce::String (gapMedianMs, 1)
         + " / max " + juce::String (gapMaxMs, 1) + " ms, transfer " + juce::String (juce::roundToInt (transferMs)) + " ms, "
         + juce::String (pacingViolations) + " pacing violations, " + juce::String (faults) + " faults, "
         + juce::String (messagesOutsideSysEx) + " messages (" + juce::String (bytesOutsideSysEx) + " bytes) outside SysEx: " + verdict;
}

//==================================================================================================
VirtualPedal::VirtualPedal (PedalPorts& portsToUse, Options optionsToUse)
    : ports (portsToUse), options (std::move (optionsToUse)), replyThread (std::make_unique<ReplyThread>())
{
}

VirtualPedal::~VirtualPedal()
{
    stop();
    replyThread.reset();
}

bool VirtualPedal::start()
{
    return ports.open (options.name, [this] (const juce::MidiMessage& m) { receive (m); });
}

void VirtualPedal::stop()
{
    // The ports first: once they are closed nothing arrives that could schedule another reply.
    ports.close();
    replyThread->cancelPending();
}

VirtualPedal::Kind VirtualPedal::classify (const juce::Array<juce::uint8>& bytes) const
{
    const auto n = bytes.size();

    if (n < 8 || bytes.getFirst() != pedal::sysexStart || bytes.getLast() != pedal::sysexEnd)
        return Kind::malformed;

    for (int i = 1; i < n - 1; ++i)
        if (bytes[i] >= 0x80)
            return Kind::malformed;

    const auto header = pedal::deviceHeader (options.modelId);

    for (int i = 0; i < header.size(); ++i)
        if (bytes[pedal::offset::manufacturer + i] != header[i])
            return Kind::foreign;

    const auto command = bytes[pedal::offset::command];
    const auto imageShape = [&bytes] (pedal::ImageShape shape) { return pedal::hasShape (bytes.begin(), (size_t) bytes.size(), shape); };

    if (command == byteOf (Command::identityProbe) && (n == 8 || (n == 11 && hasExtension (bytes))))
        return Kind::identityProbe;

    if (command == byteOf (Command::svnNumberRequest) && (n == 8 || (n == 11 && hasExtension (bytes))))
        return Kind::svnNumberRequest;

    if (command == byteOf (Command::finish) && n == 8)
        return Kind::finish;

    if (n == pedal::minimumImageMessageSize && imageShape (pedal::startMessage))
        return Kind::start;

    if (n == pedal::minimumImageMessageSize && imageShape (pedal::endMessage))
        return Kind::end;

    if (n > pedal::minimumImageMessageSize && imageShape (pedal::dataMessage))
        return Kind::data;

    return Kind::unknown;
}

juce::Array<juce::uint8> VirtualPedal::reply (juce::uint8 command, const juce::Array<juce::uint8>& payload) const
{
    juce::Array<juce::uint8> body { command };
    body.addArray (payload);
    auto message = pedal::message (options.wrongModelId ? (options.modelId + 1) & 0x7f : options.modelId, body);

    if (options.wrongHeader)
        message.set (pedal::offset::manufacturer + 2, (juce::uint8) (message[pedal::offset::manufacturer + 2] ^ 0x01));

    return message;
}

juce::Array<juce::uint8> VirtualPedal::svnAnswer() const
{
    juce::Array<juce::uint8> number;

    if (options.numericSvnNumber)
    {
        const auto value = (juce::uint32) options.svnNumber.getIntValue();

        for (int shift = 0; shift < 32; shift += 8)
            number.add ((juce::uint8) (value >> shift));
    }
    else
    {
        const auto* text = options.svnNumber.toRawUTF8();
        number.addArray (reinterpret_cast<const juce::uint8*> (text), (int) options.svnNumber.getNumBytesAsUTF8());
        number.add (0x00);
    }

    return pack8to7 (number);
}

void VirtualPedal::answer (juce::uint8 command, double delayMs, const juce::Array<juce::uint8>& payload)
{
    if (options.silent)
        return;

    juce::Array<juce::MidiMessage> replies;

    if (options.garbageReplies)
    {
        // A stray note, a SysEx too short for a header, and another maker's SysEx.
        const juce::uint8 tooShort[] = { 0xf0, 0x00, 0x22, 0xf7 };
        const juce::uint8 otherMaker[] = { 0xf0, 0x7d, 0x47, 0x41, 0x52, 0x42, 0x41, 0x47, 0x45, 0xf7 };
        replies.add (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 127));
        replies.add (juce::MidiMessage (tooShort, (int) sizeof (tooShort)));
        replies.add (juce::MidiMessage (otherMaker, (int) sizeof (otherMaker)));
    }
    else
    {
        const auto bytes = reply (command, payload);
        replies.add (juce::MidiMessage (bytes.begin(), bytes.size()));
    }

    replyThread->schedule (now() + delayMs, [this, replies]
    {
        for (const auto& m : replies)
            ports.send (m);
    });
}

void VirtualPedal::receive (const juce::MidiMessage& midiMessage)
{
    const auto arrival = now();
    const juce::ScopedLock sl (lock);

    if (vanishing)
        return;

    Message message;
    message.bytes.addArray (midiMessage.getRawData(), midiMessage.getRawDataSize());
    message.arrivalMs = arrival;
    message.kind = midiMessage.isSysEx() ? classify (message.bytes) : Kind::malformed;

    if (! midiMessage.isSysEx())
    {
        ++messagesOutsideSysEx;
        bytesOutsideSysEx += message.bytes.size();
    }

    const auto ack = [this] (double delay)
    {
        if (options.acknowledgedTransfer)
            answer (byteOf (Command::packageDone), delay);
    };

    switch (message.kind)
    {
        case Kind::identityProbe:
            answer (byteOf (Command::probeAcknowledgement), 0);
            break;

        case Kind::svnNumberRequest:
            answer (byteOf (Command::svnNumberRequest), 0, svnAnswer());
            break;

        case Kind::finish:
            answer (byteOf (Command::finish), 0);
            break;

        case Kind::start:
            image.clearQuick();
            image.addArray (message.bytes);
            imageState = ImageState::receiving;
            imageHasGap = false;
            // The start message is not written to the flash: only an erase keeps the pedal busy. An
            // old pedal erases nothing, and the updater sends the first data message right behind it.
            busyUntilMs = arrival + options.eraseTimeMs;
            answer (byteOf (Command::eraseDone), options.eraseTimeMs);
            break;

        case Kind::data:
        case Kind::end:
            if (imageState != ImageState::receiving)
            {
                ++faults;
                break;
            }

            if (arrival < busyUntilMs)
            {
                // The flash did not take it: whatever follows, the image now lacks this message.
                message.refused = true;
                imageHasGap = true;
                ++pacingViolations;
            }
            else
            {
                image.addArray (message.bytes);
                busyUntilMs = arrival + options.flashTimeMs;
                ack (0);
            }

            if (message.kind == Kind::end)
                imageState = ImageState::ended;

            break;

        case Kind::malformed:
        case Kind::foreign:
        case Kind::unknown:
            ++faults;
            break;
    }

    messages.add (std::move (message));

    if (options.vanishAfterMessages > 0 && messages.size() >= options.vanishAfterMessages)
    {
        vanishing = true;

        // Closed from the reply thread: a port must not be destroyed from its own receiving thread.
        replyThread->schedule (arrival, [this]
        {
            ports.unplug();
            vanished.store (true);
        });
    }
}

juce::Array<VirtualPedal::Message> VirtualPedal::getMessages() const
{
    const juce::ScopedLock sl (lock);
    return messages;
}

juce::Array<juce::uint8> VirtualPedal::getImage() const
{
    const juce::ScopedLock sl (lock);
    return image;
}

bool VirtualPedal::hasEnded() const
{
    const juce::ScopedLock sl (lock);
    return imageState == ImageState::ended;
}

bool VirtualPedal::hasVanished() const
{
    return vanished.load();
}

VirtualPedal::Summary VirtualPedal::getSummary() const
{
    const juce::ScopedLock sl (lock);
    Summary summary;
    summary.messages = messages.size();
    summary.pacingViolations = pacingViolations;
    summary.faults = faults;
    summary.messagesOutsideSysEx = messagesOutsideSysEx;
    summary.bytesOutsideSysEx = bytesOutsideSysEx;
    summary.imageComplete = imageState == ImageState::ended && ! imageHasGap;
    summary.imageSha256 = juce::SHA256 (image.begin(), (size_t) image.size()).toHexString();

    std::vector<double> gaps;
    double previous = -1;

    for (const auto& m : messages)
    {
        summary.bytes += m.bytes.size();

        if (isImageKind (m.kind))
        {
            if (previous >= 0)
                gaps.push_back (m.arrivalMs - previous);

            previous = m.arrivalMs;
        }
    }

    if (! gaps.empty())
    {
        std::sort (gaps.begin(), gaps.end());
        const auto middle = gaps.size() / 2;
        summary.gapMinMs = gaps.front();
        summary.gapMaxMs = gaps.back();
        summary.transferMs = std::accumulate (gaps.begin(), gaps.end(), 0.0);
        summary.gapMedianMs = gaps.size() % 2 != 0 ? gaps[middle] : (gaps[middle - 1] + gaps[middle]) / 2;
    }

    return summary;
}

bool VirtualPedal::waitFor (const std::function<bool()>& condition, int timeoutMs) const
{
    const auto end = now() + timeoutMs;

    while (! condition())
    {
        if (now() >= end)
            return condition();

        juce::Thread::sleep (1);
    }

    return true;
}

bool VirtualPedal::waitForEnd (int timeoutMs) const
{
    return waitFor ([this] { return hasEnded(); }, timeoutMs);
}

bool VirtualPedal::waitForMessages (int count, int timeoutMs) const
{
    return waitFor ([this, count] { return getMessages().size() >= count; }, timeoutMs);
}

bool VirtualPedal::waitForVanish (int timeoutMs) const
{
    return waitFor ([this] { return hasVanished(); }, timeoutMs);
}

bool VirtualPedal::waitForReplies (int timeoutMs) const
{
    return waitFor ([this] { return replyThread->isIdle(); }, timeoutMs);
}

} // namespace virtual_pedal
