#!/bin/sh
# Makes the small audio fixtures under tests/fixtures/audio/: about four seconds of a pure sine tone
# each, without tags, so the demo stream server and the tests can split them into frames and loop them.
#
#   tone440.mp3      440 Hz, 44.1 kHz stereo, 128 kbit/s CBR, MPEG-1 layer III: the plain music stream
#   tone660-48k.mp3  660 Hz, 48 kHz mono, 64 kbit/s: another MPEG-1 sample rate and channel layout
#   tone880-22k.mp3  880 Hz, 22.05 kHz, 32 kbit/s, MPEG-2 layer III: the low-bandwidth stream
#   tone550.aac      550 Hz, ADTS AAC LC, 44.1 kHz stereo, 96 kbit/s: the AAC stream
#   tone330.aac      330 Hz, ADTS AAC LC, 32 kHz mono: an AAC stream at a less usual sample rate
#   tone1k-5s.mp3    1 kHz for five seconds, 44.1 kHz stereo, 128 kbit/s, MPEG-1 layer III: a whole sound
#                    file of a known length, played from start to end
#
# Installs ffmpeg when it is missing. Run from anywhere; the files land next to the tests.
set -eu

cd "$(dirname "$0")/.."
out=tests/fixtures/audio
mkdir -p "$out"

if ! command -v ffmpeg >/dev/null 2>&1; then
    if [ "$(id -u)" -eq 0 ]; then
        apt-get install -y ffmpeg
    else
        sudo apt-get install -y ffmpeg
    fi
fi

seconds=4

# tone FILE FREQUENCY SAMPLE_RATE CHANNELS BITRATE, then the encoder and muxer options.
tone() {
    file=$1
    frequency=$2
    rate=$3
    channels=$4
    bitrate=$5
    shift 5
    ffmpeg -hide_banner -loglevel error -y \
        -f lavfi -i "sine=frequency=${frequency}:sample_rate=${rate}:duration=${seconds}" \
        -map_metadata -1 -fflags +bitexact -flags:a +bitexact \
        -ac "$channels" -b:a "$bitrate" "$@" "$out/$file"
}

mp3() {
    tone "$@" -c:a libmp3lame -write_xing 0 -id3v2_version 0 -f mp3
}

aac() {
    tone "$@" -c:a aac -profile:a aac_low -f adts
}

mp3 tone440.mp3 440 44100 2 128k
mp3 tone660-48k.mp3 660 48000 1 64k
mp3 tone880-22k.mp3 880 22050 1 32k
aac tone550.aac 550 44100 2 96k
aac tone330.aac 330 32000 1 48k

seconds=5
mp3 tone1k-5s.mp3 1000 44100 2 128k

ls -l "$out"
