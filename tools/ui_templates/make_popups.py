#!/usr/bin/env python3
"""Writes the popup templates of the front end (assets/Resources/Prefabs/UI/Popups/*.json),
the popup collection that names them, and the popup manager's service template.

The layouts share one look: a rounded dark panel at the centre of a 1920x1080 canvas, a
bold white title with a dark outline, a body text, a row of buttons at the bottom. Every
text a player reads is a localization key (the language files hold the words).

    python3 tools/ui_templates/make_popups.py      # from the repository root
"""
import json
import os

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets", "Resources")
POPUPS = "Prefabs/UI/Popups"

PANEL = "#1D2736F2"
PANEL_EDGE = "#F5C518"
BUTTON = "#3A78C2"
BUTTON_GO = "#2E9E4F"
BUTTON_QUIET = "#56606E"
GOLD = "#F5C518"
SLOT = "#34465E"
WHITE = "#FFFFFF"
BOLD = "DejaVuSans-Bold"
ATLAS = "Sprites/ui_atlas.json"  # the UI art (tools/spritegen)


def rect(anchor_min, anchor_max, pos=(0, 0), size=(0, 0), pivot=(0.5, 0.5)):
    return {"type": "RectTransform", "fields": {
        "anchorMin": list(anchor_min), "anchorMax": list(anchor_max),
        "anchoredPosition": list(pos), "sizeDelta": list(size), "pivot": list(pivot)}}


def centred(pos, size):
    return rect((0.5, 0.5), (0.5, 0.5), pos, size)


def stretch(inset=0):
    return rect((0, 0), (1, 1), (0, 0), (-2 * inset, -2 * inset))


def image(color, raycast=False, **extra):
    f = {"color": color, "raycastTarget": raycast}
    f.update(extra)
    return {"type": "Image", "fields": f}


def rounded(radius):
    return {"type": "RoundedCorners", "fields": {"radius": radius}}


def text(size, color=WHITE, bold=True, align=4, outline=3, wrap=True):
    return {"type": "Text", "fields": {
        "text": "", "font": BOLD if bold else "DejaVuSans", "fontSize": size, "alignment": align,
        "color": color, "wrap": wrap, "outlineWidth": outline}}


def label(name, key, pos, size, font_size, **kw):
    comps = [centred(pos, size), text(font_size, **kw), {"type": "LocalizedLabel", "fields": {"key": key}}]
    return {"name": name, "components": comps}


def button(name, key, pos, size=(340, 120), color=BUTTON, behaviours=(), font_size=44):
    comps = [centred(pos, size), image(color, True), rounded(28),
             {"type": "Button", "fields": {"colors": {
                 "normalColor": "#FFFFFF", "pressedColor": "#C8C8C8", "disabledColor": "#808080A0"}}},
             {"type": "ButtonClickHandler", "fields": {
                 "clickSuccess": "Sounds/ui_click", "clickError": "Sounds/qr_failure"}}]
    comps += list(behaviours)
    return {"name": name, "components": comps,
            "children": [{"name": "Label", "components": [stretch(8), text(font_size, outline=2),
                                                          {"type": "LocalizedLabel", "fields": {"key": key}}]}]}


def popup(name, width, height, children, popup_type="Popup", fields=None, extra=(), title_key=None, title_size=72,
          title_inset=0):
    f = {"_popupType": 0}
    if fields:
        f.update(fields)
    kids = [
        {"name": "Edge", "components": [stretch(-6), image(PANEL_EDGE), rounded(46)]},
        {"name": "Panel", "components": [stretch(0), image(PANEL, True), rounded(40)]},
    ]
    if title_key:
        # title_inset: room kept on the left for a button in the corner (the map button), so a
        # long title ("FAHRER GETROFFEN!") is not drawn under it.
        kids.append(label("Title", title_key, (title_inset // 2, height / 2 - 90), (width - 80 - title_inset, 110), title_size,
                          color=WHITE, outline=4))
    kids += children
    root = {"name": name, "components": [centred((0, 20), (width, height)), {"type": "CanvasGroup"},
                                          {"type": popup_type, "fields": f}] + list(extra),
            "children": kids}
    return root


def body(key, pos=(0, 30), size=(900, 200), font_size=42):
    return label("Body", key, pos, size, font_size, bold=False, outline=2)


def coins_row(y=10):
    return [
        {"name": "Coin", "components": [centred((-120, y), (110, 110)),
                                         image(WHITE, sprite=ATLAS + "#coin", preserveAspect=True)]},
        {"name": "Reward", "components": [centred((70, y), (260, 120)), text(88, color=GOLD, align=3, outline=4)]},
        label("Collected", "Popup:CoinsCollected", (0, y - 100), (800, 60), 38, bold=False, outline=2),
    ]


def end_popup(name, title_key, body_key, clip, buttons, body_y=150, staged=False):
    children = [body(body_key, (0, body_y), (900, 80), 38)] + coins_row(10) + buttons
    extra = [{"type": "EndGamePopupHandler", "fields": {"clip": clip}}, {"type": "PopupActionStopper"}]
    if staged:
        # The driver who won on the left, the vehicle on the right, each turning in a frame.
        children += [model_slot("Zimbo Slot", (-455, -40), (190, 280), 200),
                     model_slot("Vehicle Slot", (420, -40), (260, 280), 230)]
        extra.append({"type": "ZimboVehicleSet", "fields": {"zimboPoint": "Zimbo Slot", "vehiclePoint": "Vehicle Slot"}})
    return popup(name, 1160, 700, children, "PopupWithReward", {"rewardLabel": "Reward"}, extra=extra,
                 title_key=title_key, title_inset=MAP_INSET, title_size=60)


def message_popup(name, title_key, body_key, typed=False, ok_key="Button:Ok"):
    p = popup(name, 1000, 560, [body(body_key, (0, 20), (860, 220)),
                               button("Ok", ok_key, (0, -190), behaviours=[{"type": "ClosePopupButton"}])],
              title_key=title_key)
    if typed:
        p["components"][2]["fields"]["_popupType"] = 1
    return p


MAP_INSET = 240  # the map button's width and its margin

# The map button sits in the panel's top left corner: hidden while the build has no map,
# it leaves no gap in the row of buttons.
MAP = lambda: button("Map", "Button:Map", (-1160 / 2 + 130, 700 / 2 - 75), (200, 90), color=BUTTON_QUIET, font_size=36,
                     behaviours=[{"type": "BackToMapButton", "fields": {"scene": {"_sceneName": "GrandTour"}}}])
# The end popups' retry plays the level again like the retry key does (RestartLevelButton).
RETRY = lambda x, color=BUTTON: button("Retry", "Button:Retry", (x, -250), color=color,
                                       behaviours=[{"type": "RestartLevelButton"}])


def templates():
    t = {}
    t["WinPopup"] = end_popup("Win Popup", "Popup:Win:Title", "Popup:Win:Body", "Sounds/win", [
        MAP(), RETRY(-220, BUTTON_QUIET),
        button("Continue", "Button:Continue", (220, -250), color=BUTTON_GO,
               behaviours=[{"type": "ContinueButton", "fields": {"scene": {"_sceneName": "GrandTour"}}}])], staged=True)
    t["DriverDownPopup"] = end_popup("Driver Down Popup", "Popup:DriverDown:Title", "Popup:DriverDown:Body", "Sounds/loss",
                                     [MAP(), RETRY(0, BUTTON_GO)])
    t["OutOfFuelPopup"] = end_popup("Out Of Fuel Popup", "Popup:OutOfFuel:Title", "Popup:OutOfFuel:Body", "Sounds/loss",
                                    [MAP(), RETRY(0, BUTTON_GO)])
    t["PausePopup"] = popup("Pause Popup", 900, 640, [
        button("Map", "Button:Map", (-900 / 2 + 130, 640 / 2 - 75), (200, 90), BUTTON_QUIET,
               [{"type": "BackToMapButton", "fields": {"scene": {"_sceneName": "GrandTour"}}}], 36),
        button("Resume", "Button:Resume", (0, 90), (560, 120), BUTTON_GO, [{"type": "ResumeButton"}]),
        button("Retry", "Button:Retry", (0, -50), (560, 120), BUTTON, [{"type": "ReloadLevelButton"}]),
        button("Settings", "Button:Settings", (0, -190), (560, 120), BUTTON_QUIET,
               [{"type": "ShowPopupButton", "fields": {"popup": POPUPS + "/SettingsPopup"}}]),
    ], extra=[{"type": "PopupActionStopper"}], title_key="Popup:Pause:Title", title_inset=MAP_INSET)
    t["SettingsPopup"] = settings_popup()
    t["RateUsPopup"] = popup("Rate Us Popup", 1000, 600, [
        body("Popup:RateUs:Body", (0, 40), (860, 200)),
        {"name": "Stars", "components": [centred((0, -70), (600, 80)), text(72, color=GOLD, outline=3),
                                          {"type": "LocalizedLabel", "fields": {"key": "Popup:RateUs:Stars"}}]},
        button("Later", "Button:Later", (-220, -210), color=BUTTON_QUIET, behaviours=[{"type": "ClosePopupButton"}]),
        button("Rate", "Button:Rate", (220, -210), color=BUTTON_GO, behaviours=[{"type": "RateUsStoreButton"}]),
    ], title_key="Popup:RateUs:Title")
    t["StageCompletedPopup"] = popup("Stage Completed Popup", 1000, 600, [
        body("Popup:StageCompleted:Body", (0, 90), (860, 100))] + coins_row(-20)[:2] + [
        button("Ok", "Button:Ok", (0, -210), color=BUTTON_GO, behaviours=[{"type": "ClosePopupButton"}])],
        "PopupWithReward", {"rewardLabel": "Reward"}, title_key="Popup:StageCompleted:Title")
    t["ChangeColorPopup"] = change_color_popup()
    t["LockedZimboPopup"] = locked_zimbo_popup()
    t["LoadingScreen"] = loading_screen()
    t["MergePopup"] = merge_popup()
    t["MergeConfirmationPopup"] = popup("Merge Confirmation Popup", 1000, 560, [
        body("Popup:MergeConfirm:Body", (0, 20), (860, 200)),
        button("No", "Button:No", (-220, -190), color=BUTTON_QUIET),
        button("Yes", "Button:Yes", (220, -190), color=BUTTON_GO)],
        extra=[{"type": "ConfirmationPopupView", "fields": {"yesButton": "Yes", "noButton": "No"}}],
        title_key="Popup:MergeConfirm:Title")
    for name, title, body_key, typed in [
            ("InternetConnectionPopup", "Popup:NoInternet:Title", "Popup:NoInternet:Body", True),
            ("ServerErrorPopup", "Popup:ServerError:Title", "Popup:ServerError:Body", False),
            ("ProcessingPopup", "Popup:Processing:Title", "Popup:Processing:Body", False),
            ("InvalidCodePopup", "Popup:InvalidCode:Title", "Popup:InvalidCode:Body", False),
            ("InventoryProcessingPopup", "Popup:InventoryProcessing:Title", "Popup:InventoryProcessing:Body", False),
            ("OneMoreZimboPopup", "Popup:OneMoreZimbo:Title", "Popup:OneMoreZimbo:Body", False),
            ("AlreadyScannedCardPopup", "Popup:AlreadyScanned:Title", "Popup:AlreadyScanned:Body", False),
            ("SomethingWrongPopup", "Popup:SomethingWrong:Title", "Popup:SomethingWrong:Body", False),
            ("NetworkConnectionErrorPopup", "Popup:NetworkError:Title", "Popup:NetworkError:Body", False),
            ("AssetBundleDownloadFailedPopup", "Popup:DownloadFailed:Title", "Popup:DownloadFailed:Body", False),
            ("CameraPermissionPopup", "Popup:CameraPermission:Title", "Popup:CameraPermission:Body", False),
            ("NoCameraPopup", "Popup:NoCamera:Title", "Popup:NoCamera:Body", False),
            ("WelcomeBanner", "Banner:Welcome:Title", "Banner:Welcome:Body", False)]:
        t[name] = message_popup(name, title, body_key, typed)
    t["NewZimboPopup"] = new_zimbo_popup()
    return t


def model_slot(name, pos, size, yaw, color=SLOT):
    """A frame a 3D model stands in (ModelSlot draws it over the popup)."""
    return {"name": name, "components": [centred(pos, size), image(color, False), rounded(30),
                                         {"type": "ModelSlot", "fields": {"yaw": yaw}}]}


def new_zimbo_popup():
    """The claimed driver beside the vehicle stage it brings, each turning in its frame."""
    return popup("NewZimboPopup", 1400, 860, [
        body("Popup:NewZimbo:Body", (0, 265), (1200, 70), 40),
        model_slot("Zimbo Slot", (-370, 0), (460, 440), 200),
        model_slot("Vehicle Slot", (250, 0), (700, 440), 230),
        label("VehicleDescription", "Popup:NewPart", (250, -265), (700, 70), 44, color=GOLD, outline=3),
        button("Ok", "Button:Ok", (0, -345), behaviours=[{"type": "ClosePopupButton"}])],
        extra=[{"type": "QRScanModelsController",
                "fields": {"zimboSpawnPoint": "Zimbo Slot", "vehicleSpawnPoint": "Vehicle Slot"}}],
        title_key="Popup:NewZimbo:Title")


def merge_popup():
    kids = [body("Popup:Merge:Body", (0, 240), (1300, 100), 36)]
    sides = {}
    for side, x, title_key in (("Local", -340, "Merge:Device"), ("Cloud", 340, "Merge:Account")):
        name = side + " Side"
        rows = [label("Title", title_key, (0, 200), (560, 70), 46),
                label("Coins Label", "Merge:Coins", (-120, 110), (300, 60), 36, align=3, bold=False),
                {"name": "Coins", "components": [centred((170, 110), (220, 60)), text(40, color=GOLD, align=5)]},
                label("Stage Label", "Merge:Stage", (-120, 40), (300, 60), 36, align=3, bold=False),
                {"name": "Stage", "components": [centred((170, 40), (220, 60)), text(40, align=5)]}]
        zimbos = []
        for i, t in enumerate(("Forest", "Water", "Urban", "Air")):
            y = -30 - i * 60
            rows.append(label("Zimbo " + t + " Label", "Zimbo:" + t, (-120, y), (300, 56), 34, align=3, bold=False))
            rows.append({"name": "Zimbo " + t, "components": [centred((170, y), (220, 56)), text(36, align=5)]})
            zimbos.append(name + "/Zimbo " + t)
        rows.append(button("Keep", "Merge:Keep", (0, -310), (400, 110), BUTTON_GO))
        kids.append({"name": name, "components": [centred((x, -20), (600, 700)), image("#FFFFFF14"), rounded(30)],
                     "children": rows})
        sides[side.lower()] = {"coins": name + "/Coins", "stage": name + "/Stage", "zimbos": zimbos,
                               "keepButton": name + "/Keep"}
    return popup("Merge Popup", 1480, 960, kids,
                 extra=[{"type": "MergePopupView", "fields": sides}], title_key="Popup:Merge:Title", title_size=64)


def settings_popup():
    def channel(name, key, y, button_type, slider_type):
        return [
            label(name + " Label", key, (-330, y), (300, 80), 44, align=3),
            {"name": name + " Mute", "components": [centred((-90, y), (110, 110)), image(BUTTON, True), rounded(55),
                                                   {"type": "Button"}, {"type": button_type, "fields": {"crossImage": name + " Mute/Cross"}}],
             "children": [
                 {"name": "Note", "components": [stretch(10), text(60, outline=0), {"type": "LocalizedLabel", "fields": {"key": "Settings:" + name + "Icon"}}]},
                 {"name": "Cross", "components": [stretch(0), text(96, color="#E74C3C", outline=2), {"type": "LocalizedLabel", "fields": {"key": "Settings:Muted"}}]}]},
            {"name": name + " Slider", "components": [centred((230, y), (440, 60)), image("#00000000", True),
                                                     {"type": "Slider", "fields": {"fillRect": name + " Slider/Fill Area/Fill",
                                                                                   "handleRect": name + " Slider/Handle Area/Handle"}},
                                                     {"type": slider_type}],
             "children": [
                 {"name": "Track", "components": [rect((0, 0.5), (1, 0.5), (0, 0), (0, 20)), image("#3A3D44"), rounded(10)]},
                 {"name": "Fill Area", "components": [rect((0, 0.5), (1, 0.5), (0, 0), (0, 20))],
                  "children": [{"name": "Fill", "components": [rect((0, 0), (1, 1)), image(GOLD), rounded(10)]}]},
                 {"name": "Handle Area", "components": [rect((0, 0), (1, 1), (0, 0), (0, 0))],
                  "children": [{"name": "Handle", "components": [rect((0, 0.5), (0, 0.5), (0, 0), (60, 60)), image(WHITE), rounded(30)]}]}]},
        ]

    def language(i, lang, key):
        x = -375 + i * 250
        return {"name": "Language " + lang, "components": [centred((x, -150), (236, 100)), image(BUTTON_QUIET, True), rounded(24),
                                                          {"type": "Toggle", "fields": {"graphic": "Language " + lang + "/On"}},
                                                          {"type": "LanguageToggle", "fields": {"language": lang}}],
                "children": [
                    {"name": "On", "components": [stretch(-5), image(GOLD), rounded(28)]},
                    {"name": "Face", "components": [stretch(5), image(BUTTON_QUIET), rounded(22)]},
                    {"name": "Label", "components": [stretch(6), text(30, outline=2, wrap=False), {"type": "LocalizedLabel", "fields": {"key": key}}]}]}

    kids = channel("Music", "Settings:Music", 170, "MusicVolumeButton", "MusicVolumeSlider")
    kids += channel("Sound", "Settings:Sound", 45, "SoundVolumeButton", "SoundVolumeSlider")
    kids.append(label("Language Label", "Settings:Language", (0, -62), (800, 60), 40))
    for i, (lang, key) in enumerate([("English", "Language:English"), ("Russian", "Language:Russian"),
                                     ("Ukrainian", "Language:Ukrainian"), ("German", "Language:German")]):
        kids.append(language(i, lang, key))
    kids.append(button("Rate", "Button:RateUs", (-210, -290), (360, 110), BUTTON_QUIET, [{"type": "RateUsStoreButton"}], 40))
    kids.append(button("Close", "Button:Close", (210, -290), (360, 110), BUTTON_GO, [{"type": "ClosePopupButton"}], 40))
    kids.append({"name": "Version", "components": [rect((1, 0), (1, 0), (-30, 24), (400, 40), (1, 0)),
                                                    text(26, color="#FFFFFFA0", bold=False, align=5, outline=0),
                                                    {"type": "VersionLabel"}]})
    return popup("Settings Popup", 1060, 820, kids, extra=[{"type": "SettingsScreen"}], title_key="Popup:Settings:Title")


COLOR_SLOTS = 3  # the shop sells three colours of each type


COLOR_BUTTON_ANIMATOR = "Animations/ColorButton.json"


def color_button_animator():
    """The colour button's three states (their names are the triggers the shop fires):
    Locked dims the swatch under a lock, Ready shows it plain, Equipped ticks it with a pop."""
    def clip(name, lock, check, alpha, pop=False):
        curves = [{"path": "Lock", "property": "active", "keys": [[0, lock]], "interpolation": "step"},
                  {"path": "Check", "property": "active", "keys": [[0, check]], "interpolation": "step"},
                  {"path": "Swatch", "property": "color.a", "keys": [[0, alpha], [0.15, alpha]]}]
        scale = [[0, 1], [0.1, 1.14], [0.25, 1]] if pop else [[0, 1], [0.25, 1]]
        curves += [{"path": "", "property": "scale." + a, "keys": scale, "interpolation": "smooth"} for a in "xy"]
        return {"name": name, "length": 0.25, "loop": False, "curves": curves}
    states = ["Locked", "Ready", "Equipped"]
    return {"name": "ColorButton",
            "parameters": [{"name": n, "type": "trigger"} for n in states],
            "defaultState": "Ready",
            "states": [{"name": n, "clip": n} for n in states],
            # From each state to each other one (none to itself: a state set again stays still).
            "transitions": [{"from": a, "to": b, "duration": 0, "conditions": [{"parameter": b, "mode": "if"}]}
                            for a in states for b in states if a != b],
            "clips": [clip("Locked", 1, 0, 0.7), clip("Ready", 0, 0, 1), clip("Equipped", 0, 1, 1, pop=True)]}


def change_color_popup():
    """The paint shop: the vehicle turning in its own frame, painted in the selected colour,
    above the row of colours, the colour's effect and the buy / equip buttons."""
    w, h = 1400, 960
    kids = []
    paths = []
    for i in range(COLOR_SLOTS):
        x = (i - (COLOR_SLOTS - 1) / 2) * 230
        name = "Colors/Color %d" % (i + 1)
        paths.append(name)
        kids.append({"name": "Color %d" % (i + 1), "components": [
            centred((x, 0), (150, 150)), image("#2B3544", True), rounded(75), {"type": "Button"},
            {"type": "ButtonClickHandler", "fields": {"clickSuccess": "Sounds/ui_click", "clickError": "Sounds/qr_failure"}},
            # Real time: the shop's buttons move while the game behind the popup may be paused.
            {"type": "Animator", "fields": {"controller": COLOR_BUTTON_ANIMATOR, "useUnscaledTime": True}},
            # A template names its references from its root.
            {"type": "ColorButton", "fields": {"swatch": name + "/Swatch", "lockIcon": name + "/Lock", "checkIcon": name + "/Check",
                                               "currentArrow": name + "/Arrow"}}],
            "children": [
                {"name": "Arrow", "active": False, "components": [stretch(-10), image(GOLD), rounded(85)]},
                {"name": "Rim", "components": [stretch(0), image("#FFFFFF"), rounded(75)]},
                {"name": "Swatch", "components": [stretch(10), image("#FFFFFF"), rounded(65)]},
                {"name": "Lock", "components": [rect((1, 1), (1, 1), (-6, -6), (64, 64), (1, 1)),
                                                image(WHITE, sprite=ATLAS + "#lock", preserveAspect=True)]},
                {"name": "Check", "components": [rect((1, 1), (1, 1), (-2, -2), (64, 64), (1, 1)),
                                                 image(WHITE, sprite=ATLAS + "#glyph_check", preserveAspect=True)]}]})
    # A light backdrop: dark paints stand out from it as well as bright ones.
    slot = model_slot("Vehicle Slot", (0, 150), (1000, 400), 215, color="#A9B6C4")
    colors = {"name": "Colors", "components": [centred((0, -135), (1200, 180))], "children": kids}
    effect = {"name": "Effect", "components": [centred((0, -260), (1000, 60)), text(40, color=GOLD, outline=2)]}
    buy = button("Buy", "Button:Buy", (330, -375), (420, 110), BUTTON_GO, font_size=40)
    buy["children"][0]["components"][0] = rect((0, 0), (0.55, 1), (0, 0), (0, 0), (0, 0.5))
    buy["children"] += [
        {"name": "Coin", "components": [rect((0.55, 0.5), (0.55, 0.5), (30, 0), (64, 64)), image(WHITE, sprite=ATLAS + "#coin", preserveAspect=True)]},
        {"name": "Price", "components": [rect((0.55, 0.5), (0.55, 0.5), (120, 0), (130, 70)), text(44, color=GOLD, align=3, outline=3)]}]
    equip = button("Equip", "Button:Equip", (330, -375), (420, 110), BUTTON, font_size=40)
    equipped = button("Equipped", "Button:Equipped", (330, -375), (420, 110), BUTTON_QUIET, font_size=40)
    equipped["components"][3]["fields"]["interactable"] = False
    close = button("Close", "Button:Close", (-330, -375), (360, 110), BUTTON_QUIET, [{"type": "ClosePopupButton"}], 40)
    p = popup("Change Color Popup", w, h, [slot, colors, effect, buy, equip, equipped, close], "ChangeColorPopup", {
        "readyButton": "Equip", "equippedButton": "Equipped", "purchaseButton": "Buy", "purchasePriceLabel": "Buy/Price",
        "effectLabel": "Effect", "colorButtons": paths, "vehiclePoint": "Vehicle Slot"},
        title_key="Popup:ChangeColor:Title", title_size=56)
    p["components"][0] = centred((0, 0), (w, h))
    p["children"][2]["components"][0] = centred((0, h / 2 - 55), (w - 80, 80))
    return p


def locked_zimbo_popup():
    """A driver not yet collected: its card, and how to get it."""
    kids = [{"name": "Card Point", "components": [centred((-250, -10), (420, 600))]},
            body("Popup:LockedZimbo:Body", (250, 60), (480, 260), 40),
            button("Ok", "Button:Ok", (250, -200), (340, 120), BUTTON_GO, [{"type": "ClosePopupButton"}])]
    return popup("Locked Zimbo Popup", 1160, 820, kids, "LockedZimboPopup",
                 {"CardPoint": "Card Point", "cardPrefab": "Prefabs/UI/Menus/DriverCard"}, title_key="Popup:LockedZimbo:Title")


def loading_screen():
    return {"name": "Loading Screen", "components": [stretch(0), image("#101820", True), {"type": "Popup", "fields": {"_popupType": 0}},
                                                     {"type": "LoadingScreenPopup", "fields": {"fill": "Bar/Fill", "progressLabel": "Percent"}}],
            "children": [
                label("Title", "Loading:Title", (0, 80), (1200, 120), 80),
                {"name": "Bar", "components": [centred((0, -40), (900, 44)), image("#2B3544"), rounded(22)],
                 "children": [{"name": "Fill", "components": [stretch(6), image(GOLD, type=2, fillMethod=0, fillAmount=0), ]}]},
                {"name": "Percent", "components": [centred((0, -120), (400, 70)), text(44, outline=2)]},
                label("Hint", "Loading:Hint", (0, -260), (1400, 100), 36, bold=False, outline=2),
            ]}


COLLECTION = {
    "loadingScreen": "LoadingScreen", "internetConnectionPopup": "InternetConnectionPopup",
    "serverErrorPopup": "ServerErrorPopup", "processingPopup": "ProcessingPopup", "invalidCodePopup": "InvalidCodePopup",
    "inventoryProcessingPopup": "InventoryProcessingPopup", "oneMoreZimboPopup": "OneMoreZimboPopup",
    "newZimboPopup": "NewZimboPopup", "alreadyScannedCardPopup": "AlreadyScannedCardPopup",
    "somethingWrongPopup": "SomethingWrongPopup", "stageCompletedPopup": "StageCompletedPopup",
    "driverDownPopup": "DriverDownPopup", "outOfFuelPopup": "OutOfFuelPopup", "winPopup": "WinPopup",
    "pausePopup": "PausePopup", "networkConnectionErrorPopup": "NetworkConnectionErrorPopup",
    "assetBundleDownloadFailedPopup": "AssetBundleDownloadFailedPopup", "changeColorPopup": "ChangeColorPopup",
    "mergePopup": "MergePopup", "lockedZimboPopup": "LockedZimboPopup", "cameraPermissionPopup": "CameraPermissionPopup",
    "mergeConfirmationPopup": "MergeConfirmationPopup", "settingsPopup": "SettingsPopup", "rateUsPopup": "RateUsPopup",
    "noCameraPopup": "NoCameraPopup",
}


def popup_manager():
    return {"name": "PopupManager", "components": [
        stretch(0),
        {"type": "Canvas", "fields": {"scaleMode": 1, "referenceResolution": [1920, 1080], "matchWidthOrHeight": 1, "sortOrder": 50}},
        {"type": "PopupManager", "fields": {"container": "Container", "background": "Background"}},
        {"type": "LoadingScreenPresenter"},
        # Present wherever logins run: the merge popups come from here.
        {"type": "MergeViewController"}],
        "children": [
            {"name": "Background", "active": False, "components": [stretch(0), image("#000000A6", True)]},
            {"name": "Container", "components": [stretch(0)]}]}


def write(path, data):
    full = os.path.join(ROOT, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w", encoding="utf-8") as f:
        json.dump(data, f, indent=1, ensure_ascii=False)
        f.write("\n")


def main():
    for name, data in templates().items():
        write(POPUPS + "/" + name + ".json", data)
    collection = {field: POPUPS + "/" + name for field, name in COLLECTION.items()}
    # The welcome banner is the build's own; the others arrive in the "banners" content
    # package (tools/package/make_package_sources.py) and show once it has been loaded.
    collection["bannersPopups"] = [{"bannerEventName": "welcome", "bannerPopup": POPUPS + "/WelcomeBanner"},
                                   {"bannerEventName": "grand_tour", "bannerPopup": "Prefabs/UI/Banners/GrandTourBanner"},
                                   {"bannerEventName": "scan", "bannerPopup": "Prefabs/UI/Banners/ScanBanner"}]
    write("PopupCollection.json", collection)
    write("Services/PopupManager.json", popup_manager())
    write(COLOR_BUTTON_ANIMATOR, color_button_animator())


if __name__ == "__main__":
    main()
