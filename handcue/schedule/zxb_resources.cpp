/*
 * Builds the schedule viewer's control layout and paints its row icon in code, then hands both to
 * the dialog kit under their ids. CZxbDialog's constructor triggers this, and a static flag lets
 * only the first dialog do the work. The control ids must match those that the dialog binds in
 * DoDataExchange.
 */
#include "handcue/schedule/zxb_resources.h"

#include <QImage>
#include <QPainter>
#include <cmath>

#include "handcue/schedule/zxb_resource.h"
#include "platform/ui/resources.h"

namespace {

using C = ControlClass;

// List-view styles the kit's table does not name.
constexpr uint32_t kLvsAutoArrange = 0x100, kLvsAlignLeft = 0x800;
constexpr uint32_t kTcsTabs = 0;

DialogSpec BuildZxbDialogSpec() {
  DialogSpec tmpl;
  tmpl.caption = "查看作息表";
  tmpl.cx = 160;
  tmpl.cy = 182;
  tmpl.font = "宋体";
  tmpl.pointSize = 9;
  tmpl.style = ws::Popup | ws::Caption | ws::SysMenu;
  // The rows stack without overlap: the tabs end at 12 + 11 = 23, where the list starts, and the
  // list ends at 23 + 135 = 158, above the buttons at 161.
  tmpl.items = {
      // id      class           text          x    y    cx   cy  style
      {1, C::Button, "返回", 116, 161, 39, 14, ws::BsDefPushButton | ws::TabStop},
      {IDC_ZXB_SUNNY, C::Button, "晴天", 4, 161, 39, 14, ws::BsPushButton | ws::TabStop},
      {IDC_ZXB_TABS, C::TabControl, "", 4, 12, 151, 11, kTcsTabs},
      {IDC_ZXB_LIST, C::ListView, "", 4, 23, 151, 135,
       ws::LvsReport | ws::LvsSingleSel | kLvsAutoArrange | kLvsAlignLeft | ws::Border |
           ws::TabStop},
      {IDC_ZXB_TITLE, C::Static, "晴天作息表", 4, 2, 128, 8, ws::SsLeft | ws::Group},
      {IDC_ZXB_RAINY, C::Button, "雨天", 61, 161, 39, 14, ws::BsPushButton | ws::TabStop},
  };
  return tmpl;
}

}  // namespace

const DialogSpec& ZxbDialogSpec() {
  static const DialogSpec tmpl = BuildZxbDialogSpec();
  return tmpl;
}

QPixmap DrawClockBitmap() {
  QImage image(16, 16, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  // Smoothing would blend the rim with the white ground into near-white pixels, which the image
  // list's pure white mask would not match.
  p.setRenderHint(QPainter::Antialiasing, false);
  // Face and rim.
  p.setPen(QColor(0x1F, 0x3A, 0x7A));
  p.setBrush(QColor(0xFF, 0xF3, 0xC4));
  p.drawEllipse(1, 1, 13, 13);
  // Marks at 12, 3, 6 and 9.
  p.setPen(QColor(0x1F, 0x3A, 0x7A));
  p.drawPoint(8, 3);
  p.drawPoint(13, 8);
  p.drawPoint(8, 13);
  p.drawPoint(3, 8);
  // Hands at eight o'clock sharp: the minute hand up, the hour hand down-left.
  p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1));
  p.drawLine(8, 8, 8, 4);
  p.drawLine(8, 8, 5, 10);
  p.setPen(QColor(0xC0, 0x20, 0x20));
  p.drawPoint(8, 8);
  // Painting has to finish before the image is converted.
  p.end();
  return QPixmap::fromImage(image);
}

void RegisterZxbResources() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterDialogTemplate(IDD_ZXB_DIALOG, BuildDialogTemplate(ZxbDialogSpec()));
  RegisterBitmapResource(IDB_ZXB_CLOCK, DrawClockBitmap());
}
