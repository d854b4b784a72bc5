// Resource ids of the register debugger's control panel (dialog 160 of
// OXCore).
#pragma once

#define IDD_URD_BAR 160
#define IDC_URD_DEVICE 1089
#define IDC_URD_CONNECT 1087
#define IDC_URD_STATUS 1090
