// Resource ids of the stream statistics window.
#pragma once

#define IDD_STREAM_STATS 301
#define IDC_STREAM_STATS_LIST 1132
