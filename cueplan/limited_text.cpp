/*
 * Checks text against the file's code page and byte limit as it is entered, and shows how much of
 * the limit is used. TextLimitValidator::Problem decides for both ways in: validate asks it about
 * what the line edit holds, and offer asks it before putting in a text from outside. Either
 * refusal leaves through LimitedLineEdit's refused signal, and one from the validator also raises
 * a tooltip under the field.
 */
#include "cueplan/limited_text.h"

#include <QHBoxLayout>
#include <QToolTip>

#include "schedule/zxb_limits.h"

TextLimitValidator::TextLimitValidator(size_t limit, QObject* parent)
    : QValidator(parent), m_limit(limit) {}

// The limit itself is allowed. With 255, 127 Chinese characters and one ASCII letter fit exactly,
// while 128 Chinese characters make 256 bytes and are refused.
QString TextLimitValidator::Problem(const QString& text, size_t limit) {
  ZxbTextCheck check = CheckZxbText(text.toStdU16String());
  if (!check.Carried())
    return QStringLiteral("不能输入%1：作息表文件按 GBK（代码页 936）保存文字，这个字符存不进去。")
        .arg(QString::fromStdString(ZxbCharacterName(check.refused, check.refusedNul)));
  if (check.bytes > limit)
    return QStringLiteral(
               "文字太长：最多 %1 字节（GBK 编码，一个汉字占 2 字节），这段文字有 %2 字节。")
        .arg(limit)
        .arg(check.bytes);
  return {};
}

QValidator::State TextLimitValidator::validate(QString& input, int&) const {
  QString why = Problem(input, m_limit);
  if (why.isEmpty()) return Acceptable;
  emit refused(why);
  // Invalid makes QLineEdit drop the keystroke or paste and keep its former text.
  return Invalid;
}

LimitedLineEdit::LimitedLineEdit(size_t limit, bool alwaysCount, QWidget* parent)
    : QWidget(parent),
      m_edit(new QLineEdit(this)),
      m_count(new QLabel(this)),
      m_validator(new TextLimitValidator(limit, this)),
      m_alwaysCount(alwaysCount) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  layout->addWidget(m_edit, 1);
  layout->addWidget(m_count);
  setFocusProxy(m_edit);
  m_edit->setValidator(m_validator);
  connect(m_validator, &TextLimitValidator::refused, this, [this](const QString& why) {
    QToolTip::showText(m_edit->mapToGlobal(QPoint(0, m_edit->height())), why, m_edit);
    emit refused(why);
  });
  connect(m_edit, &QLineEdit::textChanged, this, [this] { ShowCount(); });
  connect(m_edit, &QLineEdit::textEdited, this, &LimitedLineEdit::textEdited);
  ShowCount();
}

void LimitedLineEdit::setText(const QString& text) {
  // Setting a text moves the cursor to the end and clears the selection and the field's undo
  // history, so an equal text is left alone.
  if (m_edit->text() != text) m_edit->setText(text);
  ShowCount();
}

bool LimitedLineEdit::offer(const QString& text) {
  QString why = TextLimitValidator::Problem(text, m_validator->limit());
  if (!why.isEmpty()) {
    emit refused(why);
    return false;
  }
  m_edit->setText(text);
  // QLineEdit::setText emits no textEdited, so listeners are told here as if the user had typed
  // it.
  emit textEdited(text);
  return true;
}

void LimitedLineEdit::ShowCount() {
  // With a limit of 255 the count appears from 204 bytes on, as 204 * 5 = 1020 = 255 * 4.
  size_t bytes = CheckZxbText(m_edit->text().toStdU16String()).bytes;
  size_t limit = m_validator->limit();
  // Near the limit: the last fifth of it.
  bool show = m_alwaysCount || bytes * 5 >= limit * 4;
  m_count->setVisible(show);
  if (show) m_count->setText(QStringLiteral("%1/%2 字节").arg(bytes).arg(limit));
}
