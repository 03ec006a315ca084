// The pictures of our own windows on a screen at twice the scale
// (QT_SCALE_FACTOR=2): every icon and label
// picture the forms name is drawn from its SVG source at the screen's pixel
// ratio, as sharp as the SVG rendered at that size by librsvg
// (rsvg-convert), not a small picture scaled up.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdlib>

#include "companions/ClosePicture.h"
#include "desktop/WindowLook.h"

static void InitResources() {
  Q_INIT_RESOURCE(icons);
  Q_INIT_RESOURCE(greeting);
}

namespace {

// Mean difference per channel, 0-255, of two pictures of one size.
double MeanDifference(const QImage& a, const QImage& b) {
  const QImage x = a.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  const QImage y = b.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  double sum = 0;
  for (int row = 0; row < x.height(); ++row) {
    const uchar* p = x.constScanLine(row);
    const uchar* q = y.constScanLine(row);
    for (int i = 0; i < x.width() * 4; ++i) sum += std::abs(int(p[i]) - int(q[i]));
  }
  return sum / (double(x.width()) * x.height() * 4);
}

QImage Rsvg(const QString& svg, const QSize& size, const QString& dir) {
  QFile source(svg);
  if (!source.open(QIODevice::ReadOnly)) return {};
  const QString in = dir + "/in.svg", out = dir + "/out.png";
  QFile copy(in);
  copy.open(QIODevice::WriteOnly);
  copy.write(source.readAll());
  copy.close();
  const QString cmd = QString("rsvg-convert -w %1 -h %2 -o '%3' '%4'").arg(size.width()).arg(size.height()).arg(out, in);
  if (std::system(cmd.toLocal8Bit().constData()) != 0) return {};
  return QImage(out);
}

struct Picture {
  QString form, path;
  QSize size;  // in the window's pixels
  bool label;
};

// What the forms name: the tool buttons' icons (shown at their icon size)
// and the labels' pictures (at the label's size).
QList<Picture> FormPictures() {
  QList<Picture> out;
  for (const char* name : {"TForm1.ui", "Tmultform.ui"}) {
    QFile f(QStringLiteral(VLX_SOURCE_DIR "/forms/") + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    const QString ui = QString::fromUtf8(f.readAll());
    const QRegularExpression widget(R"re(<widget class="(\w+)" name="(\w+)">(.*?)</widget>)re",
                                    QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpression icon(R"re(<normaloff>([^<]+)</normaloff>)re"),
        picture(R"re(name="svgPicture" stdset="0">\s*<string>([^<]+)</string>)re"),
        iconSize(R"re(name="iconSize">\s*<size>\s*<width>(\d+)</width>\s*<height>(\d+)</height>)re"),
        geometry(R"re(<width>(\d+)</width>\s*<height>(\d+)</height>)re");
    for (auto m = widget.globalMatch(ui); m.hasNext();) {
      const auto w = m.next();
      const QString body = w.captured(3);
      if (const auto i = icon.match(body); i.hasMatch()) {
        const auto s = iconSize.match(body);
        out.append({name, i.captured(1), QSize(s.captured(1).toInt(), s.captured(2).toInt()), false});
      } else if (const auto p = picture.match(body); p.hasMatch()) {
        const auto g = geometry.match(body);
        out.append({name, p.captured(1), QSize(g.captured(1).toInt(), g.captured(2).toInt()), true});
      }
    }
  }
  return out;
}

TEST(IconsAtTwiceTheScale, AreDrawnFromTheirSourceAsSharpAsTheSvg) {
  int argc = 1;
  char arg0[] = "icons_scale_test";
  char* argv[] = {arg0, nullptr};
  qputenv("QT_SCALE_FACTOR", "2");
  QApplication app(argc, argv);
  InitResources();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QLabel probe;
  const qreal ratio = probe.devicePixelRatioF();
  ASSERT_EQ(ratio, 2.0);

  const QList<Picture> pictures = FormPictures();
  EXPECT_EQ(pictures.size(), 7 + 1 + 3 + 1) << "seven tool-bar buttons, the logo, three greeting buttons, the microphone";
  for (const Picture& p : pictures) {
    SCOPED_TRACE((p.form + " " + p.path).toStdString());
    ASSERT_TRUE(p.path.endsWith(".svg")) << "a picture of ours comes from its vector source";
    QImage shown;
    if (p.label) {
      QLabel label;
      label.resize(p.size);
      label.setProperty("svgPicture", p.path);
      vlx::desktop::ApplyDesignProperties(&label);
      shown = label.pixmap().toImage();
    } else {
      shown = QIcon(p.path).pixmap(p.size, ratio).toImage();
    }
    ASSERT_EQ(shown.size(), p.size * 2) << "drawn at the screen's pixels";
    const QImage reference = Rsvg(p.path, p.size * 2, dir.path());
    ASSERT_FALSE(reference.isNull());
    // Two renderers' anti-aliasing differ a little; a picture scaled up
    // from its small size differs along every edge.
    EXPECT_LT(MeanDifference(shown, reference), 1.5);
  }

  // The small windows' close cross is drawn as lines at the screen's
  // pixels, on nothing but itself.
  const QImage cross = vlx::companions::ClosePicture().pixmap(QSize(17, 17), ratio).toImage();
  ASSERT_EQ(cross.size(), QSize(34, 34));
  EXPECT_EQ(qAlpha(cross.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(cross.pixel(17, 2)), 0) << "between the arms";
  EXPECT_EQ(cross.pixelColor(17, 17), QColor(64, 64, 64)) << "where the arms cross";
  EXPECT_EQ(cross.pixelColor(8, 8), QColor(64, 64, 64)) << "on an arm";
}

}  // namespace
