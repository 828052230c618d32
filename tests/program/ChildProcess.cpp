#include "program/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace program_test
{

namespace
{
double nowMs()
{
    using namespace std::chrono;
    return (double) duration_cast<microseconds> (steady_clock::now().time_since_epoch()).count() / 1000.0;
}
} // namespace

::testing::AssertionResult clickHelpUntilShown (const std::string& mainWindow, const char* display,
                                               const std::function<bool()>& helpWindowShown)
{
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        // The button sits at the panel's top right: 546, 2, 94 x 30.
        ChildProcess click;
        click.start ({ "/usr/bin/xdotool", "mousemove", "--window", mainWindow, "593", "17", "click", "1" }, display);
        const auto clicked = click.finish (10000);

        if (clicked.exitCode != 0)
            return ::testing::AssertionFailure() << "xdotool ended with " << clicked.exitCode << ": " << clicked.err;

        if (helpWindowShown())
            return ::testing::AssertionSuccess();
    }

    return ::testing::AssertionFailure() << "no help window appeared after four clicks on Help";
}

void addOwnInstance (std::vector<std::string>& hostArguments)
{
    // The name ends up in a file name: the test's parameter separators become dots. The test process's
    // id follows, since one case may run twice at once: on its own and again with a screen reader's
    // bus (atspi.program-with-bus); with the same name the later host found the first one's lock and
    // quit as a second instance.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    auto name = std::string (test->test_suite_name()) + "." + test->name();
    std::replace (name.begin(), name.end(), '/', '.');
    name += "." + std::to_string (::getpid());
    hostArguments.push_back ("--instance");
    hostArguments.push_back (name);
}

const char* hostProgram() { return PROGRAM_HOST; }
const char* updaterProgram() { return FIRMWARE_UPDATER; }

std::string startPrivateXvfb (std::unique_ptr<ChildProcess>& xvfb, int firstNumber)
{
    for (int n = firstNumber; n < firstNumber + 100; ++n)
    {
        const auto number = std::to_string (n);

        if (::access (("/tmp/.X" + number + "-lock").c_str(), F_OK) == 0)
            continue;

        // It writes the number once it is ready, or ends when the display is taken after all.
        xvfb = std::make_unique<ChildProcess>();
        xvfb->start ({ "/usr/bin/Xvfb", ":" + number, "-displayfd", "1", "-screen", "0", "1280x1024x24",
                      "-noreset", "-nolisten", "tcp" });

        if (xvfb->waitForOutput ("\n", 10000))
            return ":" + number;
    }

    xvfb.reset();

    return {};
}

std::map<std::string, std::string> Outcome::values() const
{
    std::map<std::string, std::string> result;
    std::istringstream lines (out);
    std::string line;

    while (std::getline (lines, line))
    {
        const auto colon = line.find (": ");

        if (colon != std::string::npos)
            result[line.substr (0, colon)] = line.substr (colon + 2);
        else if (! line.empty() && line.back() == ':')
            result[line.substr (0, line.size() - 1)] = {};
    }

    return result;
}

std::string Outcome::operator[] (const std::string& key) const
{
    const auto all = values();
    const auto found = all.find (key);
    return found != all.end() ? found->second : "<missing " + key + ">";
}

std::vector<std::string> Outcome::programErrorLines() const
{
    std::vector<std::string> lines;
    std::istringstream in (err);
    std::string line;

    while (std::getline (in, line))
        if (line.rfind ("JUCE v", 0) != 0 && line.rfind ("ERROR: X returned", 0) != 0
            && line != "Another instance is running - quitting...")
            lines.push_back (line);

    return lines;
}

ChildProcess::~ChildProcess()
{
    // Asked to end first, so that a server can take its sockets and lock files away.
    if (isRunning())
    {
        ::kill (pid, SIGTERM);

        for (int i = 0; i < 150 && isRunning(); ++i)
            ::usleep (20000);

        if (isRunning())
            ::kill (pid, SIGKILL);

        reap (true);
    }

    if (outFd >= 0) ::close (outFd);
    if (errFd >= 0) ::close (errFd);
}

void ChildProcess::start (const std::vector<std::string>& arguments, const char* display)
{
    int outPipe[2], errPipe[2];

    if (::pipe (outPipe) != 0 || ::pipe (errPipe) != 0)
        return;

    std::vector<std::string> environment;

    for (auto** e = environ; *e != nullptr; ++e)
        if (display == nullptr || std::strncmp (*e, "DISPLAY=", 8) != 0)
            environment.emplace_back (*e);

    if (display != nullptr && *display != 0)
        environment.push_back (std::string ("DISPLAY=") + display);

    std::vector<char*> argv, envp;

    for (auto& a : arguments)
        argv.push_back (const_cast<char*> (a.c_str()));

    for (auto& e : environment)
        envp.push_back (const_cast<char*> (e.c_str()));

    argv.push_back (nullptr);
    envp.push_back (nullptr);

    pid = ::fork();

    if (pid == 0)
    {
        ::dup2 (outPipe[1], 1);
        ::dup2 (errPipe[1], 2);
        ::close (outPipe[0]); ::close (outPipe[1]);
        ::close (errPipe[0]); ::close (errPipe[1]);
        ::execve (argv[0], argv.data(), envp.data());
        ::_exit (127);
    }

    ::close (outPipe[1]);
    ::close (errPipe[1]);
    outFd = outPipe[0];
    errFd = errPipe[0];
}

void ChildProcess::readPipes (int timeoutMs)
{
    pollfd fds[2] = { { outFd, POLLIN, 0 }, { errFd, POLLIN, 0 } };

    if (::poll (fds, 2, timeoutMs) <= 0)
        return;

    char buffer[4096];

    for (auto& fd : fds)
    {
        if ((fd.revents & (POLLIN | POLLHUP)) == 0)
            continue;

        const auto n = ::read (fd.fd, buffer, sizeof (buffer));

        if (n > 0)
            (fd.fd == outFd ? out : err).append (buffer, (std::size_t) n);
    }
}

void ChildProcess::reap (bool wait)
{
    if (pid <= 0 || ended)
        return;

    if (::waitpid (pid, &status, wait ? 0 : WNOHANG) == pid)
        ended = true;
}

bool ChildProcess::isRunning()
{
    reap (false);
    return pid > 0 && ! ended;
}

bool ChildProcess::waitForOutput (const std::string& text, int timeoutMs)
{
    const auto end = nowMs() + timeoutMs;

    while (out.find (text) == std::string::npos)
    {
        if (nowMs() >= end || ! isRunning())
        {
            readPipes (0);
            return out.find (text) != std::string::npos;
        }

        readPipes (20);
    }

    return true;
}

Outcome ChildProcess::finish (int timeoutMs)
{
    Outcome outcome;
    const auto end = nowMs() + timeoutMs;

    while (isRunning() && nowMs() < end)
        readPipes (20);

    outcome.finished = ! isRunning();

    if (! outcome.finished)
    {
        ::kill (pid, SIGKILL);
        reap (true);
    }

    // Everything still in the pipes: the writer has gone, so each read ends at the end of the data.
    for (;;)
    {
        const auto before = out.size() + err.size();
        readPipes (0);

        if (out.size() + err.size() == before)
            break;
    }

    if (WIFEXITED (status))
        outcome.exitCode = (signed char) WEXITSTATUS (status);
    else if (WIFSIGNALED (status))
        outcome.exitCode = -1000 - WTERMSIG (status);

    outcome.out = out;
    outcome.err = err;
    return outcome;
}

} // namespace program_test
