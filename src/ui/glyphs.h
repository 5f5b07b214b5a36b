#pragma once
// The glyphs of the control bar's buttons, drawn here rather than shipped as
// image files: a green triangle pointing left ("Предыдущее") or right
// ("Следующее"), and a crossed-out bell ("Остановить"). Each is a 16 x 16
// design, given sharp for screens of device pixel ratio 1 and 2; outside the
// drawing it is transparent.

#include <QIcon>

namespace ui {

inline constexpr int kGlyphSize = 16;

enum class GlyphDirection { Left, Right };

QIcon TriangleGlyph(GlyphDirection direction);
QIcon MutedBellGlyph();

} // namespace ui
