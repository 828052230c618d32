#include "view/atspi/AtspiBusProbe.h"

#include <dbus/dbus.h>

#include <cstdlib>
#include <memory>

namespace view::atspi
{

namespace
{
    // Each exchange's longest wait: the session bus may have to start the accessibility bus first.
    constexpr int exchangeMs = 5000;

    // How often the probe looks whether it is asked to stop, while it waits.
    constexpr int sliceMs = 50;

    struct CloseConnection
    {
        void operator() (DBusConnection* c) const
        {
            dbus_connection_close (c);
            dbus_connection_unref (c);
        }
    };

    using Connection = std::unique_ptr<DBusConnection, CloseConnection>;

    struct UnrefMessage
    {
        void operator() (DBusMessage* m) const { dbus_message_unref (m); }
    };

    using Message = std::unique_ptr<DBusMessage, UnrefMessage>;

    juce::String environment (const char* name)
    {
        auto* v = std::getenv (name);
        return v != nullptr ? juce::String (v) : juce::String();
    }

    Connection open (const juce::String& address)
    {
        DBusError error;
        dbus_error_init (&error);
        Connection c (dbus_connection_open_private (address.toRawUTF8(), &error));
        dbus_error_free (&error);

        if (c != nullptr)
            dbus_connection_set_exit_on_disconnect (c.get(), FALSE);

        return c;
    }
} // namespace

AtspiBusProbe::AtspiBusProbe() : juce::Thread ("AT-SPI probe")
{
    startThread();
}

AtspiBusProbe::~AtspiBusProbe()
{
    stopThread (2 * sliceMs + 1000);
}

void AtspiBusProbe::run()
{
    found = probe();
    done = true;
}

bool AtspiBusProbe::probe()
{
    // One call and its answer, waited for in slices so that a stop request ends the wait at once (a
    // blocking call would hold the program's end for as long as the bus stays silent).
    const auto exchange = [this] (DBusConnection* c, DBusMessage* call) -> Message
    {
        DBusPendingCall* pending = nullptr;

        if (call == nullptr || ! dbus_connection_send_with_reply (c, call, &pending, exchangeMs) || pending == nullptr)
            return nullptr;

        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) exchangeMs;

        while (! dbus_pending_call_get_completed (pending) && ! threadShouldExit()
               && juce::Time::getMillisecondCounter() < deadline && dbus_connection_read_write_dispatch (c, sliceMs))
        {
        }

        Message reply (dbus_pending_call_get_completed (pending) ? dbus_pending_call_steal_reply (pending) : nullptr);

        if (reply == nullptr)
            dbus_pending_call_cancel (pending);

        dbus_pending_call_unref (pending);
        return reply != nullptr && dbus_message_get_type (reply.get()) == DBUS_MESSAGE_TYPE_METHOD_RETURN ? std::move (reply) : nullptr;
    };

    const auto hello = [&exchange] (DBusConnection* c)
    {
        Message call (dbus_message_new_method_call (DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello"));
        return exchange (c, call.get()) != nullptr;
    };

    auto address = environment ("AT_SPI_BUS_ADDRESS");

    if (address.isEmpty())
    {
        auto session = environment ("DBUS_SESSION_BUS_ADDRESS");

        if (session.isEmpty())
            session = "unix:path=" + environment ("XDG_RUNTIME_DIR") + "/bus";

        auto bus = open (session);

        if (bus == nullptr || ! hello (bus.get()))
            return false;

        Message call (dbus_message_new_method_call ("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"));
        auto reply = exchange (bus.get(), call.get());
        const char* text = nullptr;

        if (reply == nullptr || ! dbus_message_get_args (reply.get(), nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID)
            || text == nullptr || *text == 0)
            return false;

        address = juce::String::fromUTF8 (text);
    }

    auto a11y = open (address);
    return a11y != nullptr && hello (a11y.get());
}

} // namespace view::atspi
