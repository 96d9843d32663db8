// Spoken announcements: local speech with placeholders, and the text sent
// to the server to be read out.
#include "deskcue/desk_remote_dlg.h"
#include "deskcue/resource.h"

namespace {
const QString kDatePlaceholder = QStringLiteral("{日期}");
const QString kWeekdayPlaceholder = QStringLiteral("{星期}");
const QString kTimePlaceholder = QStringLiteral("{时间}");
constexpr const char16_t* kWeekdayWords[7] = {u"日", u"一", u"二", u"三", u"四", u"五", u"六"};
}  // namespace

QString ExpandPlaceholders(QString text, const QDateTime& now) {
  const QDate date = now.date();
  const QTime time = now.time();
  if (text.contains(kDatePlaceholder)) {
    text.replace(kDatePlaceholder,
                 QStringLiteral("%1年%2月%3日").arg(date.year()).arg(date.month()).arg(date.day()));
  }
  if (text.contains(kWeekdayPlaceholder)) {
    const int weekday = date.dayOfWeek() % 7;  // Qt counts Monday 1 .. Sunday 7; 0 = Sunday here
    text.replace(kWeekdayPlaceholder,
                 QStringLiteral("星期") + QString::fromUtf16(kWeekdayWords[weekday]));
  }
  if (text.contains(kTimePlaceholder)) {
    const QString format =
        time.minute() < 10 ? QStringLiteral("%1点零%2分") : QStringLiteral("%1点%2分");
    text.replace(kTimePlaceholder, format.arg(time.hour()).arg(time.minute()));
  }
  return text;
}

bool CDeskRemoteDlg::SpeakText(const QString& text) {
  if (!m_voice) {
    m_voice = CreateSpeechVoice();
    if (!m_voice) return false;  // tried again next time
  }
  if (text.isEmpty()) {
    m_voice->Speak({}, SPF_PURGEBEFORESPEAK);  // stops what is being said
    return true;
  }
  const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTime();  // one reading
  m_speechBuffer = ExpandPlaceholders(text, now).toStdU16String();
  m_voice->Speak(m_speechBuffer, SPF_ASYNC | SPF_PURGEBEFORESPEAK);
  return true;
}

QString SpokenPreview(const QString& text, const QDateTime& now) {
  const QString spoken = ExpandPlaceholders(text, now);
  if (spoken == text) return {};
  return QStringLiteral("本地朗读为：") + spoken;
}

CString CDeskRemoteDlg::OnNeedToolTipText(int id) {
  if (id != IDC_SPEECH_TEXT) return {};
  // Read at the moment the tip shows, with the clock the speaking reads.
  return SpokenPreview(GetDlgItemText(IDC_SPEECH_TEXT),
                       m_clock ? m_clock() : QDateTime::currentDateTime());
}

void CDeskRemoteDlg::OnSpeakLocal() {
  UpdateData(TRUE);
  SpeakText(m_speechText);
}

void CDeskRemoteDlg::OnReadText() { m_remote.ReadText(); }
