#include <gtest/gtest.h>

#include "support/MessageLoop.h"
#include "view/JuceSeam.h"
#include "view/lookandfeel/korvane_LookAndFeel.h"

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

using namespace juce;

namespace
{
//==============================================================================
// Colours the drawing is expected to produce.
constexpr uint32 windowBackground = 0xff0e222c;
constexpr uint32 buttonBody       = 0xff16323f;
constexpr uint32 accent           = 0xff2a657b;
constexpr uint32 disabledGrey     = 0xff445b65;
constexpr uint32 flatGrey         = 0xff595c5d;
constexpr uint32 toggledGrey      = 0xff999999;
constexpr uint32 lightText        = 0xffcfcfcf;
constexpr uint32 progressText     = 0xffe2e2e2;
constexpr uint32 cyan             = 0xff00ffff;
constexpr uint32 black            = 0xff000000;
constexpr uint32 transparent      = 0x00000000;

constexpr int tolerance = 3;

/** Largest difference of one channel; for an expected transparent pixel only the alpha counts, as the
    colour of a transparent pixel means nothing. */
int distance (Colour actual, Colour expected)
{
    if (expected.getAlpha() == 0)
        return actual.getAlpha();

    return jmax (std::abs (actual.getAlpha() - expected.getAlpha()),
                 std::abs (actual.getRed()   - expected.getRed()),
                 std::abs (actual.getGreen() - expected.getGreen()),
                 std::abs (actual.getBlue()  - expected.getBlue()));
}

Colour over (Colour background, Colour foreground, float alpha)
{
    return background.overlaidWith (foreground.withAlpha (alpha));
}

bool hasPixelNear (const Image& image, Rectangle<int> area, Colour wanted, int tol)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (distance (image.getPixelAt (x, y), wanted) <= tol)
                return true;

    return false;
}

/** The brightest channel value of any pixel in the area: over a dark background, the full colour of
    text strokes that cover whole pixels. */
int brightest (const Image& image, Rectangle<int> area)
{
    int result = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            result = jmax (result, (int) c.getRed(), (int) c.getGreen(), (int) c.getBlue());
        }

    return result;
}

/** Checks the colour of text drawn over a flat background. Small text rarely covers a whole pixel, so
    the pixel that differs most from the background is taken as the text colour mixed with the
    background; it must lie on the line from the background to the expected colour, at least half way
    and not beyond it. */
void expectTextColour (const Image& image, Rectangle<int> area, Colour background, Colour text)
{
    Colour strongest = background;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (distance (image.getPixelAt (x, y), background) > distance (strongest, background))
                strongest = image.getPixelAt (x, y);

    const int channels[][3] = { { strongest.getRed(),   background.getRed(),   text.getRed() },
                                { strongest.getGreen(), background.getGreen(), text.getGreen() },
                                { strongest.getBlue(),  background.getBlue(),  text.getBlue() } };

    // How far towards the text colour, read on the channel that changes most.
    float mix = 0.0f;
    int widest = 0;

    for (const auto& c : channels)
        if (std::abs (c[2] - c[1]) > widest)
        {
            widest = std::abs (c[2] - c[1]);
            mix = (float) (c[0] - c[1]) / (float) (c[2] - c[1]);
        }

    EXPECT_GE (mix, 0.5f) << "strongest text pixel " << strongest.toString();
    EXPECT_LE (mix, 1.05f) << "strongest text pixel " << strongest.toString();

    for (const auto& c : channels)
        EXPECT_NEAR (c[0], (float) c[1] + mix * (float) (c[2] - c[1]), 4.0f) << "strongest text pixel " << strongest.toString();
}

/** The smallest rectangle that holds every pixel of the image differing from the background under it
    (which may change along the row) by more than a quarter of full scale: the strokes of text, without
    the faintest edges of their smoothing. */
Rectangle<int> inkBounds (const Image& image, std::function<Colour (int x)> backgroundAt)
{
    Rectangle<int> ink;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (distance (image.getPixelAt (x, y), backgroundAt (x)) > 0x40)
                ink = ink.isEmpty() ? Rectangle<int> (x, y, 1, 1) : ink.getUnion ({ x, y, 1, 1 });

    return ink;
}

Image canvas (int w, int h, Colour background = Colour (transparent))
{
    Image image (Image::ARGB, w, h, true);
    image.clear (image.getBounds(), background);
    return image;
}

Image snapshot (Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

//==============================================================================
struct Probe
{
    int x, y;
    uint32 argb;
};

/** One drawing and what it must show: pixels at known places, and checks that are not single pixels. */
struct DrawingCase
{
    std::string name;
    std::function<Image (korvane_LookAndFeel&)> render;
    std::vector<Probe> probes;
    std::function<void (const Image&)> extra = {};
};

std::ostream& operator<< (std::ostream& os, const DrawingCase& c) { return os << c.name; }

//==============================================================================
Image drawProgress (korvane_LookAndFeel& lf, double value, const String& text = {})
{
    double progress = value;
    ProgressBar bar (progress);
    bar.setSize (536, 20);

    auto image = canvas (536, 20);
    Graphics g (image);
    lf.drawProgressBar (g, bar, 536, 20, value, text);
    return image;
}

const Colour stripeColour = over (Colour (black), Colour (accent), 0.85f);

/** The busy pattern: stripes of 85 % accent over black, half of each 40-pixel period; never a full fill. */
void expectStripes (const Image& image)
{
    for (const int y : { 0, 10, 19 })
    {
        int blackCount = 0, stripeCount = 0;

        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            blackCount  += distance (c, Colour (black)) <= tolerance ? 1 : 0;
            stripeCount += distance (c, stripeColour) <= tolerance ? 1 : 0;

            // Nothing brighter than a stripe: no full fill, no text.
            ASSERT_LE (c.getBlue(), stripeColour.getBlue() + tolerance) << "x " << x << " y " << y;
        }

        EXPECT_NEAR (stripeCount, 536 / 2, 536 / 10) << "row " << y;
        EXPECT_NEAR (blackCount,  536 / 2, 536 / 10) << "row " << y;
    }

    // The pattern repeats every 2 x height pixels.
    for (int x = 0; x + 40 < image.getWidth(); ++x)
        ASSERT_LE (distance (image.getPixelAt (x, 10), image.getPixelAt (x + 40, 10)), tolerance) << "x " << x;
}

Image paintButton (korvane_LookAndFeel& lf, const String& text, std::function<void (TextButton&)> setUp)
{
    TextButton button (text);
    button.setLookAndFeel (&lf);
    button.setSize (100, 30);
    setUp (button);
    return snapshot (button);
}

const Rectangle<int> buttonTextArea (30, 5, 40, 20);

std::vector<Probe> ordinaryButtonProbes()
{
    // Outline 1.2 wide on the half-pixel line covers the edge pixels wholly and 10 % of the next ones.
    return { { 10, 15, buttonBody }, { 0, 15, accent }, { 99, 15, accent }, { 10, 0, accent }, { 10, 29, accent },
             { 1, 15, Colour (buttonBody).interpolatedWith (Colour (accent), 0.1f).getARGB() },
             { 0, 0, transparent }, { 99, 0, transparent }, { 0, 29, transparent }, { 99, 29, transparent } };
}

void expectOrdinaryButtonText (const Image& image)
{
    expectTextColour (image, buttonTextArea, Colour (buttonBody), Colour (lightText));
}

Image paintLabel (korvane_LookAndFeel& lf, bool enabled)
{
    Label label ({}, "HHHH");
    label.setLookAndFeel (&lf);
    label.setFont (juce_seam::font (30.0f));
    label.setColour (Label::outlineColourId, Colours::white);
    label.setSize (200, 40);
    label.setEnabled (enabled);

    auto image = canvas (200, 40, Colours::black);
    Graphics g (image);
    label.paintEntireComponent (g, false);
    return image;
}

const Rectangle<int> labelInside (2, 2, 196, 36);

//==============================================================================
Image paintGlassButton (korvane_LookAndFeel& lf, int type, bool toggled, bool enabled, bool highlighted,
                        Colour background = Colour (transparent))
{
    std::unique_ptr<Button> button (lf.createDocumentWindowButton (type));
    auto* glass = dynamic_cast<korvane_LookAndFeel::GlassWindowButton*> (button.get());

    if (glass == nullptr)
    {
        ADD_FAILURE() << "no glass button for type " << type;
        return canvas (40, 40);
    }

    glass->setSize (40, 40);
    glass->setToggleState (toggled, dontSendNotification);
    glass->setEnabled (enabled);

    auto image = canvas (40, 40, background);
    Graphics g (image);
    glass->paintButton (g, highlighted, highlighted);
    return image;
}

// The 40 x 40 glass circle spans y 2..38, 0xff999999 at the top to 0xffe6e6e6 at the bottom.
uint32 glassGrey (float pixelY)
{
    const auto level = (uint8) roundToInt (153.0f + (pixelY + 0.5f - 2.0f) / 36.0f * 77.0f);
    return Colour (level, level, level).getARGB();
}

//==============================================================================
// A ring drawn in the area (20, 10, 100, 100) of a 140 x 120 canvas: centre (70, 60), radius 46, its
// middle circle at 0.89 x 46, from -2.5 to +2.5 radians, at half its range (angle 0, 12 o'clock).
Image paintRotary (korvane_LookAndFeel& lf, bool enabled)
{
    Slider slider (Slider::Rotary, Slider::NoTextBox);
    slider.setLookAndFeel (&lf);
    slider.setColour (Slider::rotarySliderFillColourId, Colour (0x80ff0000));
    slider.setEnabled (enabled);

    auto image = canvas (140, 120);
    Graphics g (image);
    lf.drawRotarySlider (g, 20, 10, 100, 100, 0.5f, -2.5f, 2.5f, slider);
    return image;
}

Probe onRing (float angle, float radius, uint32 argb)
{
    return { (int) std::floor (70.0f + radius * std::sin (angle)),
             (int) std::floor (60.0f - radius * std::cos (angle)), argb };
}

std::vector<Probe> rotaryProbes (uint32 value, uint32 rest)
{
    const auto mid = 0.89f * 46.0f;

    return { onRing (-1.0f, mid, value),            // value arc
             onRing (1.0f, mid, rest),              // rest of the ring
             onRing (0.07f, mid, value),            // cap at the position, reaching into the rest
             onRing (2.58f, mid, rest),             // cap past the end angle
             onRing (-2.58f, mid, value),           // cap before the start angle
             onRing (2.8f, mid, transparent),       // the gap beyond the caps
             onRing (1.0f, 48.0f, transparent),     // outside the ring
             onRing (1.0f, 33.0f, transparent),     // inside the ring
             { 70, 60, transparent } };             // no pointer
}

//==============================================================================
Image paintComboBox (korvane_LookAndFeel& lf, bool enabled)
{
    ComboBox box;
    box.setLookAndFeel (&lf);
    box.setEnabled (enabled);

    auto image = canvas (100, 20);
    Graphics g (image);
    lf.drawComboBox (g, 100, 20, false, 80, 0, 20, 20, box);
    return image;
}

std::vector<Probe> comboProbes (uint32 body, uint32 arrow)
{
    // Corners of radius 3: (1, 3) lies wholly inside the curve, (0, 0) outside. The arrow's wedge is cut
    // off by the line from (90, 17) to (97, 10); its corner is rounded about (93.5, 13.5).
    return { { 10, 10, body }, { 1, 3, body }, { 0, 0, transparent }, { 99, 19, transparent },
             { 95, 14, arrow }, { 92, 12, body } };
}

Image paintSliderTrack (korvane_LookAndFeel& lf, Slider::SliderStyle style, int w, int h)
{
    Slider slider (style, Slider::NoTextBox);
    slider.setLookAndFeel (&lf);
    slider.setColour (Slider::trackColourId, Colours::red);
    slider.setSize (w, h);

    auto image = canvas (w, h);
    Graphics g (image);
    lf.drawLinearSliderBackground (g, 0, 0, w, h, 100.0f, 0.0f, 200.0f, style, slider);
    return image;
}

Image paintLinearSlider (korvane_LookAndFeel& lf, Slider::SliderStyle style)
{
    Slider slider (style, Slider::NoTextBox);
    slider.setLookAndFeel (&lf);
    slider.setSize (200, 20);

    auto image = canvas (200, 20);
    Graphics g (image);
    lf.drawLinearSlider (g, 0, 0, 200, 20, 100.0f, 0.0f, 200.0f, style, slider);
    return image;
}

//==============================================================================
Image paintTab (korvane_LookAndFeel& lf, TabbedButtonBar::Orientation orientation, int w, int h,
                const String& text, bool front)
{
    TabbedButtonBar bar (orientation);
    TabBarButton button (text, bar);
    button.setLookAndFeel (&lf);
    button.setSize (w, h);
    button.setToggleState (front, dontSendNotification);

    auto image = canvas (w, h);
    Graphics g (image);
    lf.drawTabButton (button, g, false, false);
    return image;
}

std::vector<Probe> tabProbes (uint32 body)
{
    return { { 5, 46, body }, { 0, 0, transparent }, { 79, 0, transparent },
             { 0, 49, buttonBody }, { 79, 49, buttonBody }, { 0, 25, buttonBody } };
}

//==============================================================================
std::vector<DrawingCase> drawingCases()
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    return {
        { "ProgressHalfFills268Of536",
          [] (auto& lf) { return drawProgress (lf, 0.5); },
          { { 0, 10, accent }, { 267, 0, accent }, { 267, 19, accent }, { 268, 0, black }, { 268, 19, black },
            { 535, 10, black } } },

        { "ProgressOneFillsAll",
          [] (auto& lf) { return drawProgress (lf, 1.0); },
          { { 0, 0, accent }, { 535, 19, accent } } },

        { "ProgressZeroIsBlack",
          [] (auto& lf) { return drawProgress (lf, 0.0); },
          { { 0, 0, black }, { 535, 19, black } } },

        { "ProgressNegativeStripes",
          [] (auto& lf) { return drawProgress (lf, -1.0); }, {}, expectStripes },

        { "ProgressAboveOneStripes",
          [] (auto& lf) { return drawProgress (lf, 1.5); }, {}, expectStripes },

        { "ProgressNaNStripes",
          [nan] (auto& lf) { return drawProgress (lf, nan); }, {}, expectStripes },

        { "ProgressBarComponentShowsPercentage",
          [] (auto& lf)
          {
              double progress = 0.5;
              ProgressBar bar (progress);
              bar.setLookAndFeel (&lf);
              bar.setSize (536, 20);
              return snapshot (bar);
          },
          { { 267, 1, accent }, { 268, 1, black } },
          [] (const Image& image)
          {
              // "50%" and nothing else, centred on the bar, in the text colour over the filled half and
              // over the black. JUCE 7 and 8 smooth and place the glyphs differently (8 draws them a
              // pixel higher, with no stroke covering a whole pixel), hence no single pixel's value.
              const auto ink = inkBounds (image, [] (int x) { return Colour (x < 268 ? accent : black); });
              ASSERT_FALSE (ink.isEmpty());
              EXPECT_NEAR (ink.toFloat().getCentreX(), 268.0f, 1.0f) << ink.toString();
              EXPECT_NEAR (ink.toFloat().getCentreY(), 10.0f, 1.0f) << ink.toString();
              EXPECT_GE (ink.getWidth(), 16) << ink.toString();   // three characters of the 12-pixel font
              EXPECT_LE (ink.getWidth(), 26) << ink.toString();
              EXPECT_GE (ink.getHeight(), 7) << ink.toString();
              EXPECT_LE (ink.getHeight(), 10) << ink.toString();

              expectTextColour (image, ink.withRight (268), Colour (accent), Colour (progressText));
              expectTextColour (image, ink.withLeft (268), Colour (black), Colour (progressText));
          } },

        { "ProgressBarComponentBusyShowsNoText",
          [] (auto& lf)
          {
              double progress = -1.0;
              ProgressBar bar (progress);
              bar.setLookAndFeel (&lf);
              bar.setSize (536, 20);
              bar.setVisible (true);          // starts the bar's timer, which takes up the new value
              testing_support::pumpFor (200);
              return snapshot (bar);
          },
          {}, expectStripes },

        { "OrdinaryButton",
          [] (auto& lf) { return paintButton (lf, "HH", [] (TextButton&) {}); },
          ordinaryButtonProbes(), expectOrdinaryButtonText },

        { "DisabledOrdinaryButtonLooksEnabled",
          [] (auto& lf) { return paintButton (lf, "HH", [] (TextButton& b) { b.setEnabled (false); }); },
          ordinaryButtonProbes(), expectOrdinaryButtonText },

        { "ConnectedLeftButtonHasSquareLeftCorners",
          [] (auto& lf) { return paintButton (lf, {}, [] (TextButton& b) { b.setConnectedEdges (Button::ConnectedOnLeft); }); },
          { { 0, 0, accent }, { 0, 29, accent }, { 99, 0, transparent }, { 99, 29, transparent }, { 50, 15, buttonBody } } },

        { "HighlightedButtonOutlineIsThicker",
          [] (auto& lf)
          {
              TextButton button;
              button.setSize (100, 30);
              auto image = canvas (100, 30);
              Graphics g (image);
              lf.drawButtonBackground (g, button, Colours::red, true, false);
              return image;
          },
          // 1.7 wide on the half-pixel line: 35 % of the second pixel is outline.
          { { 0, 15, accent }, { 1, 15, Colour (buttonBody).interpolatedWith (Colour (accent), 0.35f).getARGB() },
            { 50, 15, buttonBody } } },

        { "ToggleButtonOn",
          [] (auto& lf)
          {
              return paintButton (lf, "HH", [] (TextButton& b)
              {
                  b.setClickingTogglesState (true);
                  b.setToggleState (true, dontSendNotification);
              });
          },
          { { 10, 15, toggledGrey }, { 0, 15, toggledGrey }, { 10, 0, toggledGrey } },
          [] (const Image& image) { expectTextColour (image, buttonTextArea, Colour (toggledGrey), Colour (cyan)); } },

        { "ToggleButtonOff",
          [] (auto& lf) { return paintButton (lf, "HH", [] (TextButton& b) { b.setClickingTogglesState (true); }); },
          { { 10, 15, flatGrey }, { 0, 15, toggledGrey }, { 10, 29, toggledGrey } },
          [] (const Image& image) { expectTextColour (image, buttonTextArea, Colour (flatGrey), Colour (cyan)); } },

        { "DisabledToggleButtonHalvesTextAlpha",
          [] (auto& lf)
          {
              return paintButton (lf, "HH", [] (TextButton& b)
              {
                  b.setClickingTogglesState (true);
                  b.setEnabled (false);
              });
          },
          { { 10, 15, flatGrey }, { 0, 15, toggledGrey } },
          [] (const Image& image)
          {
              expectTextColour (image, buttonTextArea, Colour (flatGrey), over (Colour (flatGrey), Colour (cyan), 0.5f));
          } },

        { "TinyButtonDrawsNoBackground",
          [] (auto& lf)
          {
              TextButton button;
              button.setSize (1, 30);
              auto image = canvas (1, 30);
              Graphics g (image);
              lf.drawButtonBackground (g, button, Colours::red, true, true);
              return image;
          },
          { { 0, 0, transparent }, { 0, 15, transparent }, { 0, 29, transparent } } },

        { "EnabledLabel",
          [] (auto& lf) { return paintLabel (lf, true); },
          { { 0, 0, 0xffffffff }, { 199, 39, 0xffffffff } },
          [] (const Image& image) { EXPECT_NEAR (brightest (image, labelInside), 0xcf, tolerance); } },

        { "DisabledLabelFadesTo0248",
          [] (auto& lf) { return paintLabel (lf, false); },
          { { 0, 0, 0xff3f3f3f }, { 199, 39, 0xff3f3f3f } },         // white at 0.248 over black
          [] (const Image& image) { EXPECT_NEAR (brightest (image, labelInside), roundToInt (0xcf * 0.248), tolerance); } },

        { "InactiveTitleBarIsFlatGrey",
          [] (auto& lf)
          {
              DocumentWindow window ("WWW", Colours::white, DocumentWindow::allButtons, false);
              window.setLookAndFeel (&lf);
              auto image = canvas (300, 24);
              Graphics g (image);
              lf.drawDocumentWindowTitleBar (window, g, 300, 24, 0, 300, nullptr, false);
              return image;
          },
          { { 2, 1, flatGrey }, { 2, 22, flatGrey }, { 297, 1, flatGrey }, { 297, 22, flatGrey }, { 100, 12, flatGrey } },
          [] (const Image& image)
          {
              // The inactive title: the white background with black laid over it at 0.4.
              EXPECT_NEAR (brightest (image, { 110, 0, 80, 24 }), 0x99, tolerance);
              EXPECT_TRUE (hasPixelNear (image, { 110, 0, 80, 24 }, Colour (0xff999999), tolerance));
          } },

        { "CloseButtonGlassCircleAndCross",
          [] (auto& lf) { return paintGlassButton (lf, DocumentWindow::closeButton, false, true, true); },
          { { 20, 4, glassGrey (4) }, { 20, 36, glassGrey (36) }, { 3, 20, glassGrey (20) },
            { 20, 20, over (Colour (glassGrey (20)), Colours::black, 0.9f).getARGB() },
            { 0, 0, transparent }, { 39, 39, transparent } } },

        { "DisabledCloseButtonAtRest",
          [] (auto& lf) { return paintGlassButton (lf, DocumentWindow::closeButton, false, false, false, Colours::white); },
          // circle at alpha 0.275 over white, then the cross in black at 0.2475
          { { 20, 20, over (over (Colours::white, Colour (glassGrey (20)), 0.275f), Colours::black, 0.2475f).getARGB() },
            { 0, 0, 0xffffffff } } },

        { "MaximiseButtonShowsPlus",
          [] (auto& lf) { return paintGlassButton (lf, DocumentWindow::maximiseButton, false, true, true); },
          { { 7, 12, glassGrey (12) }, { 20, 8, over (Colour (glassGrey (8)), Colours::black, 0.9f).getARGB() } } },

        { "FullScreenButtonShowsCorner",
          [] (auto& lf) { return paintGlassButton (lf, DocumentWindow::maximiseButton, true, true, true); },
          { { 7, 12, over (Colour (glassGrey (12)), Colours::black, 0.9f).getARGB() } } },

        { "RotarySliderRingAndCaps",
          [] (auto& lf) { return paintRotary (lf, true); },
          rotaryProbes (0xffff0000, windowBackground) },

        { "DisabledRotarySlider",
          [] (auto& lf) { return paintRotary (lf, false); },
          rotaryProbes (disabledGrey, buttonBody) },

        { "ComboBox",
          [] (auto& lf) { return paintComboBox (lf, true); },
          comboProbes (windowBackground, lightText) },

        { "DisabledComboBox",
          [] (auto& lf) { return paintComboBox (lf, false); },
          comboProbes (disabledGrey, buttonBody) },

        { "PopupMenuBackground",
          [] (auto& lf)
          {
              auto image = canvas (50, 30);
              Graphics g (image);
              lf.drawPopupMenuBackground (g, 50, 30);
              return image;
          },
          { { 0, 0, windowBackground }, { 25, 15, windowBackground }, { 49, 29, windowBackground } } },

        // Thumb radius 9: a track 2.25 thick about the middle line, the trackColourId's colour.
        { "HorizontalSliderTrack",
          [] (auto& lf) { return paintSliderTrack (lf, Slider::LinearHorizontal, 200, 20); },
          { { 0, 9, 0xffff0000 }, { 100, 10, 0xffff0000 }, { 199, 10, 0xffff0000 },
            { 100, 7, transparent }, { 100, 12, transparent } } },

        { "VerticalSliderTrack",
          [] (auto& lf) { return paintSliderTrack (lf, Slider::LinearVertical, 20, 200); },
          { { 9, 20, 0xffff0000 }, { 10, 100, 0xffff0000 }, { 10, 180, 0xffff0000 },
            { 7, 100, transparent }, { 12, 100, transparent } } },

        { "LinearSliderThumbIsASphereAtThePosition",
          [] (auto& lf) { return paintLinearSlider (lf, Slider::LinearHorizontal); },
          {},
          [] (const Image& image)
          {
              // A sphere of diameter 16 centred on (100, 10), over the track.
              EXPECT_EQ (image.getPixelAt (100, 3).getAlpha(), 255);
              EXPECT_EQ (image.getPixelAt (100, 16).getAlpha(), 255);
              EXPECT_EQ (image.getPixelAt (100, 0).getAlpha(), 0);
              EXPECT_EQ (image.getPixelAt (80, 3).getAlpha(), 0);
          } },

        { "LinearBarSliderHasNoThumb",
          [] (auto& lf) { return paintLinearSlider (lf, Slider::LinearBar); },
          { { 100, 3, transparent }, { 100, 16, transparent }, { 100, 10, lightText } } },

        { "FrontTabRoundedTopSquareBottom",
          [] (auto& lf) { return paintTab (lf, TabbedButtonBar::TabsAtTop, 80, 50, "Tab", true); },
          tabProbes (buttonBody),
          [] (const Image& image)
          {
              expectTextColour (image, { 5, 10, 70, 30 }, Colour (buttonBody), Colour (lightText));
          } },

        { "BackTab",
          [] (auto& lf) { return paintTab (lf, TabbedButtonBar::TabsAtTop, 80, 50, "Tab", false); },
          tabProbes (windowBackground),
          [] (const Image& image)
          {
              expectTextColour (image, { 5, 10, 70, 30 }, Colour (windowBackground), Colour (0xff35454d));
          } },

        { "LeftTabTextReadsHorizontally",
          [] (auto& lf) { return paintTab (lf, TabbedButtonBar::TabsAtLeft, 120, 40, "Wide", true); },
          { { 5, 36, buttonBody } },
          [] (const Image& image)
          {
              Rectangle<int> text;

              for (int y = 8; y < 36; ++y)
                  for (int x = 3; x < 117; ++x)
                      if (distance (image.getPixelAt (x, y), Colour (buttonBody)) > 40)
                          text = text.isEmpty() ? Rectangle<int> (x, y, 1, 1) : text.getUnion ({ x, y, 1, 1 });

              EXPECT_GT (text.getWidth(), 2 * text.getHeight()) << text.toString();
          } },
    };
}

class LookAndFeelDrawing : public ::testing::TestWithParam<DrawingCase>
{
protected:
    korvane_LookAndFeel lf;
};

TEST_P (LookAndFeelDrawing, ShowsTheExpectedPixels)
{
    const auto& c = GetParam();
    const auto image = c.render (lf);

    ASSERT_TRUE (image.isValid());

    for (const auto& p : c.probes)
        EXPECT_LE (distance (image.getPixelAt (p.x, p.y), Colour (p.argb)), tolerance)
            << "at (" << p.x << ", " << p.y << "): got " << image.getPixelAt (p.x, p.y).toString()
            << ", want " << Colour (p.argb).toString();

    if (c.extra)
        c.extra (image);
}

INSTANTIATE_TEST_SUITE_P (Cases, LookAndFeelDrawing, ::testing::ValuesIn (drawingCases()),
                          [] (const ::testing::TestParamInfo<DrawingCase>& param) { return param.param.name; });

//==============================================================================
TEST (LookAndFeelTitleBarButtons, OnlySingleKnownTypesMakeButtons)
{
    korvane_LookAndFeel lf;

    const struct { int type; const char* name; } cases[] = {
        { DocumentWindow::minimiseButton, "minimise" },
        { DocumentWindow::maximiseButton, "maximise" },
        { DocumentWindow::closeButton,    "close" },
        { 0, nullptr }, { 3, nullptr }, { 7, nullptr }, { 8, nullptr },
    };

    for (const auto& c : cases)
    {
        std::unique_ptr<Button> button (lf.createDocumentWindowButton (c.type));

        if (c.name == nullptr)
        {
            EXPECT_EQ (button, nullptr) << "type " << c.type;
            continue;
        }

        ASSERT_NE (dynamic_cast<korvane_LookAndFeel::GlassWindowButton*> (button.get()), nullptr) << "type " << c.type;
        EXPECT_EQ (button->getName(), c.name);
    }
}

TEST (LookAndFeelTitleBarButtons, AWindowWithThisLookGetsGlassButtons)
{
    korvane_LookAndFeel lf;
    DocumentWindow window ("W", Colours::white, DocumentWindow::closeButton, false);
    window.setLookAndFeel (&lf);

    EXPECT_NE (dynamic_cast<korvane_LookAndFeel::GlassWindowButton*> (window.getCloseButton()), nullptr);

    window.setLookAndFeel (nullptr);
}

TEST (LookAndFeelProgress, StripesMoveOnePixelLeftEvery15ms)
{
    korvane_LookAndFeel lf;

    // Draws at a known phase of the clock: retried when the phase changed during the drawing.
    const auto drawAtKnownPhase = [&lf] (int& phase)
    {
        for (;;)
        {
            phase = (int) (Time::getMillisecondCounter() / 15) % 40;
            auto image = drawProgress (lf, -1.0);

            if (phase == (int) (Time::getMillisecondCounter() / 15) % 40)
                return image;
        }
    };

    int first = 0, second = 0;
    const auto before = drawAtKnownPhase (first);

    Image after;

    do
    {
        Thread::sleep (50);
        after = drawAtKnownPhase (second);
    }
    while (second == first);

    const auto shift = (second - first + 40) % 40;

    for (int x = 0; x + shift < after.getWidth(); ++x)
        ASSERT_LE (distance (after.getPixelAt (x, 10), before.getPixelAt (x + shift, 10)), tolerance)
            << "x " << x << ", shift " << shift;
}

TEST (LookAndFeelProgress, ZeroSizedDrawingIsHarmless)
{
    korvane_LookAndFeel lf;
    double progress = -1.0;
    ProgressBar bar (progress);
    bar.setSize (10, 0);

    auto image = canvas (10, 1);

    {
        Graphics g (image);
        lf.drawProgressBar (g, bar, 10, 0, -1.0, {});
        lf.drawProgressBar (g, bar, 0, 0, std::numeric_limits<double>::quiet_NaN(), "busy");
    }

    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
}

} // namespace
