#pragma once

#include "PedalPorts.h"

#include <atomic>

namespace virtual_pedal
{

/** Packs bytes 8-to-7, the pedal's way of sending 8-bit data in SysEx: each group of up to seven bytes
    is led by a byte whose bit 6 holds bit 7 of the group's first byte, bit 5 that of the second, and
    so on; the group's bytes follow with bit 7 cleared. */
juce::Array<juce::uint8> pack8to7 (const juce::Array<juce::uint8>& bytes);

/** A stand-in for the Zarmin3 in boot mode: it speaks the pedal's side of the SysEx protocol over a
    pair of ports, records everything that arrives, rebuilds the firmware image from the start, data and
    end messages, and judges the transfer (framing, header, model identifier, order, pacing).

    It answers the identity probe, the SVN number request and the finish command, sends erase-done after
    its erase time and, with acknowledged transfer, package-done after each data and end message. Faults
    can be switched on to see how the updater copes. Replies are sent from a thread of its own, never
    from the port's receiving thread. */
class VirtualPedal final
{
public:
    struct Options
    {
        /** The name of both ports. */
        juce::String name { "Zarmin3 Boot" };

        /** The model identifier that requests must carry and replies carry. */
        int modelId = 0x22;

        /** A data or end message closer than this to the previous start or data message finds the flash
            busy: it is refused and counted as a pacing violation. */
        int flashTimeMs = 0;

        /** After the start message the flash is erased: erase-done follows after this time, and the
            flash takes no data meanwhile. */
        int eraseTimeMs = 0;

        /** A package-done reply after each data and end message. */
        bool acknowledgedTransfer = false;

        /** The SVN number is answered as a 32-bit little-endian value rather than as text. */
        bool numericSvnNumber = false;

        /** The firmware number that the pedal reports. */
        juce::String svnNumber { "1211" };

        // Faults.
        bool silent = false;            ///< answers nothing
        bool wrongModelId = false;      ///< replies carry another model identifier
        bool wrongHeader = false;       ///< replies carry another manufacturer identifier
        bool garbageReplies = false;    ///< every reply is replaced by messages that are no reply at all
        int vanishAfterMessages = 0;    ///< the ports disappear after this many messages; 0: never
    };

    enum class Kind
    {
        identityProbe,
        svnNumberRequest,
        finish,
        start,
        data,
        end,
        malformed,      // not a SysEx message, bytes of 80h and above inside, or too short
        foreign,        // another maker's header or another model
        unknown         // this pedal's header, but no command it knows or the wrong length
    };

    struct Message
    {
        juce::Array<juce::uint8> bytes;
        double arrivalMs = 0;       // juce::Time::getMillisecondCounterHiRes
        Kind kind = Kind::malformed;
        bool refused = false;       // arrived while the flash was busy
    };

    struct Summary
    {
        int messages = 0;
        juce::int64 bytes = 0;
        juce::String imageSha256;
        double gapMinMs = 0, gapMedianMs = 0, gapMaxMs = 0;    // between the image's messages
        double transferMs = 0;      // from the image's first message to its last
        int pacingViolations = 0;
        int faults = 0;             // malformed, foreign, unknown and out-of-order messages
        int messagesOutsideSysEx = 0;       // channel and system messages: a pedal in boot mode takes SysEx alone
        juce::int64 bytesOutsideSysEx = 0;  // (each of them is a fault as well)
        bool imageComplete = false; // a start message, data messages and an end message, in order, none refused

        bool isSuccess() const noexcept { return imageComplete && pacingViolations == 0 && faults == 0; }

        /** One line: counts, the image's SHA-256, the gaps, what arrived outside SysEx and the verdict. */
        juce::String toString() const;
    };

    /** The ports must outlive the pedal. */
    VirtualPedal (PedalPorts& portsToUse, Options optionsToUse);
    ~VirtualPedal();

    /** Creates the ports; false when they could not be made. */
    bool start();

    /** Closes the ports and drops replies not yet sent. */
    void stop();

    juce::Array<Message> getMessages() const;

    /** The accepted start, data and end messages since the last start message, laid end to end: the
        firmware image as the updater holds it, once the transfer is complete. */
    juce::Array<juce::uint8> getImage() const;

    Summary getSummary() const;

    /** True once the end message has arrived after a start message, taken or not: the transfer is
        over, whether the image is complete or not. */
    bool hasEnded() const;

    /** True once the ports have disappeared after the message count set by vanishAfterMessages. */
    bool hasVanished() const;

    /** Waits for the condition; false on timeout. */
    bool waitForEnd (int timeoutMs) const;
    bool waitForMessages (int count, int timeoutMs) const;
    bool waitForVanish (int timeoutMs) const;

    /** Waits until every reply to what has arrived so far has been handed to the ports, late ones
        included; false on timeout. */
    bool waitForReplies (int timeoutMs) const;

private:
    class ReplyThread;
    enum class ImageState { none, receiving, ended };

    void receive (const juce::MidiMessage& message);
    Kind classify (const juce::Array<juce::uint8>& bytes) const;
    juce::Array<juce::uint8> reply (juce::uint8 command, const juce::Array<juce::uint8>& payload = {}) const;
    juce::Array<juce::uint8> svnAnswer() const;
    void answer (juce::uint8 command, double delayMs, const juce::Array<juce::uint8>& payload = {});
    bool waitFor (const std::function<bool()>& condition, int timeoutMs) const;

    PedalPorts& ports;
    const Options options;
    std::unique_ptr<ReplyThread> replyThread;

    mutable juce::CriticalSection lock;
    juce::Array<Message> messages;
    juce::Array<juce::uint8> image;
    ImageState imageState = ImageState::none;
    bool imageHasGap = false;
    double busyUntilMs = 0;
    int pacingViolations = 0;
    int faults = 0;
    int messagesOutsideSysEx = 0;
    juce::int64 bytesOutsideSysEx = 0;
    bool vanishing = false;
    std::atomic<bool> vanished { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VirtualPedal)
};

} // namespace virtual_pedal
