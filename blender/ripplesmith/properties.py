"""scene.ripplesmith: one property a setting, named after its key, and the add-on's preferences."""

import bpy
from bpy.props import BoolProperty, FloatProperty, StringProperty

from . import material
from .settings_table import SETTINGS


def _setting_property(setting):
    description = f'The renderer\'s "{setting.key}"'
    if setting.check:
        return BoolProperty(name=setting.label, default=setting.start == "true", description=description)
    # Numbers stay texts as typed: Blender's number properties are single precision and would change
    # the value, and the renderer converts texts exactly as the Ripplesmith window does.
    return StringProperty(name=setting.label, default=setting.start, description=description + ", as typed")


# Ripples on a surface of a metre or two, as they look: the start-up rain's heights peak at about 0.63
# (most crests below 0.18) and change by up to 0.56 from one pixel to the next, so at 0.005 a texture of
# 512 on the 2 m default plane (4 mm a pixel) gives crests of 1 to 3 mm whose steepest sides lean about
# 35 degrees. A scale of 0.1 made them 6 cm spikes, steeper than 80 degrees.
DEFAULT_SCALE = 0.005


def _strength_changed(settings, context):
    # The materials displaced by the scene's image follow the panel at once, as Add to Material would set
    # them; a material without a shader to bump is told about by Add to Material, not here on every edit.
    image = bpy.data.images.get(settings.image_name)
    if image is not None:
        for target in material.displaced_by(image):
            material.set_strength(target, settings.displacement_scale, settings.use_bump)


def _annotations():
    annotations = {setting.name: _setting_property(setting) for setting in SETTINGS}
    annotations["image_name"] = StringProperty(
        name="Image",
        default="Ripplesmith",
        description="The image data-block Generate makes or replaces, and the name of its files",
    )
    annotations["displacement_scale"] = FloatProperty(
        name="Scale",
        default=DEFAULT_SCALE,
        soft_min=0.0,
        soft_max=1.0,
        step=1,  # hundredths: the arrows step 0.01, dragging finer
        precision=4,
        subtype="DISTANCE",
        description="The Displacement node's scale: how far a height of 1 moves the surface, in the object's "
        "units. Changing it updates the materials displaced by the image",
        update=_strength_changed,
    )
    annotations["use_bump"] = BoolProperty(
        name="Bump",
        default=False,
        description="Also bump the surface shader's normal by the heights, for engines that do not displace "
        "(Eevee). Changing it updates the materials displaced by the image",
        update=_strength_changed,
    )
    return annotations


RipplesmithSettings = type(
    "RipplesmithSettings",
    (bpy.types.PropertyGroup,),
    {"__annotations__": _annotations(), "__doc__": "Ripple height map settings of the scene"},
)


def settings_texts(settings):
    """Key -> text for the renderer: a field's text as typed, "true" or "false" for a check box."""
    texts = {}
    for setting in SETTINGS:
        value = getattr(settings, setting.name)
        texts[setting.key] = ("true" if value else "false") if setting.check else value
    return texts


def set_settings_texts(settings, texts):
    for setting in SETTINGS:
        text = texts[setting.key]
        setattr(settings, setting.name, text == "true" if setting.check else text)


class RipplesmithPreferences(bpy.types.AddonPreferences):
    bl_idname = __package__

    renderer_path: StringProperty(
        name="Renderer",
        subtype="FILE_PATH",
        description="The ripplesmith-render program; empty: the one found on PATH",
    )
    decimal_separator: StringProperty(
        name="Decimal Separator",
        default=".",
        maxlen=4,
        description="The decimal separator of the number texts, as the renderer's --decimal-separator takes it",
    )

    def draw(self, context):
        layout = self.layout
        layout.prop(self, "renderer_path")
        layout.prop(self, "decimal_separator")
