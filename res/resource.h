// Resource identifiers of Tarnwell.exe, shared by Tarnwell.rc and the program.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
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

// System-menu command of the About item.
#define IDM_ABOUTBOX 0x0010

// Resource type of the dialog initialisation data.
#define RT_DIALOG_INIT 240
