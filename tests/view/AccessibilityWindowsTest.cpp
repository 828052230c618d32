// The main window as Windows' UI Automation gets it from the framework's providers, during an update
// and at its end. The window is asked for its root as a screen reader's UI Automation asks (WM_GETOBJECT
// with UiaRootObjectId); the stand-in for UIAutomationCore.dll (tests/windows/uia-standin), which the
// Windows test run puts where Windows keeps the real one, walks the providers and writes the tree out.

#include "WindowTestSupport.h"

#include "support/MessageLoop.h"
#include "support/RecordingController.h"

#include <iostream>
#include <windows.h>

namespace
{

juce::String treeFromUiAutomation (juce::Component& window, const juce::File& log)
{
    log.deleteFile();
    SendMessageW (static_cast<HWND> (window.getWindowHandle()), WM_GETOBJECT, 0, static_cast<LPARAM> (static_cast<LONG> (-25)));
    return log.loadFileAsString();
}

TEST (UiAutomationWindows, TheTreeDuringAnUpdateAndAtItsEnd)
{
    SKIP_WITHOUT_DISPLAY();

    const juce::TemporaryFile log (".uia");
    SetEnvironmentVariableW (L"UIA_STANDIN_LOG", log.getFile().getFullPathName().toWideCharPointer());
    SetEnvironmentVariableW (L"UIA_STANDIN_PRESS", nullptr);

    testing_support::RecordingController controller;
    view::MainUI window (&controller);

    ASSERT_TRUE (testing_support::pumpUntil ([&]
    {
        if (window.hasKeyboardFocus (true))
            return true;

        window.toFront (true);
        return false;
    }, 5000, 20));

    for (auto* m : std::initializer_list<message::BaseMessage*> {
             new message::UpdateButtonDisable(),
             new message::ProductInfoResponse ("This software updater will update your Zarmin3 firmware to version 1.4.08"),
             new message::DeviceFound ("Zarmin3 Boot"), new message::UpdateButtonEnable(), new message::TextMessage ({}),
             new message::TextMessage ("Updating to new FW"), new message::UpdateButtonDisable(),
             new message::ProgressUpdate (0.42) })
        window.sendMessage (m);

    ASSERT_TRUE (testing_support::drainMessages());
    const auto during = treeFromUiAutomation (window, log.getFile());

    ASSERT_TRUE (during.isNotEmpty()) << "no tree was written: the stand-in is not the UIAutomationCore.dll loaded "
                                         "(scripts/windows-tests.sh installs it, gtest-under-wine.sh overrides Wine's own)";
    EXPECT_EQ (during,
               "== Firmware Updater\n"
               "Window \"Firmware Updater\"\n"
               "  Text \"This software updater will update your Zarmin3 firmware to version 1.4.08\" focused\n"
               "  Text \"Device: Zarmin3 Boot\"\n"
               "  Text \"Status: Updating to new FW\"\n"
               "  Text \"Update progress:\"\n"
               "  ProgressBar \"Update progress\" value \"42%\" range 42 in [0..100]\n"
               "  Button \"update\" unavailable Invoke help \"click here to update the product\"\n"
               "  Button \"Help\" Invoke help \"click here to get help\"\n");

    window.sendMessage (new message::ProgressUpdate (1.0));
    window.sendMessage (new message::TextMessage ("Firmware upgrade successful"));
    ASSERT_TRUE (testing_support::drainMessages());
    const auto atTheEnd = treeFromUiAutomation (window, log.getFile());

    EXPECT_EQ (atTheEnd,
               "== Firmware Updater\n"
               "Window \"Firmware Updater\"\n"
               "  Text \"This software updater will update your Zarmin3 firmware to version 1.4.08\" focused\n"
               "  Text \"Device: Zarmin3 Boot\"\n"
               "  Text \"Status: Firmware upgrade successful\"\n"
               "  Text \"Update progress:\"\n"
               "  ProgressBar \"Update progress\" value \"100%\" range 100 in [0..100]\n"
               "  Button \"update\" unavailable Invoke help \"click here to update the product\"\n"
               "  Button \"Help\" Invoke help \"click here to get help\"\n");

    // For the record of a run: what UI Automation was given.
    std::cout << during << atTheEnd << std::flush;
}

} // namespace
