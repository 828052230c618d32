#pragma once

#include "controller/DownloaderInterface.h"
#include "controller/ModelInterface.h"
#include "controller/ViewInterface.h"

namespace controller
{

/** The hub: every message between the view, the model and the update engine passes through here and is
    forwarded, turned into other messages, or ended. It also holds the state of the update flow and the
    exit code the program returns.

    Runs on the message thread only, so it needs no lock. Not final: the tests watch its traffic through
    a subclass that records what reaches processMessage. */
class Controller : public ControllerIF
{
public:
    Controller();
    ~Controller() override;

    void setView (view::ViewInterface* v) noexcept { view = v; }
    void setModel (model::ModelInterface* m) noexcept { model = m; }
    void setDownloader (downloader::DownloaderInterface* d) noexcept { downloader = d; }

    /** Nonzero: interactive; 0: automatic. Posts the first requests of the run. */
    void start (int interactiveMode);

    int getExitCode() override { return exitCode; }

    /** Settles the exit code as the run ends, however it ends. An unattended caller reads nothing but
        the code, so in automatic mode only a confirmed update leaves 0. The controller's own close
        request comes here; so does the application's shutdown, for the ends that the controller never
        sees (Ctrl+C, the session ending). */
    void settleExitCode() noexcept;

    void processMessage (const message::BaseMessage& m) override;

private:
    void closeRequested();
    void deviceFound (const juce::String& name);
    void deviceNotFound (const message::BaseMessage& m);
    void updateStatus (int status);
    void svnUpdate (int source, const juce::String& number);

    // Each of these quietly drops the message once the link is gone (after a close request).
    static void post (Endpoint* to, message::BaseMessage* m);
    static void forward (Endpoint* to, const message::BaseMessage& m);

    view::ViewInterface* view = nullptr;
    model::ModelInterface* model = nullptr;
    downloader::DownloaderInterface* downloader = nullptr;
    juce::String deviceSvnNumber { "-1" };
    juce::String imageSvnNumber { "-1" };
    int interactive = 1;
    bool updateStarted = false;
    int exitCode = 0;
    bool deviceSeen = false;
    bool successConcluded = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Controller)
};

} // namespace controller
