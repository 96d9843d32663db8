/*
 * Defines the one shared program folder string, empty until assigned.
 */
#include "handcue/schedule/program_folder.h"

CString g_programFolder;
