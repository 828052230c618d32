#pragma once

#include "controller/Endpoint.h"

#include <vector>

namespace testing_support
{

/** Stands in for the controller (or any endpoint): keeps every message it is sent, in arrival order.
    Asserts that each one arrives on the message thread. */
class RecordingController final : public controller::ControllerIF
{
public:
    void processMessage (const message::BaseMessage& m) override
    {
        jassert (juce::MessageManager::getInstance()->isThisTheMessageThread());
        onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        received.push_back (const_cast<message::BaseMessage*> (&m));
    }

    int getExitCode() override { return 0; }

    int count (message::MessageType type) const
    {
        int n = 0;
        for (auto& m : received)
            n += (get (m).getMessageType() == message::idOf (type)) ? 1 : 0;
        return n;
    }

    /** The messages of one kind, in arrival order. */
    template <typename Kind>
    std::vector<const Kind*> all (message::MessageType type) const
    {
        std::vector<const Kind*> result;
        for (auto& m : received)
            if (get (m).getMessageType() == message::idOf (type))
                result.push_back (static_cast<const Kind*> (&get (m)));
        return result;
    }

    std::vector<int> types() const
    {
        std::vector<int> result;
        for (auto& m : received)
            result.push_back (get (m).getMessageType());
        return result;
    }

    static const message::BaseMessage& get (const juce::Message::Ptr& m)
    {
        return *static_cast<const message::BaseMessage*> (m.get());
    }

    std::vector<juce::Message::Ptr> received;
    bool onMessageThread = true;
};

} // namespace testing_support
