// AtkValue: both ATK's older calls (which the adaptor's CurrentValue and range answers use) and the
// newer ones, which add the text of the value ("42%").

#include "view/atspi/AtkInterfaces.h"

namespace view::atspi
{

namespace
{

juce::AccessibilityValueInterface* valueOf (gpointer object)
{
    auto* handler = handlerOf (object);
    return handler != nullptr ? numericValueOf (*handler) : nullptr;
}

void setDouble (GValue* value, double number)
{
    memset (value, 0, sizeof (GValue));
    g_value_init (value, G_TYPE_DOUBLE);
    g_value_set_double (value, number);
}

void getCurrentValue (AtkValue* object, GValue* value)
{
    auto* v = valueOf (object);
    setDouble (value, v != nullptr ? v->getCurrentValue() : 0.0);
}

void getMinimumValue (AtkValue* object, GValue* value)
{
    auto* v = valueOf (object);
    setDouble (value, v != nullptr ? v->getRange().getMinimumValue() : 0.0);
}

void getMaximumValue (AtkValue* object, GValue* value)
{
    auto* v = valueOf (object);
    setDouble (value, v != nullptr ? v->getRange().getMaximumValue() : 0.0);
}

void getMinimumIncrement (AtkValue* object, GValue* value)
{
    auto* v = valueOf (object);
    setDouble (value, v != nullptr ? v->getRange().getInterval() : 0.0);
}

gboolean setCurrentValue (AtkValue* object, const GValue* value)
{
    auto* v = valueOf (object);

    if (v == nullptr || v->isReadOnly() || ! G_VALUE_HOLDS_DOUBLE (value))
        return FALSE;

    v->setValue (g_value_get_double (value));
    return TRUE;
}

void getValueAndText (AtkValue* object, gdouble* value, gchar** text)
{
    auto* v = valueOf (object);

    if (value != nullptr)
        *value = v != nullptr ? v->getCurrentValue() : 0.0;

    if (text != nullptr)
        *text = v != nullptr ? g_strdup (v->getCurrentValueAsString().toRawUTF8()) : nullptr;
}

AtkRange* getRange (AtkValue* object)
{
    auto* v = valueOf (object);

    if (v == nullptr)
        return nullptr;

    const auto range = v->getRange();
    return atk_range_new (range.getMinimumValue(), range.getMaximumValue(), nullptr);
}

gdouble getIncrement (AtkValue* object)
{
    auto* v = valueOf (object);
    return v != nullptr ? v->getRange().getInterval() : 0.0;
}

void setValue (AtkValue* object, gdouble newValue)
{
    if (auto* v = valueOf (object); v != nullptr && ! v->isReadOnly())
        v->setValue (newValue);
}

} // namespace

void initValue (gpointer iface, gpointer)
{
    auto* value = static_cast<AtkValueIface*> (iface);
    value->get_current_value = getCurrentValue;
    value->get_maximum_value = getMaximumValue;
    value->get_minimum_value = getMinimumValue;
    value->set_current_value = setCurrentValue;
    value->get_minimum_increment = getMinimumIncrement;
    value->get_value_and_text = getValueAndText;
    value->get_range = getRange;
    value->get_increment = getIncrement;
    value->set_value = setValue;
}

} // namespace view::atspi
