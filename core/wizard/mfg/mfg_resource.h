// Resource ids of the manufacturing-test pages.
#pragma once

#define IDD_MFG_AV_INPUT 1247
#define IDD_MFG_LOGIN 1262
#define IDD_MFG_FINISH 1263
#define IDD_MFG_TEST_IR 1264
#define IDD_MFG_IR 1278
#define IDD_MFG_TEST_CMD 1301

// Verdict radios (AV input and IR test pages), and run-test / continue
// (IR load and learn, test command and video event pages).
#define IDC_MFG_ANSWER_YES 1216
#define IDC_MFG_ANSWER_NO 1217
#define IDC_MFG_ANSWER_OTHER 1218
#define IDC_MFG_RUN_TEST 1216
#define IDC_MFG_CONTINUE 1217
#define IDC_MFG_TEST_KEY 1191
// The login page's box facts.
#define IDC_MFG_PRODUCT 1221
#define IDC_MFG_ID 1216
#define IDC_MFG_MAC 1217
#define IDC_MFG_HARDWARE 1218
#define IDC_MFG_FIRMWARE 1219
#define IDC_MFG_IR 1220
// The finish page.
#define IDC_MFG_VERDICT 1219
#define IDC_MFG_COMMENTS 1220
