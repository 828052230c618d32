#include "app/Application.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

namespace
{

// The arguments of a raw Windows command line, split the way the framework's argument array splits the
// program's own (CommandLineToArgvW), the program's name left out.
juce::StringArray argumentsOf (const wchar_t* commandLine)
{
    int count = 0;
    auto** argv = CommandLineToArgvW (commandLine, &count);
    juce::StringArray result;

    for (int i = 1; argv != nullptr && i < count; ++i)
        result.add (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (argv[i]))));

    LocalFree (argv);
    return result;
}

} // namespace

// Command lines as Windows hands them over: cmd keeps the blank before "&", launchers quote every
// argument. Windows' splitting ends an argument at a blank outside quotes, so the blank cmd keeps never
// reaches the option; one quoted with blanks inside is not the option.
TEST (ApplicationWindows, AutomaticModeFromTheCommandLineAsWindowsSplitsIt)
{
    const std::vector<std::pair<const wchar_t*, bool>> cases {
        { LR"(FirmwareUpdater.exe --autoupdate)", true },
        { LR"(FirmwareUpdater.exe --autoupdate )", true },              // cmd /c "... --autoupdate & echo": split off
        { LR"(FirmwareUpdater.exe " --autoupdate ")", false },
        { LR"("C:\Program Files\Korvane\FirmwareUpdater\FirmwareUpdater.exe" "--autoupdate")", true },
        { LR"(FirmwareUpdater.exe --AutoUpdate)", true },
        { LR"(FirmwareUpdater.exe)", false },
        { LR"(FirmwareUpdater.exe "")", false },
        { LR"(FirmwareUpdater.exe --autoupdate extra)", false },
        { LR"(FirmwareUpdater.exe "--autoupdate extra")", false },
    };

    for (auto& [commandLine, automatic] : cases)
        EXPECT_EQ (Application::isAutomaticMode (argumentsOf (commandLine)), automatic)
            << juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (commandLine)));
}
