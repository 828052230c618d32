#pragma once

#include "midi/MidiPorts.h"

#include <functional>
#include <string>
#include <vector>

#include <windows.h>
#include <mmsystem.h>

namespace midi
{

/** The calls of Windows' MIDI output service (winmm) that sending needs, each answering with winmm's
    own result. The output below goes through this, so that tests can stand in for the service's
    answers: a device that has gone, a driver that fails, a buffer that is never given back. */
class WinmmService
{
public:
    virtual ~WinmmService() = default;

    virtual MMRESULT open (HMIDIOUT& handle, UINT deviceId) = 0;

    /** The device-interface path of device deviceId; empty when the driver gives none, or winmm does not
        answer (it answers for a device number only, not for an open handle). */
    virtual std::wstring getInterfacePath (UINT deviceId) = 0;

    /** The description of a device, given by its number or by an open handle cast to UINT_PTR. */
    virtual MMRESULT getCaps (UINT_PTR device, MIDIOUTCAPSW& caps) = 0;

    virtual MMRESULT shortMessage (HMIDIOUT handle, DWORD message) = 0;
    virtual MMRESULT prepareHeader (HMIDIOUT handle, MIDIHDR& header) = 0;
    virtual MMRESULT longMessage (HMIDIOUT handle, MIDIHDR& header) = 0;
    virtual MMRESULT unprepareHeader (HMIDIOUT handle, MIDIHDR& header) = 0;
    virtual MMRESULT close (HMIDIOUT handle) = 0;

    /** The service itself. */
    static std::unique_ptr<WinmmService> createSystem();
};

/** An output port opened with winmm directly, so that every message's fate is known.

    The framework's output discards what winmm answers and waits without limit for a buffer to come
    back; a device unplugged during an update would then be reported as updated. Here a message counts
    as sent only when winmm accepted its buffer and handed it back as done in time; any error, or a
    buffer still out after the wait, is a failed send, as a vanished port is on Linux.

    After a failed send the device gets nothing more from this output: no later message, and never a
    reset (winmm's midiOutReset puts a note-off for every note and "sustain off" on every channel, up to
    2,064 channel messages, on a device that may be a pedal in boot mode). A buffer the driver did not
    hand back stays where it is, with the handle, until the process ends: winmm's only way to take it
    back is that reset, and freeing it would leave the driver writing into freed memory. */
class WinmmOutput final : public MidiPorts::Output
{
public:
    /** How long a buffer may stay with the driver: a 160-byte message over a 31250-baud cable takes
        about 51 ms, USB far less. */
    static constexpr int defaultCompletionTimeoutMs = 1000;

    /** Opens winmm's device deviceId, which the framework listed as listed; null when winmm refuses, or
        when the device opened is not that one (the system's list changed between the framework's
        reading and the open). isPresent tells, before each message, whether the port is still among
        the system's ports. */
    static std::unique_ptr<WinmmOutput> open (std::unique_ptr<WinmmService> service, UINT deviceId,
                                              const juce::MidiDeviceInfo& listed, std::function<bool()> isPresent,
                                              int completionTimeoutMs = defaultCompletionTimeoutMs);

    /** Whether the framework may list a device whose own name (or device-interface path) is own as
        listed: the same, or, for the second and later devices of one name, that followed by "-2",
        "-3"... */
    static bool isListedAs (const juce::String& listed, const juce::String& own);

    /** Closes the device, and sends it nothing: unless the driver still holds a buffer, which is then
        left to it with the handle (see the class). */
    ~WinmmOutput() override;

    bool sendNow (const juce::MidiMessage& message) override;

private:
    // A long message's buffer: the driver holds the header and the bytes until it marks the header done.
    struct Buffer
    {
        MIDIHDR header {};
        std::vector<char> bytes;
    };

    WinmmOutput (std::unique_ptr<WinmmService>, HMIDIOUT, std::function<bool()>, int);

    bool send (const juce::MidiMessage& message);
    bool sendLong (const juce::MidiMessage& message);
    bool waitUntilDone (const MIDIHDR& header, int timeoutMs) const;

    std::unique_ptr<WinmmService> service;
    const HMIDIOUT handle;
    const std::function<bool()> isPresent;
    const int completionTimeoutMs;

    // Buffers that the driver did not give back, or that winmm would not unprepare: their memory must
    // stay valid for as long as the driver may still use it.
    std::vector<std::unique_ptr<Buffer>> stranded;

    // Set by the first failed send: nothing more goes to the device.
    bool failed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WinmmOutput)
};

} // namespace midi
