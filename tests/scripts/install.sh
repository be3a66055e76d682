#!/usr/bin/env bash
# Installed the ways a packager installs it (the prefix given when configuring or to `cmake --install`, a
# staging DESTDIR, a lib64 library folder, Debian's multiarch one under /usr), the program gets a
# `speckmoor` command in bin/ that leads to a copy of the whole application folder, and a launcher that the
# desktop accepts, whose command is that program by its installed path (never the staging one). Both the
# command and the launcher's command start the program, which reads the installed plug-ins.
# Usage: install.sh <source folder> <build folder> <application folder of that build>
set -euo pipefail
source=$1
build=$2
bundle=$3
work=$(cd "$(mktemp -d)" && pwd -P)  # as readlink -f gives it
# Only in the script itself: a child bash forked to start a command runs this trap too if a signal reaches
# it before the command starts, and would remove the folder under the script.
trap '[ "$BASHPID" != "$$" ] || rm -rf "$work"' EXIT
fail() { echo "install: $*" >&2; exit 1; }
command -v desktop-file-validate > /dev/null ||
  fail "desktop-file-validate is missing (scripts/install-deps installs it)"

# A build folder holding only the install rules, for a layout the build was not configured with.
# Usage: configure_rules <folder> <cmake options...>
configure_rules() {
  local folder=$1
  shift
  mkdir -p "$folder/rules"
  cat > "$folder/rules/CMakeLists.txt" << EOF
cmake_minimum_required(VERSION 3.25)
project(SpeckmoorInstall LANGUAGES C)  # GNUInstallDirs takes Debian's multiarch folder from the compiler
set(SPECKMOOR_BUNDLE_DIR [[$bundle]])
include([[$source/packaging/Install.cmake]])
EOF
  cmake -S "$folder/rules" -B "$folder/build" "$@" > /dev/null
}
libdir_of() { sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$1/CMakeCache.txt"; }

# Starts a command, which must run the program from the installed folder $2: a file that is no plug-in
# there is named, with its folder, when the program reads that folder; SIGTERM then quits with 0.
check_starts() {
  local command=$1 installed=$2 program status=0 tries log
  # A log of its own, empty before the program starts: the last one's words would stand for a start that
  # has not happened, and SIGTERM would reach a program (or the shell about to start it) too early.
  log=$(mktemp "$work/log.XXXXXX")
  QT_QPA_PLATFORM=offscreen timeout -k 10 120 "$command" > /dev/null 2> "$log" &
  program=$!
  for ((tries = 0; tries < 600; tries++)); do
    grep -qF "skipped plug-in libBroken.so" "$log" && break
    kill -0 "$program" 2> /dev/null || break
    sleep 0.1
  done
  kill -TERM "$program" 2> /dev/null || true
  wait "$program" || status=$?
  grep -qF "$installed/Plugins/libBroken.so" "$log" ||
    { cat "$log" || true; fail "$command did not read $installed/Plugins"; }
  [ "$status" -eq 0 ] || { cat "$log" || true; fail "$command ended with $status"; }
}

# An installation in <root> (DESTDIR <stage> followed by prefix <prefix>), library folder <libdir>.
check() {
  local root=$1 prefix=$2 stage=$3 libdir=$4
  local command=$root/bin/speckmoor desktop=$root/share/applications/speckmoor.desktop
  [ -x "$command" ] || fail "no executable $command"
  local real
  real=$(readlink -f "$command")
  [ "$real" = "$root/$libdir/speckmoor/bin/speckmoor" ] || fail "$command leads to $real, not into $root/$libdir"
  cmp -s "$real" "$bundle/bin/speckmoor" || fail "$command leads to $real, which is not the program"
  local installed
  installed=$(dirname "$(dirname "$real")")
  while read -r file; do
    cmp -s "$bundle/$file" "$installed/$file" || fail "$installed/$file is not the build's"
  done < <(cd "$bundle" && find . -type f -printf '%P\n')

  [ -f "$desktop" ] || fail "no launcher $desktop"
  desktop-file-validate "$desktop" || fail "$desktop is not a valid desktop entry"
  local exec
  exec=$(sed -n 's/^Exec=//p' "$desktop")
  [[ $exec == \"*\" ]] && exec=${exec:1:-1}  # quoted where the path holds a space
  [ "$stage$exec" = "$real" ] || fail "the launcher starts $exec, not the installed ${real#"$stage"}"

  echo "not a library" > "$installed/Plugins/libBroken.so"
  check_starts "$command" "$installed"
  check_starts "$stage$exec" "$installed"
}

# The build, installed to a prefix given only now, and staged for /opt.
cmake --install "$build" --prefix "$work/given prefix" > /dev/null
check "$work/given prefix" "$work/given prefix" "" "$(libdir_of "$build")"
DESTDIR="$work/stage" cmake --install "$build" --prefix /opt/speckmoor > /dev/null
check "$work/stage/opt/speckmoor" /opt/speckmoor "$work/stage" "$(libdir_of "$build")"

# The prefix given when configuring.
configure_rules "$work/configured" -DCMAKE_INSTALL_PREFIX="$work/configured/prefix"
cmake --install "$work/configured/build" > /dev/null
check "$work/configured/prefix" "$work/configured/prefix" "" "$(libdir_of "$work/configured/build")"

# A library folder one level deep of another name, and Debian's two levels deep under /usr.
configure_rules "$work/lib64" -DCMAKE_INSTALL_LIBDIR=lib64
cmake --install "$work/lib64/build" --prefix "$work/lib64/prefix" > /dev/null
check "$work/lib64/prefix" "$work/lib64/prefix" "" lib64
configure_rules "$work/usr" -DCMAKE_INSTALL_PREFIX=/usr
multiarch=$(libdir_of "$work/usr/build")
[[ $multiarch == lib/*-linux-gnu ]] || fail "a /usr prefix gives the library folder $multiarch, not Debian's"
DESTDIR="$work/usr/stage" cmake --install "$work/usr/build" > /dev/null
check "$work/usr/stage/usr" /usr "$work/usr/stage" "$multiarch"

echo "install: 5 layouts; each command and launcher starts the installed program, which reads its plug-ins"
