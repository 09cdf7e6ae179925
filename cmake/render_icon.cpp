// Renders the application icon's SVG into square PNGs, one per size:
//   render_icon <input.svg> <output-folder> <size>...
// writes <output-folder>/<size>x<size>.png. Used by the build so the PNG sizes
// of the hicolor theme always come from the one drawing.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 4) {
    std::fprintf(stderr, "usage: render_icon <input.svg> <output-folder> <size>...\n");
    return 2;
  }
  QSvgRenderer svg(args.at(1));
  if (!svg.isValid()) {
    std::fprintf(stderr, "render_icon: cannot read %s\n", qPrintable(args.at(1)));
    return 1;
  }
  const QDir out(args.at(2));
  if (!out.mkpath(QStringLiteral("."))) return 1;
  for (int i = 3; i < args.size(); ++i) {
    bool ok = false;
    const int size = args.at(i).toInt(&ok);
    if (!ok || size <= 0) {
      std::fprintf(stderr, "render_icon: bad size %s\n", qPrintable(args.at(i)));
      return 2;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter);
    painter.end();
    const QString name = out.filePath(QStringLiteral("%1x%1.png").arg(size));
    if (!image.save(name)) {
      std::fprintf(stderr, "render_icon: cannot write %s\n", qPrintable(name));
      return 1;
    }
  }
  return 0;
}
