#include "midi/WinmmOutputWindows.h"

#include <cstring>

namespace midi
{

namespace
{

class SystemWinmm final : public WinmmService
{
public:
    MMRESULT open (HMIDIOUT& h, UINT deviceId) override          { return midiOutOpen (&h, deviceId, 0, 0, CALLBACK_NULL); }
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
                                                std::function<bool()> isPresent, int completionTimeoutMs)
{
    HMIDIOUT h = nullptr;

    if (service->open (h, deviceId) != MMSYSERR_NOERROR)
        return {};

    return std::unique_ptr<WinmmOutput> (new WinmmOutput (std::move (service), h, std::move (isPresent), completionTimeoutMs));
}

WinmmOutput::WinmmOutput (std::unique_ptr<WinmmService> s, HMIDIOUT h, std::function<bool()> present, int timeoutMs)
    : service (std::move (s)), handle (h), isPresent (std::move (present)), completionTimeoutMs (timeoutMs)
{
}

WinmmOutput::~WinmmOutput()
{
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
