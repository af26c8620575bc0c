// Resource identifiers of Tarnwell.exe, shared by Tarnwell.rc and the program.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDS_BACKUPS 104
#define IDS_CHECK 105
#define IDD_MAIN_DIALOG 102
#define IDD_CHECK_REPORT 106
#define IDD_BACKUPS 107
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

// The check's report: the save folder, the counts, one row per save, copying.
#define IDC_REPORT_FOLDER 1010
#define IDC_REPORT_SUMMARY 1011
#define IDC_REPORT_LIST 1012
#define IDC_REPORT_COPY 1013
#define IDC_REPORT_STATUS 1014
// ... and a synchronisation of the saves ticked in the list.
#define IDC_REPORT_SYNC_CHOSEN 1015
// The backup manager: the save folder, one row per set, what to do with one.
#define IDC_BACKUP_FOLDER 1020
#define IDC_BACKUP_LIST 1021
#define IDC_BACKUP_RESTORE 1022
#define IDC_BACKUP_OPEN 1023
#define IDC_BACKUP_DELETE 1024
// ... the saves of the selected set, and restoring the selected ones of them.
#define IDC_BACKUP_SAVES_LABEL 1025
#define IDC_BACKUP_SAVES 1026
#define IDC_BACKUP_RESTORE_CHOSEN 1027

// System-menu commands of the About item, the backup manager and the check.
// System commands use the high 12 bits of the id only.
#define IDM_ABOUTBOX 0x0010
#define IDM_BACKUPS 0x0020
#define IDM_CHECK 0x0030

// Resource type of the dialog initialisation data.
#define RT_DIALOG_INIT 240
