#pragma once

#include "midi/MidiPorts.h"

#include <functional>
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

    /** The description of a device, given by its number or by an open handle cast to UINT_PTR. */
    virtual MMRESULT getCaps (UINT_PTR device, MIDIOUTCAPSW& caps) = 0;

    virtual MMRESULT shortMessage (HMIDIOUT handle, DWORD message) = 0;
    virtual MMRESULT prepareHeader (HMIDIOUT handle, MIDIHDR& header) = 0;
    virtual MMRESULT longMessage (HMIDIOUT handle, MIDIHDR& header) = 0;
    virtual MMRESULT unprepareHeader (HMIDIOUT handle, MIDIHDR& header) = 0;
    virtual MMRESULT reset (HMIDIOUT handle) = 0;
    virtual MMRESULT close (HMIDIOUT handle) = 0;

    /** The service itself. */
    static std::unique_ptr<WinmmService> createSystem();
};

/** An output port opened with winmm directly, so that every message's fate is known.

    The framework's output discards what winmm answers and waits without limit for a buffer to come
    back; a device unplugged during an update would then be reported as updated. Here a message counts
    as sent only when winmm accepted its buffer and handed it back as done in time; any error, or a
    buffer still out after the wait, is a failed send, as a vanished port is on Linux. */
class WinmmOutput final : public MidiPorts::Output
{
public:
    /** How long a buffer may stay with the driver: a 160-byte message over a 31250-baud cable takes
        about 51 ms, USB far less. */
    static constexpr int defaultCompletionTimeoutMs = 1000;

    /** Opens winmm's device deviceId, which the framework listed as listedName; null when winmm
        refuses, or when the device it opened is not one the framework would give that name (the
        system's list changed between the framework's reading and the open). isPresent tells, before
        each message, whether the port is still among the system's ports. */
    static std::unique_ptr<WinmmOutput> open (std::unique_ptr<WinmmService> service, UINT deviceId,
                                              const juce::String& listedName, std::function<bool()> isPresent,
                                              int completionTimeoutMs = defaultCompletionTimeoutMs);

    /** Whether the framework may list a device that winmm calls winmmName as listedName: the same
        name, or, for the second and later devices of one name, that name followed by "-2", "-3"... */
    static bool isListedNameOf (const juce::String& listedName, const juce::String& winmmName);

    /** Closes the device without a reset, unless the driver still holds a buffer: a reset sends
        channel messages to the device (see the destructor). */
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

    bool sendLong (const juce::MidiMessage& message);
    bool waitUntilDone (const MIDIHDR& header, int timeoutMs) const;

    std::unique_ptr<WinmmService> service;
    const HMIDIOUT handle;
    const std::function<bool()> isPresent;
    const int completionTimeoutMs;

    // Buffers that the driver never gave back, even after a reset: their memory must stay valid for as
    // long as the driver may still write to it.
    std::vector<std::unique_ptr<Buffer>> stranded;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WinmmOutput)
};

} // namespace midi
