"""Prints what a gzip-compressed set document holds, as UTF-8 JSON: its version, tempo and pointee id, each
track with its clip slots and clips, and the scenes. Reads the file named by the first argument."""
import json
import sys
import xml.etree.ElementTree as ElementTree
import gzip


def value(element, path):
    found = element.find(path)
    return None if found is None else found.get("Value")


def clip_of(index, clip):
    reference = clip.find("SampleRef/FileRef")
    return {
        "slot": index,
        "id": clip.get("Id"),
        "name": value(clip, "Name"),
        "start": value(clip, "CurrentStart"),
        "end": value(clip, "CurrentEnd"),
        "relativePath": value(reference, "RelativePath"),
        "path": value(reference, "Path"),
        "size": value(reference, "OriginalFileSize"),
        "warped": value(clip, "IsWarped"),
        "markers": [[m.get("SecTime"), m.get("BeatTime")] for m in clip.findall("WarpMarkers/WarpMarker")],
    }


def track_of(track):
    slots = track.findall("ClipSlots/ClipSlot")
    clips = []
    for index, slot in enumerate(slots):
        clip = slot.find("ClipSlot/Value/AudioClip")
        if clip is not None:
            clips.append(clip_of(index, clip))
    return {
        "id": track.get("Id"),
        "userName": value(track, "Name/UserName"),
        "effectiveName": value(track, "Name/EffectiveName"),
        "slotIds": [slot.get("Id") for slot in slots],
        "clips": clips,
    }


with open(sys.argv[1], "rb") as file:
    root = ElementTree.fromstring(gzip.decompress(file.read()))
live = root.find("LiveSet")
summary = {
    "root": root.tag,
    "majorVersion": root.get("MajorVersion"),
    "nextPointeeId": value(live, "NextPointeeId"),
    "tempo": value(live, "Tempo/Manual"),
    "tracks": [track_of(track) for track in live.find("Tracks")],
    "scenes": [{"id": s.get("Id"), "name": value(s, "Name")} for s in live.find("Scenes")],
}
sys.stdout.buffer.write(json.dumps(summary, ensure_ascii=False).encode("utf-8"))
