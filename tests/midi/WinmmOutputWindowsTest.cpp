#include "midi/WinmmOutputWindows.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>

namespace
{

using midi::WinmmOutput;

/** What the driver and the device hold, which outlives the output (and the service it owns): what the
    device was sent, message by message, and the buffers the driver was given. The driver hands a
    buffer back (marks it done) from its own thread. */
struct Driver
{
    void handBack()
    {
        if (pending != nullptr)
        {
            pending->dwFlags = (pending->dwFlags & ~(DWORD) MHDR_INQUEUE) | MHDR_DONE;
            pending = nullptr;
        }
    }

    std::vector<std::vector<char>> sent;
    MIDIHDR* pending = nullptr;   // the buffer the driver holds
    MIDIHDR* last = nullptr;      // the last buffer it was given
};

/** Stands in for winmm: answers each call as scripted, and hands a long message's buffer back at once
    or when the test tells the driver to. */
struct ScriptedWinmm final : public midi::WinmmService
{
    struct Script
    {
        MMRESULT open = MMSYSERR_NOERROR;
        MMRESULT prepare = MMSYSERR_NOERROR;
        MMRESULT longMessage = MMSYSERR_NOERROR;
        std::deque<MMRESULT> unprepare;   // then MMSYSERR_NOERROR
        bool doneOnSend = true;           // the driver hands the buffer back at once
        MMRESULT caps = MMSYSERR_NOERROR;
        std::wstring name = L"Zarmin3 Boot";    // what winmm calls the opened device
        std::wstring path;                      // its device-interface path (none: the driver gives none)
        std::optional<std::wstring> pathOnceOpen;   // the path of that number after the open, if it changed
    };

    ScriptedWinmm (Script s, std::vector<std::string>& log, Driver& d) : script (std::move (s)), calls (log), driver (d) {}

    std::wstring getInterfacePath (UINT id) override
    {
        calls.push_back ("path " + std::to_string (id));
        return opened && script.pathOnceOpen.has_value() ? *script.pathOnceOpen : script.path;
    }

    MMRESULT open (HMIDIOUT& h, UINT id) override
    {
        calls.push_back ("open " + std::to_string (id));
        h = handle;
        opened = script.open == MMSYSERR_NOERROR;
        return script.open;
    }

    MMRESULT getCaps (UINT_PTR device, MIDIOUTCAPSW& caps) override
    {
        calls.push_back (device == reinterpret_cast<UINT_PTR> (handle) ? "caps of the handle" : "caps " + std::to_string (device));
        if (script.caps == MMSYSERR_NOERROR)
            script.name.copy (caps.szPname, std::size (caps.szPname) - 1);
        return script.caps;
    }

    MMRESULT shortMessage (HMIDIOUT, DWORD message) override
    {
        calls.push_back ("short");
        driver.sent.push_back ({ (char) (message & 0xff), (char) ((message >> 8) & 0xff), (char) ((message >> 16) & 0xff) });
        return MMSYSERR_NOERROR;
    }

    MMRESULT prepareHeader (HMIDIOUT, MIDIHDR& h) override
    {
        calls.push_back ("prepare");
        if (script.prepare == MMSYSERR_NOERROR)
            h.dwFlags |= MHDR_PREPARED;
        return script.prepare;
    }

    MMRESULT longMessage (HMIDIOUT, MIDIHDR& h) override
    {
        calls.push_back ("long");
        if (script.longMessage != MMSYSERR_NOERROR)
            return script.longMessage;

        driver.sent.emplace_back (h.lpData, h.lpData + h.dwBufferLength);
        driver.pending = driver.last = &h;
        h.dwFlags |= MHDR_INQUEUE;
        if (script.doneOnSend)
            driver.handBack();
        return MMSYSERR_NOERROR;
    }

    MMRESULT unprepareHeader (HMIDIOUT, MIDIHDR& h) override
    {
        calls.push_back ("unprepare");
        if ((h.dwFlags & MHDR_INQUEUE) != 0)
            return MIDIERR_STILLPLAYING;

        MMRESULT result = MMSYSERR_NOERROR;
        if (! script.unprepare.empty())
        {
            result = script.unprepare.front();
            script.unprepare.pop_front();
        }
        if (result == MMSYSERR_NOERROR)
            h.dwFlags &= ~(DWORD) MHDR_PREPARED;
        return result;
    }

    MMRESULT close (HMIDIOUT) override { calls.push_back ("close"); return MMSYSERR_NOERROR; }

    const HMIDIOUT handle = reinterpret_cast<HMIDIOUT> (static_cast<UINT_PTR> (0x8040));
    Script script;
    std::vector<std::string>& calls;
    Driver& driver;
    bool opened = false;
};

const juce::uint8 sysEx[] = { 0xf0, 0x00, 0x20, 0x33, 0x00, 0x22, 0x10, 0x01, 0x02, 0xf7 };

const std::wstring pedalPath = L"\\\\?\\usb#vid_1209&pid_5a33#a1#{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\global";
const std::wstring otherPedalPath = L"\\\\?\\usb#vid_1209&pid_5a33#b2#{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\global";

// A driver that does not give back the buffer of a message in time: it keeps it, as an unplugged
// device's driver may.
ScriptedWinmm::Script keptBuffer()
{
    ScriptedWinmm::Script script;
    script.doneOnSend = false;
    return script;
}

// A buffer handed back, that winmm would still not unprepare after every retry of the send.
ScriptedWinmm::Script stillPlayingFifty()
{
    ScriptedWinmm::Script script;
    script.unprepare.assign (60, MIDIERR_STILLPLAYING);
    return script;
}

struct Rig
{
    explicit Rig (ScriptedWinmm::Script script, bool present = true,
                  juce::MidiDeviceInfo listed = { "Zarmin3 Boot", "Zarmin3 Boot" })
    {
        auto service = std::make_unique<ScriptedWinmm> (std::move (script), calls, driver);
        winmm = service.get();
        output = WinmmOutput::open (std::move (service), 3, listed, [this] { return isPresent; }, 50);
        isPresent = present;
    }

    bool send() { return output->sendNow (juce::MidiMessage (sysEx, (int) sizeof (sysEx))); }

    std::vector<std::string> calls;
    Driver driver;
    ScriptedWinmm* winmm = nullptr;   // while the output lives
    std::unique_ptr<WinmmOutput> output;
    bool isPresent = true;
};

std::vector<std::string> after (const std::vector<std::string>& calls, size_t first)
{
    return { calls.begin() + (std::ptrdiff_t) std::min (first, calls.size()), calls.end() };
}

using Calls = std::vector<std::string>;

// The open: the device's path asked before and after it, and the opened device's name.
const Calls opening { "path 3", "open 3", "path 3", "caps of the handle" };

} // namespace

// A message taken and handed back: sent whole, its buffer prepared and unprepared once.
TEST (WinmmOutput, AMessageTheDriverTakesAndHandsBackIsSent)
{
    Rig rig ({});
    ASSERT_NE (rig.output, nullptr);
    EXPECT_TRUE (rig.send());
    ASSERT_EQ (rig.driver.sent.size(), 1u);
    EXPECT_EQ (rig.driver.sent[0], std::vector<char> (sysEx, sysEx + sizeof (sysEx)));
    EXPECT_EQ (after (rig.calls, opening.size()), (Calls { "prepare", "long", "unprepare" }));
}

// Every way Windows' MIDI service says a message did not go out is a failed send; no buffer is left
// prepared behind it unless the driver may still hold it, and no reset follows (it would put channel
// messages on the pedal's cable).
TEST (WinmmOutput, EveryAnswerOfAServiceThatLostTheDeviceIsAFailedSend)
{
    struct Case
    {
        const char* what;
        ScriptedWinmm::Script script;
        bool present;
        Calls calls;   // after the open
    };

    ScriptedWinmm::Script noDriverOnPrepare;
    noDriverOnPrepare.prepare = MMSYSERR_NODRIVER;
    ScriptedWinmm::Script noDeviceOnSend;
    noDeviceOnSend.longMessage = MIDIERR_NODEVICE;
    ScriptedWinmm::Script noDriverOnSend;
    noDriverOnSend.longMessage = MMSYSERR_NODRIVER;
    ScriptedWinmm::Script unprepareFails;
    unprepareFails.unprepare = { MMSYSERR_NODRIVER };

    const Calls fiftyUnprepares (51, "unprepare");
    Calls stillPlaying { "prepare", "long" };
    stillPlaying.insert (stillPlaying.end(), fiftyUnprepares.begin(), fiftyUnprepares.end() - 1);

    const std::vector<Case> cases {
        { "the port has left the system's list", {}, false, {} },
        { "MMSYSERR_NODRIVER on prepare", noDriverOnPrepare, true, { "prepare" } },
        { "MIDIERR_NODEVICE on send", noDeviceOnSend, true, { "prepare", "long", "unprepare" } },
        { "MMSYSERR_NODRIVER on send", noDriverOnSend, true, { "prepare", "long", "unprepare" } },
        { "a buffer not handed back in time", keptBuffer(), true, { "prepare", "long" } },
        { "an error on unprepare", unprepareFails, true, { "prepare", "long", "unprepare" } },
        { "unprepare STILLPLAYING x50", stillPlayingFifty(), true, stillPlaying },
    };

    for (const auto& c : cases)
    {
        Rig rig (c.script, c.present);
        ASSERT_NE (rig.output, nullptr) << c.what;
        EXPECT_FALSE (rig.send()) << c.what;
        EXPECT_EQ (after (rig.calls, opening.size()), c.calls) << c.what;
    }
}

// After a failed send the pedal gets nothing more: not the next message, long or short, and nothing
// when the output is closed. What it got is at most the failed message itself, whose last byte ends
// its SysEx (a driver that keeps the buffer may still play the rest of it).
TEST (WinmmOutput, AfterAFailedSendTheDeviceGetsNothingMore)
{
    ScriptedWinmm::Script noDeviceOnSend;
    noDeviceOnSend.longMessage = MIDIERR_NODEVICE;

    const struct
    {
        const char* what;
        ScriptedWinmm::Script script;
        bool present;
    } cases[] = {
        { "the port has left the system's list", {}, false },
        { "MIDIERR_NODEVICE on send", noDeviceOnSend, true },
        { "a buffer not handed back in time", keptBuffer(), true },
        { "unprepare STILLPLAYING x50", stillPlayingFifty(), true },
    };

    for (const auto& c : cases)
    {
        Rig rig (c.script, c.present);
        ASSERT_NE (rig.output, nullptr) << c.what;
        EXPECT_FALSE (rig.send()) << c.what;
        const auto got = rig.driver.sent;

        rig.isPresent = true;
        rig.winmm->script = {};
        rig.driver.handBack();
        EXPECT_FALSE (rig.send()) << c.what;
        EXPECT_FALSE (rig.output->sendNow (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100))) << c.what;
        rig.output.reset();

        EXPECT_EQ (rig.driver.sent, got) << c.what;
        EXPECT_LE (got.size(), 1u) << c.what;
    }
}

// A buffer that the driver may still hold is never freed, nor its handle closed: a driver that keeps
// the buffer, or a buffer that winmm would not unprepare, stays valid after the output is gone (the
// scripted driver reads it then). Every other close sends nothing to the device and closes the handle,
// a buffer handed back late unprepared first.
TEST (WinmmOutput, ABufferTheDriverMayHoldIsNeverFreed)
{
    ScriptedWinmm::Script unprepareFails;
    unprepareFails.unprepare = { MMSYSERR_NODRIVER };

    const struct
    {
        const char* what;
        ScriptedWinmm::Script script;
        int sends;
        bool handBackBeforeClose;
        Calls closing;
        bool bufferStays;
    } cases[] = {
        { "nothing sent", {}, 0, false, { "close" }, false },
        { "two messages sent", {}, 2, false, { "close" }, false },
        { "a buffer handed back whose unprepare failed", unprepareFails, 1, false, { "unprepare", "close" }, false },
        { "a buffer kept, handed back before the close", keptBuffer(), 1, true, { "unprepare", "close" }, false },
        { "a buffer kept to the end", keptBuffer(), 1, false, {}, true },
        { "unprepare STILLPLAYING x50, and at the close", stillPlayingFifty(), 1, false, { "unprepare" }, true },
    };

    for (const auto& c : cases)
    {
        Rig rig (c.script);
        ASSERT_NE (rig.output, nullptr) << c.what;

        for (int i = 0; i < c.sends; ++i)
            rig.send();

        if (c.handBackBeforeClose)
            rig.driver.handBack();

        const auto before = rig.calls.size();
        const auto sentBefore = rig.driver.sent.size();
        rig.output.reset();
        EXPECT_EQ (after (rig.calls, before), c.closing) << c.what;
        EXPECT_EQ (rig.driver.sent.size(), sentBefore) << c.what;

        if (c.bufferStays)
        {
            const auto* header = rig.driver.last;
            ASSERT_NE (header, nullptr) << c.what;
            EXPECT_EQ (std::vector<char> (header->lpData, header->lpData + header->dwBufferLength),
                       std::vector<char> (sysEx, sysEx + sizeof (sysEx))) << c.what;
            rig.driver.handBack();
        }
    }
}

// A buffer still playing is unprepared once the driver lets go of it; the send then counts.
TEST (WinmmOutput, ABufferStillPlayingIsUnpreparedOnceReleased)
{
    ScriptedWinmm::Script script;
    script.unprepare = { MIDIERR_STILLPLAYING, MIDIERR_STILLPLAYING };
    Rig rig (script);

    EXPECT_TRUE (rig.send());
    EXPECT_EQ (after (rig.calls, opening.size()), (Calls { "prepare", "long", "unprepare", "unprepare", "unprepare" }));
}

TEST (WinmmOutput, ADeviceWinmmCannotOpenGivesNoOutput)
{
    ScriptedWinmm::Script script;
    script.open = MMSYSERR_ALLOCATED;
    std::vector<std::string> calls;
    Driver driver;
    EXPECT_EQ (WinmmOutput::open (std::make_unique<ScriptedWinmm> (script, calls, driver), 0, { "Zarmin3 Boot", "Zarmin3 Boot" },
                                  [] { return true; }),
               nullptr);
    EXPECT_EQ (calls, (Calls { "path 0", "open 0" }));
}

// The device is opened by its place in the framework's list, and the list may have changed since it was
// read (a device plugged in or out): the opened device must be the one that the framework listed there.
// Its identity is its device-interface path, the framework's identifier (with "-2", "-3" for later
// ports of one path), which winmm gives for the place before and after the open; where the driver gives
// none, the framework identifies it by its name, numbered the same way. A pedal of the same model has
// the same name and another path. A device that is not the listed one is closed again at once, sent
// nothing, and the open fails.
TEST (WinmmOutput, OpensOnlyTheDeviceTheFrameworkListedAtThatPlace)
{
    ScriptedWinmm::Script otherDevice;
    otherDevice.name = L"Microsoft GS Wavetable Synth";
    ScriptedWinmm::Script unnamed;
    unnamed.caps = MMSYSERR_NODRIVER;
    ScriptedWinmm::Script longName;
    longName.name = L"JUCE - Zarmin3 Boot";
    ScriptedWinmm::Script pedal;
    pedal.path = pedalPath;
    ScriptedWinmm::Script secondPedal;
    secondPedal.path = otherPedalPath;
    ScriptedWinmm::Script placeTakenWhileOpening;
    placeTakenWhileOpening.path = pedalPath;
    placeTakenWhileOpening.pathOnceOpen = otherPedalPath;
    ScriptedWinmm::Script pathGoneWhileOpening;
    pathGoneWhileOpening.path = pedalPath;
    pathGoneWhileOpening.pathOnceOpen = L"";
    ScriptedWinmm::Script pedalOfAnotherName = pedal;
    pedalOfAnotherName.name = L"Microsoft GS Wavetable Synth";

    const auto listedPath = juce::String (pedalPath.c_str());

    const struct
    {
        const char* what;
        ScriptedWinmm::Script script;
        juce::MidiDeviceInfo listed;
        bool opens;
    } cases[] = {
        { "the listed device-interface path", pedal, { "Zarmin3 Boot", listedPath }, true },
        { "the second port of that path", pedal, { "Zarmin3 Boot-2", listedPath + "-2" }, true },
        { "a second device of the same name", secondPedal, { "Zarmin3 Boot", listedPath }, false },
        { "another device at that place once opened", placeTakenWhileOpening, { "Zarmin3 Boot", listedPath }, false },
        { "no path at that place once opened", pathGoneWhileOpening, { "Zarmin3 Boot", listedPath }, false },
        { "the listed path under another name", pedalOfAnotherName, { "Zarmin3 Boot", listedPath }, false },
        { "a path where the framework listed none", pedal, { "Zarmin3 Boot", "Zarmin3 Boot" }, false },
        { "no path: the same name", {}, { "Zarmin3 Boot", "Zarmin3 Boot" }, true },
        { "no path: the second of two equal names", {}, { "Zarmin3 Boot-2", "Zarmin3 Boot-2" }, true },
        { "no path: the twelfth of equal names", {}, { "Zarmin3 Boot-12", "Zarmin3 Boot-12" }, true },
        { "no path: Wine's name of a sequencer client's port", longName, { "JUCE - Zarmin3 Boot", "JUCE - Zarmin3 Boot" }, true },
        { "no path: another device now at that place", otherDevice, { "Zarmin3 Boot", "Zarmin3 Boot" }, false },
        { "no path: a name that only begins like it", {}, { "Zarmin3 Boot 2", "Zarmin3 Boot 2" }, false },
        { "no path: a number that no framework gives", {}, { "Zarmin3 Boot-1", "Zarmin3 Boot-1" }, false },
        { "no path: not a number", {}, { "Zarmin3 Boot-x", "Zarmin3 Boot-x" }, false },
        { "no path: a name that is only part of it", {}, { "Zarmin3", "Zarmin3" }, false },
        { "no path: another letter case", {}, { "zarmin3 boot", "zarmin3 boot" }, false },
        { "no path: a device that winmm cannot describe", unnamed, { "Zarmin3 Boot", "Zarmin3 Boot" }, false },
    };

    for (const auto& c : cases)
    {
        Rig rig (c.script, true, c.listed);
        EXPECT_EQ (rig.output != nullptr, c.opens) << c.what;
        EXPECT_TRUE (rig.driver.sent.empty()) << c.what;

        if (! c.opens)
        {
            ASSERT_GE (rig.calls.size(), 3u) << c.what;
            EXPECT_EQ (rig.calls.back(), "close") << c.what;
        }
    }
}
