#include "korvane_LookAndFeel.h"

#include "view/JuceSeam.h"

using namespace juce;

korvane_LookAndFeel::korvane_LookAndFeel()
{
    setColour (TextButton::buttonColourId,                   Colour (0xff00ffff));
    setColour (TextButton::textColourOffId,                  Colour (0xff00ffff));
    setColour (TextButton::textColourOnId,                   Colour (0xff00ffff));
    setColour (DrawableButton::textColourId,                 Colour (0xff000000));
    setColour (DrawableButton::textColourOnId,               Colour (0xffffffff));
    setColour (HyperlinkButton::textColourId,                Colour (0xffb2b2b2));
    setColour (Label::textColourId,                          Colour (0xffcfcfcf));
    setColour (Label::backgroundWhenEditingColourId,         Colour (0xff16323f));
    setColour (Label::textWhenEditingColourId,               Colour (0xffcfcfcf));
    setColour (TextEditor::backgroundColourId,               Colour (0xff999999));
    setColour (TextEditor::textColourId,                     Colour (0xff333333));
    setColour (TextEditor::highlightColourId,                Colour (0xffcfcfcf));
    setColour (TextEditor::highlightedTextColourId,          Colour (0xff16323f));
    setColour (TextEditor::outlineColourId,                  Colour (0xff999999));
    setColour (TextEditor::focusedOutlineColourId,           Colour (0x00000000));
    setColour (ScrollBar::thumbColourId,                     Colour (0xff16323f));
    setColour (ListBox::backgroundColourId,                  Colour (0xff0e222c));
    setColour (PopupMenu::backgroundColourId,                Colour (0xff0e222c));
    setColour (PopupMenu::textColourId,                      Colour (0xffcfcfcf));
    setColour (PopupMenu::highlightedBackgroundColourId,     Colour (0xff445b65));
    setColour (ComboBox::backgroundColourId,                 Colour (0xffcfcfcf));
    setColour (ComboBox::textColourId,                       Colour (0xffcfcfcf));
    setColour (ComboBox::outlineColourId,                    Colour (0xff999999));
    setColour (ComboBox::arrowColourId,                      Colour (0xffcfcfcf));
    setColour (Slider::thumbColourId,                        Colour (0xffffffff));
    setColour (Slider::trackColourId,                        Colour (0xffcfcfcf));
    setColour (Slider::rotarySliderFillColourId,             Colour (0xffcfcfcf));
    setColour (Slider::textBoxOutlineColourId,               Colour (0xff808080));
    setColour (AlertWindow::backgroundColourId,              Colour (0xff595c5d));
    setColour (AlertWindow::textColourId,                    Colour (0xffcfcfcf));
    setColour (ProgressBar::backgroundColourId,              Colour (0xffcfcfcf));
    setColour (ProgressBar::foregroundColourId,              Colour (0xffcfcfcf));
}

korvane_LookAndFeel::~korvane_LookAndFeel() = default;

//==============================================================================
namespace
{
    // The palette's fixed colours; the colour table above serves the framework's own widgets.
    const juce::uint32 windowBackground   = 0xff0e222c;
    const juce::uint32 buttonBody         = 0xff16323f;
    const juce::uint32 accent             = 0xff2a657b;
    const juce::uint32 disabledGrey       = 0xff445b65;
    const juce::uint32 flatGrey           = 0xff595c5d;
    const juce::uint32 toggledGrey        = 0xff999999;
    const juce::uint32 lightText          = 0xffcfcfcf;
    const juce::uint32 progressText       = 0xffe2e2e2;
    const juce::uint32 inactiveTabText    = 0xff35454d;

    bool isToggleType (const Button& b)     { return b.getClickingTogglesState(); }

    // A point at an angle measured clockwise from 12 o'clock, as the framework measures rotary angles.
    Point<float> pointOnCircle (float cx, float cy, float radius, float angle)
    {
        return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
    }
}

//==============================================================================
void korvane_LookAndFeel::drawButtonBackground (Graphics& g, Button& button, const Colour& /*backgroundColour*/,
                                                bool shouldDrawButtonAsHighlighted, bool /*shouldDrawButtonAsDown*/)
{
    const auto w = (float) button.getWidth() - 1.0f;
    const auto h = (float) button.getHeight() - 1.0f;

    if (w <= 0.0f || h <= 0.0f)
        return;

    const auto cornerSize = 0.15f * jmin (w, h);

    const bool left   = button.isConnectedOnLeft();
    const bool right  = button.isConnectedOnRight();
    const bool top    = button.isConnectedOnTop();
    const bool bottom = button.isConnectedOnBottom();

    Path outline;
    outline.addRoundedRectangle (0.5f, 0.5f, w, h, cornerSize, cornerSize,
                                 ! (left || top), ! (right || top), ! (left || bottom), ! (right || bottom));

    Colour body (buttonBody), line (accent);

    if (isToggleType (button))
    {
        body = Colour (button.getToggleState() ? toggledGrey : flatGrey);
        line = Colour (toggledGrey);
    }

    g.setColour (body);
    g.fillPath (outline);

    g.setColour (line);
    g.strokePath (outline, PathStrokeType (shouldDrawButtonAsHighlighted ? 1.7f : 1.2f,
                                           PathStrokeType::mitered, PathStrokeType::butt));
}

void korvane_LookAndFeel::drawButtonText (Graphics& g, TextButton& button,
                                          bool /*shouldDrawButtonAsHighlighted*/, bool /*shouldDrawButtonAsDown*/)
{
    const Font font (getTextButtonFont (button, button.getHeight()));
    g.setFont (font);

    if (isToggleType (button))
        g.setColour (button.findColour (button.getToggleState() ? TextButton::textColourOnId
                                                                : TextButton::textColourOffId)
                           .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));
    else
        g.setColour (Colour (lightText));

    const int width  = button.getWidth();
    const int height = button.getHeight();

    const int yIndent     = jmin (4, roundToInt (0.3f * (float) height));
    const int cornerSize  = jmin (width, height) / 2;
    const int fontHeight  = roundToInt (font.getHeight() * 0.6f);
    const int leftIndent  = jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft()  ? 4 : 2));
    const int rightIndent = jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const int textWidth   = width - leftIndent - rightIndent;

    g.drawFittedText (button.getButtonText(), leftIndent, yIndent, textWidth, height - yIndent * 2,
                      Justification::centred, 2);
}

void korvane_LookAndFeel::drawLabel (Graphics& g, Label& label)
{
    g.fillAll (label.findColour (Label::backgroundColourId));

    if (! label.isBeingEdited())
    {
        // Disabled text fades further than the framework's half, so that a greyed-out line reads as
        // absent against the dark background.
        const auto alpha = label.isEnabled() ? 1.0f : 0.248f;
        const Font font (getLabelFont (label));

        g.setColour (label.findColour (Label::textColourId).withMultipliedAlpha (alpha));
        g.setFont (font);

        const auto textArea = label.getBorderSize().subtractedFrom (label.getLocalBounds());

        g.drawFittedText (label.getText(), textArea, label.getJustificationType(),
                          jmax (1, (int) ((float) textArea.getHeight() / font.getHeight())),
                          label.getMinimumHorizontalScale());

        g.setColour (label.findColour (Label::outlineColourId).withMultipliedAlpha (alpha));
    }
    else if (label.isEnabled())
    {
        g.setColour (label.findColour (Label::outlineColourId));
    }

    g.drawRect (label.getLocalBounds());
}

void korvane_LookAndFeel::drawProgressBar (Graphics& g, ProgressBar& bar, int width, int height,
                                           double progress, const String& textToShow)
{
    const auto barW = bar.getWidth();
    const auto barH = bar.getHeight();

    g.setColour (Colours::black);
    g.fillRect (0, 0, barW, barH);

    if (progress >= 0.0 && progress <= 1.0)
    {
        g.reduceClipRegion (0, 0, barW, barH);
        g.setColour (Colour (accent));
        g.fillRect (Rectangle<float> (0.0f, 0.0f, (float) progress * (float) barW, (float) barH));
    }
    else if (width > 0 && height > 0)
    {
        // Anything outside 0..1 (a negative "busy" value, an overshoot or NaN) shows the moving
        // stripes. The pattern repeats every stripeWidth pixels and, driven by the clock, moves one
        // pixel every 15 ms while the bar's own timer repaints it.
        const int stripeWidth = height * 2;
        const int position = (int) (Time::getMillisecondCounter() / 15) % stripeWidth;

        Path stripes;

        for (auto x = (float) -position; x < (float) (width + stripeWidth); x += (float) stripeWidth)
            stripes.addQuadrilateral (x, 0.0f,
                                      x + (float) stripeWidth * 0.5f, 0.0f,
                                      x, (float) height,
                                      x - (float) stripeWidth * 0.5f, (float) height);

        // An image of the bar's size in the accent, tiled from the origin at 85 % opacity, so the
        // stripes show the accent over the black.
        Image stripeFill (Image::ARGB, width, height, true);
        stripeFill.clear (stripeFill.getBounds(), Colour (accent));
        g.setTiledImageFill (stripeFill, 0, 0, 0.85f);
        g.fillPath (stripes);
    }

    if (textToShow.isNotEmpty())
    {
        g.setColour (Colour (progressText));
        g.setFont ((float) height * 0.6f);
        g.drawFittedText (textToShow, 0, 0, width, height, Justification::centred, 0);
    }
}

//==============================================================================
void korvane_LookAndFeel::drawDocumentWindowTitleBar (DocumentWindow& window, Graphics& g, int w, int h,
                                                      int titleSpaceX, int titleSpaceW,
                                                      const Image* icon, bool drawTitleTextOnLeft)
{
    if (w <= 0 || h <= 0)
        return;

    const bool isActive = window.isActiveWindow();

    g.setColour (Colour (flatGrey));
    g.fillAll();

    const Font font (juce_seam::font ((float) h * 0.65f, Font::bold));
    g.setFont (font);

    int textW = juce_seam::stringWidth (font, window.getName());
    int iconW = 0;
    int iconH = 0;

    if (icon != nullptr && icon->getHeight() > 0)
    {
        iconH = (int) font.getHeight();
        iconW = icon->getWidth() * iconH / icon->getHeight() + 4;
    }

    textW = jmin (titleSpaceW, textW + iconW);
    int textX = drawTitleTextOnLeft ? titleSpaceX
                                    : jmax (titleSpaceX, (w - textW) / 2);

    if (textX + textW > titleSpaceX + titleSpaceW)
        textX = titleSpaceX + titleSpaceW - textW;

    if (iconW > 0)
    {
        g.setOpacity (isActive ? 1.0f : 0.6f);
        g.drawImageWithin (*icon, textX, (h - iconH) / 2, iconW, iconH, RectanglePlacement::centred, false);
        textX += iconW;
        textW -= iconW;
    }

    if (window.isColourSpecified (DocumentWindow::textColourId) || isColourSpecified (DocumentWindow::textColourId))
        g.setColour (window.findColour (DocumentWindow::textColourId));
    else
        g.setColour (window.getBackgroundColour().contrasting (isActive ? 0.7f : 0.4f));

    g.drawText (window.getName(), textX, 0, textW, h, Justification::centredLeft, true);
}

Button* korvane_LookAndFeel::createDocumentWindowButton (int buttonType)
{
    Path shape;

    if (buttonType == DocumentWindow::closeButton)
    {
        shape.addLineSegment ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.35f);
        shape.addLineSegment ({ 1.0f, 0.0f, 0.0f, 1.0f }, 0.35f);
        return new GlassWindowButton ("close", shape, shape);
    }

    if (buttonType == DocumentWindow::minimiseButton)
    {
        shape.addLineSegment ({ 0.0f, 0.5f, 1.0f, 0.5f }, 0.25f);
        return new GlassWindowButton ("minimise", shape, shape);
    }

    if (buttonType == DocumentWindow::maximiseButton)
    {
        shape.addLineSegment ({ 0.5f, 0.0f, 0.5f, 1.0f }, 0.25f);
        shape.addLineSegment ({ 0.0f, 0.5f, 1.0f, 0.5f }, 0.25f);

        Path fullScreen;
        fullScreen.startNewSubPath (45.0f, 100.0f);
        fullScreen.lineTo (0.0f, 100.0f);
        fullScreen.lineTo (0.0f, 0.0f);
        fullScreen.lineTo (100.0f, 0.0f);
        fullScreen.lineTo (100.0f, 45.0f);
        fullScreen.addRectangle (45.0f, 45.0f, 100.0f, 100.0f);
        PathStrokeType (30.0f, PathStrokeType::mitered, PathStrokeType::butt).createStrokedPath (fullScreen, fullScreen);

        return new GlassWindowButton ("maximise", shape, fullScreen);
    }

    return nullptr;
}

korvane_LookAndFeel::GlassWindowButton::GlassWindowButton (const String& name, const Path& normal, const Path& toggled)
    : Button (name), normalShape (normal), toggledShape (toggled)
{
}

void korvane_LookAndFeel::GlassWindowButton::paintButton (Graphics& g, bool shouldDrawButtonAsHighlighted,
                                                          bool shouldDrawButtonAsDown)
{
    auto alpha = shouldDrawButtonAsHighlighted ? (shouldDrawButtonAsDown ? 1.0f : 0.8f) : 0.55f;

    if (! isEnabled())
        alpha *= 0.5f;

    // The title-bar layout makes these buttons at most as wide as they are tall; should one be wider,
    // the circle is centred across as well as down.
    const auto width  = (float) getWidth();
    const auto height = (float) getHeight();
    const auto d = jmin (width, height);

    auto x = (width - d) * 0.5f + 0.05f * d;
    auto y = (height - d) * 0.5f + 0.05f * d;
    auto diameter = 0.9f * d;

    g.setGradientFill (ColourGradient (Colour (0xffe6e6e6).withAlpha (alpha), 0.0f, y + diameter,
                                       Colour (0xff999999).withAlpha (alpha), 0.0f, y, false));
    g.fillEllipse (x, y, diameter, diameter);

    x += 2.0f;
    y += 2.0f;
    diameter -= 4.0f;

    const auto& symbol = getToggleState() ? toggledShape : normalShape;

    if (diameter > 0.0f && ! symbol.isEmpty())
    {
        g.setColour (Colours::black.withAlpha (0.9f * alpha));
        g.fillPath (symbol, symbol.getTransformToScaleToFit (x, y, diameter, diameter, true));
    }
}

//==============================================================================
void korvane_LookAndFeel::drawPopupMenuBackground (Graphics& g, int width, int height)
{
    g.setColour (Colour (windowBackground));
    g.fillRect (0, 0, width, height);
}

void korvane_LookAndFeel::drawComboBox (Graphics& g, int width, int height, bool /*isButtonDown*/,
                                        int buttonX, int /*buttonY*/, int buttonW, int buttonH, ComboBox& box)
{
    const auto cornerSize = 0.15f * (float) jmin (width, height);
    const bool enabled = box.isEnabled();

    g.setColour (Colour (enabled ? windowBackground : disabledGrey));
    g.fillRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, cornerSize);

    // The framework's combo box hands over a button area starting at y = 0, so the arrow sits in
    // the bottom-right corner of the whole box.
    const auto r = (float) (buttonX + buttonW) - 3.0f;
    const auto b = (float) buttonH - 3.0f;

    Path arrow;
    arrow.startNewSubPath (r, b - 7.0f);
    arrow.lineTo (r, b - 3.5f);
    arrow.addCentredArc (r - 3.5f, b - 3.5f, 3.5f, 3.5f, 0.0f,
                         MathConstants<float>::halfPi, MathConstants<float>::pi, false);
    arrow.lineTo (r - 7.0f, b);
    arrow.closeSubPath();

    g.setColour (Colour (enabled ? lightText : buttonBody));
    g.fillPath (arrow);
}

void korvane_LookAndFeel::drawLinearSlider (Graphics& g, int x, int y, int width, int height,
                                            float sliderPos, float minSliderPos, float maxSliderPos,
                                            Slider::SliderStyle style, Slider& slider)
{
    drawLinearSliderBackground (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
    drawLinearSliderThumb (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
}

void korvane_LookAndFeel::drawLinearSliderBackground (Graphics& g, int x, int y, int width, int height,
                                                      float /*sliderPos*/, float /*minSliderPos*/, float /*maxSliderPos*/,
                                                      Slider::SliderStyle /*style*/, Slider& slider)
{
    const auto e = 0.25f * (float) getSliderThumbRadius (slider);

    g.setColour (slider.findColour (Slider::trackColourId));

    if (slider.isHorizontal())
        g.fillRoundedRectangle ((float) x - e * 0.5f, (float) y + (float) height * 0.5f - e * 0.5f,
                                (float) width + e, e, 2.0f);
    else
        g.fillRoundedRectangle ((float) x + (float) width * 0.5f - e * 0.5f, (float) y - e * 0.5f,
                                e, (float) height + e, 5.0f);
}

void korvane_LookAndFeel::drawLinearSliderThumb (Graphics& g, int x, int y, int width, int height,
                                                 float sliderPos, float minSliderPos, float maxSliderPos,
                                                 Slider::SliderStyle style, Slider& slider)
{
    const auto r = (float) getSliderThumbRadius (slider) - 1.0f;
    const Colour knob (Colours::white);
    const auto outline = slider.isEnabled() ? 0.8f : 0.3f;

    const auto fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;

    const auto sphereHorizontal = [&] { drawGlassSphere (g, sliderPos - r, fy + fh * 0.5f - r, 2.0f * r, knob, outline); };
    const auto sphereVertical   = [&] { drawGlassSphere (g, fx + fw * 0.5f - r, sliderPos - r, 2.0f * r, knob, outline); };

    const auto pointersHorizontal = [&]
    {
        drawGlassPointer (g, minSliderPos - jmin (r, 0.4f * fh), jmax (0.0f, fy + fh * 0.5f - 2.0f * r),
                          2.0f * r, knob, outline, 2);
        drawGlassPointer (g, maxSliderPos - r, jmin (fy + fh - 2.0f * r, fy + fh * 0.5f),
                          2.0f * r, knob, outline, 4);
    };

    const auto pointersVertical = [&]
    {
        drawGlassPointer (g, jmax (0.0f, fx + fw * 0.5f - 2.0f * r), minSliderPos - r,
                          2.0f * r, knob, outline, 1);
        drawGlassPointer (g, jmin (fx + fw - 2.0f * r, fx + fw * 0.5f), maxSliderPos - jmin (r, 0.4f * fw),
                          2.0f * r, knob, outline, 3);
    };

    switch (style)
    {
        case Slider::LinearHorizontal:      sphereHorizontal(); break;
        case Slider::LinearVertical:        sphereVertical(); break;
        case Slider::ThreeValueHorizontal:  sphereHorizontal(); pointersHorizontal(); break;
        case Slider::ThreeValueVertical:    sphereVertical();   pointersVertical(); break;
        case Slider::TwoValueHorizontal:    pointersHorizontal(); break;
        case Slider::TwoValueVertical:      pointersVertical(); break;
        case Slider::LinearBar:
        case Slider::LinearBarVertical:
        case Slider::Rotary:
        case Slider::RotaryHorizontalDrag:
        case Slider::RotaryVerticalDrag:
        case Slider::RotaryHorizontalVerticalDrag:
        case Slider::IncDecButtons:
        default:                            break;
    }
}

void korvane_LookAndFeel::drawRotarySlider (Graphics& g, int x, int y, int width, int height,
                                            float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                            Slider& slider)
{
    const auto radius = (float) (jmin (width / 2, height / 2) - 4);

    // An area too small for a ring leaves nothing sensible to draw.
    if (radius <= 0.0f)
        return;

    const auto cx = (float) x + (float) width * 0.5f;
    const auto cy = (float) y + (float) height * 0.5f;
    const Rectangle<float> ring (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);

    const auto inner = 0.78f;
    const auto capDiameter = (1.0f - inner) * radius;
    const auto capRadius = 0.5f * (1.0f + inner) * radius;

    const auto addCap = [&] (Path& p, float angle)
    {
        p.addEllipse (Rectangle<float> (capDiameter, capDiameter)
                          .withCentre (pointOnCircle (cx, cy, capRadius, angle)));
    };

    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    const bool enabled = slider.isEnabled();

    Path rest;
    rest.addPieSegment (ring, angle, rotaryEndAngle, inner);
    addCap (rest, rotaryEndAngle);
    g.setColour (Colour (enabled ? windowBackground : buttonBody));
    g.fillPath (rest);

    const auto valueColour = enabled ? slider.findColour (Slider::rotarySliderFillColourId).withAlpha (1.0f)
                                     : Colour (disabledGrey);
    Path value;
    addCap (value, rotaryStartAngle);
    value.addPieSegment (ring, rotaryStartAngle, angle, inner);
    g.setColour (valueColour);
    g.fillPath (value);

    Path positionCap;
    addCap (positionCap, angle);
    g.fillPath (positionCap);
}

//==============================================================================
void korvane_LookAndFeel::drawTabButton (TabBarButton& button, Graphics& g, bool /*isMouseOver*/, bool /*isMouseDown*/)
{
    const auto area = button.getActiveArea().toFloat();
    const bool isFront = button.getToggleState();

    Path shape;
    shape.addRoundedRectangle (area.getX() + 0.5f, area.getY() + 0.5f, area.getWidth() - 1.0f, area.getHeight(),
                               6.0f, 6.0f, true, true, false, false);

    g.setColour (Colour (isFront ? buttonBody : windowBackground));
    g.fillPath (shape);

    g.setColour (Colour (buttonBody));
    g.strokePath (shape, PathStrokeType (1.0f, PathStrokeType::mitered, PathStrokeType::butt));

    // The text always reads horizontally, whichever side the tab bar sits on.
    const auto textArea = button.getTextArea().toFloat();

    TextLayout layout;
    createTabTextLayout (button, textArea.getWidth(), textArea.getHeight() - 10.0f,
                         Colour (isFront ? lightText : inactiveTabText), layout);
    layout.draw (g, textArea);
}

void korvane_LookAndFeel::drawTabAreaBehindFrontButton (TabbedButtonBar&, Graphics&, int, int)
{
}
