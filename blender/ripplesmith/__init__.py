"""Ripplesmith: exact ripple height maps as displacement, made without leaving the scene.

The heights come from the command-line renderer, ripplesmith-render, found on PATH or at the path set
in the add-on's preferences.
"""

bl_info = {
    "name": "Ripplesmith",
    "author": "Ripplesmith",
    "version": (1, 0, 0),
    "blender": (3, 4, 0),
    "location": "Shader Editor and Image Editor > Sidebar > Ripplesmith",
    "description": "Exact ripple height maps from ripplesmith-render, as images and material displacement",
    "category": "Material",
}

import bpy  # noqa: E402

from . import loop_users, operators, panels, properties, unsaved  # noqa: E402

_classes = (
    properties.RipplesmithSettings,
    properties.RipplesmithPreferences,
    *operators.classes,
    *panels.classes,
)


def _staging_in_use():
    return operators.running.staging.path if operators.running is not None else None


def register():
    for cls in _classes:
        bpy.utils.register_class(cls)
    bpy.types.Scene.ripplesmith = bpy.props.PointerProperty(type=properties.RipplesmithSettings)
    loop_users.register()
    unsaved.register(_staging_in_use)


def unregister():
    # A render still running in the background is stopped, and its files go with it.
    if operators.running is not None:
        task, operators.running = operators.running, None
        task.cancel()
    unsaved.unregister()
    loop_users.unregister()
    del bpy.types.Scene.ripplesmith
    for cls in reversed(_classes):
        bpy.utils.unregister_class(cls)
