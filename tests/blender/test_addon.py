"""The add-on installed from its zip as a user installs it, its names, and nothing left behind."""

import re
import subprocess

import bpy

from conftest import RENDERER, install_addon


def registered():
    return set(dir(bpy.types)), hasattr(bpy.types.Scene, "ripplesmith")


def test_installed_from_the_zip_it_registers_its_names_and_disabled_it_leaves_nothing():
    types_before, _ = registered()
    install_addon()
    assert "ripplesmith" in bpy.context.preferences.addons

    settings = bpy.context.scene.ripplesmith
    assert settings.image_name == "Ripplesmith"
    for name, value in [("size", "512"), ("gain", "1"), ("normalize", False), ("tile", False), ("frames", "1"),
                        ("wave1_center_x", "0"), ("wave1_amplitude", "0.5"), ("wave2_amplitude", "0"),
                        ("wave4_polarity", False), ("wave4_cycles", "1"), ("adjust_screen", False)]:
        assert getattr(settings, name) == value, name
    for operator in (bpy.ops.ripplesmith.generate, bpy.ops.ripplesmith.add_to_material,
                     bpy.ops.ripplesmith.load_settings):
        operator.get_rna_type()  # raises KeyError for an operator that is not registered
    added = set(dir(bpy.types)) - types_before
    assert {"RIPPLESMITH_OT_generate", "RIPPLESMITH_PT_shader_editor", "RIPPLESMITH_PT_image_editor"} <= added

    bpy.ops.preferences.addon_disable(module="ripplesmith")
    assert "ripplesmith" not in bpy.context.preferences.addons
    assert registered() == (types_before, False)


def test_every_key_of_the_renderer_is_a_property_with_its_start_up_value():
    import ripplesmith.settings_table as table

    install_addon()
    help_text = subprocess.run([RENDERER, "--help"], capture_output=True, text=True, check=True).stdout
    renderer_keys = re.findall(r"^  ([a-z0-9_.]+) +\(start: (.*)\)$", help_text, re.MULTILINE)
    assert renderer_keys, "the help lists the keys"
    assert [(setting.key, setting.start) for setting in table.SETTINGS] == renderer_keys

    settings = bpy.context.scene.ripplesmith
    for setting in table.SETTINGS:
        value = getattr(settings, setting.key.replace(".", "_"))
        assert value == (setting.start == "true" if setting.check else setting.start), setting.key
    bpy.ops.preferences.addon_disable(module="ripplesmith")


def test_the_check_boxes_of_the_table_are_those_of_the_renderer():
    """The renderer writes a check box as true or false and a field as a quoted text: the add-on must
    offer each setting as the same kind, or what it writes would be refused or taken as a text."""
    import tomllib

    import ripplesmith.settings_table as table

    # Values off their start so that the renderer writes every key, none left out.
    arguments = [RENDERER, "--set", "tile=true", "--set", "frames=2", "--set", "rain.drops=1",
                 "--set", "rain.overlap=false"]
    for number in range(1, 5):
        arguments += ["--set", f"wave{number}.cycles=2"]
    written = subprocess.run([*arguments, "--write-settings", "-"], capture_output=True, check=True).stdout
    document = tomllib.loads(written.decode("utf-8"))

    def written_kind(key):
        group, _, leaf = key.rpartition(".")
        return isinstance((document[group] if group else document)[leaf], bool)

    assert {setting.key: written_kind(setting.key) for setting in table.SETTINGS} == \
        {setting.key: setting.check for setting in table.SETTINGS}
