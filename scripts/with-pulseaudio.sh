#!/bin/sh
# Runs a command beside a private PulseAudio daemon whose only sink is a null sink, so that
# tests can play into a real audio server and capture what they played:
#   scripts/with-pulseaudio.sh ctest --test-dir build
# The null sink "wyr_test" is the default output and its monitor the default input, which
# PortAudio (through ALSA's pulse plugin) shows as the devices "pulse" and "default". The
# daemon's socket and state live in a temporary folder, so runs side by side do not meet; the
# command sees WYR_AUDIO_SERVER=1 and the daemon's address, and its exit status is passed on.
# Two more null sinks, "wyr_air_a" and "wyr_air_b", are the air between two stations in one
# test: each station plays into its own sink and listens to the other's monitor.
set -eu
audio_home=$(mktemp -d)
runtime="$audio_home/run"
export PULSE_RUNTIME_PATH="$runtime" PULSE_STATE_PATH="$audio_home/state"
export PULSE_SERVER="unix:$runtime/native"

keepers=
stop_daemon() {
  if [ -n "$keepers" ]; then kill $keepers 2>/dev/null || true; fi
  pulseaudio --kill 2>/dev/null || true
  rm -rf "$audio_home"
}
trap stop_daemon EXIT
# Stopped from outside, it still ends the daemon (the shell runs the EXIT trap on exit only).
trap 'exit 143' HUP INT TERM

# No default script: no hardware probing, only the socket the clients use. Anonymous clients
# are fine on a socket nobody else knows. As root it warns that it is not meant for root.
HOME="$audio_home" pulseaudio -n --daemonize=yes --exit-idle-time=-1 --log-level=error \
  --load="module-native-protocol-unix auth-anonymous=1 socket=$runtime/native" 2>/dev/null
pactl load-module module-null-sink sink_name=wyr_test >/dev/null
pactl set-default-sink wyr_test
pactl set-default-source wyr_test.monitor
for sink in wyr_air_a wyr_air_b; do
  pactl load-module module-null-sink sink_name=$sink >/dev/null
done
# An idle null sink renders in blocks of two seconds, and a stream opened on its monitor gets its
# first samples only when the current block ends. A low-latency recorder that stays for the
# whole run keeps the blocks short; its first one ends within the two seconds waited here.
for sink in wyr_test wyr_air_a wyr_air_b; do
  parec -d $sink.monitor --latency-msec=20 >/dev/null &
  keepers="$keepers $!"
done
sleep 2.2

export WYR_AUDIO_SERVER=1
status=0
"$@" || status=$?
exit "$status"
