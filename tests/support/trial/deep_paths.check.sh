#!/usr/bin/env bash
# What the deep-paths trial left: the player got the deep song's lyric, the
# linked song's, nothing for the twins named in a third case, and the twin's
# song's lyric by its own name; nothing written but the player's logs.
set -uo pipefail
LIB="$TRIAL_FILES/library"
fail=0
source "$(dirname "${BASH_SOURCE[0]}")/library.sh"
check_peer_reply 1 01
check_peer_reply 2 02
check_peer_reply 3 empty
check_peer_reply 4 03
check_lrc_files
[ "$LRCS" = 0 ] || bad "$LRCS .lrc files in the library (none expected)"
check_disk_state peer1.log peer2.log peer3.log peer4.log
[ "$fail" = 0 ] && echo "check: every reply as asked, nothing written but the player's logs"
exit "$fail"
