// virtual-pedal: a stand-in for the Zarmin3 in boot mode on the machine's own MIDI service, so that the
// updater can be run end to end without the pedal. It offers a pair of virtual ports, takes the update,
// and prints one line that says what arrived and whether it was right.

#include "VirtualPedal.h"

#include <csignal>
#include <iostream>

namespace
{

// Written by the signal handler and polled by the loop in main. A volatile std::sig_atomic_t is a
// type that a handler may portably write.
volatile std::sig_atomic_t stopRequested = 0;

// Does nothing but set the flag, because stopping the pedal and printing are not allowed inside a
// signal handler; main does both after its loop.
void requestStop (int)
{
    stopRequested = 1;
}

// The three codes let a script tell a bad transfer from a run that never began: 2 covers wrong
// options, a missing sequencer and ports that could not be had, all of which return before the
// waiting loop.
constexpr int exitSuccess = 0;
constexpr int exitTransferFailed = 1;
constexpr int exitCannotRun = 2;

// The defaults quoted in this text are typed by hand. The linger time repeats lingerMs in main and
// the others belong to VirtualPedal::Options, so a default changed there has to be changed here
// too.
const char* const helpText =
    "Usage: virtual-pedal [options]\n"
    "\n"
    "Offers a virtual MIDI port pair that behaves like the Zarmin3 pedal in boot mode, takes a firmware\n"
    "update through it, keeps listening for a while after the update's end message and then ends (or on\n"
    "Ctrl-C / SIGTERM) with one line: messages and bytes received, the SHA-256 of the firmware image it\n"
    "rebuilt, the gaps between the image's messages (min / median / max), the transfer time from the\n"
    "image's first message to its last, the pacing violations, the faults, and the messages and bytes that\n"
    "came outside SysEx (channel or system messages, which a pedal in boot mode must never get; each is a\n"
    "fault). The exit code is 0 only when a complete, well-formed image arrived without a violation or\n"
    "a fault; 1 otherwise; 2 when it cannot run.\n"
    "Needs an ALSA sequencer (/dev/snd/seq).\n"
    "\n"
    "By default the pedal makes virtual ports of its own. With --port it speaks through the existing ports\n"
    "of a device instead, such as the gadget side of a USB MIDI device, which the host's USB MIDI driver\n"
    "shows to programs as the pedal plugged in (its USB product string names it there, so --name and\n"
    "--no-boot do not apply).\n"
    "\n"
    "Options:\n"
    "  --name NAME        name of both ports (default \"Zarmin3 Boot\")\n"
    "  --model-id N       model identifier, decimal or 0x-hex (default 0x22)\n"
    "  --flash-ms N       a data or end message closer than N ms to the previous one is refused and\n"
    "                     counted as a pacing violation (default 0)\n"
    "  --erase-ms N       erase-done reply N ms after the start message; no data is taken meanwhile\n"
    "                     (default 0)\n"
    "  --acknowledged     package-done reply after each data and end message\n"
    "  --svn-number TEXT  the firmware number it reports (default 1211)\n"
    "  --numeric-svn      report the firmware number as a 32-bit value instead of as text\n"
    "  --port NAME        speak through the existing port pair of this name instead of making ports\n"
    "  --unplug FILE      with --port: the pedal disappears by writing an empty line to FILE (a USB\n"
    "                     gadget's UDC file), which unplugs the device, and says when it did\n"
    "  --linger-ms N      keep listening and answering for N ms after the end message: the finish\n"
    "                     command and firmware number requests are answered, and whatever else comes\n"
    "                     (the bytes of a port being closed, say) is counted (default 1000)\n"
    "  --help             show this text\n"
    "\n"
    "Faults:\n"
    "  --silent           answer nothing\n"
    "  --wrong-model      replies carry another model identifier\n"
    "  --wrong-header     replies carry another manufacturer identifier\n"
    "  --garbage          every reply is replaced by messages that are no reply\n"
    "  --vanish-after N   the ports disappear (or with --unplug, the device is unplugged) after N messages\n"
    "  --no-boot          the port name without \"boot\" (the pedal is not in boot mode)\n";

// Takes unsigned decimal or 0x-hex digits, with blanks around them allowed, and leaves value
// untouched when it returns false. "0x22" gives 34 and "22" gives 22, while "-5", "1.5" and a bare
// "0x" are refused.
bool parseNumber (const juce::String& text, int& value)
{
    const auto t = text.trim();

    if (t.startsWithIgnoreCase ("0x") && t.length() > 2 && t.substring (2).containsOnly ("0123456789abcdefABCDEF"))
    {
        value = t.substring (2).getHexValue32();
        return true;
    }

    // Nine digits at most keep the result inside an int: 999999999 fits, whereas ten digits could
    // pass 2147483647.
    if (t.isNotEmpty() && t.length() <= 9 && t.containsOnly ("0123456789"))
    {
        value = t.getIntValue();
        return true;
    }

    return false;
}

// Returns the exit code so that an option's branch can report the problem and leave main in a
// single statement.
int usageError (const juce::String& problem)
{
    std::cerr << "virtual-pedal: " << problem << " (see --help)" << std::endl;
    return exitCannotRun;
}

} // namespace

// Reads the options, settles those that depend on each other, starts the pedal and then waits for
// a signal, a vanished pedal or the end of the linger time. This thread takes no part in the
// transfer: it polls the pedal's state, then stops it and turns its summary into the output line
// and the exit code.
int main (int argc, char* argv[])
{
    virtual_pedal::VirtualPedal::Options options;
    // What a sender does right after the end message (closing its port, ending) can still put bytes on
    // the cable: a pedal that stopped listening at the end message would never see them.
    int lingerMs = 1000;
    // Only noted while the options are read, because --name and --port may still follow --no-boot
    // on the command line.
    bool noBoot = false;
    // An empty portName means that the pedal makes ports of its own; the checks and messages
    // further down test for that.
    virtual_pedal::JucePedalPorts::Device device;
    juce::String unplugPath;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        // Moves i on to the value it takes, so the loop does not read that value as an option.
        // When no argument is left it returns false and i stays where it is.
        const auto takeValue = [&] (juce::String& value)
        {
            if (i + 1 >= argc)
                return false;

            value = juce::String (argv[++i]);
            return true;
        };
        // False for a missing value as well as for text that is no number, so both end in the same
        // usage error.
        const auto takeNumber = [&] (int& value)
        {
            juce::String text;
            return takeValue (text) && parseNumber (text, value);
        };

        if (arg == "--help" || arg == "-h")
        {
            std::cout << helpText;
            return exitSuccess;
        }

        // In these branches the value is stored first and the test after || then looks at it:
        // --model-id 0x80 is stored as 128 and refused for being above 127. The name is tested
        // trimmed but kept as it was typed.
        if (arg == "--name")                { if (! takeValue (options.name) || options.name.trim().isEmpty()) return usageError ("--name needs a name"); }
        else if (arg == "--model-id")       { if (! takeNumber (options.modelId) || options.modelId > 0x7f) return usageError ("--model-id needs a number from 0 to 0x7f"); }
        else if (arg == "--flash-ms")       { if (! takeNumber (options.flashTimeMs)) return usageError ("--flash-ms needs a number"); }
        else if (arg == "--erase-ms")       { if (! takeNumber (options.eraseTimeMs)) return usageError ("--erase-ms needs a number"); }
        else if (arg == "--acknowledged")   { options.acknowledgedTransfer = true; }
        else if (arg == "--svn-number")     { if (! takeValue (options.svnNumber)) return usageError ("--svn-number needs a text"); }
        else if (arg == "--numeric-svn")    { options.numericSvnNumber = true; }
        else if (arg == "--linger-ms")      { if (! takeNumber (lingerMs)) return usageError ("--linger-ms needs a number"); }
        else if (arg == "--silent")         { options.silent = true; }
        else if (arg == "--wrong-model")    { options.wrongModelId = true; }
        else if (arg == "--wrong-header")   { options.wrongHeader = true; }
        else if (arg == "--garbage")        { options.garbageReplies = true; }
        else if (arg == "--vanish-after")   { if (! takeNumber (options.vanishAfterMessages) || options.vanishAfterMessages < 1) return usageError ("--vanish-after needs a count of 1 or more"); }
        else if (arg == "--no-boot")        { noBoot = true; }
        else if (arg == "--port")           { if (! takeValue (device.portName) || device.portName.isEmpty()) return usageError ("--port needs a port name"); }
        else if (arg == "--unplug")         { if (! takeValue (unplugPath) || ! juce::File::isAbsolutePath (unplugPath)) return usageError ("--unplug needs an absolute file path"); }
        else                                { return usageError ("unknown option " + arg.quoted()); }
    }

    // Waits until all options are read, so that --unplug may stand before --port.
    if (unplugPath.isNotEmpty())
    {
        if (device.portName.isEmpty())
            return usageError ("--unplug needs --port");

        device.unplugFile = juce::File (unplugPath);
    }

    if (noBoot && device.portName.isNotEmpty())
        return usageError ("--no-boot does not apply with --port: the device's USB product string names it");

    if (noBoot)
    {
        // The replacement ignores case, and the trim drops the blank it leaves behind: "Zarmin3
        // Boot" becomes "Zarmin3". A name that was only "boot" would end up empty, hence the
        // fallback.
        options.name = options.name.replace ("boot", "", true).trim();

        if (options.name.isEmpty())
            options.name = "Zarmin3";
    }

    // Asked before the pedal starts, so that a machine without a sequencer gets this message and
    // not the one about ports. It holds for --port as well.
    if (! virtual_pedal::JucePedalPorts::isSequencerAvailable())
    {
        std::cerr << "virtual-pedal: this machine has no ALSA sequencer (/dev/snd/seq is missing), "
                     "so no virtual MIDI ports can be made" << std::endl;
        return exitCannotRun;
    }

    // Declared before the pedal that is given it, so it is destroyed after the pedal.
    virtual_pedal::JucePedalPorts ports (device);
    virtual_pedal::VirtualPedal pedal (ports, options);

    if (! pedal.start())
    {
        if (device.portName.isEmpty())
            std::cerr << "virtual-pedal: the virtual MIDI ports " << options.name.quoted() << " could not be made" << std::endl;
        else
            std::cerr << "virtual-pedal: no MIDI port pair " << device.portName.quoted() << " to speak through" << std::endl;

        return exitCannotRun;
    }

    // From here on Ctrl-C and SIGTERM lead out of the loop to the summary; earlier they end the
    // process in the usual way, without one.
    std::signal (SIGINT, requestStop);
    std::signal (SIGTERM, requestStop);

    // std::endl flushes, so a script reading through a pipe sees this line at once and knows that
    // it can start the updater.
    std::cout << "virtual-pedal: ports " << (device.portName.isEmpty() ? options.name : device.portName).quoted()
              << " ready" << std::endl;

    // Negative until the pedal reports the end of the update, then the time at which this loop
    // noticed it.
    double endedAt = -1;

    // A vanished pedal ends the wait without any linger time. If no end is reported either, only a
    // signal stops the loop, as it has no time limit of its own.
    while (stopRequested == 0 && ! pedal.hasVanished())
    {
        // The time is noted once; setting it again on later passes would keep moving the deadline
        // away.
        if (endedAt < 0 && pedal.hasEnded())
            endedAt = juce::Time::getMillisecondCounterHiRes();

        // With the default of 1000, an end noted at 5000 ms leaves the loop on the first pass at
        // or after 6000. With --linger-ms 0 it leaves in the pass that noted the end.
        if (endedAt >= 0 && juce::Time::getMillisecondCounterHiRes() - endedAt >= lingerMs)
            break;

        juce::Thread::sleep (10);
    }

    // Comes before the summary is read, so the figures are those of a stopped pedal.
    pedal.stop();

    // Zero means that no unplugging took place, and then the line is left out.
    if (const auto unplugTime = ports.getUnplugTime(); unplugTime != 0)
        std::cout << "virtual-pedal: unplugged the device at " << unplugTime << " ms since 1970" << std::endl;

    const auto summary = pedal.getSummary();
    std::cout << "virtual-pedal: " << summary.toString() << std::endl;
    // The summary decides, not the reason the loop ended, so a run stopped with Ctrl-C can still
    // return 0.
    return summary.isSuccess() ? exitSuccess : exitTransferFailed;
}
