#!/usr/bin/env bash
# What a screen reader's UI Automation gets from the Windows program under Wine, the program started as
# a user starts it (interactive, no pedal on this machine). Wine's own UI Automation cannot walk a
# provider tree, so a stand-in for Windows' UIAutomationCore.dll (tests/windows/uia-standin) takes its
# place where Windows keeps it, the prefix's system32, loaded by the native override as Windows would
# load its own. A client's first question (uia-probe: WM_GETOBJECT with UiaRootObjectId) has the program
# hand its root provider to the stand-in, which walks the tree, writes it out and presses "Help" through
# the Invoke pattern; the help window that opens is asked the same. The window's close button ends it.
#   tests/windows/accessibility-test.sh FirmwareUpdater.exe UIAutomationCore.dll uia-probe.exe VERSION
# VERSION: the firmware version the build embeds, which the product line names.
# Run under an X server.
set -uo pipefail
source "$(dirname "$0")/common.sh"
exe="$1"; standin="$2"; probe="$3"; version="${4:?the firmware version the build embeds}"

log="$(mktemp --suffix=.uia)"
errors="$(mktemp)"
trap 'rm -f "$log" "$errors"' EXIT

"$wine" cmd /c exit 0 # the prefix exists from here on
cp "$standin" "$WINEPREFIX/drive_c/windows/system32/UIAutomationCore.dll"
export WINEDLLOVERRIDES="mscoree,mshtml=;uiautomationcore=n"
export UIA_STANDIN_LOG="Z:${log//\//\\}" UIA_STANDIN_PRESS="Help"

"$wine" "$exe" 2> "$errors" &
program=$!

# The device line reads "Device: Not found" once the search at start-up has ended; the first question
# may come before it. The last question has "Help" pressed after the walk.
answer=""
for attempt in 1 2 3 4 5 6 7 8 9 10; do
    answer="$("$wine" "$probe" "Firmware Updater" | tr -d '\r')"
    grep -q "Device: Not found" "$log" && break
    sleep 1
done
answer="$("$wine" "$probe" "Firmware Updater" --press | tr -d '\r')"
echo "main window: $answer"
help_answer="$("$wine" "$probe" "Firmware Update Help" --wait-ms 20000 | tr -d '\r')"
echo "help window: $help_answer"
"$wine" "$probe" "Firmware Updater" --close > /dev/null
wait "$program"
status=$?

echo "--- the tree the stand-in wrote"
cat "$log"
echo "---"

[ "$answer" = "answer: 1" ] || fail "the main window handed no provider to UI Automation ($answer)"
[ "$help_answer" = "answer: 1" ] || fail "the help window handed no provider to UI Automation ($help_answer)"
[ "$status" -eq 0 ] || fail "closed by its close button, the program ended with $status, not 0"

# Everything after "== TITLE" up to the next such line, without the window's own title line.
tree_of() { awk -v title="== $1" '$0 == title { take = 1; tree = ""; next } /^== / { take = 0 } take { tree = tree $0 "\n" } END { printf "%s", tree }' "$log"; }

expected_main='Window "Firmware Updater"
  Text "This software updater will update your Zarmin3 firmware to version '"$version"'" focused
  Text "Device: Not found"
  Text "Update progress:"
  ProgressBar "Update progress" value "0%" range 0 in [0..100]
  Button "update" unavailable Invoke help "click here to update the product"
  Button "Help" Invoke help "click here to get help"
pressed "Help"'
[ "$(tree_of "Firmware Updater")" = "$expected_main" ] ||
    fail "the main window's tree is not what a screen reader needs; expected:"$'\n'"$expected_main"

help_tree="$(tree_of "Firmware Update Help")"
[ "$(head -n 1 <<< "$help_tree")" = 'Window "Firmware Update Help"' ] || fail "the help window is not titled \"Firmware Update Help\""
grep -Eq '^  Text "Firmware Update Procedure\.\\nThe procedure .* focused text\([0-9]+ characters\) "\\nFirmware Update' <<< "$help_tree" ||
    fail "the help window's text is not focused and readable through its Text pattern"
[ "$(wc -l <<< "$help_tree")" -eq 2 ] || fail "the help window holds more than its text"

exit $failed
