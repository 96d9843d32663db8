// Control wrappers: the calls the Parts make on each kind of control.
// Indexes are 0-based; -1 (LB_ERR/CB_ERR) means none.
#pragma once

#include <cstdint>

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QStringList>
#include <functional>
#include <vector>

#include "platform/ui/wnd.h"

inline constexpr int CB_ERR = -1, LB_ERR = -1;
inline constexpr int BST_UNCHECKED = 0, BST_CHECKED = 1;

class CButton : public CWnd {
 public:
  int GetCheck() const;
  void SetCheck(int check);
};

class CEdit : public CWnd {
 public:
  void SetLimitText(int maxChars);  // limit in characters (the kit's edits hold QString)
  void SetSel(int start, int end);
  void ReplaceSel(const CString& text);
};

class CStatic : public CWnd {
 public:
  void SetIcon(const QIcon& icon);
  void SetBitmap(const QPixmap& bitmap);
};

class CComboBox : public CWnd {
 public:
  int AddString(const CString& text);                // appends (combos of the Parts are unsorted)
  int InsertString(int index, const CString& text);  // -1 appends
  int DeleteString(int index);
  void ResetContent();
  int GetCount() const;
  int GetCurSel() const;
  int SetCurSel(int index);  // -1 selects nothing; CB_ERR when out of range
  CString GetLBText(int index) const;
  // First entry beginning with `text`, ignoring case, from after `startAfter` (-1: from the top).
  int FindString(int startAfter, const CString& text) const;
  int FindStringExact(int startAfter, const CString& text) const;
  int SelectString(int startAfter, const CString& text);  // selects FindString's entry
};

class CListBox : public CWnd {
 public:
  int AddString(const CString& text);
  // AddString for each text in order, in one step for the list (a long
  // song list fills at once); returns the index of the last, LB_ERR for none.
  int AddStrings(const QStringList& texts);
  // The list's `count` entries are kept by the program: the list asks
  // `text` for an entry's text when it shows it or GetText reads it, so a
  // long list fills at once, whatever its length. Replaces every entry;
  // ResetContent ends it. `text` must answer for 0 .. count - 1 until then.
  // (An entry put in or taken out singly afterwards first takes every text
  // into the list.)
  using ItemSource = std::function<CString(int index)>;
  void SetItemSource(int count, ItemSource text);
  int InsertString(int index, const CString& text);  // -1 appends
  int DeleteString(int index);
  void ResetContent();
  int GetCount() const;
  int GetCurSel() const;
  int SetCurSel(int index);  // also scrolls the entry into view; -1 clears
  CString GetText(int index) const;
  int GetTopIndex() const;
  // Scrolls the list so that entry `index` is its first visible one (or as
  // near the top as the list can go); LB_ERR for no such entry.
  int SetTopIndex(int index);
  // In a double-click handler: the entry the pointer was on when the user
  // double-clicked, as the list showed it then (a double-click held during
  // an exchange that changed the list refers to the list as it was). Its
  // index, and its text in `text`; LB_ERR when it was on no entry.
  int GetDblClkItem(CString* text = nullptr) const;
};

class CProgressCtrl : public CWnd {
 public:
  void SetRange(int lower, int upper);
  int SetPos(int pos);  // returns the old position
  int GetPos() const;
};

class CImageList {
 public:
  bool Create(int cx, int cy);
  // A picture wider than the image width is a strip of images, each added.
  // Returns the index of the first image added, -1 on failure.
  int Add(const QPixmap& image);
  // The same, with the pixels of colour `mask` transparent.
  int Add(const QPixmap& image, const QColor& mask);
  int GetImageCount() const;
  QSize GetImageSize() const { return m_size; }
  QPixmap Image(int index) const;

 private:
  QSize m_size;
  std::vector<QPixmap> m_images;
};

inline constexpr int LVCFMT_LEFT = 0, LVCFMT_RIGHT = 1, LVCFMT_CENTER = 2;
inline constexpr int LVSIL_SMALL = 1;
inline constexpr uint32_t LVS_EX_GRIDLINES = 0x1, LVS_EX_FULLROWSELECT = 0x20;
inline constexpr int LVSCW_AUTOSIZE = -1, LVSCW_AUTOSIZE_USEHEADER = -2;

class CListCtrl : public CWnd {
 public:
  // A column past the end is appended; width -1 leaves a default width.
  int InsertColumn(int col, const CString& heading, int format = LVCFMT_LEFT, int width = -1);
  bool SetColumnWidth(int col, int width);
  int GetColumnWidth(int col) const;
  // A row inserted with image -1 shows image 0 of the small-image list, as a
  // list view does for an item inserted with its text only.
  int InsertItem(int index, const CString& text, int image = -1);
  bool SetItemText(int item, int subItem, const CString& text);
  CString GetItemText(int item, int subItem) const;
  bool DeleteAllItems();
  int GetItemCount() const;
  // A virtual list (a list view with owner data): `count` rows, each showing
  // image 0, whose cell texts `text` gives when they are shown or read by
  // GetItemText. The list holds nothing per row, so a day of 200,000 items
  // shows at once. Replaces every row; DeleteAllItems ends it. `text` must
  // answer for every cell until then. (InsertItem or SetItemText afterwards
  // first takes every text into the list.)
  using ItemSource = std::function<CString(int item, int subItem)>;
  void SetItemSource(int count, ItemSource text);
  void SetImageList(CImageList* list, int which);  // the list must outlive the control's use of it
  bool EnsureVisible(int item);
  uint32_t SetExtendedStyle(uint32_t style);  // returns the previous extended style
  uint32_t GetExtendedStyle() const;
  int GetSelectedItem() const;  // the first selected row, -1 for none

 private:
  CImageList* m_smallImages = nullptr;
};

class CTabCtrl : public CWnd {
 public:
  int InsertItem(int index, const CString& text);
  int GetItemCount() const;
  int GetCurSel() const;
  int SetCurSel(int index);  // returns the previous selection; -1 and no change when out of range
  bool DeleteAllItems();
  // Fixed size of every tab in pixels (a dimension <= 0 stays natural); returns the previous size.
  QSize SetItemSize(QSize size);
};
