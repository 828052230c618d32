#!/usr/bin/env bash
# Prints the release's time, in seconds since 1970: that of the newest entry of packaging/debian/changelog
# (what dpkg-parsechangelog -S Timestamp reads, without needing dpkg-dev). The builds take it as
# SOURCE_DATE_EPOCH, for the compilers' __DATE__ and __TIME__ and the files' times in the packages and
# the installer, so that the same sources give the same bytes whenever and wherever they are built.
set -euo pipefail
changelog="$(dirname "$0")/../packaging/debian/changelog"
# The entry's trailer: " -- Name <address>  Wed, 16 Dec 2026 10:00:00 +0000" (Debian Policy, 4.4).
when="$(sed -n 's/^ -- .*>  //p' "$changelog" | head -n 1)"
[ -n "$when" ] || { echo "source-date-epoch.sh: no dated entry in $changelog" >&2; exit 1; }
LC_ALL=C TZ=UTC date -d "$when" +%s
