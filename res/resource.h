// Resource identifiers of Tarnwell.exe, shared by Tarnwell.rc and the program.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDS_RESTORE 104
#define IDD_MAIN_DIALOG 102
#define IDR_MAINFRAME 128
#define IDR_PACKAGE 131

#define IDC_SAVE_PATH 1000
#define IDC_BROWSE 1001
#define IDC_SYNC 1002
#define IDC_INFO_TEXT 1003
#define IDC_LINK_FORUM 1004
#define IDC_LINK_LOCALISATION 1005
#define IDC_LINK_LATEST 1006
// Progress of a run: the current save and saves done of all.
#define IDC_PROGRESS_TEXT 1007
#define IDC_PROGRESS 1008

// System-menu commands of the About item and of restoring the newest backup
// set. System commands use the high 12 bits of the id only.
#define IDM_ABOUTBOX 0x0010
#define IDM_RESTORE 0x0020

// Resource type of the dialog initialisation data.
#define RT_DIALOG_INIT 240
