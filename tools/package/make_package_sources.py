#!/usr/bin/env python3
"""Writes the sources of the content packages (assets/packages): the package
descriptions, the main menu's banner popups (banners), the menu's decoration presets
(presets) and the preset selector the characters package carries. The driver figures of
the characters package come from tools/figures/make_drivers.py.

    python3 tools/package/make_package_sources.py      # from the repository root
    vantorel-tools package build --out DIR             # then the packages themselves
"""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "ui_templates"))
import make_popups as ui  # noqa: E402  (the popups' shared look)

PACKAGES = os.path.join(HERE, "..", "..", "assets", "packages")
BANNERS = "Prefabs/UI/Banners"
PRESETS = "Prefabs/MenuPresets"


def write(path, data):
    path = os.path.join(PACKAGES, path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        json.dump(data, f, indent=1)
        f.write("\n")


def banner(name, key, edge, icons):
    """A main-menu banner: the popups' panel with a coloured edge, a row of icons, a title,
    a line of text and an OK button."""
    row = []
    for i, sprite in enumerate(icons):
        x = (i - (len(icons) - 1) / 2) * 150
        row.append({"name": "Icon%d" % i, "components": [
            ui.centred((x, 105), (120, 120)), ui.image(ui.WHITE, sprite=ui.ATLAS + "#" + sprite, preserveAspect=True)]})
    p = ui.popup(name, 1040, 620, row + [
        ui.body("Banner:%s:Body" % key, (0, -30), (900, 150), 40),
        ui.button("Ok", "Button:Ok", (0, -215), color=ui.BUTTON_GO, behaviours=[{"type": "ClosePopupButton"}]),
    ], title_key="Banner:%s:Title" % key)
    p["children"][0]["components"][1]["fields"]["color"] = edge
    p["children"][2]["components"][0]["fields"]["anchoredPosition"] = [0, 220]
    return p


def child(template, pos, scale=1.0, rot=0):
    name = template.split("/")[-1]
    return {"template": "Prefabs/Decor/" + template, "name": name, "position": list(pos),
            "rotation": [0, rot, 0], "scale": [scale, scale, scale]}


# Decoration behind the menu's vehicle, one per level type: built from the track's decor.
PRESET_SETS = {
    "Forest": [child("Pine", (-7, 0, -6), 1.1), child("Oak", (6, 0, -7), 1.0, 30), child("Pine", (10, 0, -10), 1.3),
               child("Rock", (-4, 0, -3), 0.9), child("Bush", (3.5, 0, -2.5), 1.0), child("Stump", (-2, 0, -1.5), 1.0)],
    "Water": [child("Palm", (-7, 0, -6), 1.1), child("Palm", (8, 0, -8), 1.3, 40), child("Buoy", (4, 0, -3), 1.0),
              child("Buoy", (-3.5, 0, -2.5), 0.8), child("Rock", (6, 0, -4), 0.8)],
    "Urban": [child("BuildingA", (-9, 0, -12), 1.0), child("BuildingC", (0, 0, -14), 1.0), child("BuildingB", (9, 0, -12), 1.0),
              child("Lamp", (-4, 0, -3), 1.0), child("Lamp", (4, 0, -3), 1.0), child("TrafficCone", (2, 0, -1.5), 1.0)],
    "Air": [child("Mesa", (-10, 0, -14), 1.0), child("Mesa", (11, 0, -16), 1.2, 60), child("Cloud", (-5, 6, -8), 1.0),
            child("Cloud", (6, 7.5, -10), 1.3), child("Rock", (3, 0, -3), 0.8)],
}


def main():
    write("characters/package.json", {
        "name": "characters", "version": "1.0.0",
        "assets": {"PrefabAssetDatabase": "Databases/PrefabAssetDatabase", "GeneralChunkStorage": "GeneralChunkStorage",
                   "UpgradeStagesStorage": "UpgradeStagesStorage", "MenuPresetSelector": "MenuPresetSelector"},
        "fromResources": ["Databases/PrefabAssetDatabase.json", "GeneralChunkStorage.json", "UpgradeStagesStorage.json"]})
    write("characters/MenuPresetSelector.json", {"presets": [
        {"gameScenePrefab": PRESETS + "/" + t + "Preset", "type": t, "positionOffset": [0, 0, -2]} for t in PRESET_SETS]})

    write("banners/package.json", {"name": "banners", "version": "1.0.0", "assets": {}})
    write("banners/%s/GrandTourBanner.json" % BANNERS,
          banner("GrandTourBanner", "GrandTour", "#2E9E4F", ["icon_forest", "icon_water", "icon_urban", "icon_air"]))
    write("banners/%s/ScanBanner.json" % BANNERS, banner("ScanBanner", "Scan", "#3A78C2", ["star_full", "coin", "star_full"]))

    write("presets/package.json", {"name": "presets", "version": "1.0.0", "assets": {}})
    for t, kids in PRESET_SETS.items():
        write("presets/%s/%sPreset.json" % (PRESETS, t), {"name": t + "Preset", "components": [], "children": kids})


if __name__ == "__main__":
    main()
