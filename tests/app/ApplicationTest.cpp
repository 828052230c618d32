#include "app/Application.h"

#include <gtest/gtest.h>

TEST (Application, AutomaticModeOnlyForTheWholeOptionInAnyCase)
{
    const std::vector<std::pair<const char*, bool>> cases {
        { "--autoupdate", true },   { "--AUTOUPDATE", true },        { "--AutoUpdate", true },
        { "", false },              { "--autoupdate extra", false }, { "extra --autoupdate", false },
        { " --autoupdate", false }, { "--autoupdate ", false },      { "-autoupdate", false },
        { "--auto-update", false }, { "autoupdate", false },         { "--autoupdat", false },
    };

    for (auto& [params, automatic] : cases)
        EXPECT_EQ (Application::isAutomaticMode (params), automatic) << '"' << params << '"';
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
