#!/usr/bin/env bash
# Runs a command on the CPU time that nothing else wants, for the suite's builds that are needed only
# later (scripts/suite-builds.sh), so that they never slow what runs now.
#   scripts/idle.sh COMMAND [ARGUMENTS...]
# SCHED_IDLE alone does not do it where the kernel groups processes by session (autogroup, on in
# Debian's kernels): each session is then one scheduling group, and the groups share the cores
# equally, whatever their processes' classes. A command in a session of its own at SCHED_IDLE took
# three quarters of a core from a busy loop of the caller's session. So the command runs in a session
# of its own, whose group gets the lowest weight (nice 19), and at SCHED_IDLE within it.
# The caller starts it as a job to end with its session: `kill -- -PID` reaches all of it.
set -euo pipefail

# Not a session leader yet (a shell's background job is not even a process-group leader, so setsid
# keeps the process id that the caller knows).
stat="$(cat /proc/$$/stat)"
read -r -a fields <<< "${stat##*) }"    # after the command's name: state, parent, group, session...
if [ "${fields[3]}" != "$$" ]; then
    exec setsid -w "$0" "$@"
fi
# The session's own group: lowering it lowers nothing else. Without autogroup the file is missing or
# ignored, and SCHED_IDLE does it alone.
echo 19 2>/dev/null > /proc/self/autogroup || true
exec chrt --idle 0 "$@"
