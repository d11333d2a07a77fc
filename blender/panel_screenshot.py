"""Takes the README's picture of the add-on's panel, from Blender itself, under a virtual display:

    RIPPLESMITH_RENDER=build/cli/ripplesmith-render \\
    RIPPLESMITH_ADDON_ZIP=build/blender/ripplesmith-blender-addon.zip \\
    RIPPLESMITH_SHOT=docs/blender-panel.png BLENDER_USER_SCRIPTS=$(mktemp -d) BLENDER_USER_CONFIG=$(mktemp -d) \\
    xvfb-run -s "-screen 0 1600x1000x24" blender --factory-startup --enable-event-simulate \\
        --python blender/panel_screenshot.py

It installs the add-on from the zip, generates a loop, adds it to the cube's material, opens the Shader
Editor's sidebar on the Ripplesmith tab (with simulated keys: Blender 3.4 has no other way to choose a
sidebar tab) and saves a screenshot of that editor. Blender's window needs OpenGL: under Xvfb that is Mesa's llvmpipe.
"""

import os
import tempfile

import bpy

SHOT = os.path.abspath(os.environ["RIPPLESMITH_SHOT"])


def set_up():
    bpy.ops.preferences.addon_install(filepath=os.environ["RIPPLESMITH_ADDON_ZIP"], overwrite=True)
    bpy.ops.preferences.addon_enable(module="ripplesmith")
    bpy.context.preferences.addons["ripplesmith"].preferences.renderer_path = os.environ["RIPPLESMITH_RENDER"]
    bpy.ops.wm.save_as_mainfile(filepath=os.path.join(tempfile.mkdtemp(), "pond.blend"))
    settings = bpy.context.scene.ripplesmith
    for name, value in dict(size="256", tile=True, frames="32", wave1_center_x="96", wave1_center_y="128",
                            wave1_wavelength="24", wave1_cycles="2", wave2_center_x="200", wave2_center_y="40",
                            wave2_wavelength="16", wave2_amplitude="0.25", wave2_polarity=True).items():
        setattr(settings, name, value)
    bpy.ops.ripplesmith.generate()

    window = bpy.context.window_manager.windows[0]
    viewport = max(window.screen.areas, key=lambda area: area.width * area.height)
    with bpy.context.temp_override(window=window, area=viewport):
        bpy.ops.ripplesmith.add_to_material()
    viewport.type = "NODE_EDITOR"
    viewport.ui_type = "ShaderNodeTree"
    viewport.spaces.active.show_region_ui = True
    return window, viewport


def steps():
    window, viewport = set_up()
    yield 1.0
    editor = next(region for region in viewport.regions if region.type == "WINDOW")
    # Ctrl+Shift+Tab over the sidebar goes back one tab, from the first to the last: the add-on's.
    sidebar = next(region for region in viewport.regions if region.type == "UI")
    x, y = sidebar.x + sidebar.width // 3, sidebar.y + sidebar.height // 2
    window.event_simulate(type="MOUSEMOVE", value="NOTHING", x=x, y=y)
    yield 0.5
    # Esc first: with empty user folders Blender greets a new user with its splash, which takes the keys.
    for key, modifiers in (("ESC", {}), ("TAB", {"ctrl": True, "shift": True})):
        for value in ("PRESS", "RELEASE"):
            window.event_simulate(type=key, value=value, x=x, y=y, **modifiers)
            yield 0.5
    # Home frames the nodes; the wheel brings them closer.
    home_x, home_y = editor.x + editor.width // 2, editor.y + editor.height // 2
    events = [("MOUSEMOVE", "NOTHING"), ("HOME", "PRESS"), ("HOME", "RELEASE")] + [("WHEELUPMOUSE", "PRESS")] * 5
    for kind, value in events:
        window.event_simulate(type=kind, value=value, x=home_x, y=home_y)
        yield 0.5
    with bpy.context.temp_override(window=window, area=viewport):
        bpy.ops.screen.screenshot_area(filepath=SHOT)
    bpy.ops.wm.quit_blender()


_steps = steps()
bpy.app.timers.register(lambda: next(_steps, None), first_interval=1.0)
