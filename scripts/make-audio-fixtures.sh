#!/bin/sh
# Makes the tiny tagged audio files under tests/fixtures/audio/: 0.2 s of a
# tone in every format the folder walk lists, with tags and, where the format
# carries one, a 16x16 cover. The files are committed, so tests need no
# encoder; run this again only to change them.
# Needs Debian's ffmpeg and python3-mutagen:
#   apt-get install ffmpeg python3-mutagen
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/tests/fixtures/audio"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
tone="-f lavfi -i sine=frequency=440:duration=0.2:sample_rate=8000"

# Covers: a red front cover (PNG), a blue back cover (JPEG).
ff -f lavfi -i color=c=red:s=16x16 -frames:v 1 "$work/front.png"
ff -f lavfi -i color=c=blue:s=16x16 -frames:v 1 "$work/back.jpg"

# Bare audio; the tags are written below so every format gets the same ones.
ff $tone -map_metadata -1 -c:a libmp3lame -b:a 32k "$work/tone.mp3"
ff $tone -map_metadata -1 -ar 8000 -c:a aac -b:a 16k -f ipod "$work/tone.m4a"
ff $tone -map_metadata -1 -c:a aac -b:a 16k -f adts "$work/tone.aac"
ff $tone -map_metadata -1 -c:a flac "$work/tone.flac"
ff $tone -map_metadata -1 -c:a pcm_s16le "$work/tone.wav"
ff $tone -map_metadata -1 -c:a libvorbis -q:a 0 "$work/tone.ogg"
ff $tone -map_metadata -1 -c:a flac -f ogg "$work/tone.oga"
ff $tone -map_metadata -1 -ar 48000 -c:a libopus -b:a 16k "$work/tone.opus"
ff $tone -map_metadata -1 -c:a pcm_s16be -f aiff "$work/tone.aif"
ff $tone -map_metadata -1 -c:a pcm_s16be -f aiff "$work/tone.aiff"
# Core Audio files keep their tags in an "info" chunk, which ffmpeg writes.
ff $tone -map_metadata -1 -metadata title="CAF Tone" -metadata artist="Fixture Artist" \
  -metadata album="Fixture Album" -metadata "track number"=11 -metadata year=2011 -metadata genre=Rock \
  -c:a pcm_s16le -f caf "$work/tone.caf"

/usr/bin/python3 - "$work" "$out" <<'PY'
import base64, shutil, sys
from mutagen import id3, mp4, flac, oggvorbis, oggflac, oggopus, wave, aiff

work, out = sys.argv[1], sys.argv[2]
front = open(f"{work}/front.png", "rb").read()
back = open(f"{work}/back.jpg", "rb").read()
formats = ["mp3", "m4a", "aac", "flac", "wav", "ogg", "oga", "opus", "aif", "aiff", "caf"]

def fields(n, ext):
    return dict(title=f"{ext.upper()} Tone", artist="Fixture Artist", album="Fixture Album",
                albumartist="Fixture Band", track=n, disc=2, year=2000 + n, genre="Rock")

def id3_frames(tag, f, covers):
    tag.add(id3.TIT2(encoding=3, text=f["title"]))
    tag.add(id3.TPE1(encoding=3, text=f["artist"]))
    tag.add(id3.TALB(encoding=3, text=f["album"]))
    tag.add(id3.TPE2(encoding=3, text=f["albumartist"]))
    tag.add(id3.TRCK(encoding=3, text=f"{f['track']}/11"))
    tag.add(id3.TPOS(encoding=3, text=f"{f['disc']}/2"))
    tag.add(id3.TDRC(encoding=3, text=str(f["year"])))
    tag.add(id3.TCON(encoding=3, text=f["genre"]))
    if covers:
        # The back cover comes first: readers must still pick the front one.
        tag.add(id3.APIC(encoding=3, mime="image/jpeg", type=4, desc="back", data=back))
        tag.add(id3.APIC(encoding=3, mime="image/png", type=3, desc="front", data=front))

def picture_block(data, mime, kind):
    p = flac.Picture()
    p.type, p.mime, p.width, p.height, p.depth, p.data = kind, mime, 16, 16, 24, data
    return p

def vorbis_fields(tags, f, covers):
    tags["TITLE"] = f["title"]; tags["ARTIST"] = f["artist"]; tags["ALBUM"] = f["album"]
    tags["ALBUMARTIST"] = f["albumartist"]; tags["TRACKNUMBER"] = str(f["track"])
    tags["DISCNUMBER"] = str(f["disc"]); tags["DATE"] = str(f["year"]); tags["GENRE"] = f["genre"]
    if covers:
        tags["METADATA_BLOCK_PICTURE"] = [
            base64.b64encode(picture_block(back, "image/jpeg", 4).write()).decode(),
            base64.b64encode(picture_block(front, "image/png", 3).write()).decode()]

for n, ext in enumerate(formats, start=1):
    src, dst = f"{work}/tone.{ext}", f"{out}/tone.{ext}"
    shutil.copyfile(src, dst)
    f = fields(n, ext)
    if ext == "mp3":
        t = id3.ID3(); id3_frames(t, f, True); t.save(dst, v2_version=3)
    elif ext == "aac":
        t = id3.ID3(); id3_frames(t, f, False); t.save(dst, v2_version=4)
    elif ext == "m4a":
        m = mp4.MP4(dst)
        m["\xa9nam"] = f["title"]; m["\xa9ART"] = f["artist"]; m["\xa9alb"] = f["album"]
        m["aART"] = f["albumartist"]; m["trkn"] = [(f["track"], 11)]; m["disk"] = [(f["disc"], 2)]
        m["\xa9day"] = str(f["year"]); m["\xa9gen"] = f["genre"]
        m["covr"] = [mp4.MP4Cover(front, imageformat=mp4.MP4Cover.FORMAT_PNG)]
        m.save()
    elif ext == "flac":
        m = flac.FLAC(dst); vorbis_fields(m, f, False)
        m.add_picture(picture_block(back, "image/jpeg", 4))
        m.add_picture(picture_block(front, "image/png", 3))
        m.save()
    elif ext in ("ogg", "oga", "opus"):
        cls = {"ogg": oggvorbis.OggVorbis, "oga": oggflac.OggFLAC, "opus": oggopus.OggOpus}[ext]
        m = cls(dst); vorbis_fields(m, f, True); m.save()
    elif ext == "wav":
        m = wave.WAVE(dst); m.add_tags(); id3_frames(m.tags, f, True); m.save()
    elif ext in ("aif", "aiff"):
        m = aiff.AIFF(dst); m.add_tags(); id3_frames(m.tags, f, True); m.save()
    # caf: tagged by ffmpeg above; it has no album artist, disc or cover.
PY
ls -l "$out"
