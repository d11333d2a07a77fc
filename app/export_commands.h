#pragma once

#include <optional>

#include <QString>

#include "files/height_export.h"
#include "files/loop_files.h"
#include "files/ripple_map_files.h"
#include "heightfield/ripple_shader.h"

class QWidget;
class AnimationDialog;
class ExportDialog;
class LocaleSeparator;
class PictureOrigin;

// What the window makes of the last completed Draw beyond its picture: rendered again from that Draw's
// settings, never from the fields as they are now, and refused while the picture comes from no completed
// Draw (at start, after a Clear and after a Draw that stopped). Each command throws on failure; the window
// runs it through its error handler. A Cancel leaves the target as it was and tells nothing.
class ExportCommands {
 public:
  // `window` is the parent of the dialogs; numbers typed in them are read with `separator`.
  ExportCommands(QWidget& window, const PictureOrigin& origin, const LocaleSeparator& separator);

  // Export...: the height field at full precision, as 16-bit or float heights or a normal map, or the rain's
  // ripple map, as the dialog chooses.
  void Export();
  // Writes the kind the typed name asks for, or refuses the name (ResolveExportTarget).
  void ExportAs(const QString& typedName, FileFormat selected, const QString& strengthText);
  // The rain's ripple map, as ripplesmith-render --ripple-map writes it for the same settings (the same
  // bytes), to the name the Export dialog took (RippleMapExportName).
  void ExportRippleMapAs(const QString& typedName, RippleMapFile file);

  // Render animation...: the loop (its Frames, Cycles and Tile) as a numbered sequence, a flipbook or an
  // animated file of any kind the command line writes, with the same bytes. A sequence's name without a run
  // of "#" gets "_####" before its extension.
  void RenderAnimation();
  void RenderAnimationAs(const QString& typedName, LoopForm form, std::optional<FileFormat> kind,
                         const QString& framesPerSecondText, const QString& strengthText);

  // The shader that plays the ripple map, in `language`, onto the clipboard: made from the same settings as
  // the map it plays, so the two always belong together.
  void CopyShader(heightfield::ShaderLanguage language);

  ExportDialog* ExportDialog1() const { return exportDialog_; }
  AnimationDialog* AnimationDialog1() const { return animationDialog_; }

 private:
  double ReadStrength(const QString& strengthText) const;

  QWidget& window_;
  const PictureOrigin& origin_;
  const LocaleSeparator& separator_;
  ExportDialog* exportDialog_;
  AnimationDialog* animationDialog_;
};
