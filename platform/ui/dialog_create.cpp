// CDialog::Create: the window made from the dialog's template, its controls
// placed, named for a screen reader and connected to the message map.
#include <QAbstractScrollArea>
#include <QPushButton>
#include <optional>

#include "platform/ui/dialog.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/internal/control_factory.h"
#include "platform/ui/internal/control_names.h"
#include "platform/ui/internal/destroyed_window.h"
#include "platform/ui/internal/dialog_host.h"
#include "platform/ui/internal/scrolling_face.h"
#include "platform/ui/resources.h"

namespace {

// The room a face that scrolls keeps past its last control, in dialog units.
constexpr int kFaceMargin = 2;

}  // namespace

bool CDialog::Create() {
  if (d->host) return true;
  const std::vector<uint8_t>* bytes = FindDialogTemplate(m_templateId);
  if (!bytes) {
    qWarning("dialog template %d is not registered", m_templateId);
    return false;
  }
  std::optional<DialogSpec> tmpl = ParseDialogTemplate(*bytes);
  if (!tmpl) {
    qWarning("dialog template %d is damaged", m_templateId);
    return false;
  }

  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (tmpl->style & ws::SysMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (tmpl->style & ws::MinimizeBox) flags |= Qt::WindowMinimizeButtonHint;
  QWidget* parentWidget = m_parent ? m_parent->widget() : nullptr;
  auto* host = new DialogHost(this, parentWidget, flags);
  d->host = host;
  host->setWindowTitle(QString::fromStdString(tmpl->caption));
  host->setSizeGripEnabled(false);
  QFont font = TemplateFont(QString::fromStdString(tmpl->font), tmpl->pointSize);
  host->setFont(font);
  m_baseUnits = BaseUnitsOf(font);
  host->setFixedSize(::MapDialogRect(QRect(0, 0, tmpl->cx, tmpl->cy), m_baseUnits).size());

  // The controls lie on the window itself, or on a face that scrolls.
  QWidget* face = host;
  if (FaceScrolls()) {
    d->scrolling = new cuekit::ScrollingFace(
        host, ::MapDialogRect(QRect(0, 0, kFaceMargin, kFaceMargin), m_baseUnits).size());
    face = d->scrolling->face();
  }

  std::vector<QWidget*> groupBoxes;
  std::vector<std::pair<const DialogItem*, QWidget*>> made;  // template order
  for (const DialogItem& item : tmpl->items) {
    const cuekit::MadeControl control = cuekit::MakeControl(item, face, m_baseUnits);
    QWidget* w = control.widget;
    if (!w) continue;
    if (qobject_cast<QPushButton*>(w)) w->installEventFilter(host);
    if (control.groupBox) groupBoxes.push_back(w);
    if (control.defaultButton && !d->defaultButtonId) d->defaultButtonId = item.id;
    d->controls.emplace_back(w);
    if (!d->byId.count(item.id)) d->byId[item.id] = w;
    if (d->scrolling) d->scrolling->AddControl(w);
    made.emplace_back(&item, w);
  }
  // Group boxes lie behind the controls they frame.
  for (QWidget* g : groupBoxes) g->lower();
  cuekit::NameControlsByTheirLabels(made);
  auto* tips = new DialogTips(host);
  for (const auto& [item, w] : made) {
    if (item->id == -1) continue;
    w->installEventFilter(tips);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
      area->viewport()->installEventFilter(tips);
  }

  Attach(host);
  // A window destroyed by another program ends as by its close box.
  cuekit::WatchForDestroyedWindows();
  d->messageMap = GetMessageMap();
  DialogHost::ConnectNotifications(this);

  d->created = true;
  OnInitDialog();
  return true;
}
