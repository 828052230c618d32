#pragma once

#include "controller/ViewInterface.h"
#include "view/HelpWindow.h"
#include "view/Updater.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace view
{

/** The view component and the program's main window. Its only content is the updater panel, to which it
    passes every view message except the help text; that opens a help window. Its close button asks the
    controller to end the program. */
class MainUI final : public ViewInterface,
                     public juce::DocumentWindow
{
public:
    explicit MainUI (controller::ControllerIF* controllerToUse);
    ~MainUI() override;

    void processMessage (const message::BaseMessage& m) override;
    void closeButtonPressed() override;

    /** The device and status lines as the panel shows them now. */
    juce::String getDeviceLine() const;
    juce::String getStatusLine() const;

    /** Whether windows can be shown at all. The application asks this before building the window and
        gives up with a message when there is no screen: without one the window stays off the desktop. */
    static bool isDisplayAvailable();

    void moved() override;
    void resized() override;

    /** A screen reader meets the panel's parts as the window's own, as in any dialog (Updater). */
    std::unique_ptr<juce::ComponentTraverser> createFocusTraverser() override;

private:
    void holdClientSize();

    // The panel is also the window's owned content; the base refers to it weakly, so deleting it here
    // leaves the base nothing to delete. The help window goes first, the panel after it.
    std::unique_ptr<Updater> panel;
    std::unique_ptr<HelpWindow> helpWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainUI)
};

} // namespace view
