// Drawing on a dialog's surface: an RGB image as large as the client area
// that the window shows behind its controls. Lines are plotted pixel by
// pixel so that the last pixel, the dot pattern and exclusive-or behave the
// same on every platform; shapes, text and images go through QPainter.
#include <QApplication>
#include <QFontMetrics>
#include <QPolygon>
#include <QStyle>

#include <cmath>

#include "platform/gui/qt/qt_dialog.h"

// Draws into the dialog's off-screen surface through a QPainter that exists only between
// GuiDrawBegin and GuiDrawEnd. Every draw call gets that painter through Port and returns
// kErrSystem outside such a pair. Each call widens d->dirty by the area it painted, and GuiDrawEnd
// turns that area into one window update unless a paint is in progress, then drops any clip.
// Lines, pixels and polylines are not drawn at once: a PenPlotter collects their pixels from
// Bresenham steps and then draws them in one flush. Clip regions are passed around as
// heap-allocated GuiRegion handles that wrap a QRegion, and the caller frees them with
// GuiRegionFree.
struct GuiRegion {
  QRegion region;
};

namespace {

QColor ToQ(GuiRgb c) { return QColor(c.r, c.g, c.b); }
// GuiRect's right and bottom are exclusive, so left 2 and right 5 give a width of 3; reversed
// edges give a negative size, which QRect treats as empty.
QRect ToQ(GuiRect r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

// Returns null unless the dialog is live and between GuiDrawBegin and GuiDrawEnd; every caller
// turns that null into kErrSystem.
QPainter* Port(GuiDialog* d) { return GuiDialogIsLive(d) && d->painter ? d->painter.get() : nullptr; }

// Normalizes the rectangle so reversed ones still count, then grows it by one pixel on each side,
// so (10,10,4x4) becomes (9,9,6x6); uniting with an empty dirty rectangle yields just the new one.
void Touch(GuiDialog* d, const QRect& r) { d->dirty = d->dirty.united(r.normalized().adjusted(-1, -1, 1, 1)); }

// Only GuiRopXor changes the mode and any other rop draws normally; callers set copy mode again
// after drawing so the mode never carries into the next call.
void SetRop(QPainter* p, GuiRop rop) {
  p->setCompositionMode(rop == GuiRopXor ? QPainter::RasterOp_SourceXorDestination
                                         : QPainter::CompositionMode_SourceOver);
}

// Bresenham from a to b without b, calling plot(x, y) in order.
template <typename Plot>
void Walk(GuiPoint a, GuiPoint b, Plot plot) {
  // For a=(0,0), b=(3,1): dx=3, dy=-1, err=2; the loop plots (0,0), (1,0), (2,1) and stops on
  // reaching (3,1), so b itself is never plotted.
  int dx = std::abs(b.x - a.x), sx = a.x < b.x ? 1 : -1;
  int dy = -std::abs(b.y - a.y), sy = a.y < b.y ? 1 : -1;
  int err = dx + dy, x = a.x, y = a.y;
  // The loop ends on b before plotting it, so a==b plots nothing at all.
  while (x != b.x || y != b.y) {
    plot(x, y);
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

// Plots the pixels of a pen; `phase` carries the dot pattern across calls.
struct PenPlotter {
  const GuiPen* pen;
  // `on` gets the pattern's dots; `gaps` gets the skipped pixels, but only when the pen paints
  // opaque gaps.
  QPolygon on, gaps;
  int phase = 0;
  void operator()(int x, int y) {
    // Non-solid styles draw every other pixel, starting with the first (phase 0, 2, 4...); because
    // phase survives across Walk calls, a polyline's pattern does not restart at each vertex.
    bool dot = pen->style == GuiLineSolid || (phase % 2) == 0;
    ++phase;
    if (dot)
      on << QPoint(x, y);
    else if (pen->opaqueGaps)
      gaps << QPoint(x, y);
  }
  // Draws every collected dot in one call, then the gaps in gapColor, with antialiasing off so
  // each point fills exactly one pixel; copy mode is set again at the end.
  void Flush(GuiDialog* d, QPainter* p) {
    SetRop(p, pen->rop);
    p->setRenderHint(QPainter::Antialiasing, false);
    if (!on.isEmpty()) {
      p->setPen(QPen(ToQ(pen->color), 1));
      p->drawPoints(on);
      Touch(d, on.boundingRect());
    }
    if (!gaps.isEmpty()) {
      p->setPen(QPen(ToQ(pen->gapColor), 1));
      p->drawPoints(gaps);
      Touch(d, gaps.boundingRect());
    }
    SetRop(p, GuiRopCopy);
  }
};

}  // namespace

// Drawing does not nest: a second begin without an end returns kErrSystem. The dialog font is set
// once here for the text calls, and dirty is reset so only this pass gets updated.
int GuiDrawBegin(GuiDialog* d) {
  if (!GuiDialogIsLive(d)) return kErrParam;
  if (d->painter) return kErrSystem;
  d->painter = std::make_unique<QPainter>(&d->surface);
  d->painter->setRenderHint(QPainter::Antialiasing, false);
  d->painter->setFont(d->font);
  d->dirty = QRect();
  return 0;
}

// The painter is released before the window is asked to repaint, so the repaint sees the finished
// surface.
int GuiDrawEnd(GuiDialog* d) {
  if (!GuiDialogIsLive(d)) return kErrParam;
  if (!d->painter) return kErrSystem;
  d->painter.reset();
  // Like a released device context, the clip does not outlive the drawing.
  d->hasClip = false;
  d->clip = QRegion();
  // Inside a paint the window shows the surface right after the draw procs.
  if (!d->inPaint && !d->dirty.isEmpty()) d->window->update(d->dirty);
  d->dirty = QRect();
  return 0;
}

bool GuiDrawActive(const GuiDialog* d) { return GuiDialogIsLive(d) && d->painter != nullptr; }

// The pen is checked before the dialog, so a null pen returns kErrParam even when no drawing is
// active. Because b is excluded, a==b draws nothing.
int GuiDrawLine(GuiDialog* d, GuiPoint a, GuiPoint b, const GuiPen* pen) {
  if (!pen) return kErrParam;
  QPainter* p = Port(d);
  if (!p) return kErrSystem;
  PenPlotter plot{pen, {}, {}};
  Walk(a, b, [&](int x, int y) { plot(x, y); });
  plot.Flush(d, p);
  return 0;
}

// A single pixel lands on phase 0, so even a dotted pen draws it.
int GuiDrawPixel(GuiDialog* d, GuiPoint pt, const GuiPen* pen) {
  if (!pen) return kErrParam;
  QPainter* p = Port(d);
  if (!p) return kErrSystem;
  PenPlotter plot{pen, {}, {}};
  plot(pt.x, pt.y);
  plot.Flush(d, p);
  return 0;
}

// Every segment excludes its end, so shared vertices are plotted once as the start of the next
// segment, the last point is never plotted, and count 1 draws nothing.
int GuiDrawPolyline(GuiDialog* d, const GuiPoint* points, int count, const GuiPen* pen) {
  if (!points || !pen || count < 1) return kErrParam;
  QPainter* p = Port(d);
  if (!p) return kErrSystem;
  PenPlotter plot{pen, {}, {}};
  for (int n = 1; n < count; ++n) Walk(points[n - 1], points[n], [&](int x, int y) { plot(x, y); });
  plot.Flush(d, p);
  return 0;
}

int GuiFillRect(GuiDialog* d, GuiRect r, GuiRgb color, GuiRop rop) {
  QPainter* p = Port(d);
  if (!p) return kErrSystem;
  QRect q = ToQ(r);
  // An empty or reversed rectangle succeeds without drawing anything.
  if (q.isEmpty()) return 0;
  SetRop(p, rop);
  p->fillRect(q, ToQ(color));
  SetRop(p, GuiRopCopy);
  Touch(d, q);
  return 0;
}

int GuiDrawEllipse(GuiDialog* d, GuiRect r, const GuiPen* pen, const GuiRgb* fill) {
  QPainter* p = Port(d);
  if (!p) return kErrSystem;
  QRect q = ToQ(r);
  // Degenerate rectangles succeed and draw nothing.
  if (q.width() < 1 || q.height() < 1) return 0;
  // The shape fits inside r, right and bottom edges excluded.
  QRect inner(q.left(), q.top(), q.width() - 1, q.height() - 1);
  p->setPen(pen ? QPen(ToQ(pen->color), 1) : QPen(Qt::NoPen));
  p->setBrush(fill ? QBrush(ToQ(*fill)) : QBrush(Qt::NoBrush));
  // The pen's rop also applies to the fill; with no pen, the fill uses copy mode.
  SetRop(p, pen ? pen->rop : GuiRopCopy);
  p->drawEllipse(inner);
  SetRop(p, GuiRopCopy);
  // The brush is cleared so later shapes on this painter are not filled.
  p->setBrush(Qt::NoBrush);
  Touch(d, q);
  return 0;
}

int GuiDrawText(GuiDialog* d, int x, int y, const char* text, GuiRgb color) {
  if (!text) return kErrParam;
  QPainter* p = Port(d);
  if (!p) return kErrSystem;
  QString s = QString::fromUtf8(text);
  QFontMetrics fm(d->font);
  p->setPen(ToQ(color));
  // y is the top of the text, not its baseline, so the font's ascent is added.
  p->drawText(QPoint(x, y + fm.ascent()), s);
  // Marks the advance plus one pixel by the font height; empty text still marks a 1-pixel-wide
  // strip.
  Touch(d, QRect(x, y, fm.horizontalAdvance(s) + 1, fm.height()));
  return 0;
}

int GuiTextSize(const GuiDialog* d, const char* text, int* width, int* height) {
  if (!GuiDialogIsLive(d) || !text || !width || !height) return kErrParam;
  QFontMetrics fm(d->font);
  QString s = QString::fromUtf8(text);
  *width = s.isEmpty() ? 0 : fm.horizontalAdvance(s);
  *height = fm.height();
  return 0;
}

int GuiTextWrappedHeight(const GuiDialog* d, const char* text, int width) {
  // Returns 0, not an error code, for a dead dialog, null text or a width that is not positive.
  if (!GuiDialogIsLive(d) || !text || width <= 0) return 0;
  QFontMetrics fm(d->font);
  // The box is 1<<20 pixels tall, so word wrapping alone decides the height.
  QRect r = fm.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                            QString::fromUtf8(text));
  return r.height();
}

int GuiDrawTextWrapped(GuiDialog* d, GuiRect r, const char* text, GuiRgb color, int* height) {
  if (!text) return kErrParam;
  QPainter* p = Port(d);
  if (!p) return kErrSystem;
  QRect q = ToQ(r);
  QRect used;
  p->setPen(ToQ(color));
  p->drawText(q, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, QString::fromUtf8(text), &used);
  Touch(d, q);
  // The reported height comes from the rectangle the laid-out text actually used.
  if (height) *height = used.height();
  return 0;
}

int GuiDrawTextLine(GuiDialog* d, GuiRect r, const char* text, GuiRgb color, int halign, int valign) {
  if (!text) return kErrParam;
  QPainter* p = Port(d);
  if (!p) return kErrSystem;
  QRect q = ToQ(r);
  QFontMetrics fm(d->font);
  QString s = QString::fromUtf8(text);
  // For "alpha beta gamma" that is too wide, it tries "alpha beta…" and then "alpha…", keeping the
  // first that fits; if none fits, elidedText cuts characters instead.
  if (fm.horizontalAdvance(s) > q.width()) {
    // Drop whole words first; a single word that is still too long is cut.
    const QString ell = QString::fromUtf8("…");
    QStringList words = s.split(' ');
    QString fit;
    while (words.size() > 1) {
      words.removeLast();
      QString cand = words.join(' ') + ell;
      if (fm.horizontalAdvance(cand) <= q.width()) {
        fit = cand;
        break;
      }
    }
    s = fit.isEmpty() ? fm.elidedText(s, Qt::ElideRight, q.width()) : fit;
  }
  // halign 1 centers and 2 aligns right; any other value aligns left. valign works the same way
  // for center, bottom and top.
  Qt::Alignment a = halign == 1 ? Qt::AlignHCenter : halign == 2 ? Qt::AlignRight : Qt::AlignLeft;
  a |= valign == 1 ? Qt::AlignVCenter : valign == 2 ? Qt::AlignBottom : Qt::AlignTop;
  // save and restore undo the intersected clip, so a clip set by GuiDrawSetClip stays as it was.
  p->save();
  p->setClipRect(q, Qt::IntersectClip);
  p->setPen(ToQ(color));
  p->drawText(q, int(a) | Qt::TextSingleLine, s);
  p->restore();
  Touch(d, q);
  return 0;
}

int GuiDrawImageBgr(GuiDialog* d, GuiRect dst, const uint8_t* pixels, int width, int height, int rowBytes) {
  if (!pixels || width <= 0 || height <= 0 || rowBytes < width * 3) return kErrParam;
  QPainter* p = Port(d);
  if (!p) return kErrSystem;
  // Pixels are B, G, R bytes with rowBytes between rows; this QImage constructor reads the
  // caller's buffer without copying it.
  QImage img(pixels, width, height, rowBytes, QImage::Format_BGR888);
  QRect q = ToQ(dst);
  // No scaling: the image is cropped to the smaller size, so a 100x50 image in a 40x80 destination
  // draws its left 40x50.
  QRect src(0, 0, std::min(width, q.width()), std::min(height, q.height()));
  if (src.isEmpty()) return 0;
  p->drawImage(q.topLeft(), img, src);
  Touch(d, QRect(q.topLeft(), src.size()));
  return 0;
}

namespace {

// The three standard ids map to the style's message-box icons at 32x32; every other id is loaded
// from the ICON resources.
QImage IconImage(const GuiDialog* d, int icon) {
  if (icon == GuiIconStop || icon == GuiIconCaution || icon == GuiIconNote) {
    QStyle::StandardPixmap sp = icon == GuiIconStop      ? QStyle::SP_MessageBoxCritical
                                : icon == GuiIconCaution ? QStyle::SP_MessageBoxWarning
                                                         : QStyle::SP_MessageBoxInformation;
    QImage img = QApplication::style()->standardIcon(sp).pixmap(32, 32).toImage();
    if (!img.isNull()) return img;
    // A style without message-box icons still shows something of the kind.
    img = QImage(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(icon == GuiIconStop ? QColor(200, 30, 30) : icon == GuiIconCaution ? QColor(230, 180, 0)
                                                                                  : QColor(30, 90, 200));
    p.setPen(Qt::NoPen);
    p.drawEllipse(1, 1, 30, 30);
    p.setPen(QPen(Qt::white, 3));
    p.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, icon == GuiIconStop ? "x" : icon == GuiIconCaution ? "!" : "i");
    return img;
  }
  return GuiLoadResourceImage(d->resources, SysFourCC("ICON"), icon);
}

}  // namespace

// Loads the bitmap on each call only to read its size; a missing resource returns kErrNotFound.
int GuiBitmapSize(const GuiDialog* d, int bitmapId, int* width, int* height) {
  if (!GuiDialogIsLive(d) || !width || !height) return kErrParam;
  QImage img = GuiLoadResourceImage(d->resources, SysFourCC("BMP "), bitmapId);
  if (img.isNull()) return kErrNotFound;
  *width = img.width();
  *height = img.height();
  return 0;
}

int GuiDrawBitmap(GuiDialog* d, int bitmapId, int x, int y) {
  QPainter* p = Port(d);
  if (!p) return kErrSystem;
  QImage img = GuiLoadResourceImage(d->resources, SysFourCC("BMP "), bitmapId);
  if (img.isNull()) return kErrNotFound;
  p->drawImage(x, y, img);
  Touch(d, QRect(x, y, img.width(), img.height()));
  return 0;
}

int GuiIconSize(const GuiDialog* d, int icon, int* width, int* height) {
  if (!GuiDialogIsLive(d) || !width || !height) return kErrParam;
  QImage img = IconImage(d, icon);
  if (img.isNull()) return kErrNotFound;
  *width = img.width();
  *height = img.height();
  return 0;
}

int GuiDrawIcon(GuiDialog* d, int icon, int x, int y) {
  QPainter* p = Port(d);
  if (!p) return kErrSystem;
  QImage img = IconImage(d, icon);
  if (img.isNull()) return kErrNotFound;
  p->drawImage(x, y, img);
  Touch(d, QRect(x, y, img.width(), img.height()));
  return 0;
}

// The caller owns the new region and frees it with GuiRegionFree.
GuiRegion* GuiRegionFromRect(GuiRect r) { return new GuiRegion{QRegion(ToQ(r))}; }

GuiRegion* GuiRegionFromPolygon(const GuiPoint* points, int count) {
  if (!points || count < 3) return nullptr;
  QPolygon poly;
  for (int n = 0; n < count; ++n) poly << QPoint(points[n].x, points[n].y);
  // Even-odd filling leaves out areas that a self-crossing polygon covers an even number of times.
  return new GuiRegion{QRegion(poly, Qt::OddEvenFill)};
}

void GuiRegionFree(GuiRegion* region) { delete region; }

int GuiDrawSetClip(GuiDialog* d, const GuiRegion* region, GuiRegion** previous) {
  QPainter* p = Port(d);
  if (!p) return kErrSystem;
  // previous receives a new copy that the caller must free, or null when no clip was set.
  if (previous) *previous = d->hasClip ? new GuiRegion{d->clip} : nullptr;
  d->hasClip = region != nullptr;
  // The region is copied, so the caller may free it right away; a null region turns clipping off.
  d->clip = region ? region->region : QRegion();
  if (region)
    p->setClipRegion(d->clip);
  else
    p->setClipping(false);
  return 0;
}

int GuiSurfaceGet(GuiDialog* d, GuiSurface* out) {
  if (!GuiDialogIsLive(d) || !out) return kErrParam;
  // Returns a pointer straight into the surface; direct writes are not tracked, so they must be
  // reported through GuiSurfaceChanged.
  out->pixels = d->surface.bits();
  out->width = d->surface.width();
  out->height = d->surface.height();
  out->rowBytes = int(d->surface.bytesPerLine());
  return 0;
}

int GuiSurfaceChanged(GuiDialog* d, GuiRect r) {
  if (!GuiDialogIsLive(d)) return kErrParam;
  // While drawing, the area joins dirty for GuiDrawEnd; outside both drawing and paint, it is
  // updated at once; during a paint, nothing is needed.
  if (d->painter)
    Touch(d, ToQ(r));
  else if (!d->inPaint)
    d->window->update(ToQ(r));
  return 0;
}

int GuiSurfacePixel(const GuiDialog* d, int x, int y, GuiRgb* out) {
  if (!GuiDialogIsLive(d) || !out) return kErrParam;
  // Coordinates outside the surface return kErrParam; the alpha channel is dropped.
  if (!d->surface.valid(x, y)) return kErrParam;
  QRgb c = d->surface.pixel(x, y);
  *out = GuiRgb{uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c))};
  return 0;
}
