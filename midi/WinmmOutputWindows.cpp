#include "midi/WinmmOutputWindows.h"

#include <algorithm>
#include <cstring>

namespace midi
{

namespace
{

class SystemWinmm final : public WinmmService
{
public:
    MMRESULT open (HMIDIOUT& h, UINT deviceId) override          { return midiOutOpen (&h, deviceId, 0, 0, CALLBACK_NULL); }
    MMRESULT getCaps (UINT_PTR device, MIDIOUTCAPSW& caps) override { return midiOutGetDevCapsW (device, &caps, sizeof (caps)); }
    MMRESULT shortMessage (HMIDIOUT h, DWORD message) override    { return midiOutShortMsg (h, message); }
    MMRESULT prepareHeader (HMIDIOUT h, MIDIHDR& header) override { return midiOutPrepareHeader (h, &header, sizeof (MIDIHDR)); }
    MMRESULT longMessage (HMIDIOUT h, MIDIHDR& header) override   { return midiOutLongMsg (h, &header, sizeof (MIDIHDR)); }
    MMRESULT unprepareHeader (HMIDIOUT h, MIDIHDR& header) override { return midiOutUnprepareHeader (h, &header, sizeof (MIDIHDR)); }
    MMRESULT reset (HMIDIOUT h) override                          { return midiOutReset (h); }
    MMRESULT close (HMIDIOUT h) override                          { return midiOutClose (h); }
};

// The driver sets MHDR_DONE from its own thread.
bool isDone (const MIDIHDR& header)
{
    return (reinterpret_cast<const volatile DWORD&> (header.dwFlags) & MHDR_DONE) != 0;
}

} // namespace

std::unique_ptr<WinmmService> WinmmService::createSystem()
{
    return std::make_unique<SystemWinmm>();
}

std::unique_ptr<WinmmOutput> WinmmOutput::open (std::unique_ptr<WinmmService> service, UINT deviceId,
                                                const juce::String& listedName, std::function<bool()> isPresent,
                                                int completionTimeoutMs)
{
    HMIDIOUT h = nullptr;

    if (service->open (h, deviceId) != MMSYSERR_NOERROR)
        return {};

    // Asked of the open handle (winmm takes one in place of a device number), the answer is about the
    // device actually opened, even if the numbers moved meanwhile. Nothing has been sent yet: closed
    // without a reset, the device gets no byte from us.
    MIDIOUTCAPSW caps {};

    if (service->getCaps (reinterpret_cast<UINT_PTR> (h), caps) != MMSYSERR_NOERROR
        || ! isListedNameOf (listedName, juce::String (caps.szPname, (size_t) MAXPNAMELEN)))
    {
        service->close (h);
        return {};
    }

    return std::unique_ptr<WinmmOutput> (new WinmmOutput (std::move (service), h, std::move (isPresent), completionTimeoutMs));
}

bool WinmmOutput::isListedNameOf (const juce::String& listedName, const juce::String& winmmName)
{
    // The framework's list (juce_win32_Midi.cpp) takes each device's name from winmm's description and
    // appends "-" and a count from 2 to the later ones of a name already listed.
    if (listedName == winmmName)
        return true;

    const auto prefix = winmmName + "-";

    if (! listedName.startsWith (prefix))
        return false;

    const auto count = listedName.substring (prefix.length());
    return count.isNotEmpty() && count.containsOnly ("0123456789") && ! count.startsWithChar ('0') && count.getIntValue() >= 2;
}

WinmmOutput::WinmmOutput (std::unique_ptr<WinmmService> s, HMIDIOUT h, std::function<bool()> present, int timeoutMs)
    : service (std::move (s)), handle (h), isPresent (std::move (present)), completionTimeoutMs (timeoutMs)
{
}

WinmmOutput::~WinmmOutput()
{
    // A reset turns every note off and lets the sustain pedal go on all 16 channels: 32 channel
    // messages to the device, which a pedal in boot mode must never get. It is needed only to make the
    // driver hand back a buffer it still holds, without which winmm would not close the device.
    const auto driverHoldsABuffer = std::any_of (stranded.begin(), stranded.end(),
                                                 [] (const auto& buffer) { return ! isDone (buffer->header); });

    if (driverHoldsABuffer)
        service->reset (handle);

    for (auto& buffer : stranded)
    {
        if (waitUntilDone (buffer->header, 100))
            service->unprepareHeader (handle, buffer->header);
        else
            buffer.release(); // still the driver's: leaked rather than freed under it
    }

    service->close (handle);
}

bool WinmmOutput::sendNow (const juce::MidiMessage& message)
{
    // As on Linux, a port that has left the system's list takes nothing. The driver's answers below
    // catch what the list does not show (Wine's list, for one, never changes).
    if (! isPresent())
        return false;

    if (message.isSysEx() || message.getRawDataSize() > 3)
        return sendLong (message);

    DWORD packed = 0;
    std::memcpy (&packed, message.getRawData(), (size_t) message.getRawDataSize());
    return service->shortMessage (handle, packed) == MMSYSERR_NOERROR;
}

bool WinmmOutput::sendLong (const juce::MidiMessage& message)
{
    auto buffer = std::make_unique<Buffer>();
    buffer->bytes.assign (message.getRawData(), message.getRawData() + message.getRawDataSize());
    auto& header = buffer->header;
    header.lpData = buffer->bytes.data();
    header.dwBufferLength = header.dwBytesRecorded = (DWORD) buffer->bytes.size();

    if (service->prepareHeader (handle, header) != MMSYSERR_NOERROR)
        return false;

    if (service->longMessage (handle, header) != MMSYSERR_NOERROR)
    {
        service->unprepareHeader (handle, header);
        return false;
    }

    auto sent = waitUntilDone (header, completionTimeoutMs);

    if (! sent)
    {
        // The driver did not give the buffer back: a reset makes it return every pending buffer. If
        // even that does not happen, the buffer stays out of reach of the free store.
        service->reset (handle);

        if (! waitUntilDone (header, 100))
        {
            stranded.push_back (std::move (buffer));
            return false;
        }
    }

    // A buffer is unprepared once the driver has let go of it; while it still plays, winmm says so.
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        const auto result = service->unprepareHeader (handle, header);

        if (result == MMSYSERR_NOERROR)
            return sent;

        if (result != MIDIERR_STILLPLAYING)
            break;

        Sleep (2);
    }

    // The header could not be unprepared: the driver may still hold it.
    stranded.push_back (std::move (buffer));
    return false;
}

bool WinmmOutput::waitUntilDone (const MIDIHDR& header, int timeoutMs) const
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! isDone (header))
    {
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            return false;

        Sleep (1);
    }

    return true;
}

} // namespace midi
