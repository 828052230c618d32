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
    MMRESULT getCaps (UINT_PTR device, MIDIOUTCAPSW& caps) override { return midiOutGetDevCapsW (device, &caps, sizeof (caps)); }
    MMRESULT shortMessage (HMIDIOUT h, DWORD message) override    { return midiOutShortMsg (h, message); }
    MMRESULT prepareHeader (HMIDIOUT h, MIDIHDR& header) override { return midiOutPrepareHeader (h, &header, sizeof (MIDIHDR)); }
    MMRESULT longMessage (HMIDIOUT h, MIDIHDR& header) override   { return midiOutLongMsg (h, &header, sizeof (MIDIHDR)); }
    MMRESULT unprepareHeader (HMIDIOUT h, MIDIHDR& header) override { return midiOutUnprepareHeader (h, &header, sizeof (MIDIHDR)); }
    MMRESULT close (HMIDIOUT h) override                          { return midiOutClose (h); }

    std::wstring getInterfacePath (UINT deviceId) override
    {
        // Windows answers these two itself, from the device's registration, without asking the driver;
        // the size counts bytes, the closing null included. Asked as the framework asks, with its limit
        // of 511 characters, so that a path it would not read is none here either.
        constexpr UINT querySize = DRV_RESERVED + 13, query = DRV_RESERVED + 12;   // DRV_QUERYDEVICEINTERFACE(SIZE)
        const auto device = reinterpret_cast<HMIDIOUT> (static_cast<UINT_PTR> (deviceId));
        WCHAR path[512] = {};
        ULONG size = 0;

        if (midiOutMessage (device, querySize, reinterpret_cast<DWORD_PTR> (&size), 0) != MMSYSERR_NOERROR
            || size >= sizeof (path)
            || midiOutMessage (device, query, reinterpret_cast<DWORD_PTR> (path), sizeof (path)) != MMSYSERR_NOERROR)
            return {};

        return path;
    }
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
                                                const juce::MidiDeviceInfo& listed, std::function<bool()> isPresent,
                                                int completionTimeoutMs)
{
    // The device is opened by its number, and numbers move when a device comes or goes. Its identity is
    // its device-interface path, which differs between two pedals of one model (their names do not),
    // and which the framework makes its identifier when the driver gives one. winmm tells the path of a
    // number only, not of an open handle: asked before the open and again after it, the same path both
    // times means that the device opened in between is the one that has it. Where the driver gives no
    // path, the framework's identifier is the name, and the name is all there is to compare.
    const auto pathBefore = service->getInterfacePath (deviceId);

    HMIDIOUT h = nullptr;

    if (service->open (h, deviceId) != MMSYSERR_NOERROR)
        return {};

    // winmm describes an open handle (taken in place of a device number) by the device actually opened.
    // Nothing has been sent yet: closed here, the device gets no byte from us.
    MIDIOUTCAPSW caps {};
    const auto pathAfter = service->getInterfacePath (deviceId);

    const auto isTheListedDevice = pathBefore == pathAfter
                                   && (pathBefore.empty() || isListedAs (listed.identifier, juce::String (pathBefore.c_str())))
                                   && service->getCaps (reinterpret_cast<UINT_PTR> (h), caps) == MMSYSERR_NOERROR
                                   && isListedAs (listed.name, juce::String (caps.szPname, (size_t) MAXPNAMELEN));

    if (! isTheListedDevice)
    {
        service->close (h);
        return {};
    }

    return std::unique_ptr<WinmmOutput> (new WinmmOutput (std::move (service), h, std::move (isPresent), completionTimeoutMs));
}

bool WinmmOutput::isListedAs (const juce::String& listed, const juce::String& own)
{
    // The framework's list (juce_win32_Midi.cpp) takes each device's name from winmm's description, and
    // its identifier from the device-interface path (or the name), and appends "-" and a count from 2 to
    // the later ones of a name or identifier already listed.
    if (listed == own)
        return true;

    const auto prefix = own + "-";

    if (! listed.startsWith (prefix))
        return false;

    const auto count = listed.substring (prefix.length());
    return count.isNotEmpty() && count.containsOnly ("0123456789") && ! count.startsWithChar ('0') && count.getIntValue() >= 2;
}

WinmmOutput::WinmmOutput (std::unique_ptr<WinmmService> s, HMIDIOUT h, std::function<bool()> present, int timeoutMs)
    : service (std::move (s)), handle (h), isPresent (std::move (present)), completionTimeoutMs (timeoutMs)
{
}

WinmmOutput::~WinmmOutput()
{
    // A buffer that the driver has handed back since, and that winmm now unprepares, is ours again.
    // Any other stays the driver's, and so does the handle: winmm would not close it while a buffer is
    // out, and the reset that would make the driver give it back sends channel messages to the device.
    auto held = false;

    for (auto& buffer : stranded)
    {
        if (isDone (buffer->header) && service->unprepareHeader (handle, buffer->header) == MMSYSERR_NOERROR)
            buffer.reset();
        else
            held = true;
    }

    if (held)
    {
        for (auto& buffer : stranded)
            (void) buffer.release();

        return;
    }

    service->close (handle);
}

bool WinmmOutput::sendNow (const juce::MidiMessage& message)
{
    // After a failure, nothing: the device may be left inside a SysEx that did not end, or gone.
    if (failed)
        return false;

    // As on Linux, a port that has left the system's list takes nothing. The driver's answers below
    // catch what the list does not show (Wine's list, for one, never changes).
    if (isPresent() && send (message))
        return true;

    failed = true;
    return false;
}

bool WinmmOutput::send (const juce::MidiMessage& message)
{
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
        // Not taken: the driver holds nothing, but winmm must still let go of the header.
        if (service->unprepareHeader (handle, header) != MMSYSERR_NOERROR)
            stranded.push_back (std::move (buffer));

        return false;
    }

    // A buffer not handed back in time stays with the driver (see the class): the device may get the
    // rest of the message, whose last byte ends the SysEx, but nothing after it.
    if (! waitUntilDone (header, completionTimeoutMs))
    {
        stranded.push_back (std::move (buffer));
        return false;
    }

    // A buffer is unprepared once the driver has let go of it; while it still plays, winmm says so.
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        const auto result = service->unprepareHeader (handle, header);

        if (result == MMSYSERR_NOERROR)
            return true;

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
