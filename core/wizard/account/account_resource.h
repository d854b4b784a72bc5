// Resource ids of the online account dialog.
#pragma once

#define IDD_WZ_ACCOUNT 353
