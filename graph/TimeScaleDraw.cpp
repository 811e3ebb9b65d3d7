#include "graph/TimeScaleDraw.h"

#include <QString>
#include <qwt_text.h>

TimeScaleDraw::~TimeScaleDraw() = default;

QwtText TimeScaleDraw::label(double value) const
{
    const qint64 ms = static_cast<qint64>(value * MsPerFrame);
    const qint64 s = ms / 1000;
    QString text = QString("%1:%2:%3")
                       .arg(s / 60, 2, 10, QChar(' '))
                       .arg(s % 60, 2, 10, QChar(' '))
                       .arg(ms % 1000, 3, 10, QChar(' '));
    text.replace(QChar(' '), QChar('0'));
    return QwtText(text);
}
