#!/usr/bin/env bash
# Files for the listing-keys trial: a large tree (300 folders of 60 empty
# folders each, listed one after the other) whose only audio files lie in
# its last folder, so the listing lasts a while and no file is listed before
# the end.
set -euo pipefail
python3 - "$TRIAL_FILES/tree" <<'PY'
import os, sys
root = sys.argv[1]
for i in range(300):
    for j in range(60):
        os.makedirs(os.path.join(root, "folder %03d" % i, "%02d" % j))
last = os.path.join(root, "zz last", "deep")
os.makedirs(last)
for k in range(3):
    open(os.path.join(last, "song%d.mp3" % k), "wb").close()
PY
tree_dos="Z:$(echo "$TRIAL_FILES/tree" | tr / '\\')"
printf '[QUENVAREL2_SETUP]\r\nSHOW_OPTION_ON_FOLDERSEARCH=0\r\nINCLUDE_SUBFOLDER=1\r\nLAST_SEARCH_FOLDER=%s\r\n' "$tree_dos" \
  >"$TRIAL_BUILD/Quenvarel2.INI"
