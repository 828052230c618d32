#pragma once

#include "controller/DownloaderInterface.h"
#include "midi/MidiIf.h"

#include <atomic>
#include <memory>

namespace downloader
{

/** The update engine. It collects the firmware image from the model, one package per request, and then
    streams it to the pedal over the MIDI link on its own thread, reporting status and progress to the
    controller. It also runs the search for the pedal at start-up and the pedal's SVN number queries.

    The protocol variants (acknowledged transfer, extended requests, numeric SVN number, legacy device)
    are fixed when the engine is built and never change while it lives. */
class Downloader final : public DownloaderInterface,
                         public juce::Thread
{
public:
    /** Values of the run loop's state. */
    enum State : int
    {
        SendStart = 0,
        Erase = 1,
        SendPackages = 2,
        Reconnect = 3,
        QuerySvnNumber = 4,
        AwaitPackageDone = 5,
        SendFinish = 6,
        Idle = 7
    };

    /** Time as the engine sees it. The engine uses the real clock unless it is given another one; a
        stand-in lets the long waits (erase, reconnect, retries, acknowledgement timeouts) run without
        waiting. */
    class Clock
    {
    public:
        virtual ~Clock() = default;

        /** A steady count of milliseconds that never goes back; pauses are measured on it. */
        virtual double getMillisecondCounter() = 0;

        /** Milliseconds since the epoch, as the wall clock shows them. */
        virtual juce::int64 getWallClockMillis() = 0;

        /** Blocks the calling thread until the steady count reaches `deadline`. When `wakeable` is given,
            a stop request for that thread ends the pause at once. */
        virtual void waitUntil (double deadline, const juce::Thread* wakeable) = 0;

        /** The engine's thread calls these in pairs around a transfer, from just before its first
            message until its last has gone, the update failed or the thread was asked to stop: the
            stretch in which the pauses between messages add up. The real clock asks the operating
            system for its finest timed waits for that stretch only (downloader/PreciseWaits.h). */
        virtual void beginPacedTransfer() {}
        virtual void endPacedTransfer() {}
    };

    /** The protocol variants and the clock. The defaults are the product's: a legacy device, everything
        else off, real time. */
    struct Options
    {
        bool acknowledgedTransfer = false;
        bool extendedRequests = false;
        bool numericSvnNumber = false;
        bool legacyDevice = true;

        /** Not owned; must outlive the engine. Null means real time. */
        Clock* clock = nullptr;
    };

    /** The engine as the product runs it. Neither pointer is owned; the thread is created, not started. */
    Downloader (controller::ControllerIF* controller, midi::MidiIf* midi, bool autoUpdate);

    /** The engine with other protocol variants or another clock, fixed for its lifetime. */
    Downloader (controller::ControllerIF* controller, midi::MidiIf* midi, bool autoUpdate, const Options& options);

    /** Stops the thread (waiting at most 2500 ms) before anything it uses goes away. */
    ~Downloader() override;

    void processMessage (const message::BaseMessage& m) override;

    /** The thread body: the update's state machine. */
    void run() override;

    /** Obtains the pedal's SVN number and reports it to the controller (source 2). False when the pedal
        did not answer, or, where the number is read as a value (numericSvnNumber), when its answer
        holds none; read as text, any answer counts. */
    bool queryDeviceSvnNumber();

    /** Sends the finish command and waits for the pedal's reply, which nobody examines. */
    void sendFinishCommand();

    /** The run loop's state; survives the end of the thread. */
    int getState() const noexcept { return state.load(); }

    /** Attempts left for the reconnect, the SVN number query and its repetitions. */
    int getRetryBudget() const noexcept { return retryBudget.load(); }

    static constexpr int erasePassesMax = 40;
    static constexpr int erasePauseMs = 500;
    static constexpr double erasePassProgress = 0.0025;
    static constexpr int packagePauseMs = 50;
    static constexpr int packagePauseAutoUpdateMs = 40;
    static constexpr juce::int64 packageDoneTimeoutMs = 2500;
    static constexpr int pollsPerRequest = 20;
    static constexpr int reconnectAttempts = 30;
    static constexpr int retryPauseMs = 1000;
    static constexpr double failedReconnectProgress = 0.05;
    static constexpr int svnQueryAttempts = 5;
    static constexpr int stopTimeoutMs = 2500;

    /** How often the thread looks for a package-done reply while it waits for one. */
    static constexpr int packageDonePollMs = 1;

private:
    void beginRun();
    void stepSendStart();
    void stepErase();
    void stepSendPackages();
    void stepAwaitPackageDone();
    bool stepReconnect();       // false: the thread ends
    void stepQuerySvnNumber();

    /** Ends a failed update: the pedal is sent nothing more, the controller hears status 1. */
    void failUpdate();

    /** The clock's paced stretch (Clock::beginPacedTransfer); ending it when none is held does nothing. */
    void beginPacedTransfer();
    void endPacedTransfer();

    bool takeFirstPackage (juce::Array<juce::uint8>& package);
    int queuedPackages();

    /** Pauses the engine's thread until `deadline` on the clock; a stop request ends it early. */
    void pauseThreadUntil (double deadline);
    void pauseThreadFor (int ms);

    /** Pauses the message thread (the repeated SVN number query runs there). */
    void pauseMessageThreadFor (int ms);

    void post (message::BaseMessage* m);
    void repeatSvnNumberQuery();

    juce::Array<juce::Array<juce::uint8>> packageQueue;
    juce::CriticalSection packageQueueLock;

    std::atomic<int> state { Idle };
    juce::uint8 modelId = 0;
    int packageTotal = 0;
    int packagesSent = 0;
    midi::MidiIf* const midi;
    double progress = 0.0;
    std::atomic<int> retryBudget { 0 };
    int erasePolls = 0;
    const bool autoUpdate;
    const bool acknowledgedTransfer;
    const bool extendedRequests;
    juce::int64 packageSentAt = 0;
    const bool numericSvnNumber;
    const bool legacyDevice;

    std::unique_ptr<Clock> realClock;
    Clock& clock;
    bool pacedTransfer = false;     // the engine's thread alone

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Downloader)
};

} // namespace downloader
