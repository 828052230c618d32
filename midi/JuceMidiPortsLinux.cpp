#include "midi/JuceMidiPorts.h"

#include <alsa/asoundlib.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace midi
{

namespace
{

void dropAlsaError (const char*, int, const char*, int, const char*, ...)
{
}

/** A sequencer address from the framework's port identifier, "client-port". */
bool parseAddress (const juce::String& identifier, snd_seq_addr_t& address)
{
    const auto client = identifier.upToFirstOccurrenceOf ("-", false, false);
    const auto port = identifier.fromFirstOccurrenceOf ("-", false, false);
    const auto isNumber = [] (const juce::String& t) { return t.isNotEmpty() && t.length() <= 3 && t.containsOnly ("0123456789"); };

    if (! isNumber (client) || ! isNumber (port) || client.getIntValue() > 255 || port.getIntValue() > 255)
        return false;

    address.client = (unsigned char) client.getIntValue();
    address.port = (unsigned char) port.getIntValue();
    return true;
}

/** The ports of this process's sequencer clients that are connected to send to the device's port. */
std::vector<snd_seq_addr_t> ownSendersTo (snd_seq_t* sequencer, const snd_seq_addr_t& device)
{
    std::vector<snd_seq_addr_t> senders;
    snd_seq_query_subscribe_t* query = nullptr;
    snd_seq_client_info_t* client = nullptr;
    snd_seq_query_subscribe_alloca (&query);
    snd_seq_client_info_alloca (&client);
    snd_seq_query_subscribe_set_root (query, &device);
    snd_seq_query_subscribe_set_type (query, SND_SEQ_QUERY_SUBS_WRITE);

    for (int index = 0;; ++index)
    {
        snd_seq_query_subscribe_set_index (query, index);

        if (snd_seq_query_port_subscribers (sequencer, query) < 0)
            break;

        const auto sender = *snd_seq_query_subscribe_get_addr (query);

        if (snd_seq_get_any_client_info (sequencer, sender.client, client) == 0
            && snd_seq_client_info_get_pid (client) == (int) ::getpid())
            senders.push_back (sender);
    }

    return senders;
}

class JuceOutput final : public MidiPorts::Output
{
public:
    JuceOutput (std::unique_ptr<juce::MidiOutput> out, snd_seq_t* query, snd_seq_addr_t from, snd_seq_addr_t to)
        : output (std::move (out)), sequencer (query), sender (from), device (to)
    {
    }

    ~JuceOutput() override
    {
        output.reset();
        snd_seq_close (sequencer);
    }

    bool sendNow (const juce::MidiMessage& message) override
    {
        // sendMessageNow reports nothing, and a port whose device was unplugged swallows the message.
        // The framework's output port sends to the device through a connection that the sequencer
        // removes as soon as the device goes (and a device plugged in again under the same address
        // does not get it back): the message goes out only while that connection is still there.
        if (! isConnected())
            return false;

        output->sendMessageNow (message);
        return true;
    }

private:
    bool isConnected() const
    {
        snd_seq_port_subscribe_t* subscription = nullptr;
        snd_seq_port_subscribe_alloca (&subscription);
        snd_seq_port_subscribe_set_sender (subscription, &sender);
        snd_seq_port_subscribe_set_dest (subscription, &device);
        return snd_seq_get_port_subscription (sequencer, subscription) == 0;
    }

    std::unique_ptr<juce::MidiOutput> output;
    snd_seq_t* const sequencer;
    const snd_seq_addr_t sender, device;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceOutput)
};

} // namespace

std::unique_ptr<MidiPorts::Output> openSystemOutput (const juce::String& identifier)
{
    snd_seq_addr_t device {};

    if (! parseAddress (identifier, device))
        return {};

    // A sequencer client of its own asks about the connection before each message: one query of one
    // connection, where listing the system's ports would ask about every client and port there.
    snd_seq_t* query = nullptr;

    if (snd_seq_open (&query, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0)
        return {};

    // The framework names its output by the device's address alone: its own port is the one of this
    // process that is connected to the device once it has opened, and was not before.
    const auto before = ownSendersTo (query, device);
    auto output = juce::MidiOutput::openDevice (identifier);
    std::vector<snd_seq_addr_t> added;

    for (const auto& sender : ownSendersTo (query, device))
        if (std::none_of (before.begin(), before.end(), [&] (const snd_seq_addr_t& a) { return a.client == sender.client && a.port == sender.port; }))
            added.push_back (sender);

    if (output == nullptr || added.size() != 1)
    {
        output.reset();
        snd_seq_close (query);
        return {};
    }

    return std::make_unique<JuceOutput> (std::move (output), query, added.front(), device);
}

void silenceMidiServiceErrors()
{
    snd_lib_error_set_handler (dropAlsaError);
}

} // namespace midi
