"""The Ripplesmith tab in the sidebar of the Shader Editor and of the Image Editor."""

import bpy

from . import examples, operators
from .settings_table import GROUP_LABELS, SETTINGS


def _row(layout, settings, name, label, check=False):
    # Half the width for the label: the settings' names are longer than Blender's usual split allows in
    # a sidebar of the default width.
    split = layout.split(factor=0.5)
    left = split.row()
    left.alignment = "RIGHT"
    left.label(text="" if check else label)
    split.prop(settings, name, text=label if check else "")


def _rows(layout, settings, group):
    column = layout.column()
    for setting in SETTINGS:
        if setting.group == group and setting.shown:
            _row(column, settings, setting.name, setting.label, setting.check)


class _Sidebar:
    bl_region_type = "UI"
    bl_category = "Ripplesmith"

    @classmethod
    def poll(cls, context):
        space = context.space_data
        return space.type != "NODE_EDITOR" or space.tree_type == "ShaderNodeTree"


class RIPPLESMITH_MT_examples(bpy.types.Menu):
    """The examples, each filling the settings as Load Settings… does"""

    bl_idname = "RIPPLESMITH_MT_examples"
    bl_label = "Examples"

    def draw(self, context):
        names = examples.names()
        if not names:
            self.layout.label(text="No examples came with the add-on")
        for name in names:
            self.layout.operator(operators.RIPPLESMITH_OT_load_example.bl_idname, text=examples.label(name)).name = name


class _MainPanel(_Sidebar):
    bl_label = "Ripplesmith"

    def draw_header_preset(self, context):
        # Where Blender's own panels offer their presets.
        self.layout.menu(RIPPLESMITH_MT_examples.bl_idname, text="", icon="PRESET")

    def draw(self, context):
        settings = context.scene.ripplesmith
        layout = self.layout
        _row(layout, settings, "image_name", "Image")
        _rows(layout, settings, "")
        row = layout.row(align=True)
        if operators.running is not None:
            row.label(text=operators.progress_text(operators.running), icon="TIME")
            # Said before the work starts, so that the user can stop it and change the settings.
            for warning in operators.running.warnings():
                layout.label(text=warning, icon="ERROR")
            row = layout.row()
            row.label(text="Esc cancels")
        else:
            row.scale_y = 1.4
            row.operator(operators.RIPPLESMITH_OT_generate.bl_idname, icon="RENDER_STILL")
        layout.operator(operators.RIPPLESMITH_OT_load_settings.bl_idname, text="Load Settings…", icon="FILEBROWSER")


def _group_panel_draw(group):
    def draw(self, context):
        _rows(self.layout, context.scene.ripplesmith, group)

    return draw


def _material_draw(self, context):
    settings = context.scene.ripplesmith
    layout = self.layout
    column = layout.column()
    _row(column, settings, "displacement_scale", "Scale")
    _row(column, settings, "use_bump", "Bump", check=True)
    layout.operator(operators.RIPPLESMITH_OT_add_to_material.bl_idname, icon="MATERIAL")


def _panels_for(space_type, prefix):
    main = type(
        f"RIPPLESMITH_PT_{prefix}",
        (_MainPanel, bpy.types.Panel),
        {"bl_space_type": space_type, "bl_idname": f"RIPPLESMITH_PT_{prefix}"},
    )
    panels = [main]
    for group, label in GROUP_LABELS.items():
        panels.append(
            type(
                f"RIPPLESMITH_PT_{prefix}_{group}",
                (_Sidebar, bpy.types.Panel),
                {
                    "bl_space_type": space_type,
                    "bl_idname": f"RIPPLESMITH_PT_{prefix}_{group}",
                    "bl_parent_id": main.bl_idname,
                    "bl_label": label,
                    "bl_options": {"DEFAULT_CLOSED"} if group != "wave1" else set(),
                    "draw": _group_panel_draw(group),
                },
            )
        )
    panels.append(
        type(
            f"RIPPLESMITH_PT_{prefix}_material",
            (_Sidebar, bpy.types.Panel),
            {
                "bl_space_type": space_type,
                "bl_idname": f"RIPPLESMITH_PT_{prefix}_material",
                "bl_parent_id": main.bl_idname,
                "bl_label": "Material",
                "draw": _material_draw,
            },
        )
    )
    return panels


classes = (RIPPLESMITH_MT_examples, *_panels_for("NODE_EDITOR", "shader_editor"),
           *_panels_for("IMAGE_EDITOR", "image_editor"))
