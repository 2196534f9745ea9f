#!/bin/sh
# Ends the wine processes of the prefix in WINEPREFIX, then removes the folder
# that wine's server made for that prefix in the temporary folder (wine names
# it after the prefix's device and inode), so that a test run leaves nothing
# behind there.
#   wine_prefix_down.sh WINESERVER
wineserver=$1
"$wineserver" -k 2>/dev/null
"$wineserver" -w 2>/dev/null
[ -d "$WINEPREFIX" ] || exit 0
prefix_id=$(printf '%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))
for temporary in "${TMPDIR:-/tmp}" /tmp; do
  for server in "$temporary"/wine-*/"server-$prefix_id" "$temporary/.wine-$(id -u)/server-$prefix_id"; do
    [ -d "$server" ] || continue
    rm -rf "$server"
    rmdir "$(dirname "$server")" 2>/dev/null
  done
done
exit 0
