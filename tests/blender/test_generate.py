"""Generate: the image data-block holds, bit for bit, the heights the command line writes."""

import os

import bpy
import numpy as np

from conftest import assert_same_bits, cli_heights, image_heights, set_settings

STILL = dict(
    size="48",
    gain=" 1.5 ",  # a text as typed, spaces and all
    wave1_center_x="$14",
    wave1_center_y="30",
    wave1_wavelength="7.5",
    wave1_amplitude="0.5",
    wave2_center_x="40",
    wave2_center_y="-6",
    wave2_wavelength="11",
    wave2_amplitude="0.25",
    wave2_polarity=True,
)

LOOP = dict(
    size="32",
    tile=True,
    frames="5",
    wave1_center_x="10",
    wave1_center_y="20",
    wave1_wavelength="6",
    wave1_cycles="2",
    wave3_center_x="30",
    wave3_wavelength="9",
    wave3_amplitude="0.4",
    wave3_cycles="-1",
)


def test_a_still_is_an_exr_beside_the_blend_holding_the_command_lines_heights(scene, tmp_path):
    set_settings(scene, **STILL)
    assert bpy.ops.ripplesmith.generate() == {"FINISHED"}

    image = bpy.data.images["Ripplesmith"]
    assert image.source == "FILE"
    assert image.colorspace_settings.name == "Non-Color"
    assert bpy.path.abspath(image.filepath) == str(tmp_path / "ripplesmith" / "Ripplesmith.exr")
    assert os.listdir(tmp_path / "ripplesmith") == ["Ripplesmith.exr"]
    assert_same_bits(image_heights(image), cli_heights(tmp_path, STILL)[0])


def scene_frame_file(image, node, scene, frame):
    """The file an Image Texture node shows at a scene frame, as the evaluated scene (what renders) has it."""
    scene.frame_set(frame)
    evaluated = node.id_data.evaluated_get(bpy.context.evaluated_depsgraph_get())
    return bpy.path.abspath(image.filepath_from_user(image_user=evaluated.nodes[node.name].image_user))


def test_a_tiling_loop_is_an_image_sequence_playing_the_command_lines_frames_in_order_and_round(scene, tmp_path):
    set_settings(scene, **LOOP)
    assert bpy.ops.ripplesmith.generate() == {"FINISHED"}
    image = bpy.data.images["Ripplesmith"]
    assert (image.source, image.colorspace_settings.name) == ("SEQUENCE", "Non-Color")
    frames = cli_heights(tmp_path, LOOP, frames=5)
    assert_same_bits(image_heights(image), frames[0])

    # An Image Texture made before the loop existed is set up by Generate too.
    material = bpy.data.materials.new("Water")
    material.use_nodes = True
    node = material.node_tree.nodes.new("ShaderNodeTexImage")
    node.image = image
    bpy.ops.mesh.primitive_plane_add()
    bpy.context.active_object.data.materials.append(material)
    assert bpy.ops.ripplesmith.generate() == {"FINISHED"}

    shown = []
    for scene_frame in range(scene.frame_start, scene.frame_start + 12):
        path = scene_frame_file(image, node, scene, scene_frame)
        shown.append(os.path.basename(path))
        frame_image = bpy.data.images.load(path, check_existing=False)
        frame_image.colorspace_settings.name = "Non-Color"
        assert_same_bits(image_heights(frame_image), frames[(scene_frame - scene.frame_start) % 5])
    assert shown == [f"Ripplesmith_{n % 5:04d}.exr" for n in range(12)]


def test_a_new_render_replaces_the_files_of_the_last(scene, tmp_path):
    folder = tmp_path / "ripplesmith"
    set_settings(scene, **LOOP)
    bpy.ops.ripplesmith.generate()
    set_settings(scene, frames="3")
    bpy.ops.ripplesmith.generate()
    assert sorted(os.listdir(folder)) == [f"Ripplesmith_{n:04d}.exr" for n in range(3)]

    set_settings(scene, frames="1")
    bpy.ops.ripplesmith.generate()
    image = bpy.data.images["Ripplesmith"]
    assert os.listdir(folder) == ["Ripplesmith.exr"]
    assert image.source == "FILE"
    still = dict(LOOP, frames="1")
    assert_same_bits(image_heights(image), cli_heights(tmp_path, still)[0])


def test_an_unsaved_file_renders_into_a_temporary_folder(addon, tmp_path):
    bpy.ops.wm.read_homefile(use_empty=True)
    set_settings(bpy.context.scene, size="16", image_name="Pond / 2")
    assert bpy.ops.ripplesmith.generate() == {"FINISHED"}
    path = bpy.data.images["Pond / 2"].filepath
    assert os.path.isabs(path) and os.path.basename(path) == "Pond___2.exr"
    assert os.path.commonpath([path, os.environ.get("TMPDIR", "/tmp")]) == os.environ.get("TMPDIR", "/tmp")
