// Control ids of the candidate-choice dialog.
#pragma once

// The ids run from 2101, clear of the main form's range of 1001 to 1060, so the two binding tables
// never share an id.
#define IDC_LyricsSel_Label1 2101
#define IDC_LyricsSel_Label2 2102
#define IDC_LyricsSel_Label3 2103
#define IDC_LyricsSel_Label4 2104
#define IDC_LyricsSel_Label5 2105
#define IDC_LyricsSel_Label6 2106
#define IDC_LyricsSel_Label8 2108
#define IDC_LyricsSel_edFile 2110
#define IDC_LyricsSel_edArtist 2111
#define IDC_LyricsSel_edTitle 2112
#define IDC_LyricsSel_edNumLyrics 2113
#define IDC_LyricsSel_cbLyricsList 2114
#define IDC_LyricsSel_DisplayMemo 2115
#define IDC_LyricsSel_btnOK 2116
#define IDC_LyricsSel_btnCancel 2117
#define IDC_LyricsSel_cbStopSearch 2118
