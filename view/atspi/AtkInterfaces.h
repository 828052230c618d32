#pragma once

// What the files of the ATK side share: the instance of every type of ours, the way from an ATK object
// to its node and handler, and each interface's initialiser (one file per interface).

#include "view/atspi/AtkCoordinates.h"
#include "view/atspi/AtkTree.h"

#include <atk/atk.h>

namespace view::atspi
{

struct Instance
{
    AtkObject parent;
    Node* node;
};

struct InstanceClass
{
    AtkObjectClass parent;
};

/** The node of an ATK object of ours, or null once it has been cut loose. */
Node* nodeOf (gpointer object);

/** The handler of an element's ATK object, or null. */
juce::AccessibilityHandler* handlerOf (gpointer object);

/** The framework's value where it is a number. A label's value is its text (a text value interface),
    which ATK knows as text, not as a value. */
juce::AccessibilityValueInterface* numericValueOf (const juce::AccessibilityHandler& handler);

bool isWindow (juce::AccessibilityRole role);

/** Where a client's coordinates start, and the window of an element whose coordinates start there. */
Origin originOf (AtkCoordType coordType);
const juce::Component* windowOf (const juce::AccessibilityHandler& handler);

/** Writes an area into ATK's four numbers, any of which may be null. */
void putArea (juce::Rectangle<int> area, gint* x, gint* y, gint* width, gint* height);

/** Whether the handler offers any action that ATK's action interface names. */
bool offersActions (const juce::AccessibilityHandler& handler);

void initComponent (gpointer iface, gpointer);
void initAction (gpointer iface, gpointer);
void initValue (gpointer iface, gpointer);
void initText (gpointer iface, gpointer);
void initWindow (gpointer iface, gpointer);

} // namespace view::atspi
