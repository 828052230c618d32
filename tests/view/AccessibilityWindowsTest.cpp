// The main window as Windows' UI Automation gets it from the framework's providers, during an update
// and at its end. The window is asked for its root as a screen reader's UI Automation asks (WM_GETOBJECT
// with UiaRootObjectId); the stand-in for UIAutomationCore.dll (tests/windows/uia-standin), which the
// Windows test run puts where Windows keeps the real one, walks the providers and writes the tree out.
// The second case has a client in another process read the same states through the system's own core.

#include "WindowTestSupport.h"

#include "support/MessageLoop.h"
#include "support/RecordingController.h"

#include <iostream>
#include <windows.h>

namespace
{

/** Waits until the window, as it opens, has the keyboard focus; should another window on the display
    have taken it, the window is brought to the front as a user clicking it would. */
bool hasTheKeyboardFocus (view::MainUI& window)
{
    return testing_support::pumpUntil ([&]
    {
        if (window.hasKeyboardFocus (true))
            return true;

        window.toFront (true);
        return false;
    }, 5000, 20);
}

/** Feeds the window an update's messages, from the device found to 42 %, and lets it handle them. */
bool updatesTo42Percent (view::MainUI& window)
{
    for (auto* m : std::initializer_list<message::BaseMessage*> {
             new message::UpdateButtonDisable(),
             new message::ProductInfoResponse ("This software updater will update your Zarmin3 firmware to version 1.4.08"),
             new message::DeviceFound ("Zarmin3 Boot"), new message::UpdateButtonEnable(), new message::TextMessage ({}),
             new message::TextMessage ("Updating to new FW"), new message::UpdateButtonDisable(),
             new message::ProgressUpdate (0.42) })
        window.sendMessage (m);

    return testing_support::drainMessages();
}

/** Feeds the window the end of a successful update, and lets it handle it. */
bool endsTheUpdate (view::MainUI& window)
{
    window.sendMessage (new message::ProgressUpdate (1.0));
    window.sendMessage (new message::TextMessage ("Firmware upgrade successful"));
    return testing_support::drainMessages();
}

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

    ASSERT_TRUE (hasTheKeyboardFocus (window));
    ASSERT_TRUE (updatesTo42Percent (window));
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

    ASSERT_TRUE (endsTheUpdate (window));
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

/** What a UI Automation client in another process read of the main window through the system's own
    core: uia_client's output and exit code (tests/windows/uia-client), run while this process pumps
    the messages through which the core asks the window. */
struct Reading
{
    int exitCode = -1;
    juce::String output;

    /** The tree: the lines before the one that counts its elements ("7 elements"). */
    juce::String tree() const
    {
        juce::String result;

        for (const auto& line : juce::StringArray::fromLines (output))
        {
            if (isCount (line))
                break;

            result << line << "\n";
        }

        return result;
    }

    int count() const
    {
        for (const auto& line : juce::StringArray::fromLines (output))
            if (isCount (line))
                return line.getIntValue();

        return 0;
    }

    static bool isCount (const juce::String& line)
    {
        return line.endsWith (" elements") && line.upToFirstOccurrenceOf (" ", false, false).containsOnly ("0123456789");
    }

    bool answers (const juce::String& property) const { return ! output.fromFirstOccurrenceOf ("not answered (E_NOTIMPL): ", false, false).upToFirstOccurrenceOf ("\n", false, false).contains (property); }
};

Reading readOnceThroughTheCore (const juce::String& client)
{
    Reading reading;
    const juce::TemporaryFile out (".txt");
    SECURITY_ATTRIBUTES inherited { sizeof (SECURITY_ATTRIBUTES), nullptr, TRUE };
    const auto file = CreateFileW (out.getFile().getFullPathName().toWideCharPointer(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);

    if (file == INVALID_HANDLE_VALUE)
        return reading;

    STARTUPINFOW startup {};
    startup.cb = sizeof (startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = startup.hStdError = file;
    PROCESS_INFORMATION process {};
    std::wstring command = ("\"" + client + "\" \"Firmware Updater\" --wait-ms 10000").toWideCharPointer();
    const auto started = CreateProcessW (nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    CloseHandle (file);

    if (! started)
        return reading;

    testing_support::pumpUntil ([&] { return WaitForSingleObject (process.hProcess, 0) == WAIT_OBJECT_0; }, 30000, 20);
    DWORD code = 0;
    reading.exitCode = GetExitCodeProcess (process.hProcess, &code) && code != STILL_ACTIVE ? (int) code : -1;

    if (code == STILL_ACTIVE)
        TerminateProcess (process.hProcess, 1);

    CloseHandle (process.hProcess);
    CloseHandle (process.hThread);
    reading.output = out.getFile().loadFileAsString().removeCharacters ("\r");
    return reading;
}

/** A reading; asked again from a new client while the window gives no element yet (uia_client's 5). */
Reading readThroughTheCore (const juce::String& client)
{
    auto reading = readOnceThroughTheCore (client);

    for (int attempt = 1; reading.exitCode == 5 && attempt < 5; ++attempt)
    {
        testing_support::pumpFor (500);
        reading = readOnceThroughTheCore (client);
    }

    return reading;
}

/** The main window's tree as uia_client writes it, with the parts the core answers. */
juce::String expectedTree (const Reading& reading, const juce::String& status, int percent)
{
    const auto bar = juce::String (reading.answers ("IsValuePatternAvailable") ? " value \"" + juce::String (percent) + "%\"" : "")
                     + (reading.answers ("IsRangeValuePatternAvailable") ? " range " + juce::String (percent) + " in [0..100]" : "");
    const juce::String invoke = reading.answers ("IsInvokePatternAvailable") ? " Invoke" : "";

    return "Window \"Firmware Updater\" focused\n"
           "  Text \"This software updater will update your Zarmin3 firmware to version 1.4.08\" focused\n"
           "  Text \"Device: Zarmin3 Boot\"\n"
           "  Text \"Status: " + status + "\"\n"
           "  Text \"Update progress:\"\n"
           "  ProgressBar \"Update progress\"" + bar + "\n"
           "  Button \"update\" unavailable" + invoke + " help \"click here to update the product\"\n"
           "  Button \"Help\"" + invoke + " help \"click here to get help\"\n";
}

// The same states read by a client in another process through the system's own UI Automation core
// instead of the stand-in: Wine 10's, where tests/windows/uia-wine-test.sh runs this case with that core
// loaded and UIA_CLIENT naming the client. Elsewhere (the stand-in loaded, or Wine 8) it is skipped.
TEST (UiAutomationWindows, TheTreeThroughTheSystemsCoreDuringAnUpdateAndAtItsEnd)
{
    SKIP_WITHOUT_DISPLAY();

    wchar_t client[1024] {};

    if (GetEnvironmentVariableW (L"UIA_CLIENT", client, 1024) == 0)
        GTEST_SKIP() << "UIA_CLIENT names no UI Automation client (tests/windows/uia-wine-test.sh runs this case)";

    testing_support::RecordingController controller;
    view::MainUI window (&controller);

    ASSERT_TRUE (hasTheKeyboardFocus (window));
    ASSERT_TRUE (updatesTo42Percent (window));
    const auto during = readThroughTheCore (juce::String (client));

    if (during.exitCode == 77)
        GTEST_SKIP() << "this UI Automation core makes no node of a window: " << during.output;

    ASSERT_EQ (during.exitCode, 0) << during.output;
    EXPECT_EQ (during.count(), 8);
    EXPECT_EQ (during.tree(), expectedTree (during, "Updating to new FW", 42));

    ASSERT_TRUE (endsTheUpdate (window));
    const auto atTheEnd = readThroughTheCore (juce::String (client));

    ASSERT_EQ (atTheEnd.exitCode, 0) << atTheEnd.output;
    EXPECT_EQ (atTheEnd.tree(), expectedTree (atTheEnd, "Firmware upgrade successful", 100));

    // For the record of a run: what the core gave.
    std::cout << during.output << atTheEnd.output << std::flush;
}

} // namespace
