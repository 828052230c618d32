#pragma once

#include "message/Messages.h"

namespace controller
{

/** What every component endpoint does: any thread may post it a message with sendMessage; the framework
    delivers it later, in posting order, on the message thread, where processMessage handles it.

    Messages posted to an endpoint that has been destroyed are dropped by the framework (the listener's
    weak reference is gone), and so are messages posted after the application has been asked to quit. */
class Endpoint : public juce::MessageListener
{
public:
    ~Endpoint() override = default;

    /** Takes ownership of a message made with new and queues it for this endpoint. Returns at once. */
    void sendMessage (message::BaseMessage* m) { postMessage (m); }

    /** Queues a message that is being handled right now, unchanged, for this endpoint. The framework keeps
        the object alive until this second delivery is over. */
    void forwardMessage (const message::BaseMessage& m) { postMessage (const_cast<message::BaseMessage*> (&m)); }

    /** The component's own handler, on the message thread. */
    virtual void processMessage (const message::BaseMessage& m) = 0;

private:
    void handleMessage (const juce::Message& m) final
    {
        // Every message in the system is a BaseMessage.
        processMessage (static_cast<const message::BaseMessage&> (m));
    }
};

class ControllerIF : public Endpoint
{
public:
    /** The process exit code decided so far: 0 or -1. */
    virtual int getExitCode() = 0;
};

} // namespace controller

namespace model
{
class ModelInterface;
}
namespace view
{
class ViewInterface;
}
namespace downloader
{
class DownloaderInterface;
}
