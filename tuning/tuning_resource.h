// Resource ids of the tuning wizard (dialogs, bitmaps, controls, strings).
#pragma once

// These ids must match the resource script. A preview window takes its placeholder's id plus 100,
// so keep 1100, 1101 and 1106 free in the dialogs that hold previews.
#define IDS_NO_LANGUAGE 102
#define IDD_WELCOME 107
#define IDD_COMPARISON 108
#define IDD_DONE 109
#define IDB_BANNER 129
#define IDB_PICTURE 130
#define IDB_PREVIEW 132
#define IDI_TUNING 1

#define IDC_PREVIEW 1000
#define IDC_PREVIEW_RIGHT 1001
#define IDC_SELECT_LEFT 1002
#define IDC_SELECT_RIGHT 1003
#define IDC_CHANGED 1004
#define IDC_PICTURE 1005
#define IDC_PREVIEW_DONE 1006
#define IDC_TITLE 1007
#define IDC_TEXT 1008
#define IDC_CAPTION 1009
#define IDC_BANNER 1010
#define IDC_SELECTION 1011
#define IDC_NOTICE_ICON 1012
#define IDC_NOTICE 1013
