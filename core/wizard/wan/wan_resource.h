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
