#!/bin/sh
# Decodes the same slots once under each cap on the vector kernels (QV_KERNEL_LIMIT) and requires
# the outputs to match byte for byte: each kernel must give what the narrower ones give, or a
# processor that takes another path would decode differently. Exits 77 (skipped) where the
# kernels have a single path.
#   kernel-paths.sh QV_MODEM RECORDING…
set -eu
modem=$1
shift
case $(uname -m) in
  x86_64 | amd64) ;;
  *) echo "kernel-paths.sh: not x86-64: the kernels have one path only"; exit 77 ;;
esac
if [ -r /proc/cpuinfo ] && ! grep -qw avx /proc/cpuinfo; then
  echo "kernel-paths.sh: no AVX here: the kernels have one path only"
  exit 77
fi

# A cap at or above what this processor has takes the uncapped path: decoding under it again
# would only repeat that run.
has() { grep -qw "$1" /proc/cpuinfo; }
caps="baseline"
if has avx2; then caps="$caps avx"; fi
if has avx512f && has avx512dq && has avx512vl && has avx512bw; then caps="$caps avx2"; fi

work=kernel-paths
rm -rf "$work"
mkdir -p "$work"
# The busy recordings given, as consecutive slots; two weak FT4 slots, one that belief propagation
# decodes and one that only OSD does; and belief propagation and its tanh and log1p directly
# (qv-modem bp), as a decode's output can hide a drift in them.
slots="$*"
"$modem" synth --ft4 --snr -14 --seed 5 --freq 1300 'CQ K1ABC FN42' "$work/ft4-bp.wav" >/dev/null
"$modem" synth --ft4 --snr -17 --seed 1 --freq 1300 'CQ K1ABC FN42' "$work/ft4-osd.wav" >/dev/null

# In a subshell, as it sets the cap: none leaves the variable out.
decode_all() (
  if [ "$1" = none ]; then unset QV_KERNEL_LIMIT; else export QV_KERNEL_LIMIT="$1"; fi
  # shellcheck disable=SC2086
  if ! "$modem" decode --exact --threads 1 $slots >"$work/$1.out" 2>"$work/$1.err" ||
     ! "$modem" decode --ft4 --exact "$work/ft4-bp.wav" "$work/ft4-osd.wav" >>"$work/$1.out" 2>>"$work/$1.err" ||
     ! "$modem" bp >>"$work/$1.out" 2>>"$work/$1.err"; then
    echo "kernel-paths.sh: decoding failed with the cap $1:"
    cat "$work/$1.err"
    exit 1
  fi
)
# The caps decode side by side: the check is the longest of the sanitizer runs, and one decode
# at a time would leave the other cores idle for most of it.
pids=""
for cap in $caps none; do
  decode_all "$cap" &
  pids="$pids $!"
done
for pid in $pids; do
  wait "$pid" || exit 1
done

# Identical empty outputs would prove nothing.
lines=$(wc -l <"$work/none.out")
if [ "$lines" -lt 50 ] || ! grep -q "ft4-bp.wav .* osd - ~ CQ K1ABC FN42$" "$work/none.out" ||
   ! grep -q "ft4-osd.wav .* osd [0-9.]* ~ CQ K1ABC FN42$" "$work/none.out"; then
  echo "kernel-paths.sh: too little decoded ($lines lines) to compare:"
  cat "$work/none.out"
  exit 1
fi
status=0
for cap in $caps; do
  if ! cmp -s "$work/$cap.out" "$work/none.out"; then
    echo "kernel-paths.sh: the cap $cap decodes differently from no cap:"
    diff "$work/$cap.out" "$work/none.out" | head -40 || true
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "kernel-paths.sh: $lines lines of output, the same under the caps $caps and none"
exit "$status"
