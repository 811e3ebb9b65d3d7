#include "player/ImageViewer.h"

#include <QPainter>
#include <QtGlobal>
#include <cstring>

ImageViewer::ImageViewer(QWidget* parent) : QWidget(parent) {}

ImageViewer::~ImageViewer() = default;

void ImageViewer::setImage(QImage img)
{
    if (!painted)
        qDebug("Viewer dropped frame!");
    if (!held.isNull() && img.size() == held.size() && img.format() == held.format() &&
        img.bytesPerLine() == held.bytesPerLine()) {
        // The normal case during playback: the pixels go into the buffer we
        // already own (bits() detaches only if someone still shares it).
        std::memcpy(held.bits(), img.constBits(), static_cast<size_t>(img.sizeInBytes()));
    } else {
        // Never a shared reference: the caller reuses its buffer for the next frame.
        held = img.copy();
    }
    painted = false;
    if (size() != held.size())
        setFixedSize(held.size());
    if (whole.boundingRect() != rect())
        whole = QRegion(rect());
    update(whole);
}

void ImageViewer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (held.isNull())
        return;
    setAttribute(Qt::WA_OpaquePaintEvent);
    painter.drawImage(0, 0, held);
    painted = true;
}
