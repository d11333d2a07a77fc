"""Displacement by a height map in a material's node tree.

Image Texture -> Separate Color (red) -> Displacement (Midlevel 0) -> Material Output's Displacement.
The red channel is taken on its own because Blender turns a colour into a number by weighting its
channels, which is not exact even where all three are equal. The nodes are found again by their
names, so running this twice updates them instead of adding more.
"""

from .images import FRAMES_PROPERTY, TILE_PROPERTY, set_up_image_user

TEXTURE_NODE = "Ripplesmith Height"
CHANNEL_NODE = "Ripplesmith Height Channel"
DISPLACEMENT_NODE = "Ripplesmith Displacement"
BUMP_NODE = "Ripplesmith Bump"

# Cycles moves the surface by the heights and keeps the detail finer than the mesh as bump.
DISPLACEMENT_METHOD = "BOTH"


def _node(tree, name, kind, location, width=None):
    node = tree.nodes.get(name)
    if node is not None and node.bl_idname != kind:
        tree.nodes.remove(node)
        node = None
    if node is None:
        node = tree.nodes.new(kind)
        node.name = name
        node.label = name
        node.location = location
        if width:
            node.width = width
    return node


def _link(tree, output, input):
    if not any(link.from_socket == output for link in input.links):
        tree.links.new(output, input)


def _material_output(tree):
    outputs = [node for node in tree.nodes if node.bl_idname == "ShaderNodeOutputMaterial"]
    for node in outputs:
        if node.is_active_output:
            return node
    if outputs:
        return outputs[0]
    return tree.nodes.new("ShaderNodeOutputMaterial")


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
    x, y = output.location
    # In a row beneath the surface shader, which usually stands left of the output.
    texture = _node(tree, TEXTURE_NODE, "ShaderNodeTexImage", (x - 1100, y - 720), 260)
    channel = _node(tree, CHANNEL_NODE, "ShaderNodeSeparateColor", (x - 800, y - 720), 190)
    displacement = _node(tree, DISPLACEMENT_NODE, "ShaderNodeDisplacement", (x - 220, y - 720), 190)

    texture.image = image
    texture.extension = "REPEAT" if image.get(TILE_PROPERTY, False) else "EXTEND"
    set_up_image_user(texture.image_user, int(image.get(FRAMES_PROPERTY, 1)), scene)
    channel.mode = "RGB"
    displacement.space = "OBJECT"
    displacement.inputs["Midlevel"].default_value = 0.0  # heights are centred on 0
    displacement.inputs["Scale"].default_value = scale

    _link(tree, texture.outputs["Color"], channel.inputs["Color"])
    _link(tree, channel.outputs["Red"], displacement.inputs["Height"])
    _link(tree, displacement.outputs["Displacement"], output.inputs["Displacement"])
    _set_displacement_method(material)

    bump = tree.nodes.get(BUMP_NODE)
    if not use_bump:
        if bump is not None:
            _unbump(tree, bump)
        return None
    surface_links = output.inputs["Surface"].links
    shader = surface_links[0].from_node if surface_links else None
    if shader is None or "Normal" not in shader.inputs:
        return f'"{material.name}" has no surface shader with a Normal input to bump'
    bump = _node(tree, BUMP_NODE, "ShaderNodeBump", (x - 520, y - 720))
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
