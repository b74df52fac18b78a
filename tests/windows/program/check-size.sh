#!/bin/sh
# Checks that a built program is no larger than a limit, in bytes (stat -L:
# the build's programs may be links).
#   check-size.sh FILE LIMIT
set -u
file=$1 limit=$2
size=$(stat -L -c %s "$file") || { echo "FAIL: cannot read $file"; exit 1; }
if [ "$size" -gt "$limit" ]; then
  echo "FAIL: $(basename "$file") is $size bytes, over the limit of $limit"
  exit 1
fi
echo "$(basename "$file"): $size bytes, limit $limit"
