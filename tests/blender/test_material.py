"""Add to Material: the nodes that displace the active object's material by the generated heights."""

import bpy
import pytest

from conftest import set_settings


def tree_state(material):
    """Nodes with the settings Add to Material owns, and every link, in a form that compares."""
    nodes = []
    for node in material.node_tree.nodes:
        inputs = {s.name: tuple(s.default_value) if hasattr(s.default_value, "__len__") else s.default_value
                  for s in node.inputs if hasattr(s, "default_value") and not s.is_linked}
        nodes.append((node.name, node.bl_idname, sorted(inputs.items())))
    links = sorted((l.from_node.name, l.from_socket.identifier, l.to_node.name, l.to_socket.identifier)
                   for l in material.node_tree.links)
    return sorted(nodes), links


def links_of(material):
    return {(l.from_node.name, l.from_socket.name, l.to_node.name, l.to_socket.name)
            for l in material.node_tree.links}


DISPLACEMENT_LINKS = {
    ("Ripplesmith Height", "Color", "Ripplesmith Height Channel", "Color"),
    ("Ripplesmith Height Channel", "Red", "Ripplesmith Displacement", "Height"),
    ("Ripplesmith Displacement", "Displacement", "Material Output", "Displacement"),
}


@pytest.fixture
def plane(scene):
    bpy.ops.mesh.primitive_plane_add()
    return bpy.context.active_object


def test_a_still_displaces_a_new_material_and_a_second_run_changes_nothing(scene, plane):
    set_settings(scene, size="16", image_name="Pond")
    bpy.ops.ripplesmith.generate()
    scene.ripplesmith.displacement_scale = 0.25
    assert bpy.ops.ripplesmith.add_to_material() == {"FINISHED"}

    material = plane.active_material
    nodes = material.node_tree.nodes
    texture = nodes["Ripplesmith Height"]
    assert texture.image == bpy.data.images["Pond"]
    assert texture.image.colorspace_settings.name == "Non-Color"
    assert texture.extension == "EXTEND"  # not a tile: no copies at the edges
    assert nodes["Ripplesmith Height Channel"].mode == "RGB"
    displacement = nodes["Ripplesmith Displacement"]
    assert displacement.inputs["Midlevel"].default_value == 0.0
    assert displacement.inputs["Scale"].default_value == pytest.approx(0.25)
    assert links_of(material) >= DISPLACEMENT_LINKS
    assert material.cycles.displacement_method == "BOTH"

    before = tree_state(material)
    assert bpy.ops.ripplesmith.add_to_material() == {"FINISHED"}
    assert tree_state(material) == before
    assert len(bpy.data.materials) == 1


def test_a_loop_plays_in_the_existing_material_and_the_bump_comes_and_goes(scene, plane):
    existing = bpy.data.materials.new("Water")
    existing.use_nodes = True
    tree = existing.node_tree
    normal_map = tree.nodes.new("ShaderNodeNormalMap")
    tree.links.new(normal_map.outputs["Normal"], tree.nodes["Principled BSDF"].inputs["Normal"])
    plane.data.materials.append(existing)
    states = {}  # use_bump -> the tree it gave: the same each time, whatever came before

    set_settings(scene, size="16", tile=True, frames="6")
    bpy.ops.ripplesmith.generate()
    for use_bump in (False, True, True, False):
        scene.ripplesmith.use_bump = use_bump
        assert bpy.ops.ripplesmith.add_to_material() == {"FINISHED"}
        assert plane.active_material == existing
        texture = tree.nodes["Ripplesmith Height"]
        assert texture.extension == "REPEAT"
        user = texture.image_user
        assert (user.frame_duration, user.frame_start, user.frame_offset, user.use_cyclic, user.use_auto_refresh) == (
            6, scene.frame_start, -1, True, True)
        links = links_of(existing)
        assert links >= DISPLACEMENT_LINKS
        if use_bump:
            bump = tree.nodes["Ripplesmith Bump"]
            assert bump.inputs["Distance"].default_value == pytest.approx(scene.ripplesmith.displacement_scale)
            assert links >= {
                ("Ripplesmith Height Channel", "Red", "Ripplesmith Bump", "Height"),
                ("Normal Map", "Normal", "Ripplesmith Bump", "Normal"),
                ("Ripplesmith Bump", "Normal", "Principled BSDF", "Normal"),
            }
        else:
            assert "Ripplesmith Bump" not in tree.nodes
            assert ("Normal Map", "Normal", "Principled BSDF", "Normal") in links
        assert states.setdefault(use_bump, tree_state(existing)) == tree_state(existing)


def test_add_to_material_before_generate_says_so_and_adds_nothing(scene, plane):
    with pytest.raises(RuntimeError, match="Generate it first"):
        bpy.ops.ripplesmith.add_to_material()
    assert len(bpy.data.materials) == 0


def bounds(node):
    from ripplesmith.node_placement import bounds

    return bounds(node)


def overlapping(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


OURS = ("Ripplesmith Height", "Ripplesmith Height Channel", "Ripplesmith Bump", "Ripplesmith Displacement")


@pytest.mark.parametrize("shader", [
    "ShaderNodeBsdfPrincipled",  # tall, standing left of the output as in a new material
    "ShaderNodeBsdfDiffuse",  # short
    None,  # nothing beside the output
])
def test_the_nodes_stand_in_a_row_left_of_the_material_output_near_it_and_clear_of_other_nodes(scene, plane,
                                                                                                shader):
    set_settings(scene, size="16")
    bpy.ops.ripplesmith.generate()
    material = bpy.data.materials.new("Water")
    material.use_nodes = True
    tree = material.node_tree
    tree.nodes.remove(tree.nodes["Principled BSDF"])
    output = tree.nodes["Material Output"]
    if shader:
        node = tree.nodes.new(shader)
        node.location = (output.location[0] - node.width - 50, output.location[1])
        tree.links.new(node.outputs[0], output.inputs["Surface"])
    plane.data.materials.append(material)
    scene.ripplesmith.use_bump = True
    bpy.ops.ripplesmith.add_to_material()

    ours = [tree.nodes[name] for name in OURS if name in tree.nodes]
    assert len(ours) == (4 if shader else 3)
    row = [bounds(node) for node in ours]
    assert [box[0] for box in row] == sorted(box[0] for box in row), "left to right as the heights flow"
    assert len({node.location[1] for node in ours}) == 1, "in a row"
    output_box = bounds(output)
    assert max(box[2] for box in row) < output_box[0], "left of the output"
    others = [bounds(node) for node in tree.nodes if node.name not in OURS]
    assert not any(overlapping(a, b) for a in row for b in others), "on free ground"
    # Beside the output: the row's nearest edge within a node's height of the output's.
    top, bottom = max(box[3] for box in row), min(box[1] for box in row)
    gap = max(bottom - output_box[3], output_box[1] - top, 0)
    assert gap < 200, f"{gap} units from the output"
    if shader is None:
        assert top == output.location[1], "level with the output when nothing is in the way"

    # Nodes the user moved stay where they were put.
    for node in ours:
        node.location[1] -= 500
    placed = [tuple(node.location) for node in ours]
    bpy.ops.ripplesmith.add_to_material()
    assert [tuple(node.location) for node in ours] == placed


def test_scale_and_bump_changed_in_the_panel_update_the_materials_at_once(scene, plane):
    set_settings(scene, size="16")
    bpy.ops.ripplesmith.generate()
    bpy.ops.ripplesmith.add_to_material()
    other = bpy.data.materials.new("Unrelated")  # not displaced by the image: left alone
    other.use_nodes = True
    before = tree_state(other)
    nodes = plane.active_material.node_tree.nodes

    scene.ripplesmith.displacement_scale = 0.02
    assert nodes["Ripplesmith Displacement"].inputs["Scale"].default_value == pytest.approx(0.02)
    scene.ripplesmith.use_bump = True
    assert nodes["Ripplesmith Bump"].inputs["Distance"].default_value == pytest.approx(0.02)
    scene.ripplesmith.displacement_scale = 0.004
    assert nodes["Ripplesmith Bump"].inputs["Distance"].default_value == pytest.approx(0.004)
    assert nodes["Ripplesmith Displacement"].inputs["Scale"].default_value == pytest.approx(0.004)
    scene.ripplesmith.use_bump = False
    assert "Ripplesmith Bump" not in nodes
    assert ("Ripplesmith Bump" not in str(links_of(plane.active_material))
            and ("Principled BSDF", "BSDF", "Material Output", "Surface") in links_of(plane.active_material))
    assert tree_state(other) == before
