"""The image data-block that shows a height map, and the image users that play a loop."""

import bpy

# Stored on the image, so that Add to Material sets up a loop's sequence and a tile's wrapping without
# asking the renderer again.
FRAMES_PROPERTY = "ripplesmith_frames"
TILE_PROPERTY = "ripplesmith_tile"

# Heights are data: any colour transform would change them, and only OpenEXR is read without one.
COLOR_SPACE = "Non-Color"


def _stored_path(path):
    # A path relative to the saved .blend keeps working when the project folder moves.
    return bpy.path.relpath(path) if bpy.data.filepath else path


def show_height_map(name, first_file, frames, tile, scene):
    """Loads (or reloads) the image named `name` from `first_file`, a still or the first frame of a loop,
    and sets up every image user that shows it to play the loop. Returns the image."""
    image = bpy.data.images.get(name)
    if image is None:
        image = bpy.data.images.load(first_file, check_existing=False)
        image.name = name
    image.source = "SEQUENCE" if frames > 1 else "FILE"
    image.filepath = _stored_path(first_file)
    image.colorspace_settings.name = COLOR_SPACE
    image[FRAMES_PROPERTY] = frames
    image[TILE_PROPERTY] = tile
    image.reload()
    for image_user in image_users_of(image):
        set_up_image_user(image_user, frames, scene)
    return image


def set_up_image_user(image_user, frames, scene):
    """A loop plays from the scene's first frame, frame 0 first, and starts again after its last."""
    looping = frames > 1
    image_user.frame_duration = frames
    image_user.frame_start = scene.frame_start if looping else 1
    image_user.frame_offset = -1 if looping else 0  # the renderer numbers frames from 0, Blender from 1
    image_user.use_cyclic = looping
    image_user.use_auto_refresh = looping


def plays_loop(image_user, frames):
    """Whether `image_user` plays a loop of `frames` frames. Where it starts is the user's to change (to
    set two surfaces apart, say); any other length, offset or an end would show frames that are not
    there."""
    return image_user.frame_duration == frames and image_user.frame_offset == -1 and image_user.use_cyclic


def loop_frames(image):
    """The frame count of the loop `image` shows, or 0 when it shows none (a still, or not Ripplesmith's)."""
    frames = int(image.get(FRAMES_PROPERTY, 0))
    return frames if frames > 1 and image.source == "SEQUENCE" else 0


def node_trees():
    """The node trees that may hold Image Texture nodes."""
    trees = [material.node_tree for material in bpy.data.materials if material.node_tree]
    trees += [world.node_tree for world in bpy.data.worlds if world.node_tree]
    trees += [light.node_tree for light in bpy.data.lights if light.node_tree]
    trees += list(bpy.data.node_groups)
    return trees


def node_image_users(image):
    """The image users of the Image Texture nodes that show `image`."""
    for tree in node_trees():
        for node in tree.nodes:
            if node.bl_idname == "ShaderNodeTexImage" and node.image == image:
                yield node.image_user


def editor_image_users(screen):
    """(area, image user, image) of every Image Editor of `screen` that shows an image."""
    for area in screen.areas:
        for space in area.spaces:
            if space.type == "IMAGE_EDITOR" and space.image is not None:
                yield area, space.image_user, space.image


def image_users_of(image):
    """The image users of the Image Texture nodes and Image Editors that show `image`."""
    yield from node_image_users(image)
    for screen in bpy.data.screens:
        for _, image_user, shown in editor_image_users(screen):
            if shown == image:
                yield image_user
