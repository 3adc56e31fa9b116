#!/usr/bin/env python3
"""Writes the main menu: the Garage and GrandTour scenes (one scene, two first screens),
the templates of its parts (level buttons per type, the stage marker, the driver card) and
the shop colours the game draws (VehicleColors).

The garage is a 3D showroom (floor, back wall, stands, a warm light from the upper left)
with the carousel of vehicles; over it one canvas holds the three screens: the garage's
controls, the Grand Tour map and driver selection. Every text is a localization key.

    python3 tools/ui_templates/make_menus.py      # from the repository root
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_popups import (ATLAS, BOLD, BUTTON, BUTTON_GO, BUTTON_QUIET, GOLD, PANEL, WHITE, centred, image, label,  # noqa: E402
                         rect, rounded, stretch, text, write)

MENUS = "Prefabs/UI/Menus"
TYPES = ["Forest", "Water", "Urban", "Air"]
# The level types' colours (art direction): track ribbons, button rings, markers.
TYPE_COLOUR = {"Forest": "#5DAA3A", "Water": "#2E86C1", "Urban": "#F4D03F", "Air": "#4FA3E0"}
TYPE_DARK = {"Forest": "#2F5E1C", "Water": "#1B4F72", "Urban": "#7A6CA8", "Air": "#1F5A96"}
BAR = "#10141ACC"


def sprite(name):
    return ATLAS + "#" + name


def icon(name, anchor, pos, size, sprite_name, pivot=(0.5, 0.5), color=WHITE):
    return {"name": name, "components": [rect(anchor, anchor, pos, size, pivot), image(color, sprite=sprite(sprite_name), preserveAspect=True)]}


def plain_text(name, anchor, pos, size, font_size, pivot=(0.5, 0.5), **kw):
    return {"name": name, "components": [rect(anchor, anchor, pos, size, pivot), text(font_size, **kw)]}


def key_text(name, key, anchor, pos, size, font_size, pivot=(0.5, 0.5), **kw):
    """A label of a localization key; without a key the code gives it one (a card's name)."""
    localized = {"type": "LocalizedLabel", "fields": {"key": key}} if key else {"type": "LocalizedLabel"}
    return {"name": name, "components": [rect(anchor, anchor, pos, size, pivot), text(font_size, **kw), localized]}


def click_sounds():
    return {"type": "ButtonClickHandler", "fields": {"clickSuccess": "Sounds/ui_click", "clickError": "Sounds/qr_failure"}}


def face_button(name, anchor, pos, size, face, pivot=(0.5, 0.5), extra=(), children=()):
    """A button on one of the atlas' sliced faces (button_green, ...)."""
    comps = [rect(anchor, anchor, pos, size, pivot), image(WHITE, True, sprite=sprite(face), type=1),
             {"type": "Button", "fields": {"colors": {"normalColor": "#FFFFFF", "pressedColor": "#C8C8C8", "disabledColor": "#9A9A9AB0"}}},
             click_sounds()] + list(extra)
    return {"name": name, "components": comps, "children": list(children)}


def round_button(name, anchor, pos, glyph, size=140, pivot=(0.5, 0.5), extra=()):
    return {"name": name, "components": [rect(anchor, anchor, pos, (size, size), pivot), image(BAR, True), rounded(size // 2),
                                         {"type": "Button"}, click_sounds()] + list(extra),
            "children": [{"name": "Glyph", "components": [stretch(size * 0.14), image(WHITE, sprite=sprite(glyph), preserveAspect=True)]}]}


# ---- the garage's controls ---------------------------------------------------------------

def coins_panel(anchor=(0, 1), pos=(40, -40), pivot=(0, 1)):
    """The account's balance: the same number on every menu screen."""
    return {"name": "Coins", "components": [rect(anchor, anchor, pos, (320, 96), pivot), image(BAR), rounded(30)],
            "children": [icon("Coin", (0, 0.5), (16, 0), (72, 72), "coin", (0, 0.5)),
                         {"name": "Amount", "components": [rect((0, 0), (1, 1), (50, 0), (-120, -10)), text(54, color=GOLD, align=3, outline=3),
                                                           {"type": "MenuCoinsLabel"}]}]}


def garage_screen():
    top_left = (0, 1)
    kids = [
        coins_panel(),
        {"name": "Drivers", "components": [rect(top_left, top_left, (380, -40), (270, 96), (0, 1)), image(BAR), rounded(30),
                                           {"type": "AllZimbosCounter", "fields": {"countLabel": "Count"}}],
         "children": [icon("Star", (0, 0.5), (16, 0), (70, 70), "star_full", (0, 0.5)),
                      plain_text("Count", (0, 0.5), (100, 0), (160, 80), 50, (0, 0.5), align=3),
                      key_text("Caption", "Garage:Drivers", (0.5, 0), (0, -36), (270, 40), 28, (0.5, 0.5), bold=False, outline=2)]},
        # The content packages' banner of the main menu sits here.
        {"name": "Banner Slot", "components": [rect((1, 1), (1, 1), (-40, -40), (460, 150), (1, 1))]},
        # The settings (language, music and sound), as from the pause popup in a level.
        round_button("Settings", (1, 1), (-40, -200), "glyph_settings", 110, (1, 1),
                     extra=[{"type": "ShowPopupButton", "fields": {"popup": "Prefabs/UI/Popups/SettingsPopup"}}]),
        # A toy's printed code: the scanner scene (it checks the network and the camera first).
        face_button("Scan", (1, 1), (-170, -200), (300, 110), "button_blue", (1, 1),
                    extra=[{"type": "LoadQRScanButton", "fields": {"scene": {"_sceneName": "CodeScan"}}}],
                    children=[key_text("Label", "Button:ScanCode", (0.5, 0.5), (0, 4), (280, 80), 38, outline=3)]),
        key_text("Type Label", "Garage:Forest", (0.5, 1), (0, -40), (900, 110), 92, (0.5, 1), outline=5),
        {"name": "Type Counter", "components": [rect((0.5, 1), (0.5, 1), (0, -158), (250, 76), (0.5, 1)), image(BAR), rounded(38),
                                                {"type": "ZimbosByTypeCounter", "fields": {"typeImage": "Icon", "countLabel": "Count"}}],
         "children": [icon("Icon", (0, 0.5), (10, 0), (62, 62), "icon_forest", (0, 0.5)),
                      plain_text("Count", (0, 0.5), (86, 0), (150, 70), 44, (0, 0.5), align=3)]},
        round_button("Previous", (0, 0.5), (50, 40), "glyph_back", 150, (0, 0.5)),
        round_button("Next", (1, 0.5), (-50, 40), "glyph_next", 150, (1, 0.5)),
        face_button("Upgrade", (0, 0), (50, 50), (470, 170), "button_gray", (0, 0),
                    extra=[{"type": "UpgradeButton", "fields": {"icon": "Icon", "levelLabel": "Level", "priceLabel": "Price/Amount",
                                                                "coinIcon": "Price/Coin"}}],
                    children=[icon("Icon", (0, 0.5), (22, 4), (116, 116), "icon_forest", (0, 0.5)),
                              key_text("Title", "Garage:Upgrade", (0, 1), (150, -14), (300, 56), 40, (0, 1), align=3, outline=3),
                              # Room for the longest caption ("УРОВЕНЬ") before the number.
                              key_text("Level Caption", "Garage:Level", (0, 0.5), (150, -2), (150, 50), 28, (0, 0.5), align=3, bold=False,
                                       outline=2, wrap=False),
                              plain_text("Level", (0, 0.5), (300, -2), (80, 60), 48, (0, 0.5), align=3, outline=3),
                              {"name": "Price", "components": [rect((0, 0), (0, 0), (150, 18), (300, 56), (0, 0))],
                               "children": [icon("Coin", (0, 0.5), (0, 0), (50, 50), "coin", (0, 0.5)),
                                            plain_text("Amount", (0, 0.5), (60, 0), (240, 56), 42, (0, 0.5), color=GOLD, align=3, outline=3)]}]),
        face_button("Paint", (0, 0), (540, 50), (270, 170), "button_orange", (0, 0),
                    children=[icon("Glyph", (0.5, 1), (0, -12), (96, 96), "glyph_paint", (0.5, 1)),
                              key_text("Label", "Garage:Paint", (0.5, 0), (0, 16), (250, 52), 38, (0.5, 0), outline=3)]),
        face_button("Map", (1, 0), (-520, 50), (330, 170), "button_blue", (1, 0),
                    children=[icon("Glyph", (0.5, 1), (0, -12), (92, 92), "flag", (0.5, 1)),
                              key_text("Label", "Button:GrandTour", (0.5, 0), (0, 16), (310, 52), 38, (0.5, 0), outline=3)]),
        face_button("Start", (1, 0), (-50, 50), (430, 170), "button_green", (1, 0),
                    children=[icon("Glyph", (0, 0.5), (26, 6), (110, 110), "glyph_play", (0, 0.5)),
                              key_text("Label", "Button:Play", (0, 0.5), (146, 6), (276, 100), 58, (0, 0.5), align=3, outline=4,
                                       wrap=False)]),
        key_text("Hint", "Garage:TapLocked", (0.5, 0), (0, 240), (1600, 50), 30, (0.5, 0), bold=False, outline=2),
    ]
    return {"name": "Garage Screen", "components": [stretch(0), {"type": "GarageMoveButtonsHandler", "fields": {"moveButtons": ["Next", "Previous"]}},
            {"type": "GarageUIPanel", "fields": {"typeLabel": "Type Label", "startButton": "Start", "paintButton": "Paint",
                                                  "mapButton": "Map", "nextButton": "Next", "previousButton": "Previous",
                                                  "upgradeButton": "Upgrade"}}],
            "children": kids}


# ---- the Grand Tour map --------------------------------------------------------------------

DISTANCE = 200      # between level buttons
WAVE = 34           # the wave's height
PERIOD = 4          # levels in one wave
TRACK_Y = {"Forest": 230, "Water": 60, "Urban": -110, "Air": -280}
STRIP_START = 260   # the first button's x in the strip


def track(t):
    name = t + " Track"
    normal = {"name": "Normal Track", "components": [rect((0, 0.5), (0, 0.5), (0, 0), (0, 0), (0, 0.5))],
              # Child 0 is the start point; the level buttons follow it.
              "children": [{"name": "Start Point", "components": [rect((0, 0.5), (0, 0.5), (STRIP_START, 0), (10, 10))]}]}
    locked = {"name": "Locked Track", "active": False, "components": [rect((0, 0.5), (0, 0.5), (STRIP_START - 60, 0), (1500, 110), (0, 0.5)),
                                                                      image("#00000055"), rounded(55)],
              "children": [icon("Lock", (0, 0.5), (20, 0), (80, 80), "lock", (0, 0.5)),
                           key_text("Label", "Map:LockedTrack", (0, 0.5), (120, 0), (1360, 80), 38, (0, 0.5), align=3, bold=False, outline=2)]}
    marker = {"name": "Marker", "components": [rect((0, 0.5), (0, 0.5), (0, 0), (76, 76)),
                                               image(WHITE, sprite=sprite("icon_" + t.lower()), preserveAspect=True)]}
    ribbon = {"name": "Ribbon", "components": [rect((0, 0.5), (1, 0.5), (0, 0), (0, 26)), image(TYPE_COLOUR[t] + "90")]}
    badge = icon("Badge", (0, 0.5), (40, 0), (120, 120), "icon_" + t.lower(), (0, 0.5))
    return {"name": name, "components": [rect((0, 0.5), (1, 0.5), (0, TRACK_Y[t]), (0, 160), (0.5, 0.5)),
                                         {"type": "GrandTourTrackView", "fields": {
                                             "normalTrack": "Normal Track", "lockedTrack": "Locked Track", "tracker": "Marker",
                                             "levelButtonStartPoint": "Normal Track/Start Point", "distanceBetweenLevels": DISTANCE,
                                             "verticalOffset": WAVE, "levelsInPeriod": PERIOD, "trackerOffset": [0, 78]}}],
            "children": [ribbon, badge, normal, locked, marker]}


def level_button(t):
    return {"name": "Level Button " + t, "components": [
        rect((0, 0.5), (0, 0.5), (0, 0), (124, 124)), image(WHITE, True), rounded(62), {"type": "Button"}, click_sounds(),
        {"type": "GrandTourLevelButton", "fields": {"levellabel": "Number", "lockIcon": "Lock", "checkIcon": "Check"}}],
        "children": [
            {"name": "Ring", "components": [stretch(8), image(TYPE_COLOUR[t]), rounded(54)]},
            {"name": "Face", "components": [stretch(18), image(TYPE_DARK[t]), rounded(44)]},
            {"name": "Number", "components": [stretch(18), text(50, outline=3, wrap=False)]},
            {"name": "Lock", "active": False, "components": [rect((1, 1), (1, 1), (8, 8), (56, 56), (1, 1)),
                                                             image(WHITE, sprite=sprite("lock"), preserveAspect=True)]},
            {"name": "Check", "active": False, "components": [rect((1, 1), (1, 1), (10, 10), (56, 56), (1, 1)),
                                                              image(WHITE, sprite=sprite("glyph_check"), preserveAspect=True)]}]}


def stage_marker():
    return {"name": "Stage Marker", "components": [rect((0, 0.5), (0, 0.5), (0, 395), (230, 86)), image(WHITE), rounded(30),
                                                   {"type": "GrandTourStageView", "fields": {"levelLabel": "Number"}}],
            "children": [icon("Flag", (0, 0.5), (4, 4), (70, 70), "flag", (0, 0.5)),
                         key_text("Caption", "Map:Stage", (0, 0.5), (70, 0), (120, 60), 28, (0, 0.5), color="#1D2736", align=3, outline=0, wrap=False),
                         plain_text("Number", (1, 0.5), (-14, 0), (50, 64), 44, (1, 0.5), color="#1D2736", align=5, outline=0)]}


def grand_tour_screen():
    strip = {"name": "Tracks", "components": [rect((0, 0.5), (0, 0.5), (0, -40), (4000, 900), (0, 0.5))],
             "children": [track(t) for t in TYPES] + [
                 {"name": "All Levels Completed", "active": False, "components": [rect((1, 0.5), (1, 0.5), (-40, 0), (500, 300), (1, 0.5)),
                                                                                  image("#1D2736E0"), rounded(40)],
                  "children": [key_text("Label", "Map:AllCompleted", (0.5, 0.5), (0, 0), (460, 260), 48)]}]}
    kids = [
        {"name": "Sky", "components": [stretch(0), image("#6FB7E8")]},
        {"name": "Hills", "components": [rect((0, 0), (1, 0.45), (0, 0), (0, 0)), image("#8CC66A")]},
        {"name": "Viewport", "components": [rect((0, 0), (1, 1), (0, -60), (0, -120))], "children": [strip]},
        {"name": "Top", "components": [rect((0, 1), (1, 1), (0, 0), (0, 150), (0.5, 1)), image("#1D2736E8")],
         "children": [key_text("Title", "Map:Title", (0.5, 0.5), (0, 0), (1000, 110), 80, outline=4),
                      coins_panel((1, 0.5), (-30, 0), (1, 0.5))]},
        key_text("Hint", "Map:Hint", (1, 0), (-40, 20), (700, 50), 30, (1, 0), align=5, bold=False, outline=2),
        round_button("Back", (0, 1), (30, -15), "glyph_back", 120, (0, 1), extra=[{"type": "MenuBackButton"}]),
        {"name": "Locked Message", "active": False, "components": [centred((0, -40), (900, 150)), image("#1D2736F0"), rounded(40), {"type": "CanvasGroup"},
                                                  {"type": "AutoHiddenObject", "fields": {"hideMode": 1, "showingDuration": 2}}],
         "children": [icon("Lock", (0, 0.5), (30, 0), (90, 90), "lock", (0, 0.5)),
                      key_text("Label", "Map:LevelLocked", (0, 0.5), (140, 0), (720, 120), 40, (0, 0.5), align=3)]},
    ]
    fields = {"tracks": "Viewport/Tracks", "viewport": "Viewport", "forestTrack": "Viewport/Tracks/Forest Track",
              "waterTrack": "Viewport/Tracks/Water Track", "urbanTrack": "Viewport/Tracks/Urban Track",
              "airTrack": "Viewport/Tracks/Air Track", "lockedMessage": "Locked Message",
              "allLevelsCompleted": "Viewport/Tracks/All Levels Completed", "stagePrefab": MENUS + "/StageMarker",
              "canvasHalfWidth": 960}
    for t in TYPES:
        fields[t.lower() + "ButtonPrefab"] = MENUS + "/LevelButton" + t
    return {"name": "Grand Tour Screen", "components": [stretch(0), image("#00000000", True), {"type": "GrandTourScreen", "fields": fields}],
            "children": kids}


# ---- driver selection --------------------------------------------------------------------

CARD = (430, 620)


def driver_card():
    w, h = CARD
    skill = {"name": "Skill Panel", "components": [rect((0, 0), (1, 0), (0, 24), (-40, 230), (0.5, 0)), image("#00000060"), rounded(24)],
             "children": [
                 # The skill's medal in the corner, and on it whether it is tapped to use (a
                 # play mark) or always on (a star).
                 {"name": "Icon", "active": False, "components": [rect((1, 1), (1, 1), (-10, -6), (84, 84), (1, 1)),
                                                                  image(WHITE, sprite=sprite("SkillJump"), preserveAspect=True)]},
                 {"name": "Active", "components": [rect((1, 1), (1, 1), (-72, -48), (40, 40), (1, 1)), image("#2E9E4F"), rounded(20)],
                  "children": [{"name": "Glyph", "components": [stretch(6), image(WHITE, sprite=sprite("glyph_play"), preserveAspect=True)]}]},
                 {"name": "Passive", "components": [rect((1, 1), (1, 1), (-72, -48), (40, 40), (1, 1)), image("#56606E"), rounded(20)],
                  "children": [{"name": "Glyph", "components": [stretch(6), image(WHITE, sprite=sprite("star_full"), preserveAspect=True)]}]},
                 key_text("Name", "", (0, 1), (16, -12), (230, 44), 32, (0, 1), color=GOLD, align=3, outline=2, wrap=False),
                 key_text("Type", "", (0, 1), (16, -54), (230, 34), 24, (0, 1), align=3, bold=False, outline=0),
                 key_text("Description", "", (0, 0), (16, 10), (358, 130), 25, (0, 0), align=0, bold=False, outline=0)]}
    kids = [
        {"name": "Portrait Back", "components": [rect((0.5, 1), (0.5, 1), (0, -40), (250, 250), (0.5, 1)), image("#FFFFFF40"), rounded(125)]},
        {"name": "Portrait", "components": [rect((0.5, 1), (0.5, 1), (0, -65), (200, 200), (0.5, 1)), image(WHITE, preserveAspect=True)]},
        plain_text("Number", (0, 1), (22, -18), (110, 50), 36, (0, 1), align=3, outline=2),
        {"name": "Type Icon", "components": [rect((1, 1), (1, 1), (-18, -18), (64, 64), (1, 1)), image(WHITE, preserveAspect=True)]},
        key_text("Name", "", (0.5, 1), (0, -300), (400, 64), 50, (0.5, 1), outline=3, wrap=False),
        key_text("Zimbo Type", "", (0.5, 1), (0, -360), (400, 36), 28, (0.5, 1), bold=False, outline=2),
        skill,
        {"name": "Locked Shadow", "active": False, "components": [stretch(0), image("#0A0E14A8"), rounded(30)]},
        {"name": "Lock", "active": False, "components": [rect((0.5, 1), (0.5, 1), (0, -90), (150, 150), (0.5, 1)),
                                                         image(WHITE, sprite=sprite("lock"), preserveAspect=True)]},
    ]
    return {"name": "Driver Card", "components": [
        rect((0.5, 0.5), (0.5, 0.5), (0, 0), (w, h)), {"type": "CanvasGroup"},
        image(WHITE, True, sprite=sprite("card_forest"), type=1), {"type": "Button"}, click_sounds(),
        {"type": "DriverButton", "fields": {"waitBeforeLoadTime": 0.35}},
        {"type": "DriverPanel", "fields": {
            "background": "", "driverImage": "Portrait", "typeImage": "Type Icon", "lockedShadow": "Locked Shadow",
            "lockImage": "Lock", "skillPanelVisual": "Skill Panel", "zimboIDText": "Number", "zimboType": "Zimbo Type",
            "zimboName": "Name", "skillPanel": {
                "zimboSkillName": "Skill Panel/Name", "zimboSkillType": "Skill Panel/Type",
                "zimboSkillDescription": "Skill Panel/Description", "skillImage": "Skill Panel/Icon",
                "activeSkillVisual": "Skill Panel/Active", "passiveSkillVisual": "Skill Panel/Passive"}}}],
        "children": kids}


def driver_selection_screen():
    kids = [
        {"name": "Shade", "components": [stretch(0), image("#0E1B2CE6")]},
        {"name": "Carousel", "components": [rect((0, 0.5), (1, 0.5), (0, -20), (0, 700)), image("#00000000", True),
                                            {"type": "EndlessScroll", "fields": {
                                                "elementOffset": 90, "snapSpeed": 8, "scrollVelocityThreshold": 400, "initialScale": 0.85,
                                                "minAlpha": 0.3, "content": "Content",
                                                "scaler": {"scaleIncrease": 0.15, "scaleSpeed": 8, "increaseScaleSpeedMultiplier": 1.5,
                                                           "minScale": 0.7}}}],
         "children": [{"name": "Content", "components": [rect((0.5, 0.5), (0.5, 0.5), (0, 0), (10, 10))]}]},
        {"name": "Top", "components": [rect((0, 1), (1, 1), (0, 0), (0, 150), (0.5, 1))],
         "children": [key_text("Title", "Garage:Forest", (0.5, 1), (0, -20), (900, 80), 64, (0.5, 1), outline=4),
                      key_text("Level", "Drivers:Level", (0.5, 1), (0, -98), (900, 50), 36, (0.5, 1), color=GOLD, bold=False, outline=2)]},
        key_text("Hint", "Drivers:Hint", (0.5, 0), (0, 30), (1400, 56), 32, (0.5, 0), bold=False, outline=2),
        coins_panel((1, 1), (-30, -25), (1, 1)),
        round_button("Back", (0, 1), (30, -15), "glyph_back", 120, (0, 1), extra=[{"type": "MenuBackButton"}]),
        round_button("Previous", (0, 0.5), (40, -20), "glyph_back", 130, (0, 0.5)),
        round_button("Next", (1, 0.5), (-40, -20), "glyph_next", 130, (1, 0.5)),
    ]
    handler = {"type": "DriverScrollHandler", "fields": {
        "driverPrefab": MENUS + "/DriverCard", "carousel": "Carousel", "titleLabel": "Top/Title", "levelLabel": "Top/Level",
        "nextButton": "Next", "previousButton": "Previous"}}
    return {"name": "Driver Selection Screen", "components": [stretch(0), handler], "children": kids}


# ---- the scene ---------------------------------------------------------------------------

def box(name, pos, size, color, rotation=(0, 0, 0)):
    return {"name": name, "position": list(pos),
            "components": [{"type": "PrimitiveVisual", "fields": {"shape": "box", "size": list(size), "color": color,
                                                                   "rotation": list(rotation)}}]}


def cylinder(name, pos, size, color):
    return {"name": name, "position": list(pos),
            "components": [{"type": "PrimitiveVisual", "fields": {"shape": "cylinder", "size": list(size), "color": color}}]}


def showroom():
    kids = [
        box("Floor", (0, -0.15, 4), (80, 0.3, 30), "#4B525E"),
        box("Floor Stripe", (0, 0.01, -1.6), (80, 0.02, 0.35), "#F5C518"),
        box("Back Wall", (0, 5, 12), (80, 10, 0.4), "#2F3A4C"),
        box("Wall Band", (0, 2.2, 11.7), (80, 0.5, 0.2), "#F5C518"),
        box("Garage Door Left", (-14, 4, 11.75), (8, 6, 0.1), "#3B4A60"),
        box("Garage Door Right", (14, 4, 11.75), (8, 6, 0.1), "#3B4A60"),
        cylinder("Turntable", (0, 0.06, 0), (6.2, 0.12, 6.2), "#6B7382"),
        cylinder("Turntable Rim", (0, 0.03, 0), (6.6, 0.06, 6.6), "#F5C518"),
        box("Stand", (0, 0.6, 4.4), (7.4, 1.2, 1.4), "#5A6270"),
        box("Stand Back", (0, 1.0, 5.6), (7.4, 2.0, 1.2), "#646C7A"),
        box("Stand Edge", (0, 1.21, 3.72), (7.4, 0.04, 0.1), "#F5C518"),
        {"name": "Garage Vehicles", "components": [{"type": "GarageViewController", "fields": {
            "vehiclesOffset": [10, 0, 0], "moveDuration": 0.5, "driversOrigin": [-1.9, 1.2, 4.3], "driversSpacing": 1.5}}]},
    ]
    return {"name": "Showroom", "children": kids}


def menu_scene(name, start):
    canvas = {"name": "Canvas", "components": [
        stretch(0), {"type": "Canvas", "fields": {"scaleMode": 1, "referenceResolution": [1920, 1080], "matchWidthOrHeight": 1, "sortOrder": 10}}],
        "children": [garage_screen(), grand_tour_screen(), driver_selection_screen()]}
    root = {"name": "Main Menu", "components": [
        {"type": "MenuScreens", "fields": {"garageScreen": "Canvas/Garage Screen", "grandTourScreen": "Canvas/Grand Tour Screen",
                                           "driversSelectionScreen": "Canvas/Driver Selection Screen", "showroom": "Showroom",
                                           "startScreen": start}},
        {"type": "GaragePopupController"}, {"type": "MainMenuMusicTrigger"}],
        "children": [showroom(), canvas]}
    return {"name": name, "objects": [
        {"name": "Sun", "rotation": [50, -30, 0], "components": [{"type": "Light"}]},
        {"name": "Menu Camera", "tag": "MainCamera", "position": [0, 3.1, -12.5], "rotation": [9, 0, 0],
         "components": [{"type": "Camera", "fields": {"fieldOfView": 35, "nearClipPlane": 0.3, "farClipPlane": 200,
                                                      "skyTopColor": [0.12, 0.15, 0.2, 1], "skyBottomColor": [0.23, 0.27, 0.35, 1]}},
                        {"type": "GyroscopeCamera"}]},
        root]}


# ---- colours -----------------------------------------------------------------------------

# The backend's shop sells these per type (server/config/default.json); each paints the
# vehicle with one of the parts' paints (Materials/Vehicles) and shows that swatch.
SHOP = {
    "Forest": [("default", "defaultColor", "#D35400"), ("blue", "blue", "#2E86C1"), ("black", "black", "#2C3E50")],
    "Water": [("default", "defaultColor", "#E8743B"), ("blue", "blue", "#1F618D"), ("yellow", "yellow", "#F1C40F")],
    "Urban": [("default", "defaultColor", "#26C6A6"), ("red", "red", "#E03E3E"), ("black", "black", "#2B2D33")],
    "Air": [("default", "defaultColor", "#E67E22"), ("blue", "blue", "#2E86C1"), ("yellow", "yellow", "#F1C40F")],
}


def vehicle_colors():
    colors = []
    for t, entries in SHOP.items():
        for suffix, paint, swatch in entries:
            colors.append({"colorId": t.lower() + "_" + suffix, "color": swatch, "paint": paint})
    return {"colors": colors}


def intro_scene():
    """The first scene: a title over the loading bar while the account's data arrives."""
    canvas = {"name": "Canvas", "components": [
        stretch(0), {"type": "Canvas", "fields": {"scaleMode": 1, "referenceResolution": [1920, 1080], "matchWidthOrHeight": 1}}],
        "children": [
            {"name": "Back", "components": [stretch(0), image("#16202E")]},
            {"name": "Title", "components": [centred((0, 120), (1400, 200)), text(150, color=GOLD, outline=6), {"type": "LocalizedLabel", "fields": {"key": "Intro:Title"}}]},
            label("Loading", "Loading:Title", (0, -60), (1200, 100), 56),
            label("Hint", "Loading:Hint", (0, -200), (1400, 100), 36, bold=False, outline=2)]}
    return {"name": "Intro", "objects": [
        {"name": "Camera", "tag": "MainCamera", "components": [{"type": "Camera", "fields": {"skyTopColor": [0.09, 0.13, 0.18, 1], "skyBottomColor": [0.09, 0.13, 0.18, 1]}}]},
        {"name": "Intro", "components": [{"type": "IntroController", "fields": {"scene": {"_sceneName": "Garage"}}}]},
        canvas]}


def find(node, path):
    for part in path.split("/"):
        node = next((c for c in node.get("children", []) if c.get("name") == part), None)
        if node is None:
            return None
    return node


def anchor_references(node, prefix=""):
    """A scene names its references from its root objects: turn every field that names a
    descendant of its object into the path from the scene's root."""
    here = prefix + node["name"]

    def fix(value):
        if isinstance(value, str) and value and find(node, value) is not None:
            return here + "/" + value
        if isinstance(value, list):
            return [fix(v) for v in value]
        if isinstance(value, dict):
            return {k: fix(v) for k, v in value.items()}
        return value

    for c in node.get("components", []):
        if c["type"] in ("RectTransform", "Image", "Text", "LocalizedLabel", "PrimitiveVisual"):
            continue
        if "fields" in c:
            c["fields"] = {k: fix(v) for k, v in c["fields"].items()}
    for child in node.get("children", []):
        anchor_references(child, here + "/")


def scene(data):
    for root in data["objects"]:
        anchor_references(root)
    return data


def main():
    for t in TYPES:
        write(MENUS + "/LevelButton" + t + ".json", level_button(t))
    write(MENUS + "/StageMarker.json", stage_marker())
    write(MENUS + "/DriverCard.json", driver_card())
    write("Scenes/Garage.json", scene(menu_scene("Garage", 0)))
    write("Scenes/GrandTour.json", scene(menu_scene("GrandTour", 1)))
    write("Scenes/Intro.json", scene(intro_scene()))
    write("VehicleColors.json", vehicle_colors())


if __name__ == "__main__":
    main()
