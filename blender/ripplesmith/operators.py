"""Generate, Add to Material and Load Settings."""

import bpy
from bpy_extras.io_utils import ImportHelper

from . import examples, material, renderer
from .generate import GenerateTask, addon_preferences
from .properties import set_settings_texts

# The Generate running in the background, if any: the panel shows its progress, and a second one waits.
running = None


def _redraw_panels(context):
    for window in context.window_manager.windows:
        for area in window.screen.areas:
            if area.type in {"NODE_EDITOR", "IMAGE_EDITOR"}:
                area.tag_redraw()


def _failed(operator, error):
    """Reports a RendererError as the operator's error; the operator's result, nothing having changed."""
    operator.report({"ERROR"}, str(error))
    return {"CANCELLED"}


def progress_text(task):
    progress = task.progress()
    if progress is None:
        return "Rendering…"
    label, percent = progress
    return f"{label} {percent}%"


class RIPPLESMITH_OT_generate(bpy.types.Operator):
    """Render the height map with ripplesmith-render and load it as the image (Esc cancels)"""

    bl_idname = "ripplesmith.generate"
    bl_label = "Generate"
    bl_options = {"REGISTER"}

    @classmethod
    def poll(cls, context):
        return running is None and context.scene is not None

    def execute(self, context):
        # Scripts and background runs wait for the end, so what follows can use the image.
        try:
            task = GenerateTask(context)
        except renderer.RendererError as error:
            return _failed(self, error)
        task.wait()
        return self._finish(task)

    def invoke(self, context, event):
        if bpy.app.background or context.window is None:
            return self.execute(context)
        global running
        try:
            running = GenerateTask(context)
        except renderer.RendererError as error:
            return _failed(self, error)
        self._shown = None
        self._timer = context.window_manager.event_timer_add(0.1, window=context.window)
        context.window_manager.modal_handler_add(self)
        self._show_progress(context)
        return {"RUNNING_MODAL"}

    def modal(self, context, event):
        if event.type == "ESC" and event.value == "PRESS":
            self.cancel(context)
            self.report({"WARNING"}, "Generate cancelled: nothing was changed")
            return {"CANCELLED"}
        if event.type != "TIMER":
            return {"PASS_THROUGH"}
        if not running.finished():
            self._show_progress(context)
            return {"PASS_THROUGH"}
        return self._finish(self._stop(context))

    def cancel(self, context):
        # Esc, or Blender ending the operator (a file loaded, the window closed): the render stops.
        if running is not None:
            self._stop(context).cancel()

    def _stop(self, context):
        global running
        task, running = running, None
        context.window_manager.event_timer_remove(self._timer)
        if context.workspace is not None:
            context.workspace.status_text_set(None)
        _redraw_panels(context)
        return task

    def _show_progress(self, context):
        text = progress_text(running)
        if text == self._shown:
            return
        self._shown = text
        if context.workspace is not None:
            context.workspace.status_text_set(f"Ripplesmith: {text}  (Esc cancels)")
        _redraw_panels(context)

    def _finish(self, task):
        """Puts the render's files in place and reports it: its error, or the image with the warnings; the
        operator's result."""
        try:
            image = task.finish()
        except renderer.RendererError as error:
            return _failed(self, error)
        frames = image.get("ripplesmith_frames", 1)
        what = f"a loop of {frames} frames" if frames > 1 else "a still"
        # The warnings last: the status bar shows the last report.
        self.report({"INFO"}, f'Ripplesmith: "{image.name}" holds {what}, {image.size[0]} pixels square, '
                              f"{task.where(image)}")
        for failure in task.failures_to_move:
            self.report({"WARNING"}, f"Ripplesmith: {failure}")
        for warning in task.warnings():
            self.report({"WARNING"}, f"Ripplesmith: {warning}")
        return {"FINISHED"}


class RIPPLESMITH_OT_add_to_material(bpy.types.Operator):
    """Displace the active object's material by the height map (made by Generate)"""

    bl_idname = "ripplesmith.add_to_material"
    bl_label = "Add to Material"
    bl_options = {"REGISTER", "UNDO"}

    @classmethod
    def poll(cls, context):
        obj = context.active_object
        return obj is not None and hasattr(obj.data, "materials")

    def execute(self, context):
        settings = context.scene.ripplesmith
        image = bpy.data.images.get(settings.image_name)
        if image is None:
            self.report({"ERROR"}, f'There is no image "{settings.image_name}" yet: Generate it first')
            return {"CANCELLED"}
        obj = context.active_object
        target = obj.active_material
        if target is None:
            target = bpy.data.materials.new("Ripplesmith")
            if obj.material_slots:
                obj.active_material = target
            else:
                obj.data.materials.append(target)
        warning = material.displace(target, image, settings.displacement_scale, settings.use_bump, context.scene)
        if warning:
            self.report({"WARNING"}, warning)
        return {"FINISHED"}


class RIPPLESMITH_OT_load_settings(bpy.types.Operator, ImportHelper):
    """Fill the settings from a settings file, a text holding a log block, or a picture carrying its
    settings"""

    bl_idname = "ripplesmith.load_settings"
    bl_label = "Load Settings"
    bl_options = {"REGISTER", "UNDO"}

    filter_glob: bpy.props.StringProperty(
        default="*.toml;*.txt;*.png;*.jpg;*.jpeg;*.tif;*.tiff;*.exr;*.gif", options={"HIDDEN"}
    )

    def execute(self, context):
        return _load_settings(self, context, self.filepath)


def _load_settings(operator, context, source):
    """Sets the scene's settings from `source` as the renderer reads it; nothing changes if it cannot."""
    preferences = addon_preferences(context)
    try:
        program = renderer.find_renderer(bpy.path.abspath(preferences.renderer_path))
        texts = renderer.read_settings(program, source, preferences.decimal_separator or ".")
    except renderer.RendererError as error:
        return _failed(operator, error)
    set_settings_texts(context.scene.ripplesmith, texts)
    return {"FINISHED"}


class RIPPLESMITH_OT_load_example(bpy.types.Operator):
    """Fill the settings from one of the examples that come with Ripplesmith"""

    bl_idname = "ripplesmith.load_example"
    bl_label = "Load Example"
    bl_options = {"REGISTER", "UNDO"}

    name: bpy.props.StringProperty(name="Example", description='The example\'s file name without ".toml"')

    @classmethod
    def description(cls, context, properties):
        return examples.description(properties.name) or cls.__doc__

    def execute(self, context):
        if self.name not in examples.names():
            self.report({"ERROR"}, f'There is no example "{self.name}"; there are: {", ".join(examples.names())}')
            return {"CANCELLED"}
        return _load_settings(self, context, examples.path(self.name))


class RIPPLESMITH_OT_report(bpy.types.Operator):
    """Shows a message in the status bar, for what happens outside an operator (a .blend saved)"""

    bl_idname = "ripplesmith.report"
    bl_label = "Ripplesmith Report"
    bl_options = {"INTERNAL"}

    kind: bpy.props.EnumProperty(items=[(kind, kind.title(), "") for kind in ("INFO", "WARNING", "ERROR")])
    message: bpy.props.StringProperty()

    def execute(self, context):
        self.report({self.kind}, f"Ripplesmith: {self.message}")
        return {"FINISHED"}

    def invoke(self, context, event):
        # Blender shows the reports of an operator a script runs only in the terminal, but those of a
        # running modal operator in the status bar: so the report waits for the first event.
        self._timer = context.window_manager.event_timer_add(0.01, window=context.window)
        context.window_manager.modal_handler_add(self)
        return {"RUNNING_MODAL"}

    def modal(self, context, event):
        context.window_manager.event_timer_remove(self._timer)
        return self.execute(context)


classes = (RIPPLESMITH_OT_generate, RIPPLESMITH_OT_add_to_material, RIPPLESMITH_OT_load_settings,
           RIPPLESMITH_OT_load_example, RIPPLESMITH_OT_report)
