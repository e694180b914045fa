// Control ids of the main window and its two tab pages (ids are unique across
// the whole form, so one binding table serves both pages).
#pragma once

#define IDC_PageControl1 1001
#define IDC_edArtist 1010
#define IDC_edTitle 1011
#define IDC_edFile 1012
#define IDC_btnFileSel 1013
#define IDC_btnTagEdit 1014
#define IDC_btnSearchbyFileID 1015
#define IDC_btnSearchByTitle 1016
#define IDC_edNumLyrics 1017
#define IDC_cbLyricsList 1018
#define IDC_DisplayMemo 1019
#define IDC_cbParitySel 1020
#define IDC_edSecond 1021
#define IDC_edTenMilSec 1022
#define IDC_btnSaveLyrics 1023
#define IDC_btnSaveTag 1024
#define IDC_lblArtist 1030
#define IDC_lblTitle 1031
#define IDC_lblFile 1032
#define IDC_lblNumLyrics 1033
#define IDC_lblOffset 1034
#define IDC_lblSecond 1035
#define IDC_lblTenMilSec 1036
#define IDC_grpResult 1037
#define IDC_edFolder 1040
#define IDC_btnFolderSel 1041
#define IDC_btnSearchNSave 1042
#define IDC_btnSearchFolder 1043
#define IDC_btnAbort 1044
#define IDC_FileTree 1045
#define IDC_GroupBox2 1046
#define IDC_Label7 1047
#define IDC_Label5 1048
#define IDC_ProgressBar 1050
#define IDC_lbl_Progress 1051
#define IDC_btnShowOption 1052
#define IDC_btnClose 1053
#define IDC_btnTest 1054
#define IDC_lbl_ProgVersion 1055
#define IDC_lbl_VersionNote 1056
#define IDC_lbl_DLLVersion 1057
#define IDC_menuTagEdit 1060
