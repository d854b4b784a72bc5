// Resource ids of the setup wizard's pages and controls.
#pragma once

#define IDD_WZ_WELCOME 200
#define IDD_WZ_DEVICE 201
#define IDD_WZ_FINISH 202
#define IDD_WZ_TASK 203
#define IDD_WZ_PASSWORD 204
#define IDD_WZ_ADMIN 205
#define IDD_WZ_LOGIN 206
#define IDD_WZ_APPLY 1237
#define IDD_WZ_FIRMWARE 1243
#define IDD_WZ_ONEBOX 1254
// The page of a step that this program does not offer yet (never shown).
#define IDD_WZ_LATER 1299
// The channel line-up page (never shown).
#define IDD_WZ_AV_EPG 1302

// The pages' backgrounds (welcome, the others, finish) and the header
// picture of every page.
#define IDB_WZ_BACK_WELCOME 100
#define IDB_WZ_BACK_PAGE 110
#define IDB_WZ_BACK_FINISH 315
#define IDB_WZ_HEADER 517

// Every page.
#define IDC_WZ_STATUS_ICON 1051
#define IDC_WZ_STATUS 1043
#define IDC_WZ_PREVIEW 1068
#define IDC_WZ_PROGRESS 1148
// Box choice, login, tasks.
#define IDC_WZ_MULTIPLE 1189
#define IDC_WZ_BOX_LIST 1063
#define IDC_WZ_PASSWORD 1002
#define IDC_WZ_LOGIN_PROMPT 1003
#define IDC_WZ_TASK_SETTINGS 1059
#define IDC_WZ_TASK_AV 1061
#define IDC_WZ_TASK_NETWORK 1060
#define IDC_WZ_TASK_FIRMWARE 123
// Name and passwords.
#define IDC_WZ_NAME 1062
#define IDC_WZ_ADMIN_PROMPT 1143
#define IDC_WZ_ADMIN_ENTRY 1060
#define IDC_WZ_ADMIN_VERIFY 1061
#define IDC_WZ_GUEST_ENTRY 1062
#define IDC_WZ_GUEST_VERIFY 1063
// Apply and finish.
#define IDC_WZ_APPLY_LIST 1063
#define IDC_WZ_APPLY_HINT 1192
#define IDC_WZ_LAUNCH 1195
#define IDC_WZ_WAN_FAILED 1044
#define IDC_WZ_FINISH_HINT 1169
// The sheet's own children.
#define IDC_WZ_VOLUME 625
#define IDC_WZ_VOLUME_TEXT 626
// Firmware.
#define IDC_WZ_FW_FILE 1151
#define IDC_WZ_FW_BROWSE 1144
#define IDC_WZ_FW_PACKAGE 1152
#define IDC_WZ_FW_BOX 1149
#define IDC_WZ_FW_PROMPT 1154
#define IDC_WZ_FW_YES 1182
#define IDC_WZ_FW_NO 1183
// Channel line-up.
#define IDC_WZ_EPG_LINEUP 1393
#define IDC_WZ_EPG_ZIP 1385
#define IDC_WZ_EPG_STATUS 1391
