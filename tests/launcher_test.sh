#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The launcher of the installed program on fresh home folders: the catalogue folder is made
# on first use with an empty Zoznam, an empty Fotky and the background picture, the program
# runs in it, a second start reuses it unchanged; the documents folder is followed, an
# existing ~/Rastliny is kept, a documents path that is no usable folder falls back to
# ~/Rastliny. Every refusal (a non-folder, a read-only home, a folder that cannot be entered,
# no home) goes to the program's error box, and a real one appears under X. A first start
# killed (KILL or TERM) at each of its steps leaves nothing once the next start has run.
#
#   launcher_test.sh <build folder> <source folder>
source "$(dirname "$0")/support/x_session.sh"
build=$(realpath "${1:?the build folder}")
source=$(realpath "${2:?the source folder}")
make_work rastliny-launcher
pid=
on_failure() {
  # KILL: a termination signal asks through the program's closing dialog.
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  [ -s "$work/launcher.log" ] && sed 's/^/  launcher: /' "$work/launcher.log"
}

DESTDIR=$work/root cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
  fail "cmake --install: $(cat "$work/install.log")"
launcher=$work/root/usr/bin/rastliny-launcher
program=$(realpath "$work/root/usr/bin/rastliny")
background=$work/root/usr/share/rastliny/pozadie.jpg

# Whether the program $pid holds a lock (the one on its working folder, which it takes right
# after loading the catalogue), as /proc/locks shows it: asking with a lock of our own could
# make the program meet that one and warn of another copy. True as well once the program has
# ended, which the caller sees. A folder without Zoznam makes the load fail with an error box
# that waits for its answer, before any lock: there the launcher's work is over with the
# program started, and nothing more is waited for.
holds_catalogue_lock() {
  local folder
  kill -0 "$pid" 2>/dev/null || return 0
  folder=$(readlink "/proc/$pid/cwd") || return 1
  [ -e "$folder/Zoznam" ] || return 0
  grep -Eq "^[0-9]+: FLOCK +ADVISORY +WRITE +$pid " /proc/locks
}

# Whether the launcher has become the program (its executable, in the caller's $exe), or
# ended, which the caller sees.
became_program() {
  exe=$(readlink "/proc/$pid/exe" 2>/dev/null)
  [ "$exe" = "$program" ] || ! kill -0 "$pid" 2>/dev/null
}

# Starts the launcher with home folder $1 and waits until the program runs; prints the
# program's working folder. The program is stopped again.
start() {
  local home=$1 exe='' cwd=''
  env -i PATH="$PATH" HOME="$home" QT_QPA_PLATFORM=offscreen "$launcher" >"$work/launcher.log" 2>&1 &
  pid=$!
  wait_for 10 became_program
  [ "$exe" = "$program" ] || fail "the launcher did not become the program (it is '$exe')"
  wait_for 10 holds_catalogue_lock || fail "the program did not load its catalogue"
  kill -0 "$pid" 2>/dev/null || fail "the program ended at once"
  cwd=$(readlink "/proc/$pid/cwd")
  # Beside the lock it holds on the folder, the program says who holds it.
  if [ -e "$cwd/Zoznam" ]; then
    grep -q "^program $pid [0-9]*\$" "$cwd/.rastliny-zamok" 2>/dev/null ||
      fail "the lock's holder file says: $(cat "$cwd/.rastliny-zamok" 2>&1)"
  fi
  kill -KILL "$pid" 2>/dev/null  # TERM would ask through the closing dialog
  wait "$pid" 2>/dev/null
  pid=
  echo "$cwd"
}

# A folder's entries with their sizes and checksums, to see it unchanged; but the file in which
# the program says it holds the folder's lock (left by a program ended with KILL).
snapshot() {
  (cd "$1" && find . ! -name .rastliny-zamok -printf '%p %y %s\n' | sort &&
    find . -type f ! -name .rastliny-zamok -exec md5sum {} + | sort)
}

# A new catalogue folder: an empty Zoznam, an empty Fotky, the installed background.
expect_new_catalogue() {
  local folder=$1
  [ "$(ls -A -I .rastliny-zamok "$folder" | sort | tr '\n' ' ')" = "Fotky Zoznam pozadie.jpg " ] ||
    fail "$folder holds: $(ls -A "$folder")"
  [ -f "$folder/Zoznam" ] && [ ! -s "$folder/Zoznam" ] || fail "Zoznam is not an empty file"
  [ -d "$folder/Fotky" ] && [ -z "$(ls -A "$folder/Fotky")" ] || fail "Fotky is not an empty folder"
  cmp -s "$folder/pozadie.jpg" "$background" || fail "pozadie.jpg is not the installed one"
  [ "$(stat -c %a "$folder")" = "$(printf '%o' $((0777 & ~$(umask))))" ] ||
    fail "$folder has mode $(stat -c %a "$folder")"
}

# --- A fresh home without a documents folder: ~/Rastliny, made once, then reused ------------
home=$work/fresh
mkdir "$home"
cwd=$(start "$home") || exit 1
[ "$cwd" = "$home/Rastliny" ] || fail "the program ran in $cwd, not $home/Rastliny"
expect_new_catalogue "$home/Rastliny"
[ "$(ls -A "$home")" = Rastliny ] || fail "the home folder holds: $(ls -A "$home")"

# The user's own files stay as they are at the next start.
cp "$source/examples/catalogue/Zoznam" "$home/Rastliny/Zoznam"
cp "$background" "$home/Rastliny/Fotky/Ruža šípová.jpg"
rm "$home/Rastliny/pozadie.jpg"
before=$(snapshot "$home/Rastliny")
cwd=$(start "$home") || exit 1
[ "$cwd" = "$home/Rastliny" ] || fail "the second start ran in $cwd"
[ "$(snapshot "$home/Rastliny")" = "$before" ] || fail "the second start changed the folder"

# --- A documents folder named by xdg-user-dir ---------------------------------------------------
if command -v xdg-user-dir >/dev/null; then
  home=$work/documents
  mkdir -p "$home/.config"
  # shellcheck disable=SC2016
  echo 'XDG_DOCUMENTS_DIR="$HOME/Dokumenty"' >"$home/.config/user-dirs.dirs"
  cwd=$(start "$home") || exit 1
  [ "$cwd" = "$home/Dokumenty/Rastliny" ] || fail "with Dokumenty, the program ran in $cwd"
  expect_new_catalogue "$home/Dokumenty/Rastliny"
  [ ! -e "$home/Rastliny" ] || fail "$home/Rastliny was made beside Dokumenty/Rastliny"
  [ "$(ls -A "$home/Dokumenty")" = Rastliny ] || fail "Dokumenty holds: $(ls -A "$home/Dokumenty")"

  # A catalogue kept in ~/Rastliny before the documents folder came stays in use.
  home=$work/older
  mkdir -p "$home/.config" "$home/Rastliny"
  # shellcheck disable=SC2016 # $HOME as the file holds it, for xdg-user-dirs to expand
  echo 'XDG_DOCUMENTS_DIR="$HOME/Dokumenty"' >"$home/.config/user-dirs.dirs"
  cp "$source/examples/catalogue/Zoznam" "$home/Rastliny/"
  before=$(snapshot "$home/Rastliny")
  cwd=$(start "$home") || exit 1
  [ "$cwd" = "$home/Rastliny" ] || fail "with an older ~/Rastliny, the program ran in $cwd"
  [ "$(snapshot "$home/Rastliny")" = "$before" ] || fail "the older ~/Rastliny was changed"
  [ ! -e "$home/Dokumenty/Rastliny" ] || fail "a second catalogue was made in Dokumenty"
else
  echo "note: xdg-user-dir is not installed; the documents folder cases are left out"
fi

# --- An existing folder of the name is never filled in ---------------------------------------
home=$work/empty
mkdir -p "$home/Rastliny"
cwd=$(start "$home") || exit 1
[ "$cwd" = "$home/Rastliny" ] || fail "with an empty ~/Rastliny, the program ran in $cwd"
[ -z "$(ls -A -I .rastliny-zamok "$home/Rastliny")" ] ||
  fail "an existing folder was filled: $(ls -A "$home/Rastliny")"

# --- The launcher beside a stand-in for the program --------------------------------------------
# The same installed launcher and background, with a program that writes down the folder it
# was started in and its arguments: how the launcher refuses, and what it leaves, is seen
# without a window. Everything in it can be read by an unprivileged user.
stub=$work/stub
mkdir -p "$stub/usr/bin" "$stub/usr/share/rastliny" "$work/logs"
cp "$launcher" "$stub/usr/bin/rastliny-launcher"
cp "$background" "$stub/usr/share/rastliny/pozadie.jpg"
cat >"$stub/usr/bin/rastliny" <<'STUB'
#!/bin/sh
{ printf 'cwd=%s\n' "$PWD"; for a in "$@"; do printf 'arg=%s\n' "$a"; done; } >>"$STUB_LOG"
STUB
chmod 755 "$work" "$stub/usr/bin/rastliny"
chmod 777 "$work/logs"
stub_launcher=$stub/usr/bin/rastliny-launcher
readonly nobody=65534

# Runs the launcher beside the stand-in with home folder $1 (as user $2 when given, else as
# root), PATH $3 when given; sets status, and run_log to what the stand-in wrote down.
run_stub() {
  local home=$1 user=${2:-} path=${3:-$PATH} as=()
  run_log=$work/logs/run.log
  rm -f "$run_log"
  [ -n "$user" ] && as=(setpriv --reuid="$user" --regid="$user" --clear-groups)
  # In a subshell of its own, which reports a launcher ended by a signal to /dev/null.
  (
    "${as[@]}" env -i PATH="$path" HOME="$home" STUB_LOG="$run_log" KILL_AT="${KILL_AT:-}" \
      KILL_WHEN="${KILL_WHEN:-}" KILL_SIGNAL="${KILL_SIGNAL:-}" KILL_LOG="${KILL_LOG:-}" \
      "$stub_launcher" >"$work/launcher.log" 2>&1
    exit $?
  ) 2>/dev/null
  status=$?
  run_log_text=$(cat "$run_log" 2>/dev/null)
}

# The launcher refused with message $1: status 1, the message on stderr, and the same message
# given to the program's error box, which is all the program was asked to do.
expect_refusal() {
  local what=$1 message=$2
  [ "$status" -eq 1 ] || fail "$what: status $status; $(cat "$work/launcher.log")"
  [ "$(cat "$work/launcher.log")" = "rastliny-launcher: $message" ] ||
    fail "$what: stderr was: $(cat "$work/launcher.log")"
  [ "$run_log_text" = "$(printf 'cwd=%s\narg=--show-error\narg=%s' "${3:-$PWD}" "$message")" ] ||
    fail "$what: the error box was not asked to show it: $run_log_text"
}

# The launcher started the program in folder $1, with no argument.
expect_started_in() {
  [ "$status" -eq 0 ] || fail "$2: status $status; $(cat "$work/launcher.log")"
  [ "$run_log_text" = "cwd=$1" ] || fail "$2: the program was started so: $run_log_text"
}

# Permissions are tried as an unprivileged user: as root, the user nobody owning the folders;
# as anyone else, that user itself.
if [ "$(id -u)" -eq 0 ]; then user=$nobody; else user=; fi
give() { [ -z "$user" ] || chown -R "$user:$user" "$@"; }
# Runs COMMAND as that user; the check that a test really sees a permission.
as_user() {
  if [ -n "$user" ]; then setpriv --reuid="$user" --regid="$user" --clear-groups "$@" 2>/dev/null; else "$@" 2>/dev/null; fi
}

# --- The command line: --help and --version, and what it refuses ------------------------------
# None of them makes a folder or starts the program.
version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --version) ||
  fail "rastliny --version ended with $?"
version=${version#rastliny }
home=$work/options
mkdir "$home"
# Each case: the arguments, the status, the first line and where it goes (out or err).
# shellcheck disable=SC1111 # the Slovak quotation marks are the message's own
cases=(
  "--help|0|Použitie: rastliny-launcher|out"
  "-h|0|Použitie: rastliny-launcher|out"
  "--version|0|rastliny-launcher $version|out"
  "--nic|2|rastliny-launcher: neznáma voľba --nic|err"
  $'--\e[2J|2|rastliny-launcher: neznáma voľba --?[2J|err'
  "--katalog --fotky|2|rastliny-launcher: priveľa argumentov|err"
  "--version --help|2|rastliny-launcher: priveľa argumentov|err"
)
for c in "${cases[@]}"; do
  IFS='|' read -r args expected_status line stream <<<"$c"
  rm -f "$work/logs/run.log"
  # shellcheck disable=SC2086 # the arguments, split on purpose
  env -i PATH="$PATH" HOME="$home" STUB_LOG="$work/logs/run.log" "$stub_launcher" $args \
    >"$work/options.out" 2>"$work/options.err"
  status=$?
  [ "$status" -eq "$expected_status" ] || fail "'$args' ended with $status: $(cat "$work/options.err")"
  [ "$(head -n 1 "$work/options.$stream")" = "$line" ] ||
    fail "'$args' printed on std$stream: $(cat "$work/options.$stream")"
  other=out
  [ "$stream" = out ] && other=err
  [ -s "$work/options.$other" ] && fail "'$args' printed on std$other: $(cat "$work/options.$other")"
  if [ "$args" != --version ]; then
    # The usage, every option in it: on stdout when asked for, else on stderr.
    for option in --katalog --fotky --help --version; do
      grep -q "^          rastliny-launcher $option\$" "$work/options.$stream" ||
        fail "'$args': the usage lacks $option: $(cat "$work/options.$stream")"
    done
  fi
  [ -z "$(ls -A "$home")" ] || fail "'$args' made $(ls -A "$home")"
  [ -e "$work/logs/run.log" ] && fail "'$args' started the program: $(cat "$work/logs/run.log")"
done

# --- Without the installed background picture: said in Slovak, the program starts all the same -
bare=$work/bare
mkdir -p "$bare/usr/bin" "$bare/usr/share/rastliny"
cp "$stub_launcher" "$stub/usr/bin/rastliny" "$bare/usr/bin/"
home=$work/nobackground
mkdir "$home"
rm -f "$work/logs/run.log"
env -i PATH="$PATH" HOME="$home" STUB_LOG="$work/logs/run.log" "$bare/usr/bin/rastliny-launcher" >"$work/launcher.log" 2>&1
status=$?
run_log_text=$(cat "$work/logs/run.log" 2>/dev/null)
expect_started_in "$home/Rastliny" "without the background picture"
[ "$(cat "$work/launcher.log")" = "rastliny-launcher: chýba obrázok pozadia $bare/usr/bin/../share/rastliny/pozadie.jpg; program sa spustí bez neho (nainštalujte balík rastliny znova)" ] ||
  fail "without the background picture, the launcher said: $(cat "$work/launcher.log")"
[ "$(ls -A "$home/Rastliny" | sort | tr '\n' ' ')" = "Fotky Zoznam " ] ||
  fail "without the background picture, the folder holds: $(ls -A "$home/Rastliny")"

# --- The first start's notification: where the catalogue is, where its photos go ---------------
# Stand-ins for notify-send, each in a folder of its own put first on the PATH: one that writes
# down its folder and arguments, one that fails, one that hangs (it writes down its process
# number first). The launcher runs it apart from the start: the start never waits for it.
notify=$work/notify
for kind in records fails hangs; do mkdir -p "$notify/$kind"; done
cat >"$notify/records/notify-send" <<STUB
#!/bin/sh
{ printf 'cwd=%s\n' "\$PWD"; for a in "\$@"; do printf 'arg=%s\n' "\$a"; done; } >>"$work/logs/notify.log"
STUB
cat >"$notify/fails/notify-send" <<'STUB'
#!/bin/sh
echo "GDBus.Error: no notification daemon" >&2
exit 1
STUB
cat >"$notify/hangs/notify-send" <<STUB
#!/bin/sh
echo \$\$ >"$work/logs/notify.pid"
exec sleep 600
STUB
chmod 755 "$notify"/*/notify-send

# run_stub, and then a wait until every process the launcher started has ended, the detached
# ones too: they inherit a descriptor of a file the test has locked, and the lock can be had
# again only once the last of them has closed it.
run_stub_and_wait() {
  local lock=$work/logs/detached.lock
  exec 9>"$lock"
  flock 9
  run_stub "$@"
  exec 9>&-
  limit 30 flock "$lock" true || fail "a process the launcher started still runs: $(pgrep -af -- "$work")"
}

# A home folder with a character that notifications take for markup: the body escapes it.
home="$work/notify & co"
mkdir "$home"
rm -f "$work/logs/notify.log"
run_stub_and_wait "$home" "" "$notify/records:$PATH"
expect_started_in "$home/Rastliny" "the first start with notify-send"
[ -s "$work/launcher.log" ] && fail "the first start with notify-send said: $(cat "$work/launcher.log")"
[ "$(cat "$work/logs/notify.log" 2>/dev/null)" = "cwd=/
arg=--app-name=Databáza rastlín
arg=--icon=local.rastliny.Rastliny
arg=Nový katalóg rastlín
arg=Katalóg je v priečinku $work/notify &amp; co/Rastliny. Fotografie rastlín patria do jeho priečinka Fotky/, každá pomenovaná slovenským menom rastliny, napríklad Fotky/Ruža šípová.jpg." ] ||
  fail "the first start's notification: $(cat "$work/logs/notify.log" 2>&1)"
# The next start, in the folder the first one made, says nothing.
run_stub_and_wait "$home" "" "$notify/records:$PATH"
expect_started_in "$home/Rastliny" "the second start with notify-send"
[ "$(grep -c '^cwd=' "$work/logs/notify.log")" -eq 1 ] ||
  fail "the second start notified again: $(cat "$work/logs/notify.log")"
# Nor does one that finds a folder of the name there already.
home=$work/notify-existing
mkdir -p "$home/Rastliny"
run_stub_and_wait "$home" "" "$notify/records:$PATH"
expect_started_in "$home/Rastliny" "a start in an existing folder with notify-send"
[ "$(grep -c '^cwd=' "$work/logs/notify.log")" -eq 1 ] ||
  fail "a start in an existing folder notified: $(cat "$work/logs/notify.log")"

# A notify-send that fails (no notification daemon): the start goes on, and says nothing of it.
home=$work/notify-fails
mkdir "$home"
run_stub_and_wait "$home" "" "$notify/fails:$PATH"
expect_started_in "$home/Rastliny" "the first start with a failing notify-send"
expect_new_catalogue "$home/Rastliny"
[ -s "$work/launcher.log" ] && fail "a failing notify-send: the launcher said $(cat "$work/launcher.log")"

# One that hangs: the program starts while it still runs, under a time limit.
home=$work/notify-hangs
mkdir "$home"
rm -f "$work/logs/notify.pid"
run_stub "$home" "" "$notify/hangs:$PATH"
expect_started_in "$home/Rastliny" "the first start with a notify-send that hangs"
# shellcheck disable=SC2016 # expanded by eval, each time wait_for tries
wait_for 10 eval '[ -s "$work/logs/notify.pid" ]' || fail "the notify-send that hangs was not started"
hung=$(cat "$work/logs/notify.pid")
kill -0 "$hung" 2>/dev/null || fail "the notify-send that hangs has ended"
read -r _ _ _ parent _ <"/proc/$hung/stat"
[ "$(cat "/proc/$parent/comm")" = timeout ] || fail "the notify-send that hangs runs under $(cat "/proc/$parent/comm"), not timeout"
kill "$hung"

# None installed: the start as ever. The PATH is a folder of links to every command of the
# test's PATH but notify-send (the first of each name, as the PATH finds it).
none=$notify/none
mkdir "$none"
IFS=: read -ra dirs <<<"$PATH"
for dir in "${dirs[@]}"; do
  [ -d "$dir" ] && ln -s -t "$none" "$dir"/* 2>/dev/null
done
rm -f "$none/notify-send"
PATH=$none command -v notify-send >/dev/null && fail "notify-send is still on the PATH without it"
home=$work/notify-none
mkdir "$home"
run_stub_and_wait "$home" "" "$none"
expect_started_in "$home/Rastliny" "the first start without notify-send"
expect_new_catalogue "$home/Rastliny"
[ -s "$work/launcher.log" ] && fail "without notify-send, the launcher said $(cat "$work/launcher.log")"

# --- Refusals: each goes to the error box, in Slovak, and nothing is changed -------------------
home=$work/file
mkdir "$home"
echo "not a folder" >"$home/Rastliny"
run_stub "$home"
expect_refusal "a file named Rastliny" \
  "$home/Rastliny nie je priečinok; presuňte ho alebo premenujte, aby sa na jeho mieste mohol vytvoriť priečinok katalógu"
[ "$(cat "$home/Rastliny")" = "not a folder" ] || fail "the file named Rastliny was changed"
[ "$(ls -A "$home")" = Rastliny ] || fail "the home folder holds: $(ls -A "$home")"

# A read-only home folder, for its unprivileged owner.
home=$work/readonly
mkdir "$home"
give "$home"
chmod 555 "$home"
as_user mkdir "$home/probe" && fail "the unprivileged user can write into the read-only home"
run_stub "$home" "$user"
expect_refusal "a read-only home" \
  "Priečinok katalógu $home/Rastliny sa nedá vytvoriť: chýba právo na zápis"
[ -z "$(ls -A "$home")" ] || fail "the read-only home holds: $(ls -A "$home")"

# A catalogue folder its user may not enter.
home=$work/closed
mkdir -p "$home/Rastliny"
give "$home"
chmod 000 "$home/Rastliny"
as_user ls "$home/Rastliny" >/dev/null && fail "the unprivileged user can read the closed folder"
run_stub "$home" "$user"
expect_refusal "a folder that cannot be entered" \
  "Do priečinka katalógu $home/Rastliny sa nedá vstúpiť; skontrolujte jeho práva"
chmod 755 "$home/Rastliny"

# A write that fails half-way through the first start (the background picture's copy, cut at
# 1 KiB as a full disk would cut it): refused, and the unfinished folder is gone.
home=$work/full
mkdir "$home"
rm -f "$work/logs/run.log"
(
  trap '' XFSZ
  ulimit -f 1
  env -i PATH="$PATH" HOME="$home" STUB_LOG="$work/logs/run.log" "$stub_launcher" >"$work/launcher.log" 2>&1
)
status=$?
run_log_text=$(cat "$work/logs/run.log" 2>/dev/null)
expect_refusal "a write cut short" \
  "Priečinok katalógu $home/Rastliny sa nedá vytvoriť: súbor by bol väčší, ako sa dovoľuje"
[ -z "$(ls -A "$home")" ] || fail "a write cut short left: $(ls -A "$home")"

# No home folder named at all.
rm -f "$work/logs/run.log"
(cd "$work" && env -i PATH="$PATH" STUB_LOG="$work/logs/run.log" "$stub_launcher" >"$work/launcher.log" 2>&1)
status=$?
run_log_text=$(cat "$work/logs/run.log" 2>/dev/null)
expect_refusal "no HOME" \
  "Priečinok katalógu Rastliny sa nedá nájsť: nie je nastavený domovský priečinok (premenná HOME)" "$work"

# --- A documents path that is no usable folder: ~/Rastliny instead ------------------------------
if command -v xdg-user-dir >/dev/null; then
  # Each case: a name, and how the documents path Dokumenty is made unusable.
  cases=(
    "a file|echo 'not a folder' >Dokumenty"
    "a read-only folder|mkdir Dokumenty && chmod 555 Dokumenty"
    "a file in the path|echo 'not a folder' >Moje && ln -s Moje/Dokumenty Dokumenty"
  )
  for c in "${cases[@]}"; do
    IFS='|' read -r name make <<<"$c"
    home=$work/unusable
    [ -d "$home" ] && chmod -R u+w "$home" && rm -rf "$home"
    mkdir -p "$home/.config"
    # shellcheck disable=SC2016
    echo 'XDG_DOCUMENTS_DIR="$HOME/Dokumenty"' >"$home/.config/user-dirs.dirs"
    (cd "$home" && eval "$make") || fail "$name: making the case"
    give "$home"
    before=$(cd "$home" && ls -l Dokumenty* 2>&1; cat Dokumenty 2>/dev/null)
    run_stub "$home" "$user"
    expect_started_in "$home/Rastliny" "documents as $name"
    expect_new_catalogue "$home/Rastliny"
    [ "$(cd "$home" && ls -l Dokumenty* 2>&1; cat Dokumenty 2>/dev/null)" = "$before" ] ||
      fail "documents as $name: Dokumenty was changed"
  done
fi

# --- A first start killed at each of its steps -----------------------------------------------
# A stand-in for each command the first start runs counts the calls; at call number KILL_AT
# it sends KILL_SIGNAL to the launcher, before or after running the real command. Then the
# next start, left alone, must start the program in a complete new catalogue folder, with
# nothing else left beside it.
killer=$work/killer
mkdir "$killer"
cat >"$killer/stand-in" <<'KILLER'
#!/bin/bash
name=${0##*/}
real=$(PATH=${PATH#*:} command -v "$name")
n=0
[ -f "$KILL_LOG.count" ] && read -r n <"$KILL_LOG.count"
n=$((n + 1))
echo "$n" >"$KILL_LOG.count"
echo "$n $name $*" >>"$KILL_LOG"
# The launcher: the outermost of this command's forebears that runs it (a command
# substitution runs in a copy of the launcher).
target=
pid=$PPID
while [ "$pid" -gt 1 ]; do
  mapfile -d '' args <"/proc/$pid/cmdline"
  if [[ "${args[*]}" == *rastliny-launcher* ]]; then
    target=$pid
  elif [ -n "$target" ]; then
    break
  fi
  read -r _ _ _ pid _ <"/proc/$pid/stat"
done
if [ "$n" = "$KILL_AT" ] && [ "$KILL_WHEN" = before ]; then
  echo killed >>"$KILL_LOG"
  kill -s "$KILL_SIGNAL" "$target"
  exit 1
fi
"$real" "$@"
result=$?
if [ "$n" = "$KILL_AT" ]; then
  echo killed >>"$KILL_LOG"
  kill -s "$KILL_SIGNAL" "$target"
fi
exit $result
KILLER
chmod 755 "$killer/stand-in"
for c in mkdir mktemp cp chmod mv rm; do ln -s stand-in "$killer/$c"; done

if command -v xdg-user-dir >/dev/null; then documents=Dokumenty; else documents=; fi
for signal in KILL TERM; do
  for when in before after; do
    n=0
    while :; do
      n=$((n + 1))
      what="$signal $when call $n"
      home=$work/killed
      rm -rf "$home"
      mkdir -p "$home/.config"
      # shellcheck disable=SC2016
      [ -n "$documents" ] && echo 'XDG_DOCUMENTS_DIR="$HOME/Dokumenty"' >"$home/.config/user-dirs.dirs"
      folder=$home/${documents:+$documents/}Rastliny
      log=$work/logs/kill.log
      rm -f "$log" "$log.count"
      KILL_AT=$n KILL_WHEN=$when KILL_SIGNAL=$signal KILL_LOG=$log run_stub "$home" "" "$killer:$PATH"
      if ! grep -q '^killed$' "$log" 2>/dev/null; then
        # Past the last step: the start went through.
        expect_started_in "$folder" "$what (not killed)"
        [ "$n" -gt 5 ] || fail "the first start ran only $((n - 1)) commands: $(cat "$log")"
        break
      fi
      [ -n "$run_log_text" ] && fail "$what: the program was started: $run_log_text"
      if [ "$signal" = KILL ]; then
        [ "$status" -eq 137 ] || fail "$what: status $status; $(cat "$work/launcher.log")"
      else
        # A launcher asked to end removes its unfinished folder itself.
        [ "$status" -eq 143 ] || fail "$what: status $status; $(cat "$work/launcher.log")"
        left=$(find "$home" -name '.Rastliny.*')
        [ -z "$left" ] || fail "$what: the stopped launcher left $left"
      fi
      # The next start, left alone.
      run_stub "$home"
      expect_started_in "$folder" "$what, the next start"
      expect_new_catalogue "$folder"
      [ "$(ls -A "$(dirname "$folder")")" = Rastliny ] ||
        fail "$what: after the next start, $(dirname "$folder") holds: $(ls -A "$(dirname "$folder")")"
      if [ -n "$documents" ]; then
        [ "$(ls -A "$home" | tr '\n' ' ')" = ".config Dokumenty " ] ||
          fail "$what: after the next start, the home folder holds: $(ls -A "$home")"
      fi
    done
  done
done

# The unfinished folder of a launcher that still runs is left alone; a user's own file of a
# like name as well.
home=$work/busy
mkdir "$home"
bash -c 'exec -a rastliny-launcher sleep 60' &
busy=$!
stop_on_exit "$busy"
bash -c 'exit 0' &
dead=$!
wait "$dead"
# shellcheck disable=SC2016 # expanded by eval, each time wait_for tries
wait_for 5 eval 'tr "\0" " " <"/proc/$busy/cmdline" | grep -q "^rastliny-launcher "' ||
  fail "the stand-in for a running launcher did not start"
# A folder goes only by the launcher's marker in it (its process number and start time), never
# by its name: one without the marker stays unless it is empty, one with it stays while its
# launcher runs, and a marker of an ended launcher whose number a running one has taken since
# (another start time) is an ended one.
started() { awk '{ sub(/.*\) /, ""); print $20 }' "/proc/$1/stat"; }
mark() { mkdir -p "$1" && printf '%s\n' "$2" >"$1/.rastliny-launcher" && echo plants >"$1/Zoznam"; }
mkdir "$home/.Rastliny.$busy.aBcDeF" "$home/.Rastliny.$dead.GhIjKl"
mkdir "$home/.Rastliny.2024.zaloha" "$home/.Rastliny.$dead.mYoWnX"
echo "my plants" >"$home/.Rastliny.2024.zaloha/Zoznam"
echo "my plants" >"$home/.Rastliny.$dead.mYoWnX/Zoznam"
mark "$home/.Rastliny.$busy.mArKeD" "$busy $(started "$busy")"
mark "$home/.Rastliny.$dead.eNdEdX" "$dead 12345"
mark "$home/.Rastliny.$busy.rEuSeD" "$busy $(($(started "$busy") - 1))"
echo "a note" >"$home/.Rastliny.notes"
run_stub "$home"
expect_started_in "$home/Rastliny" "beside another launcher's folder"
[ -d "$home/.Rastliny.$busy.aBcDeF" ] || fail "the folder of a launcher that runs was removed"
[ -f "$home/.Rastliny.$busy.mArKeD/Zoznam" ] || fail "the marked folder of a launcher that runs was removed"
[ ! -e "$home/.Rastliny.$dead.GhIjKl" ] || fail "the empty folder of an ended launcher was kept"
[ ! -e "$home/.Rastliny.$dead.eNdEdX" ] || fail "the marked folder of an ended launcher was kept"
[ ! -e "$home/.Rastliny.$busy.rEuSeD" ] || fail "a marker of an ended launcher whose number is reused was kept"
for own in .Rastliny.2024.zaloha ".Rastliny.$dead.mYoWnX"; do
  [ "$(ls -A "$home/$own")" = Zoznam ] && [ "$(cat "$home/$own/Zoznam")" = "my plants" ] ||
    fail "a folder without the marker was changed: $own holds $(ls -A "$home/$own")"
done
[ "$(cat "$home/.Rastliny.notes")" = "a note" ] || fail "a file of a like name was changed"
[ ! -e "$home/Rastliny/.rastliny-launcher" ] || fail "the new catalogue folder kept the marker"
kill "$busy"

# --- A refusal under a real X server: the program's error box appears, Enter closes it -------
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  start_x
  home=$work/file
  env -i PATH="$PATH" HOME="$home" DISPLAY="$DISPLAY" "$launcher" >"$work/launcher.log" 2>&1 &
  pid=$!
  box=
  box_shown() {
    x_ask search name '^Rastliny$'
    box=${x_reply%% *}
    [ -n "$box" ]
  }
  wait_for 15 box_shown || fail "no error box appeared for a file named Rastliny"
  kill -0 "$pid" 2>/dev/null || fail "the launcher ended while its box was shown"
  limit 5 xdotool windowfocus --sync "$box" 2>/dev/null || fail "focus on the error box"
  limit 5 xdotool key Return || fail "the key Enter"
  # shellcheck disable=SC2016 # expanded by eval, each time wait_for tries
  wait_for 10 eval '! kill -0 "$pid" 2>/dev/null' || fail "Enter did not close the error box"
  wait "$pid"
  status=$?
  pid=
  [ "$status" -eq 1 ] || fail "the launcher ended with $status after its box"
else
  echo "note: Xvfb or xdotool is missing; the error box under X is left out"
fi

echo PASS
