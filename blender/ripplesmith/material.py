"""Displacement by a height map in a material's node tree.

Image Texture -> Separate Color (red) -> Displacement (Midlevel 0) -> Material Output's Displacement.
The red channel is taken on its own because Blender turns a colour into a number by weighting its
channels, which is not exact even where all three are equal. The nodes are found again by their
names, so running this twice updates them instead of adding more.
"""

import bpy

from . import node_placement
from .images import FRAMES_PROPERTY, TILE_PROPERTY, set_up_image_user

TEXTURE_NODE = "Ripplesmith Height"
CHANNEL_NODE = "Ripplesmith Height Channel"
DISPLACEMENT_NODE = "Ripplesmith Displacement"
BUMP_NODE = "Ripplesmith Bump"

# Cycles moves the surface by the heights and keeps the detail finer than the mesh as bump.
DISPLACEMENT_METHOD = "BOTH"


# Left to right: (name, kind, width). The bump's place is kept free when there is no bump, for when
# there is one.
_ROW = (
    (TEXTURE_NODE, "ShaderNodeTexImage", 260),
    (CHANNEL_NODE, "ShaderNodeSeparateColor", 190),
    (BUMP_NODE, "ShaderNodeBump", 140),
    (DISPLACEMENT_NODE, "ShaderNodeDisplacement", 190),
)
_ROW_HEIGHT = 260  # the Image Texture's, the tallest
_SOCKET_BELOW_TOP = 100  # how far the Material Output's Displacement socket is below its top


def _row_places(tree, output):
    """Where each node of the row goes: beside the nodes of the row there are already, else beside the
    Material Output, where the user is looking, on free ground."""
    widths = [width for _, _, width in _ROW]
    offsets = [sum(widths[:i]) + node_placement.GAP * i for i in range(len(_ROW))]
    for (name, _, _), offset in zip(_ROW, offsets):
        node = tree.nodes.get(name)
        if node is not None and node.parent is None:
            x, y = node.location
            return {row_name: (x - offset + other, y) for (row_name, _, _), other in zip(_ROW, offsets)}
    ours = {name for name, _, _ in _ROW}
    obstacles = [node for node in tree.nodes
                 if node != output and node.name not in ours and node.bl_idname != "NodeFrame"]
    corners = node_placement.row_beside(output, widths, _ROW_HEIGHT,
                                        output.location[1] - _SOCKET_BELOW_TOP, obstacles)
    return {name: corner for (name, _, _), corner in zip(_ROW, corners)}


def _node(tree, name, kind, places):
    node = tree.nodes.get(name)
    if node is not None and node.bl_idname != kind:
        tree.nodes.remove(node)
        node = None
    if node is None:
        node = tree.nodes.new(kind)
        node.name = name
        node.label = name
        node.location = places[name]
        node.width = next(width for row_name, _, width in _ROW if row_name == name)
    return node


def _link(tree, output, input):
    if not any(link.from_socket == output for link in input.links):
        tree.links.new(output, input)


def _outputs(tree):
    outputs = [node for node in tree.nodes if node.bl_idname == "ShaderNodeOutputMaterial"]
    return sorted(outputs, key=lambda node: not node.is_active_output)


def _material_output(tree):
    outputs = _outputs(tree)
    return outputs[0] if outputs else tree.nodes.new("ShaderNodeOutputMaterial")


def _set_displacement_method(material):
    # Blender 4.1 moved the setting from Cycles' own properties to the material.
    if hasattr(material, "displacement_method"):
        material.displacement_method = DISPLACEMENT_METHOD
    else:
        material.cycles.displacement_method = DISPLACEMENT_METHOD


def displace(material, image, scale, use_bump, scene):
    """Sets up `material` to be displaced by `image` with `scale`; with `use_bump`, its surface shader's
    normal is bumped by the same heights too, for engines that do not displace (Eevee).

    Returns a warning text when the bump could not be wired, else None."""
    material.use_nodes = True
    tree = material.node_tree
    output = _material_output(tree)
    places = _row_places(tree, output)
    texture = _node(tree, TEXTURE_NODE, "ShaderNodeTexImage", places)
    channel = _node(tree, CHANNEL_NODE, "ShaderNodeSeparateColor", places)
    displacement = _node(tree, DISPLACEMENT_NODE, "ShaderNodeDisplacement", places)

    texture.image = image
    texture.extension = "REPEAT" if image.get(TILE_PROPERTY, False) else "EXTEND"
    set_up_image_user(texture.image_user, int(image.get(FRAMES_PROPERTY, 1)), scene)
    channel.mode = "RGB"
    displacement.space = "OBJECT"
    displacement.inputs["Midlevel"].default_value = 0.0  # heights are centred on 0

    _link(tree, texture.outputs["Color"], channel.inputs["Color"])
    _link(tree, channel.outputs["Red"], displacement.inputs["Height"])
    _link(tree, displacement.outputs["Displacement"], output.inputs["Displacement"])
    _set_displacement_method(material)
    return set_strength(material, scale, use_bump, places)


def displaced_by(image):
    """The materials Add to Material displaced by `image`."""
    for material in bpy.data.materials:
        nodes = material.node_tree.nodes if material.node_tree else {}
        texture = nodes.get(TEXTURE_NODE)
        if texture is not None and texture.image == image and DISPLACEMENT_NODE in nodes:
            yield material


def set_strength(material, scale, use_bump, places=None):
    """Sets the displacement's scale of a material set up by displace(), and adds, updates or removes its
    bump. Returns a warning text when the bump could not be wired, else None."""
    tree = material.node_tree
    displacement = tree.nodes[DISPLACEMENT_NODE]
    channel = tree.nodes.get(CHANNEL_NODE)
    displacement.inputs["Scale"].default_value = scale
    bump = tree.nodes.get(BUMP_NODE)
    if not use_bump or channel is None:
        if bump is not None:
            _unbump(tree, bump)
        return None
    outputs = _outputs(tree)
    surface_links = outputs[0].inputs["Surface"].links if outputs else ()
    shader = surface_links[0].from_node if surface_links else None
    if shader is None or "Normal" not in shader.inputs:
        return f'"{material.name}" has no surface shader with a Normal input to bump'
    bump = _node(tree, BUMP_NODE, "ShaderNodeBump", places or _row_places(tree, outputs[0]))
    bump.invert = False
    bump.inputs["Strength"].default_value = 1.0
    bump.inputs["Distance"].default_value = scale
    # A normal map already feeding the shader is kept, beneath the bump.
    for link in shader.inputs["Normal"].links:
        if link.from_node != bump:
            _link(tree, link.from_socket, bump.inputs["Normal"])
    _link(tree, channel.outputs["Red"], bump.inputs["Height"])
    _link(tree, bump.outputs["Normal"], shader.inputs["Normal"])
    return None
def _unbump(tree, bump):
    # What fed the bump's normal feeds the shader again.
    below = [link.from_socket for link in bump.inputs["Normal"].links]
    above = [link.to_socket for link in bump.outputs["Normal"].links]
    tree.nodes.remove(bump)
    for socket in above:
        for source in below:
            tree.links.new(source, socket)
