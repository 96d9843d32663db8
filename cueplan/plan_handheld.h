// The handheld's own timetables: the two files handcue shows, 晴天.zxb and
// 雨天.zxb, kept for the user in $XDG_DATA_HOME/handcue/ (the folder every
// program looks in after the program's own, settings/file_locations.h).
// The editor saves a copy of the open timetable there under the right name,
// and offers that folder when a timetable is saved under a new name.
#pragma once

#include <QString>

enum class HandheldTimetable { Sunny, Rainy };

// "晴天.zxb" or "雨天.zxb".
QString HandheldTimetableName(HandheldTimetable which);
// "晴天作息表" or "雨天作息表", as the handheld names them.
QString HandheldTimetableTitle(HandheldTimetable which);
// The user's folder of the handheld's timetables, without a trailing "/";
// empty when there is no home to put it in. It may not exist yet.
QString HandheldTimetableFolder();

// Where Save As starts: the document's own file where its folder can be
// written; else the handheld's folder (made when missing) with the
// document's file name, `untitledName` for a new timetable. A sample of the
// package or a file in a read-only folder is then saved as the user's own.
QString SuggestedSavePath(const QString& documentPath, const QString& untitledName);

// The first of "name (2).ext", "name (3).ext" … in the folder of `path`
// that no file takes: where Save As starts when the user chose to keep both
// the file on disk and the one being edited. `path` itself when every
// number up to 999 is taken.
QString FreePathBeside(const QString& path);
