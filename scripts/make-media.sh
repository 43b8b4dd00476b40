#!/usr/bin/env bash
# Makes the sample site's media with the media framework's test sources and Debian's encoders:
# the television programme (VP8 video with Opus sound in WebM), the segments of the live
# channel (H.264 and AAC in MPEG transport stream pieces of two seconds, which the site server
# turns into a live playlist) and the radio programme (Opus in Ogg). Nothing of it is kept in
# the repository; the build runs this into its own tree.
#   make-media.sh CARPETA
set -euo pipefail

out=${1:?"Uso: make-media.sh CARPETA"}
mkdir -p "$out/directo"
tmp=$(mktemp -d "$out/.hacer.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

source "$(dirname "${BASH_SOURCE[0]}")/bounded.sh"
# Each run takes a second or two; the bound leaves room for a machine busy with other builds.
bound=${ORVANDO_MEDIA_BOUND_SECONDS:-60}

# The H.264 encoder reports a harmless parameter error on the last frame; it is left out.
launch() { bounded "$bound" gst-launch-1.0 -q "$@" >/dev/null 2> >(grep -v cmInitParaError >&2 || true); }
# The live channel's run (hlssink2) now and then never ends, every thread idle (about one run in
# thirty): stopped at its bound, it is run once more from the start.
launch_once_more_on_hang() {
  local status=0
  launch "$@" || status=$?
  [ "$status" -eq 124 ] || return "$status"
  echo "make-media.sh: running it once more" >&2
  rm -f "$tmp"/segmento*.ts "$tmp/directo.m3u8"
  launch "$@"
}

# Ten seconds of colour bars sliding sideways with a steady tone: every frame differs from the
# one before over the whole picture,
# and the sound is never silent.
launch \
  videotestsrc pattern=smpte100 horizontal-speed=6 num-buffers=250 \
  ! video/x-raw,width=320,height=180,framerate=25/1 \
  ! vp8enc deadline=1 target-bitrate=300000 keyframe-max-dist=25 ! queue ! webmmux name=mux \
  ! filesink location="$tmp/tv.webm" \
  audiotestsrc wave=sine freq=440 volume=0.5 samplesperbuffer=960 num-buffers=500 \
  ! audio/x-raw,rate=48000,channels=2 ! audioconvert ! opusenc ! queue ! mux.

# Twelve seconds of the live channel, cut into six segments; the server loops them.
launch_once_more_on_hang \
  videotestsrc pattern=smpte horizontal-speed=4 num-buffers=300 \
  ! video/x-raw,width=320,height=180,framerate=25/1 \
  ! openh264enc gop-size=25 ! h264parse \
  ! hlssink2 name=hls target-duration=2 max-files=0 playlist-length=0 \
      location="$tmp/segmento%05d.ts" playlist-location="$tmp/directo.m3u8" \
  audiotestsrc wave=sine freq=330 volume=0.5 num-buffers=517 \
  ! audio/x-raw,rate=44100,channels=2 ! audioconvert ! avenc_aac ! aacparse ! hls.audio

# A minute of the radio: a steady tone, never silent.
launch \
  audiotestsrc wave=sine freq=523 volume=0.5 samplesperbuffer=960 num-buffers=3000 \
  ! audio/x-raw,rate=48000,channels=2 ! opusenc ! oggmux ! filesink location="$tmp/radio.opus"

mv "$tmp/tv.webm" "$tmp/radio.opus" "$out/"
rm -f "$out"/directo/*
mv "$tmp"/segmento*.ts "$tmp/directo.m3u8" "$out/directo/"
