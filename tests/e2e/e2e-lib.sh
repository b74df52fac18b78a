# Helpers shared by the end-to-end scripts (sourced): waiting for a condition,
# and reading the state block a fixture window writes into $WORK/state. The
# scripts define log and fail.

# Waits up to $2 tenths of a second for the command $1 to succeed.
wait_for() {
  local tries=$2
  while ((tries-- > 0)); do
    eval "$1" && return 0
    sleep 0.1
  done
  return 1
}

# A field of the state: state KIND NAME -> the rest of that line.
state() { awk -F'\t' -v k="$1" -v n="$2" '$1 == k && $2 == n {sub(/^[^\t]*\t[^\t]*\t/, ""); print; exit}' "$WORK/state"; }

# The centre of a control on screen, from its geometry line.
centre_of() { state geometry "$1" | awk '{print int($1 + $3 / 2), int($2 + $4 / 2)}'; }

# Row $2 of list $1 against its columns $3 (tab-separated).
expect_row() {
  local got
  got=$(awk -F'\t' -v n="$1" -v r="$2" '$1 == "row" && $2 == n && $3 == r {sub(/^[^\t]*\t[^\t]*\t[^\t]*\t/, ""); print; exit}' "$WORK/state")
  if [ "$got" = "$3" ]; then
    log "ok: $1 row $2 = $3"
  else
    fail "$1 row $2: expected '$3', got '$got'"
  fi
}
