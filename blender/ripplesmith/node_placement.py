"""Where new nodes go in a node tree: a row beside a node, on free ground.

A node's height is known only once an editor has drawn it (its `dimensions`, in pixels of the display),
so a node never drawn (made by a script, or in a tree no editor has shown) is measured by its sockets.
This module does not import bpy.
"""

GAP = 40  # between the nodes of a row, and between a row and the nodes around it
_HEADER = 40  # a node's title and margins
_SOCKET = 24  # one socket row, or one row of buttons
_IMAGE_BUTTONS = 150  # an Image Texture's image, interpolation, projection and extension


def _absolute_location(node):
    # A node in a frame is placed relative to the frame.
    x, y = node.location
    parent = node.parent
    while parent is not None:
        x, y = x + parent.location[0], y + parent.location[1]
        parent = parent.parent
    return x, y


def estimated_height(node):
    """A node's height in the tree's units, as drawn if it has been, else from what it shows."""
    if node.dimensions[1] > 0 and node.dimensions[0] > 0 and node.width > 0:
        # Drawn sizes carry the display's scale, which the drawn width against `width` gives.
        return node.dimensions[1] * node.width / node.dimensions[0]
    if node.hide:
        return _HEADER
    shown = [socket for socket in (*node.inputs, *node.outputs) if socket.enabled and not socket.hide]
    height = _HEADER + _SOCKET * len(shown)
    if node.bl_idname == "ShaderNodeTexImage":
        height += _IMAGE_BUTTONS
    return height


def bounds(node, height=None):
    """(left, bottom, right, top) of a node in the tree's units."""
    x, y = _absolute_location(node)
    return x, y - (estimated_height(node) if height is None else height), x + node.width, y


def _overlaps(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def row_beside(target, widths, height, target_y, obstacles):
    """The top-left corners of a row of nodes of `widths` and `height` whose right end stands GAP left of
    `target`, on ground no node of `obstacles` covers, as close as that allows to the height `target_y`
    (the socket the row feeds). Returns [(x, y) of each node, left to right]."""
    left_of_target = _absolute_location(target)[0] - GAP
    row_left = left_of_target - sum(widths) - GAP * (len(widths) - 1)
    boxes = [bounds(node) for node in obstacles]
    in_lane = [box for box in boxes if box[0] < left_of_target and row_left < box[2]]
    # The row at the target's own height, else just above or just below any node in its way.
    tops = [_absolute_location(target)[1]]
    for box in in_lane:
        tops += [box[3] + GAP + height, box[1] - GAP]
    free = [top for top in tops
            if not any(_overlaps((row_left, top - height, left_of_target, top), box) for box in in_lane)]
    top = min(free, key=lambda top: (abs(top - height / 2 - target_y), -top))
    corners, x = [], row_left
    for width in widths:
        corners.append((x, top))
        x += width + GAP
    return corners
