/*
 * Writes what a graphics view's viewport shows to a file, either as a PNG image on white or as an
 * SVG drawing. Output goes through QSaveFile, so the target is replaced only when the commit
 * succeeds. Every failure throws Exception naming the file and the device's error string.
 */
#include "ChartExport.h"

#include <QFileInfo>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>

#include "CommonException.h"

namespace {

[[noreturn]] void CannotWrite(const std::string& FileName, const QString& Reason) {
    throw Exception("Cannot write \"" + FileName + "\": " + Reason.toStdString());
}

}  // namespace

std::string ChartFileName(const std::string& FileName, TChartFormat Format) {
    // Any existing suffix is kept, even one that does not match the format, e.g. "chart.jpg"
    // stays; "chart" becomes "chart.png" or "chart.svg".
    if (!QFileInfo(QString::fromStdString(FileName)).suffix().isEmpty()) return FileName;
    return FileName + (Format == TChartFormat::PNG ? ".png" : ".svg");
}

void SaveChartPicture(QGraphicsView& View, const std::string& FileName, TChartFormat Format,
                      const std::string& Title) {
    QSaveFile File(QString::fromStdString(FileName));
    if (!File.open(QIODevice::WriteOnly)) CannotWrite(FileName, File.errorString());
    // The picture has the viewport's pixel size in both formats.
    const QSize Size = View.viewport()->size();
    if (Format == TChartFormat::PNG) {
        QImage Picture(Size, QImage::Format_ARGB32_Premultiplied);
        // A new image's pixels are uninitialised, so it is filled white first.
        Picture.fill(Qt::white);
        {
            // The painter is scoped so that it ends before the save, finishing the drawing into
            // the image.
            QPainter Painter(&Picture);
            Painter.setRenderHint(QPainter::Antialiasing);
            View.render(&Painter, QRectF(QPointF(0, 0), Size), View.viewport()->rect());
        }
        if (!Picture.save(&File, "PNG")) CannotWrite(FileName, File.errorString());
    } else {
        QSvgGenerator Drawing;
        Drawing.setOutputDevice(&File);
        Drawing.setSize(Size);
        // The view box equals the size, so one SVG unit is one viewport pixel.
        Drawing.setViewBox(QRect(QPoint(0, 0), Size));
        Drawing.setTitle(QString::fromStdString(Title));
        Drawing.setDescription("Quorvel dashboard");
        QPainter Painter;
        if (!Painter.begin(&Drawing)) CannotWrite(FileName, File.errorString());
        View.render(&Painter, QRectF(QPointF(0, 0), Size), View.viewport()->rect());
        Painter.end();
    }
    // Write errors during drawing are checked before the commit; throwing before the commit leaves
    // the target untouched, since an uncommitted QSaveFile is discarded when it is destroyed.
    if (File.error() != QFileDevice::NoError || !File.commit()) CannotWrite(FileName, File.errorString());
}
