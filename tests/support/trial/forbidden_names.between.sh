#!/usr/bin/env bash
# Between the forbidden-names trial's two starts (run_twice.sh runs it from
# the checkout): the settings file the program wrote on closing gets, as its
# last folder, the CP949 twin folder of the library by the short name Wine's
# listing gives it, as a settings file kept from an earlier session spells a
# folder the code page cannot (가 and 각 both show as ��, and share that
# short name, so it reaches either).
set -euo pipefail
source scripts/env.sh
INI="$BUILD/Quenvarel2.INI"
library=$(sed -n 's/^LAST_SEARCH_FOLDER=\(.*\)\r$/\1/p' "$INI")
[ -n "$library" ] || { echo "between: no last folder in $INI" >&2; exit 1; }
# The twins are the two folders whose names show only as ? in the code page
# and share one short name (संगीत shows as ? too, with a short name of its own).
shorts=$(WINEPREFIX="$BUILD/wineprefix-run" LC_ALL="${QV_LOCALE:-ko_KR.UTF-8}" LOCPATH="$BUILD/locale" \
  wine cmd /c dir /x "$library" 2>/dev/null | tr -d '\r' | awk '/<DIR>/ && $NF ~ /^\?+$/ { print $(NF - 1) }')
echo "between: the twins' short names: $(echo $shorts)" >&2
twin=$(echo "$shorts" | sort | uniq -d)
[ "$(echo "$twin" | wc -l)" = 1 ] && [ -n "$twin" ] || { echo "between: no shared short name" >&2; exit 1; }
sed -i "s/^LAST_SEARCH_FOLDER=.*\r$/LAST_SEARCH_FOLDER=$(printf '%s' "$library\\$twin" | sed 's/[\\&/]/\\&/g')\r/" "$INI"
grep -a "^LAST_SEARCH_FOLDER" "$INI" >&2
