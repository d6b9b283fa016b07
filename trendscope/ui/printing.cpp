// The main window's printing, preview and image export: what the central area shows (the open
// sets' frames with their graphs), the graph views drawn through their own painters so that the
// output has the graphs whether or not OpenGL ever drew them on the screen. Print and PDF scale
// the picture to the page; files are written through a temporary file renamed over the target.
#include "trendscope/ui/mainwindow.h"

#include "modelspace/phmodel.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/messagebox.h"
#include "platform/win/replacefile.h"
#include "trendscope/ui/graphicsframe.h"
#include "trendscope/ui/graphicsview.h"

#include <QApplication>
#include <QBuffer>
#include <QDebug>
#include <QFileInfo>
#include <QMdiArea>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSvgGenerator>

namespace trendscope {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MainWindow", text); }

// The central widget and, over it, every visible graph view at its place.
void renderArea(QWidget* central, QPainter* painter)
{
    central->render(painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    for (GraphicsView* view : central->findChildren<GraphicsView*>()) {
        if (!view->isVisible() || view->width() <= 0 || view->height() <= 0)
            continue;
        // Each view draws into a picture of its own size: its graphs measure their bands on the
        // device they paint on.
        const QPoint at = view->mapTo(central, QPoint(0, 0));
        painter->drawImage(at, view->picture());
    }
}

// The picture scaled to fit the page, at its top left, keeping its proportions. It is drawn at
// the screen's resolution first (twice over, for sharpness): fonts, lanes and pen widths are
// measured in screen pixels, which a printer's dots would shrink or blow up.
void renderScaled(QWidget* central, QPainter* painter, const QRect& page)
{
    const QSize size = central->size();
    if (size.isEmpty() || page.isEmpty())
        return;
    QImage picture(size * 2, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(2);
    picture.fill(Qt::white);
    {
        QPainter p(&picture);
        renderArea(central, &p);
    }
    const double k = std::min(double(page.width()) / size.width(), double(page.height()) / size.height());
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(QRectF(page.left(), page.top(), size.width() * k, size.height() * k), picture);
    painter->restore();
}

void setUpPrinter(QPrinter& printer, GraphicsFrame* frame)
{
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setDocName(frame && frame->set() ? frame->set()->name() : QString());
}

} // namespace

void MainWindow::actionPrint()
{
    GraphicsFrame* frame = activeFrame();
    if (!frame)
        return;
    QPrinter printer(QPrinter::HighResolution);
    setUpPrinter(printer, frame);
    QPrintDialog dialog(&printer, this);
    if (win::execDialog(&dialog) != QDialog::Accepted)
        return;
    QPainter painter(&printer);
    renderScaled(m_form.centralWidget, &painter, printer.pageLayout().paintRectPixels(printer.resolution()).translated(
                                                     -printer.pageLayout().paintRectPixels(printer.resolution()).topLeft()));
}

void MainWindow::actionPrintPreview()
{
    GraphicsFrame* frame = activeFrame();
    if (!frame)
        return;
    QPrinter printer(QPrinter::HighResolution);
    setUpPrinter(printer, frame);
    QPrintPreviewDialog dialog(&printer, this);
    dialog.setObjectName(QStringLiteral("printPreview"));
    dialog.setWindowFlags(dialog.windowFlags() | Qt::Window);
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) {
        QPainter painter(p);
        const QRect page = p->pageLayout().paintRectPixels(p->resolution());
        renderScaled(m_form.centralWidget, &painter, page.translated(-page.topLeft()));
    });
    win::execDialog(&dialog);
}

void MainWindow::actionPrintPageSetup()
{
    QPrinter printer(QPrinter::HighResolution);
    QPageSetupDialog dialog(&printer, this);
    win::execDialog(&dialog);
}

void MainWindow::actionExportToFile()
{
    GraphicsFrame* frame = activeFrame();
    if (!frame)
        return;
    const QString path = win::saveFileName(this, QStringLiteral("Export image"), QString(),
                                           QStringLiteral("PDF files(*.pdf);;Bitmap (*.bmp);; JPG image (*.jpg);; Portable Network "
                                                          "Graphics(*.png);; SVG files (*.svg)"));
    if (path.isEmpty())
        return;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    QWidget* central = m_form.centralWidget;
    const QString suffix = QFileInfo(path).suffix().toLower();
    QByteArray bytes;
    QString refusal;
    if (suffix == QLatin1String("pdf")) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter pdf(&buffer);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageOrientation(QPageLayout::Landscape);
        pdf.setResolution(1200);
        pdf.setTitle(frame->set() ? frame->set()->name() : QString());
        pdf.setCreator(QCoreApplication::applicationName());
        QPainter painter(&pdf);
        const QRect page = pdf.pageLayout().paintRectPixels(pdf.resolution());
        renderScaled(central, &painter, page.translated(-page.topLeft()));
    } else if (suffix == QLatin1String("svg")) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(central->size());
        svg.setViewBox(central->rect());
        svg.setTitle(tr("%1.%2").arg(QCoreApplication::applicationName(),
                                     frame->set() ? frame->set()->absolutePath(QStringLiteral("\\")) : QString()));
        svg.setDescription(tr("An SVG drawing created by %1.").arg(QCoreApplication::applicationName()));
        QPainter painter(&svg);
        renderArea(central, &painter);
    } else if (suffix == QLatin1String("bmp") || suffix == QLatin1String("png") || suffix == QLatin1String("jpg")) {
        QImage image(central->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            renderArea(central, &painter);
        }
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, suffix.toLatin1().constData()))
            bytes.clear();
    } else if (suffix == QLatin1String("gif")) {
        // Qt 5 reads GIF but cannot write it: refused rather than written under another format.
        refusal = tr("GIF images cannot be written; choose PNG, BMP, JPG, SVG or PDF.");
    } else {
        qDebug("MainWindow::actionExportImage(): unknown file format");
        refusal = tr("Unknown image format \"%1\"; choose PNG, BMP, JPG, SVG or PDF.").arg(suffix);
    }
    if (refusal.isEmpty() && (bytes.isEmpty() || !win::replaceFile(QFile::encodeName(path).toStdString(),
                                                                   std::string_view(bytes.constData(), bytes.size()))))
        refusal = tr("The image could not be written to \"%1\".").arg(path);
    QApplication::restoreOverrideCursor();
    if (!refusal.isEmpty())
        win::messageBoxOver(this, refusal, tr("Export image"), MB_OK | MB_ICONWARNING);
}

} // namespace trendscope
