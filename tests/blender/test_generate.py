"""Generate: the image data-block holds, bit for bit, the heights the command line writes."""

import fcntl
import os
import subprocess
import tempfile

import bpy
import pytest

from conftest import RENDERER, assert_same_bits, cli_heights, image_heights, reported, set_settings, wait_for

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


def test_an_image_texture_given_the_loop_after_generate_plays_it_and_keeps_the_start_the_user_sets(scene):
    set_settings(scene, **LOOP)
    bpy.ops.ripplesmith.generate()
    image = bpy.data.images["Ripplesmith"]
    material = bpy.data.materials.new("Water")
    material.use_nodes = True
    bpy.ops.mesh.primitive_plane_add()
    bpy.context.active_object.data.materials.append(material)
    node = material.node_tree.nodes.new("ShaderNodeTexImage")
    node.image = image
    bpy.context.view_layer.update()  # as Blender does after an edit in the Shader Editor
    user = node.image_user
    assert (user.frame_duration, user.frame_start, user.frame_offset, user.use_cyclic) == (
        5, scene.frame_start, -1, True)
    assert os.path.basename(scene_frame_file(image, node, scene, scene.frame_start + 6)) == "Ripplesmith_0001.exr"

    # A user that plays the loop is the user's: set apart by a start frame of their own, it stays so.
    user.frame_start = scene.frame_start + 2
    bpy.context.view_layer.update()
    assert user.frame_start == scene.frame_start + 2
    assert os.path.basename(scene_frame_file(image, node, scene, scene.frame_start)) == "Ripplesmith_0003.exr"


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


def test_a_loops_warning_from_the_renderer_is_reported_after_generate(scene, capfd):
    # The start-up rain in a short loop: its rings move too far a frame.
    set_settings(scene, size="32", frames="4", rain_drops="300")
    reported(capfd)
    assert bpy.ops.ripplesmith.generate() == {"FINISHED"}
    warnings = [line for line in reported(capfd).splitlines() if line.startswith("Warning: ")]
    assert len(warnings) == 1 and warnings[0].startswith("Warning: Ripplesmith: Rain rings move "), warnings
    assert "ripplesmith-render" not in warnings[0]


def test_the_progress_follows_the_frames_written_while_the_renderer_says_nothing(scene, fake_renderer, tmp_path):
    from ripplesmith.generate import GenerateTask

    # A renderer's first second: frames written, no progress line yet; then a line ahead of them.
    fake_renderer("for n in 0000 0001 0002; do : > \"$(echo \"$output\" | sed s/####/$n/)\"; done\n"
                  "wait_for line\n"
                  "printf 'Writing %s  55%%' \"$(echo \"$output\" | sed s/####/0003/)\" >&2\n"
                  "wait_for end\n")
    set_settings(scene, size="16", frames="6")
    task = GenerateTask(bpy.context)
    try:
        wait_for(lambda: task.progress() == ("Frame 3 of 6 written", 50), "the frames written")
        (tmp_path / "line").touch()
        wait_for(lambda: task.progress() != ("Frame 3 of 6 written", 50), "the progress line")
        assert task.progress() == ("Writing Ripplesmith_0003.exr", 55)
    finally:
        (tmp_path / "end").touch()
        task.cancel()


def generate_unsaved(**texts):
    bpy.ops.wm.read_homefile(use_empty=True)
    set_settings(bpy.context.scene, size="16", **texts)
    assert bpy.ops.ripplesmith.generate() == {"FINISHED"}
    return bpy.data.images[bpy.context.scene.ripplesmith.image_name]


@pytest.mark.parametrize("frames, first_name", [("1", "Pond___2.exr"), ("3", "Pond___2_0000.exr")])
def test_an_unsaved_files_height_map_waits_in_a_temporary_folder_and_moves_beside_it_when_saved(
        addon, tmp_path, capfd, frames, first_name):
    reported(capfd)
    image = generate_unsaved(image_name="Pond / 2", frames=frames)
    path = image.filepath
    temporary = os.path.dirname(path)
    assert os.path.basename(path) == first_name
    assert os.path.dirname(temporary) == tempfile.gettempdir()
    assert f'in the temporary folder "{temporary}/" until the .blend is saved' in reported(capfd)
    heights = image_heights(image)
    bpy.ops.mesh.primitive_plane_add()
    bpy.ops.ripplesmith.add_to_material()  # a user, so that the image is saved with the .blend

    project = tmp_path / "project"
    project.mkdir()
    bpy.ops.wm.save_as_mainfile(filepath=str(project / "pond.blend"))
    assert image.filepath == f"//ripplesmith/{first_name}"
    assert sorted(os.listdir(project / "ripplesmith")) == sorted(
        [first_name] if frames == "1" else [f"Pond___2_{n:04d}.exr" for n in range(3)])
    assert not os.path.exists(temporary)
    assert 'moved from the temporary folder beside the .blend, into "//ripplesmith/"' in reported(capfd)
    assert sorted(os.listdir(project)) == ["pond.blend", "ripplesmith"]  # no backup of a file saved once

    # The .blend as saved points at them.
    bpy.ops.wm.open_mainfile(filepath=str(project / "pond.blend"))
    image = bpy.data.images["Pond / 2"]
    assert image.filepath == f"//ripplesmith/{first_name}"
    assert_same_bits(image_heights(image), heights)


def make_folder_of_another_blender(name, lock="unlocked"):
    """A temporary folder as another Blender makes it: with a lock file it holds while it runs (made a
    while ago), or none (a folder it kept)."""
    folder = os.path.join(tempfile.gettempdir(), name)
    os.makedirs(folder)
    open(os.path.join(folder, "Ripplesmith.exr"), "wb").close()
    if lock is None:
        return folder, None
    lock_path = os.path.join(folder, ".in-use")
    file = open(lock_path, "wb")
    if lock == "held":
        fcntl.flock(file, fcntl.LOCK_EX | fcntl.LOCK_NB)  # another open file: it counts as another holder
    if lock != "young":
        os.utime(lock_path, (0, 0))
    return folder, file


def test_temporary_folders_go_on_the_next_generate_once_nothing_uses_them(addon):
    left = os.path.dirname(generate_unsaved().filepath)
    ended, _ = make_folder_of_another_blender("ripplesmith-ended")
    running, holder = make_folder_of_another_blender("ripplesmith-running", lock="held")
    young, _ = make_folder_of_another_blender("ripplesmith-young", lock="young")
    kept, _ = make_folder_of_another_blender("ripplesmith-kept", lock=None)
    try:
        bpy.ops.wm.read_homefile(use_empty=True)  # nothing reads the session's folder any more
        generate_unsaved(image_name="Next")
        assert not os.path.exists(left)
        assert not os.path.exists(ended)
        assert all(os.path.exists(folder) for folder in (running, young, kept))
    finally:
        holder.close()


def test_a_sessions_temporary_folder_goes_when_blender_ends(addon, tmp_path):
    script = tmp_path / "generate.py"
    script.write_text(
        "import bpy\n"
        "bpy.ops.preferences.addon_enable(module='ripplesmith')\n"  # installed in this test's user folders
        f"bpy.context.preferences.addons['ripplesmith'].preferences.renderer_path = {RENDERER!r}\n"
        "bpy.context.scene.ripplesmith.size = '16'\n"
        "bpy.ops.ripplesmith.generate()\n"
        "print('FILE', bpy.data.images['Ripplesmith'].filepath)\n")
    result = subprocess.run([bpy.app.binary_path, "-b", "--factory-startup", "--python-exit-code", "1",
                             "--python", str(script)], capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stdout + result.stderr
    path = next(line.split(" ", 1)[1] for line in result.stdout.splitlines() if line.startswith("FILE "))
    assert os.path.dirname(os.path.dirname(path)) == tempfile.gettempdir()
    assert not os.path.exists(os.path.dirname(path))
