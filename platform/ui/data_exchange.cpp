// Dialog data exchange. A missing control leaves the member as it is.
#include "platform/ui/data_exchange.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>

#include "platform/ui/dialog.h"
#include "platform/ui/internal/kit_widgets.h"

static QWidget* Control(CDataExchange* pDX, int id) {
  return pDX && pDX->m_pDlgWnd ? pDX->m_pDlgWnd->ControlWidget(id) : nullptr;
}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
  QWidget* w = Control(pDX, id);
  if (!w || control.widget() == w) return;
  control.Attach(w);
  control.PreSubclassWindow();
}

void DDX_CBString(CDataExchange* pDX, int id, CString& value) {
  auto* c = qobject_cast<QComboBox*>(Control(pDX, id));
  if (!c) return;
  CComboBox combo;
  combo.Attach(c);
  if (pDX->m_bSaveAndValidate) {
    // An editable combo gives its edit text; a drop-down list its selected entry.
    value = c->isEditable() ? c->currentText()
                            : (c->currentIndex() >= 0 ? c->itemText(c->currentIndex()) : QString());
    return;
  }
  // A box that already shows the text keeps it as it is: what the user
  // typed is never replaced by a longer entry that begins with it.
  if (c->currentText() == value) return;
  // An entry equal to the text wins over one that only begins with it.
  int index = combo.FindStringExact(-1, value);
  if (index == CB_ERR) index = combo.FindString(-1, value);
  if (index != CB_ERR) {
    combo.SetCurSel(index);
    return;
  }
  if (c->isEditable()) {
    QSignalBlocker block(c);
    c->setEditText(value);
  } else {
    combo.SetCurSel(-1);
  }
}

void DDX_CBIndex(CDataExchange* pDX, int id, int& index) {
  auto* c = qobject_cast<QComboBox*>(Control(pDX, id));
  if (!c) return;
  CComboBox combo;
  combo.Attach(c);
  if (pDX->m_bSaveAndValidate)
    index = combo.GetCurSel();
  else
    combo.SetCurSel(index);  // out of range selects nothing
}

void DDX_LBIndex(CDataExchange* pDX, int id, int& index) {
  auto* l = dynamic_cast<cuekit::ListBox*>(Control(pDX, id));
  if (!l) return;
  CListBox list;
  list.Attach(l);
  if (pDX->m_bSaveAndValidate)
    index = list.GetCurSel();
  else
    list.SetCurSel(index);
}

void DDX_Text(CDataExchange* pDX, int id, CString& value) {
  QWidget* w = Control(pDX, id);
  if (!w) return;
  if (pDX->m_bSaveAndValidate)
    value = cuekit::WindowTextOf(w);
  else if (cuekit::WindowTextOf(w) !=
           value)  // an unchanged text keeps the caret where the user left it
    cuekit::SetWindowTextOf(w, value);
}

void DDX_Check(CDataExchange* pDX, int id, BOOL& value) {
  auto* b = qobject_cast<QAbstractButton*>(Control(pDX, id));
  if (!b) return;
  CButton button;
  button.Attach(b);
  if (pDX->m_bSaveAndValidate)
    value = button.GetCheck();
  else
    button.SetCheck(value);
}
