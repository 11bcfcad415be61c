#!/usr/bin/env python3
"""Cross-check of the model information answers against an independent reading.

Generates camera-model files (seeded, so every run writes the same files), reads each with
xml.etree as the model file format defines it, asks the KesModelInfo class of the built
ModelCatalog module the same questions (through model_info_dump) and compares the answers:
in order where the order is defined, as sets for the values of one format's entry, whose
sources (several entry names of one group) are visited in no defined order.

usage: model_info_reference.py --dump DUMP --module ModelCatalog.so --work FOLDER [--count N]
"""
import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

CONTROLLER = ["controller_pan", "controller_tilt", "controller_zoom", "controller_home",
              "controller_continuouspantilt", "controller_continuouszoom",
              "controller_absoluteposition", "controller_movetocenter",
              "controller_presetmaxnumber"]
FLAGS = {"controller_pan": "pan", "controller_tilt": "tilt", "controller_zoom": "relativeZoom",
         "controller_home": "homePosition",
         "controller_continuouspantilt": "continuousPanTilt",
         "controller_continuouszoom": "continuousZoom",
         "controller_absoluteposition": "absolutePosition",
         "controller_movetocenter": "centering"}
MOTION_LISTS = ["motion_transport", "motion_resolution", "motion_quality", "motion_fps",
                "audio_transport", "audio_format"]
IMAGE_LISTS = ["image_transport", "image_resolution", "image_quality"]
ORDERED_LISTS = {"motion_transport", "image_transport"}


# ---------------------------------------------------------------- the independent reading

def read_decimal(text, signed):
    """Blanks, a sign, digits up to the first other character; clamped (signed) or wrapped
    as an unsigned reading of a negative number is."""
    i = 0
    while i < len(text) and text[i] in " \t\n\v\f\r":
        i += 1
    negative = False
    if i < len(text) and text[i] in "+-":
        negative = text[i] == "-"
        i += 1
    value = 0
    while i < len(text) and "0" <= text[i] <= "9":
        value = min(value * 10 + ord(text[i]) - 48, 1 << 32)
        i += 1
    if signed:
        return max(-(1 << 31), -value) if negative else min(value, (1 << 31) - 1)
    if value >= 1 << 32:
        return (1 << 32) - 1
    return (-value) % (1 << 32) if negative else value


def tree(element, parameters):
    """{lower-case name: [node, ...]} of an element's entries; a node is (attributes, tree)."""
    children = {}
    for child in element:
        name = child.tag
        if name.startswith("Group_") or name.startswith("Register_"):
            node = ({}, tree(child, parameters))
        else:
            if "value" in child.attrib and "cameravalue" not in child.attrib:
                attributes = {"value": child.attrib["value"]}
            else:
                attributes = {"cameravalue": child.attrib.get("cameravalue", "")}
            node = (attributes, {})
            if name.startswith("DLL_CameraConfigChecker") and "value" in child.attrib:
                for param in child:
                    if param.tag == "param" and "name" in param.attrib and "value" in param.attrib:
                        parameters.setdefault(param.attrib["name"], param.attrib["value"])
        children.setdefault(name.lower(), []).append(node)
    return children


class WrongFile(Exception):
    pass


def one(entries, name):
    found = entries.get(name, [])
    if len(found) != 1:
        raise WrongFile(name)
    return found[0]


def value(node):
    return node[0].get("value", "")


def add_unique(values, text):
    if text not in values:
        values.append(text)


def stream_groups(root, group_name, format_name, transport_name, answers, formats_key, table_key):
    for attributes, group in root.get(group_name, []):
        if group_name == "group_motionaudio" and group.get("audio_transport"):
            answers["audioIn"] = 1
        form = value(one(group, format_name))
        add_unique(answers[formats_key], form)
        transport = value(one(group, transport_name))
        table = answers[table_key].setdefault(form, {})
        table.setdefault(transport_name, []).append(transport)
        for name, entries in group.items():
            if name in (format_name, transport_name):
                continue
            if name.startswith("group_"):
                for inner in entries:
                    for inner_name, inner_entries in inner[1].items():
                        for entry in inner_entries:
                            if value(entry):
                                add_unique(table.setdefault(inner_name, []), value(entry))
            else:
                for entry in entries:
                    if value(entry):
                        add_unique(table.setdefault(name, []), value(entry))


def full_read(path):
    parameters = {}
    try:
        root = tree(ET.parse(path).getroot(), parameters)
    except ET.ParseError:
        return None
    try:
        answers = {
            "version": value(one(root, "infoversion")),
            "maker": value(one(root, "camera_maker")),
            "model": value(one(root, "camera_model")),
            "id": read_decimal(value(one(root, "camera_modelid")), True) % (1 << 32),
            "preset": 0, "audioIn": 0, "audioOut": 0, "ftp": 0, "preImages": [],
            "motionFormats": [], "imageFormats": [], "motion": {}, "image": {},
            "discovery": []}
        for flag in FLAGS.values():
            answers[flag] = 0
        controllers = root.get("group_controller", [])
        if len(controllers) == 1:
            group = controllers[0][1]
            for name in CONTROLLER:
                camera_value = one(group, name)[0].get("cameravalue", "")
                if name == "controller_presetmaxnumber":
                    answers["preset"] = read_decimal(camera_value, True) % (1 << 32)
                else:
                    answers[FLAGS[name]] = int(camera_value == "true")
        answers["audioOut"] = int(bool(root.get("group_audiosender")))
        events = root.get("group_event", [])
        if len(events) == 1:
            answers["ftp"] = 1
            pre = []
            for entry in events[0][1].get("event_preimage", []):
                if value(entry):
                    add_unique(pre, value(entry))
            answers["preImages"] = [read_decimal(text, True) for text in pre]
        stream_groups(root, "group_motionaudio", "motion_format", "motion_transport", answers,
                      "motionFormats", "motion")
        stream_groups(root, "group_image", "image_format", "image_transport", answers,
                      "imageFormats", "image")
        discovery = root.get("register_discovery", [])
        if discovery:
            onvif = discovery[0][1].get("group_onvifdevicediscovery", [])
            if onvif:
                response = onvif[0][1].get("group_responseparameter", [])
                if response:
                    answers["discovery"] = [value(e) for e in response[0][1].get("name", [])]
        if not answers["discovery"] and parameters.get("model"):
            answers["discovery"] = [parameters["model"]]
    except WrongFile:
        return None
    return answers


def quick_scan(path, key):
    data = open(path, "rb").read().split(b"\0")[0].decode("cp932", errors="replace")
    at = data.find(key)
    if at < 0:
        return ""
    at = data.find("value", at)
    if at < 0:
        return ""
    opening = data.find('"', at)
    if opening < 0:
        return ""
    closing = data.find('"', opening + 1)
    return "" if closing < 0 else data[opening + 1:closing]


# ---------------------------------------------------------------- generated model files

VALUES = ["640x480", "1280x720", "", "30", "15", "高画質", "値\u3022引用", "a &amp; b", "&#x4E00;",
          "10", "低", "&lt;x&gt;", "1280x720"]


def case_variant(rng, name):
    choice = rng.random()
    if choice < 0.6:
        return name
    if choice < 0.8:
        return name.upper()
    return "".join(c.upper() if rng.random() < 0.5 else c.lower() for c in name)


def leaf(rng, name, text=None, attribute="value"):
    text = rng.choice(VALUES) if text is None else text
    roll = rng.random()
    if roll < 0.08:
        return f'<{name} cameravalue="{text}"/>'
    if roll < 0.12:
        return f'<{name} value="{text}" cameravalue="c{text}"/>'
    return f'<{name} {attribute}="{text}"/>'


def inner_group(rng, others):
    name = f"{'Group_' if rng.random() < 0.85 else 'group_'}Inner{rng.randint(0, 2)}"
    inner = [leaf(rng, case_variant(rng, rng.choice(others))) for _ in range(rng.randint(0, 4))]
    if rng.random() < 0.3:
        inner.append(f"<Group_Deep>{leaf(rng, rng.choice(others))}</Group_Deep>")
    return f"<{name}>{''.join(inner)}</{name}>"


def stream_group_text(rng, group, format_entry, transport_entry, formats, transports, others):
    parts = []
    for entry, choices in ((format_entry, formats), (transport_entry, transports)):
        roll = rng.random()
        count = 0 if roll < 0.03 else 2 if roll < 0.06 else 1
        for _ in range(count):
            parts.append(f'<{case_variant(rng, entry)} value="{rng.choice(choices)}"/>')
    for _ in range(rng.randint(0, 6)):
        parts.append(leaf(rng, case_variant(rng, rng.choice(others))))
    for _ in range(rng.randint(0, 2)):
        parts.append(inner_group(rng, others))
    rng.shuffle(parts)
    return f"<{group}>{''.join(parts)}</{group}>"


def model_file(rng, number):
    identity = [("InfoVersion", f"{rng.randint(1, 3)}.{rng.randint(0, 9)}"),
                ("Camera_Maker", rng.choice(["Maker", "メーカー", "A &amp; B"])),
                ("Camera_Model", f"CAM-{number}"),
                ("Camera_ModelID", rng.choice([str(number), f"00{number}", f" {number}"]))]
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "<Model>"]
    for name, text in identity:
        roll = rng.random()
        if roll < 0.02:
            continue  # missing: a wrong file
        lines.append(f'  <{name} value="{text}"/>')
        if roll > 0.98:
            lines.append(f'  <{name.upper()} value="{text}"/>')  # repeated: a wrong file
    body = []
    for _ in range(rng.choice([0, 1, 1, 1, 2])):
        entries = []
        for name in CONTROLLER:
            roll = rng.random()
            if roll < 0.02:
                continue
            text = str(rng.randint(0, 64)) if name.endswith("number") else \
                rng.choice(["true", "true", "false", "TRUE", ""])
            entries.append(f'<{case_variant(rng, name)} '
                           f'{"value" if rng.random() < 0.05 else "cameravalue"}="{text}"/>')
            if roll > 0.99:
                entries.append(entries[-1])
        rng.shuffle(entries)
        body.append(f"<Group_Controller>{''.join(entries)}</Group_Controller>")
    for _ in range(rng.choice([0, 0, 1, 2])):
        body.append('<Group_AudioSender><DLL_BinarySender value="talk.dll"/></Group_AudioSender>')
    for _ in range(rng.choice([0, 1, 1, 2])):
        pre = "".join(leaf(rng, case_variant(rng, "Event_PreImage"), rng.choice(["1", "3", "", "5", "3", "x"]))
                      for _ in range(rng.randint(0, 5)))
        body.append(f"<Group_Event>{pre}</Group_Event>")
    for _ in range(rng.randint(0, 4)):
        body.append(stream_group_text(
            rng, "Group_MotionAudio", "Motion_Format", "Motion_Transport",
            ["H264", "JPEG", "MPEG4", "h264"], ["RTP", "HTTP", "RTSP", "RTP"],
            ["Motion_Resolution", "Motion_Quality", "Motion_Fps", "Audio_Transport",
             "Audio_Format", "Other_Entry"]))
    for _ in range(rng.randint(0, 3)):
        body.append(stream_group_text(
            rng, "Group_Image", "Image_Format", "Image_Transport", ["JPEG", "PNG"],
            ["HTTP", "HTTPS"], ["Image_Resolution", "Image_Quality", "Other_Entry"]))
    for _ in range(rng.choice([0, 1, 1, 2])):
        names = "".join(leaf(rng, "Name", rng.choice(["DEV-1", "", "DEV-2", "DEV-1"]))
                        for _ in range(rng.randint(0, 3)))
        body.append("<Register_Discovery><Group_OnvifDeviceDiscovery><Group_ResponseParameter>"
                    f"{names}</Group_ResponseParameter></Group_OnvifDeviceDiscovery>"
                    "</Register_Discovery>")
    if rng.random() < 0.5:
        params = "".join(f'<param name="{rng.choice(["model", "port", "model"])}" '
                         f'value="{rng.choice(["P-1", "", "P-2"])}"/>' for _ in range(rng.randint(0, 3)))
        checker = "DLL_CameraConfigChecker" + rng.choice(["", "Ex"])
        attribute = ' value="check.dll"' if rng.random() < 0.8 else ""
        body.append(f"<{checker}{attribute}>{params}</{checker}>")
    if rng.random() < 0.3:
        body.append("<!-- a comment with <Group_Fake> text -->")
    if rng.random() < 0.2:
        body.append("free text between entries")
    rng.shuffle(body)
    lines.extend("  " + part for part in body)
    lines.append("</Model>")
    return "\n".join(lines) + "\n"


# ---------------------------------------------------------------- comparison

def compare(path, ours):
    problems = []
    expected = full_read(path)

    def check(what, got, want):
        if got != want:
            problems.append(f"{what}: ours {got!r}, reference {want!r}")

    check("fileName", ours["fileName"], os.path.basename(path))
    check("scanVersion", ours["scanVersion"], quick_scan(path, "InfoVersion"))
    check("scanId", ours["scanId"], read_decimal(quick_scan(path, "Camera_ModelID"), False))
    check("ok", ours["ok"], expected is not None)
    if expected is None or not ours["ok"]:
        return problems
    for key in ["version", "maker", "model", "id", "preset", "audioIn", "audioOut", "ftp",
                "preImages", "discovery", "motionFormats", "imageFormats"] + list(FLAGS.values()):
        check(key, ours[key], expected[key])
    for kind, lists in (("motion", MOTION_LISTS), ("image", IMAGE_LISTS)):
        for form, table in ours[kind].items():
            want_table = expected[kind].get(form, {})
            for name in lists:
                got, want = table[name], want_table.get(name, [])
                if name in ORDERED_LISTS:
                    check(f"{kind}[{form}][{name}]", got, want)
                else:
                    check(f"{kind}[{form}][{name}] (as a set)", sorted(got), sorted(want))
                    check(f"{kind}[{form}][{name}] repeats", len(set(got)), len(got))
        check(f"{kind} formats asked", sorted(f for f in ours[kind] if f != "no such format"),
              sorted(expected[kind]))
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dump", required=True)
    parser.add_argument("--module", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--count", type=int, default=300)
    args = parser.parse_args()

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    rng = random.Random(20240611)
    paths = []
    for number in range(1, args.count + 1):
        path = os.path.join(args.work, f"model{number:04d}.xml")
        with open(path, "w", encoding="utf-8") as out:
            out.write(model_file(rng, number))
        paths.append(path)
    run = subprocess.run([args.dump, args.module] + paths, capture_output=True, text=True,
                         check=False)
    if run.returncode != 0:
        print(run.stderr, file=sys.stderr)
        return 1
    answers = [json.loads(line) for line in run.stdout.splitlines()]
    if len(answers) != len(paths):
        print(f"{len(answers)} answers for {len(paths)} files", file=sys.stderr)
        return 1
    failures = 0
    loaded = 0
    for path, ours in zip(paths, answers):
        problems = compare(path, ours)
        loaded += bool(ours.get("ok"))
        if problems:
            failures += 1
            print(f"{path}:", *problems, sep="\n  ", file=sys.stderr)
    print(f"{len(paths)} model files, {loaded} read whole, {failures} differing")
    if loaded < len(paths) // 3 or loaded == len(paths):
        print("the generated files should mix sound and wrong files", file=sys.stderr)
        return 1
    if failures == 0:
        shutil.rmtree(args.work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
