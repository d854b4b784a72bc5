// Resource ids of the setup wizard's remote-access pages.
#pragma once

#define IDD_WZ_UPNP_DETECT 1238
#define IDD_WZ_UPNP_FAILED 1255
#define IDD_ROUTER_PASSWORD 1300

// The router page (its status line and icon are the wizard's own 1043 and
// 1051).
#define IDC_WZ_UPNP_ANIMATION 1345
#define IDC_WZ_UPNP_HINT 1179
// The router password dialog.
#define IDC_ROUTER_USER 1013
#define IDC_ROUTER_PASSWORD 1002

// The pages around the router page.
#define IDD_WZ_WAN_ENABLE 210
#define IDD_WZ_WAN_BOX_ADDRESS 161
#define IDD_WZ_WAN_BOX_PORT 1235
#define IDD_WZ_WAN_SERVER 1236
#define IDD_WZ_PORT_FORWARDING 1256
#define IDD_WZ_TRY_AGAIN 1286
#define IDD_WZ_MS_PATH 1288
#define IDD_WZ_TRY_AGAIN2 1290
#define IDD_WZ_ACTIVATE_WAN 316

// Remote access on or off.
#define IDC_WAN_ENABLE 1070
#define IDC_WAN_MANUAL 1363
// The box's address and port.
#define IDC_WAN_ADDRESS 101
#define IDC_WAN_MASK 102
#define IDC_WAN_GATEWAY 103
#define IDC_WAN_PORT 1012
#define IDC_WAN_PORT_SPIN 1015
#define IDC_WAN_CURRENT_PORT 1013
#define IDC_WAN_MAC 1362
// The registration server.
#define IDC_WAN_SERVER 1141
#define IDC_WAN_USE_LOOKUP 1079
#define IDC_WAN_BOX_ID 1142
// Port forwarding.
#define IDC_PF_MANUFACTURER 1347
#define IDC_PF_MODEL 1348
#define IDC_PF_OPEN_HELP 1190
#define IDC_PF_CHANGE 1356
#define IDC_PF_ADDRESS 1357
#define IDC_PF_MASK 1358
#define IDC_PF_GATEWAY 1359
#define IDC_PF_PORT 1360
// Try-again and manual-route choices.
#define IDC_WZ_TRY_AGAIN 1277
#define IDC_WZ_ROUTER_CONFIG 1278
#define IDC_WZ_CONTINUE 103
#define IDC_WZ_SUPPORT 1376
// Activation.
#define IDC_WZ_ACTIVATE_ANIMATION 1345
#define IDC_WZ_ACTIVATE_HINT 1179
#define IDC_WZ_ACTIVATE_HIDDEN 1045
