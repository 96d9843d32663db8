// Text fields that hold the file's limits while the user types: a text the
// schedule file stores in code page 936 with a byte limit (the title 255,
// an item's texts 259). A keystroke or a paste that would bring in a
// character code page 936 cannot carry, or go past the limit, is refused at
// once, and `refused` says why, naming the character.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QValidator>
#include <QWidget>

class TextLimitValidator : public QValidator {
  Q_OBJECT

 public:
  TextLimitValidator(size_t limit, QObject* parent = nullptr);
  State validate(QString& input, int& pos) const override;
  size_t limit() const { return m_limit; }

  // Why `text` cannot be stored; empty when it can.
  static QString Problem(const QString& text, size_t limit);

 signals:
  void refused(const QString& why) const;

 private:
  size_t m_limit;
};

// A line edit with the limit, and its byte count beside it ("250/255 字节")
// once the text comes near the limit (always, with `alwaysCount`).
class LimitedLineEdit : public QWidget {
  Q_OBJECT

 public:
  LimitedLineEdit(size_t limit, bool alwaysCount, QWidget* parent = nullptr);

  QLineEdit* lineEdit() const { return m_edit; }
  QLabel* countLabel() const { return m_count; }
  QString text() const { return m_edit->text(); }
  void setText(const QString& text);
  // Puts in a text from elsewhere (a file picker) under the same rules;
  // false (text unchanged) when it is refused.
  bool offer(const QString& text);

 signals:
  void refused(const QString& why);
  void textEdited(const QString& text);

 private:
  void ShowCount();

  QLineEdit* m_edit;
  QLabel* m_count;
  TextLimitValidator* m_validator;
  bool m_alwaysCount;
};
