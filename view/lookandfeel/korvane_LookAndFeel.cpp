#include "korvane_LookAndFeel.h"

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
// Provisional: the framework's drawing until the program's own is in place.
void korvane_LookAndFeel::drawButtonBackground (Graphics& g, Button& b, const Colour& c, bool h, bool d)
{
    LookAndFeel_V3::drawButtonBackground (g, b, c, h, d);
}

void korvane_LookAndFeel::drawButtonText (Graphics& g, TextButton& b, bool h, bool d)
{
    LookAndFeel_V3::drawButtonText (g, b, h, d);
}

void korvane_LookAndFeel::drawPopupMenuBackground (Graphics& g, int w, int h)
{
    LookAndFeel_V3::drawPopupMenuBackground (g, w, h);
}

void korvane_LookAndFeel::drawComboBox (Graphics& g, int w, int h, bool d, int bx, int by, int bw, int bh, ComboBox& c)
{
    LookAndFeel_V3::drawComboBox (g, w, h, d, bx, by, bw, bh, c);
}

void korvane_LookAndFeel::drawLabel (Graphics& g, Label& l)
{
    LookAndFeel_V3::drawLabel (g, l);
}

void korvane_LookAndFeel::drawLinearSlider (Graphics& g, int x, int y, int w, int h, float p, float mn, float mx,
                                            Slider::SliderStyle s, Slider& sl)
{
    LookAndFeel_V3::drawLinearSlider (g, x, y, w, h, p, mn, mx, s, sl);
}

void korvane_LookAndFeel::drawLinearSliderBackground (Graphics& g, int x, int y, int w, int h, float p, float mn, float mx,
                                                      Slider::SliderStyle s, Slider& sl)
{
    LookAndFeel_V3::drawLinearSliderBackground (g, x, y, w, h, p, mn, mx, s, sl);
}

void korvane_LookAndFeel::drawLinearSliderThumb (Graphics& g, int x, int y, int w, int h, float p, float mn, float mx,
                                                 Slider::SliderStyle s, Slider& sl)
{
    LookAndFeel_V3::drawLinearSliderThumb (g, x, y, w, h, p, mn, mx, s, sl);
}

void korvane_LookAndFeel::drawRotarySlider (Graphics& g, int x, int y, int w, int h, float p, float a0, float a1, Slider& sl)
{
    LookAndFeel_V3::drawRotarySlider (g, x, y, w, h, p, a0, a1, sl);
}

void korvane_LookAndFeel::drawDocumentWindowTitleBar (DocumentWindow& win, Graphics& g, int w, int h,
                                                      int tx, int tw, const Image* icon, bool left)
{
    LookAndFeel_V3::drawDocumentWindowTitleBar (win, g, w, h, tx, tw, icon, left);
}

Button* korvane_LookAndFeel::createDocumentWindowButton (int buttonType)
{
    return LookAndFeel_V3::createDocumentWindowButton (buttonType);
}

void korvane_LookAndFeel::drawTabButton (TabBarButton& b, Graphics& g, bool o, bool d)
{
    LookAndFeel_V3::drawTabButton (b, g, o, d);
}

void korvane_LookAndFeel::drawTabAreaBehindFrontButton (TabbedButtonBar&, Graphics&, int, int)
{
}

void korvane_LookAndFeel::drawProgressBar (Graphics& g, ProgressBar& bar, int w, int h, double p, const String& t)
{
    LookAndFeel_V3::drawProgressBar (g, bar, w, h, p, t);
}

//==============================================================================
korvane_LookAndFeel::GlassWindowButton::GlassWindowButton (const String& name, const Path& normal, const Path& toggled)
    : Button (name), normalShape (normal), toggledShape (toggled)
{
}

void korvane_LookAndFeel::GlassWindowButton::paintButton (Graphics&, bool, bool)
{
}
