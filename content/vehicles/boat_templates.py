#!/usr/bin/env python3
"""Writes the boat's templates, one per visual stage (assets/Resources/Prefabs/Vehicles/
Boat_Stage1..3.json), and the water colours' materials. Run from the repository root.

The hull lies along local +X (the direction of travel), so the template needs no turn and
the hull's tilt is its rotation about Z. Every stage shares the same physics; later stages
add a windscreen frame, rails, a bigger motor and a fin."""
import json
import os

ROOT = os.path.join("assets", "Resources")
COLORS = ["red", "blue", "yellow", "green", "black"]
MATERIAL_COLORS = {"WaterDefault": "#E8743B", "Water_red": "#C0392B", "Water_blue": "#1F618D",
                   "Water_yellow": "#F1C40F", "Water_green": "#27AE60", "Water_black": "#2C3E50"}


def prim(shape, size, offset, color, rotation=None):
    f = {"shape": shape, "size": size, "offset": offset}
    if rotation:
        f["rotation"] = rotation
    f["color"] = color
    return {"type": "PrimitiveVisual", "fields": f}


def painted():
    mats = [{"assetName": "defaultColor", "materials": ["Materials/Vehicles/WaterDefault"]}]
    mats += [{"assetName": c, "materials": ["Materials/Vehicles/Water_" + c]} for c in COLORS]
    return {"type": "PaintedPart", "fields": {"materials": mats}}


def sensors(name, death, active=True):
    # The hull's length, from just under the keel to above the driver's knees: coins 1.2 m
    # over the water are taken, a mine is met only by what touches it.
    comps = [{"type": "BoxCollider", "fields": {"isTrigger": True, "size": [4.8, 1.3, 2.2], "center": [0, 0.3, 0]}},
             {"type": "PickupableCollisionTrigger"}, {"type": "WinCollisionTrigger"}]
    if death:
        comps.append({"type": "DeathCollisionTrigger"})
    o = {"name": name, "layer": 10, "components": comps}
    if not active:
        o["active"] = False
    return o


def boat(stage):
    hull = [
        # Painted shell: the hull's sides and the raised bow.
        prim("box", [3.7, 0.55, 1.9], [-0.45, 0.0, 0], "#FFFFFF"),
        prim("box", [1.25, 0.55, 1.6], [1.85, 0.08, 0], "#FFFFFF", [0, 0, 12]),
        prim("box", [0.8, 0.42, 1.1], [2.55, 0.2, 0], "#FFFFFF", [0, 0, 22]),
    ]
    trim = [
        prim("box", [3.9, 0.14, 1.96], [-0.35, -0.3, 0], "#1B2631"),            # keel stripe
        prim("box", [3.5, 0.08, 1.7], [-0.5, 0.3, 0], "#F4F1EA"),               # deck
        prim("box", [4.4, 0.1, 2.0], [-0.15, 0.22, 0], "#FDFEFE"),              # rub rail
        prim("box", [0.12, 0.5, 1.5], [0.55, 0.6, 0], "#BFE6F7", [0, 0, -28]),  # windscreen
        prim("box", [0.55, 0.75, 0.45], [-2.45, 0.2, 0], "#2C3E50"),            # outboard motor
        prim("box", [0.25, 0.6, 0.2], [-2.55, -0.35, 0], "#1B2631"),            # its leg
        prim("cylinder", [0.16, 0.5, 0], [1.7, 0.55, 0.92], "#B3B6B7", [90, 0, 0]),
    ]
    if stage >= 2:
        trim += [
            prim("box", [0.08, 0.08, 1.8], [0.72, 0.86, 0], "#7F8C8D"),          # windscreen frame
            prim("box", [2.6, 0.06, 0.06], [-0.9, 0.65, 0.92], "#B3B6B7"),       # rails
            prim("box", [2.6, 0.06, 0.06], [-0.9, 0.65, -0.92], "#B3B6B7"),
            prim("box", [0.7, 0.9, 0.55], [-2.5, 0.28, 0], "#17202A"),          # bigger motor
            prim("box", [3.2, 0.1, 0.02], [-0.4, 0.05, -0.97], "#F4D03F"),      # side stripe
        ]
    if stage >= 3:
        trim += [
            prim("box", [0.7, 0.9, 0.5], [-2.5, 0.28, 0.55], "#17202A"),        # twin motors
            prim("box", [0.7, 0.9, 0.5], [-2.5, 0.28, -0.55], "#17202A"),
            prim("box", [0.9, 0.5, 0.08], [-1.8, 0.85, 0], "#F4D03F", [0, 0, 25]),  # fin
            prim("box", [3.2, 0.1, 0.02], [-0.4, 0.05, 0.97], "#F4D03F"),
        ]
    return {
        "name": "Boat_Stage%d" % stage,
        "layer": 10,
        "components": [
            {"type": "Rigidbody", "fields": {"mass": 900, "drag": 0.05, "angularDrag": 1.5, "constraints": 56,
                                             "centerOfMass": [0, -0.2, 0]}},
            # A rounded hull: it slides over the joints between the water's pieces and up
            # ramps where a box's edge would catch.
            {"type": "CapsuleCollider", "fields": {"radius": 0.38, "height": 4.8, "direction": 0,
                                                   "material": {"friction": 0.0, "bounciness": 0.0}}},
            {"type": "VehicleGroundedCollision"},
            {"type": "BoatMovement"},
            {"type": "BoatRotation", "fields": {"noseUpRotationPoint": "NoseUpPoint", "rearUpRotationPoint": "RearUpPoint"}},
            {"type": "BoatInputHandler"},
            {"type": "VehicleStateHandler"},
            {"type": "VehicleAirborneTimeHandler"},
            {"type": "VehicleColorChanger", "fields": {"levelType": "Water"}},
            {"type": "AttachPointsProvider"},
        ],
        "children": [
            # What the dive hides and shows again: the visuals, the driver and the pick-up
            # sensors (a second set, without the deadly sensor, waits for the dive).
            {"name": "Visuals", "layer": 10, "children": [
                {"name": "Hull", "layer": 10, "components": hull + [painted()]},
                {"name": "Trim", "layer": 10, "components": trim},
            ]},
            {"name": "NoseUpPoint", "position": [2.2, -0.1, 0]},
            {"name": "RearUpPoint", "position": [-2.2, -0.1, 0]},
            {"name": "DriverSeat", "layer": 10, "position": [-0.55, 0.3, 0], "rotation": [0, 90, 0],
             "components": [{"type": "AttachPoint", "fields": {"_pointName": "DriverSeat"}}]},
            {"name": "DriverTrigger", "layer": 12, "position": [-0.55, 1.05, 0],
             "components": [{"type": "BoxCollider", "fields": {"isTrigger": True, "size": [1.2, 0.7, 1.2]}},
                            {"type": "VehicleDriver"}]},
            sensors("Sensors", True),
            sensors("DivedSensors", False, active=False),
            # The room the boat needs to surface after a dive (the dive's trigger sits here).
            {"name": "SurfaceRoom", "layer": 10, "position": [0, 0.9, 0]},
        ],
    }


def write(path, data):
    with open(path, "w") as f:
        json.dump(data, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    for stage in (1, 2, 3):
        write(os.path.join(ROOT, "Prefabs", "Vehicles", "Boat_Stage%d.json" % stage), boat(stage))
    for name, color in MATERIAL_COLORS.items():
        write(os.path.join(ROOT, "Materials", "Vehicles", name + ".json"), {"color": color})
