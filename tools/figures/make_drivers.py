#!/usr/bin/env python3
"""The drivers (Zimbos) of the game as data: each driver's configuration, its figure
template (a toy figure made of primitives: capsule body, big round head, stubby arms,
simple eyes, one base colour, one accent and one feature of its own), its skill file,
the effect templates the skills show, and the backend's list of driver names.

Run from the repository root: python3 tools/figures/make_drivers.py
The files it writes are committed; run it again after changing the tables below."""
import json
import os
import re

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")
RES = os.path.join(ROOT, "assets", "Resources")
# The figures travel in the "characters" content package; the build keeps a placeholder.
CHARACTERS = os.path.join(ROOT, "assets", "packages", "characters")

# name, type, number, base colour, head colour, accent colour, feature, skill file
DRIVERS = [
    # forest: explorers
    ("Ranger", "Forest", 1, "#2E8B57", "#F2C9A0", "#C8A165", "safari_hat", "Jump"),
    ("Scout", "Forest", 2, "#E67E22", "#F7D6B5", "#C0392B", "bandana", "StuntExpert"),
    ("Moss", "Forest", 3, "#8E44AD", "#B8E0A8", "#5DAA3A", "sprout", "CoinMagnet"),
    ("Fern", "Forest", 7, "#16A085", "#E8C39E", "#85C1E9", "goggles", "CrashShield"),
    ("Birch", "Forest", 8, "#D35400", "#F3D2B3", "#6B4226", "feather_hat", "LandingBoost"),
    ("Hazel", "Forest", 9, "#A0522D", "#FFE0C2", "#F1C40F", "headlamp", "Supercharger"),
    # water: sailors
    ("Sailor", "Water", 4, "#2E86C1", "#F2C9A0", "#FFFFFF", "sailor_cap", "Dive"),
    ("Coral", "Water", 10, "#FF6F61", "#FCE3CF", "#2C3E50", "pirate_bandana", "CoinMultiply"),
    ("Pearl", "Water", 11, "#48C9B0", "#F5E6E8", "#F39C12", "snorkel", "LowFuelBoost"),
    ("Marlin", "Water", 12, "#1F618D", "#E0B48A", "#F4D03F", "captain_cap", "Leap"),
    ("Shelly", "Water", 13, "#F5B7B1", "#FDEBD0", "#E74C3C", "life_ring", "FuelOnCoin"),
    # urban: racers
    ("Racer", "Urban", 5, "#C0392B", "#F2C9A0", "#1B1B1B", "visor_helmet", "BoostZone"),
    ("Blaze", "Urban", 14, "#F39C12", "#F7D6B5", "#E74C3C", "mohawk", "Acceleration"),
    ("Volt", "Urban", 15, "#F4D03F", "#D6EAF8", "#2980B9", "antenna", "ChargeStation"),
    ("Penny", "Urban", 16, "#7A6CA8", "#FAD7C4", "#ECF0F1", "headphones", "CoinShower"),
    # air: pilots
    ("Pilot", "Air", 6, "#5D6D7E", "#F2C9A0", "#8B5A2B", "aviator_cap", "Protection"),
    ("Gale", "Air", 17, "#4FA3E0", "#FCE3CF", "#E74C3C", "long_scarf", "LargeTank"),
    ("Nimbus", "Air", 18, "#ECF0F1", "#F7D6B5", "#E67E22", "propeller_beanie", "SoftLanding"),
    ("Zephyr", "Air", 19, "#27AE60", "#E8C39E", "#34495E", "flight_helmet", "DeepFreeze"),
]

STARTERS = {"forest": "Ranger", "water": "Sailor", "urban": "Racer", "air": "Pilot"}


def code_name(name):
    d = next(d for d in DRIVERS if d[0] == name)
    same = sorted((x for x in DRIVERS if x[1] == d[1]), key=lambda x: x[2])
    return "zimbo_%s_%02d" % (d[1].lower(), same.index(d) + 1)


# Every figure is drawn at this scale: about 0.9 m tall seated.
SCALE = 1.3


def prim(shape, size, offset, color, rotation=None):
    f = {"shape": shape, "size": [round(v * SCALE, 4) for v in size],
         "offset": [round(v * SCALE, 4) for v in offset], "color": color}
    if rotation:
        f["rotation"] = list(rotation)
    return {"type": "PrimitiveVisual", "fields": f}


# The figure faces +Z (the vehicle's front); its origin is the seat. Seated height 0.68 m
# before SCALE: body 0.47, head 0.32 across (about 45 % of the height).
HEAD_Y = 0.52
HEAD_D = 0.32


def body(base, head, accent):
    parts = [
        prim("cylinder", (0.34, 0.24, 0), (0, 0.2, 0), base),           # body
        prim("sphere", (0.34, 0, 0), (0, 0.08, 0), base),                # seat end of the capsule
        prim("sphere", (0.34, 0, 0), (0, 0.32, 0), base),                # shoulders
        prim("sphere", (HEAD_D, 0, 0), (0, HEAD_Y, 0.01), head),         # head
        prim("sphere", (0.085, 0, 0), (0.075, HEAD_Y + 0.03, 0.125), "#FFFFFF"),   # eyes
        prim("sphere", (0.085, 0, 0), (-0.075, HEAD_Y + 0.03, 0.125), "#FFFFFF"),
        prim("sphere", (0.05, 0, 0), (0.075, HEAD_Y + 0.03, 0.16), "#1B1B1B"),
        prim("sphere", (0.05, 0, 0), (-0.075, HEAD_Y + 0.03, 0.16), "#1B1B1B"),
        prim("box", (0.08, 0.02, 0.02), (0, HEAD_Y - 0.06, 0.155), "#7B2D26"),      # smile
        prim("cylinder", (0.1, 0.26, 0), (0.2, 0.27, 0.09), base, (55, 0, 0)),      # arms reach the wheel
        prim("cylinder", (0.1, 0.26, 0), (-0.2, 0.27, 0.09), base, (55, 0, 0)),
        prim("sphere", (0.11, 0, 0), (0.2, 0.2, 0.2), head),                        # hands
        prim("sphere", (0.11, 0, 0), (-0.2, 0.2, 0.2), head),
        prim("box", (0.3, 0.04, 0.02), (0, 0.22, 0.17), accent),                    # belt / chest stripe
    ]
    return parts


def feature(kind, accent, base):
    top = HEAD_Y + HEAD_D / 2
    f = {
        "safari_hat": [prim("cylinder", (0.5, 0.025, 0), (0, top - 0.06, 0), accent),
                       prim("cylinder", (0.3, 0.12, 0), (0, top - 0.0, 0), accent),
                       prim("cylinder", (0.31, 0.03, 0), (0, top - 0.03, 0), "#6B4226")],
        "bandana": [prim("cylinder", (0.33, 0.06, 0), (0, HEAD_Y + 0.08, 0), accent),
                    prim("cone", (0.08, 0.16, 0), (0, HEAD_Y + 0.06, -0.2), accent, (-100, 0, 0)),
                    prim("sphere", (0.07, 0, 0), (0, HEAD_Y + 0.08, -0.16), accent)],
        "sprout": [prim("cylinder", (0.025, 0.12, 0), (0, top + 0.04, 0), "#4E8F2F"),
                   prim("sphere", (0.1, 0, 0), (0.06, top + 0.1, 0), accent),
                   prim("sphere", (0.1, 0, 0), (-0.06, top + 0.11, 0.02), accent)],
        "goggles": [prim("cylinder", (0.33, 0.04, 0), (0, HEAD_Y + 0.07, 0), "#3A3D44"),
                    prim("cylinder", (0.12, 0.05, 0), (0.07, HEAD_Y + 0.07, 0.15), accent, (90, 0, 0)),
                    prim("cylinder", (0.12, 0.05, 0), (-0.07, HEAD_Y + 0.07, 0.15), accent, (90, 0, 0))],
        "feather_hat": [prim("cylinder", (0.36, 0.1, 0), (0, top - 0.02, 0), accent),
                        prim("cylinder", (0.42, 0.02, 0), (0, top - 0.06, 0), accent),
                        prim("box", (0.03, 0.26, 0.06), (0.12, top + 0.1, -0.06), "#E74C3C", (-25, 0, 0))],
        "headlamp": [prim("cylinder", (0.33, 0.04, 0), (0, HEAD_Y + 0.09, 0), "#3A3D44"),
                     prim("cylinder", (0.1, 0.05, 0), (0, HEAD_Y + 0.1, 0.16), accent, (90, 0, 0))],
        "sailor_cap": [prim("cylinder", (0.3, 0.09, 0), (0, top - 0.02, 0), accent),
                       prim("cylinder", (0.31, 0.03, 0), (0, top - 0.055, 0), "#1F4E79")],
        "pirate_bandana": [prim("cylinder", (0.33, 0.07, 0), (0, HEAD_Y + 0.09, 0), accent),
                           prim("sphere", (0.09, 0, 0), (0, HEAD_Y + 0.09, -0.17), accent),
                           prim("cone", (0.07, 0.14, 0), (0, HEAD_Y + 0.04, -0.22), accent, (-140, 0, 0))],
        "snorkel": [prim("box", (0.26, 0.1, 0.04), (0, HEAD_Y + 0.04, 0.15), accent),
                    prim("cylinder", (0.035, 0.34, 0), (0.17, HEAD_Y + 0.1, 0.02), accent)],
        "captain_cap": [prim("cylinder", (0.32, 0.09, 0), (0, top - 0.02, 0), "#FFFFFF"),
                        prim("box", (0.26, 0.02, 0.12), (0, top - 0.06, 0.16), "#1B1B1B"),
                        prim("box", (0.1, 0.04, 0.02), (0, top - 0.0, 0.16), accent)],
        "life_ring": [prim("cylinder", (0.44, 0.07, 0), (0, 0.12, 0), accent),
                      prim("box", (0.06, 0.075, 0.46), (0, 0.12, 0), "#FFFFFF"),
                      prim("box", (0.46, 0.075, 0.06), (0, 0.12, 0), "#FFFFFF")],
        "visor_helmet": [prim("sphere", (0.36, 0, 0), (0, HEAD_Y + 0.03, -0.01), base),
                         prim("box", (0.26, 0.09, 0.06), (0, HEAD_Y + 0.03, 0.16), accent),
                         prim("box", (0.03, 0.2, 0.3), (0, top + 0.01, -0.02), "#FFFFFF")],
        "mohawk": [prim("box", (0.05, 0.12, 0.28), (0, top + 0.03, -0.02), accent),
                   prim("cone", (0.05, 0.1, 0), (0, top + 0.1, 0.05), accent)],
        "antenna": [prim("cylinder", (0.02, 0.18, 0), (0, top + 0.08, 0), "#3A3D44"),
                    prim("sphere", (0.08, 0, 0), (0, top + 0.18, 0), accent),
                    prim("box", (0.04, 0.06, 0.02), (0.03, top + 0.22, 0), "#F1C40F", (0, 0, 30))],
        "headphones": [prim("cylinder", (0.03, 0.34, 0), (0, top - 0.02, 0), "#3A3D44", (0, 0, 90)),
                       prim("cylinder", (0.12, 0.05, 0), (0.17, HEAD_Y + 0.01, 0), accent, (0, 0, 90)),
                       prim("cylinder", (0.12, 0.05, 0), (-0.17, HEAD_Y + 0.01, 0), accent, (0, 0, 90))],
        "aviator_cap": [prim("sphere", (0.34, 0, 0), (0, HEAD_Y + 0.04, -0.02), accent),
                        prim("cylinder", (0.1, 0.05, 0), (0.07, HEAD_Y + 0.11, 0.14), "#7FB3D5", (70, 0, 0)),
                        prim("cylinder", (0.1, 0.05, 0), (-0.07, HEAD_Y + 0.11, 0.14), "#7FB3D5", (70, 0, 0))],
        "long_scarf": [prim("cylinder", (0.3, 0.07, 0), (0, 0.4, 0), accent),
                       prim("box", (0.08, 0.04, 0.38), (0.05, 0.42, -0.32), accent, (-12, 0, 0)),
                       prim("box", (0.08, 0.04, 0.1), (0.05, 0.45, -0.53), "#FFFFFF", (-12, 0, 0))],
        "propeller_beanie": [prim("sphere", (0.33, 0, 0), (0, HEAD_Y + 0.05, 0), accent),
                             prim("cylinder", (0.02, 0.08, 0), (0, top + 0.05, 0), "#3A3D44"),
                             prim("box", (0.3, 0.015, 0.05), (0, top + 0.09, 0), "#E74C3C", (0, 25, 0))],
        "flight_helmet": [prim("sphere", (0.36, 0, 0), (0, HEAD_Y + 0.03, -0.01), accent),
                          prim("box", (0.27, 0.1, 0.06), (0, HEAD_Y + 0.03, 0.16), "#F5B971"),
                          prim("cylinder", (0.05, 0.1, 0), (0.16, HEAD_Y - 0.05, 0.1), "#7D7F86", (90, 0, 0))],
    }[kind]
    return f


# The skill files: what each driver brings.
VFX_BURST = {"name": "SkillBurst", "attachPoint": "SkillEffects"}
VFX_END = {"name": "SkillEnd", "attachPoint": "SkillEffects"}
SKILLS = {
    "Jump": {"skillName": "skill_jump", "skillDescription": "skill_jump_desc", "iconName": "SkillJump",
             "skillType": "Active", "chargesAmount": 3, "duration": 0.6, "skillCooldown": 12,
             "skillVFXConfig": [{"name": "SkillJumpPuff", "attachPoint": "SkillEffects"}], "soundEffectName": "Jump",
             "actions": [{"Type": "Jump", "jumpForce": {"x": 1200, "y": 6600}}]},
    "StuntExpert": {"skillName": "skill_stunt_expert", "skillDescription": "skill_stunt_expert_desc",
                    "iconName": "SkillStunt", "skillType": "Passive", "chargesAmount": 1, "skillCooldown": 2,
                    "skillVFXConfig": [], "soundEffectName": "",
                    "activator": {"Type": "AirborneActivator", "skillVfxConfig": {"name": "SkillStars", "attachPoint": "SkillEffects"},
                                  "sfxName": "StuntExpert", "stuntExpert": {"fuelPerTick": 0.08, "coinsPerTick": 3},
                                  "airborneDuration": 0.45}},
    "CoinMagnet": {"skillName": "skill_coin_magnet", "skillDescription": "skill_coin_magnet_desc",
                   "iconName": "SkillMagnet", "skillType": "Active", "chargesAmount": 1, "duration": 8,
                   "skillCooldown": 15, "skillVFXConfig": [{"name": "SkillMagnetGlow", "attachPoint": "SkillEffects"}],
                   "soundEffectName": "CoinMagnet",
                   "actions": [{"Type": "CoinMagnet", "magnetRadius": 7, "magnetSpeed": 24,
                                "endingSkillVfxConfig": VFX_END, "endingSfxName": "SkillEnd"}]},
    "CrashShield": {"skillName": "skill_crash_shield", "skillDescription": "skill_crash_shield_desc",
                    "iconName": "SkillShield", "skillType": "Passive", "chargesAmount": 1, "duration": 2.5,
                    "skillCooldown": 10, "skillVFXConfig": [], "soundEffectName": "",
                    "activator": {"Type": "LooseCollidableActivator", "skillVfxConfig": {"name": "SkillShieldFlash", "attachPoint": "SkillEffects"},
                                  "sfxName": "InstantRepair", "groundBounceForce": {"x": 0, "y": 180000},
                                  "instantRepair": {}}},
    "LandingBoost": {"skillName": "skill_landing_boost", "skillDescription": "skill_landing_boost_desc",
                     "iconName": "SkillLanding", "skillType": "Passive", "chargesAmount": 1, "duration": 3,
                     "skillCooldown": 4, "skillVFXConfig": [], "soundEffectName": "",
                     "activator": {"Type": "LandingActivator", "skillVfxConfig": {"name": "SkillSpeedTrail", "attachPoint": "SkillEffects"},
                                   "sfxName": "Supercharger", "maxSpeedIncrease": {"speedMultiplier": 1.15},
                                   "airborneDuration": 0.5}},
    "Supercharger": {"vfxIgnoreDuration": True, "skillName": "skill_supercharger", "skillDescription": "skill_supercharger_desc",
                     "iconName": "SkillSupercharger", "skillType": "Active", "chargesAmount": 1, "duration": 20,
                     "skillCooldown": 20, "skillVFXConfig": [VFX_BURST], "soundEffectName": "SkillActivate",
                     "actions": [{"Type": "Supercharger", "speedMultiplier": 1.15, "boostDuration": 4,
                                  "airborneDuration": 0.5,
                                  "skillVfxConfig": {"name": "SkillSpeedTrail", "attachPoint": "SkillEffects"},
                                  "sfxName": "Supercharger"}]},
    "Dive": {"skillName": "skill_dive", "skillDescription": "skill_dive_desc", "iconName": "SkillDive",
             "skillType": "Active", "chargesAmount": 2, "duration": 3, "skillCooldown": 12,
             "skillVFXConfig": [], "soundEffectName": "Dive",
             "actions": [{"Type": "Dive", "executingSkillVfxConfig": {"name": "SkillBubbles", "attachPoint": "SkillEffects"},
                          "endingSkillVfxConfig": {"name": "SkillSplash", "attachPoint": "SkillEffects"},
                          "resetPointName": "DivePoint", "endingSfxName": "Dive"}]},
    "CoinMultiply": {"skillName": "skill_coin_multiply", "skillDescription": "skill_coin_multiply_desc",
                     "iconName": "SkillMultiply", "skillType": "Active", "chargesAmount": 1, "duration": 10,
                     "skillCooldown": 20, "skillVFXConfig": [VFX_BURST], "soundEffectName": "CoinMultiply",
                     "actions": [{"Type": "CoinMultiply", "multiplier": 2, "skillEndingSfx": "SkillEnd"}]},
    "LowFuelBoost": {"skillName": "skill_low_fuel_boost", "skillDescription": "skill_low_fuel_boost_desc",
                     "iconName": "SkillLowFuel", "skillType": "Passive", "chargesAmount": 1, "duration": 6,
                     "skillCooldown": 15, "skillVFXConfig": [], "soundEffectName": "",
                     "activator": {"Type": "FuelThresholdActivator", "skillVfxConfig": {"name": "SkillSpeedTrail", "attachPoint": "SkillEffects"},
                                   "sfxName": "Supercharger", "MaxSpeedIncrease": {"speedMultiplier": 1.3},
                                   "fuelThreshold": 35}},
    "Leap": {"skillName": "skill_leap", "skillDescription": "skill_leap_desc", "iconName": "SkillLeap",
             "skillType": "Active", "chargesAmount": 2, "duration": 1, "skillCooldown": 10,
             "skillVFXConfig": [{"name": "SkillJumpPuff", "attachPoint": "SkillEffects"}], "soundEffectName": "Leap",
             "actions": [{"Type": "Leap", "leapLength": 12, "leapSpeed": 24}]},
    "FuelOnCoin": {"skillName": "skill_fuel_on_coin", "skillDescription": "skill_fuel_on_coin_desc",
                   "iconName": "SkillFuelCoin", "skillType": "Active", "chargesAmount": 1, "duration": 10,
                   "skillCooldown": 18, "skillVFXConfig": [VFX_BURST], "soundEffectName": "SkillActivate",
                   "actions": [{"Type": "FuelOnCoinReplenish", "refillPercentile": 0.03}]},
    "BoostZone": {"skillName": "skill_boost_zone", "skillDescription": "skill_boost_zone_desc",
                  "iconName": "SkillBoostZone", "skillType": "Active", "chargesAmount": 2, "duration": 6,
                  "skillCooldown": 15, "skillVFXConfig": [VFX_BURST], "soundEffectName": "SkillActivate",
                  "actions": [{"Type": "BoostZone", "endingSkillVfxConfig": VFX_END, "endingSfxName": "SkillEnd"}]},
    "Acceleration": {"skillName": "skill_acceleration", "skillDescription": "skill_acceleration_desc",
                     "iconName": "SkillAcceleration", "skillType": "Active", "chargesAmount": 2, "duration": 5,
                     "skillCooldown": 14, "skillVFXConfig": [{"name": "SkillSpeedTrail", "attachPoint": "SkillEffects"}],
                     "soundEffectName": "Supercharger",
                     "actions": [{"Type": "AccelerationIncrease", "accelerationMultiplier": 1.5}]},
    "ChargeStation": {"skillName": "skill_charge_station", "skillDescription": "skill_charge_station_desc",
                      "iconName": "SkillCharge", "skillType": "Passive", "chargesAmount": 1, "duration": 5,
                      "skillCooldown": 6, "skillVFXConfig": [], "soundEffectName": "",
                      "activator": {"Type": "ChargeStationActivator", "skillVfxConfig": {"name": "SkillSpark", "attachPoint": "SkillEffects"},
                                    "sfxName": "Supercharger", "maxSpeedIncrease": {"speedMultiplier": 1.25}}},
    "CoinShower": {"skillName": "skill_coin_shower", "skillDescription": "skill_coin_shower_desc",
                   "iconName": "SkillCoinShower", "skillType": "Active", "chargesAmount": 1, "duration": 6,
                   "skillCooldown": 20, "skillVFXConfig": [{"name": "SkillCoinRain", "attachPoint": "SkillEffects"}],
                   "soundEffectName": "CoinMultiply",
                   "actions": [{"Type": "CoinSpawn", "spawnInterval": 0.5}]},
    "Protection": {"skillName": "skill_protection", "skillDescription": "skill_protection_desc",
                   "iconName": "SkillProtection", "skillType": "Active", "chargesAmount": 1, "duration": 6,
                   "skillCooldown": 15, "skillVFXConfig": [{"name": "SkillShieldGlow", "attachPoint": "SkillEffects"}],
                   "soundEffectName": "Protection",
                   "actions": [{"Type": "Protection", "endingSkillVfxConfig": VFX_END, "duration": 6,
                                "restorePointName": "RestorePoint", "protectionTriggerPoint": "ProtectionPoint",
                                "endingSfxName": "SkillEnd"}]},
    "LargeTank": {"skillName": "skill_large_tank", "skillDescription": "skill_large_tank_desc",
                  "iconName": "SkillLargeTank", "skillType": "Passive", "chargesAmount": 1,
                  "skillCooldown": 0, "skillVFXConfig": [], "soundEffectName": "",
                  "activator": {"Type": "LargeTankActivator", "skillVfxConfig": {"name": "SkillFuelGlow", "attachPoint": "SkillEffects"},
                                "sfxName": "SkillActivate", "fuelIncrease": 1.5}},
    "SoftLanding": {"skillName": "skill_soft_landing", "skillDescription": "skill_soft_landing_desc",
                    "iconName": "SkillSoftLanding", "skillType": "Active", "chargesAmount": 1, "duration": 6,
                    "skillCooldown": 15, "skillVFXConfig": [{"name": "SkillShieldGlow", "attachPoint": "SkillEffects"}],
                    "soundEffectName": "SoftLanding",
                    "actions": [{"Type": "SoftLanding", "coinAndFuelThreshold": 1, "fuelGainPercentage": 0.03,
                                 "coinGain": 2, "invulnerabilityTime": 1, "endingSkillVfxConfig": VFX_END,
                                 "endingSfxName": "SkillEnd"}]},
    "DeepFreeze": {"disableEngineSounds": True, "skillName": "skill_deep_freeze", "skillDescription": "skill_deep_freeze_desc",
                   "iconName": "SkillFreeze", "skillType": "Active", "chargesAmount": 1, "duration": 10,
                   "skillCooldown": 20, "skillVFXConfig": [{"name": "SkillFrost", "attachPoint": "SkillEffects"}],
                   "soundEffectName": "DeepFreeze",
                   "actions": [{"Type": "DeepFreeze", "endingSkillVfxConfig": VFX_END, "endingSfxName": "SkillEnd"}]},
}


# Effect templates: name, colour A, colour B, lifetime, looping, rate, gravity, cone, radius
EFFECTS = [
    ("SkillBurst", [1.0, 0.85, 0.3, 1], [1, 1, 1, 1], 1.0, False, 80, -0.1, 80, 1.2),
    ("SkillEnd", [0.8, 0.9, 1.0, 1], [1, 1, 1, 1], 0.8, False, 50, 0.2, 70, 0.8),
    ("SkillJumpPuff", [0.85, 0.75, 0.6, 1], [1, 1, 1, 1], 0.8, False, 70, 0.4, 85, 1.0),
    ("SkillStars", [1.0, 0.9, 0.2, 1], [1, 0.6, 0.1, 1], 0.9, False, 60, 0.3, 60, 0.8),
    ("SkillMagnetGlow", [1.0, 0.8, 0.1, 1], [1, 1, 0.7, 1], 8.0, True, 30, -0.05, 180, 2.0),
    ("SkillShieldFlash", [0.4, 0.9, 1.0, 1], [1, 1, 1, 1], 1.0, False, 90, 0.0, 180, 1.6),
    ("SkillShieldGlow", [0.3, 0.8, 1.0, 1], [0.8, 1, 1, 1], 6.0, True, 40, 0.0, 180, 1.8),
    ("SkillSpeedTrail", [1.0, 0.5, 0.1, 1], [1, 0.9, 0.3, 1], 4.0, True, 60, 0.0, 20, 0.6),
    ("SkillBubbles", [0.6, 0.85, 1.0, 1], [1, 1, 1, 1], 3.0, True, 30, -0.3, 40, 1.0),
    ("SkillSplash", [0.3, 0.6, 0.95, 1], [1, 1, 1, 1], 1.0, False, 90, 0.8, 60, 1.2),
    ("SkillSpark", [0.4, 0.7, 1.0, 1], [1, 1, 0.4, 1], 0.8, False, 80, 0.2, 90, 0.7),
    ("SkillCoinRain", [1.0, 0.8, 0.1, 1], [1, 1, 1, 1], 6.0, True, 25, 0.6, 30, 1.5),
    ("SkillFuelGlow", [0.9, 0.3, 0.25, 1], [1, 1, 1, 1], 1.2, False, 40, -0.1, 90, 1.0),
    ("SkillFrost", [0.6, 0.9, 1.0, 1], [1, 1, 1, 1], 10.0, True, 30, -0.02, 180, 1.8),
]


def effect_template(name, a, b, life, loop, rate, gravity, cone, radius):
    comps = [{"type": "ParticleSystem", "fields": {
        "duration": life if loop else min(life, 0.5), "loop": loop, "playOnAwake": True,
        "startColor": a, "startColorB": b, "gravityModifier": gravity,
        "maxParticles": int(rate * 1.5) + 8, "rateOverTime": rate, "coneAngle": cone, "radius": radius}}]
    comps.append({"type": "VFXFixedLifeTime", "fields": {"lifeTime": life}})
    return {"name": name, "components": comps}


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        json.dump(data, f, indent=1)
        f.write("\n")


def main():
    for name, typ, number, base, head, accent, feat, skill in DRIVERS:
        write(os.path.join(RES, "Configs", "DriverConfigs", name + ".json"), {
            "type": typ, "driverImage": "Driver" + name, "driverPrefab": "Driver" + name,
            "attachPoint": "DriverSeat", "name": "driver_" + name.lower(), "skill": skill,
            "codeName": code_name(name), "driverNumber": number})
        comps = body(base, head, accent) + feature(feat, accent, base)
        comps.append({"type": "VehicleDriverPositionHandler",
                      "fields": {"addtivePosition": [0, 0, 0], "additiveScale": [1, 1, 1]}})
        write(os.path.join(CHARACTERS, "Prefabs", "Drivers", "Driver" + name + ".json"),
              {"name": "Driver" + name, "layer": 12, "components": comps})
    # The stand-in every driver wears until the characters package has arrived: a plain
    # grey figure of the same build, no feature of its own.
    comps = body("#9AA0A6", "#D5D8DC", "#5D6D7E")
    comps.append({"type": "VehicleDriverPositionHandler",
                  "fields": {"addtivePosition": [0, 0, 0], "additiveScale": [1, 1, 1]}})
    write(os.path.join(RES, "Prefabs", "Drivers", "Placeholder.json"),
          {"name": "DriverPlaceholder", "layer": 12, "components": comps})
    for name, skill in SKILLS.items():
        write(os.path.join(RES, "Configs", "Skills", name + ".json"), skill)
    for e in EFFECTS:
        write(os.path.join(RES, "Prefabs", "Effects", e[0] + ".json"), effect_template(*e))
    write(os.path.join(RES, "Prefabs", "Effects", "SkillSound.json"), {"name": "SkillSound", "components": [
        {"type": "AudioSource", "fields": {"playOnAwake": False, "outputAudioMixerGroup": "SFX"}},
        {"type": "SFXLifeTime"}]})

    # The template database: one entry per figure and effect, others kept as they are.
    db_path = os.path.join(RES, "Databases", "PrefabAssetDatabase.json")
    db = json.load(open(db_path))
    names = {a["assetName"] for a in db["assets"]}
    for name, *_ in DRIVERS:
        if "Driver" + name not in names:
            db["assets"].append({"assetName": "Driver" + name, "value": "Prefabs/Drivers/Driver" + name})
    for e in EFFECTS:
        if e[0] not in names:
            db["assets"].append({"assetName": e[0], "value": "Prefabs/Effects/" + e[0]})
    with open(db_path, "w") as f:
        f.write(json.dumps(db, indent=2) + "\n")

    # The backend's driver names and starter set: only those two entries of its file change.
    server_path = os.path.join(ROOT, "server", "config", "default.json")
    text = open(server_path).read()
    drivers = [code_name(d[0]) + "|" + d[1].lower()
               for t in ("Forest", "Water", "Urban", "Air")
               for d in sorted((x for x in DRIVERS if x[1] == t), key=lambda x: code_name(x[0]))]
    rows = ",\n".join('    {"codeName": "%s", "type": "%s"}' % tuple(d.split("|")) for d in drivers)
    text = re.sub(r'"drivers": \[.*?\n  \]', '"drivers": [\n' + rows + '\n  ]', text, count=1, flags=re.S)
    starters = ",\n".join('    "%s": "%s"' % (t, code_name(n)) for t, n in STARTERS.items())
    text = re.sub(r'"starterDrivers": \{.*?\n  \}', '"starterDrivers": {\n' + starters + '\n  }', text, count=1, flags=re.S)
    json.loads(text)
    with open(server_path, "w") as f:
        f.write(text)

if __name__ == "__main__":
    main()
