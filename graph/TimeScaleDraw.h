#pragma once
// X-axis labels as minutes, seconds and milliseconds ("mm:ss:mmm").
#include <qwt_scale_draw.h>

class TimeScaleDraw : public QwtScaleDraw {
public:
    explicit TimeScaleDraw(double msPerFrame) : MsPerFrame(msPerFrame) {}
    ~TimeScaleDraw() override;

    QwtText label(double value) const override;

    double MsPerFrame;
};
