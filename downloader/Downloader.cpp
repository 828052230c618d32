#include "downloader/Downloader.h"

#include "downloader/PreciseWaits.h"
#include "midi/DeviceProtocol.h"

#include <chrono>
#include <thread>

namespace downloader
{

namespace
{

/** Real time: the monotonic high-resolution counter for pauses, the system clock for the wall clock. */
class RealClock final : public Downloader::Clock
{
public:
    RealClock() = default;

    double getMillisecondCounter() override { return juce::Time::getMillisecondCounterHiRes(); }

    juce::int64 getWallClockMillis() override { return juce::Time::currentTimeMillis(); }

    void waitUntil (double deadline, const juce::Thread* wakeable) override
    {
        for (;;)
        {
            if (wakeable != nullptr && wakeable->threadShouldExit())
                return;

            const auto remaining = deadline - getMillisecondCounter();

            if (remaining <= 0.0)
                return;

            // A timed wait takes whole milliseconds and wakes a little late, so it covers all but the last
            // millisecond or two; a precise sleep covers the rest. Pauses thus end on time, never early, and
            // a stop request still ends the long part at once.
            if (remaining > 2.0)
            {
                const auto ms = (int) remaining - 1;

                if (wakeable != nullptr)
                    wakeable->wait (ms);
                else
                    juce::Thread::sleep (ms);
            }
            else
            {
                std::this_thread::sleep_for (std::chrono::duration<double, std::milli> (remaining));
            }
        }
    }

    void beginPacedTransfer() override   { preciseWaits = std::make_unique<PreciseWaits>(); }
    void endPacedTransfer() override     { preciseWaits.reset(); }

private:
    std::unique_ptr<PreciseWaits> preciseWaits;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RealClock)
};

} // namespace

Downloader::Downloader (controller::ControllerIF* c, midi::MidiIf* link, bool automatic)
    : Downloader (c, link, automatic, Options())
{
}

Downloader::Downloader (controller::ControllerIF* c, midi::MidiIf* link, bool automatic, const Options& options)
    : DownloaderInterface (c),
      juce::Thread ("Downloader"),
      midi (link),
      autoUpdate (automatic),
      acknowledgedTransfer (options.acknowledgedTransfer),
      extendedRequests (options.extendedRequests),
      numericSvnNumber (options.numericSvnNumber),
      legacyDevice (options.legacyDevice),
      realClock (options.clock == nullptr ? std::make_unique<RealClock>() : nullptr),
      clock (options.clock != nullptr ? *options.clock : *realClock)
{
    jassert (midi != nullptr);
}

Downloader::~Downloader()
{
    // The thread uses the link, the queue and the clock: it must be gone before any of them.
    stopThread (stopTimeoutMs);
}

//==============================================================================
void Downloader::processMessage (const message::BaseMessage& m)
{
    using message::MessageType;

    switch (m.getMessageType())
    {
        case message::idOf (MessageType::UpdateRequest):
            post (new message::NextPackageRequest());
            state = SendStart;
            break;

        case message::idOf (MessageType::NextPackageResponse):
        {
            const auto& response = static_cast<const message::NextPackageResponse&> (m);

            if (response.getPackageIndex() < response.getPackageCount())
            {
                packageTotal = response.getPackageCount();

                {
                    const juce::ScopedLock sl (packageQueueLock);
                    packageQueue.add (response.getPackageData());
                }

                post (new message::NextPackageRequest());
            }
            else if (! isThreadRunning())
            {
                startThread();
            }
            else
            {
                // A thread that idles after a failed update takes up a newly requested one from here.
                notify();
            }

            break;
        }

        case message::idOf (MessageType::ModelIdResponse):
        {
            modelId = static_cast<const message::ModelIdResponse&> (m).getModelId();

            if (midi->findDevice (modelId))
            {
                juce::String name;
                midi->getDeviceName (name);
                post (new message::DeviceFound (name));
            }
            else
            {
                post (new message::DeviceNotFound());
            }

            break;
        }

        case message::idOf (MessageType::SVNNumberRequest):
            repeatSvnNumberQuery();
            break;

        default:
            break;
    }
}

void Downloader::repeatSvnNumberQuery()
{
    for (;;)
    {
        pauseMessageThreadFor (retryPauseMs);

        if (retryBudget.load() <= 0)
        {
            post (new message::UpdateStatus (message::statusFailed));
            return;
        }

        --retryBudget;

        if (queryDeviceSvnNumber())
            return;
    }
}

//==============================================================================
void Downloader::run()
{
    // However the thread ends (a stop request, the end of an update), a paced stretch ends with it.
    struct EndPacing
    {
        Downloader& engine;
        ~EndPacing() { engine.endPacedTransfer(); }
    } endPacing { *this };

    beginRun();

    while (! threadShouldExit())
    {
        switch (state.load())
        {
            case SendStart:         stepSendStart(); break;
            case Erase:             stepErase(); break;
            case SendPackages:      stepSendPackages(); break;
            case AwaitPackageDone:  stepAwaitPackageDone(); break;

            case SendFinish:
                sendFinishCommand();
                state = SendPackages;
                break;

            case Reconnect:
                if (! stepReconnect())
                    return;

                break;

            case QuerySvnNumber:
                stepQuerySvnNumber();
                return;

            case Idle:
            default:
                // Nothing to do. A stop request wakes the thread, and so does a complete image after a new
                // update request, which starts a new run.
                wait (-1);

                if (state.load() != Idle && ! threadShouldExit())
                    beginRun();

                break;
        }
    }
}

void Downloader::beginRun()
{
    packagesSent = 0;
    progress = 0.0;
}

void Downloader::stepSendStart()
{
    juce::Array<juce::uint8> start;
    takeFirstPackage (start);

    beginPacedTransfer();

    if (! midi->send (start))
    {
        failUpdate();
        return;
    }

    erasePolls = 0;
    state = Erase;
}

void Downloader::stepErase()
{
    if (legacyDevice)
    {
        post (new message::UpdateStatus (message::statusUpdating));
        state = SendPackages;
        return;
    }

    post (new message::UpdateStatus (message::statusErasing));

    if (acknowledgedTransfer && midi->takeEraseDone())
    {
        post (new message::UpdateStatus (message::statusUpdating));
        state = SendPackages;
        return;
    }

    if (erasePolls >= erasePassesMax)
    {
        if (acknowledgedTransfer)
        {
            failUpdate();
        }
        else
        {
            post (new message::UpdateStatus (message::statusUpdating));
            state = SendPackages;
        }

        return;
    }

    progress += erasePassProgress;
    ++erasePolls;
    post (new message::ProgressUpdate (progress));
    pauseThreadFor (erasePauseMs);
}

void Downloader::stepSendPackages()
{
    if (queuedPackages() == 0)
    {
        endPacedTransfer();
        state = Reconnect;
        return;
    }

    juce::Array<juce::uint8> package;
    takeFirstPackage (package);

    if (! midi->send (package))
    {
        failUpdate();
        return;
    }

    // Taken once the message has gone: the pause runs from here, so whatever the loop does meanwhile
    // (the progress report above all) is part of the pause instead of adding to it.
    const auto sentAt = clock.getMillisecondCounter();

    ++packagesSent;
    progress = ((double) (juce::uint32) packagesSent / (double) (juce::uint32) packageTotal * 100.0 + 10.0) / 100.0;
    post (new message::ProgressUpdate (progress));

    if (acknowledgedTransfer)
    {
        packageSentAt = clock.getWallClockMillis();
        state = AwaitPackageDone;
        return;
    }

    pauseThreadUntil (sentAt + (autoUpdate ? packagePauseAutoUpdateMs : packagePauseMs));
}

void Downloader::stepAwaitPackageDone()
{
    if (midi->takePackageDone())
    {
        state = (packagesSent == packageTotal - 1) ? SendFinish : SendPackages;
        return;
    }

    // A clock set back gives a negative time here, which simply goes on waiting.
    if (clock.getWallClockMillis() - packageSentAt > packageDoneTimeoutMs)
    {
        failUpdate();
        return;
    }

    pauseThreadFor (packageDonePollMs);
}

bool Downloader::stepReconnect()
{
    midi->close();

    if (legacyDevice)
    {
        state = QuerySvnNumber;
        return true;
    }

    retryBudget = reconnectAttempts;
    auto found = midi->findDevice (modelId);

    while (! found)
    {
        pauseThreadFor (retryPauseMs);

        if (threadShouldExit())
            return false;

        if (--retryBudget == 0)
            break;

        found = midi->findDevice (modelId);
    }

    if (found)
    {
        state = QuerySvnNumber;
        return true;
    }

    progress += failedReconnectProgress;
    post (new message::ProgressUpdate (progress));
    post (new message::UpdateStatus (message::statusFailed));

    return progress < 1.0;
}

void Downloader::stepQuerySvnNumber()
{
    retryBudget = svnQueryAttempts;
    auto answered = queryDeviceSvnNumber();

    while (! answered)
    {
        pauseThreadFor (retryPauseMs);

        if (threadShouldExit())
            return;

        if (--retryBudget == 0)
            break;

        answered = queryDeviceSvnNumber();
    }

    if (! answered)
        post (new message::UpdateStatus (message::statusFailed));
}

void Downloader::failUpdate()
{
    endPacedTransfer();
    state = Idle;

    // What was not sent is of no use to a later update, which collects the whole image again.
    {
        const juce::ScopedLock sl (packageQueueLock);
        packageQueue.clear();
    }

    post (new message::UpdateStatus (message::statusFailed));
}

void Downloader::beginPacedTransfer()
{
    if (! pacedTransfer)
        clock.beginPacedTransfer();

    pacedTransfer = true;
}

void Downloader::endPacedTransfer()
{
    if (pacedTransfer)
        clock.endPacedTransfer();

    pacedTransfer = false;
}

//==============================================================================
bool Downloader::queryDeviceSvnNumber()
{
    juce::String number;

    if (legacyDevice)
    {
        number = "VERYOLDLEGACY";
    }
    else
    {
        juce::Array<juce::uint8> reply;

        if (! midi->sendAndReceive (midi::protocol::svnNumberRequest (modelId, extendedRequests), reply, pollsPerRequest))
            return false;

        const auto unpacked = midi::protocol::unpackSvnAnswer (reply);

        if (numericSvnNumber)
        {
            // Fewer than four bytes hold no number: as good as no answer.
            if (! midi::protocol::svnNumberAsValue (unpacked, number))
                return false;
        }
        else
        {
            number = midi::protocol::svnNumberAsText (unpacked);
        }
    }

    post (new message::SVNUpdate (message::sourceDevice, number));
    return true;
}

void Downloader::sendFinishCommand()
{
    // The pedal restarts after the finish command; its reply, or the lack of one, decides nothing.
    juce::Array<juce::uint8> reply;
    midi->sendAndReceive (midi::protocol::finishCommand (modelId), reply, pollsPerRequest);
}

//==============================================================================
bool Downloader::takeFirstPackage (juce::Array<juce::uint8>& package)
{
    const juce::ScopedLock sl (packageQueueLock);

    if (packageQueue.isEmpty())
    {
        package.clearQuick();
        return false;
    }

    package.swapWith (packageQueue.getReference (0));
    packageQueue.remove (0);
    return true;
}

int Downloader::queuedPackages()
{
    const juce::ScopedLock sl (packageQueueLock);
    return packageQueue.size();
}

void Downloader::pauseThreadUntil (double deadline)
{
    clock.waitUntil (deadline, this);
}

void Downloader::pauseThreadFor (int ms)
{
    pauseThreadUntil (clock.getMillisecondCounter() + ms);
}

void Downloader::pauseMessageThreadFor (int ms)
{
    clock.waitUntil (clock.getMillisecondCounter() + ms, nullptr);
}

void Downloader::post (message::BaseMessage* m)
{
    jassert (controller != nullptr);
    controller->sendMessage (m);
}

} // namespace downloader
