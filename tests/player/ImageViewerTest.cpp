/*
 * Checks an image widget only through its public calls: setImage, the size it takes, the buffer it
 * holds and the pixels it renders. Each fixture installs a Qt message handler that records debug
 * lines, so the single dropped-frame report can be counted. Paint renders the widget into an
 * offscreen pixmap, which marks the current image as painted before the next setImage.
 */
#include <gtest/gtest.h>

#include <QPixmap>
#include <QStringList>
#include <QtGlobal>

#include "player/ImageViewer.h"

namespace {

// Collects what goes to Qt's debug channel while it lives.
class DebugMessages {
public:
    // Keeps the previously installed handler so the destructor can restore it; Handle does not
    // forward to it, so other debug output is swallowed while an instance lives.
    DebugMessages() { previous = qInstallMessageHandler(&DebugMessages::Handle); }
    ~DebugMessages() { qInstallMessageHandler(previous); }
    static QStringList& Texts()
    {
        // A function-local static shared by every instance, which is why the fixture clears it in
        // SetUp.
        static QStringList texts;
        return texts;
    }

private:
    static void Handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type == QtDebugMsg)
            Texts() << text;
    }
    QtMessageHandler previous;
};

QImage Filled(int w, int h, QRgb colour)
{
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(colour);
    return image;
}

void Paint(ImageViewer& viewer)
{
    // expandedTo keeps the pixmap at least 1x1, so a widget shrunk to 0x0 by a null image still
    // gets a valid render target.
    QPixmap target(viewer.size().expandedTo(QSize(1, 1)));
    viewer.render(&target);
}

struct Viewer : ::testing::Test {
    // Declared before viewer, so the handler is installed before the widget is built and removed
    // only after the widget is destroyed.
    DebugMessages messages;
    ImageViewer viewer;
    void SetUp() override { DebugMessages::Texts().clear(); }
};

TEST_F(Viewer, AnImageReplacedBeforeItWasPaintedIsReportedOnce)
{
    viewer.setImage(Filled(40, 30, qRgb(1, 2, 3)));
    EXPECT_TRUE(DebugMessages::Texts().isEmpty());
    viewer.setImage(Filled(40, 30, qRgb(4, 5, 6)));
    // The second image replaces one that was never painted, so there is exactly one report; after
    // Paint, the third replacement adds none.
    EXPECT_EQ(DebugMessages::Texts(), QStringList{"Viewer dropped frame!"});
    Paint(viewer);
    viewer.setImage(Filled(40, 30, qRgb(7, 8, 9)));
    EXPECT_EQ(DebugMessages::Texts().size(), 1);
}

TEST_F(Viewer, KeepsItsOwnBufferAndSizesItselfToTheImage)
{
    QImage first = Filled(41, 30, qRgb(10, 20, 30));  // 41 x 3 bytes: padded lines
    viewer.setImage(first);
    EXPECT_EQ(viewer.size(), QSize(41, 30));
    EXPECT_EQ(viewer.minimumSize(), viewer.maximumSize());
    // Kept so the test can check below that a same-size image reuses this very buffer.
    const uchar* buffer = viewer.image().constBits();
    EXPECT_NE(buffer, first.constBits());  // a copy, never the caller's buffer
    first.fill(qRgb(0, 0, 0));             // the caller reuses its buffer
    EXPECT_EQ(viewer.image().pixel(5, 5), qRgb(10, 20, 30));

    Paint(viewer);
    viewer.setImage(Filled(41, 30, qRgb(50, 60, 70)));
    EXPECT_EQ(viewer.image().constBits(), buffer);  // same size: copied into the held buffer
    EXPECT_EQ(viewer.image().pixel(40, 29), qRgb(50, 60, 70));

    viewer.setImage(Filled(80, 45, qRgb(1, 1, 1)));  // new size: new copy, new widget size
    EXPECT_EQ(viewer.size(), QSize(80, 45));
    EXPECT_EQ(viewer.image().size(), QSize(80, 45));
}

TEST_F(Viewer, PaintsTheImageUnscaledAtTheTopLeft)
{
    QImage image = Filled(20, 10, qRgb(0, 0, 255));
    image.setPixel(0, 0, qRgb(255, 0, 0));
    viewer.setImage(image);
    const QImage shown = viewer.grab().toImage();
    ASSERT_EQ(shown.size(), QSize(20, 10));
    EXPECT_EQ(shown.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(shown.pixel(19, 9), qRgb(0, 0, 255));
}

TEST_F(Viewer, ANullImageShrinksTheViewToNothingAndPaintsNothing)
{
    viewer.setImage(Filled(20, 10, qRgb(0, 0, 255)));
    Paint(viewer);
    viewer.setImage(QImage());
    EXPECT_EQ(viewer.size(), QSize(0, 0));
    EXPECT_TRUE(viewer.image().isNull());
    Paint(viewer);  // painting a null image does not count as painted
    viewer.setImage(QImage());
    // The one line comes from replacing the null image, which was rendered but not counted as
    // painted; the first replacement followed a paint and added nothing.
    EXPECT_EQ(DebugMessages::Texts(), QStringList{"Viewer dropped frame!"});
}

}  // namespace
