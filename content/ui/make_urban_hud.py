#!/usr/bin/env python3
"""The urban level's HUD: the level HUD (Prefabs/UI/LevelHud) without the two driving
buttons (the urban car drives by itself), with the torque dial bottom left, the boost
button bottom right and the shift messages in the middle. Made from the level HUD, so
run it again when that changes: python3 content/ui/make_urban_hud.py
References inside a template are paths from the template's root."""
import copy, json

SRC = "assets/Resources/Prefabs/UI/LevelHud.json"
OUT = "assets/Resources/Prefabs/UI/UrbanLevelHud.json"

def rect(amin, amax, pos, size, pivot=(0.5, 0.5)):
    return {"type": "RectTransform", "fields": {"anchorMin": list(amin), "anchorMax": list(amax),
            "anchoredPosition": list(pos), "sizeDelta": list(size), "pivot": list(pivot)}}

def full():
    return rect((0, 0), (1, 1), (0, 0), (0, 0))

def image(color, sprite=None, **extra):
    f = {"color": color}
    if sprite: f["sprite"] = sprite
    f.update(extra)
    return {"type": "Image", "fields": f}

def text(t, size, color="#FFFFFF", outline=2):
    return {"type": "Text", "fields": {"text": t, "fontSize": size, "alignment": 4, "color": color, "wrap": False, "outlineWidth": outline}}

def message(name, label, color, size=120):
    return {"name": name, "components": [rect((0.5, 0.5), (0.5, 0.5), (0, 230), (900, 170)), {"type": "TimedMessage", "fields": {"showTime": 1.1}}],
            "children": [{"name": "Label", "components": [full(), text(label, size, color, 4)]}]}

dial = {
    "name": "Speedometer",
    "components": [rect((0, 0), (0, 0), (60, 50), (400, 400), (0, 0)), {"type": "Speedometer", "fields": {
        "arrow": "Speedometer/Needle", "zonePrefab": "Speedometer/Zones/Zone Template", "zonesParent": "Speedometer/Zones",
        "gearCounter": "Speedometer/Gear/Number", "maxArrowAngle": 240}}],
    "children": [
        {"name": "Face", "components": [full(), image("#2B2D33E6", "UI/Urban/DialFace.png")]},
        # The zones' fills start at the bottom; turned 60 degrees clockwise they start where
        # the needle stands at zero torque (+120 degrees) and sweep 240 degrees clockwise.
        {"name": "Zones", "rotation": [0, 0, -60], "components": [rect((0.5, 0.5), (0.5, 0.5), (0, 0), (372, 372))],
         "children": [{"name": "Zone Template", "active": False, "components": [full(), image("#FFFFFF", "UI/Urban/DialRing.png",
                       type=2, fillMethod=2, fillOrigin=0, fillAmount=0.66, fillClockwise=True)]}]},
        {"name": "Needle", "components": [rect((0.5, 0.5), (0.5, 0.5), (0, 0), (330, 330)), image("#FFFFFF", "UI/Urban/DialNeedle.png")]},
        {"name": "Gear", "components": [rect((0.5, 0), (0.5, 0), (0, 70), (200, 120))], "children": [
            {"name": "Number", "components": [full(), text("1", 96, "#FFFFFF", 3)]},
            {"name": "Caption", "components": [rect((0, 0), (1, 0), (0, -10), (0, 40)), text("GEAR", 30, "#D0D3D4", 2)]}]},
    ],
}

boost = {
    "name": "Boost",
    "components": [rect((1, 0), (1, 0), (-60, 60), (240, 240), (1, 0)), image("#F39C12", "UI/Urban/BoostDisc.png"), {"type": "Button"},
                   {"type": "BoostButton", "fields": {"keyAction": "Boost"}}],
    "children": [{"name": "Label", "components": [full(), text("BOOST", 50, "#FFFFFF", 3)]},
                 {"name": "Key", "components": [rect((0, 0), (1, 0), (0, 40), (0, 40)), text("SPACE", 26, "#FFF3D6", 2)]}],
}

messages = {
    "name": "Shift Messages",
    "components": [full(), {"type": "UrbanMessageViewer", "fields": {
        "perfectMessage": "Shift Messages/Perfect", "goodMessage": "Shift Messages/Good", "toSoonMessage": "Shift Messages/Too Soon",
        "whiteZoneMessage": "Shift Messages/Not Yet"}}],
    "children": [message("Perfect", "PERFECT!", "#3CC46A", 140), message("Good", "GOOD", "#F5C542"),
                 message("Too Soon", "TOO SOON", "#E74C3C"), message("Not Yet", "WAIT FOR THE ZONE", "#E8ECEF", 64)],
}

if __name__ == "__main__":
    hud = json.load(open(SRC))
    hud = copy.deepcopy(hud)
    hud["name"] = "Urban Level HUD"
    hud["children"] = [c for c in hud["children"] if c["name"] not in ("Accelerate", "Decelerate")]
    hud["components"] = [c for c in hud["components"] if c["type"] != "InputButtonsPanel"]
    hud["components"].append({"type": "UrbanHudPanel", "fields": {"boostButton": "Boost", "speedometer": "Speedometer"}})
    # Under the tap overlay and the end panels, above the fuel and coins.
    at = next(i for i, c in enumerate(hud["children"]) if c["name"] == "Tap To Start")
    hud["children"][at:at] = [messages, dial, boost]
    with open(OUT, "w") as f:
        json.dump(hud, f, indent=1)
        f.write("\n")
    print("wrote", OUT)
