#!/bin/sh
# Remakes the sound board's samples with sox: a plucked string and a kick drum.
cd "$(dirname "$0")"
sox -n -r 22050 -c 1 -b 16 -e signed pluck.wav synth 0.6 pluck 220 fade 0 0.6 0.4 vol 0.8
sox -n -r 11025 -c 1 -b 8 -e unsigned kick.wav synth 0.12 sine 120-40 fade 0 0.12 0.1
