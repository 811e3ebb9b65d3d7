// Draws Kavoret's compiled-in images: the logo, the application icon and the
// arrow, check and play images of the style sheet.  Run by the build:
//   kavoret_draw_images OUTDIR NAME...
// Each NAME is a path below OUTDIR; what it shows follows from the name alone:
// the file name gives the shape ("up_scroll.png" is an upward chevron) and the
// colour set folder the colour ("white/60h/check.png" is a white check mark).
// An unknown name is an error, so the build's list and the drawings agree.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtEndian>
#include <cstdio>
#include <functional>
#include <map>

namespace {

// Every style-sheet shape is drawn on a square canvas of this size, and the shape functions below
// use its coordinates, with (30, 30) as the centre.
constexpr int kIconSize = 60;  // the colour sets are 60 pixels high

const QColor kPaleYellow(0xEE, 0xE8, 0xAA);
const QColor kDarkGreen(0x3C, 0x70, 0x00);
const QColor kDeepGreen(0x1E, 0x3A, 0x06);

// A premultiplied ARGB image cleared to transparent, so pixels no shape touches stay clear in the
// PNG.
QImage Transparent(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The image is declared before the painter, so it is constructed first and the painter can bind to
// it; reordering the members would hand the painter an unbuilt image.
struct Canvas {
    QImage image;
    QPainter painter;
    explicit Canvas(int w, int h) : image(Transparent(w, h)), painter(&image)
    {
        painter.setRenderHint(QPainter::Antialiasing);
    }
};

// Shapes on a 60 x 60 canvas -------------------------------------------------

void Triangle(QPainter& p, const QColor& c, bool up)
{
    QPainterPath path;
    if (up) {
        // The upward triangle has its apex at (30, 12) and its base at y = 46; the downward one
        // mirrors it, apex at y = 48.
        path.moveTo(30, 12);
        path.lineTo(52, 46);
        path.lineTo(8, 46);
    } else {
        path.moveTo(8, 14);
        path.lineTo(52, 14);
        path.lineTo(30, 48);
    }
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(path);
}

// A chevron pointing in direction (dx, dy), one of the four axes.
void Chevron(QPainter& p, const QColor& c, int dx, int dy)
{
    p.setPen(QPen(c, 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF centre(30, 30);
    // For the upward chevron (0, -1): the tip is (30, 19), side is (-17, 0) and back is (30, 39),
    // so the arms run (13, 39) to (30, 19) to (47, 39).
    const QPointF tip = centre + QPointF(dx * 11, dy * 11);
    const QPointF side(dy * 17, dx * 17);  // at right angles to the direction
    const QPointF back = centre - QPointF(dx * 9, dy * 9);
    QPainterPath path;
    path.moveTo(back + side);
    path.lineTo(tip);
    path.lineTo(back - side);
    p.drawPath(path);
}

void CheckMark(QPainter& p, const QColor& c, qreal scale = 1.0)
{
    // The transform is saved and restored so the scale about the centre does not carry over to
    // later drawing on the same painter.
    p.save();
    p.translate(30, 30);
    p.scale(scale, scale);
    p.setPen(QPen(c, 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(-19, 1);
    path.lineTo(-6, 15);
    path.lineTo(20, -16);
    p.drawPath(path);
    p.restore();
}

void CheckBox(QPainter& p, const QColor& c, bool checked)
{
    p.setPen(QPen(c, 5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(6, 6, 48, 48), 8, 8);
    // The mark is scaled to 0.75 so it fits inside the 48-pixel box and its 5-pixel border.
    if (checked)
        CheckMark(p, c, 0.75);
}

// Play triangle and pause bars side by side.
void PlayPause(QPainter& p, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    QPainterPath play;
    play.moveTo(5, 12);
    play.lineTo(31, 30);
    play.lineTo(5, 48);
    play.closeSubpath();
    p.drawPath(play);
    p.drawRoundedRect(QRectF(36, 12, 7, 36), 2, 2);
    p.drawRoundedRect(QRectF(49, 12, 7, 36), 2, 2);
}

// The same inside a ring: the player's round button.
void PlayPauseRing(QPainter& p, const QColor& c)
{
    p.setPen(QPen(c, 4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(3, 3, 54, 54));
    // Translate, scale, translate back shrinks PlayPause's 60 x 60 drawing about the centre (30,
    // 30), so it stays centred inside the ring.
    p.save();
    p.translate(30, 30);
    p.scale(0.62, 0.62);
    p.translate(-30, -30);
    PlayPause(p, c);
    p.restore();
}

// The logo -------------------------------------------------------------------

// A shaky camera path (thin, pale grey) and the steady path laid over it
// (thick, pale yellow), inside viewfinder corners.
void LogoMark(QPainter& p, const QRectF& r)
{
    p.save();
    p.translate(r.topLeft());
    // The mark is drawn in 100 x 100 units mapped onto r, so one drawing serves every logo size.
    p.scale(r.width() / 100.0, r.height() / 100.0);

    QPen corner(kPaleYellow, 5, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    p.setPen(corner);
    p.setBrush(Qt::NoBrush);
    const qreal a = 14, b = 86, l = 16;
    for (const QPointF& c : {QPointF(a, a), QPointF(b, a), QPointF(a, b), QPointF(b, b)}) {
        // sx and sy turn each corner's arms inward: for (86, 14), sx = -1 and sy = 1, giving (86,
        // 30) to (86, 14) to (70, 14).
        const qreal sx = c.x() < 50 ? 1 : -1, sy = c.y() < 50 ? 1 : -1;
        QPainterPath path;
        path.moveTo(c + QPointF(0, sy * l));
        path.lineTo(c);
        path.lineTo(c + QPointF(sx * l, 0));
        p.drawPath(path);
    }

    static const qreal shake[] = {58, 40, 66, 45, 35, 62, 50, 30, 61, 47, 68, 38, 55};
    QPainterPath shaky;
    const int n = int(sizeof shake / sizeof shake[0]);
    for (int i = 0; i < n; ++i) {
        // The points are spread evenly from x = 20 to x = 80: with 13 values the step is 5, and i
        // = 12 lands on 80.
        const QPointF pt(20 + 60.0 * i / (n - 1), shake[i]);
        i == 0 ? shaky.moveTo(pt) : shaky.lineTo(pt);
    }
    p.setPen(QPen(QColor(0xC8, 0xC8, 0xC0, 200), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(shaky);

    QPainterPath steady;
    steady.moveTo(18, 56);
    steady.cubicTo(38, 38, 62, 62, 82, 44);
    p.setPen(QPen(kPaleYellow, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(steady);
    p.restore();
}

void LogoTile(QPainter& p, const QRectF& r)
{
    QLinearGradient fill(r.topLeft(), r.bottomRight());
    fill.setColorAt(0, kDarkGreen.lighter(115));
    fill.setColorAt(1, kDeepGreen);
    // The border width follows the tile size: a 64-pixel logo gets a 1-pixel pen.
    p.setPen(QPen(kDeepGreen.darker(150), r.width() / 64.0));
    p.setBrush(fill);
    // The 1-pixel inset keeps the stroke inside the image; the corner radius is 18 % of each side.
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), r.width() * 0.18, r.height() * 0.18);
    LogoMark(p, r);
}

QImage Logo(int size)
{
    Canvas c(size, size);
    LogoTile(c.painter, QRectF(0, 0, size, size));
    return c.image;
}

// The mark alone on a soft round background of the dialogs' green.
QImage SymbolOnBackground(int size)
{
    Canvas c(size, size);
    // The glow fades to fully transparent at the rim, so the round background has no hard edge.
    QRadialGradient glow(size / 2.0, size / 2.0, size / 2.0);
    glow.setColorAt(0, kDarkGreen);
    glow.setColorAt(0.8, kDeepGreen);
    glow.setColorAt(1, QColor(0x1E, 0x3A, 0x06, 0));
    c.painter.setPen(Qt::NoPen);
    c.painter.setBrush(glow);
    c.painter.drawEllipse(QRectF(0, 0, size, size));
    // The mark fills the central 80 %, leaving a 10 % margin of glow on every side.
    LogoMark(c.painter, QRectF(size * 0.1, size * 0.1, size * 0.8, size * 0.8));
    return c.image;
}

QImage SymbolAlone(int size)
{
    Canvas c(size, size);
    LogoMark(c.painter, QRectF(0, 0, size, size));
    return c.image;
}

QByteArray Png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The PNG is encoded into memory; if the save fails, bytes stays empty and Draw reports the
    // name as failed.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// An ICO file holding PNG-compressed pictures of the logo in several sizes.
QByteArray IconFile()
{
    const int sizes[] = {16, 32, 48, 256};
    const int count = int(sizeof sizes / sizeof sizes[0]);
    // ICO layout: a 6-byte header (reserved, type, count), then a 16-byte directory entry per
    // picture, then the pictures; with 4 sizes that makes 70 bytes before the first picture.
    QByteArray header(6 + 16 * count, '\0');
    auto put16 = [&](int at, quint16 v) { qToLittleEndian(v, header.data() + at); };
    auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, header.data() + at); };
    put16(2, 1);  // type: icon
    put16(4, quint16(count));
    QByteArray pictures;
    for (int i = 0; i < count; ++i) {
        const QByteArray png = Png(Logo(sizes[i]));
        const int entry = 6 + 16 * i;
        // The ICO width byte holds 0 to stand for 256; the height byte is copied from it, since
        // the pictures are square.
        header[entry] = char(sizes[i] >= 256 ? 0 : sizes[i]);  // 0 means 256
        header[entry + 1] = header[entry];
        put16(entry + 4, 1);   // colour planes
        put16(entry + 6, 32);  // bits per pixel
        put32(entry + 8, quint32(png.size()));
        // Each picture's offset is the whole header plus the pictures already appended: 70 for the
        // first, then 70 plus the first PNG's size, and so on.
        put32(entry + 12, quint32(header.size() + pictures.size()));
        pictures += png;
    }
    return header + pictures;
}

// Names to drawings ----------------------------------------------------------

bool ColourOfSet(const QString& name, QColor& colour)
{
    // The set is the second-to-last folder of the name's path: "white/60h/check.png" has the path
    // "white/60h", which gives "white".
    const QString set = QFileInfo(name).path().section('/', -2, -2);
    if (QFileInfo(name).path() == "Logos") {
        // In the Logos folder the colour comes from the file name instead: names ending in
        // "_light" are near-white, the rest pale yellow.
        colour = QFileInfo(name).baseName().endsWith("_light") ? QColor(0xFA, 0xFA, 0xF2) : kPaleYellow;
        return true;
    }
    static const std::map<QString, QColor> sets{
        {"black", QColor(0x10, 0x10, 0x10)},
        {"white", QColor(0xFF, 0xFF, 0xFF)},
        {"gelb_eee8aa", kPaleYellow},
        {"gruen_3c7900", QColor(0x3C, 0x79, 0x00)},
    };
    const auto it = sets.find(set);
    // An unknown set makes Draw fail, so a misspelled folder in the build list stops the build.
    if (it == sets.end())
        return false;
    colour = it->second;
    return true;
}

using Shape = std::function<void(QPainter&, const QColor&)>;

const std::map<QString, Shape>& Shapes()
{
    // Keys are complete base names, so "up" and "up_light" draw the same triangle; only the colour
    // chosen by ColourOfSet can differ.
    static const std::map<QString, Shape> shapes{
        {"up", [](QPainter& p, const QColor& c) { Triangle(p, c, true); }},
        {"down", [](QPainter& p, const QColor& c) { Triangle(p, c, false); }},
        {"up_light", [](QPainter& p, const QColor& c) { Triangle(p, c, true); }},
        {"down_light", [](QPainter& p, const QColor& c) { Triangle(p, c, false); }},
        {"up_scroll", [](QPainter& p, const QColor& c) { Chevron(p, c, 0, -1); }},
        {"down_scroll", [](QPainter& p, const QColor& c) { Chevron(p, c, 0, 1); }},
        {"left_scroll", [](QPainter& p, const QColor& c) { Chevron(p, c, -1, 0); }},
        {"right_scroll", [](QPainter& p, const QColor& c) { Chevron(p, c, 1, 0); }},
        {"check", [](QPainter& p, const QColor& c) { CheckMark(p, c); }},
        {"checkbox_checked", [](QPainter& p, const QColor& c) { CheckBox(p, c, true); }},
        {"checkbox_unchecked", [](QPainter& p, const QColor& c) { CheckBox(p, c, false); }},
        {"PlayPause", PlayPause},
        {"PlayPause-2", PlayPauseRing},
    };
    return shapes;
}

bool Draw(const QString& name, QByteArray& bytes)
{
    const QString base = QFileInfo(name).completeBaseName();
    // Logo files are matched by full name first; any other name must be a ".png" whose base name
    // is a known shape and whose folder is a known colour set.
    if (name == "Logos/logo-small.png")
        bytes = Png(Logo(64));
    else if (name == "Logos/logo-large.png")
        bytes = Png(Logo(400));
    else if (name == "Logos/symbol-gross.png")
        bytes = Png(SymbolAlone(256));
    else if (name == "Logos/hintergrund-symbol-gross.png")
        bytes = Png(SymbolOnBackground(256));
    else if (name == "Logos/app-icon.ico")
        bytes = IconFile();
    else {
        QColor colour;
        const auto shape = Shapes().find(base);
        if (!name.endsWith(".png") || shape == Shapes().end() || !ColourOfSet(name, colour))
            return false;
        Canvas c(kIconSize, kIconSize);
        shape->second(c.painter, colour);
        // The painter is ended before encoding, so all of its drawing is in the image that Png
        // saves.
        c.painter.end();
        bytes = Png(c.image);
    }
    // Empty bytes, from a failed encoding, also count as no drawing.
    return !bytes.isEmpty();
}

}  // namespace

int main(int argc, char** argv)
{
    // Exit codes: 2 for wrong usage, 1 for the first name that cannot be drawn or written, 0 when
    // every name succeeds. Files written before a failure stay on disk.
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTDIR NAME...\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    for (int i = 2; i < argc; ++i) {
        const QString name = QString::fromLocal8Bit(argv[i]);
        QByteArray bytes;
        if (!Draw(name, bytes)) {
            std::fprintf(stderr, "%s: no drawing for %s\n", argv[0], argv[i]);
            return 1;
        }
        const QString path = out.filePath(name);
        // Creates the name's subfolders, such as "white/60h", below OUTDIR before opening the
        // file.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        // A short write is treated as a failure, the same as a file that cannot be opened.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], qPrintable(path));
            return 1;
        }
    }
    return 0;
}
