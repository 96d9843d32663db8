// Qt's own texts in the language of the programs' windows.
#pragma once

// Loads Qt's own translation into simplified Chinese (qtbase_zh_CN, from
// Qt's translations folder), so the standard dialogs and buttons Qt draws
// (open-file dialog, message box buttons) speak the language of the rest of
// the window. Once per application; false when there is no application
// object yet or the file is not installed (Qt's English texts stay then).
bool LoadQtTranslation();
