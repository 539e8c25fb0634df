#!/usr/bin/env bash
# The launcher of the installed program on fresh home folders: the catalogue folder is made
# on first use with an empty Zoznam, an empty Fotky and the background picture, the program
# runs in it, a second start reuses it unchanged; the documents folder is followed, an
# existing ~/Rastliny is kept, a non-folder is refused.
#
#   launcher_test.sh <build folder> <source folder>
source "$(dirname "$0")/support/x_session.sh"
build=$(realpath "${1:?the build folder}")
source=$(realpath "${2:?the source folder}")
make_work rastliny-launcher
pid=
on_failure() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  [ -s "$work/launcher.log" ] && sed 's/^/  launcher: /' "$work/launcher.log"
}

DESTDIR=$work/root cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
  fail "cmake --install: $(cat "$work/install.log")"
launcher=$work/root/usr/bin/rastliny-launcher
program=$(realpath "$work/root/usr/bin/rastliny")
background=$work/root/usr/share/rastliny/pozadie.jpg

# Starts the launcher with home folder $1 and waits until the program runs; prints the
# program's working folder. The program is stopped again.
start() {
  local home=$1 exe='' cwd=''
  env -i PATH="$PATH" HOME="$home" QT_QPA_PLATFORM=offscreen "$launcher" >"$work/launcher.log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do
    exe=$(readlink "/proc/$pid/exe" 2>/dev/null)
    [ "$exe" = "$program" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [ "$exe" = "$program" ] || fail "the launcher did not become the program (it is '$exe')"
  sleep 0.5 # the program is up, with the catalogue loaded
  kill -0 "$pid" 2>/dev/null || fail "the program ended at once"
  cwd=$(readlink "/proc/$pid/cwd")
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=
  echo "$cwd"
}

# A folder's entries with their sizes and checksums, to see it unchanged.
snapshot() { (cd "$1" && find . -printf '%p %y %s\n' | sort && find . -type f -exec md5sum {} + | sort); }

# A new catalogue folder: an empty Zoznam, an empty Fotky, the installed background.
expect_new_catalogue() {
  local folder=$1
  [ "$(ls -A "$folder" | sort | tr '\n' ' ')" = "Fotky Zoznam pozadie.jpg " ] ||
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
[ -z "$(ls -A "$home/Rastliny")" ] || fail "an existing folder was filled: $(ls -A "$home/Rastliny")"

# --- A file of the name is refused, and left alone ------------------------------------------------
home=$work/file
mkdir "$home"
echo "not a folder" >"$home/Rastliny"
env -i PATH="$PATH" HOME="$home" QT_QPA_PLATFORM=offscreen "$launcher" >"$work/launcher.log" 2>&1
status=$?
[ "$status" -eq 1 ] || fail "a file named Rastliny gave status $status"
grep -q "^rastliny-launcher: $home/Rastliny is not a folder" "$work/launcher.log" ||
  fail "a file named Rastliny: $(cat "$work/launcher.log")"
[ "$(cat "$home/Rastliny")" = "not a folder" ] || fail "the file named Rastliny was changed"
[ "$(ls -A "$home")" = Rastliny ] || fail "the home folder holds: $(ls -A "$home")"

echo PASS
