# shellcheck shell=bash
# What the scripts and the scenario tests share, each written once; source
# it (tests/support/expect.sh holds the checks).

# True where this kernel runs 32-bit executables, and so 32-bit Wine.
runs_32bit() { /lib/ld-linux.so.2 --version >/dev/null 2>&1; }

# start_xvfb [WRAPPER...]: starts a virtual X display on a free number, by
# way of WRAPPER if given (a command that ends by running the one after it,
# as taskset does); sets DISPLAY and xvfb_pid, the display's own process.
# False when it did not come up.
start_xvfb() {
  local n
  for n in $(seq 90 190); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
  done
  "$@" Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  # shellcheck disable=SC2034 # for the caller, which stops it
  xvfb_pid=$!
  export DISPLAY=:$n
  for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X$n" ] && return 0
    sleep 0.1
  done
  return 1
}

# program_folder FOLDER PROGRAM...: a program folder with its working folder
# qvfilex/ and the programs in it.
program_folder() {
  local folder=$1
  shift
  mkdir -p "$folder/qvfilex" && cp "$@" "$folder/"
}

# within SECONDS COMMAND...: the command, ended after SECONDS (and killed 5 s
# later if it will not end), so that a hang fails instead of waiting for ever.
within() {
  local seconds=$1
  shift
  timeout --kill-after=5 "$seconds" "$@"
}

# run PROGRAM INPUT: $app/PROGRAM with INPUT (printf %b escapes) on its
# standard input, for 60 s at most; what it shows in the terminal goes to
# $shown, its exit code to $code.
# shellcheck disable=SC2034,SC2154 # $app comes from the caller, $shown and $code go to it
run() {
  shown=$(printf "%b" "$2" | within 60 "$app/$1" 2>&1 >/dev/null)
  code=$?
}

# now_us: the time in microseconds.
now_us() {
  local t=${EPOCHREALTIME/./}
  echo $((10#$t))
}

# hold_with COMMAND...: runs a host stand-in's `hold` as a coprocess: it
# prints "held" once it holds its file (read into $held) and lets go when
# its input ends, which let_go brings about.
hold_with() {
  coproc holder { "$@"; }
  read -r held <&"${holder[0]}"
  held=${held%$'\r'}
}
let_go() {
  # shellcheck disable=SC1083 # closes the coprocess's input, named by its descriptor
  exec {holder[1]}>&-
}

# A mount namespace of the script's own, so that nothing it mounts stays
# mounted whatever becomes of it. It needs root: private_mounts_possible
# tells whether one can be made; in_private_mounts COMMAND... runs COMMAND
# in one.
private_mounts_possible() { unshare --mount --propagation private true 2>/dev/null; }
in_private_mounts() { unshare --mount --propagation private "$@"; }
