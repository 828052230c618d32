#!/usr/bin/env bash
# The virtual pedal's manual page lists the options its --help lists, no more and no fewer: an option
# added to the program without its line in the page (or the other way round) fails here.
#   tests/packaging/pedal-manual-page.sh VIRTUAL_PEDAL MANUAL_PAGE_SOURCE
set -euo pipefail

pedal="${1:?usage: pedal-manual-page.sh VIRTUAL_PEDAL MANUAL_PAGE_SOURCE}"
page="${2:?manual page source}"

# --help: the first word of an indented option line. The page: the first word of a .B, .BI or .BR
# line that follows a .TP, with roff's "\-" read as "-".
help_options="$("$pedal" --help | sed -nE 's/^ +(--[a-z0-9-]+).*/\1/p' | sort)"
page_options="$(awk 'previous == ".TP" && /^\.B[IR]? / { print $2 } { previous = $0 }' "$page" |
    sed 's/\\-/-/g' | sed -nE 's/^"?(--[a-z0-9-]+).*/\1/p' | sort)"

echo "--help lists:  $(echo $help_options)"
echo "the page lists: $(echo $page_options)"
[ -n "$help_options" ] || { echo "FAIL: --help listed no options"; exit 1; }
if [ "$help_options" != "$page_options" ]; then
    echo "FAIL: the options differ (< only in --help, > only in the page):"
    diff <(echo "$help_options") <(echo "$page_options") | grep '^[<>]'
    exit 1
fi
echo "ok:   the page lists every option of --help"
