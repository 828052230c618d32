#pragma once

#include "downloader/Downloader.h"
#include "midi/DeviceProtocol.h"
#include "model/TestImages.h"
#include "support/MessageLoop.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <vector>

namespace engine_test
{

using Bytes = juce::Array<juce::uint8>;
using Image = std::vector<Bytes>;

constexpr juce::uint8 zarminModelId = dev_image::modelId;

/** Time that moves only when the engine pauses: every pause ends at once and is recorded.

    It can also stand for a system whose timed waits end on a timer tick (Windows' 15.6 ms by default):
    a pause then ends on the first tick at or after its deadline, the tick being `fineTickMs` while the
    engine holds a paced transfer and `coarseTickMs` otherwise. Both 0 (the default): pauses end exactly
    on their deadline. */
class FakeClock final : public downloader::Downloader::Clock
{
public:
    double coarseTickMs = 0.0;
    double fineTickMs = 0.0;

    /** A call to beginPacedTransfer (true) or endPacedTransfer (false), at this time. */
    struct PacingCall
    {
        bool begin;
        double at;
    };

    void beginPacedTransfer() override
    {
        const std::lock_guard<std::mutex> l (lock);
        pacingCalls.push_back ({ true, now });
        paced = true;
    }

    void endPacedTransfer() override
    {
        const std::lock_guard<std::mutex> l (lock);
        pacingCalls.push_back ({ false, now });
        paced = false;
    }

    std::vector<PacingCall> getPacingCalls()
    {
        const std::lock_guard<std::mutex> l (lock);
        return pacingCalls;
    }

    double getMillisecondCounter() override
    {
        const std::lock_guard<std::mutex> l (lock);
        return now;
    }

    juce::int64 getWallClockMillis() override
    {
        const std::lock_guard<std::mutex> l (lock);
        return wallClockBase + (juce::int64) now;
    }

    void waitUntil (double deadline, const juce::Thread* wakeable) override
    {
        {
            const std::lock_guard<std::mutex> l (lock);
            pauses.push_back ({ deadline - now, wakeable != nullptr });

            const auto tick = paced ? fineTickMs : coarseTickMs;
            const auto end = tick > 0.0 ? std::ceil (deadline / tick) * tick : deadline;

            if (end > now)
                now = end;
        }

        if (onPause)
            onPause();
    }

    /** Runs at the end of every pause, on the pausing thread: lets a test wait for whatever real work
        (another thread's delivery, say) the pause stands for. Set before the engine starts. */
    std::function<void()> onPause;

    struct Pause
    {
        double ms;
        bool onEngineThread;
    };

    std::vector<Pause> getPauses()
    {
        const std::lock_guard<std::mutex> l (lock);
        return pauses;
    }

    /** How many pauses of `ms` were made, to a microsecond: the engine's deadlines are sums of
        milliseconds, and their rounding makes no pause of another length. */
    int countPauses (double ms)
    {
        int n = 0;
        for (auto& p : getPauses())
            n += std::abs (p.ms - ms) < 0.001 ? 1 : 0;
        return n;
    }

private:
    std::mutex lock;
    double now = 1000.0;
    juce::int64 wallClockBase = 1'700'000'000'000;
    std::vector<Pause> pauses;
    std::vector<PacingCall> pacingCalls;
    bool paced = false;
};

/** A scripted pedal link. Everything is recorded with the fake clock's time; every member is safe to read
    from the test while the engine's thread runs. */
class FakeLink final : public midi::MidiIf
{
public:
    explicit FakeLink (FakeClock* c = nullptr) : clock (c) {}

    // --- the script ------------------------------------------------------------------------------
    /** The first send that fails (1-based, counting every send call); 0: none fails. */
    int firstFailingSend = 0;
    /** findDevice succeeds from this call on (1-based); 0: never. */
    int findSucceedsFrom = 1;
    juce::String deviceName = "Zarmin3 boot";
    /** takeEraseDone returns true at this call (1-based); 0: never. */
    int eraseDoneAtPoll = 0;
    /** A package-done reply comes this long after each message sent (fake time); negative: never. */
    double packageDoneAfterMs = -1.0;
    /** Answers to sendAndReceive, in order; an empty entry means the pedal stays silent. When the list
        is used up, every further request goes unanswered. */
    std::vector<Bytes> answers;
    /** Run inside every send and every close, on the calling thread (the engine's), before anything else:
        lets a test look at that thread as the link sees it. Set before the engine starts. */
    std::function<void()> duringSend, duringClose;

    // --- what happened ----------------------------------------------------------------------------
    struct Sent
    {
        Bytes bytes;
        double at;
    };

    std::vector<Sent> getSent()
    {
        const std::lock_guard<std::mutex> l (lock);
        return sent;
    }

    std::vector<Bytes> getRequests()
    {
        const std::lock_guard<std::mutex> l (lock);
        return requests;
    }

    int getSendCalls()            { const std::lock_guard<std::mutex> l (lock); return sendCalls; }
    int getPollsAsked()           { const std::lock_guard<std::mutex> l (lock); return pollsAsked; }
    int getFindCalls()            { const std::lock_guard<std::mutex> l (lock); return findCalls; }
    int getCloseCalls()           { const std::lock_guard<std::mutex> l (lock); return closeCalls; }
    std::vector<int> getFindModelIds() { const std::lock_guard<std::mutex> l (lock); return findModelIds; }

    // --- midi::MidiIf --------------------------------------------------------------------------------
    bool findDevice (int modelId) override
    {
        const std::lock_guard<std::mutex> l (lock);
        ++findCalls;
        findModelIds.push_back (modelId);
        open = findSucceedsFrom > 0 && findCalls >= findSucceedsFrom;
        return open;
    }

    void close() override
    {
        if (duringClose)
            duringClose();

        const std::lock_guard<std::mutex> l (lock);
        ++closeCalls;
        open = false;
    }

    void getDeviceName (juce::String& name) override
    {
        const std::lock_guard<std::mutex> l (lock);
        name = open ? deviceName : juce::String();
    }

    bool sendAndReceive (const Bytes& request, Bytes& reply, int maxPolls) override
    {
        const std::lock_guard<std::mutex> l (lock);
        requests.push_back (request);
        pollsAsked = maxPolls;

        if (nextAnswer >= answers.size())
            return false;

        const auto& answer = answers[nextAnswer++];

        if (answer.isEmpty())
            return false;

        reply = answer;
        return true;
    }

    bool send (const Bytes& bytes) override
    {
        if (duringSend)
            duringSend();

        const std::lock_guard<std::mutex> l (lock);
        ++sendCalls;

        if (firstFailingSend > 0 && sendCalls >= firstFailingSend)
            return false;

        sent.push_back ({ bytes, timeNow() });
        return true;
    }

    bool takeEraseDone() override
    {
        const std::lock_guard<std::mutex> l (lock);
        ++erasePolls;
        return eraseDoneAtPoll > 0 && erasePolls == eraseDoneAtPoll;
    }

    bool takePackageDone() override
    {
        const std::lock_guard<std::mutex> l (lock);

        if (packageDoneAfterMs < 0.0 || sent.empty() || replied == sent.size())
            return false;

        if (timeNow() - sent.back().at < packageDoneAfterMs)
            return false;

        replied = sent.size();
        return true;
    }

private:
    double timeNow() const { return clock != nullptr ? clock->getMillisecondCounter() : juce::Time::getMillisecondCounterHiRes(); }

    FakeClock* clock;
    std::mutex lock;
    std::vector<Sent> sent;
    std::vector<Bytes> requests;
    size_t nextAnswer = 0;
    size_t replied = 0;
    int pollsAsked = 0;
    int sendCalls = 0, findCalls = 0, closeCalls = 0, erasePolls = 0;
    std::vector<int> findModelIds;
    bool open = false;
};

/** Stands in for the controller and the model together: records everything the engine sends and answers
    each NextPackageRequest with the image's next package, then with the empty answer. */
class ServingController final : public controller::ControllerIF
{
public:
    explicit ServingController (Image imageToServe = {}) : image (std::move (imageToServe)) {}

    downloader::Downloader* engine = nullptr;

    void processMessage (const message::BaseMessage& m) override
    {
        received.push_back (const_cast<message::BaseMessage*> (&m));

        if (m.getMessageType() == message::idOf (message::MessageType::NextPackageRequest) && serving && engine != nullptr)
        {
            threadRunningAtRequest.push_back (engine->isThreadRunning());
            const auto count = (int) image.size();
            const auto index = served++;
            engine->sendMessage (new message::NextPackageResponse (index, count, index < count ? image[(size_t) index] : Bytes()));
        }
    }

    int getExitCode() override { return 0; }

    const message::BaseMessage& at (size_t i) const { return *static_cast<const message::BaseMessage*> (received[i].get()); }

    int count (message::MessageType type) const
    {
        int n = 0;
        for (size_t i = 0; i < received.size(); ++i)
            n += at (i).getMessageType() == message::idOf (type) ? 1 : 0;
        return n;
    }

    std::vector<int> statuses() const
    {
        std::vector<int> s;
        for (size_t i = 0; i < received.size(); ++i)
            if (at (i).getMessageType() == message::idOf (message::MessageType::UpdateStatus))
                s.push_back (static_cast<const message::UpdateStatus&> (at (i)).getStatus());
        return s;
    }

    std::vector<double> progress() const
    {
        std::vector<double> p;
        for (size_t i = 0; i < received.size(); ++i)
            if (at (i).getMessageType() == message::idOf (message::MessageType::ProgressUpdate))
                p.push_back (static_cast<const message::ProgressUpdate&> (at (i)).getProgress());
        return p;
    }

    std::vector<juce::String> svnNumbers() const
    {
        std::vector<juce::String> s;
        for (size_t i = 0; i < received.size(); ++i)
            if (at (i).getMessageType() == message::idOf (message::MessageType::SVNUpdate))
            {
                const auto& u = static_cast<const message::SVNUpdate&> (at (i));
                s.push_back (u.getSource() == message::sourceDevice ? u.getNumber() : "wrong source");
            }
        return s;
    }

    Image image;
    bool serving = true;
    int served = 0;
    std::vector<bool> threadRunningAtRequest;
    std::vector<juce::Message::Ptr> received;
};

/** Starts an update on the engine and pumps the message loop until its run has ended: the thread has
    finished, or it idles after a failure. A failing engine is idle a moment before it posts the failure
    status, so a run that ends idle has ended once that status has arrived too. Then lets whatever the
    thread posted last arrive. */
inline bool runUpdate (downloader::Downloader& engine, const ServingController& controller,
                       const std::function<int()>& sendCalls, int timeoutMs = 20000)
{
    const auto failures = [&controller]
    {
        const auto s = controller.statuses();
        return std::count (s.begin(), s.end(), message::statusFailed);
    };

    const auto failuresBefore = failures();
    engine.sendMessage (new message::UpdateRequest());

    const auto ended = testing_support::pumpUntil ([&]
    {
        if (sendCalls() == 0)
            return false;

        if (engine.isThreadRunning() && engine.getState() != downloader::Downloader::Idle)
            return false;

        return engine.isThreadRunning() ? failures() > failuresBefore : true;
    }, timeoutMs);

    return testing_support::drainMessages() && ended;
}

} // namespace engine_test
