// Resource ids of the setup wizard's AV pages and their controls.
#pragma once

#define IDD_WZ_AV_COUNTRY 1272
#define IDD_WZ_AV_INPUT 123

#define IDC_WZ_AV_LIST 1063
#define IDC_WZ_AV_PICTURE 1344
#define IDC_WZ_AV_CONNECTOR 1278
