#pragma once
// One preview picture: keeps its own copy of each image it is given, sizes
// itself to it and paints it unscaled at its top-left corner.
#include <QImage>
#include <QRegion>
#include <QWidget>

class ImageViewer : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QImage image READ image WRITE setImage)
public:
    explicit ImageViewer(QWidget* parent = nullptr);
    ~ImageViewer() override;

    QImage image() const { return held; }

public slots:
    // Copies img (into the held buffer when size, format and line length
    // match) and schedules a repaint.
    void setImage(QImage img);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool painted = true;  // the held image was painted since it was replaced
    QImage held;
    QRegion whole;        // the widget's area, kept so that a repaint request allocates nothing
};
