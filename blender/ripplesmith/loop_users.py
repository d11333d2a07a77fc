"""Every Image Texture and Image Editor that comes to show a loop plays it, without another Generate.

Blender gives a new image user its own defaults (100 frames from frame 1, no cycling), which would show a
loop's frames from its second and then files that are not there. Generate sets up the users there are;
these watch for new ones:

- a node tree edited (an Image Texture added, or given the image) makes a depsgraph update;
- choosing an image in an Image Editor makes none, so the editors of the open windows are looked at a few
  times a second, which costs a few dozen attribute reads;
- a file loaded may hold users from before (or from an add-on that did not watch them).

A user that plays the loop already is left as it is, so a start frame the user chose stays.
"""

import traceback

import bpy
from bpy.app.handlers import persistent

from .images import editor_image_users, loop_frames, node_trees, plays_loop, set_up_image_user

EDITOR_INTERVAL = 0.25  # seconds between looks at the Image Editors
# What a new or changed Image Texture node updates; a transform or a frame change updates none of these.
_NODE_TREE_OWNERS = ("MATERIAL", "NODETREE", "WORLD", "LIGHT")


def _loops():
    """The loop images there are, with their frame counts."""
    return {image: frames for image in bpy.data.images if (frames := loop_frames(image))}


def set_up_node_users(scene):
    """Sets up the Image Texture nodes that show a loop and do not play it. Returns how many."""
    loops = _loops()
    if not loops:
        return 0
    count = 0
    for tree in node_trees():
        for node in tree.nodes:
            frames = loops.get(node.image) if node.bl_idname == "ShaderNodeTexImage" else None
            if frames and not plays_loop(node.image_user, frames):
                set_up_image_user(node.image_user, frames, scene)
                count += 1
    return count


def set_up_editor_users(window_manager):
    """Sets up the Image Editors of the open windows that show a loop and do not play it, each with its
    window's scene, and redraws them. Returns how many."""
    loops = _loops()
    if not loops:
        return 0
    count = 0
    for window in window_manager.windows:
        for area, image_user, image in editor_image_users(window.screen):
            frames = loops.get(image)
            if frames and not plays_loop(image_user, frames):
                set_up_image_user(image_user, frames, window.scene)
                area.tag_redraw()
                count += 1
    return count


@persistent
def _after_depsgraph_update(scene, depsgraph):
    if any(depsgraph.id_type_updated(kind) for kind in _NODE_TREE_OWNERS):
        set_up_node_users(scene)


@persistent
def _after_load(*_):
    scene = bpy.context.scene or (bpy.data.scenes[0] if bpy.data.scenes else None)
    if scene is not None:
        set_up_node_users(scene)
    if bpy.context.window_manager is not None:
        set_up_editor_users(bpy.context.window_manager)


def _look_at_editors():
    try:
        if bpy.context.window_manager is not None:
            set_up_editor_users(bpy.context.window_manager)
    except Exception:  # a fault here must not end the watch (Blender drops a timer that raises)
        traceback.print_exc()
    return EDITOR_INTERVAL


def register():
    bpy.app.handlers.depsgraph_update_post.append(_after_depsgraph_update)
    bpy.app.handlers.load_post.append(_after_load)
    if not bpy.app.background:
        bpy.app.timers.register(_look_at_editors, first_interval=EDITOR_INTERVAL, persistent=True)


def unregister():
    if bpy.app.timers.is_registered(_look_at_editors):
        bpy.app.timers.unregister(_look_at_editors)
    for handlers, handler in ((bpy.app.handlers.load_post, _after_load),
                              (bpy.app.handlers.depsgraph_update_post, _after_depsgraph_update)):
        if handler in handlers:
            handlers.remove(handler)
