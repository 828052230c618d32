#include "midi/WinmmOutputWindows.h"

#include <gtest/gtest.h>

#include <deque>

namespace
{

using midi::WinmmOutput;

/** Stands in for winmm: answers each call as scripted, and hands a long message's buffer back (marks it
    done) when told to, as a driver does from its own thread. Keeps what it was sent. */
struct ScriptedWinmm final : public midi::WinmmService
{
    struct Script
    {
        MMRESULT open = MMSYSERR_NOERROR;
        MMRESULT prepare = MMSYSERR_NOERROR;
        MMRESULT longMessage = MMSYSERR_NOERROR;
        std::deque<MMRESULT> unprepare;   // then MMSYSERR_NOERROR
        bool doneOnSend = true;           // the driver hands the buffer back at once
        bool doneOnReset = true;          // a reset hands pending buffers back
        MMRESULT caps = MMSYSERR_NOERROR;
        std::wstring name = L"Zarmin3 Boot";    // what winmm calls the opened device
    };

    explicit ScriptedWinmm (Script s, std::vector<std::string>& log) : script (std::move (s)), calls (log) {}

    MMRESULT open (HMIDIOUT& h, UINT id) override
    {
        calls.push_back ("open " + std::to_string (id));
        h = handle;
        return script.open;
    }

    MMRESULT getCaps (UINT_PTR device, MIDIOUTCAPSW& caps) override
    {
        calls.push_back (device == reinterpret_cast<UINT_PTR> (handle) ? "caps of the handle" : "caps " + std::to_string (device));
        if (script.caps == MMSYSERR_NOERROR)
            script.name.copy (caps.szPname, std::size (caps.szPname) - 1);
        return script.caps;
    }

    MMRESULT shortMessage (HMIDIOUT, DWORD) override { calls.push_back ("short"); return MMSYSERR_NOERROR; }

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

        sent.emplace_back (h.lpData, h.lpData + h.dwBufferLength);
        pending = &h;
        h.dwFlags |= MHDR_INQUEUE;
        if (script.doneOnSend)
            handBack();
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

    MMRESULT reset (HMIDIOUT) override
    {
        calls.push_back ("reset");
        if (script.doneOnReset)
            handBack();
        return MMSYSERR_NOERROR;
    }

    MMRESULT close (HMIDIOUT) override { calls.push_back ("close"); return MMSYSERR_NOERROR; }

    void handBack()
    {
        if (pending != nullptr)
        {
            pending->dwFlags = (pending->dwFlags & ~(DWORD) MHDR_INQUEUE) | MHDR_DONE;
            pending = nullptr;
        }
    }

    const HMIDIOUT handle = reinterpret_cast<HMIDIOUT> (static_cast<UINT_PTR> (0x8040));
    Script script;
    std::vector<std::string>& calls;
    std::vector<std::vector<char>> sent;
    MIDIHDR* pending = nullptr;
};

const juce::uint8 sysEx[] = { 0xf0, 0x00, 0x20, 0x33, 0x00, 0x22, 0x10, 0x01, 0x02, 0xf7 };

struct Rig
{
    explicit Rig (ScriptedWinmm::Script script, bool present = true, const juce::String& listedName = "Zarmin3 Boot")
    {
        auto service = std::make_unique<ScriptedWinmm> (std::move (script), calls);
        winmm = service.get();
        output = WinmmOutput::open (std::move (service), 3, listedName, [this] { return isPresent; }, 50);
        isPresent = present;
    }

    bool send() { return output->sendNow (juce::MidiMessage (sysEx, (int) sizeof (sysEx))); }

    std::vector<std::string> calls;
    ScriptedWinmm* winmm = nullptr;
    std::unique_ptr<WinmmOutput> output;
    bool isPresent = true;
};

std::vector<std::string> after (const std::vector<std::string>& calls, size_t first)
{
    return { calls.begin() + (std::ptrdiff_t) std::min (first, calls.size()), calls.end() };
}

using Calls = std::vector<std::string>;

// The open and the question of the opened device's name.
constexpr size_t opening = 2;

} // namespace

// A message taken and handed back: sent whole, its buffer prepared and unprepared once.
TEST (WinmmOutput, AMessageTheDriverTakesAndHandsBackIsSent)
{
    Rig rig ({});
    ASSERT_NE (rig.output, nullptr);
    EXPECT_TRUE (rig.send());
    ASSERT_EQ (rig.winmm->sent.size(), 1u);
    EXPECT_EQ (rig.winmm->sent[0], std::vector<char> (sysEx, sysEx + sizeof (sysEx)));
    EXPECT_EQ (rig.calls, (Calls { "open 3", "caps of the handle", "prepare", "long", "unprepare" }));
}

// Every way Windows' MIDI service says a message did not go out is a failed send, and no buffer is left
// prepared behind it.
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
    ScriptedWinmm::Script neverDone;
    neverDone.doneOnSend = false;
    ScriptedWinmm::Script unprepareFails;
    unprepareFails.unprepare = { MMSYSERR_NODRIVER };

    const std::vector<Case> cases {
        { "the port has left the system's list", {}, false, {} },
        { "MMSYSERR_NODRIVER on prepare", noDriverOnPrepare, true, { "prepare" } },
        { "MIDIERR_NODEVICE on send", noDeviceOnSend, true, { "prepare", "long", "unprepare" } },
        { "MMSYSERR_NODRIVER on send", noDriverOnSend, true, { "prepare", "long", "unprepare" } },
        { "a buffer not handed back in time", neverDone, true, { "prepare", "long", "reset", "unprepare" } },
        { "an error on unprepare", unprepareFails, true, { "prepare", "long", "unprepare" } },
    };

    for (const auto& c : cases)
    {
        Rig rig (c.script, c.present);
        ASSERT_NE (rig.output, nullptr) << c.what;
        EXPECT_FALSE (rig.send()) << c.what;
        EXPECT_EQ (after (rig.calls, opening), c.calls) << c.what;
    }
}

// A driver that keeps a buffer even through a reset may still write to it: the send fails and the
// buffer's memory stays valid (the scripted driver writes to it after the send has returned).
TEST (WinmmOutput, ABufferNeverHandedBackStaysValidAndTheSendFails)
{
    ScriptedWinmm::Script script;
    script.doneOnSend = false;
    script.doneOnReset = false;
    Rig rig (script);

    EXPECT_FALSE (rig.send());
    EXPECT_EQ (after (rig.calls, opening), (Calls { "prepare", "long", "reset" }));

    ASSERT_NE (rig.winmm->pending, nullptr);
    EXPECT_EQ (rig.winmm->pending->dwBufferLength, sizeof (sysEx));
    rig.winmm->handBack();
}

// Closing sends nothing to the device: a reset would put "all notes off" and "sustain off" on all 16
// channels, bytes that a pedal in boot mode must never get. Whatever the sends before it did, as long
// as the driver handed every buffer back, the output is closed without a reset.
TEST (WinmmOutput, ANormalCloseMakesNoResetCall)
{
    ScriptedWinmm::Script lateOnce;
    lateOnce.doneOnSend = false;           // handed back by the send's own reset
    ScriptedWinmm::Script unprepareFails;
    unprepareFails.unprepare = { MMSYSERR_NODRIVER };
    ScriptedWinmm::Script keptThenHandedBack;
    keptThenHandedBack.doneOnSend = keptThenHandedBack.doneOnReset = false;

    const struct
    {
        const char* what;
        ScriptedWinmm::Script script;
        int sends;
        bool handBackBeforeClose;
        Calls closing;
    } cases[] = {
        { "nothing sent", {}, 0, false, { "close" } },
        { "two messages sent", {}, 2, false, { "close" } },
        { "a buffer late, handed back by the send's reset", lateOnce, 1, false, { "close" } },
        { "a buffer handed back whose unprepare failed", unprepareFails, 1, false, { "unprepare", "close" } },
        { "a buffer kept through the send's reset, handed back by the close", keptThenHandedBack, 1, true, { "unprepare", "close" } },
    };

    for (const auto& c : cases)
    {
        Rig rig (c.script);
        ASSERT_NE (rig.output, nullptr) << c.what;

        for (int i = 0; i < c.sends; ++i)
            rig.send();

        if (c.handBackBeforeClose)
            rig.winmm->handBack();

        const auto before = rig.calls.size();
        rig.output.reset();
        EXPECT_EQ (after (rig.calls, before), c.closing) << c.what;
    }
}

// Only a buffer that the driver still holds at the close calls for a reset, which makes it hand
// pending buffers back (winmm refuses to close while one is out); the buffer is then unprepared, or,
// still not handed back, left to the driver.
TEST (WinmmOutput, ACloseWithABufferTheDriverStillHoldsResets)
{
    for (const bool resetHandsBack : { true, false })
    {
        ScriptedWinmm::Script script;
        script.doneOnSend = false;
        script.doneOnReset = false;
        Rig rig (script);
        EXPECT_FALSE (rig.send());

        rig.winmm->script.doneOnReset = resetHandsBack;
        const auto before = rig.calls.size();
        rig.output.reset();

        const auto expected = resetHandsBack ? Calls { "reset", "unprepare", "close" } : Calls { "reset", "close" };
        EXPECT_EQ (after (rig.calls, before), expected) << (resetHandsBack ? "handed back by the close's reset" : "never handed back");
    }
}

// A buffer still playing is unprepared once the driver lets go of it; the send then counts.
TEST (WinmmOutput, ABufferStillPlayingIsUnpreparedOnceReleased)
{
    ScriptedWinmm::Script script;
    script.unprepare = { MIDIERR_STILLPLAYING, MIDIERR_STILLPLAYING };
    Rig rig (script);

    EXPECT_TRUE (rig.send());
    EXPECT_EQ (after (rig.calls, opening), (Calls { "prepare", "long", "unprepare", "unprepare", "unprepare" }));
}

TEST (WinmmOutput, ADeviceWinmmCannotOpenGivesNoOutput)
{
    ScriptedWinmm::Script script;
    script.open = MMSYSERR_ALLOCATED;
    std::vector<std::string> calls;
    EXPECT_EQ (WinmmOutput::open (std::make_unique<ScriptedWinmm> (script, calls), 0, "Zarmin3 Boot", [] { return true; }), nullptr);
    EXPECT_EQ (calls, Calls { "open 0" });
}

// The device is opened by its place in the framework's list, and the list may have changed since it was
// read (a device plugged in or out): the opened device must be the one that the framework named there.
// The framework names a device as winmm does, and numbers the later ones of equal names ("-2", "-3").
// A device of another name is closed again at once, without a reset, and the open fails.
TEST (WinmmOutput, OpensOnlyTheDeviceTheFrameworkListedAtThatPlace)
{
    ScriptedWinmm::Script otherDevice;
    otherDevice.name = L"Microsoft GS Wavetable Synth";
    ScriptedWinmm::Script unnamed;
    unnamed.caps = MMSYSERR_NODRIVER;
    ScriptedWinmm::Script longName;
    longName.name = L"JUCE - Zarmin3 Boot";

    const struct
    {
        const char* what;
        ScriptedWinmm::Script script;
        juce::String listed;
        bool opens;
    } cases[] = {
        { "the same name", {}, "Zarmin3 Boot", true },
        { "the second of two equal names", {}, "Zarmin3 Boot-2", true },
        { "the twelfth of equal names", {}, "Zarmin3 Boot-12", true },
        { "Wine's name of a sequencer client's port", longName, "JUCE - Zarmin3 Boot", true },
        { "another device now at that place", otherDevice, "Zarmin3 Boot", false },
        { "a name that only begins like it", {}, "Zarmin3 Boot 2", false },
        { "a number that no framework gives", {}, "Zarmin3 Boot-1", false },
        { "not a number", {}, "Zarmin3 Boot-x", false },
        { "a name that is only part of it", {}, "Zarmin3", false },
        { "another letter case", {}, "zarmin3 boot", false },
        { "a device that winmm cannot describe", unnamed, "Zarmin3 Boot", false },
    };

    for (const auto& c : cases)
    {
        Rig rig (c.script, true, c.listed);
        EXPECT_EQ (rig.output != nullptr, c.opens) << c.what;

        if (! c.opens)
        {
            EXPECT_EQ (rig.calls, (Calls { "open 3", "caps of the handle", "close" })) << c.what;
        }
    }
}
