#include "graph/TimeScaleDraw.h"

#include <QString>
#include <cmath>
#include <qwt_text.h>

TimeScaleDraw::~TimeScaleDraw() = default;

QwtText TimeScaleDraw::label(double value) const
{
    // Whole microseconds first: at an exact fractional rate a whole number of
    // milliseconds (frame 24 at 24000/1001 fps is 1001 ms) comes out a hair
    // below it and would be cut to the millisecond before.
    const qint64 ms = std::llround(value * MsPerFrame * 1000.0) / 1000;
    const qint64 s = ms / 1000;
    QString text = QString("%1:%2:%3")
                       .arg(s / 60, 2, 10, QChar(' '))
                       .arg(s % 60, 2, 10, QChar(' '))
                       .arg(ms % 1000, 3, 10, QChar(' '));
    text.replace(QChar(' '), QChar('0'));
    return QwtText(text);
}
