// Resource ids of the handheld remote: dialog templates, string, icon and
// the controls of the main dialog.
#pragma once

#define IDD_REMOTE_DIALOG 102
#define IDD_REMOTE_DIALOG_WIDE 103  // the landscape template
#define IDP_SOCKETS_INIT_FAILED 103
#define IDR_MAINFRAME 128

// Main dialog controls.
#define IDC_CONNECT 1000
#define IDC_SERVER_COMBO 1001
#define IDC_SCHEDULE_COMBO 1002
#define IDC_SWITCH_SCHEDULE 1003
#define IDC_PLAY_PAUSE 1004
#define IDC_PREVIOUS_TRACK 1005
#define IDC_NEXT_TRACK 1006
#define IDC_STOP_PLAYBACK 1007
#define IDC_PLAY_COMMON_TRACK 1008
#define IDC_COMMON_TRACK_COMBO 1009
#define IDC_LIST_TRACK_COMBO 1010
#define IDC_VOLUME_UP 1011
#define IDC_PLAY_LIST_TRACK 1012
#define IDC_GPRS 1013
#define IDC_SCHEDULE_LABEL 1014
#define IDC_COMMON_TRACK_LABEL 1015
#define IDC_LIST_TRACK_LABEL 1016
#define IDC_SERVER_LABEL 1017
#define IDC_READ_TEXT 1018
#define IDC_SPEECH_TEXT 1026
#define IDC_MAX_VOLUME 1029
#define IDC_STATUS_LIST 1030
#define IDC_VOLUME_DOWN 1031
#define IDC_MUTE 1032
#define IDC_VIEW_SCHEDULE 1036
#define IDC_EXIT 1037

// The one control of the landscape template.
#define IDC_WIDE_STATIC 200
