#!/usr/bin/env python3
"""The urban car's templates, one per visual stage: a compact toy car, a little lower and
longer than the forest car, on the same four wheel colliders and two axles. Stage 2 adds
a racing stripe and a spoiler, stage 3 a bonnet scoop, side skirts and gold hubs.
Run from the repository root: python3 content/vehicles/make_urban_car.py"""
import json, os

COLORS = ["red", "blue", "yellow", "green", "black"]
WHEEL_X, WHEEL_Z, WHEEL_Y, RADIUS = 0.78, 1.35, -0.28, 0.33

def box(size, offset, color, rotation=None):
    f = {"shape": "box", "size": size, "offset": offset, "color": color}
    if rotation: f["rotation"] = rotation
    return {"type": "PrimitiveVisual", "fields": f}

def cyl(size, offset, color, rotation=(0, 0, 90)):
    return {"type": "PrimitiveVisual", "fields": {"shape": "cylinder", "size": size, "offset": offset, "color": color, "rotation": list(rotation)}}

def painted():
    mats = [{"assetName": "defaultColor", "materials": ["Materials/Vehicles/UrbanDefault"]}]
    mats += [{"assetName": c, "materials": ["Materials/Vehicles/Urban_" + c]} for c in COLORS]
    return {"type": "PaintedPart", "fields": {"materials": mats}}

def wheel_visual(name, pos, hub):
    return {"name": name, "layer": 10, "position": pos, "components": [
        cyl([2 * RADIUS, 0.28, 0], [0, 0, 0], "#25262B"),
        cyl([RADIUS * 1.05, 0.30, 0], [0, 0, 0], hub),
        box([0.30, 0.10, 0.16], [0, 0, 0], "#7D7F86")]}

def car(stage):
    name = "UrbanCar_Stage%d" % stage
    body = [
        # the shell: a long low tub with a rounded nose and tail (stacked boxes)
        box([1.62, 0.50, 3.90], [0, 0.02, 0], "#FFFFFF"),
        box([1.56, 0.26, 4.20], [0, -0.06, 0], "#FFFFFF"),
        # the cabin, set back
        box([1.44, 0.46, 1.80], [0, 0.50, -0.30], "#FFFFFF"),
    ]
    trim = [
        # windows all round the cabin, a raked windscreen and rear screen
        box([1.46, 0.30, 1.50], [0, 0.52, -0.30], "#BFE6F7"),
        box([1.40, 0.36, 0.06], [0, 0.48, 0.66], "#BFE6F7", [-32, 0, 0]),
        box([1.40, 0.32, 0.06], [0, 0.48, -1.24], "#BFE6F7", [28, 0, 0]),
        # bumpers in asphalt grey
        box([1.70, 0.20, 0.18], [0, -0.14, 2.14], "#3A3D44"),
        box([1.70, 0.20, 0.18], [0, -0.14, -2.14], "#3A3D44"),
        # head lamps and tail lamps
        box([0.34, 0.14, 0.06], [0.55, 0.10, 2.10], "#FFF3B0"),
        box([0.34, 0.14, 0.06], [-0.55, 0.10, 2.10], "#FFF3B0"),
        box([0.30, 0.12, 0.06], [0.58, 0.10, -2.10], "#E74C3C"),
        box([0.30, 0.12, 0.06], [-0.58, 0.10, -2.10], "#E74C3C"),
        # a number plate on the nose: the racers' toy car
        box([0.50, 0.14, 0.04], [0, -0.04, 2.24], "#F4D03F"),
    ]
    if stage >= 2:
        trim += [
            box([0.36, 0.02, 4.24], [0, 0.28, 0], "#F4D03F"),           # racing stripe over the bonnet and boot
            box([0.36, 0.02, 1.82], [0, 0.74, -0.30], "#F4D03F"),       # and over the roof
            box([1.50, 0.06, 0.34], [0, 0.62, -1.86], "#3A3D44"),       # the spoiler's wing
            box([0.08, 0.30, 0.12], [0.55, 0.44, -1.86], "#3A3D44"),
            box([0.08, 0.30, 0.12], [-0.55, 0.44, -1.86], "#3A3D44"),
        ]
    if stage >= 3:
        trim += [
            box([0.60, 0.12, 0.70], [0, 0.32, 1.30], "#3A3D44"),        # bonnet scoop
            box([0.10, 0.14, 2.40], [0.84, -0.22, 0], "#3A3D44"),       # side skirts
            box([0.10, 0.14, 2.40], [-0.84, -0.22, 0], "#3A3D44"),
            cyl([0.12, 0.30, 0], [0.45, -0.18, -2.22], "#BDC3C7", (90, 0, 0)),  # twin exhausts
            cyl([0.12, 0.30, 0], [0.25, -0.18, -2.22], "#BDC3C7", (90, 0, 0)),
        ]
    hub = "#F5C518" if stage >= 3 else "#BDC3C7"
    wheels = []
    axles = []
    for zi, (zn, z) in enumerate((("F", WHEEL_Z), ("R", -WHEEL_Z))):
        axle = {"wheels": [], "torqueMultiplier": 0.25}
        for xn, x in (("L", -WHEEL_X), ("R", WHEEL_X)):
            wheels.append({"name": "Wheel" + zn + xn, "layer": 10, "position": [x, WHEEL_Y, z], "components": [
                {"type": "WheelCollider", "fields": {"radius": RADIUS, "mass": 15, "suspensionDistance": 0.22}}]})
            wheels.append(wheel_visual("WheelVisual" + zn + xn, [x, WHEEL_Y - 0.25, z], hub))
            axle["wheels"].append({"wheelCollider": "Wheel" + zn + xn, "wheelTransforms": [
                {"wheelTransform": "WheelVisual" + zn + xn, "applyWheelPosition": True, "applyWheelRotation": True}]})
        axles.append(axle)
    return {
        "name": name, "layer": 10, "rotation": [0, 90, 0],
        "components": [
            {"type": "Rigidbody", "fields": {"mass": 900, "angularDrag": 8.0, "constraints": 56, "centerOfMass": [0, -0.50, 0]}},
            {"type": "BoxCollider", "fields": {"size": [1.6, 0.6, 4.2], "center": [0, 0.0, 0], "material": {"friction": 0.5, "bounciness": 0.0}}},
            {"type": "UrbanCarMovement", "fields": {"axles": axles}},
            {"type": "UrbanCarInputHandler"},
            {"type": "ZoneSFXProvider", "fields": {"zonesSFX": [
                {"zoneType": "White", "clip": "Sounds/zone_miss"},
                {"zoneType": "Red", "clip": "Sounds/zone_too_soon"},
                {"zoneType": "Yellow", "clip": "Sounds/zone_good"},
                {"zoneType": "Green", "clip": "Sounds/zone_perfect"}]}},
            {"type": "VehicleStateHandler"},
            {"type": "VehicleAirborneTimeHandler"},
            {"type": "VehicleColorChanger", "fields": {"levelType": "Urban"}},
            {"type": "AttachPointsProvider"},
        ],
        "children": [
            {"name": "Body", "layer": 10, "components": body + [painted()]},
            {"name": "Trim", "layer": 10, "components": trim},
        ] + wheels + [
            {"name": "DriverSeat", "layer": 10, "position": [0, 0.18, -0.30],
             "components": [{"type": "AttachPoint", "fields": {"_pointName": "DriverSeat"}}]},
            {"name": "DriverTrigger", "layer": 12, "position": [0, 0.90, -0.30],
             "components": [{"type": "BoxCollider", "fields": {"isTrigger": True, "size": [1.2, 0.6, 1.4]}}, {"type": "VehicleDriver"}]},
            {"name": "Sensors", "layer": 10, "components": [
                {"type": "BoxCollider", "fields": {"isTrigger": True, "size": [1.8, 1.6, 4.6], "center": [0, 0.3, 0]}},
                {"type": "PickupableCollisionTrigger"}, {"type": "WinCollisionTrigger"}, {"type": "DeathCollisionTrigger"}]},
            {"name": "Zone Sounds", "layer": 10, "components": [
                {"type": "AudioSource", "fields": {"playOnAwake": False, "outputAudioMixerGroup": "SFX"}}]},
        ],
    }

if __name__ == "__main__":
    os.makedirs("assets/Resources/Prefabs/Vehicles", exist_ok=True)
    for stage in (1, 2, 3):
        path = "assets/Resources/Prefabs/Vehicles/UrbanCar_Stage%d.json" % stage
        with open(path, "w") as f:
            json.dump(car(stage), f, indent=1)
            f.write("\n")
        print("wrote", path)
    mats = {"UrbanDefault": "#26C6A6", "Urban_red": "#E03E3E", "Urban_blue": "#2E6FD8",
            "Urban_yellow": "#F2C230", "Urban_green": "#3FAE4A", "Urban_black": "#2B2D33"}
    for name, color in mats.items():
        with open("assets/Resources/Materials/Vehicles/%s.json" % name, "w") as f:
            json.dump({"color": color}, f, indent=2)
            f.write("\n")
