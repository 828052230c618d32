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
    };

    explicit ScriptedWinmm (Script s, std::vector<std::string>& log) : script (std::move (s)), calls (log) {}

    MMRESULT open (HMIDIOUT& h, UINT id) override
    {
        calls.push_back ("open " + std::to_string (id));
        h = reinterpret_cast<HMIDIOUT> (static_cast<UINT_PTR> (0x40));
        return script.open;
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

    Script script;
    std::vector<std::string>& calls;
    std::vector<std::vector<char>> sent;
    MIDIHDR* pending = nullptr;
};

const juce::uint8 sysEx[] = { 0xf0, 0x00, 0x20, 0x33, 0x00, 0x22, 0x10, 0x01, 0x02, 0xf7 };

struct Rig
{
    explicit Rig (ScriptedWinmm::Script script, bool present = true)
    {
        auto service = std::make_unique<ScriptedWinmm> (std::move (script), calls);
        winmm = service.get();
        output = WinmmOutput::open (std::move (service), 3, [this] { return isPresent; }, 50);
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

} // namespace

// A message taken and handed back: sent whole, its buffer prepared and unprepared once.
TEST (WinmmOutput, AMessageTheDriverTakesAndHandsBackIsSent)
{
    Rig rig ({});
    ASSERT_NE (rig.output, nullptr);
    EXPECT_TRUE (rig.send());
    ASSERT_EQ (rig.winmm->sent.size(), 1u);
    EXPECT_EQ (rig.winmm->sent[0], std::vector<char> (sysEx, sysEx + sizeof (sysEx)));
    EXPECT_EQ (rig.calls, (Calls { "open 3", "prepare", "long", "unprepare" }));

    rig.output.reset();
    EXPECT_EQ (rig.calls.back(), "close");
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
        EXPECT_EQ (after (rig.calls, 1), c.calls) << c.what;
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
    EXPECT_EQ (after (rig.calls, 1), (Calls { "prepare", "long", "reset" }));

    ASSERT_NE (rig.winmm->pending, nullptr);
    EXPECT_EQ (rig.winmm->pending->dwBufferLength, sizeof (sysEx));
    rig.winmm->handBack();
}

// A buffer still playing is unprepared once the driver lets go of it; the send then counts.
TEST (WinmmOutput, ABufferStillPlayingIsUnpreparedOnceReleased)
{
    ScriptedWinmm::Script script;
    script.unprepare = { MIDIERR_STILLPLAYING, MIDIERR_STILLPLAYING };
    Rig rig (script);

    EXPECT_TRUE (rig.send());
    EXPECT_EQ (after (rig.calls, 1), (Calls { "prepare", "long", "unprepare", "unprepare", "unprepare" }));
}

TEST (WinmmOutput, ADeviceWinmmCannotOpenGivesNoOutput)
{
    ScriptedWinmm::Script script;
    script.open = MMSYSERR_ALLOCATED;
    std::vector<std::string> calls;
    EXPECT_EQ (WinmmOutput::open (std::make_unique<ScriptedWinmm> (script, calls), 0, [] { return true; }), nullptr);
}
