#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# CHANGELOG.md made into the Debian changelog and the AppStream releases: every version, newest
# first, items wrapped for Debian and escaped for XML, continuation lines joined; a malformed
# file refused with its line; and the project's own CHANGELOG.md read without an error.
#
#   changelog_test.sh <source folder>
source "$(dirname "$0")/support/x_session.sh"
source=$(realpath "${1:?the source folder}")
script=$source/packaging/changelog.sh
make_work rastliny-changelog
cd "$work" || exit 1

cat >two.md <<'MD'
# Changes

What comes before the first version is left out.

## 1.1 (2027-02-03)

- Sorting & searching <fast>: a long item that goes on and on past the width a Debian
  changelog line may have, continued here.
- Second.

## 1.0 (2026-12-17)

- First release.
MD

sh "$script" latest two.md >out 2>err || fail "latest: $(cat err)"
[ "$(cat out)" = "1.1 2027-02-03" ] || fail "latest: $(cat out)"

sh "$script" debian two.md "A B <a@b.invalid>" >out 2>err || fail "debian: $(cat err)"
cat >expected <<'TXT'
rastliny (1.1) unstable; urgency=medium

  * Sorting & searching <fast>: a long item that goes on and on past the
    width a Debian changelog line may have, continued here.
  * Second.

 -- A B <a@b.invalid>  Wed, 03 Feb 2027 00:00:00 +0000

rastliny (1.0) unstable; urgency=medium

  * First release.

 -- A B <a@b.invalid>  Thu, 17 Dec 2026 00:00:00 +0000
TXT
diff expected out >diff.txt || fail "debian: $(cat diff.txt)"
if command -v dpkg-parsechangelog >/dev/null; then
  [ "$(dpkg-parsechangelog -l out -S Version)" = 1.1 ] || fail "dpkg-parsechangelog reads another version"
  versions=$(dpkg-parsechangelog -l out --format rfc822 --all | sed -n 's/^Version: //p' | tr '\n' ' ')
  [ "$versions" = "1.1 1.0 " ] || fail "dpkg-parsechangelog reads the versions: $versions"
fi

sh "$script" appstream two.md >out 2>err || fail "appstream: $(cat err)"
cat >expected <<'TXT'
    <release version="1.1" date="2027-02-03">
      <description>
        <ul>
          <li>Sorting &amp; searching &lt;fast&gt;: a long item that goes on and on past the width a Debian changelog line may have, continued here.</li>
          <li>Second.</li>
        </ul>
      </description>
    </release>
    <release version="1.0" date="2026-12-17">
      <description>
        <ul>
          <li>First release.</li>
        </ul>
      </description>
    </release>
TXT
diff expected out >diff.txt || fail "appstream: $(cat diff.txt)"

# Malformed files: status 1, the file's line and what is wrong, nothing on stdout.
cases=(
  "a heading without its date|## 1.0\n- x\n|bad.md:1: a version heading is \"## VERSION (YYYY-MM-DD)\""
  "a heading with words|## Version 1.0 (2026-12-17)\n- x\n|bad.md:1: a version heading is \"## VERSION (YYYY-MM-DD)\""
  "an item before a version|# Changes\n- x\n## 1.0 (2026-12-17)\n|bad.md:2: an item before the first version"
  "no version|# Changes\n\nNothing yet.\n|bad.md:3: no version"
  "a stray line|## 1.0 (2026-12-17)\n- x\nstray\n|bad.md:3: a line that is neither an item nor its continuation"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name text message <<<"$c"
  printf '%b' "$text" >bad.md
  sh "$script" latest bad.md >out 2>err
  status=$?
  [ "$status" -eq 1 ] || fail "$name: status $status"
  [ "$(cat err)" = "$message" ] || fail "$name: stderr was: $(cat err)"
  [ -s out ] && fail "$name: wrote $(cat out)"
done
printf '## 1.0 (2026-13-45)\n- x\n' >bad.md
sh "$script" debian bad.md "A B <a@b.invalid>" >out 2>err && fail "a month 13 was taken: $(cat out)"
grep -q '2026-13-45 is not a date' err || fail "a month 13: $(cat err)"

# The project's own.
for form in latest appstream; do
  sh "$script" "$form" "$source/CHANGELOG.md" >out 2>err || fail "CHANGELOG.md, $form: $(cat err)"
done
echo PASS
