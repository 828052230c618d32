#include "view/DefaultLookAndFeel.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{

juce::LookAndFeel* currentDefault()
{
    return &juce::LookAndFeel::getDefaultLookAndFeel();
}

/** Three views' worth of look and feel, each installed by its own scope, which a test ends in any order.
    The instances outlive the scopes, as in the views (declared before their scope). */
class DefaultLookAndFeelScopes : public ::testing::Test
{
protected:
    void SetUp() override { frameworkOwn = currentDefault(); }

    void TearDown() override
    {
        for (auto& s : scopes)
            s.reset();

        EXPECT_EQ (currentDefault(), frameworkOwn);
    }

    void install (int i) { scopes[(size_t) i].emplace (instances[(size_t) i]); }
    void end (int i) { scopes[(size_t) i].reset(); }
    juce::LookAndFeel* instance (int i) { return &instances[(size_t) i]; }

    juce::LookAndFeel* frameworkOwn = nullptr;
    juce::LookAndFeel_V3 instances[3];
    std::optional<view::ScopedDefaultLookAndFeel> scopes[3];
};

TEST_F (DefaultLookAndFeelScopes, NewestInstallationIsTheDefault)
{
    install (0);
    EXPECT_EQ (currentDefault(), instance (0));
    install (1);
    EXPECT_EQ (currentDefault(), instance (1));
}

TEST_F (DefaultLookAndFeelScopes, EndingTheDefaultHandsItToTheNewestLivingOne)
{
    // Panel, then two help windows; the older help window goes first (it is replaced), then the newer.
    install (0);
    install (1);
    install (2);

    end (1);
    EXPECT_EQ (currentDefault(), instance (2));

    end (2);
    EXPECT_EQ (currentDefault(), instance (0));

    end (0);
    EXPECT_EQ (currentDefault(), frameworkOwn);
}

TEST_F (DefaultLookAndFeelScopes, OldestEndingFirstLeavesTheNewerInPlace)
{
    install (0);
    install (1);
    end (0);
    EXPECT_EQ (currentDefault(), instance (1));

    install (2);
    end (2);
    EXPECT_EQ (currentDefault(), instance (1));

    end (1);
    EXPECT_EQ (currentDefault(), frameworkOwn);
}

TEST_F (DefaultLookAndFeelScopes, LeavesADefaultThatSomeoneElseInstalled)
{
    juce::LookAndFeel_V4 other;

    install (0);
    juce::LookAndFeel::setDefaultLookAndFeel (&other);
    end (0);
    EXPECT_EQ (currentDefault(), &other);

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

TEST_F (DefaultLookAndFeelScopes, ComponentsFollowTheHandBack)
{
    juce::Label label;
    install (0);
    install (1);
    EXPECT_EQ (&label.getLookAndFeel(), instance (1));

    end (1);
    EXPECT_EQ (&label.getLookAndFeel(), instance (0));
}

} // namespace
