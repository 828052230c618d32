#!/usr/bin/env bash
# scripts/configure.sh as a newcomer meets it through ./run.sh: a configure that fails for want of a
# package, then the same command again, after the package has been installed or before. The script runs
# in a small project of its own (a copy of scripts/configure.sh and what it reads, a CMakeLists.txt that
# needs one CMake package), so that a configure takes a second, not the framework's minute.
#   tests/scripts/configure-retry.sh SOURCE_DIR
set -uo pipefail

source_dir="$(cd "${1:?usage: configure-retry.sh SOURCE_DIR}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

failed=0
case_failed=0
check()
{
    if eval "$2"; then echo "ok:   $1"; else echo "FAIL: $1"; failed=1; case_failed=1; fi
}

# A project that needs the CMake package "Widget", found where "installing" it puts its config file, and
# counts its configures.
make_project()
{
    local project="$1"
    mkdir -p "$project/scripts" "$project/packaging/debian"
    cp "$source_dir/scripts/configure.sh" "$source_dir/scripts/source-date-epoch.sh" "$project/scripts/"
    cp "$source_dir/packaging/debian/changelog" "$project/packaging/debian/"
    cat > "$project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.22)
project(Retry LANGUAGES NONE)
file(APPEND "${CMAKE_BINARY_DIR}/configures" "x")
find_package(Widget CONFIG REQUIRED PATHS "${CMAKE_SOURCE_DIR}/installed" NO_DEFAULT_PATH)
add_custom_target(program ALL COMMAND "${CMAKE_COMMAND}" -E touch "${CMAKE_BINARY_DIR}/program")
CMAKE
}
install_widget()
{
    mkdir -p "$1/installed"
    [ -f "$1/installed/WidgetConfig.cmake" ] || : > "$1/installed/WidgetConfig.cmake"
}

# name | Widget installed before the first run | installed before the second | the second run's exit code
# | configures in all | what the second run's output must show
cases=(
    "missing, then installed|no|yes|0|2|"
    "missing both times|no|no|1|2|Widget"
    "there from the start|yes|yes|0|1|"
)

for row in "${cases[@]}"; do
    IFS='|' read -r name first second want_status want_configures want_text <<< "$row"
    project="$work/${name// /-}"
    case_failed=0
    make_project "$project"
    [ "$first" = yes ] && install_widget "$project"

    "$project/scripts/configure.sh" build/release Release > "$project/first.log" 2>&1
    first_status=$?
    [ "$first" = yes ] && want_first=0 || want_first=1
    check "$name: first run exits $want_first" "[ $first_status -eq $want_first ]"

    [ "$second" = yes ] && install_widget "$project"
    "$project/scripts/configure.sh" build/release Release > "$project/second.log" 2>&1
    second_status=$?
    [ "$second_status" -ne 0 ] && second_status=1
    check "$name: second run exits $want_status (was $second_status)" "[ $second_status -eq $want_status ]"
    check "$name: configured $want_configures times" \
        "[ \"\$(cat '$project/build/release/configures' 2>/dev/null)\" = \"$(printf 'x%.0s' $(seq "$want_configures"))\" ]"
    check "$name: the second run never builds without a build system" \
        "! grep -q 'No such file or directory' '$project/second.log'"
    if [ "$want_status" -eq 0 ]; then
        check "$name: the program is built" "[ -f '$project/build/release/program' ]"
    else
        check "$name: the second run says what the configure lacks ($want_text)" \
            "grep -q '$want_text' '$project/second.log'"
    fi
    [ $case_failed -eq 0 ] || { echo "--- $name: first run"; cat "$project/first.log"; echo "--- second run"; cat "$project/second.log"; }
done

exit $failed
