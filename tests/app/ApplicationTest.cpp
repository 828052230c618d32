#include "app/Application.h"

#include <gtest/gtest.h>

// The arguments as the platform hands them over (the framework's argument array): automatic for the
// exact option alone, in any case. Blanks inside an argument come only from quoting, and make it
// another argument than the option.
TEST (Application, AutomaticModeOnlyForTheOptionAlone)
{
    const std::vector<std::pair<juce::StringArray, bool>> cases {
        { { "--autoupdate" }, true },
        { { "--AUTOUPDATE" }, true },
        { { "--AutoUpdate" }, true },
        { { "--autoupdate " }, false },          // quoted as one argument: "--autoupdate "
        { { " --autoupdate\t" }, false },
        { {}, false },
        { { "" }, false },
        { { "--autoupdate", "extra" }, false },
        { { "extra", "--autoupdate" }, false },
        { { "--autoupdate", "" }, false },       // a further argument, even an empty one
        { { "--autoupdate extra" }, false },     // one argument that holds more than the option
        { { "\"--autoupdate\"" }, false },      // quotes that the platform kept are part of the text
        { { "-autoupdate" }, false },
        { { "--auto-update" }, false },
        { { "autoupdate" }, false },
        { { "--autoupdat" }, false },
    };

    for (auto& [arguments, automatic] : cases)
        EXPECT_EQ (Application::isAutomaticMode (arguments), automatic)
            << arguments.joinIntoString ("|", 0, -1).quoted();
}

// Constructing the application object only registers it as the instance; nothing of JUCE's start-up
// runs, so it is safe inside the test binary as long as it is gone again before the next test.
TEST (Application, NameVersionAndSingleInstance)
{
    Application app;
    EXPECT_EQ (juce::JUCEApplication::getInstance(), &app);
    EXPECT_EQ (app.getApplicationName(), "Reflashor by Korvane");
    EXPECT_EQ (app.getApplicationVersion(), "2.0");
    EXPECT_FALSE (app.moreThanOneInstanceAllowed());
}

TEST (Application, ShutdownWithNothingAssembledPausesAndKeepsExitCodeZero)
{
    Application app;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    app.shutdown();
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

    EXPECT_GE (elapsed, 200.0);
    EXPECT_EQ (app.getApplicationReturnValue(), 0);
}
