"""Fragment shaders run on Mesa's software rasterizer (llvmpipe) through a headless EGL context: one
fragment a map texel, the map fetched texel by texel (no filtering at all), float targets read back.

The map's row 0 is the top of the picture; gl_FragCoord's row 0 is the target's first row in memory. The
fragment at (x, y) fetches texel (x, y) and the target is read back row 0 first, so target row y is map
row y with no flip anywhere.
"""

import numpy as np

import moderngl

VERTEX = """#version 330
in vec2 corner;
void main() { gl_Position = vec4(corner, 0.0, 1.0); }
"""

# numpy's sample type of a map -> moderngl's texture type that an engine would load it as: float, and
# unsigned integers normalized to 0..1 (c / 255, c / 65535) as 8- and 16-bit PNGs are.
TEXTURE_TYPES = {np.dtype(np.float32): "f4", np.dtype(np.uint16): "nu2", np.dtype(np.uint8): "nu1"}


def context():
    return moderngl.create_standalone_context(backend="egl")


class Quad:
    """A program drawn over the whole of a side x side target of `components` floats a pixel."""

    def __init__(self, ctx, fragment, side, components=1):
        self.ctx, self.side, self.components = ctx, side, components
        self.program = ctx.program(vertex_shader=VERTEX, fragment_shader=fragment)
        corners = np.array([-1, -1, 1, -1, -1, 1, 1, 1], dtype="f4")
        self.vao = ctx.vertex_array(self.program, [(ctx.buffer(corners.tobytes()), "2f", "corner")])
        self.target = ctx.texture((side, side), components, dtype="f4")
        self.framebuffer = ctx.framebuffer(color_attachments=[self.target])

    def bind_map(self, name, rgba, unit=0):
        texture = self.ctx.texture((self.side, self.side), 4, np.ascontiguousarray(rgba).tobytes(),
                                   dtype=TEXTURE_TYPES[rgba.dtype])
        texture.filter = (moderngl.NEAREST, moderngl.NEAREST)
        texture.repeat_x = texture.repeat_y = False
        texture.use(location=unit)
        if name in self.program:
            self.program[name].value = unit
        return texture

    def set(self, name, value):
        self.program[name].value = value

    def draw(self):
        self.framebuffer.use()
        self.ctx.viewport = (0, 0, self.side, self.side)
        self.vao.render(moderngl.TRIANGLE_STRIP)
        data = self.framebuffer.read(components=self.components, dtype="f4")
        return np.frombuffer(data, dtype=np.float32).reshape(self.side, self.side, self.components)
