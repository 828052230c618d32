#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>
#include <gtest/gtest.h>

namespace program_test
{

/** How a child process ended and what it printed. */
struct Outcome
{
    bool finished = false;      // ended by itself before the time was up
    int exitCode = -1000;       // the exit status as a signed byte (-1 for 255); -1000 - signal if killed
    std::string out, err;

    /** The "key: value" lines of the standard output; the last one wins. */
    std::map<std::string, std::string> values() const;

    /** A value of the standard output, or "<missing key>" when it was not printed. */
    std::string operator[] (const std::string& key) const;

    /** The lines of the standard error that the program itself wrote, without the framework's
        debug-build lines (its version banner, X error reports and the second instance's farewell). */
    std::vector<std::string> programErrorLines() const;
};

/** A program started with pipes on its standard output and error. */
class ChildProcess
{
public:
    ChildProcess() = default;
    ~ChildProcess();

    /** Starts the program with this process's environment; `display`, when given, replaces DISPLAY
        there, and an empty one leaves DISPLAY out. */
    void start (const std::vector<std::string>& arguments, const char* display = nullptr);

    /** Reads the output until the text appears in it; false when the time is up or the program ended
        without printing it. */
    bool waitForOutput (const std::string& text, int timeoutMs);

    /** Whether the program is still running (reaps it if it has ended). */
    bool isRunning();

    /** Waits for the program to end, killing it when the time is up, and reads all it printed. */
    Outcome finish (int timeoutMs);

    const std::string& output() const { return out; }
    pid_t processId() const { return pid; }

private:
    /** Reads whatever the pipes hold, waiting at most timeoutMs for something to arrive. */
    void readPipes (int timeoutMs);
    void reap (bool wait);

    pid_t pid = -1;
    int outFd = -1, errFd = -1;
    bool ended = false;
    int status = 0;
    std::string out, err;
};

/** Starts a private Xvfb (1280 x 1024, kept from resetting) on the first free display number from
    `firstNumber` on, and returns its name (":N"), or an empty text when none could be started. */
std::string startPrivateXvfb (std::unique_ptr<ChildProcess>& xvfb, int firstNumber);

/** Clicks the Help button of the program's main window (the X window `mainWindow`, on `display`, or on
    this process's own display when that is null) until `helpWindowShown`, which waits for the help
    window, says that one appeared: a click that comes before the window is ready for it is lost, and
    a second help window would only replace the first. Succeeds when a help window appeared within
    four clicks. */
::testing::AssertionResult clickHelpUntilShown (const std::string& mainWindow, const char* display,
                                               const std::function<bool()>& helpWindowShown);

/** Adds the test host's option that gives it a name, and with it a single-instance lock, of its own,
    after the running test and this process: hosts of different tests, and of one test run twice at
    once, then run side by side (tests/CMakeLists.txt lets them). A host that is to meet the program, or be met by it, as the program itself goes without. */
void addOwnInstance (std::vector<std::string>& hostArguments);

/** The test host (the real application with in-memory ports and a virtual pedal) and the shipped
    program, as built beside this test binary. */
const char* hostProgram();
const char* updaterProgram();

} // namespace program_test
